/*
 * Tracks wanted entities, turns what they do into heat, and hands units out to chase them. Reports
 * and Detect only mark offences; the rules then turn marks into heat once per update. At intervals
 * a slow pass runs for one side: VisibilityStep fills the candidate and demand tables,
 * AssignmentStep gives candidates to targets, SpawnStep makes cars for the demand left over, and
 * both tables are cleared. Demand row i belongs to record i, so the record table must not change
 * during that pass. Records are sorted by key, and each owns one drive target per side.
 */
#include "ai/PursuitSystem.h"

#include <cmath>

#include "ai/AiDriverManagerService.h"
#include "ai/AiTargetPlanner.h"
#include "characters/ControlStateMachine.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"
#include "dynamics/DynamicsModelBase.h"
#include "dynamics/VehicleBody.h"
#include "session/AiDriverManager.h"
#include "session/DriveTargetFactory.h"
#include "session/SessionFaces.h"
#include "vehicles/VehicleEntityBase.h"

// RunRules pairs row i with the record's traffic entry i, so the order of rows has to follow the
// offence constants. Minimum, step and cap are in hundredths of heat.
const OffenceRule kTrafficOffenceRules[kTrafficOffenceRows] = {
    {0, 240, 480, 5, 1, 60},    {0, 240, 480, 10, 1, 80},   {0, 240, 480, 15, 4, 90},    {0, 120, 480, 30, 4, 100},
    {0, 120, 480, 40, 4, 100},  {0, 120, 480, 35, 4, 100},  {0, 120, 480, 50, 10, 100},  {0, 240, 480, 10, 2, 80},
    {0, 240, 480, 15, 4, 90},   {0, 120, 240, 5, 2, 60},    {240, 30, 480, 5, 2, 60},    {120, 30, 480, 5, 2, 60},
    {0, 120, 432000, 5, 5, 60}, {240, 30, 240, 5, 2, 60},   {0, 60, 240, 10, 2, 80},     {120, 30, 480, 10, 2, 80},
    {300, 30, 480, 10, 2, 80},  {0, 432000, 120, 0, 2, 20},
};

const OffenceRule kViolenceOffenceRules[kViolenceOffenceRows] = {
    {0, 432000, 432000, 25, 0, 25}, {0, 120, 360, 25, 2, 40},      {0, 120, 360, 25, 2, 60},
    {0, 120, 120, 30, 2, 80},       {0, 120, 120, 35, 4, 90},      {0, 120, 120, 40, 4, 100},
    {0, 120, 120, 50, 5, 100},      {0, 120, 120, 40, 5, 100},     {0, 240, 480, 5, 2, 10},
    {0, 2400, 432000, 20, 2, 40},   {0, 2400, 432000, 20, 3, 50},  {0, 2400, 432000, 30, 4, 60},
};

namespace {
PursuitSystem* g_livePursuit = nullptr;
PoliceRadioPort* g_pursuitRadio = nullptr;
PursuitRadarPort* g_pursuitRadar = nullptr;

constexpr float kPursuitCrashThreshold = 1000.0f;
constexpr float kPursuitHeavyScore = 10000.0f;
constexpr float kPursuitMediumScore = 2000.0f;

// The score is the squared length of the impulse scaled by 0.01. A length of 4000 gives 1600, just
// over the crash threshold, and 12000 gives 14400, which is heavy.
float PursuitCrashScore(const Vec4& impulse) {
    const float x = 0.01f * impulse.x, y = 0.01f * impulse.y, z = 0.01f * impulse.z;
    return x * x + y * y + z * z;
}

bool PursuitIsBoat(VehicleEntityBase* v) {
    if (v == nullptr) return false;
    VehicleBody* body = nullptr;
    v->GetBody(&body);
    return body != nullptr && body->DynamicsType() == PursuitSystem::kBoatDynamicsType;
}

float PursuitMin1(float v) { return v < 1.0f ? v : 1.0f; }
float PursuitMax(float a, float b) { return a > b ? a : b; }
}  // namespace

// The cap decides whether heat may still rise; it does not cut the result. With minimum 5, step 2
// and cap 60, a heat of 0 becomes 0.05 and then about 0.07, while 0.59 still steps to 0.61 and
// then stays. Heat is not lowered here, and the sum ends at 1.
float RaiseOffenceHeat(float h, const OffenceRule& rule) {
    const float scaled = h * 100.0f;
    const uint32_t v = scaled > 0.0f ? WholePartOr<uint32_t>(scaled, UINT32_MAX) : 0u;
    if (v >= rule.cap) return h;
    const float minimum = static_cast<float>(rule.minimum) * 0.01f;
    // R3 x 0.01 x 100 truncates to R3 - 1 in binary32: a heat already at the minimum steps up
    // instead of being set to the same minimum again.
    if (v < rule.minimum && h < minimum) return minimum;
    return PursuitMin1(h + static_cast<float>(rule.step) * 0.01f);
}

// The entity is asked each time, so the answer follows it in and out of vehicles without any
// upkeep in the record.
VehicleEntityBase* PursuitRecord::Vehicle() const {
    VehicleEntityBase* v = nullptr;
    if (entity != nullptr) entity->GetVehicle(&v);
    return v;
}

// ---- Waypoint ----

void PursuitWaypoint::GetMatrix(Mat44* out) {
    *out = Mat44::Identity();
    // Only the position goes into the matrix; the rotation stays the identity, whatever the
    // heading.
    out->SetRow(3, Vec4(position.x, position.y, position.z, 1.0f));
}

void PursuitWaypoint::GetDirection(Vec4* out) {
    // Normalising a velocity of almost nothing would divide by almost zero, so it is passed on as
    // it is. Callers can get a direction that is not of unit length.
    if (velocity.LengthSquared() < 1e-10f) *out = velocity;
    else out->Normalise(velocity);
}

float PursuitWaypoint::GetSpeed() const { return velocity.Length(); }

// ---- Construction ----

PursuitSystem::PursuitSystem(PursuitWorld* world, bool ownsWorld) : world_(world), ownsWorld_(ownsWorld) {
    if (world_ == nullptr) {
        world_ = new PursuitWorld();
        ownsWorld_ = true;
    }
    rng_.Seed(kSeed);
    const int32_t base = world_->BaseMission();
    if (base >= 77 && base <= 84 && world_->PoliceFlag() == 0) policeOff_ = 1;
    const int32_t city = world_->CityId();
    // The index picks from both model tables below: city 5 gives 2, so side 0 drives model 14 with
    // 91 as its second.
    const int32_t cityIndex = city == 3 || city == 4 ? 1 : city == 5 || city == 6 ? 2 : 0;
    closeQuarters_ = base >= 56 && base <= 58 ? 1 : 0;
    aidrive::CloseQuarters() = closeQuarters_ != 0;
    driverBudget_ = closeQuarters_ ? 4 : 2;
    sides_[0].Configure(this, 1, 0.5f, 3, 0.8f, 0, closeQuarters_ != 0);
    static constexpr uint32_t kCarModels[3] = {9, 57, 14}, kSecondModels[3] = {89, 90, 91};
    sides_[0].lists[PursuitSide::kCarModels].Add(kCarModels[cityIndex]);
    sides_[0].lists[PursuitSide::kSecondCarModels].Add(kSecondModels[cityIndex]);
    sides_[0].lists[PursuitSide::kWeapons].Add(1);
    // Side 1 starts idle: a rate of 0 keeps SpawnStep out, and its empty model and colour lists
    // let no car be made until a caller fills them.
    sides_[1].Configure(this, 10, 0.0f, 0, 0.8f, 1, closeQuarters_ != 0);
    world_->SetOfficerEvents(this);
    // The first system built becomes the live one, and a second does not replace it.
    if (g_livePursuit == nullptr) g_livePursuit = this;
}

// The world goes last, because removing cars, units and records calls into it. Officer events are
// switched off before it goes, so the world keeps no pointer to this system.
PursuitSystem::~PursuitSystem() {
    for (PursuitSide& s : sides_) {
        // Claimed or not, every car goes with the system.
        while (s.carCount > 0) s.RemoveUnitCar(s.cars[s.carCount - 1]);
        s.RemoveAllUnits();
        s.ReleaseAllAdopted();
    }
    while (count_ > 0) UnregisterAt(0, false);
    if (sightingTarget_ != nullptr) DestroyPooled(static_cast<RootObject*>(sightingTarget_));
    if (g_livePursuit == this) g_livePursuit = nullptr;
    world_->SetOfficerEvents(nullptr);
    if (ownsWorld_) delete world_;
}

PursuitSystem* PursuitSystem::Live() { return g_livePursuit; }

void PursuitSystem::InstallPorts(PoliceRadioPort* radio, PursuitRadarPort* radar) {
    g_pursuitRadio = radio;
    g_pursuitRadar = radar;
}
PoliceRadioPort* PursuitSystem::InstalledRadio() { return g_pursuitRadio; }
PursuitRadarPort* PursuitSystem::InstalledRadar() { return g_pursuitRadar; }
PoliceRadioPort* PursuitSystem::RadioPort() const { return g_pursuitRadio; }

const AiDriveTarget& PursuitSystem::SightingTarget() const {
    static const AiDriveTarget kNoTarget{};
    return sightingTarget_ != nullptr ? *sightingTarget_ : kNoTarget;
}

// ---- Registration ----

int32_t PursuitSystem::FindIndex(uint32_t key) const {
    // The keys ascend, so the search can stop at the first larger one: with 3, 7, 12 a search for
    // 5 ends at 7.
    for (int32_t i = 0; i < count_; ++i) {
        if (records_[i].key == key) return i;
        if (records_[i].key > key) return -1;
    }
    return -1;
}

int32_t PursuitSystem::IndexOf(uint32_t key) const { return FindIndex(key); }

PursuitRecord* PursuitSystem::FindRecord(uint32_t key) {
    const int32_t i = FindIndex(key);
    return i >= 0 ? &records_[i] : nullptr;
}

PursuitRecord* PursuitSystem::PlayerRecord() { return hasPlayer_ ? FindRecord(playerKey_) : nullptr; }

bool PursuitSystem::KeyOfCharacter(Character* character, uint32_t* key) const {
    if (character == nullptr) return false;
    for (int32_t i = 0; i < count_; ++i)
        if (records_[i].entity != nullptr && records_[i].entity->GetCharacter() == character) {
            *key = records_[i].key;
            return true;
        }
    return false;
}

bool PursuitSystem::KeyOfVehicle(VehicleEntityBase* vehicle, uint32_t* key) const {
    if (vehicle == nullptr) return false;
    for (int32_t i = 0; i < count_; ++i)
        if (records_[i].Vehicle() == vehicle) {
            *key = records_[i].key;
            return true;
        }
    return false;
}

uint32_t PursuitSystem::KeyAt(int32_t index) const { return index >= 0 && index < count_ ? records_[index].key : 0; }

bool PursuitSystem::RegisterVehicle(AiEntity* entity, float heat0, float heat1, uint16_t ticks0, uint16_t ticks1,
                                    uint8_t pinned) {
    if (entity == nullptr) return false;
    const uint32_t key = entity->GetKey();
    uint32_t player = 0;
    const bool hasPlayer = world_->PlayerKey(&player);
    if (hasPlayer && key == player && world_->ImmunityCheatOn()) return false;
    // A second record of one key would outlive its entity's listener: refused.
    if (FindIndex(key) >= 0) return false;
    int32_t evict = -1;
    // A full table takes only a pinned newcomer, which pushes out the first unpinned record, the
    // one with the lowest key. If all are pinned, the newcomer is refused.
    if (count_ >= kMaxRecords) {
        if (!pinned) return false;
        for (int32_t i = 0; i < count_ && evict < 0; ++i)
            if (!records_[i].side[0].pinned) evict = i;
        if (evict < 0) return false;
    }
    // The targets come first: a registration the pool cannot serve must not have evicted anyone.
    AiDriveTarget* targets[2] = {};
    for (int s = 0; s < 2; ++s) {
        targets[s] = static_cast<AiDriveTarget*>(ObjectFactory::Create(ObjectId::AiDriveTarget));
        if (targets[s] == nullptr) {
            if (s == 1) DestroyPooled(static_cast<RootObject*>(targets[0]));
            return false;
        }
    }
    if (evict >= 0) UnregisterAt(evict, false);
    for (int s = 0; s < 2; ++s) {
        targets[s]->kind = AiDriveTarget::kFollowEntity;
        targets[s]->entity = entity;
        targets[s]->target = nullptr;
        targets[s]->speed = DriveTargetFactory::kMaxSpeed;
        // Sets 0x08 and 0x20, clears 0x04 and 0x10, and keeps the other bits: 0x14 becomes 0x28.
        targets[s]->flags = static_cast<uint8_t>((targets[s]->flags | 0x08 | 0x20) & ~(0x04 | 0x10));
    }
    // The place is searched after the eviction, which may have shifted the records. Inserting in
    // key order is what lets FindIndex stop early.
    int32_t at = 0;
    while (at < count_ && records_[at].key < key) ++at;
    for (int32_t j = count_; j > at; --j) records_[j] = records_[j - 1];
    ++count_;
    PursuitRecord& r = records_[at];
    r = PursuitRecord{};
    r.key = key;
    r.entity = entity;
    VehicleEntityBase* v = nullptr;
    entity->GetVehicle(&v);
    r.onFoot = v == nullptr ? 1 : 0;
    r.boat = PursuitIsBoat(v) ? 1 : 0;
    const float heats[2] = {heat0, heat1};
    const uint16_t ticks[2] = {ticks0, ticks1};
    for (int s = 0; s < 2; ++s) {
        PursuitSideState& st = r.side[s];
        st.total = heats[s];
        // Half goes to each part because TotalHeat adds them up again: a starting heat of 0.4 is
        // stored as 0.2 and 0.2, and the next total is 0.4 once more.
        st.personHeat = st.violenceHeat = heats[s] * 0.5f;
        st.wantedTicks = ticks[s];
        st.pinned = pinned;
        st.target = targets[s];
    }
    entity->AddListener(this);
    if (hasPlayer && key == player) {
        playerKey_ = key;
        hasPlayer_ = 1;
    }
    return true;
}

// The driver manager has to let go of planner and target before the target returns to its pool.
// With onlySetPlanners, as Reset uses it, planners are removed only for a side that has one on
// record.
void PursuitSystem::UnregisterAt(int32_t index, bool onlySetPlanners) {
    PursuitRecord& r = records_[index];
    if (hasPlayer_ && r.key == playerKey_) hasPlayer_ = 0;
    if (r.entity != nullptr) r.entity->RemoveListener(this);
    AiDriverManagerService* manager = AiDriverManagerService::Live();
    for (int s = 0; s < 2; ++s) {
        PursuitSideState& st = r.side[s];
        const bool hadPlanner = st.planner != nullptr;
        st.planner = nullptr;
        if (manager != nullptr && st.target != nullptr) {
            if (!onlySetPlanners || hadPlanner) manager->RemovePlanner(st.target, s);
            manager->UnregisterTarget(st.target, s);
        }
        // Demand rows borrow the target pointer, so they are emptied before it is destroyed.
        for (UnitDemand& d : demand_)
            if (d.target == st.target) d.target = nullptr;
        if (st.target != nullptr) DestroyPooled(static_cast<RootObject*>(st.target));
        st.target = nullptr;
    }
    for (int32_t j = index + 1; j < count_; ++j) records_[j - 1] = records_[j];
    --count_;
    // The last slot still holds a copy of the record that moved down; blanking it leaves one owner
    // for those targets.
    records_[count_] = PursuitRecord{};
}

bool PursuitSystem::UnregisterVehicle(uint32_t key) {
    const int32_t i = FindIndex(key);
    if (i < 0) return false;
    UnregisterAt(i, false);
    return true;
}

// Drops the records and the demand only. Units, cars and remembered heat stay.
bool PursuitSystem::Reset() {
    while (count_ > 0) UnregisterAt(0, true);
    hasPlayer_ = 0;
    ClearDemand();
    return true;
}

void PursuitSystem::ClearDemand() {
    // Old weights may remain, since AssignmentStep and SpawnStep pass over a row whose target is
    // null.
    for (UnitDemand& d : demand_) d.target = nullptr;
    for (PursuitUnit*& c : candidates_) c = nullptr;
}

// ---- Queries ----

VehicleEntityBase* PursuitSystem::VehicleOf(uint32_t key) const {
    const int32_t i = FindIndex(key);
    return i >= 0 ? records_[i].Vehicle() : nullptr;
}

bool PursuitSystem::IsPursued(uint32_t key, int32_t side) const {
    const int32_t i = FindIndex(key);
    return i >= 0 && (side == 0 || side == 1) && records_[i].side[side].pursued != 0;
}

float PursuitSystem::GetHeat(uint32_t key, int32_t side) const {
    const int32_t i = FindIndex(key);
    return i >= 0 && (side == 0 || side == 1) ? records_[i].side[side].total : 0.0f;
}

void PursuitSystem::SetHeat(uint32_t key, float value, int32_t side) {
    PursuitRecord* r = FindRecord(key);
    if (r == nullptr || (side != 0 && side != 1)) return;
    PursuitSideState& st = r->side[side];
    st.total = value;
    st.personHeat = st.violenceHeat = value * 0.5f;
    // Heat set to zero must also end the fleeing offence. Left latched, its repeat timer would
    // soon raise the heat again.
    if (side == 0 && value == 0.0f) {
        st.wantedTicks = 0;
        r->traffic[kOffenceFleeing].event = r->traffic[kOffenceFleeing].latched = 0;
    }
}

uint16_t PursuitSystem::GetPoliceWantedTicks(uint32_t key) const {
    const int32_t i = FindIndex(key);
    return i >= 0 ? records_[i].side[0].wantedTicks : 0;
}
void PursuitSystem::SetPoliceWantedTicks(uint32_t key, uint16_t ticks) {
    if (PursuitRecord* r = FindRecord(key)) r->side[0].wantedTicks = ticks;
}
uint16_t PursuitSystem::GetSide1WantedTicks(uint32_t key) const {
    const int32_t i = FindIndex(key);
    return i >= 0 ? records_[i].side[1].wantedTicks : 0;
}
void PursuitSystem::SetSide1WantedTicks(uint32_t key, uint16_t ticks) {
    if (PursuitRecord* r = FindRecord(key)) r->side[1].wantedTicks = ticks;
}

bool PursuitSystem::TestTargetFlags(uint32_t key, uint8_t bits, int32_t side) const {
    const int32_t i = FindIndex(key);
    if (i < 0 || (side != 0 && side != 1) || records_[i].side[side].target == nullptr) return false;
    return (records_[i].side[side].target->flags & bits) != 0;
}

void PursuitSystem::SetTargetFlags(uint32_t key, uint8_t on, uint8_t bits, int32_t side) {
    PursuitRecord* r = FindRecord(key);
    if (r == nullptr || (side != 0 && side != 1) || r->side[side].target == nullptr) return;
    uint8_t& flags = r->side[side].target->flags;
    // Any non-zero value of on sets the bits, zero clears them, and the remaining flags are
    // untouched.
    flags = on ? static_cast<uint8_t>(flags | bits) : static_cast<uint8_t>(flags & ~bits);
}

// ---- Configuration ----

void PursuitSystem::SetSideRates(uint8_t rate0, uint8_t rate1, float scale0, float scale1) {
    sides_[0].SetSpawnRate(static_cast<float>(rate0));
    sides_[1].SetSpawnRate(static_cast<float>(rate1));
    sides_[0].damageScale = scale0;
    sides_[1].damageScale = scale1;
}

void PursuitSystem::SetSpawnRate(float rate, int32_t side) {
    if (PursuitSide* s = Side(side)) s->SetSpawnRate(rate);
}
void PursuitSystem::SetUnitLimit(uint8_t limit, int32_t side) {
    if (PursuitSide* s = Side(side)) s->unitLimit = limit > 5 ? 5 : limit;
}
void PursuitSystem::SetUnitDamageScale(float value, int32_t side) {
    if (PursuitSide* s = Side(side)) s->damageScale = value;
}
bool PursuitSystem::AddUnitModel(uint32_t model, int32_t side, bool second) {
    return AddToList(second ? PursuitSide::kSecondCarModels : PursuitSide::kCarModels, model, side);
}
void PursuitSystem::RemoveUnitModel(uint32_t model, int32_t side, bool second) {
    RemoveFromList(second ? PursuitSide::kSecondCarModels : PursuitSide::kCarModels, model, side);
}
void PursuitSystem::ClearUnitModels(int32_t side, bool second) {
    ClearList(second ? PursuitSide::kSecondCarModels : PursuitSide::kCarModels, side);
}
// An unknown side, a list number outside 0 to 4 and a full list all answer false.
bool PursuitSystem::AddToList(int32_t list, uint32_t value, int32_t side) {
    PursuitSide* s = Side(side);
    return s != nullptr && list >= 0 && list < 5 && s->lists[list].Add(value);
}
void PursuitSystem::RemoveFromList(int32_t list, uint32_t value, int32_t side) {
    if (PursuitSide* s = Side(side); s != nullptr && list >= 0 && list < 5) s->lists[list].RemoveAll(value);
}
void PursuitSystem::ClearList(int32_t list, int32_t side) {
    if (PursuitSide* s = Side(side); s != nullptr && list >= 0 && list < 5) s->lists[list].count = 0;
}

// ---- Remembered heat ----

float PursuitSystem::RememberedHeat(uint32_t vehicleKey) const {
    // Zero is a possible heat, so a vehicle not on the list is reported as -1, and callers test
    // for 0 or more.
    for (int32_t i = 0; i < rememberedCount_; ++i)
        if (remembered_[i].key == vehicleKey) return remembered_[i].heat;
    return -1.0f;
}

bool PursuitSystem::Remember(uint32_t vehicleKey, float heat) {
    int32_t at = 0;
    while (at < rememberedCount_ && remembered_[at].key < vehicleKey) ++at;
    // A known vehicle is updated in place, which works even when the table is full.
    if (at < rememberedCount_ && remembered_[at].key == vehicleKey) {
        remembered_[at].heat = heat;
        return true;
    }
    // An eleventh vehicle is not remembered.
    if (rememberedCount_ >= kMaxRemembered) return false;
    for (int32_t j = rememberedCount_; j > at; --j) remembered_[j] = remembered_[j - 1];
    remembered_[at] = {vehicleKey, heat};
    ++rememberedCount_;
    return true;
}

void PursuitSystem::ForgetRememberedHeat(uint32_t vehicleKey) {
    for (int32_t i = 0; i < rememberedCount_; ++i) {
        if (remembered_[i].key != vehicleKey) continue;
        for (int32_t j = i + 1; j < rememberedCount_; ++j) remembered_[j - 1] = remembered_[j];
        --rememberedCount_;
        return;
    }
}

// ---- Entity list ----

uint32_t PursuitSystem::Count() { return static_cast<uint32_t>(sides_[0].spawnedVehicles + sides_[1].spawnedVehicles); }

VehicleEntityBase* PursuitSystem::Get(uint32_t index) {
    for (const PursuitSide& s : sides_)
        for (int32_t i = 0; i < s.carCount; ++i) {
            // Cars held as waypoints are skipped. Count leaves them out as well, because turning a
            // car into waypoints lowers spawnedVehicles.
            if (s.cars[i]->vehicle == nullptr) continue;
            if (index == 0) return s.cars[i]->vehicle;
            --index;
        }
    return nullptr;
}

// The unit car's vehicle answers with its controller, the occupant control of the officer who
// drives it (null while nobody does).
VehicleHolder* PursuitSystem::FindByKey(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr) return nullptr;
    for (PursuitSide& s : sides_) {
        if (s.CarOf(vehicle) == nullptr) continue;
        void* controller = nullptr;
        vehicle->GetController(&controller);
        return MachineOccupant::FromController(controller);
    }
    return nullptr;
}

// A claim keeps the car out of RemoveUnclaimedCars and stops officers from boarding it again. It
// does not stop Maintain from retiring the car by distance.
void PursuitSystem::ClaimVehicle(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr) return;
    for (PursuitSide& s : sides_)
        if (UnitCar* car = s.CarOf(vehicle)) {
            car->claimed = 1;
            return;
        }
}

void PursuitSystem::ReleaseClaim(VehicleEntityBase* const* reference) {
    if (reference == nullptr || *reference == nullptr) return;
    for (PursuitSide& s : sides_)
        if (UnitCar* car = s.CarOf(*reference)) {
            car->claimed = 0;
            return;
        }
}

// The names run against the effect: Release sets the claim on a vehicle, while Remove takes the
// address of a reference and clears the claim.
void PursuitSystem::Release(void* word) { ClaimVehicle(static_cast<VehicleEntityBase*>(word)); }
void PursuitSystem::Remove(void* address) { ReleaseClaim(static_cast<VehicleEntityBase* const*>(address)); }

// ---- Units through the system ----

PursuitUnit* PursuitSystem::SpawnOfficer(const Vec4& position, float heading, int32_t side) {
    PursuitSide* s = Side(side);
    return s != nullptr ? s->SpawnOfficer(position, heading) : nullptr;
}

void PursuitSystem::ClearSide(int32_t side) {
    if (PursuitSide* s = Side(side)) {
        // Claimed cars outlive this, but their officers do not: RemoveAllUnits unlinks and deletes
        // them.
        s->RemoveUnclaimedCars();
        s->RemoveAllUnits();
        s->ReleaseAllAdopted();
    }
}

void PursuitSystem::OnVehicleRemoving(VehicleEntityBase* vehicle) {
    sides_[0].ForgetVehicle(vehicle);
    sides_[1].ForgetVehicle(vehicle);
}

int32_t PursuitSystem::UnitCount() const { return sides_[0].UnitTotal() + sides_[1].UnitTotal(); }

bool PursuitSystem::AdoptUnitVehicle(VehicleEntityBase* vehicle, int32_t side) {
    PursuitSide* s = Side(side);
    return s != nullptr && s->Adopt(vehicle);
}

bool PursuitSystem::ReleaseUnitVehicle(uint32_t vehicleKey, int32_t side) {
    PursuitSide* s = Side(side);
    return s != nullptr && s->ReleaseAdopted(vehicleKey);
}

bool PursuitSystem::AdoptUnitCharacter(Character* character, int32_t side) {
    PursuitSide* s = Side(side);
    return s != nullptr && s->AdoptCharacter(character);
}

bool PursuitSystem::ReleaseUnitCharacter(Character* character, int32_t side) {
    PursuitSide* s = Side(side);
    return s != nullptr && s->ReleaseAdoptedCharacter(character);
}

void PursuitSystem::AddRadarBlips() {
    PursuitRadarPort* radar = g_pursuitRadar;
    if (radar == nullptr) return;
    for (int32_t side = 0; side < 2; ++side) {
        const PursuitSide& s = sides_[side];
        for (int32_t j = 0; j < s.UnitTotal(); ++j) {
            const PursuitUnit* u = s.UnitAt(j);
            // Passengers share the driver's place and dead units are left out. Roadblock officers
            // stay hidden until AssignmentStep gives them a target. Units held as waypoints do
            // show, since UnitPose answers for them.
            if (u->radarHidden || (u->state != PursuitUnit::kDriving && u->state != PursuitUnit::kOnFoot)) continue;
            Vec4 p, f;
            s.UnitPose(u, &p, &f);
            uint32_t flags = 0;
            // Bit 1 marks side 1, or any unit while there is heat about; bit 2 marks the on-foot
            // state.
            if (side == 1 || alert_) flags |= 1u;
            if (u->state == PursuitUnit::kOnFoot) flags |= 2u;
            radar->AddBlip(side == 0 ? 3 : 4, p, Atan2Approx(f.x, f.z), flags);
        }
    }
}

// ---- Offences ----

void PursuitSystem::RaiseNow(PursuitRecord& r, const OffenceRule& rule, bool violence) {
    // Violence identifies the person and has its own heat. A traffic offence goes to the person
    // once identified and to the vehicle before that, which matters when the entity leaves the
    // car: vehicle heat can stay behind with it.
    PursuitSideState& st = r.side[0];
    st.raised = 1;
    if (violence) {
        st.identified = 1;
        st.violenceHeat = RaiseOffenceHeat(st.violenceHeat, rule);
    } else if (st.identified) {
        st.personHeat = RaiseOffenceHeat(st.personHeat, rule);
    } else {
        st.vehicleHeat = RaiseOffenceHeat(st.vehicleHeat, rule);
    }
}

// The latch follows the event only after the two have differed for the whole timer. With debounce
// 0 one marked tick latches and raises at once; with debounce 120 the mark must last through the
// wait. Letting go needs the mark to be absent just as steadily, for the hold time. While latched,
// heat is raised again whenever the repeat timer runs out, even on ticks without a mark.
void PursuitSystem::RunEntry(PursuitRecord& r, OffenceEntry& e, const OffenceRule& rule, bool violence) {
    if (e.event == e.latched) {
        e.holdTimer = e.latched ? rule.hold : rule.debounce;
    } else if (e.holdTimer != 0) {
        --e.holdTimer;
    } else {
        e.latched = e.event;
        e.holdTimer = e.latched ? rule.hold : rule.debounce;
        if (e.latched) {
            RaiseNow(r, rule, violence);
            e.repeatTimer = rule.repeat;
        }
    }
    if (e.latched) {
        if (e.repeatTimer != 0) {
            --e.repeatTimer;
        } else {
            RaiseNow(r, rule, violence);
            e.repeatTimer = rule.repeat;
        }
    }
    // Marks last one tick, so a lasting offence has to be marked again on each update.
    e.event = 0;
}

void PursuitSystem::RunRules(PursuitRecord& r) {
    for (int32_t i = 0; i < kTrafficOffenceRows; ++i) RunEntry(r, r.traffic[i], kTrafficOffenceRules[i], false);
    for (int32_t i = 0; i < kViolenceOffenceRows; ++i) RunEntry(r, r.violence[i], kViolenceOffenceRules[i], true);
}

void PursuitSystem::CountRecord(PursuitRecord& r) {
    for (PursuitSideState& st : r.side) {
        if (st.total > 0.0f) {
            ++st.wantedTicks;
            // The fleeing threshold falls by one per tick while there is heat. Detect divides it
            // by 32, so the speed that counts as fleeing sinks from 100 towards 10 the longer the
            // entity is wanted.
            if (st.fleeThreshold > 320 && st.fleeThreshold < 3200) --st.fleeThreshold;
        } else {
            st.wantedTicks = 0;
            st.fleeThreshold = 3200;
        }
        if (st.lostSight != 0) --st.lostSight;
    }
    if (r.contactCooldown != 0) --r.contactCooldown;
}

// A target that is only a position, or has lost its object, has speed 0.
float PursuitSystem::TargetSpeed(const AiDriveTarget* target) const {
    if (target == nullptr) return 0.0f;
    if (target->kind == AiDriveTarget::kFollowEntity && target->entity != nullptr)
        return std::fabs(target->entity->GetSpeed());
    if (target->kind == AiDriveTarget::kFollowObject && target->target != nullptr) {
        Vec4 v;
        static_cast<PositionedObject*>(target->target)->GetVelocity(&v);
        return v.LengthXyz();
    }
    return 0.0f;
}

// The direction is zeroed first and stays zero for a plain position. On false the position is not
// written, so callers that go on to use it must set it beforehand.
bool PursuitSystem::TargetPose(const AiDriveTarget* target, Vec4* position, Vec4* direction) const {
    direction->Set(0.0f, 0.0f, 0.0f, 0.0f);
    if (target == nullptr) return false;
    if (target->kind == AiDriveTarget::kFollowEntity && target->entity != nullptr) {
        target->entity->GetPosition(position);
        target->entity->GetDirection(direction);
        return true;
    }
    if (target->kind == AiDriveTarget::kFollowObject && target->target != nullptr) {
        auto* object = static_cast<PositionedObject*>(target->target);
        object->GetPosition(position);
        object->GetDirection(direction);
        return true;
    }
    if (target->kind == AiDriveTarget::kGoToPosition) {
        *position = target->position;
        return true;
    }
    return false;
}

void PursuitSystem::Detect(PursuitRecord& r) {
    PursuitSideState& st = r.side[0];
    const float targetSpeed = TargetSpeed(st.target);
    // Fleeing is tested before the record has to qualify or be seen; the checks below depend on
    // both in turn. A threshold of 1280 means a speed above 40.
    if (static_cast<float>(st.fleeThreshold >> 5) < targetSpeed) r.traffic[kOffenceFleeing].event = 1;
    if (!Qualifies(r)) return;
    VehicleEntityBase* v = r.Vehicle();
    if (v != nullptr && !r.boat && (world_->SkidAmount(v, 0) != 0.0f || world_->SkidAmount(v, 1) != 0.0f))
        r.traffic[kOffenceSkidding].event = 1;
    // What follows needs a witness: weapons, speeding, red lights and driving the wrong way count
    // only when a unit saw the entity at the last visibility step.
    if (!st.seen) return;
    if (v == nullptr) {
        if (Character* c = r.entity->GetCharacter(); c != nullptr && world_->HasWeapon(c))
            r.violence[kViolenceArmedOnFoot].event = 1;
        return;
    }
    const float speed = std::fabs(v->GetScalarState());
    Vec4 position;
    v->GetPosition(&position);
    if (!st.pursued && !r.boat) {
        // The fast-road mark raises both limits: a speed of 30 is the high-speed offence on other
        // roads and no offence there. Neither is marked while a pursuit is on.
        if (speed > (r.fastRoad ? 35.762f : 26.822f)) r.traffic[kOffenceHighSpeed].event = 1;
        else if (speed > (r.fastRoad ? 31.292f : 22.351f)) r.traffic[kOffenceSpeeding].event = 1;
    }
    // The lane search runs only on slow updates. Its result stays in wrongWay, so the event can be
    // marked on each update between searches, as RunEntry needs.
    if (countdown_ == 0) {
        r.wrongWay = 0;
        const PursuitLaneView lane = world_->NearestLane(position);
        if (lane.found && lane.distance < 5.0f) {
            if (lane.t > 0.0f && lane.t < 1.0f) {
                // The kind of road is taken once, when the vehicle comes onto a lane, and kept
                // until the latch opens.
                if (!r.laneLatch) {
                    r.fastRoad = lane.fastRoad & 1;
                    r.laneLatch = 1;
                }
                if (speed > 5.0f) {
                    Vec4 forward;
                    v->GetDirection(&forward);
                    // The sign flips the lane's direction where needed. 0.70710677 is the cosine
                    // of 45 degrees, so a vehicle heading further than that from the allowed
                    // direction counts as wrong, if it does more than 5.
                    float d = Vec4::DotXyz(lane.laneDirection, forward);
                    if (lane.directionSign == 1) d = -d;
                    if (d < 0.70710677f) r.wrongWay = 1;
                }
            } else {
                // Outside 0 to 1 the vehicle has passed an end of the lane. It must have been
                // latched on a lane before, and clearing the latch makes one crossing count once.
                if (r.laneLatch && lane.redAtEnd[lane.t < 0.5f ? 0 : 1]) r.traffic[kOffenceRedLight].event = 1;
                r.laneLatch = 0;
            }
        } else {
            r.laneLatch = 0;
        }
    }
    if (r.wrongWay) r.traffic[kOffenceWrongWay].event = 1;
}

void PursuitSystem::TotalHeat(PursuitRecord& r, int32_t side) {
    PursuitSideState& st = r.side[side];
    // Vehicle and person heat do not add up; the larger one counts, plus violence. With 0.3, 0.5
    // and 0.2 the total is 0.7.
    const float m = PursuitMax(st.vehicleHeat, st.personHeat), v = st.violenceHeat;
    st.total = PursuitMin1(m + v);
    if (st.planner == nullptr) return;
    const float t = static_cast<float>(st.wantedTicks), k = static_cast<float>(st.planner->Age());
    auto weight = [](float a, float b, float c, float d) { return PursuitMax(PursuitMax(PursuitMax(a, b), PursuitMax(c, d)), 0.0f); };
    // Four mixes of the same inputs, each led by its largest term: the first favours violence, the
    // second traffic heat, the third also grows with time. The factors are 1/144000 per wanted
    // tick and 1/14400 per step of the planner's age, so 28800 wanted ticks weigh 0.2. A factor of
    // 0 takes its input out.
    const float q1 = weight(0.1f * m, 1.0f * v, 6.944445e-6f * t, 0.0f * k);
    const float q2 = weight(1.0f * m, 0.1f * v, 6.944445e-6f * t, 0.0f * k);
    const float q3 = weight(1.0f * m, 1.0f * v, 6.944445e-6f * t, 6.9444446e-5f * k);
    const float q4 = weight(1.0f * m, 1.0f * v, 0.0f * t, 0.0f * k);
    st.planner->SetTactics(st.total, q1, q2, q3, q4);
}

// ---- Update ----

void PursuitSystem::SyncPlayerRecord() {
    uint32_t key = 0;
    if (!world_->PlayerKey(&key)) return;
    if (hasPlayer_ && playerKey_ == key) return;
    const int32_t i = FindIndex(key);
    if (i < 0) return;
    // The player's record was made before the player was known (its mission character registers
    // itself before its control hook attaches): it becomes the player record now, or goes under
    // the immunity cheat as its registration would have.
    if (world_->ImmunityCheatOn()) {
        UnregisterAt(i, false);
        return;
    }
    playerKey_ = key;
    hasPlayer_ = 1;
}

void PursuitSystem::Update() {
    SyncPlayerRecord();
    radio_.Tick(RadioPort());
    // Taken once, because the countdown changes below. After a slow pass it is set to 12, so one
    // pass comes every 13 updates, and a given side has its turn every 26.
    const bool slow = countdown_ == 0;
    // Close quarters has no offences or heat: the whole detection is skipped, and VisibilityStep
    // asks for units without it.
    if (!closeQuarters_) {
        for (int32_t i = 0; i < count_; ++i) CountRecord(records_[i]);
        for (int32_t i = 0; i < count_; ++i) {
            Detect(records_[i]);
            RunRules(records_[i]);
            if (slow) TotalHeat(records_[i], currentSide_);
        }
    }
    if (slow) {
        // The order matters: visibility fills the tables that assignment uses up, and spawning
        // serves what assignment left open. The tables hold bare pointers, so they are cleared
        // before Maintain can remove units.
        RangeAndHeadingStep(currentSide_);
        VisibilityStep(currentSide_);
        AssignmentStep(currentSide_);
        SpawnStep(currentSide_);
        ClearDemand();
        countdown_ = 12;
        currentSide_ = currentSide_ == 0 ? 1 : 0;
    } else {
        --countdown_;
    }
    for (PursuitSide& s : sides_) {
        if (s.spawnTimer > 0) --s.spawnTimer;
        s.Maintain();
    }
}

// ---- Reports ----

PursuitRecord* PursuitSystem::QualifyingRecordOfVehicle(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr) return nullptr;
    for (int32_t i = 0; i < count_; ++i)
        if (Qualifies(records_[i]) && records_[i].Vehicle() == vehicle) return &records_[i];
    return nullptr;
}

void PursuitSystem::OnWorldContact(VehicleEntityBase* vehicle, const Vec4& impulse) {
    const float s = PursuitCrashScore(impulse);
    if (s <= kPursuitCrashThreshold) return;
    PursuitRecord* r = QualifyingRecordOfVehicle(vehicle);
    // The cooldown is set when a driven unit car rams this vehicle, so a crash caused by the push
    // is not held against it.
    if (r == nullptr || r->contactCooldown != 0) return;
    RaiseTraffic(*r, s > kPursuitHeavyScore ? kOffenceCrashHeavy : kOffenceCrashLight);
    if (IsPlayerRecord(*r) && r->side[0].pursued) radio_.Stamp(PoliceRadio::kCrashed);
}

bool PursuitSystem::UnitDriven(VehicleEntityBase* v) const {
    const PursuitSide& s = sides_[0];
    AiDriverManagerService* manager = AiDriverManagerService::Live();
    for (int32_t j = 0; j < s.UnitTotal(); ++j) {
        const PursuitUnit* u = s.UnitAt(j);
        if (s.UnitVehicle(u) != v) continue;
        const AiDriverGroup* g = manager != nullptr ? manager->GetGroup(0) : nullptr;
        // Being a unit's vehicle is not enough: the driver manager must have a driver for its
        // entry in group 0. Without a manager the answer is false.
        return g != nullptr && u->entry != nullptr && g->FindDriver(u->entry) != nullptr;
    }
    return false;
}

void PursuitSystem::OnVehicleContact(VehicleEntityBase* a, VehicleEntityBase* b, const Vec4& impulse) {
    if (a == nullptr || b == nullptr) return;
    const bool aUnit = IsSideZeroUnitVehicle(a), bUnit = IsSideZeroUnitVehicle(b);
    // Two unit cars touching is nobody's offence. Otherwise the vehicle that is not a unit is
    // blamed, and between two ordinary ones the faster, with a tie going to the first.
    if (aUnit && bUnit) return;
    VehicleEntityBase* offender = nullptr;
    bool rammedByUnit = false;
    if (aUnit) {
        offender = b;
        rammedByUnit = UnitDriven(a);
    } else if (bUnit) {
        offender = a;
        rammedByUnit = UnitDriven(b);
    } else {
        // The ordinary vehicle answers neither type query, so only speed decides.
        offender = std::fabs(a->GetScalarState()) >= std::fabs(b->GetScalarState()) ? a : b;
    }
    const float s = PursuitCrashScore(impulse);
    PursuitRecord* r = QualifyingRecordOfVehicle(offender);
    if (r == nullptr) {
        // With no qualifying record there is nobody to charge, but a medium or heavier crash
        // between ordinary vehicles still draws a unit to the spot.
        if (!aUnit && !bUnit && s > kPursuitMediumScore) {
            Vec4 p;
            offender->GetPosition(&p);
            ReportSighting(p);
        }
        return;
    }
    if (rammedByUnit) {
        // Being rammed brings no heat but a grace time that grows with the blow: a score of 10000
        // gives 250 ticks in which further contacts are ignored.
        const float ticks = s * 0.025f;
        // The cooldown is 16 bits: a huge impulse holds it at the most it can say.
        r->contactCooldown = ticks >= 65535.0f ? uint16_t(65535) : WholePartOr<uint16_t>(ticks, 0);
        return;
    }
    if (r->contactCooldown != 0) return;
    // A score of 5000 is a medium collision. Light ones raise heat but are not announced on the
    // radio.
    const int32_t row = s > kPursuitHeavyScore ? kOffenceCollisionHeavy
                        : s > kPursuitMediumScore ? kOffenceCollisionMedium : kOffenceCollisionLight;
    RaiseTraffic(*r, row);
    if (row != kOffenceCollisionLight && IsPlayerRecord(*r) && r->side[0].pursued) radio_.Stamp(PoliceRadio::kRammed);
}

void PursuitSystem::OnCharacterStruck(VehicleEntityBase* vehicle, Character* character) {
    const bool officer = sides_[0].UnitOfCharacter(character) != nullptr;
    PursuitRecord* r = QualifyingRecordOfVehicle(vehicle);
    if (r == nullptr) {
        // An unrecorded driver is only reported as a sighting, and not when the vehicle is itself
        // a side 0 unit.
        if (!IsSideZeroUnitVehicle(vehicle) && character != nullptr) {
            Vec4 p, f;
            if (world_->CharacterPose(character, &p, &f)) ReportSighting(p);
        }
        return;
    }
    if (r->contactCooldown != 0) return;
    RaiseTraffic(*r, officer ? kOffenceStruckOfficer : kOffenceStruckPedestrian);
    if (!officer && IsPlayerRecord(*r) && r->side[0].pursued) radio_.Stamp(PoliceRadio::kStruckPedestrian);
}

void PursuitSystem::OnShotFired(uint32_t shooterKey) {
    PursuitRecord* r = FindRecord(shooterKey);
    if (r != nullptr && Qualifies(*r)) RaiseViolence(*r, kViolenceShotFired);
    // Gunfire speeds up the next spawn whoever fired, even a shooter without a record.
    sides_[0].ShortenSpawnWait();
}

void PursuitSystem::OnShotHit(uint32_t shooterKey) {
    PursuitRecord* r = FindRecord(shooterKey);
    if (r != nullptr && Qualifies(*r)) RaiseViolence(*r, kViolenceShotHit);
}

void PursuitSystem::OnCharacterShot(uint32_t shooterKey, Character* victim) {
    const bool officer = sides_[0].UnitOfCharacter(victim) != nullptr;
    const bool dead = victim != nullptr && world_->Health(victim) <= 0.0f;
    PursuitRecord* r = FindRecord(shooterKey);
    // Shooting an officer counts even if the record does not otherwise qualify. For other shooters
    // without a qualifying record only a death leads to anything, a sighting where the victim
    // lies.
    if (r == nullptr || (!Qualifies(*r) && !officer)) {
        Vec4 p, f;
        if (dead && world_->CharacterPose(victim, &p, &f)) ReportSighting(p);
        return;
    }
    if (dead && officer) {
        RaiseViolence(*r, kViolenceKilledOfficer);
        sides_[0].ShortenSpawnWait();
    } else if (dead) {
        RaiseViolence(*r, kViolenceKilledCivilian);
    } else {
        RaiseViolence(*r, officer ? kViolenceShotOfficer : kViolenceShotCivilian);
    }
}

void PursuitSystem::OnExplosion(uint32_t instigatorKey) {
    PursuitRecord* r = FindRecord(instigatorKey);
    if (r != nullptr && Qualifies(*r)) {
        RaiseViolence(*r, kViolenceExplosion);
    } else if (r != nullptr && r->entity != nullptr) {
        Vec4 p;
        r->entity->GetPosition(&p);
        ReportSighting(p);
    }
}

void PursuitSystem::OnStruckByUnitCar(uint32_t key, PhysBody* body) {
    PursuitRecord* r = FindRecord(key);
    if (r == nullptr || !Qualifies(*r) || body == nullptr) return;
    const PursuitSide& s = sides_[0];
    // Only cars this side spawned are compared; adopted vehicles are not in the list.
    for (int32_t i = 0; i < s.carCount; ++i) {
        VehicleEntityBase* v = s.cars[i]->vehicle;
        if (v == nullptr) continue;
        DynamicsModel* model = nullptr;
        v->GetDynamics(&model);
        if (model != nullptr && static_cast<DynamicsModelBase*>(model)->GetPhysBody() == body) {
            RaiseViolence(*r, kViolenceStruckByUnitCar);
            return;
        }
    }
}

void PursuitSystem::OnNearMiss(const Vec4& point) {
    for (int32_t i = 0; i < count_; ++i) {
        PursuitRecord& r = records_[i];
        if (!Qualifies(r) || r.onFoot) continue;
        VehicleEntityBase* v = r.Vehicle();
        if (v == nullptr) continue;
        Vec4 p, d;
        v->GetPosition(&p);
        d.Sub(p, point);
        // Compared squared, so the distance must be under 2. The first vehicle found ends the
        // search, even if its cooldown keeps the offence from being marked.
        if (d.LengthSquared() >= 4.0f) continue;
        if (r.contactCooldown == 0) RaiseTraffic(r, kOffenceNearMiss);
        return;
    }
}

void PursuitSystem::OnWitnessFled(uint32_t key) {
    PursuitRecord* r = FindRecord(key);
    // A target the units can already see needs no witness.
    if (r != nullptr && r->side[0].seen) return;
    if (r == nullptr || r->entity == nullptr) return;
    Vec4 p;
    r->entity->GetPosition(&p);
    ReportSighting(p);
}

void PursuitSystem::ReportSighting(const Vec4& position) {
    // One target is made on first use and then reused, so a later report moves it instead of
    // adding a second.
    if (sightingTarget_ == nullptr) {
        sightingTarget_ = static_cast<AiDriveTarget*>(ObjectFactory::Create(ObjectId::AiDriveTarget));
        if (sightingTarget_ == nullptr) return;
        sightingTarget_->speed = 50.0f;
        sightingTarget_->flags = 1;
    }
    sightingTarget_->target = nullptr;
    sightingTarget_->entity = nullptr;
    sightingTarget_->position = position;
    sightingTarget_->kind = AiDriveTarget::kGoToPosition;
    // The radio call and the shorter spawn wait happen only for a new sighting outside a pursuit.
    // Later reports just move the position.
    if (sightingState_ == kNoSighting && !pursuitRunning_) {
        if (PoliceRadioPort* radio = RadioPort()) radio->PlayById(4, 0);
        if (sides_[0].UnitTotal() == 0) sides_[0].ShortenSpawnWait();
        sightingState_ = kSightingWaits;
    }
}

void PursuitSystem::OnEntityEvent(int32_t kind, int32_t a, AiEntity* entity, int32_t b) {
    (void)a;
    if (entity == nullptr) return;
    PursuitRecord* r = FindRecord(entity->GetKey());
    if (r == nullptr) return;
    PursuitSideState& st = r->side[0];
    switch (kind) {
        case 1:
            if (b == 0 || b == 1) r->takeOver = static_cast<uint8_t>(b);
            break;
        case 3: {
            if (st.seenChanging) st.vehicleHeat = st.personHeat = PursuitMax(st.vehicleHeat, st.personHeat);
            // Leaving the car in sight ties its heat to the person, who is now identified. Unseen,
            // the heat stays with the vehicle, remembered under its key, and a running pursuit
            // turns to the empty car as its sighting.
            if (st.seen) {
                st.personHeat = PursuitMax(st.personHeat, st.vehicleHeat);
                st.identified = 1;
            } else if (st.vehicleHeat != 0.0f) {
                // The vehicle the entity just left is still its vehicle while the event runs.
                if (VehicleEntityBase* v = r->Vehicle()) {
                    Remember(VehicleKeyOf(v), st.vehicleHeat);
                    if (st.pursued) {
                        if (sightingTarget_ == nullptr)
                            sightingTarget_ = static_cast<AiDriveTarget*>(ObjectFactory::Create(ObjectId::AiDriveTarget));
                        if (sightingTarget_ != nullptr) {
                            sightingTarget_->kind = AiDriveTarget::kFollowObject;
                            sightingTarget_->target = static_cast<PositionedObject*>(v);
                            sightingTarget_->entity = nullptr;
                            sightingState_ = kSightingWaits;
                        }
                    }
                }
            }
            r->onFoot = 1;
            break;
        }
        case 4: {
            // Only the driver's seat changes anything here.
            if (b != 0) break;
            VehicleEntityBase* v = r->Vehicle();
            const bool unitCar = v != nullptr && sides_[0].CarOf(v) != nullptr;
            bool raised = false;
            // Taking a vehicle counts only when witnessed. Entering a unit car does so too, even
            // without force. Unseen, a forced entry leads to no more than a sighting.
            if (st.seen) {
                if (r->takeOver) {
                    RaiseViolence(*r, unitCar ? kViolenceTookUnitCar : kViolenceTookVehicle);
                    raised = true;
                } else if (unitCar) {
                    RaiseViolence(*r, kViolenceEnteredUnitCar);
                    raised = true;
                }
                if (raised) st.identified = st.seenChanging = 1;
            }
            if (!raised) {
                if (r->takeOver) {
                    Vec4 p;
                    r->entity->GetPosition(&p);
                    ReportSighting(p);
                }
                st.seenChanging = 0;
            }
            if (!r->takeOver && v != nullptr) {
                const uint32_t vk = VehicleKeyOf(v);
                const float remembered = RememberedHeat(vk);
                // Whoever gets into a remembered vehicle without taking it over inherits its heat.
                // The memory is used up, so it cannot be handed out twice.
                if (remembered >= 0.0f) {
                    st.vehicleHeat = remembered;
                    ForgetRememberedHeat(vk);
                }
            }
            r->onFoot = 0;
            r->boat = PursuitIsBoat(v) ? 1 : 0;
            if (IsPlayerRecord(*r) && st.pursued) radio_.Activate();
            break;
        }
        case 5:
            if (IsPlayerRecord(*r)) radio_.Reset();
            // The vehicle no longer counts, so the total is worked out at once from person and
            // violence heat. If nothing is left, the fleeing latch is cleared as in SetHeat, or
            // its repeat would bring heat back.
            st.vehicleHeat = 0.0f;
            st.total = PursuitMin1(PursuitMax(0.0f, st.personHeat) + st.violenceHeat);
            if (st.total == 0.0f) {
                st.wantedTicks = 0;
                r->traffic[kOffenceFleeing].event = r->traffic[kOffenceFleeing].latched = 0;
            }
            r->boat = 0;
            break;
        default: break;
    }
}

void PursuitSystem::OnOfficerEvent(Character* character, int32_t kind, int32_t a, VehicleEntityBase* vehicle,
                                   int32_t b) {
    // The character belongs to at most one of the sides' units that matter here: the first match
    // gets the event, and a stranger is ignored.
    for (PursuitSide& s : sides_)
        if (PursuitUnit* u = s.UnitOfCharacter(character)) {
            s.OnUnitEvent(u, kind, a, vehicle, b);
            return;
        }
}

// ---- Slow side steps ----

void PursuitSystem::RangeAndHeadingStep(int32_t side) {
    float gx = 0.0f, gz = 0.0f, radius = 0.0f;
    if (!world_->CurrentRegion(&gx, &gz, &radius)) return;
    // The rings lie just inside the streamed region: a radius of 210 gives 180 and 200, the values
    // Configure starts with.
    sides_[side].SetRings(radius - 30.0f, radius - 10.0f);
    float px = 0.0f, pz = 0.0f;
    world_->FocusVelocity(&px, &pz);
    // Moves a tenth of the way to the current velocity per slow pass: from 0 towards 20 it goes 2,
    // then 3.8. When both are below 1 it rests, so standing still causes no drift.
    if (smoothX_ * smoothX_ + smoothZ_ * smoothZ_ > 1.0f || px * px + pz * pz > 1.0f) {
        smoothX_ += (px - smoothX_) * 0.1f;
        smoothZ_ += (pz - smoothZ_) * 0.1f;
    }
    PursuitRecord* player = PlayerRecord();
    if (player == nullptr || player->entity == nullptr) return;
    // The heading is sampled on every eleventh pass, from the distance covered since the last
    // sample. A move of 10 or less is too short to name a direction.
    if (headingCountdown_ != 0) {
        --headingCountdown_;
        return;
    }
    headingCountdown_ = 10;
    Vec4 p, d;
    player->entity->GetPosition(&p);
    d.SubXyz(p, lastSample_);
    lastSample_ = p;
    if (d.LengthSquaredXyz() <= 100.0f) {
        radio_.SetQuadrant(PoliceRadio::kUnknownHeading);
        return;
    }
    const float a = Atan2Approx(d.x, d.z);
    // The limits are 45 and 135 degrees either way. Moving along positive z gives 1, positive x
    // gives 2, negative x gives 3, and negative z lies beyond both outer limits and gives 0.
    const int32_t quadrant = a < -2.3561945f ? 0 : a < -0.7853982f ? 3 : a < 0.7853982f ? 1 : a < 2.3561945f ? 2 : 0;
    radio_.SetQuadrant(quadrant);
}

void PursuitSystem::VisibilityStep(int32_t side) {
    PursuitSide& sd = sides_[side];
    // Only the first units up to the table size take part; adopted ones come after the spawned
    // ones in that order.
    const int32_t units = sd.UnitTotal() < kCandidates ? sd.UnitTotal() : kCandidates;
    for (int32_t j = 0; j < units; ++j) {
        PursuitUnit* u = sd.UnitAt(j);
        const int32_t before = u->state;
        if (!u->Virtual() && u->character != nullptr && world_->IsDead(u->character)) {
            // The driver is released before the state turns to dead, because UnitVehicle would no
            // longer find the car. A living passenger is sent out, since the car has nobody to
            // drive it.
            if (u->state == PursuitUnit::kDriving) {
                sd.ReleaseDriver(u);
                if (u->car != nullptr && u->car->passenger != nullptr) {
                    PursuitUnit* passenger = u->car->passenger;
                    if (passenger->character != nullptr && !world_->IsDead(passenger->character)) {
                        world_->GetOut(passenger->character);
                        passenger->outOfCar = 1;
                    }
                }
            }
            u->state = PursuitUnit::kDead;
        }
        candidates_[j] = before == PursuitUnit::kPassenger || before == PursuitUnit::kDead ? nullptr : u;
    }
    pursuitRunning_ = 0;
    bool anyHeat = false, highHeat = false;
    const bool alert = alert_ != 0;
    for (int32_t i = 0; i < count_; ++i) {
        PursuitRecord& r = records_[i];
        PursuitSideState& st = r.side[side];
        UnitDemand& row = demand_[i];
        // Whichever side's turn it is, a pursuit by side 0 closes any open sighting.
        if (r.side[0].pursued) {
            sightingState_ = kNoSighting;
            pursuitRunning_ = 1;
        }
        anyHeat = anyHeat || r.side[0].total > 0.0f;
        highHeat = highHeat || r.side[0].total > 0.5f;
        st.seen = st.near = 0;
        const bool moving = !r.onFoot && TargetSpeed(st.target) > 5.0f;
        Vec4 rp, dr;
        r.entity->GetPosition(&rp);
        r.entity->GetDirection(&dr);
        float sum = 0.0f;
        for (int32_t j = 0; j < kCandidates; ++j) row.weights[j] = 0.0f;
        for (int32_t j = 0; j < units; ++j) {
            PursuitUnit* u = sd.UnitAt(j);
            if (u->state == PursuitUnit::kDead) continue;
            bool capable = u->state != PursuitUnit::kPassenger;
            if (capable && r.boat)
                capable = u->car != nullptr && u->car->vehicle != nullptr && PursuitIsBoat(u->car->vehicle);
            Vec4 up, f, d, n;
            sd.UnitPose(u, &up, &f);
            d.Sub(rp, up);
            const float dist2 = d.LengthSquared();
            n.Normalise(d);
            // Favours units already heading the target's way: the factor is 1 for the same
            // direction, 2.5 at a right angle and 4 for the opposite one. At a distance of 50 the
            // weight is 1/2500 in the first case and 1/10000 in the last.
            float factor = 2.5f - 1.5f * Vec4::Dot(f, dr);
            bool sees = false, isNear = false;
            // Sight reaches 75, or 100 on alert, within 45 degrees of straight ahead, or 90 on
            // alert. Near means under 30, or 50 on alert, in any direction. Below 25 both hold
            // without further test.
            if (dist2 < (alert ? 10000.0f : 5625.0f)) {
                sees = Vec4::Dot(f, n) >= (alert ? 0.0f : 0.70710677f) && std::fabs(n.y) < 0.70710677f;
                isNear = dist2 < (alert ? 2500.0f : 900.0f);
            }
            if (dist2 < 625.0f || closeQuarters_) sees = isNear = true;
            // Any living unit can witness, even a passenger or a car chasing a boat; only the
            // capable ones go on to get a weight.
            if (sees) st.seen = 1;
            if (isNear) st.near = 1;
            if (!capable) continue;
            if (!(sees || (isNear && (st.raised || st.pursued)))) continue;
            // A moving vehicle is left to drivers and to units of role 0; other officers on foot
            // do not chase it.
            if (moving && u->state != PursuitUnit::kDriving && u->role != 0) continue;
            // CountRecord takes this down by one per update. While it lasts, AssignmentStep lets a
            // driver stay on the target without seeing it.
            st.lostSight = 2400;
            // Half the factor doubles the weight of a car that carries a passenger.
            if (u->state == PursuitUnit::kDriving && u->car != nullptr && u->car->passenger != nullptr) factor *= 0.5f;
            const float w = 1.0f / (factor * (dist2 > 1e-6f ? dist2 : 1e-6f));
            row.weights[j] = w;
            sum += w;
        }
        row.target = nullptr;
        if (st.seen || st.near) {
            if (side == 0 && !r.onFoot && st.identified && !st.seenChanging) st.seenChanging = 1;
            const float v = st.total;
            // The number of units wanted grows with heat: with a limit of 3, a heat of 0.5 asks
            // for 2 and a heat of 1 for 4. Without heat nobody is asked for.
            int32_t c = v == 0.0f ? 0 : WholePartOr<int32_t>(v * static_cast<float>(sd.unitLimit), 0) + 1;
            if (closeQuarters_) c = 11;
            if (c != 0) {
                for (int32_t j = 0; j < units; ++j) {
                    // A zero sum (nobody able to chase) leaves every weight at 0.
                    if (sum == 0.0f) break;
                    // The weights are scaled to add up to the number wanted, so targets can be
                    // compared with each other. A unit that is the only one able to chase gets 11
                    // and is therefore chosen early.
                    row.weights[j] = row.weights[j] == sum ? 11.0f : static_cast<float>(c) * row.weights[j] / sum;
                }
                row.target = st.target;
                row.heat = v;
                row.boat = r.boat;
                row.toAssign = row.wanted = static_cast<uint8_t>(c);
                row.received = 0;
            }
        }
        if (row.target == nullptr)
            for (float& w : row.weights) w = 0.0f;
        st.raised = 0;
    }
    // The sighting borrows the row after the last record, if there is one. Its weight of 0.1 is
    // small, so it mostly gets units that no real target needs.
    if (side == 0 && !closeQuarters_ && sightingState_ != kNoSighting && !pursuitRunning_ && count_ < kDemandRows &&
        sightingTarget_ != nullptr) {
        UnitDemand& row = demand_[count_];
        row.target = sightingTarget_;
        row.heat = 0.0f;
        row.boat = 0;
        row.toAssign = row.wanted = 1;
        for (int32_t j = 0; j < kCandidates; ++j) row.weights[j] = candidates_[j] != nullptr ? 0.1f : 0.0f;
    }
    // The alert is used from the next pass on; this pass worked with the old value taken at the
    // top.
    alert_ = anyHeat ? 1 : 0;
    PursuitSide::ValueList& weapons = sides_[0].lists[PursuitSide::kWeapons];
    // The flag makes the swap happen once per crossing of 0.5. The new weapon is added before the
    // old one goes, so the list does not run empty. Officers already made keep what they were
    // given.
    if (highHeat && !highWeapons_) {
        weapons.Add(4);
        weapons.RemoveAll(1);
        highWeapons_ = 1;
    } else if (!highHeat && highWeapons_) {
        weapons.Add(1);
        weapons.RemoveAll(4);
        highWeapons_ = 0;
    }
}

void PursuitSystem::AssignmentStep(int32_t side) {
    PursuitSide& sd = sides_[side];
    AiDriverManagerService* manager = AiDriverManagerService::Live();
    PursuitRecord* player = PlayerRecord();
    // Read before the loop clears the marks, since the end of this step compares old and new to
    // spot a chase starting or ending.
    const bool was = player != nullptr && player->side[side].pursued;
    for (int32_t i = 0; i < count_; ++i) {
        records_[i].side[side].pursued = 0;
        records_[i].side[side].planner = nullptr;
    }
    const int32_t sightingRow = count_ < kDemandRows ? count_ : -1;
    for (;;) {
        int32_t chosen = -1;
        float best = 0.0f;
        // Each round picks the candidate with the largest weight over all rows still open. At
        // least one candidate leaves the table per round, so the loop ends.
        for (int32_t j = 0; j < kCandidates; ++j) {
            PursuitUnit* u = candidates_[j];
            if (u == nullptr) continue;
            float total = 0.0f;
            for (const UnitDemand& row : demand_)
                if (row.target != nullptr) total += row.weights[j];
            // Nobody needs this unit now. A driver already on a target stays with it while that
            // target has heat and its lost-sight time runs, and fills one of its places; otherwise
            // the order is withdrawn. A driver on a sighting matches no record and is left alone.
            if (total == 0.0f) {
                AiTargetPlanner* planner =
                    u->state == PursuitUnit::kDriving && manager != nullptr ? manager->GetDriverTarget(u->entry, side) : nullptr;
                if (planner != nullptr) {
                    for (int32_t i = 0; i < count_; ++i) {
                        PursuitSideState& st = records_[i].side[side];
                        if (st.target != planner->Target()) continue;
                        if (st.total != 0.0f && st.lostSight != 0) {
                            st.pursued = 1;
                            st.planner = planner;
                            if (demand_[i].toAssign > 0) --demand_[i].toAssign;
                        } else {
                            manager->SetTarget(u->entry, nullptr, side);
                        }
                        break;
                    }
                }
                candidates_[j] = nullptr;
                continue;
            }
            if (chosen < 0 || total > best) {
                chosen = j;
                best = total;
            }
        }
        if (chosen < 0) break;
        PursuitUnit* u = candidates_[chosen];
        int32_t rowIndex = -1;
        float bestWeight = 0.0f;
        for (int32_t i = 0; i < kDemandRows; ++i) {
            UnitDemand& row = demand_[i];
            const bool isSighting = i == sightingRow;
            if (i >= count_ && !isSighting) continue;
            const float w = row.weights[chosen];
            if (row.target == nullptr || w == 0.0f) continue;
            row.touched = 1;
            const bool pinned = !isSighting && records_[i].side[side].pinned;
            // The heaviest row wins. On equal weights a pinned record goes before one found
            // earlier.
            if (w > bestWeight || (w == bestWeight && pinned)) {
                rowIndex = i;
                bestWeight = w;
            }
        }
        for (UnitDemand& row : demand_) row.weights[chosen] = 0.0f;
        if (rowIndex >= 0) {
            UnitDemand& row = demand_[rowIndex];
            const bool isSighting = rowIndex == sightingRow;
            if (u->state == PursuitUnit::kDriving) {
                AiTargetPlanner* planner = manager != nullptr ? manager->SetTarget(u->entry, row.target, side) : nullptr;
                if (planner != nullptr) {
                    u->fresh = 0;
                    if (u->car != nullptr) {
                        // A car that is not active falls under the ring rules of Maintain, so it
                        // can turn into waypoints. An active one is only checked against the
                        // retire radius.
                        u->car->active = 0;
                        if (u->car->passenger != nullptr) u->car->passenger->fresh = 0;
                    }
                    if (isSighting) {
                        sightingState_ = kSightingSent;
                    } else {
                        PursuitRecord& r = records_[rowIndex];
                        r.side[side].planner = planner;
                        r.side[side].pursued = 1;
                        // Set only in the first 60 wanted ticks, from the speed at that time: 20
                        // gives 1280, so fleeing starts above 40, twice as fast. At 5 or less the
                        // threshold takes its floor of 320, a speed of 10.
                        if (r.side[side].wantedTicks < 60) {
                            const int32_t speed = WholePartOr<int32_t>(std::fabs(r.entity->GetSpeed()), 0);
                            r.side[side].fleeThreshold = static_cast<uint16_t>(speed > 5 ? 64 * speed : 320);
                        }
                    }
                    if (VehicleEntityBase* v = sd.UnitVehicle(u)) {
                        world_->TrackVehicle(v, true);
                        if (side == 0)
                            for (int32_t ch = 80; ch <= 83; ++ch) v->SetControl(ch, 1, 0);
                    }
                }
                ArrivalStep(sd, u, row.target, rowIndex == 0);
            } else {
                if (!isSighting) records_[rowIndex].side[side].pursued = 1;
                u->radarHidden = 0;
                ReturnToCarStep(sd, u, row.target);
            }
            // A car with a passenger fills two places: a demand of 3 drops to 1. At 0 the row
            // closes, and the remaining candidates no longer see it.
            if (u->car != nullptr && u->car->passenger != nullptr && row.toAssign > 0) --row.toAssign;
            if (row.toAssign > 0) --row.toAssign;
            row.received = 1;
            if (row.toAssign == 0) row.target = nullptr;
        }
        candidates_[chosen] = nullptr;
    }
    const bool now = player != nullptr && player->side[side].pursued;
    // While the player is chased by this side, the traffic counter is lowered by 2. Start and end
    // of a chase must stay paired, or the counter drifts.
    if (was && !now) {
        if (side == 0) radio_.Stamp(PoliceRadio::kChaseEnded);
        world_->SetTrafficCounter(world_->TrafficCounter() + 2);
    } else if (!was && now) {
        if (side == 0 && !player->onFoot) {
            radio_.Activate();
            radio_.Stamp(PoliceRadio::kChaseStarted);
        }
        world_->SetTrafficCounter(world_->TrafficCounter() - 2);
    }
    if (PursuitRadarPort* radar = g_pursuitRadar)
        radar->SetPulse(player != nullptr && (player->side[0].pursued || player->side[1].pursued));
}

namespace {
// |a - b|² over all four components, as the arrival and return distances are measured.
float PursuitDistanceSq4(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
    return dx * dx + dy * dy + dz * dz + dw * dw;
}
// Officers get out within 50 of the target, and the same distance decides when one on foot goes
// back to its car.
constexpr float kPursuitGetOutRangeSq = 2500.0f;
}  // namespace

VehicleEntityBase* PursuitSystem::TargetVehicle(const AiDriveTarget* target) const {
    if (target == nullptr || target->kind != AiDriveTarget::kFollowEntity || target->entity == nullptr) return nullptr;
    VehicleEntityBase* v = nullptr;
    target->entity->GetVehicle(&v);
    return v;
}

void PursuitSystem::ArrivalStep(PursuitSide& sd, PursuitUnit* u, const AiDriveTarget* target, bool firstRow) {
    UnitCar* car = u->car;
    VehicleEntityBase* v = car != nullptr && !u->Virtual() ? car->vehicle : nullptr;
    // Needs a real vehicle with nobody already on the way out, or the same order would be given
    // again on each pass.
    if (v == nullptr || u->outOfCar || (car->passenger != nullptr && car->passenger->outOfCar)) return;
    const bool disabledStopped = v->IsWrecked() && std::fabs(v->GetScalarState()) < 0.1f;
    // A stopped, wrecked car near its first target tells the dispatcher.
    if (disabledStopped && firstRow) radio_.Stamp(PoliceRadio::kUnitStopped);
    Vec4 at(0.0f, 0.0f, 0.0f, 1.0f), dir, carAt;
    const bool placed = TargetPose(target, &at, &dir);
    v->GetPosition(&carAt);
    const bool close = u->entry != nullptr && u->entry->arrivedStopped && placed &&
                       PursuitDistanceSq4(at, carAt) < kPursuitGetOutRangeSq;
    if (!close && !disabledStopped) return;
    VehicleEntityBase* targetVehicle = TargetVehicle(target);
    // A target without a working vehicle is met on foot: the driver gets out, and its event brings
    // the passenger along. If the target can still drive, only the passenger goes and the driver
    // stays at the wheel. A stopped wreck is left in any case.
    const bool onFootTarget = target == nullptr || target->kind == AiDriveTarget::kGoToPosition ||
                              (target->kind == AiDriveTarget::kFollowEntity && targetVehicle == nullptr) ||
                              (targetVehicle != nullptr && targetVehicle->IsWrecked());
    if (onFootTarget || disabledStopped) {
        sd.GetOut(u);
    } else if (PursuitUnit* p = car->passenger; p != nullptr && p->character != nullptr && !world_->IsDead(p->character)) {
        sd.GetOut(p);
    }
}

void PursuitSystem::ReturnToCarStep(PursuitSide& sd, PursuitUnit* u, const AiDriveTarget* target) {
    // Only role 0, the officer who drove, goes back, and not while already boarding.
    if (u->state != PursuitUnit::kOnFoot || u->boarding || u->role != 0 || u->character == nullptr) return;
    VehicleEntityBase* targetVehicle = TargetVehicle(target);
    bool away = targetVehicle != nullptr && !targetVehicle->IsWrecked();
    if (!away) {
        Vec4 at(0.0f, 0.0f, 0.0f, 1.0f), dir, own, facing;
        sd.UnitPose(u, &own, &facing);
        away = TargetPose(target, &at, &dir) && PursuitDistanceSq4(at, own) > kPursuitGetOutRangeSq;
    }
    UnitCar* car = u->car;
    if (!away || car == nullptr || car->claimed || car->vehicle == nullptr || car->vehicle->IsWrecked()) return;
    // The boarding mark is set here and not left to the officer's event, so the next pass does not
    // send the order again.
    world_->BoardVehicle(u->character, car->vehicle, false);
    car->driver = u;
    u->boarding = 1;
}

void PursuitSystem::SpawnStep(int32_t side) {
    PursuitSide& sd = sides_[side];
    if (closeQuarters_) sd.ShortenSpawnWait();
    if (side == 0 && policeOff_) return;
    if (sd.spawnRate == 0.0f || sd.spawnTimer != 0) return;
    // The wait starts over before anything is tried, so a failed attempt costs a full interval
    // too.
    sd.spawnTimer = sd.spawnInterval;
    AiDriverManagerService* manager = AiDriverManagerService::Live();
    // The budget covers the drivers the manager already has, so this can be zero or below; then no
    // patrol or chase car is made.
    const int32_t driversLeft = static_cast<int32_t>(driverBudget_) - (manager != nullptr ? manager->VehicleCount() : 0);
    const int32_t carsLeft = PursuitSide::kMaxCars - sd.carCount;
    const int32_t units = sd.UnitTotal();
    float gx = 0.0f, gz = 0.0f, regionRadius = 0.0f;
    if (!world_->CurrentRegion(&gx, &gz, &regionRadius)) return;
    float px = 0.0f, pz = 0.0f;
    world_->FocusVelocity(&px, &pz);
    // The bound rises with the smoothed speed: -1 when standing, -0.8 at 20. Road items whose
    // direction falls to it or below are dropped, which thins out those behind.
    const float base = 0.0005f * (smoothX_ * smoothX_ + smoothZ_ * smoothZ_) - 1.0f;

    int32_t rowIndex = -1;
    for (int32_t i = 0; i < count_; ++i) {
        const UnitDemand& row = demand_[i];
        if (row.target == nullptr || row.toAssign == 0) continue;
        // The record with the most places still open is served first, and a pinned one wins a tie.
        // The sighting's extra row is not looked at.
        if (rowIndex < 0 || row.toAssign > demand_[rowIndex].toAssign ||
            (row.toAssign == demand_[rowIndex].toAssign && records_[i].side[side].pinned))
            rowIndex = i;
    }
    auto setLevel = [&](int32_t level) {
        if (side == 0) world_->SetPopulationPursuitLevel(level);
    };
    Vec4 anchor, anchorDir;
    bool roadblock = false, patrol = false;
    if (rowIndex >= 0) {
        const UnitDemand& row = demand_[rowIndex];
        TargetPose(row.target, &anchor, &anchorDir);
        // The heat is the chance of a roadblock: at 0.3 about three tries in ten. Boats and
        // targets at 20 or slower do not get one.
        roadblock = !row.boat && TargetSpeed(row.target) > 20.0f && rng_.NextFloat() < row.heat;
    } else {
        // With no demand a car may still go on patrol, but only while the side has fewer than 3
        // units.
        if (units >= 3) {
            setLevel(0);
            return;
        }
        PursuitRecord* who = PlayerRecord();
        if (who == nullptr && count_ > 0) who = &records_[0];
        if (who == nullptr || who->entity == nullptr) {
            setLevel(0);
            return;
        }
        who->entity->GetPosition(&anchor);
        who->entity->GetDirection(&anchorDir);
        patrol = true;
    }
    // Points from the region's centre to a spot 100 ahead of the anchor, so items on the way the
    // target is heading score highest.
    Vec4 aim(anchor.x - gx + 100.0f * anchorDir.x, 0.0f, anchor.z - gz + 100.0f * anchorDir.z, 0.0f);
    aim.Normalise(aim);

    static constexpr uint32_t kItems = 64;
    PursuitRoadItem items[kItems];
    const uint32_t n = world_->CollectRoadItems(gx, gz, roadblock ? sd.nearRing : sd.pursuitRadius, items, kItems);
    float ahead[kItems] = {}, patrolW[kItems] = {}, s2s[kItems] = {};
    int32_t attempts = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const float vx = items[k].vx, vz = items[k].vz;
        const float s1 = vx * px + vz * pz;
        s2s[k] = vx * aim.x + vz * aim.z;
        if (vx * smoothX_ + vz * smoothZ_ <= base) continue;
        // Below a speed of 10 direction means little and any item past the bound gets a weight;
        // faster, it has to lie ahead. Patrols have a second weight above 20. Adding 1 keeps items
        // beside the aim in play.
        const float p2 = px * px + pz * pz;
        if (p2 < 100.0f || s1 > 0.5f) ahead[k] = s2s[k] + 1.0f;
        if (patrol && p2 > 400.0f && s1 > 0.70710677f) patrolW[k] = s2s[k] + 1.0f;
        attempts += (ahead[k] != 0.0f) + (patrolW[k] != 0.0f);
    }

    if (roadblock && n > 0) {
        float best = -999999.0f;
        bool clear = false;
        int32_t winner = -1;
        // A roadblock wants one road that stands out. Scores 0.3 then 0.8 are clear, as 0.3 is
        // under half of 0.8; a later 0.5 is over half and spoils it, because the target could take
        // that road instead.
        for (int32_t k = static_cast<int32_t>(n) - 1; k >= 0; --k) {
            const float s2 = s2s[k];
            if (s2 > best) {
                if (best / s2 < 0.5f) clear = true;
                best = s2;
                winner = k;
            } else if (s2 / best > 0.5f) {
                clear = false;
            }
        }
        Vec4 d, a, b;
        if (clear && best > 0.1f && best < 0.9f && world_->RoadCross(items[winner], &d, &a, &b)) {
            Vec4 ab;
            ab.SubXyz(a, b);
            // One car for every 4 of road width: 13 wide gives 3, placed at 1/6, 3/6 and 5/6 of
            // the crossing line.
            const int32_t cars = WholePartOr<int32_t>(std::floor(0.25f * ab.LengthXyz()), INT32_MAX);
            if (cars <= carsLeft) {
                const float side2 = d.x * items[winner].vx + d.z * items[winner].vz;
                // The sign puts the officers on the side the item's direction points to, 4 from
                // the line, and they face back across the cars.
                const float k4 = side2 >= 0.0f ? 4.0f : -4.0f;
                for (int32_t i = 0; i < cars; ++i) {
                    const float f = static_cast<float>(2 * i + 1) / static_cast<float>(2 * cars);
                    const Vec4 q(b.x + ab.x * f, b.y + ab.y * f, b.z + ab.z * f, 1.0f);
                    if (!world_->SpotClear(Vec4(q.x, q.y + 0.5f, q.z, 1.0f))) continue;
                    // Cars stand across the road with up to 0.15 radians of scatter, half of them
                    // turned round. The heading is then brought back into plus or minus half a
                    // turn.
                    float heading = Atan2Approx(-d.z, d.x) + (rng_.NextFloat() * 0.3f - 0.15f);
                    if (rng_.NextBool()) heading += 3.1415927f;
                    while (heading > 3.1415927f) heading -= 6.2831855f;
                    while (heading < -3.1415927f) heading += 6.2831855f;
                    const float c = (i & 1) ? 1.5f : -1.5f;
                    UnitCar* car = sd.SpawnEmptyUnitCar(Vec4(q.x + c * d.x, q.y, q.z + c * d.z, 1.0f), heading);
                    if (car == nullptr) continue;
                    PursuitUnit* officer = sd.SpawnOfficer(Vec4(q.x + k4 * d.x, q.y, q.z + k4 * d.z, 1.0f),
                                                           Atan2Approx(-k4 * d.x, -k4 * d.z));
                    // A roadblock car without its officer is taken away again. The officer stands
                    // beside the car and is not linked to it.
                    if (officer == nullptr) {
                        sd.RemoveUnitCar(car);
                        continue;
                    }
                    officer->radarHidden = 1;
                    if (demand_[rowIndex].toAssign > 0) --demand_[rowIndex].toAssign;
                }
            }
            radio_.Stamp(PoliceRadio::kRoadblock);
            return;
        }
    }

    if (driversLeft > 0 && carsLeft > 0) {
        // At most five draws. An item that fails loses the weight it was drawn by, so the next
        // draw moves on.
        const int32_t tries = attempts < 5 ? attempts : 5;
        for (int32_t t = 0; t < tries; ++t) {
            float sum = 0.0f;
            int32_t last = -1;
            for (uint32_t k = 0; k < n; ++k) {
                sum += ahead[k] + patrolW[k];
                if (ahead[k] != 0.0f || patrolW[k] != 0.0f) last = static_cast<int32_t>(k);
            }
            if (last < 0) break;
            // A weighted draw: with weights 1, 0.5 and 1.5 and a random 0.4, x starts at 1.2,
            // drops to 0.2 and then to -0.3, so the second item is taken. Each item offers its
            // ahead weight first, then its patrol weight.
            float x = sum * rng_.NextFloat();
            int32_t pick = -1;
            bool isAhead = true;
            for (uint32_t k = 0; k < n && pick < 0; ++k) {
                x -= ahead[k];
                if (x < 0.0f && ahead[k] != 0.0f) {
                    pick = static_cast<int32_t>(k);
                    break;
                }
                x -= patrolW[k];
                if (x < 0.0f && patrolW[k] != 0.0f) {
                    pick = static_cast<int32_t>(k);
                    isAhead = false;
                }
            }
            // Rounding may walk past the last item: the draw ends on the last weighted one.
            if (pick < 0) {
                pick = last;
                isAhead = ahead[last] != 0.0f;
            }
            Vec4 spot, dir;
            const bool placed = world_->LaneSpot(items[pick], isAhead, &spot, &dir) && world_->SpotClear(spot);
            UnitCar* car = placed ? sd.SpawnUnitCar(spot, Atan2Approx(dir.x, dir.z)) : nullptr;
            if (car == nullptr) {
                (isAhead ? ahead[pick] : patrolW[pick]) = 0.0f;
                continue;
            }
            // A car made for a demand gets its target at once and fills a place. If it gets no
            // planner, it joins ordinary traffic and drives as a patrol.
            AiTargetPlanner* planner = nullptr;
            if (rowIndex >= 0 && manager != nullptr && car->driver != nullptr)
                planner = manager->SetTarget(car->driver->entry, demand_[rowIndex].target, side);
            if (planner != nullptr) {
                if (demand_[rowIndex].toAssign > 0) --demand_[rowIndex].toAssign;
                car->active = 0;
                car->driver->fresh = 0;
                if (car->passenger != nullptr) car->passenger->fresh = 0;
                world_->TrackVehicle(car->vehicle, true);
                if (side == 0)
                    for (int32_t ch = 80; ch <= 83; ++ch) car->vehicle->SetControl(ch, 1, 0);
            } else {
                world_->AdoptIntoTraffic(car->vehicle);
            }
            sd.spawnTimer = sd.spawnInterval;
            return;
        }
    }
    // Reached when no car or roadblock came about. The population may then supply officers on foot
    // instead: level 0 without demand, 1 for up to two open places, 2 for more.
    setLevel(rowIndex < 0 ? 0 : demand_[rowIndex].toAssign <= 2 ? 1 : 2);
}
