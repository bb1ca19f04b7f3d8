// Road networks. The input is 16 bytes of query (a point, a radius), a 32-bit seed, then the
// road-network block as the level's "AIEX" chunk holds it. The seed's low bits pick the route
// the block takes: RoadNet::Open on the bare block; the "GERD" handler over a level container
// whose nested container (version 3, or packed version 2 where the block may lie off its
// alignment) holds it as "AIEX" of version 28 or another (which reads the developer file);
// or the developer file of a city read by RoadNet_Load. An accepted network becomes the
// current one and is queried as traffic, spawning and pursuit do: every record's geometry and
// links at curve parameters in [0, 1], every lane connection with its conflicts, lamps and
// signals, nearest sections and lanes, the roads crossing a circle, lane picks, and the grid
// cells and their tables. Then traffic drives it: routes on the network's lanes are extended,
// popped and changed, two drivers of scripted cars run 300 ticks, and every control they send
// must be finite. Last, the AI road-route search runs between two of its sections.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <vector>

#include "ai/RoadSearchSpace.h"
#include "core/ChunkFile.h"
#include "core/Random.h"
#include "kit/FuzzKit.h"
#include "platform/File.h"
#include "platform/Memory.h"
#include "traffic/RoadGeometry.h"
#include "traffic/RoadGrid.h"
#include "traffic/RoadNet.h"
#include "traffic/RoadNetChunkHandler.h"
#include "traffic/RoadNetLoader.h"
#include "core/ScalarMath.h"
#include "dynamics/DynamicsModelBase.h"
#include "traffic/TrafficAreaService.h"
#include "traffic/TrafficDriverPool.h"
#include "vehicles/CoreVehicle.h"

namespace {

// Larger networks only repeat the same record checks.
constexpr std::uint32_t kMaxRecords = 64;
// Length of the crossing and span arrays in QueryGrid, also passed to the collectors as their
// limit; returned counts are checked against it before they index the arrays.
constexpr std::uint32_t kCapacity = 16;

// The comparison is made in size_t before the cast, so a huge size cannot wrap to a small count:
// 10 stays 10, 200 becomes 64.
std::uint32_t Capped(std::size_t n) { return n < kMaxRecords ? static_cast<std::uint32_t>(n) : kMaxRecords; }

// Null is a valid answer meaning no section; a non-null pointer must be a record of this network,
// which IndexOf shows by finding its index.
void CheckSection(const RoadNet& net, const RoadSection* section) {
    FUZZ_CHECK(section == nullptr || net.IndexOf(section) != kNoIndex);
}

void CheckLane(const RoadNet& net, const RoadLane* lane) { FUZZ_CHECK(lane == nullptr || net.IndexOf(lane) != kNoIndex); }

// Most results are dropped because the call itself is the test: it must get through whatever the
// accepted block holds. u lies in [0, 1], as Query derives it from one byte of the seed.
void QueryRecords(const RoadNet& net, const Vec4& point, float u) {
    for (std::uint32_t i = 0; i < Capped(net.Curves().size()); ++i) {
        const RoadCurve& curve = net.Curves()[i];
        curve.Length();
        for (float t : {0.0f, u, 1.0f}) {
            curve.PositionAt(net, t);
            curve.FrameAt(net, t);
            curve.TangentAt(net, t);
            curve.ClassifySpan(net, t, 0.25f);
        }
        curve.EndTangent(net, 0);
        curve.EndPosition(net, 1);
        float parameters[kRoadCrossingsPerSection];
        Vec4 points[kRoadCrossingsPerSection];
        // The limit passed in is the length of both arrays, so a larger return value would mean
        // writes past their ends.
        FUZZ_CHECK(curve.CircleCrossings(net, point.x, point.z, 2500.0f, parameters, points,
                                         kRoadCrossingsPerSection) <= kRoadCrossingsPerSection);
        curve.NearestParameter(net, point);
        for (int end = 0; end < 2; ++end) curve.EndLink(net, end, 0);
    }
    for (std::uint32_t i = 0; i < Capped(net.LanePaths().size()); ++i) {
        const LanePath& path = net.LanePaths()[i];
        RoadNearest nearest = path.NearestPoint(net, point);
        // Written as a negation so that a NaN distance passes; only a truly negative squared
        // distance fails.
        FUZZ_CHECK(!(nearest.distanceSq < 0.0f));
        path.EndFrame(net, 0);
        path.CurveLength(net);
        for (float t : {0.0f, u, 1.0f}) {
            path.PositionAt(net, t);
            path.FrameAt(net, t);
        }
        path.ClassifySpan(net, 0.0f, 1.0f);
    }
    for (std::uint32_t i = 0; i < Capped(net.Sections().size()); ++i) {
        const RoadSection& section = net.Sections()[i];
        section.PositionAt(net, 0.0f);
        for (int direction = 0; direction < 2; ++direction) {
            // The second bound stops the walk at 64 lanes, however large a count the section
            // reports.
            for (std::uint32_t k = 0; k < section.LaneCount(direction) && k < kMaxRecords; ++k) {
                const RoadLane* lane = section.GetLane(net, direction, k);
                CheckLane(net, lane);
                // GetLane may answer null, which CheckLane accepts, so the reverse lookup runs
                // only for a real lane.
                if (lane) section.LaneIndexIn(net, lane, direction);
            }
            for (std::uint32_t k = 0; k < section.ListedSections(net, direction).size() && k < kMaxRecords; ++k)
                CheckSection(net, section.GetListedSection(net, direction, k));
        }
        for (int kind = 1; kind <= 2; ++kind) {
            for (std::uint32_t k = 0; k < section.ExtraLaneCount(kind) && k < kMaxRecords; ++k)
                CheckLane(net, section.ExtraLane(net, kind, k));
        }
    }
    for (std::uint32_t i = 0; i < Capped(net.Lanes().size()); ++i) {
        const RoadLane& lane = net.Lanes()[i];
        lane.PositionAt(net, 0.5f);
        lane.FrameAt(net, 0.0f);
        lane.EndPosition(net, 1);
        CheckSection(net, lane.GetSection(net));
        for (int end = 0; end < 2; ++end) {
            for (std::uint32_t k = 0; k < lane.SuccessorCount(end) && k < kMaxRecords; ++k) {
                lane.Successor(net, end, k);
                CheckLane(net, lane.GetListedLane(net, end, k));
            }
        }
        for (std::uint32_t k = 0; k < lane.ConnectionCount() && k < kMaxRecords; ++k) lane.GetConnection(net, k);
    }
    for (std::uint32_t i = 0; i < Capped(net.Connections().size()); ++i) {
        const LaneConnection& connection = net.Connections()[i];
        CheckLane(net, connection.GetToLane(net));
        CheckLane(net, connection.GetFromLane(net));
        for (float t : {0.0f, u, 1.0f}) {
            connection.PositionAt(net, t);
            connection.TangentAt(net, t);
        }
        connection.EndPosition(net, 0);
        connection.EndPosition(net, 1);
        connection.NearestParameter(net, point);
        connection.Class();
        for (std::uint32_t k = 0; k < connection.ConflictCount(); ++k) {
            const LaneConnection* conflict = connection.GetConflict(net, k);
            FUZZ_CHECK(conflict == nullptr || net.IndexOf(conflict) != kNoIndex);
        }
    }
    for (std::uint32_t i = 0; i < Capped(net.Signals().size()); ++i) net.Signals()[i].Phases(net);
    for (std::uint32_t i = 0; i < Capped(net.Lamps().size()); ++i) {
        const SignalLamp& lamp = net.Lamps()[i];
        lamp.Models(net);
        const JunctionSignal* signal = lamp.GetSignal(net);
        FUZZ_CHECK(signal == nullptr || net.IndexOf(signal) != kNoIndex);
        if (signal != nullptr) signal->Phases(net);
    }
    for (std::uint32_t i = 0; i < Capped(net.CurveLinks().size()); ++i) net.CurveLink(i);
    for (int i = 0; i < 7; ++i) net.PathVehicleData(i);
    for (int i = 0; i < 3; ++i) net.TrainChaseData(i);
    CheckSection(net, net.TrainLineSection());
}

// The free functions called here take no network argument and work on the current one, so Query
// must make net current first; their answers are then checked against net.
void QueryGrid(const RoadNet& net, const Vec4& point, float radiusSq, std::uint32_t seed) {
    const RoadGridCell cell = RoadNet_GridCell(point.x, point.z);
    const std::uint32_t index = RoadNet_GridCellIndex(cell.x, cell.z);
    // An index is given only for a cell inside the grid; a point outside must yield kNoIndex, and
    // the cell tables are then left alone.
    FUZZ_CHECK(index == kNoIndex || net.CellInGrid(cell.x, cell.z));
    if (index != kNoIndex) {
        // The entry must be bound by reference: SectionAtEntry and LampAtEntry take its address,
        // and a copy would hand them the address of a local instead of a place in the cell's
        // table.
        for (const std::uint32_t& entry : net.SectionCell(index)) CheckSection(net, net.SectionAtEntry(&entry));
        for (const std::uint32_t& entry : net.LampCell(index)) net.LampAtEntry(&entry);
    }
    // Zeroed first, so a search that reports success without filling in the section is caught by
    // the null check.
    RoadSectionHit sectionHit{};
    if (RoadNet_FindNearestSectionGrowing(point, &sectionHit)) {
        FUZZ_CHECK(sectionHit.section != nullptr);
        CheckSection(net, sectionHit.section);
    }
    RoadLaneHit laneHit{};
    if (RoadNet_FindNearestLaneGrowing(point, RoadLaneLists{true, true, true}, &laneHit)) {
        FUZZ_CHECK(laneHit.lane != nullptr);
        CheckLane(net, laneHit.lane);
    }
    // A window of 3 by 3 cells centred on the point's cell: cell (5, 7) gives x 4 to 6 and z 6 to
    // 8. Near the border it reaches outside the grid, which the search has to cope with.
    RoadNet_FindNearestSection(point, cell.x - 1, cell.z - 1, 3, 3, &sectionHit);

    RoadCrossing crossings[kCapacity];
    RoadSpan spans[kCapacity];
    std::uint32_t crossingCount = 0, spanCount = 0;
    CollectRoadItemsNear(point, radiusSq, 0.05f, crossings, kCapacity, &crossingCount, spans, kCapacity, &spanCount);
    // Both counts are checked before the loops below use them as bounds on the fixed arrays.
    FUZZ_CHECK(crossingCount <= kCapacity && spanCount <= kCapacity);
    for (std::uint32_t i = 0; i < crossingCount; ++i) CheckSection(net, crossings[i].section);
    for (std::uint32_t i = 0; i < spanCount; ++i) CheckSection(net, spans[i].section);
    FUZZ_CHECK(CollectCrossingsNear(point, radiusSq, 1.0f, crossings, kCapacity) <= kCapacity);

    // Seeded from the input, so the same input repeats the same random picks.
    LaggedFibRng rng;
    rng.Seed(seed);
    for (int kind = 0; kind < 3; ++kind) {
        RoadLanePick pick{};
        if (PickRandomSectionLane(spans, spanCount, kind, &pick, rng, {})) {
            CheckSection(net, pick.section);
            CheckLane(net, pick.lane);
        }
        if (PickWeightedCrossingLane(crossings, crossingCount, 2.0f, 1.0f, 0.0f, kind, &pick, rng, {})) {
            CheckSection(net, pick.section);
            CheckLane(net, pick.lane);
        }
    }
}

// Looks at x, y and z only; w is not tested.
bool Finite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A car that moves by the controls traffic sends it and checks each of them.
class FuzzCar : public CoreVehicle {
public:
    // The dynamics object the car hands to traffic. Its phase and finitePose are advanced by
    // FuzzCar::Step, so between steps it describes the pose the car reached at the end of the last
    // one.
    class Model : public DynamicsModelBase {
    public:
        bool IsHandbrakeOn() override { return false; }
        float GetSubStepFraction() override { return phase; }
        // The same share that Step adds to phase each tick; change both together.
        float GetTickShare() override { return 0.20833334f; }
        void SetWheelInputs(const float* heights, const Vec4*, const int32_t*) override {
            // A NaN height fails only while the car's pose is finite, since a broken pose can give
            // no sensible height. Infinite heights pass.
            for (int i = 0; i < 6; ++i) FUZZ_CHECK(!std::isnan(heights[i]) || !finitePose);
        }
        float phase = 0.0f;
        bool finitePose = true;
    };

    // dynamics points into this very object, so a copied car would refer to the model of the one
    // it was copied from; DriveTraffic therefore keeps its cars behind unique_ptr.
    FuzzCar(const Vec4& at, float h) : position(at), heading(h) { dynamics = &model; }
    // The model member is destroyed before the base class destructor runs, so the base pointer is
    // cleared first and cannot be left dangling there.
    ~FuzzCar() override { dynamics = nullptr; }
    void GetPosition(Vec4* out) override { *out = position; }
    // The rotation part stays identity whatever the heading; only row 3, the position, changes as
    // the car moves.
    void GetMatrix(Mat44* out) override {
        *out = Mat44::Identity();
        out->SetRow(3, position);
    }
    float GetHeading() override { return heading; }
    float GetScalarState() override { return speed; }
    // Heading 0 points along +z, so speed 10 gives about (0, 0, 10). Step moves the car by the
    // same convention, which keeps velocity and position consistent.
    void GetVelocity(Vec4* out) override { *out = Vec4(SinApprox(heading) * speed, 0.0f, CosApprox(heading) * speed, 0.0f); }
    // The range checks cover the first two values, pedal and steering; the others need only be
    // finite. Both are kept until the next call, so Step goes on using the last ones sent.
    void SetDriveControls(const DriveControls& c) override {
        for (float v : c.values) FUZZ_CHECK(std::isfinite(v));
        FUZZ_CHECK(c.values[0] >= -1.0f && c.values[0] <= 1.0f);
        FUZZ_CHECK(c.values[1] >= -1.8f && c.values[1] <= 1.8f);
        pedal = c.values[0];
        steering = c.values[1];
        ++sent;
    }
    void SetControl(int32_t, int32_t, int32_t) override {}
    // One tick of a plain kinematic car.
    void Step() {
        // The share is below 1, so one subtraction keeps phase in [0, 1): the fifth step from 0
        // reaches about 1.042 and wraps to about 0.042.
        model.phase += 0.20833334f;
        if (model.phase >= 1.0f) model.phase -= 1.0f;
        // Full pedal adds 10 to the speed over 120 ticks, so 300 ticks reach at most 25. Speed and
        // heading change before the position, so the move already uses the new values.
        speed += pedal * 10.0f / 120.0f;
        heading -= steering * 0.5f / 120.0f;
        position.x += SinApprox(heading) * speed / 120.0f;
        position.z += CosApprox(heading) * speed / 120.0f;
        // Taken after the move, so the height check in the next tick judges the pose traffic will
        // read then.
        model.finitePose = Finite(position);
    }

    Model model;
    Vec4 position;
    float heading;
    float speed = 0.0f, pedal = 0.0f, steering = 0.0f;
    int sent = 0;
};

// Routes on the first lanes: extended through their successors and connections, popped and
// rebuilt on a neighbour; every answer of a finite network stays finite.
void ExerciseRoutes(const RoadNet& net, const Vec4& point, std::uint32_t seed) {
    for (std::uint32_t i = 0; i < net.Lanes().size() && i < 4; ++i) {
        const RoadLane* lane = net.Lane(i);
        TrafficRoute route;
        // Bit i of the seed picks the direction flag for lane i, so the four lanes can be entered
        // in different directions.
        route.AppendLane(net, lane, (seed >> i) & 1);
        // Each usable connection adds two elements, itself and then the lane it leads to, so a
        // route here is built from at most seven appends. A connection without a target lane is
        // skipped.
        for (std::uint32_t k = 0; k < lane->ConnectionCount() && k < 3; ++k) {
            const LaneConnection* c = lane->GetConnection(net, k);
            if (c == nullptr || c->GetToLane(net) == nullptr) continue;
            route.AppendConnection(net, c);
            // The connection's flag tells at which end it enters the target lane, and so which
            // direction flag the appended lane gets.
            route.AppendLane(net, c->GetToLane(net), (c->flags & LaneConnection::kEnterToLaneAtEnd) != 0);
        }
        float d = 0.0f;
        Vec4 nearest;
        // u is the route parameter nearest to the query point; the position, frame and timer calls
        // below are made at it, before PopFront changes what the parameter refers to.
        const float u = route.NearestParameter(point, &d, &nearest);
        FUZZ_CHECK(route.Count() <= TrafficRoute::kMaxElements);
        route.PositionAt(u);
        RoadFrame frame;
        route.FrameAt(u, &frame);
        route.UpdateConnectionTimers(0.25f, u, (seed & 8) != 0, 5.0f);
        // A lane without usable connections gave a route of one element, so the calls after this
        // one can also meet an empty route.
        route.PopFront();
        route.LocalParameterAt(0.5f);
        route.Clear();
        FUZZ_CHECK(route.Count() == 0 && route.LaneCount() == 0 && route.ConnectionCount() == 0);
    }
}

// Two scripted cars on lanes of the network, driven by a pool for 300 ticks.
void DriveTraffic(const RoadNet& net, std::uint32_t seed) {
    // Without lanes the modulo below would divide by zero. Both picks may land on the same lane,
    // and then the two cars start at the same point.
    if (net.Lanes().empty()) return;
    const RoadLane* lanes[2] = {net.Lane(seed % net.Lanes().size()), net.Lane((seed >> 8) % net.Lanes().size())};
    TrafficDriverPool pool;
    TrafficAreaService service;
    service.Restart(130.0f, 60.0f);
    // Handles and pool keep raw pointers, so the objects sit behind unique_ptr and do not move
    // when a vector grows. Cars are declared before handles, so the handles are destroyed first,
    // while their cars still exist.
    std::vector<std::unique_ptr<FuzzCar>> cars;
    std::vector<std::unique_ptr<AiVehicleHandle>> handles;
    for (int i = 0; i < 2; ++i) {
        const Vec4 at = lanes[i]->PositionAt(net, 0.5f);
        // A network may hold coordinates that are not finite; a car started there could only send
        // meaningless controls, so the drive is given up.
        if (!Finite(at)) return;
        const RoadFrame frame = lanes[i]->FrameAt(net, 0.5f);
        // The x, z argument order matches Step: forward (0, 0, 1) gives heading 0 and (1, 0, 0)
        // gives about a quarter turn.
        cars.push_back(std::make_unique<FuzzCar>(at, Atan2Approx(frame.forward.x, frame.forward.z)));
        handles.push_back(std::make_unique<AiVehicleHandle>(seed + uint32_t(i)));
        handles.back()->Attach(cars.back().get(), false, false, false);
        pool.Add(handles.back().get(), lanes[i], ((seed >> (12 + i)) & 1) == 0, true, true);
    }
    // Traffic decides first and the cars move last, so each tick's decisions see the pose left by
    // the tick before. The 1/120 passed to Update must match the divisor in Step.
    for (int tick = 0; tick < 300; ++tick) {
        pool.UpdateAll((seed & 16) != 0, nullptr);
        pool.Update(1.0f / 120.0f, &service, (seed & 32) != 0, Vec4(0, 0, 0, 1), nullptr, 0, nullptr);
        // Within 300 ticks this holds only at tick 0, so the signals are stepped once. At 120
        // ticks a second, 480 ticks are the 4 seconds passed in.
        if (tick % 480 == 0) TrafficAreaService::StepSignals(4.0f);
        for (auto& car : cars) car->Step();
    }
    for (std::uint32_t i = 0; i < pool.Count(); ++i) {
        TrafficDriver* driver = pool.DriverAt(i);
        FUZZ_CHECK(driver->Route().Count() <= TrafficRoute::kMaxElements);
        // Asks for a change to the lane the driver is already on, an edge case of lane changing;
        // it needs a current lane, which a driver may lack.
        if ((seed & 64) != 0 && driver->CurrentLane() != nullptr) driver->ChangeLane(driver->CurrentLane(), false);
    }
    // The service goes along with each removal so that the driver's reservations can be given
    // back; the check after it demands that none remain.
    pool.Remove(handles[0].get(), &service);
    pool.Remove(handles[1].get(), &service);
    FUZZ_CHECK(service.ReservationCount() == 0);
}

// The AI road-route search between two sections the seed picks: a few bounded runs, a route
// whose stretches are linked, and every node back in the pool after the reset.
void SearchRoads(const RoadNet& net, std::uint32_t seed) {
    const std::uint32_t count = static_cast<std::uint32_t>(net.Sections().size());
    // Guards the two modulo operations below against a network without sections.
    if (count == 0) return;
    RoadSearchSpace space;
    space.SetNet(&net);
    SearchNodePool<RoadStretch> pool;
    pool.Build(1000);
    RoadSearch search;
    search.Init(&space, &pool);
    const RoadSection* from = net.Section((seed >> 8) % count);
    const RoadSection* to = net.Section((seed >> 16) % count);
    // Seed bit 6 chooses between starting part-way along the section and starting with all of it.
    const RoadStretch start = (seed & 0x40) ? RoadStretch::Partial(from, 0.25f, 0.5f) : RoadStretch::Whole(from, false);
    const RoadStretch goal = RoadStretch::Whole(to, (seed & 0x80) != 0);
    search.Begin(start, RoadStretch::Whole(from, true), goal, goal);
    // At most three runs of 100, ended early once the state is no longer Searching; the work is
    // all in the condition.
    for (int i = 0; i < 3 && search.Run(100) == SearchState::Searching; ++i) {}
    // A search that ran out of runs or failed is closed with its best result, so the state must be
    // Found whichever way this point is reached.
    if (search.State() != SearchState::Found) search.FinishWithBest((seed & 0x20) != 0);
    FUZZ_CHECK(search.State() == SearchState::Found);
    RoadStretch route[200];
    const std::int32_t n = search.CopyRoute(route, 200);
    // The copy is cut at the array's length: a route of 12 gives 12, one of 250 gives 200.
    FUZZ_CHECK(n == search.RouteLength() || n == 200);
    // Comparing i + 1 with n keeps routes of zero or one stretch out of the loop. Two neighbours
    // on the same section need no link, as when a partial start is followed by the rest of its
    // section; other pairs must have a link cost.
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        const bool rest = route[i + 1].section == route[i].section;
        FUZZ_CHECK(rest || space.LinkCost(route[i], route[i + 1]) != RoadSearchSpace::kNoLink);
    }
    // Reset has to come before the count: only then must the search have returned its nodes, and a
    // smaller free count means one was lost.
    search.Reset();
    FUZZ_CHECK(pool.FreeCount() == pool.Size());
}

// Query and check one accepted network, made current for the queries.
void Query(const RoadNet& net, const Vec4& point, float radiusSq, std::uint32_t seed) {
    FUZZ_CHECK(!net.IsEmpty());
    // Needed by the free functions in QueryGrid. It is undone at the end, so the caller can
    // release the block without leaving a current network that points into it.
    RoadNet_SetCurrent(&net);
    // Bits 8 to 15 of the seed scaled to [0, 1], with both ends reachable: 0 gives 0, 51 gives
    // 0.2, 255 gives 1. The same bits also take part in choosing a lane and a section later.
    QueryRecords(net, point, static_cast<float>((seed >> 8) & 0xFF) / 255.0f);
    QueryGrid(net, point, radiusSq, seed);
    ExerciseRoutes(net, point, seed);
    DriveTraffic(net, seed);
    SearchRoads(net, seed);
    RoadNet_SetCurrent(nullptr);
}

// memcpy needs no alignment and writes in the host's byte order. The caller must make sure that
// four bytes exist at the offset.
void Put32(std::vector<std::uint8_t>* out, std::size_t at, std::uint32_t value) { std::memcpy(out->data() + at, &value, 4); }

// A version-3 image of one chunk, its data at offset 32.
std::vector<std::uint8_t> ImageV3(std::uint32_t tag, std::uint8_t version, const std::string& data) {
    // Sixteen bytes of file header, a sixteen-byte chunk record, then the data. Fields not written
    // below stay zero.
    std::vector<std::uint8_t> out(32 + data.size(), 0);
    Put32(&out, 0, ChunkFile::kMagic);
    Put32(&out, 8, 1);
    Put32(&out, 12, 3);
    Put32(&out, 16, tag);
    Put32(&out, 20, 32);
    out[24] = version;
    out[26] = 4;  // 16-byte alignment
    Put32(&out, 28, static_cast<std::uint32_t>(data.size()));
    std::memcpy(out.data() + 32, data.data(), data.size());
    return out;
}

// A packed version-2 image of one chunk behind a name of nameLength bytes.
std::vector<std::uint8_t> ImageV2(std::uint32_t tag, std::uint8_t version, const std::string& data, std::uint32_t nameLength) {
    // The record covers its 20 header bytes, the name and the data, rounded up to a multiple of 4:
    // a name of 3 and data of 10 make 33, stored as 36, for an image of 52 bytes.
    const std::uint32_t record = static_cast<std::uint32_t>((20 + nameLength + data.size() + 3) & ~std::size_t{3});
    std::vector<std::uint8_t> out(16 + record, 0);
    Put32(&out, 0, ChunkFile::kMagic);
    Put32(&out, 8, 1);
    Put32(&out, 12, 2);
    Put32(&out, 16, record);
    out[20] = version;
    Put32(&out, 24, tag);
    Put32(&out, 28, static_cast<std::uint32_t>(data.size()));
    Put32(&out, 32, nameLength);
    std::memset(out.data() + 36, 'n', nameLength);
    // The data follows the name directly, without padding, so a name of 1 to 3 bytes moves it off
    // even a 4-byte boundary: offset 37, 38 or 39 instead of 36.
    std::memcpy(out.data() + 36 + nameLength, data.data(), data.size());
    return out;
}

// The level container route: a "GERD" chunk holding the nested container with "AIEX".
void ThroughTheChunkHandler(const std::string& block, bool packed, const Vec4& point, float radiusSq, std::uint32_t seed) {
    // With seed bit 2 set the chunk has the in-place version, otherwise the low byte of seed >> 3:
    // seed 345 gives version 43.
    const std::uint8_t version = (seed & 4) ? kRoadNetInPlaceVersion : static_cast<std::uint8_t>(seed >> 3);
    const std::vector<std::uint8_t> nested =
        packed ? ImageV2(MakeTag("AIEX"), version, block, (seed >> 16) & 3) : ImageV3(MakeTag("AIEX"), version, block);
    // The outer data starts at 32, so in the 64-byte aligned image an unpacked block lies at 64,
    // fully aligned, and a packed one at 68 plus its name length.
    const std::vector<std::uint8_t> level = ImageV3(MakeTag("GERD"), 0, std::string(nested.begin(), nested.end()));
    auto* image = static_cast<std::uint8_t*>(platform::AlignedAlloc(level.size(), 64));
    FUZZ_CHECK(image != nullptr);
    std::memcpy(image, level.data(), level.size());
    // Written before Load, which may read it for other versions. The city must be the one given to
    // SetCity below, and the first four characters of the file name are replaced by the DEV/
    // folder.
    ProgramFolder::Get().Write(std::string("DEV/") + (RoadNet_DevFileName(int(seed >> 4) & 7) + 4), block);
    {
        // This scope ends the handler and the file before the image they read from is freed.
        ChunkFile file;
        FUZZ_CHECK(file.OpenFromMemory(image, static_cast<std::uint32_t>(level.size()), true));
        RoadNetChunkHandler handler;
        handler.SetCity(int(seed >> 4) & 7);
        handler.GetChunkHandler()->Load(file, 0);
        // No network means the handler refused the block, which is a valid outcome; Unload and the
        // checks after it apply either way.
        if (const RoadNet* net = handler.GetRoadNet()) Query(*net, point, radiusSq, seed);
        handler.GetChunkHandler()->Unload();
        FUZZ_CHECK(handler.GetRoadNet() == nullptr && !handler.OwnsBlock());
    }
    platform::AlignedFree(image);
}

// The developer file route.
void ThroughTheDeveloperFile(const std::string& block, const Vec4& point, float radiusSq, std::uint32_t seed) {
    const int city = int(seed >> 4) & 7;
    ProgramFolder::Get().Write(std::string("DEV/") + (RoadNet_DevFileName(city) + 4), block);
    RoadNet net;
    if (RoadNet_Load(city, &net)) {
        // The block is held in whole units of 2048 bytes and must have room for the entire file:
        // 5000 bytes need at least 6144.
        FUZZ_CHECK(net.Block().Size() % 2048 == 0 && net.Block().Size() >= block.size());
        Query(net, point, radiusSq, seed);
        RoadNet_Free(&net);
    }
    // Holds on both paths: a failed load must leave net untouched or emptied, and RoadNet_Free
    // must empty a loaded one.
    FUZZ_CHECK(net.IsEmpty());
}

FileServices g_services;

}  // namespace

// Called once before the first input, so the file services stay running from one input to the
// next.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const Vec4 point(input.FloatIn(-2000, 2000), input.FloatIn(-50, 50), input.FloatIn(-2000, 2000), 1.0f);
    // The value is already squared: 250000 allows a radius of up to 500.
    const float radiusSq = input.FloatIn(0, 250000);
    const std::uint32_t seed = input.U32();
    const std::string bytes = input.Rest();

    // The low two bits choose the route: 0 the bare block, 1 the plain container, 2 the packed
    // one, 3 the developer file.
    switch (seed & 3) {
        case 1:
        case 2:
            ThroughTheChunkHandler(bytes, (seed & 3) == 2, point, radiusSq, seed);
            break;
        case 3:
            ThroughTheDeveloperFile(bytes, point, radiusSq, seed);
            break;
        default: {
            // Chunk data is at least 16-byte aligned; the copy has exactly the block's size.
            const std::uint32_t blockSize = static_cast<std::uint32_t>(bytes.size());
            // An empty block still asks for one byte, because a zero-size request may return null
            // and fail the check below.
            auto* block = static_cast<std::uint8_t*>(platform::AlignedAlloc(blockSize ? blockSize : 1, 32));
            FUZZ_CHECK(block != nullptr);
            std::memcpy(block, bytes.data(), blockSize);
            RoadNet net;
            if (RoadNet::Open(block, blockSize, &net)) {
                RoadNet_SetCurrent(&net);
                Query(net, point, radiusSq, seed);
                // Query leaves no current network behind, so net is set again to give
                // RoadNet_ForgetBlock something to forget. That must happen before the block is
                // freed.
                RoadNet_SetCurrent(&net);
                RoadNet_ForgetBlock(block);
                FUZZ_CHECK(RoadNet_Current() == nullptr || RoadNet_Current()->IsEmpty());
            } else {
                FUZZ_CHECK(net.IsEmpty());
            }
            platform::AlignedFree(block);
            break;
        }
    }
    // On the bare route the current network was a local of the switch that no longer exists, so
    // the pointer is cleared before the next input can use it.
    RoadNet_SetCurrent(nullptr);
    FUZZ_CHECK(platform::headless::OpenFileCount() == 0);
    return 0;
}
