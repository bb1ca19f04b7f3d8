#pragma once
// What the traffic manager asks of the rest of the game: vehicle creation and vehicle
// settings, the model bank and level set-up's model answers, the collision and proximity
// registries, the streaming focus, attractor points, the pedestrian population's drivers and
// their control machines, and (through a face app/ connects, since they lie above traffic) the
// AI drivers, pursuit, behaviours and path followers. The live host answers from the services in
// their slots (traffic/TrafficLiveHost.cpp); tests install scripted ones. Drivers and control
// machines are opaque to the manager: it keeps them as keys and asks the host about them.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "world/LevelSetup.h"

class PositionedObject;
class ProximityListener;
class ProximityTracked;
class VehicleEntityBase;
class VehicleHolder;
struct Mat34;

using TrafficDriverKey = void*;
using TrafficMachineKey = void*;

// One attractor point as the spawn pass reads it.
struct TrafficAttractorPoint {
    Vec4 position;
    Vec4 direction;  // the unpacked stored direction
    uint8_t type;
    const void* key;  // the stored record: the same point is the same key across rebuilds
};


// The eight arguments of a path follower (it drives the vehicle along its path) and the four of
// a path vehicle (a point moved along its path that a vehicle is placed on).
struct TrafficFollowerArgs {
    VehicleEntityBase* vehicle = nullptr;
    float cruise = 0.0f;
    bool giveInitialVelocity = false, stopByTime = false, approachBrake = false, stopByDistance = false;
    bool claimVehicle = false;
    float holdTime = 0.0f;
};
struct TrafficPathVehicleArgs {
    float t = 0.0f, cruise = 0.0f;
    bool linearRamp = false, stopDistanceRamp = false;
};

// A path follower or path vehicle made for the manager (its movement belongs to the AI layer).
class TrafficPathMover {
public:
    virtual ~TrafficPathMover() = default;
    virtual void Advance(float dt, float rate) = 0;
    virtual float Speed() const = 0;
    virtual float Distance() const = 0;
    virtual float Parameter() const = 0;
    virtual bool Arrived() const = 0;
    // The driven vehicle's speed (path vehicles); 0 for a plain follower.
    virtual float VehicleSpeed() const { return 0.0f; }
    // Where the moved point stands and its forward direction (path vehicles); false for a
    // follower, whose vehicle stands for itself.
    virtual bool GetPoint(Vec4* position, Vec4* forward) const {
        (void)position;
        (void)forward;
        return false;
    }
};

class TrafficManagerHost {
public:
    virtual ~TrafficManagerHost() = default;

    // ---- Vehicles ----
    virtual VehicleEntityBase* CreateVehicle(int32_t model, const Vec4& position, const Mat34& rotation,
                                             const Vec4& velocity, bool keepPlacement, uint8_t setting) = 0;
    virtual void SetParkedFlag(VehicleEntityBase* vehicle) = 0;
    // Release: channels zeroed by the caller, then the AI setting 0.
    virtual void SetAiSetting(VehicleEntityBase* vehicle, int32_t value) = 0;
    // Given back: a drive input of five zeros and the handbrake state as the flag byte.
    virtual void GiveBackDriveInput(VehicleEntityBase* vehicle) = 0;
    // The model's body length value (0 without a body).
    virtual float BodyLength(int32_t model) = 0;
    virtual bool IsBike(int32_t model) = 0;

    // ---- Models ----
    virtual bool IsModelAvailable(int32_t model) = 0;
    virtual bool HasModelEntry(int32_t model) = 0;
    virtual bool IsModelBarred(int32_t model) = 0;
    virtual bool IsRecentUnusedModel(int32_t model) = 0;
    // The current city's traffic table, null without one.
    virtual const TrafficModelWeight* CityTrafficTable() = 0;

    // ---- Registries and streaming ----
    virtual void AddCollider(PositionedObject* object) = 0;
    virtual void RemoveCollider(PositionedObject* object) = 0;
    virtual bool SegmentQuery(const Vec4& start, const Vec4& direction, float speed, float radius, float height,
                              float horizon, bool excludePlayer) = 0;
    virtual void AddTracked(ProximityTracked* object, ProximityListener* owner, float leave, float enter) = 0;
    virtual void RemoveTracked(ProximityTracked* object, ProximityListener* owner) = 0;
    virtual bool IsNearAnyRegion(float x, float z, float margin, float radius) = 0;
    // The streaming focus (x, z) and effective radius; false without a focus region.
    virtual bool Focus(float* x, float* z, float* radius) = 0;
    // The current region's speed, unit motion (x, z) and velocity (x, z).
    virtual void RegionMotion(float* speed, float* dx, float* dz, float* vx, float* vz) = 0;
    // Attractor points within the radius of (x, z); at most capacity.
    virtual uint32_t AttractorPoints(float x, float z, float radius, TrafficAttractorPoint* out, uint32_t capacity) = 0;
    // A sweep against collision groups 0-2; true on any hit.
    virtual bool SweepHits(const Vec4& from, const Vec4& direction, float length, float radius) = 0;
    virtual bool RecordingPlaying() = 0;

    // ---- Drivers ----
    // The seat offset of the vehicle's driver (body reference point 3, 10) and its drive mode.
    virtual Vec4 DriverSeat(VehicleEntityBase* vehicle, int32_t model) = 0;
    virtual int32_t DriveModeOf(VehicleEntityBase* vehicle) = 0;
    virtual uint32_t ChooseDriverModel(uint32_t word, uint32_t flags) = 0;
    // PedPopulation SpawnAttached + SetVehicle (+ the weapon of a special driver); null refused.
    virtual TrafficDriverKey SpawnDriver(uint32_t model, VehicleEntityBase* vehicle, const Vec4& seat,
                                         int32_t driveMode, bool special) = 0;
    virtual void ReleaseDriver(TrafficDriverKey driver) = 0;
    virtual ProximityTracked* DriverTracked(TrafficDriverKey driver) = 0;
    virtual PositionedObject* DriverCollider(TrafficDriverKey driver) = 0;
    virtual bool DriverIsDead(TrafficDriverKey driver) = 0;
    virtual void DamageDriver(TrafficDriverKey driver, float amount) = 0;
    // A control machine attached in the vehicle with the driver (and listed for updates); null refused.
    virtual TrafficMachineKey MakeMachine(VehicleEntityBase* vehicle, TrafficDriverKey driver) = 0;
    virtual void DestroyMachine(TrafficMachineKey machine) = 0;
    virtual TrafficDriverKey MachineDriver(TrafficMachineKey machine) = 0;
    virtual VehicleEntityBase* MachineVehicle(TrafficMachineKey machine) = 0;
    virtual int32_t MachineStateKind(TrafficMachineKey machine) = 0;
    virtual bool MachineCanExit(TrafficMachineKey machine) = 0;
    virtual VehicleHolder* MachineHolder(TrafficMachineKey machine) = 0;
    // PedPopulation DriverLeaveVehicle (machine, reaction, target, vehicle).
    virtual void DriverLeave(TrafficMachineKey machine, int32_t reaction, void* target, VehicleEntityBase* vehicle) = 0;
    // The first armed character of the population's 13 categories; false when none.
    virtual bool FindArmed(Vec4* position) = 0;

    // ---- Above traffic (AI drivers, pursuit, behaviours, path followers) ----
    // The vehicle of the AI driver nearest its drive target; false when none.
    virtual bool FindPursuer(Vec4* position) = 0;
    virtual void PursuitUnregister(TrafficDriverKey driver) = 0;
    virtual void AssociatePersonality(TrafficDriverKey driver, int32_t personality, TrafficMachineKey machine) = 0;
    virtual TrafficPathMover* MakePathFollower(const Vec4* points, uint32_t count, const TrafficFollowerArgs& args) = 0;
    virtual TrafficPathMover* MakePathVehicle(const Vec4* points, uint32_t count, const TrafficPathVehicleArgs& args) = 0;
};

class TrackVehicles;
// The track systems' vehicle side over the vehicle manager, model bank and collision registry.
TrackVehicles* MakeTrafficTrackVehicles();

// The installed host, or the live one.
TrafficManagerHost& GetTrafficHost();
// Null restores the live host.
void SetTrafficHost(TrafficManagerHost* host);
