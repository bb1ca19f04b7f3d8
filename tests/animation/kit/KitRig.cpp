/*
 * Writes a small level's text files to a folder and loads them, with binary chunks built in
 * memory, through the real animation services. The tables and the lookup text feed WriteFiles,
 * while the skeleton and model descriptions feed the chunks that Load opens. WriteFiles has to
 * come before Load, which reads the macro list and the lookup by game path. Load publishes the
 * services in their slots and in the public pointers, and Unload takes them back.
 */
#include "animation/kit/KitRig.h"

#include "animation/AnimationLookup.h"
#include "animation/AttachPoint.h"
#include "animation/BlendMacro.h"
#include "animation/BlendMacroText.h"
#include "animation/CharacterModel.h"
#include "animation/SkeletonSet.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "kit/TempFolder.h"

namespace animkit {

namespace {
// Game paths use backslashes; the folder is written with forward slashes.
std::string FolderPath(const std::string& gamePath) {
    std::string path = gamePath;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// ClipNames takes the value of each keyword containing "_ANIM" as a clip name, so a clip added
// here reaches the bank writers without further work. The other rows are blend limits or markers.
const KeywordPairs kMaleSkm = {
    {"MAGIC", ""},
    {"SLOW_FORWARDS_ANIM", "M_WALK"},       {"SLOW_BACKWARDS_ANIM", "M_WALK_BACK"},
    {"SLOW_LEFT_ANIM", "M_WALK_LEFT"},      {"SLOW_RIGHT_ANIM", "M_WALK_RIGHT"},
    {"FAST_FORWARDS_ANIM", "M_RUN"},        {"FAST_BACKWARDS_ANIM", "M_RUN_BACK"},
    {"FAST_LEFT_ANIM", "M_RUN_LEFT"},       {"FAST_RIGHT_ANIM", "M_RUN_RIGHT"},
    {"JOG_FORWARDS_ANIM", "M_JOG"},         {"JOG_BACKWARDS_ANIM", "M_JOG_BACK"},
    {"JOG_LEFT_ANIM", "M_JOG_LEFT"},        {"JOG_RIGHT_ANIM", "M_JOG_RIGHT"},
    {"IDLE_ANIM", "M_IDLE"},
    {"MIN_BLEND_FORWARDS_SPEED", "0.5"},    {"MAX_BLEND_FORWARDS_SPEED", "6.0"},
    {"MIN_VERTICAL_BLEND", "-0.3"},         {"MAX_VERTICAL_BLEND", "0.7"},
    {"MIN_BASE_BLEND_SPEED", "1.0"},        {"MAX_BASE_BLEND_SPEED", "3.5"}};
const KeywordPairs kFemaleSkm = {{"SLOW_FORWARDS_ANIM", "F_WALK"}, {"FAST_FORWARDS_ANIM", "F_RUN"},
                                 {"IDLE_ANIM", "F_IDLE"},          {"MIN_BASE_BLEND_SPEED", "0.8"},
                                 {"MAX_BASE_BLEND_SPEED", "3.0"}};

struct MacroFile {
    const char* path;
    KeywordPairs pairs;
};
// Each path serves twice: converted by FolderPath to write the file, and unchanged as an entry in
// the macro list.
const MacroFile kMacros[] = {
    {"ANIMS\\MACROS\\M_WALK.TXT", {{"NAME", "M_WALK"}, {"BLENDIN", "0.25"}, {"BLENDOUT", "0.5"}}},
    {"ANIMS\\MACROS\\M_SHOOT.TXT",
     {{"NAME", "M_SHOOT"}, {"SLOT#", "1"}, {"BLENDTYPE", "OVERLAP"}, {"EVENT", "0.5 4"}}},
    {"ANIMS\\MACROS\\M_IDLE.TXT", {{"NAME", "M_IDLE"}, {"DYNAMICBLENDIN", "TRUE"}, {"DYNAMICBLENDTIME", "0.3"}}},
};

// Entries belong to the skeleton, condition and carry or drive written before them, so the order
// of calls matters. That is why the condition returns to eACond_Default before the sedan entry.
std::string LookupText() {
    LookupWriter w;
    w.Line("// the kit rig's lookup");
    w.Skeleton("male").Carry("eACarry_Default");
    w.Entry("eAct_Idle", "M_IDLE", {"eAnimFlag_Repeat", "eAnimFlag_Idle"});
    w.Entry("eAct_Walk", "M_WALK", {"eAnimFlag_Repeat"});
    w.Entry("eAct_Run", "M_RUN", {"eAnimFlag_Repeat"});
    w.Entry("eAct_GunPose", "M_AIM", {"eAnimFlag_Aiming"});
    w.Carry("eACarry_Rifle").Entry("eAct_Shoot", "M_SHOOT", {"eAnimFlag_Overlay"});
    w.Condition("eACond_Crouch").Carry("eACarry_Default").Entry("eAct_Idle", "M_CROUCH_IDLE", {"eAnimFlag_Repeat"});
    w.Condition("eACond_Default").Drive("eADrive_Sedan", "eACarry_Default").Entry("eAct_Drive", "M_DRIVE_SEDAN");
    w.Skeleton("female").Drive("eADrive_Default", "eACarry_Default");
    w.Entry("eAct_Idle", "F_IDLE", {"eAnimFlag_Repeat", "eAnimFlag_Idle"});
    w.EndFile();
    return w.Text();
}
}  // namespace

KitRig::~KitRig() { Unload(); }

// 13 male and 3 female names come from the tables and 4 from the lookup text alone, 20 in all
// without repeats. A new clip used only in LookupText must be added to the extra names by hand.
std::vector<std::string> KitRig::ClipNames() {
    std::vector<std::string> names;
    for (const KeywordPairs* skm : {&kMaleSkm, &kFemaleSkm})
        for (const auto& [keyword, value] : *skm)
            if (keyword.find("_ANIM") != std::string::npos) names.push_back(value);
    for (const char* extra : {"M_SHOOT", "M_AIM", "M_CROUCH_IDLE", "M_DRIVE_SEDAN"}) names.push_back(extra);
    return names;
}

void KitRig::AddFile(const std::string& gamePath, const Bytes& bytes) { extra_.push_back({gamePath, bytes}); }

void KitRig::WriteFiles() const {
    folder_.Write("ANIMS/SKELETON_MACROS/MALE.SKM", KeywordText(kMaleSkm));
    folder_.Write("ANIMS/SKELETON_MACROS/FEMALE.SKM", KeywordText(kFemaleSkm, true, true));
    std::vector<std::string> paths;
    for (const MacroFile& macro : kMacros) {
        folder_.Write(FolderPath(macro.path), KeywordText(macro.pairs));
        paths.push_back(macro.path);
    }
    folder_.Write("ANIMS/MACROLIST.TXT", MacroListText(paths));
    folder_.Write("ANIMS/ANIMATIONLOOKUP.TXT", LookupText());
    // Added files go last, so one with the path of a rig file is written after it. Building the
    // string from iterators keeps zero bytes, which a bank image may contain.
    for (const auto& [path, bytes] : extra_) folder_.Write(FolderPath(path), std::string(bytes.begin(), bytes.end()));
}

SkeletonDesc KitRig::MaleSkeleton() { return TwentyTwoBoneSkeleton(kMaleSkeleton); }
SkeletonDesc KitRig::FemaleSkeleton() { return FiveBoneSkeleton(kFemaleSkeleton); }

// The order of the two Add calls fixes the skeleton indices: male 0 and female 1, as used by the
// models in Upxd.
Bytes KitRig::Upcb() {
    UpcbWriter w;
    w.Add(MaleSkeleton()).Add(FemaleSkeleton());
    return w.Build();
}

Bytes KitRig::Upxd() {
    UpxdWriter w;
    ModelDesc player;
    player.key = HashName(kPlayerModel);
    player.drawId = kPlayerDrawId;
    player.skeletonIndex = 0;
    player.shadowId = kPlayerShadowId;
    player.points.push_back({AttachPoint::kGunHand, kGunHandBone, Mat44::Translation(0.05f, -0.02f, 0.1f)});
    player.points.push_back({HashName("HEAD_PROP"), 5, Mat44::Translation(0.0f, 0.1f, 0.0f)});
    ModelDesc ped;
    ped.key = HashName(kPedModel);
    ped.drawId = kPedDrawId;
    ped.skeletonIndex = 1;
    w.Add(player).Add(ped);
    return w.Build();
}

// Load passes 0 for the models and 1 for the skeletons, matching this order; swap the chunks and
// those numbers must change too.
std::vector<TaggedChunk> KitRig::LevelChunks() { return {{"UPXD", Upxd()}, {"UPCB", Upcb()}}; }

// A failed load leaves whatever was already created in place; the next Load or the destructor
// clears it.
bool KitRig::Load(TaskList& tasks) {
    Unload();
    models = CreateService<CharacterModelSet>(ServiceId::CharacterModelSet);
    skeletons = CreateService<SkeletonSet>(ServiceId::SkeletonSet);
    macros = CreateService<BlendMacroList>(ServiceId::BlendMacroList);
    lookup = CreateService<AnimationLookup>(ServiceId::AnimationLookup);
    if (models == nullptr || skeletons == nullptr || macros == nullptr || lookup == nullptr) return false;
    // The image is a member because the file is opened on its bytes and outlives this call.
    image_ = ChunkImage(LevelChunks());
    if (!file_.OpenFromMemory(image_.data(), uint32_t(image_.size()), true)) return false;
    models->Load(file_, 0);
    skeletons->Load(file_, 1);
    bool ok = macros->Load("ANIMS\\MACROLIST.TXT");
    // Macro loading may queue tasks, so they are run before the lookup loads. The limit of 1000
    // rounds ends the wait if the list never empties.
    for (int n = 0; n < 1000 && !tasks.IsEmpty(); ++n) tasks.Run();
    // The call stands left of && so that the lookup is loaded even when the macro list failed.
    ok = lookup->Load() && ok;
    return ok && models->ModelCount() == 2 && skeletons->Count() == 2;
}

// Services are destroyed in the reverse of their creation order. Clearing the pointers makes a
// second call harmless, and the file is reset before the image bytes it was opened on are cleared.
void KitRig::Unload() {
    // Only what the rig made: the slots may hold another owner's services.
    const std::pair<ServiceId, RootObject*> made[] = {{ServiceId::AnimationLookup, lookup},
                                                      {ServiceId::BlendMacroList, macros},
                                                      {ServiceId::SkeletonSet, skeletons},
                                                      {ServiceId::CharacterModelSet, models}};
    for (const auto& [id, service] : made)
        if (service != nullptr && ServiceTable::Get(id) == service) ServiceTable::Destroy(id);
    models = nullptr;
    skeletons = nullptr;
    macros = nullptr;
    lookup = nullptr;
    file_.Reset();
    image_.clear();
}

}  // namespace animkit
