#pragma once
// The pursuit system's world in the running game: the stream scheduler's regions, the road
// network through traffic, the vehicle manager, the pedestrian population, the collision and
// tracked-object registries and the replay buffer's options. The player's entity key comes
// from the source app/ installs (none: no player record). Every officer it makes gets its own
// control state machine in the level's ControlUpdateList: getting out and boarding go through
// it, and its steps come back to the pursuit system as officer events.
#include "ai/PursuitWorld.h"
#include "cameras/CameraSubjects.h"
#include "core/Random.h"

class ControlStateMachineImpl;

class PursuitLiveWorld : public PursuitWorld {
public:
    // Two sides of ten officers each.
    static constexpr int kMaxOfficers = 20;

    using PlayerKeySource = bool (*)(uint32_t* key);
    static void InstallPlayerKeySource(PlayerKeySource source);

    PursuitLiveWorld() = default;
    // Officers still held lose their machines (the characters stay with the population).
    ~PursuitLiveWorld() override;
    PursuitLiveWorld(const PursuitLiveWorld&) = delete;
    PursuitLiveWorld& operator=(const PursuitLiveWorld&) = delete;

    void SetOfficerEvents(PursuitOfficerEvents* events) override { events_ = events; }
    // The officer's control state machine, or null for a character this world did not make.
    ControlStateMachineImpl* ControlOf(Character* character) const;

    bool PlayerKey(uint32_t* key) override;
    bool ImmunityCheatOn() override;
    // The level set-up's game mode (the base mission of the selected one).
    int32_t BaseMission() override;
    // The police flag the front end leaves in the level set-up (0: no police); 1 without one.
    int32_t PoliceFlag() override;
    int32_t CityId() override;
    bool CurrentRegion(float* x, float* z, float* radius) override;
    void FocusVelocity(float* x, float* z) override;
    bool IsNearStreamRegion(float x, float z, float radius) override;
    PursuitLaneView NearestLane(const Vec4& point) override;
    uint32_t CollectRoadItems(float gx, float gz, float radius, PursuitRoadItem* out, uint32_t capacity) override;
    bool RoadCross(const PursuitRoadItem& item, Vec4* direction, Vec4* a, Vec4* b) override;
    bool LaneSpot(const PursuitRoadItem& item, bool towardCentre, Vec4* position, Vec4* direction) override;
    bool SpotClear(const Vec4& spot) override;
    float SkidAmount(VehicleEntityBase* vehicle, int32_t index) override;
    int32_t TrafficCounter() override;
    void SetTrafficCounter(int32_t value) override;
    VehicleEntityBase* SpawnVehicle(int32_t model, const Vec4& position, float heading, const Vec4& velocity,
                                    float damageScale, int32_t colour) override;
    void DespawnVehicle(VehicleEntityBase* vehicle) override;
    bool DespawnFarthestTraffic() override;
    void AdoptIntoTraffic(VehicleEntityBase* vehicle) override;
    void TrackVehicle(VehicleEntityBase* vehicle, bool on) override;
    Character* SpawnOfficer(int32_t side, int32_t category, int32_t model, const Vec4& position,
                            float heading) override;
    Character* SeatOfficer(int32_t side, int32_t category, int32_t model, VehicleEntityBase* vehicle,
                           bool passenger) override;
    void ReleaseOfficer(Character* character) override;
    void GiveWeapon(Character* character, int32_t weapon) override;
    void AssignPersonality(Character* character, bool direct, int32_t personality) override;
    void GetOut(Character* character) override;
    void BoardVehicle(Character* character, VehicleEntityBase* vehicle, bool passenger) override;
    void StampGameTime(Character* character) override;
    bool CharacterPose(Character* character, Vec4* position, Vec4* direction) override;
    bool IsDead(Character* character) override;
    float Health(Character* character) override;
    bool HasWeapon(Character* character) override;
    // The population's foot-unit allowance: how many armed officers on foot it may spawn.
    void SetPopulationPursuitLevel(int32_t level) override;

private:
    // One officer's machine; it hears the machine's events for the pursuit system.
    struct OfficerControl : public ControlEventListener {
        void OnControlEvent(int32_t type, int32_t a, CameraControlContext* context, int32_t b) override;
        PursuitLiveWorld* world = nullptr;
        Character* character = nullptr;
        ControlStateMachineImpl* machine = nullptr;
    };

    // Side 0's officer model: the population's choice for category 4.
    uint32_t OfficerModel(int32_t side, int32_t model);
    // A machine for the officer, seated in the vehicle or on foot; false (nothing kept) when no
    // machine can be made or listed.
    bool AttachControl(Character* character, VehicleEntityBase* vehicle);
    void DetachControl(OfficerControl& control);
    OfficerControl* ControlSlot(Character* character);

    LaggedFibRng rng_;
    bool seeded_ = false;
    PursuitOfficerEvents* events_ = nullptr;
    OfficerControl controls_[kMaxOfficers];
};
