// The effect manager: the level's packages and pools, its orders, QueryLighting and the ports
// and faces it answers.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Matrix.h"
#include "dynamics/BikeServices.h"
#include "effects/EffectManager.h"
#include "effects/EffectPorts.h"
#include "effects/kit/EffectKit.h"
#include "render/DrawRecord.h"
#include "render/RenderPackage.h"
#include "session/ImpactFaces.h"
#include "session/MissionEffects.h"
#include "session/SessionFaces.h"
#include "world/GameplayPorts.h"

namespace {
using effects::EffectManager;
using effects_kit::BlockCount;
using effects_kit::EffectStage;
using effects_kit::KitOwner;
using effects_kit::SlotCount;
using effects_kit::StoreFinished;
using effects_kit::Submissions;

TEST(EffectManagerTest, ADryDayLevelBuildsItsStoresPoolsAndTrails) {
    EffectStage stage;
    EffectManager* manager = stage.StartManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(EffectManager::Live(), manager);
    // The dust store holds the 16 dust puffs, the main store every other pooled emitter.
    EXPECT_EQ(BlockCount(manager->DustPackage()), 16u);
    // 1600 slots over 16 puffs is 100 a puff. These totals and the main store's below follow the
    // pool sizes, and the test that visits the pooled emitters repeats them.
    EXPECT_EQ(SlotCount(manager->DustPackage()), 1600u);
    EXPECT_EQ(BlockCount(manager->MainPackage()), 253u);
    EXPECT_EQ(SlotCount(manager->MainPackage()), 9364u);
    for (int store = 0; store < 3; ++store) EXPECT_EQ(manager->Finishes(store), 1u) << store;
    EXPECT_TRUE(StoreFinished(manager->DustPackage()));
    EXPECT_TRUE(StoreFinished(manager->MainPackage()));
    // The trail package and its four trails, created 0xFC03 first.
    RenderPackage* trails = manager->TrailPackage();
    ASSERT_NE(trails, nullptr);
    EXPECT_EQ(trails->Type(), RenderPackage::kTypeDynamicStream);
    EXPECT_EQ(trails->GetContainerId(), 63);
    ASSERT_NE(trails->Stream(), nullptr);
    EXPECT_EQ(trails->Stream()->ReservedPerModel(), 1600u);
    // Container 63 shifted up by ten bits is 0xFC00, and the low bits number the trail. The pool
    // hands out from the top of a stack, so making 0xFC03 first puts 0xFC00 first in line.
    const uint32_t ids[4] = {0xFC00, 0xFC01, 0xFC02, 0xFC03};  // the stack's top is the last made
    KitOwner owner;
    ::SkidMarkTrail* held[4] = {};
    for (int i = 0; i < 4; ++i) {
        manager->AcquireSkidMarkTrail(&owner, &held[i]);
        ASSERT_NE(held[i], nullptr);
        EXPECT_EQ(static_cast<effects::SkidMarkTrail*>(held[i])->id, ids[i]);
    }
    // The reference matters: the manager is given the address of the holder's own slot and can
    // write to it later, so the slots are released while they still exist.
    for (auto*& trail : held) manager->ReleaseSkidMarkTrail(&trail);
    // The shots' surface marks: five rows of ten marks of at most 0.2 units, the bullet-mark texture.
    for (int32_t r = 0; r < SurfaceMarks::kRows; ++r) EXPECT_EQ(manager->Tracers().Row(r).capacity, 10) << r;
    EXPECT_FLOAT_EQ(manager->Tracers().MaxSize(), 0.2f);
    EXPECT_EQ(manager->Tracers().RenderWord(), 0x1F000Bu);
    // By day: ground quads, no night lights or beams; light quads always.
    EXPECT_NE(manager->Shadows(), nullptr);
    EXPECT_EQ(manager->NightLights(), nullptr);
    EXPECT_EQ(manager->Beams(), nullptr);
    EXPECT_NE(manager->LightQuads(), nullptr);
    EXPECT_FALSE(manager->GetFlareHolder()->night);
}

// Night lighting at a point: the defaults by day and far from every light.
void Query(EffectManager* manager, const Vec4& at, int32_t* flag, Vec4* ambient, Vec4 light[2]) {
    Mat44 m = Mat44::Identity();
    m.SetRow(3, at);
    manager->QueryLighting(m, flag, ambient, light);
}

TEST(EffectManagerTest, NightBuildsTheLightListAndLightsAPointFromItsLights) {
    EffectStage stage;
    // Must come before the start: the manager decides there, by the time of day, whether to build
    // the light list and beams or the ground quads.
    stage.services.timeOfDay = 3;
    EffectManager* manager = stage.StartManager();
    ASSERT_NE(manager->NightLights(), nullptr);
    ASSERT_NE(manager->Beams(), nullptr);
    EXPECT_EQ(manager->Shadows(), nullptr);
    EXPECT_TRUE(manager->GetFlareHolder()->night);
    // The night lighting the world and the vehicles ask for comes from the same lights.
    effects::EffectPortSet ports;
    // The near list is written directly, as a position and a kind with the count beside it, so the
    // expected light does not depend on a loaded world.
    manager->NightLights()->nearLights[0] = {Vec4(0.0f, 10.0f, 0.0f, 1.0f), 11};
    manager->NightLights()->nearCount = 1;
    NightLighting night;
    ports.QueryLighting(Vec4(0, 0, 0, 1), &night);
    EXPECT_FLOAT_EQ(night.direction.y, -1.0f);
    EXPECT_GT(night.colour.x, 0.0f);
    // Empties the list again so that the next query finds no light near and falls back to the
    // defaults.
    manager->NightLights()->nearCount = 0;

    int32_t flag = 7;
    Vec4 ambient, light[2];
    Query(manager, Vec4(0, 0, 0, 1), &flag, &ambient, light);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(ambient.x, 0.125f);
    EXPECT_EQ(light[0].y, -1.0f);
    EXPECT_EQ(light[1].x, 0.0f);  // k = 0 at nearest 30
    EXPECT_EQ(light[1].w, 1.0f);

    // One ordinary light 10 above the point and one green light on it (ignored).
    effects::NightLightList& lights = *manager->NightLights();
    lights.nearLights[0] = {Vec4(0.0f, 10.0f, 0.0f, 1.0f), 11};
    // This light lies at distance 0; if it counted as the nearest, k would be 1 instead of the
    // value worked out below.
    lights.nearLights[1] = {Vec4(0.0f, 0.0f, 0.0f, 1.0f), 28};
    lights.nearCount = 2;
    Query(manager, Vec4(0, 0, 0, 1), &flag, &ambient, light);
    EXPECT_FLOAT_EQ(light[0].y, -1.0f);
    // The nearest counted light is 10 away: t = 1 - (30 - 10) / 30 = 1/3 and k = 1 - t x t = 8/9.
    // At 30 away t is 1 and k is 0, which is the dark result checked above.
    const float t = 1.0f - 1.0f * 20.0f / 30.0f;
    const float k = 1.0f - t * t;
    EXPECT_FLOAT_EQ(light[1].x, stage.services.streetlight.x * k);
    EXPECT_EQ(light[1].w, 1.0f);
    // A green light that counts mixes its colour in by weight.
    lights.nearLights[1] = {Vec4(0.0f, 10.0f, 0.0f, 1.0f), 28};
    Query(manager, Vec4(0, 0, 0, 1), &flag, &ambient, light);
    const Vec4 g = stage.services.greenStreetlight;
    const float gy = g.y * 1.5f > 1.0f ? 1.0f : g.y * 1.5f;
    EXPECT_FLOAT_EQ(light[1].y, (gy * 0.5f + stage.services.streetlight.y * 0.5f) * k);
}

TEST(EffectManagerTest, ByDayQueryLightingAnswersTheDefaults) {
    EffectStage stage;
    EffectManager* manager = stage.StartManager();
    int32_t flag = 5;
    // The nines would show up in a checked component that the query left unwritten. By day
    // light[1].w comes back as 0; at night it is 1 even with no light near.
    Vec4 ambient(9, 9, 9, 9), light[2] = {Vec4(9, 9, 9, 9), Vec4(9, 9, 9, 9)};
    Query(manager, Vec4(1, 2, 3, 1), &flag, &ambient, light);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(ambient.y, 0.125f);
    EXPECT_EQ(ambient.w, 0.0f);
    EXPECT_EQ(light[0].y, -1.0f);
    EXPECT_EQ(light[1].x, 0.0f);
    EXPECT_EQ(light[1].w, 0.0f);
}

TEST(EffectManagerTest, RefusedPackagesLeaveEmptyPoolsAndNullAcquires) {
    EffectStage stage;
    // Hidden before the start, since the packages are made there; without a device they are
    // refused and the pools have nothing to hand out.
    stage.HideDevice();
    EffectManager* manager = stage.StartManager();
    EXPECT_EQ(manager->MainPackage(), nullptr);
    EXPECT_EQ(manager->AcquireDustPuff(), nullptr);
    EXPECT_EQ(manager->AcquireMuzzleBurst(), nullptr);
    EXPECT_EQ(manager->AcquireExplosion(), nullptr);
    KitOwner owner;
    ::WheelEmitterSet* set = reinterpret_cast<::WheelEmitterSet*>(0x1);
    // A failed acquire has to store null in the slot, not leave it alone; the 0x1 already in it is
    // a marker that is not followed.
    manager->AcquireWheelEmitterSet(&owner, &set);
    EXPECT_EQ(set, nullptr);
    ::SkidMarkTrail* trail = reinterpret_cast<::SkidMarkTrail*>(0x1);
    manager->AcquireSkidMarkTrail(&owner, &trail);
    EXPECT_EQ(trail, nullptr);
    manager->Update();
    manager->Draw(nullptr);
}

TEST(EffectManagerTest, PooledEffectsDrawIntoTheViewWithoutAModelSource) {
    EffectStage stage;
    SetModelSource(nullptr);
    RenderView* view = stage.MakeView();
    EffectManager* manager = stage.StartManager();
    effects::MuzzleBurst* burst = manager->AcquireMuzzleBurst();
    ASSERT_NE(burst, nullptr);
    EXPECT_TRUE(burst->StartAt(Vec4(1, 2, 3, 1), Vec4(0, 0, 1, 0)));
    // Six updates are three whole steps, so no part step is left over when the fraction comes in:
    // half an update is 0.25 of a step, the amount by which the drawn time leads the clock.
    for (int i = 0; i < 6; ++i) manager->Update();
    stage.services.fraction = 0.5f;
    manager->BeginViewLights(view);
    manager->Draw(view);
    const auto queued = Submissions(view);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].block, burst->emitter[0].Block());
    EXPECT_EQ(queued[0].texture, 0x1F0000u);
    EXPECT_FLOAT_EQ(queued[0].time, burst->emitter[0].clock + 0.25f);
}

TEST(EffectManagerTest, TheUpdateSweepsTakesTheVehicleManagerAndRunsThePools) {
    EffectStage stage;
    EffectManager* manager = stage.StartManager();
    EXPECT_EQ(manager->VehicleManagerRef(), nullptr);
    KitOwner owner;
    ::WheelEmitterSet* held = nullptr;
    manager->AcquireWheelEmitterSet(&owner, &held);
    auto* set = static_cast<effects::WheelEmitterSet*>(held);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->linger, 120);
    manager->Update();
    EXPECT_EQ(set->linger, 119);
    EXPECT_EQ(set->emitters[0].pending, 0.5f);
    manager->ClearVehicleManager();
    EXPECT_EQ(manager->VehicleManagerRef(), nullptr);
    stage.DestroyManager();
    EXPECT_EQ(held, nullptr);  // the level's end empties the holder's slot
}

TEST(EffectManagerTest, ARobbedVehicleFindsItsSlotNull) {
    EffectStage stage;
    EffectManager* manager = stage.StartManager();
    // The owner with the lower number wins here: 4 takes a set from a 9 once six are out, and the
    // robbed holder learns of it by its slot turning null. A further 9 only equals the remaining
    // holders of that number and gets nothing.
    KitOwner strong(9), weak(4);
    ::WheelEmitterSet* slots[6] = {};
    for (auto*& s : slots) manager->AcquireWheelEmitterSet(&strong, &s);
    ::WheelEmitterSet* mine = nullptr;
    manager->AcquireWheelEmitterSet(&weak, &mine);
    EXPECT_NE(mine, nullptr);
    EXPECT_EQ(slots[0], nullptr);
    ::WheelEmitterSet* equal = nullptr;
    KitOwner same(9);
    manager->AcquireWheelEmitterSet(&same, &equal);
    EXPECT_EQ(equal, nullptr);
    // Boat wakes, character emitters and debris trails hand out through slots the same way.
    ::BoatWake* wakes[5] = {};
    for (auto*& w : wakes) manager->AcquireBoatWake(&weak, &w);
    EXPECT_EQ(wakes[4], nullptr);
    effects::CharacterEmitter* splash = nullptr;
    manager->AcquireCharacterEmitter(nullptr, &splash);
    EXPECT_NE(splash, nullptr);
    // Ends the level while the slots above still exist, because the manager writes null into held
    // slots at its end.
    stage.DestroyManager();
}

TEST(EffectManagerTest, ThePortsAndFacesReachTheLiveManagerOnly) {
    EffectStage stage;
    effects::EffectPortSet ports;
    // One object answers the dynamics, gameplay, shot and night-light lookups. Install puts its
    // address into global places, so it has to be uninstalled before it goes out of scope.
    ports.Install();
    EXPECT_EQ(DynamicsEffects(), &ports);
    EXPECT_EQ(GameplayPorts::Installed().effects, &ports);
    EXPECT_EQ(GetShotEffectPort(), &ports);
    EXPECT_EQ(&NightLightingSource::Installed(), &ports);
    // No level: every acquire finds nothing.
    EXPECT_EQ(ports.AcquireMuzzleBurst(), nullptr);
    ::WheelEmitter* toggle = reinterpret_cast<::WheelEmitter*>(0x1);
    ports.AcquireWheelToggleEmitter(nullptr, &toggle);
    EXPECT_EQ(toggle, nullptr);

    // The ports were installed before this manager existed and are not told about it; they find
    // the live one when asked, and answer null again once it is destroyed.
    EffectManager* manager = stage.StartManager();
    EXPECT_NE(ports.AcquireMuzzleBurst(), nullptr);
    EXPECT_NE(ports.AcquireMuzzlePuff(), nullptr);
    EXPECT_NE(ports.AcquireDustPuff(), nullptr);
    EXPECT_NE(ports.vehicles.AcquireImpactPuff(), nullptr);
    EXPECT_TRUE(ports.vehicles.StartWhenIdle(Vec4(0, 0, 0, 1), Vec4(0, 1, 0, 0), 1.0f));
    ::DebrisTrail* trail = nullptr;
    ports.AcquireDebrisTrail(&trail);
    ASSERT_NE(trail, nullptr);
    ports.ReleaseDebrisTrail(&trail);
    EXPECT_EQ(trail, nullptr);
    ::BoatWake* wake = nullptr;
    ports.AcquireBoatWake(nullptr, &wake);
    ASSERT_NE(wake, nullptr);
    ports.ReleaseBoatWake(&wake);
    EXPECT_EQ(wake, nullptr);
    ::VehicleSmokeSet* smoke = nullptr;
    ports.vehicles.AcquireVehicleSmokeSet(nullptr, &smoke);
    ASSERT_NE(smoke, nullptr);
    ports.vehicles.ReleaseVehicleSmokeSet(&smoke);
    EXPECT_EQ(smoke, nullptr);
    // Car and motorbike reach the same pools through the one installed dynamics port.
    ::WheelEmitterSet* spray = nullptr;
    DynamicsEffects()->AcquireWheelEmitterSet(nullptr, &spray);
    EXPECT_NE(spray, nullptr);
    EXPECT_EQ(manager->WheelSets().ActiveCount(), 1);
    DynamicsEffects()->ReleaseWheelEmitterSet(&spray);
    EXPECT_EQ(spray, nullptr);

    // The session's face runs the manager; the impact face starts explosions and puffs.
    const SessionServiceFace* face = LevelFaces<SessionServiceFace>::Get(ServiceId::EffectManager);
    ASSERT_NE(face, nullptr);
    face->update(manager);
    const ImpactEffectFace* impact = LevelFaces<ImpactEffectFace>::Get(ServiceId::EffectManager);
    ASSERT_NE(impact, nullptr);
    EXPECT_NE(impact->acquireImpactPuff(manager), nullptr);
    // There are two explosions. This call takes and starts the first; the second is started by
    // hand below, so that the third acquire finds both running.
    impact->startExplosion(manager, Vec4(1, 2, 3, 1), 2);
    effects::ExplosionEffect* blast = manager->AcquireExplosion();
    ASSERT_NE(blast, nullptr);  // the second of two
    EXPECT_TRUE(blast->Start(0, 0, 0));
    EXPECT_EQ(manager->AcquireExplosion(), nullptr);  // both running
    // A stand-in in the slot is never taken for the manager.
    KitOwner other;
    EXPECT_EQ(impact->acquireImpactPuff(reinterpret_cast<RootObject*>(&other)), nullptr);

    stage.DestroyManager();
    EXPECT_EQ(ports.AcquireMuzzleBurst(), nullptr);
    ports.Uninstall();
    EXPECT_NE(&NightLightingSource::Installed(), &ports);
    EXPECT_EQ(DynamicsEffects(), nullptr);
    EXPECT_EQ(GameplayPorts::Installed().effects, nullptr);
}

}  // namespace

namespace {

// A scripted level: bursts, puffs, a blast and a held wheel set, stepped and drawn; the hash of
// every record written and every emitter's state.
uint64_t ScriptedLevelHash() {
    EffectStage stage;
    RenderView* view = stage.MakeView();
    EffectManager* manager = stage.StartManager();
    KitOwner owner;
    ::WheelEmitterSet* set = nullptr;
    manager->AcquireWheelEmitterSet(&owner, &set);
    set->SetEmitting(0, true);
    set->SetEmitting(2, true);
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        // The running value is xored with a byte and then multiplied, so the order of the data
        // counts as well as its content. The seed above is repeated in the test that calls this
        // function, and the two must match.
        for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    };
    for (int tick = 0; tick < 400; ++tick) {
        // The result is used without a null test, so the interval must leave the pool time to
        // recover: a burst's timeline ends at tick 160, which puts about five on the go at one
        // every 37 ticks. Dust puffs end at tick 30, well before the next one at 53.
        if (tick % 37 == 0) manager->AcquireMuzzleBurst()->StartAt(Vec4(tick * 0.1f, 1, 0, 1), Vec4(0, 0, 1, 0));
        if (tick % 53 == 0) manager->AcquireDustPuff()->StartIfIdle(Vec4(0, 0, tick * 0.1f, 1), Vec4(0, 1, 0, 0), 2.0f);
        if (tick == 20) {
            effects::ExplosionEffect* blast = manager->AcquireExplosion();
            blast->SetVariant(2);
            blast->Start(5, 0, 5);
        }
        set->SetPosition(tick * 0.05f, 0, 0);
        set->SetDirection(0, 0.3f, 0.95f, 3.0f);
        manager->Update();
        effects_kit::NewViewFrame(view);
        manager->Draw(view);
    }
    // Whole records are hashed byte by byte, so a field added to a record counts at once and must
    // be filled the same way on both runs.
    for (const auto& r : EffectStage::Records()) mix(&r, sizeof r);
    manager->ForEachEmitter([&](effects::ParticleEmitter& e) {
        mix(&e.clock, sizeof e.clock);
        const uint32_t live = e.LiveCount();
        mix(&live, sizeof live);
        mix(&e.accumulator, sizeof e.accumulator);
        mix(&e.a, sizeof e.a);
    });
    // The manager holds the address of set, which is about to go out of scope.
    manager->ReleaseWheelEmitterSet(&set);
    return hash;
}

// A shot's mark through the impact resolver's face lands in the manager's surface marks; 50
// marks fill the five rows, the 51st takes the oldest row over; the update ticks them.
TEST(EffectManagerTest, ShotMarksReachTheSurfaceMarksAndThe51stReplacesTheOldest) {
    EffectStage stage;
    EffectManager* manager = stage.StartManager();
    ASSERT_NE(manager, nullptr);
    const ImpactEffectFace* face = LevelFaces<ImpactEffectFace>::Get(ServiceId::EffectManager);
    ASSERT_TRUE(face && face->addTracer);
    RootObject* service = ServiceTable::Get(ServiceId::EffectManager);
    const SurfaceMarks& marks = manager->Tracers();
    // The rows start unshown (faded), so the first mark opens row 1 and the rows fill 1, 2, 3, 4, 0.
    for (int i = 0; i < 50; ++i) face->addTracer(service, Vec4(float(i), 1, 0, 1), Vec4(0, 0, 1, 0), 0.07f);
    // Row k + 1 holds marks 10k to 10k + 9: row 1 begins with mark 0, and row 0 comes last and
    // begins with mark 40. The size is kept on a scale of 255: 0.07 / 0.2 x 255 = 89.25, cut to
    // 89.
    for (int32_t k = 0; k < SurfaceMarks::kRows; ++k) {
        const MarkRow& row = marks.Row((k + 1) % SurfaceMarks::kRows);
        EXPECT_EQ(row.itemCount, 10) << k;
        EXPECT_EQ(row.items[0].position[0], float(10 * k)) << k;
        EXPECT_EQ(row.items[0].size, 89) << "0.07 of at most 0.2";
    }
    EXPECT_EQ(marks.CurrentRow(), 0);
    face->addTracer(service, Vec4(50, 1, 0, 1), Vec4(0, 0, 1, 0), 0.07f);
    EXPECT_EQ(marks.CurrentRow(), 1) << "the oldest row";
    // Taking a row over empties it first: the new mark is item 0 of one, not an eleventh, and the
    // ten old marks go together.
    EXPECT_EQ(marks.Row(1).itemCount, 1);
    EXPECT_EQ(marks.Row(1).items[0].position[0], 50.0f);
    EXPECT_EQ(marks.Row(2).itemCount, 10) << "the others stay";
    EXPECT_EQ(marks.Row(0).items[0].position[0], 40.0f);
    manager->Update();
    EXPECT_EQ(marks.Row(1).countdown, SurfaceMarks::kShowTicks - 1);
}

TEST(EffectManagerTest, AScriptedLevelRunsTheSameTwice) {
    const uint64_t first = ScriptedLevelHash();
    // Each call builds and tears down its own stage, so state that leaks from the first run into
    // the second, such as leftover records or random state, can change the hash and fail this
    // check.
    EXPECT_EQ(first, ScriptedLevelHash());
    // Guards against an empty run: with nothing mixed in, both hashes would equal the seed and the
    // check above would still pass.
    EXPECT_NE(first, 1469598103934665603ull);
}

TEST(EffectManagerTest, EveryPooledEmitterIsVisitedOnce) {
    EffectStage stage;
    EffectManager* manager = stage.StartManager();
    uint32_t emitters = 0, slots = 0;
    manager->ForEachEmitter([&](effects::ParticleEmitter& e) {
        ++emitters;
        slots += e.Capacity();
    });
    // 253 emitters from the main store and 16 from the dust store make 269. The slot sum is
    // checked beside it, so a skipped emitter balanced by a double visit to one of another
    // capacity would still show.
    EXPECT_EQ(emitters, 269u);
    EXPECT_EQ(slots, 9364u + 1600u);
}

}  // namespace

namespace {

TEST(EffectManagerTest, TheMissionEffectsServiceBuildsItsKindsThroughTheManager) {
    EffectStage stage;
    RenderView* view = stage.MakeView();
    // The mission service gets its emitters through the live manager, so the manager has to be
    // started before Init and the create calls.
    stage.StartManager();
    MissionEffects missions;
    missions.Init();
    const uint8_t line = missions.CreateTwoPoint(Vec4(0, 0, 0, 1), Vec4(6, 8, 0, 1));
    ASSERT_NE(line, MissionEffects::kNoEffect);
    ASSERT_TRUE(missions.StartTwoPoint(line));
    const uint8_t smoke = missions.CreateKind7();
    ASSERT_NE(smoke, MissionEffects::kNoEffect);
    missions.StartKind7(smoke, nullptr);
    missions.CreateSingle();
    missions.StartSingle(1.0f, 2.0f, 3.0f);
    for (int i = 0; i < 60; ++i) missions.Update();
    missions.Draw(view);
    // The line's three emitters and the smoke emitter have particles to show.
    EXPECT_GE(Submissions(view).size(), 3u);
    // The manager goes while missions still exists, so the service's own destruction at the end of
    // the test runs without a live manager.
    stage.DestroyManager();
}

}  // namespace
