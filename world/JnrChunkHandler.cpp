/*
 * Turns a collision section into checked pointers and announces it to the world manager. Load
 * resolves everything into locals first and stores it only when all records lie within the
 * section; Unload withdraws the registration and then drops the pointers, which point into the
 * chunk's memory.
 */
#include "world/JnrChunkHandler.h"

#include "core/ChunkFile.h"
#include "platform/Debug.h"
#include "world/ProviderFaces.h"
#include "world/WorldSectorRegistry.h"

VELKOR_REGISTER_OBJECT(WorldChunkHandler140, CreateOnHeap<JnrChunkHandler>);
VELKOR_REGISTER_SERVICE(WorldChunkHandler71, CreateOnHeap<JnrProvider>);
VELKOR_REGISTER_PROVIDER_FACE(WorldChunkHandler71, JnrProvider);

WorldSectorRegistry* WorldSectorRegistry::Live() {
    // The cast is unchecked, so the WorldManager slot must hold an object derived from
    // WorldSectorRegistry. The result is null while no world manager exists, and callers test for
    // that.
    return static_cast<WorldSectorRegistry*>(ServiceTable::Get(ServiceId::WorldManager));
}

uint32_t JnrChunkHandler::Tag() const { return MakeTag("JNR!"); }

void JnrChunkHandler::Load(ChunkFile& file, int index) {
    // A second section of the tag replaces the first: the world manager never holds it twice.
    if (registered_) Unload();
    const BlockView view = file.GetChunkView(index);
    const JnrHeader* header = view.At<JnrHeader>(0);
    if (header == nullptr) {
        platform::DebugPrintf("JNR! chunk of %s: section shorter than its header, skipped\n", file.Name());
        return;
    }
    const JnrRecordA* a = nullptr;
    const uint8_t* first = nullptr;
    const uint8_t* second = nullptr;
    const uint8_t* b = nullptr;
    if (header->recordACount != 0) {
        // Offsets are chained: record A counts from the header, its targets from record A itself.
        // With recordAOffset 16 and a first offset of 16, the target starts at byte 32 of the
        // section.
        a = view.ResolveFrom<JnrRecordA>(header, header->recordAOffset);
        first = a ? a->first.ResolveAlways(view, a) : nullptr;
        if (first != nullptr && a->secondCount > 0) second = a->second.ResolveAlways(view, a);
        if (first == nullptr || (a->secondCount > 0 && second == nullptr)) {
            platform::DebugPrintf("JNR! chunk of %s: record A lies outside the section, skipped\n", file.Name());
            return;
        }
    }
    if (header->recordBCount != 0) {
        b = view.ResolveFrom<uint8_t>(header, header->recordBOffset);
        if (b == nullptr) {
            platform::DebugPrintf("JNR! chunk of %s: record B lies outside the section, skipped\n", file.Name());
            return;
        }
    }
    view_ = view;
    source_.Set(file.Name());
    section_ = reinterpret_cast<const uint8_t*>(a);
    first_ = first;
    second_ = second;
    recordB_ = b;
    // Without a world manager the section is kept but registered_ stays false, so Unload will not
    // withdraw something that was never announced.
    if (WorldSectorRegistry* world = WorldSectorRegistry::Live()) {
        world->RegisterChunk(this, WorldSectorRegistry::kCollisionSection);
        registered_ = true;
    }
}

void JnrChunkHandler::Unload() {
    // Unregistering comes first, while the pointers the world manager may still read through this
    // handler are valid.
    if (registered_) {
        if (WorldSectorRegistry* world = WorldSectorRegistry::Live())
            world->UnregisterChunk(this, WorldSectorRegistry::kCollisionSection);
    }
    registered_ = false;
    section_ = first_ = second_ = recordB_ = nullptr;
    view_ = BlockView();
}
