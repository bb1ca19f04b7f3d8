/*
 * Builds and tears down the world services of one city and sorts their chunk providers by load
 * class. CreateServices first clears any earlier set, then fills the service table and, only once
 * that is complete, looks up the providers for the four lists. CreateLoader hands a range of one
 * list to a new job, so it has something to load only after CreateServices. The destructor and
 * CreateServices share DestroyServices, which created_ turns into a no-op when nothing has been
 * created.
 */
#include "world/WorldDataContainer.h"

#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "world/ProviderFaces.h"

VELKOR_REGISTER_SERVICE(WorldDataContainer, CreateOnHeap<WorldDataContainer>);

namespace {
using S = ServiceId;

// A service may stand in several classes: WorldChunkHandler82 is in class 0 and in class 3. The
// lists only borrow it, and the creation order names it once.
constexpr ServiceId kClass0[] = {S::DisplayDevice,      S::RoadNetChunkHandler, S::ObjectTypeRegistry,
                                 S::WorldChunkHandler82, S::WaterSystem,        S::WorldChunkHandler73,
                                 S::WorldChunkHandler77, S::WorldChunkHandler78};
constexpr ServiceId kClass1[] = {S::WorldChunkHandler68, S::WorldChunkHandler71, S::TerrainBlockList,
                                 S::WorldChunkHandler72, S::OccluderManager,     S::WorldCellGrid,
                                 S::WorldChunkHandler74, S::WorldChunkHandler79};
constexpr ServiceId kClass2[] = {S::DisplayDevice, S::ModelBank};
// Nine entries, exactly kListCapacity. A longer class needs a larger capacity, since
// CreateServices appends without testing for room.
constexpr ServiceId kClass3[] = {S::DisplayDevice,       S::ObjectTypeRegistry,  S::WorldChunkHandler82,
                                 S::WorldChunkHandler73, S::WorldChunkHandler75, S::WorldChunkHandler68,
                                 S::WorldChunkHandler71, S::WorldChunkHandler74, S::InteriorLighting};

struct ClassList {
    const ServiceId* ids;
    int count;
};
constexpr ClassList kClassLists[WorldDataContainer::kClasses] = {
    {kClass0, int(std::size(kClass0))},
    {kClass1, int(std::size(kClass1))},
    {kClass2, int(std::size(kClass2))},
    {kClass3, int(std::size(kClass3))},
};
}  // namespace

const ServiceId WorldDataContainer::kCreateOrder[kServiceCount] = {
    S::RoadNetChunkHandler, S::ObjectTypeRegistry,  S::WorldChunkHandler82, S::WaterSystem,
    S::WorldChunkHandler73, S::WorldChunkHandler77, S::WorldChunkHandler78, S::WorldChunkHandler68,
    S::WorldChunkHandler71, S::TerrainBlockList,    S::WorldChunkHandler72, S::OccluderManager,
    S::WorldCellGrid,       S::WorldChunkHandler74, S::WorldChunkHandler79, S::WorldChunkHandler75,
    S::InteriorLighting,    S::ModelBank,
};

// Holds the same ids as kCreateOrder, so an id added to one must be added to the other. It is not
// the plain reverse: ModelBank and the two class 3 extras go first, then the class 1 and the class
// 0 services in their creation order.
const ServiceId WorldDataContainer::kDestroyOrder[kServiceCount] = {
    S::ModelBank,           S::WorldChunkHandler75, S::InteriorLighting,    S::WorldChunkHandler68,
    S::WorldChunkHandler71, S::TerrainBlockList,    S::WorldChunkHandler72, S::OccluderManager,
    S::WorldCellGrid,       S::WorldChunkHandler74, S::WorldChunkHandler79, S::RoadNetChunkHandler,
    S::ObjectTypeRegistry,  S::WorldChunkHandler82, S::WaterSystem,         S::WorldChunkHandler73,
    S::WorldChunkHandler77, S::WorldChunkHandler78,
};

WorldDataContainer::~WorldDataContainer() { DestroyServices(); }

void WorldDataContainer::DestroyServices() {
    if (!created_) return;
    for (ServiceId id : kDestroyOrder) ServiceTable::Destroy(id);
    for (int c = 0; c < kClasses; ++c) {
        for (ChunkHandlerProvider*& p : lists_[c]) p = nullptr;
        // CreateServices appends at this count, so a refill has to start from zero.
        counts_[c] = 0;
    }
    created_ = false;
}

void WorldDataContainer::CreateServices(ThreeMethodInterface** out) {
    DestroyServices();
    for (ServiceId id : kCreateOrder) {
        RootObject* service = ServiceFactory::Create(id);
        ServiceTable::Set(id, service);
    }
    created_ = true;
    for (int c = 0; c < kClasses; ++c) {
        for (int i = 0; i < kClassLists[c].count; ++i) {
            ChunkHandlerProvider* provider = ProviderFaces::Of(kClassLists[c].ids[i]);
            // The count grows only for a provider that exists, so a list has no gaps: if the first
            // of two is missing, the second lands at index 0 and the count is 1.
            if (provider != nullptr) lists_[c][counts_[c]++] = provider;
        }
    }
    *out = static_cast<ThreeMethodInterface*>(this);
}

void WorldDataContainer::CreateLoader(ChunkLoadJob** out, int loadClass) {
    RootObject* object = ObjectFactory::Create(ObjectId::ChunkLoadJob);
    ChunkLoadJob* job = object ? static_cast<ChunkLoadJob*>(object) : nullptr;
    // The range is half-open and points into lists_ itself; its end is fixed by the count at this
    // moment.
    if (job != nullptr && loadClass >= 0 && loadClass < kClasses)
        job->Setup(lists_[loadClass], lists_[loadClass] + counts_[loadClass]);
    *out = job;
}

void WorldDataContainer::DestroyLoader(ChunkLoadJob** job) {
    if (*job != nullptr) DestroyPooled(static_cast<RootObject*>(*job));
    *job = nullptr;
}

ChunkHandlerProvider* const* WorldDataContainer::List(int loadClass, int* count) const {
    if (loadClass < 0 || loadClass >= kClasses) {
        *count = 0;
        return nullptr;
    }
    *count = counts_[loadClass];
    return lists_[loadClass];
}
