/*
 * Builds the animation files that let characters play their own actions, and offers helpers to
 * spawn a character and step its animation. ExtendRig runs during the fixture's set-up, before the
 * bank is written, and fills both the bank and the lookup from the one list in Actions. ClipName
 * joins the two: a lookup entry finds its clip only because both sides derive the same name from
 * the action id. Once set-up is done, a test spawns a character, starts an action and calls Finish
 * to play it out.
 */
#include "characters/kit/ActionWorld.h"

#include <string>

#include "animation/AnimRegistry.h"
#include "animation/AnimationLookup.h"
#include "animation/AnimationSystem.h"
#include "animation/CharacterModel.h"
#include "animation/SkeletonSet.h"
#include "animation/kit/Ab3Writer.h"
#include "animation/kit/CornerClips.h"
#include "animation/kit/KitRig.h"
#include "animation/kit/TextWriters.h"
#include "characters/Character.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/TaskList.h"

namespace charkit {

namespace {

constexpr uint16_t kClipLastTime = 8;

// Used for the lookup entries and the bank records alike, for example 12 gives "ACT_12"; a change
// here reaches both.
std::string ClipName(int32_t action) { return "ACT_" + std::to_string(action); }

bool Repeats(int32_t action) {
    // The idles, the swim strokes and the shooting pose repeat; the attached crouch pose plays
    // once and holds.
    return action == 2 || action == 6 || action == 27 || action == 28 || action == 139;
}

std::string Lookup() {
    animkit::LookupWriter w;
    w.Line("// the action world's lookup");
    w.Skeleton("male").Carry("eACarry_Default");
    w.Entry("eAct_Walk", "M_WALK", {"eAnimFlag_Repeat"});
    w.Entry("eAct_Run", "M_RUN", {"eAnimFlag_Repeat"});
    for (int32_t action : ActionWorld::Actions()) {
        std::vector<std::string> flags;
        if (Repeats(action)) flags.push_back("eAnimFlag_Repeat");
        // The id indexes the game's own name table, so each id added to Actions must have a name
        // there.
        w.Entry(AnimationLookup::kActionNames[action], ClipName(action), flags);
    }
    // Seated (drive 1): shot and dead.
    w.Drive("eADrive_Sedan", "eACarry_Default");
    // The seated entries name the same clips as the standing ones, so they need no bank records of
    // their own.
    w.Entry(AnimationLookup::kActionNames[141], ClipName(141));
    w.Entry(AnimationLookup::kActionNames[142], ClipName(142));
    w.Skeleton("female").Drive("eADrive_Default", "eACarry_Default");
    // The female skeleton gets the idle alone, borrowed from the male's action 2 clip.
    w.Entry("eAct_Idle", "ACT_2", {"eAnimFlag_Repeat"});
    w.EndFile();
    return w.Text();
}

}  // namespace

const std::vector<int32_t>& ActionWorld::Actions() {
    static const std::vector<int32_t> actions = {
        2,   6,   12,  13,  14,  16,  17,  18,  19,  20,  21,  22,  23,  24,  27,  28,  36,  37,  38,
        39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  90,  91,
        92,  94,  95,  100, 101, 123, 124, 141, 142, 143, 144, 145, 150, 151, 152, 153, 154, 155, 156,
        157, 173, 174, 175, 179, 76,  138, 139};
    return actions;
}

void ActionWorld::ExtendRig(animkit::Ab3BankDesc& bank, animkit::KitRig& rig) {
    // The base fixture's records include clips that move their root, so they are dropped and each
    // rig clip is made again with travel 0.
    bank.records.clear();
    for (const std::string& name : animkit::KitRig::ClipNames())
        bank.records.push_back(animkit::BindPoseClip(name, 0.0f));
    for (int32_t action : Actions()) bank.records.push_back(animkit::BindPoseClip(ClipName(action), 0.0f, kClipLastTime));
    const std::string lookup = Lookup();
    rig.AddFile("ANIMS\\ANIMATIONLOOKUP.TXT", animkit::Bytes(lookup.begin(), lookup.end()));
    // The swim stroke (6) fires event bit 2 half way, as a repeating stroke's splash asks.
    const std::vector<std::string> macros = {"ANIMS\\MACROS\\M_WALK.TXT", "ANIMS\\MACROS\\M_SHOOT.TXT",
                                             "ANIMS\\MACROS\\M_IDLE.TXT", "ANIMS\\MACROS\\ACT_6.TXT"};
    const std::string stroke = animkit::KeywordText({{"NAME", "ACT_6"}, {"EVENT", "0.5 2"}});
    rig.AddFile(macros.back(), animkit::Bytes(stroke.begin(), stroke.end()));
    const std::string list = animkit::MacroListText(macros);
    // The list names four macros, but only the stroke's own text is added in this method.
    rig.AddFile("ANIMS\\MACROLIST.TXT", animkit::Bytes(list.begin(), list.end()));
}

Character* ActionWorld::Spawn(int32_t category, const Vec4& at) {
    // Make also records the character for destruction at tear-down, so the caller must not free
    // it.
    Character* c = Make();
    if (c == nullptr) return nullptr;
    c->InitAtPosition(at, 0.0f, category == Character::kPlayerCategory ? PlayerModel() : PedModel(), 0,
                      Character::kStanding, Character::kActIdle, category);
    return c;
}

void ActionWorld::Steps(Character* c, int n) {
    for (int i = 0; i < n; ++i) c->GetAnimationController()->Step(Vec4(0.0f, 0.0f, 0.0f, 0.0f));
}

int ActionWorld::Finish(Character* c, int32_t action, int limit) {
    int n = 0;
    // The query comes before each step, so an action that is not running costs no step and gives
    // 0.
    while (n < limit && c->IsActionIdRunning(action)) {
        Steps(c, 1);
        ++n;
    }
    // A non-fatal failure: the test goes on and receives the limit as its step count.
    if (n == limit) ADD_FAILURE() << "action " << action << " still runs after " << limit << " steps";
    return n;
}


}  // namespace charkit
