/*
 * Tests the replay block, a buffer of 51200 bytes made of an 80-byte header and a 51120-byte data
 * area split into five sections. Recording lays out the sections from the set-up length and copies
 * options, mission and free-ride choices in; loading checks a whole block before taking it;
 * restoring hands the recorded choices back and switches to playback. What a call does depends on
 * the viewport switch, so tests select recording or playback before it. Section offsets count from
 * the data area, hence the 80 added to reach a byte of the block. Refusals are checked by
 * comparing the block before and after.
 */
#include "ReplayKit.h"

#include "input/InputStreamBits.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

// Copies the header out instead of casting the byte pointer, so alignment does not matter and
// edits to the result leave the block alone.
ReplayBlockHeader HeaderOf(const std::vector<uint8_t>& block) {
    ReplayBlockHeader h;
    std::memcpy(&h, block.data(), sizeof h);
    return h;
}

// Uses EXPECT on offset and size separately, so one run reports every mismatch rather than
// stopping at the first.
void ExpectLayout(const ReplayBlockHeader& h, const ReplaySections& l) {
    const ReplaySection ReplaySections::*const parts[] = {&ReplaySections::options, &ReplaySections::setup,
                                                         &ReplaySections::input, &ReplaySections::director,
                                                         &ReplaySections::last};
    for (auto part : parts) {
        EXPECT_EQ((h.sections.*part).offset, (l.*part).offset);
        EXPECT_EQ((h.sections.*part).size, (l.*part).size);
    }
}

// Shared by all tests in the process, so a test that relies on exact seeds has to set it to zero
// first.
uint32_t g_nextSeed = 0;
// The first call gives 1000, the second 2000, so a seed's value tells which draw produced it.
int CountingSeeds() { return static_cast<int>(++g_nextSeed * 1000); }

using ReplayBufferTest = ReplayFixture;

TEST_F(ReplayBufferTest, FreshBlockHasNoSectionsButTheOptions) {
    std::vector<uint8_t> block = SavedBlock();
    ASSERT_EQ(block.size(), 51200u);
    ReplayBlockHeader h = HeaderOf(block);
    EXPECT_EQ(h.reserved0, 0u);
    // An offset of -1 marks a section that has not been laid out. Zero would not do, because the
    // options section really starts at 0.
    EXPECT_EQ(h.sections.setup.offset, -1);
    EXPECT_EQ(h.sections.input.offset, -1);
    EXPECT_EQ(h.sections.director.offset, -1);
    EXPECT_EQ(h.sections.last.offset, -1);
    EXPECT_EQ(h.seed1, 0u);
    EXPECT_EQ(h.seed2, 0u);
    // The counter starts at its highest 16-bit value, which a real series of retries reaches only
    // after 65535 repeats.
    EXPECT_EQ(h.retryCounter, 0xFFFF);
    EXPECT_EQ(replay->GetRetryCounter(), 0xFFFFu);
    EXPECT_EQ(h.missionNumber, 0);
    EXPECT_EQ(replay->LastSeededMission(), -1);
    // Laid out on creation, so options read before the first recording are the live ones.
    EXPECT_EQ(h.sections.options.offset, 0);
    EXPECT_EQ(h.sections.options.size, 148u);
    ASSERT_NE(replay->GetOptions(), nullptr);
    EXPECT_EQ(replay->GetOptions()->fullJointPhysics, 1);
    // The same flag read as a raw byte, 144 bytes into the options, which pins its place in the
    // stored format and not just in the struct.
    EXPECT_EQ(block[80 + 144], 1);
    // Everything else is zero.
    block[80 + 144] = 0;
    for (size_t i = sizeof(ReplayBlockHeader); i < block.size(); ++i) ASSERT_EQ(block[i], 0) << i;

    // Starts at a value that cannot be right, to show that the getter writes 0 for a missing
    // section instead of leaving the size untouched.
    uint32_t size = 99;
    EXPECT_EQ(replay->GetSetupSection(&size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(replay->GetInputSection(&size), nullptr);
    EXPECT_EQ(replay->GetDirectorSection(&size), nullptr);
}

TEST_F(ReplayBufferTest, FreshBlockWithoutOptionsServiceHasZeroOptions) {
    // The service has to go before the buffer is made again, since the options are copied in on
    // creation.
    ServiceTable::Destroy(ServiceId::GameOptions);
    Recreate();
    ASSERT_NE(replay->GetOptions(), nullptr);
    EXPECT_EQ(replay->GetOptions()->fullJointPhysics, 0);
}

TEST_F(ReplayBufferTest, SectionsForSetupLengthsZeroAnd4096) {
    struct Case {
        uint32_t length;
        ReplaySections layout;
    };
    // The initializers follow the struct's order, with input before director, but in memory the
    // director comes first. For length 0: set-up at 160, director 160 to 6544, input to 39984,
    // last to 51120. For 4096 the director starts at 4256 and the other three share what remains.
    const Case cases[] = {
        {0, {{0, 148}, {160, 0}, {6544, 33440}, {160, 6384}, {39984, 11136}}},
        {4096, {{0, 148}, {160, 4096}, {10128, 30752}, {4256, 5872}, {40880, 10240}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> setup(c.length);
        // A changing pattern, so that a copy shifted by a few bytes would not compare equal.
        for (size_t i = 0; i < setup.size(); ++i) setup[i] = static_cast<uint8_t>(i * 7 + 1);
        ASSERT_TRUE(replay->BeginRecording(setup.data(), c.length));
        ExpectLayout(HeaderOf(SavedBlock()), c.layout);

        uint32_t size = 0;
        uint8_t* section = replay->GetSetupSection(&size);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(size, c.length);
        if (c.length > 0) {
            EXPECT_EQ(std::memcmp(section, setup.data(), c.length), 0);
        }
        // Getters must point into the block itself rather than at a copy, because the recorders
        // write their data through these pointers.
        uint8_t* raw = replay->GetRawBlock(nullptr);
        EXPECT_EQ(replay->GetInputSection(&size), raw + 80 + c.layout.input.offset);
        EXPECT_EQ(size, c.layout.input.size);
        EXPECT_EQ(replay->GetDirectorSection(&size), raw + 80 + c.layout.director.offset);
        EXPECT_EQ(size, c.layout.director.size);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(replay->GetOptions()), raw + 80);
    }
}

TEST_F(ReplayBufferTest, EveryAllowedSetupLengthTilesTheDataArea) {
    for (uint32_t length = 0; length <= ReplayBuffer::kMaxSetupLength; ++length) {
        ReplaySections l = ReplayBuffer::LayoutFor(length);
        // Rounds up to a multiple of 16: length 5 gives 16, so the director starts at 176, while
        // the set-up section keeps its exact size of 5.
        uint32_t round = (length + 15) & ~15u;
        // Each section must start where the previous one ends, and the last must end at 51120. The
        // separate bound on the last size catches a negative size that wrapped to a huge unsigned
        // number and still made the sum come out right.
        bool ok = l.options.offset == 0 && l.options.size == 148 && l.setup.offset == 160 && l.setup.size == length &&
                  static_cast<uint32_t>(l.director.offset) == 160 + round &&
                  static_cast<uint32_t>(l.director.offset) + l.director.size == static_cast<uint32_t>(l.input.offset) &&
                  static_cast<uint32_t>(l.input.offset) + l.input.size == static_cast<uint32_t>(l.last.offset) &&
                  static_cast<uint32_t>(l.last.offset) + l.last.size == 51120 && l.last.size <= 51120 &&
                  l.director.offset % 16 == 0 && l.input.offset % 16 == 0 && l.last.offset % 16 == 0;
        ASSERT_TRUE(ok) << "length " << length;
    }
    // The longest block fills the data area to its end.
    static std::vector<uint8_t> setup(ReplayBuffer::kMaxSetupLength, 0xAB);
    // The limit is 50960, which is 51120 less the 160 bytes reserved for the options. Director,
    // input and last are then empty and share the offset 51120.
    ASSERT_TRUE(replay->BeginRecording(setup.data(), ReplayBuffer::kMaxSetupLength));
    ExpectLayout(HeaderOf(SavedBlock()), {{0, 148}, {160, 50960}, {51120, 0}, {51120, 0}, {51120, 0}});
}

TEST_F(ReplayBufferTest, LongerSetupBlocksAreRefused) {
    ASSERT_TRUE(replay->BeginRecording(nullptr, 0));
    std::vector<uint8_t> before = SavedBlock();
    static std::vector<uint8_t> setup(ReplayBuffer::kMaxSetupLength + 16, 0xCD);
    // One over the limit, one alignment step over, and a length that overflows: 0xFFFFFFF0 plus
    // 160 wraps to 144 in 32 bits. The vector does not hold that many bytes, so the refusal must
    // come before any copying.
    for (uint32_t length : {ReplayBuffer::kMaxSetupLength + 1, ReplayBuffer::kMaxSetupLength + 16, 0xFFFFFFF0u}) {
        platform::headless::ClearDebugLog();
        EXPECT_FALSE(replay->BeginRecording(setup.data(), length)) << length;
        // A refused call changes nothing, so the earlier recording survives intact.
        EXPECT_EQ(SavedBlock(), before);
        EXPECT_NE(platform::headless::DebugLog().find("refused"), std::string::npos);
    }
}

TEST_F(ReplayBufferTest, RetriesOfOneMissionCountUpWithTheSameSecondSeed) {
    g_nextSeed = 0;
    replay->SetSeedSource(&CountingSeeds);
    level->Select(12, 12);
    const uint32_t expectedRetries[] = {0, 1, 2};
    uint32_t seed2 = 0;
    // The first start draws 1000 and 2000. The next two draw only seed 1, giving 3000 and 4000,
    // while seed 2 stays at 2000.
    for (int start = 0; start < 3; ++start) {
        replay->NewSeeds();
        EXPECT_EQ(replay->GetRetryCounter(), expectedRetries[start]);
        if (start == 0) seed2 = replay->GetRandomSeed2();
        EXPECT_EQ(replay->GetRandomSeed2(), seed2);
    }
    // Seed 1 is drawn anew for each start, seed 2 only for the first of the series.
    EXPECT_EQ(seed2, 2000u);
    EXPECT_EQ(replay->GetRandomSeed(), 4000u);

    // Another mission begins a new series: the counter returns to 0 and both seeds are drawn, the
    // fifth and sixth values.
    level->Select(13, 13);
    replay->NewSeeds();
    EXPECT_EQ(replay->GetRetryCounter(), 0u);
    EXPECT_EQ(replay->GetRandomSeed(), 5000u);
    EXPECT_EQ(replay->GetRandomSeed2(), 6000u);
    EXPECT_EQ(replay->LastSeededMission(), 13);

    // The default source is the game's rand() stand-in.
    replay->SetSeedSource(nullptr);
    // Reseeding the generator twice with one value makes the buffer's first draw equal to the
    // number taken here. The mission is still 13, so this start also counts as its first retry.
    SeedGameRand(77);
    int expected = GameRand();
    SeedGameRand(77);
    replay->NewSeeds();
    EXPECT_EQ(replay->GetRandomSeed(), static_cast<uint32_t>(expected));
    EXPECT_EQ(replay->GetRetryCounter(), 1u);
}

TEST_F(ReplayBufferTest, RetryCounterWrapsAtSixteenBits) {
    level->Select(3, 3);
    replay->NewSeeds();
    // The call before the loop set the counter to 0, so 65535 more bring it to 0xFFFF, and the one
    // after the loop wraps it.
    for (int i = 0; i < 0xFFFF; ++i) replay->NewSeeds();
    EXPECT_EQ(replay->GetRetryCounter(), 0xFFFFu);
    replay->NewSeeds();
    EXPECT_EQ(replay->GetRetryCounter(), 0u);
}

TEST_F(ReplayBufferTest, BeginRecordingDuringPlaybackKeepsTheLoadedBlock) {
    const uint8_t setup[] = {1, 2, 3, 4, 5};
    level->Select(7, 7);
    ASSERT_TRUE(replay->BeginRecording(setup, sizeof setup));
    std::vector<uint8_t> before = SavedBlock();

    SelectPlayback();
    // Mission, options and set-up length all differ from the recording, so any write that slipped
    // through would show up in the comparison.
    level->Select(80, 80);
    options->options.invertLook = 1;
    std::vector<uint8_t> other(4096, 9);
    // Succeeds although it writes nothing. A caller can therefore start a level the same way in
    // both modes.
    EXPECT_TRUE(replay->BeginRecording(other.data(), 4096));
    EXPECT_EQ(SavedBlock(), before);
}

TEST_F(ReplayBufferTest, StoryMissionsRecordInvincibilityOff) {
    struct Case {
        int32_t mode;
        bool cheatKept;
    };
    // The values sit on both sides of the range's ends: 76 and 85 lose cheat 3 in the recording,
    // 77 and 84 keep it.
    const Case cases[] = {{5, false}, {76, false}, {77, true}, {84, true}, {85, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Both cheats are switched on again for each case. Cheat 4 is the control, as it must
        // survive in every mode.
        options->SetCheat(3, true);
        options->SetCheat(4, true);
        level->Select(c.mode, c.mode);
        ASSERT_TRUE(replay->BeginRecording(nullptr, 0));
        EXPECT_EQ(replay->GetOptions()->IsCheatOn(3), c.cheatKept);
        EXPECT_TRUE(replay->GetOptions()->IsCheatOn(4));
        // The live options are not touched.
        EXPECT_TRUE(options->options.IsCheatOn(3));
    }
}

TEST_F(ReplayBufferTest, FreeRideSelectionIsRecordedOnlyInFreeRide) {
    level->Select(80, 80);
    // Arguments are weather, time of day, vehicle model, start index and flag. The values differ
    // from each other where they can, to expose swapped fields.
    level->ChooseFreeRide(2, 3, 70, 2, 1);
    ASSERT_TRUE(replay->BeginRecording(nullptr, 0));
    ReplayBlockHeader h = HeaderOf(SavedBlock());
    EXPECT_EQ(h.missionNumber, 80);
    EXPECT_EQ(h.freeRideWeather, 2);
    EXPECT_EQ(h.freeRideTimeOfDay, 3);
    EXPECT_EQ(h.freeRideVehicleModel, 70);
    EXPECT_EQ(h.freeRideStartIndex, 2);
    EXPECT_EQ(h.freeRideFlag, 1);

    // A story mission records its number and leaves the free-ride values as they were.
    level->Select(101, 1);
    // Live values now differ from the recorded 2 and 70, so finding the old ones in the header
    // proves they were not written again.
    level->weather = 0;
    level->vehicleModel = 3;
    ASSERT_TRUE(replay->BeginRecording(nullptr, 0));
    h = HeaderOf(SavedBlock());
    EXPECT_EQ(h.missionNumber, 101);
    EXPECT_EQ(h.freeRideWeather, 2);
    EXPECT_EQ(h.freeRideVehicleModel, 70);
}

TEST_F(ReplayBufferTest, RefreshOptionsFollowsTheLiveOptionsOnlyWhileRecording) {
    ASSERT_TRUE(replay->BeginRecording(nullptr, 0));
    options->options.invertLook = 1;
    // The block holds its own copy of the options, so a live change shows only after a refresh.
    EXPECT_EQ(replay->GetOptions()->invertLook, 0);
    replay->RefreshOptions();
    EXPECT_EQ(replay->GetOptions()->invertLook, 1);

    SelectPlayback();
    options->options.invertLook = 0;
    // During playback the recorded options have to stay in force, so the call leaves the copy as
    // it is.
    replay->RefreshOptions();
    EXPECT_EQ(replay->GetOptions()->invertLook, 1);
}

TEST_F(ReplayBufferTest, RestoreForPlaybackSelectsTheRecordedRun) {
    level->Select(81, 81);
    level->ChooseFreeRide(1, 2, 19, 3, 1);
    ASSERT_TRUE(replay->BeginRecording(nullptr, 0));

    // The player has since chosen something else.
    level->ChooseFreeRide(0, 0, 5, 0, 0);
    // Every live value was changed just before, so each match below must come from the block. The
    // mission goes through the story object, and the switch ends on 2, the playback setting.
    ASSERT_TRUE(replay->RestoreForPlayback());
    EXPECT_EQ(story->selected, std::vector<int32_t>{81});
    EXPECT_EQ(level->weather, 1);
    EXPECT_EQ(level->timeOfDay, 2);
    EXPECT_EQ(level->vehicleModel, 19);
    EXPECT_EQ(level->startIndex, 3);
    EXPECT_EQ(level->freeRideFlag, 1);
    EXPECT_EQ(ImplementationSwitch::Current(GetViewportSwitchSlot()), 2u);
}

TEST_F(ReplayBufferTest, RestoreForPlaybackOfAStoryMissionLeavesTheFreeRideChoice) {
    level->Select(101, 1);
    ASSERT_TRUE(replay->BeginRecording(nullptr, 0));
    // Changed after recording, so a restore that wrote the free-ride fields for a story mission
    // would overwrite it.
    level->vehicleModel = 44;
    ASSERT_TRUE(replay->RestoreForPlayback());
    EXPECT_EQ(story->selected, std::vector<int32_t>{101});
    EXPECT_EQ(level->vehicleModel, 44);
}

TEST_F(ReplayBufferTest, RestoreForPlaybackRefusesABlockThatWasNeverRecorded) {
    // A new block has mission number 0, which is outside the accepted range. The refusal must come
    // before the mission selection and the switch, so both stay as they were.
    EXPECT_FALSE(replay->RestoreForPlayback());
    EXPECT_TRUE(story->selected.empty());
    EXPECT_EQ(ImplementationSwitch::Current(GetViewportSwitchSlot()), 1u);

    // A block broken through the raw pointer after loading is refused too.
    level->Select(4, 4);
    ASSERT_TRUE(replay->BeginRecording(nullptr, 0));
    uint8_t* raw = replay->GetRawBlock(nullptr);
    // The mission is a 16-bit field at byte 54. The raw pointer bypasses the checks made on
    // loading, so the restore has to check the block again itself.
    raw[54] = 0;  // mission number 0
    raw[55] = 0;
    EXPECT_FALSE(replay->RestoreForPlayback());
    EXPECT_EQ(ImplementationSwitch::Current(GetViewportSwitchSlot()), 1u);
}

// A recorded block with some input in its stream, as a save would hold it.
std::vector<uint8_t> RecordedBlock(ReplayBuffer* replay, TestLevelSetup* level) {
    level->Select(80, 80);
    // Weather 2, model 103 and start index 3 are the highest values accepted, so adding one to any
    // of them gives a bad block.
    level->weather = 2;
    level->vehicleModel = 103;
    level->startIndex = 3;
    const char setup[] = "story state";
    // The size includes the terminating zero: 11 characters and 1 make 12 bytes, which lets the
    // loaded section be read as a string.
    EXPECT_TRUE(replay->BeginRecording(setup, sizeof setup));
    uint32_t size = 0;
    uint8_t* input = replay->GetInputSection(&size);
    StoreStoredWord(input, 1234);     // length in ticks
    StoreStoredWord(input + 4, 40);   // fill index
    StoreStoredWord(input + 8, 17);   // bits used
    // Needed for the block to load, since a director section with a keyframe count of 0 is
    // refused.
    SeedDirectorSection(replay);
    uint32_t blockSize = 0;
    uint8_t* raw = replay->GetRawBlock(&blockSize);
    return std::vector<uint8_t>(raw, raw + blockSize);
}

TEST_F(ReplayBufferTest, LoadReplayTakesASoundBlockWhole) {
    std::vector<uint8_t> saved = RecordedBlock(replay, level);
    ASSERT_TRUE(ReplayBuffer::IsValidBlock(saved.data(), saved.size()));

    // Replaces the buffer, so the content compared afterwards can only have come from the load.
    Recreate();
    ASSERT_TRUE(replay->LoadReplay(saved.data(), saved.size()));
    EXPECT_EQ(SavedBlock(), saved);
    uint32_t size = 0;
    EXPECT_STREQ(reinterpret_cast<const char*>(replay->GetSetupSection(&size)), "story state");
    EXPECT_EQ(size, 12u);
}

TEST_F(ReplayBufferTest, LoadReplayRefusesABlockWithAnythingOff) {
    const std::vector<uint8_t> saved = RecordedBlock(replay, level);
    const ReplayBlockHeader good = HeaderOf(saved);
    const uint32_t inputAt = 80 + good.sections.input.offset;
    // The number of 32-bit words after the first two, length and fill index. An input section of
    // 30752 bytes gives 7686.
    const uint32_t capacity = (good.sections.input.size - 8) / 4;
    // The options' sensitivity (a signed word at 8 of the options section): 0 to 100.
    const uint32_t sensitivityAt = 80 + good.sections.options.offset + 8;

    using Edit = std::function<void(ReplayBlockHeader&, std::vector<uint8_t>&)>;
    // An edit changes either the header copy or the bytes behind it; the loop below writes the
    // header back when it was touched.
    struct Case {
        const char* name;
        Edit edit;
    };
    // Each case spoils one thing in an otherwise good block. For many the value is the first one
    // outside the range, such as mission 183 or model 104; others are negative or huge, to catch
    // checks that mix signed and unsigned numbers.
    const Case cases[] = {
        {"reserved word", [](ReplayBlockHeader& h, auto&) { h.reserved0 = 1; }},
        {"reserved tail", [](ReplayBlockHeader& h, auto&) { h.reserved68[11] = 1; }},
        {"options size", [](ReplayBlockHeader& h, auto&) { h.sections.options.size = 147; }},
        {"options offset", [](ReplayBlockHeader& h, auto&) { h.sections.options.offset = 16; }},
        {"set-up size past the end", [](ReplayBlockHeader& h, auto&) { h.sections.setup.size = 60000; }},
        {"set-up size without its layout", [](ReplayBlockHeader& h, auto&) { h.sections.setup.size = 4096; }},
        {"director offset", [](ReplayBlockHeader& h, auto&) { h.sections.director.offset += 16; }},
        {"director offset negative", [](ReplayBlockHeader& h, auto&) { h.sections.director.offset = -1; }},
        {"input size", [](ReplayBlockHeader& h, auto&) { h.sections.input.size += 16; }},
        {"input offset past the end", [](ReplayBlockHeader& h, auto&) { h.sections.input.offset = 51200; }},
        {"last size", [](ReplayBlockHeader& h, auto&) { h.sections.last.size = 0x7FFFFFFF; }},
        {"mission 0", [](ReplayBlockHeader& h, auto&) { h.missionNumber = 0; }},
        {"mission 183", [](ReplayBlockHeader& h, auto&) { h.missionNumber = 183; }},
        {"weather", [](ReplayBlockHeader& h, auto&) { h.freeRideWeather = 3; }},
        {"time of day", [](ReplayBlockHeader& h, auto&) { h.freeRideTimeOfDay = 4; }},
        {"start index", [](ReplayBlockHeader& h, auto&) { h.freeRideStartIndex = 4; }},
        {"start index negative", [](ReplayBlockHeader& h, auto&) { h.freeRideStartIndex = -1; }},
        {"vehicle model", [](ReplayBlockHeader& h, auto&) { h.freeRideVehicleModel = 104; }},
        {"vehicle model negative", [](ReplayBlockHeader& h, auto&) { h.freeRideVehicleModel = -5; }},
        {"fill index 1", [=](ReplayBlockHeader&, auto& b) { StoreStoredWord(&b[inputAt + 4], 1); }},
        {"fill index past capacity", [=](ReplayBlockHeader&, auto& b) { StoreStoredWord(&b[inputAt + 4], capacity + 1); }},
        {"fill index huge", [=](ReplayBlockHeader&, auto& b) { StoreStoredWord(&b[inputAt + 4], 0x80000000u); }},
        {"bits used 32", [=](ReplayBlockHeader&, auto& b) { StoreStoredWord(&b[inputAt + 8], 32); }},
        {"sensitivity 101", [=](ReplayBlockHeader&, auto& b) { StoreStoredWord(&b[sensitivityAt], 101); }},
        {"sensitivity negative", [=](ReplayBlockHeader&, auto& b) { StoreStoredWord(&b[sensitivityAt], 0xFFFFFFFFu); }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = saved;
        ReplayBlockHeader h = good;
        c.edit(h, bad);
        if (std::memcmp(&h, &good, sizeof h) != 0) std::memcpy(bad.data(), &h, sizeof h);
        // Makes sure the edit really changed a byte; otherwise a refusal would say nothing about
        // the field under test.
        ASSERT_NE(bad, saved);

        Recreate();
        std::vector<uint8_t> before = SavedBlock();
        platform::headless::ClearDebugLog();
        EXPECT_FALSE(ReplayBuffer::IsValidBlock(bad.data(), bad.size()));
        // The name passed here must appear in the debug message, so that a log shows which source
        // was refused.
        EXPECT_FALSE(replay->LoadReplay(bad.data(), bad.size(), "ReplayData"));
        EXPECT_EQ(SavedBlock(), before);
        EXPECT_NE(platform::headless::DebugLog().find("ReplayBuffer::LoadReplay: ReplayData: replay refused: "),
                  std::string::npos);
    }

    // The edges that are still sound.
    std::vector<uint8_t> edge = saved;
    // A fill index equal to the capacity means a full stream and is accepted, as are 31 used bits.
    // One more of either is refused above.
    StoreStoredWord(&edge[inputAt + 4], capacity);
    StoreStoredWord(&edge[inputAt + 8], 31);
    EXPECT_TRUE(ReplayBuffer::IsValidBlock(edge.data(), edge.size()));
    StoreStoredWord(&edge[inputAt + 4], 0);
    StoreStoredWord(&edge[inputAt + 8], 0xFFFFFFFF);  // ignored while nothing was written
    EXPECT_TRUE(ReplayBuffer::IsValidBlock(edge.data(), edge.size()));
    StoreStoredWord(&edge[sensitivityAt], 100);
    EXPECT_TRUE(ReplayBuffer::IsValidBlock(edge.data(), edge.size()));

    // Wrong sizes never reach the buffer.
    EXPECT_FALSE(replay->LoadReplay(saved.data(), saved.size() - 1));
    // A null pointer is refused even with the correct size.
    EXPECT_FALSE(replay->LoadReplay(nullptr, 51200));
}

TEST_F(ReplayBufferTest, LoadReplayRefusesADirectorSectionTheDirectorCannotPlay) {
    const std::vector<uint8_t> saved = RecordedBlock(replay, level);
    const ReplayBlockHeader good = HeaderOf(saved);
    // The section starts with a count word, followed by records of 44 bytes. Record 0 begins at 4
    // and record 1 at 48. Within a record, type is at 0, time at 4, speed at 8, blur at 12, target
    // at 16 and the shot values from 20.
    const uint32_t at = 80 + good.sections.director.offset;
    // Whole records that fit after the count. A section of 5872 bytes holds 133, with 16 bytes
    // left over.
    const uint32_t capacity = (good.sections.director.size - 4) / 44;
    auto word = [](std::vector<uint8_t>& b, uint32_t offset, uint32_t v) { StoreStoredWord(&b[offset], v); };
    auto real = [](std::vector<uint8_t>& b, uint32_t offset, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        StoreStoredWord(&b[offset], bits);
    };
    // A second record (tick 600) that a case then spoils: record 1 starts at at + 48.
    auto second = [&](std::vector<uint8_t>& b, uint32_t type) {
        // Raises the count to 2 so that the new record is examined too, and gives it plain values
        // that pass, leaving the case to spoil just one of them.
        word(b, at, 2);
        word(b, at + 48, type);
        word(b, at + 52, 600);
        real(b, at + 56, 1.0f);
        real(b, at + 60, 0.0f);
        word(b, at + 64, 0xFFFFFFFFu);
        // The shot values begin at 68 here. Type 3 keeps its zoom in the sixth of them, at 88, and
        // the other types used here in the fourth, at 80.
        real(b, at + 68 + 4 * (type == 3 ? 5 : 3), 1.0f);  // zoom
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
    };
    // Offsets below 48 touch the count or record 0, so 8 is its time, 12 its speed, 16 its blur
    // and 24 its first shot value. Equal times are refused as well as falling ones. NaN and
    // infinity are written as bit patterns; NaN matters because every ordered comparison with it
    // is false, so a check for values too low or too high would let it pass.
    const Case cases[] = {
        {"count 0", [&](auto& b) { word(b, at, 0); }},
        {"count past capacity", [&](auto& b) { word(b, at, capacity + 1); }},
        {"count 0xFFFFFFFF", [&](auto& b) { word(b, at, 0xFFFFFFFFu); }},
        {"first time not 0", [&](auto& b) { word(b, at + 8, 5); }},
        {"times not rising", [&](auto& b) { second(b, 1), word(b, at + 52, 0); }},
        {"type 2", [&](auto& b) { word(b, at + 4, 2); }},
        {"type 11", [&](auto& b) { second(b, 11); }},
        {"speed 0.05", [&](auto& b) { real(b, at + 12, 0.05f); }},
        {"speed 1e30", [&](auto& b) { real(b, at + 12, 1e30f); }},
        {"speed NaN", [&](auto& b) { word(b, at + 12, 0x7FC00000u); }},
        {"blur 0.9", [&](auto& b) { real(b, at + 16, 0.9f); }},
        {"blur -1 off a marker", [&](auto& b) { real(b, at + 16, -1.0f); }},
        {"marker with speed 1", [&](auto& b) { second(b, 10), real(b, at + 60, 0.0f); }},
        {"tripod zoom 0.5", [&](auto& b) { second(b, 3), real(b, at + 68 + 20, 0.5f); }},
        {"locked tripod zoom 4", [&](auto& b) { second(b, 6), real(b, at + 68 + 12, 4.0f); }},
        {"eye infinite", [&](auto& b) { second(b, 6), word(b, at + 68, 0x7F800000u); }},
        {"rotation NaN", [&](auto& b) { word(b, at + 24, 0xFFC00000u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = saved;
        c.edit(bad);
        ASSERT_NE(bad, saved);
        Recreate();
        const std::vector<uint8_t> before = SavedBlock();
        platform::headless::ClearDebugLog();
        EXPECT_FALSE(ReplayBuffer::IsValidBlock(bad.data(), bad.size()));
        EXPECT_FALSE(replay->LoadReplay(bad.data(), bad.size(), "ReplayData"));
        // The refused data must not have reached the buffer even in part.
        EXPECT_EQ(SavedBlock(), before);
        EXPECT_NE(platform::headless::DebugLog().find("ReplayBuffer::LoadReplay: ReplayData: replay refused: "),
                  std::string::npos);
    }

    // The sound edges: a full list, a marker, a tripod at zoom 3, speed 0.1 with blur 0.8.
    std::vector<uint8_t> full = saved;
    // Record 0 stays as seeded at time 0, and the others use their index as time, which keeps the
    // times rising. Odd records take the lowest speed with the strongest blur.
    for (uint32_t i = 1; i < capacity; ++i) {
        const uint32_t r = at + 4 + 44 * i;
        word(full, r, 4);
        word(full, r + 4, i);
        real(full, r + 8, i % 2 ? 0.1f : 1.0f);
        real(full, r + 12, i % 2 ? 0.8f : 0.0f);
    }
    word(full, at, capacity);
    EXPECT_TRUE(ReplayBuffer::IsValidBlock(full.data(), full.size()));
    std::vector<uint8_t> edge = saved;
    // A marker carries -1 for both speed and blur, values that are refused on other types, and may
    // have a zoom of 0.
    second(edge, 10);
    real(edge, at + 56, -1.0f);
    real(edge, at + 60, -1.0f);
    real(edge, at + 68 + 12, 0.0f);
    EXPECT_TRUE(ReplayBuffer::IsValidBlock(edge.data(), edge.size()));
    // Rewrites speed, blur and target of record 1 as well, so nothing of the marker's -1 values is
    // left when it becomes a tripod.
    second(edge, 3);
    real(edge, at + 68 + 20, 3.0f);
    EXPECT_TRUE(ReplayBuffer::IsValidBlock(edge.data(), edge.size()));
    Recreate();
    EXPECT_TRUE(replay->LoadReplay(edge.data(), edge.size()));

    // The longest set-up block leaves the director no room at all.
    Recreate();
    // With the set-up at its limit, director and input have size 0. There is no room even for the
    // count word, so a block that recording accepts is still refused on loading.
    std::vector<uint8_t> setup(ReplayBuffer::kMaxSetupLength, 1);
    ASSERT_TRUE(replay->BeginRecording(setup.data(), static_cast<uint32_t>(setup.size())));
    uint32_t size = 99;
    replay->GetDirectorSection(&size);
    EXPECT_EQ(size, 0u);
    const std::vector<uint8_t> roomless = SavedBlock();
    Recreate();
    EXPECT_FALSE(replay->LoadReplay(roomless.data(), roomless.size()));
}

}  // namespace

namespace {

// Shifts the bytes out lowest first, so the result is little-endian whatever the host's own order:
// 81 becomes 0x51, 0x00.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Same order for four bytes: 0x12345678 is stored as 78 56 34 12.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A free-ride replay with a 4096-byte set-up block, written byte by byte from the block layout
// (not through the block's declaration), so the loader and the declaration cannot share a slip.
std::vector<uint8_t> RawFreeRideReplay() {
    // Starts from zeros, so the reserved words and the fields not set below, such as the first
    // keyframe's time and blur, are 0.
    std::vector<uint8_t> b(51200, 0);
    // The layout for a 4096-byte set-up, typed in as numbers instead of taken from LayoutFor, so
    // an error there cannot hide.
    const uint32_t sections[5][2] = {{0, 148}, {160, 4096}, {10128, 30752}, {4256, 5872}, {40880, 10240}};
    for (int i = 0; i < 5; ++i) {  // options, set-up, input, film director, last
        // The table begins after the reserved word at 0. Five pairs of offset and size fill bytes
        // 4 to 43, and the seeds follow at 44.
        Put32(b, 4 + 8 * i, sections[i][0]);
        Put32(b, 8 + 8 * i, sections[i][1]);
    }
    Put32(b, 44, 0x12345678u);  // seed 1
    Put32(b, 48, 0x9abcdef0u);  // seed 2
    Put16(b, 52, 3);            // retry counter
    Put16(b, 54, 81);           // mission
    b[56] = 2;                  // weather
    b[57] = 1;                  // free-ride flag
    Put16(b, 58, 3);            // time of day
    Put32(b, 60, 77);           // vehicle model
    Put32(b, 64, 2);            // start position
    b[80 + 160] = 0x5a;         // first set-up byte
    Put32(b, 80 + 10128, 900);  // input: length in ticks
    // Fill index 2, then 5 bits used. An index of 1 would make the loader refuse the block.
    Put32(b, 80 + 10128 + 4, 2);
    Put32(b, 80 + 10128 + 8, 5);
    Put32(b, 80 + 4256, 2);                  // director: two keyframes
    Put32(b, 80 + 4256 + 4, 1);              // a chase at tick 0
    Put32(b, 80 + 4256 + 12, 0x3F800000u);   // speed 1.0
    // The second record: 4 bytes of count and 44 of the first record put it at 48 in the section.
    Put32(b, 80 + 4256 + 48, 3);             // a tripod at tick 600
    Put32(b, 80 + 4256 + 52, 600);
    Put32(b, 80 + 4256 + 56, 0x3F000000u);   // speed 0.5
    Put32(b, 80 + 4256 + 60, 0x3E800000u);   // blur 0.25
    Put32(b, 80 + 4256 + 64, 0xFFFFFFFFu);   // no target
    Put32(b, 80 + 4256 + 88, 0x40000000u);   // zoom 2.0 (offset 40 of the record)
    return b;
}

}  // namespace

TEST_F(ReplayBufferTest, RawBlockFromTheLayoutTable) {
    const std::vector<uint8_t> raw = RawFreeRideReplay();
    ASSERT_TRUE(replay->LoadReplay(raw.data(), raw.size()));
    EXPECT_EQ(replay->GetRandomSeed(), 0x12345678u);
    EXPECT_EQ(replay->GetRandomSeed2(), 0x9abcdef0u);
    EXPECT_EQ(replay->GetRetryCounter(), 3u);
    EXPECT_EQ(replay->GetMissionNumber(), 81);
    uint32_t size = 0;
    uint8_t* block = replay->GetRawBlock(nullptr);
    EXPECT_EQ(replay->GetSetupSection(&size), block + 80 + 160);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(block[80 + 160], 0x5a);
    EXPECT_EQ(replay->GetInputSection(&size), block + 80 + 10128);
    EXPECT_EQ(size, 30752u);
    EXPECT_EQ(replay->GetDirectorSection(&size), block + 80 + 4256);
    EXPECT_EQ(size, 5872u);
    // Steps over the count word and then one record, which works only while the struct is exactly
    // 44 bytes long.
    const KeyframeRecord* tripod = reinterpret_cast<const KeyframeRecord*>(block + 80 + 4256 + 4) + 1;
    EXPECT_EQ(tripod->type, static_cast<uint32_t>(kKeyframeTripod));
    EXPECT_EQ(tripod->time, 600);
    EXPECT_EQ(tripod->shot[kTripodZoom], 2.0f);
    level->Select(81, 81);  // what the story sequencer's selection makes of the level set-up
    ASSERT_TRUE(replay->RestoreForPlayback());
    EXPECT_EQ(story->selected, std::vector<int32_t>{81});
    EXPECT_EQ(level->weather, 2);
    EXPECT_EQ(level->timeOfDay, 3);
    EXPECT_EQ(level->vehicleModel, 77);
    EXPECT_EQ(level->startIndex, 2);
    EXPECT_EQ(level->freeRideFlag, 1);

    // Recording the same choice writes the same header bytes (seeds and retries aside).
    Recreate();
    // The restore above left the switch on playback, where BeginRecording would leave the new
    // block untouched.
    SelectRecording();
    level->Select(81, 81);
    level->ChooseFreeRide(2, 3, 77, 2, 1);
    // Only the header is compared, so the set-up's length matters here but its content does not.
    std::vector<uint8_t> setup(4096, 0);
    ASSERT_TRUE(replay->BeginRecording(setup.data(), 4096));
    const std::vector<uint8_t> written = SavedBlock();
    // Bytes 0 to 43 are the reserved word and the section table. The second comparison covers 54
    // to 79, from the mission number to the reserved tail; the skipped 44 to 53 hold both seeds
    // and the retry counter.
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + 44, raw.begin()));
    EXPECT_TRUE(std::equal(written.begin() + 54, written.begin() + 80, raw.begin() + 54));
}
