/*
 * Keeps the road populated around the focus point with moving, kerb-parked and attractor-parked
 * vehicles, and removes them again as they leave range. Init wires up the area service, driver
 * pool and rail systems, Start empties the lists and primes the timers, and Update then runs the
 * slower spawn, driver and sighting passes from tick counters. A moving vehicle is spread over
 * three parallel lists, a tracked handle in category 0, a machine and a driver record, and the
 * removal methods tie them together by looking up vehicle and driver. Vehicles lent out stay
 * listed but are passed over by range and farthest-vehicle removal until they are returned.
 */
#include "traffic/TrafficManager.h"

#include <cmath>
#include <cstring>

#include "core/Factory.h"
#include "core/Matrix.h"
#include "core/ScalarMath.h"
#include "core/StaticTables.h"
#include "dynamics/LoopTrackSystem.h"
#include "dynamics/PathTrackSystem.h"
#include "dynamics/TrackRoads.h"
#include "dynamics/TrackVehicles.h"
#include "platform/Debug.h"
#include "traffic/RoadNet.h"
#include "traffic/RoadNetChunkHandler.h"
#include "traffic/TrackRoadAdapter.h"
#include "traffic/TrafficAreaService.h"
#include "traffic/TrafficDriverPool.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

// Points at the manager constructed last; a destructor clears it only while it still points at
// that same object.
TrafficManager* g_live = nullptr;

constexpr float kMissionSectionPoint[3] = {1037.9f, 11.905f, 349.141f};

// These arrays have static storage because excludedLanes_ merely points at them. Their contents
// are therefore shared by every manager in the process.
const RoadLane* g_excludedA[12] = {};
const RoadLane* g_excludedB[40] = {};

// Near-zero input gives 0 instead of a huge or infinite quotient: 130 gives about 0.0077, while
// 0.000005 gives 0.
float BandReciprocal(float v) { return std::fabs(v) <= 1e-5f ? 0.0f : 1.0f / v; }

// Forces the lane to null when the search fails, whatever the search left in the hit. The
// direction is written in both cases, so a caller should look at the lane before relying on it.
const RoadLane* NearestLane(const Vec4& p, int* direction = nullptr) {
    RoadLaneHit hit{};
    hit.lane = nullptr;
    hit.direction = 0;
    if (!RoadNet_FindNearestLaneGrowing(p, RoadLaneLists{true, false, false}, &hit)) hit.lane = nullptr;
    if (direction != nullptr) *direction = hit.direction;
    return hit.lane;
}

// Row order is side, up, forward. The w parts are replaced by 0, so a w carried by an input vector
// doesn't reach the matrix. Nothing is normalised here.
Mat34 Axes(const Vec4& forward, const Vec4& side, const Vec4& up) {
    Mat34 m;
    m.SetRow(0, Vec4(side.x, side.y, side.z, 0.0f));
    m.SetRow(1, Vec4(up.x, up.y, up.z, 0.0f));
    m.SetRow(2, Vec4(forward.x, forward.y, forward.z, 0.0f));
    return m;
}

// side = (-f.z, 0, f.x) / |f.xz|, up = (-f.x f.y, f.x^2 + f.z^2, -f.z f.y) normalised; zeros for zero lengths.
void AxesOf(const Vec4& f, Vec4* side, Vec4* up) {
    // A level f = (0.6, 0, 0.8) has xz = 1 and gives side (-0.8, 0, 0.6) and up (0, 1, 0). A
    // vertical f has xz = 0, so both results are zero vectors.
    const float xz = std::sqrt(f.x * f.x + f.z * f.z);
    *side = xz > 0.0f ? Vec4(-f.z / xz, 0.0f, f.x / xz, 0.0f) : Vec4(0, 0, 0, 0);
    // This vector is perpendicular to f: the dot product is -x²y + y(x² + z²) - z²y, which cancels
    // to 0. It is also perpendicular to side.
    Vec4 u(-f.x * f.y, f.x * f.x + f.z * f.z, -f.z * f.y, 0.0f);
    const float len = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    *up = len > 0.0f ? Vec4(u.x / len, u.y / len, u.z / len, 0.0f) : Vec4(0, 0, 0, 0);
}

// Rejects NaN as well as infinities, so a damaged recording can't feed them into a spawn.
bool Finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Copies bytes rather than casting the pointer, so a field may sit at any alignment. The value is
// taken in the byte order of the running machine.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float ReadF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
// Reads three packed floats, 12 bytes. Callers pass w = 1 for points and w = 0 for directions and
// velocities.
Vec4 ReadVec(const uint8_t* p, float w) { return Vec4(ReadF32(p), ReadF32(p + 4), ReadF32(p + 8), w); }

}  // namespace

const RoadNet* TrafficRoadNet() { return RoadNet_Current(); }

TrafficManager* TrafficManager::Live() { return g_live; }

TrafficManager::TrafficManager() {
    // A fixed seed gives repeatable draws until Init or Start supplies another one.
    rng_.Seed(kConstructSeed);
    // Stands in until Init sets the real bands. These values are stored directly, without the
    // minimum gap that SetRadiusBand enforces.
    for (Band& b : bands_) b = {130.0f, 1.0f / 130.0f, 135.0f, 1.0f / 135.0f};
    Vec4 points[24];
    for (int i = 0; i < 24; ++i) points[i] = Vec4(kTrafficPathPoints[i].x, kTrafficPathPoints[i].y, kTrafficPathPoints[i].z, 1.0f);
    fixedRoute_.Build(points, 24);
    g_live = this;
}

TrafficManager::~TrafficManager() {
    TrafficManagerHost& host = GetTrafficHost();
    // Takes entry 0 until the list is empty, since Remove shrinks it. The collider and the
    // registry entry go first, while the handle still exists.
    while (added_.Count() > 0) {
        TrafficTrackedHandle* h = added_.At(0);
        if (auto* v = h->handle.GetVehicle()) host.RemoveCollider(v);
        host.RemoveTracked(h, this);
        added_.Remove(h);
    }
    // Has to run before the driver pool and area service are destroyed, because RemoveHandle still
    // passes through both of them.
    ReleaseAll(true);
    while (driverVehicles_.Count() > 0) RemoveDriverVehicle(driverVehicles_.At(0)->handle.GetVehicle());
    // Rail systems come down before the road and vehicle adapters, the reverse of the order in
    // which Init sets them up.
    if (railB_) DestroyPathTrackSystem();
    if (railA_) DestroyLoopTrackSystem();
    railA_ = railB_ = false;
    // The global is cleared only while it still refers to this manager's adapter, so one installed
    // by somebody else stays in place.
    if (GetTrackRoads() == trackRoads_) SetTrackRoads(nullptr);
    if (GetTrackVehicles() == trackVehicles_) SetTrackVehicles(nullptr);
    delete trackRoads_;
    delete trackVehicles_;
    delete driverPool_;
    driverPool_ = nullptr;
    // Both clients leave the registry before the area service is destroyed; otherwise the registry
    // would keep a dangling pointer.
    if (ProximityRegistry* reg = ProximityRegistry::Get()) {
        reg->RemoveClient(this);
        if (areaService_ != nullptr) reg->RemoveClient(areaService_);
    }
    if (areaService_ != nullptr) TrafficAreaServiceDestroy(&areaService_);
    // The movers belong to this manager from the moment they are added, so those not removed
    // earlier are deleted here.
    for (int i = 0; i < followerCount_; ++i) delete followers_[i];
    for (int i = 0; i < pathVehicleCount_; ++i) delete pathVehicles_[i];
    followerCount_ = pathVehicleCount_ = 0;
    if (g_live == this) g_live = nullptr;
}

// With both lists empty, no attractor point counts as already seen, so each one can become a
// candidate again.
void TrafficManager::ResetSeenLists() {
    seenCount_[0] = seenCount_[1] = 0;
    seenCurrent_ = 0;
}

// Resets statistics alone. Live vehicles and liveTotal_ are untouched, which is why Start sets the
// total itself.
void TrafficManager::ClearModels() {
    recentCount_ = 0;
    std::memset(modelCount_, 0, sizeof(modelCount_));
}

void TrafficManager::StoreCounts(const int32_t counts[kCategories]) {
    for (int c = 0; c < kCategories; ++c) {
        // A negative count would turn into a huge unsigned number, -1 into 4294967295, so it is
        // stored as 0.
        SetWantedCount(c, counts[c] < 0 ? 0u : static_cast<uint32_t>(counts[c]));
        categoryCounter_[c] = 0;
    }
}

// May be called again: the area service and driver pool are kept if they exist, and rail systems
// are built at most once. Vehicles already alive aren't released here; Start does that.
void TrafficManager::Init(uint32_t seed, const int32_t counts[kCategories], float band0Inner, float band0Outer,
                          float band1Inner, float band1Outer) {
    // The level's road network, when its handler holds one, is the one traffic reads.
    if (auto* roads = ServiceTable::Get<RoadNetChunkHandler>(ServiceId::RoadNetChunkHandler))
        if (const RoadNet* levelNet = roads->GetRoadNet()) RoadNet_SetCurrent(levelNet);
    ResetSeenLists();
    ClearModels();
    rng_.Seed(seed);
    StoreCounts(counts);
    // Created before the SetRadiusBand calls, which forward the adjusted inner radii to it. On a
    // repeated call those same calls bring the existing service up to date.
    if (areaService_ == nullptr) areaService_ = TrafficAreaServiceCreate(band0Inner, band1Inner);
    SetRadiusBand(0, band0Inner, band0Outer);
    SetRadiusBand(1, band1Inner, band1Outer);
    if (ProximityRegistry* reg = ProximityRegistry::Get()) {
        if (areaService_ != nullptr) reg->AddClient(areaService_);
        reg->AddClient(this);
    }
    if (driverPool_ == nullptr) driverPool_ = new TrafficDriverPool();

    const RoadNet* net = TrafficRoadNet();
    // A second Init stops here once either rail system exists, so the adapters aren't allocated
    // twice.
    if (net == nullptr || railA_ || railB_) return;
    const RoadSection* line = net->TrainLineSection();
    const void* blocks[7];
    // Path vehicles need all seven blocks; a single null one turns the whole set off.
    bool pathData = true;
    for (int k = 0; k < 7; ++k) {
        blocks[k] = net->PathVehicleData(k);
        pathData = pathData && blocks[k] != nullptr;
    }
    // With neither a train line nor a full set of path blocks there is nothing to run on rails, so
    // no adapters are installed.
    if (line == nullptr && !pathData) return;
    trackRoads_ = new RoadNetTrackRoads(*net);
    SetTrackRoads(trackRoads_);
    // An adapter installed earlier by other code is used as it is. trackVehicles_ then stays as it
    // was, so the destructor doesn't delete what it doesn't own.
    if (GetTrackVehicles() == nullptr) {
        trackVehicles_ = MakeTrafficTrackVehicles();
        SetTrackVehicles(trackVehicles_);
    }
    // Read back from the bands rather than from the arguments, because SetRadiusBand may have
    // adjusted them.
    const float inner = bands_[0].inner, outer = bands_[0].outer;
    // The flags record real success, and Update, Start and the destructor depend on them before
    // touching a rail system.
    if (line != nullptr && CanBuildLoopTrack(line)) railA_ = CreateLoopTrackSystem(line, inner, outer) != nullptr;
    if (pathData && CanBuildPathTrack(blocks)) railB_ = CreatePathTrackSystem(blocks, inner, outer) != nullptr;
}

// Brings a manager already set up by Init to the beginning of a run. It releases vehicles even if
// they are lent out, because the release is forced.
void TrafficManager::Start(uint32_t seed, const int32_t counts[kCategories]) {
    ResetSeenLists();
    ClearModels();
    ReleaseAll(true);
    // The forced release counted its removals down from the cleared counts.
    ClearModels();
    liveTotal_ = 0;
    rng_.Seed(seed);
    if (areaService_ != nullptr) areaService_->Restart(bands_[0].inner, bands_[1].inner);
    if (driverPool_ != nullptr) driverPool_->ResetSchedule();
    if (railA_) ResetLoopTrack();
    if (railB_) ResetPathTrack();
    // Starting the counters at their period makes the first Update run each of these passes at
    // once instead of waiting a full period.
    driverPassCounter_ = armedPassCounter_ = pursuerPassCounter_ = kPassPeriod;
    signalCounter_ = kSignalPeriod;
    spawnCounter_ = kSpawnPeriod;
    // Recorded spawns are timed against this pass number, so it has to restart together with the
    // run.
    spawnPassCount_ = 0;
    StoreCounts(counts);
    specialDriverCount_ = 0;
    // The first spawn pass is forced and may fill the wanted counts in one go; Update clears the
    // flag afterwards.
    forceSpawn_ = 1;
    parkingStyle_ = 0;
    refreshRequested_ = 1;
    armedSeen_ = pursuerSeen_ = 0;
    armedPosition_ = pursuerPosition_ = assignPosition_ = Vec4(0, 0, 0, 1);
    assignTimer_ = 0.0f;
    std::memset(spawnTypeCount_, 0, sizeof(spawnTypeCount_));
    lastTargetHandle_ = nullptr;
    // Lane exclusions and the mission section don't survive a restart, so they have to be set
    // again after this call.
    excludedLanes_ = nullptr;
    excludedLaneCount_ = 0;
    missionSection_ = nullptr;
    assignTarget_ = nullptr;
}

// The outer radius is capped first, then the inner one is pulled in to keep a gap of at least 9.6.
// For example 175 and 200 become 180 for the outer and, since the gap is only 5, 170.4 for the
// inner. Bands other than 0 and 1 are ignored.
void TrafficManager::SetRadiusBand(int band, float inner, float outer) {
    if (band < 0 || band > 1) return;
    if (outer > 180.0f) outer = 180.0f;
    if (outer - inner < 9.6f) inner = outer - 9.6f;
    // The service receives the adjusted inner radius, so both agree on the band.
    if (areaService_ != nullptr) areaService_->SetBandRadius(band, inner);
    bands_[band] = {inner, BandReciprocal(inner), outer, BandReciprocal(outer)};
}

// ---- Update ----

void TrafficManager::UpdateSimulationLevels() {
    // Levels are worked out afresh on each tick, so a vehicle drops back to reduced simulation
    // once none of the conditions below holds.
    for (int c = 0; c < kCategories; ++c) {
        for (int i = 0; i < category_[c].Count(); ++i) {
            AiVehicleHandle& h = category_[c].At(i)->handle;
            // A lent or released vehicle keeps the level it has; whoever controls it now decides.
            if (h.IsExternallyDriven() || h.WasReleased()) continue;
            int32_t level = AiVehicleHandle::kReducedSimulation;
            if (h.WasHit() || h.IsHeld() || h.IsOnFullSimulationCurve()) level = AiVehicleHandle::kFullSimulation;
            else if (h.IsBike()) {
                // Rider modes 1 and 2 need full simulation even when the bike wasn't hit, isn't
                // held and isn't on a curve that asks for it.
                const int32_t mode = h.GetRiderMode();
                if (mode == 1 || mode == 2) level = AiVehicleHandle::kFullSimulation;
            }
            h.SetSimulationLevel(level);
            h.SetSecondaryLevel(level);
        }
    }
}

// Runs one fixed tick. Spawning comes before the driver pool, so a vehicle made in this tick is
// already in the pool when the pool updates.
void TrafficManager::Update() {
    if (assignTimer_ > 0.0f) assignTimer_ -= kTick;
    UpdateSimulationLevels();
    // The counter is raised before the test and zeroed after firing, so the pass repeats once per
    // period. The other counters below work the same way.
    if (++signalCounter_ >= kSignalPeriod) {
        TrafficAreaService::StepSignals(4.0f);
        signalCounter_ = 0;
    }
    if (++spawnCounter_ >= kSpawnPeriod) {
        // The forced flag is used up by a single pass; later passes apply the distance and
        // approach tests again.
        SpawnPass(forceSpawn_ != 0);
        forceSpawn_ = 0;
        spawnCounter_ = 0;
    }
    if (driverPool_ != nullptr) {
        driverPool_->UpdateAll(true, missionSection_);
        // The sighting flags come from an earlier tick, because ArmedPass and PursuerPass run
        // further down. The pool may therefore react to positions up to one pass period old.
        const bool alert = armedSeen_ != 0 || pursuerSeen_ != 0 || assignTimer_ > 0.0f;
        // An armed sighting takes precedence, then the place where a returned vehicle was taken
        // over, then the pursuer. When alert is false the last choice is still passed, but merely
        // as a filler.
        const Vec4& at = armedSeen_ ? armedPosition_ : (assignTimer_ > 0.0f ? assignPosition_ : pursuerPosition_);
        driverPool_->Update(kTick, areaService_, alert, at, excludedLanes_, excludedLaneCount_, missionSection_);
    }
    if (++driverPassCounter_ >= kPassPeriod) {
        DriverPass();
        driverPassCounter_ = 0;
    }
    if (++armedPassCounter_ >= kPassPeriod) {
        ArmedPass();
        armedPassCounter_ = 0;
    }
    if (++pursuerPassCounter_ >= kPassPeriod) {
        PursuerPass();
        pursuerPassCounter_ = 0;
    }
    if (railA_) UpdateLoopTrack(kTick);
    if (railB_) UpdatePathTrack(kTick);
    for (int i = 0; i < followerCount_; ++i) followers_[i]->Advance(kTick, 120.0f);
    for (int i = 0; i < pathVehicleCount_; ++i) pathVehicles_[i]->Advance(kTick, 120.0f);
}

void TrafficManager::Draw(RenderView* view, SectorRenderSink* sink) {
    if (areaService_ != nullptr && sink != nullptr) areaService_->DrawLamps(view, *sink);
}

// A sighting lasts until the next pass, because the flag is dropped first and raised again only if
// the host still finds someone. The old position stays behind, so it means something only while
// the flag is set.
void TrafficManager::ArmedPass() {
    armedSeen_ = 0;
    if (Recording()) return;
    Vec4 p;
    if (GetTrafficHost().FindArmed(&p)) {
        armedSeen_ = 1;
        armedPosition_ = p;
    }
}

void TrafficManager::PursuerPass() {
    pursuerSeen_ = 0;
    // Unlike the armed position this one is reset, since Update falls back to it even when nothing
    // is seen.
    pursuerPosition_ = Vec4(0, 0, 0, 1);
    if (Recording()) return;
    Vec4 p;
    if (GetTrafficHost().FindPursuer(&p)) {
        pursuerSeen_ = 1;
        pursuerPosition_ = p;
    }
}

void TrafficManager::DriverPass() {
    // A step may remove records; walk a copy.
    TrafficDriverRecord copy[kRecords];
    // The count is frozen together with the copy, so the walk stays within the copied entries
    // whatever happens to the live list.
    const int n = recordCount_;
    for (int i = 0; i < n; ++i) copy[i] = records_[i];
    for (int i = 0; i < n; ++i) {
        // Indexes shift when a record is removed, so each driver is looked up again and skipped if
        // gone. The step gets the live record, not the copy, so its countdown of the delay is
        // kept.
        const int at = RecordOf(copy[i].driver);
        if (at >= 0) DriverStep(records_[at]);
    }
}

// Follows the chain from driver to machine to vehicle to category handle and gives up quietly at
// the first missing link. It then settles a vehicle that was just returned, and finally decides
// whether the driver gets out.
void TrafficManager::DriverStep(TrafficDriverRecord& record) {
    TrafficManagerHost& host = GetTrafficHost();
    TrafficMachineKey machine = MachineOfDriver(record.driver);
    if (machine == nullptr) return;
    VehicleEntityBase* vehicle = host.MachineVehicle(machine);
    if (vehicle == nullptr) return;
    int c = 0;
    TrafficTrackedHandle* th = CategoryHandle(vehicle, &c);
    if (th == nullptr) return;
    AiVehicleHandle& h = th->handle;

    // ReturnVehicle marks a moving vehicle this way. It goes back into the pool once its machine
    // reaches state kind 4; until then the mark stays and is tested again on later passes.
    if (th == assignTarget_) {
        bool driven = false;
        // If the pool already drives this handle, adding it again would give one vehicle two
        // drivers, so the mark is just dropped.
        for (uint32_t i = 0; driverPool_ != nullptr && i < driverPool_->Count(); ++i)
            driven = driven || driverPool_->DriverAt(i)->GetHandle() == &h;
        if (driven) {
            assignTarget_ = nullptr;
        } else if (host.MachineStateKind(machine) == 4) {
            int direction = 0;
            // Special models are matched to a lane by their front point rather than their
            // position. A direction of 0 means travelling forwards along the lane.
            const RoadLane* lane = NearestLane(h.IsSpecialModel() ? h.GetFrontPoint() : h.GetPosition(), &direction);
            if (driverPool_ != nullptr) driverPool_->Add(&h, lane, direction == 0, true, true);
            h.SetPanicked();
            if (!Recording()) {
                // Keeps Update's alert raised for five seconds around this spot, unless an armed
                // sighting overrides the position.
                assignTimer_ = 5.0f;
                assignPosition_ = h.GetPosition();
            }
            assignTarget_ = nullptr;
        }
    }
    // Compares squares and so avoids a root: 2.25e8 is an impulse of 15000.
    if (h.MaxImpulseSquared() > 2.25e8f) host.DamageDriver(record.driver, 1.0f);
    // The held flag mirrors the driver's death on each pass, and a held vehicle takes no part in
    // the decisions below.
    if (host.DriverIsDead(record.driver)) h.SetHeld();
    else h.ClearHeld();
    if (h.IsHeld() || !host.MachineCanExit(machine)) return;

    const float speed = std::fabs(h.GetSpeed());
    int32_t reaction = 0;
    void* target = nullptr;
    bool leave = false;
    // The first branch that matches decides the pass, even if it ends without leaving. A claimed
    // vehicle still counting down its delay, for instance, isn't tested for alarm or impact.
    if (h.GetClaim() != nullptr && speed < 1.0f) {
        if (record.delay <= 0.0f) {
            reaction = 1;
            target = h.GetClaim();
            leave = true;
        } else {
            // The delay shrinks by a third per pass and is tested before it shrinks. A delay of
            // 0.8 goes to 0.47, 0.13 and -0.2, so the driver leaves on the fourth pass.
            record.delay -= 1.0f / 3.0f;
        }
    } else if (h.IsAlarmed() && speed < 1.0f) {
        reaction = 3;
        leave = true;
    } else if (armedSeen_ && !record.special && record.reacts && speed < 1.0f &&
               [&] {
                   // Works on the squared distance: the armed position must be at least 3 and less
                   // than 40 units away.
                   const Vec4 p = h.GetPosition();
                   const float dx = armedPosition_.x - p.x, dy = armedPosition_.y - p.y, dz = armedPosition_.z - p.z;
                   const float d2 = dx * dx + dy * dy + dz * dz;
                   return d2 >= 9.0f && d2 < 1600.0f;
               }()) {
        const Vec4 p = h.GetPosition();
        const float heading = h.GetHeading();
        // (sin, cos) of the heading is the forward direction on the ground, so a positive dot
        // means the threat is ahead. With heading 0 and the threat at +z the driver leaves; with
        // it at -z the vehicle stays occupied for this pass.
        const float dot = (armedPosition_.x - p.x) * std::sin(heading) + (armedPosition_.z - p.z) * std::cos(heading);
        if (dot > 0.0f) {
            reaction = 3;
            leave = true;
        }
    } else if ((h.IsOffRoute() && !record.special) || h.MaxImpulseSquared() > 2.5e7f) {
        // An impulse above 5000 (2.5e7 squared) leads here even for special drivers, while being
        // off route counts for ordinary ones only. The vehicle must be nearly at rest, below 0.3,
        // and the driver must be one that reacts.
        if (record.reacts && speed < 0.3f) {
            if (record.delay <= 0.0f) {
                reaction = 1;
                leave = true;
            } else {
                record.delay -= 1.0f / 3.0f;
            }
        }
    }
    if (!leave) return;
    host.DriverLeave(machine, reaction, target, vehicle);
    // Once out of the vehicle the driver may have a collider of its own, which has to be
    // registered separately from the vehicle's.
    if (PositionedObject* collider = host.DriverCollider(record.driver)) host.AddCollider(collider);
    // The pool stops steering the empty vehicle. Its handle, machine and record stay listed until
    // it goes out of range or is released.
    if (driverPool_ != nullptr) driverPool_->Remove(&h, areaService_);
}

// ---- Lookups ----

int TrafficManager::RecordOf(TrafficDriverKey driver) const {
    // The index holds good only until a record is removed, because removal closes the gap. The
    // result is -1 when the driver has no record.
    for (int i = 0; i < recordCount_; ++i)
        if (records_[i].driver == driver) return i;
    return -1;
}

TrafficMachineKey TrafficManager::MachineOfVehicle(const VehicleEntityBase* vehicle) const {
    // Parked vehicles have no machine, so null is an ordinary answer here and not an error.
    for (int i = 0; i < machineCount_; ++i)
        if (GetTrafficHost().MachineVehicle(machines_[i]) == vehicle) return machines_[i];
    return nullptr;
}

TrafficMachineKey TrafficManager::MachineOfDriver(TrafficDriverKey driver) const {
    for (int i = 0; i < machineCount_; ++i)
        if (GetTrafficHost().MachineDriver(machines_[i]) == driver) return machines_[i];
    return nullptr;
}

// Searches the categories but not the added or driver-only vehicles. The category is written on
// success alone and may be passed as null.
TrafficTrackedHandle* TrafficManager::CategoryHandle(const VehicleEntityBase* vehicle, int* category) const {
    if (vehicle == nullptr) return nullptr;
    for (int c = 0; c < kCategories; ++c) {
        if (TrafficTrackedHandle* h = category_[c].FindVehicle(vehicle)) {
            if (category != nullptr) *category = c;
            return h;
        }
    }
    return nullptr;
}

TrafficTrackedHandle* TrafficManager::CategoryHandleAt(const ProximityTracked* object, int* category) const {
    for (int c = 0; c < kCategories; ++c) {
        for (int i = 0; i < category_[c].Count(); ++i) {
            // Compares addresses without looking inside the object, so a driver's tracking key or
            // an added handle can be passed in and simply won't match. Here category must not be
            // null.
            if (category_[c].At(i) == object) {
                *category = c;
                return category_[c].At(i);
            }
        }
    }
    return nullptr;
}

// Must run before a handle is destroyed, as both pointers refer to it without owning it.
void TrafficManager::ForgetTargets(const TrafficTrackedHandle* h) {
    if (lastTargetHandle_ == h) lastTargetHandle_ = nullptr;
    if (assignTarget_ == h) assignTarget_ = nullptr;
}

// ---- Spawning ----

void TrafficManager::CountSpawn(int32_t model) {
    // Once kRecords entries are held the oldest is shifted out, so the list keeps the newest
    // models in spawn order.
    if (recentCount_ >= kRecords) {
        for (uint32_t i = 1; i < recentCount_; ++i) recent_[i - 1] = recent_[i];
        --recentCount_;
    }
    recent_[recentCount_++] = static_cast<uint32_t>(model);
    // A model number outside the table still enters the recent list and the total; it just has no
    // count of its own.
    if (model >= 0 && static_cast<uint32_t>(model) < kTrafficModelSlots) ++modelCount_[model];
    ++liveTotal_;
}

// Band 0 applies to every category. The outer radius is passed before the inner one.
void TrafficManager::Track(TrafficTrackedHandle* h) {
    GetTrafficHost().AddTracked(h, this, bands_[0].outer, bands_[0].inner);
}

// Fullness and category are tested before the host creates anything, so an early return leaves
// nothing to undo. Counting comes last, and failed attempts aren't counted.
bool TrafficManager::SpawnParkedVehicle(uint32_t seed, const Vec4& position, const Vec4& forward, const Vec4& side,
                                        const Vec4& up, int32_t model, int32_t category, uint32_t word, bool asPlaced) {
    if (category < 0 || category >= kCategories || category_[category].Full()) return false;
    TrafficManagerHost& host = GetTrafficHost();
    // The zero vector is the starting velocity, and just the low byte of word is passed on: 0x1234
    // becomes 0x34.
    VehicleEntityBase* vehicle = host.CreateVehicle(model, position, Axes(forward, side, up), Vec4(0, 0, 0, 0),
                                                    asPlaced, static_cast<uint8_t>(word));
    if (vehicle == nullptr) return false;
    host.SetParkedFlag(vehicle);
    TrafficTrackedHandle* th = category_[category].Add(seed);
    th->model = model;
    th->handle.Attach(vehicle, false, false, true);
    Track(th);
    host.AddCollider(vehicle);
    th->handle.SetSimulationLevel(AiVehicleHandle::kReducedSimulation);
    th->handle.SetSecondaryLevel(AiVehicleHandle::kReducedSimulation);
    CountSpawn(model);
    return true;
}

// Builds the vehicle, its driver and the machine joining them, and registers them only when all
// three exist. A failure on the way is rolled back, so the three lists stay in step.
bool TrafficManager::SpawnMovingVehicle(uint32_t seed, const Vec4& position, const Vec4& forward, const Vec4& side,
                                        const Vec4& up, const Vec4& velocity, int32_t model, const RoadLane* lane,
                                        bool forwardFlag, uint32_t driverModel, bool reacts, float delay, uint32_t word,
                                        bool asPlaced, bool special) {
    if (category_[0].Full()) return false;
    TrafficManagerHost& host = GetTrafficHost();
    VehicleEntityBase* vehicle =
        host.CreateVehicle(model, position, Axes(forward, side, up), velocity, asPlaced, static_cast<uint8_t>(word));
    if (vehicle == nullptr) return false;
    TrafficTrackedHandle* th = category_[0].Add(seed);
    th->model = model;
    th->handle.Attach(vehicle, false, false, true);

    TrafficDriverKey driver = nullptr;
    TrafficMachineKey machine = nullptr;
    bool haveRecord = false;
    if (recordCount_ < kRecords) {
        // The record is reserved before the driver exists, so a full list is noticed before a
        // driver is created. The key is filled in once the driver has been spawned.
        records_[recordCount_++] = TrafficDriverRecord{nullptr, static_cast<uint8_t>(reacts ? 1 : 0), delay,
                                                       static_cast<uint8_t>(special ? 1 : 0)};
        haveRecord = true;
        driver = host.SpawnDriver(driverModel, vehicle, host.DriverSeat(vehicle, model), host.DriveModeOf(vehicle), special);
        records_[recordCount_ - 1].driver = driver;
        if (driver != nullptr && machineCount_ < kRecords) machine = host.MakeMachine(vehicle, driver);
    }
    // Covers a full record list, a failed driver, a full machine list and a failed machine alike.
    // Tracking, colliders and counters are handled further down, so they need no undoing here.
    if (machine == nullptr) {
        if (driver != nullptr) host.ReleaseDriver(driver);
        if (haveRecord) --recordCount_;
        ForgetTargets(th);
        category_[0].Remove(th);
        return false;
    }
    // The list bound was tested before MakeMachine, so there is room for this entry.
    machines_[machineCount_++] = machine;
    if (special) host.AssociatePersonality(driver, 7, machine);
    Track(th);
    host.AddCollider(vehicle);
    th->handle.SetSimulationLevel(AiVehicleHandle::kReducedSimulation);
    th->handle.SetSecondaryLevel(AiVehicleHandle::kReducedSimulation);
    if (driverPool_ != nullptr) driverPool_->Add(&th->handle, lane, forwardFlag, true, true);
    // The driver is tracked apart from the vehicle, which lets OnLeave recognise a driver who has
    // left the vehicle behind.
    if (ProximityTracked* key = host.DriverTracked(driver)) host.AddTracked(key, this, bands_[0].outer, bands_[0].inner);
    CountSpawn(model);
    if (special) ++specialDriverCount_;
    return true;
}

void TrafficManager::SpawnPass(bool force) {
    // Candidates live for one pass: those not used now are dropped at the start of the next.
    for (int k = 0; k < kSpawnTypes; ++k) candidateCount_[k] = 0;
    if (refreshRequested_) RebuildCandidates(force);
    // An active recording replaces the random spawns altogether. The pass number must still
    // advance, since it is what releases later records.
    if (recordingActive_) {
        ReplayRecording();
        ++spawnPassCount_;
        return;
    }
    AttractorSpawns();
    for (int c = 0; c < 2; ++c) {
        // Skipping here keeps the unsigned subtraction below from wrapping when the counter has
        // passed the wanted count.
        if (categoryCounter_[c] > static_cast<int32_t>(wantedCount_[c])) continue;
        // With 10 wanted and a counter of 3 there is room for 7, so nothing is spawned once 7
        // vehicles are live.
        const uint32_t avail = wantedCount_[c] - static_cast<uint32_t>(categoryCounter_[c] < 0 ? 0 : categoryCounter_[c]);
        if (static_cast<uint32_t>(category_[c].Count()) >= avail) continue;
        if (c == 0) MovingLoop(force, avail);
        else KerbLoop(force, avail);
    }
    ++spawnPassCount_;
}

void TrafficManager::RebuildCandidates(bool force) {
    TrafficManagerHost& host = GetTrafficHost();
    std::memset(spawnTypeCount_, 0, sizeof(spawnTypeCount_));
    float fx = 0.0f, fz = 0.0f, radius = 0.0f;
    if (host.Focus(&fx, &fz, &radius)) {
        float speed = 0.0f, dx = 0.0f, dz = 0.0f, vx = 0.0f, vz = 0.0f;
        host.RegionMotion(&speed, &dx, &dz, &vx, &vz);
        // The search ring can't reach beyond band 0's inner radius, even if the focus reports a
        // larger one.
        float r = radius < bands_[0].inner ? radius : bands_[0].inner;
        if (std::fabs(r) <= 1e-5f) r = 0.0f;
        TrafficAttractorPoint points[kSeenPoints];
        const uint32_t n = host.AttractorPoints(fx, fz, 160.0f, points, kSeenPoints);
        // The two lists swap roles on each rebuild: the one filled last time becomes the list to
        // compare against.
        seenCurrent_ ^= 1;
        const int cur = seenCurrent_, prev = seenCurrent_ ^ 1;
        seenCount_[cur] = 0;
        // Points must lie between 0.6 r and r from the focus, compared as squares. With r = 100
        // that means squared distances between 3600 and 10000.
        const float inner2 = (0.6f * r) * (0.6f * r), outer2 = r * r;
        for (uint32_t i = 0; i < n && i < static_cast<uint32_t>(kSeenPoints); ++i) {
            const TrafficAttractorPoint& p = points[i];
            // A point of unknown type keeps -1. It may still enter the seen list but becomes
            // neither a candidate nor part of a type count.
            int type = -1;
            for (int k = 0; k < kSpawnTypes; ++k)
                if (kSpawnType[k] == p.type) type = k;
            bool candidate = force;
            if (!force) {
                const float ox = p.position.x - fx, oz = p.position.z - fz;
                const float d2 = ox * ox + oz * oz;
                candidate = inner2 < d2 && d2 < outer2;
                // When the region moves faster than 1, a point must lie within 45 degrees of the
                // travel direction; 0.7071 is the cosine of 45 degrees, which assumes (dx, dz) has
                // unit length.
                if (candidate && speed > 1.0f) {
                    const float len = std::sqrt(d2);
                    candidate = len > 0.0f && (ox * dx + oz * dz) / len > 0.70710677f;
                }
            }
            if (candidate) {
                // Recorded even if it was seen before, so a point that stays in the ring isn't
                // offered again. It has to be missing from one rebuild before it can return as a
                // candidate.
                seen_[cur][seenCount_[cur]++] = p.key;
                bool seenBefore = false;
                for (int j = 0; j < seenCount_[prev]; ++j) seenBefore = seenBefore || seen_[prev][j] == p.key;
                if (!seenBefore && type >= 0 && candidateCount_[type] < kPerCategory)
                    candidates_[type][candidateCount_[type]++] = p;
            }
            // Counts the points found, whether or not they passed the ring test.
            if (type >= 0) ++spawnTypeCount_[type];
        }
    }
    refreshRequested_ = 0;
}

void TrafficManager::AttractorSpawns() {
    TrafficManagerHost& host = GetTrafficHost();
    for (int k = 0; k < kSpawnTypes; ++k) {
        // Attractor types use the categories after moving (0) and kerb (1), so type 0 fills
        // category 2.
        const int c = k + 2;
        const uint32_t counter = categoryCounter_[c] < 0 ? 0u : static_cast<uint32_t>(categoryCounter_[c]);
        const uint32_t avail = counter > wantedCount_[c] ? 0u : wantedCount_[c] - counter;
        const uint32_t live = static_cast<uint32_t>(category_[c].Count());
        // n is the number of tries left. With 6 wanted, a counter of 1 and 3 live there is room
        // for 2; if a single candidate exists, n becomes 1.
        uint32_t n = live >= avail ? 0u : avail - live;
        if (n > static_cast<uint32_t>(candidateCount_[k])) n = static_cast<uint32_t>(candidateCount_[k]);
        while (n > 0 && candidateCount_[k] > 0) {
            // A refusal uses up a try but leaves the candidate in place, so the loop ends even if
            // every draw is refused.
            if (!(rng_.NextFloat() < kAcceptance[k])) {
                --n;
                continue;
            }
            const int pick = static_cast<int>(rng_.Next() % static_cast<uint32_t>(candidateCount_[k]));
            int32_t model = kTrafficNoModel;
            // This break ends the current type alone; the remaining types still get their turn.
            if (!ChooseAttractorModel(host, rng_, &model, kSpawnType[k], ModelState())) break;
            const TrafficAttractorPoint point = candidates_[k][pick];
            Vec4 f = point.direction;
            f.w = 0.0f;
            // The sign bit of a random word turns about half the vehicles round, so they don't all
            // face the same way.
            if (static_cast<int32_t>(rng_.Next()) < 0) f = Vec4(-f.x, -f.y, -f.z, 0.0f);
            const float len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
            if (len > 0.0f) f = Vec4(f.x / len, f.y / len, f.z / len, 0.0f);
            // Closes the gap in the list and uses up a try. It serves blocked points and used ones
            // alike, so no point is picked twice in a pass.
            auto dropCandidate = [&] {
                for (int j = pick + 1; j < candidateCount_[k]; ++j) candidates_[k][j - 1] = candidates_[k][j];
                --candidateCount_[k];
                --n;
            };
            if (host.SegmentQuery(point.position, f, 0.0f, 0.2f, 1.0f, 2.0f, false)) {
                dropCandidate();
                continue;
            }
            Vec4 side, up;
            AxesOf(f, &side, &up);
            // Drawn in separate statements because C++ leaves the order of argument evaluation
            // open, and that order decides which value becomes the seed.
            const uint32_t seed = rng_.Next();
            const uint32_t word = rng_.Next();
            if (!SpawnParkedVehicle(seed, point.position, f, side, up, model, c, word, true)) break;
            dropCandidate();
        }
    }
}

void TrafficManager::MovingLoop(bool force, uint32_t avail) {
    TrafficManagerHost& host = GetTrafficHost();
    const RoadNet* net = TrafficRoadNet();
    uint32_t live = static_cast<uint32_t>(category_[0].Count());
    bool spawned = false;
    int failed = 0;
    // An ordinary pass adds one vehicle at most, while a forced pass goes on until the room is
    // used up. Four failures in a row end either kind.
    while ((force || !spawned) && live < avail && failed < 4) {
        int32_t model = kTrafficNoModel;
        if (!ChooseLaneModel(host, rng_, &model, false, ModelState())) return;
        const bool special = IsSpecialTrafficModel(model);
        const bool bike = host.IsBike(model);
        RoadLanePick pick{};
        const bool picked = areaService_ != nullptr && net != nullptr &&
                            (force ? areaService_->PickLanePointForced(0, 0, &pick, rng_, Exclusions())
                                   : areaService_->PickLanePoint(0, 0, &pick, rng_, Exclusions()));
        // The tests rely on their order: a successful pick proves that the service exists, so it
        // can be used in the next ones. Special models also need a section with at least two lanes
        // on both sides.
        if (!picked || pick.lane == nullptr || areaService_->IsLaneReserved(pick.lane) ||
            (special && pick.section != nullptr && (pick.section->LaneCount(0) < 2 || pick.section->LaneCount(1) < 2))) {
            ++failed;
            continue;
        }
        const LanePath* path = pick.lane->GetLanePath(*net);
        if (path == nullptr) {
            ++failed;
            continue;
        }
        const Vec4 position = path->PositionAt(*net, pick.t);
        Vec4 tangent = path->TangentAt(*net, pick.t);
        // Direction 1 runs against the lane's parameter, so the tangent has to be turned to point
        // the way the vehicle travels.
        if (pick.direction == 1) tangent = Vec4(-tangent.x, -tangent.y, -tangent.z, 0.0f);
        const float length = path->CurveLength(*net);
        // Distance left to the lane end in the travel direction. At t = 0.25 on a lane 100 long
        // that is 75 for direction 0 and 25 for direction 1.
        const float remaining = pick.direction == 0 ? (1.0f - pick.t) * length : pick.t * length;
        // A start close to the lane end, with less than 30 units left, gets the low speed.
        // Otherwise the shape of the remaining span picks 18.9 for kind 0 or 14.
        float speed = 3.5f;
        if (remaining >= 30.0f) {
            const int kind = pick.direction == 0 ? path->ClassifySpan(*net, pick.t, 1.0f - pick.t)
                                                 : path->ClassifySpan(*net, 0.0f, pick.t);
            speed = kind == 0 ? 18.9f : 14.0f;
        }
        const Vec4 velocity(tangent.x * speed, tangent.y * speed, tangent.z * speed, 0.0f);
        // An ordinary spawn must close in on the focus. With the region moving at +10 in x, a
        // vehicle 50 ahead doing +14 gives 4 * 50 = 200 and is refused; one coming at -14 gives
        // -24 * 50 = -1200 and passes.
        if (!force) {
            float fx, fz, radius;
            if (!host.Focus(&fx, &fz, &radius)) {
                ++failed;
                continue;
            }
            float rs, dx, dz, vx, vz;
            host.RegionMotion(&rs, &dx, &dz, &vx, &vz);
            const float dot = (velocity.x - vx) * (position.x - fx) + (velocity.z - vz) * (position.z - fz);
            if (!(dot < 0.0f)) {
                ++failed;
                continue;
            }
        }
        // Special models use a fixed gap and take no draw, so the choice of model also shifts the
        // random values that follow.
        const float gap = special ? 3.875f : 2.0f + rng_.NextFloat();
        if (host.SegmentQuery(position, tangent, speed, 1.5f * host.BodyLength(model), 1.0f, gap, !force)) {
            ++failed;
            continue;
        }
        failed = 0;
        // At most one special driver exists at a time. The draw is the last test, so a random
        // number is used up only when the others pass.
        const bool specialDriver = !Recording() && specialDriverCount_ < 1 && rng_.NextFloat() < 1.0f / 6.0f;
        // Each flag has its own bit, so adding works like OR: a bike with an ordinary driver gets
        // 0x10010.
        uint32_t flags = specialDriver ? 0x20000u : 0x10u;
        if (special) flags += 0x20u;
        if (bike) flags += 0x10000u;
        const uint32_t driverModel = host.ChooseDriverModel(rng_.Next(), flags);
        // For draws between 0 and 1, about 65 percent of drivers react, and the delay runs from
        // 0.8 to 4.0. DriverStep counts that delay down before a driver leaves.
        const bool reacts = rng_.NextFloat() >= 0.35f;
        const float delay = 0.8f + 3.2f * rng_.NextFloat();
        const uint32_t word = rng_.Next();
        Vec4 side, up;
        AxesOf(tangent, &side, &up);
        // A failed spawn ends the pass instead of counting as another try.
        if (!SpawnMovingVehicle(rng_.Next(), position, tangent, side, up, velocity, model, pick.lane,
                                pick.direction == 0, driverModel, reacts, delay, word, false, specialDriver))
            return;
        ++live;
        spawned = true;
    }
}

void TrafficManager::KerbLoop(bool force, uint32_t avail) {
    TrafficManagerHost& host = GetTrafficHost();
    const RoadNet* net = TrafficRoadNet();
    uint32_t live = static_cast<uint32_t>(category_[1].Count());
    bool spawned = false;
    int failed = 0;
    // Works like MovingLoop but allows eight failures in a row, since blocked kerb positions also
    // count.
    while ((force || !spawned) && live < avail && failed < 8) {
        int32_t model = kTrafficNoModel;
        if (!ChooseLaneModel(host, rng_, &model, true, ModelState())) return;
        RoadLanePick pick{};
        const bool picked = areaService_ != nullptr && net != nullptr &&
                            (force ? areaService_->PickLanePointForced(0, 2, &pick, rng_, Exclusions())
                                   : areaService_->PickLanePoint(0, 2, &pick, rng_, Exclusions()));
        // The path stays null after a failed pick, which makes the test below stop before it uses
        // the service or the section.
        const LanePath* path = picked && pick.lane != nullptr ? pick.lane->GetLanePath(*net) : nullptr;
        const RoadCurve* curve = pick.section != nullptr ? pick.section->GetCurve(*net) : nullptr;
        if (path == nullptr || curve == nullptr || areaService_->IsLaneReserved(pick.lane)) {
            ++failed;
            continue;
        }
        Vec4 position = path->PositionAt(*net, pick.t);
        const Vec4 centre = pick.section->PositionAt(*net, pick.t);
        // The offset from the section's centre to the lane, at the same t, shows which way is
        // outwards. A lane lying exactly on the centre has a zero offset and isn't pushed.
        float ox = position.x - centre.x, oy = position.y - centre.y, oz = position.z - centre.z;
        const float olen = std::sqrt(ox * ox + oy * oy + oz * oz);
        if (olen > 0.0f) ox /= olen, oy /= olen, oz /= olen;
        // With a base of 0.5, a range of 0.4 and a draw of 0.5 the vehicle moves 0.7 further out.
        // The random part keeps parked vehicles out of a perfectly straight row.
        const float push = net->ParkedOffsetBase() + rng_.NextFloat() * net->ParkedOffsetRange();
        position = Vec4(position.x + ox * push, position.y + oy * push, position.z + oz * push, 1.0f);
        Vec4 heading = path->TangentAt(*net, pick.t);
        if (rng_.NextBool()) heading = Vec4(-heading.x, -heading.y, -heading.z, 0.0f);
        heading.w = 0.0f;
        Vec4 side, up;
        AxesOf(heading, &side, &up);
        const float body = host.BodyLength(model);
        // The sweep starts half a unit above the road point, so it doesn't run along the ground
        // itself.
        const Vec4 from(position.x, position.y + 0.5f, position.z, 1.0f);
        // A hit ends the whole pass, unlike a blocked segment below, which merely costs a try.
        if (host.SweepHits(from, heading, 1.4f * body, 0.05f)) return;
        if (host.SegmentQuery(position, heading, 0.0f, 1.5f * body, 1.0f, 2.0f, false)) {
            ++failed;
            continue;
        }
        failed = 0;
        const uint32_t seed = rng_.Next();
        const uint32_t word = rng_.Next();
        if (!SpawnParkedVehicle(seed, position, heading, side, up, model, 1, word, true)) return;
        ++live;
        spawned = true;
    }
}

// Stores pointers into the block without copying it, so the caller must keep the memory alive
// until the replay is over. Anything set before is dropped first, and a null, short or invalid
// block therefore leaves no recording active.
void TrafficManager::SetRecording(const uint8_t* block, uint32_t size) {
    recording_ = TrafficRecording{};
    recordingActive_ = false;
    movingCursor_ = parkedCursor_ = 0;
    if (block == nullptr || size < 16) return;
    // Two (count, offset) pairs, each offset counted from its own pair.
    const uint32_t sizes[2] = {kMovingRecordSize, kParkedRecordSize};
    const uint8_t* starts[2] = {nullptr, nullptr};
    uint32_t counts[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const uint32_t count = ReadU32(block + 8 * k);
        // The offset is signed and counts from its own pair: for the second pair, at byte 8, an
        // offset of 24 means byte 32.
        const int64_t begin = 8 * k + static_cast<int64_t>(static_cast<int32_t>(ReadU32(block + 8 * k + 4)));
        // An empty list is accepted without looking at its offset, and its start pointer stays
        // null.
        if (count == 0) continue;
        // begin is compared with size before the subtraction, so the remainder can't wrap. The
        // product is taken in 64 bits, so a large count can't overflow into a small one.
        if (begin < 16 || begin > size || static_cast<uint64_t>(count) * sizes[k] > size - static_cast<uint64_t>(begin)) {
            platform::DebugPrintf("traffic recording: records %d lie outside the block, nothing replayed\n", k);
            return;
        }
        starts[k] = block + begin;
        counts[k] = count;
    }
    recording_ = TrafficRecording{starts[0], counts[0], starts[1], counts[1]};
    // A block with two empty lists doesn't count as a recording, and random spawning continues.
    recordingActive_ = counts[0] + counts[1] > 0;
}

void TrafficManager::ReplayRecording() {
    // Plays the records whose pass number has been reached and stops at the first later one, so
    // the list must be sorted by pass. Records due from earlier passes are caught up here.
    while (parkedCursor_ < recording_.parkedCount) {
        const uint8_t* r = recording_.parked + static_cast<size_t>(parkedCursor_) * kParkedRecordSize;
        if (ReadU32(r) > spawnPassCount_) break;
        // Moves on before the checks, so a rejected record is skipped once instead of stopping the
        // replay.
        ++parkedCursor_;
        // Twelve floats fill bytes 8 to 55: position, forward, side and up. They are tested
        // together before any of them is used.
        float values[12];
        std::memcpy(values, r + 8, sizeof(values));
        const uint32_t model = ReadU32(r + 56), category = ReadU32(r + 60);
        if (!Finite(values, 12) || model >= kTrafficModelSlots || category >= static_cast<uint32_t>(kCategories)) {
            platform::DebugPrintf("traffic recording: parked record %u skipped\n", parkedCursor_ - 1);
            continue;
        }
        SpawnParkedVehicle(ReadU32(r + 4), ReadVec(r + 8, 1.0f), ReadVec(r + 20, 0.0f), ReadVec(r + 32, 0.0f),
                           ReadVec(r + 44, 0.0f), static_cast<int32_t>(model), static_cast<int32_t>(category),
                           ReadU32(r + 64), false);
    }
    while (movingCursor_ < recording_.movingCount) {
        const uint8_t* r = recording_.moving + static_cast<size_t>(movingCursor_) * kMovingRecordSize;
        if (ReadU32(r) > spawnPassCount_) break;
        ++movingCursor_;
        // Moving records carry three more floats for the velocity, so the block runs to byte 67
        // and the model follows at 68.
        float values[15];
        std::memcpy(values, r + 8, sizeof(values));
        const uint32_t model = ReadU32(r + 68);
        const RoadNet* net = TrafficRoadNet();
        // The lane is stored as an index and resolved in the current road network. If the network
        // is absent or gives no lane, the record is skipped.
        const RoadLane* lane = net != nullptr ? net->Lane(ReadU32(r + 72)) : nullptr;
        const float delay = ReadF32(r + 88);
        if (!Finite(values, 15) || !std::isfinite(delay) || model >= kTrafficModelSlots || lane == nullptr) {
            platform::DebugPrintf("traffic recording: moving record %u skipped\n", movingCursor_ - 1);
            continue;
        }
        SpawnMovingVehicle(ReadU32(r + 4), ReadVec(r + 8, 1.0f), ReadVec(r + 20, 0.0f), ReadVec(r + 32, 0.0f),
                           ReadVec(r + 44, 0.0f), ReadVec(r + 56, 0.0f), static_cast<int32_t>(model), lane,
                           ReadU32(r + 76) != 0, ReadU32(r + 80), r[84] != 0, delay, ReadU32(r + 92), r[96] != 0,
                           false);
    }
    // Once both lists are used up the recording is dropped, and random spawning takes over from
    // the next pass.
    if (parkedCursor_ >= recording_.parkedCount && movingCursor_ >= recording_.movingCount) {
        recording_ = TrafficRecording{};
        recordingActive_ = false;
    }
}

// ---- Removal ----

void TrafficManager::RemoveMachine(TrafficMachineKey machine) {
    TrafficManagerHost& host = GetTrafficHost();
    // Read first, because the machine is the link to its driver and is destroyed at the end of
    // this method.
    TrafficDriverKey driver = host.MachineDriver(machine);
    host.PursuitUnregister(driver);
    host.AssociatePersonality(driver, 0, nullptr);
    // The entry leaves the list before the machine is destroyed, so lookups can't hand out a dead
    // key. The order of the others is kept.
    for (int i = 0; i < machineCount_; ++i) {
        if (machines_[i] != machine) continue;
        for (int j = i + 1; j < machineCount_; ++j) machines_[j - 1] = machines_[j];
        --machineCount_;
        break;
    }
    host.DestroyMachine(machine);
}

void TrafficManager::RemoveRecord(const TrafficDriverRecord& record) {
    TrafficManagerHost& host = GetTrafficHost();
    // The copy is needed because callers pass a reference into records_, and the compaction below
    // overwrites that slot.
    const TrafficDriverRecord r = record;
    if (r.special && specialDriverCount_ > 0) --specialDriverCount_;
    int kept = 0;
    // Keeps the records that differ and closes the gaps in one walk, in their old order.
    for (int i = 0; i < recordCount_; ++i)
        if (!(records_[i] == r)) records_[kept++] = records_[i];
    recordCount_ = kept;
    if (r.driver == nullptr) return;
    // The collider and the tracking key belong to the driver, so both are withdrawn before the
    // driver is released.
    if (PositionedObject* collider = host.DriverCollider(r.driver)) host.RemoveCollider(collider);
    if (ProximityTracked* key = host.DriverTracked(r.driver)) host.RemoveTracked(key, this);
    host.ReleaseDriver(r.driver);
}

// Removes a handle from the outer systems first and destroys it last, because the pool and the
// registry are told about it by address.
void TrafficManager::RemoveHandle(TrafficTrackedHandle* th, int category) {
    TrafficManagerHost& host = GetTrafficHost();
    if (VehicleEntityBase* v = th->handle.GetVehicle()) host.RemoveCollider(v);
    if (driverPool_ != nullptr) driverPool_->Remove(&th->handle, areaService_);
    host.RemoveTracked(th, this);
    // The counters cover category vehicles, so a handle that isn't in the category stops here
    // without lowering them.
    if (!category_[category].Contains(th)) return;
    ForgetTargets(th);
    const int32_t m = th->model;
    // A count already at 0 stays there (a forced release after the counts were cleared).
    if (m >= 0 && static_cast<uint32_t>(m) < kTrafficModelSlots && modelCount_[m] > 0) --modelCount_[m];
    if (liveTotal_ > 0) --liveTotal_;
    category_[category].Remove(th);
}

// Full removal of a category vehicle, in the order machine, record, handle. A parked vehicle has
// no machine, so just its handle goes.
void TrafficManager::RemoveManagedVehicle(TrafficTrackedHandle* th, int category) {
    TrafficMachineKey machine = MachineOfVehicle(th->handle.GetVehicle());
    int record = -1;
    if (machine != nullptr) {
        // The record has to be found while the machine still exists to name its driver.
        // RemoveMachine doesn't touch records_, so the index stays good.
        record = RecordOf(GetTrafficHost().MachineDriver(machine));
        RemoveMachine(machine);
    }
    if (record >= 0) RemoveRecord(records_[record]);
    RemoveHandle(th, category);
}

// Takes the record by value, since the list it came from changes underneath. A lent vehicle loses
// its driver and machine but keeps its handle.
void TrafficManager::RemoveDriverRecord(TrafficDriverRecord record) {
    TrafficManagerHost& host = GetTrafficHost();
    TrafficMachineKey machine = MachineOfDriver(record.driver);
    int c = 0;
    // Looked up before RemoveMachine, because afterwards nothing links the driver to the vehicle.
    TrafficTrackedHandle* th = machine != nullptr ? CategoryHandle(host.MachineVehicle(machine), &c) : nullptr;
    if (machine != nullptr) RemoveMachine(machine);
    RemoveRecord(record);
    if (th != nullptr && !th->handle.IsExternallyDriven()) RemoveHandle(th, c);
}

bool TrafficManager::DropDriver(TrafficDriverKey driver) {
    const int i = RecordOf(driver);
    if (i < 0 || driver == nullptr) return false;
    RemoveDriverRecord(records_[i]);
    return true;
}

// The address is checked against the categories first, so an unknown handle is ignored.
void TrafficManager::RemoveByHandle(TrafficTrackedHandle* th) {
    int c = 0;
    if (CategoryHandleAt(th, &c) != nullptr) RemoveManagedVehicle(th, c);
}

// No counters change here, because added vehicles weren't counted when they came in.
void TrafficManager::RemoveAdded(TrafficTrackedHandle* th) {
    TrafficManagerHost& host = GetTrafficHost();
    if (VehicleEntityBase* v = th->handle.GetVehicle()) host.RemoveCollider(v);
    host.RemoveTracked(th, this);
    added_.Remove(th);
}

// The object may be a category handle, a driver's tracking key or an added handle, and the three
// are tried in that order. Lent category vehicles stay, also when it is their driver that left;
// ReturnVehicle makes its own distance check later.
void TrafficManager::OnLeave(ProximityTracked* object) {
    int c = 0;
    if (TrafficTrackedHandle* th = CategoryHandleAt(object, &c)) {
        if (!th->handle.IsExternallyDriven()) RemoveManagedVehicle(th, c);
        return;
    }
    TrafficManagerHost& host = GetTrafficHost();
    for (int i = 0; i < recordCount_; ++i) {
        if (records_[i].driver == nullptr || host.DriverTracked(records_[i].driver) != object) continue;
        TrafficMachineKey machine = MachineOfDriver(records_[i].driver);
        TrafficTrackedHandle* th = machine != nullptr ? CategoryHandle(host.MachineVehicle(machine), &c) : nullptr;
        if (th != nullptr && th->handle.IsExternallyDriven()) return;
        // Returns straight after the removal, because the index no longer refers to the same
        // record.
        RemoveDriverRecord(records_[i]);
        return;
    }
    for (int i = 0; i < added_.Count(); ++i) {
        if (added_.At(i) == object) {
            RemoveAdded(added_.At(i));
            return;
        }
    }
}

// Without force, lent vehicles keep their handles. The driver records and machines are cleared in
// both cases.
void TrafficManager::ReleaseAll(bool force) {
    for (int c = 0; c < kCategories; ++c) {
        // Runs backwards, so a removal doesn't shift entries still to be visited. The test on the
        // next line covers a list that has shrunk further than expected.
        for (int i = category_[c].Count(); i-- > 0;) {
            if (i >= category_[c].Count()) continue;
            TrafficTrackedHandle* th = category_[c].At(i);
            if (force || !th->handle.IsExternallyDriven()) RemoveManagedVehicle(th, c);
        }
    }
    while (recordCount_ > 0) {
        const int before = recordCount_;
        RemoveDriverRecord(records_[0]);
        // Guarantees progress: if the removal left the count unchanged, the count is lowered
        // anyway so the loop ends.
        if (recordCount_ == before) --recordCount_;
    }
    while (machineCount_ > 0) RemoveMachine(machines_[0]);
}

bool TrafficManager::DespawnFarthest() {
    float fx, fz, radius;
    if (!GetTrafficHost().Focus(&fx, &fz, &radius)) return false;
    TrafficTrackedHandle* best = nullptr;
    int bestC = 0;
    // Starts below zero so that even a vehicle exactly at distance 0 can be chosen.
    float bestD = -1.0f;
    for (int c = 0; c < kCategories; ++c) {
        for (int i = 0; i < category_[c].Count(); ++i) {
            TrafficTrackedHandle* th = category_[c].At(i);
            // A lent car may be driven by the player or pursuit: never destroyed from here.
            if (th->handle.IsExternallyDriven()) continue;
            const Vec4 p = th->handle.GetPosition();
            // The focus has no height, so y is measured from 0. Squares are enough for a
            // comparison.
            const float d = (p.x - fx) * (p.x - fx) + p.y * p.y + (p.z - fz) * (p.z - fz);
            if (d > bestD) bestD = d, best = th, bestC = c;
        }
    }
    if (best == nullptr) return false;
    RemoveManagedVehicle(best, bestC);
    return true;
}

// ---- Lending ----

uint32_t TrafficManager::Count() {
    // Counts the vehicles that can be borrowed, using the same lists and the same skip as Get, so
    // the valid indexes run from 0 to this number minus 1.
    uint32_t n = 0;
    for (int c = 0; c < kCategories; ++c)
        for (int i = 0; i < category_[c].Count(); ++i) n += category_[c].At(i)->handle.IsExternallyDriven() ? 0 : 1;
    for (int i = 0; i < added_.Count(); ++i) n += added_.At(i)->handle.IsExternallyDriven() ? 0 : 1;
    return n;
}

// Walks the categories and then the added vehicles, passing over lent ones. Lending or removing a
// vehicle shifts the later indexes, so an index shouldn't be kept.
VehicleEntityBase* TrafficManager::Get(uint32_t index) {
    uint32_t n = 0;
    for (int c = 0; c < kCategories; ++c) {
        for (int i = 0; i < category_[c].Count(); ++i) {
            if (category_[c].At(i)->handle.IsExternallyDriven()) continue;
            if (n++ == index) return category_[c].At(i)->handle.GetVehicle();
        }
    }
    for (int i = 0; i < added_.Count(); ++i) {
        if (added_.At(i)->handle.IsExternallyDriven()) continue;
        if (n++ == index) return added_.At(i)->handle.GetVehicle();
    }
    return nullptr;
}

// A vehicle without a machine, such as a parked one, gives null.
VehicleHolder* TrafficManager::FindByKey(VehicleEntityBase* vehicle) {
    TrafficMachineKey machine = MachineOfVehicle(vehicle);
    return machine != nullptr ? GetTrafficHost().MachineHolder(machine) : nullptr;
}

void TrafficManager::Release(void* word) { ReleaseVehicle(static_cast<VehicleEntityBase*>(word)); }

// Takes the address of the caller's pointer, unlike Release, because ReturnVehicle may have to set
// that pointer to null.
void TrafficManager::Remove(void* address) { ReturnVehicle(static_cast<VehicleEntityBase**>(address)); }

// Hands a vehicle over without removing it: the handle stays in its list, marked as released, so
// the vehicle can come back through ReturnVehicle.
bool TrafficManager::ReleaseVehicle(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr) return false;
    if (TrafficTrackedHandle* th = CategoryHandle(vehicle, nullptr)) {
        // The pool has to let go first, or it would go on steering the vehicle after the handover.
        if (driverPool_ != nullptr) driverPool_->Remove(&th->handle, areaService_);
        th->handle.MarkReleased();
        // Zeroes the controls so the pool's last input doesn't stay applied.
        for (int32_t channel : {46, 47, 70, 71, 12, 13}) th->handle.SetControl(channel, 0, 0);
        GetTrafficHost().SetAiSetting(vehicle, 0);
        return true;
    }
    if (TrafficTrackedHandle* th = added_.FindVehicle(vehicle)) {
        th->handle.MarkReleased();
        return true;
    }
    return false;
}

// Accepts a vehicle whose handle is marked as externally driven; for others it returns false and
// changes nothing. On success the caller's pointer may have become null.
bool TrafficManager::ReturnVehicle(VehicleEntityBase** address) {
    if (address == nullptr || *address == nullptr) return false;
    TrafficManagerHost& host = GetTrafficHost();
    VehicleEntityBase* vehicle = *address;
    int c = 0;
    TrafficTrackedHandle* th = CategoryHandle(vehicle, &c);
    const bool inCategory = th != nullptr && th->handle.IsExternallyDriven();
    if (!inCategory) {
        th = added_.FindVehicle(vehicle);
        if (th == nullptr || !th->handle.IsExternallyDriven()) return false;
    }
    // Lets DriverStep put a moving vehicle back into the pool. It is set before the range check,
    // because a removal there clears it again through ForgetTargets.
    if (inCategory && c == 0) assignTarget_ = th;
    th->handle.ClearExternallyDriven();
    host.GiveBackDriveInput(vehicle);
    const Vec4 p = th->handle.GetPosition();
    // OnLeave leaves a category vehicle alone while it is lent, so one returned out of range has
    // to be removed here. The caller's pointer is cleared because it would otherwise outlive the
    // vehicle's place in the lists.
    if (!host.IsNearAnyRegion(p.x, p.z, th->handle.GetRadius(), bands_[0].outer)) {
        *address = nullptr;
        if (inCategory) RemoveByHandle(th);
        else RemoveAdded(th);
    }
    return true;
}

// The vehicle is tracked and gets a collider but belongs to no category, so it neither counts
// towards the wanted numbers nor gets a driver here.
bool TrafficManager::AddVehicle(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr || added_.Full()) return false;
    TrafficTrackedHandle* th = added_.Add(AiVehicleHandle::kDefaultSeed);
    th->handle.Attach(vehicle, false, false, true);
    Track(th);
    GetTrafficHost().AddCollider(vehicle);
    return true;
}

// Gives a vehicle a pool driver and nothing more: no tracking, collider or counting. It stays
// listed until RemoveDriverVehicle, ForgetVehicle or the destructor takes it out.
bool TrafficManager::AddDriverVehicle(VehicleEntityBase* vehicle, const RoadLane* lane, bool direction, uint32_t seed,
                                      bool a, bool b) {
    if (vehicle == nullptr || driverPool_ == nullptr || driverVehicles_.Full()) return false;
    TrafficTrackedHandle* th = driverVehicles_.Add(seed);
    th->handle.Attach(vehicle, false, false, false);
    driverPool_->Add(&th->handle, lane, direction, a, b);
    return true;
}

void TrafficManager::AddDriverVehicleAtNearestLane(VehicleEntityBase* vehicle, uint32_t seed, bool b) {
    if (vehicle == nullptr) return;
    Vec4 p;
    vehicle->GetPosition(&p);
    int direction = 0;
    const RoadLane* lane = NearestLane(p, &direction);
    AddDriverVehicle(vehicle, lane, direction == 0, seed, false, b);
}

bool TrafficManager::RemoveDriverVehicle(VehicleEntityBase* vehicle) {
    TrafficTrackedHandle* th = driverVehicles_.FindVehicle(vehicle);
    if (th == nullptr) return false;
    // The pool refers to the handle by address, so it must let go before the list destroys the
    // handle.
    if (driverPool_ != nullptr) driverPool_->Remove(&th->handle, areaService_);
    driverVehicles_.Remove(th);
    return true;
}

// Strips a vehicle from every list that may hold it and reports whether one did.
bool TrafficManager::ForgetVehicle(VehicleEntityBase* vehicle) {
    if (vehicle == nullptr) return false;
    bool held = RemoveDriverVehicle(vehicle);
    int c = 0;
    // Loops because the same vehicle could be listed more than once. The release flag is cleared
    // first, since the removal destroys the handle that carries it.
    while (TrafficTrackedHandle* th = CategoryHandle(vehicle, &c)) {
        th->handle.SetReleaseOnDestroy(false);
        RemoveManagedVehicle(th, c);
        held = true;
    }
    while (TrafficTrackedHandle* th = added_.FindVehicle(vehicle)) {
        th->handle.SetReleaseOnDestroy(false);
        RemoveAdded(th);
        held = true;
    }
    return held;
}

void TrafficManager::SetVehicleTarget(VehicleEntityBase* vehicle, void* target) {
    // Repeated calls for the same vehicle take this shortcut and skip the search. ForgetTargets
    // clears the pointer when its handle is removed.
    if (lastTargetHandle_ != nullptr && lastTargetHandle_->handle.IsVehicle(vehicle)) {
        lastTargetHandle_->handle.SetClaim(target);
        return;
    }
    // Searches the moving category alone. The claim set here is what later makes DriverStep send
    // the driver out towards the target.
    for (int i = 0; i < category_[0].Count(); ++i) {
        TrafficTrackedHandle* th = category_[0].At(i);
        if (!th->handle.IsVehicle(vehicle)) continue;
        th->handle.SetClaim(target);
        lastTargetHandle_ = th;
    }
}

void TrafficManager::ClearVehicleTargets() {
    for (int c = 0; c < kCategories; ++c)
        for (int i = 0; i < category_[c].Count(); ++i) category_[c].At(i)->handle.SetClaim(nullptr);
    for (int i = 0; i < driverVehicles_.Count(); ++i) driverVehicles_.At(i)->handle.SetClaim(nullptr);
    for (int i = 0; i < added_.Count(); ++i) added_.At(i)->handle.SetClaim(nullptr);
}

// Selects by a flat circle and a height band, and includes lent vehicles. With radiusSq 100, y 10
// and halfHeight 2, a vehicle must be less than 10 away on the ground with a height strictly
// between 8 and 12. It stops once out is full.
uint32_t TrafficManager::CollectVehicles(float x, float y, float z, float radiusSq, float halfHeight,
                                         VehicleEntityBase** out, uint32_t capacity) {
    uint32_t n = 0;
    for (int c = 0; c < kCategories && n < capacity; ++c) {
        for (int i = 0; i < category_[c].Count() && n < capacity; ++i) {
            const AiVehicleHandle& h = category_[c].At(i)->handle;
            const Vec4 p = h.GetPosition();
            if (!(y - halfHeight < p.y && p.y < y + halfHeight)) continue;
            if ((p.x - x) * (p.x - x) + (p.z - z) * (p.z - z) < radiusSq) out[n++] = h.GetVehicle();
        }
    }
    return n;
}

// Alarms moving vehicles within 80 units of the point (6400 squared) and inside a 45 degree cone
// around the direction. DriverStep reacts to the flag once the vehicle is slower than 1.
void TrafficManager::AlarmVehicles(const Vec4& point, const Vec4& direction) {
    if (Recording()) return;
    Vec4 d = direction;
    // A zero direction stays zero, which makes each dot product 0, so no vehicle is alarmed.
    const float dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (dl > 0.0f) d = Vec4(d.x / dl, d.y / dl, d.z / dl, 0.0f);
    for (int i = 0; i < category_[0].Count(); ++i) {
        AiVehicleHandle& h = category_[0].At(i)->handle;
        const Vec4 p = h.GetPosition();
        Vec4 o(p.x - point.x, p.y - point.y, p.z - point.z, 0.0f);
        const float d2 = o.x * o.x + o.y * o.y + o.z * o.z;
        if (!(d2 < 6400.0f)) continue;
        const float len = std::sqrt(d2);
        // A vehicle practically at the point has no usable direction, so straight up stands in for
        // it. It then passes only if the direction itself points steeply upwards.
        o = len < 1e-5f ? Vec4(0, 1, 0, 0) : Vec4(o.x / len, o.y / len, o.z / len, 0.0f);
        if (o.x * d.x + o.y * d.y + o.z * d.z > 0.70710677f) h.SetAlarmed();
    }
}

// ---- Path movers and lane restrictions ----

TrafficPathMover* TrafficManager::AddPathFollower(const Vec4* points, uint32_t count, const TrafficFollowerArgs& args) {
    // The limit is tested before the mover is created, so a full list leaves nothing to delete.
    if (followerCount_ >= kPathMovers) return nullptr;
    TrafficPathMover* m = GetTrafficHost().MakePathFollower(points, count, args);
    if (m != nullptr) followers_[followerCount_++] = m;
    return m;
}

// Deletes the mover, so the caller's pointer is invalid once this returns true. The rest close up
// in order, which keeps the update order.
bool TrafficManager::RemovePathFollower(const TrafficPathMover* follower) {
    for (int i = 0; i < followerCount_; ++i) {
        if (followers_[i] != follower) continue;
        delete followers_[i];
        for (int j = i + 1; j < followerCount_; ++j) followers_[j - 1] = followers_[j];
        --followerCount_;
        return true;
    }
    return false;
}

TrafficPathMover* TrafficManager::AddPathVehicle(const Vec4* points, uint32_t count, const TrafficPathVehicleArgs& args) {
    if (pathVehicleCount_ >= kPathMovers) return nullptr;
    TrafficPathMover* m = GetTrafficHost().MakePathVehicle(points, count, args);
    if (m != nullptr) pathVehicles_[pathVehicleCount_++] = m;
    return m;
}

bool TrafficManager::RemovePathVehicle(const TrafficPathMover* vehicle) {
    for (int i = 0; i < pathVehicleCount_; ++i) {
        if (pathVehicles_[i] != vehicle) continue;
        delete pathVehicles_[i];
        for (int j = i + 1; j < pathVehicleCount_; ++j) pathVehicles_[j - 1] = pathVehicles_[j];
        --pathVehicleCount_;
        return true;
    }
    return false;
}

// Compares addresses without following them, so the question may be asked about a pointer whose
// mover has been deleted.
bool TrafficManager::HoldsPathVehicle(const TrafficPathMover* vehicle) const {
    for (int i = 0; i < pathVehicleCount_; ++i) {
        if (pathVehicles_[i] == vehicle) return true;
    }
    return false;
}

void TrafficManager::SetExcludedLanesA() {
    // A probe that finds no lane leaves a null entry, and the count stays at 12. Set B below
    // replaces this set, as a single exclusion list is active at a time.
    for (int i = 0; i < 12; ++i) g_excludedA[i] = NearestLane(kRoadProbesA[i]);
    excludedLanes_ = g_excludedA;
    excludedLaneCount_ = 12;
}

void TrafficManager::SetExcludedLanesB() {
    for (int i = 0; i < 40; ++i) g_excludedB[i] = NearestLane(kRoadProbesB[i]);
    excludedLanes_ = g_excludedB;
    excludedLaneCount_ = 40;
}

// Keeps the first kRouteLanes entries, nulls the unused slots and returns how many were stored. A
// null list clears the route.
uint32_t TrafficManager::SetRouteLanes(const RoadLane* const* lanes, uint32_t count) {
    routeLaneCount_ = 0;
    for (uint32_t i = 0; lanes != nullptr && i < count && routeLaneCount_ < kRouteLanes; ++i)
        routeLanes_[routeLaneCount_++] = lanes[i];
    for (uint32_t i = routeLaneCount_; i < kRouteLanes; ++i) routeLanes_[i] = nullptr;
    return routeLaneCount_;
}

void TrafficManager::SetMissionSection() {
    RoadSectionHit hit{};
    hit.section = nullptr;
    const Vec4 p(kMissionSectionPoint[0], kMissionSectionPoint[1], kMissionSectionPoint[2], 1.0f);
    // The road network is tested first, and a failed search leaves null, meaning no mission
    // section. Start clears this value, so the call belongs after it.
    missionSection_ = TrafficRoadNet() != nullptr && RoadNet_FindNearestSectionGrowing(p, &hit) ? hit.section : nullptr;
}
