/*
 * Turns one chunk of skeleton records into pooled Skeleton objects, each paired with a
 * heap-allocated macro at the same index. Load drops the old set, validates every record, then
 * builds skeletons and finally macros, whose paths come from the skeleton names. The lookups rely
 * on both arrays being filled up to count_.
 */
#include "animation/SkeletonSet.h"

#include <cstdio>
#include <cstring>

#include "animation/BlendMacroText.h"
#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "world/ProviderFaces.h"
#include "world/WritableChunk.h"

VELKOR_REGISTER_SERVICE(SkeletonSet, CreateOnHeap<SkeletonSet>);
VELKOR_REGISTER_PROVIDER_FACE(SkeletonSet, SkeletonSet);

SkeletonSet::~SkeletonSet() { Unload(); }

uint32_t SkeletonSet::Tag() const { return MakeTag("UPCB"); }

bool SkeletonSet::MacroPath(const char* skeletonName, char* out) {
    out[0] = '\0';
    if (!IsDataName(skeletonName)) return false;
    const int n = std::snprintf(out, kPathCapacity, "ANIMS\\SKELETON_MACROS\\%s.SKM", skeletonName);
    // snprintf returns the length it needed, so a result of 96 or more means a cut path. The fixed
    // parts take 26 characters, which leaves 69 for the name.
    if (n < 0 || n >= kPathCapacity) {
        out[0] = '\0';
        return false;
    }
    return true;
}

void SkeletonSet::Load(ChunkFile& file, int index) {
    Unload();
    // Each skeleton is initialised with a pointer into the chunk, so the chunk memory has to
    // outlive this call.
    if (!ChunkDataResident) {
        platform::DebugPrintf("UPCB chunk of %s: chunk memory does not stay, no skeletons\n", file.Name());
        return;
    }
    const WritableBlockView chunk = WritableChunkView(file, index);
    UpcbHeader header;
    if (!chunk.Read(0, &header) || header.skeletonCount > uint32_t(kCapacity)) {
        platform::DebugPrintf("UPCB chunk of %s: bad header or more than 4 skeletons, none loaded\n", file.Name());
        return;
    }
    // The whole chunk is checked before anything is written into it.
    uint64_t offsets[kCapacity] = {};
    uint64_t at = kHeaderSize;
    for (uint32_t i = 0; i < header.skeletonCount; ++i) {
        const uint64_t size = Skeleton::CheckRecord(chunk, at);
        if (size == 0) {
            platform::DebugPrintf("UPCB chunk of %s: skeleton record %u is bad, none loaded\n", file.Name(), i);
            return;
        }
        // Records vary in size, so each start is the sum of those before it: sizes 100 and 60 give
        // offsets 16 and 116.
        offsets[i] = at;
        at += size;
    }
    for (uint32_t i = 0; i < header.skeletonCount; ++i) {
        RootObject* object = ObjectFactory::Create(ObjectId::Skeleton);
        // Skeletons already made are kept; count_ covers just those, and the macro loop follows
        // it.
        if (object == nullptr) break;
        auto* skeleton = static_cast<Skeleton*>(object);
        skeleton->Init(chunk.Data() + offsets[i]);
        skeletons_[count_++] = skeleton;
    }
    for (int i = 0; i < count_; ++i) {
        auto* macro = new SkeletonMacro();
        char path[kPathCapacity];
        if (MacroPath(skeletons_[i]->Name(), path))
            macro->Load(path);
        else
            platform::DebugPrintf("UPCB: skeleton name \"%s\" names no macro file\n", skeletons_[i]->Name());
        // Stored even when no file was read, so each skeleton below count_ has a macro; its loaded
        // flag tells the difference.
        macros_[i] = macro;
    }
}

void SkeletonSet::Unload() {
    for (int i = 0; i < count_; ++i) {
        DestroyPooled(static_cast<RootObject*>(skeletons_[i]));
        delete macros_[i];
        skeletons_[i] = nullptr;
        macros_[i] = nullptr;
    }
    count_ = 0;
}

Skeleton* SkeletonSet::GetSkeleton(int index) const {
    if (count_ == 0) return nullptr;
    // A negative index also falls back to skeleton 0.
    return index >= 0 && index < count_ ? skeletons_[index] : skeletons_[0];
}

int SkeletonSet::IndexOf(const Skeleton* skeleton) const {
    for (int i = 0; i < count_; ++i)
        if (skeletons_[i] == skeleton) return i;
    // The same answer as for the first skeleton, so a caller cannot tell an unknown pointer from
    // index 0.
    return 0;
}

const SkeletonMacro* SkeletonSet::GetMacro(int index) const {
    if (count_ == 0) return nullptr;
    return index >= 0 && index < count_ ? macros_[index] : macros_[0];
}
