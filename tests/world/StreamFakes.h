/*
 * Lets a test run the scheduler without real loads or a running game. FakeSource answers the size
 * queries from plain fields and hands out FakeLoader objects that write their calls to one log,
 * while a shared FakeReads counter decides how many polls pass before a read lands. StreamWorld
 * puts the clock and the city choice into the service table. A test fills in the source and the
 * choice first, configures the scheduler, then calls Update and checks the log and the request
 * states.
 */
#pragma once
// Stand-ins for the streaming regions service and its loaders, the game clock and the city
// choice, so the scheduler can be driven tick by tick.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "world/CityStreamSource.h"
#include "world/LevelSetupQueries.h"
#include "world/RegionLoader.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"

// Reads in flight: each load keeps the reads pending for `delay` polls.
struct FakeReads {
    int pending = 0;
    int delay = 0;
};

class FakeLoader : public RegionLoader {
public:
    FakeLoader(std::vector<std::string>* log, FakeReads* reads, int loadClass)
        : m_log(log), m_reads(reads), loadClass(loadClass) {}
    // The count restarts even when the load is refused, so a refused load still has its reads to
    // wait for.
    bool Load(int region) override {
        Note("load " + std::to_string(region));
        m_reads->pending = m_reads->delay;
        return !refuse;
    }
    void Activate() override { Note("activate"); }
    void Deactivate() override { Note("deactivate"); }
    void Unload() override { Note("unload"); }
    bool IsUnloadDone() override { return unloadDone; }
    // Entries hold the class, a colon and the call: a load of 1 by the class 2 loader gives
    // "2:load 1".
    void Note(const std::string& what) { m_log->push_back(std::to_string(loadClass) + ":" + what); }

    std::vector<std::string>* m_log;
    FakeReads* m_reads;
    int loadClass;
    bool refuse = false;
    bool unloadDone = true;
    int32_t size = 0;
};

class FakeSource : public CityStreamSource {
public:
    // The header gets pointers into this source's own vectors, so changes made through
    // header->interiors show up in the interiors field. Resizing a vector while its pointer is in
    // use would leave that pointer dangling.
    int OpenCity(const char*, CityHeader* header) override {
        header->cellMap = cellMap.data();
        header->cellMapSize = static_cast<int32_t>(cellMap.size());
        header->interiorListKind = interiorKind;
        header->interiorCount = static_cast<int32_t>(interiors.size());
        header->interiors = interiors.empty() ? nullptr : interiors.data();
        return 1;
    }
    void Close(CityHeader*) override { ++closes; }
    // With a delay of 3, three polls after a load answer false and the fourth answers true.
    bool PollReads() override {
        ++polls;
        if (reads.pending > 0) {
            --reads.pending;
            return false;
        }
        return true;
    }
    // The source owns the loaders through unique_ptr, so returned pointers stay valid while the
    // vector grows. Tests index loaders in request order: 0 is the whole city, 1 is group B.
    RegionLoader* RequestLoad(int loadClass, int32_t size) override {
        loaders.push_back(std::make_unique<FakeLoader>(&log, &reads, loadClass));
        loaders.back()->size = size;
        return loaders.back().get();
    }
    void ReleaseLoad(RegionLoader*) override { ++released; }
    int32_t CellCount() override { return cells; }
    int32_t LargestCellChunk() override { return cellChunk; }
    int32_t LargestSuperRegionChunk() override { return superChunk; }
    int32_t LargestInteriorChunk() override { return interiorChunk; }
    int32_t FirstSuperRegionSize() override { return cityChunk; }
    int32_t LargestModelChunk() override { return modelChunk; }

    FakeReads reads;
    int32_t cells = 100;
    int32_t cellChunk = 4 * 2048, superChunk = 8 * 2048, interiorChunk = 6 * 2048, cityChunk = 20 * 2048;
    int32_t modelChunk = 10 * 2048;
    int32_t interiorKind = 2;
    std::vector<uint8_t> cellMap = std::vector<uint8_t>(100, 0);
    std::vector<InteriorRecord> interiors;
    std::vector<std::unique_ptr<FakeLoader>> loaders;
    std::vector<std::string> log;
    int polls = 0, closes = 0, released = 0;
};

class FakeCityChoice : public LevelSetupQueries {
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
    int32_t CityId() override { return city; }
    char* CityContainerPath(char* out) override { return Copy(out, container); }
    char* ModelPackagePath(char* out) override { return Copy(out, models); }
    // out needs room for 64 bytes; longer text is cut to 63 characters and a terminator.
    static char* Copy(char* out, const std::string& text) {
        std::snprintf(out, 64, "%s", text.c_str());
        return out;
    }
    int32_t city = 0;
    std::string container, models;
};

// A clock and a city choice in their slots for the test's lifetime.
struct StreamWorld {
    // The slots are shared by the whole process and the destructor empties them, so two worlds
    // must not overlap in time.
    StreamWorld() {
        ServiceTable::Set(ServiceId::GameClock, &clock);
        ServiceTable::Set(ServiceId::LevelSetup, &choice);
    }
    ~StreamWorld() {
        ServiceTable::Clear(ServiceId::GameClock);
        ServiceTable::Clear(ServiceId::LevelSetup);
    }
    // The clock counts 120 ticks per second and the added half rounds to the nearest: 0.05 seconds
    // gives 6 ticks.
    void SetSeconds(float s) { clock.SetTicks(static_cast<int32_t>(s * 120.0f + 0.5f)); }
    GameClock clock;
    FakeCityChoice choice;
};

// A configured scheduler with one registered region of radius 40 at the origin: the streamed
// city that charges and other world objects ask whether a point is near.
struct StreamedOrigin {
    StreamedOrigin() {
        scheduler.ConfigureWith(&source, "city.vkc", 7, 4);
        region.RegisterWith(&scheduler, 0.0f, 0.0f, 40.0f, true);
    }
    ~StreamedOrigin() {
        if (region.Registered()) region.Unregister();
    }
    // Members are built in this order and destroyed in reverse, so the clock and the city choice
    // outlive the scheduler, and the scheduler outlives the region.
    StreamWorld world;
    FakeSource source;
    StreamScheduler scheduler;
    StreamRegion region;
};

inline InteriorRecord MakeInterior(float x, float z, float radius, float companion) {
    InteriorRecord r{};
    r.centreX = x;
    r.centreZ = z;
    r.radius = radius;
    r.companion = companion;
    return r;
}
