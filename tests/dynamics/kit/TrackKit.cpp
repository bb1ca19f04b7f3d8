/*
 * Writes small road networks and stands in for the vehicle side that track systems call. The road
 * functions return a writer, whose block KitTrackRoads opens and installs as the source of road
 * answers. KitTrackVehicles creates, finds and removes vehicles with real track models and logs
 * the calls that change them. The roads and the vehicles are installed through global setters and
 * uninstalled by their destructors, so they must outlive the systems that use them.
 */
#include "dynamics/kit/TrackKit.h"

#include <cstring>

#include "dynamics/HandlingParams.h"
#include "dynamics/TrackRoads.h"

namespace {

constexpr float S = kKitLoopSide;

uint32_t LoopCurve(RoadNetWriter& w) {
    // The four shapes trace the square corner by corner back to the origin. AddCurve(0, 4) names
    // them by index from 0, so the writer must not hold any shapes yet. Shape 1 has an extra point
    // halfway, which splits that side into two stretches of 200.
    w.AddShape({0, 0, 0}, {{S, 0, 0}});
    w.AddShape({S, 0, 0}, {{S, 0, S * 0.5f}, {S, 0, S}});
    w.AddShape({S, 0, S}, {{0, 0, S}});
    w.AddShape({0, 0, S}, {{0, 0, 0}});
    return w.AddCurve(0, 4);
}

void Grid(RoadNetWriter& w, uint32_t section) {
    w.SetGrid(-1, -1, 3, 3);
    w.AddSectionToCell(0, 0, section);
}

// A straight lane from a to b on its own curve, in section 0.
uint32_t StraightLane(RoadNetWriter& w, RoadPoint a, RoadPoint b) {
    const uint32_t shape = w.AddShape(a, {b});
    const uint32_t curve = w.AddCurve(shape, 1);
    return w.AddLane(w.AddLanePath(curve, 0.0f), 0);
}

}  // namespace

RoadNetWriter KitLoopRoad() {
    RoadNetWriter w;
    const uint32_t curve = LoopCurve(w);
    const uint32_t section = w.AddSection(curve);
    // The forward lane widens by 1 over shape 1 and narrows back over shape 3.
    w.AddStep(0.0f, 0.0f);
    w.AddStep(1.0f, 0.5f);
    w.AddStep(0.0f, 0.0f);
    w.AddStep(-1.0f, -0.5f);
    // The path takes the four steps from index 0, one for each shape of the curve, so the steps
    // must be added first and in shape order.
    const uint32_t forward = w.AddLane(w.AddLanePath(curve, -2.0f, 0.0f, 0, 4), section);
    const uint32_t backward = w.AddLane(w.AddLanePath(curve, 2.0f), section);
    w.AddSectionLane(section, 0, forward);
    w.AddSectionLane(section, 1, backward);
    w.SetLaneSuccessors(forward, 1, {uint16_t(forward)});
    // The backward lane continues from its start, and the 0x8000 bit marks the successor as driven
    // backwards. As lane 1 it is stored as 0x8001.
    w.SetLaneSuccessors(backward, 0, {uint16_t(backward | 0x8000)});
    Grid(w, section);
    return w;
}

RoadNetWriter KitLoopRoadTwoLanes() {
    RoadNetWriter w = KitLoopRoad();
    // Curve 0 and section 0 are the only ones KitLoopRoad makes. At -5 this lane lies 3 units
    // further out than the forward lane's base offset of -2.
    const uint32_t extra = w.AddLane(w.AddLanePath(0, -5.0f), 0);
    w.AddSectionLane(0, 0, extra);
    w.SetLaneSuccessors(extra, 1, {uint16_t(extra)});
    return w;
}

RoadNetWriter KitLoopRoadTwoLaneCycle() {
    RoadNetWriter w = KitLoopRoad();
    // The lane names section 0 but is not added to its lane list, so it is reached only through
    // lane 0's successor.
    const uint32_t other = w.AddLane(w.AddLanePath(0, -2.0f), 0);
    w.SetLaneSuccessors(0, 1, {uint16_t(other)});
    w.SetLaneSuccessors(other, 1, {uint16_t(0)});
    return w;
}

KitPathNetwork KitPathRoads() {
    KitPathNetwork n;
    RoadNetWriter& w = n.writer;
    // Section 0 on a curve of its own.
    const uint32_t shape = w.AddShape({-500, 0, -500}, {{-400, 0, -500}});
    // StraightLane puts its lanes in section 0, so this section has to be the first one added. The
    // lanes below are not entered in its lane list.
    const uint32_t section = w.AddSection(w.AddCurve(shape, 1));
    Grid(w, section);
    // A: A0 -> A1 by successor, A1 -> A2 through a junction.
    const uint32_t a0 = StraightLane(w, {0, 0, 0}, {100, 0, 0});
    const uint32_t a1 = StraightLane(w, {100, 0, 0}, {200, 0, 0});
    const uint32_t a2 = StraightLane(w, {210, 0, 0}, {300, 0, 0});
    w.SetLaneSuccessors(a0, 1, {uint16_t(a1)});
    // The junction bridges the gap from x = 200, where A1 ends, to x = 210, where A2 starts, with
    // inner points at 203 and 207.
    const uint32_t ca = w.AddConnection(a1, a2, {203, 0, 0}, {207, 0, 0}, LaneConnection::kLeaveFromLaneAtEnd);
    w.SetLaneConnections(a1, {uint16_t(ca)});
    // B and C: lane -> junction -> lane -> junction -> lane.
    uint32_t heads[2];
    for (int i = 0; i < 2; ++i) {
        const float z = 100.0f * static_cast<float>(i + 1);
        const uint32_t l1 = StraightLane(w, {0, 0, z}, {100, 0, z});
        const uint32_t l2 = StraightLane(w, {110, 0, z}, {200, 0, z});
        const uint32_t l3 = StraightLane(w, {210, 0, z}, {300, 0, z});
        const uint32_t c1 = w.AddConnection(l1, l2, {103, 0, z}, {107, 0, z}, LaneConnection::kLeaveFromLaneAtEnd);
        const uint32_t c2 = w.AddConnection(l2, l3, {203, 0, z}, {207, 0, z}, LaneConnection::kLeaveFromLaneAtEnd);
        w.SetLaneConnections(l1, {uint16_t(c1)});
        w.SetLaneConnections(l2, {uint16_t(c2)});
        heads[i] = l1;
    }
    // F (with a successor F1) and G end.
    const uint32_t f = StraightLane(w, {-100, 0, 300}, {0, 0, 300});
    const uint32_t f1 = StraightLane(w, {0, 0, 300}, {100, 0, 300});
    w.SetLaneSuccessors(f, 1, {uint16_t(f1)});
    const uint32_t g = StraightLane(w, {-100, 0, 400}, {0, 0, 400});
    // D and E: from B's and C's first lanes (start) into F and G; not in any lane's list.
    const uint32_t d = w.AddConnection(heads[0], f, {-3, 0, 150}, {-50, 0, 250});
    const uint32_t e = w.AddConnection(heads[1], g, {-3, 0, 250}, {-50, 0, 350});
    n.lanes[0] = a0;
    n.lanes[1] = heads[0];
    n.lanes[2] = heads[1];
    n.lanes[3] = d;
    n.lanes[4] = e;
    n.lanes[5] = f;
    n.lanes[6] = g;
    // X -> Y -> X.
    const uint32_t x = StraightLane(w, {0, 0, 500}, {100, 0, 500});
    // Y runs back over the same ground as X, so following successors from either lane never
    // reaches an end.
    const uint32_t y = StraightLane(w, {100, 0, 500}, {0, 0, 500});
    w.SetLaneSuccessors(x, 1, {uint16_t(y)});
    w.SetLaneSuccessors(y, 1, {uint16_t(x)});
    n.cycleLane = x;
    // 60 lanes of 10 units in a row.
    uint32_t previous = 0;
    for (int i = 0; i < 60; ++i) {
        const float x0 = 10.0f * static_cast<float>(i);
        const uint32_t lane = StraightLane(w, {x0, 0, 600}, {x0 + 10.0f, 0, 600});
        if (i == 0) n.longChain = lane;
        // Each lane is linked once the next exists. The last one, from x = 590 to 600, gets no
        // successor, so the chain ends after 600 units.
        if (i > 0) w.SetLaneSuccessors(previous, 1, {uint16_t(lane)});
        previous = lane;
    }
    return n;
}

// roads is built from net_, so net_ must stay declared before it; members are initialised in
// declaration order.
KitTrackRoads::KitTrackRoads(std::vector<uint8_t> block) : net_(std::move(block)), roads(net_.Net()) {
    SetTrackRoads(&roads);
}

KitTrackRoads::~KitTrackRoads() { SetTrackRoads(nullptr); }

KitTrackVehicles::KitTrackVehicles(PhysWorld* world) : world_(world), body_(KitCar::Build()) {
    // All vehicles made here are initialised from this one body, so a change to its handling table
    // reaches each vehicle that uses it.
    std::memcpy(body_->handling, DefaultHandlingParams(6), sizeof body_->handling);
    SetTrackVehicles(this);
}

KitTrackVehicles::~KitTrackVehicles() { SetTrackVehicles(nullptr); }

VehicleEntityBase* KitTrackVehicles::CreateVehicleAt(int32_t model, const Vec4& position, float, int32_t, int32_t) {
    // Refusals are used up one per call: with refusals = 2, two calls return null and log
    // "refuse", and the third creates a vehicle.
    if (refusals > 0) {
        --refusals;
        log.push_back("refuse " + std::to_string(model));
        return nullptr;
    }
    auto made = std::make_unique<KitTrackVehicle>();
    // Model 86 gets the path model and any other number the loop model. The heading is ignored,
    // and the vehicle starts with the identity rotation.
    made->model = model == 86 ? std::make_unique<PathTrackDynamics>() : std::make_unique<LoopTrackDynamics>();
    made->model->InitAt(position, Quat::Identity(), body_.get());
    made->vehicle.dynamics = made->model.get();
    log.push_back("create " + std::to_string(model));
    live.push_back(std::move(made));
    return &live.back()->vehicle;
}

KitTrackVehicle* KitTrackVehicles::Find(VehicleEntityBase* v) {
    for (auto& l : live)
        if (&l->vehicle == v) return l.get();
    return nullptr;
}

void KitTrackVehicles::RemoveVehicle(VehicleEntityBase* vehicle) {
    log.push_back("remove");
    for (size_t i = 0; i < live.size(); ++i)
        if (&live[i]->vehicle == vehicle) {
            // Erasing destroys the vehicle and its model, so pointers to either are dead
            // afterwards. inCollisionRegistry is left alone, and an unknown vehicle is logged but
            // removes nothing.
            live.erase(live.begin() + static_cast<long>(i));
            return;
        }
}

void KitTrackVehicles::AddToCollisionRegistry(VehicleEntityBase* vehicle) {
    log.push_back("collision+");
    inCollisionRegistry.insert(vehicle);
}

void KitTrackVehicles::RemoveFromCollisionRegistry(VehicleEntityBase* vehicle) {
    log.push_back("collision-");
    inCollisionRegistry.erase(vehicle);
}

// The registry belongs to this object and is deleted with it, so a test must not keep the pointer
// longer.
KitProximity::KitProximity() : registry(new ProximityRegistry(nullptr)) {}
KitProximity::~KitProximity() { delete registry; }
