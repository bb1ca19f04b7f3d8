/*
 * Attaches a terrain-height block to its sub-chunk and enters it in a shared list of nine slots,
 * then undoes both on unload. The list holds pointers to blocks inside the handlers, so a block
 * leaves it before it is detached. Adding or removing a block also rebuilds a second array without
 * gaps.
 */
#include "world/GrtdChunkHandler.h"

#include "core/ChunkFile.h"
#include "platform/Debug.h"
#include "world/ProviderFaces.h"

VELKOR_REGISTER_OBJECT(WorldChunkHandler138, CreateOnHeap<GrtdChunkHandler>);
VELKOR_REGISTER_SERVICE(TerrainBlockList, CreateOnHeap<TerrainBlockList>);
VELKOR_REGISTER_PROVIDER_FACE(TerrainBlockList, TerrainBlockList);

uint32_t GrtdChunkHandler::Tag() const { return MakeTag("GRTD"); }

void GrtdChunkHandler::Load(ChunkFile& file, int index) {
    // Another version returns before the Unload below, so a block already listed stays.
    if (file.GetChunkVersion(index) != 0) return;
    // A second block of the tag replaces the first, which must not stay listed.
    if (registered_) Unload();
    const int result = block_.Attach(file.GetChunkView(index), file.Name());
    if (result == ThdBlock::kOtherVersion || result == ThdBlock::kNotThd) {
        block_.Detach();
        return;
    }
    TerrainBlockList* list = ServiceTable::Get<TerrainBlockList>(ServiceId::TerrainBlockList);
    // A refused block stays attached with registered_ at 0; Unload then skips the list and just
    // detaches it.
    if (list != nullptr && list->AddBlock(&block_)) registered_ = 1;
}

void GrtdChunkHandler::Unload() {
    if (registered_) {
        if (TerrainBlockList* list = ServiceTable::Get<TerrainBlockList>(ServiceId::TerrainBlockList))
            list->RemoveBlock(&block_);
    }
    registered_ = 0;
    block_.Detach();
}

bool TerrainBlockList::AddBlock(ThdBlock* block) {
    for (ThdBlock*& slot : slots_) {
        if (slot == nullptr) {
            slot = block;
            Relist();
            return true;
        }
    }
    platform::DebugOutput("TerrainBlockList: all 9 slots are in use, block refused\n");
    return false;
}

void TerrainBlockList::Relist() {
    listedCount_ = 0;
    // With slots 0 and 2 in use, their blocks land at 0 and 1 and the count is 2.
    for (ThdBlock* slot : slots_)
        if (slot != nullptr) listed_[listedCount_++] = slot;
}

bool TerrainBlockList::RemoveBlock(ThdBlock* block) {
    for (ThdBlock*& slot : slots_) {
        // The null test keeps a null argument from matching an empty slot.
        if (slot == block && block != nullptr) {
            slot = nullptr;
            Relist();
            return true;
        }
    }
    return false;
}
