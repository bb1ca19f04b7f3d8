/*
 * Hands out chain and link records from fixed arrays that are carved out of an arena once, so
 * taking and freeing a record later only moves pointers inside its list. Each list is one array
 * with the used records in front, an empty slot after them and the free ones behind.
 * Initialisation also gives every record its own sub-arrays, which stay with it for good, so a
 * reused record has its values reset but keeps those pointers. Taking a record answers 2 on
 * success and 1 when the list is exhausted.
 */
#include "physics/PhysChainPool.h"

#include <cstring>

#include "physics/PhysArena.h"
#include "physics/PhysBody.h"

// Has to count the same arrays as Init takes, so a change to one needs the other. For 2 chains of
// 8 links that is 16 link records and lists of 3 and 17 slots; the extra slot is the gap between
// used and free records.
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
    // A failed request clears ok, and the loops test it before they write into records, so nothing
    // is stored after a failure.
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
    // Reached only when the whole layout succeeded, so a failed Init leaves the impulse hook as it
    // was.
    g_physChainImpulse = &PhysChain::ApplyLocalImpulse;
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

// ---- Record lists ----

void* PhysRecordList::Take(PhysRecordList* list) {
    if (list->liveCount >= list->capacity) return nullptr;
    void** a = list->arrayStart;
    const int32_t n = list->liveCount;
    // The first free record sits just behind the gap. It moves into the gap and its old slot
    // becomes the new one: with n = 0, [gap, A, B, C] turns into [A, gap, B, C].
    void* record = a[n + 1];
    a[n] = record;
    a[n + 1] = nullptr;
    list->liveCount = n + 1;
    list->freeTop = n + 1;
    return record;
}

bool PhysRecordList::Release(PhysRecordList* list, void* record) {
    void** a = list->arrayStart;
    const int32_t n = list->liveCount;
    int32_t k = 0;
    while (k < n && a[k] != record) ++k;
    // Only used slots are searched, so releasing a record twice changes nothing.
    if (k == n) return false;
    // Closing up keeps the used records in the order they were taken. Releasing A from [A, B, gap,
    // C] gives [B, gap, A, C].
    for (int32_t i = k; i + 1 < n; ++i) a[i] = a[i + 1];
    // The freed record goes on top of the free stack, the next one taken.
    a[n - 1] = nullptr;
    a[n] = record;
    list->liveCount = n - 1;
    list->freeTop = n - 1;
    return true;
}

void PhysRecordList::SortFree(PhysRecordList* list) {
    void** a = list->arrayStart;
    const int32_t first = list->liveCount + 1;
    const int32_t end = list->capacity + 1;
    // Insertion sort over the slots behind the gap; used records keep their places. With one
    // record in use, [B, gap, C, A] becomes [B, gap, A, C].
    for (int32_t i = first + 1; i < end; ++i) {
        void* record = a[i];
        int32_t j = i;
        while (j > first && reinterpret_cast<uintptr_t>(a[j - 1]) > reinterpret_cast<uintptr_t>(record)) {
            a[j] = a[j - 1];
            --j;
        }
        a[j] = record;
    }
}

// ---- Records ----

int PhysChainPool::TakeChain(PhysChain** out, PhysChainPool* pool) {
    auto* chain = static_cast<PhysChain*>(PhysRecordList::Take(&pool->chainList));
    if (chain == nullptr) return 1;
    chain->linkCount = 0;
    chain->pool = pool;
    // Makes the first step compute accelerations instead of reusing those of the links' earlier
    // use.
    chain->recompute = 1;
    chain->worldAnchor = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    // A reused record still holds the entries of its former chain.
    for (int32_t i = 0; i < pool->linksPerChain; ++i) {
        chain->angles[i] = 0.0f;
        chain->rates[i] = 0.0f;
        chain->links[i] = nullptr;
    }
    *out = chain;
    return 2;
}

int PhysChainPool::TakeLink(PhysBody* body, PhysChainPool* pool) {
    auto* link = static_cast<PhysLink*>(PhysRecordList::Take(&pool->linkList));
    if (link == nullptr) return 1;
    // Everything but the record's own arrays starts cleared.
    PhysBody** children = link->children;
    Vec4* anchors = link->childAnchors;
    Vec4* axes = link->childAxes;
    Vec4* references = link->childReferences;
    Quat* rests = link->childRestRotations;
    // This also wipes the array pointers, which are assigned only once in Init; without the saved
    // copies the record would lose its arrays.
    std::memset(static_cast<void*>(link), 0, sizeof(PhysLink));
    link->children = children;
    link->childAnchors = anchors;
    link->childAxes = axes;
    link->childReferences = references;
    link->childRestRotations = rests;
    for (int32_t i = 0; i < pool->childrenPerLink; ++i) children[i] = nullptr;
    // An all-zero quaternion is not a rotation, so the cleared value has to be replaced.
    link->restRotation = Quat::Identity();
    link->pool = pool;
    link->chain = nullptr;
    link->parent = nullptr;
    link->indexInParent = -1;
    link->childCount = 0;
    link->stiffness = PhysJointParams::kStiffness;
    link->damping = PhysJointParams::kDamping;
    link->minAngle = PhysJointParams::kMinAngle;
    link->maxAngle = PhysJointParams::kMaxAngle;
    link->limitRestitution = 0.0f;
    link->speedDrag = 0.0f;
    link->impulseBarrier = 0;
    body->link = link;
    return 2;
}

void PhysChainPool::FreeLink(PhysBody* body) {
    PhysLink* link = body->link;
    if (link == nullptr) return;
    // Only the record goes back; a chain that still lists the body is not updated, so the link
    // must be taken out of it first.
    PhysRecordList::Release(&link->pool->linkList, link);
    link->chain = nullptr;
    body->link = nullptr;
}

void PhysChainPool::FreeChain(PhysChain* chain) {
    // The links are not freed with the chain; they have their own list.
    PhysRecordList::Release(&chain->pool->chainList, chain);
    chain->linkCount = 0;
}

void PhysChainPool::ResetAllocationOrder(PhysChainPool* pool) {
    // Releases leave the free records in the order they happened to be freed. After sorting, the
    // next ones are taken lowest address first, whatever was released before.
    PhysRecordList::SortFree(&pool->chainList);
    PhysRecordList::SortFree(&pool->linkList);
}
