#pragma once
// "GRTD" terrain-height blocks. The handler attaches its ThdBlock to the sub-chunk and lists it
// in the TerrainBlockList (ServiceFactory 69), the provider that also keeps the nine block
// slots TerrainHeight searches.
#include <cstdint>

#include "world/FactoryProvider.h"
#include "world/ThdBlock.h"

class GrtdChunkHandler : public RootObject, public ChunkHandler {
public:
    static constexpr ObjectId kObjectId = ObjectId::WorldChunkHandler138;

    // Version 0 only; blocks that attach with 2 or 3 are skipped.
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override;

    ThdBlock& Block() { return block_; }
    bool IsRegistered() const { return registered_ != 0; }

private:
    ThdBlock block_;
    uint8_t registered_ = 0;
};

class TerrainBlockList : public FactoryProvider<GrtdChunkHandler> {
public:
    static constexpr int kSlots = 9;

    // Into the first empty slot from 0; false (with a debug message) when all are used.
    bool AddBlock(ThdBlock* block);
    // Clears the slot holding it; false when it is not listed.
    bool RemoveBlock(ThdBlock* block);
    // The slots (empty ones are null) and their number.
    ThdBlock* const* Blocks(int* count) const {
        *count = kSlots;
        return slots_;
    }

    // The listed blocks alone, in slot order, and their number: what a ground query walks.
    ThdBlock* const* Listed(int* count) const {
        *count = listedCount_;
        return listed_;
    }

private:
    void Relist();

    ThdBlock* slots_[kSlots] = {};
    ThdBlock* listed_[kSlots] = {};
    int listedCount_ = 0;
};
