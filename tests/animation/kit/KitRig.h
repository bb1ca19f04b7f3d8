#pragma once
// The animation data of a small level, written into a TempFolder under the game's paths and
// loaded by the real services: two skeletons in a "UPCB" chunk (skeleton 0 "MALE" with 22
// bones, skeleton 1 "FEMALE" with 5) with their ".SKM" files, a blend macro list with three
// macros, an animation lookup and two character models in a "UPXD" chunk. The test starts the
// file services first (FileServicesTest) and keeps a TaskList.
//
// Clips: the rig names its animations (ClipNames) but writes no bank; a bank writer adds the
// city's ".AB3" with AddFile before WriteFiles, e.g.
//   rig.AddFile("ANIMS\\ANIMATION_NICE.AB3", bankBytes);
#include <string>
#include <utility>
#include <vector>

#include "animation/kit/TextWriters.h"
#include "animation/kit/UpcbWriter.h"
#include "core/ChunkFile.h"

class TempFolder;
class TaskList;
class SkeletonSet;
class CharacterModelSet;
class BlendMacroList;
class AnimationLookup;

namespace animkit {

class KitRig {
public:
    static constexpr const char* kMaleSkeleton = "MALE";
    static constexpr const char* kFemaleSkeleton = "FEMALE";
    static constexpr const char* kPlayerModel = "PLAYER";
    static constexpr const char* kPedModel = "PED_F";
    static constexpr uint32_t kPlayerDrawId = 100, kPedDrawId = 101, kPlayerShadowId = 200;
    // The gun hand of the player model sits on this bone of the male skeleton ("ArmR3").
    static constexpr uint32_t kGunHandBone = 13;

    explicit KitRig(const TempFolder& folder) : folder_(folder) {}
    ~KitRig();
    KitRig(const KitRig&) = delete;
    KitRig& operator=(const KitRig&) = delete;

    // Every animation name the rig's text files use, for a bank writer.
    static std::vector<std::string> ClipNames();

    // A further data file under its game path ("ANIMS\..."), written by WriteFiles.
    void AddFile(const std::string& gamePath, const Bytes& bytes);
    // The ".SKM" files, the macro list and macros, the lookup and the added files.
    void WriteFiles() const;

    static SkeletonDesc MaleSkeleton();
    static SkeletonDesc FemaleSkeleton();
    static Bytes Upcb();
    static Bytes Upxd();
    // The level's chunks as the mission ".dam" step carries them: "UPXD", then "UPCB".
    static std::vector<TaggedChunk> LevelChunks();

    // Creates the character model set (30), skeleton set (21), blend macro list (27) and
    // lookup (161) through the ServiceFactory into their slots, loads the two chunks from an
    // image the rig keeps, reads the macro list with the task list drained, and the lookup.
    // False when a service is missing or a load failed.
    bool Load(TaskList& tasks);
    // Destroys the four services (their slots cleared).
    void Unload();

    CharacterModelSet* models = nullptr;
    SkeletonSet* skeletons = nullptr;
    BlendMacroList* macros = nullptr;
    AnimationLookup* lookup = nullptr;

private:
    const TempFolder& folder_;
    std::vector<std::pair<std::string, Bytes>> extra_;
    Bytes image_;
    ChunkFile file_;
};

}  // namespace animkit
