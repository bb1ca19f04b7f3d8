// The streamed city through the stream scheduler. The input is a 32-bit length, that many bytes
// of city container (".vkc") and the rest a vehicle model package (".vvs"). The scheduler is
// configured on them (creating the streaming regions service, which reads the lookups and the
// packages), every loader path is tried with in- and out-of-range numbers, then a region moves
// across the city for 90 ticks, the scheduler flushes and shuts down. Every poll loop
// is bounded: each must end, and nothing may stay loaded afterwards.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "kit/FuzzKit.h"
#include "world/LevelSetupQueries.h"
#include "world/ModelBank.h"
#include "world/ModelBodyFactory.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"
#include "world/StreamingRegionsService.h"
#include "world/WorldSectorRegistry.h"

namespace {

FileServices g_services;
GameClock g_clock;

class CityChoice : public LevelSetupQueries {
public:
    void SetStartIndex(int32_t) override {}
    void SetVehicleModel(int32_t) override {}
    void SetTimeOfDay(int32_t) override {}
    void SetWeather(int32_t) override {}
    void SetFreeRideFlag(uint8_t) override {}
    int32_t GameMode() override { return 0; }
    int32_t MissionNumber() override { return 0; }
    int32_t VehicleModel() override { return 0; }
    int32_t StartIndex() override { return 0; }
    int32_t GetTimeOfDay() override { return 0; }
    uint8_t FreeRideFlag() override { return 0; }
    int32_t GetWeather() override { return 0; }
    bool IsFreeRideMode() override { return false; }
    int32_t CityId() override { return 1; }
    char* CityContainerPath(char* out) override { return std::strcpy(out, "CITY.VKC"); }
    char* ModelPackagePath(char* out) override { return std::strcpy(out, "MODELS.VVS"); }
};
CityChoice g_choice;

class CountingRegistry : public WorldSectorRegistry {
public:
    void RegisterChunk(ChunkHandler*, int) override { ++registered; }
    void UnregisterChunk(ChunkHandler*, int) override { --registered; }
    void ActivateSector(ChunkHandler*, int) override {}
    void DeactivateSector(ChunkHandler*) override {}
    int registered = 0;
};
CountingRegistry g_world;

struct Body {
    int32_t model;
};
class Bodies : public ModelBodyFactory {
public:
    VehicleBody* CreateBody(int32_t model, const uint8_t*, uint32_t, ModelBank&, int32_t) override {
        ++live;
        return reinterpret_cast<VehicleBody*>(new Body{model});
    }
    void DestroyBody(VehicleBody* body) override {
        --live;
        delete reinterpret_cast<Body*>(body);
    }
    int32_t ModelIdOf(const VehicleBody* body) override { return reinterpret_cast<const Body*>(body)->model; }
    int live = 0;
};
Bodies g_bodies;

bool Settle(StreamingRegionsService* service) {
    for (int n = 0; n < 200; ++n)
        if (service->PollReads()) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    ServiceTable::Set(ServiceId::WorldManager, &g_world);
    ServiceTable::Set(ServiceId::GameClock, &g_clock);
    ServiceTable::Set(ServiceId::LevelSetup, &g_choice);
    ModelBodyFactory::Install(&g_bodies);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const std::size_t cityLength = std::min<std::size_t>(input.U32(), input.Left());
    ProgramFolder::Get().Write("CITY.VKC", input.Bytes(cityLength));
    ProgramFolder::Get().Write("MODELS.VVS", input.Rest());
    g_clock.SetTicks(0);
    StreamUrgentLoadFailed = false;

    auto* scheduler = CreateService<StreamScheduler>(ServiceId::StreamScheduler);
    scheduler->Configure("CITY.VKC", 7, 2);
    auto* service = ServiceTable::Get<StreamingRegionsService>(ServiceId::StreamingRegionsService);
    FUZZ_CHECK(service != nullptr);
    FUZZ_CHECK(scheduler->Side() >= 0 && scheduler->Side() <= StreamScheduler::kGridSide);
    FUZZ_CHECK(scheduler->InteriorCount() <= StreamScheduler::kInteriors);
    Settle(service);

    // Every loader path, in range and out.
    const int numbers[] = {0, 1, 2, 5, 15, 120, 121, 127, 128, 130, 255, -1, 100000};
    for (int loadClass = 0; loadClass < 4; ++loadClass) {
        RegionLoader* loader = service->RequestLoad(loadClass, 64 * 1024);
        if (!loader) continue;
        for (int number : numbers) {
            bool started = loader->Load(number);
            Settle(service);
            if (started) {
                loader->Activate();
                loader->Deactivate();
                loader->Unload();
                for (int n = 0; n < 200 && !loader->IsUnloadDone(); ++n) {
                }
            }
        }
        service->ReleaseLoad(loader);
    }

    // A region crossing the city while models are asked for.
    StreamRegion region;
    float x = scheduler->OriginX(), z = scheduler->OriginZ() - 240.0f;
    region.RegisterWith(scheduler, x, z, 40.0f, true);
    auto* bank = ServiceTable::Get<ModelBank>(ServiceId::ModelBank);
    // 90 ticks over the path that 300 smaller ones took: the scheduler's update is most of a run.
    for (int tick = 0; tick < 90; ++tick) {
        x += 20.0f;
        region.SetTarget(x, z - 3.333f * static_cast<float>(tick));
        g_clock.AddTick();
        if (bank) {
            bool refused = false;
            if (tick == 3) bank->Load(bank->ModelCount() > 0 ? 0 : 2, &refused);
            if (tick == 18) {
                int32_t ids[4] = {};
                int n = bank->ListModels(ids, 4);
                for (int i = 0; i < n; ++i) bank->Load(ids[i], &refused);
            }
            bank->Update();
        }
        int r = scheduler->Update();
        FUZZ_CHECK(r >= 0 && r <= 2);
    }
    region.Unregister();
    scheduler->Flush();
    int r = 3;
    for (int n = 0; n < 120 && r == 3; ++n) {
        g_clock.AddTick();
        r = scheduler->Update();
    }
    ServiceTable::Destroy(ServiceId::StreamScheduler);
    FUZZ_CHECK(ServiceTable::Get(ServiceId::StreamingRegionsService) == nullptr);
    FUZZ_CHECK(ServiceTable::Get(ServiceId::WorldDataContainer) == nullptr);
    FUZZ_CHECK(g_bodies.live == 0);
    FUZZ_CHECK(g_world.registered == 0);
    return 0;
}
