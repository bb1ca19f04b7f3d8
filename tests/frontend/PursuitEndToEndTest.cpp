// Mission 1 of the test city played from the keys, for what happens around the player's driving:
// the car's engine on the sound engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "audio/SoundVoice.h"
#include "audio/TrackedSoundSet.h"
#include "audio/HardwareBufferRecord.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "platform/Sound.h"
#include "script/kit/LevelPlayerMission.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

class EngineVoicesTest : public GameDataTest {};

// The city's vehicle sounds name the engine bank for the player's car: while the throttle drives
// it, the level's vehicle sounds play its engine layers as looping hardware buffers of the sound
// engine whose frequency follows the engine speed.
TEST_F(EngineVoicesTest, ThePlayersCarPlaysItsEngineVoicesWhileDriven) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 600;
    plan.frameTimers = true;
    int drivenTicks = 0, engineTicks = 0;
    float lowestPitch = 1e9f, highestPitch = 0.0f;
    std::set<uint32_t> frequencies;
    plan.afterFrame = [&](int) {
        ++drivenTicks;
        auto* sounds = ServiceTable::Get<TrackedSoundSet>(ServiceId::LevelSoundManager142);
        VehicleEntityBase* car = testkit::LevelMissionActorCar(uint32_t(testkit::MissionOneActors::kCar));
        const TrackedSoundSet::Slot* slot = sounds && car ? sounds->SlotOf(car) : nullptr;
        const SoundVoice* voice = slot ? slot->state.LayerA(0).voice : nullptr;
        if (!voice || voice->Bank() != testkit::kEngineBank || voice->Sample() != 0) return;
        lowestPitch = std::min(lowestPitch, voice->Pitch());
        highestPitch = std::max(highestPitch, voice->Pitch());
        const HardwareBufferRecord* record = voice->Record();
        const int buffer = record ? platform::headless::SoundBufferNumber(record->Buffer()) : 0;
        if (buffer == 0) return;
        const platform::headless::SoundBufferState state = platform::headless::GetSoundBufferState(buffer);
        if (!state.live || !state.playing || !state.looping) return;
        ++engineTicks;
        frequencies.insert(state.frequency);
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated) << run.log;
    EXPECT_EQ(drivenTicks, plan.driveTicks);
    // Audible through most of the drive, its pitch rising with the engine speed.
    EXPECT_GT(engineTicks, drivenTicks / 2);
    EXPECT_GT(highestPitch, lowestPitch);
    EXPECT_GT(frequencies.size(), 2u);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace
