/*
 * Builds the files a level loads in steps and writes them into a test folder. Tagged chunks are
 * packed into an image, the image becomes a chunk of a streamed container, and the container's
 * bytes go to the path the game would ask for. The two mission writers differ in where the names
 * come from and in how much can be drawn, and both hand over to one routine that writes the whole
 * set. The drawable sky and HUD writers target paths that routine also fills, so they have to run
 * after it to take effect. The animation bank and its lookup text are written separately.
 */
#include "kit/city/LevelStepWriters.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "animation/AttachPoint.h"
#include "animation/kit/Ab3Writer.h"
#include "animation/kit/CornerClips.h"
#include "animation/kit/KitRig.h"
#include "animation/kit/TextWriters.h"
#include "animation/kit/UpcbWriter.h"
#include "characters/CharacterModelTable.h"
#include "kit/ChunkWriter.h"
#include "kit/TempFolder.h"
#include "kit/city/CharacterWriters.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "kit/city/WaterWriters.h"
#include "kit/city/StreamWriters.h"
#include "render/RenderPackageFormat.h"
#include "render/kit/PackageKit.h"
#include "world/LevelSetup.h"

namespace citykit {

// Two layers: the chunks form an inner image, and that image is the single "LVLS" chunk of the
// outer streamed container. An empty list still gives a file, with an image that holds no chunks.
Bytes LevelStepFile(const std::vector<StepChunk>& inner) {
    testkit::ChunkWriter image;
    for (const StepChunk& c : inner) image.Add(c.tag, c.bytes, c.version, {}, 4);
    testkit::ChunkWriter file;
    file.Add("LVLS", image.BuildImageV3(), 0, {}, 4);
    return file.BuildStreamed();
}

std::vector<StepChunk> StepChunks(int step, std::vector<StepChunk> extra) {
    std::vector<StepChunk> chunks;
    // The placeholder is 48 bytes of the step number and keeps version 0, while the real packages
    // in this file carry kMdpcVersion; that tells the two apart under the same tag.
    chunks.push_back({"MDPC", Bytes(48, uint8_t(step))});
    // The list was taken by value, so moving from it leaves a caller's own vector untouched unless
    // the caller moved it in.
    for (auto& e : extra) chunks.push_back(std::move(e));
    return chunks;
}

// The order of the two Add calls fixes the chunk numbers. The image holds the mission section
// alone, with no numbered placeholder, so this file does not show up as a step of its own.
Bytes LevelMissionFile(const Bytes& emms, const Bytes& missionSection) {
    testkit::ChunkWriter image;
    image.Add("EM__", missionSection, 0, {}, 4);
    testkit::ChunkWriter file;
    file.Add("MSCR", image.BuildImageV3(), 0, {}, 4);
    file.Add("EMMS", emms);
    return file.BuildStreamed();
}

// Fills the same four fields as MiniCity::MissionFile; a change to the start, city or mood
// handling belongs in both.
Bytes MiniCityMissionFile(const Bytes& missionSection) {
    MissionDesc m;
    m.startX = MiniCity::kStartX;
    m.startZ = MiniCity::kStartZ;
    m.cityId = MiniCity::kCityId;
    m.mood = MiniCity::kMood;
    return LevelMissionFile(EmmsRecord(m), missionSection);
}

// Changes only the separators of a copy, so "OVERLAYS\Miami.MAP" becomes "OVERLAYS/Miami.MAP".
// Letter case is kept, which matters on a case-sensitive file system. The argument must not be
// null.
std::string FolderPath(const char* gamePath) {
    std::string path(gamePath);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

namespace {
// A flat polygon at height y facing up, drawn from both sides, corners (x, z) in radar units.
void AddFlat(std::vector<render_kit::LitVertex>& vertices, std::vector<uint16_t>& indices,
             const std::vector<std::array<float, 2>>& corners, float y) {
    // Taken before the corners are added, so that a second polygon in the same model points at its
    // own vertices: after one rectangle the base is 4.
    const auto base = uint16_t(vertices.size());
    for (const auto& [x, z] : corners) vertices.push_back({{x, y, z}, {0, 1, 0}, {0, 0}, {1, 0, 0, 1}});
    // A fan around corner 0, each triangle written once per winding: four corners give 0 1 2, 0 2
    // 1, 0 2 3 and 0 3 2. The corners must go round a convex outline. Adding 1 to k, rather than
    // taking 1 from the size, keeps an empty list from wrapping round.
    for (uint16_t k = 1; size_t(k) + 1 < corners.size(); ++k)
        for (uint16_t i : {uint16_t(0), k, uint16_t(k + 1), uint16_t(0), uint16_t(k + 1), k}) indices.push_back(uint16_t(base + i));
}
// A world rectangle (x0..x1, z0..z1) in radar units.
void AddWorldRect(std::vector<render_kit::LitVertex>& vertices, std::vector<uint16_t>& indices, float x0, float z0,
                  float x1, float z1, float y) {
    // World x 500 lands at -1 and world z 500 at +1. Negating x mirrors the outline and so turns
    // its winding, which does no harm because AddFlat writes both.
    constexpr float s = 0.002f;
    AddFlat(vertices, indices, {{-s * x0, s * z0}, {-s * x1, s * z0}, {-s * x1, s * z1}, {-s * x0, s * z1}}, y);
}
}  // namespace

// Fills ten vertex and index lists first, then turns each into a numbered model. Every list needs
// at least one vertex, since the bounds below start from the first; a new model number must
// therefore get geometry here too.
Bytes RadarMap::Package() {
    using Harbour = citykit::Harbour;
    std::vector<render_kit::LitVertex> models[kModels];
    std::vector<uint16_t> modelIndices[kModels];
    // The layers a little apart, so that the streets lie over the land and the land over the sea.
    AddWorldRect(models[kLand], modelIndices[kLand], MiniCityGrid::kWestEnd, MiniCityGrid::kGroundSouth,
                 MiniCityGrid::kGroundEast, MiniCityGrid::kNorthEnd, 0.005f);
    // A second rectangle in the land model, which then has 8 vertices and 24 indices and is still
    // drawn in one call.
    AddWorldRect(models[kLand], modelIndices[kLand], MiniCityGrid::kGroundEast, -Harbour::kCausewayHalfWidth,
                 Harbour::kCausewayEnd, Harbour::kCausewayHalfWidth, 0.005f);
    AddWorldRect(models[kStreets], modelIndices[kStreets], MiniCityGrid::kWestEnd, -4.0f, Harbour::kCausewayRoadEnd, 4.0f,
                 0.01f);
    // The north-south street, 8 world units wide like the east-west one, at the same height, so
    // the two merge at the crossing.
    AddWorldRect(models[kStreets], modelIndices[kStreets], MiniCity::kCrossingX - 4.0f, MiniCityGrid::kSouthEnd,
                 MiniCity::kCrossingX + 4.0f, MiniCityGrid::kNorthEnd, 0.01f);
    AddWorldRect(models[kSea], modelIndices[kSea], Harbour::kQuayX, -Harbour::kReach, Harbour::kWaterEast, Harbour::kReach, 0.0f);
    const float b = MiniCityGrid::kBuildingSize / 2.0f;
    AddWorldRect(models[3], modelIndices[3], MiniCityGrid::kBuildingAt[0] - b, MiniCityGrid::kBuildingAt[1] - b,
                 MiniCityGrid::kBuildingAt[0] + b, MiniCityGrid::kBuildingAt[1] + b, 0.015f);
    // Markers are sized in radar units directly: 0.12 across covers what 60 world units would on
    // the map.
    constexpr float h = kMarkerSide / 2.0f, y = kMarkerHeight;
    // Centred on their own origin instead of a place in the world. Number 7 is left out because
    // the arrow below takes it.
    for (uint32_t n : {4u, 5u, 6u, 8u, 9u}) AddFlat(models[n], modelIndices[n], {{-h, -h}, {h, -h}, {h, h}, {-h, h}}, y);
    // With a length of 0.2 the tip is at z 0.1 and the two tail corners at x -0.07 and 0.07, z
    // -0.1.
    AddFlat(models[kArrow], modelIndices[kArrow],
            {{0.0f, kArrowLength / 2.0f}, {-0.35f * kArrowLength, -kArrowLength / 2.0f}, {0.35f * kArrowLength, -kArrowLength / 2.0f}}, y);

    testkit::MdpcLayout layout;
    layout.container = kContainer;
    // One index list serves all models. The values need no shifting per model because each model
    // has its own vertex buffer and counts from 0 in it.
    std::vector<uint16_t> indices;
    std::vector<uint32_t> colours;
    for (uint16_t n = 0; n < kModels; ++n) {
        // Model n draws from vertex buffer n with texture n of the package.
        const testkit::MdpcDrawLayout draw{4, 0, 0, uint32_t(models[n].size()), uint32_t(indices.size()),
                                           uint32_t(modelIndices[n].size() / 3), n};
        testkit::MdpcModelLayout model;
        model.number = n;
        model.lists[0] = {testkit::MdpcPartLayout{{0xFFFD0000u + n}, {draw}}};
        model.masks[0] = 0x1F;
        for (int a = 0; a < 3; ++a) {
            // Starting from a real vertex keeps the origin out of the bounds when the model does
            // not reach it. The models are flat, so their lowest and highest y are equal.
            model.boundsMin[a] = models[n][0].position[a];
            model.boundsMax[a] = models[n][0].position[a];
            for (const render_kit::LitVertex& v : models[n]) {
                model.boundsMin[a] = std::min(model.boundsMin[a], v.position[a]);
                model.boundsMax[a] = std::max(model.boundsMax[a], v.position[a]);
            }
        }
        layout.models.push_back(model);
        testkit::MdpcDescriptorLayout descriptor;
        descriptor.stride = sizeof(render_kit::LitVertex);
        descriptor.vertices = render_kit::LitVertexBytes(models[n]);
        layout.descriptors.push_back(descriptor);
        // Has to follow the building of the draw, which takes the list's current size as its first
        // index: the land's 24 indices make the streets start at 24.
        indices.insert(indices.end(), modelIndices[n].begin(), modelIndices[n].end());
        // Model, descriptor and colour are each added once per turn, which is what lets the number
        // n name all three.
        colours.push_back(Colour(n));
    }
    layout.indices = render_kit::IndexBytes(indices);
    layout.textureBlock = render_kit::ColouredTextureBlock(colours);
    return testkit::WriteMdpc(layout).bytes;
}

}  // namespace citykit

using citykit::Bytes;

namespace {

// With ambient, a third model: MiniCityLevelFiles::AmbientPedestrianModel on the female skeleton.
Bytes CharacterModels(bool ambient) {
    animkit::UpxdWriter w;
    animkit::ModelDesc player;
    player.key = MiniCityLevelFiles::kPlayerModel;
    player.drawId = animkit::KitRig::kPlayerDrawId;
    player.skeletonIndex = 0;
    player.shadowId = animkit::KitRig::kPlayerShadowId;
    player.points.push_back({AttachPoint::kGunHand, animkit::KitRig::kGunHandBone, Mat44::Identity()});
    animkit::ModelDesc pedestrian;
    pedestrian.key = MiniCityLevelFiles::kPedestrianModel;
    pedestrian.drawId = animkit::KitRig::kPedDrawId;
    pedestrian.skeletonIndex = 1;
    w.Add(player).Add(pedestrian);
    // A hash of 0 means that no pedestrian model was found for the city, and the table then keeps
    // just two models.
    if (const uint32_t hash = ambient ? MiniCityLevelFiles::AmbientPedestrianModel() : 0) {
        // Copied from the pedestrian, so it shares that draw id and skeleton; only the key
        // differs, and the render package needs no extra model for it.
        animkit::ModelDesc walker = pedestrian;
        walker.key = hash;
        w.Add(walker);
    }
    return w.Build();
}

// A clip at the bind pose whose root stands kRootHeight above the feet and moves by `travel`
// (x sideways, z forwards) over the clip.
animkit::Ab3RecordDesc RootClip(const std::string& name, float travelX, float travelZ, uint16_t length) {
    // Adds a root track to a bind-pose clip. Without travel the track stays still; otherwise its
    // second position is replaced, so the root moves from the standing place to (travelX, h,
    // travelZ) at an unchanged height.
    animkit::Ab3RecordDesc r = animkit::BindPoseClip(name, 0.0f, length);
    r.flags = 0;
    const float h = MiniCityLevelFiles::kRootHeight;
    animkit::Ab3TrackDesc root = animkit::StillTrack("ROOTMOTION", Quat::Identity(), Vec4(0.0f, h, 0.0f, 1.0f), length);
    if (travelX != 0.0f || travelZ != 0.0f)
        root.positions[1] = animkit::EncodePosition(Vec4(travelX, h, travelZ, 1.0f));
    r.tracks.push_back(root);
    return r;
}

// One lookup action and the clip it plays. There is sideways travel only; the code that uses these
// rows passes 0 for the forward part.
struct MiniCityAction {
    const char* action;
    const char* clip;
    float travelX = 0.0f;  // the driver's door side is +x
};
// The male skeleton's actions on foot (the jumps and landings end a fall) and in the sedan
// (getting in and out, driving), each a clip of its own.
const MiniCityAction kFootActions[] = {
    {"eAct_Run_Jump", "MC_RUN_JUMP"},         {"eAct_Run_Land", "MC_RUN_LAND"},
    {"eAct_Run_Air", "MC_RUN_AIR"},           {"eAct_JumpOnSpot_Start", "MC_SPOT_START"},
    {"eAct_JumpShort_Start", "MC_SHORT_START"}, {"eAct_JumpOnSpot_Air", "MC_SPOT_AIR"},
    {"eAct_JumpOnSpot_Land", "MC_SPOT_LAND"},
};
// Getting in moves the root by -1.2, away from the door side and into the car, and getting out by
// +1.2, so the two cancel out. Both the sedan and the sports car use this table.
const MiniCityAction kSedanActions[] = {
    {"eAct_Enter_Vehicle_ReachForDoor", "MC_REACH"},     {"eAct_Enter_Vehicle_OpenDoor", "MC_OPEN"},
    {"eAct_Enter_Vehicle_ReadyToEnter", "MC_READY"},     {"eAct_Enter_Vehicle_StartGettingIn", "MC_GET_IN", -1.2f},
    {"eAct_Enter_Vehicle_EndGettingIn", "MC_SHUT"},      {"eAct_Exit_Vehicle_StartExit", "MC_EXIT_START", 1.2f},
    {"eAct_Exit_Vehicle_ReachForDoor", "MC_EXIT_REACH"}, {"eAct_Exit_Vehicle_SlamDoorShut", "MC_EXIT_SLAM"},
    {"eAct_ExitVehicle", "MC_EXIT"},                     {"eAct_ExitVehicle_Door_Close", "MC_EXIT_CLOSE"},
    // Out of a car on its roof (crawling out sideways) and out of a sunk one.
    {"eAct_ExitVehicleUpsideDown1", "MC_EXIT_ROOF", 1.2f}, {"eAct_ExitVehicleUpsideDown2", "MC_EXIT_ROOF_2"},
    {"eAct_ExitVehicleUpsideDown3", "MC_EXIT_ROOF_3"},   {"eAct_ExitVehicleUnderWater1", "MC_EXIT_WATER"},
    {"eAct_ExitVehicleUnderWater2", "MC_EXIT_WATER_2"},
};
// The male skeleton's weapon actions, each a clip of its own: the halves of the draw and the
// holster (one-handed and two-handed) and the reload; the shot is an aiming entry whose gun-aim
// corners the bank holds. Airborne with the pistol's carry, the landings that end a fall gun in
// hand.
const MiniCityAction kWeaponActions[] = {
    {"eAct_ReachIn", "MC_REACH_IN"},           {"eAct_PullOut", "MC_PULL_OUT"},
    {"eAct_ReachIn_TwoHander", "MC_REACH_IN_2H"}, {"eAct_PullOut_TwoHander", "MC_PULL_OUT_2H"},
    {"eAct_Reload", "MC_RELOAD"},
};
// The action names also occur in kFootActions; the condition and carry they are listed under
// select these clips instead.
const MiniCityAction kArmedLandings[] = {{"eAct_Run_Land", MiniCityLevelFiles::kArmedRunLandClip},
                                         {"eAct_JumpOnSpot_Land", MiniCityLevelFiles::kArmedSpotLandClip}};

}  // namespace

// Fills the clip bank and the lookup text side by side. The text is written in call order: entries
// belong to the skeleton, condition, carry or drive opened last, so moving a line can move it to
// another block.
void MiniCityLevelFiles::WriteAnimations(const TempFolder& folder) {
    animkit::Ab3BankDesc bank;
    // The rig's clips standing, its walks, jogs and runs moving their root.
    for (const std::string& name : animkit::KitRig::ClipNames()) {
        // A name match anywhere in the clip's name decides: "M_WALK" moves 1 unit forwards over
        // 256 ticks, while "M_IDLE" stays in place for kActionTicks.
        const bool moves = name.find("WALK") != std::string::npos || name.find("RUN") != std::string::npos ||
                           name.find("JOG") != std::string::npos;
        bank.records.push_back(RootClip(name, 0.0f, moves ? 1.0f : 0.0f, moves ? 256 : kActionTicks));
    }
    animkit::LookupWriter w;
    w.Line("// MiniCity's lookup");
    w.Skeleton("male").Carry("eACarry_Default");
    w.Entry("eAct_Idle", "M_IDLE", {"eAnimFlag_Repeat", "eAnimFlag_Idle"});
    w.Entry("eAct_Walk", "M_WALK", {"eAnimFlag_Repeat"});
    w.Entry("eAct_Run", "M_RUN", {"eAnimFlag_Repeat"});
    w.Entry("eAct_GunPose", "M_AIM", {"eAnimFlag_Aiming"});
    // Writes the lookup entry and its clip together, so no action added here lacks a clip. The
    // entry lands in whichever block is open at the call.
    auto add = [&](const MiniCityAction* actions, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            w.Entry(actions[i].action, actions[i].clip);
            bank.records.push_back(RootClip(actions[i].clip, actions[i].travelX, 0.0f, kActionTicks));
        }
    };
    add(kFootActions, std::size(kFootActions));
    add(kWeaponActions, std::size(kWeaponActions));
    // Not passed through add, which would store an ordinary root clip under this name; the corner
    // clips go into the bank instead.
    w.Entry("eAct_Shoot", kShootClip, {"eAnimFlag_Aiming"});
    for (animkit::Ab3RecordDesc& corner : animkit::GunCorners(kShootClip)) bank.records.push_back(std::move(corner));
    // A landing is looked up airborne.
    w.Condition("eACond_Jumping").Carry("eACarry_Single_Right");
    add(kArmedLandings, std::size(kArmedLandings));
    // Sets the condition back first, so that the driving entries do not come under the airborne
    // one.
    w.Condition("eACond_Default").Drive("eADrive_Sedan", "eACarry_Default");
    w.Entry("eAct_Drive", "M_DRIVE_SEDAN", {"eAnimFlag_Repeat"});
    add(kSedanActions, std::size(kSedanActions));
    // The sports car (the mission's own car) gets in and out with the sedan's clips.
    w.Drive("eADrive_SportsCar", "eACarry_Default");
    w.Entry("eAct_Drive", "M_DRIVE_SEDAN", {"eAnimFlag_Repeat"});
    // Entries only: add already put these clips in the bank for the sedan, and a second call would
    // store each of them twice.
    for (const MiniCityAction& action : kSedanActions) w.Entry(action.action, action.clip);
    w.Skeleton("female").Drive("eADrive_Default", "eACarry_Default");
    w.Entry("eAct_Idle", "F_IDLE", {"eAnimFlag_Repeat", "eAnimFlag_Idle"});
    w.Entry("eAct_Walk", "F_WALK", {"eAnimFlag_Repeat"});
    w.EndFile();
    const std::string lookup = w.Text();

    animkit::KitRig rig(folder);
    rig.AddFile("ANIMS\\ANIMATIONLOOKUP.TXT", animkit::Bytes(lookup.begin(), lookup.end()));
    rig.AddFile("ANIMS\\ANIMATION_MIAMI.AB3", animkit::Ab3Bank(bank));
    rig.WriteFiles();
}

namespace {

// The step files' names for one mission, as the level set-up builds them.
struct MiniCityStepNames {
    // Just the names that vary with the mission, with the game's backslashes. The sky's name is
    // passed beside them, and the effects, overlays and guns have fixed paths.
    std::string carGlobals, vehicles, map, dam, mpc;
};

// With ambientModel, the ".dam" also carries the characters' render package and "Guns\Guns.Cpr"
// the held weapons', so that they are drawn.
void WriteMiniCitySteps(const TempFolder& folder, const MiniCityStepNames& names, const char* skyName,
                        std::vector<citykit::StepChunk> vehicleSet, bool withGuns, bool withCharacters,
                        bool ambientModel, const Bytes& missionSection) {
    using citykit::FolderPath;
    using citykit::LevelStepFile;
    using citykit::StepChunks;
    // The placeholder numbers run in writing order: car globals 1, vehicles 2, sky 3, effects 4,
    // map 5, overlays 6, characters 7 and guns 8. The mission file comes last and has none.
    folder.Write(FolderPath(names.carGlobals.c_str()), citykit::AsString(LevelStepFile(StepChunks(1))));
    folder.Write(FolderPath(names.vehicles.c_str()), citykit::AsString(LevelStepFile(StepChunks(2, std::move(vehicleSet)))));
    folder.Write(FolderPath(skyName), citykit::AsString(LevelStepFile(StepChunks(3))));
    // The effect textures where the game's data keeps them, after the step's placeholder.
    std::vector<citykit::StepChunk> effects;
    // Without the ambient model the list stays empty and the file holds its placeholder alone; the
    // map below works the same way.
    if (ambientModel) effects.push_back({"MDPC", MiniCity::EffectRenderPackage(), uint8_t(kMdpcVersion)});
    folder.Write("sfx/sfx.pmu", citykit::AsString(LevelStepFile(StepChunks(4, std::move(effects)))));
    // The radar's map after the step's placeholder.
    std::vector<citykit::StepChunk> map;
    if (ambientModel) map.push_back({"MDPC", citykit::RadarMap::Package(), uint8_t(kMdpcVersion)});
    folder.Write(FolderPath(names.map.c_str()), citykit::AsString(LevelStepFile(StepChunks(5, std::move(map)))));
    folder.Write("OVERLAYS/OVERLAYS.GFX", citykit::AsString(LevelStepFile(StepChunks(6))));
    // Without characters the three chunks are plain filler; the two "UPXD" chunks can be told
    // apart by size and fill byte.
    std::vector<citykit::StepChunk> dam =
        withCharacters ? StepChunks(7, {{"UPCB", animkit::KitRig::Upcb()}, {"UPXD", CharacterModels(ambientModel)}})
                       : StepChunks(7, {{"UPCB", Bytes(32, 0x21)}, {"UPXD", Bytes(32, 0x30)}, {"UPXD", Bytes(16, 0x31)}});
    // After the step's placeholder (not a version-6 package), which the display's package passes over.
    if (withCharacters && ambientModel)
        dam.push_back({"MDPC",
                       citykit::CharacterRenderPackage(animkit::KitRig::kPlayerDrawId, animkit::KitRig::kPlayerShadowId,
                                                       animkit::KitRig::kPedDrawId),
                       uint8_t(kMdpcVersion)});
    folder.Write(FolderPath(names.dam.c_str()), citykit::AsString(LevelStepFile(dam)));
    // When guns are off, the file is not written at all, rather than written empty.
    if (withGuns) {
        const Bytes gepd =
            citykit::GepdSection(citykit::HrdtTable({{MiniCityLevelFiles::kGunsSubTableId, {0, 0xFFFF}, citykit::BoxBlob(1, 0.5f)}}));
        std::vector<citykit::StepChunk> guns = StepChunks(8, {{"GEPD", gepd, 1}});
        // Needs both flags: the weapons' render package goes in only when the characters' does.
        if (withCharacters && ambientModel)
            guns.push_back({"MDPC", citykit::HeldWeaponRenderPackage(), uint8_t(kMdpcVersion)});
        folder.Write("Guns/Guns.Cpr", citykit::AsString(LevelStepFile(guns)));
    }
    folder.Write(FolderPath(names.mpc.c_str()), citykit::AsString(citykit::MiniCityMissionFile(missionSection)));
}

}  // namespace

void MiniCityLevelFiles::Write(const TempFolder& folder, LevelSetup& level, const char* skyName, bool withGuns,
                               bool withCharacters) {
    // One buffer serves all the name calls, so each result is copied into a string before the next
    // call can overwrite it.
    char path[LevelSetup::kPathCapacity];
    MiniCityStepNames names;
    names.carGlobals = level.CarGlobalsPath(path);
    names.vehicles = level.VehiclesPath(path);
    // Put together here from the city's name: "Miami" gives "OVERLAYS\Miami.MAP", the name that
    // WriteMissionOne spells out.
    names.map = "OVERLAYS\\" + std::string(level.CityName(path)) + ".MAP";
    names.dam = level.MissionDamPath(path);
    names.mpc = level.MissionMpcPath(path);
    // The ambient model is off, so the effects, map, characters and guns come without render
    // packages.
    WriteMiniCitySteps(folder, names, skyName,
                       {{"UPVH", citykit::UpvhRecord(kModelA)}, {"UPVH", citykit::UpvhRecord(kModelB)}}, withGuns,
                       withCharacters, false, MiniCity::MissionSection());
}

// Takes no LevelSetup, so the names are fixed and must stay equal to what the set-up gives for
// this mission. Guns, characters and the ambient model are all on.
void MiniCityLevelFiles::WriteMissionOne(const TempFolder& folder, const char* skyName,
                                         const std::vector<citykit::StepChunk>& vehicleSet, const Bytes& missionSection) {
    // Mission 1 (game mode 1) in Miami: the names of its level set-up.
    const MiniCityStepNames names{"Vehicles\\Miami\\CarGlobalsMiami.vgt", "Vehicles\\Mission01.vvv",
                                  "OVERLAYS\\Miami.MAP", "Missions\\mission01.dam", "Missions\\Mission01.mpc"};
    WriteMiniCitySteps(folder, names, skyName, vehicleSet, true, true, true, missionSection);
}

// Returns the first of the city's models flagged as a pedestrian, or 0 if there is none. The
// choice follows the character table, so callers should ask for it instead of storing a hash.
uint32_t MiniCityLevelFiles::AmbientPedestrianModel() {
    // The bits count from 1, and the last one is included.
    for (int32_t bit = 1; bit <= CharacterModelTable::kCityBits; ++bit) {
        const uint32_t hash = CharacterModelTable::CityModel(MiniCity::kCityId, bit);
        if (CharacterModelTable::ClassifyModel(hash) & CharacterModelTable::kPedestrianFlag) return hash;
    }
    return 0;
}

// Calls LevelStepFile without StepChunks, so the file holds the sky package alone and no longer
// carries step number 3. Pass the same skyName as to the mission writer, or both files will exist.
void MiniCityLevelFiles::WriteDrawableSky(const TempFolder& folder, const char* skyName) {
    folder.Write(citykit::FolderPath(skyName),
                 citykit::AsString(citykit::LevelStepFile({{"MDPC", MiniCity::SkyRenderPackage(), kMdpcVersion}})));
}

// Likewise drops the placeholder for step 6. The path has to match the one in WriteMiniCitySteps
// for this file to take its place.
void MiniCityLevelFiles::WriteDrawableHud(const TempFolder& folder) {
    folder.Write("OVERLAYS/OVERLAYS.GFX",
                 citykit::AsString(citykit::LevelStepFile({{"MDPC", MiniCity::HudRenderPackage(), kMdpcVersion}})));
}
