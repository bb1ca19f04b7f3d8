#pragma once
// Shared fixture of the replay tests: stand-ins for the level selection, the options service and
// the story sequencer in their service slots, and the replay buffer in its slot.
#include <gtest/gtest.h>

#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "input/ReplayBuffer.h"
#include "platform/Debug.h"

#include <cstring>
#include <vector>

class TestLevelSetup : public LevelSetupQueries {
public:
    int32_t mission = 5;
    int32_t gameMode = 5;
    int32_t weather = 0, timeOfDay = 1, vehicleModel = 0, startIndex = 0;
    uint8_t freeRideFlag = 0;

    void SetStartIndex(int32_t index) override { startIndex = index; }
    void SetVehicleModel(int32_t model) override { vehicleModel = model; }
    void SetTimeOfDay(int32_t t) override { timeOfDay = t; }
    void SetWeather(int32_t w) override { weather = w; }
    void SetFreeRideFlag(uint8_t flag) override { freeRideFlag = flag; }
    int32_t GameMode() override { return gameMode; }
    int32_t MissionNumber() override { return mission; }
    int32_t VehicleModel() override { return vehicleModel; }
    int32_t StartIndex() override { return startIndex; }
    int32_t GetTimeOfDay() override { return timeOfDay; }
    uint8_t FreeRideFlag() override { return freeRideFlag; }
    int32_t GetWeather() override { return weather; }
    bool IsFreeRideMode() override { return gameMode >= 77 && gameMode <= 84; }

    void Select(int32_t m, int32_t mode) {
        mission = m;
        gameMode = mode;
    }
    void ChooseFreeRide(int32_t w, int32_t t, int32_t model, int32_t index, uint8_t flag) {
        weather = w;
        timeOfDay = t;
        vehicleModel = model;
        startIndex = index;
        freeRideFlag = flag;
    }
};

class TestGameOptions : public GameOptionsQueries {
public:
    TestGameOptions() {
        std::memset(&options, 0, sizeof options);
        options.fullJointPhysics = 1;
    }
    GameplayOptions* GetGameplayOptions() override { return &options; }
    void SetCheat(int i, bool on) { options.cheats[i].on = on ? 1 : 0; }

    GameplayOptions options;
};

class TestStorySequencer : public StorySequencerQueries {
public:
    void SelectMission(int32_t mission) override { selected.push_back(mission); }
    std::vector<int32_t> selected;
};

// The director's opening keyframe (a chase at tick 0, speed 1, no blur) written into the
// director section as the play session seeds it; a saved replay without one is refused.
inline void SeedDirectorSection(ReplayBuffer* replay) {
    uint32_t size = 0;
    uint8_t* section = replay->GetDirectorSection(&size);
    ASSERT_GE(size, 4u + 2 * 44u);
    const uint32_t words[4] = {1, 1, 0, 0x3F800000u};  // count, type, time, speed (blur 0)
    std::memcpy(section, words, sizeof words);
}

// The stand-ins and the replay buffer in their slots.
struct ReplayServices {
    void Install() {
        platform::headless::ClearDebugLog();
        SelectRecording();
        level = new TestLevelSetup();
        ServiceTable::Set(ServiceId::LevelSetup, level);
        options = new TestGameOptions();
        ServiceTable::Set(ServiceId::GameOptions, options);
        story = new TestStorySequencer();
        ServiceTable::Set(ServiceId::StorySequencer, story);
        replay = CreateService<ReplayBuffer>(ServiceId::ReplayBuffer);
        ASSERT_NE(replay, nullptr);
    }
    void Remove() {
        ServiceTable::Destroy(ServiceId::ReplayBuffer);
        ServiceTable::Destroy(ServiceId::StorySequencer);
        ServiceTable::Destroy(ServiceId::GameOptions);
        ServiceTable::Destroy(ServiceId::LevelSetup);
        SelectRecording();
    }
    // A new replay buffer in the slot, as after a program start.
    void Recreate() {
        ServiceTable::Destroy(ServiceId::ReplayBuffer);
        replay = CreateService<ReplayBuffer>(ServiceId::ReplayBuffer);
    }

    static void SelectRecording() { ImplementationSwitch::Select(GetViewportSwitchSlot(), 1); }
    static void SelectPlayback() { ImplementationSwitch::Select(GetViewportSwitchSlot(), 2); }

    // A copy of the whole block, as a save would hold it.
    std::vector<uint8_t> SavedBlock() {
        uint32_t size = 0;
        uint8_t* raw = replay->GetRawBlock(&size);
        return std::vector<uint8_t>(raw, raw + size);
    }

    TestLevelSetup* level = nullptr;
    TestGameOptions* options = nullptr;
    TestStorySequencer* story = nullptr;
    ReplayBuffer* replay = nullptr;
};

class ReplayFixture : public ::testing::Test, protected ReplayServices {
protected:
    void SetUp() override { Install(); }
    void TearDown() override { Remove(); }
};
