/*
 * Hands an instance section to the live world registry and takes it back on unload. Load keeps a
 * view of the chunk plus two pointers derived from it, and registered_ remembers whether the
 * registry was told, so Unload undoes just what Load did. Sector switching goes through the two
 * free functions at the end, which do nothing while no registry is live.
 */
#include "world/GebiChunkHandler.h"

#include "core/ChunkFile.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"
#include "world/ProviderFaces.h"
#include "world/WorldSectorRegistry.h"

VELKOR_REGISTER_OBJECT(WorldChunkHandler137, CreateOnHeap<GebiChunkHandler>);
VELKOR_REGISTER_SERVICE(WorldChunkHandler68, CreateOnHeap<GebiProvider>);
VELKOR_REGISTER_PROVIDER_FACE(WorldChunkHandler68, GebiProvider);

uint32_t GebiChunkHandler::Tag() const { return MakeTag("GEBI"); }

void GebiChunkHandler::Load(ChunkFile& file, int index) {
    // A second section of the tag replaces the first: the world manager never holds it twice.
    if (registered_) Unload();
    const BlockView view = file.GetChunkView(index);
    if (view.Size() < kSecondSectionOffset) {
        platform::DebugPrintf("GEBI chunk of %s: section shorter than its head, skipped\n", file.Name());
        return;
    }
    view_ = view;
    source_.Set(file.Name());
    section_ = view.Data();
    second_ = view.Data() + kSecondSectionOffset;
    // With no live registry the pointers are still set but registered_ stays false, so a later
    // Unload skips the unregister call.
    if (WorldSectorRegistry* world = WorldSectorRegistry::Live()) {
        world->RegisterChunk(this, WorldSectorRegistry::kInstanceSection);
        registered_ = true;
    }
    // Placements of the new instances may sit where old ones were cached.
    PhysWorld::ResetMatrixCache();
}

void GebiChunkHandler::Unload() {
    if (registered_) {
        // The registry may have gone since Load, so it is looked up again; unregistering comes
        // first, while the handler still holds its section.
        if (WorldSectorRegistry* world = WorldSectorRegistry::Live())
            world->UnregisterChunk(this, WorldSectorRegistry::kInstanceSection);
    }
    registered_ = false;
    section_ = second_ = nullptr;
    view_ = BlockView();
}

void ActivateInstanceSector(ChunkHandler* handler, int argument) {
    if (WorldSectorRegistry* world = WorldSectorRegistry::Live()) world->ActivateSector(handler, argument);
}

void DeactivateInstanceSector(ChunkHandler* handler) {
    if (WorldSectorRegistry* world = WorldSectorRegistry::Live()) world->DeactivateSector(handler);
}
