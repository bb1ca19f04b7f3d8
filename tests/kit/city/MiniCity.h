#pragma once
// MiniCity: a small synthetic city for world, vehicle, dynamics and game tests. Miami by day
// (city 1), mission 1, mood 5:
//   - terrain: one THD block of 48 x 16 cells of 8 units from (-64, -64): flat ground (y 0,
//     surface 1) with, in the row z 32..40, a ramp (x 0..16 rising 0 -> 4), a kerb cell (x 16..24,
//     road below x 20, kerb 0.18 above), a two-level bridge cell (x 32..40, ground 0 and deck 6)
//     and a hole (x 48..56, no ground);
//   - a box building at (100, 0, 20): static geometry "GEPM" (slot 1, an 8-unit box), collision
//     "JNR!" and instance "GEBI" sections, collision sub-table "GEPD" 7;
//   - a navigation tile "GEBR" over the whole terrain (NavTile);
//   - the road along +x from the origin to x 300 ("GERD"), crossed at x 150 by a road over
//     |z| <= 60 at a signalled crossing (Roads);
//   - a mood file, a mission starting on the road at (50, 0) and a vehicle bank with records
//     for models 2 and 10.
// The city container holds one image per load class: chunk i is the image of class i.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kit/KitTextures.h"
#include "kit/city/CityWriters.h"
#include "kit/city/LevelStepWriters.h"
#include "kit/city/SectionWriters.h"
#include "kit/city/StreamWriters.h"
#include "script/kit/LeldWriter.h"

class TempFolder;

struct MiniCity {
    static constexpr int kMission = 1;
    static constexpr int kCityId = 1;
    static constexpr int kMood = 5;
    static constexpr int kBuildingSlot = 1;
    static constexpr int kSubTableId = 7;
    static constexpr float kStartX = 50.0f;
    static constexpr float kStartZ = 0.0f;
    static constexpr float kKerbHeight = 0.18f;
    static constexpr float kDeckHeight = 6.0f;
    // Points (x, z) of the features.
    static constexpr float kRampX = 12.0f, kRampZ = 36.0f;  // ground 3 there
    static constexpr float kRoadX = 18.0f, kKerbX = 22.0f, kKerbZ = 36.0f;
    static constexpr float kBridgeX = 36.0f, kBridgeZ = 36.0f;
    static constexpr float kHoleX = 52.0f, kHoleZ = 36.0f;

    // The navigation tile ("GEBR") over the terrain: tile id 7 from (-80, -240), every cell code 2
    // but code 0 (closed) under the building and the hole.
    static constexpr int32_t kNavTileId = 7;
    static constexpr float kNavMinX = -80.0f, kNavMinZ = -240.0f;
    static citykit::Bytes NavTile();
    static citykit::ThdDesc Terrain();
    // The mission file: its "EMMS" record and an "EM__" holding one node and an empty "EMOB".
    static citykit::Bytes MissionFile();
    static citykit::Bytes MissionSection();
    // The mission's logic: node 0 relays to a one-tick delay (which starts node 4), a counter
    // action setting counter 0 and a timer command (count down, shown); node 4 adds to counter 0.
    static testkit::LeldWriter MissionLogic();
    static constexpr int16_t kLogicCounterStart = 5;
    static constexpr int16_t kLogicCounterSet = 10;
    static constexpr int16_t kLogicCounterAdd = 7;
    static citykit::Bytes MoodFile();
    static citykit::Bytes Bank();
    // The whole-city image (load class 0): the roads (Roads(pavements)) and the building.
    static citykit::Bytes WholeCityImage(bool pavements);
    // The same with the given road network ("AIEX" block) in its "GERD" chunk and further chunks
    // after the city's own.
    static citykit::Bytes WholeCityImage(const citykit::Bytes& roads, const std::vector<citykit::StepChunk>& extra = {});
    // The nested image of one load class (0-3).
    static citykit::Bytes ClassImage(int loadClass);
    // The streamed city container: chunk i is ClassImage(i).
    static citykit::Bytes Container();
    // Writes every file under the names the level set-up builds for mission 1.
    static void Write(const TempFolder& folder);

    // The streamed form of the city: a 4 x 4 grid in two super-regions (west 1, east 2), the
    // whole-city chunk holding ClassImage(0), one interior with its companion, the render
    // package files and a model package of models 2, 10 and 27 (whose chunk also carries
    // the records of models 28 and 29).
    static constexpr int kStreamSide = 4;
    static constexpr float kInteriorX = 300.0f, kInteriorZ = -200.0f;
    static citykit::StreamCityDesc StreamedCity();
    static citykit::Bytes SuperRegionPackages();
    static citykit::Bytes InteriorPackages();
    static citykit::Bytes Models();
    // Write, then the streamed container over the level's container name, with the ".pcs"
    // files beside it and the model package.
    static void WriteStreamed(const TempFolder& folder);

    // The drivable car: KitCarRecords::Symmetric4 of model code 3, its door node (kind 1) keyed
    // 31 (the driver's door), seat nodes (3, 10) at (0.4, 0.5, 0.2) and (3, 11) at (-0.4, 0.5, 0.2).
    static constexpr int32_t kCarModel = 3;
    static citykit::Bytes CarRecord();
    // The chase camera's marker (3, 17) every drivable car's record carries: the player's camera
    // follows whichever car he drives close behind, where it draws its nearest detail (list 0).
    static constexpr float kChaseMarker[3] = {0.0f, 2.0f, -6.0f};
    // The in-car camera's markers every drivable car's record carries: (3, 23) ahead of the
    // bonnet looking forward, (3, 16) behind the boot looking back.
    static constexpr float kBonnetMarker[3] = {0.0f, 1.2f, 2.6f};
    static constexpr float kBootMarker[3] = {0.0f, 1.2f, -2.6f};
    // The model package of Models() with the car's model chunk (a "UPVH" of CarRecord) after
    // them, then one "MDPC" package per model (the car's is CarRenderPackage).
    static citykit::Bytes ModelsWithCar();
    // The car's render package: models 0 and 1 (the record's root node draws model 1, handle
    // 0x0401), each a 2 x 1.5 rectangle drawn over kCarDrawVertices vertices, so that its draws
    // can be told apart.
    static constexpr uint32_t kCarDrawVertices = 6;
    static citykit::Bytes CarRenderPackage();
    // The same registered under the container a record's own handles name (a level step loads
    // its records unkeyed: the handle 0x0401 names container 1).
    static citykit::Bytes CarRenderPackage(int32_t container);
    // The sky dome's render package (container 52, model 0, the handle the scene draws the sky
    // with): a box kSkyHalfSize out on each side of the eye, drawn over kSkyDrawVertices
    // vertices: past the mood's fog end, so it takes the fog's colour whichever way the mood's
    // light basis turns it, and within the far plane.
    static constexpr uint32_t kSkyDrawVertices = 26;
    static constexpr float kSkyHalfSize = 2500.0f;
    static citykit::Bytes SkyRenderPackage();
    // The colours of the car's and the sky dome's one texture: each its own, neither black nor
    // white, so that a draw sampling no texture shows in the picture.
    static constexpr uint32_t kCarColour = testkit::kCarReserved.colour;
    // The mood's fog colour (MoodFile names none: the mood's default 0.5, 0.5, 0.6), which the
    // sky box past the fog's end takes.
    static constexpr uint32_t kFogColour = 0x7F7F99;
    // The HUD's render package (container 60, the HUD's texture ids 0x3C0000 up): no model, the
    // four textures the HUD draws with: the layout's images (0), the radar and map frame (1),
    // the side and edge flashes (2, 3), each a colour of its own.
    static constexpr int32_t kHudContainer = 60;
    static constexpr uint32_t kHudTextureColours[4] = {
        testkit::KitColour(testkit::kHudKitColours) & 0xFFFFFFu, testkit::KitColour(testkit::kHudKitColours + 1) & 0xFFFFFFu,
        testkit::KitColour(testkit::kHudKitColours + 2) & 0xFFFFFFu, testkit::KitColour(testkit::kHudKitColours + 3) & 0xFFFFFFu};
    static citykit::Bytes HudRenderPackage();
    // The effect textures ("sfx\sfx.pmu": container kEffectContainer, texture ids 0x1F0000 + n for
    // n below kEffectTextures): the particles', the light pools', flares', rings' and beams', the
    // tracers', the skid marks', the ground shadows' and the water's (shore waves, surface,
    // backdrop), each the colour EffectColour(n), the lights' materials additive, the others'
    // translucent; a package of no models.
    static constexpr int32_t kEffectContainer = 0x1F;
    static constexpr uint32_t kEffectTextures = 0x27;
    // The effects judged by their colour take the reserved ones: the skid marks', the beams' and
    // the flares'.
    static constexpr uint32_t kSkidMarkTexture = 0x0D, kBeamTexture = 0x12, kFlareTexture = 0x01;
    // The smoke's and the explosions' puffs, the water's spray (wheels and wakes in water, splashes),
    // and the street lights' ground pools.
    static constexpr uint32_t kSmokeTexture = 0x00, kSprayTexture = 0x03, kPoolTexture = 0x11;
    static constexpr uint32_t EffectColour(uint32_t n) {
        return n == kSkidMarkTexture ? testkit::kSkidMarkReserved.colour
               : n == kBeamTexture   ? testkit::kBeamReserved.colour
               : n == kFlareTexture  ? testkit::kFlareReserved.colour
                                     : testkit::KitColour(testkit::kEffectKitColours + n) & 0xFFFFFFu;
    }
    static citykit::Bytes EffectRenderPackage();
    // The HUD marker set (container kMarkerContainer, texture ids 0x2C0000 + n, kept loaded by the
    // white flash's "OVERLAYS\WHITE.GFX"): the flat sprites 0-2, the AI marker (3), the pointer
    // (4) and the radar's pulse (5, blended by its sprite's alpha, the others plain);
    // MarkerColour(n) for n of 3 up.
    static constexpr int32_t kMarkerContainer = 44;
    static constexpr uint32_t kMarkerTextures = 6, kPulseMarker = 5;
    static constexpr uint32_t MarkerColour(uint32_t n) { return testkit::KitColour(testkit::kMarkerKitColours + n) & 0xFFFFFFu; }
    static constexpr uint32_t kSkyColour = testkit::KitColour(testkit::kSkyKitColour) & 0xFFFFFFu;
    // "SOUNDS\MIAMI.VSB": the car's vehicle sound description (key 3, no sounds) and no banks;
    // with drivableTraffic also those of the traffic models 2 and 10.
    static std::string CarSounds(bool drivableTraffic = false);
    // "SOUNDS\GAMEDATA.DAT": the level sound data with empty tables.
    static std::string LevelSoundData();
    // The world points around the start: street lights (group 11; kinds 1, 28, 32 and 33, 6
    // above the ground) along the street's south kerb, the two that cast a ground pool (1 and 28)
    // kPoolLightApart apart, and shadow casters (group 14; kinds 17, 18 and 29, 3 above it) south
    // of the street. All lie south of z 0, in the streamed cell that holds the start (a point on
    // a cell's north edge belongs to it), so that the cell the start loads first carries them
    // all; WorldPoints is one "ATRD" section (version 6) over the whole city.
    static constexpr int kStreetLights = 4;
    static constexpr int kPoolLights = 2;
    static constexpr int kShadowCasters = 3;
    static constexpr float kPoolLightApart = 30.0f;
    static citykit::Bytes WorldPoints();
    // Their groups (20), to which a city adds its own points.
    using PointGroups = std::vector<std::vector<citykit::AtrdStoredPoint>>;
    static PointGroups WorldPointGroups();
    // The streamed cell of a grid of side cells of 480 centred on the origin (rows from +z) that
    // holds (x, z), as the stream finds the cell round a place: a point on the line between two
    // cells lies in the one east of it or south of it; a point past the grid, in its edge cell.
    static int StreamedCellAt(float x, float z, int side);
    // The points of groups that lie in that cell, as one "ATRD" section over the cell: each point
    // written into one cell image only.
    static citykit::Bytes CellWorldPoints(int cell, int side, const PointGroups& groups);
    // Writes city as the level's streamed container with terrain, the cell's own points
    // (CellWorldPoints) and navigation tile (CellNavTile over terrain) in every cell image, and
    // cellExtras' chunk in the cell image of its index, then cellChunks' chunks there.
    static void WriteGrounded(const TempFolder& folder, citykit::StreamCityDesc city, const PointGroups& points,
                              const citykit::ThdDesc& terrain, const std::map<int, citykit::StepChunk>& cellExtras = {},
                              const std::map<int, std::vector<citykit::StepChunk>>& cellChunks = {});
    // The navigation tile ("GEBR") of streamed cell `cell` of a grid of side cells of 480 (rows
    // from +z, the tile id the cell's index, as the grid counts its tiles): code kNavOpen on
    // ground above the water line, 0 (closed) over water, where there is no ground and on the
    // building (kBuildingX, kBuildingZ).
    static constexpr uint8_t kNavOpen = 2;
    static constexpr float kBuildingX = 100.0f, kBuildingZ = 20.0f, kBuildingHalf = 4.0f;
    static citykit::Bytes CellNavTile(int cell, int side, const std::function<float(float, float)>& groundAt);
    // WriteStreamed with the terrain block in every streamed cell image (ground a streamed-in car
    // drives on) and the world points each in its own cell's, then ModelsWithCar as the model package and the two
    // sound files.
    static void WriteDrivable(const TempFolder& folder);

    // Ambient traffic's roads: four arms from the crossing at (kCrossingX, 0), arm a (0 east to
    // x 300, 1 north, 2 west to x 0, 3 south, the north and south ones kCrossingArm long) is
    // curve and section a from 10 out, its outbound lane 2a (forward, lateral -2) turning at the
    // far end into its inbound lane 2a + 1 (lateral +2), which connects at the crossing to the
    // outbound lane of each other arm (connection 3a + k to arm a + k). Signal 0 (phases go,
    // stop, changing) holds the east-west arms on phase 0 and the north-south ones on phase 1.
    // The east and west arms list two kerb lanes (kind 2, lateral -4 and +4), which parked cars
    // take 1-1.5 further out.
    static constexpr float kCrossingX = 150.0f;
    static constexpr float kCrossingArm = 60.0f;
    static constexpr uint32_t kKerbLanes = 4;
    static citykit::Bytes Roads();
    // With pavements: every arm also lists two kind-1 lanes (pavements), kPavementLateral either
    // side of its centre line, which ambient pedestrians walk.
    static constexpr float kPavementLateral = 7.0f;
    static citykit::Bytes Roads(bool pavements);
    // WorldPoints with the traffic attractor points (group 3): one of each spawn type (3, 23,
    // 24, 25, 26, 27, 31) beside the roads near the crossing, facing +x.
    static constexpr int kAttractorGroup = 3;
    static constexpr int kAttractorTypes[7] = {3, 23, 24, 25, 26, 27, 31};
    static PointGroups TrafficWorldPoints();
    // A drivable car model's record (the traffic's, the police's, the mission's):
    // KitCarRecords::Symmetric4 of the model with the seats of CarRecord (traffic's drivers sit at
    // node (3, 10)), two headlight nodes (kind 8, keyed by light type) at (+-kHeadlightX,
    // kHeadlightY, kHeadlightZ): 50 on the +x side, 51 on -x, the chase marker (kChaseMarker) and the
    // in-car camera's (kBonnetMarker, kBootMarker).
    static citykit::Bytes TrafficCarRecord(int32_t model);
    static constexpr uint16_t kHeadlightRight = 50, kHeadlightLeft = 51;
    static constexpr float kHeadlightX = 0.7f, kHeadlightY = 0.5f, kHeadlightZ = 2.1f;
    // ModelsWithCar with models 2 and 10 drivable (TrafficCarRecord) and drawn (CarRenderPackage)
    // when drivableTraffic.
    static citykit::Bytes ModelsWithCar(bool drivableTraffic);
    // WriteDrivable with TrafficWorldPoints in the streamed cell images, drivable traffic
    // models 2 and 10 (the Miami traffic table's first ones, which the model rotation brings in)
    // and their sound descriptions: a city where ambient traffic fills its categories. WriteDrivable alone leaves those models bodiless,
    // so that its other users drive on empty roads.
    static void WriteTrafficCity(const TempFolder& folder);
    // WriteTrafficCity with Roads(true) in the whole-city image: pedestrians walk its pavements.
    static void WriteWalkedCity(const TempFolder& folder);
    // The harbour east of the ground (citykit::Harbour): its water description for the
    // whole-city image, and its water codes for the streamed cells under it, by cell index.
    static std::vector<citykit::StepChunk> HarbourCityChunks();
    static std::map<int, citykit::StepChunk> HarbourCellChunks();
};

class LevelSetup;
// The level's separate files, as the level load sequencer reads them (kit/city/LevelStepWriters).
struct MiniCityLevelFiles {
    static constexpr int32_t kModelA = 5;
    static constexpr int32_t kModelB = 6;
    static constexpr uint16_t kGunsSubTableId = 9;
    // The characters' models: the player's (male skeleton) and a pedestrian's (female).
    static constexpr uint32_t kPlayerModel = 0xBA125961u;
    static constexpr uint32_t kPedestrianModel = 0xE52A26EAu;
    // Writes the eight step files under the names level (mission selected) builds, the sky dome
    // file under skyName, and the mission's ".mpc" with its "EM__" section; withGuns false
    // leaves "Guns\Guns.Cpr" out. withCharacters puts the real character models (kPlayerModel,
    // kPedestrianModel) and the kit rig's skeletons into the mission ".dam" step in place of
    // its placeholder "UPXD" and "UPCB" chunks.
    static void Write(const TempFolder& folder, LevelSetup& level, const char* skyName, bool withGuns = true,
                      bool withCharacters = false);
    // A third character model for ambient pedestrians: the first of Miami's pedestrian table whose
    // flags carry the pedestrian flag (0x10), on the female skeleton.
    static uint32_t AmbientPedestrianModel();
    // Mission 1's step files under the names the level set-up builds for it (Miami by day), with
    // the guns, the real character models (kPlayerModel, kPedestrianModel and
    // AmbientPedestrianModel), the skeletons, the characters' render package
    // (citykit::CharacterRenderPackage at the kit rig's draw ids) and the held weapons'
    // (citykit::HeldWeaponRenderPackage, in the guns' file), for a data folder written before
    // any run: vehicleSet is the mission's vehicle set ("UPVH" and "MDPC" chunks of its
    // models) and missionSection the ".mpc"'s "EM__" section.
    static void WriteMissionOne(const TempFolder& folder, const char* skyName,
                                const std::vector<citykit::StepChunk>& vehicleSet,
                                const citykit::Bytes& missionSection);
    // The animation files the level's animation system reads when the level bootstrap starts
    // (so before Write): the kit rig's skeleton macros and blend macros, a lookup of the male
    // skeleton's walks, jumps and landings and its sedan actions (getting in and out, driving)
    // and the female's idle and walk, and the city's bank of bind-pose clips for them whose
    // walks, jogs and runs move their root.
    // The male skeleton's weapon actions too: the draw's and the holster's halves, the reload,
    // the shot (an aiming entry, kShootClip, with its gun-aim corners) and, airborne with the
    // pistol's carry, the landings (kArmedRunLandClip, kArmedSpotLandClip).
    // Every clip's root stands kRootHeight above the feet; actions last kActionTicks (in the
    // bank's 1/256 time units).
    static void WriteAnimations(const TempFolder& folder);
    static constexpr const char* kShootClip = "MC_SHOOT";
    static constexpr const char* kArmedRunLandClip = "MC_GUN_RUN_LAND";
    static constexpr const char* kArmedSpotLandClip = "MC_GUN_SPOT_LAND";
    static constexpr float kRootHeight = 1.0f;
    static constexpr uint16_t kActionTicks = 24;
    // The sky dome file holding MiniCity::SkyRenderPackage instead of Write's placeholder
    // package (whose first byte, 3, tells the step apart in the sequencer's tests).
    static void WriteDrawableSky(const TempFolder& folder, const char* skyName);
    // "OVERLAYS\OVERLAYS.GFX" holding MiniCity::HudRenderPackage instead of the placeholder.
    static void WriteDrawableHud(const TempFolder& folder);
};
