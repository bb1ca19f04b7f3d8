/*
 * Builds animation clips, banks and lookup text in memory and puts them on a shelf that node tests
 * can use without files. Clip records are made key by key, then either packed into a bank for the
 * kit rig or given to a ClipShelf. The shelf builds its own bank image, walks it to create one
 * instance per record and registers them by name hash. Instances point into the shelf's buffers,
 * so the shelf must outlive their use.
 */
#include "animation/kit/LocomotionKit.h"

#include <algorithm>
#include <cmath>

#include "animation/AnimBank.h"
#include "animation/AnimInstance.h"
#include "animation/AnimRegistry.h"
#include "animation/AnimationSystem.h"
#include "animation/BlendMacro.h"
#include "animation/Skeleton.h"
#include "animation/kit/KitRig.h"
#include "animation/kit/UpcbWriter.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace animkit {

namespace {
// These numbers also index poolsMade_, so they must stay below 8.
constexpr int kNodePools[] = {1, 2, 3, 4, 5};

// The axis depends on the bone, so neighbouring bones turn differently and a mixed-up track shows.
// Bone 13 gives (1.5, 1.0, 1.1), which is divided by its length of about 2.11. The x and z parts
// are always positive for bones from 0 up, so the length can't be zero.
Quat AxisTurn(int bone, float angle) {
    const float ax = float(bone % 3) + 0.5f, ay = float((bone + 1) % 4) - 1.0f, az = float(bone % 5) * 0.3f + 0.2f;
    const float s = std::sin(angle / 2.0f) / std::sqrt(ax * ax + ay * ay + az * az);
    return Quat(ax * s, ay * s, az * s, std::cos(angle / 2.0f));
}
}  // namespace

std::vector<std::string> MaleBoneNames() {
    std::vector<std::string> names;
    for (const BoneDesc& bone : KitRig::MaleSkeleton().bones) names.push_back(bone.name);
    return names;
}

Ab3RecordDesc BoneClip(const std::string& name, int boneTracks, int keys, uint16_t lastTime, bool rootMotion,
                       float turn, float step, int firstBone) {
    const std::vector<std::string> bones = MaleBoneNames();
    Ab3RecordDesc r;
    r.name = name;
    r.flags = rootMotion ? 0 : 1;
    for (int t = 0; t < boneTracks + (rootMotion ? 1 : 0); ++t) {
        const int bone = firstBone + t;
        // True only for the extra track added with rootMotion, which therefore comes last, where
        // ClipShelf looks for it.
        const bool root = t == boneTracks;
        Ab3TrackDesc track;
        // Bones past the end of the skeleton get a made-up name: with firstBone 20 and four
        // tracks, the last two are called name + "2" and name + "3".
        track.name = root ? name + "_ROOT" : bone < int(bones.size()) ? bones[size_t(bone)] : name + std::to_string(t);
        for (int k = 0; k < keys; ++k) {
            // Keys are spread evenly, rounded down, with the last exactly at lastTime: five keys
            // over 205 fall at 0, 51, 102, 153 and 205. A single key sits at 0, which avoids
            // dividing by zero.
            const uint16_t time = keys > 1 ? uint16_t(uint32_t(lastTime) * uint32_t(k) / uint32_t(keys - 1)) : 0;
            track.rotationTimes.push_back(time);
            track.rotations.push_back(EncodeQuat(root ? AxisTurn(1, turn * float(k)) : AxisTurn(bone, turn * float(k))));
            track.positionTimes.push_back(time);
            track.positions.push_back(EncodePosition(Vec4(0.0f, root ? 0.0f : 1.0f, step * float(k), 1.0f)));
        }
        r.tracks.push_back(std::move(track));
    }
    return r;
}

// Unlike BoneClip there is no fallback name, so firstBone + boneTracks must not exceed the bone
// count.
Ab3RecordDesc HeldClip(const std::string& name, int boneTracks, const Quat& rotation, uint16_t lastTime,
                       int firstBone) {
    const std::vector<std::string> bones = MaleBoneNames();
    Ab3RecordDesc r;
    r.name = name;
    r.flags = 1;
    for (int t = 0; t < boneTracks; ++t)
        r.tracks.push_back(StillTrack(bones[size_t(firstBone + t)], rotation, Vec4(0.0f, 1.0f, 0.0f, 1.0f), lastTime));
    return r;
}

// LocomotionTrios relies on this order: index / 3 picks the direction and index % 3 the speed.
std::vector<std::string> LocomotionClipNames() {
    return {"M_WALK",      "M_JOG",      "M_RUN",      "M_WALK_BACK",  "M_JOG_BACK",  "M_RUN_BACK",
            "M_WALK_LEFT", "M_JOG_LEFT", "M_RUN_LEFT", "M_WALK_RIGHT", "M_JOG_RIGHT", "M_RUN_RIGHT"};
}

std::vector<Ab3RecordDesc> LocomotionTrios() {
    const uint16_t lengths[] = {256, 205, 128};  // 1.0, 0.8, 0.5 time units
    std::vector<Ab3RecordDesc> out;
    const std::vector<std::string> names = LocomotionClipNames();
    for (size_t i = 0; i < names.size(); ++i) {
        // The turn per key is 0.1, 0.15, 0.2 and 0.25 for the four trios. Only the forwards trio
        // steps by +0.5; the other three step by -0.5.
        const float trio = float(i / 3);
        out.push_back(BoneClip(names[i], 22, 5, lengths[i % 3], true, 0.1f + 0.05f * trio, trio < 1 ? 0.5f : -0.5f));
    }
    return out;
}

Bytes LocomotionBank() {
    Ab3BankDesc desc;
    desc.records = LocomotionTrios();
    std::vector<std::string> names = LocomotionClipNames();
    std::vector<std::string> more = KitRig::ClipNames();
    more.push_back("M_JUMP_START");
    for (const std::string& name : more) {
        // ClipNames repeats the twelve locomotion names, and a second record would give two clips
        // the same hash. Eight further rig clips and the jump bring the bank to 21 records.
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        names.push_back(name);
        desc.records.push_back(BoneClip(name, 22, 3, 256, true, 0.05f, 0.1f));
    }
    return Ab3Bank(desc);
}

// Repeats the entries of the rig's own LookupText with other flags on idle, walk and run plus a
// jump, so a change to the shared entries belongs in both.
std::string LocomotionLookupText() {
    LookupWriter w;
    w.Line("// the kit rig's lookup with locomotion");
    w.Skeleton("male").Carry("eACarry_Default");
    w.Entry("eAct_Idle", "M_IDLE", {"eAnimFlag_Repeat", "eAnimFlag_Idle", "eAnimFlag_ContinouslyBlended"});
    w.Entry("eAct_Walk", "M_WALK", {"eAnimFlag_Repeat", "eAnimFlag_ContinouslyBlended"});
    w.Entry("eAct_Run", "M_RUN", {"eAnimFlag_Repeat", "eAnimFlag_ContinouslyBlended"});
    w.Entry("eAct_JumpShort_Start", "M_JUMP_START", {"eAnimFlag_PlayUntilEnd"});
    w.Entry("eAct_GunPose", "M_AIM", {"eAnimFlag_Aiming"});
    w.Carry("eACarry_Rifle").Entry("eAct_Shoot", "M_SHOOT", {"eAnimFlag_Overlay"});
    w.Condition("eACond_Crouch").Carry("eACarry_Default").Entry("eAct_Idle", "M_CROUCH_IDLE", {"eAnimFlag_Repeat"});
    w.Condition("eACond_Default").Drive("eADrive_Sedan", "eACarry_Default").Entry("eAct_Drive", "M_DRIVE_SEDAN");
    w.Skeleton("female").Drive("eADrive_Default", "eACarry_Default");
    w.Entry("eAct_Idle", "F_IDLE", {"eAnimFlag_Repeat", "eAnimFlag_Idle"});
    w.EndFile();
    return w.Text();
}

// A macro list filled from memory. Macros are held by pointer so that references returned by
// AddMacro stay good when the vector grows; if two share a hash, the first added is found.
class ClipShelf::MacroShelf : public BlendMacroList {
public:
    const BlendMacro* Find(uint32_t hash) const override {
        for (const std::unique_ptr<BlendMacro>& m : macros)
            if (m->NameHash() == hash) return m.get();
        return nullptr;
    }
    std::vector<std::unique_ptr<BlendMacro>> macros;
};

// An early return leaves valid_ false, so callers check Valid before using the clips.
ClipShelf::ClipShelf(const std::vector<Ab3RecordDesc>& records) : registry_(std::make_unique<AnimRegistry>()) {
    // Pools that already exist belong to someone else and stay unmarked, so the destructor won't
    // release them.
    for (int pool : kNodePools) {
        if (MemoryPools::Table().Exists(pool)) continue;
        for (const AnimationSystem::PoolSize& p : AnimationSystem::kPools)
            if (p.pool == pool) poolsMade_[pool] = MemoryPools::CreatePool(pool, p.blocks) == 0;
    }
    UpcbWriter skeletons;
    skeletons.Add(KitRig::MaleSkeleton());
    skeletonChunk_ = skeletons.Build();
    // The record is checked before Init reads it; it starts right after the chunk header.
    if (Skeleton::CheckRecord(BlockView(skeletonChunk_.data(), skeletonChunk_.size()), sizeof(UpcbHeader)) == 0) return;
    male_ = std::make_unique<Skeleton>();
    male_->Init(skeletonChunk_.data() + sizeof(UpcbHeader));

    Ab3BankDesc desc;
    desc.records = records;
    image_ = Ab3Bank(desc);
    uint32_t boneTracks = 0;
    if (!AnimBank::Check(image_.data(), image_.size(), &boneTracks)) return;
    // Sized once, before any address is taken: the instances keep pointers to these elements, and
    // a later resize would leave them dangling.
    handles_.resize(boneTracks);
    const auto* header = reinterpret_cast<const Ab3Header*>(image_.data());
    const char* strings = reinterpret_cast<const char*>(image_.data()) + header->stringAreaOffset;
    std::vector<AnimInstance*> made;
    // at is the byte offset in the image, where each record is followed directly by its tracks;
    // next is the first unused handle.
    size_t at = sizeof(Ab3Header), next = 0;
    for (uint32_t r = 0; r < header->recordCount; ++r) {
        const auto* record = reinterpret_cast<const Ab3Record*>(image_.data() + at);
        at += sizeof(Ab3Record);
        auto* instance = new AnimInstance();
        instance->nameHash = HashName(strings + record->nameOffset);
        instance->blendIn = record->blendIn;
        instance->blendOut = record->blendOut;
        instance->flags = record->flags;
        const bool rootMotion = (record->flags & AnimInstance::kNoRootMotionMask) == 0;
        for (uint32_t t = 0; t < record->trackCount; ++t) {
            auto* track = reinterpret_cast<Ab3Track*>(image_.data() + at);
            // The name's string offset is replaced in place by its hash, so this walk can be made
            // only once over an image.
            track->name = HashName(strings + track->name);
            // The last track of a root-motion clip goes to the instance's rootMotion and uses no
            // handle.
            if (rootMotion && t + 1 == record->trackCount) {
                instance->rootMotion.header = track;
            } else {
                handles_[next].header = track;
                instance->tracks.Add(&handles_[next++]);
            }
            // Track size varies with the key counts, so the next track can be found only from this
            // one.
            at += Ab3TrackSize(track->rotationKeyCount, track->positionKeyCount);
        }
        made.push_back(instance);
    }
    // The registry finds by binary search over hashes added in order.
    std::sort(made.begin(), made.end(), [](const AnimInstance* a, const AnimInstance* b) { return a->nameHash < b->nameHash; });
    for (AnimInstance* instance : made) registry_->AddInstance(instance);
    valid_ = true;
}

// The slot is cleared before the list is freed, or the table would keep a dangling pointer. A list
// that someone else has since put there is left alone.
ClipShelf::~ClipShelf() {
    if (macros_ != nullptr && ServiceTable::Get(ServiceId::BlendMacroList) == macros_.get())
        ServiceTable::Clear(ServiceId::BlendMacroList);
    macros_.reset();
    registry_.reset();
    for (int pool : kNodePools)
        if (poolsMade_[pool]) MemoryPools::ReleasePool(pool);
}

AnimInstance* ClipShelf::Clip(const std::string& name) const { return registry_->Find(HashName(name.c_str())); }

// Only the first call sets the slot, replacing what it held; later macros are found through the
// list already there. The returned reference lasts as long as the shelf.
const BlendMacro& ClipShelf::AddMacro(const KeywordPairs& pairs) {
    if (macros_ == nullptr) {
        macros_ = std::make_unique<MacroShelf>();
        ServiceTable::Set(ServiceId::BlendMacroList, macros_.get());
    }
    auto macro = std::make_unique<BlendMacro>();
    const std::string text = KeywordText(pairs);
    macro->Parse(text.c_str(), uint32_t(text.size()));
    macros_->macros.push_back(std::move(macro));
    return *macros_->macros.back();
}

}  // namespace animkit
