/*
 * Drives the mission effects through a particle factory that records each call in a log and keeps
 * the effects it made. Effects come in three families of six slots, addressed by handles, plus one
 * single effect. The tests create, start, stop, update and draw them, then compare the log and the
 * slot states. A render package is taken at Init and is given back by a queued task after
 * destruction, so teardown has to run the task list while the display device still exists.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/TaskList.h"
#include "render/DisplayFixture.h"
#include "render/RenderPackage.h"
#include "session/MissionEffects.h"
#include "session/kit/SessionStandIns.h"

namespace {

// Compares addresses only and never reads the package, so it can also be asked about one that has
// already been released.
bool Holds(DisplayDevice* device, const RenderPackage* package) {
    for (int i = 0; i < DisplayDevice::kMaxPackages; ++i) {
        if (device->Package(i) == package) return true;
    }
    return false;
}

class MissionEffectsTest : public display_test::DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        device = RunningDevice();
        // The kit is made before the effects and dropped after them, because destroying the
        // effects still writes their delete calls to its log.
        kit = std::make_unique<SessionStandIns>();
        effects = std::make_unique<MissionEffects>();
        effects->Init();
    }
    void TearDown() override {
        // Destroying the effects queues the task that releases their package, so this comes first
        // and the list is run next, before the base fixture takes the display down. The list may
        // be absent, as in tests that destroyed their own.
        effects.reset();
        if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) {
            // The limit of 100 runs keeps a task that never finishes from hanging the test.
            for (int i = 0; i < 100 && !tasks->IsEmpty(); ++i) tasks->Run();
        }
        kit.reset();
        DisplayFixture::TearDown();
    }
    // The index is the order of creation over all families, not a handle. With one effect of each
    // family, all three have handle 0 but are Made(0), Made(1) and Made(2).
    KitParticleEffect* Made(int i) { return kit->effects->made[i]; }

    DisplayDevice* device = nullptr;
    std::unique_ptr<SessionStandIns> kit;
    std::unique_ptr<MissionEffects> effects;
};

TEST_F(MissionEffectsTest, InitTakesAPackageAndSetsItUp) {
    ASSERT_NE(effects->Resource(), nullptr);
    EXPECT_EQ(effects->Resource()->Type(), 2);
    EXPECT_TRUE(Holds(device, effects->Resource()));
    effects->StartResource();
    // The log is not cleared beforehand, so these must be the only two calls since the kit was
    // made, in this order.
    EXPECT_EQ(kit->log.lines, (std::vector<std::string>{"effects.firstsetup", "effects.missionsetup"}));
}

TEST_F(MissionEffectsTest, FamiliesHoldSixEachAndCountTheirOwnSlots) {
    const Vec4 a(1, 2, 3, 1), b(4, 5, 6, 1);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(effects->CreateTwoPoint(a, b), i);
    kit->log.Clear();
    // The seventh create passes the ends swapped. Had it overwritten a slot, that effect's first
    // end would have x 4 instead of the 1 checked below.
    EXPECT_EQ(effects->CreateTwoPoint(b, a), MissionEffects::kNoEffect);
    EXPECT_TRUE(kit->log.lines.empty());  // nothing made, the six untouched
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(effects->TwoPoint(i).effect, Made(i));
        EXPECT_EQ(Made(i)->ends[0].x, 1.0f);
    }
    EXPECT_EQ(effects->CreateKind6(), 0);
    EXPECT_EQ(effects->CreateKind6(), 1);
    EXPECT_EQ(effects->CreateKind7(), 0);  // independent of the other families
    // The number after # counts the effects made so far: six two-point and two kind-6 effects took
    // 0 to 7, and the refused seventh took none. A new kind-7 effect is placed at the origin.
    EXPECT_EQ(kit->log.lines.back(), "kind7#8.place (0 0 0)");
    for (int i = 1; i < 6; ++i) EXPECT_EQ(effects->CreateKind7(), i);
    EXPECT_EQ(effects->CreateKind7(), MissionEffects::kNoEffect);
    // The argument picks the family: 0 is two-point, 1 is kind 6 and 2 is kind 7.
    EXPECT_EQ(effects->Count(0), 6);
    EXPECT_EQ(effects->Count(1), 2);
    EXPECT_EQ(effects->Count(2), 6);
}

TEST_F(MissionEffectsTest, HandlesOutsideTheFamilyDoNothing) {
    const Vec4 a(1, 2, 3, 1);
    ASSERT_EQ(effects->CreateTwoPoint(a, a), 0);
    ASSERT_EQ(effects->CreateKind6(), 0);
    KitEffectSource source;
    kit->log.Clear();
    // A failed create's 255, and a slot not yet filled.
    for (uint8_t handle : {uint8_t{255}, uint8_t{1}, uint8_t{5}}) {
        EXPECT_FALSE(effects->StartTwoPoint(handle));
        effects->StopTwoPoint(handle);
        effects->MoveTwoPoint(handle, a, a);
        effects->StartKind6(handle, &source);
        effects->StopKind6(handle);
        effects->PlaceKind6(handle);
        effects->StartKind7(handle, &source);
        effects->StopKind7(handle);
        effects->PlaceKind7(handle);
    }
    effects->StartKind7(0, &source);  // no kind-7 effect at all
    EXPECT_TRUE(kit->log.lines.empty());
    // Slot 0 is filled but was not addressed, so the bad handles must not have fallen back to it.
    EXPECT_FALSE(effects->TwoPoint(0).alive);
}

TEST_F(MissionEffectsTest, StoppedEffectsDrawUntilTheirParticlesDie) {
    const Vec4 a(0, 0, 0, 1);
    KitEffectSource source;
    source.position = Vec4(7, 8, 9, 1);
    effects->CreateTwoPoint(a, a);
    effects->CreateKind6();
    effects->CreateKind7();
    EXPECT_TRUE(effects->StartTwoPoint(0));
    effects->StartKind6(0, &source);
    effects->StartKind7(0, &source);
    KitParticleEffect* two = Made(0);
    KitParticleEffect* six = Made(1);
    KitParticleEffect* seven = Made(2);
    EXPECT_TRUE(two->emitting[0] && two->emitting[1] && six->emitting[0] && six->emitting[1] && seven->emitting[0]);
    // The particles sit in different emitters on purpose: an effect has to stay alive if either of
    // its emitters still has some.
    six->live[1] = 3;
    seven->live[0] = 2;
    two->live[0] = 1;
    effects->StopTwoPoint(0);
    effects->StopKind6(0);
    effects->StopKind7(0);
    EXPECT_FALSE(six->emitting[0] || six->emitting[1]);
    kit->log.Clear();
    effects->Update();
    // Kinds 6 and 7 still follow their source after the stop, and are moved before they are
    // updated or advanced. The two-point effect has fixed ends and is only updated.
    EXPECT_EQ(kit->log.lines, (std::vector<std::string>{"twopoint#0.update", "kind6#1.move (7 8 9)", "kind6#1.update",
                                                        "kind7#2.place (7 8 9)", "kind7#2.advance 0.5"}));
    EXPECT_TRUE(effects->Kind6(0).alive && !effects->Kind6(0).running);
    // Draw passes the clock's interpolation on to the effects, so each draw line must end in 0.25.
    GameClock* clock = CreateService<GameClock>(ServiceId::GameClock);
    clock->SetInterpolation(0.25f);
    kit->log.Clear();
    effects->Draw(nullptr);
    EXPECT_EQ(kit->log.lines,
              (std::vector<std::string>{"twopoint#0.draw 0.25", "kind6#1.draw 0.25", "kind7#2.draw 0.25"}));
    // The particles die one family after the other.
    two->live[0] = 0;
    six->live[1] = 0;
    // An effect's alive flag is cleared by the next Update, not at the moment its last particle
    // goes. Kind 7 still has two particles and stays.
    effects->Update();
    EXPECT_FALSE(effects->TwoPoint(0).alive);
    EXPECT_FALSE(effects->Kind6(0).alive);
    EXPECT_TRUE(effects->Kind7(0).alive);
    seven->live[0] = 0;
    effects->Update();
    EXPECT_FALSE(effects->Kind7(0).alive);
    kit->log.Clear();
    effects->Update();
    effects->Draw(nullptr);
    EXPECT_TRUE(kit->log.lines.empty());
    // Services are global, so the clock has to go before the next test starts.
    ServiceTable::Destroy(ServiceId::GameClock);
}

TEST_F(MissionEffectsTest, PlacingFollowsTheSourceOnlyWhenThereIsOne) {
    effects->CreateKind6();
    effects->CreateKind7();
    kit->log.Clear();
    effects->PlaceKind6(0);
    effects->PlaceKind7(0);
    EXPECT_TRUE(kit->log.lines.empty());
    KitEffectSource source;
    source.position = Vec4(1, 2, 3, 1);
    effects->StartKind6(0, &source);
    effects->StartKind7(0, &source);
    // Starting may write to the log as well, so it is cleared to leave only what the two place
    // calls do.
    kit->log.Clear();
    effects->PlaceKind6(0);
    effects->PlaceKind7(0);
    EXPECT_EQ(kit->log.lines, (std::vector<std::string>{"kind6#0.move (1 2 3)", "kind7#1.place (1 2 3)"}));
}

TEST_F(MissionEffectsTest, SingleEffectScalesItsEmissionPerEmitter) {
    kit->log.Clear();
    effects->StartSingle(1, 2, 3);  // not created yet
    EXPECT_TRUE(kit->log.lines.empty());
    effects->CreateSingle();
    // A second create keeps the existing effect, so only one is made.
    effects->CreateSingle();
    ASSERT_EQ(kit->effects->made.size(), 1u);
    KitParticleEffect* single = Made(0);
    // The first emitter divides the values by 6000 and the second by 50000. So 6000 gives 1 and
    // 0.12, and 50000 gives about 8.33 and 1; signs are kept and nothing is clamped to 1.
    effects->StartSingle(6000.0f, -12000.0f, 50000.0f);
    EXPECT_FLOAT_EQ(single->emission[0].x, 1.0f);
    EXPECT_FLOAT_EQ(single->emission[0].y, -2.0f);
    EXPECT_FLOAT_EQ(single->emission[0].z, 50000.0f / 6000.0f);
    EXPECT_FLOAT_EQ(single->emission[1].x, 0.12f);
    EXPECT_FLOAT_EQ(single->emission[1].z, 1.0f);
    EXPECT_TRUE(single->emitting[0] && single->emitting[1]);
    effects->PlaceSingle(4, 5, 6);
    EXPECT_EQ(kit->log.lines.back(), "single#0.place (4 5 6)");
    single->live[1] = 1;
    effects->StopSingle();
    effects->Update();
    EXPECT_TRUE(effects->Single().alive);
    single->live[1] = 0;
    effects->Update();
    EXPECT_FALSE(effects->Single().alive);
}

TEST_F(MissionEffectsTest, DestructionReleasesTheResourceThroughATask) {
    // The base fixture may or may not provide a task list. The test makes one only if there is
    // none, and destroys only the one it made.
    const bool ownList = ServiceTable::Get(ServiceId::TaskList) == nullptr;
    TaskList* tasks = ownList ? CreateService<TaskList>(ServiceId::TaskList) : ServiceTable::Get<TaskList>(ServiceId::TaskList);
    // Tasks may already be queued, so the counts below are relative to this one.
    const int before = tasks->Count();
    effects->CreateTwoPoint(Vec4(), Vec4());
    effects->CreateSingle();
    RenderPackage* resource = effects->Resource();
    effects.reset();
    EXPECT_EQ(kit->log.Count("effects.delete"), 2);
    EXPECT_TRUE(Holds(device, resource));  // still held until the task runs
    EXPECT_EQ(tasks->Count(), before + 1);
    tasks->Run();
    EXPECT_FALSE(Holds(device, resource));
    EXPECT_EQ(tasks->Count(), before);
    if (ownList) ServiceTable::Destroy(ServiceId::TaskList);
}

TEST_F(MissionEffectsTest, WithoutAResourceEverythingIsInert) {
    // The fixture's own effects must give their package back while the device still exists, so
    // they are destroyed and their task is run before the manager is released.
    effects.reset();
    if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) tasks->Run();
    ReleaseManager();  // no display device
    kit->log.Clear();
    MissionEffects inert;
    inert.Init();
    EXPECT_EQ(inert.Resource(), nullptr);
    EXPECT_EQ(inert.CreateTwoPoint(Vec4(), Vec4()), MissionEffects::kNoEffect);
    EXPECT_EQ(inert.CreateKind6(), MissionEffects::kNoEffect);
    EXPECT_EQ(inert.CreateKind7(), MissionEffects::kNoEffect);
    inert.CreateSingle();
    inert.StartSingle(1, 1, 1);
    EXPECT_FALSE(inert.StartTwoPoint(0));
    inert.StartResource();
    inert.Update();
    inert.Draw(nullptr);
    EXPECT_TRUE(kit->log.lines.empty());
}

TEST_F(MissionEffectsTest, WithoutTheParticleFaceNothingIsMade) {
    kit->DropParticles();
    EXPECT_EQ(effects->CreateTwoPoint(Vec4(), Vec4()), MissionEffects::kNoEffect);
    EXPECT_EQ(effects->CreateKind6(), MissionEffects::kNoEffect);
    effects->CreateSingle();
    effects->StartSingle(1, 1, 1);
    // A create that fails must not use up a slot.
    EXPECT_EQ(effects->Count(0), 0);
}

}  // namespace
