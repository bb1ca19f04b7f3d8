#pragma once
// Two 256-byte blocks in which despawned mission vehicles keep their state until they spawn
// again (ServiceTable slot 117); at most two are despawned at a time. Created by the game mode.
#include <cstdint>

#include "core/Factory.h"

class VehicleStateBlockPool : public RootObject {
public:
    static constexpr uint32_t kBlockSize = 256;
    static constexpr int kBlocks = 2;

    static VehicleStateBlockPool* Instance();

    // Chains both blocks into the free list, the first at the head.
    virtual void Init();
    // Pops the head; null (and a debug message) when both are taken.
    virtual void* Take();
    // Pushes a block back; null or a foreign address is ignored.
    virtual void Give(void* block);

private:
    union Block {
        Block* next;
        alignas(16) uint8_t bytes[kBlockSize];
    };
    Block blocks_[kBlocks] = {};
    Block* head_ = nullptr;
};
