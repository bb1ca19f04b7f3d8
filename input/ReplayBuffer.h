#pragma once
// ReplayBuffer (ServiceFactory ReplayBuffer): the one 51,200-byte block that holds everything
// needed to play a run again: level selection, two random seeds and the retry counter, a
// snapshot of the gameplay options, the game flow's set-up block, the recorded input, the film
// director's keyframes and a spare section. Created with the process-wide services; laid out by
// BeginRecording (loading states), seeded by NewSeeds (play session), saved and loaded whole as
// "ReplayData". Gameplay code reads its options from the snapshot here, never the live options.
//
// A loaded block comes from players: LoadReplay checks all of it before taking any of it, and
// every section access is bounds-checked against the data area.
#include "core/ChunkFile.h"
#include "core/Random.h"
#include "core/RootObject.h"
#include "world/LevelSetupQueries.h"

#include <cstddef>
#include <cstdint>

// The 148-byte gameplay options block (owned by the options service at offset 364 of the
// profile; the replay buffer keeps a copy that gameplay code reads).
struct GameplayOptions {
    static constexpr int kSize = 148;
    static constexpr int kCheatCount = 10;
    static constexpr int kAllMissionsCheat = 0;
    static constexpr int kAllWeaponsCheat = 1;
    static constexpr int kInvincibilityCheat = 3;
    static constexpr int kAllLevelsCheat = 5;
    static constexpr int kAllVehiclesCheat = 6;
    static constexpr int kVehicleCodes = 15;
    static constexpr int kWeaponKinds = 13;
    static constexpr int kLevels = 10;
    static constexpr int32_t kMaxSensitivity = 100;
    // The vehicle code of each unlock byte, in byte order.
    static constexpr int32_t kVehicleCodeOrder[kVehicleCodes] = {37, 35, 33, 66, 80, 43, 51, 13,
                                                                 77, 42, 54, 65, 79, 78, 41};

    struct CheatPair {
        uint8_t unlocked;
        uint8_t on;
    };

    uint8_t milesPerHour;  // speed shown in mph
    uint8_t invertLook;    // 1 = inverted
    uint8_t brake;
    uint8_t weaponSetting;
    uint8_t autoAim;  // 1 = the player's targets are chosen automatically
    uint8_t unused5[3];
    int32_t sensitivity;  // turn and look sensitivity, 0 to 100
    uint8_t levelCompleted[3][kLevels];  // game modes 1-2, 3-4, 5-6
    CheatPair cheats[kCheatCount];
    uint8_t vehicleUnlocked[kVehicleCodes];  // by kVehicleCodeOrder
    uint8_t weaponUnlocked[kWeaponKinds];    // by weapon kind (kind 0 unlocked by default)
    uint8_t unused90[2];
    int32_t weaponWords[kWeaponKinds];  // kept for other subsystems (weapon 0: 999)
    uint8_t fullJointPhysics;           // vehicle parts may hang open on hinges (default 1)
    uint8_t unused145[3];

    // The defaults of a new profile.
    void Init();
    // Out-of-range cheats, weapons, modes and levels read false and write nothing.
    bool IsCheatOn(int i) const { return i >= 0 && i < kCheatCount && cheats[i].on != 0; }
    void SetCheat(int i) {
        if (i >= 0 && i < kCheatCount) cheats[i].on = 1;
    }
    void ClearCheat(int i) {
        if (i >= 0 && i < kCheatCount) cheats[i].on = 0;
    }
    // The all-weapons cheat is on or the kind (0-12) is unlocked.
    bool IsWeaponAvailable(int32_t kind) const {
        if (IsCheatOn(kAllWeaponsCheat)) return true;
        return kind >= 0 && kind < kWeaponKinds && weaponUnlocked[kind] != 0;
    }
    // The unlock byte of a vehicle code, or -1 for a code without one.
    static int VehicleSlot(int32_t code);
    // The all-vehicles cheat, the code's byte, or true for a code without a byte.
    bool IsVehicleUnlocked(int32_t code) const;
    // Modes 1-6 and levels 0-9 only; the all-levels cheat completes every such level.
    bool IsLevelCompleted(int32_t mode, int32_t level) const;
    // Null when every field lies in its range, else what is wrong (profiles and replays).
    const char* RangeError() const;
};
static_assert(sizeof(GameplayOptions) == 148);
static_assert(offsetof(GameplayOptions, invertLook) == 1);
static_assert(offsetof(GameplayOptions, brake) == 2);
static_assert(offsetof(GameplayOptions, weaponSetting) == 3);
static_assert(offsetof(GameplayOptions, autoAim) == 4);
static_assert(offsetof(GameplayOptions, sensitivity) == 8);
static_assert(offsetof(GameplayOptions, levelCompleted) == 12);
static_assert(offsetof(GameplayOptions, cheats) == 42);
static_assert(offsetof(GameplayOptions, vehicleUnlocked) == 62);
static_assert(offsetof(GameplayOptions, weaponUnlocked) == 77);
static_assert(offsetof(GameplayOptions, unused90) == 90);
static_assert(offsetof(GameplayOptions, weaponWords) == 92);
static_assert(offsetof(GameplayOptions, fullJointPhysics) == 144);

// The options the run plays with: the replay buffer's copy, or without a replay buffer a block
// with every cheat off and only weapon kind 0 unlocked.
const GameplayOptions& RunGameplayOptions();

// What the replay buffer needs of the options service (slot GameOptions).
class GameOptionsQueries : public RootObject {
public:
    virtual GameplayOptions* GetGameplayOptions() = 0;
    // The weapon kind's unlock byte (kinds below 13) becomes the value. The options service
    // ignores it while its options are locked (a replay's settings must not become the player's
    // progress); a store without a lock takes it always.
    virtual void SetWeaponUnlocked(int32_t weapon, uint8_t value) {
        GameplayOptions* options = GetGameplayOptions();
        if (options != nullptr && weapon >= 0 && weapon < GameplayOptions::kWeaponKinds)
            options->weaponUnlocked[weapon] = value;
    }

    static GameOptionsQueries* Live();
};

// What replay playback needs of the story sequencer (slot StorySequencer).
class StorySequencerQueries : public RootObject {
public:
    // Selects the mission with that number for the next level.
    virtual void SelectMission(int32_t mission) = 0;

    // The installed answerer, else the service in the StorySequencer slot.
    static StorySequencerQueries* Live();
    // The story sequencer is a game state in its slot: it installs an answerer of its own
    // (null removes it).
    static void Install(StorySequencerQueries* queries);
};

// One section of the data area: its offset from the data area (-1 before a layout) and size.
struct ReplaySection {
    int32_t offset;
    uint32_t size;
    bool operator==(const ReplaySection&) const = default;
};
static_assert(sizeof(ReplaySection) == 8);

// The five sections in their stored order.
struct ReplaySections {
    ReplaySection options;  // the GameplayOptions snapshot
    ReplaySection setup;    // the game flow's set-up block
    ReplaySection input;    // the recorded input stream
    ReplaySection director;  // the film director's keyframes
    ReplaySection last;     // spare
    bool operator==(const ReplaySections&) const = default;
};
static_assert(sizeof(ReplaySections) == 40);
static_assert(offsetof(ReplaySections, setup) == 8);
static_assert(offsetof(ReplaySections, input) == 16);
static_assert(offsetof(ReplaySections, director) == 24);
static_assert(offsetof(ReplaySections, last) == 32);

// The block's fixed header (little-endian).
struct ReplayBlockHeader {
    uint32_t reserved0;
    ReplaySections sections;
    uint32_t seed1;
    uint32_t seed2;
    uint16_t retryCounter;
    uint16_t missionNumber;
    uint8_t freeRideWeather;
    uint8_t freeRideFlag;
    uint16_t freeRideTimeOfDay;
    int32_t freeRideVehicleModel;
    int32_t freeRideStartIndex;
    uint8_t reserved68[12];
};
static_assert(sizeof(ReplayBlockHeader) == 80);
static_assert(offsetof(ReplayBlockHeader, sections) == 4);
static_assert(offsetof(ReplayBlockHeader, seed1) == 44);
static_assert(offsetof(ReplayBlockHeader, seed2) == 48);
static_assert(offsetof(ReplayBlockHeader, retryCounter) == 52);
static_assert(offsetof(ReplayBlockHeader, missionNumber) == 54);
static_assert(offsetof(ReplayBlockHeader, freeRideWeather) == 56);
static_assert(offsetof(ReplayBlockHeader, freeRideFlag) == 57);
static_assert(offsetof(ReplayBlockHeader, freeRideTimeOfDay) == 58);
static_assert(offsetof(ReplayBlockHeader, freeRideVehicleModel) == 60);
static_assert(offsetof(ReplayBlockHeader, freeRideStartIndex) == 64);
static_assert(offsetof(ReplayBlockHeader, reserved68) == 68);

// The whole stored block.
struct ReplayBlock {
    static constexpr uint32_t kSize = 51200;
    static constexpr uint32_t kDataSize = kSize - sizeof(ReplayBlockHeader);

    ReplayBlockHeader header;
    alignas(16) uint8_t data[kDataSize];
};
static_assert(sizeof(ReplayBlock) == 51200);
static_assert(offsetof(ReplayBlock, data) == 80);

// The film director's section: a count word, then 44-byte keyframes sorted by strictly rising
// start tick. Declared here so that LoadReplay refuses a section the director could not play.
enum KeyframeType : uint32_t {
    kKeyframeChase = 1,
    kKeyframeTripod = 3,
    kKeyframeRear = 4,
    kKeyframeLockedTripod = 6,
    kKeyframeWheel = 7,
    kKeyframeInCar = 8,
    kKeyframeCutMarker = 10,
};

inline constexpr uint32_t kNoTarget = 0xFFFFFFFFu;

// One stored keyframe (little-endian). Shot data by type: chase {rotation, spare}; tripod
// {eye x, y, z, heading, pitch, zoom}; locked tripod {eye x, y, z, zoom}; others all 0.
struct KeyframeRecord {
    uint32_t type;
    int32_t time;      // start tick
    float speed;       // replay speed while shown; -1 in a cut-scene marker
    float motionBlur;  // -1 in a cut-scene marker
    uint32_t target;   // tracked id; kNoTarget for tripods and markers
    float shot[6];
};
static_assert(sizeof(KeyframeRecord) == 44);
static_assert(offsetof(KeyframeRecord, time) == 4);
static_assert(offsetof(KeyframeRecord, speed) == 8);
static_assert(offsetof(KeyframeRecord, motionBlur) == 12);
static_assert(offsetof(KeyframeRecord, target) == 16);
static_assert(offsetof(KeyframeRecord, shot) == 20);

inline constexpr int kChaseRotation = 0, kChaseSpare = 1;
inline constexpr int kTripodHeading = 3, kTripodPitch = 4, kTripodZoom = 5;
inline constexpr int kLockedZoom = 3;

// The zoom word of a tripod (offset 40) or of any other type (offset 32).
inline int ZoomWord(uint32_t type) { return type == kKeyframeTripod ? kTripodZoom : kLockedZoom; }

// Keyframes a director section of the size holds: (size - 4) / 44, 0 below 48 bytes.
inline constexpr uint32_t KeyframeSectionCapacity(uint32_t sectionSize) {
    return sectionSize < 4 + sizeof(KeyframeRecord) ? 0 : (sectionSize - 4) / static_cast<uint32_t>(sizeof(KeyframeRecord));
}

// Why one keyframe cannot be played, or null when it is sound (the per-keyframe part of
// KeyframeSectionFault): the director writes none that this refuses.
const char* KeyframeFault(const KeyframeRecord& k);

// Why a stored director section cannot be played, or null when it is sound: fewer than 2
// places, a count outside 1..capacity, times not rising from 0, an unknown type, speed outside
// [0.1, 1] or blur outside [0, 0.8] (markers -1, -1), zoom outside [1, 3], non-finite words.
const char* KeyframeSectionFault(const uint8_t* section, uint32_t size);

class ReplayBuffer : public RootObject {
public:
    static constexpr uint32_t kBlockSize = ReplayBlock::kSize;
    static constexpr uint32_t kDataSize = ReplayBlock::kDataSize;
    static constexpr int32_t kSetupOffset = 160;
    // The longest set-up block that leaves the later sections a place (of size 0 at the end).
    static constexpr uint32_t kMaxSetupLength = kDataSize - kSetupOffset;
    static constexpr uint16_t kNoRetries = 0xFFFF;
    // Recorded mission numbers and free-ride values lie in these ranges.
    static constexpr int32_t kMinMission = 1, kMaxMission = 182;
    static constexpr int32_t kWeatherCount = 3, kTimesOfDay = 4, kStartPositions = 4, kVehicleModels = 104;
    static constexpr int32_t kFreeRideFirstMode = 77, kFreeRideLastMode = 84;
    // The implementation of the input recorder switch that plays back.
    static constexpr uint32_t kPlaybackImplementation = 2;

    // The whole block zero, all five section offsets -1, retry counter 0xFFFF; the options
    // section is laid out at once (filled from the live options when they exist).
    ReplayBuffer();
    ~ReplayBuffer() override;

    // The layout BeginRecording gives a set-up block of this length (length <= kMaxSetupLength).
    static ReplaySections LayoutFor(uint32_t setupLength);
    // True when the bytes form a block this game would have written (see LoadReplay).
    static bool IsValidBlock(const void* bytes, size_t size);

    // The options snapshot (data area + options offset); null only if the layout was broken
    // through the raw block.
    GameplayOptions* GetOptions();
    uint8_t* GetSetupSection(uint32_t* size);
    uint8_t* GetInputSection(uint32_t* size);
    uint8_t* GetDirectorSection(uint32_t* size);
    // The whole block for saving; size 51,200.
    uint8_t* GetRawBlock(uint32_t* size);

    uint32_t GetRandomSeed() const { return block_.header.seed1; }
    uint32_t GetRandomSeed2() const { return block_.header.seed2; }
    uint32_t GetRetryCounter() const { return block_.header.retryCounter; }
    uint16_t GetMissionNumber() const { return block_.header.missionNumber; }

    // Lays the sections out for the set-up block, records the level selection, copies the set-up
    // block and the live options (cheat 3 cleared outside free ride). During playback nothing
    // changes. A length above kMaxSetupLength is refused (false, nothing changes).
    bool BeginRecording(const void* setup, uint32_t length);
    // Seed 1 anew for every start; seed 2 anew and the retry counter 0 for a new mission,
    // otherwise the retry counter counts up.
    void NewSeeds();
    // Copies the live options into the snapshot again; nothing during playback, so a replay
    // keeps the options it was recorded with.
    void RefreshOptions();
    // Selects the recorded mission and free-ride values and switches the input recorder to
    // playback. A block that fails validation is refused (false) and nothing is selected.
    bool RestoreForPlayback();

    // Replaces the block with a loaded "ReplayData" block when all of it is valid (the director
    // section included: see KeyframeSectionFault); otherwise
    // refuses it (false, with a debug message naming the file as source says) and keeps the
    // current block.
    bool LoadReplay(const void* bytes, size_t size, const char* source = "an unnamed block");
    // Where the block came from, for the lines of what reads it: the file LoadReplay took it
    // from (a copy of the name), else the game's own recording.
    const char* Source() const { return source_.text; }

    // The source of the seeds (GameRand unless replaced; null restores it).
    void SetSeedSource(GameRandFunction source) { seedSource_ = source ? source : &GameRand; }
    int32_t LastSeededMission() const { return lastMission_; }

private:
    uint8_t* Section(const ReplaySection& section, uint32_t* outSize);
    void CopyLiveOptions(GameplayOptions* options);
    static bool IsPlayingBack();

    ReplayBlock block_;
    uint8_t* data_;
    uint32_t dataSize_;
    int32_t lastMission_ = -1;
    GameRandFunction seedSource_ = &GameRand;
    ChunkSourceName source_;
};
