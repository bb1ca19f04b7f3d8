/*
 * Pairs registered vehicle entries with drivers and registered targets with planners, in groups
 * that share one set of totals. Both limits start at zero, so SetLimits has to run before a driver
 * or planner can be made. SetTarget then registers the target, makes whatever planner or driver is
 * lacking and joins the two, but the entry must already be registered. In Update the planners give
 * their orders first and the drivers act on them afterwards, in the same tick. Calls through the
 * face tables find their instance by g_live.
 */
#include "ai/AiDriverManagerService.h"

#include <cstring>
#include <new>

#include "core/Factory.h"
#include "dynamics/DynamicsRecords.h"
#include "platform/Debug.h"
#include "session/AiEntity.h"
#include "session/DriveTargetFactory.h"
#include "session/SessionFaces.h"
#include "session/WorldRoot.h"
#include "traffic/RoadNet.h"
#include "traffic/TrafficManagerPort.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/GebrChunkHandler.h"
#include "world/StreamingRegionsService.h"

namespace {
// Set by a manager constructed while none is live and cleared only by that one's destructor, so a
// second instance alive beside it neither takes over the faces nor takes them down.
AiDriverManagerService* g_live = nullptr;

// Only the live manager answers a face call (a stand-in in the slot does not).
AiDriverManagerService* Of(RootObject* service) {
    // Pointers are compared as RootObject, so the service is not treated as a manager before the
    // match is known.
    return g_live != nullptr && service == static_cast<RootObject*>(g_live) ? g_live : nullptr;
}

VehicleEntityBase* EntryVehicle(const AiVehicleEntry* e) { return e != nullptr ? e->CurrentVehicle() : nullptr; }

// The first source present wins, in the order entity, vehicle, object. An entry with none of them
// reads as the origin, and FindNearestVehicle measures it as if it stood there. The entry itself
// must not be null.
Vec4 EntryPosition(const AiVehicleEntry* e) {
    Vec4 p(0.0f, 0.0f, 0.0f, 1.0f);
    if (e->entity != nullptr) e->entity->GetPosition(&p);
    else if (VehicleEntityBase* v = e->CurrentVehicle()) v->GetPosition(&p);
    else if (e->object != nullptr) e->object->GetPosition(&p);
    return p;
}

// The AI tuning: drive and grip multipliers 1, mass factor 1, fourth value 200, none applied.
TuningRequest AiTuning(uint32_t mode) {
    TuningRequest r{};
    r.mode = mode;
    r.record = TuningRecord{1.0f, 1.0f, 1.0f, 200.0f, 0, 0, 0};
    return r;
}

const RootServiceFace kRootFace = {
    nullptr,
    [](RootObject* service) {
        if (AiDriverManagerService* m = Of(service)) m->Update();
    },
    nullptr,
};

const AiDriverLimitsFace kLimitsFace = {[](RootObject* service, int32_t drivers, int32_t planners) {
    if (AiDriverManagerService* m = Of(service)) m->SetLimits(drivers, planners);
}};

// The bool results of RegisterTarget and AddPlanner are dropped here, so a caller coming through
// the face is not told when a limit refused it.
const DriveTargetFace kTargetFace = {
    [](RootObject* service, AiDriveTarget* target, int32_t group) {
        if (AiDriverManagerService* m = Of(service)) m->RegisterTarget(target, group);
    },
    [](RootObject* service, AiDriveTarget* target, int32_t group) {
        if (AiDriverManagerService* m = Of(service)) m->AddPlanner(target, group);
    },
    [](RootObject* service, AiDriveTarget* target, int32_t group) {
        if (AiDriverManagerService* m = Of(service)) m->RemovePlanner(target, group);
    },
    [](RootObject* service, AiDriveTarget* target, int32_t group) {
        if (AiDriverManagerService* m = Of(service)) m->UnregisterTarget(target, group);
    },
};

// The value is of no interest: the comma expression runs the three registrations during static
// initialization.
[[maybe_unused]] const bool kFacesRegistered =
    (LevelFaces<RootServiceFace>::Set(ServiceId::AiDriverManager, &kRootFace),
     LevelFaces<AiDriverLimitsFace>::Set(ServiceId::AiDriverManager, &kLimitsFace),
     LevelFaces<DriveTargetFace>::Set(ServiceId::AiDriverManager, &kTargetFace), true);
}  // namespace

VELKOR_REGISTER_SERVICE(AiDriverManager, CreateOnHeap<AiDriverManagerService>);

AiDriver* AiDriverGroup::FindDriver(AiVehicleEntry* entry) const {
    const int32_t i = vehicles.Find(entry);
    return i >= 0 ? vehicles.values[i] : nullptr;
}

// ---- the manager ----

AiDriverManagerService::AiDriverManagerService() {
    roadSpace_.SetNet(RoadNet_Current());
    GebrProvider* store = ServiceTable::Get<GebrProvider>(ServiceId::WorldChunkHandler72);
    auto* streaming = ServiceTable::Get<StreamingRegionsService>(ServiceId::StreamingRegionsService);
    // Without a streaming service the cell count starts at 0; RefreshGrids asks again on each
    // update, so the service may come up later.
    const int32_t cells = streaming != nullptr ? streaming->CellCount() : 0;
    for (int i = 0; i < 2; ++i) {
        grids_[i].Init(store, i, cells);
        grids_[i].SetRouteCache(&routeCache_);
    }
    if (g_live == nullptr) g_live = this;
    if (AiDriverManager::Current() == nullptr) AiDriverManager::Install(this);
}

// Drivers and planners live in raw byte blocks that no member destructor would clean up, and they
// are given pointers to the grids, pools and route cache. They are therefore destroyed in the
// body, while those members still exist. The shared totals are not kept up, since the object is
// going.
AiDriverManagerService::~AiDriverManagerService() {
    for (AiDriverGroup& g : groups_) {
        while (g.targets.count > 0) {
            if (g.targets.values[0] != nullptr) DestroyPlannerAt(g, 0);
            g.targets.RemoveAt(0);
        }
        while (g.vehicles.count > 0) {
            if (g.vehicles.values[0] != nullptr) DestroyDriverAt(g, 0);
            g.vehicles.RemoveAt(0);
        }
    }
    if (g_live == this) g_live = nullptr;
    if (AiDriverManager::Current() == this) AiDriverManager::Install(nullptr);
}

AiDriverManagerService* AiDriverManagerService::Live() { return g_live; }

// Constructs in the first free block and gives null once all five are in use. The driver goes back
// through FreeDriver and must not be deleted.
AiDriver* AiDriverManagerService::NewDriver() {
    for (int i = 0; i < kMaxDrivers; ++i) {
        if (driverUsed_[i]) continue;
        driverUsed_[i] = true;
        return new (driverStore_[i]) AiDriver();
    }
    return nullptr;
}

// Finds the block by address; a pointer from elsewhere matches none and is left untouched.
// Placement new means the destructor has to be called by hand, and the block is marked free only
// after it.
void AiDriverManagerService::FreeDriver(AiDriver* d) {
    for (int i = 0; i < kMaxDrivers; ++i) {
        if (reinterpret_cast<AiDriver*>(driverStore_[i]) != d) continue;
        d->~AiDriver();
        driverUsed_[i] = false;
    }
}

AiTargetPlanner* AiDriverManagerService::NewPlanner() {
    for (int i = 0; i < kMaxPlanners; ++i) {
        if (plannerUsed_[i]) continue;
        plannerUsed_[i] = true;
        return new (plannerStore_[i]) AiTargetPlanner();
    }
    return nullptr;
}

void AiDriverManagerService::FreePlanner(AiTargetPlanner* p) {
    for (int i = 0; i < kMaxPlanners; ++i) {
        if (reinterpret_cast<AiTargetPlanner*>(plannerStore_[i]) != p) continue;
        p->~AiTargetPlanner();
        plannerUsed_[i] = false;
    }
}

int32_t AiDriverManagerService::LiveDrivers() const {
    int32_t n = 0;
    for (bool u : driverUsed_) n += u ? 1 : 0;
    return n;
}

int32_t AiDriverManagerService::LivePlanners() const {
    int32_t n = 0;
    for (bool u : plannerUsed_) n += u ? 1 : 0;
    return n;
}

void AiDriverManagerService::SetLimits(int32_t drivers, int32_t planners) {
    // The casts keep the low eight bits before the clamp: 8 becomes 5, -1 becomes 255 and then 5,
    // but 256 becomes 0.
    const uint8_t d = uint8_t(drivers), p = uint8_t(planners);
    driverLimit_ = d < 5 ? d : 5;
    plannerLimit_ = p < 5 ? p : 5;
    // Sized from the request before the clamp: asking for 5 drivers gives 1000 nodes, asking for 8
    // gives 2000 though the limit stays 5.
    const uint32_t n = d < 6 ? 1000u : 2000u;
    // Nodes held by live searches would be lost under a rebuilt pool.
    const bool idle = gridPool_.FreeCount() == gridPool_.Size() && roadPool_.FreeCount() == roadPool_.Size();
    // A busy pool keeps its old size, and nothing retries later: the new size needs another
    // SetLimits call made while both pools are idle.
    if (gridPool_.Size() != n && idle) {
        gridPool_.Build(n);
        roadPool_.Build(n);
    }
    for (NavGrid& g : grids_) g.SetRouteCache(&routeCache_);
    RefreshGrids();
}

void AiDriverManagerService::RefreshGrids() {
    GebrProvider* store = ServiceTable::Get<GebrProvider>(ServiceId::WorldChunkHandler72);
    auto* streaming = ServiceTable::Get<StreamingRegionsService>(ServiceId::StreamingRegionsService);
    const int32_t cells = streaming != nullptr ? streaming->CellCount() : 0;
    for (NavGrid& g : grids_) {
        g.SetStore(store, cells);
        g.Refresh();
    }
    // Unlike the store and cell count, a road net once held is kept, and a later current net is
    // not looked at.
    if (roadSpace_.Net() == nullptr) roadSpace_.SetNet(RoadNet_Current());
}

void AiDriverManagerService::Update() {
    RefreshGrids();
    // With either flag clear no driver is updated and the spread counters stand still, though the
    // grids have been refreshed by then.
    if (!plannersExist_ || !driversExist_) return;
    int32_t k = 0;
    for (AiDriverGroup& g : groups_) {
        uint8_t removed = 0;
        for (int32_t i = 0; i < g.targets.count;) {
            AiTargetPlanner* p = g.targets.values[i];
            // A planner whose last driver has left is destroyed together with its registration, so
            // the target must be registered again to be used. A target registered without a
            // planner stays.
            if (p != nullptr && p->DriverCount() > 0) {
                p->Update();
                ++i;
            } else if (p != nullptr) {
                DestroyPlannerAt(g, i);
                g.targets.RemoveAt(i);
                ++removed;
            } else {
                ++i;
            }
        }
        // DestroyPlannerAt lowers only the group's count. The shared totals are settled here, by
        // the same number, because planner and target went together.
        plannerCount_ = uint8_t(plannerCount_ - removed);
        targetCount_ = uint8_t(targetCount_ - removed);
        if (plannerCount_ == 0) plannersExist_ = 0;
        // Chooses which driver gets each of the three flags. One goes round with the tick; the
        // other two are given only at tick 0, and 255 matches no driver the rest of the time. At
        // tick 0 with phase 2, z is 0, y is 2 and x is 3; at tick 7 only z, now 2, can match.
        const int32_t z = spreadTick_ % 5;
        const int32_t y = spreadTick_ == 0 ? spreadPhase_ : 255;
        const int32_t x = spreadTick_ == 0 ? (spreadPhase_ + 1) % 5 : 255;
        for (int32_t i = 0; i < g.vehicles.count; ++i) {
            AiDriver* d = g.vehicles.values[i];
            // Drivers without a target take no number, and k runs on across the groups, so the
            // numbers stay dense and below five.
            if (d == nullptr || d->GetTarget() == nullptr) continue;
            d->Update(k == x, k == y, k == z);
            ++k;
        }
    }
    // Ticks 0 to 10 make 11 updates, and the phase has five values, so the two rarer flags return
    // to a driver after 55 updates if its number does not change.
    if (++spreadTick_ > 10) {
        spreadTick_ = 0;
        spreadPhase_ = spreadPhase_ >= 4 ? 0 : uint8_t(spreadPhase_ + 1);
    }
}

bool AiDriverManagerService::RegisterTarget(AiDriveTarget* target, int32_t group) {
    if (!ValidGroup(group) || target == nullptr) return false;
    AiDriverGroup& g = groups_[group];
    if (g.targets.Find(target) >= 0) return true;
    if (targetCount_ >= kTargetLimit || g.targets.count >= RegisteredPairs<AiDriveTarget*, AiTargetPlanner*>::kCapacity)
        return false;
    g.targets.Insert(target);
    ++targetCount_;
    return true;
}

void AiDriverManagerService::UnregisterTarget(AiDriveTarget* target, int32_t group) {
    if (!ValidGroup(group)) return;
    AiDriverGroup& g = groups_[group];
    const int32_t i = g.targets.Find(target);
    if (i < 0) return;
    // A planner still held would be lost with its node: it goes first.
    if (g.targets.values[i] != nullptr) RemovePlanner(target, group);
    g.targets.RemoveAt(g.targets.Find(target));
    --targetCount_;
}

bool AiDriverManagerService::AddPlanner(AiDriveTarget* target, int32_t group) {
    if (!ValidGroup(group)) return false;
    AiDriverGroup& g = groups_[group];
    const int32_t i = g.targets.Find(target);
    if (i < 0) return false;
    if (g.targets.values[i] != nullptr) return true;
    if (plannerCount_ >= plannerLimit_) return false;
    AiTargetPlanner* p = NewPlanner();
    if (p == nullptr) return false;
    p->Init(&grids_[0], &routeCache_, &gridPool_, target);
    g.targets.values[i] = p;
    ++g.plannerCount;
    ++plannerCount_;
    plannersExist_ = 1;
    return true;
}

// ReleaseAll comes first because it stops the drivers and clears their planner pointers, which
// would otherwise point into a block open to reuse. It needs a planner at i, and lowering
// plannerCount_ is left to the caller.
void AiDriverManagerService::DestroyPlannerAt(AiDriverGroup& g, int32_t i) {
    AiTargetPlanner* p = g.targets.values[i];
    p->ReleaseAll();
    FreePlanner(p);
    g.targets.values[i] = nullptr;
    --g.plannerCount;
}

void AiDriverManagerService::RemovePlanner(AiDriveTarget* target, int32_t group) {
    if (!ValidGroup(group)) return;
    AiDriverGroup& g = groups_[group];
    const int32_t i = g.targets.Find(target);
    if (i < 0 || g.targets.values[i] == nullptr) return;
    DestroyPlannerAt(g, i);
    --plannerCount_;
    if (plannerCount_ == 0) plannersExist_ = 0;
}

bool AiDriverManagerService::RegisterEntry(AiVehicleEntry* entry, int32_t group) {
    if (!ValidGroup(group) || entry == nullptr) return false;
    AiDriverGroup& g = groups_[group];
    if (g.vehicles.Find(entry) >= 0) return true;
    if (vehicleCount_ >= kVehicleLimit || !g.vehicles.Insert(entry)) return false;
    ++vehicleCount_;
    return true;
}

void AiDriverManagerService::UnregisterEntry(AiVehicleEntry* entry, int32_t group) {
    if (!ValidGroup(group)) return;
    AiDriverGroup& g = groups_[group];
    const int32_t i = g.vehicles.Find(entry);
    if (i < 0) return;
    // A driver still held would lose its block and its count: it is removed first.
    if (g.vehicles.values[i] != nullptr) RemoveDriverOf(entry, group);
    g.vehicles.RemoveAt(g.vehicles.Find(entry));
    --vehicleCount_;
}

// Only the pointers are cleared: the entry stays registered and its driver stays in place.
void AiDriverManagerService::ForgetVehicle(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr) return;
    for (AiDriverGroup& g : groups_)
        for (int32_t i = 0; i < g.vehicles.count; ++i) {
            AiVehicleEntry* e = g.vehicles.keys[i];
            if (e->vehicle == vehicle) e->vehicle = nullptr;
            if (e->object != nullptr && e->object == static_cast<PositionedObject*>(vehicle)) e->object = nullptr;
        }
}

// HandBack sets the same four things (body parameter, tuning, owner kind, recycle flag) to their
// other values, so a setting added here needs its counterpart there. A null vehicle is ignored,
// which lets an entry get a driver before it has a vehicle.
void AiDriverManagerService::TakeOver(VehicleEntityBase* v, int32_t group) {
    if (v == nullptr) return;
    if (group != 2) TrafficManagerPort::RemoveVehicle(v);
    v->SetBodyParam(1);
    const TuningRequest tuning = AiTuning(1);
    v->SetBodyParams(&tuning);
    v->SetOwnerKind(3);
    v->SetRecycleFlag(3);
}

void AiDriverManagerService::HandBack(VehicleEntityBase* v) {
    if (v == nullptr) return;
    // The driver's last input would stay with the car (a full throttle with nobody at the
    // wheel): it is left the record a driver with its controls disabled sends.
    DriveControls stop{};
    stop.flags = 1;
    v->SetDriveControls(stop);
    v->SetDynamicsParamA(1.0f);
    v->SetDynamicsParamB(1.0f);
    v->SetBodyParam(0);
    const TuningRequest tuning = AiTuning(0);
    v->SetBodyParams(&tuning);
    v->SetOwnerKind(4);
    v->SetRecycleFlag(4);
}

bool AiDriverManagerService::AddDriverTo(AiVehicleEntry* entry, int32_t group) {
    if (!ValidGroup(group)) return false;
    AiDriverGroup& g = groups_[group];
    const int32_t i = g.vehicles.Find(entry);
    // The limit is tested before the existing driver, so at the limit this returns false even for
    // an entry that has one. SetTarget does not meet that case, as it calls only when FindDriver
    // gave null.
    if (driverCount_ >= driverLimit_ || i < 0) return false;
    if (g.vehicles.values[i] != nullptr) return true;
    AiDriver* d = NewDriver();
    if (d == nullptr) return false;
    // Done only once a driver block is secured, so a refusal leaves the car as it was.
    TakeOver(EntryVehicle(entry), group);
    d->Init(entry, &roadSpace_, &grids_[0], &grids_[1], &routeCache_, &roadPool_, &gridPool_);
    g.vehicles.values[i] = d;
    ++g.driverCount;
    ++driverCount_;
    driversExist_ = 1;
    return true;
}

void AiDriverManagerService::DestroyDriverAt(AiDriverGroup& g, int32_t i) {
    AiDriver* d = g.vehicles.values[i];
    // The planner keeps raw pointers to its drivers, so the driver comes off its lists before the
    // block is freed.
    if (d->GetPlanner() != nullptr) d->GetPlanner()->RemoveDriver(d);
    FreeDriver(d);
    g.vehicles.values[i] = nullptr;
    --g.driverCount;
}

void AiDriverManagerService::RemoveDriverOf(AiVehicleEntry* entry, int32_t group) {
    if (!ValidGroup(group)) return;
    AiDriverGroup& g = groups_[group];
    const int32_t i = g.vehicles.Find(entry);
    // Only a driver that exists is counted off: an 8-bit count would wrap otherwise.
    if (i < 0 || g.vehicles.values[i] == nullptr) return;
    HandBack(EntryVehicle(entry));
    DestroyDriverAt(g, i);
    --driverCount_;
    if (driverCount_ == 0) driversExist_ = 0;
}

// Expects a valid group and a driver. Null means that the target is not registered, that its
// planner could not be made, or that the planner refused the driver.
AiTargetPlanner* AiDriverManagerService::AttachTo(AiDriver* d, AiDriveTarget* target, int32_t group) {
    AiDriverGroup& g = groups_[group];
    const int32_t t = g.targets.Find(target);
    if (t < 0) return nullptr;
    if (g.targets.values[t] == nullptr && !AddPlanner(target, group)) return nullptr;
    AiTargetPlanner* p = g.targets.values[t];
    // AddDriver has no test for a driver it already holds and would list it twice, so that case
    // ends here.
    if (d->GetPlanner() == p) return p;
    if (!p->AddDriver(d)) return nullptr;
    return p;
}

// An existing driver is moved to the new target, or removed outright when that fails or the target
// is null. Without a driver, one is made once the planner is there. A target registered on the way
// stays registered after a failure.
AiTargetPlanner* AiDriverManagerService::SetTarget(AiVehicleEntry* entry, AiDriveTarget* target, int32_t group) {
    if (!ValidGroup(group)) return nullptr;
    AiDriverGroup& g = groups_[group];
    AiDriver* d = g.FindDriver(entry);
    if (d != nullptr) {
        if (d->GetTarget() != nullptr) {
            if (d->GetTarget() == target) return d->GetPlanner();
            if (d->GetPlanner() != nullptr) d->GetPlanner()->RemoveDriver(d);
            d->Stop();
        }
        if (target != nullptr && RegisterTarget(target, group)) {
            if (AiTargetPlanner* p = AttachTo(d, target, group)) return p;
        }
        RemoveDriverOf(entry, group);
        return nullptr;
    }
    if (target == nullptr || !RegisterTarget(target, group)) return nullptr;
    const int32_t t = g.targets.Find(target);
    // The planner comes before the driver: if it is refused, the car has not yet been taken from
    // traffic.
    if (g.targets.values[t] == nullptr && !AddPlanner(target, group)) return nullptr;
    if (!AddDriverTo(entry, group)) return nullptr;
    d = g.FindDriver(entry);
    return d != nullptr ? AttachTo(d, target, group) : nullptr;
}

AiTargetPlanner* AiDriverManagerService::GetDriverTarget(AiVehicleEntry* entry, int32_t group) const {
    if (!ValidGroup(group)) return nullptr;
    const AiDriver* d = groups_[group].FindDriver(entry);
    return d != nullptr ? d->GetPlanner() : nullptr;
}

// Targets go first, so the drivers are already detached from their planners when their turn comes.
// HandBack is not called here, unlike in RemoveDriverOf: the cars keep the settings TakeOver gave
// them.
void AiDriverManagerService::ClearPursuitGroups() {
    for (int32_t group = 0; group < 2; ++group) {
        AiDriverGroup& g = groups_[group];
        while (g.targets.count > 0) {
            if (g.targets.values[0] != nullptr) {
                DestroyPlannerAt(g, 0);
                --plannerCount_;
            }
            g.targets.RemoveAt(0);
            --targetCount_;
        }
        while (g.vehicles.count > 0) {
            if (g.vehicles.values[0] != nullptr) {
                DestroyDriverAt(g, 0);
                --driverCount_;
            }
            g.vehicles.RemoveAt(0);
            --vehicleCount_;
        }
    }
    // Group 2 may still hold drivers or planners, so the flags follow the totals.
    if (driverCount_ == 0) driversExist_ = 0;
    if (plannerCount_ == 0) plannersExist_ = 0;
}

void AiDriverManagerService::EnableDriverControls(AiVehicleEntry* entry, int32_t group) {
    if (AiDriver* d = ValidGroup(group) ? groups_[group].FindDriver(entry) : nullptr) d->EnableControls();
}

void AiDriverManagerService::DisableDriverControls(AiVehicleEntry* entry, int32_t group) {
    if (AiDriver* d = ValidGroup(group) ? groups_[group].FindDriver(entry) : nullptr) d->DisableControls();
}

void AiDriverManagerService::PrepareVehicle(AiVehicleEntry* entry, int32_t group) {
    if (EntryVehicle(entry) == nullptr) return;
    // Already out of traffic: the take-over without the traffic step.
    TakeOver(EntryVehicle(entry), 2);
    (void)group;
}

// Indices follow registration order and shift down when an earlier entry is removed.
AiVehicleEntry* AiDriverManagerService::GetVehicle(int32_t i, int32_t group) const {
    if (!ValidGroup(group)) return nullptr;
    const AiDriverGroup& g = groups_[group];
    return i >= 0 && i < g.vehicles.count ? g.vehicles.keys[i] : nullptr;
}

int32_t AiDriverManagerService::GetVehicleCount(int32_t group) const {
    return ValidGroup(group) ? groups_[group].vehicles.count : 0;
}

// Compares squared distances, so a vehicle has to be within about 1000 units to be found; one that
// is 3, 4 and 0 away on the axes gives 25. On a tie the earlier registration wins. Without a hit
// the result is null and out receives 999999.
AiVehicleEntry* AiDriverManagerService::FindNearestVehicle(const Vec4& position, float* out, int32_t group) const {
    float best = 999999.0f;
    AiVehicleEntry* found = nullptr;
    if (ValidGroup(group)) {
        const AiDriverGroup& g = groups_[group];
        for (int32_t i = 0; i < g.vehicles.count; ++i) {
            const Vec4 p = EntryPosition(g.vehicles.keys[i]);
            const float dx = p.x - position.x, dy = p.y - position.y, dz = p.z - position.z;
            const float d = dx * dx + dy * dy + dz * dz;
            if (d < best) {
                best = d;
                found = g.vehicles.keys[i];
            }
        }
    }
    if (out != nullptr) *out = best;
    return found;
}

// A target registered without a planner is refused, so this comes after AddPlanner or SetTarget. A
// planner made anew starts from zeros again.
bool AiDriverManagerService::SetPlannerTactics(AiDriveTarget* target, int32_t group, float heat, float q1, float q2,
                                               float q3, float q4) {
    if (!ValidGroup(group)) return false;
    const int32_t i = groups_[group].targets.Find(target);
    if (i < 0 || groups_[group].targets.values[i] == nullptr) return false;
    groups_[group].targets.values[i]->SetTactics(heat, q1, q2, q3, q4);
    return true;
}

void AiDriverManagerService::ResetDriverRoute(AiVehicleEntry* entry, int32_t group) {
    AiDriver* d = ValidGroup(group) ? groups_[group].FindDriver(entry) : nullptr;
    if (d == nullptr) return;
    d->ResetRoutes();
    d->AnchorOnRoadRoute();
}
