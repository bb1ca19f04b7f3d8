/*
 * Registers the world-data services and takes scene and interior sections from a loaded chunk file
 * to their readers. Each Load first drops what the handler held, tests version and offsets,
 * corrects the buffer in place, and only then stores the view and registers with the live sector
 * registry. Interior sections also go to the interior lighting, after their room volumes are
 * settled. Unload withdraws the handler before it forgets the section.
 */
#include "world/SectionServices.h"

#include <cmath>
#include <vector>

#include "core/ChunkFile.h"
#include "platform/Debug.h"
#include "world/InteriorLighting.h"
#include "world/ProviderFaces.h"
#include "world/WorldManager.h"
#include "world/WorldSectorRegistry.h"
#include "world/WritableChunk.h"

VELKOR_REGISTER_SERVICE(WorldChunkHandler77, CreateOnHeap<GebiService>);
VELKOR_REGISTER_PROVIDER_FACE(WorldChunkHandler77, GebiService);
VELKOR_REGISTER_SERVICE(WorldChunkHandler78, CreateOnHeap<ScndService>);
VELKOR_REGISTER_PROVIDER_FACE(WorldChunkHandler78, ScndService);
// A ScndChunkHandler built without an argument takes version 1 only, unlike the one embedded in
// ScndService.
VELKOR_REGISTER_OBJECT(WorldChunkHandler144, CreateOnHeap<ScndChunkHandler>);
VELKOR_REGISTER_SERVICE(WorldChunkHandler79, CreateOnHeap<ScndProvider>);
VELKOR_REGISTER_PROVIDER_FACE(WorldChunkHandler79, ScndProvider);
VELKOR_REGISTER_SERVICE(WorldChunkHandler75, CreateOnHeap<IrdtService>);
VELKOR_REGISTER_PROVIDER_FACE(WorldChunkHandler75, IrdtService);

namespace {
// The flag is set only when a registry is live, so Unregister takes back only what was registered.
// Without a registry the handler still keeps its section.
void Register(ChunkHandler* handler, int kind, bool* registered) {
    if (WorldSectorRegistry* world = WorldSectorRegistry::Live()) {
        world->RegisterChunk(handler, kind);
        *registered = true;
    }
}

void Unregister(ChunkHandler* handler, int kind, bool* registered) {
    if (*registered) {
        if (WorldSectorRegistry* world = WorldSectorRegistry::Live()) world->UnregisterChunk(handler, kind);
    }
    *registered = false;
}

InteriorLighting* Lighting() { return ServiceTable::Get<InteriorLighting>(ServiceId::InteriorLighting); }

constexpr uint32_t kRoomSize = 24;
constexpr uint32_t kVolumeSize = 64;
}  // namespace

uint32_t ScndChunkHandler::Tag() const { return MakeTag("SCND"); }

void ScndChunkHandler::Load(ChunkFile& file, int index) {
    // A second section of the tag replaces the first: the world manager never holds it twice.
    if (registered_ || section_ != nullptr) Unload();
    // The old section is already gone here, so a skipped chunk leaves the handler empty.
    if (version_ != kAnyVersion && file.GetChunkVersion(index) != uint8_t(version_)) {
        platform::DebugPrintf("SCND chunk of %s: version %u is not %d, skipped\n", file.Name(),
                              unsigned(file.GetChunkVersion(index)), version_);
        return;
    }
    const WritableBlockView view = WritableChunkView(file, index);
    uint32_t first = 0, second = 0, secondCount = 0;
    // The read at 12 covers bytes 12-15, so it also proves that all four words are there. A used
    // offset equal to the size is refused because no byte lies there.
    const bool ok = view.Read(0, &first) && view.Read(4, &second) && view.Read(12, &secondCount) &&
                    first < view.Size() && (secondCount == 0 || second < view.Size());
    if (!ok) {
        platform::DebugPrintf("SCND chunk of %s: section offsets outside the section, skipped\n", file.Name());
        return;
    }
    // With a count of 0 the second offset went unchecked; blanking it in the buffer keeps readers
    // from following it.
    if (secondCount == 0) StoreU32(view.Data() + 4, 0);
    view_ = view;
    source_.Set(file.Name());
    section_ = view.Data();
    Register(this, WorldManager::kSceneSection, &registered_);
}

void ScndChunkHandler::Unload() {
    Unregister(this, WorldManager::kSceneSection, &registered_);
    section_ = nullptr;
    view_ = BlockView();
}

int FixInteriorVolumes(const WritableBlockView& section) {
    int32_t rooms = 0;
    uint32_t roomAt = 0, volumeAt = 0;
    if (!section.Read(20, &rooms) || !section.Read(24, &roomAt) || !section.Read(48, &volumeAt)) return 0;
    if (volumeAt > section.Size()) return 0;
    // Only whole records count: 200 bytes after the volume offset give 200 / 64 = 3 volumes. The
    // test above keeps the subtraction from wrapping.
    const uint64_t volumeSpace = (section.Size() - volumeAt) / kVolumeSize;
    std::vector<uint8_t> settled(size_t(volumeSpace), 0);
    int fixed = 0;
    for (int32_t r = 1; r < rooms; ++r) {
        const uint64_t room = uint64_t(roomAt) + uint64_t(r) * kRoomSize;
        uint32_t count = 0, firstVolume = 0;
        // Later rooms lie at higher offsets, so the first one outside the section ends the loop.
        if (!section.Read(room + 16, &count) || !section.Read(room + 20, &firstVolume)) break;
        for (uint64_t v = firstVolume; v < uint64_t(firstVolume) + count && v < volumeSpace; ++v) {
            // Settling overwrites the first row, which the column lengths are taken from, so a
            // second pass over the same volume would give wrong scales.
            if (settled[v]) continue;
            settled[v] = 1;
            uint8_t* record = section.Data() + volumeAt + v * kVolumeSize;
            float m[16];
            std::memcpy(m, record, sizeof m);
            float s[3];
            for (int k = 0; k < 3; ++k) {
                // Column k of the first three rows. Values 3, 4, 0 have length 5 and scale 0.2;
                // the 4 in row 1 then becomes 0.8.
                const float len = std::sqrt(m[k] * m[k] + m[4 + k] * m[4 + k] + m[8 + k] * m[8 + k]);
                s[k] = len > 0.0f ? 1.0f / len : 0.0f;
            }
            m[0] = s[0];
            m[1] = s[1];
            m[2] = s[2];
            m[3] = 1.0f;
            for (int row = 0; row < 3; ++row)
                for (int k = 0; k < 3; ++k) m[4 + 4 * row + k] *= s[k];
            std::memcpy(record, m, sizeof m);
            ++fixed;
        }
    }
    return fixed;
}

uint32_t IrdtChunkHandler::Tag() const { return MakeTag("IRDT"); }

void IrdtChunkHandler::Load(ChunkFile& file, int index) {
    if (registered_ || section_ != nullptr) Unload();
    if (file.GetChunkVersion(index) != kVersion) {
        platform::DebugPrintf("IRDT chunk of %s: version %u is not %u, skipped\n", file.Name(),
                              unsigned(file.GetChunkVersion(index)), unsigned(kVersion));
        return;
    }
    const WritableBlockView view = WritableChunkView(file, index);
    bool ok = view.Contains(0, kHeaderSize);
    // An offset equal to the section size passes, unlike in the scene section. After the first
    // failure nothing more is read.
    for (uint64_t at : {24u, 32u, 40u, 48u}) {
        uint32_t offset = 0;
        ok = ok && view.Read(at, &offset) && offset <= view.Size() && offset % 4 == 0;
    }
    if (!ok) {
        platform::DebugPrintf("IRDT chunk of %s: section offsets outside the section, skipped\n", file.Name());
        return;
    }
    // Must run before the view is handed on, so that the registry and the lighting meet settled
    // volumes only.
    FixInteriorVolumes(view);
    view_ = view;
    source_.Set(file.Name());
    section_ = view.Data();
    Register(this, WorldManager::kInteriorSection, &registered_);
    if (InteriorLighting* lighting = Lighting()) lighting->SetInteriorData(view_);
}

void IrdtChunkHandler::Unload() {
    // Noted before section_ is cleared: a handler that held nothing must not empty the lighting's
    // data.
    const bool had = section_ != nullptr;
    Unregister(this, WorldManager::kInteriorSection, &registered_);
    section_ = nullptr;
    view_ = BlockView();
    if (had) {
        if (InteriorLighting* lighting = Lighting()) lighting->SetInteriorData(BlockView());
    }
}
