#include "kit/city/MiniCity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "ai/kit/NavTileWriter.h"

#include "kit/city/SectionWriters.h"

#include "kit/ChunkWriter.h"
#include "kit/MdpcWriter.h"
#include "kit/TempFolder.h"
#include "kit/city/LevelStepWriters.h"
#include "kit/city/WaterWriters.h"
#include "audio/kit/LevelSoundWriter.h"
#include "audio/kit/VsbWriter.h"
#include "dynamics/kit/CarKit.h"
#include "render/RenderPackage.h"
#include "render/RenderPackageFormat.h"
#include "render/kit/PackageKit.h"
#include "render/kit/TextureBlockWriter.h"
#include "render/kit/TextureImageWriter.h"
#include "script/kit/LeldWriter.h"
#include "traffic/kit/RoadNetWriter.h"
#include "core/Vec4.h"
#include "world/ThdBlock.h"

using citykit::Bytes;

namespace {
constexpr int kCellsX = 48;
constexpr int kCellsZ = 16;
constexpr int kFeatureRow = 12;  // z 32..40
int Cell(int ix, int iz) { return iz * kCellsX + ix; }
}  // namespace

citykit::ThdDesc MiniCity::Terrain() {
    citykit::ThdDesc d;
    d.cellsX = kCellsX;
    d.cellsZ = kCellsZ;
    d.originX = -64.0f;
    d.originZ = -64.0f;
    d.cellX = d.cellZ = 8.0f;
    d.cells.assign(kCellsX * kCellsZ, {15, 0});
    // Planes: 0 ground, 1 ramp (y = 0.25 * local x - 16 over local x 64..80), 2 kerb, 3 deck.
    d.planes = {{0, 1, 0, 0, 1, 0}, {-0.25f, 1, 0, -16.0f, 2, 0}, {0, 1, 0, kKerbHeight, 3, 0},
                {0, 1, 0, kDeckHeight, 4, 0}};
    d.cells[Cell(8, kFeatureRow)] = {15, 1};
    d.cells[Cell(9, kFeatureRow)] = {15, 1};
    // Kerb: a split along x into the road half and the kerb half.
    d.cells[Cell(10, kFeatureRow)] = {14, 0};
    d.splits = {{kCellsX * kCellsZ, kCellsX * kCellsZ + 1}};
    d.cells.push_back({15, 0});
    d.cells.push_back({15, 2});
    // Bridge: two one-leaf trees, ground then deck.
    d.cells[Cell(12, kFeatureRow)] = {2, 0};
    d.trees = {{{{0, 0, 1, 0, 0}}, {0}}, {{{0, 0, 1, 0, 0}}, {3}}};
    d.cells[Cell(14, kFeatureRow)] = {0, 0};
    return d;
}

citykit::Bytes MiniCity::MissionFile() {
    citykit::MissionDesc m;
    m.startX = kStartX;
    m.startZ = kStartZ;
    m.cityId = kCityId;
    m.mood = kMood;
    return citykit::LevelMissionFile(citykit::EmmsRecord(m), MissionSection());
}

testkit::LeldWriter MiniCity::MissionLogic() {
    testkit::LeldWriter w;
    const uint32_t counter = w.Counter(kLogicCounterStart);
    const uint32_t none = w.WireBlock({});
    w.Node(1).Wires("pWireCollection", w.WireBlock({{1, 1}, {1, 2}, {1, 3}}));  // start relay
    w.Node(11).Wires("pWireCollection", w.WireBlock({{1, 4}})).Word("pFrameDelay", 1).Word("pFlags", 2);
    w.Node(17).Wires("pWireCollection", none).Counter("pCounterIndex", counter).Word("pValue", kLogicCounterSet);
    w.Node(28).Word("pCommand", 4).Word("pValue", 0).Word("pFlags", 2).Wires("pWireCollection", none);
    w.Node(17).Wires("pWireCollection", none).Counter("pCounterIndex", counter).Word("pValue", kLogicCounterAdd).Word("pAction", 2).Word("pFlags", 2);
    return w;
}

Bytes MiniCity::MissionSection() {
    testkit::ChunkWriter em;
    em.AddContainer("LELD", MissionLogic().Build());
    em.Add("EMOB", Bytes(4, 0), 0, {}, 2);
    return em.BuildImageV3();
}

citykit::Bytes MiniCity::MoodFile() {
    return citykit::MoodText({"SKYDOME_NAME: \"Dev:sky.vkc\"", "LIGHT_DIRECTIONAL_VECTOR: 0.5, -0.7, -0.5",
                              "FOG_FARDISTANCE: 800", "KERB_HEIGHT: 0.18", "TIME_OF_DAY: DAY", "WEATHER: DRY"});
}

citykit::Bytes MiniCity::NavTile() {
    NavTileWriter tile(kNavTileId, kNavMinX, kNavMinZ, 2);
    // Cells of 2.4 units: the building's 8-unit box at (100, 20) and the hole at (48..56, 32..40).
    auto close = [&tile](float x0, float z0, float x1, float z1) {
        const int32_t c0 = int32_t((x0 - kNavMinX) / 2.4f), c1 = int32_t((x1 - kNavMinX) / 2.4f);
        const int32_t r0 = int32_t((z0 - kNavMinZ) / 2.4f) - 1, r1 = int32_t((z1 - kNavMinZ) / 2.4f);
        tile.Rect(c0, r0, c1, r1, 0);
    };
    close(96.0f, 16.0f, 104.0f, 24.0f);
    close(kHoleX - 4.0f, kHoleZ - 4.0f, kHoleX + 4.0f, kHoleZ + 4.0f);
    return Bytes(tile.Bytes().begin(), tile.Bytes().end());
}

citykit::Bytes MiniCity::Bank() {
    return citykit::Bo3File({{2, 0, Bytes(64, 0x22)}, {10, 64, Bytes(64, 0x10)}});
}

citykit::Bytes MiniCity::ClassImage(int loadClass) {
    testkit::ChunkWriter image;
    switch (loadClass) {
        case 0:
            return WholeCityImage(false);
        case 1:
            image.Add("GRTD", citykit::ThdBlockBytes(Terrain()));
            image.Add("JNR!", citykit::JnrSection(1, 1, 1));
            image.Add("GEBI", citykit::GebiSection(64, 0x3C));
            image.Add("GEBR", NavTile());
            break;
        case 2:
            image.Add("NONE", Bytes(16, 0));
            break;
        default:
            image.Add("JNR!", citykit::JnrSection(1, 0, 0));
            image.Add("GEBI", citykit::GebiSection(16, 0x5A));
            break;
    }
    return image.BuildImageV3();
}

citykit::Bytes MiniCity::WholeCityImage(bool pavements) { return WholeCityImage(Roads(pavements)); }

citykit::Bytes MiniCity::WholeCityImage(const citykit::Bytes& roads, const std::vector<citykit::StepChunk>& extra) {
    testkit::ChunkWriter image;
    const Bytes building = citykit::BoxBlob(1, 4.0f);
    testkit::ChunkWriter road;
    road.Add("AIEX", roads, 28);
    image.AddContainer("GERD", road);
    image.Add("GEPM", citykit::GepmSection(kBuildingSlot, building));
    image.Add("GEPD", citykit::GepdSection(citykit::HrdtTable({{kSubTableId, {0, 0xFFFF}, building}})), 1);
    for (const citykit::StepChunk& chunk : extra) image.Add(chunk.tag, chunk.bytes, chunk.version);
    return image.BuildImageV3();
}

citykit::Bytes MiniCity::Container() {
    testkit::ChunkWriter container;
    const char* tags[] = {"CLS0", "CLS1", "CLS2", "CLS3"};
    for (int c = 0; c < 4; ++c) container.Add(tags[c], ClassImage(c), 0, {}, 4);
    return container.BuildStreamed();
}

void MiniCity::Write(const TempFolder& folder) {
    folder.Write("Missions/Mission01.mpc", citykit::AsString(MissionFile()));
    folder.Write("Cities/Miami_Day_PC.vkc", citykit::AsString(Container()));
    folder.Write("Moods/Mood05.txt", citykit::AsString(MoodFile()));
    folder.Write("Configs/Vehicles/BigVO3/miami.BO3", citykit::AsString(Bank()));
}

citykit::StreamCityDesc MiniCity::StreamedCity() {
    citykit::StreamCityDesc d;
    d.side = kStreamSide;
    auto filler = [](uint32_t bytes, uint8_t fill) {
        testkit::ChunkWriter w;
        w.Add("PADD", Bytes(bytes, fill));
        return w.BuildImageV3();
    };
    d.wholeCity = ClassImage(0);
    d.superRegions = {filler(5000, 0x51), filler(7000, 0x52)};
    for (int n = 0; n < kStreamSide * kStreamSide; ++n) {
        d.cellMap.push_back(static_cast<uint8_t>(n % kStreamSide < kStreamSide / 2 ? 1 : 2));
        d.cells.push_back(filler(1000 + 600 * uint32_t(n % 5), static_cast<uint8_t>(n)));
    }
    citykit::StreamInterior inside;
    inside.x = kInteriorX;
    inside.z = kInteriorZ;
    inside.radius = 30.0f;
    inside.companion = 1.0f;
    inside.image = filler(3000, 0x61);
    inside.companionImage = filler(2000, 0x62);
    d.interiors = {inside};
    return d;
}

citykit::Bytes MiniCity::SuperRegionPackages() {
    return citykit::PackageFile({{"INFO", 16, 0}, {"MDPC", 64, 0xA0}, {"MDPC", 64, 0xA1}, {"MDPC", 64, 0xA2}});
}

citykit::Bytes MiniCity::InteriorPackages() { return citykit::PackageFile({{"MDPC", 64, 0xB0}, {"MDPC", 64, 0xB1}}); }

citykit::Bytes MiniCity::Models() {
    return citykit::ModelPackage({{2, {}, 0}, {10, {}, 3000}, {27, {27, 28, 29}, 0}});
}

void MiniCity::WriteStreamed(const TempFolder& folder) {
    Write(folder);
    folder.Write("Cities/Miami_Day_PC.vkc", citykit::AsString(citykit::StreamCityContainer(StreamedCity())));
    folder.Write("Cities/Miami_Day_PC/SuperRegions.pcs", citykit::AsString(SuperRegionPackages()));
    folder.Write("Cities/Miami_Day_PC/Interiors.pcs", citykit::AsString(InteriorPackages()));
    folder.Write("Vehicles/Miami.vvs", citykit::AsString(Models()));
}

citykit::Bytes MiniCity::CarRecord() { return TrafficCarRecord(kCarModel); }

namespace {
KitRecordWriter SeatedCar(int32_t model) {
    KitRecordWriter w = KitCarRecords::Symmetric4(model);
    // The driver's door (31) and the two front seats (10 on the driver's side, 11).
    w.nodes[KitBodyRecords::kDoor].key = 31;
    w.vectors.push_back(Vec4(0.4f, 0.5f, 0.2f, 0));
    w.AddNode({.kind = 3, .key = 10, .parent = KitBodyRecords::kRoot, .vector = int16_t(w.vectors.size() - 1)});
    w.vectors.push_back(Vec4(-0.4f, 0.5f, 0.2f, 0));
    w.AddNode({.kind = 3, .key = 11, .parent = KitBodyRecords::kRoot, .vector = int16_t(w.vectors.size() - 1)});
    // The headlights (light types 50 on the +x side, 51 on the -x side) at the front corners.
    const std::pair<uint16_t, float> headlights[2] = {{MiniCity::kHeadlightRight, MiniCity::kHeadlightX},
                                                      {MiniCity::kHeadlightLeft, -MiniCity::kHeadlightX}};
    for (const auto& [type, x] : headlights) {
        w.vectors.push_back(Vec4(x, MiniCity::kHeadlightY, MiniCity::kHeadlightZ, 0));
        w.AddNode({.kind = 8, .key = type, .parent = KitBodyRecords::kRoot, .vector = int16_t(w.vectors.size() - 1)});
    }
    // The chase camera's marker: without it the camera stands off at its far default.
    w.vectors.push_back(Vec4(MiniCity::kChaseMarker[0], MiniCity::kChaseMarker[1], MiniCity::kChaseMarker[2], 0));
    w.AddNode({.kind = 3, .key = 17, .parent = KitBodyRecords::kRoot, .vector = int16_t(w.vectors.size() - 1)});
    // The in-car camera's markers (3, 23) ahead of the bonnet and (3, 16) behind the boot, stored
    // as a model stores them (w 0): the car, one face drawn from either side, stands between.
    for (const auto& [key, marker] : {std::pair{uint16_t(23), MiniCity::kBonnetMarker}, std::pair{uint16_t(16), MiniCity::kBootMarker}}) {
        w.vectors.push_back(Vec4(marker[0], marker[1], marker[2], 0));
        w.AddNode({.kind = 3, .key = key, .parent = KitBodyRecords::kRoot, .vector = int16_t(w.vectors.size() - 1)});
    }
    return w;
}

Bytes RecordBytes(const KitRecordWriter& w) {
    KitBytes record = w.Write();
    return Bytes(record.Data(), record.Data() + record.Size());
}
}  // namespace

citykit::Bytes MiniCity::TrafficCarRecord(int32_t model) { return RecordBytes(SeatedCar(model)); }

citykit::Bytes MiniCity::ModelsWithCar() { return ModelsWithCar(false); }

citykit::Bytes MiniCity::ModelsWithCar(bool drivableTraffic) {
    // Models() laid out again with the car's chunk after the others.
    auto traffic = [drivableTraffic](int32_t model) {
        return drivableTraffic ? TrafficCarRecord(model) : citykit::UpvhRecord(model);
    };
    const std::vector<std::pair<int32_t, Bytes>> models = {{2, traffic(2)},
                                                           {10, traffic(10)},
                                                           {27, citykit::UpvhRecord(27)},
                                                           {kCarModel, CarRecord()}};
    testkit::ChunkWriter w;
    for (const auto& [model, record] : models) {
        testkit::ChunkWriter inner;
        inner.Add("UPVH", record);
        if (model == 10) inner.Add("PADD", Bytes(3000, 0x33));
        if (model == 27) inner.Add("UPVH", citykit::UpvhRecord(28)).Add("UPVH", citykit::UpvhRecord(29));
        testkit::ChunkLayout chunk;
        chunk.tag = uint32_t(model);
        chunk.alignLog2 = 4;
        chunk.data = inner.BuildImageV3();
        w.Add(std::move(chunk));
    }
    for (size_t i = 0; i < models.size(); ++i) {
        // A drivable traffic car is drawn as the car is: whoever drives it, it is seen.
        const bool drawn = models[i].first == kCarModel || (drivableTraffic && models[i].first != 27);
        if (drawn) {
            w.Add("MDPC", CarRenderPackage(), kMdpcVersion);
        } else {
            w.Add("MDPC", Bytes(48, uint8_t(0x40 + i)));
        }
    }
    return w.BuildStreamed();
}

namespace {
// A rectangle package whose one draw spans `vertices` vertices: the rectangle's four, then
// copies of its last corner no triangle uses.
// Models 0 to `models` - 1 are all that rectangle (a handle's model number is its index).
testkit::MdpcLayout PaddedRectangle(int32_t container, uint16_t models, std::vector<render_kit::LitVertex> rectangle,
                                    uint32_t vertices, uint32_t colour, float bound) {
    while (rectangle.size() < vertices) rectangle.push_back(rectangle.back());
    testkit::MdpcLayout layout = render_kit::RectanglePackage(container, rectangle, 0);
    layout.textureBlock = render_kit::ColouredTextureBlock({colour});
    testkit::MdpcModelLayout& m = layout.models[0];
    for (int a = 0; a < 3; ++a) {
        m.boundsMin[a] = -bound;
        m.boundsMax[a] = bound;
    }
    // A model draws from the vertex buffer of its own number (its handle's low bits name it).
    for (uint16_t n = 1; n < models; ++n) {
        layout.models.push_back(layout.models[0]);
        layout.models.back().number = n;
        layout.descriptors.push_back(layout.descriptors[0]);
        for (auto& list : layout.models.back().lists)
            for (testkit::MdpcPartLayout& part : list)
                for (testkit::MdpcDrawLayout& draw : part.draws) draw.vertexBuffer = n;
    }
    return layout;
}
}  // namespace

// Whatever container the stream gives the car's model later.
Bytes MiniCity::CarRenderPackage() { return CarRenderPackage(-1); }

Bytes MiniCity::CarRenderPackage(int32_t container) {
    const auto face = render_kit::ModelGeometry::Rectangle(-1.0f, 1.5f, 1.0f, 0.0f, 2.0f);
    testkit::MdpcLayout layout = PaddedRectangle(container, 2, face, kCarDrawVertices, kCarColour, 3.0f);
    // Vehicle models (type 5): their parts draw with the damage effect, which takes the texture
    // as the clean paint. The face is drawn from both sides: seen from the chase camera behind
    // the car as from in front of it.
    layout.indices = render_kit::IndexBytes({0, 2, 1, 1, 2, 3, 0, 1, 2, 1, 3, 2});
    for (testkit::MdpcModelLayout& model : layout.models) {
        model.type = 5;
        for (auto& list : model.lists)
            for (testkit::MdpcPartLayout& part : list)
                for (testkit::MdpcDrawLayout& draw : part.draws) draw.primitives = 4;
    }
    return testkit::WriteMdpc(layout).bytes;
}

Bytes MiniCity::SkyRenderPackage() {
    // Each face drawn from both sides, so that no turn of the light basis culls it.
    constexpr float r = kSkyHalfSize;
    std::vector<render_kit::LitVertex> box;
    std::vector<uint16_t> indices;
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-1.0f, 1.0f}) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const auto base = uint16_t(box.size());
            for (int corner = 0; corner < 4; ++corner) {
                render_kit::LitVertex vertex{{0, 0, 0}, {0, 0, 0}, {float(corner % 2), float(corner / 2)}, {1, 0, 0, 1}};
                vertex.position[axis] = side * r;
                vertex.position[u] = corner % 2 ? r : -r;
                vertex.position[v] = corner / 2 ? -r : r;
                vertex.normal[axis] = -side;
                box.push_back(vertex);
            }
            for (uint16_t i : {0, 2, 1, 1, 2, 3, 0, 1, 2, 1, 3, 2}) indices.push_back(uint16_t(base + i));
        }
    }
    testkit::MdpcLayout layout = PaddedRectangle(RenderPackage::kSkyContainer, 1, box, kSkyDrawVertices, kSkyColour, r);
    // Texture record 0 is also the cube the level takes from the sky's package (the shine by day,
    // the environment by night): one face per part, each the sky's texture, which the sky's
    // draw takes from the first part.
    render_kit::TextureBlockLayout textures;
    textures.materials = {render_kit::TextureBlockLayout::Material{4, 0, {0}}};
    textures.sets = {std::vector<uint32_t>(6, 0)};
    textures.textures = {render_kit::ImageLayout{4, 4, 21, 1, 0, 0xFF000000u | kSkyColour}};
    layout.textureBlock = render_kit::WriteTextureBlock(textures).bytes;
    layout.indices = render_kit::IndexBytes(indices);
    for (auto& list : layout.models[0].lists)
        for (testkit::MdpcPartLayout& part : list)
            for (testkit::MdpcDrawLayout& draw : part.draws) draw.primitives = uint32_t(indices.size() / 3);
    return testkit::WriteMdpc(layout).bytes;
}

Bytes MiniCity::HudRenderPackage() {
    const auto face = render_kit::ModelGeometry::Rectangle(-1.0f, 1.0f, 1.0f, -1.0f, 1.0f);
    testkit::MdpcLayout layout = render_kit::RectanglePackage(kHudContainer, face, 0);
    layout.textureBlock = render_kit::ColouredTextureBlock(
        {kHudTextureColours[0], kHudTextureColours[1], kHudTextureColours[2], kHudTextureColours[3]});
    return testkit::WriteMdpc(layout).bytes;
}

Bytes MiniCity::EffectRenderPackage() {
    // Blended by their particles', marks' and shadows' own alpha; the lights (flares, ground pools,
    // beams and rings) added to what lies behind them. A light or a puff of smoke is bright at its
    // centre and gone at its edge, not a square; so is a drop of spray.
    std::vector<uint32_t> colours, materials;
    std::vector<uint8_t> ramps;
    for (uint32_t n = 0; n < kEffectTextures; ++n) {
        colours.push_back(EffectColour(n));
        const bool light = n == kFlareTexture || (n >= 0x11 && n <= 0x14);
        materials.push_back(light ? testkit::kAdditiveMaterial : testkit::kTranslucentMaterial);
        ramps.push_back(light ? render_kit::ImageLayout::kRampAll
                        : n == kSmokeTexture || n == kSprayTexture ? render_kit::ImageLayout::kRampAlpha
                                             : render_kit::ImageLayout::kFlat);
    }
    return testkit::TexturePackage(kEffectContainer, colours, 16, materials, ramps);
}

std::string MiniCity::CarSounds(bool drivableTraffic) {
    soundkit::VehicleSoundsRecord car;
    car.key = kCarModel;
    if (!drivableTraffic) return soundkit::WriteVsbFile({car}, {});
    // The traffic models' bodies need theirs too.
    soundkit::VehicleSoundsRecord traffic2 = car, traffic10 = car;
    traffic2.key = 2;
    traffic10.key = 10;
    return soundkit::WriteVsbFile({car, traffic2, traffic10}, {});
}

std::string MiniCity::LevelSoundData() {
    soundkit::LevelSound level;
    level.character = soundkit::EmptyCharacterSection();
    return soundkit::WriteLevelSound(level);
}

namespace {
MiniCity::PointGroups MiniCityWorldPointGroups();
}  // namespace

MiniCity::PointGroups MiniCity::WorldPointGroups() { return MiniCityWorldPointGroups(); }

citykit::Bytes MiniCity::WorldPoints() {
    return citykit::AtrdSectionV6(-2000.0f, -2000.0f, 4000.0f, 4000.0f, MiniCityWorldPointGroups());
}

int MiniCity::StreamedCellAt(float x, float z, int side) {
    constexpr float kCell = citykit::Harbour::kCellSize;
    const float half = float(side) * kCell * 0.5f;
    const int i = std::clamp(int(std::floor((x + half) / kCell)), 0, side - 1);
    const int j = std::clamp(int(std::floor((half - z) / kCell)), 0, side - 1);
    return i + j * side;
}

citykit::Bytes MiniCity::CellWorldPoints(int cell, int side, const PointGroups& groups) {
    constexpr float kCell = citykit::Harbour::kCellSize;
    const float half = float(side) * kCell * 0.5f;
    PointGroups own(groups.size());
    for (size_t g = 0; g < groups.size(); ++g)
        for (const citykit::AtrdStoredPoint& p : groups[g])
            if (StreamedCellAt(p.x, p.z, side) == cell) own[g].push_back(p);
    return citykit::AtrdSectionV6(-half + kCell * float(cell % side), half - kCell * float(cell / side + 1), kCell, kCell,
                                  own);
}

namespace {
MiniCity::PointGroups MiniCityWorldPointGroups() {
    using MC = MiniCity;
    constexpr float kStartX = MC::kStartX;
    MiniCity::PointGroups groups(20);
    auto add = [&](int group, float x, float y, float z, uint8_t kind) {
        citykit::AtrdStoredPoint p;
        p.x = x;
        p.y = y;
        p.z = z;
        p.carried[0] = kind;
        groups[size_t(group)].push_back(p);
    };
    // The pools' lights ahead of the car along its way east, in the chase camera's view as the
    // drive begins, far enough apart that neither pool reaches into the ground about the other.
    constexpr float kKerbZ = -4.0f, kFirstPool = kStartX + 8.0f;
    add(11, kFirstPool, 6.0f, kKerbZ, 1);
    add(11, kFirstPool + MC::kPoolLightApart, 6.0f, kKerbZ, 28);
    // Past the pools, still ahead of the chase camera close behind the car.
    add(11, kFirstPool + MC::kPoolLightApart + 10.0f, 6.0f, kKerbZ, 32);
    add(11, kFirstPool + MC::kPoolLightApart / 2.0f, 6.0f, kKerbZ, 33);
    add(14, kStartX - 5.0f, 3.0f, -8.0f, 18);
    add(14, kStartX + 5.0f, 3.0f, -12.0f, 17);
    add(14, kStartX + 10.0f, 3.0f, -8.0f, 29);
    return groups;
}
}  // namespace

namespace {
// A written terrain block read back as the game reads it.
class WrittenGround {
public:
    explicit WrittenGround(const citykit::ThdDesc& desc) {
        const Bytes bytes = citykit::ThdBlockBytes(desc);
        // The block is read in place: keep it 16-aligned.
        storage_.resize((bytes.size() + 15) / 16);
        std::memcpy(storage_.data(), bytes.data(), bytes.size());
        attached_ = block_.Attach(BlockView(storage_.data(), bytes.size())) == ThdBlock::kAttached;
    }
    // The ground under (x, z) seen from above, -500 where the block has none.
    float At(float x, float z) {
        float height = ThdBlock::kNoGround;
        const ::ThdPlane* plane = nullptr;
        if (!attached_ || block_.Lookup(x, 1000.0f, z, &height, &plane) != ThdBlock::kFound) return ThdBlock::kNoGround;
        return height;
    }

private:
    std::vector<Vec4> storage_;
    ThdBlock block_;
    bool attached_ = false;
};

// The streamed city with the terrain block and a navigation tile in every cell image, and each
// world point in the image of the cell that holds it: the streamed container holds no class image
// with the terrain, so a streamed-in car would fall through otherwise; without tiles every point
// lies in no tile, where the AI's route search finds nothing to drive on; and a point in every
// image would be read once per loaded cell (a street light's pool drawn as often).
void WriteGroundedCity(const TempFolder& folder, citykit::StreamCityDesc city, const MiniCity::PointGroups& points,
                       const citykit::ThdDesc& ground = MiniCity::Terrain(),
                       const std::map<int, citykit::StepChunk>& cellExtras = {},
                       const std::map<int, std::vector<citykit::StepChunk>>& cellChunks = {}) {
    const citykit::Bytes terrain = citykit::ThdBlockBytes(ground);
    WrittenGround written(ground);
    auto groundAt = [&written](float x, float z) { return written.At(x, z); };
    for (size_t n = 0; n < city.cells.size(); ++n) {
        citykit::Bytes& cell = city.cells[n];
        testkit::ChunkWriter withGround;
        withGround.Add("GRTD", terrain);
        withGround.Add("ATRD", MiniCity::CellWorldPoints(int(n), city.side, points), 6);
        withGround.Add("GEBR", MiniCity::CellNavTile(int(n), city.side, groundAt));
        if (auto extra = cellExtras.find(int(n)); extra != cellExtras.end())
            withGround.Add(extra->second.tag, extra->second.bytes, extra->second.version);
        if (auto more = cellChunks.find(int(n)); more != cellChunks.end())
            for (const citykit::StepChunk& chunk : more->second) withGround.Add(chunk.tag, chunk.bytes, chunk.version);
        cell = withGround.BuildImageV3();
    }
    folder.Write("Cities/Miami_Day_PC.vkc", citykit::AsString(citykit::StreamCityContainer(city)));
}
}  // namespace

void MiniCity::WriteGrounded(const TempFolder& folder, citykit::StreamCityDesc city, const PointGroups& points,
                             const citykit::ThdDesc& terrain, const std::map<int, citykit::StepChunk>& cellExtras,
                             const std::map<int, std::vector<citykit::StepChunk>>& cellChunks) {
    ::WriteGroundedCity(folder, std::move(city), points, terrain, cellExtras, cellChunks);
}

citykit::Bytes MiniCity::CellNavTile(int cell, int side, const std::function<float(float, float)>& groundAt) {
    constexpr float kCell = 480.0f, kStep = 2.4f;
    const float half = float(side) * kCell * 0.5f;
    const float minX = -half + kCell * float(cell % side), minZ = half - kCell * float(cell / side + 1);
    NavTileWriter tile(int32_t(cell), minX, minZ, 0);
    for (int32_t c = 0; c < 200; ++c)
        for (int32_t r = 0; r < 200; ++r) {
            const float x = minX + (float(c) + 0.5f) * kStep;
            const float z = minZ + (float(r) + 0.5f + 0.5f * float(c % 2)) * kStep;
            const bool building = std::fabs(x - kBuildingX) < kBuildingHalf + kStep && std::fabs(z - kBuildingZ) < kBuildingHalf + kStep;
            if (!building && groundAt(x, z) > citykit::Harbour::kHeight) tile.Cell(c, r, kNavOpen);
        }
    return Bytes(tile.Bytes().begin(), tile.Bytes().end());
}

void MiniCity::WriteDrivable(const TempFolder& folder) {
    WriteStreamed(folder);
    WriteGroundedCity(folder, StreamedCity(), WorldPointGroups());
    folder.Write("Vehicles/Miami.vvs", citykit::AsString(ModelsWithCar()));
    folder.Write("SOUNDS/MIAMI.VSB", CarSounds());
    folder.Write("SOUNDS/GAMEDATA.DAT", LevelSoundData());
}

citykit::Bytes MiniCity::Roads() { return Roads(false); }

citykit::Bytes MiniCity::Roads(bool pavements) {
    RoadNetWriter w;
    const float dir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const float reach[4] = {kCrossingX, kCrossingArm, kCrossingX, kCrossingArm};
    auto at = [&](int a, float out, float lateral) {
        // Lateral is to the right of the arm's direction.
        return RoadPoint{kCrossingX + out * dir[a][0] - lateral * dir[a][1], 0, out * dir[a][1] + lateral * dir[a][0]};
    };
    for (int a = 0; a < 4; ++a) {
        const uint32_t shape = w.AddShape(at(a, 10, 0), {at(a, reach[a], 0)});
        const uint32_t curve = w.AddCurve(shape, 1);
        w.SetCurveSignal(curve, 0, 0, uint8_t(a % 2));
        const uint32_t section = w.AddSection(curve);
        const uint32_t out = w.AddLane(w.AddLanePath(curve, -2.0f), section);
        const uint32_t in = w.AddLane(w.AddLanePath(curve, 2.0f), section);
        w.AddSectionLane(section, 0, out);
        w.AddSectionLane(section, 1, in);
        w.SetLaneSuccessors(out, 1, {uint16_t(in | 0x8000)});
    }
    for (int a = 0; a < 4; ++a) {
        std::vector<uint32_t> others;
        std::vector<uint16_t> neighbours;
        for (int k = 1; k < 4; ++k) {
            others.push_back(uint32_t((a + k) % 4));
            neighbours.push_back(uint16_t((a + k) % 4));
        }
        w.SetCurveLinks(uint32_t(a), 0, others);
        w.SetSectionNeighbours(uint32_t(a), 0, neighbours);
    }
    // Connections run tangent to both lanes: a third of the chord along each for the straight
    // ones, 0.5523 of the radius for the quarter turns.
    for (int a = 0; a < 4; ++a) {
        std::vector<uint16_t> leaving;
        for (int k = 1; k < 4; ++k) {
            const int b = (a + k) % 4;
            const RoadPoint p0 = at(a, 10, 2), p3 = at(b, 10, -2);
            const float chord = std::hypot(p3.x - p0.x, p3.z - p0.z);
            const float s = k == 2 ? chord / 3.0f : 0.5523f * chord / std::sqrt(2.0f);
            const RoadPoint c1{p0.x - dir[a][0] * s, 0, p0.z - dir[a][1] * s};
            const RoadPoint c2{p3.x - dir[b][0] * s, 0, p3.z - dir[b][1] * s};
            const uint8_t turn = uint8_t(k == 2 ? 2 : (k == 1 ? 1 : 0)) << 4;
            leaving.push_back(uint16_t(w.AddConnection(uint32_t(2 * a + 1), uint32_t(2 * b), c1, c2, turn)));
        }
        w.SetLaneConnections(uint32_t(2 * a + 1), leaving);
    }
    // The straight-on connections of the two roads cross each other.
    w.SetConnectionConflicts(1, {4, 10});
    w.SetConnectionConflicts(7, {4, 10});
    w.SetConnectionConflicts(4, {1, 7});
    w.SetConnectionConflicts(10, {1, 7});
    // The quarter turns give way, so cars take them at turning speed.
    for (uint32_t c = 0; c < 12; ++c)
        if (c % 3 != 1) w.SetConnectionConflicts(c, {}, true);
    w.AddSignal({1, 0, 2}, 0, 1.5f);
    for (uint32_t section : {0u, 2u})
        for (float lateral : {-4.0f, 4.0f}) w.AddSectionLane(section, 3, w.AddLane(w.AddLanePath(section, lateral), section));
    if (pavements)
        for (uint32_t section = 0; section < 4; ++section)
            for (float lateral : {-kPavementLateral, kPavementLateral})
                w.AddSectionLane(section, 2, w.AddLane(w.AddLanePath(section, lateral), section));
    w.SetParkedOffsets(1.0f, 0.5f);
    w.SetGrid(-1, -1, 2, 1);
    for (uint32_t section = 0; section < 4; ++section) {
        w.AddSectionToCell(-1, -1, section);
        w.AddSectionToCell(0, -1, section);
    }
    return w.Build();
}

MiniCity::PointGroups MiniCity::TrafficWorldPoints() {
    PointGroups groups = MiniCityWorldPointGroups();
    for (int k = 0; k < 7; ++k) {
        citykit::AtrdStoredPoint p;
        // Off the roads, their kerbs and the building: alternately north and south of the
        // east-west road, either side of the crossing.
        p.x = k < 3 ? 110.0f + 12.0f * float(k) : 170.0f + 12.0f * float(k - 3);
        p.z = k % 2 == 0 ? 16.0f : -16.0f;
        p.dx = 1.0f;
        p.dy = 0.0f;
        p.carried[0] = uint8_t(kAttractorTypes[k]);
        groups[kAttractorGroup].push_back(p);
    }
    return groups;
}

void MiniCity::WriteTrafficCity(const TempFolder& folder) {
    WriteDrivable(folder);
    WriteGroundedCity(folder, StreamedCity(), TrafficWorldPoints());
    folder.Write("Vehicles/Miami.vvs", citykit::AsString(ModelsWithCar(true)));
    folder.Write("SOUNDS/MIAMI.VSB", CarSounds(true));
}

void MiniCity::WriteWalkedCity(const TempFolder& folder) {
    WriteTrafficCity(folder);
    citykit::StreamCityDesc city = StreamedCity();
    city.wholeCity = WholeCityImage(true);
    WriteGroundedCity(folder, city, TrafficWorldPoints());
}

std::vector<citykit::StepChunk> MiniCity::HarbourCityChunks() { return {{"GWTR", citykit::Harbour::Description(), 5}}; }

std::map<int, citykit::StepChunk> MiniCity::HarbourCellChunks() {
    std::map<int, citykit::StepChunk> water;
    for (const auto& [x, z] : citykit::Harbour::Cells())
        water[citykit::Harbour::StreamedCell(x, z, kStreamSide)] = {"GWRD", citykit::Harbour::Cell(x, z)};
    return water;
}
