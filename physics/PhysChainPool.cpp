#include "physics/PhysChainPool.h"

#include "physics/PhysArena.h"

uint32_t PhysChainPool::ArenaSize(int32_t chains, int32_t linksPerChain, int32_t childrenPerLink) {
    const uint64_t links = uint64_t(chains) * uint64_t(linksPerChain);
    uint64_t total = PhysArena::SizeOf<PhysChainPool>(1) + PhysArena::SizeOf<PhysChain>(chains) +
                     PhysArena::SizeOf<void*>(chains + 1) + PhysArena::SizeOf<PhysLink>(links) +
                     PhysArena::SizeOf<void*>(links + 1);
    total +=
        uint64_t(chains) * (2 * PhysArena::SizeOf<float>(linksPerChain) + PhysArena::SizeOf<PhysBody*>(linksPerChain));
    total += links * (PhysArena::SizeOf<PhysBody*>(childrenPerLink) + 3 * PhysArena::SizeOf<Vec4>(childrenPerLink) +
                      PhysArena::SizeOf<Quat>(childrenPerLink));
    return static_cast<uint32_t>(total);
}

PhysChainPool* PhysChainPool::Init(PhysArena* arena, int32_t chains, int32_t linksPerChain, int32_t childrenPerLink) {
    const uint64_t links = uint64_t(chains) * uint64_t(linksPerChain);
    bool ok = true;
    PhysChainPool* pool = PhysArena::Take<PhysChainPool>(arena, 1, &ok);
    PhysChain* chainRecords = PhysArena::Take<PhysChain>(arena, chains, &ok);
    void** chainArray = PhysArena::Take<void*>(arena, uint64_t(chains) + 1, &ok);
    PhysLink* linkRecords = PhysArena::Take<PhysLink>(arena, links, &ok);
    void** linkArray = PhysArena::Take<void*>(arena, links + 1, &ok);
    for (int32_t c = 0; ok && c < chains; ++c) {
        chainRecords[c].angles = PhysArena::Take<float>(arena, linksPerChain, &ok);
        chainRecords[c].rates = PhysArena::Take<float>(arena, linksPerChain, &ok);
        chainRecords[c].links = PhysArena::Take<PhysBody*>(arena, linksPerChain, &ok);
    }
    for (uint64_t l = 0; ok && l < links; ++l) {
        PhysLink& link = linkRecords[l];
        link.children = PhysArena::Take<PhysBody*>(arena, childrenPerLink, &ok);
        link.childAnchors = PhysArena::Take<Vec4>(arena, childrenPerLink, &ok);
        link.childAxes = PhysArena::Take<Vec4>(arena, childrenPerLink, &ok);
        link.childReferences = PhysArena::Take<Vec4>(arena, childrenPerLink, &ok);
        link.childRestRotations = PhysArena::Take<Quat>(arena, childrenPerLink, &ok);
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
