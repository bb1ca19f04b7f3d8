#include "kit/city/MiniCityGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "kit/city/MiniCity.h"
#include "kit/ChunkWriter.h"
#include "kit/MdpcWriter.h"
#include "kit/city/SectionWriters.h"
#include "kit/city/SectorWriters.h"
#include "render/RenderPackageFormat.h"
#include "render/kit/PackageKit.h"
#include "traffic/kit/RoadNetWriter.h"

namespace {

// Arms of a crossing, counter-clockwise from east; the arm leaves the centre along kArm[a].
constexpr float kArm[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

struct GridStreet {
    RoadPoint from, to;
    int fromCrossing, toCrossing;  // -1: the far end, where the lanes turn round
    bool oneWay;
};

// A lane of a street where it meets a crossing, seen from that crossing.
struct ArmLane {
    uint32_t lane;
    float lateral;  // left of the arm's outward direction
    bool atEnd;     // the crossing lies at the lane's curve end (t = 1)
};

struct Arm {
    std::vector<ArmLane> in, out;  // lanes driven towards and away from the crossing
};

int ArmOf(float dx, float dz) {
    for (int a = 0; a < 4; ++a)
        if (std::fabs(kArm[a][0] - dx) < 1e-3f && std::fabs(kArm[a][1] - dz) < 1e-3f) return a;
    return -1;
}

RoadPoint ArmPoint(int crossing, int arm, float out, float lateral) {
    const float* d = kArm[arm];
    return RoadPoint{MiniCityGrid::kCrossingX[crossing] + out * d[0] - lateral * d[1], 0.0f,
                     MiniCityGrid::kCrossingZ[crossing] + out * d[1] + lateral * d[0]};
}

// The (lane in, lane out) pairs of a way through a crossing, turn k arms on counter-clockwise
// (1 right, 2 straight on, 3 left): straight on lane by lane from the right, the outer ones
// taking the rest; the right turn from and to the right-hand lanes, the left turn from and to
// the left-hand ones. Ranks count from the right of the driving direction.
std::vector<std::pair<size_t, size_t>> TurnPairs(int turn, size_t in, size_t out) {
    std::vector<std::pair<size_t, size_t>> pairs;
    if (turn == 1) return {{0, 0}};
    if (turn == 3) return {{in - 1, out - 1}};
    for (size_t i = 0; i < in; ++i)
        for (size_t j = 0; j < out; ++j)
            if (std::min(i, out - 1) == j || std::min(j, in - 1) == i) pairs.push_back({i, j});
    return pairs;
}

void AddCrossing(RoadNetWriter& w, int crossing, Arm (&arms)[4]) {
    std::vector<uint32_t> straights[4];
    for (Arm& a : arms) {
        // Right-hand first: the lanes coming in lie left of the outward direction, those going out right of it.
        std::sort(a.in.begin(), a.in.end(), [](const ArmLane& l, const ArmLane& r) { return l.lateral > r.lateral; });
        std::sort(a.out.begin(), a.out.end(), [](const ArmLane& l, const ArmLane& r) { return l.lateral < r.lateral; });
    }
    std::vector<std::vector<uint16_t>> leaving(arms[0].in.size() + arms[1].in.size() + arms[2].in.size() + arms[3].in.size());
    for (int a = 0; a < 4; ++a) {
        for (int k = 1; k < 4; ++k) {
            const int b = (a + k) % 4;
            if (arms[a].in.empty() || arms[b].out.empty()) continue;
            for (auto [i, j] : TurnPairs(k, arms[a].in.size(), arms[b].out.size())) {
                const ArmLane& from = arms[a].in[i];
                const ArmLane& to = arms[b].out[j];
                const RoadPoint p0 = ArmPoint(crossing, a, MiniCityGrid::kStopLine, from.lateral);
                const RoadPoint p3 = ArmPoint(crossing, b, MiniCityGrid::kStopLine, to.lateral);
                // Tangent to both lanes: a third of the chord for straight on, 0.5523 of the
                // radius for the quarter turns.
                const float chord = std::hypot(p3.x - p0.x, p3.z - p0.z);
                const float s = k == 2 ? chord / 3.0f : 0.5523f * chord / std::sqrt(2.0f);
                const RoadPoint c1{p0.x - kArm[a][0] * s, 0, p0.z - kArm[a][1] * s};
                const RoadPoint c2{p3.x - kArm[b][0] * s, 0, p3.z - kArm[b][1] * s};
                // Turn indicator: 0 left, 1 right, 2 none.
                const uint8_t turn = uint8_t(k == 2 ? 2 : (k == 1 ? 1 : 0));
                const uint8_t flags =
                    uint8_t(turn << 4 | (from.atEnd ? LaneConnection::kLeaveFromLaneAtEnd : 0) |
                            (to.atEnd ? LaneConnection::kEnterToLaneAtEnd : 0));
                const uint32_t c = w.AddConnection(from.lane, to.lane, c1, c2, flags);
                if (k == 2) straights[a].push_back(c);
                // The quarter turns give way, so cars take them at turning speed.
                else w.SetConnectionConflicts(c, {}, true);
                size_t slot = i;
                for (int e = 0; e < a; ++e) slot += arms[e].in.size();
                leaving[slot].push_back(uint16_t(c));
            }
        }
    }
    // Straight on crosses straight on from either side.
    for (int a = 0; a < 4; ++a) {
        std::vector<uint16_t> crossing;
        for (int side : {1, 3})
            for (uint32_t c : straights[(a + side) % 4]) crossing.push_back(uint16_t(c));
        for (uint32_t c : straights[a]) w.SetConnectionConflicts(c, crossing);
    }
    size_t slot = 0;
    for (const Arm& a : arms)
        for (const ArmLane& l : a.in) w.SetLaneConnections(l.lane, leaving[slot++]);
    // A lamp beside the stop line of every arm that takes cars in.
    for (int a = 0; a < 4; ++a) {
        if (arms[a].in.empty()) continue;
        const RoadPoint at = ArmPoint(crossing, a, MiniCityGrid::kStopLine, arms[a].in.front().lateral + MiniCityGrid::kLampAside);
        const uint16_t model = MiniCityGrid::kLampModel;
        w.AddLamp(at, crossing, a % 2 == 0 ? MiniCityGrid::kEastWestPhase : MiniCityGrid::kNorthSouthPhase, model,
                  uint16_t(model + 1), uint16_t(model + 2));
    }
}

}  // namespace

citykit::Bytes MiniCityGrid::Roads() {
    constexpr float W = kWestX, E = kEastX, S = kSouthZ, L = kStopLine;
    const GridStreet streets[] = {
        // z 0: west arm, A to B, east arm.
        {{kWestEnd, 0, 0}, {W - L, 0, 0}, -1, 0, false},
        {{W + L, 0, 0}, {E - L, 0, 0}, 0, 1, false},
        {{E + L, 0, 0}, {kMainStreetEnd, 0, 0}, 1, -1, false},
        // z kSouthZ: west arm, C to D one-way east, east arm.
        {{kWestEnd, 0, S}, {W - L, 0, S}, -1, 2, false},
        {{W + L, 0, S}, {E - L, 0, S}, 2, 3, true},
        {{E + L, 0, S}, {kEastEnd, 0, S}, 3, -1, false},
        // x kWestX: north arm, A to C, south arm.
        {{W, 0, kNorthEnd}, {W, 0, L}, -1, 0, false},
        {{W, 0, -L}, {W, 0, S + L}, 0, 2, false},
        {{W, 0, S - L}, {W, 0, kSouthEnd}, 2, -1, false},
        // x kEastX: north arm, D to B one-way north, south arm.
        {{E, 0, kNorthEnd}, {E, 0, L}, -1, 1, false},
        {{E, 0, S + L}, {E, 0, -L}, 3, 1, true},
        {{E, 0, S - L}, {E, 0, kSouthEnd}, 3, -1, false},
    };
    RoadNetWriter w;
    Arm arms[kCrossings][4];
    std::vector<uint32_t> sections;
    for (const GridStreet& street : streets) {
        const uint32_t curve = w.AddCurve(w.AddShape(street.from, {street.to}), 1);
        const uint32_t section = w.AddSection(curve);
        sections.push_back(section);
        // Two-way: forward right of the centre line, backward left of it; one-way: both forward.
        struct {
            float lateral;
            bool forward;
        } lanes[2] = {{-kLaneLateral, true}, {kLaneLateral, street.oneWay}};
        uint32_t made[2];
        for (int k = 0; k < 2; ++k) {
            made[k] = w.AddLane(w.AddLanePath(curve, lanes[k].lateral), section);
            w.AddSectionLane(section, lanes[k].forward ? 0 : 1, made[k]);
        }
        // The far end: the lane arriving there turns round into the other.
        if (street.toCrossing < 0) w.SetLaneSuccessors(made[0], 1, {uint16_t(made[1] | 0x8000)});
        if (street.fromCrossing < 0) w.SetLaneSuccessors(made[1], 0, {uint16_t(made[0])});
        const float dx = (street.to.x - street.from.x), dz = (street.to.z - street.from.z);
        const float length = std::hypot(dx, dz);
        for (int end = 0; end < 2; ++end) {
            const int crossing = end == 0 ? street.fromCrossing : street.toCrossing;
            if (crossing < 0) continue;
            // The arm leaves the crossing along the curve at its start, against it at its end.
            const float sign = end == 0 ? 1.0f : -1.0f;
            const int a = ArmOf(sign * dx / length, sign * dz / length);
            w.SetCurveSignal(curve, end, uint8_t(crossing), a % 2 == 0 ? kEastWestPhase : kNorthSouthPhase);
            for (int k = 0; k < 2; ++k) {
                const bool towards = lanes[k].forward == (end == 1);
                const ArmLane lane{made[k], sign * lanes[k].lateral, end == 1};
                (towards ? arms[crossing][a].in : arms[crossing][a].out).push_back(lane);
            }
        }
        for (float lateral : {-MiniCity::kPavementLateral, MiniCity::kPavementLateral})
            w.AddSectionLane(section, 2, w.AddLane(w.AddLanePath(curve, lateral), section));
    }
    for (int k = 0; k < kCrossings; ++k) {
        w.AddSignal({1, 0});
        AddCrossing(w, k, arms[k]);
    }
    // The car park: an aisle no traffic drives, its parking places either side.
    const uint32_t aisle = w.AddCurve(w.AddShape({kCarParkX0, 0, kCarParkZ}, {{kCarParkX1, 0, kCarParkZ}}), 1);
    const uint32_t park = w.AddSection(aisle);
    for (float lateral : {-kBayLateral, kBayLateral}) w.AddSectionLane(park, 3, w.AddLane(w.AddLanePath(aisle, lateral), park));
    sections.push_back(park);
    w.SetParkedOffsets(1.0f, 0.5f);
    // Cells of 240 with boundaries at 120 + 240 k: every section and lamp in each of the four about the city.
    w.SetGrid(-1, -2, 2, 2);
    for (int cz = -2; cz < 0; ++cz)
        for (int cx = -1; cx < 1; ++cx) {
            for (uint32_t section : sections) w.AddSectionToCell(cx, cz, section);
            for (uint32_t lamp = 0; lamp < kLamps; ++lamp) w.AddLampToCell(cx, cz, lamp);
        }
    return w.Build();
}

namespace {
// The city's block of fine cells set into a block of coarse cells round it: each coarse cell over
// the city is split in halves (x, then z, ...) kSplitLevels times down to one fine cell, which
// keeps its code and entry (a fine split goes on from there, on the x turn as it would have
// started); the coarse cells outside take `outside` (a plane of outsidePlanes). One block, so
// that it travels as the one "GRTD" chunk of each streamed cell.
constexpr int kSplitLevels = 6;

citykit::ThdDesc SetIntoCountry(const citykit::ThdDesc& city, float coarse, float half,
                                const std::function<uint16_t(float x, float z)>& outside,
                                const std::vector<citykit::ThdPlane>& outsidePlanes) {
    citykit::ThdDesc d;
    d.cellsX = d.cellsZ = int32_t(2.0f * half / coarse);
    d.originX = d.originZ = -half;
    d.cellX = d.cellZ = coarse;
    // The city's planes, measured from the new origin, then those outside.
    const float shiftX = city.originX - d.originX, shiftZ = city.originZ - d.originZ;
    for (citykit::ThdPlane p : city.planes) {
        p.d += p.a * shiftX + p.c * shiftZ;
        d.planes.push_back(p);
    }
    const auto outsideBase = uint16_t(d.planes.size());
    d.planes.insert(d.planes.end(), outsidePlanes.begin(), outsidePlanes.end());
    d.trees = city.trees;
    const int32_t grid = d.cellsX * d.cellsZ, cityGrid = city.cellsX * city.cellsZ;
    d.cells.resize(size_t(grid));
    // The city's own split cells follow the grid; its splits open the split table.
    d.cells.insert(d.cells.end(), city.cells.begin() + cityGrid, city.cells.end());
    for (const citykit::ThdSplit& split : city.splits)
        d.splits.push_back({split.first - cityGrid + grid, split.second - cityGrid + grid});
    const int32_t ratio = int32_t(coarse / city.cellX);
    // The cell standing for the fine cells [fx, fx + w) x [fz, fz + h) at the level, by index.
    std::function<int32_t(int32_t, int32_t, int32_t, int32_t, int)> build = [&](int32_t fx, int32_t fz, int32_t w,
                                                                                  int32_t h, int level) -> int32_t {
        const auto at = int32_t(d.cells.size());
        if (level == kSplitLevels) {
            d.cells.push_back(city.cells[size_t(fz * city.cellsX + fx)]);
            return at;
        }
        const size_t split = d.splits.size();
        d.cells.push_back({14, uint16_t(split)});
        d.splits.push_back({0, 0});
        const bool alongX = level % 2 == 0;
        const int32_t first = alongX ? build(fx, fz, w / 2, h, level + 1) : build(fx, fz, w, h / 2, level + 1);
        const int32_t second =
            alongX ? build(fx + w / 2, fz, w / 2, h, level + 1) : build(fx, fz + h / 2, w, h / 2, level + 1);
        d.splits[split] = {first, second};
        return at;
    };
    for (int32_t iz = 0; iz < d.cellsZ; ++iz)
        for (int32_t ix = 0; ix < d.cellsX; ++ix) {
            const float x = d.originX + float(ix) * coarse, z = d.originZ + float(iz) * coarse;
            const auto fx = int32_t(std::lround((x - city.originX) / city.cellX));
            const auto fz = int32_t(std::lround((z - city.originZ) / city.cellZ));
            citykit::ThdCell cell{15, uint16_t(outsideBase + outside(x, z))};
            // The root split's record stays where build put it; the grid cell takes its place.
            if (fx >= 0 && fz >= 0 && fx + ratio <= city.cellsX && fz + ratio <= city.cellsZ)
                cell = d.cells[size_t(build(fx, fz, ratio, ratio, 0))];
            d.cells[size_t(iz * d.cellsX + ix)] = cell;
        }
    return d;
}
}  // namespace

citykit::ThdDesc MiniCityGrid::Terrain() {
    citykit::ThdDesc d = citykit::Harbour::WithCauseway(GroundSouth());
    // The slipway: a plane falling from the quay's top at kQuayX to the bed, y = -kSlipwayFall (x - kQuayX),
    // in the block's own frame (x from its origin).
    const float n = 1.0f / std::sqrt(1.0f + kSlipwayFall * kSlipwayFall);
    const float top = citykit::Harbour::kQuayX - d.originX;
    const auto slipway = uint16_t(d.planes.size());
    d.planes.push_back({kSlipwayFall * n, n, 0.0f, kSlipwayFall * top * n, citykit::Harbour::kBedSurface, 0});
    for (float x = citykit::Harbour::kQuayX; x < kSlipwayEndX; x += d.cellX)
        for (float z = kSlipwayZ[0]; z < kSlipwayZ[1]; z += d.cellZ)
            d.cells[size_t(int((z - d.originZ) / d.cellZ) * d.cellsX + int((x - d.originX) / d.cellX))] = citykit::ThdCell{15, slipway};
    // Round it: flat ground at y 0 (plane 0), the harbour's bed under its water (1).
    using citykit::Harbour;
    const std::vector<citykit::ThdPlane> planes = {
        {0, 1, 0, 0, 1, 0}, {0, 1, 0, Harbour::kBedHeight, Harbour::kBedSurface, 0}};
    auto wet = [](float x, float z) { return Harbour::InWater(x, z) && Harbour::InWater(x, z + kCountryCell - 0.01f); };
    citykit::ThdDesc country =
        SetIntoCountry(d, kCountryCell, kCountryHalf, [&](float x, float z) { return uint16_t(wet(x, z) ? 1 : 0); }, planes);
    // The water's north and south shores run through the middle of a row of cells: each of those
    // is halved along x into two halves that are one cell halved along z, the bed on the water's
    // side.
    static_assert(int(Harbour::kQuayX) % int(kCountryCell) == 0 && int(Harbour::kWaterEast) % int(kCountryCell) == 0 &&
                  int(Harbour::kReach + kCountryHalf) % int(kCountryCell) == int(kCountryCell) / 2);
    const auto land = uint16_t(country.planes.size() - 2), bed = uint16_t(land + 1);
    auto halvedAlongZ = [&country](uint16_t low, uint16_t high) {
        const auto halves = int32_t(country.cells.size());
        country.cells.push_back({15, low});
        country.cells.push_back({15, high});
        const auto alongZ = int32_t(country.cells.size());
        country.cells.push_back({14, uint16_t(country.splits.size())});
        country.splits.push_back({halves, halves + 1});
        const auto alongX = uint16_t(country.splits.size());
        country.splits.push_back({alongZ, alongZ});
        return citykit::ThdCell{14, alongX};
    };
    const citykit::ThdCell south = halvedAlongZ(land, bed), north = halvedAlongZ(bed, land);
    for (float x = Harbour::kQuayX; x < Harbour::kWaterEast; x += kCountryCell)
        for (const auto& [z, shore] : {std::pair{-Harbour::kReach, south}, std::pair{Harbour::kReach, north}}) {
            const int ix = int((x - country.originX) / kCountryCell), iz = int(std::floor((z - country.originZ) / kCountryCell));
            country.cells[size_t(iz * country.cellsX + ix)] = shore;
        }
    return country;
}

citykit::ThdDesc MiniCityGrid::GroundSouth() {
    // MiniCity's block, flat: the smaller city's ramp, kerb, deck and hole are its own tests'
    // ground, which nothing here draws.
    citykit::ThdDesc d = MiniCity::Terrain();
    d.cells.assign(size_t(d.cellsX * d.cellsZ), citykit::ThdCell{15, 0});
    d.planes.resize(1);
    d.splits.clear();
    d.trees.clear();
    const int rows = int((d.originZ - kGroundSouth) / d.cellZ);
    const int added = rows * d.cellsX;
    d.originZ = kGroundSouth;
    d.cellsZ += rows;
    d.cells.insert(d.cells.begin(), size_t(added), citykit::ThdCell{15, 0});
    for (citykit::ThdSplit& split : d.splits) {
        split.first += added;
        split.second += added;
    }
    return d;
}

MiniCity::PointGroups MiniCityGrid::WorldPoints() {
    MiniCity::PointGroups groups = MiniCity::WorldPointGroups();
    // Clear of the streets, their pavements, the building and the feature row, facing +x.
    for (int k = 0; k < 7; ++k) {
        citykit::AtrdStoredPoint p;
        p.x = kAttractorAt[k][0];
        p.z = kAttractorAt[k][1];
        p.dx = 1.0f;
        p.dy = 0.0f;
        p.carried[0] = uint8_t(MiniCity::kAttractorTypes[k]);
        groups[MiniCity::kAttractorGroup].push_back(p);
    }
    return groups;
}

namespace {
// A quad (corners: two along one edge, then the two across from them) drawn from both sides.
void AddQuad(std::vector<render_kit::LitVertex>& vertices, std::vector<uint16_t>& indices,
             const std::array<std::array<float, 3>, 4>& corners, const std::array<float, 3>& normal) {
    const auto base = uint16_t(vertices.size());
    for (int c = 0; c < 4; ++c)
        vertices.push_back(render_kit::LitVertex{{corners[size_t(c)][0], corners[size_t(c)][1], corners[size_t(c)][2]},
                                                 {normal[0], normal[1], normal[2]},
                                                 {float(c % 2), float(c / 2)},
                                                 {1, 0, 0, 1}});
    for (uint16_t i : {0, 2, 1, 1, 2, 3, 0, 1, 2, 1, 3, 2}) indices.push_back(uint16_t(base + i));
}
}  // namespace

namespace {
// A flat rectangle about its instance, in cells of cellX x cellZ, drawn from both sides.
void AddFlat(std::vector<render_kit::LitVertex>& vertices, std::vector<uint16_t>& indices, float halfX, float halfZ,
             float cellX, float cellZ) {
    const auto cellsX = uint32_t(std::lround(2.0f * halfX / cellX)), cellsZ = uint32_t(std::lround(2.0f * halfZ / cellZ));
    for (uint32_t i = 0; i < cellsX; ++i)
        for (uint32_t j = 0; j < cellsZ; ++j) {
            const float x0 = -halfX + cellX * float(i), x1 = x0 + cellX, z1 = halfZ - cellZ * float(j), z0 = z1 - cellZ;
            AddQuad(vertices, indices, {{{x0, 0, z1}, {x1, 0, z1}, {x0, 0, z0}, {x1, 0, z0}}}, {0, 1, 0});
        }
}

// The land piece of model n, by its place in kLandPieces (-1 for none).
constexpr int PieceOfModel(uint16_t n) {
    for (int p = 0; p < int(std::size(MiniCityGrid::kLandPieces)); ++p)
        if ((MiniCityGrid::kLandPieces[p].handle & 0x3FF) == n) return p;
    return -1;
}
}  // namespace

citykit::Bytes MiniCityGrid::CityRenderPackage() {
    struct Part {
        std::vector<render_kit::LitVertex> vertices;
        std::vector<uint16_t> indices;
        float min[3], max[3];
        uint16_t texture;
    };
    std::vector<Part> parts;
    // A flat part about its instance in cells, drawn with the package's texture.
    auto flat = [&parts](float halfX, float halfZ, float cellX, float cellZ, uint16_t texture) {
        Part part{{}, {}, {-halfX, -0.5f, -halfZ}, {halfX, 0.5f, halfZ}, texture};
        AddFlat(part.vertices, part.indices, halfX, halfZ, cellX, cellZ);
        parts.push_back(std::move(part));
    };
    // Model 0, the ground: about its instance at the ground's centre.
    const float halfX = (kGroundEast - kWestEnd) / 2.0f, halfZ = (kNorthEnd - kGroundSouth) / 2.0f;
    flat(halfX, halfZ, 2.0f * halfX / float(kGroundCellsX), 2.0f * halfZ / float(kGroundCellsZ), 0);
    // Model 1, the building: its four walls and roof about its foot's centre.
    const float h = kBuildingSize / 2.0f, top = kBuildingSize;
    Part building{{}, {}, {-h, 0, -h}, {h, top, h}, 1};
    AddQuad(building.vertices, building.indices, {{{-h, top, h}, {h, top, h}, {-h, top, -h}, {h, top, -h}}}, {0, 1, 0});
    AddQuad(building.vertices, building.indices, {{{-h, top, h}, {h, top, h}, {-h, 0, h}, {h, 0, h}}}, {0, 0, 1});
    AddQuad(building.vertices, building.indices, {{{h, top, -h}, {-h, top, -h}, {h, 0, -h}, {-h, 0, -h}}}, {0, 0, -1});
    AddQuad(building.vertices, building.indices, {{{h, top, h}, {h, top, -h}, {h, 0, h}, {h, 0, -h}}}, {1, 0, 0});
    AddQuad(building.vertices, building.indices, {{{-h, top, -h}, {-h, top, h}, {-h, 0, -h}, {-h, 0, h}}}, {-1, 0, 0});
    parts.push_back(std::move(building));
    // Model 2, the sea the harbour's water models draw: flat about its instance on the water, in
    // cells small beside the fog's distances, since a plain technique fogs by vertex and one quad
    // of the whole sea would take the fog's colour from its far corners everywhere.
    constexpr float sx = citykit::Harbour::kSeaHalf[0], sz = citykit::Harbour::kSeaHalf[1];
    flat(sx, sz, 2.0f * sx / float(kSeaCells), 2.0f * sz / float(kSeaCells), 2);
    static_assert((citykit::Harbour::kSeaModel >> 10) == kCityContainer && (citykit::Harbour::kSeaModel & 0x3FF) == 2);
    // Model 3, the causeway, about its middle, and the shores' sides; model 4, a country's block
    // about its centre.
    constexpr float causewayHalf = (citykit::Harbour::kCausewayEnd - citykit::Harbour::kQuayX) / 2.0f;
    flat(causewayHalf, citykit::Harbour::kCausewayHalfWidth, kCausewayCell, kCausewayCell, 0);
    {
        using citykit::Harbour;
        Part& causeway = parts.back();
        constexpr float bed = Harbour::kBedHeight, cx = (Harbour::kQuayX + Harbour::kCausewayEnd) / 2.0f;
        causeway.min[0] = Harbour::kQuayX - cx, causeway.max[0] = Harbour::kWaterEast - cx;
        causeway.min[1] = bed, causeway.min[2] = -Harbour::kReach, causeway.max[2] = Harbour::kReach;
        // The side from (x0, z0) to (x1, z1), its top going from top0 to top1, down to the bed.
        auto side = [&](float x0, float z0, float x1, float z1, float top0, float top1) {
            const float length = std::hypot(x1 - x0, z1 - z0);
            const int pieces = int(std::ceil(length / kShorePiece));
            const std::array<float, 3> normal = {(z1 - z0) / length, 0, -(x1 - x0) / length};
            for (int k = 0; k < pieces; ++k) {
                const float a = float(k) / float(pieces), b = float(k + 1) / float(pieces);
                const float xa = x0 + (x1 - x0) * a - cx, za = z0 + (z1 - z0) * a;
                const float xb = x0 + (x1 - x0) * b - cx, zb = z0 + (z1 - z0) * b;
                const float ta = top0 + (top1 - top0) * a, tb = top0 + (top1 - top0) * b;
                AddQuad(causeway.vertices, causeway.indices, {{{xa, ta, za}, {xb, tb, zb}, {xa, bed, za}, {xb, bed, zb}}}, normal);
            }
        };
        constexpr float quay = Harbour::kQuayX, east = Harbour::kWaterEast, reach = Harbour::kReach;
        constexpr float half = Harbour::kCausewayHalfWidth, end = Harbour::kCausewayEnd;
        // The quay but where the causeway and the slipway leave it.
        side(quay, -reach, quay, -half, 0, 0);
        side(quay, half, quay, kSlipwayZ[0], 0, 0);
        side(quay, kSlipwayZ[1], quay, reach, 0, 0);
        // The causeway's sides and its end.
        side(quay, -half, end, -half, 0, 0);
        side(quay, half, end, half, 0, 0);
        side(end, -half, end, half, 0, 0);
        // The slipway's sides, from its slope down to the bed.
        for (float z : kSlipwayZ) side(quay, z, kSlipwayEndX, z, 0, -(kSlipwayEndX - quay) * kSlipwayFall);
        // The water's north, south and east shores.
        side(quay, -reach, east, -reach, 0, 0);
        side(quay, reach, east, reach, 0, 0);
        side(east, -reach, east, reach, 0, 0);
        if (causeway.vertices.size() > kCausewayDrawVertices) std::abort();
    }
    flat(kCountryBlock / 2.0f, kCountryBlock / 2.0f, kCountryQuad, kCountryQuad, 0);
    // Models 5 and 6, land pieces about their centres (8 and 9 follow the slipway).
    auto piece = [&](uint16_t n) {
        const MiniCityGrid::LandPiece& p = kLandPieces[PieceOfModel(n)];
        flat(p.sizeX / 2.0f, p.sizeZ / 2.0f, kCountryQuad, kCountryQuad, 0);
    };
    piece(5);
    piece(6);
    // Model 7, the slipway: one quad about its instance over its middle at the quay's height,
    // falling from the quay's edge out to the bed.
    {
        constexpr float hx = (kSlipwayEndX - citykit::Harbour::kQuayX) / 2.0f, hz = (kSlipwayZ[1] - kSlipwayZ[0]) / 2.0f;
        constexpr float low = -2.0f * hx * kSlipwayFall;
        const float n = 1.0f / std::sqrt(1.0f + kSlipwayFall * kSlipwayFall);
        Part slipway{{}, {}, {-hx, low, -hz}, {hx, 0, hz}, 0};
        AddQuad(slipway.vertices, slipway.indices, {{{-hx, 0, hz}, {hx, low, hz}, {-hx, 0, -hz}, {hx, low, -hz}}},
                {kSlipwayFall * n, n, 0});
        parts.push_back(std::move(slipway));
    }
    piece(8);
    piece(9);

    // Copies of the last corner no triangle uses make each draw's vertex count its own.
    while (parts[0].vertices.size() < kGroundDrawVertices) parts[0].vertices.push_back(parts[0].vertices.back());
    while (parts[1].vertices.size() < kBuildingDrawVertices) parts[1].vertices.push_back(parts[1].vertices.back());
    while (parts[7].vertices.size() < kSlipwayDrawVertices) parts[7].vertices.push_back(parts[7].vertices.back());
    for (uint16_t n : {5, 6, 8, 9}) parts[n].vertices.push_back(parts[n].vertices.back());
    while (parts[3].vertices.size() < kCausewayDrawVertices) parts[3].vertices.push_back(parts[3].vertices.back());
    static_assert(uint16_t(kCausewayHandle & 0x3FF) == 3 && uint16_t(kCountryHandle & 0x3FF) == 4 &&
                  PieceOfModel(5) >= 0 && PieceOfModel(6) >= 0 && uint16_t(kSlipwayHandle & 0x3FF) == 7 &&
                  PieceOfModel(8) >= 0 && PieceOfModel(9) >= 0);

    testkit::MdpcLayout layout;
    layout.container = kCityContainer;
    std::vector<uint16_t> indices;
    for (uint16_t n = 0; n < uint16_t(parts.size()); ++n) {
        const Part& part = parts[n];
        // Model n draws from vertex buffer n with its part's texture of the package.
        const testkit::MdpcDrawLayout draw{4, 0, 0, uint32_t(part.vertices.size()), uint32_t(indices.size()),
                                           uint32_t(part.indices.size() / 3), n};
        testkit::MdpcModelLayout model;
        model.number = n;
        model.lists[0] = {testkit::MdpcPartLayout{{0xFFFD0000u + part.texture}, {draw}}};
        model.masks[0] = 0x1F;
        model.lists[5] = {testkit::MdpcPartLayout{{0xFFFD0000u + part.texture}, {draw}}};
        for (int a = 0; a < 3; ++a) {
            model.boundsMin[a] = part.min[a];
            model.boundsMax[a] = part.max[a];
        }
        layout.models.push_back(model);
        testkit::MdpcDescriptorLayout descriptor;
        descriptor.stride = sizeof(render_kit::LitVertex);
        descriptor.vertices = render_kit::LitVertexBytes(part.vertices);
        layout.descriptors.push_back(descriptor);
        indices.insert(indices.end(), part.indices.begin(), part.indices.end());
    }
    layout.indices = render_kit::IndexBytes(indices);
    layout.textureBlock = render_kit::ColouredTextureBlock({kGroundColour, kBuildingColour, kSeaColour});
    return testkit::WriteMdpc(layout).bytes;
}

std::vector<citykit::StepChunk> MiniCityGrid::SectorChunks() {
    const float centreX = (kGroundEast + kWestEnd) / 2.0f, centreZ = (kNorthEnd + kGroundSouth) / 2.0f;
    constexpr float causewayX = (citykit::Harbour::kQuayX + citykit::Harbour::kCausewayEnd) / 2.0f;
    const std::vector<citykit::InstanceDesc> instances = {{centreX, 0.0f, centreZ, kGroundHandle},
                                                          {kBuildingAt[0], 0.0f, kBuildingAt[1], kBuildingHandle},
                                                          {causewayX, 0.0f, 0.0f, kCausewayHandle},
                                                          {(citykit::Harbour::kQuayX + kSlipwayEndX) / 2.0f, 0.0f,
                                                           (kSlipwayZ[0] + kSlipwayZ[1]) / 2.0f, kSlipwayHandle}};
    // One root cell over the city, the causeway and the harbour holding them all: a camera
    // anywhere on them stands inside it, so that none of them is passed over.
    citykit::SceneNodeDesc root;
    root.instances = {0, 1, 2, 3};
    const float originX = (kWestEnd + citykit::Harbour::kCausewayEnd - kCityRootSize) / 2.0f;
    const float originZ = (kGroundSouth + kNorthEnd - kCityRootSize) / 2.0f;
    return {{"MDPC", CityRenderPackage(), uint8_t(kMdpcVersion)},
            {"SCND", citykit::SceneSection(kSectorKey, kSectorKey, kCityRootSize, originX, originZ, {root}), 1},
            {"GEBI", citykit::InstanceSection(kSectorKey, kSectorKey, instances)},
            {"GEPM", citykit::GepmSection(kEdgeWallSlot, citykit::OneBoxBlob(kEdgeWallHalfThickness, kEdgeWallHalfHeight,
                                                                             kCountryHalf, kTurnBackPart))}};
}

std::vector<citykit::StepChunk> MiniCityGrid::EdgeWallSections() {
    // The box runs along z: west and east as it is, south and north turned a quarter. The walls
    // meet at the corners' points.
    constexpr float kAt = kCountryHalf + kEdgeWallHalfThickness, kQuarter = 1.5707964f;
    const std::vector<citykit::InstanceDesc> walls = {{-kAt, 0.0f, 0.0f, kEdgeWallHandle},
                                                      {kAt, 0.0f, 0.0f, kEdgeWallHandle},
                                                      {0.0f, 0.0f, -kAt, kEdgeWallHandle, kQuarter},
                                                      {0.0f, 0.0f, kAt, kEdgeWallHandle, kQuarter}};
    citykit::SceneNodeDesc root;
    for (size_t w = 0; w < walls.size(); ++w) root.instances.push_back(int32_t(w));
    // The collision quadtree over twice the country, so that its root holds the walls whole.
    const citykit::Bytes list = citykit::CollisionRecord(kEdgeWallKey, kEdgeWallKey, 4.0f * kCountryHalf, -2.0f * kCountryHalf,
                                                         -2.0f * kCountryHalf, {root}, uint16_t(kEdgeWallSlot * 4096));
    // The collision list before the instances, whose arrival readies the sector.
    return {{"SCND", citykit::SceneSection(kEdgeWallKey, kEdgeWallKey, 2.0f * kCountryHalf, -kCountryHalf, -kCountryHalf,
                                           {citykit::SceneNodeDesc{}}), 1},
            {"JNR!", citykit::JnrCollisionSection(list)},
            {"GEBI", citykit::InstanceSection(kEdgeWallKey, kEdgeWallKey, walls)}};
}

std::vector<citykit::InstanceDesc> MiniCityGrid::CountryBlocks(int cell) {
    std::vector<citykit::InstanceDesc> blocks;
    constexpr int kBlocks = 1 << kCountryBlockLevel;
    using citykit::Harbour;
    // The piece of land over x0-x1, z0-z1, in the cell holding its block's centre.
    auto add = [&](float x0, float x1, float z0, float z1, uint16_t handle, int blockCell) {
        if (x1 <= x0 || z1 <= z0 || blockCell != cell) return;
        for (const LandPiece& piece : kLandPieces)
            if (handle == kCountryHandle && piece.sizeX == x1 - x0 && piece.sizeZ == z1 - z0) handle = piece.handle;
        blocks.push_back({(x0 + x1) / 2.0f, -kCountryBelow, (z0 + z1) / 2.0f, handle});
    };
    for (int j = 0; j < kBlocks; ++j)
        for (int i = 0; i < kBlocks; ++i) {
            const float x0 = -kCountryHalf + kCountryBlock * float(i), z0 = -kCountryHalf + kCountryBlock * float(j);
            const float x1 = x0 + kCountryBlock, z1 = z0 + kCountryBlock;
            const int at = MiniCity::StreamedCellAt((x0 + x1) / 2.0f, (z0 + z1) / 2.0f, MiniCity::kStreamSide);
            // Where the water reaches in, the sea covers it: the land round it.
            const float wx0 = std::clamp(Harbour::kQuayX, x0, x1), wx1 = std::clamp(Harbour::kWaterEast, x0, x1);
            const float wz0 = std::clamp(-Harbour::kReach, z0, z1), wz1 = std::clamp(Harbour::kReach, z0, z1);
            if (wx0 == wx1 || wz0 == wz1) {
                add(x0, x1, z0, z1, kCountryHandle, at);
                continue;
            }
            const size_t before = blocks.size();
            add(x0, wx0, z0, z1, kCountryHandle, at);
            add(wx1, x1, z0, z1, kCountryHandle, at);
            add(wx0, wx1, z0, wz0, kCountryHandle, at);
            add(wx0, wx1, wz1, z1, kCountryHandle, at);
            for (size_t b = before; b < blocks.size(); ++b)
                if (blocks[b].handle == kCountryHandle) std::abort();  // a piece of a size with no model
        }
    return blocks;
}

std::vector<citykit::StepChunk> MiniCityGrid::CountryChunks(int cell) {
    const std::vector<citykit::InstanceDesc> blocks = CountryBlocks(cell);
    // The quadtree from the root over the whole country down to the blocks' level: node
    // (level, x, z) covers kCountryHalf * 2 / 2^level from the corner, its child slot c + 2 r
    // being its quarter c along x and r along z.
    std::vector<citykit::SceneNodeDesc> nodes(1);
    std::map<std::array<int, 3>, size_t> made = {{{0, 0, 0}, 0}};
    for (size_t b = 0; b < blocks.size(); ++b) {
        const int bx = int((blocks[b].x + kCountryHalf) / kCountryBlock);
        const int bz = int((blocks[b].z + kCountryHalf) / kCountryBlock);
        size_t at = 0;
        for (int level = 1; level <= kCountryBlockLevel; ++level) {
            const int shift = kCountryBlockLevel - level;
            const std::array<int, 3> key = {level, bx >> shift, bz >> shift};
            auto found = made.find(key);
            if (found == made.end()) {
                citykit::SceneNodeDesc node;
                node.level = uint16_t(level);
                node.cellX = uint16_t(key[1]);
                node.cellZ = uint16_t(key[2]);
                nodes.push_back(node);
                found = made.emplace(key, nodes.size() - 1).first;
                nodes[at].children[(key[1] & 1) + 2 * (key[2] & 1)] = uint16_t(found->second);
            }
            at = found->second;
        }
        nodes[at].instances.push_back(int32_t(b));
    }
    const int32_t key = kCountryKey + cell;
    return {{"SCND", citykit::SceneSection(key, key, 2.0f * kCountryHalf, -kCountryHalf, -kCountryHalf, nodes), 1},
            {"GEBI", citykit::InstanceSection(key, key, blocks)}};
}

void MiniCityGrid::Write(const TempFolder& folder) {
    MiniCity::WriteTrafficCity(folder);
    citykit::StreamCityDesc city = MiniCity::StreamedCity();
    std::vector<citykit::StepChunk> wholeCity = MiniCity::HarbourCityChunks();
    for (citykit::StepChunk& chunk : SectorChunks()) wholeCity.push_back(std::move(chunk));
    city.wholeCity = MiniCity::WholeCityImage(Roads(), wholeCity);
    std::map<int, std::vector<citykit::StepChunk>> country;
    for (int cell = 0; cell < MiniCity::kStreamSide * MiniCity::kStreamSide; ++cell) country[cell] = CountryChunks(cell);
    MiniCity::WriteGrounded(folder, city, WorldPoints(), Terrain(), MiniCity::HarbourCellChunks(), country);
}
