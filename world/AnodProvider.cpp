/*
 * Checks a chunk of animated-object descriptions, adjusts its records in place and answers lookups
 * by model handle with pointers into that same section. A handler holds one section and finds
 * records by binary search; the provider asks its activated handlers in turn until one answers. No
 * record is copied out, so a returned pointer must not be kept past the unloading of its section.
 */
#include "world/AnodProvider.h"

#include "core/ChunkFile.h"
#include "world/ProviderFaces.h"
#include "world/WritableChunk.h"

VELKOR_REGISTER_OBJECT(WorldChunkHandler142, CreateOnHeap<AnodChunkHandler>);
VELKOR_REGISTER_SERVICE(WorldChunkHandler73, CreateOnHeap<AnodProvider>);
VELKOR_REGISTER_PROVIDER_FACE(WorldChunkHandler73, AnodProvider);

uint32_t AnodChunkHandler::Tag() const { return MakeTag("ANOD"); }

// Handle 0x7805 has 30 in its top six bits, so it counts as container 59, just like 0xEC05.
uint32_t AnodChunkHandler::ContainerOf(uint16_t handle) {
    const uint32_t container = uint32_t(handle) >> 10;
    return container == 30 ? 59 : container;
}

void AnodChunkHandler::Load(ChunkFile& file, int index) {
    // Comes before the checks, so a rejected chunk leaves the handler empty and FindDesc answering
    // null.
    Unload();
    if (file.GetChunkVersion(index) != kVersion) {
        platform::DebugPrintf("ANOD chunk of %s: version %u is not %u, skipped\n", file.Name(),
                              unsigned(file.GetChunkVersion(index)), unsigned(kVersion));
        return;
    }
    const WritableBlockView view = WritableChunkView(file, index);
    uint32_t count = 0, at = 0;
    if (!view.Read(0, &count) || !view.Read(4, &at) || view.At<AnimatedObjectDesc>(at, count) == nullptr ||
        at < kHeaderSize) {
        platform::DebugPrintf("ANOD chunk of %s: records outside the section, skipped\n", file.Name());
        return;
    }
    // Every whole record up to the end of the sub-chunk, counted or not.
    const uint64_t stored = (view.Size() - at) / sizeof(AnimatedObjectDesc);
    AnimatedObjectDesc* all = view.At<AnimatedObjectDesc>(at, stored);
    for (uint64_t i = 0; i < stored; ++i) {
        // Negating all four components keeps the same rotation; with w at 0 or more its angle is
        // at most half a turn.
        if (!(all[i].rotation[3] < 0.0f)) continue;
        for (float& c : all[i].rotation) c = -c;
    }
    view_ = view;
    section_ = view.Data();
    records_ = all;
    count_ = count;
}

void AnodChunkHandler::Unload() {
    section_ = nullptr;
    view_ = BlockView();
    records_ = nullptr;
    count_ = 0;
}

const AnimatedObjectDesc* AnodChunkHandler::FindDesc(uint16_t handle) const {
    if (records_ == nullptr || count_ == 0) return nullptr;
    // One comparison with the first record rules out a whole section, so its records must share
    // one container. Only this test folds 30 into 59: the search below compares full handles and
    // relies on their ascending order.
    if (ContainerOf(handle) != ContainerOf(records_[0].modelHandle)) return nullptr;
    uint32_t lo = 0, hi = count_;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint16_t h = records_[mid].modelHandle;
        if (h == handle) return &records_[mid];
        if (h < handle)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

void AnodProvider::Activate(ChunkHandler* handler, int argument) {
    if (handler != nullptr) list_.Add(static_cast<AnodChunkHandler*>(handler), uint32_t(argument));
}

void AnodProvider::Deactivate(ChunkHandler* handler) {
    if (handler != nullptr) list_.Remove(static_cast<AnodChunkHandler*>(handler));
}

const AnimatedObjectDesc* AnodProvider::FindDesc(uint16_t handle) const {
    const int n = list_.Count();
    for (int i = 0; i < n; ++i) {
        const AnodChunkHandler* section = list_.At(i);
        if (section == nullptr) continue;
        if (const AnimatedObjectDesc* desc = section->FindDesc(handle)) return desc;
    }
    return nullptr;
}
