#pragma once
// What the pursuit system asks of the level around it: the player and the level set-up, the
// streaming regions, lanes and roads, vehicle and character queries, and the making and
// removal of unit vehicles and officers. PursuitLiveWorld answers from the running services;
// tests answer from fakes. The defaults answer as a level without those services would.
#include <cstdint>

#include "core/Vec4.h"

class Character;
class VehicleEntityBase;

// The lane test of one tick: the nearest lane's distance, parameter, direction sign and road.
struct PursuitLaneView {
    bool found = false;
    float distance = 0.0f;
    float t = 0.0f;
    int32_t directionSign = 0;
    Vec4 laneDirection;      // the lane's direction at t
    uint8_t fastRoad = 0;    // bit 0 of the road's flag byte
    bool redAtEnd[2] = {};   // a junction signal at that end shows phase 0 for this road
};

// A road point near the region centre (a spawn candidate).
struct PursuitRoadItem {
    const void* section = nullptr;
    float t = 0.0f;
    float vx = 0.0f, vz = 0.0f;  // offset from the centre divided by the query radius
    Vec4 point;                  // the road's centre point at t
};

// The radar the units show on (the HUD lies above: app/ installs it).
class PursuitRadarPort {
public:
    virtual ~PursuitRadarPort() = default;
    virtual void AddBlip(int32_t kind, const Vec4& position, float heading, uint32_t flags) = 0;
    virtual void SetPulse(bool on) = 0;
};

// Where the officers' control events go: the pursuit system finds the unit of the character and
// passes the event on (kind 1 reached the vehicle, 3 left its seat, 4 seated, 5 back on foot;
// a and b as the control context sent them; the vehicle the context reports).
class PursuitOfficerEvents {
public:
    virtual ~PursuitOfficerEvents() = default;
    virtual void OnOfficerEvent(Character* character, int32_t kind, int32_t a, VehicleEntityBase* vehicle,
                                int32_t b) = 0;
};

class PursuitWorld {
public:
    virtual ~PursuitWorld() = default;

    // The system that hears the officers' control events (null: nobody).
    virtual void SetOfficerEvents(PursuitOfficerEvents* events) { (void)events; }

    // ---- Level ----
    // The player's entity key; false without a player.
    virtual bool PlayerKey(uint32_t* key) { (void)key; return false; }
    virtual bool ImmunityCheatOn() { return false; }
    virtual int32_t BaseMission() { return 0; }
    virtual int32_t PoliceFlag() { return 1; }
    // 1-6; 0 unknown.
    virtual int32_t CityId() { return 0; }

    // ---- Streaming ----
    // The current region's (x, z) centre and effective radius; false without one.
    virtual bool CurrentRegion(float* x, float* z, float* radius) { (void)x, (void)z, (void)radius; return false; }
    // The current region centre's (x, z) velocity in units per second.
    virtual void FocusVelocity(float* x, float* z) { *x = *z = 0.0f; }
    // Some region with a positive value lies closer than radius to (x, z).
    virtual bool IsNearStreamRegion(float x, float z, float radius) { (void)x, (void)z, (void)radius; return false; }

    // ---- Roads ----
    virtual PursuitLaneView NearestLane(const Vec4& point) { (void)point; return {}; }
    // Road points within radius of (gx, gz); how many were written.
    virtual uint32_t CollectRoadItems(float gx, float gz, float radius, PursuitRoadItem* out, uint32_t capacity) {
        (void)gx, (void)gz, (void)radius, (void)out, (void)capacity;
        return 0;
    }
    // The road direction at the item and the two lane points farthest from the centre.
    virtual bool RoadCross(const PursuitRoadItem& item, Vec4* direction, Vec4* a, Vec4* b) {
        (void)item, (void)direction, (void)a, (void)b;
        return false;
    }
    // The first lane of the item's section at t that runs toward the region centre (or away
    // from it): the spot and the lane's direction there; false without such a lane.
    virtual bool LaneSpot(const PursuitRoadItem& item, bool towardCentre, Vec4* position, Vec4* direction) {
        (void)item, (void)towardCentre, (void)position, (void)direction;
        return false;
    }
    // Nothing stands in the way at the spot (the capsule sweep or the collision registry).
    virtual bool SpotClear(const Vec4& spot) { (void)spot; return true; }

    // ---- Vehicles ----
    virtual float SkidAmount(VehicleEntityBase* vehicle, int32_t index) { (void)vehicle, (void)index; return 0.0f; }
    virtual int32_t TrafficCounter() { return 0; }
    virtual void SetTrafficCounter(int32_t value) { (void)value; }
    // A unit vehicle of the model (raised by its ride height, given the velocity, the damage
    // scale and, when not negative, the colour, and added to the collision registry); null when
    // it could not be made.
    virtual VehicleEntityBase* SpawnVehicle(int32_t model, const Vec4& position, float heading, const Vec4& velocity,
                                            float damageScale, int32_t colour) {
        (void)model, (void)position, (void)heading, (void)velocity, (void)damageScale, (void)colour;
        return nullptr;
    }
    virtual void DespawnVehicle(VehicleEntityBase* vehicle) { (void)vehicle; }
    // Removes the traffic vehicle farthest from the player; false when there was none.
    virtual bool DespawnFarthestTraffic() { return false; }
    // Hands the vehicle to ambient traffic on its nearest lane.
    virtual void AdoptIntoTraffic(VehicleEntityBase* vehicle) { (void)vehicle; }
    virtual void TrackVehicle(VehicleEntityBase* vehicle, bool on) { (void)vehicle, (void)on; }

    // ---- Characters ----
    // An officer on foot of the side's category; null when none could be made.
    virtual Character* SpawnOfficer(int32_t side, int32_t category, int32_t model, const Vec4& position,
                                    float heading) {
        (void)side, (void)category, (void)model, (void)position, (void)heading;
        return nullptr;
    }
    // An officer seated in the vehicle (driver or passenger seat).
    virtual Character* SeatOfficer(int32_t side, int32_t category, int32_t model, VehicleEntityBase* vehicle,
                                   bool passenger) {
        (void)side, (void)category, (void)model, (void)vehicle, (void)passenger;
        return nullptr;
    }
    virtual void ReleaseOfficer(Character* character) { (void)character; }
    virtual void GiveWeapon(Character* character, int32_t weapon) { (void)character, (void)weapon; }
    // The behaviour manager's personality: absolute (direct) or the mission's by index.
    virtual void AssignPersonality(Character* character, bool direct, int32_t personality) {
        (void)character, (void)direct, (void)personality;
    }
    // The officer leaves its vehicle (its control context is asked out) and joins the collision
    // registry; the context reports the steps through the officer events.
    virtual void GetOut(Character* character) { (void)character; }
    // The officer on foot is told to get into the vehicle (driver or passenger seat); the steps
    // come back as officer events.
    virtual void BoardVehicle(Character* character, VehicleEntityBase* vehicle, bool passenger) {
        (void)character, (void)vehicle, (void)passenger;
    }
    virtual void StampGameTime(Character* character) { (void)character; }
    virtual bool CharacterPose(Character* character, Vec4* position, Vec4* direction) {
        (void)character, (void)position, (void)direction;
        return false;
    }
    virtual bool IsDead(Character* character) { (void)character; return false; }
    virtual float Health(Character* character) { (void)character; return 1.0f; }
    virtual bool HasWeapon(Character* character) { (void)character; return false; }
    // The pedestrian population's pursuit level (0-2).
    virtual void SetPopulationPursuitLevel(int32_t level) { (void)level; }
};
