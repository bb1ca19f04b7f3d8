// Replays ("ReplayData"). The input is a saved replay block; one shorter than a block stands for
// the block it begins (the rest zero), so the fuzzer need not carry 51,200 bytes. The bytes as
// they are and the whole block are loaded; an accepted block is restored for playback and its
// recorded input read by the input recorder through the car and on-foot channel maps for as
// many ticks as it claims (at most ten seconds), and a little past its end; then the film
// director plays its cut for 100 ticks when the keyframe list takes it.
#include <cstring>
#include <vector>

#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "input/InputRecorder.h"
#include "input/InputStream.h"
#include "input/ReplayBuffer.h"
#include "kit/DirectorFuzz.h"
#include "kit/FuzzKit.h"

namespace {

// Ten seconds of play; longer recordings only repeat the same reads.
constexpr std::uint32_t kMaxTicks = 120 * 10;

// The services playback reaches: the level selection, the options and the story sequencer.
class LevelSetupStandIn : public LevelSetupQueries {
public:
    void SetStartIndex(std::int32_t) override {}
    void SetVehicleModel(std::int32_t) override {}
    void SetTimeOfDay(std::int32_t) override {}
    void SetWeather(std::int32_t) override {}
    void SetFreeRideFlag(std::uint8_t) override {}
    std::int32_t GameMode() override { return 5; }
    std::int32_t MissionNumber() override { return 5; }
    std::int32_t VehicleModel() override { return 0; }
    std::int32_t StartIndex() override { return 0; }
    std::int32_t GetTimeOfDay() override { return 1; }
    std::uint8_t FreeRideFlag() override { return 0; }
    std::int32_t GetWeather() override { return 0; }
    bool IsFreeRideMode() override { return false; }
};

class GameOptionsStandIn : public GameOptionsQueries {
public:
    GameplayOptions* GetGameplayOptions() override { return &options; }
    GameplayOptions options{};
};

class StorySequencerStandIn : public StorySequencerQueries {
public:
    void SelectMission(std::int32_t mission) override { selected = mission; }
    std::int32_t selected = -1;
};

StorySequencerStandIn* g_story = nullptr;

void TouchSection(std::uint8_t* section, std::uint32_t size) {
    if (section == nullptr) {
        FUZZ_CHECK(size == 0);
        return;
    }
    unsigned sum = 0;
    for (std::uint32_t i = 0; i < size; ++i) sum += section[i];
    (void)sum;
}

void PlayBack(ReplayBuffer* replay) {
    g_story->selected = -1;
    FUZZ_CHECK(replay->RestoreForPlayback());
    FUZZ_CHECK(g_story->selected == replay->GetMissionNumber() || g_story->selected == -1);
    FUZZ_CHECK(replay->GetOptions() != nullptr);
    std::uint32_t size = 0;
    TouchSection(replay->GetSetupSection(&size), size);
    TouchSection(replay->GetInputSection(&size), size);
    TouchSection(replay->GetDirectorSection(&size), size);

    auto* recorder = CreateService<InputRecorder>(ServiceId::InputRecorder);
    FUZZ_CHECK(recorder != nullptr);
    recorder->Start();
    InputChannelMap* car = recorder->CreateChannelMap(0, ObjectId::CarControlScheme);
    InputChannelMap* foot = recorder->CreateChannelMap(0, ObjectId::FootControlScheme);
    const std::uint32_t length = recorder->Stream() ? recorder->Stream()->GetLength() : 0;
    const std::uint32_t ticks = (length < kMaxTicks ? length : kMaxTicks) + 30;
    for (std::uint32_t tick = 0; tick < ticks; ++tick) {
        recorder->Tick();
        // Gameplay reads the controls every tick; they change once per sample (every fifth).
        if (tick % 5 != 0) continue;
        for (InputChannelMap* map : {car, foot}) {
            if (map == nullptr) continue;
            for (int action = 0; action < ActionTarget::kActionCount; ++action) {
                map->GetValue(action);
                map->IsActive(action);
                map->IsPressed(action);
            }
        }
    }
    if (foot) recorder->ReleaseChannelMap(foot);
    if (car) recorder->ReleaseChannelMap(car);
    ServiceTable::Destroy(ServiceId::InputRecorder);
    ServiceTable::Destroy(ServiceId::InputStream);
    ImplementationSwitch::Select(GetViewportSwitchSlot(), InputRecorder::kRecordImplementation);

    FuzzInput noSteps(nullptr, 0);
    RunDirectorOverReplay(noSteps, 0, 100, 100);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ServiceTable::Set(ServiceId::LevelSetup, new LevelSetupStandIn());
    ServiceTable::Set(ServiceId::GameOptions, new GameOptionsStandIn());
    g_story = new StorySequencerStandIn();
    ServiceTable::Set(ServiceId::StorySequencer, g_story);
    ImplementationSwitch::Select(GetViewportSwitchSlot(), InputRecorder::kRecordImplementation);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    // A fresh buffer, as after a program start, for every replay loaded.
    auto* replay = CreateService<ReplayBuffer>(ServiceId::ReplayBuffer);
    FUZZ_CHECK(replay != nullptr);
    std::uint32_t rawSize = 0;
    const std::vector<std::uint8_t> before(replay->GetRawBlock(&rawSize), replay->GetRawBlock(&rawSize) + ReplayBuffer::kBlockSize);

    bool accepted = replay->LoadReplay(data, size);
    FUZZ_CHECK(accepted == ReplayBuffer::IsValidBlock(data, size));
    if (!accepted) {
        // A refused block leaves the buffer as it was.
        FUZZ_CHECK(std::memcmp(replay->GetRawBlock(&rawSize), before.data(), ReplayBuffer::kBlockSize) == 0);
        if (size < ReplayBuffer::kBlockSize) {
            std::vector<std::uint8_t> block(ReplayBuffer::kBlockSize, 0);
            if (size) std::memcpy(block.data(), data, size);
            accepted = replay->LoadReplay(block.data(), block.size());
            FUZZ_CHECK(accepted == ReplayBuffer::IsValidBlock(block.data(), block.size()));
            if (accepted) FUZZ_CHECK(std::memcmp(replay->GetRawBlock(&rawSize), block.data(), block.size()) == 0);
        }
    }
    if (accepted) PlayBack(replay);
    ServiceTable::Destroy(ServiceId::ReplayBuffer);
    return 0;
}
