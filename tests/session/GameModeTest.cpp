/*
 * Runs a game mode over its real services, then tests several of those services on their own. The
 * game mode test reads a shared trace of creations, updates and destructions, so it pins down the
 * order in which services start, tick and end. The other tests build one service directly and
 * register only the neighbours it needs in the service table. Those slots are global, so what a
 * test puts in them is cleared again at its end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/MemoryPools.h"
#include "core/Random.h"
#include "input/ReplayBuffer.h"
#include "session/ContactListenerSet.h"
#include "session/DriveTargetFactory.h"
#include "session/GameMode.h"
#include "session/MissionDisplayList.h"
#include "session/MissionRandom.h"
#include "session/MissionTimer.h"
#include "session/PeriodicEntityStates.h"
#include "session/PointFlagSet.h"
#include "session/VehicleCandidates.h"
#include "session/VehicleStateBlockPool.h"
#include "session/kit/RootStandIns.h"
#include "world/LevelServiceFaces.h"

namespace {
using S = ServiceId;
using testkit::ServiceTrace;
using Lines = std::vector<std::string>;

// Makes a distinct, non-null address for n of 1 or more, such as 0x100 for 1. There is no object
// behind it, so it may be compared but never dereferenced.
PhysBody* FakeBody(uintptr_t n) { return reinterpret_cast<PhysBody*>(n * 0x100); }

// A game mode over its real services, every creation and destruction traced.
struct GameModeFixture : ::testing::Test {
    GameModeFixture() {
        trace.Real<VehicleCandidateList, S::VehicleCandidateList>();
        trace.Real<PointFlagSet, S::PointFlagSet>();
        trace.Real<MissionTimer, S::MissionTimer>();
        trace.Real<MissionDisplayList, S::MissionDisplayList>();
        trace.Real<ContactListenerSet, S::ContactListenerSet>();
        trace.Real<PeriodicEntityStates, S::PeriodicEntityStates>();
        trace.Real<DriveTargetFactory, S::DriveTargetFactory>();
        trace.Real<VehicleStateBlockPool, S::VehicleStateBlockPool>();
        trace.Real<MissionRandom, S::MissionRandom>();
    }
    // Declared before standIns, which takes a reference to it; members are built in this order and
    // destroyed in reverse, so the trace outlives its user.
    ServiceTrace trace;
    testkit::RootStandIns standIns{trace};
};

// Asks the control state (noted) and is dead on foot.
class NotedDeadEntity : public PeriodicEntity {
public:
    int32_t ControlState() override {
        ServiceTrace::Note("ask entity");
        return 1;
    }
    bool IsCharacterDead() override { return true; }
    void StampCharacterTime() override {}
    void Stop() override {}
};

TEST_F(GameModeFixture, CreatesTicksAndDestroysItsServicesInOrder) {
    auto* mode = static_cast<GameMode*>(ObjectFactory::Create(ObjectId::GameMode));
    ASSERT_NE(mode, nullptr);
    GameMode* out = nullptr;
    EXPECT_EQ(mode->Init(&out), mode);
    EXPECT_EQ(out, mode);
    // The entries are service numbers with the "create " prefix removed; 118, the candidate list,
    // has to come first.
    EXPECT_EQ(trace.Matching("create "), (Lines{"118", "127", "116", "121", "113", "123", "119", "111", "117", "107"}));
    EXPECT_EQ(mode->Candidates(), VehicleCandidateList::Instance());
    // Started: the block pool hands out its two blocks, the random source is seeded.
    ASSERT_NE(VehicleStateBlockPool::Instance(), nullptr);
    // This test makes no Init call on the pool, so a block being available shows that starting the
    // mode prepared it.
    EXPECT_NE(VehicleStateBlockPool::Instance()->Take(), nullptr);

    // The entity is a local registered by address, so the mode has to be destroyed before this
    // scope ends, as happens below.
    NotedDeadEntity entity;
    PeriodicEntityStates::Instance()->AddEntity(&entity);
    trace.log.clear();
    // The loop stops at the first tick that asks the entity, which leaves that request as the last
    // trace line if nothing traced follows it in the tick. The limit of 121 ends the loop if the
    // request never comes.
    for (int tick = 0; tick < 121 && trace.Matching("ask").empty(); ++tick) mode->Update();
    // The pass that asks the entity comes after the pad-recording players of the same tick.
    ASSERT_EQ(trace.log.size() >= 2, true);
    EXPECT_EQ(trace.log[trace.log.size() - 2], "update 116");
    EXPECT_EQ(trace.log.back(), "ask entity");

    trace.log.clear();
    DestroyPooled(static_cast<RootObject*>(mode));
    // Nearly the reverse of the creation order, but 123 and 127 have changed places: 127 goes
    // right after 119, and 123 goes just before 118. Plain reverse destruction would fail here.
    EXPECT_EQ(trace.Matching("destroy "), (Lines{"107", "117", "111", "119", "127", "113", "121", "116", "123", "118"}));
    for (S id : {S::VehicleCandidateList, S::PointFlagSet, S::PadRecordingPlayerList, S::MissionTimer, S::MissionDisplayList,
                 S::ContactListenerSet, S::PeriodicEntityStates, S::DriveTargetFactory, S::VehicleStateBlockPool,
                 S::MissionRandom})
        EXPECT_EQ(ServiceTable::Get(id), nullptr) << int(id);
}

// Records each contact twice: the full event in its own list, and its name in a log shared between
// listeners, which shows who was told first.
class NotedListener : public PairContactListener {
public:
    NotedListener(PhysBody* watched, Lines* log, const char* name) : watched_(watched), log_(log), name_(name) {}
    PhysBody* GetWatchedObject() override { return watched_; }
    void OnContact(ContactEvent event) override {
        events.push_back(event);
        log_->push_back(name_);
    }
    std::vector<ContactEvent> events;

private:
    PhysBody* watched_;
    Lines* log_;
    const char* name_;
};

TEST(ContactListenerSet, TellsEachWatcherTheOtherObject) {
    ContactListenerSet set;
    Lines log;
    NotedListener first(FakeBody(1), &log, "first"), second(FakeBody(2), &log, "second"),
        bystander(FakeBody(3), &log, "bystander");
    set.AddListener(&first);
    set.AddListener(&bystander);
    set.AddListener(&second);
    const Vec4 velocity(3.0f, 0.0f, 4.0f, 9.0f);
    // Body 2 is named first, yet "first", which watches body 1, must be told first: the order of
    // adding decides, not the order of the arguments.
    set.Notify(FakeBody(2), FakeBody(1), &velocity, 77);
    EXPECT_EQ(log, (Lines{"first", "second"}));
    ASSERT_EQ(first.events.size(), 1u);
    EXPECT_EQ(first.events[0].other, FakeBody(2));
    EXPECT_EQ(second.events[0].other, FakeBody(1));
    EXPECT_FLOAT_EQ(first.events[0].velocityX, 3.0f);
    EXPECT_FLOAT_EQ(first.events[0].velocityZ, 4.0f);
    // The speed is the length of (3, 0, 4), which is 5. The w of 9 must stay out of it; counting
    // it would give about 10.3.
    EXPECT_FLOAT_EQ(first.events[0].speed, 5.0f);
    EXPECT_EQ(first.events[0].zero, 0u);
    EXPECT_EQ(first.events[0].extra, 77);
}

TEST(ContactListenerSet, IgnoresNullVelocityBothNullAndASixthListener) {
    ContactListenerSet set;
    Lines log;
    std::vector<NotedListener> listeners;
    listeners.reserve(6);
    for (uintptr_t i = 1; i <= 6; ++i) listeners.emplace_back(FakeBody(i), &log, "heard");
    // The set holds the addresses of the vector's elements, so the vector must not grow from here
    // on.
    for (NotedListener& l : listeners) set.AddListener(&l);
    EXPECT_EQ(set.Count(), 5u);
    const Vec4 velocity(1.0f, 0.0f, 0.0f, 0.0f);
    // Bodies 1 and 2 both have listeners, so only the missing velocity can explain the silence.
    set.Notify(FakeBody(1), FakeBody(2), nullptr, 0);
    set.Notify(nullptr, nullptr, &velocity, 0);
    EXPECT_TRUE(log.empty());
    set.Notify(FakeBody(6), nullptr, &velocity, 0);  // the sixth was never added
    EXPECT_TRUE(log.empty());
    // Removal takes every node of the listener.
    set.AddListener(&listeners[0]);
    set.RemoveListener(&listeners[0]);
    // Nobody watches body 9, so only the removed listener could have written to the log.
    set.Notify(FakeBody(1), FakeBody(9), &velocity, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(set.Count(), 4u);
}

// The log is static because the face functions below capture nothing and have no other way to
// reach it. It is shared between tests, so SetUp empties it.
struct DriverManagerLog {
    static inline Lines lines;
    static void Note(const char* what, AiDriveTarget* target, int32_t group) {
        lines.push_back(std::string(what) + " " + std::to_string(group) + (target ? "" : " null"));
    }
};

// The entries are matched to the face by position, so their order must follow its declaration.
// They ignore the manager object and log only the group and whether the target is null.
const DriveTargetFace kDriverFace = {
    [](RootObject*, AiDriveTarget* t, int32_t g) { DriverManagerLog::Note("register", t, g); },
    [](RootObject*, AiDriveTarget* t, int32_t g) { DriverManagerLog::Note("planner", t, g); },
    [](RootObject*, AiDriveTarget* t, int32_t g) { DriverManagerLog::Note("unplan", t, g); },
    [](RootObject*, AiDriveTarget* t, int32_t g) { DriverManagerLog::Note("unregister", t, g); },
};

class DriveTargets : public ::testing::Test {
protected:
    void SetUp() override {
        DriverManagerLog::lines.clear();
        // The manager object and the functions that act on it are registered separately; TearDown
        // withdraws both.
        ServiceTable::Set(S::AiDriverManager, &manager);
        LevelFaces<DriveTargetFace>::Set(S::AiDriverManager, &kDriverFace);
    }
    void TearDown() override {
        LevelFaces<DriveTargetFace>::Set(S::AiDriverManager, nullptr);
        ServiceTable::Clear(S::AiDriverManager);
    }
    class Manager : public RootObject {} manager;
    DriveTargetFactory factory;
};

TEST_F(DriveTargets, CapTheSpeedAndMapTheFlagBits) {
    struct Case {
        float speed;
        uint32_t flags;
        float storedSpeed;
        uint8_t storedFlags;
    };
    // Speeds above 50 are cut to 50. Flag bits 16, 17, 19 and 20 become 0x01, 0x02, 0x08 and 0x10,
    // and 0x20 is set in every row. The last row sets all the other bits, bit 18 included, and
    // none of them may show in the result.
    const Case cases[] = {
        {80.0f, 0u, 50.0f, 0x20},
        {50.0f, 0u, 50.0f, 0x20},
        {12.5f, 1u << 16, 12.5f, 0x21},
        {12.5f, 1u << 17, 12.5f, 0x22},
        {12.5f, 1u << 19, 12.5f, 0x28},
        {12.5f, 1u << 20, 12.5f, 0x30},
        {12.5f, 0xFFFFFFFFu & ~((1u << 16) | (1u << 17) | (1u << 19) | (1u << 20)), 12.5f, 0x20},
    };
    for (const Case& c : cases) {
        AiDriveTarget* target = factory.CreateDriveTarget(1, 2, 3, 4, nullptr, c.speed, c.flags);
        ASSERT_NE(target, nullptr);
        EXPECT_FLOAT_EQ(target->speed, c.storedSpeed);
        EXPECT_EQ(target->flags, c.storedFlags) << std::hex << c.flags;
        factory.ReleaseDriveTarget(&target);
    }
    // Bit 2 and bits 6-7 keep what the object was made with.
    EXPECT_EQ(DriveTargetFactory::FlagsByte(0, 0xC4), 0xE4);
}

TEST_F(DriveTargets, FollowAnObjectOrGoToAPositionInGroupTwo) {
    // Only the address matters: a non-null object selects following, and null selects going to the
    // position.
    int object = 0;
    AiDriveTarget* follow = factory.CreateDriveTarget(1, 2, 3, 4, &object, 10.0f, 0);
    AiDriveTarget* go = factory.CreateDriveTarget(1, 2, 3, 4, nullptr, 10.0f, 0);
    ASSERT_NE(follow, nullptr);
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(follow->kind, AiDriveTarget::kFollowObject);
    EXPECT_EQ(follow->target, &object);
    EXPECT_EQ(follow->first, 0u);
    EXPECT_EQ(go->kind, AiDriveTarget::kGoToPosition);
    EXPECT_EQ(go->target, nullptr);
    EXPECT_FLOAT_EQ(go->position.w, 4.0f);
    AiDriveTarget* kept = follow;
    factory.ReleaseDriveTarget(&follow);
    // Only pointer values are compared here; the released target must not be read through either
    // of them.
    EXPECT_EQ(follow, kept);  // the caller's pointer is not cleared
    factory.ReleaseDriveTarget(&go);
    // Creation registers and then plans, and release undoes this in the opposite order. Both kinds
    // of target use group 2, and no line ends in "null", so a real target was passed each time.
    EXPECT_EQ(DriverManagerLog::lines,
              (Lines{"register 2", "planner 2", "register 2", "planner 2", "unplan 2", "unregister 2", "unplan 2",
                     "unregister 2"}));
}

TEST(VehicleStateBlockPool, HandsOutTwoBlocksThenNone) {
    VehicleStateBlockPool pool;
    pool.Init();
    void* a = pool.Take();
    void* b = pool.Take();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.Take(), nullptr);
    // Block b stays out, so one free block is the right answer. A pool that merely counted returns
    // would hand out a twice.
    pool.Give(a);
    pool.Give(a);  // twice: still one block
    EXPECT_EQ(pool.Take(), a);
    EXPECT_EQ(pool.Take(), nullptr);
    // An address that is not one of the pool's blocks must be ignored; otherwise the next Take
    // would return it.
    int foreign = 0;
    pool.Give(&foreign);
    EXPECT_EQ(pool.Take(), nullptr);
}

TEST(MissionRandom, TwoSourcesFromOneRecordedSeedDrawAlike) {
    ReplayBuffer replay;
    // The source must be set before NewSeeds draws from it, and the buffer must be in its slot
    // before Init, which takes the recorded seed from there.
    replay.SetSeedSource([] { return 0x5EED; });
    replay.NewSeeds();
    ServiceTable::Set(S::ReplayBuffer, &replay);
    MissionRandom a, b;
    a.Init();
    b.Init();
    // Both sources draw a word, a float and a bool in each round, so they stay level. One draw too
    // many on either side would shift every later value. The floats are compared exactly because
    // equal words must give equal results.
    for (int i = 0; i < 200; ++i) {
        const uint32_t word = a.NextWord();
        ASSERT_EQ(word, b.NextWordB());
        const float fa = a.NextFloat();
        ASSERT_EQ(fa, b.NextFloat());
        ASSERT_GE(fa, 0.0f);
        ASSERT_LT(fa, 1.0f);
        ASSERT_EQ(a.NextBool(), b.NextBool());
    }
    LaggedFibRng reference;
    reference.Seed(replay.GetRandomSeed());
    MissionRandom c;
    c.Init();
    // The first word equals the generator's first output after seeding, so Init may not use up any
    // draws. NextBool takes the next word and returns its top bit: 0x80000000 gives true,
    // 0x7FFFFFFF false.
    EXPECT_EQ(c.NextWord(), reference.Next());
    EXPECT_EQ(c.NextBool(), int32_t(reference.Next()) < 0);
    ServiceTable::Clear(S::ReplayBuffer);
}

}  // namespace
