/*
 * Wraps the attach point records of a model chunk in small objects and finds them by key. Each
 * object keeps a pointer into the chunk, so the list must be destroyed before that memory goes.
 */
#include "animation/AttachPoint.h"

#include "animation/Skeleton.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

VELKOR_REGISTER_OBJECT(AttachPoint, CreateOnHeap<AttachPoint>);
VELKOR_REGISTER_OBJECT(AttachPointList, CreateOnHeap<AttachPointList>);

Mat44 AttachPoint::Matrix() const { return LoadMatrix(record_->offset); }

AttachPointList::~AttachPointList() {
    for (int i = 0; i < count_; ++i) DestroyPooled(static_cast<RootObject*>(points_[i]));
}

void AttachPointList::Init(uint32_t count, const AttachPointRecord* first) {
    // A count of 5 still makes only two points, so points_ is never overrun.
    for (uint32_t i = 0; i < count && count_ < kCapacity; ++i) {
        RootObject* object = ObjectFactory::Create(ObjectId::AttachPoint);
        if (object == nullptr) return;
        auto* point = static_cast<AttachPoint*>(object);
        point->Init(first + i);
        points_[count_++] = point;
    }
}

const AttachPoint* AttachPointList::FindByKey(uint32_t key) const {
    for (int i = 0; i < count_; ++i)
        if (points_[i]->Key() == key) return points_[i];
    return nullptr;
}
