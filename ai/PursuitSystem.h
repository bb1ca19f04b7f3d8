#pragma once
// The pursuit system (ServiceFactory 60): who is wanted and by whom. Mission entities register
// the entities that may be pursued (at most 10, in key order); every tick the system watches
// them for offences and raises their police heat, and every 13 ticks, alternating between the
// police (side 0) and the second force (side 1), it decides which units see whom, assigns units
// to the wanted entities through the AI driver manager and spawns unit cars or roadblocks near
// the player; every tick it retires units that drift out of range. Its unit vehicles form the
// third list of the EntityListSet. The world root creates, updates and destroys it; the radio
// and radar ports come from app/. Main thread only.
#include <cstdint>

#include "ai/PoliceRadio.h"
#include "ai/PursuitWorld.h"
#include "core/Random.h"
#include "core/Vec4.h"
#include "session/AiEntity.h"
#include "session/VehicleProvider.h"
#include "vehicles/VehicleInterfaces.h"

class AiDriveTarget;
class AiTargetPlanner;
class AiVehicleEntry;
class Character;
class VehicleEntityBase;
struct PhysBody;

// One row of a rule table: debounce, hold and repeat ticks; minimum, step and cap percent.
struct OffenceRule {
    uint32_t debounce, hold, repeat, minimum, step, cap;
};

struct OffenceEntry {
    uint8_t event = 0, latched = 0;
    uint32_t holdTimer = 0, repeatTimer = 0;
};

enum TrafficOffence : int32_t {
    kOffenceCollisionLight = 0, kOffenceCollisionMedium = 1, kOffenceCollisionHeavy = 2,
    kOffenceStruckPedestrian = 4, kOffenceStruckOfficer = 6, kOffenceCrashLight = 7, kOffenceCrashHeavy = 8,
    kOffenceSpeeding = 11, kOffenceRedLight = 12, kOffenceSkidding = 13, kOffenceNearMiss = 14,
    kOffenceHighSpeed = 15, kOffenceWrongWay = 16, kOffenceFleeing = 17, kTrafficOffenceRows = 18
};
enum ViolenceOffence : int32_t {
    kViolenceArmedOnFoot = 0, kViolenceShotFired = 1, kViolenceShotHit = 2, kViolenceShotCivilian = 3,
    kViolenceShotOfficer = 4, kViolenceKilledCivilian = 5, kViolenceKilledOfficer = 6, kViolenceExplosion = 7,
    kViolenceStruckByUnitCar = 8, kViolenceTookVehicle = 9, kViolenceEnteredUnitCar = 10,
    kViolenceTookUnitCar = 11, kViolenceOffenceRows = 12
};

extern const OffenceRule kTrafficOffenceRules[kTrafficOffenceRows];
extern const OffenceRule kViolenceOffenceRules[kViolenceOffenceRows];

// Raises h by one rule row: nothing at or past the cap, the minimum below it, else one step.
float RaiseOffenceHeat(float h, const OffenceRule& rule);

struct PursuitSideState {
    AiDriveTarget* target = nullptr;
    AiTargetPlanner* planner = nullptr;
    float total = 0.0f, vehicleHeat = 0.0f, personHeat = 0.0f, violenceHeat = 0.0f;
    uint16_t wantedTicks = 0, fleeThreshold = 3200, lostSight = 0;
    uint8_t pinned = 0, seen = 0, near = 0, pursued = 0, raised = 0, identified = 0, seenChanging = 0;
};

struct PursuitRecord {
    uint32_t key = 0;
    AiEntity* entity = nullptr;
    PursuitSideState side[2];
    OffenceEntry traffic[kTrafficOffenceRows];
    OffenceEntry violence[kViolenceOffenceRows];
    int32_t fastRoad = 1;
    uint8_t onFoot = 0, takeOver = 0, laneLatch = 1, boat = 0, wrongWay = 0;
    uint16_t contactCooldown = 0;
    VehicleEntityBase* Vehicle() const;
};

// A positioned stand-in that a virtual unit's driver moves along the roads.
class PursuitWaypoint : public AiPositionedObject, public AiPlaceable {
public:
    void GetPosition(Vec4* out) override { *out = position; }
    void GetMatrix(Mat44* out) override;
    float GetHeading() override { return heading; }
    // The normalised velocity (the velocity itself when almost zero).
    void GetDirection(Vec4* out) override;
    float GetSpeed() const;
    void SetPosition(const Vec4& p) override { position = p; }
    void SetVelocity(const Vec4& v) override { velocity = v; }
    void SetHeading(float h) override { heading = h; }

    Vec4 position{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 velocity{0.0f, 0.0f, 0.0f, 0.0f};
    float heading = 0.0f;
};

struct UnitCar;

struct PursuitUnit {
    enum State : int32_t { kDriving = 0, kPassenger = 1, kOnFoot = 2, kDead = 3, kNew = 5 };
    AiVehicleEntry* entry = nullptr;
    Character* character = nullptr;
    PursuitWaypoint* waypoint = nullptr;  // while virtual
    UnitCar* car = nullptr;
    VehicleEntityBase* adopted = nullptr;  // the vehicle an adopted unit controls
    int32_t state = kNew, role = 3;
    uint16_t abandon = 2400;
    uint8_t fresh = 1, boarding = 0, outOfCar = 0, radarHidden = 0;
    bool Virtual() const { return waypoint != nullptr; }
};

struct UnitCar : public VehicleHolder {
    VehicleEntityBase* vehicle = nullptr;
    PursuitUnit* driver = nullptr;
    PursuitUnit* passenger = nullptr;
    uint8_t active = 1, claimed = 0;
    bool IsActive() override { return true; }
};

class PursuitSystem;

class PursuitSide {
public:
    static constexpr int kMaxUnits = 10, kMaxCars = 5, kMaxWaypoints = 10, kListCapacity = 5;
    enum List : int32_t { kOfficerModels = 0, kCarModels = 1, kSecondCarModels = 2, kColours = 3, kWeapons = 4 };

    struct ValueList {
        uint32_t values[kListCapacity] = {};
        int32_t count = 0;
        bool Add(uint32_t v);
        void RemoveAll(uint32_t v);
        bool Has(uint32_t v) const;
    };

    PursuitSide();
    ~PursuitSide();
    PursuitSide(const PursuitSide&) = delete;
    PursuitSide& operator=(const PursuitSide&) = delete;

    void Configure(PursuitSystem* owner, int32_t category, float rate, uint8_t limit, float damageScale,
                   int32_t side, bool closeQuarters);
    void SetSpawnRate(float rate);
    void ShortenSpawnWait();
    void SetRings(float nearRing, float farRing);

    // ---- Units (their pieces come from the system's world) ----
    VehicleEntityBase* SpawnUnitVehicle(const Vec4& position, float heading, const Vec4& velocity);
    void DespawnUnitVehicle(VehicleEntityBase* vehicle);
    PursuitUnit* SpawnOfficer(const Vec4& position, float heading);
    UnitCar* SpawnEmptyUnitCar(const Vec4& position, float heading);
    UnitCar* SpawnUnitCar(const Vec4& position, float heading);
    bool SeatOfficer(UnitCar* car, bool passenger);
    bool Adopt(VehicleEntityBase* vehicle);
    bool ReleaseAdopted(uint32_t vehicleKey);
    // The population's foot units: an adopted unit on foot for the character, and back.
    bool AdoptCharacter(Character* character);
    bool ReleaseAdoptedCharacter(Character* character);
    void ReleaseDriver(PursuitUnit* unit);
    void RemoveUnit(PursuitUnit* unit);
    void RemoveUnitCar(UnitCar* car);
    void RemoveUnclaimedCars();
    void RemoveAllUnits();
    void ReleaseAllAdopted();
    void SetRole(PursuitUnit* unit, int32_t role);
    // The officer leaves its car: its context is asked out, its out-of-car flag set.
    void GetOut(PursuitUnit* unit);
    // Control-context events of a unit: 1 boarding (b 0 driver), 3 left, 4 entered (b seat; a 2: an
    // exit called off before the seat was left), 5 ended.
    void OnUnitEvent(PursuitUnit* unit, int32_t kind, int32_t a, VehicleEntityBase* vehicle, int32_t b);
    // Per-tick maintenance: out-of-range units, dead units, unit cars.
    void Maintain();
    // A vehicle is about to go (still whole), whoever removes it: an adopted unit of it is
    // released; a unit car of it goes as a despawned one does, its officers staying on foot.
    void ForgetVehicle(VehicleEntityBase* vehicle);
    void Virtualise(UnitCar* car);
    // Spawns the car's vehicle again and seats its officers; false when it stays virtual, or
    // when its driver could not be seated (the car and its units are then removed: car freed).
    bool Rematerialise(UnitCar* car);

    // Unit j of the side (spawned first, then adopted), or null.
    PursuitUnit* UnitAt(int32_t j) const;
    int32_t UnitTotal() const { return spawnedCount + adoptedCount; }
    UnitCar* CarOf(VehicleEntityBase* vehicle) const;
    bool IsUnitVehicle(VehicleEntityBase* vehicle) const;
    PursuitUnit* UnitOfCharacter(Character* c) const;
    // The unit's position and facing (0, 0, 0, 1) each when it has neither.
    void UnitPose(const PursuitUnit* unit, Vec4* position, Vec4* facing) const;
    VehicleEntityBase* UnitVehicle(const PursuitUnit* unit) const;

    PursuitSystem* owner = nullptr;
    PursuitUnit* spawned[kMaxUnits] = {};
    int32_t spawnedCount = 0;
    PursuitUnit* adoptedUnits[kMaxUnits] = {};
    int32_t adoptedCount = 0;
    UnitCar* cars[kMaxCars] = {};
    int32_t carCount = 0;
    int32_t waypointCount = 0;
    uint8_t spawnedVehicles = 0;
    ValueList lists[5];
    int32_t category = 0;
    float spawnRate = 0.0f;
    uint8_t unitLimit = 0;
    float damageScale = 0.8f;
    uint32_t spawnInterval = 1, spawnTimer = 1;
    LaggedFibRng rng;
    float pursuitRadius = 400.0f, retireRadius = 430.0f, nearRing = 180.0f, farRing = 200.0f;
    int32_t sideNumber = 0;

private:
    // A random entry of a non-empty list (the only one directly).
    uint32_t Pick(const ValueList& list);
    // Side 1 takes a model from its officer list (false when empty); side 0 leaves it to the population.
    bool PickOfficerModel(int32_t* model);
    // The officer's weapon, entry and unit; the character goes back when they cannot be made.
    PursuitUnit* MakeOfficerUnit(Character* c);
    PursuitUnit* NewUnit(AiVehicleEntry* entry);
    void Unlink(PursuitUnit* unit);
    void DropFromLists(PursuitUnit* unit);
    void ReleaseAdoptedAt(int32_t index);
    PursuitWaypoint* NewWaypoint(const Vec4& position, const Vec4& velocity, float heading);
    void FreeWaypoint(PursuitWaypoint* waypoint);
    bool InRange(const Vec4& p, float radius) const;
};

// One row of the demand table: an entity's target and the weights of the candidate units.
struct UnitDemand {
    AiDriveTarget* target = nullptr;
    float heat = 0.0f;
    uint8_t boat = 0, touched = 1, toAssign = 0, wanted = 0, received = 0;
    float weights[20] = {};
};

class PursuitSystem : public VehicleProvider, public AiEntityListener, public PursuitOfficerEvents {
public:
    static constexpr int kMaxRecords = 10;
    static constexpr int kMaxRemembered = 10;
    static constexpr int kDemandRows = 11;
    static constexpr int kCandidates = 20;
    static constexpr uint32_t kSeed = 123435;
    static constexpr int32_t kBoatDynamicsType = 278;
    enum Sighting : int32_t { kSightingWaits = 0, kSightingSent = 1, kNoSighting = 2 };

    // Built over the world (kept by the system when owned); null: a world without services.
    explicit PursuitSystem(PursuitWorld* world = nullptr, bool ownsWorld = false);
    ~PursuitSystem() override;

    // ---- Entity list ----
    uint32_t Count() override;
    VehicleEntityBase* Get(uint32_t index) override;
    // A unit car's vehicle: its controller (the driving officer's occupant control), null while
    // nobody drives it; null for any other vehicle.
    VehicleHolder* FindByKey(VehicleEntityBase* vehicle) override;
    void Release(void* word) override;
    void Remove(void* address) override;
    void ClaimVehicle(VehicleEntityBase* vehicle);
    void ReleaseClaim(VehicleEntityBase* const* reference);

    // ---- Operations ----
    void SetSideRates(uint8_t rate0, uint8_t rate1, float scale0, float scale1);
    void Update();
    void ForgetRememberedHeat(uint32_t vehicleKey);
    bool RegisterVehicle(AiEntity* entity, float heat0, float heat1, uint16_t ticks0, uint16_t ticks1, uint8_t pinned);
    bool UnregisterVehicle(uint32_t key);
    bool Reset();
    bool IsRegistered(uint32_t key) const { return IndexOf(key) >= 0; }
    int32_t IndexOf(uint32_t key) const;
    int32_t RegisteredCount() const { return count_; }
    uint32_t KeyAt(int32_t index) const;
    VehicleEntityBase* VehicleOf(uint32_t key) const;
    bool IsPursued(uint32_t key, int32_t side) const;
    float GetPoliceHeat(uint32_t key) const { return GetHeat(key, 0); }
    float GetSide1Heat(uint32_t key) const { return GetHeat(key, 1); }
    float GetHeat(uint32_t key, int32_t side) const;
    void SetHeat(uint32_t key, float value, int32_t side);
    uint16_t GetPoliceWantedTicks(uint32_t key) const;
    void SetPoliceWantedTicks(uint32_t key, uint16_t ticks);
    uint16_t GetSide1WantedTicks(uint32_t key) const;
    void SetSide1WantedTicks(uint32_t key, uint16_t ticks);
    bool TestTargetFlags(uint32_t key, uint8_t bits, int32_t side) const;
    void SetTargetFlags(uint32_t key, uint8_t on, uint8_t bits, int32_t side);
    PursuitUnit* SpawnOfficer(const Vec4& position, float heading, int32_t side);
    void ClearSide(int32_t side);
    // A vehicle is about to go (still whole): both sides let go of it.
    void OnVehicleRemoving(VehicleEntityBase* vehicle);
    int32_t UnitCount() const;
    bool AdoptUnitVehicle(VehicleEntityBase* vehicle, int32_t side);
    bool ReleaseUnitVehicle(uint32_t vehicleKey, int32_t side);
    bool AdoptUnitCharacter(Character* character, int32_t side);
    bool ReleaseUnitCharacter(Character* character, int32_t side);
    float GetSpawnRate(int32_t side) const { return Side(side) ? Side(side)->spawnRate : 0.0f; }
    void SetSpawnRate(float rate, int32_t side);
    void SetSpawnRateByte(uint8_t rate, int32_t side) { SetSpawnRate(static_cast<float>(rate), side); }
    uint8_t GetUnitLimit(int32_t side) const { return Side(side) ? Side(side)->unitLimit : 0; }
    void SetUnitLimit(uint8_t limit, int32_t side);
    float GetUnitDamageScale(int32_t side) const { return Side(side) ? Side(side)->damageScale : 0.0f; }
    void SetUnitDamageScale(float value, int32_t side);
    bool AddUnitModel(uint32_t model, int32_t side, bool second);
    void RemoveUnitModel(uint32_t model, int32_t side, bool second);
    void ClearUnitModels(int32_t side, bool second);
    bool AddToList(int32_t list, uint32_t value, int32_t side);
    void RemoveFromList(int32_t list, uint32_t value, int32_t side);
    void ClearList(int32_t list, int32_t side);
    int32_t IsAlert() const { return alert_; }
    void AddRadarBlips();

    // ---- Reports ----
    void OnVehicleContact(VehicleEntityBase* a, VehicleEntityBase* b, const Vec4& impulse);
    void OnWorldContact(VehicleEntityBase* vehicle, const Vec4& impulse);
    void OnCharacterStruck(VehicleEntityBase* vehicle, Character* character);
    void OnShotFired(uint32_t shooterKey);
    void OnShotHit(uint32_t shooterKey);
    void OnCharacterShot(uint32_t shooterKey, Character* victim);
    void OnExplosion(uint32_t instigatorKey);
    void OnStruckByUnitCar(uint32_t key, PhysBody* body);
    void OnNearMiss(const Vec4& point);
    void OnWitnessFled(uint32_t key);
    void ReportSighting(const Vec4& position);
    // The entity listener: 1 take-over flag (b), 3 left its vehicle, 4 entered one (b detail), 5 heat cleared.
    void OnAiEntityEvent(int32_t event) override { OnEntityEvent(event, 0, nullptr, 0); }
    void OnEntityEvent(int32_t kind, int32_t a, AiEntity* entity, int32_t b) override;
    // An officer's control event goes to its side's unit (nothing for a character no side holds).
    void OnOfficerEvent(Character* character, int32_t kind, int32_t a, VehicleEntityBase* vehicle,
                        int32_t b) override;

    // The key of the record whose entity is the character (on foot or driving); false when none.
    bool KeyOfCharacter(Character* character, uint32_t* key) const;
    // The key of the record whose entity drives the vehicle; false when none.
    bool KeyOfVehicle(VehicleEntityBase* vehicle, uint32_t* key) const;

    // ---- What tests and the HUD read ----
    const PursuitRecord* Record(int32_t index) const { return index >= 0 && index < count_ ? &records_[index] : nullptr; }
    PursuitRecord* FindRecord(uint32_t key);
    PursuitSide* Side(int32_t side) { return side == 0 || side == 1 ? &sides_[side] : nullptr; }
    const PursuitSide* Side(int32_t side) const { return side == 0 || side == 1 ? &sides_[side] : nullptr; }
    PoliceRadio& Radio() { return radio_; }
    const UnitDemand& Demand(int32_t row) const { return demand_[row]; }
    int32_t SightingState() const { return sightingState_; }
    const AiDriveTarget& SightingTarget() const;
    bool CloseQuarters() const { return closeQuarters_ != 0; }
    bool PoliceOff() const { return policeOff_ != 0; }
    uint8_t DriverBudget() const { return driverBudget_; }
    int32_t CurrentSide() const { return currentSide_; }
    int32_t Countdown() const { return countdown_; }
    bool HighWeapons() const { return highWeapons_ != 0; }
    bool HasPlayerRecord() const { return hasPlayer_ != 0; }
    // The player's heat on a side (0, 1); 0 without a player record.
    float PlayerHeat(int32_t side) const { return hasPlayer_ ? GetHeat(playerKey_, side) : 0.0f; }
    // The remembered vehicle heat of the key, or -1.
    float RememberedHeat(uint32_t vehicleKey) const;
    PursuitWorld& World() { return *world_; }
    // Sets the slow-update countdown (tests).
    void SetCountdown(int32_t value) { countdown_ = value; }
    void SetAlert(int32_t value) { alert_ = value; }

    // The key a vehicle is remembered and released by (its address folded to 32 bits).
    static uint32_t VehicleKeyOf(const VehicleEntityBase* vehicle) {
        const auto bits = reinterpret_cast<uintptr_t>(vehicle);
        return static_cast<uint32_t>(bits ^ (static_cast<uint64_t>(bits) >> 32));
    }
    // The radio and radar ports of the running game (app/ installs them).
    static void InstallPorts(PoliceRadioPort* radio, PursuitRadarPort* radar);
    static PoliceRadioPort* InstalledRadio();
    static PursuitRadarPort* InstalledRadar();
    // The live system (the one in slot 60), or null.
    static PursuitSystem* Live();

    // The slow-update steps of a side (public for tests).
    void RangeAndHeadingStep(int32_t side);
    void VisibilityStep(int32_t side);
    void AssignmentStep(int32_t side);
    void SpawnStep(int32_t side);

private:
    friend class PursuitSide;
    int32_t FindIndex(uint32_t key) const;
    PursuitRecord* PlayerRecord();
    // A record of the player's key registered before the key was known becomes the player record.
    void SyncPlayerRecord();
    bool IsPlayerRecord(const PursuitRecord& r) const { return hasPlayer_ && r.key == playerKey_; }
    bool Qualifies(const PursuitRecord& r) const { return r.side[0].seen || r.side[0].near; }
    PursuitRecord* QualifyingRecordOfVehicle(VehicleEntityBase* vehicle);
    void RaiseTraffic(PursuitRecord& r, int32_t row) { r.traffic[row].event = 1; }
    void RaiseViolence(PursuitRecord& r, int32_t row) { r.violence[row].event = 1; }
    void RunRules(PursuitRecord& r);
    void RunEntry(PursuitRecord& r, OffenceEntry& e, const OffenceRule& rule, bool violence);
    void RaiseNow(PursuitRecord& r, const OffenceRule& rule, bool violence);
    void CountRecord(PursuitRecord& r);
    void Detect(PursuitRecord& r);
    void TotalHeat(PursuitRecord& r, int32_t side);
    void UnregisterAt(int32_t index, bool onlySetPlanners);
    bool Remember(uint32_t vehicleKey, float heat);
    void ClearDemand();
    bool IsSideZeroUnitVehicle(VehicleEntityBase* v) const { return sides_[0].IsUnitVehicle(v); }
    bool UnitDriven(VehicleEntityBase* v) const;
    float TargetSpeed(const AiDriveTarget* target) const;
    bool TargetPose(const AiDriveTarget* target, Vec4* position, Vec4* direction) const;
    PoliceRadioPort* RadioPort() const;
    // The vehicle of an entity target, or null.
    VehicleEntityBase* TargetVehicle(const AiDriveTarget* target) const;
    // An assigned driving unit near its target, or in a stopped wreck, sends an officer out.
    void ArrivalStep(PursuitSide& side, PursuitUnit* unit, const AiDriveTarget* target, bool firstRow);
    // A driver on foot goes back to its car once the target drives away or is far.
    void ReturnToCarStep(PursuitSide& side, PursuitUnit* unit, const AiDriveTarget* target);

    PursuitWorld* world_;
    bool ownsWorld_ = false;
    PursuitRecord records_[kMaxRecords];
    int32_t count_ = 0;
    uint32_t playerKey_ = 0;
    uint8_t hasPlayer_ = 0;
    struct Remembered {
        uint32_t key;
        float heat;
    };
    Remembered remembered_[kMaxRemembered] = {};
    int32_t rememberedCount_ = 0;
    AiDriveTarget* sightingTarget_ = nullptr;
    int32_t sightingState_ = kNoSighting;
    uint8_t pursuitRunning_ = 0;
    int32_t alert_ = 0;
    int32_t countdown_ = 0;
    uint8_t currentSide_ = 0;
    PursuitSide sides_[2];
    PoliceRadio radio_;
    UnitDemand demand_[kDemandRows];
    PursuitUnit* candidates_[kCandidates] = {};
    LaggedFibRng rng_;
    float smoothX_ = 0.0f, smoothZ_ = 0.0f;
    uint8_t headingCountdown_ = 0;
    Vec4 lastSample_{0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t highWeapons_ = 0, policeOff_ = 0, driverBudget_ = 2, closeQuarters_ = 0;
};
