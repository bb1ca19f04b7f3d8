/*
 * Holds one fixed-size replay block, a header followed by a data area cut into sections, and moves
 * it between recording and playback. BeginRecording lays out the sections and fills in the level
 * selection, set-up bytes and gameplay options. LoadReplay replaces the whole block after checking
 * a copy, and RestoreForPlayback hands the stored selection to the story sequencer and level
 * set-up before it switches playback on. While playback is on, BeginRecording and RefreshOptions
 * leave the block alone, so the replayed options stay as recorded.
 */
#include "input/ReplayBuffer.h"

#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "input/InputStreamBits.h"
#include "platform/Debug.h"

#include <cmath>
#include <cstring>

VELKOR_REGISTER_SERVICE(ReplayBuffer, CreateOnHeap<ReplayBuffer>);

GameOptionsQueries* GameOptionsQueries::Live() {
    return static_cast<GameOptionsQueries*>(ServiceTable::Get(ServiceId::GameOptions));
}
namespace {
StorySequencerQueries* g_installedStory = nullptr;
}
StorySequencerQueries* StorySequencerQueries::Live() {
    // Installed queries take precedence over the service table; installing null goes back to the
    // table.
    if (g_installedStory) return g_installedStory;
    return static_cast<StorySequencerQueries*>(ServiceTable::Get(ServiceId::StorySequencer));
}
void StorySequencerQueries::Install(StorySequencerQueries* queries) { g_installedStory = queries; }

namespace {

// What a block recorded in play (or laid out fresh) is named by.
constexpr const char* kRecordedSource = "the replay recorded in play";

// Rounds up to a multiple of 16: 17 becomes 32, and 32 stays 32.
constexpr uint32_t Round16(uint32_t n) { return (n + 15u) & ~15u; }

bool AllZero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// Why a block is refused, or null when it is sound.
const char* BlockFault(const ReplayBlock& block) {
    const ReplayBlockHeader& h = block.header;
    if (h.reserved0 != 0 || !AllZero(h.reserved68, sizeof h.reserved68)) return "reserved header bytes are not 0";
    // Must come before LayoutFor, whose unsigned subtraction could wrap for an oversized length.
    if (h.sections.setup.size > ReplayBuffer::kMaxSetupLength) return "set-up section too long";
    if (!(h.sections == ReplayBuffer::LayoutFor(h.sections.setup.size))) return "sections do not tile the data area";
    if (h.missionNumber < ReplayBuffer::kMinMission || h.missionNumber > ReplayBuffer::kMaxMission)
        return "mission number out of range";
    if (h.freeRideWeather >= ReplayBuffer::kWeatherCount) return "weather out of range";
    if (h.freeRideTimeOfDay >= ReplayBuffer::kTimesOfDay) return "time of day out of range";
    if (h.freeRideStartIndex < 0 || h.freeRideStartIndex >= ReplayBuffer::kStartPositions)
        return "start position out of range";
    if (h.freeRideVehicleModel < 0 || h.freeRideVehicleModel >= ReplayBuffer::kVehicleModels)
        return "vehicle model out of range";
    const ReplaySection& options = h.sections.options;
    if (options.offset >= 0 && uint64_t(options.offset) + sizeof(GameplayOptions) <= ReplayBuffer::kDataSize &&
        options.size >= sizeof(GameplayOptions)) {
        GameplayOptions copy;
        std::memcpy(&copy, block.data + options.offset, sizeof copy);
        if (const char* error = copy.RangeError()) return error;
    }
    // The input section carries its own fill state, so a correct layout alone does not prove that
    // the state stays inside the section.
    InputSectionState input = InputSectionState::Read(block.data + h.sections.input.offset, h.sections.input.size);
    if (!input.IsConsistent()) return "input stream fill state outside its section";
    return nullptr;
}

bool KnownType(uint32_t type) {
    switch (type) {
    case kKeyframeChase:
    case kKeyframeTripod:
    case kKeyframeRear:
    case kKeyframeLockedTripod:
    case kKeyframeWheel:
    case kKeyframeInCar:
    case kKeyframeCutMarker:
        return true;
    default:
        return false;
    }
}

// A loaded block is checked in a copy of its own (too large for the stack), so that nothing of
// it reaches the live block before all of it was found sound.
ReplayBlock g_candidate;

// Returns null when the bytes are sound and leaves them in g_candidate for LoadReplay to copy.
// BlockFault runs first because the director section is found through the header it checks. The
// copy is shared, so each check of a block of the right size overwrites the one before and two
// checks must not overlap.
const char* CandidateFault(const void* bytes, size_t size) {
    if (!bytes || size != ReplayBuffer::kBlockSize) return "a replay is 51200 bytes";
    std::memcpy(&g_candidate, bytes, ReplayBuffer::kBlockSize);
    if (const char* fault = BlockFault(g_candidate)) return fault;
    const ReplaySection& director = g_candidate.header.sections.director;
    return KeyframeSectionFault(g_candidate.data + director.offset, director.size);
}

}  // namespace

const char* KeyframeFault(const KeyframeRecord& k) {
    if (!KnownType(k.type)) return "unknown keyframe type";
    if (k.type == kKeyframeCutMarker) {
        if (k.speed != -1.0f || k.motionBlur != -1.0f) return "cut-scene marker with speed or blur";
    } else {
        // The speed becomes the game's time scale: outside this range a replay never ends.
        if (!(k.speed >= 0.1f && k.speed <= 1.0f)) return "speed outside [0.1, 1]";
        // Negating the in-range test also refuses NaN, which fails both comparisons; testing for
        // below 0 or above 0.8 would let it pass.
        if (!(k.motionBlur >= 0.0f && k.motionBlur <= 0.8f)) return "motion blur outside [0, 0.8]";
    }
    for (float word : k.shot)
        if (!std::isfinite(word)) return "non-finite shot data";
    if (k.type == kKeyframeTripod || k.type == kKeyframeLockedTripod) {
        const float zoom = k.shot[ZoomWord(k.type)];
        if (!(zoom >= 1.0f && zoom <= 3.0f)) return "zoom outside [1, 3]";
    }
    return nullptr;
}

const char* KeyframeSectionFault(const uint8_t* section, uint32_t size) {
    const uint32_t capacity = KeyframeSectionCapacity(size);
    if (section == nullptr || capacity < 2) return "director section holds fewer than 2 keyframes";
    uint32_t count;
    std::memcpy(&count, section, sizeof count);
    if (count < 1 || count > capacity) return "keyframe count outside 1..capacity";
    int32_t previous = -1;
    for (uint32_t i = 0; i < count; ++i) {
        KeyframeRecord k;
        // Records follow the 4-byte count without a gap, and memcpy reads them whatever their
        // alignment.
        std::memcpy(&k, section + 4 + i * sizeof k, sizeof k);
        // The first time must be 0 and each later one strictly greater: 0, 40, 90 passes, 0, 40,
        // 40 does not.
        if (i == 0 ? k.time != 0 : k.time <= previous) return "keyframe times do not rise from 0";
        previous = k.time;
        if (const char* fault = KeyframeFault(k)) return fault;
    }
    return nullptr;
}

ReplayBuffer::ReplayBuffer() : data_(block_.data), dataSize_(kDataSize) {
    source_.Set(kRecordedSource);
    std::memset(&block_, 0, sizeof block_);
    ReplayBlockHeader& h = block_.header;
    // Offset -1 marks a section without a place yet; Section answers it with null and size 0 until
    // a layout is set.
    h.sections.setup.offset = h.sections.input.offset = h.sections.director.offset = h.sections.last.offset = -1;
    h.seed1 = 0;
    h.retryCounter = kNoRetries;
    // Gameplay code may read the options before the first recording: give them a place now.
    h.sections.options = {0, GameplayOptions::kSize};
    CopyLiveOptions(GetOptions());
}

ReplayBuffer::~ReplayBuffer() = default;

// Both recording and BlockFault use this layout, so changing it makes blocks with the old layout
// fail the check. With rest = 8000 the director gets 8000 / 8 = 1000 rounded to 1008, the input
// 6992 * 3 / 4 = 5244 rounded to 5248, and the last section the remaining 1744, which absorbs the
// rounding.
ReplaySections ReplayBuffer::LayoutFor(uint32_t setupLength) {
    ReplaySections l{};
    uint32_t rest = kDataSize - kSetupOffset - Round16(setupLength);
    l.options = {0, GameplayOptions::kSize};
    l.setup = {kSetupOffset, setupLength};
    l.director.offset = static_cast<int32_t>(Round16(kSetupOffset + setupLength));
    l.director.size = Round16(rest / 8);
    l.input.offset = static_cast<int32_t>(Round16(l.director.offset + l.director.size));
    l.input.size = Round16((rest - l.director.size) * 3 / 4);
    l.last.offset = static_cast<int32_t>(Round16(l.input.offset + l.input.size));
    l.last.size = rest - l.director.size - l.input.size;
    return l;
}

bool ReplayBuffer::IsValidBlock(const void* bytes, size_t size) { return CandidateFault(bytes, size) == nullptr; }

uint8_t* ReplayBuffer::Section(const ReplaySection& section, uint32_t* outSize) {
    // Added in 64 bits, since offset 16 plus size 0xFFFFFFF0 would wrap to 0 in 32 bits and pass
    // as inside.
    bool inside = section.offset >= 0 && static_cast<uint64_t>(section.offset) + section.size <= dataSize_;
    if (outSize) *outSize = inside ? section.size : 0;
    return inside ? data_ + section.offset : nullptr;
}

// Points into the block itself, so writes through it change the replay. Null when the options
// section is too small or lies outside the data area.
GameplayOptions* ReplayBuffer::GetOptions() {
    const ReplaySection& options = block_.header.sections.options;
    if (options.size < sizeof(GameplayOptions)) return nullptr;
    return reinterpret_cast<GameplayOptions*>(Section(options, nullptr));
}

void GameplayOptions::Init() {
    *this = GameplayOptions{};
    milesPerHour = invertLook = brake = weaponSetting = 1;
    sensitivity = 50;
    weaponUnlocked[0] = 1;
    weaponWords[0] = 999;
    fullJointPhysics = 1;
}

int GameplayOptions::VehicleSlot(int32_t code) {
    for (int i = 0; i < kVehicleCodes; ++i)
        if (kVehicleCodeOrder[i] == code) return i;
    return -1;
}

bool GameplayOptions::IsVehicleUnlocked(int32_t code) const {
    if (IsCheatOn(kAllVehiclesCheat)) return true;
    const int slot = VehicleSlot(code);
    // A code without a slot counts as unlocked.
    return slot < 0 || vehicleUnlocked[slot] != 0;
}

bool GameplayOptions::IsLevelCompleted(int32_t mode, int32_t level) const {
    // Checked before the cheat, so an invalid mode or level is not completed even with the cheat
    // on.
    if (mode < 1 || mode > 6 || level < 0 || level >= kLevels) return false;
    if (IsCheatOn(kAllLevelsCheat)) return true;
    // Modes share a row in pairs: 1 and 2 use row 0, 3 and 4 row 1, 5 and 6 row 2.
    return levelCompleted[(mode - 1) / 2][level] != 0;
}

const char* GameplayOptions::RangeError() const {
    if (sensitivity < 0 || sensitivity > kMaxSensitivity) return "sensitivity outside 0..100";
    return nullptr;
}

// The reference normally leads into the replay block, so later refreshes or loads show through it.
// Without a replay buffer or a usable options section it leads to fixed defaults, which differ
// from Init: of the values set there, they set just the first weapon unlock.
const GameplayOptions& RunGameplayOptions() {
    static const GameplayOptions kWithoutReplay = [] {
        GameplayOptions options{};
        options.weaponUnlocked[0] = 1;
        return options;
    }();
    auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer);
    const GameplayOptions* options = replay != nullptr ? replay->GetOptions() : nullptr;
    return options != nullptr ? *options : kWithoutReplay;
}

uint8_t* ReplayBuffer::GetSetupSection(uint32_t* size) {
    return Section(block_.header.sections.setup, size);
}
uint8_t* ReplayBuffer::GetInputSection(uint32_t* size) {
    return Section(block_.header.sections.input, size);
}
uint8_t* ReplayBuffer::GetDirectorSection(uint32_t* size) {
    return Section(block_.header.sections.director, size);
}

uint8_t* ReplayBuffer::GetRawBlock(uint32_t* size) {
    if (size) *size = kBlockSize;
    return reinterpret_cast<uint8_t*>(&block_);
}

// Playback is not a flag of this class but the state of the viewport switch, which
// RestoreForPlayback sets.
bool ReplayBuffer::IsPlayingBack() {
    return ImplementationSwitch::Current(GetViewportSwitchSlot()) == kPlaybackImplementation;
}

void ReplayBuffer::CopyLiveOptions(GameplayOptions* options) {
    GameOptionsQueries* live = GameOptionsQueries::Live();
    const GameplayOptions* source = live ? live->GetGameplayOptions() : nullptr;
    // Without a live source the destination keeps what it held.
    if (!options || !source) return;
    std::memcpy(options, source, sizeof(GameplayOptions));
}

bool ReplayBuffer::BeginRecording(const void* setup, uint32_t length) {
    if (IsPlayingBack()) return true;
    if (length > kMaxSetupLength) {
        platform::DebugPrintf("ReplayBuffer::BeginRecording: set-up block of %u bytes refused (at most %u)\n", length,
                              kMaxSetupLength);
        return false;
    }
    ReplayBlockHeader& h = block_.header;
    LevelSetupQueries* level = LevelSetupQueries::Live();
    if (level) {
        h.missionNumber = static_cast<uint16_t>(level->MissionNumber());
        // Outside free ride these fields keep their earlier values, and BlockFault checks their
        // ranges all the same.
        if (level->IsFreeRideMode()) {
            h.freeRideWeather = static_cast<uint8_t>(level->GetWeather());
            h.freeRideTimeOfDay = static_cast<uint16_t>(level->GetTimeOfDay());
            h.freeRideVehicleModel = level->VehicleModel();
            h.freeRideStartIndex = level->StartIndex();
            h.freeRideFlag = level->FreeRideFlag();
        }
    } else {
        platform::DebugOutput("ReplayBuffer::BeginRecording: no level set-up; level selection not recorded\n");
    }

    // The new layout has to be in place before the set-up bytes and options are written, as both
    // are located through it.
    h.sections = LayoutFor(length);
    source_.Set(kRecordedSource);
    // A null setup with a length still reserves the section but leaves its bytes unwritten.
    if (length > 0 && setup) std::memcpy(data_ + h.sections.setup.offset, setup, length);

    GameplayOptions* options = GetOptions();
    CopyLiveOptions(options);
    int32_t mode = level ? level->GameMode() : 0;
    // Has to follow the copy, which would bring the cheat back from the live options. The bit is
    // cleared in the recorded options, not in the live ones.
    if (mode < kFreeRideFirstMode || mode > kFreeRideLastMode) options->ClearCheat(GameplayOptions::kInvincibilityCheat);
    return true;
}

// Draws seed1 on each call but seed2 just when the mission changes, so retries of one mission
// share seed2. Starting mission 5 three times and then 7, with a different mission before, gives
// retry counts 0, 1, 2, 0.
void ReplayBuffer::NewSeeds() {
    ReplayBlockHeader& h = block_.header;
    h.seed1 = static_cast<uint32_t>(seedSource_());
    LevelSetupQueries* level = LevelSetupQueries::Live();
    if (!level) {
        platform::DebugOutput("ReplayBuffer::NewSeeds: no level set-up; retry series unchanged\n");
        return;
    }
    int32_t mission = level->MissionNumber();
    if (mission == lastMission_) {
        ++h.retryCounter;
    } else {
        h.retryCounter = 0;
        lastMission_ = mission;
        h.seed2 = static_cast<uint32_t>(seedSource_());
    }
}

void ReplayBuffer::RefreshOptions() {
    if (IsPlayingBack()) return;
    CopyLiveOptions(GetOptions());
}

bool ReplayBuffer::RestoreForPlayback() {
    // Checked again because the block need not come from LoadReplay: it may have been recorded
    // here or written through the pointers this class hands out. A refusal comes before any other
    // service is touched.
    if (const char* fault = BlockFault(block_)) {
        platform::DebugPrintf("ReplayBuffer::RestoreForPlayback: replay refused: %s\n", fault);
        return false;
    }
    const ReplayBlockHeader& h = block_.header;
    if (StorySequencerQueries* story = StorySequencerQueries::Live())
        story->SelectMission(h.missionNumber);
    else
        platform::DebugOutput("ReplayBuffer::RestoreForPlayback: no story sequencer; mission not selected\n");
    LevelSetupQueries* level = LevelSetupQueries::Live();
    if (level && level->IsFreeRideMode()) {
        level->SetWeather(h.freeRideWeather);
        level->SetTimeOfDay(h.freeRideTimeOfDay);
        level->SetVehicleModel(h.freeRideVehicleModel);
        level->SetStartIndex(h.freeRideStartIndex);
        level->SetFreeRideFlag(h.freeRideFlag != 0);
    }
    // Selected last, once the mission and level values are handed over; from here on IsPlayingBack
    // holds.
    ImplementationSwitch::Select(GetViewportSwitchSlot(), kPlaybackImplementation);
    return true;
}

bool ReplayBuffer::LoadReplay(const void* bytes, size_t size, const char* source) {
    if (const char* fault = CandidateFault(bytes, size)) {
        platform::DebugPrintf("ReplayBuffer::LoadReplay: %s: replay refused: %s\n", source, fault);
        return false;
    }
    // Copies the checked candidate rather than the caller's bytes, so what goes live is exactly
    // what was examined. Section pointers fetched before a load should be fetched again, since
    // another set-up length moves the sections behind it.
    std::memcpy(&block_, &g_candidate, kBlockSize);
    source_.Set(source);
    return true;
}
