/*
 * Stands in for the level around the pursuit code, so that a test can steer it and watch it
 * through public fields. Questions are answered from values set beforehand, while orders are
 * written down to be checked afterwards. The entity works the other way round and sends events to
 * its listeners when a test calls it. Vehicle spawns draw on spawnRoom, which despawning and
 * traffic removal refill, and officers draw on officerRoom.
 */
#pragma once
// Fakes for the pursuit tests: an entity with a key that is on foot or in a kit car and sends
// the pursuit events; a world whose level answers, regions, lanes, roads and spawns the test
// sets (spawned vehicles are kit cars, officers are opaque handles it keeps); a radio port that
// records its messages; and a radar stand-in.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ai/PursuitSystem.h"
#include "ai/PursuitWorld.h"
#include "ai/kit/AiKit.h"

// A null car means on foot: position, direction and speed then come from the entity's own fields,
// which are ignored while it has a car. The car is not owned and must outlive its use here.
class KitPursuitEntity : public AiEntity {
public:
    explicit KitPursuitEntity(uint32_t key, KitTrafficCar* car = nullptr) : key(key), car(car) {}
    void GetPosition(Vec4* out) override {
        if (car != nullptr) car->GetPosition(out);
        else *out = position;
    }
    void GetDirection(Vec4* out) override {
        if (car != nullptr) car->GetDirection(out);
        else *out = direction;
    }
    float GetSpeed() override { return car != nullptr ? car->speed : speed; }
    // Gives null on foot, and so does GetPositionedObject.
    void GetVehicle(VehicleEntityBase** out) override { *out = car; }
    Character* GetCharacter() override { return character; }
    uint32_t GetKey() override { return key; }
    void GetPositionedObject(PositionedObject** out) override { *out = car; }

    // Entity events as the control state machine sends them.
    void TakeOver(bool on) { Notify(1, 0, on ? 1 : 0); }
    void LeaveVehicle() {
        // The event goes out while car is still set, so a listener can ask which vehicle is being
        // left.
        Notify(3, 0, 0);
        // Without this copy the entity would jump back to wherever it last stood on foot.
        // Direction and speed are not taken over.
        if (car != nullptr) position = car->position;
        car = nullptr;
    }
    void EnterVehicle(KitTrafficCar* vehicle, int32_t detail = 0) {
        // Set before the event, the reverse of LeaveVehicle, so a listener already sees the new
        // vehicle.
        car = vehicle;
        Notify(4, 0, detail);
    }
    // Sends the event alone; the car and the entity's other fields stay as they are.
    void ClearVehicleHeat() { Notify(5, 0, 0); }

    uint32_t key;
    KitTrafficCar* car;
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 direction{0.0f, 0.0f, 1.0f, 0.0f};
    float speed = 0.0f;
    Character* character = nullptr;
};

class KitRadio : public PoliceRadioPort {
public:
    // Each pair holds the message first and its follow-up second, in the order of the calls.
    void PlayById(int32_t message, int32_t followUp) override { played.emplace_back(message, followUp); }
    std::vector<std::pair<int32_t, int32_t>> played;
};

// Blips pile up over calls, so a test that looks at one update must clear the list before it. The
// pulse keeps only the last value set.
class KitRadar : public PursuitRadarPort {
public:
    struct Blip {
        int32_t kind;
        Vec4 position;
        uint32_t flags;
    };
    void AddBlip(int32_t kind, const Vec4& position, float heading, uint32_t flags) override {
        (void)heading;
        blips.push_back({kind, position, flags});
    }
    void SetPulse(bool on) override { pulse = on; }
    std::vector<Blip> blips;
    bool pulse = false;
};

class KitPursuitWorld : public PursuitWorld {
public:
    KitPursuitWorld();
    ~KitPursuitWorld() override;

    bool PlayerKey(uint32_t* key) override {
        *key = playerKey;
        // The key is written even when there is no player, so the result has to be checked before
        // the key is used.
        return hasPlayer;
    }
    bool ImmunityCheatOn() override { return immunity; }
    int32_t BaseMission() override { return baseMission; }
    int32_t PoliceFlag() override { return policeFlag; }
    int32_t CityId() override { return cityId; }
    bool CurrentRegion(float* x, float* z, float* radius) override;
    void FocusVelocity(float* x, float* z) override {
        *x = focusVx;
        *z = focusVz;
    }
    // Regions are circles at the given centres (radius ignored: the asked one counts).
    bool IsNearStreamRegion(float x, float z, float radius) override;
    // The same lane is returned for every point.
    PursuitLaneView NearestLane(const Vec4& point) override {
        (void)point;
        return lane;
    }
    uint32_t CollectRoadItems(float gx, float gz, float radius, PursuitRoadItem* out, uint32_t capacity) override;
    bool RoadCross(const PursuitRoadItem& item, Vec4* direction, Vec4* a, Vec4* b) override;
    bool LaneSpot(const PursuitRoadItem& item, bool towardCentre, Vec4* position, Vec4* direction) override;
    bool SpotClear(const Vec4& spot) override {
        (void)spot;
        // One answer serves all spots, so a test cannot block a single one.
        return spotsClear;
    }
    float SkidAmount(VehicleEntityBase* vehicle, int32_t index) override {
        (void)vehicle, (void)index;
        return skid;
    }
    // Spawning and despawning do not move this counter; it changes only when it is set from
    // outside.
    int32_t TrafficCounter() override { return trafficCounter; }
    void SetTrafficCounter(int32_t value) override { trafficCounter = value; }
    VehicleEntityBase* SpawnVehicle(int32_t model, const Vec4& position, float heading, const Vec4& velocity,
                                    float damageScale, int32_t colour) override;
    void DespawnVehicle(VehicleEntityBase* vehicle) override;
    // Turns one removable traffic car into one free place without touching a car. With spawnRoom 0
    // and trafficToRemove 1, a spawn fails, this call returns true, one spawn then succeeds, and
    // the next call here returns false.
    bool DespawnFarthestTraffic() override {
        if (trafficToRemove <= 0) return false;
        --trafficToRemove;
        ++spawnRoom;
        return true;
    }
    void AdoptIntoTraffic(VehicleEntityBase* vehicle) override { adoptedIntoTraffic.push_back(vehicle); }
    void TrackVehicle(VehicleEntityBase* vehicle, bool on) override {
        (void)vehicle;
        // A net count, so 0 after a pursuit means that every start was matched by a stop, though
        // not for which vehicle.
        tracked += on ? 1 : -1;
    }
    Character* SpawnOfficer(int32_t side, int32_t category, int32_t model, const Vec4& position,
                            float heading) override;
    Character* SeatOfficer(int32_t side, int32_t category, int32_t model, VehicleEntityBase* vehicle,
                           bool passenger) override;
    void ReleaseOfficer(Character* character) override;
    // Stores the code only. HasWeapon reads armed, which a test sets by itself.
    void GiveWeapon(Character* character, int32_t weapon) override { Officer(character)->weapon = weapon; }
    void AssignPersonality(Character* character, bool direct, int32_t personality) override {
        // The base tells the two ways of assigning apart: personality 3 is stored as 103 when
        // direct and as 203 otherwise.
        Officer(character)->personality = (direct ? 100 : 200) + personality;
    }
    void GetOut(Character* character) override { Officer(character)->gotOut = true; }
    void BoardVehicle(Character* character, VehicleEntityBase* vehicle, bool passenger) override {
        // Records the order only: seatedIn is left alone, because the officer has not got in yet.
        Officer(character)->boarding = vehicle;
        Officer(character)->passenger = passenger;
    }
    void StampGameTime(Character* character) override { Officer(character)->stamped = true; }
    bool CharacterPose(Character* character, Vec4* position, Vec4* direction) override;
    bool IsDead(Character* character) override { return Officer(character)->dead; }
    float Health(Character* character) override;
    bool HasWeapon(Character* character) override;
    void SetPopulationPursuitLevel(int32_t level) override { populationLevel = level; }

    // An officer (or a victim, armed or not) the world knows: an opaque character handle.
    struct KitOfficer {
        Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
        Vec4 direction{0.0f, 0.0f, 1.0f, 0.0f};
        // A personality of 0 means none was assigned, since codes from 0 up are stored with 100 or
        // 200 added.
        int32_t side = 0, category = 0, model = 0, weapon = 0, personality = 0;
        // Tests set dead and armed by hand; the other flags are set by calls on the world.
        // passenger is written both by seating and by boarding, so it holds the later of the two.
        bool dead = false, released = false, gotOut = false, stamped = false, armed = false, passenger = false;
        VehicleEntityBase* seatedIn = nullptr;
        VehicleEntityBase* boarding = nullptr;  // the vehicle it was told to get into
    };
    Character* NewCharacter(const Vec4& position);
    KitOfficer* Officer(Character* c);
    KitTrafficBody* Body(int32_t model);

    // Declared before spawned so that it is destroyed after it: the cars are built on these bodies
    // and must go first.
    KitTrafficWorld bodies;
    std::vector<std::unique_ptr<KitTrafficCar>> spawned;
    std::vector<std::unique_ptr<KitOfficer>> officers;
    // Plain pointers that own nothing; kit cars among them belong to spawned.
    std::vector<VehicleEntityBase*> despawned, adoptedIntoTraffic;
    // Entry i here and in spawnedScales describes spawned[i].
    std::vector<int32_t> spawnedModels, spawnedColours;
    std::vector<float> spawnedScales;
    std::vector<std::pair<float, float>> regions;  // centres
    std::vector<PursuitRoadItem> roadItems;
    float roadWidth = 10.0f;
    PursuitLaneView lane;
    uint32_t playerKey = 0;
    bool hasPlayer = false, immunity = false, spotsClear = true, hasRegion = false, officersFail = false;
    // populationLevel starts at -1 so that a test can tell "never set" from level 0.
    int32_t baseMission = 0, policeFlag = 1, cityId = 1, trafficCounter = 0, populationLevel = -1, tracked = 0;
    // Spawns succeed until a test lowers spawnRoom, while removing traffic fails until a test
    // raises trafficToRemove.
    int32_t spawnRoom = 1000, trafficToRemove = 0;
    int32_t officerRoom = 1000;  // officers the population still takes; at 0 every spawn fails
    // The region values are reported only while hasRegion is true.
    float regionX = 0.0f, regionZ = 0.0f, regionRadius = 210.0f, focusVx = 0.0f, focusVz = 0.0f, skid = 0.0f;
};
