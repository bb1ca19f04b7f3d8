/*
 * Keeps short lists of the roads and signal lamps near the streaming focus for lane picks and lamp
 * drawing. Restart resets the network's signals, sets the radii and calls Update; Update rebuilds
 * the lists from empty, and the picks and DrawLamps read what it left until the next one. Signal
 * states live in the network itself: StepSignals advances them and LampInstance reads them at
 * drawing. Lane reservations stand apart and change only through ReserveLane and ReleaseLane. The
 * road-network accessors read the current network directly and need no service.
 */
#include "traffic/TrafficAreaService.h"

#include <cmath>

#include "core/InstanceParams.h"
#include "core/Random.h"
#include "core/WholeNumber.h"
#include "traffic/TrafficWorldSource.h"
#include "world/SectorRenderSink.h"

namespace {

float Reciprocal(float r) { return r != 0.0f ? 1.0f / r : 0.0f; }

}  // namespace

TrafficAreaService::TrafficAreaService() {
    for (int b = 0; b < kBands; ++b) {
        bandRadius_[b] = kDefaultRadius;
        bandReciprocal_[b] = 1.0f / kDefaultRadius;
        for (uint32_t i = 0; i < kHits; ++i) {
            crossingHits_[b][i] = RoadCrossing{nullptr, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
            spanHits_[b][i] = RoadSpan{nullptr, 0.0f, 0.0f};
        }
    }
}

void TrafficAreaService::Restart(float r0, float r1) {
    if (const RoadNet* net = RoadNet_Current()) {
        for (JunctionSignal& signal : net->Signals()) {
            for (uint32_t& state : signal.Phases(*net)) state = 0;
            signal.currentPhase = 0;
            signal.timer = 0.0f;
        }
    }
    // The radii must be set before Update, which gathers with them.
    SetBandRadius(0, r0);
    SetBandRadius(1, r1);
    crossingHitCount_[0] = crossingHitCount_[1] = 0;
    spanHitCount_[0] = spanHitCount_[1] = 0;
    lampCount_ = 0;
    Update();
}

void TrafficAreaService::SetBandRadius(int band, float radius) {
    if (band < 0 || band >= kBands) return;
    bandRadius_[band] = radius;
    bandReciprocal_[band] = Reciprocal(radius);
}

void TrafficAreaService::Update() {
    crossingHitCount_[0] = crossingHitCount_[1] = 0;
    spanHitCount_[0] = spanHitCount_[1] = 0;
    lampCount_ = 0;
    float x = 0.0f, z = 0.0f, v = 0.0f;
    // Without a focus the counts stay at 0, so picks get empty lists and no lamp is drawn until a
    // later Update finds one.
    if (!TrafficWorldSource::Installed().GetFocus(&x, &z, &v)) return;
    const Vec4 centre(x, 0.0f, z, 1.0f);
    float bandZeroRadius = 0.0f;
    for (int b = 0; b < kBands; ++b) {
        // The smaller of v and the band's radius is used, and a v within 1e-5 of zero becomes 0
        // with reciprocal 0, so that the reciprocal cannot grow huge. With a band of 130, v = 200
        // gives 130 and the stored 1/130, while v = 100 gives 100 and 0.01.
        float radius = v, reciprocal = Reciprocal(v);
        if (v > bandRadius_[b]) {
            radius = bandRadius_[b];
            reciprocal = bandReciprocal_[b];
        } else if (std::fabs(v) <= 1e-5f) {
            radius = 0.0f;
            reciprocal = 0.0f;
        }
        if (b == 0) bandZeroRadius = radius;
        CollectRoadItemsNear(centre, radius * radius, reciprocal, crossingHits_[b], kHits, &crossingHitCount_[b],
                             spanHits_[b], kHits, &spanHitCount_[b]);
    }
    const RoadNet* net = RoadNet_Current();
    if (net == nullptr) return;
    // A focus whose cell is no whole number in range lies in no cell of the grid.
    int32_t cx = 0, cz = 0;
    // Cells are 240 wide and cell 0 starts at 120: x = 500 gives 380 / 240 = 1.58, so cell 1, and
    // x = 100 gives -0.08, so cell -1. Rounding down rather than towards zero keeps positions just
    // below 120 out of cell 0.
    if (!WholePart(std::floor((x - 120.0f) * 0.004166667f), &cx) || !WholePart(std::floor((z - 120.0f) * 0.004166667f), &cz))
        return;
    // Must come before the index is formed, because a cell outside the grid would wrap or land in
    // another row.
    if (!net->CellInGrid(cx, cz)) return;
    // Uses band 0's radius after the cut by v, so a focus with v = 0 gathers no lamps: the
    // distance test below is strict.
    const float limit = bandZeroRadius < kLampReach ? bandZeroRadius : kLampReach;
    const uint32_t cell = uint32_t((cz - net->GridMinZ()) * net->GridWidth() + (cx - net->GridMinX()));
    // The entry is taken by reference because LampAtEntry is given its address; a copy would pass
    // the address of a local.
    for (const uint32_t& entry : net->LampCell(cell)) {
        if (lampCount_ >= kMaxLamps) break;
        const SignalLamp* lamp = net->LampAtEntry(&entry);
        if (lamp == nullptr || lamp->Models(*net) == nullptr || lamp->GetSignal(*net) == nullptr ||
            lamp->phase == kNoIndex)
            continue;
        const float dx = lamp->position[0] - x, dz = lamp->position[2] - z;
        if (dx * dx + dz * dz < limit * limit) lamps_[lampCount_++] = lamp;
    }
}

void TrafficAreaService::ReserveLane(const RoadLane* lane) {
    // Listed lanes are looked for first, so they can still be reserved again when all 12 entries
    // are in use.
    for (uint32_t i = 0; i < reservationCount_; ++i) {
        if (reservations_[i].lane == lane) {
            ++reservations_[i].count;
            return;
        }
    }
    if (reservationCount_ >= uint32_t(kMaxReservations)) return;
    reservations_[reservationCount_++] = Reservation{lane, 1};
}

void TrafficAreaService::ReleaseLane(const RoadLane* lane) {
    for (uint32_t i = 0; i < reservationCount_; ++i) {
        if (reservations_[i].lane != lane) continue;
        if (--reservations_[i].count > 0) return;
        // Reached when the count falls to 0: a lane reserved twice keeps its entry after the first
        // release. Later entries move down one place, which keeps their order.
        for (uint32_t j = i + 1; j < reservationCount_; ++j) reservations_[j - 1] = reservations_[j];
        --reservationCount_;
        return;
    }
}

bool TrafficAreaService::IsLaneReserved(const RoadLane* lane) const {
    for (uint32_t i = 0; i < reservationCount_; ++i)
        if (reservations_[i].lane == lane) return true;
    return false;
}

// Works on the current phase alone, taking it through states 0, 1, 2 and back to 0. The timer
// restarts from 0 at each change, so time beyond 16 or 4 is dropped rather than carried over, and
// one call makes at most one change however large dt is. Two phases need about 40 seconds for a
// full round.
void StepJunctionSignal(const RoadNet& net, JunctionSignal& signal, float dt) {
    std::span<uint32_t> phases = signal.Phases(net);
    if (phases.empty()) return;
    // A phase index past the list (the file's start value) starts over at phase 0.
    if (signal.currentPhase >= phases.size()) signal.currentPhase = 0;
    signal.timer += dt;
    uint32_t& state = phases[signal.currentPhase];
    switch (state) {
        case 0:
            state = 1;
            signal.timer = 0.0f;
            break;
        case 1:
            if (signal.timer >= 16.0f) {
                state = 2;
                signal.timer = 0.0f;
            }
            break;
        case 2:
            if (signal.timer >= 4.0f) {
                // The old phase is stopped before the next is started. With a single phase both
                // are the same entry, (0 + 1) % 1 = 0, and this order leaves it at 1.
                state = 0;
                signal.currentPhase = (signal.currentPhase + 1) % uint32_t(phases.size());
                phases[signal.currentPhase] = 1;
                signal.timer = 0.0f;
            }
            break;
        default:
            break;
    }
}

void TrafficAreaService::StepSignals(float dt) {
    const RoadNet* net = RoadNet_Current();
    if (net == nullptr) return;
    for (JunctionSignal& signal : net->Signals()) StepJunctionSignal(*net, signal, dt);
}

InstanceParams TrafficAreaService::LampInstance(const RoadNet& net, const SignalLamp& lamp) {
    InstanceParams p{};
    const float* rows[4] = {lamp.row0, lamp.row1, lamp.row2, lamp.position};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) p.worldMatrix.m[r][c] = rows[r][c];
    p.worldMatrix.m[0][3] = p.worldMatrix.m[1][3] = p.worldMatrix.m[2][3] = 0.0f;
    p.worldMatrix.m[3][3] = lamp.w;
    p.Init();
    const uint16_t* models = lamp.Models(net);
    const JunctionSignal* signal = lamp.GetSignal(net);
    uint32_t state = 0;
    if (signal != nullptr) {
        std::span<uint32_t> phases = signal->Phases(net);
        // A phase past the list leaves state at 0, so the lamp takes its first model.
        if (lamp.phase < phases.size()) state = phases[lamp.phase];
    }
    // Handles: state 0 at +0, state 2 at +2, state 1 at +4.
    const uint32_t slot = state == 1 ? 2 : (state == 2 ? 1 : 0);
    p.modelHandle = models ? models[slot] : 0;
    p.flags = kLampFlags;
    return p;
}

void TrafficAreaService::DrawLamps(RenderView* view, SectorRenderSink& sink) const {
    const RoadNet* net = RoadNet_Current();
    if (net == nullptr) return;
    // Instances are built at each draw, so lamps follow signal changes made since the last Update.
    // The lamp pointers come from the network of that Update, so after a change of network another
    // Update must run before drawing.
    for (uint32_t i = 0; i < lampCount_; ++i) sink.SubmitInstance(view, LampInstance(*net, *lamps_[i]));
}

bool TrafficAreaService::PickLanePoint(int band, int kind, RoadLanePick* out, LaggedFibRng& rng,
                                       const RoadPickExclusions& excluded) const {
    if (band < 0 || band >= kBands) return false;
    float v = 0.0f, dx = 0.0f, dz = 0.0f;
    // Motion is read at the moment of the pick, while the crossings date from the last Update.
    TrafficWorldSource::Installed().RegionMotion(&v, &dx, &dz);
    return PickWeightedCrossingLane(crossingHits_[band], crossingHitCount_[band], v, dx, dz, kind, out, rng, excluded);
}

bool TrafficAreaService::PickLanePointForced(int band, int kind, RoadLanePick* out, LaggedFibRng& rng,
                                             const RoadPickExclusions& excluded) const {
    if (band < 0 || band >= kBands) return false;
    return PickRandomSectionLane(spanHits_[band], spanHitCount_[band], kind, out, rng, excluded);
}

TrafficAreaService* TrafficAreaServiceCreate(float r0, float r1) {
    auto* service = CreateService<TrafficAreaService>(ServiceId::TrafficAreaService);
    if (service != nullptr) service->Restart(r0, r1);
    return service;
}

void TrafficAreaServiceDestroy(TrafficAreaService** holder) {
    if (holder == nullptr) return;
    *holder = nullptr;
    ServiceTable::Destroy(ServiceId::TrafficAreaService);
}

// ---- Road-network accessors ----

const RoadLane* RoadNetLane(uint32_t index) {
    const RoadNet* net = RoadNet_Current();
    return net ? net->Lane(index) : nullptr;
}

RoadGridCell RoadGridCellOf(float x, float z) { return RoadNet_GridCell(x, z); }

bool RoadGridContains(int32_t cx, int32_t cz) {
    const RoadNet* net = RoadNet_Current();
    return net != nullptr && net->CellInGrid(cx, cz);
}

// No range check is made here, so call RoadGridContains first. With minimums of 0 and a width of
// 5, cell (5, 0) gives 5, the index of cell (0, 1).
uint32_t RoadGridCellIndex(int32_t cx, int32_t cz) {
    const RoadNet* net = RoadNet_Current();
    if (net == nullptr) return kNoIndex;
    return uint32_t((cz - net->GridMinZ()) * net->GridWidth() + cx - net->GridMinX());
}

uint32_t RoadGridCellSectionCount(uint32_t cell) {
    const RoadNet* net = RoadNet_Current();
    return net ? uint32_t(net->SectionCell(cell).size()) : 0;
}

const RoadSection* RoadGridCellSection(uint32_t cell, uint32_t i) {
    const RoadNet* net = RoadNet_Current();
    if (net == nullptr) return nullptr;
    std::span<const uint32_t> table = net->SectionCell(cell);
    return i < table.size() ? net->SectionAtEntry(&table[i]) : nullptr;
}

bool RoadNetFindNearestSection(const Vec4& point, RoadSectionHit* out) {
    return RoadNet_FindNearestSectionGrowing(point, out);
}

bool RoadNetFindNearestLane(const Vec4& point, RoadLaneLists lists, RoadLaneHit* out) {
    if (RoadNet_Current() == nullptr) return false;
    return RoadNet_FindNearestLaneGrowing(point, lists, out);
}

const RoadSection* RoadNetRailData() {
    const RoadNet* net = RoadNet_Current();
    return net ? net->TrainLineSection() : nullptr;
}

// k counts from 1 and the network from 0, so 1-7 reads 0-6; k is not checked here.
const uint8_t* RoadNetTrackData(int k) {
    const RoadNet* net = RoadNet_Current();
    return net ? net->PathVehicleData(k - 1) : nullptr;
}

const uint8_t* RoadNetChaseData(int k) {
    const RoadNet* net = RoadNet_Current();
    return net ? net->TrainChaseData(k - 1) : nullptr;
}

float RoadNetKerbBase() {
    const RoadNet* net = RoadNet_Current();
    return net ? net->ParkedOffsetBase() : 0.0f;
}

float RoadNetKerbRange() {
    const RoadNet* net = RoadNet_Current();
    return net ? net->ParkedOffsetRange() : 0.0f;
}

namespace {
// The factory takes no radii, so a new service has the constructor's 130 for both bands until
// Restart sets the caller's.
RootObject* CreateTrafficAreaService() { return new TrafficAreaService(); }
}  // namespace

VELKOR_REGISTER_SERVICE(TrafficAreaService, CreateTrafficAreaService);
