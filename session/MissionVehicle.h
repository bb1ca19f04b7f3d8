#pragma once
// MissionVehicle (ObjectFactory 203): the mission entity standing for a vehicle the mission
// places ("EMOB" type 1). It lives for the whole mission; the real vehicle (from the
// VehicleManager) exists only between MakeOrder and ReleaseOrder. Without a vehicle it answers
// from the placement and settings it keeps and stores every setting it receives; with one,
// queries and settings go to the vehicle. Spawn modes: -1 not started, 0 from the
// configuration, 1 at the group's place, 2 never. Keep-state phases: 0 never saves, 1 saves on
// despawn (-> 2), 2 a saved block waits in the configuration (-> 1 on the next spawn).
// Main thread only.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "session/EntityGroup.h"
#include "session/GroupLink.h"
#include "session/AiEntity.h"
#include "session/MissionEntity.h"
#include "vehicles/SemiTrailer.h"
#include "vehicles/VehicleInterfaces.h"

class VehicleEntityBase;
class MissionEntityTemplate;
struct PhysBody;

// Kind 5: the physics body of the entity's vehicle; null without one.
class BodyQuery : public OneMethodInterface {
public:
    virtual PhysBody* GetBody() = 0;
};

// Kind 9: control channels 80-83 of the vehicle.
class ChannelGroupInterface {
public:
    virtual ~ChannelGroupInterface() = default;
    virtual void SetChannelGroup(int32_t value) = 0;
};

// Kind 12: the live vehicle and its settings.
class VehicleControlInterface {
public:
    virtual ~VehicleControlInterface() = default;
    // The live vehicle, or null.
    virtual VehicleEntityBase* GetVehicle() = 0;
    virtual VehicleEntityBase* GetVehicleAgain() { return GetVehicle(); }
    // Wrecked or stuck; false without a vehicle.
    virtual bool IsWrecked() = 0;
    virtual bool IsCandidate() = 0;
    // Offers the vehicle to characters (VehicleCandidateList) or withdraws it.
    virtual void SetCandidate(uint8_t flag) = 0;
    // Hands an event object to the vehicle; nothing without one.
    virtual void ForwardEvent(VehicleEvent* event) = 0;
    // Wrecks the vehicle; nothing without one.
    virtual void Wreck() = 0;
    virtual void SetSoftness(float value) = 0;
    virtual void SetExplosionSoftness(float value) = 0;
    virtual void SetFragility(float value) = 0;
    // -1 is stored but never sent to the vehicle.
    virtual void SetTint(int32_t value) = 0;
    virtual void SetFlag19(uint8_t value) = 0;
};

// The vehicle's state record; callers use it only while the vehicle exists (0 and nothing
// written otherwise).
class VehicleStateRecordSource {
public:
    virtual ~VehicleStateRecordSource() = default;
    virtual int32_t GetStateRecordSize() = 0;
    virtual void WriteStateRecord(void* out) = 0;
};

// The 64-bit actor id of the template, as two words.
class ActorIdHolder {
public:
    virtual ~ActorIdHolder() = default;
    virtual void GetActorId(uint32_t* low, uint32_t* high) = 0;
    virtual void SetActorId(uint32_t low, uint32_t high) = 0;
};

template <>
struct KindOf<BodyQuery> {
    static constexpr int32_t value = InterfaceKind::kBodyQuery;
};
template <>
struct KindOf<ChannelGroupInterface> {
    static constexpr int32_t value = InterfaceKind::kVehicleChannels;
};
template <>
struct KindOf<VehicleControlInterface> {
    static constexpr int32_t value = InterfaceKind::kVehicleControl;
};

// What TrafficDespawnFarthest and TrafficAddVehicle are for mission code: the traffic manager
// registers it in LevelFaces under ServiceId::TrafficManager. Without it no traffic vehicle
// is freed and handed vehicles stay unmanaged.
struct MissionTrafficFace {
    // Removes the managed traffic vehicle farthest from the player's vehicle; false when none.
    bool (*despawnFarthest)(RootObject* traffic, int32_t flag);
    // Makes an existing vehicle a managed traffic vehicle.
    void (*addVehicle)(RootObject* traffic, VehicleEntityBase* vehicle);
};
bool TrafficDespawnFarthest(int32_t flag);
void TrafficAddVehicle(VehicleEntityBase* vehicle);

// ActorTable::FindById for the session (the script layer is above it): the application
// registers it in LevelFaces under ServiceId::ActorTable.
struct ActorLookupFace {
    MissionEntityTemplate* (*findById)(RootObject* table, uint32_t low, uint32_t high);
};
// The actor with that 64-bit id, null without one (or without the table).
MissionEntityTemplate* FindActorById(uint32_t low, uint32_t high);

// True when size bytes hold a whole vehicle record: its lead words and blocks, and the state
// record its dynamics are made from (any dynamics' header), finite and placing it in the city.
bool VehicleRecordWhole(const uint8_t* data, uint32_t size);

// Null unless the state record inside a vehicle record (the part its dynamics are made from) is
// laid out whole and holds a value that is not finite or a pose placing the vehicle outside the
// city (beyond StoredFloatRange::kStoredLimit); then what is wrong, naming the field. A record
// not laid out whole is the vehicle manager's to refuse.
const char* VehicleStateFault(const uint8_t* data, uint32_t size);

// VehicleManager::CreateVehicle over size bytes of configuration (nothing read outside them);
// a refusal frees the farthest traffic vehicle and tries once more. Null after two refusals
// or without a manager.
VehicleEntityBase* CreateMissionVehicle(const void* configuration, uint32_t size, int32_t model);
// VehicleManager::CreateVehicleAt with the same single retry.
VehicleEntityBase* CreateMissionVehicleAt(int32_t model, const Vec4& position, float heading, uint8_t placeOnGround,
                                          uint8_t probeDown);

class MissionVehicleBase : public MissionEntity,
                           public GroupMember,
                           public PositionedObject,
                           public DamageQuery,
                           public BodyQuery,
                           public PlacementInterface,
                           public ChannelGroupInterface,
                           public VehicleControlInterface,
                           public VehicleStateRecordSource,
                           public ActorIdHolder,
                           public CouplingListener {
public:
    static constexpr int32_t kModeNone = -1;
    static constexpr int32_t kModeConfiguration = 0;
    static constexpr int32_t kModeGroupPlace = 1;
    static constexpr int32_t kModeNever = 2;
    static constexpr uint32_t kStateBlockSize = 256;
    // The trailer models that couple to a leader's tractor.
    static bool IsTrailerModel(int32_t model) { return model == 20 || model == 88; }

    MissionVehicleBase();
    // Leaves the group as Stop does when still active; a live vehicle goes back first.
    ~MissionVehicleBase() override;
    MissionVehicleBase(const MissionVehicleBase&) = delete;
    MissionVehicleBase& operator=(const MissionVehicleBase&) = delete;

    // ---- MissionEntity ----
    void* GetInterface(int32_t kind) override;
    VehicleEntityBase* GetLiveVehicle() override { return vehicle_; }
    // Load with the keep-state flag set.
    bool LoadFromStream(MissionRecordReader* record, MissionStreamCursor& cursor) override;

    // ---- Primary operations (GroupMember first) ----
    // Only when not active: active, spawn mode 0, founds a group of its own.
    void Start() override;
    // When active: leaves the group, stopping every member unless a trailer model; the leader
    // is cleared in every case.
    void Stop() override;
    // Spawns the vehicle.
    void MakeOrder() override;
    // Despawns it.
    void ReleaseOrder() override;
    // A vehicle is about to go (still whole), whoever removes it: a mission vehicle that holds
    // it lets go as its despawn does (state kept, place remembered, out of the candidates and the
    // collision registry) without removing it itself.
    static void VehicleRemoving(VehicleEntityBase* vehicle);
    GroupLink* GetGroupLink() override { return &link_; }
    // Reads position and model code; the record's data (size bytes) becomes the configuration
    // when none is set. False when the stream does not hold the four words.
    bool Load(MissionRecordReader* record, MissionStreamCursor& cursor, uint32_t keepState);
    // Phase 0: spawn mode 1. Answers the phase.
    int32_t UseGroupPlacement();
    void UseConfiguration() override { spawnMode_ = kModeConfiguration; }
    // Any mode, -1 to 2 (2: the vehicle is never made, however often asked).
    void SetSpawnMode(int32_t mode) { spawnMode_ = mode; }
    // With the flag: spawn mode 0 and the configuration (size bytes, kept in place by the
    // caller: the mission data or the state store's record storage).
    void SetConfiguration(const void* value, uint32_t size);
    int32_t GetStateWord();
    void SetStateWord(int32_t value);
    void SetFlagB(uint8_t value);
    uint8_t GetFlag20() const { return flag20_; }
    void SetFlag20(uint8_t value) { flag20_ = value; }

    // ---- Follow interface ----
    // Joins, right after it, the group of the entity that offered the vehicle; null splits off.
    void FollowVehicle(VehicleEntityBase* vehicle);
    void OnTractorChanged(VehicleEntityBase* tractor) override { FollowVehicle(tractor); }

    // ---- PositionedObject (kind 10; kind 6 is its AiObjectInterface) ----
    void GetPosition(Vec4* out) override;
    void GetMatrix(Mat44* out) override;
    void GetDirection(Vec4* out) override;
    float GetScalarState() override;
    void GetVelocity(Vec4* out) override;
    float GetRange() override { return 0.0f; }
    // Always 0: the collision registry sees mission vehicles with radius 0.
    float GetRadius() override { return 0.0f; }
    float GetLength() override;
    float GetHeight() override;
    float GetWidth() override;
    VehicleEntityBase* GetVehicle() override { return vehicle_; }

    // ---- What the AI driver manager and its planners see ----
    AiEntity* GetAiEntity() { return &ai_; }

    // ---- Kinds 4, 5, 8, 9 ----
    float GetDamage() override;
    PhysBody* GetBody() override;
    void PlaceAt(const Mat44& matrix) override;
    void SetChannelGroup(int32_t value) override;

    // ---- Kind 12 ----
    bool IsWrecked() override;
    void ForwardEvent(VehicleEvent* event) override;
    void Wreck() override;
    void SetSoftness(float value) override;
    void SetExplosionSoftness(float value) override;
    void SetFragility(float value) override;
    void SetTint(int32_t value) override;
    void SetFlag19(uint8_t value) override;

    // ---- State record, actor id ----
    int32_t GetStateRecordSize() override;
    void WriteStateRecord(void* out) override;
    void GetActorId(uint32_t* low, uint32_t* high) override {
        *low = actorLow_;
        *high = actorHigh_;
    }
    void SetActorId(uint32_t low, uint32_t high) override {
        actorLow_ = low;
        actorHigh_ = high;
    }

    // ---- Read back (tests, the templates) ----
    bool Active() const { return active_ != 0; }
    int32_t SpawnMode() const { return spawnMode_; }
    int32_t KeepStatePhase() const { return keepState_; }
    const void* Configuration() const { return configuration_; }
    uint32_t ConfigurationSize() const { return configurationSize_; }
    int32_t ModelCode() const { return model_; }
    const Vec4& StoredPosition() const { return position_; }
    MissionVehicleBase* Leader() const { return leader_; }
    float Softness() const { return softness_; }
    float ExplosionSoftness() const { return explosionSoftness_; }
    float Fragility() const { return fragility_; }
    int32_t Tint() const { return tint_; }
    uint8_t Flag19() const { return flag19_; }
    uint8_t FlagB() const { return flagB_; }

protected:
    // The candidate registration of the class below (none here).
    virtual void RegisterCandidate() {}
    virtual void UnregisterCandidate() {}
    // Creates the vehicle by the spawn mode; null when refused.
    VehicleEntityBase* CreateByMode();
    // Leaves the group and hands a live vehicle and a held block back (destruction).
    void Shutdown();
    // Despawn step 3: the vehicle's record into a pool block that becomes the configuration.
    void KeepState();
    // A held pool block goes back; the configuration before it returns.
    void GiveBackBlock();
    PositionedObject* HeldFocus() const;
    // Despawn steps after the riders: settings kept, the vehicle let go; removed through the
    // manager when asked.
    void LetGoOfVehicle(bool remove);

    GroupLink link_;
    uint8_t active_ = 0;
    VehicleEntityBase* vehicle_ = nullptr;
    MissionVehicleBase* leader_ = nullptr;
    const void* configuration_ = nullptr;
    uint32_t configurationSize_ = 0;
    // The object set's copy of its file's name (the set outlives its objects; null: none) and
    // this object's place in it, for the lines about its data.
    const char* sourceFile_ = nullptr;
    uint32_t sourceObject_ = 0;
    int32_t spawnMode_ = kModeNone;
    int32_t keepState_ = 0;
    float softness_ = 1.0f;
    float explosionSoftness_ = 1.0f;
    float fragility_ = 1.0f;
    int32_t tint_ = -1;
    uint8_t flag19_ = 0;
    uint8_t flagB_ = 0;
    uint8_t flag20_ = 0;
    int32_t stateWord_ = 4;
    int32_t model_ = 0;
    Vec4 position_{0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t actorLow_ = 0;
    uint32_t actorHigh_ = 0;
    // The configuration is a block of the VehicleStateBlockPool (keep-state phase 2); the one
    // before it comes back when the block goes.
    bool configurationIsBlock_ = false;
    const void* savedConfiguration_ = nullptr;
    uint32_t savedConfigurationSize_ = 0;
    // Every mission vehicle alive, for VehicleRemoving.
    MissionVehicleBase* nextLive_ = nullptr;
    MissionVehicleBase* prevLive_ = nullptr;

    struct AiFace : AiEntity {
        MissionVehicleBase* owner = nullptr;
        void GetPosition(Vec4* out) override { owner->GetPosition(out); }
        void GetDirection(Vec4* out) override { owner->GetDirection(out); }
        float GetSpeed() override { return owner->GetScalarState(); }
        void GetVehicle(VehicleEntityBase** out) override { *out = owner->vehicle_; }
        Character* GetCharacter() override { return nullptr; }
        uint32_t GetKey() override { return owner->actorLow_; }
        // The live vehicle itself while there is one.
        void GetPositionedObject(PositionedObject** out) override {
            *out = owner->vehicle_ != nullptr ? static_cast<PositionedObject*>(owner->vehicle_) : owner;
        }
    };
    AiFace ai_;
};

class MissionVehicle : public MissionVehicleBase {
public:
    ~MissionVehicle() override;
    bool IsCandidate() override { return candidate_ != 0; }
    void SetCandidate(uint8_t flag) override;

protected:
    void RegisterCandidate() override;
    void UnregisterCandidate() override;

private:
    uint8_t candidate_ = 0;
};

// The mission vehicle behind an entity or an actor's entity (kind 12's owner), null otherwise.
MissionVehicleBase* AsMissionVehicle(MissionEntity* entity);
