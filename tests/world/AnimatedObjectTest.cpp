/*
 * Drives an animated object manager through small streamed worlds and checks how its channels,
 * slots, physics bodies, hinges and draws behave. AnimScene owns all the services and one sector;
 * a test normally calls Show to get the sector, lets the manager run with Start, starts instances
 * by index or record address, then advances time in ticks or in steps of four ticks. Results are
 * read back from the slots, the physics world, the proximity registry and a recording draw sink.
 * The scene fills shared service slots, so scenes must live one after another, never side by side.
 * The last test hashes a long mixed run twice to show that equal input gives equal motion.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "kit/city/AnimatedWriters.h"
#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "tests/world/StreamFakes.h"
#include "world/AnimatedObjectManager.h"
#include "world/AnodProvider.h"
#include "world/GepmChunkHandler.h"
#include "world/InteriorLighting.h"
#include "world/SectorFakes.h"
#include "world/SectorTables.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"
#include "world/WorldFakes.h"
#include "world/WorldManager.h"

using citykit::AnimatedHandle;
using citykit::AnimatedImage;
using citykit::Bytes;
using citykit::ChainedInstance;
using citykit::ChainedInstanceSection;
using citykit::InstanceDesc;
using citykit::InstanceRanges;
using citykit::PutU32;
using citykit::SceneSection;
using citykit::kChainPart;
using citykit::kDoorOnce;
using citykit::kLiftThereBack;
using citykit::kSlideOnce;
using citykit::kTooShort;
using citykit::kTurnLoop;

namespace {

// Cosine of 45 degrees, half of a quarter turn: the hinge test gets its limit back as 2 *
// acos(0.7071) = pi / 2.
constexpr float kS45 = 0.70710677f;

// Places a record at height 0. The next value is the index of the following chain member in the
// same sector; the default of -1 makes the instance start alone.
ChainedInstance At(float x, float z, uint16_t model, int16_t next = -1) {
    return ChainedInstance{InstanceDesc{x, 0.0f, z, AnimatedHandle(model)}, next};
}

std::vector<int32_t> Indices(int n) {
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    return v;
}

// One streamed sector of the given instances with everything a moving instance meets: a physics
// world, one streaming region at the origin, the world manager, the kit's descriptions and
// collision shapes, and the manager in its ServiceTable slot (its draws recorded).
class AnimScene {
public:
    // Members are built in the order they are declared, not in the order of this list, so the
    // physics world and the streaming services already exist when the sections and the manager are
    // made.
    explicit AnimScene(const std::vector<ChainedInstance>& instances, InstanceRanges ranges = {})
        : image(AnimatedImage()),
          scene(SceneSection(1, 0, 4096.0f, -2048.0f, -2048.0f, {{0, 0, 0, Indices(int(instances.size()))}})),
          section(ChainedInstanceSection(1, 0, instances, ranges)) {
        // Both slots hold addresses of members of this scene. A second scene alive at the same
        // time would replace them, and the first one destroyed would clear them for both.
        ServiceTable::Set(ServiceId::WorldManager, &world);
        ServiceTable::Set(ServiceId::AnimatedObjectManager, &objects);
        scheduler.ConfigureWith(&source, "city.vkc", 7, 4);
        region.RegisterWith(&scheduler, 0.0f, 0.0f, 40.0f, true);
        anod = descriptions.service->CreateHandler();
        anod->Load(image.file, 0);
        descriptions.service->Activate(anod, 1);
        gepm = types.service->CreateHandler();
        gepm->Load(image.file, 1);
        world.RegisterChunk(&scene, WorldManager::kSceneSection);
        world.RegisterChunk(&section, WorldManager::kInstanceSection);
        objects.Init();
        objects.SetSink(&sink);
    }
    // Stop comes first, so that bodies and proximity entries are given up while the sector, the
    // scheduler and the physics world still exist. The service slots stay filled until the sector
    // is hidden and its chunks are unregistered, and the handlers unload last because the objects
    // play descriptions loaded through them.
    ~AnimScene() {
        objects.Stop();
        world.DeactivateSector(&section);
        world.UnregisterChunk(&section, WorldManager::kInstanceSection);
        world.UnregisterChunk(&scene, WorldManager::kSceneSection);
        ServiceTable::Clear(ServiceId::AnimatedObjectManager);
        ServiceTable::Clear(ServiceId::WorldManager);
        descriptions.service->Deactivate(anod);
        anod->Unload();
        descriptions.service->DestroyHandler(anod);
        gepm->Unload();
        types.service->DestroyHandler(gepm);
        if (region.Registered()) region.Unregister();
    }
    // The service table points at members, so a copy would not be the registered scene, yet its
    // destructor would clear the slots.
    AnimScene(const AnimScene&) = delete;
    AnimScene& operator=(const AnimScene&) = delete;

    // Switches the sector on: its looping instances start.
    WorldSector* Show() {
        world.ActivateSector(&section, 1);
        sector = world.Active(0);
        return sector;
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) objects.Tick();
    }
    // A step is four ticks and lasts 1/30 s, so a 1 s animation takes 30 steps. The count runs
    // from the current tick: after two extra ticks, each call ends halfway between steps again.
    void Steps(int n) { Ticks(n * int(AnimatedObjectManager::kTicksPerStep)); }
    // Moves the region and lets the registry test every entry.
    void MoveRegion(float x, float z) {
        region.SetTarget(x, z);
        scheduler.Update();
        for (int i = 0; i < ProximityRegistry::kTestPeriod; ++i) scheduler.Proximity()->Refresh(false);
    }
    // Finds an object by its instance index alone, which is enough because a scene shows one
    // sector. Slots in state 0 are skipped since removal can leave holes below the used count. The
    // result refers to the slot itself, so it follows later changes, including the slot being
    // freed or reused.
    const AnimatedObject& SlotOf(int32_t index) const {
        for (uint32_t s = 0; s < objects.UsedCount(); ++s)
            if (objects.Slot(int(s)).state != 0 && objects.Slot(int(s)).index == index) return objects.Slot(int(s));
        // Returned by reference when nothing matches, so it must outlive the call; a test then
        // reads default values such as a null body.
        static AnimatedObject none;
        return none;
    }
    // Records are 32 bytes apart, so index 2 lies 64 bytes in. Show must have run first, because
    // sector is null until then. The same address identifies an instance in StartRecord,
    // IsAnimating and a body's filter word.
    const uint8_t* Record(int32_t index) const { return sector->instanceArray + 32 * index; }
    // Counts the bodies of the whole physics world, so one that leaks is noticed even when no slot
    // refers to it any more.
    int32_t LiveBodies() const { return physics.world->bodyPool->list.liveCount; }

    // Declared first and therefore destroyed last: the manager and the world manager below may
    // still reach physics while they are torn down.
    KitWorld physics;
    StreamWorld streamWorld;
    FakeSource source;
    StreamScheduler scheduler;
    StreamRegion region;
    OwnedService<AnodProvider> descriptions{ServiceId::WorldChunkHandler73};
    OwnedService<ObjectTypeRegistry> types{ServiceId::ObjectTypeRegistry};
    ImageFile image;
    ChunkHandler* anod = nullptr;
    ChunkHandler* gepm = nullptr;
    BytesSection scene;
    BytesSection section;
    RecordingSink sink;
    WorldManager world;
    AnimatedObjectManager objects;
    WorldSector* sector = nullptr;
};

Vec4 BodyPosition(const PhysBody* body) { return PhysBody::GetMatrix(body)->Row(3); }

// The quaternion takes half the angle: a turn of pi gives y = sin(pi / 2) = 1 and w = cos(pi / 2)
// = 0. Sine and cosine are approximations, so results are compared with a tolerance.
Mat44 TurnAboutY(float angle) {
    const Quat q(0.0f, SinApprox(angle * 0.5f), 0.0f, CosApprox(angle * 0.5f));
    return Mat44::FromQuatTranslation(q, 0.0f, 0.0f, 0.0f);
}

// Compares only the upper 3x3 part, so a body standing anywhere can be checked against a pure
// turn.
void ExpectRotationNear(const Mat44& m, const Mat44& expected, float tolerance, const char* what) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], expected.m[r][c], tolerance) << what << " " << r << c;
}

// ---- Channels and easing --------------------------------------------------------------------

TEST(AnimChannel, EvaluateByModeDirectionAndTimeWrap) {
    struct Case {
        const char* what;
        uint8_t mode;
        bool forward;
        float t;
        float value;
        float tAfter;
    };
    // Backward play reads 1 - t. Mode 1 rises as 2t and falls as 2 - 2t, so 0.25 and 0.75 both
    // give 0.5. Its wrap takes off one period per call: 2.25 becomes 1.25, which gives 2 - 2.5 =
    // -0.5 and not a value within 0 to 1.
    const Case cases[] = {
        {"once forward", 0, true, 0.25f, 0.25f, 0.25f},
        {"once clamps", 0, true, 1.5f, 1.0f, 1.0f},
        {"once backward", 0, false, 0.25f, 0.75f, 0.25f},
        {"there and back out", 1, true, 0.25f, 0.5f, 0.25f},
        {"there and back in", 1, true, 0.75f, 0.5f, 0.75f},
        {"there and back wraps once", 1, true, 2.25f, -0.5f, 1.25f},
        {"loop wraps", 2, true, 1.25f, 0.25f, 0.25f},
        {"loop backward", 2, false, 0.25f, 0.75f, 0.25f},
        {"unknown mode", 7, true, 0.5f, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        AnimChannel channel;
        channel.mode = c.mode;
        channel.period = 1.0f;
        channel.flags = uint8_t(AnimChannel::kActive | (c.forward ? AnimChannel::kForward : 0));
        // Evaluate takes the time by reference and writes the clamped or wrapped value back, so it
        // works on a copy of the table entry.
        float t = c.t;
        EXPECT_FLOAT_EQ(channel.Evaluate(t), c.value) << c.what;
        EXPECT_FLOAT_EQ(t, c.tAfter) << c.what;
    }
    // A default channel lacks the active flag, so it yields 0 even at t = 0.5, where an active one
    // would not.
    AnimChannel inactive;
    float t = 0.5f;
    EXPECT_EQ(inactive.Evaluate(t), 0.0f);
    EXPECT_EQ(inactive.Step(), 0.0f);
}

// Curves 0 and 1 are linear. The values for curve 2 fit (1 - cos(pi x)) / 2, whose slope pi / 2 *
// sin(pi x) is 1.5707964 in the middle and 0 at the start. The manager needs no world or sector
// for this.
TEST(AnimChannel, EaseCurvesAndRates) {
    AnimatedObjectManager m;
    EXPECT_FLOAT_EQ(m.Ease(0, 0.3f), 0.3f);
    EXPECT_FLOAT_EQ(m.Ease(1, 0.3f), 0.3f);
    EXPECT_NEAR(m.Ease(2, 0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(m.Ease(2, 0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(m.Ease(2, 1.0f), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m.EaseRate(3, 0.7f), 1.0f);
    EXPECT_NEAR(m.EaseRate(2, 0.5f), 1.5707964f, 1e-5f);
    EXPECT_NEAR(m.EaseRate(2, 0.0f), 0.0f, 1e-6f);
}

// ---- The Part's edge cases --------------------------------------------------------------------

TEST(AnimatedObjects, EdgeCases) {
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    // Each row builds its own scene, so no state passes between rows. A failed ASSERT returns from
    // its lambda only, and the remaining rows still run.
    const Case cases[] = {
        {"a mode-0 object runs once, stays, runs back on a backward start and goes home at rest",
         [] {
             // The slide covers 2 units along z in 1 s, so a body that begins at z = 5 ends at 7.
             AnimScene s({At(5, 5, kSlideOnce)});
             WorldSector* sector = s.Show();
             EXPECT_EQ(s.objects.UsedCount(), 0u) << "mode 0 waits to be started";
             s.objects.Start();
             // After the index come the direction, whether the motion is negated, a factor on the
             // period, and a mode that replaces the description's own unless it is -1.
             s.objects.StartInstance(sector, 0, true, false, 1.0f, -1);
             ASSERT_EQ(s.objects.UsedCount(), 1u);
             EXPECT_TRUE(sector->Animated(0));
             EXPECT_EQ(s.objects.Slot(0).state, AnimatedObject::kRunning);
             // Thirty steps add up to the 1 s period; one more leaves room for rounding in the
             // summed time. The clamp then holds t at exactly 1.
             s.Steps(31);
             const AnimatedObject& o = s.objects.Slot(0);
             EXPECT_TRUE(o.translation.Finished());
             EXPECT_EQ(o.translation.t, 1.0f);
             s.Steps(40);
             EXPECT_EQ(o.state, AnimatedObject::kRunning) << "forward at its end: posed, not at rest";
             ASSERT_NE(o.body, nullptr);
             EXPECT_NEAR(BodyPosition(o.body).z, 7.0f, 1e-5f);
             EXPECT_FLOAT_EQ(s.objects.Progress(s.Record(0)), 1.0f);
             s.objects.StartInstance(sector, 0, false, false, 1.0f, -1);
             // Turning round replaces t = 1 with 1 - 1 = 0. Backward play reads 1 - t, so the
             // value is still 1 and the object does not jump.
             EXPECT_EQ(o.translation.t, 0.0f) << "time mirrored";
             EXPECT_FALSE(o.translation.Finished());
             int steps = 0;
             // The limit of 100 makes an object that never comes to rest fail the checks below
             // instead of hanging the test. Reading o after its release is fine, since it refers
             // to a slot and not to a separate allocation.
             while (o.state != AnimatedObject::kFree && steps < 100) {
                 s.Steps(1);
                 ++steps;
             }
             EXPECT_GE(steps, 30);
             EXPECT_LE(steps, 31);
             EXPECT_FALSE(sector->Animated(0)) << "back in its sector";
             EXPECT_EQ(s.objects.BodyOf(sector, 0), nullptr);
             EXPECT_EQ(s.LiveBodies(), 0);
         }},
        {"a mode-1 object with a 2 s period goes out in 2 s, back in 2 s and never finishes",
         [] {
             AnimScene s({At(5, 5, kLiftThereBack)});
             WorldSector* sector = s.Show();
             ASSERT_EQ(s.objects.UsedCount(), 1u) << "looping descriptions start with their sector";
             EXPECT_EQ(s.objects.Slot(0).state, AnimatedObject::kWaiting);
             s.objects.Start();
             const AnimatedObject& o = s.objects.Slot(0);
             // A there-and-back period covers both legs, so the 2 s of the description are
             // doubled.
             EXPECT_FLOAT_EQ(o.translation.period, 4.0f);
             // Sixty steps are 2 s, half of the 4 s period: the value peaks at 1 and the lift
             // stands at its full height of 3. The next sixty bring it down to 0.
             s.Steps(60);
             ASSERT_NE(o.body, nullptr);
             EXPECT_NEAR(BodyPosition(o.body).y, 3.0f, 1e-3f);
             s.Steps(60);
             EXPECT_NEAR(BodyPosition(o.body).y, 0.0f, 1e-3f);
             s.Steps(300);
             EXPECT_FALSE(o.translation.Finished());
             EXPECT_EQ(o.state, AnimatedObject::kRunning);
             EXPECT_TRUE(sector->Animated(0));
         }},
        {"a mode-2 description turns a full 2 pi per period whatever its stored angle",
         [] {
             AnimScene s({At(5, 5, kTurnLoop)});
             s.Show();
             s.objects.Start();
             const AnimatedObject& o = s.objects.Slot(0);
             // The length of the rotation vector is the angle covered in one period.
             EXPECT_NEAR(o.rotation.vector.LengthXyz(), kTwoPi, 1e-5f);
             EXPECT_FALSE(o.translation.Active());
             s.Steps(45);  // half of the 3 s period
             ASSERT_NE(o.body, nullptr);
             // Turns of pi and -pi give the same matrix, so this checks the size of the angle and
             // not its sense.
             ExpectRotationNear(*PhysBody::GetMatrix(o.body), TurnAboutY(kPi), 1e-3f, "half a loop");
         }},
        {"a scaled period of 0.0001 or less leaves its channel inactive",
         [] {
             AnimScene s({At(5, 5, kTooShort), At(6, 5, kDoorOnce)});
             WorldSector* sector = s.Show();
             s.objects.Start();
             const AnimatedObject& o = s.objects.Slot(0);
             EXPECT_FALSE(o.translation.Active());
             EXPECT_FALSE(o.rotation.Active());
             EXPECT_EQ(o.translation.vector.LengthXyz(), 0.0f);
             // The scaled period is exactly 0.0001 here, which pins the limit itself as too short.
             s.objects.StartInstance(sector, 1, true, false, 0.0001f, -1);  // 1 s x 0.0001
             const AnimatedObject& door = s.SlotOf(1);
             EXPECT_FALSE(door.rotation.Active());
             // An instance without a playable channel is still started and given a body; both go
             // at the next step, when it is found at rest.
             ASSERT_NE(door.body, nullptr);
             float t = 0.5f;
             EXPECT_EQ(door.rotation.Evaluate(t), 0.0f);
             s.Steps(1);
             EXPECT_EQ(s.objects.Slot(0).state, AnimatedObject::kFree) << "nothing to play: at rest at once";
             EXPECT_EQ(s.objects.BodyOf(sector, 1), nullptr);
         }},
        {"steps come on the 4th, 8th tick after Start and draws interpolate by (counter + fraction) / 4",
         [] {
             AnimScene s({At(5, 5, kSlideOnce)});
             WorldSector* sector = s.Show();
             s.objects.Start();
             s.objects.StartInstance(sector, 0, true, false, 1.0f, -1);
             const AnimatedObject& o = s.objects.Slot(0);
             s.Ticks(3);
             EXPECT_EQ(o.translation.t, 0.0f);
             s.Ticks(1);
             EXPECT_FLOAT_EQ(o.translation.t, AnimChannel::kStepSeconds);
             s.Ticks(1);
             EXPECT_EQ(s.objects.StepCounter(), 1u);
             s.streamWorld.clock.SetInterpolation(0.5f);
             // After five ticks the step counter is 1, and the clock adds a fraction of 0.5, so
             // the blend is (1 + 0.5) / 4 = 0.375. The drawn pose lies that far from the start
             // towards the first step: drawing trails the latest step instead of predicting the
             // next.
             s.objects.Draw(CameraAt(5, 2, 10), nullptr);
             ASSERT_EQ(s.sink.plain.size(), 1u);
             const InstanceParams& drawn = s.sink.plain[0];
             EXPECT_NEAR(drawn.worldMatrix.m[3][2], 5.0f + 2.0f * (0.375f / 30.0f), 1e-6f);
             EXPECT_EQ(drawn.modelHandle, AnimatedHandle(kSlideOnce));
             EXPECT_EQ(drawn.flags, 30u);
             EXPECT_EQ(drawn.alpha, 1.0f);
             s.Ticks(3);
             EXPECT_FLOAT_EQ(o.translation.t, 2.0f * AnimChannel::kStepSeconds);
         }},
        {"a chain of three started from the middle walks the ring back to it; an open chain ends",
         [] {
             AnimScene s({At(5, 5, kChainPart, 1), At(6, 5, kChainPart, 2), At(7, 5, kSlideOnce, 0),
                          At(8, 5, kChainPart, 4), At(9, 5, kChainPart, 5), At(10, 5, kChainPart, 4),
                          At(11, 5, kChainPart, 99)});
             WorldSector* sector = s.Show();
             s.objects.Start();
             // The links run 0 -> 1 -> 2 -> 0. Starting at 1 fills the slots with 1, 2 and 0, and
             // the walk ends on meeting 1 again.
             s.objects.StartInstance(sector, 1, true, false, 1.0f, -1);
             ASSERT_EQ(s.objects.UsedCount(), 3u);
             EXPECT_EQ(s.objects.Slot(0).index, 1);
             EXPECT_EQ(s.objects.Slot(1).index, 2);
             EXPECT_EQ(s.objects.Slot(2).index, 0);
             EXPECT_EQ(s.objects.Slot(1).desc->modelHandle, AnimatedHandle(kSlideOnce)) << "its own description";
             // This path enters a loop that does not contain its start, so a walk that waited only
             // for index 3 would never end. Three slots are added, one for each distinct member.
             s.objects.StartInstance(sector, 3, true, false, 1.0f, -1);  // 3 -> 4 -> 5 -> 4 ...
             EXPECT_EQ(s.objects.UsedCount(), 6u);
             // Index 99 is past the seven records, so the walk ends after instance 6 itself.
             s.objects.StartInstance(sector, 6, true, false, 1.0f, -1);  // next index outside the sector
             EXPECT_EQ(s.objects.UsedCount(), 7u);
         }},
        {"starting an animating instance changes direction and sign only",
         [] {
             AnimScene s({At(5, 5, kSlideOnce)});
             WorldSector* sector = s.Show();
             s.objects.Start();
             s.objects.StartInstance(sector, 0, true, false, 1.0f, -1);
             s.Steps(10);
             const AnimatedObject& o = s.objects.Slot(0);
             const float t = o.translation.t;
             // The factor 2 and the mode 2 would matter for a fresh start; on a running instance
             // they are ignored, and the time is kept because the direction is unchanged.
             s.objects.StartInstance(sector, 0, true, true, 2.0f, 2);
             EXPECT_EQ(o.translation.t, t);
             EXPECT_TRUE(o.translation.Negated());
             EXPECT_EQ(o.translation.mode, 0) << "not set up again";
             EXPECT_EQ(o.translation.period, 1.0f);
             s.objects.StartRecord(s.Record(0), false, true, 1.0f, -1);
             // Ten steps left t at about 1/3, so the reversal mirrors it to about 2/3 and the pose
             // stays continuous.
             EXPECT_FLOAT_EQ(o.translation.t, 1.0f - t);
             EXPECT_FALSE(o.translation.Forward());
             EXPECT_EQ(s.objects.UsedCount(), 1u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
    }
}

// ---- Slots, bodies and hinges -------------------------------------------------------------------

TEST(AnimatedObjects, TheFiftyFirstEvictsSlotZeroWithItsBody) {
    std::vector<ChainedInstance> instances;
    // A grid ten wide keeps all 51 instances close to the region at the origin, so each one that
    // holds a slot also gets a body.
    for (int i = 0; i < 51; ++i) instances.push_back(At(float(i % 10), float(i / 10), kSlideOnce));
    AnimScene s(instances);
    WorldSector* sector = s.Show();
    s.objects.Start();
    for (int i = 0; i < 50; ++i) s.objects.StartInstance(sector, i, true, false, 1.0f, -1);
    EXPECT_EQ(s.objects.UsedCount(), 50u);
    EXPECT_EQ(s.LiveBodies(), 50);
    PhysBody* first = s.objects.Slot(0).body;
    ASSERT_NE(first, nullptr);
    s.objects.StartInstance(sector, 50, true, false, 1.0f, -1);
    EXPECT_EQ(s.objects.UsedCount(), 50u);
    EXPECT_EQ(s.objects.Slot(0).index, 50);
    EXPECT_FALSE(sector->Animated(0));
    EXPECT_EQ(s.objects.BodyOf(sector, 0), nullptr);
    EXPECT_EQ(s.LiveBodies(), 50) << "instance 0's body destroyed, instance 50's created";
    // The pool may hand the freed address straight to the new body. The old pointer may therefore
    // be live only if it is now the body of slot 0, and either outcome passes.
    EXPECT_EQ(PhysBodyPool::FindLive(s.physics.world->bodyPool, first) >= 0, s.objects.Slot(0).body == first);
    EXPECT_EQ(PhysBody::GetFilterWord(s.objects.Slot(0).body), reinterpret_cast<intptr_t>(s.Record(50)));
    // Freed slots below the count are taken first; removing the top lowers the count.
    s.objects.StopInstance(sector, 7, true);
    // Slot 7 becomes a hole below the top, so the count stays at 50 and the next start fills the
    // hole.
    EXPECT_EQ(s.objects.UsedCount(), 50u);
    s.objects.StartInstance(sector, 0, true, false, 1.0f, -1);
    EXPECT_EQ(s.objects.Slot(7).index, 0);
    // Instance 49 sits in the topmost slot, so here the count can shrink.
    s.objects.StopInstance(sector, 49, true);
    EXPECT_EQ(s.objects.UsedCount(), 49u);
}

TEST(AnimatedObjects, BodiesComeWithinOneEightyAndGoPastOneNinety) {
    // Instance 2 lies past the second range: visual only.
    InstanceRanges ranges;
    // With the limit at 2, instances 0 and 1 collide and index 2 is the first outside. It still
    // takes a slot, but gets no proximity entry and no body.
    ranges.w[2] = 0;
    ranges.w[3] = 2;
    ranges.w[4] = 2;
    AnimScene s({At(179.5f, 0, kSlideOnce), At(180.5f, 0, kSlideOnce), At(1, 0, kSlideOnce)}, ranges);
    WorldSector* sector = s.Show();
    s.objects.Start();
    for (int i = 0; i < 3; ++i) s.objects.StartInstance(sector, i, true, false, 1.0f, -1);
    EXPECT_EQ(s.scheduler.Proximity()->EntryCount(), 2);
    PhysBody* body = s.objects.BodyOf(sector, 0);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(s.objects.BodyOf(sector, 1), nullptr);
    EXPECT_EQ(s.objects.BodyOf(sector, 2), nullptr) << "not colliding";
    EXPECT_EQ(PhysBody::GetState(body), kPhysFrozen);
    EXPECT_EQ(PhysBody::GetCollisionGroup(body), 0);
    EXPECT_EQ(PhysBody::GetFlags(body), 0x16Fu);
    EXPECT_EQ(PhysBody::GetFilterWord(body), reinterpret_cast<intptr_t>(s.Record(0)));
    // A body is made within 180 but kept until 190. The gap prevents one near the border from
    // being destroyed and rebuilt at every small movement of the region.
    s.MoveRegion(-10.0f, 0.0f);  // 189.5 away: still inside
    EXPECT_EQ(s.objects.BodyOf(sector, 0), body);
    s.MoveRegion(-10.6f, 0.0f);  // 190.1
    EXPECT_EQ(s.objects.BodyOf(sector, 0), nullptr);
    EXPECT_EQ(s.LiveBodies(), 0);
    s.MoveRegion(0.6f, 0.0f);  // 178.9 and 179.9
    EXPECT_NE(s.objects.BodyOf(sector, 0), nullptr);
    EXPECT_NE(s.objects.BodyOf(sector, 1), nullptr);
    EXPECT_EQ(PhysBody::GetFlags(s.objects.BodyOf(sector, 1)), 0x16Fu);
    s.objects.Stop();
    EXPECT_EQ(s.scheduler.Proximity()->EntryCount(), 0);
    EXPECT_EQ(s.LiveBodies(), 0);
    EXPECT_EQ(s.objects.UsedCount(), 3u) << "Stop keeps the count";
}

TEST(AnimatedObjects, MakeHingedLimitsAndJointParameters) {
    // The three instances cover the outcomes of MakeHinged: a door with a body, an object that
    // does not rotate, and a door 300 away that has no body.
    AnimScene s({At(5, 5, kDoorOnce), At(8, 5, kSlideOnce), At(300, 5, kDoorOnce)});
    WorldSector* sector = s.Show();
    s.objects.Start();
    for (int i = 0; i < 3; ++i) s.objects.StartInstance(sector, i, true, false, 1.0f, -1);
    s.Steps(15);
    const AnimatedObject& door = s.SlotOf(0);
    ASSERT_NE(door.body, nullptr);
    const int entries = s.scheduler.Proximity()->EntryCount();
    // Taken from the channel before the change, as the joint must continue from this share of the
    // full angle; about halfway through, that is some 45 of the 90 degrees.
    const float share = door.rotation.ValueBetween(0.0f);
    ASSERT_TRUE(s.objects.MakeHinged(sector, 0, Mat44::Identity()));
    const float angle = 2.0f * AcosApprox(kS45);
    const PhysLink* link = door.body->link;
    ASSERT_NE(link, nullptr);
    EXPECT_FLOAT_EQ(link->minAngle, -angle);
    EXPECT_FLOAT_EQ(link->maxAngle, angle);
    EXPECT_EQ(link->stiffness, 0.0f);
    EXPECT_EQ(link->damping, 1.0f);
    EXPECT_FLOAT_EQ(link->speedDrag, 0.2f);
    EXPECT_FLOAT_EQ(PhysLink::GetAngle(door.body), share * angle);
    EXPECT_FALSE(sector->Animated(0));
    // The body leaves the frozen state so that physics can swing it, and its proximity entry goes
    // too, so distance no longer decides whether it exists.
    EXPECT_NE(PhysBody::GetState(door.body), kPhysFrozen);
    EXPECT_EQ(s.scheduler.Proximity()->EntryCount(), entries - 1);
    // The body turned about the hinge's y axis by the joint angle, in the channel's sense.
    ExpectRotationNear(*PhysBody::GetMatrix(door.body), TurnAboutY(share * angle), 1e-4f, "hinged pose");
    // The object is no longer marked as animated, but its slot remains and progress now comes from
    // the joint angle divided by its limit.
    EXPECT_NEAR(s.objects.Progress(s.Record(0)), share, 1e-5f);
    const float t = door.rotation.t;
    s.Steps(5);
    EXPECT_EQ(door.rotation.t, t) << "a hinged object is left to physics";

    // A refusal still has an effect: the proximity entry is dropped although the body is left in
    // place.
    EXPECT_FALSE(s.objects.MakeHinged(sector, 1, Mat44::Identity())) << "no rotation";
    EXPECT_NE(s.objects.BodyOf(sector, 1), nullptr) << "the body stays";
    EXPECT_EQ(s.scheduler.Proximity()->EntryCount(), entries - 2) << "unregistered";
    EXPECT_FALSE(s.objects.MakeHinged(sector, 2, Mat44::Identity())) << "no body out of range";

    // Started again once broken: the hinge's share becomes the channel time, a new frozen body.
    sector->broken.set(0);
    PhysLink::SetAngle(door.body, -0.5f * angle);
    s.objects.StartInstance(sector, 0, false, false, 1.0f, -1);
    EXPECT_TRUE(sector->Animated(0));
    EXPECT_FALSE(sector->Broken(0));
    EXPECT_EQ(door.chain, nullptr);
    ASSERT_NE(door.body, nullptr);
    EXPECT_EQ(PhysBody::GetState(door.body), kPhysFrozen);
    // The joint stood at -0.5 of its limit angle, and that share is stored as the time as it is,
    // without being brought into 0 to 1.
    EXPECT_FLOAT_EQ(door.rotation.t, -0.5f);
    EXPECT_FALSE(door.rotation.Forward());
    EXPECT_EQ(door.state, AnimatedObject::kRunning);
}

TEST(AnimatedObjects, QueriesStopsAndBodiesHandedOver) {
    AnimScene s({At(5, 5, kSlideOnce), At(6, 5, kLiftThereBack), At(7, 5, kSlideOnce)});
    WorldSector* sector = s.Show();
    s.objects.Start();
    s.objects.StartRecord(s.Record(0), true, false, 0.75f, -1);
    EXPECT_FLOAT_EQ(s.SlotOf(0).translation.period, 0.75f);
    EXPECT_TRUE(s.objects.IsAnimating(s.Record(0)));
    EXPECT_TRUE(s.objects.IsAnimating(s.Record(1)));
    EXPECT_FALSE(s.objects.IsAnimating(s.Record(2)));
    uint8_t elsewhere[32] = {};
    EXPECT_FALSE(s.objects.IsAnimating(elsewhere));
    EXPECT_EQ(s.objects.Progress(elsewhere), 0.0f);
    EXPECT_EQ(s.objects.BodyOf(sector, 2), nullptr);

    SectorQueryHit hits[8];
    // Begins at -1 so that a query which never writes the count cannot pass.
    int32_t count = -1;
    // All three instances lie within 3 of x = 6, so the lift is missing from the result because of
    // its mode and not its distance.
    s.objects.QueryInstances(Vec4(6, 0, 5, 1), 3.0f, hits, &count, 8);
    ASSERT_EQ(count, 2) << "mode 2 leaves looping models out";
    EXPECT_EQ(hits[0].instance, s.Record(0));
    EXPECT_EQ(hits[1].instance, s.Record(2));

    s.Steps(3);
    // A there-and-back channel does not finish by itself. This call marks it finished, and the
    // time then stays where it was.
    s.objects.FinishInstance(sector, 1);
    EXPECT_TRUE(s.SlotOf(1).translation.Finished());
    const float held = s.SlotOf(1).translation.t;
    s.Steps(3);
    EXPECT_EQ(s.SlotOf(1).translation.t, held);

    PhysBody* kept = s.objects.BodyOf(sector, 0);
    ASSERT_NE(kept, nullptr);
    s.objects.StopInstance(sector, 0, false);
    EXPECT_FALSE(sector->Animated(0));
    EXPECT_GE(PhysBodyPool::FindLive(s.physics.world->bodyPool, kept), 0) << "the caller owns it now";
    // Passing false to StopInstance released the slot but not the body. Without this call the body
    // count at the end would be 1.
    PhysWorld::DestroyBody(kept);

    // Hiding the sector removes its objects and lowers the count.
    s.world.DeactivateSector(&s.section);
    EXPECT_EQ(s.objects.UsedCount(), 0u);
    EXPECT_EQ(s.LiveBodies(), 0);
}

TEST(AnimatedObjects, SectorsWhoseRecordsDoNotFitStartNothing) {
    AnimScene s({At(5, 5, kLiftThereBack)});
    Bytes bytes = ChainedInstanceSection(2, 0, {At(5, 5, kLiftThereBack, 0), At(6, 5, kLiftThereBack, 0)});
    PutU32(bytes, 0, 40);  // 40 records claimed, 2 stored
    // These two words are raised along with the record count, so the header agrees with itself and
    // only the stored size contradicts it.
    PutU32(bytes, 16 + 12, 40);
    PutU32(bytes, 16 + 16, 40);
    WorldSector sector;
    sector.instances = bytes.data();
    sector.instancesSize = uint32_t(bytes.size());
    // Records start at byte 64: two of them end at 128, while 40 would need 1344 bytes. Index 30
    // below is within the claimed count but would lie at byte 1024.
    sector.instanceArray = bytes.data() + 64;
    s.objects.AddSector(&sector);
    s.objects.StartInstance(&sector, 30, true, false, 1.0f, -1);
    EXPECT_EQ(s.objects.UsedCount(), 0u);
    PutU32(bytes, 0, 2);
    PutU32(bytes, 16 + 12, 2);
    PutU32(bytes, 16 + 16, 2);
    s.objects.AddSector(&sector);
    EXPECT_EQ(s.objects.UsedCount(), 2u) << "once they fit";
    // The sector and its bytes are locals that are destroyed before the scene, so the manager has
    // to let go of them here.
    s.objects.RemoveSector(&sector);
    EXPECT_EQ(s.objects.UsedCount(), 0u);
}

// Lights a single model with fixed values, so the test can tell by the sink's list which route an
// instance took. For other models it returns false and leaves the outputs untouched.
class ScriptedLighting : public InteriorLighting {
public:
    bool LightInstance(const InstanceParams& instance, InteriorLight* light, float* weight) override {
        if (instance.modelHandle != litHandle) return false;
        light->ambient = Vec4(0.1f, 0.2f, 0.3f, 0);
        light->direction = Vec4(0, -1, 0, 0);
        light->colour = Vec4(1, 1, 0, 0);
        light->day = 1;
        *weight = 1.0f;
        return true;
    }
    uint16_t litHandle = 0;
};

TEST(AnimatedObjects, DrawsFarBodiesFromTheirMatrixAndLitInstancesThroughTheInterior) {
    AnimScene s({At(5, 5, kSlideOnce), At(6, 5, kDoorOnce), At(7, 5, kTurnLoop)});
    WorldSector* sector = s.Show();
    ScriptedLighting lighting;
    lighting.litHandle = AnimatedHandle(kDoorOnce);
    s.objects.SetLighting(&lighting);
    s.objects.Start();
    s.objects.StartInstance(sector, 0, true, false, 1.0f, -1);
    s.objects.StartInstance(sector, 1, true, false, 1.0f, -1);
    s.Steps(6);
    s.Ticks(2);
    s.objects.Draw(CameraAt(5, 0, 200), nullptr);  // every body more than 100 away
    ASSERT_EQ(s.sink.plain.size(), 2u);
    ASSERT_EQ(s.sink.simple.size(), 1u);
    const ExtendedInstance& lit = s.sink.simple[0];
    EXPECT_EQ(lit.instance.modelHandle, AnimatedHandle(kDoorOnce));
    // A far object is drawn with its body's matrix as it stands, so the bytes must match exactly
    // and no tolerance is needed.
    EXPECT_EQ(std::memcmp(&lit.instance.worldMatrix, PhysBody::GetMatrix(s.SlotOf(1).body), sizeof(Mat44)), 0);
    EXPECT_FLOAT_EQ(lit.colours.rows[0].z, 0.3f);
    EXPECT_FLOAT_EQ(lit.colours.rows[1].y, -1.0f);
    EXPECT_EQ(lit.colours.extra, 1u);
    // Near the camera the pose is interpolated instead: half a step past the body's pose.
    s.sink.plain.clear();
    s.objects.Draw(CameraAt(5, 0, 10), nullptr);
    ASSERT_EQ(s.sink.plain.size(), 2u);
    // The turning object started with the sector and may come first, so the slide is picked by its
    // model and not by position.
    const InstanceParams& slide =
        s.sink.plain[0].modelHandle == AnimatedHandle(kSlideOnce) ? s.sink.plain[0] : s.sink.plain[1];
    const float z = slide.worldMatrix.m[3][2];
    // Six steps put the body at 5 + 2 * 6 / 30 = 5.4. Two further ticks blend halfway between
    // steps 5 and 6, so the drawn object is at about 5.367.
    EXPECT_NEAR(z, 5.0f + 2.0f * (5.0f + 0.5f) / 30.0f, 1e-5f);
    EXPECT_NEAR(BodyPosition(s.SlotOf(0).body).z, 5.0f + 2.0f * 6.0f / 30.0f, 1e-5f);
}

// ---- Determinism -------------------------------------------------------------------------------

uint64_t RunScriptedScene() {
    AnimScene s({At(5, 5, kSlideOnce), At(6, 5, kLiftThereBack), At(7, 5, kTurnLoop), At(9, 6, kDoorOnce),
                 At(10, 6, kChainPart, 5), At(11, 6, kChainPart, 4)});
    WorldSector* sector = s.Show();
    s.objects.Start();
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        // Multiplying after each xor makes the hash depend on the order of the bytes as well as
        // their values.
        for (size_t i = 0; i < n; ++i) hash = (hash ^ b[i]) * 1099511628211ull;
    };
    // At 120 ticks a second this is 6 s, or 180 steps. The slide started at tick 10 has reached
    // its end well before tick 260, so its backward start there replays the whole way.
    for (int tick = 0; tick < 720; ++tick) {
        if (tick == 10) s.objects.StartInstance(sector, 0, true, false, 1.0f, -1);
        if (tick == 20) s.objects.StartInstance(sector, 3, true, true, 1.0f, -1);
        if (tick == 30) s.objects.StartInstance(sector, 4, true, false, 0.75f, -1);
        if (tick == 200) s.objects.MakeHinged(sector, 3, Mat44::Translation(0.5f, 0.0f, 0.0f));
        if (tick == 260) s.objects.StartInstance(sector, 0, false, false, 1.0f, -1);
        s.objects.Tick();
        PhysWorld::Step(s.physics.world, 1.0f / 120.0f);
        // Covers every slot, not just those in use, so a difference in which slot an object
        // receives also changes the hash.
        for (int i = 0; i < AnimatedObjectManager::kSlots; ++i) {
            const AnimatedObject& o = s.objects.Slot(i);
            mix(&o.state, 1);
            mix(&o.translation.t, 4);
            mix(&o.rotation.t, 4);
            // Only the pose is hashed. The body's address may differ from run to run and would
            // break the comparison without any difference in motion.
            if (o.body) mix(PhysBody::GetMatrix(o.body), sizeof(Mat44));
        }
    }
    s.objects.Draw(CameraAt(0, 2, 20), nullptr);
    for (const InstanceParams& p : s.sink.plain) mix(&p.worldMatrix, sizeof(Mat44));
    return hash;
}

TEST(AnimatedObjects, ScriptedSceneHashesAlikeTwice) {
    // Each run builds and destroys a complete scene, so state left over from the first would show
    // up in the second. The hashes are compared with each other and not with a stored number, so
    // intended changes in motion do not fail this test.
    const uint64_t first = RunScriptedScene();
    const uint64_t second = RunScriptedScene();
    EXPECT_EQ(first, second);
}

}  // namespace
