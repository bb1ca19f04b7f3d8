// Level-data sub-chunks through the world-data container. The input's first byte picks the load
// class (0-3, 4 for an unbound job), the rest is one class image: a chunk image of "GERD",
// "GEPM", "GEPD", "GRTD", "JNR!", "GEBI", "GEBR" and other sub-chunks. It is stored as chunk 0 of
// a streamed city container and loaded by a job of that class as streaming does; the job is
// attached, every handler's data is asked for, then it is detached, unloaded and destroyed, after
// which nothing of it may remain listed.
#include <cstring>
#include <string>

#include "core/ChunkFile.h"
#include "core/ChunkLoadJob.h"
#include "core/Factory.h"
#include "kit/FuzzKit.h"
#include "world/GebrChunkHandler.h"
#include "world/GepdChunkHandler.h"
#include "world/GepmChunkHandler.h"
#include "world/GrtdChunkHandler.h"
#include "world/TerrainHeight.h"
#include "world/WorldDataContainer.h"
#include "world/WorldSectorRegistry.h"

namespace {

FileServices g_services;

// Counts the sections registered with the world manager.
class CountingRegistry : public WorldSectorRegistry {
public:
    void RegisterChunk(ChunkHandler*, int) override { ++registered; }
    void UnregisterChunk(ChunkHandler*, int) override { --registered; }
    void ActivateSector(ChunkHandler*, int) override { ++active; }
    void DeactivateSector(ChunkHandler*) override { --active; }
    int registered = 0;
    int active = 0;
};

CountingRegistry g_world;
WorldDataContainer* g_container = nullptr;

void Put32(std::string& s, std::size_t at, std::uint32_t v) { std::memcpy(&s[at], &v, 4); }

// A streamed version-3 container holding the image as chunk 0 (16-aligned).
std::string Container(const std::string& image) {
    const std::size_t stored = (image.size() + 2047) / 2048 * 2048;
    std::string file(2048 + (stored ? stored : 2048), '\0');
    std::memcpy(&file[0], "CHNK", 4);
    Put32(file, 8, 1);
    Put32(file, 12, 3);
    std::memcpy(&file[16], "CLS0", 4);
    Put32(file, 20, 2048);
    file[26] = 4;  // alignment 16
    Put32(file, 28, static_cast<std::uint32_t>(image.size()));
    std::memcpy(&file[2048], image.data(), image.size());
    return file;
}

void Query() {
    int count = 0;
    ThdBlock* const* blocks = ServiceTable::Get<TerrainBlockList>(ServiceId::TerrainBlockList)->Blocks(&count);
    for (int i = 0; i < count; ++i) {
        if (blocks[i] == nullptr) continue;
        for (int x = -2; x <= 2; ++x)
            for (int z = -2; z <= 2; ++z) TerrainHeight::QueryGround(Vec4(float(x) * 64.0f, 1.0f, float(z) * 64.0f, 0));
    }
    auto* types = ServiceTable::Get<ObjectTypeRegistry>(ServiceId::ObjectTypeRegistry);
    for (int key = -1; key < 20; ++key) {
        GepmChunkHandler* h = types->FindByType(key);
        FUZZ_CHECK(h == nullptr || h->Blob() != nullptr);
    }
    auto* packages = ServiceTable::Get<GepdProvider>(ServiceId::WorldChunkHandler82);
    for (std::uint16_t id = 0; id < 8; ++id) packages->FindSubTable(id);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    ServiceTable::Set(ServiceId::WorldManager, &g_world);
    g_container = CreateService<WorldDataContainer>(ServiceId::WorldDataContainer);
    ThreeMethodInterface* face = nullptr;
    g_container->CreateServices(&face);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const int loadClass = input.Byte() % 5;
    ProgramFolder::Get().Write("CITY.VKC", Container(input.Rest()));
    ChunkFile city;
    if (!city.Open("CITY.VKC")) return 0;
    ChunkLoadJob* job = nullptr;
    g_container->CreateLoader(&job, loadClass);
    FUZZ_CHECK(job != nullptr);
    if (job->Start(&city, 0, nullptr) != nullptr) {
        bool done = false;
        for (int i = 0; i < 100 && !done; ++i) done = job->Poll();
        if (done && !job->HasFailed()) {
            job->NotifyAttach();
            Query();
            auto* packages = ServiceTable::Get<GepdProvider>(ServiceId::WorldChunkHandler82);
            for (int i = 0; i < packages->ActiveCount(); ++i) FUZZ_CHECK(packages->ArgumentAt(i) == 0);
            job->NotifyDetach();
        }
        job->Unload();
        for (int i = 0; i < 100 && !job->Poll(); ++i) {
        }
    }
    g_container->DestroyLoader(&job);
    city.Close();
    // Nothing of the job stays listed.
    FUZZ_CHECK(g_world.registered == 0 && g_world.active == 0);
    int count = 0;
    ThdBlock* const* blocks = ServiceTable::Get<TerrainBlockList>(ServiceId::TerrainBlockList)->Blocks(&count);
    for (int i = 0; i < count; ++i) FUZZ_CHECK(blocks[i] == nullptr);
    const std::uint8_t* const* sections = ServiceTable::Get<GebrProvider>(ServiceId::WorldChunkHandler72)->Sections();
    for (int i = 0; i < GebrProvider::kSlots; ++i) FUZZ_CHECK(sections[i] == nullptr);
    FUZZ_CHECK(ServiceTable::Get<GepdProvider>(ServiceId::WorldChunkHandler82)->ActiveCount() == 0);
    FUZZ_CHECK(ServiceTable::Get<ObjectTypeRegistry>(ServiceId::ObjectTypeRegistry)->Count() == 0);
    return 0;
}
