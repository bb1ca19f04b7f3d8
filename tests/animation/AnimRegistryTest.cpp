/*
 * Checks how animation names become hashes, how a bank's records get into the registry, and what
 * starting and stopping the animation system creates and releases. Most tests describe a bank,
 * write it for a city and start the system, which loads that city's bank into a registry sorted by
 * hash; lookups then go through HashName. The bank therefore has to be written, and the city
 * chosen, before the start. The service table and the memory pools are shared by the whole
 * process, so a test that changes a slot or holds blocks has to put things right before it ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/AnimInstance.h"
#include "AnimFixture.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "platform/Memory.h"
#include "world/LevelServiceFaces.h"

using animkit::Ab3BankDesc;
using animkit::Ab3RecordDesc;
using animkit::TurningClip;

// Character i is added into byte i modulo 4, starting from the lowest byte, and each byte wraps on
// its own. Different names can therefore collide: ABCDE and EBCDA both give 0x44434286. Case is
// kept, as the last row shows.
TEST(HashName, AddsEachCharacterIntoItsLaneWithoutCarry) {
    struct Case {
        const char* text;
        uint32_t hash;
    } cases[] = {
        {"", 0},
        {"ABCD", 0x44434241u},
        {"A", 0x41u},
        // The fifth character adds into lane 0 again: 0x41 + 0x45.
        {"ABCDE", 0x44434286u},
        // Lane 0 wraps modulo 256 and nothing carries into lane 1: 0xFF + 0x02 = 0x01.
        {"\xff\x01\x01\x01\x02", 0x01010101u},
        {"abcd", 0x64636261u},
    };
    for (const Case& c : cases) EXPECT_EQ(HashName(c.text), c.hash) << c.text;
}

class AnimRegistryTest : public AnimSystemTest {};

TEST_F(AnimRegistryTest, FindAnswersOnlyRegisteredHashes) {
    AnimRegistry empty;
    EXPECT_EQ(empty.Find(0u), nullptr);
    EXPECT_EQ(empty.Find(HashName("WALK")), nullptr);

    Ab3BankDesc bank;
    for (const char* name : {"WALK", "RUNS", "IDLE", "JUMP", "DUCK"}) bank.records.push_back(TurningClip(name, 2, 2, 256, false));
    ASSERT_NE(Load(bank), nullptr);
    ASSERT_EQ(registry->Count(), 5);
    // Strictly ascending order also rules out equal hashes. The fourth letter fills the top byte,
    // so the five sort as IDLE, DUCK, WALK, JUMP, RUNS and not by spelling.
    for (int i = 1; i < registry->Count(); ++i) EXPECT_LT(registry->At(i - 1)->nameHash, registry->At(i)->nameHash);
    for (const char* name : {"WALK", "RUNS", "IDLE", "JUMP", "DUCK"}) {
        const AnimInstance* found = registry->Find(HashName(name));
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->nameHash, HashName(name));
    }
    const uint32_t lowest = registry->At(0)->nameHash;
    const uint32_t highest = registry->At(4)->nameHash;
    // One below the lowest and one above the highest probe both ends of the sorted range.
    EXPECT_EQ(registry->Find(lowest - 1), nullptr);
    EXPECT_EQ(registry->Find(highest + 1), nullptr);
    EXPECT_EQ(registry->Find(0xFFFFFFFFu), nullptr);
    // Adding 1 changes only the lowest byte, so this is the hash of XALK, which falls between WALK
    // and JUMP.
    uint32_t between = HashName("WALK") + 1;
    EXPECT_FALSE(registry->Contains(&between));
}

TEST_F(AnimRegistryTest, EachCityLoadsItsOwnBank) {
    const struct {
        int32_t city;
        const char* animation;
    } cases[] = {{1, "MIAMI"}, {2, "MIAMI"}, {5, "ISTAN"}, {6, "ISTAN"}, {0, "NICE_"}, {3, "NICE_"}, {4, "NICE_"}, {9, "NICE_"}};
    // The banks are all written before the first start. Cities of one group write the same single
    // record, so it does not matter which of them writes last.
    for (const auto& c : cases) {
        Ab3BankDesc bank;
        bank.records.push_back(TurningClip(c.animation, 1, 2, 256, false));
        WriteBank(c.city, animkit::Ab3Bank(bank));
    }
    for (const auto& c : cases) {
        // The city selects the bank's path, so it has to be set before the start.
        level.city = c.city;
        StartSystem();
        ASSERT_NE(registry, nullptr);
        EXPECT_EQ(registry->Count(), 1) << c.city;
        EXPECT_NE(registry->Find(HashName(c.animation)), nullptr) << c.city;
        StopSystem();
    }
    // No level set-up at all: Nice.
    StartSystem(false);
    EXPECT_NE(registry->Find(HashName("NICE_")), nullptr);
}

// The level bootstrap lies below animation: it makes the system and starts it only through
// the system's level face.
TEST_F(AnimRegistryTest, TheLevelFaceStartsTheSystemTheBootstrapMakes) {
    Ab3BankDesc bank;
    bank.records.push_back(TurningClip("WALK", 1, 2, 256, false));
    WriteBank(animkit::Ab3Bank(bank));
    ServiceTable::Set(ServiceId::LevelSetup, &level);
    // This only makes the system; the registry appears once the face's init has run.
    system = CreateService<AnimationSystem>(ServiceId::AnimationSystem);
    ASSERT_NE(system, nullptr);
    const LevelServiceFace* face = LevelFaces<LevelServiceFace>::Get(ServiceId::AnimationSystem);
    ASSERT_TRUE(face != nullptr && face->init != nullptr);
    face->init(system, nullptr);
    registry = ServiceTable::Get<AnimRegistry>(ServiceId::AnimRegistry);
    ASSERT_NE(registry, nullptr);
    EXPECT_NE(registry->Find(HashName("WALK")), nullptr);
    EXPECT_NE(ServiceTable::Get(ServiceId::AnimationLookup), nullptr);
}

// Loading stops at the repeat, so CCCC is missing although its own name is unique. The system
// still starts and offers the records read so far.
TEST_F(AnimRegistryTest, ARepeatedNameStopsLoadingAndKeepsTheRecordsBeforeIt) {
    Ab3BankDesc bank;
    bank.records = {TurningClip("AAAA", 1, 2, 256, false), TurningClip("BBBB", 1, 2, 256, false),
                    TurningClip("AAAA", 2, 2, 512, false), TurningClip("CCCC", 1, 2, 256, false)};
    WriteBank(animkit::Ab3Bank(bank));
    StartSystem();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->Count(), 2);
    EXPECT_NE(registry->Find(HashName("AAAA")), nullptr);
    EXPECT_NE(registry->Find(HashName("BBBB")), nullptr);
    EXPECT_EQ(registry->Find(HashName("CCCC")), nullptr);
    // The first AAAA stays: one bone track, not the repeat's two.
    EXPECT_EQ(registry->Find(HashName("AAAA"))->tracks.Count(), 1);
    // LoadBank itself answers false; a second bank is refused while one is held.
    AnimRegistry fresh;
    ServiceTable::Set(ServiceId::AnimRegistry, &fresh);
    EXPECT_FALSE(fresh.LoadBank(AnimationSystem::BankPath(level.city)));
    EXPECT_EQ(fresh.Count(), 2);
    EXPECT_FALSE(fresh.LoadBank(AnimationSystem::BankPath(level.city)));
    EXPECT_EQ(fresh.Count(), 2);
    // The local registry dies with this test, so the slot must point to the system's own again
    // before that.
    ServiceTable::Set(ServiceId::AnimRegistry, registry);
}

TEST_F(AnimRegistryTest, InitMakesTheSevenPoolsInOrderAndTheTeardownReleasesThemInOrder) {
    // The ids stand in creation order, with pool 6 second; only the ids are used here, not the
    // sizes.
    const AnimationSystem::PoolSize expected[] = {{0, 410}, {6, 96}, {1, 128}, {2, 72}, {3, 64}, {4, 128}, {5, 56}};
    StartSystem();
    for (const auto& p : expected) EXPECT_TRUE(MemoryPools::Table().Exists(p.pool)) << p.pool;
    StopSystem();
    for (const auto& p : expected) EXPECT_FALSE(MemoryPools::Table().Exists(p.pool)) << p.pool;

    // Creation order: the first n creations fail, and with them the first n pools of the order.
    for (int failing = 1; failing <= 7; ++failing) {
        // Makes the next aligned allocations fail, one for each pool creation. With 2, pools 0 and
        // 6 are missing while 1 to 5 exist, so a failed pool does not stop the later ones.
        platform::headless::FailAlignedAllocs(failing);
        StartSystem();
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(MemoryPools::Table().Exists(expected[i].pool), i >= failing) << failing << " " << expected[i].pool;
        platform::headless::FailAlignedAllocs(0);
        StopSystem();
    }

    // Release order: a block held in every pool makes each release say so, in turn.
    StartSystem();
    void* held[7];
    // A block still in use makes the release of its pool write a line to the log, and those lines
    // are the only trace of the order.
    for (int i = 0; i < 7; ++i) held[i] = MemoryPools::Alloc(expected[i].pool);
    platform::headless::ClearDebugLog();
    StopSystem();
    const std::string& log = platform::headless::DebugLog();
    size_t at = 0;
    for (int pool : {6, 0, 5, 4, 3, 2, 1}) {
        // Each search starts where the last one matched, so a message that came too early is not
        // found.
        const size_t next = log.find("pool " + std::to_string(pool) + " still has", at);
        EXPECT_NE(next, std::string::npos) << pool;
        at = next;
    }
    // The pools are already released, yet a late free is still accepted and counts down the blocks
    // they had outstanding.
    for (int i = 0; i < 7; ++i) MemoryPools::Free(expected[i].pool, held[i]);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(MemoryPools::Table().RetiredBlocksInUse(expected[i].pool), 0u);
}

TEST_F(AnimRegistryTest, TeardownDestroysTheServicesItMadeAndClearsTheirSlots) {
    Ab3BankDesc bank;
    bank.records.push_back(TurningClip("WALK", 3, 3, 512, true));
    Load(bank);
    EXPECT_NE(ServiceTable::Get(ServiceId::AnimBank), nullptr);
    // One record in the bank takes one block of pool 0.
    EXPECT_EQ(MemoryPools::Table().BlocksInUse(0), 1u);
    StopSystem();
    EXPECT_EQ(ServiceTable::Get(ServiceId::AnimRegistry), nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::AnimBank), nullptr);
    // Every instance went back to its pool before the pool was released.
    EXPECT_EQ(MemoryPools::Table().RetiredBlocksInUse(0), 0u);
}
