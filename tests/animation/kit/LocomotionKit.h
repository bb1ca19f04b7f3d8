#pragma once
// Animations in memory for node, layer-stack and locomotion tests and benchmarks, with no files:
// a ClipShelf holds a bank image of the given records, one AnimInstance per record found by
// name in its own AnimRegistry, the kit rig's 22-bone male skeleton, the node pools (made when
// the animation system has not made them) and, on demand, blend macros that CreateNode finds in
// the BlendMacroList slot.
//
//   animkit::ClipShelf shelf(animkit::LocomotionTrios());
//   AnimNode* node = CreateNode(NodeKind::Clip, shelf.Clip("M_WALK"), ..., shelf.Male());
#include <memory>
#include <string>
#include <vector>

#include "animation/AnimInstance.h"
#include "animation/kit/Ab3Writer.h"
#include "animation/kit/TextWriters.h"

class AnimRegistry;
class BlendMacro;
class Skeleton;

namespace animkit {

// The male skeleton's bone names, bone order (22).
std::vector<std::string> MaleBoneNames();

// A clip of boneTracks tracks named after the male skeleton's bones from bone 0 (or from
// firstBone), keys turning each bone by turn x k radians about its own axis at key k, the root
// (and, with rootMotion, a root-motion track) moving step forwards a key; blend times 0.25 and
// 0.3.
Ab3RecordDesc BoneClip(const std::string& name, int boneTracks, int keys, uint16_t lastTime, bool rootMotion,
                       float turn = 0.2f, float step = 0.5f, int firstBone = 0);
// A clip whose every track holds one rotation (and the root one position) for its whole length.
Ab3RecordDesc HeldClip(const std::string& name, int boneTracks, const Quat& rotation, uint16_t lastTime,
                       int firstBone = 0);

// The twelve locomotion clip names in the locomotion blender's order (slow, jog, fast; forwards,
// backwards, left, right): the kit rig's male ".SKM" names.
std::vector<std::string> LocomotionClipNames();
// The twelve as 22-bone clips with root motion; slow clips last 1.0 time unit, jog 0.8, fast 0.5
// (so the slow-over-fast length ratio is 2), each trio turning its bones its own way.
std::vector<Ab3RecordDesc> LocomotionTrios();

// A bank for the kit rig: the locomotion trios and a 22-bone clip for every further name the
// rig's files use (ClipNames), plus "M_JUMP_START"; for rig.AddFile("ANIMS\\ANIMATION_NICE.AB3", ...).
Bytes LocomotionBank();
// An animation lookup for the kit rig in which the male standing idle, walk and run are
// continuously blended (locomotion takes over) and "eAct_JumpShort_Start" plays "M_JUMP_START";
// the rig's other entries as in its own lookup. For rig.AddFile("ANIMS\\ANIMATIONLOOKUP.TXT", ...)
// after the rig's own files are listed (added files are written last).
std::string LocomotionLookupText();

class ClipShelf {
public:
    explicit ClipShelf(const std::vector<Ab3RecordDesc>& records);
    // Takes the macros out of their slot, releases the pools it made.
    ~ClipShelf();
    ClipShelf(const ClipShelf&) = delete;
    ClipShelf& operator=(const ClipShelf&) = delete;

    // The instance of that name, or null.
    AnimInstance* Clip(const std::string& name) const;
    const AnimRegistry& Registry() const { return *registry_; }
    const Skeleton* Male() const { return male_.get(); }
    // A blend macro (keyword pairs as in a macro file, "NAME" included) CreateNode will find;
    // the first AddMacro installs the shelf's macro list in the BlendMacroList slot.
    const BlendMacro& AddMacro(const KeywordPairs& pairs);
    bool Valid() const { return valid_; }

private:
    class MacroShelf;

    Bytes image_;
    Bytes skeletonChunk_;
    std::unique_ptr<Skeleton> male_;
    std::vector<AnimTrack> handles_;
    std::unique_ptr<AnimRegistry> registry_;
    std::unique_ptr<MacroShelf> macros_;
    bool poolsMade_[8] = {};
    bool valid_ = false;
};

}  // namespace animkit
