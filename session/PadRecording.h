#pragma once
// Pad recordings: recorded vehicle controls with which a mission makes a character drive as a
// person once drove. A script node creates a PadRecording (ObjectFactory 189), which picks one
// of the recording's variants and loads the file ("Missions\Recordings\" + name, a
// RecordingFile); Start on the character makes a PadRecordingPlayer (ObjectFactory 188) that
// feeds the recorded samples, 25 a second, through the car or bike channel map into the vehicle
// the character sits in, and for the focus recording pulls that vehicle back onto the recorded
// path with the file's motion snapshots. The GameMode makes the PadRecordingPlayerList
// (ServiceFactory 116) and ticks the players through it, outside the TickDispatcher.
//
// The character, its control context, its group and the mission vehicle belong to layers or
// Parts above this one: the faces below are what the recording asks of them.
#include <cstdint>

#include "cameras/CameraSubjects.h"
#include "core/RootObject.h"

class InputChannelMap;
class RecordingFile;
class VehicleControlBehaviour;
class VehicleEntityBase;
class VehicleExitHandler;

// The driven character's control context (the characters layer's ControlStateMachine). Its
// listeners also hear PadRecordingPlayer::kEventReleased when the context goes.
class DrivenControlContext : public CameraControlContext {
public:
    // The context's state; kSeated while the character sits in a vehicle.
    static constexpr int32_t kSeated = 4;
    virtual int32_t GetStateKind() = 0;
    // The context's second interface: who hears the leave-vehicle action.
    virtual VehicleExitHandler* GetExitHandler() = 0;
};

// A group member's link (the mission entity's GroupLink): when its group is in play, every
// member's order is made anew.
class PadGroupRefresh {
public:
    virtual ~PadGroupRefresh() = default;
    virtual void Refresh() = 0;
};

// The mission character a recording starts on.
class PadRecordingCharacter {
public:
    virtual ~PadRecordingCharacter() = default;
    virtual DrivenControlContext* GetControlContext() = 0;
    // Null when the character keeps no group link.
    virtual PadGroupRefresh* GetGroupLink() = 0;
};

// The "pVehicle" actor: its mission vehicle takes its configuration when the recording starts.
class PadRecordingVehicle {
public:
    virtual ~PadRecordingVehicle() = default;
    virtual void UseConfiguration() = 0;
};

// What the recordings call above the session: the traffic manager's restart and the stream
// focus set's second target. The application installs them; a missing port is skipped.
class PadRecordingPorts {
public:
    virtual ~PadRecordingPorts() = default;
    // TrafficStart (seed, record); size is what the file holds from the record on.
    virtual void TrafficStart(int32_t seed, const uint8_t* record, uint32_t size) = 0;
    // StreamFocusSet::SetSecondTarget; null clears the second target.
    virtual void SetSecondTarget(CameraControlContext* target) = 0;
    static PadRecordingPorts* Current();
    // Null removes them.
    static void Install(PadRecordingPorts* ports);
};

class PadRecordingPlayer;

// ServiceFactory PadRecordingPlayerList (slot 116): the players in order of creation.
class PadRecordingPlayerList : public RootObject {
public:
    static constexpr int32_t kCapacity = 32;
    ~PadRecordingPlayerList() override = default;

    // False, with a debug message, when all 32 places are taken (or for null).
    bool Add(PadRecordingPlayer* player);
    void Remove(PadRecordingPlayer* player);
    // Tick of every player, in list order.
    void Tick();
    int32_t Count() const { return count_; }
    PadRecordingPlayer* At(int32_t i) const { return i >= 0 && i < count_ ? players_[i] : nullptr; }
    bool IsFull() const { return count_ >= kCapacity; }

private:
    PadRecordingPlayer* players_[kCapacity] = {};
    int32_t count_ = 0;
};

// ObjectFactory PadRecordingPlayer: drives the context's vehicle from a loaded recording.
class PadRecordingPlayer : public RootObject, public ControlEventListener {
public:
    static constexpr float kTick = 0.0083333338f;
    static constexpr float kSamplePeriod = 0.04f;
    static constexpr int32_t kTrafficSeed = 53;
    static constexpr int32_t kDrivenOwnerKind = 2;
    static constexpr int32_t kEventSeated = 4;
    static constexpr int32_t kEventLeaving = 2;
    // The context goes (its character left play): the player lets go for good.
    static constexpr int32_t kEventReleased = 8;

    PadRecordingPlayer() = default;
    // Off the context; detached when attached; out of the list; both maps destroyed.
    ~PadRecordingPlayer() override;
    PadRecordingPlayer(const PadRecordingPlayer&) = delete;
    PadRecordingPlayer& operator=(const PadRecordingPlayer&) = delete;

    // Starts playing a ready recording for the context: false (nothing done) without a
    // context, a ready recording or a place in the PadRecordingPlayerList.
    bool Init(DrivenControlContext* context, RecordingFile* recording, bool focus);
    // Once per game tick: sample at 25 a second, drive, and (focus) apply the next snapshot
    // at the entry rate.
    virtual void Tick();
    // Event 4 attaches, 2 detaches; events with a non-zero argument are ignored. Event 8
    // detaches, clears the focus it set and forgets the context: nothing attaches again.
    void OnControlEvent(int32_t type, int32_t a, CameraControlContext* context, int32_t b) override;

    // State, for tests and the owner.
    bool IsAttached() const { return behaviour_ != nullptr; }
    // The context went while the player played.
    bool IsOrphaned() const { return orphaned_; }
    bool IsBike() const { return bike_ != 0; }
    uint32_t EntryIndex() const { return entryIndex_; }
    uint32_t EntryLimit() const { return entryLimit_; }
    InputChannelMap* CarMap() const { return carMap_; }
    InputChannelMap* BikeMap() const { return bikeMap_; }
    VehicleEntityBase* Vehicle() const { return vehicle_; }

private:
    void Attach(VehicleEntityBase* vehicle);
    void Detach();
    void ApplyEntry();

    DrivenControlContext* owner_ = nullptr;
    InputChannelMap* carMap_ = nullptr;
    InputChannelMap* bikeMap_ = nullptr;
    RecordingFile* recording_ = nullptr;
    uint32_t entryIndex_ = 1;
    uint32_t entryLimit_ = 0;
    float sampleClock_ = 0.0f;
    float entryPeriod_ = 0.0f;
    float entryClock_ = 0.0f;
    VehicleControlBehaviour* behaviour_ = nullptr;
    VehicleEntityBase* vehicle_ = nullptr;  // the vehicle attached to
    uint8_t bike_ = 0;
    bool listening_ = false;
    bool listed_ = false;
    bool focus_ = false;
    bool orphaned_ = false;
};

// ObjectFactory PadRecording: one recording of a script node.
class PadRecording : public RootObject {
public:
    static constexpr int32_t kMaxVariants = 32;
    static constexpr const char* kFolder = "Missions\\Recordings\\";

    PadRecording() = default;
    // Stop, then the recording goes.
    ~PadRecording() override;
    PadRecording(const PadRecording&) = delete;
    PadRecording& operator=(const PadRecording&) = delete;

    // Picks the variant, builds the path and starts loading; without a readable file (or with
    // a name that would leave the folder) the recording stays null.
    void Init(PadRecordingVehicle* vehicle, const char* name, int32_t variants, bool focus);
    // With a ready recording: the vehicle's configuration, the group's refresh, the player,
    // the water's wave time and (focus) the stream focus's second target. A file still loading
    // is finished first; one that proves bad does nothing.
    void Start(PadRecordingCharacter* character);
    void Stop();

    RecordingFile* Recording() const { return recording_; }
    PadRecordingPlayer* Player() const { return player_; }
    // The path Init opened (empty when none).
    const char* Path() const { return path_; }

    // The variant of this attempt (0-based) for a seed and the attempts before it.
    static int32_t ChooseVariant(int32_t variants, uint32_t seed, uint32_t earlierAttempts);
    // Takes the (n + 1)-th clear variant from variant 1 on, cyclically, where n = word mod
    // variants; marks it, and clears the mask once every variant is marked.
    static int32_t PickVariant(int32_t variants, uint32_t word, uint32_t* usedMask);
    // The file name of a variant: the stem loses a final "00" or "01" and gets the two-digit
    // number (variant + 1) before the extension. False when it does not fit capacity.
    static bool VariantName(const char* name, int32_t variant, char* out, int32_t capacity);
    // False for a name with "..", a separator or a drive.
    static bool IsPlainName(const char* name);

private:
    PadRecordingPlayer* player_ = nullptr;
    RecordingFile* recording_ = nullptr;
    uint8_t focus_ = 0;
    PadRecordingVehicle* vehicle_ = nullptr;
    char path_[260] = {};
};
