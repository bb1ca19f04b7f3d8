#pragma once
// The test city's street grid, the city the whole game's data folder carries (GameDataWriter):
// the east-west streets z 0 (MiniCity's road, the mission's start on it) and z kSouthZ cross the
// north-south streets x kWestX and kEastX at four signalled crossings A (kWestX, 0),
// B (kEastX, 0), C (kWestX, kSouthZ) and D (kEastX, kSouthZ). Every street is two-way (lanes
// kLaneLateral right of its centre line each way) but the blocks C to D (eastbound) and D to B
// (northbound), which are one-way with two lanes side by side. Lanes stop kStopLine short of a
// crossing's centre; from there a connection leads to each arm that has a lane leaving (right
// turns from the right-hand lane, left turns from the left-hand one, straight on lane by lane).
// The streets' far ends turn round onto the other direction. Crossing k's signal is signal k,
// with phases {go, stop}: the east-west arms on phase kEastWestPhase, north-south kNorthSouthPhase.
// A lamp stands at the kerb beside every stop line, kLampAside right of the lane, on its arm's
// phase; its three models (kLampModel + 0 stop, + 1 changing, + 2 go) are in no package the
// city loads, so nothing is drawn for them.
// Every street carries pavements (kind-1 lanes) MiniCity::kPavementLateral either side. The car
// park, east of B south of the main street, is an aisle with two rows of parking places
// (kind-2 lanes, kBayLateral either side), where the kerb-parked traffic category stands its
// cars. The city's ground reaches kGroundSouth, past the south arms' ends, and the country
// round it on to the terrain's edge. East of the ground lies the harbour (citykit::Harbour), its
// quay at x 320; the main street runs on over its causeway to kMainStreetEnd, farther than the
// police's spawn circle about the player reaches.
#include <cstdint>
#include <vector>

#include "kit/KitTextures.h"
#include "kit/city/CityWriters.h"
#include "kit/city/LevelStepWriters.h"
#include "kit/city/SectorWriters.h"
#include "kit/city/WaterWriters.h"

class TempFolder;

struct MiniCityGrid {
    static constexpr float kWestX = -20.0f, kEastX = 120.0f, kSouthZ = -48.0f;
    static constexpr int kCrossings = 4;
    static constexpr float kCrossingX[kCrossings] = {kWestX, kEastX, kWestX, kEastX};
    static constexpr float kCrossingZ[kCrossings] = {0.0f, 0.0f, kSouthZ, kSouthZ};
    static constexpr uint8_t kEastWestPhase = 0, kNorthSouthPhase = 1;
    static constexpr float kStopLine = 10.0f;
    static constexpr float kLampAside = 4.0f;
    static constexpr uint16_t kLampModel = 0xFC00;  // container 63, models 0-2
    static constexpr uint32_t kLamps = 14;
    static constexpr float kLaneLateral = 2.0f;
    // The streets' far ends: west x kWestEnd, east x kEastEnd, north z kNorthEnd, south z kSouthEnd.
    static constexpr float kWestEnd = -60.0f, kEastEnd = 300.0f, kNorthEnd = 60.0f, kSouthEnd = -120.0f;
    static constexpr float kGroundSouth = -128.0f;
    static constexpr float kMainStreetEnd = citykit::Harbour::kCausewayRoadEnd;
    // Sections: the streets' blocks, west to east and north to south, then the car park.
    static constexpr uint32_t kOneWayEast = 4;   // C to D
    static constexpr uint32_t kOneWayNorth = 10;  // D to B
    static constexpr uint32_t kCarPark = 12;
    static constexpr float kCarParkX0 = 135.0f, kCarParkX1 = 195.0f, kCarParkZ = -24.0f;
    static constexpr float kBayLateral = 4.0f;

    static citykit::Bytes Roads();
    // MiniCity's terrain block made flat ground at y 0 (its ramp, kerb, deck and hole, which
    // nothing here draws, left out) and carried south to kGroundSouth (GroundSouth), widened
    // east by the harbour's causeway and its bed, and set into the
    // country round it: cells of kCountryCell over kCountryHalf either way of the origin, flat
    // ground at y 0 but for the harbour's bed under its water. The country reaches
    // farther than a car gets in minutes of full throttle: nothing a player reaches lets him
    // fall below the world: its edge is walled (EdgeWallSections).
    static constexpr float kCountryCell = 64.0f, kCountryHalf = 4096.0f;
    // The country's edge: along each side a turn-back wall, a static collision box of part type
    // kTurnBackPart (the whole-city image's static-geometry slot kEdgeWallSlot, SectorChunks) from
    // kEdgeWallHalfHeight below y 0 to as far above, its inner face on the edge, each side's
    // length. A car that meets one is set back and turned round by the world's pair filter; a
    // walker stops at it. The walls are a sector of their own (key kEdgeWallKey) that the
    // mission carries: the scene ("SCND", an empty root over the country: nothing draws them),
    // the collision list ("JNR!", the four walls in its root) and the instances ("GEBI", west,
    // east, south, north; handle kEdgeWallHandle, a model in no package), which the level keeps
    // on from its start; the streamed cells' sectors are off once the player is a cell past the
    // grid, the whole-city image carries no collision list.
    static constexpr int32_t kEdgeWallSlot = 2, kEdgeWallKey = 99;
    static constexpr uint8_t kTurnBackPart = 27;
    static constexpr float kEdgeWallHalfThickness = 2.0f, kEdgeWallHalfHeight = 60.0f;
    static std::vector<citykit::StepChunk> EdgeWallSections();
    static citykit::ThdDesc Terrain();
    // The harbour's slipway, north of the causeway: from the quay's top at its edge (x
    // citykit::Harbour::kQuayX) the ground falls kSlipwayFall a unit out to the bed at
    // kSlipwayEndX, over z kSlipwayZ. A swimmer over it finds ground near enough under the water
    // to stand on and walks up out of the sea; a car drives down it into the water. The city's
    // sector draws it (model 7, kSlipwayHandle) with the ground's texture.
    static constexpr float kSlipwayFall = 0.5f, kSlipwayEndX = citykit::Harbour::kQuayX + 40.0f;
    static constexpr float kSlipwayZ[2] = {16.0f, 48.0f};
    static citykit::ThdDesc GroundSouth();
    // MiniCity's world points with the traffic attractor points (one of each spawn type) in the
    // blocks north of the main street, 55 to 90 from the mission's start.
    static std::vector<std::vector<citykit::AtrdStoredPoint>> WorldPoints();
    // Where the attractor point of each spawn type (MiniCity::kAttractorTypes' order) stands.
    static constexpr float kAttractorAt[7][2] = {{75, 50}, {90, 45}, {104, 45}, {104, 30}, {-5, 20}, {-5, 45}, {30, 50}};
    // MiniCity::WriteTrafficCity with this city's roads, ground and points in its streamed container,
    // the city's drawn sector (SectorChunks) in its whole-city image and the country's
    // (CountryChunks) in each streamed cell's.
    static void Write(const TempFolder& folder);

    // What the world draws: the city's ground, building and causeway in one exterior sector of
    // the whole-city image (key kSectorKey), and the country round them in the streamed cells
    // (CountryChunks), all instances of the city's render package (container kCityContainer).
    // The city's sector: one scene root cell of kCityRootSize over the city and the causeway,
    // holding the ground (model 0, kGroundHandle), a flat rectangle at y 0 over x
    // kWestEnd-kGroundEast and z kGroundSouth-kNorthEnd, MiniCity's building (model 1,
    // kBuildingHandle), an 8-unit box standing at kBuildingAt, and the causeway (model 3,
    // kCausewayHandle), flat at y 0 over the terrain's causeway rows (citykit::Harbour) from the
    // quay to its end with the shores' sides, and the slipway (model 7). The ground, the
    // country, the causeway, the slipway and the shores draw with the ground's texture;
    // the building and the sea each with one of its own colour (kit colours, neither black nor
    // white). Every model is drawn from either side over a vertex count of its own (k...DrawVertices),
    // so that its draws can be told apart.
    static constexpr int32_t kCityContainer = 12;
    static constexpr int32_t kSectorKey = 7;
    static constexpr uint16_t kGroundHandle = uint16_t(kCityContainer << 10 | 0);
    static constexpr uint16_t kBuildingHandle = uint16_t(kCityContainer << 10 | 1);
    static constexpr uint16_t kEdgeWallHandle = uint16_t(kCityContainer << 10 | 15);
    static constexpr uint16_t kSlipwayHandle = uint16_t(kCityContainer << 10 | 7);
    static constexpr uint32_t kSlipwayDrawVertices = 11;
    static constexpr float kGroundEast = 320.0f;
    static constexpr float kCityRootSize = 2048.0f;
    static constexpr float kBuildingAt[2] = {100.0f, 20.0f};
    static constexpr float kBuildingSize = 8.0f;
    // The ground: kGroundCellsX x kGroundCellsZ cells of four vertices each (a plain technique
    // fogs by vertex, so the ground darkens with distance cell by cell, not as one flat colour).
    static constexpr uint32_t kGroundCellsX = 20, kGroundCellsZ = 10;
    static constexpr uint32_t kGroundDrawVertices = kGroundCellsX * kGroundCellsZ * 4, kBuildingDrawVertices = 23;
    // The sea: kSeaCells x kSeaCells cells of four vertices each.
    static constexpr uint32_t kSeaCells = 40, kSeaDrawVertices = kSeaCells * kSeaCells * 4;
    // The causeway: cells of kCausewayCell along it, one across. Its model holds the shores'
    // sides too: upright faces from the land's edge down to the harbour's bed wherever land
    // meets the water: the quay (but where the causeway and the slipway leave it), the
    // causeway's sides and its end, the slipway's sides (from its slope down to the bed) and the
    // water's north, south and east shores, in pieces at most kShorePiece long (fogged by vertex).
    // (The package's vertex buffers, one a model, are as many as a package may hold.)
    static constexpr uint16_t kCausewayHandle = uint16_t(kCityContainer << 10 | 3);
    static constexpr float kCausewayCell = 2.0f * citykit::Harbour::kCausewayHalfWidth;
    static constexpr float kShorePiece = 32.0f;
    static constexpr uint32_t kCausewayDrawVertices = 680;

    // The country: the square kCountryHalf either way of the origin (the terrain's) in blocks of
    // kCountryBlock from its corner, each of cells of kCountryQuad (fogged by vertex, as the
    // ground), flat ground kCountryBelow under y 0, so that the city's ground and the causeway,
    // drawn over it, hide it. A block is model 4 but for the four the harbour's water reaches
    // into: there the sea covers the water and the block's land round it is drawn in pieces, one
    // model a size: west of the quay (model 5), east of the water (model 6), and the strips north
    // and south of it in the quay's column (model 8) and the next (model 9). Each piece is placed
    // at its centre. Each block belongs to the streamed cell holding its centre (past
    // the grid's edge, its edge cell: MiniCity::StreamedCellAt), and each cell's blocks make one
    // exterior sector (key kCountryKey + the cell's index) whose scene quadtree, rooted over the
    // whole country, holds each block in the node of its own size: the world's level of detail
    // passes over a block's node once it lies out past the fog.
    static constexpr float kCountryBlock = 512.0f, kCountryQuad = 32.0f, kCountryBelow = 0.05f;
    static constexpr int32_t kCountryKey = 100;
    static constexpr int kCountryBlockLevel = 4;  // kCountryHalf * 2 / kCountryBlock = 2^4
    // Where the column of blocks the quay runs through begins (x).
    static constexpr float kQuayColumnX =
        -kCountryHalf + kCountryBlock * float(int((citykit::Harbour::kQuayX + kCountryHalf) / kCountryBlock));
    static constexpr uint16_t kCountryHandle = uint16_t(kCityContainer << 10 | 4);
    // The land pieces round the water: each one's handle and size (x, z).
    struct LandPiece {
        uint16_t handle;
        float sizeX, sizeZ;
    };
    static constexpr float kEastShoreWidth = kQuayColumnX + 2.0f * kCountryBlock - citykit::Harbour::kWaterEast;
    static constexpr LandPiece kLandPieces[] = {
        {uint16_t(kCityContainer << 10 | 5), citykit::Harbour::kQuayX - kQuayColumnX, kCountryBlock},
        {uint16_t(kCityContainer << 10 | 6), kEastShoreWidth, kCountryBlock},
        {uint16_t(kCityContainer << 10 | 8), kQuayColumnX + kCountryBlock - citykit::Harbour::kQuayX,
         kCountryBlock - citykit::Harbour::kReach},
        {uint16_t(kCityContainer << 10 | 9), citykit::Harbour::kWaterEast - kQuayColumnX - kCountryBlock,
         kCountryBlock - citykit::Harbour::kReach},
    };
    static_assert(citykit::Harbour::kWaterEast > kQuayColumnX + kCountryBlock && kEastShoreWidth > 0.0f &&
                  citykit::Harbour::kReach < kCountryBlock && 2.0f * citykit::Harbour::kReach > kCountryBlock);
    static_assert(kCountryHalf * 2.0f == kCountryBlock * float(1 << kCountryBlockLevel));
    // The blocks of streamed cell `cell` (MiniCity::kStreamSide's grid), each placed at its
    // centre, and its sector's scene ("SCND") and instances ("GEBI").
    static std::vector<citykit::InstanceDesc> CountryBlocks(int cell);
    static std::vector<citykit::StepChunk> CountryChunks(int cell);

    static constexpr uint32_t kGroundColourIndex = 225, kBuildingColourIndex = 407;
    static constexpr uint32_t kGroundColour = testkit::PaletteColour(kGroundColourIndex) & 0xFFFFFFu;
    static constexpr uint32_t kBuildingColour = testkit::PaletteColour(kBuildingColourIndex) & 0xFFFFFFu;
    static_assert(kGroundColour == testkit::kGroundReserved.colour && kBuildingColour == testkit::kBuildingReserved.colour);
    // The sea's colour (model 2, citykit::Harbour::kSeaModel): the harbour's water models draw it.
    static constexpr uint32_t kSeaColour = testkit::kSeaReserved.colour;
    static citykit::Bytes CityRenderPackage();
    // The package ("MDPC"), the city's scene quadtree ("SCND"), its instances ("GEBI") and the
    // edge walls' collision geometry ("GEPM").
    static std::vector<citykit::StepChunk> SectorChunks();
};
