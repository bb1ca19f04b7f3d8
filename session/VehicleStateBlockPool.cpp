/*
 * Hands out fixed blocks from a free list whose links lie in the free blocks themselves. Init must
 * run before the first Take, since head_ starts null. The block given back last is taken first.
 */
#include "session/VehicleStateBlockPool.h"

#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(VehicleStateBlockPool, CreateOnHeap<VehicleStateBlockPool>);

VehicleStateBlockPool* VehicleStateBlockPool::Instance() {
    return ServiceTable::Get<VehicleStateBlockPool>(ServiceId::VehicleStateBlockPool);
}

void VehicleStateBlockPool::Init() {
    blocks_[0].next = &blocks_[1];
    blocks_[1].next = nullptr;
    head_ = &blocks_[0];
}

void* VehicleStateBlockPool::Take() {
    if (head_ == nullptr) {
        platform::DebugOutput("VehicleStateBlockPool: both blocks taken\n");
        return nullptr;
    }
    Block* block = head_;
    // The link is read before the caller gets the block, because link and bytes share storage and
    // the caller's first write destroys it.
    head_ = block->next;
    return block->bytes;
}

void VehicleStateBlockPool::Give(void* block) {
    Block* given = nullptr;
    for (Block& own : blocks_)
        if (static_cast<void*>(own.bytes) == block) given = &own;
    if (given == nullptr) return;
    // A block given twice would chain itself into the list.
    for (Block* b = head_; b != nullptr; b = b->next)
        if (b == given) return;
    given->next = head_;
    head_ = given;
}
