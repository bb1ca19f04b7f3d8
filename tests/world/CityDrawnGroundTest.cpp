// The test city's drawn ground (MiniCityGrid) as the world draws it: from an eye anywhere the
// terrain holds a player, looking any way, the city's sector and the country's sectors of the six
// streamed cells nearest the eye (the stream scheduler's cell slots, filled nearest first), drawn
// through the world manager's quadtree and level of detail, cover the ground the terrain holds in
// front of the eye out to kSeen: land by a drawn piece of land, the harbour's bed by the sea's
// model; the sea's model covers the harbour's bed and nothing else; and over the whole city and
// its harbour the drawn surfaces lie where the terrain holds, and wherever the ground drops
// sheer a drawn face fills the drop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/Vec4.h"
#include "kit/ChunkWriter.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "kit/city/WaterWriters.h"
#include "render/RenderPackageFormat.h"
#include "world/CellGrid.h"
#include "world/SectorFakes.h"
#include "world/StreamRegion.h"
#include "world/ThdBlock.h"
#include "world/WorldFakes.h"
#include "world/WorldManager.h"

namespace {

using citykit::Harbour;

constexpr float kSeen = 250.0f;
constexpr int kCellSlots = 6;

// What a drawn model covers about its instance: half its extent along x and z.
struct Extent {
    uint16_t handle;
    float halfX, halfZ;
};
constexpr Extent kExtents[] = {
    {MiniCityGrid::kGroundHandle, (MiniCityGrid::kGroundEast - MiniCityGrid::kWestEnd) / 2.0f,
     (MiniCityGrid::kNorthEnd - MiniCityGrid::kGroundSouth) / 2.0f},
    {MiniCityGrid::kCausewayHandle, (Harbour::kCausewayEnd - Harbour::kQuayX) / 2.0f, Harbour::kCausewayHalfWidth},
    {MiniCityGrid::kCountryHandle, MiniCityGrid::kCountryBlock / 2.0f, MiniCityGrid::kCountryBlock / 2.0f},
    {MiniCityGrid::kLandPieces[0].handle, MiniCityGrid::kLandPieces[0].sizeX / 2.0f, MiniCityGrid::kLandPieces[0].sizeZ / 2.0f},
    {MiniCityGrid::kLandPieces[1].handle, MiniCityGrid::kLandPieces[1].sizeX / 2.0f, MiniCityGrid::kLandPieces[1].sizeZ / 2.0f},
    {MiniCityGrid::kLandPieces[2].handle, MiniCityGrid::kLandPieces[2].sizeX / 2.0f, MiniCityGrid::kLandPieces[2].sizeZ / 2.0f},
    {MiniCityGrid::kLandPieces[3].handle, MiniCityGrid::kLandPieces[3].sizeX / 2.0f, MiniCityGrid::kLandPieces[3].sizeZ / 2.0f},
    {MiniCityGrid::kSlipwayHandle, (MiniCityGrid::kSlipwayEndX - Harbour::kQuayX) / 2.0f,
     (MiniCityGrid::kSlipwayZ[1] - MiniCityGrid::kSlipwayZ[0]) / 2.0f},
};

// The terrain the streamed cells carry, read as the game reads it.
class Terrain {
public:
    Terrain() {
        const citykit::Bytes bytes = citykit::ThdBlockBytes(MiniCityGrid::Terrain());
        storage_.resize((bytes.size() + 15) / 16);
        std::memcpy(storage_.data(), bytes.data(), bytes.size());
        attached_ = block_.Attach(BlockView(storage_.data(), bytes.size())) == ThdBlock::kAttached;
    }
    bool Attached() const { return attached_; }
    // The ground under (x, z) looking down from `from`, kNoGround where there is none.
    float At(float x, float z, float from = 1000.0f) {
        float height = ThdBlock::kNoGround;
        const ::ThdPlane* plane = nullptr;
        if (block_.Lookup(x, from, z, &height, &plane) != ThdBlock::kFound) return ThdBlock::kNoGround;
        return height;
    }

private:
    std::vector<Vec4> storage_;
    ThdBlock block_;
    bool attached_ = false;
};

// The world manager with the city's sector and the sectors of the given streamed cells.
class DrawnCity {
public:
    explicit DrawnCity(const std::vector<int>& cells) : drawing_(manager_.SectorContent()) {
        drawing_.SetSink(&sink_);
        drawing_.SetServices(&services_);
        const std::vector<citykit::StepChunk> city = MiniCityGrid::SectorChunks();
        Register(city[1].bytes, city[2].bytes);
        for (int cell : cells) {
            const std::vector<citykit::StepChunk> country = MiniCityGrid::CountryChunks(cell);
            Register(country[0].bytes, country[1].bytes);
        }
    }
    int Registered() const { return manager_.RegisteredCount(); }
    // The instances drawn from the eye looking along (fx, fz), as the game's widest view and its
    // lowest level-of-detail scale pass them.
    std::vector<InstanceParams> Draw(const Vec4& eye, float fx, float fz) {
        Mat44 camera = Mat44::Identity();
        camera.SetRow(0, Vec4(-fz, 0.0f, fx, 0.0f));
        camera.SetRow(1, Vec4(0.0f, 1.0f, 0.0f, 0.0f));
        camera.SetRow(2, Vec4(-fx, 0.0f, -fz, 0.0f));
        camera.SetRow(3, eye);
        WorldDrawPass pass;
        Vec4 back;
        constexpr float kFieldOfView = 1.5707964f;
        WorldManager::BuildCullPlanes(camera, kFieldOfView, 4.0f / 3.0f, pass.planes, &back);
        pass.childOrderFrom = back;
        pass.camera = camera;
        pass.distanceFactor = 1.04f / kFieldOfView;
        pass.lodScale = 0.8f;
        sink_.entries.clear();
        for (int i = 0; i < manager_.RegisteredCount(); ++i) drawing_.Draw(*manager_.Registered(i), pass);
        drawing_.FlushBatch(pass);
        return sink_.entries;
    }

private:
    void Register(const citykit::Bytes& scene, const citykit::Bytes& instances) {
        owned_.emplace_back(new BytesSection(scene));
        manager_.RegisterChunk(owned_.back().get(), WorldManager::kSceneSection);
        owned_.emplace_back(new BytesSection(instances));
        manager_.RegisterChunk(owned_.back().get(), WorldManager::kInstanceSection);
    }
    WorldManager manager_;
    WorldSectorDrawing& drawing_;
    RecordingSink sink_;
    ScriptedServices services_;
    std::vector<std::unique_ptr<BytesSection>> owned_;
};

// The streamed cells nearest the eye, as the scheduler measures them (cell units from the grid's
// north-west corner).
std::vector<int> NearestCells(float x, float z) {
    constexpr int kSide = MiniCity::kStreamSide;
    const float half = float(kSide) * Harbour::kCellSize / 2.0f;
    const float cx = (x + half) / Harbour::kCellSize, cz = (half - z) / Harbour::kCellSize;
    std::vector<std::pair<float, int>> cells;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) cells.push_back({StreamRegion::DistanceToCell(cx, cz, i, j), i + j * kSide});
    std::stable_sort(cells.begin(), cells.end());
    std::vector<int> nearest;
    for (int k = 0; k < kCellSlots; ++k) nearest.push_back(cells[size_t(k)].second);
    return nearest;
}

bool InTheSea(float x, float z) {
    return std::fabs(x - Harbour::kSeaAt[0]) <= Harbour::kSeaHalf[0] && std::fabs(z - Harbour::kSeaAt[1]) <= Harbour::kSeaHalf[1];
}

// Whether a drawn piece of land (or, for the bed, of bed: drawn below the water line) covers (x, z).
bool Covered(const std::vector<InstanceParams>& drawn, float x, float z, bool bed) {
    for (const InstanceParams& entry : drawn)
        for (const Extent& e : kExtents)
            if (entry.modelHandle == e.handle && (entry.worldMatrix.m[3][1] < Harbour::kHeight) == bed &&
                std::fabs(x - entry.worldMatrix.m[3][0]) <= e.halfX && std::fabs(z - entry.worldMatrix.m[3][2]) <= e.halfZ)
                return true;
    return false;
}

TEST(CityDrawnGround, CoversTheGroundTheTerrainHoldsInFrontOfAnyEye) {
    Terrain terrain;
    ASSERT_TRUE(terrain.Attached());
    // Places over the whole country, those a drive reaches off the city's streets, the quay,
    // the causeway's end, the water's shores and the country's edges.
    std::vector<std::pair<float, float>> eyes = {{MiniCity::kStartX, -4.8f}, {75.0f, 150.0f}, {-150.0f, 150.0f},
                                                 {300.0f, 40.0f},          {820.0f, -4.8f}, {-4090.0f, 4090.0f},
                                                 {4090.0f, -4090.0f},       {-700.0f, -30.0f}, {1000.0f, 100.0f},
                                                 {980.0f, -490.0f},         {450.0f, 500.0f}, {700.0f, -500.0f}};
    for (float x = -3900.0f; x <= 3900.0f; x += 650.0f)
        for (float z = -3900.0f; z <= 3900.0f; z += 650.0f) eyes.push_back({x, z});
    int views = 0, checked = 0;
    std::vector<std::string> bare;
    for (const auto& [x, z] : eyes) {
        const float ground = terrain.At(x, z);
        ASSERT_GT(ground, ThdBlock::kNoGround) << "no ground at (" << x << ", " << z << ")";
        const bool swims = ground < Harbour::kHeight && InTheSea(x, z);
        DrawnCity city(NearestCells(x, z));
        ASSERT_EQ(city.Registered(), 1 + kCellSlots);
        const Vec4 eye(x, (swims ? Harbour::kHeight : ground) + 2.0f, z, 1.0f);
        for (int way = 0; way < 8; ++way) {
            const float heading = float(way) * 0.7853982f, fx = std::cos(heading), fz = std::sin(heading);
            const std::vector<InstanceParams> drawn = city.Draw(eye, fx, fz);
            ++views;
            // Straight ahead and either side within the view, from under the eye out to kSeen.
            for (float side : {-0.5f, 0.0f, 0.5f})
                for (float d = 4.0f; d <= kSeen; d *= 1.5f) {
                    const float px = x + d * (fx - side * fz), pz = z + d * (fz + side * fx);
                    const float h = terrain.At(px, pz);
                    if (h <= ThdBlock::kNoGround) continue;
                    const bool bed = h < Harbour::kHeight;
                    ++checked;
                    if ((bed && InTheSea(px, pz)) || Covered(drawn, px, pz, bed)) continue;
                    if (bare.size() < 12)
                        bare.push_back("(" + std::to_string(px) + ", " + std::to_string(pz) + ")" + (bed ? " bed" : "") +
                                       " from (" + std::to_string(x) + ", " + std::to_string(z) + ") heading " +
                                       std::to_string(way) + "/8, " + std::to_string(drawn.size()) + " drawn");
                }
        }
    }
    EXPECT_GT(checked, views * 20);
    std::string list;
    for (const std::string& b : bare) list += "\n  " + b;
    EXPECT_TRUE(bare.empty()) << "ground held but not drawn:" << list;
}

// The harbour's water (its "GWRD" cells, read by the game's cell grid), its bed (the terrain
// below the water line) and the sea's model agree: over the harbour and the land round it, a
// place has all three or none (the first column of sub-cells, which runs under the quay wall,
// and the causeway and the slipway's top, land the city's sector draws over the water, aside). Past the grid's east edge, where the grid answers its edge cells' codes, the ground is
// the land's.
TEST(CityDrawnGround, TheSeaCoversTheWaterAndTheBedLiesUnderItAlone) {
    Terrain terrain;
    ASSERT_TRUE(terrain.Attached());
    OwnedService<WorldCellGrid> owned{ServiceId::WorldCellGrid};
    WorldCellGrid* grid = owned.service;
    grid->Allocate(MiniCity::kStreamSide * MiniCity::kStreamSide);
    testkit::ChunkWriter w;
    for (const auto& [x, z] : Harbour::Cells()) w.Add("GWRD", Harbour::Cell(x, z));
    ImageFile image(w.BuildImageV3());
    ASSERT_TRUE(image.opened);
    std::vector<ChunkHandler*> cells;
    for (size_t n = 0; n < Harbour::Cells().size(); ++n) {
        cells.push_back(grid->CreateHandler());
        cells.back()->Load(image.file, int(n));
    }
    int water = 0, land = 0;
    std::vector<std::string> wrong;
    for (float x = 200.3f; x < 1400.0f; x += 5.0f)
        for (float z = -700.3f; z < 700.0f; z += 5.0f) {
            const bool bed = terrain.At(x, z) < Harbour::kHeight, sea = InTheSea(x, z);
            const bool wet = x >= WorldCellGrid::kCellSize * float(MiniCity::kStreamSide) / 2.0f ? bed : grid->HasWater(x, z);
            const bool underTheQuay = x < Harbour::kQuayX && x > Harbour::kQuayX - WaterRegionCell::kSubCellSize;
            const bool causeway = x < Harbour::kCausewayEnd && std::fabs(z) < Harbour::kCausewayHalfWidth;
            const bool slipway = x < MiniCityGrid::kSlipwayEndX && z > MiniCityGrid::kSlipwayZ[0] && z < MiniCityGrid::kSlipwayZ[1];
            if ((bed == sea && bed == wet) || (underTheQuay && wet && !bed && !sea) ||
                ((causeway || slipway) && wet && sea && !bed)) {
                ++(bed ? water : land);
                continue;
            }
            if (wrong.size() < 12)
                wrong.push_back("(" + std::to_string(x) + ", " + std::to_string(z) + ")" + (bed ? " bed" : " land") +
                                (wet ? " water" : " dry") + (sea ? " sea" : " no sea"));
        }
    for (ChunkHandler* cell : cells) {
        cell->Unload();
        grid->DestroyHandler(cell);
    }
    EXPECT_GT(water, 10000);
    EXPECT_GT(land, 10000);
    std::string list;
    for (const std::string& place : wrong) list += "\n  " + place;
    EXPECT_TRUE(wrong.empty()) << "bed, water and sea disagree at:" << list;
}

using DrawnPoint = std::array<float, 3>;
struct DrawnTriangle {
    DrawnPoint a, b, c;
};

// The triangles of each model of a package (by model number, list 0), read through the game's
// own format checks and records.
std::map<uint16_t, std::vector<DrawnTriangle>> PackageTriangles(const citykit::Bytes& bytes) {
    std::map<uint16_t, std::vector<DrawnTriangle>> models;
    std::vector<Vec4> storage((bytes.size() + 15) / 16);
    std::memcpy(storage.data(), bytes.data(), bytes.size());
    const WritableBlockView block(storage.data(), bytes.size());
    if (!ValidateMdpc(block, true)) return models;
    const MdpcView view(block);
    const MdpcHeader& header = *view.Header();
    for (uint32_t m = 0; m < header.modelCount; ++m) {
        MdpcModelRecord& model = *view.Model(m);
        std::vector<DrawnTriangle>& triangles = models[model.modelNumber];
        view.ForEachSubRecord(model, 0, 0, [&](int, const MdpcSubRecord& sub) {
            const auto* descriptor =
                block.At<MdpcVertexDescriptor>(uint64_t(header.descriptors) + sizeof(MdpcVertexDescriptor) * sub.vertexBuffer);
            if (sub.primitiveType != 4 || !descriptor) return;
            const auto corner = [&](uint32_t k) {
                uint16_t index = 0;
                block.Read(uint64_t(header.indexData) + 2 * (uint64_t(sub.startIndex) + k), &index);
                DrawnPoint p{};
                block.Read(uint64_t(descriptor->data) + uint64_t(descriptor->word0) * uint64_t(sub.baseVertex + index), &p);
                return p;
            };
            for (uint32_t t = 0; t < sub.primitiveCount; ++t)
                triangles.push_back({corner(3 * t), corner(3 * t + 1), corner(3 * t + 2)});
        });
    }
    return models;
}

// What the world draws over a stretch of the city: every instance drawn from eyes over it
// (with the streamed cells nearest each), looking every way, its model's triangles placed by the instance's matrix, kept in square
// buckets for the look-ups.
class DrawnSurfaces {
public:
    static constexpr float kBucket = 8.0f;

    DrawnSurfaces(float x0, float x1, float z0, float z1, float step, Terrain& terrain) {
        const std::map<uint16_t, std::vector<DrawnTriangle>> models = PackageTriangles(MiniCityGrid::CityRenderPackage());
        std::set<std::array<float, 4>> placed;
        for (float x = x0; x <= x1; x += step)
            for (float z = z0; z <= z1; z += step) {
                const float ground = terrain.At(x, z);
                const Vec4 eye(x, std::max(ground, Harbour::kHeight) + 2.0f, z, 1.0f);
                DrawnCity city(NearestCells(x, z));
                for (int way = 0; way < 8; ++way)
                    for (const InstanceParams& entry : city.Draw(eye, std::cos(float(way) * 0.7853982f), std::sin(float(way) * 0.7853982f))) {
                        const Mat44& m = entry.worldMatrix;
                        if (!placed.insert({float(entry.modelHandle), m.m[3][0], m.m[3][1], m.m[3][2]}).second) continue;
                        const auto model = models.find(uint16_t(entry.modelHandle & 0x3FF));
                        if ((entry.modelHandle >> 10) != MiniCityGrid::kCityContainer || model == models.end()) continue;
                        const auto world = [&m](const DrawnPoint& p) {
                            DrawnPoint w{};
                            for (int k = 0; k < 3; ++k) w[k] = p[0] * m.m[0][k] + p[1] * m.m[1][k] + p[2] * m.m[2][k] + m.m[3][k];
                            return w;
                        };
                        for (const DrawnTriangle& t : model->second) Add({world(t.a), world(t.b), world(t.c)});
                    }
            }
    }
    size_t Count() const { return triangles_.size(); }
    // The heights of the drawn faces that are not upright over (x, z).
    std::vector<float> HeightsAt(float x, float z) const {
        std::vector<float> heights;
        for (uint32_t i : Bucket(x, z)) {
            const DrawnTriangle& t = triangles_[i];
            const float d = (t.b[0] - t.a[0]) * (t.c[2] - t.a[2]) - (t.c[0] - t.a[0]) * (t.b[2] - t.a[2]);
            if (std::fabs(d) < 1e-4f) continue;
            const float u = ((x - t.a[0]) * (t.c[2] - t.a[2]) - (t.c[0] - t.a[0]) * (z - t.a[2])) / d;
            const float v = ((t.b[0] - t.a[0]) * (z - t.a[2]) - (x - t.a[0]) * (t.b[2] - t.a[2])) / d;
            if (u < -1e-4f || v < -1e-4f || u + v > 1.0001f) continue;
            const float h = t.a[1] + u * (t.b[1] - t.a[1]) + v * (t.c[1] - t.a[1]);
            // Each face is drawn from either side: once a height.
            if (std::none_of(heights.begin(), heights.end(), [h](float seen) { return std::fabs(seen - h) < 1e-3f; }))
                heights.push_back(h);
        }
        return heights;
    }
    // Whether a drawn face crosses the segment from p to q.
    bool Crosses(const DrawnPoint& p, const DrawnPoint& q) const {
        std::set<uint32_t> seen;
        for (float f : {0.0f, 0.5f, 1.0f})
            for (uint32_t i : Bucket(p[0] + f * (q[0] - p[0]), p[2] + f * (q[2] - p[2])))
                if (seen.insert(i).second && Hits(triangles_[i], p, q)) return true;
        return false;
    }

private:
    static DrawnPoint Sub(const DrawnPoint& a, const DrawnPoint& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
    static DrawnPoint Cross(const DrawnPoint& a, const DrawnPoint& b) {
        return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    }
    static float Dot(const DrawnPoint& a, const DrawnPoint& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    static bool Hits(const DrawnTriangle& t, const DrawnPoint& p, const DrawnPoint& q) {
        const DrawnPoint e1 = Sub(t.b, t.a), e2 = Sub(t.c, t.a), dir = Sub(q, p);
        const DrawnPoint h = Cross(dir, e2);
        const float det = Dot(e1, h);
        if (std::fabs(det) < 1e-8f) return false;
        const DrawnPoint s = Sub(p, t.a);
        const float u = Dot(s, h) / det;
        const DrawnPoint k = Cross(s, e1);
        const float v = Dot(dir, k) / det, at = Dot(e2, k) / det;
        return u >= 0.0f && v >= 0.0f && u + v <= 1.0f && at >= 0.0f && at <= 1.0f;
    }
    static std::pair<int, int> Key(float x, float z) { return {int(std::floor(x / kBucket)), int(std::floor(z / kBucket))}; }
    const std::vector<uint32_t>& Bucket(float x, float z) const {
        static const std::vector<uint32_t> kNone;
        const auto found = buckets_.find(Key(x, z));
        return found == buckets_.end() ? kNone : found->second;
    }
    void Add(const DrawnTriangle& t) {
        const auto index = uint32_t(triangles_.size());
        triangles_.push_back(t);
        const auto [i0, j0] = Key(std::min({t.a[0], t.b[0], t.c[0]}), std::min({t.a[2], t.b[2], t.c[2]}));
        const auto [i1, j1] = Key(std::max({t.a[0], t.b[0], t.c[0]}), std::max({t.a[2], t.b[2], t.c[2]}));
        for (int i = i0; i <= i1; ++i)
            for (int j = j0; j <= j1; ++j) buckets_[{i, j}].push_back(index);
    }
    std::vector<DrawnTriangle> triangles_;
    std::map<std::pair<int, int>, std::vector<uint32_t>> buckets_;
};

// The city is what it shows. Over the city, its harbour and the country round them, on a grid:
// the ground the terrain holds is drawn at its height (under the water line in the sea, the
// sea's surface draws it), every drawn surface that is not upright stands on ground the terrain
// holds at its height, and wherever the held ground drops sheer between two neighbours (found by
// halving, so that a slope is not taken for a drop) a drawn face crosses the drop at every height
// from its foot to its top. The building, a solid box standing on the ground, is left out.
TEST(CityDrawnGround, TheDrawnSurfacesAreTheGroundTheTerrainHolds) {
    constexpr float kX0 = -200.3f, kX1 = 1100.0f, kZ0 = -600.3f, kZ1 = 600.0f, kStep = 2.0f;
    constexpr float kTolerance = 0.1f, kDrop = 0.25f;
    Terrain terrain;
    ASSERT_TRUE(terrain.Attached());
    const DrawnSurfaces drawn(kX0, kX1, kZ0, kZ1, 100.0f, terrain);
    ASSERT_GT(drawn.Count(), 1000u);
    const auto building = [](float x, float z) {
        constexpr float kAside = MiniCityGrid::kBuildingSize / 2.0f + kStep;
        return std::fabs(x - MiniCityGrid::kBuildingAt[0]) < kAside && std::fabs(z - MiniCityGrid::kBuildingAt[1]) < kAside;
    };
    int samples = 0, drops = 0;
    std::vector<std::string> wrong;
    const auto fault = [&wrong](const std::string& what, float x, float z) {
        if (wrong.size() < 16) wrong.push_back(what + " at (" + std::to_string(x) + ", " + std::to_string(z) + ")");
    };
    // A sheer drop between p and q: halved down to a short step across which the ground still
    // changes by more than kDrop, where a drawn face must fill it.
    const auto judgeDrop = [&](float px, float pz, float qx, float qz) {
        float hp = terrain.At(px, pz), hq = terrain.At(qx, qz);
        for (int k = 0; k < 12; ++k) {
            const float mx = (px + qx) / 2.0f, mz = (pz + qz) / 2.0f, hm = terrain.At(mx, mz);
            if (std::fabs(hp - hm) >= std::fabs(hm - hq)) qx = mx, qz = mz, hq = hm;
            else px = mx, pz = mz, hp = hm;
        }
        if (std::fabs(hp - hq) <= kDrop) return;
        ++drops;
        const float dx = (qx - px) / std::hypot(qx - px, qz - pz), dz = (qz - pz) / std::hypot(qx - px, qz - pz);
        const float low = std::min(hp, hq), high = std::max(hp, hq);
        for (int k = 0; k <= 4; ++k) {
            const float y = low + kTolerance + (high - low - 2.0f * kTolerance) * float(k) / 4.0f;
            if (drawn.Crosses({px - dx, y, pz - dz}, {qx + dx, y, qz + dz})) continue;
            fault("nothing drawn in the drop from " + std::to_string(high) + " to " + std::to_string(low) + " at y " +
                      std::to_string(y),
                  px, pz);
            return;
        }
    };
    for (float x = kX0; x <= kX1; x += kStep)
        for (float z = kZ0; z <= kZ1; z += kStep) {
            if (building(x, z)) continue;
            ++samples;
            const float held = terrain.At(x, z);
            if (held <= ThdBlock::kNoGround) {
                fault("no ground held", x, z);
                continue;
            }
            const std::vector<float> heights = drawn.HeightsAt(x, z);
            const bool sea = held < Harbour::kHeight && InTheSea(x, z);
            if (!sea && std::none_of(heights.begin(), heights.end(), [&](float h) { return std::fabs(h - held) <= kTolerance; }))
                fault("ground held at " + std::to_string(held) + " drawn nowhere", x, z);
            for (float h : heights)
                if (std::fabs(terrain.At(x, z, h + 0.5f) - h) > kTolerance)
                    fault("a surface drawn at " + std::to_string(h) + " held at " + std::to_string(terrain.At(x, z, h + 0.5f)), x, z);
            for (const auto& [nx, nz] : {std::pair{x + kStep, z}, std::pair{x, z + kStep}})
                if (!building(nx, nz) && std::fabs(terrain.At(nx, nz) - held) > kDrop) judgeDrop(x, z, nx, nz);
        }
    EXPECT_GT(samples, 300000);
    EXPECT_GT(drops, 1000);
    std::string list;
    for (const std::string& w : wrong) list += "\n  " + w;
    EXPECT_TRUE(wrong.empty()) << "the drawn city and the ground it holds differ:" << list;
}

}  // namespace
