/*
 * Moves a collision blob from a sub-chunk into a numbered static-geometry slot of the physics
 * world and clears that slot on unload. The registry creates and lists the handlers, and each one
 * keeps its slot number and blob pointer from a successful load until its unload. Lookups by slot
 * read that state through the list, so a handler leaves the list before it is destroyed.
 */
#include "world/GepmChunkHandler.h"

#include "core/ChunkFile.h"
#include "physics/PhysShape.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"
#include "world/ProviderFaces.h"

VELKOR_REGISTER_OBJECT(WorldChunkHandler139, CreateOnHeap<GepmChunkHandler>);
VELKOR_REGISTER_SERVICE(ObjectTypeRegistry, CreateOnHeap<ObjectTypeRegistry>);
VELKOR_REGISTER_PROVIDER_FACE(ObjectTypeRegistry, ObjectTypeRegistry);

uint32_t GepmChunkHandler::Tag() const { return MakeTag("GEPM"); }

void GepmChunkHandler::Load(ChunkFile& file, int index) {
    // A second sub-chunk of the tag replaces the first, whose slot must not keep its blob.
    if (loaded_) Unload();
    const BlockView view = file.GetChunkView(index);
    const GepmHeader* header = view.At<GepmHeader>(0);
    const uint8_t* at = header ? view.ResolveFrom<uint8_t>(header, header->blobOffset) : nullptr;
    PdlBlob* blob = nullptr;
    // The size passed is what remains from the blob to the end of the view: 800 for a view of 1000
    // bytes and an offset of 200.
    if (at == nullptr || header->blobOffset < 0 ||
        PdlBlob::Resolve(const_cast<uint8_t*>(at), uint32_t(view.Size() - uint64_t(at - view.Data())), &blob) != 1) {
        platform::DebugPrintf("GEPM chunk of %s: no usable collision blob, skipped\n", file.Name());
        return;
    }
    loaded_ = true;
    slot_ = header->slot;
    blob_ = blob;
    // Without a physics world the load still counts, and FindByType finds the handler.
    if (g_phys.world != nullptr) PhysWorld::SetStaticGeometry(g_phys.world, blob_, slot_);
}

void GepmChunkHandler::Unload() {
    // Needs slot_, so it runs before the reset to -1 below.
    if (loaded_ && g_phys.world != nullptr) PhysWorld::ClearStaticGeometry(g_phys.world, nullptr, slot_);
    loaded_ = false;
    slot_ = -1;
    blob_ = nullptr;
    PhysWorld::ResetInstanceCache();
}

ChunkHandler* ObjectTypeRegistry::CreateHandler() {
    // Tested before creation, so a refusal leaves nothing to destroy.
    if (count_ == kCapacity) {
        platform::DebugOutput("ObjectTypeRegistry: five GEPM handlers are listed, none more\n");
        return nullptr;
    }
    ChunkHandler* handler = FactoryProvider<GepmChunkHandler>::CreateHandler();
    if (handler != nullptr) handlers_[count_++] = static_cast<GepmChunkHandler*>(handler);
    return handler;
}

void ObjectTypeRegistry::DestroyHandler(ChunkHandler* handler) {
    for (int i = 0; i < count_; ++i) {
        if (handlers_[i] != handler) continue;
        for (int j = i; j + 1 < count_; ++j) handlers_[j] = handlers_[j + 1];
        handlers_[--count_] = nullptr;
        break;
    }
    FactoryProvider<GepmChunkHandler>::DestroyHandler(handler);
}

GepmChunkHandler* ObjectTypeRegistry::FindByType(int32_t key) const {
    if (key == 59 || key == 30) key = 15;
    // The blob test keeps empty handlers, whose slot number reads -1, from matching a key of -1.
    for (int i = 0; i < count_; ++i)
        if (handlers_[i]->Blob() != nullptr && handlers_[i]->SlotNumber() == key) return handlers_[i];
    return nullptr;
}
