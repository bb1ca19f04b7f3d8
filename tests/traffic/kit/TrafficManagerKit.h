/*
 * Lets a test play the traffic manager's surroundings: public fields are set beforehand as the
 * answers, and counters, logs and sets are read afterwards as the evidence. Most answers ignore
 * their arguments, so a flag such as blocked holds for every query until the test changes it.
 * Drivers and machines are owned by the host and travel through the interface as keys, which the
 * accessors cast back to the kit types. The recording writer is separate and turns lists of plain
 * records into one byte block.
 */
#pragma once
// Traffic manager test kit: a scripted host (scripted cars from the traffic kit, driver and
// control-machine stand-ins, the 0.14 calls' stand-ins, registries that log, a focus, attractor
// points, model answers, a refusing vehicle side on demand) and the traffic recording writer
// (100-byte moving and 68-byte parked records with any field set).
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "session/VehicleProvider.h"
#include "world/ProximityRegistry.h"
#include "traffic/TrafficManagerHost.h"
#include "traffic/kit/TrafficKit.h"

// A driver character stand-in: a proximity key and a collider of its own.
struct KitTrafficDriver : public ProximityTracked {
    // Each driver reports the origin with no extra radius, so driver positions play no part in
    // proximity results.
    void Position(float* x, float* z) override { *x = *z = 0.0f; }
    float ExtraRadius() override { return 0.0f; }
    uint32_t model = 0;
    bool special = false;
    bool dead = false;
    float damage = 0.0f;
};

// Vehicle and driver are borrowed pointers. The driver may be released while the machine lives,
// and the pointer is not cleared then.
struct KitTrafficMachine : public VehicleHolder {
    bool IsActive() override { return true; }
    VehicleEntityBase* vehicle = nullptr;
    KitTrafficDriver* driver = nullptr;
    int32_t state = 4;
    bool canExit = true;
};

// Answers with constants and never arrives, so a path stays in progress however often it is
// advanced; only the number of calls is kept.
struct KitPathMover : public TrafficPathMover {
    void Advance(float, float) override { ++advances; }
    float Speed() const override { return 2.0f; }
    float Distance() const override { return 3.0f; }
    float Parameter() const override { return 0.5f; }
    bool Arrived() const override { return false; }
    int advances = 0;
};

// Installs itself as the global traffic host for its lifetime. Since any instance's destructor
// resets the global to null, two overlapping hosts would leave the survivor uninstalled.
class KitTrafficHost : public TrafficManagerHost {
public:
    KitTrafficHost();
    ~KitTrafficHost() override;

    VehicleEntityBase* CreateVehicle(int32_t model, const Vec4& position, const Mat34& rotation, const Vec4& velocity,
                                     bool keepPlacement, uint8_t setting) override;
    void SetParkedFlag(VehicleEntityBase*) override { ++parkedFlags; }
    void SetAiSetting(VehicleEntityBase*, int32_t value) override { aiSettings.push_back(value); }
    void GiveBackDriveInput(VehicleEntityBase*) override { ++driveInputs; }
    float BodyLength(int32_t) override { return 5.0f; }
    bool IsBike(int32_t model) override { return bikes.count(model) != 0; }
    // Availability and having an entry read the same set, so a test cannot make them differ. The
    // set starts empty: no model is available until one is inserted.
    bool IsModelAvailable(int32_t model) override { return available.count(model) != 0; }
    bool HasModelEntry(int32_t model) override { return available.count(model) != 0; }
    bool IsModelBarred(int32_t model) override { return barred.count(model) != 0; }
    bool IsRecentUnusedModel(int32_t model) override { return rotatedIn.count(model) != 0; }
    const TrafficModelWeight* CityTrafficTable() override { return cityTable; }
    // Being a set, this shows what is registered now rather than how many calls came: adding twice
    // leaves one entry, and removing an absent object does nothing. The tracked set behaves alike,
    // and the listener is not recorded.
    void AddCollider(PositionedObject* o) override { colliders.insert(o); }
    void RemoveCollider(PositionedObject* o) override { colliders.erase(o); }
    bool SegmentQuery(const Vec4&, const Vec4&, float, float, float, float, bool) override { return blocked; }
    void AddTracked(ProximityTracked* o, ProximityListener*, float, float) override { tracked.insert(o); }
    void RemoveTracked(ProximityTracked* o, ProximityListener*) override { tracked.erase(o); }
    bool IsNearAnyRegion(float, float, float, float) override { return inRange; }
    bool Focus(float* x, float* z, float* radius) override;
    void RegionMotion(float* speed, float* dx, float* dz, float* vx, float* vz) override;
    uint32_t AttractorPoints(float x, float z, float radius, TrafficAttractorPoint* out, uint32_t capacity) override;
    bool SweepHits(const Vec4&, const Vec4&, float, float) override { return false; }
    bool RecordingPlaying() override { return recordingPlaying; }
    Vec4 DriverSeat(VehicleEntityBase*, int32_t) override { return Vec4(0.4f, 0.5f, 0.2f, 1.0f); }
    int32_t DriveModeOf(VehicleEntityBase*) override { return 0; }
    // The choice is always 1; the flags are logged so that a test can check what was asked for.
    uint32_t ChooseDriverModel(uint32_t, uint32_t flags) override {
        driverFlags.push_back(flags);
        return 1;
    }
    TrafficDriverKey SpawnDriver(uint32_t model, VehicleEntityBase* vehicle, const Vec4& seat, int32_t driveMode,
                                 bool special) override;
    void ReleaseDriver(TrafficDriverKey driver) override;
    // The cast has to go back to the concrete type first, so that the conversion to the base class
    // yields the right address. Keys must therefore come from SpawnDriver.
    ProximityTracked* DriverTracked(TrafficDriverKey d) override { return static_cast<KitTrafficDriver*>(d); }
    PositionedObject* DriverCollider(TrafficDriverKey) override { return nullptr; }
    // Reads through the key, so the driver must not have been released; DamageDriver needs the
    // same, and its amounts add up without ever setting dead.
    bool DriverIsDead(TrafficDriverKey d) override { return static_cast<KitTrafficDriver*>(d)->dead; }
    void DamageDriver(TrafficDriverKey d, float amount) override { static_cast<KitTrafficDriver*>(d)->damage += amount; }
    TrafficMachineKey MakeMachine(VehicleEntityBase* vehicle, TrafficDriverKey driver) override;
    void DestroyMachine(TrafficMachineKey machine) override;
    TrafficDriverKey MachineDriver(TrafficMachineKey m) override { return static_cast<KitTrafficMachine*>(m)->driver; }
    VehicleEntityBase* MachineVehicle(TrafficMachineKey m) override { return static_cast<KitTrafficMachine*>(m)->vehicle; }
    int32_t MachineStateKind(TrafficMachineKey m) override { return static_cast<KitTrafficMachine*>(m)->state; }
    bool MachineCanExit(TrafficMachineKey m) override { return static_cast<KitTrafficMachine*>(m)->canExit; }
    VehicleHolder* MachineHolder(TrafficMachineKey m) override { return static_cast<KitTrafficMachine*>(m); }
    void DriverLeave(TrafficMachineKey machine, int32_t reaction, void* target, VehicleEntityBase* vehicle) override;
    bool FindArmed(Vec4* position) override;
    bool FindPursuer(Vec4* position) override;
    void PursuitUnregister(TrafficDriverKey) override { ++pursuitUnregisters; }
    void AssociatePersonality(TrafficDriverKey, int32_t personality, TrafficMachineKey) override {
        personalities.push_back(personality);
    }
    // The host keeps no pointer to the mover, so whoever receives it has to delete it.
    TrafficPathMover* MakePathFollower(const Vec4*, uint32_t, const TrafficFollowerArgs&) override { return new KitPathMover(); }
    TrafficPathMover* MakePathVehicle(const Vec4*, uint32_t, const TrafficPathVehicleArgs&) override { return new KitPathMover(); }

    KitTrafficCar* Car(const VehicleEntityBase* v) const;
    int LiveDrivers() const { return static_cast<int>(drivers.size()); }
    int LiveMachines() const { return static_cast<int>(machines.size()); }

    // Declared before the cars, so the bodies they point to are destroyed after them.
    KitTrafficWorld world;
    // Held by pointer so that a car's address survives growth of the vector; the addresses are
    // what CreateVehicle hands out.
    std::vector<std::unique_ptr<KitTrafficCar>> cars;
    // Ordered by address, so iteration does not follow the order of creation.
    std::set<std::unique_ptr<KitTrafficDriver>> drivers;
    std::set<std::unique_ptr<KitTrafficMachine>> machines;
    std::set<int32_t> available, barred, rotatedIn, bikes;
    // Borrowed: a table set by a test must outlive its use by the host.
    const TrafficModelWeight* cityTable = nullptr;
    std::set<PositionedObject*> colliders;
    std::set<ProximityTracked*> tracked;
    std::vector<TrafficAttractorPoint> points;
    std::vector<uint32_t> driverFlags;
    std::vector<int32_t> aiSettings, personalities;
    std::vector<std::string> leaves;  // "reaction:target-set"
    bool refuseVehicles = false, refuseDrivers = false, refuseMachines = false;
    bool blocked = false, inRange = true, recordingPlaying = false;
    bool hasFocus = true;
    float focusX = 0.0f, focusZ = 0.0f, focusRadius = 100.0f;
    // The motion handed out is direction times speed, so the direction should be of unit length:
    // speed 10 with the default direction gives (0, 10).
    float regionSpeed = 0.0f, regionDx = 0.0f, regionDz = 1.0f;
    bool armed = false, pursuer = false;
    Vec4 armedAt{0, 0, 0, 1}, pursuerAt{0, 0, 0, 1};
    int armedQueries = 0, pursuerQueries = 0;
    int parkedFlags = 0, driveInputs = 0, pursuitUnregisters = 0, vehiclesMade = 0;
};

// Traffic recording blocks: header (moving count, offset from its pair; parked count, offset
// from its pair), then the moving and the parked records.
struct KitMovingRecord {
    // The defaults describe a record at the origin with upright axes and no velocity, so a test
    // sets just the fields it cares about.
    uint32_t pass = 0, seed = 1;
    float position[3] = {0, 0, 0}, forward[3] = {0, 0, 1}, side[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    float velocity[3] = {0, 0, 0};
    uint32_t model = 6, lane = 0, forwardFlag = 1, driverModel = 1;
    // A byte here but a word in the block, so the struct's layout is not the record's layout and
    // must not be copied out whole.
    uint8_t reacts = 1;
    float delay = 1.0f;
    uint32_t word = 0;
    uint8_t asPlaced = 0;
};
// The moving record without velocity, lane and driver fields; the writer emits it as 17 words, 68
// bytes.
struct KitParkedRecord {
    uint32_t pass = 0, seed = 1;
    float position[3] = {0, 0, 0}, forward[3] = {0, 0, 1}, side[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    uint32_t model = 6, category = 1, word = 0;
};
// Write leaves the lists untouched and keeps their order, so it can be called again after adding
// records. A field added to a record also needs its bytes in Write and a new record size there.
class TrafficRecordingWriter {
public:
    std::vector<KitMovingRecord> moving;
    std::vector<KitParkedRecord> parked;
    std::vector<uint8_t> Write() const;
};
