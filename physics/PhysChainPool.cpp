#include "physics/PhysChainPool.h"

#include "physics/PhysArena.h"

namespace {

template <class T>
T* Take(PhysArena* arena, uint64_t count, bool* ok) {
    void* p = *ok ? PhysArena::Alloc(arena, static_cast<uint32_t>(sizeof(T) * count)) : nullptr;
    if (p == nullptr) *ok = false;
    return static_cast<T*>(p);
}

template <class T>
uint64_t Size(uint64_t count) {
    return PhysArena::RoundUp(sizeof(T) * count);
}

}  // namespace

uint32_t PhysChainPool::ArenaSize(int32_t chains, int32_t linksPerChain, int32_t childrenPerLink) {
    const uint64_t links = uint64_t(chains) * uint64_t(linksPerChain);
    uint64_t total = Size<PhysChainPool>(1) + Size<PhysChain>(chains) + Size<void*>(chains + 1) +
                     Size<PhysLink>(links) + Size<void*>(links + 1);
    total += uint64_t(chains) * (2 * Size<float>(linksPerChain) + Size<PhysBody*>(linksPerChain));
    total += links * (Size<PhysBody*>(childrenPerLink) + 3 * Size<Vec4>(childrenPerLink) + Size<Quat>(childrenPerLink));
    return static_cast<uint32_t>(total);
}

PhysChainPool* PhysChainPool::Init(PhysArena* arena, int32_t chains, int32_t linksPerChain, int32_t childrenPerLink) {
    const uint64_t links = uint64_t(chains) * uint64_t(linksPerChain);
    bool ok = true;
    PhysChainPool* pool = Take<PhysChainPool>(arena, 1, &ok);
    PhysChain* chainRecords = Take<PhysChain>(arena, chains, &ok);
    void** chainArray = Take<void*>(arena, uint64_t(chains) + 1, &ok);
    PhysLink* linkRecords = Take<PhysLink>(arena, links, &ok);
    void** linkArray = Take<void*>(arena, links + 1, &ok);
    for (int32_t c = 0; ok && c < chains; ++c) {
        chainRecords[c].angles = Take<float>(arena, linksPerChain, &ok);
        chainRecords[c].rates = Take<float>(arena, linksPerChain, &ok);
        chainRecords[c].links = Take<PhysBody*>(arena, linksPerChain, &ok);
    }
    for (uint64_t l = 0; ok && l < links; ++l) {
        PhysLink& link = linkRecords[l];
        link.children = Take<PhysBody*>(arena, childrenPerLink, &ok);
        link.childAnchors = Take<Vec4>(arena, childrenPerLink, &ok);
        link.childAxes = Take<Vec4>(arena, childrenPerLink, &ok);
        link.childReferences = Take<Vec4>(arena, childrenPerLink, &ok);
        link.childRestRotations = Take<Quat>(arena, childrenPerLink, &ok);
    }
    if (!ok) return nullptr;
    pool->arena = arena;
    pool->chains = chainRecords;
    pool->chainList = PhysRecordList{chainArray, 0, 0, chains};
    pool->links = linkRecords;
    pool->linkList = PhysRecordList{linkArray, 0, 0, static_cast<int32_t>(links)};
    pool->chainCount = chains;
    pool->linksPerChain = linksPerChain;
    pool->childrenPerLink = childrenPerLink;
    // Slot 0 is the free top; the free records follow, lowest address first.
    for (int32_t c = 0; c < chains; ++c) {
        chainRecords[c].pool = pool;
        chainArray[c + 1] = &chainRecords[c];
    }
    for (uint64_t l = 0; l < links; ++l) {
        linkRecords[l].pool = pool;
        linkArray[l + 1] = &linkRecords[l];
    }
    return pool;
}
