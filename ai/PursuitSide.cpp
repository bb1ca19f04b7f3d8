/*
 * Keeps one side's officers and cars, from spawning or adoption to removal. Units sit in two
 * arrays, those made here and those adopted from outside, while cars have their own array, and a
 * unit and its car point at each other. Removal therefore unlinks both ways, shifts the arrays and
 * clears the owner's candidate list before deleting. Maintain uses distance from the streamed
 * region to swap a car's vehicle for waypoints and back, or to retire it. OnUnitEvent moves a unit
 * between driving, riding and walking as its officer reports. Configure must run first, because
 * nearly all of this reaches the world through the owner.
 */
#include <cmath>

#include "ai/AiDriverManagerService.h"
#include "ai/PursuitSystem.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/WholeNumber.h"
#include "session/AiDriverManager.h"
#include "traffic/TrafficAccess.h"
#include "vehicles/VehicleEntityBase.h"

namespace {
// The entry comes from the object factory and may be null. Whoever receives it must hand it back
// through FreePursuitEntry, or put it in a unit whose removal does so.
AiVehicleEntry* NewPursuitEntry(int32_t side) {
    auto* entry = static_cast<AiVehicleEntry*>(ObjectFactory::Create(ObjectId::AiVehicleEntry));
    if (entry != nullptr) entry->group = side;
    return entry;
}

void FreePursuitEntry(AiVehicleEntry* entry) {
    if (entry != nullptr) DestroyPooled(static_cast<RootObject*>(entry));
}

// PursuitSystem writes 1 to the same four channels when a side 0 driver gets a target, and
// ReleaseDriver writes 0 here. The range 80 to 83 has to stay equal in those places, or a channel
// would stay set.
void SetPursuitChannels(VehicleEntityBase* v, int32_t value) {
    for (int32_t ch = 80; ch <= 83; ++ch) v->SetControl(ch, value, 0);
}
}  // namespace

// A full list refuses the value. Duplicates are kept, and they raise the odds in Pick: with 9, 9,
// 57 the value 9 comes up about two times in three.
bool PursuitSide::ValueList::Add(uint32_t v) {
    if (count >= kListCapacity) return false;
    values[count++] = v;
    return true;
}

// Compacts in place. The write index cannot pass the read index, so no unread value is lost:
// removing 1 from 1, 4, 1 leaves 4 and a count of 1.
void PursuitSide::ValueList::RemoveAll(uint32_t v) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (values[i] != v) values[kept++] = values[i];
    count = kept;
}

bool PursuitSide::ValueList::Has(uint32_t v) const {
    for (int32_t i = 0; i < count; ++i)
        if (values[i] == v) return true;
    return false;
}

PursuitSide::PursuitSide() { rng.Seed(LaggedFibRng::kFactorySeed); }

// These calls reach the world through the owner. The system's destructor empties the arrays before
// it may delete that world, so they find nothing left to do when the side dies with its system.
PursuitSide::~PursuitSide() {
    RemoveUnclaimedCars();
    RemoveAllUnits();
    ReleaseAllAdopted();
}

// The limit is cut to 5, as in SetUnitLimit. The rings of 180 and 200 are starting values, which
// SetRings replaces once the streamed region is known; the pursuit and retire radii stay as chosen
// here.
void PursuitSide::Configure(PursuitSystem* system, int32_t officerCategory, float rate, uint8_t limit,
                            float unitDamageScale, int32_t side, bool closeQuarters) {
    owner = system;
    category = officerCategory;
    unitLimit = limit > 5 ? 5 : limit;
    damageScale = unitDamageScale;
    sideNumber = side;
    spawnedVehicles = 0;
    pursuitRadius = closeQuarters ? 130.0f : 400.0f;
    retireRadius = closeQuarters ? 150.0f : 430.0f;
    nearRing = 180.0f;
    farRing = 200.0f;
    SetSpawnRate(rate);
}

// The rate becomes a wait of 1440 / rate ticks: 0.5 gives 2880 and 2 gives 720. A rate of 0 stores
// an interval of 1, but SpawnStep returns early on it, so nothing spawns. The running wait starts
// over.
void PursuitSide::SetSpawnRate(float rate) {
    uint32_t interval = 1u;
    // A rate whose interval is no whole tick count (negative, too small, NaN) changes nothing.
    if (rate != 0.0f && !WholePart(1440.0f / rate, &interval)) return;
    spawnRate = rate;
    spawnInterval = spawnTimer = interval;
}

// Draws a wait of 360 to 719 ticks and takes it only if it is shorter, so calling this often
// cannot push a spawn back: a timer at 100 stays at 100.
void PursuitSide::ShortenSpawnWait() {
    const uint32_t wait = 360u + rng.Next() % 360u;
    if (wait < spawnTimer) spawnTimer = wait;
}

void PursuitSide::SetRings(float nearRadius, float farRadius) {
    nearRing = nearRadius;
    farRing = farRadius;
}

bool PursuitSide::InRange(const Vec4& p, float radius) const {
    return owner->world_->IsNearStreamRegion(p.x, p.z, radius);
}

// One index covers both arrays, spawned units first. With 3 spawned and 2 adopted, index 4 is the
// second adopted unit and 5 is null. Removing a unit shifts the indices after it.
PursuitUnit* PursuitSide::UnitAt(int32_t j) const {
    if (j < 0) return nullptr;
    if (j < spawnedCount) return spawned[j];
    j -= spawnedCount;
    return j < adoptedCount ? adoptedUnits[j] : nullptr;
}

UnitCar* PursuitSide::CarOf(VehicleEntityBase* vehicle) const {
    // A car held as waypoints has a null vehicle, so without this test a null argument would match
    // it.
    if (vehicle == nullptr) return nullptr;
    for (int32_t i = 0; i < carCount; ++i)
        if (cars[i]->vehicle == vehicle) return cars[i];
    return nullptr;
}

// An officer on foot may still hold its car pointer, yet gets null here, because the car counts
// only while the state is driving or riding. Code that needs the vehicle of a leaving driver must
// ask before changing the state.
VehicleEntityBase* PursuitSide::UnitVehicle(const PursuitUnit* u) const {
    if (u == nullptr || u->Virtual()) return nullptr;
    if (u->adopted != nullptr) return u->adopted;
    if (u->car != nullptr && (u->state == PursuitUnit::kDriving || u->state == PursuitUnit::kPassenger))
        return u->car->vehicle;
    return nullptr;
}

bool PursuitSide::IsUnitVehicle(VehicleEntityBase* vehicle) const {
    if (vehicle == nullptr) return false;
    for (int32_t j = 0; j < UnitTotal(); ++j) {
        const PursuitUnit* u = UnitAt(j);
        // A spawned car counts only through its driver. Parked with its officer on foot, it is no
        // unit vehicle; an adopted one counts in any state.
        if (u->state == PursuitUnit::kDriving && UnitVehicle(u) == vehicle) return true;
        if (u->adopted == vehicle) return true;
    }
    return false;
}

PursuitUnit* PursuitSide::UnitOfCharacter(Character* c) const {
    if (c == nullptr) return nullptr;
    for (int32_t j = 0; j < UnitTotal(); ++j)
        if (UnitAt(j)->character == c) return UnitAt(j);
    return nullptr;
}

void PursuitSide::UnitPose(const PursuitUnit* u, Vec4* position, Vec4* facing) const {
    // The defaults are written first, so a unit with no waypoint, vehicle or character still
    // yields defined values.
    position->Set(0.0f, 0.0f, 0.0f, 1.0f);
    facing->Set(0.0f, 0.0f, 0.0f, 1.0f);
    if (u->Virtual()) {
        u->waypoint->GetPosition(position);
        u->waypoint->GetDirection(facing);
        return;
    }
    if (VehicleEntityBase* v = UnitVehicle(u)) {
        v->GetPosition(position);
        v->GetDirection(facing);
        return;
    }
    if (u->character != nullptr) owner->world_->CharacterPose(u->character, position, facing);
}

// ---- Vehicles ----

VehicleEntityBase* PursuitSide::SpawnUnitVehicle(const Vec4& position, float heading, const Vec4& velocity) {
    const ValueList& models = lists[kCarModels];
    if (models.count == 0) return nullptr;
    const uint32_t model = Pick(models);
    int32_t colour = -1;
    if (sideNumber == 1) {
        const ValueList& colours = lists[kColours];
        if (colours.count == 0) return nullptr;
        colour = static_cast<int32_t>(Pick(colours));
    }
    PursuitWorld& world = *owner->world_;
    VehicleEntityBase* v = world.SpawnVehicle(static_cast<int32_t>(model), position, heading, velocity, damageScale, colour);
    if (v == nullptr) return nullptr;
    // The count and the world's traffic counter move together: a unit car takes one from the
    // counter, and DespawnUnitVehicle or ForgetVehicle gives it back. A new way of losing a car
    // must do the same, or the counter drifts.
    ++spawnedVehicles;
    world.SetTrafficCounter(world.TrafficCounter() - 1);
    return v;
}

void PursuitSide::DespawnUnitVehicle(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr) return;
    PursuitWorld& world = *owner->world_;
    world.DespawnVehicle(vehicle);
    if (spawnedVehicles > 0) --spawnedVehicles;
    world.SetTrafficCounter(world.TrafficCounter() + 1);
}

// ---- Units ----

PursuitUnit* PursuitSide::NewUnit(AiVehicleEntry* entry) {
    // The unit takes ownership of the entry and starts on foot; SeatOfficer changes the state
    // afterwards. On a null result the entry is still the caller's to free.
    if (spawnedCount >= kMaxUnits) return nullptr;
    auto* unit = new PursuitUnit();
    unit->entry = entry;
    unit->state = PursuitUnit::kOnFoot;
    spawned[spawnedCount++] = unit;
    return unit;
}

// The role is kept even when there is no character to take a personality, as with an adopted
// vehicle. Rematerialise calls this again once a new character sits in the seat.
void PursuitSide::SetRole(PursuitUnit* unit, int32_t role) {
    unit->role = role;
    if (unit->character == nullptr) return;
    if (sideNumber == 0) owner->world_->AssignPersonality(unit->character, true, role == 0 ? 3 : 4);
    else owner->world_->AssignPersonality(unit->character, false, role == 0 ? 1 : role == 1 ? 2 : 0);
}

// The list must not be empty, since the remainder would divide by zero; callers test the count
// first. A single value is returned without using up a random number.
uint32_t PursuitSide::Pick(const ValueList& list) {
    return list.values[list.count == 1 ? 0 : rng.Next() % static_cast<uint32_t>(list.count)];
}

bool PursuitSide::PickOfficerModel(int32_t* model) {
    *model = 0;
    // Side 0 passes model 0 on to the world and cannot fail here. Side 1 needs its own list, and
    // an empty one stops the officer from being made.
    if (sideNumber != 1) return true;
    if (lists[kOfficerModels].count == 0) return false;
    *model = static_cast<int32_t>(Pick(lists[kOfficerModels]));
    return true;
}

// Takes charge of the character. If no entry or unit can be had, both the entry and the officer
// are given back here, so callers need only return.
PursuitUnit* PursuitSide::MakeOfficerUnit(Character* c) {
    PursuitWorld& world = *owner->world_;
    if (lists[kWeapons].count > 0) world.GiveWeapon(c, static_cast<int32_t>(Pick(lists[kWeapons])));
    AiVehicleEntry* entry = NewPursuitEntry(sideNumber);
    PursuitUnit* unit = entry != nullptr ? NewUnit(entry) : nullptr;
    if (unit == nullptr) {
        FreePursuitEntry(entry);
        world.ReleaseOfficer(c);
        return nullptr;
    }
    unit->character = c;
    return unit;
}

PursuitUnit* PursuitSide::SpawnOfficer(const Vec4& position, float heading) {
    int32_t model = 0;
    if (!PickOfficerModel(&model) || spawnedCount >= kMaxUnits) return nullptr;
    Character* c = owner->world_->SpawnOfficer(sideNumber, category, model, position, heading);
    PursuitUnit* unit = c != nullptr ? MakeOfficerUnit(c) : nullptr;
    if (unit == nullptr) return nullptr;
    SetRole(unit, 1);
    unit->fresh = 1;
    return unit;
}

bool PursuitSide::SeatOfficer(UnitCar* car, bool passenger) {
    int32_t model = 0;
    if (car == nullptr || car->vehicle == nullptr || spawnedCount >= kMaxUnits || !PickOfficerModel(&model))
        return false;
    Character* c = owner->world_->SeatOfficer(sideNumber, category, model, car->vehicle, passenger);
    PursuitUnit* unit = c != nullptr ? MakeOfficerUnit(c) : nullptr;
    if (unit == nullptr) return false;
    AiVehicleEntry* entry = unit->entry;
    unit->car = car;
    entry->vehicle = car->vehicle;
    if (passenger) {
        unit->state = PursuitUnit::kPassenger;
        SetRole(unit, 1);
        car->passenger = unit;
    } else {
        unit->state = PursuitUnit::kDriving;
        SetRole(unit, 0);
        car->driver = unit;
        // Only the driver's entry goes to the driver manager, and by then it already names the
        // vehicle. A passenger's entry holds the vehicle but is not registered.
        if (AiDriverManagerService* m = AiDriverManagerService::Live()) m->RegisterEntry(entry, sideNumber);
    }
    return true;
}

UnitCar* PursuitSide::SpawnEmptyUnitCar(const Vec4& position, float heading) {
    if (carCount >= kMaxCars) return nullptr;
    VehicleEntityBase* v = SpawnUnitVehicle(position, heading, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    if (v == nullptr) return nullptr;
    auto* car = new UnitCar();
    car->vehicle = v;
    cars[carCount++] = car;
    return car;
}

UnitCar* PursuitSide::SpawnUnitCar(const Vec4& position, float heading) {
    UnitCar* car = SpawnEmptyUnitCar(position, heading);
    if (car == nullptr) return nullptr;
    // A car must have a driver, so it is removed again without one. The passenger is optional, and
    // a failure to seat one is ignored.
    if (!SeatOfficer(car, false)) {
        RemoveUnitCar(car);
        return nullptr;
    }
    SeatOfficer(car, true);
    return car;
}

// Nothing here takes ownership of the vehicle: releasing the unit frees only the unit and its
// entry. The state is on foot although there is a vehicle, which works because UnitVehicle looks
// at the adopted pointer first.
bool PursuitSide::Adopt(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr || adoptedCount >= kMaxUnits) return false;
    AiVehicleEntry* entry = NewPursuitEntry(sideNumber);
    if (entry == nullptr) return false;
    entry->vehicle = vehicle;
    auto* unit = new PursuitUnit();
    unit->entry = entry;
    unit->adopted = vehicle;
    unit->state = PursuitUnit::kOnFoot;
    unit->role = 1;
    unit->fresh = 1;
    adoptedUnits[adoptedCount++] = unit;
    return true;
}

bool PursuitSide::AdoptCharacter(Character* character) {
    if (character == nullptr || adoptedCount >= kMaxUnits || UnitOfCharacter(character) != nullptr) return false;
    AiVehicleEntry* entry = NewPursuitEntry(sideNumber);
    if (entry == nullptr) return false;
    auto* unit = new PursuitUnit();
    unit->entry = entry;
    unit->character = character;
    unit->state = PursuitUnit::kOnFoot;
    unit->fresh = 1;
    adoptedUnits[adoptedCount++] = unit;
    SetRole(unit, 1);
    return true;
}

// The owner's candidate list may still name this unit between the slow steps, so it is cleared
// before the delete. The adopted vehicle or character itself is left as it is.
void PursuitSide::ReleaseAdoptedAt(int32_t i) {
    PursuitUnit* u = adoptedUnits[i];
    if (AiDriverManagerService* m = AiDriverManagerService::Live()) m->UnregisterEntry(u->entry, sideNumber);
    for (int32_t j = i + 1; j < adoptedCount; ++j) adoptedUnits[j - 1] = adoptedUnits[j];
    adoptedUnits[--adoptedCount] = nullptr;
    if (owner != nullptr)
        for (PursuitUnit*& c : owner->candidates_)
            if (c == u) c = nullptr;
    FreePursuitEntry(u->entry);
    delete u;
}

bool PursuitSide::ReleaseAdopted(uint32_t vehicleKey) {
    for (int32_t i = 0; i < adoptedCount; ++i)
        if (adoptedUnits[i]->adopted != nullptr && PursuitSystem::VehicleKeyOf(adoptedUnits[i]->adopted) == vehicleKey) {
            ReleaseAdoptedAt(i);
            return true;
        }
    return false;
}

bool PursuitSide::ReleaseAdoptedCharacter(Character* character) {
    for (int32_t i = 0; i < adoptedCount; ++i)
        if (character != nullptr && adoptedUnits[i]->character == character) {
            ReleaseAdoptedAt(i);
            return true;
        }
    return false;
}

// Call this while the unit's state is still driving. For a spawned unit UnitVehicle answers null
// afterwards, and the vehicle would stay tracked with its pursuit channels set.
void PursuitSide::ReleaseDriver(PursuitUnit* unit) {
    AiDriverManagerService* m = AiDriverManagerService::Live();
    if (m != nullptr) m->SetTarget(unit->entry, nullptr, sideNumber);
    if (VehicleEntityBase* v = UnitVehicle(unit)) {
        owner->world_->TrackVehicle(v, false);
        if (sideNumber == 0) SetPursuitChannels(v, 0);
    }
    if (m != nullptr) m->UnregisterEntry(unit->entry, sideNumber);
}

void PursuitSide::Unlink(PursuitUnit* unit) {
    UnitCar* car = unit->car;
    if (car == nullptr) return;
    if (car->driver == unit) {
        // An officer who has got out remains the car's driver on record, so the state decides
        // whether there is a driver to release.
        if (unit->state == PursuitUnit::kDriving) ReleaseDriver(unit);
        car->driver = nullptr;
    }
    if (car->passenger == unit) car->passenger = nullptr;
    unit->car = nullptr;
}

void PursuitSide::DropFromLists(PursuitUnit* unit) {
    for (int32_t i = 0; i < spawnedCount; ++i) {
        if (spawned[i] != unit) continue;
        for (int32_t j = i + 1; j < spawnedCount; ++j) spawned[j - 1] = spawned[j];
        spawned[--spawnedCount] = nullptr;
        break;
    }
    if (owner != nullptr)
        for (PursuitUnit*& c : owner->candidates_)
            if (c == unit) c = nullptr;
}

// Unlinking comes first because it needs the unit's car and state. A unit holds either a waypoint
// or a character, since Virtualise gives the character back when it makes the waypoint; that is
// why only one of the two is released.
void PursuitSide::RemoveUnit(PursuitUnit* unit) {
    if (unit == nullptr) return;
    Unlink(unit);
    DropFromLists(unit);
    if (AiDriverManagerService* m = AiDriverManagerService::Live()) m->UnregisterEntry(unit->entry, sideNumber);
    if (unit->waypoint != nullptr) FreeWaypoint(unit->waypoint);
    else if (unit->character != nullptr) owner->world_->ReleaseOfficer(unit->character);
    FreePursuitEntry(unit->entry);
    delete unit;
}

void PursuitSide::RemoveUnitCar(UnitCar* car) {
    if (car == nullptr) return;
    RemoveUnit(car->driver);
    RemoveUnit(car->passenger);
    for (int32_t i = 0; i < carCount; ++i) {
        if (cars[i] != car) continue;
        for (int32_t j = i + 1; j < carCount; ++j) cars[j - 1] = cars[j];
        cars[--carCount] = nullptr;
        break;
    }
    // Other units may still point at the car without being its driver or passenger. They are cut
    // loose here, or they would keep a pointer to freed memory.
    for (int32_t j = 0; j < spawnedCount; ++j)
        if (spawned[j]->car == car) spawned[j]->car = nullptr;
    if (car->vehicle != nullptr) {
        owner->world_->TrackVehicle(car->vehicle, false);
        DespawnUnitVehicle(car->vehicle);
    }
    delete car;
}

void PursuitSide::RemoveUnclaimedCars() {
    // Runs backwards because removal shifts the later cars down; a forward loop would skip the one
    // after each removed car.
    for (int32_t i = carCount - 1; i >= 0; --i)
        if (!cars[i]->claimed) RemoveUnitCar(cars[i]);
}

void PursuitSide::RemoveAllUnits() {
    while (spawnedCount > 0) RemoveUnit(spawned[spawnedCount - 1]);
}

void PursuitSide::ReleaseAllAdopted() {
    while (adoptedCount > 0) ReleaseAdoptedAt(adoptedCount - 1);
}

// ---- Waypoints ----

PursuitWaypoint* PursuitSide::NewWaypoint(const Vec4& position, const Vec4& velocity, float heading) {
    if (waypointCount >= kMaxWaypoints) return nullptr;
    ++waypointCount;
    auto* w = new PursuitWaypoint();
    w->position = position;
    w->velocity = velocity;
    w->heading = heading;
    return w;
}

void PursuitSide::FreeWaypoint(PursuitWaypoint* waypoint) {
    if (waypoint == nullptr) return;
    --waypointCount;
    delete waypoint;
}

void PursuitSide::Virtualise(UnitCar* car) {
    VehicleEntityBase* v = car->vehicle;
    if (v == nullptr) return;
    Vec4 p, vel;
    v->GetPosition(&p);
    v->GetVelocity(&vel);
    const float heading = v->GetHeading();
    PursuitUnit* officers[2] = {car->driver, car->passenger};
    for (int32_t k = 0; k < 2; ++k) {
        PursuitUnit* u = officers[k];
        if (u == nullptr || u->Virtual()) continue;
        PursuitWaypoint* w = NewWaypoint(p, vel, heading);
        // With the waypoints used up, the officer is given up rather than left in a car that is
        // about to lose its vehicle.
        if (w == nullptr) {
            RemoveUnit(u);
            continue;
        }
        AiDriverManagerService* m = AiDriverManagerService::Live();
        // The driver keeps its target while its entry moves over to the waypoint.
        if (m != nullptr && k == 0) m->RemoveDriverOf(u->entry, sideNumber);
        u->waypoint = w;
        u->entry->vehicle = nullptr;
        u->entry->placeable = w;
        if (u->character != nullptr) owner->world_->ReleaseOfficer(u->character);
        u->character = nullptr;
        if (k == 0) {
            if (m != nullptr) m->RegisterEntry(u->entry, sideNumber);
            u->state = PursuitUnit::kDriving;
        } else {
            u->state = PursuitUnit::kPassenger;
        }
    }
    owner->world_->TrackVehicle(v, false);
    // The pointer is cleared before the despawn, so a ForgetVehicle call for this vehicle
    // meanwhile finds no car to delete and does not count it twice.
    car->vehicle = nullptr;
    DespawnUnitVehicle(v);
}

bool PursuitSide::Rematerialise(UnitCar* car) {
    if (car->vehicle != nullptr || car->driver == nullptr || !car->driver->Virtual()) return false;
    const PursuitWaypoint* w = car->driver->waypoint;
    VehicleEntityBase* v = SpawnUnitVehicle(w->position, w->heading, w->velocity);
    // Traffic makes room one car at a time; with nothing left to remove the car stays virtual.
    while (v == nullptr && owner->world_->DespawnFarthestTraffic()) v = SpawnUnitVehicle(w->position, w->heading, w->velocity);
    if (v == nullptr) return false;
    car->vehicle = v;
    owner->world_->TrackVehicle(v, true);
    PursuitUnit* officers[2] = {car->driver, car->passenger};
    for (int32_t k = 0; k < 2; ++k) {
        PursuitUnit* u = officers[k];
        if (u == nullptr || !u->Virtual()) continue;
        // The state survives the time as a waypoint, so it still tells which seat the officer had.
        const bool passenger = u->state == PursuitUnit::kPassenger;
        int32_t model = 0;
        Character* c = PickOfficerModel(&model) ? owner->world_->SeatOfficer(sideNumber, category, model, v, passenger)
                                                : nullptr;
        if (c == nullptr) {
            // No room for the officer (population or officer machines full). Without its driver
            // the car goes, with its units and the driver's entry; a passenger is given up.
            if (k == 0) {
                RemoveUnitCar(car);
                return false;
            }
            RemoveUnit(u);
            continue;
        }
        u->character = c;
        u->entry->vehicle = v;
        u->entry->placeable = nullptr;
        FreeWaypoint(u->waypoint);
        u->waypoint = nullptr;
        // Personality belongs to the character, and this one is new, so the role has to be applied
        // again.
        SetRole(u, passenger ? 1 : 0);
    }
    return true;
}

// This only asks the world. The state changes when the officer's event arrives, and until then
// outOfCar keeps ArrivalStep from asking again.
void PursuitSide::GetOut(PursuitUnit* unit) {
    if (unit == nullptr || unit->character == nullptr) return;
    owner->world_->GetOut(unit->character);
    unit->outOfCar = 1;
}

// ---- Events and maintenance ----

void PursuitSide::OnUnitEvent(PursuitUnit* unit, int32_t kind, int32_t a, VehicleEntityBase* vehicle, int32_t b) {
    if (unit == nullptr) return;
    // A seat event of an exit that was called off: the officer never left, and may be sent out
    // again. Taken as an entry it would register the driver twice and hand its car to traffic
    // a second time.
    if (kind == 4 && a == 2) {
        unit->outOfCar = 0;
        return;
    }
    AiDriverManagerService* m = AiDriverManagerService::Live();
    switch (kind) {
        case 1:
            // The seat is taken when the officer sets off, before it sits. The boarding mark keeps
            // ReturnToCarStep from sending it twice.
            if (UnitCar* car = CarOf(vehicle)) {
                unit->car = car;
                (b == 0 ? car->driver : car->passenger) = unit;
            }
            unit->boarding = 1;
            break;
        case 3:
            if (unit->state == PursuitUnit::kDriving) {
                VehicleEntityBase* v = UnitVehicle(unit);
                ReleaseDriver(unit);
                if (v != nullptr) {
                    TrafficRemoveDriverVehicle(v);
                    v->SetOwnerKind(4);
                    v->SetRecycleFlag(4);
                }
            }
            // A living passenger follows whoever leaves, unless it is the one leaving or is
            // already on its way out.
            if (unit->car != nullptr && unit->car->passenger != nullptr && unit->car->passenger != unit) {
                PursuitUnit* p = unit->car->passenger;
                if (p->character != nullptr && !owner->world_->IsDead(p->character) && !p->outOfCar)
                    owner->world_->GetOut(p->character);
            }
            unit->state = PursuitUnit::kOnFoot;
            unit->boarding = 0;
            break;
        case 4:
            if (b == 1) {
                unit->state = PursuitUnit::kPassenger;
            } else if (b == 0 && vehicle != nullptr) {
                unit->entry->vehicle = vehicle;
                if (m != nullptr) m->RegisterEntry(unit->entry, sideNumber);
                vehicle->SetOwnerKind(5);
                vehicle->SetRecycleFlag(5);
                owner->world_->AdoptIntoTraffic(vehicle);
                unit->state = PursuitUnit::kDriving;
            } else {
                break;
            }
            unit->boarding = 0;
            break;
        case 5:
            unit->entry->vehicle = nullptr;
            // A driver keeps its car after getting out, so ReturnToCarStep can send it back. A
            // passenger lets go of the car for good.
            if (unit->car != nullptr && unit->car->driver != unit) {
                if (unit->car->passenger == unit) unit->car->passenger = nullptr;
                unit->car = nullptr;
            }
            unit->outOfCar = 0;
            // An entry given up on the way to the door ends here too: the officer may be sent
            // back to its car again.
            unit->boarding = 0;
            break;
        default: break;
    }
}

void PursuitSide::Maintain() {
    for (int32_t i = spawnedCount - 1; i >= 0; --i) {
        PursuitUnit* u = spawned[i];
        if (u->car != nullptr) continue;
        Vec4 p, f;
        UnitPose(u, &p, &f);
        if (!InRange(p, farRing)) RemoveUnit(u);
    }
    for (int32_t i = spawnedCount - 1; i >= 0; --i) {
        PursuitUnit* u = spawned[i];
        // A dead unit outside a vehicle counts down one per tick. With 60 left its character is
        // stamped with the game time, and at 0 the unit goes.
        if (u->state != PursuitUnit::kDead || UnitVehicle(u) != nullptr || u->boarding || u->outOfCar) continue;
        if (u->abandon > 0) --u->abandon;
        if (u->abandon == 60 && u->character != nullptr) owner->world_->StampGameTime(u->character);
        if (u->abandon == 0) RemoveUnit(u);
    }
    for (int32_t i = carCount - 1; i >= 0; --i) {
        UnitCar* car = cars[i];
        Vec4 p(0.0f, 0.0f, 0.0f, 1.0f);
        if (car->vehicle != nullptr) car->vehicle->GetPosition(&p);
        else if (car->driver != nullptr && car->driver->Virtual()) car->driver->waypoint->GetPosition(&p);
        if (car->active) {
            if (!InRange(p, retireRadius)) RemoveUnitCar(car);
            continue;
        }
        // With rings of 180 and 200 and a retire radius of 430, a car at 150 gets its vehicle
        // back, at 300 turns into waypoints if its driver lives, and at 500 is removed. Between
        // 180 and 200 nothing changes, which keeps a car on the edge from flipping to and fro.
        if (InRange(p, nearRing)) {
            if (car->vehicle == nullptr) Rematerialise(car);
        } else if (InRange(p, farRing)) {
        } else if (InRange(p, retireRadius)) {
            if (car->vehicle == nullptr) continue;
            if (car->driver != nullptr && car->driver->state != PursuitUnit::kDead) Virtualise(car);
            else RemoveUnitCar(car);
        } else {
            RemoveUnitCar(car);
        }
    }
}

// For a vehicle that something else is removing, so it is not despawned here. The officers survive
// on foot, and the counts are given back as DespawnUnitVehicle would.
void PursuitSide::ForgetVehicle(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr) return;
    for (int32_t i = adoptedCount - 1; i >= 0; --i)
        if (adoptedUnits[i]->adopted == vehicle) ReleaseAdoptedAt(i);
    for (int32_t i = carCount - 1; i >= 0; --i) {
        UnitCar* car = cars[i];
        if (car->vehicle != vehicle) continue;
        for (int32_t j = 0; j < spawnedCount; ++j) {
            PursuitUnit* u = spawned[j];
            if (u->car != car) continue;
            // Unlink must see the old state, because it releases the driver only while the unit is
            // driving.
            Unlink(u);
            if (u->state == PursuitUnit::kDriving || u->state == PursuitUnit::kPassenger) u->state = PursuitUnit::kOnFoot;
            u->boarding = 0;
        }
        for (int32_t j = i + 1; j < carCount; ++j) cars[j - 1] = cars[j];
        cars[--carCount] = nullptr;
        owner->world_->TrackVehicle(vehicle, false);
        if (spawnedVehicles > 0) --spawnedVehicles;
        PursuitWorld& world = *owner->world_;
        world.SetTrafficCounter(world.TrafficCounter() + 1);
        delete car;
    }
    // Entries can name the vehicle without their unit belonging to its car, so the remaining ones
    // are cleared last to leave no stale pointer.
    for (int32_t j = 0; j < UnitTotal(); ++j)
        if (UnitAt(j)->entry != nullptr && UnitAt(j)->entry->vehicle == vehicle) UnitAt(j)->entry->vehicle = nullptr;
}
