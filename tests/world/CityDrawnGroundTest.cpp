// The test city's drawn ground (MiniCityGrid) as the world draws it: from an eye anywhere the
// terrain holds a player, looking any way, the city's sector and the country's sectors of the six
// streamed cells nearest the eye (the stream scheduler's cell slots, filled nearest first), drawn
// through the world manager's quadtree and level of detail, cover the ground the terrain holds in
// front of the eye out to kSeen: land by a drawn piece of land, the harbour's bed by the sea's
// model; and the sea's model covers the harbour's bed and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/Vec4.h"
#include "kit/ChunkWriter.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "kit/city/WaterWriters.h"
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
    // The ground under (x, z) from high above, kNoGround where there is none.
    float At(float x, float z) {
        float height = ThdBlock::kNoGround;
        const ::ThdPlane* plane = nullptr;
        if (block_.Lookup(x, 1000.0f, z, &height, &plane) != ThdBlock::kFound) return ThdBlock::kNoGround;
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

}  // namespace
