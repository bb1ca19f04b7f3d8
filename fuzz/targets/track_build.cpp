// Track vehicles on a fuzzed road network. The input is a pick of the loop road (a section
// index) and of the seven path objects (lane, lane, lane, connection, connection, lane, lane
// indices), 16-bit each, a byte of schedule seed, then the road-network block. An accepted
// network is offered to both track systems; whatever they build runs 600 ticks with vehicles
// entering and leaving range (every third creation refused), a reset half-way, and is
// destroyed. Walks and path builds must end, and on a network of ordinary sizes every track
// object's position stays finite.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "traffic/TrackRoadAdapter.h"
#include "dynamics/LoopTrackDynamics.h"
#include "dynamics/LoopTrackSystem.h"
#include "dynamics/PathTrackSystem.h"
#include "dynamics/TrackVehicles.h"
#include "kit/FuzzKit.h"
#include "traffic/RoadNet.h"
#include "vehicles/CoreVehicle.h"
#include "world/ProximityRegistry.h"

namespace {

// Vehicles without bodies: the systems still run their whole placing path.
class FuzzTrackVehicles : public TrackVehicles {
public:
    bool IsModelLoaded(int32_t) override { return true; }
    float ModelRideHeight(int32_t) override { return 0.5f; }
    VehicleEntityBase* CreateVehicleAt(int32_t, const Vec4&, float, int32_t, int32_t) override {
        if (++created % 3 == 0) return nullptr;
        auto made = std::make_unique<Made>();
        made->vehicle.dynamics = &made->model;
        live.push_back(std::move(made));
        return &live.back()->vehicle;
    }
    void RemoveVehicle(VehicleEntityBase* vehicle) override {
        for (size_t i = 0; i < live.size(); ++i)
            if (&live[i]->vehicle == vehicle) {
                live.erase(live.begin() + static_cast<long>(i));
                return;
            }
        FUZZ_CHECK(false);  // handed back twice or never made
    }
    void AddToCollisionRegistry(VehicleEntityBase*) override {}
    void RemoveFromCollisionRegistry(VehicleEntityBase*) override {}

    struct Made {
        LoopTrackDynamics model;
        CoreVehicle vehicle;
    };
    std::vector<std::unique_ptr<Made>> live;
    int created = 0;
};

bool Small(float v) { return std::fabs(v) <= 1.0e5f; }
// A length the geometry can divide by: none, or at least a thousandth of a unit.
bool Measurable(float v) { return v == 0.0f || (std::fabs(v) >= 1.0e-3f && Small(v)); }

// Every value positions are made from lies within 1e5 and every length is 0 or at least 1e-3:
// sums and quotients over 600 ticks stay finite.
bool OrdinarySizes(const RoadNet& net) {
    for (const RoadShape& s : net.Shapes()) {
        if (!Small(s.start[0]) || !Small(s.start[1]) || !Small(s.start[2]) || !Measurable(s.length) ||
            !Small(s.invLength) || !Small(s.span) || !Small(s.invSpan))
            return false;
        for (const RoadShapePiece& p : s.Pieces(net))
            if (!Small(p.x) || !Small(p.y) || !Small(p.z) || !Measurable(p.length)) return false;
    }
    for (const RoadCurve& c : net.Curves())
        if (!Measurable(c.length) || !Small(c.invLength)) return false;
    for (const LanePath& p : net.LanePaths())
        if (!Small(p.lateral) || !Small(p.vertical)) return false;
    for (const LaneOffsetStep& s : net.OffsetSteps())
        if (!Small(s.lateral) || !Small(s.vertical)) return false;
    for (const LaneConnection& c : net.Connections())
        for (int i = 0; i < 3; ++i)
            if (!Small(c.control1[i]) || !Small(c.control2[i])) return false;
    return true;
}

bool Finite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    BeginInput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    uint16_t picks[8];
    for (uint16_t& p : picks) p = input.U16();
    const uint8_t schedule = input.Byte();
    const std::string rest = input.Rest();
    std::vector<Vec4> words((rest.size() + 15) / 16 + 1);
    std::memcpy(words.data(), rest.data(), rest.size());
    RoadNet net;
    if (!RoadNet::Open(words.data(), static_cast<uint32_t>(rest.size()), &net)) return 0;

    ProximityRegistry proximity(nullptr);
    RoadNetTrackRoads roads(net);
    FuzzTrackVehicles vehicles;
    SetTrackRoads(&roads);
    SetTrackVehicles(&vehicles);
    const void* section = net.Section(picks[0]);
    const void* objects[7];
    for (int i = 0; i < 7; ++i) {
        objects[i] = (i == 3 || i == 4) ? static_cast<const void*>(net.Connection(picks[i + 1]))
                                        : static_cast<const void*>(net.Lane(picks[i + 1]));
    }
    LoopTrackSystem* loop = CanBuildLoopTrack(section) ? CreateLoopTrackSystem(section, 150.0f, 200.0f) : nullptr;
    PathTrackSystem* path = CanBuildPathTrack(objects) ? CreatePathTrackSystem(objects, 150.0f, 200.0f) : nullptr;
    const bool ordinary = OrdinarySizes(net);
    for (int tick = 0; tick < 600; ++tick) {
        const int k = (tick / 37 + schedule) % 8;
        const bool enter = ((tick + schedule) % 23) == 0;
        const bool leave = ((tick + schedule) % 31) == 0;
        if (loop && enter) loop->OnEnter(&loop->cars[k]);
        if (loop && leave) loop->OnLeave(&loop->cars[(k + 3) % 8]);
        if (path && enter) path->OnEnter(&path->shuttles[k % 3]);
        if (path && leave) path->OnLeave(&path->shuttles[(k + 1) % 3]);
        if (tick == 300) {
            ResetLoopTrack();
            ResetPathTrack();
        }
        UpdateLoopTrack(1.0f / 120.0f);
        UpdatePathTrack(1.0f / 120.0f);
        if (!ordinary) continue;
        if (loop)
            for (const LoopTrackCar& c : loop->cars) FUZZ_CHECK(Finite(c.position));
        if (path)
            for (const PathTrackShuttle& s : path->shuttles) FUZZ_CHECK(Finite(s.position));
    }
    DestroyLoopTrackSystem();
    DestroyPathTrackSystem();
    FUZZ_CHECK(vehicles.live.empty());
    SetTrackRoads(nullptr);
    SetTrackVehicles(nullptr);
    return 0;
}
