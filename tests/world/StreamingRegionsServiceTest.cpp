/*
 * Exercises the streaming service of a city end to end against small synthetic containers written
 * to the test folder. A city description yields both the container bytes and the expected chunk
 * layout; the fixture writes the files, opens the service and polls it until the pending reads
 * have landed. Tests then ask for loaders by class and number and compare the chunks, packages and
 * header fields they get. Fakes for the sector registry and the display record what the service
 * hands over, so the order of package calls can be checked. A service has to be closed before it
 * is deleted.
 */
#include "world/StreamingRegionsService.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/ChunkLoadJob.h"
#include "core/kit/FileServices.h"
#include "kit/ChunkWriter.h"
#include "kit/city/MiniCity.h"
#include "kit/city/StreamWriters.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "tests/world/RegionFakes.h"
#include "tests/world/StreamFakes.h"
#include "tests/world/WorldFakes.h"
#include "world/ModelBank.h"
#include "world/WorldDataContainer.h"

namespace {

using citykit::Bytes;
namespace hl = platform::headless;

// The payload length sets the size of the resulting image, so chunks built with different lengths
// can be told apart by size and tested against a loader's buffer.
Bytes Filler(uint32_t bytes, uint8_t fill) {
    testkit::ChunkWriter w;
    w.Add("PADD", Bytes(bytes, fill));
    return w.BuildImageV3();
}

// Six super-regions, a 3 x 3 grid, interior 2 with a companion (130) and interior 121.
citykit::StreamCityDesc SixRegionCity() {
    citykit::StreamCityDesc d;
    d.side = 3;
    // Payloads grow from 2000 to 7000 bytes, which leaves a single largest super-region for the
    // size checks.
    for (int s = 0; s < 6; ++s) d.superRegions.push_back(Filler(2000 + 1000 * uint32_t(s), uint8_t(s)));
    // Payloads repeat as 500, 3000 and 5500 bytes along n % 3, so the largest cell is neither the
    // first nor unique.
    for (int n = 0; n < 9; ++n) d.cells.push_back(Filler(500 + 2500 * uint32_t(n % 3), uint8_t(0x20 + n)));
    d.cellMap = {1, 1, 2, 3, 3, 4, 5, 6, 6};
    citykit::StreamInterior a;
    a.number = 2;
    a.x = 100.0f;
    a.z = -50.0f;
    // The companion is reached under the interior's number plus 128, here 2 + 128 = 130.
    a.companion = 1.0f;
    a.image = Filler(3000, 0x70);
    a.companionImage = Filler(1500, 0x71);
    citykit::StreamInterior b;
    b.number = 121;
    b.x = -400.0f;
    b.image = Filler(2500, 0x72);
    d.interiors = {a, b};
    return d;
}

// The leading "INFO" chunk is no package, so package n sits at chunk n + 1 of the file. The fill
// byte differs from package to package.
std::vector<citykit::PackageChunk> SuperPackages(int count) {
    std::vector<citykit::PackageChunk> p = {{"INFO", 16, 0}};
    for (int n = 0; n < count; ++n) p.push_back({"MDPC", 64, uint8_t(0xA0 + n)});
    return p;
}

// Owns one service at a time and the fakes it talks to. SetUp only prepares the choice of city; a
// test writes its files and opens the service itself, mostly through Open.
class RegionServiceTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        ServiceTable::Set(ServiceId::WorldManager, &sectors);
        world.choice.city = 1;
        world.choice.container = "Cities\\Test.vkc";
        world.choice.models = "Vehicles\\Test.vvs";
    }
    void TearDown() override {
        // Tests that close and delete the service themselves reset the pointer to null to skip
        // this. A test that only closed it gets a second Close here, which therefore has to be
        // harmless. The local header keeps the fixture's own one out of it.
        if (service) {
            CityHeader closed;
            service->Close(&closed);
            delete service;
        }
        ServiceTable::Clear(ServiceId::WorldManager);
        FileServicesTest::TearDown();
    }
    // Writes the city (with or without its package files and model package) and opens it.
    int Open(const citykit::StreamCityDesc& d, bool pcs = true, bool models = true) {
        // Kept for the expectations: it gives the chunk index each part of the described city
        // should be found at.
        layout = citykit::StreamCityLayoutOf(d);
        folder.Write("Cities/Test.vkc", citykit::AsString(citykit::StreamCityContainer(d)));
        if (pcs) {
            // One package more than there are super-regions: six regions give seven packages. With
            // the filler record in front, super-region n is served by record n + 1, for example 5
            // by record 6.
            folder.Write("Cities/Test/SuperRegions.pcs",
                         citykit::AsString(citykit::PackageFile(SuperPackages(int(d.superRegions.size()) + 1))));
            std::vector<citykit::PackageChunk> interiors;
            // A companion's package directly follows that of its interior. For interiors 2 and 121
            // the order is 2, 130, 121, at offsets 0, 1 and 2 from the first interior record.
            for (const auto& in : d.interiors) {
                interiors.push_back({"MDPC", 32, 0xB0});
                if (!in.companionImage.empty()) interiors.push_back({"MDPC", 32, 0xB1});
            }
            folder.Write("Cities/Test/Interiors.pcs", citykit::AsString(citykit::PackageFile(interiors)));
        }
        if (models) folder.Write("Vehicles/Test.vvs", citykit::AsString(MiniCity::Models()));
        // Starting comes after the files are written and happens once per test; a later Open in
        // the same test reuses the running services.
        if (!files) StartServices();
        // Overwrites the pointer, so a test that opens again must first have closed and deleted
        // the earlier service.
        service = new StreamingRegionsService;
        // The files come from world.choice, which is why the name passed here can be arbitrary.
        return service->OpenCity("ignored", &header);
    }
    // Polls until every read has landed.
    bool Settle(int limit = 400) {
        // The limit turns a read that never finishes into a failed expectation instead of a hang.
        for (int n = 0; n < limit; ++n)
            if (service->PollReads()) return true;
        return false;
    }
    // The cast is unchecked: the loader must be a ChunkRegionLoader, as those from RequestLoad are
    // taken to be throughout these tests.
    int LoadedChunk(RegionLoader* loader) {
        return static_cast<ChunkRegionLoader*>(loader)->Job()->GetChunkIndex();
    }

    StreamWorld world;
    FakeSectorRegistry sectors;
    PackagesInstalled display;
    CountingBodies bodies;
    // Raw and owned by the fixture. TearDown deletes it while the fakes declared above are still
    // alive.
    StreamingRegionsService* service = nullptr;
    CityHeader header;
    citykit::StreamCityLayout layout;
};

TEST_F(RegionServiceTest, LookupsRouteNumbersToChunksAndPackages) {
    ASSERT_EQ(Open(SixRegionCity()), 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(service->CellCount(), 9);
    EXPECT_EQ(service->SecondListCount(), 7);
    const int32_t big = 64 * 1024;
    auto* loader = static_cast<ChunkRegionLoader*>(service->RequestLoad(0, big));
    ASSERT_NE(loader, nullptr);
    // Class 0 takes several kinds of number: 0 is the whole city, 5 a super-region and 121 or 130
    // an interior or companion. Super-regions count from 1, so number 5 expects
    // layout.superRegions[4]. Class 1 takes cells, 2 models and 3 interiors.
    const struct {
        int loadClass, number, chunk, record;  // record -1: no package
    } cases[] = {
        {0, 0, layout.wholeCity, -1},
        {0, 5, layout.superRegions[4], 6},
        {0, 121, layout.interiors[1], service->FirstInteriorRecord() + 2},
        {0, 130, layout.companions[0], service->FirstInteriorRecord() + 1},
        {3, 2, layout.interiors[0], service->FirstInteriorRecord()},
        {1, 4, layout.cells[4], -1},
        {2, 1, 1, service->FirstModelRecord() + 1},
    };
    for (const auto& c : cases) {
        auto* l = static_cast<ChunkRegionLoader*>(service->RequestLoad(c.loadClass, big));
        ASSERT_TRUE(l->Load(c.number)) << c.loadClass << " " << c.number;
        // The load has to finish before its chunk and package are compared, and the unload below
        // is polled to its end as well before the loader is released.
        ASSERT_TRUE(Settle()) << c.number;
        EXPECT_EQ(LoadedChunk(l), c.chunk) << c.loadClass << " " << c.number;
        EXPECT_EQ(l->PackageHandler(), c.record < 0 ? nullptr : service->Record(c.record).handler) << c.number;
        l->Unload();
        EXPECT_TRUE(Settle());
        service->ReleaseLoad(l);
    }
    // Numbers with no chunk, and a chunk larger than the buffer.
    EXPECT_FALSE(loader->Load(7));  // no super-region 7
    EXPECT_FALSE(loader->Load(122));
    auto* cells = service->RequestLoad(1, big);
    // The 3 x 3 grid has cells 0 to 8, so 9 is the first number past it.
    EXPECT_FALSE(cells->Load(9));
    // Interior 2 carries 3000 bytes of payload, which cannot fit in 2048; the load is refused up
    // front.
    auto* small = service->RequestLoad(3, 2048);
    EXPECT_FALSE(small->Load(2));
    // Refused loads must not be counted as active, or the service would wait for reads that were
    // never started.
    EXPECT_EQ(service->ActiveLoadCount(), 0);
}

// Model loaders draw their keys from 20 upwards, and released keys form a stack. After 21 and then
// 22 are released, the next requests get 22, 21 and, with the stack empty, the new key 23.
TEST_F(RegionServiceTest, ModelKeysReturnLastReleasedFirst) {
    ASSERT_EQ(Open(SixRegionCity()), 1);
    auto key = [](RegionLoader* l) { return static_cast<ChunkRegionLoader*>(l)->Key(); };
    RegionLoader* a = service->RequestLoad(2, 4096);
    RegionLoader* b = service->RequestLoad(2, 4096);
    RegionLoader* c = service->RequestLoad(2, 4096);
    EXPECT_EQ(key(a), 20u);
    EXPECT_EQ(key(b), 21u);
    EXPECT_EQ(key(c), 22u);
    // A cell loader takes no key, so it does not use up 23.
    EXPECT_EQ(key(service->RequestLoad(1, 4096)), ChunkRegionLoader::kUnkeyed);
    service->ReleaseLoad(b);
    service->ReleaseLoad(c);
    EXPECT_EQ(key(service->RequestLoad(2, 4096)), 22u);
    EXPECT_EQ(key(service->RequestLoad(2, 4096)), 21u);
    EXPECT_EQ(key(service->RequestLoad(2, 4096)), 23u);
    // Seven requests less two releases leave five loaders.
    EXPECT_EQ(service->LoaderCount(), 5);
}

TEST_F(RegionServiceTest, PackagesAreReadOneByOneAndHandedOverUnresident) {
    // The delay makes a read span several polls; otherwise the count of unfinished polls below
    // would say little.
    hl::SetTransferDelay(2);
    ASSERT_EQ(Open(SixRegionCity()), 1);
    // Super-regions: 1 filler + 7 packages; interiors: 3; models: 3 packages.
    ASSERT_EQ(service->RecordCount(), 8 + 3 + 3);
    // The filler and seven super-region packages take records 0 to 7, the three interior packages
    // 8 to 10, and the models start at 11.
    EXPECT_EQ(service->FirstInteriorRecord(), 8);
    EXPECT_EQ(service->FirstModelRecord(), 11);
    EXPECT_EQ(service->Record(0).file, nullptr);
    int falses = 0;
    for (int n = 0; n < 1000 && !service->PollReads(); ++n) ++falses;
    // With 14 records, at least 14 unfinished polls are expected, which would fail if the delayed
    // reads all ran side by side.
    EXPECT_GE(falses, service->RecordCount());
    int loads = 0;
    for (const std::string& e : display.packages.log) {
        // Matches at position 0 only, so "unload " entries, which contain the same word further
        // in, are not counted as loads.
        if (e.rfind("load ", 0) != 0) continue;
        ++loads;
        // The resident flag has to be down at the moment of each hand-over; the check after the
        // loop sees it raised again.
        EXPECT_NE(e.find("resident 0"), std::string::npos) << e;
    }
    EXPECT_EQ(loads, 7 + 3 + 3);
    EXPECT_EQ(ChunkDataResident, 1);
    EXPECT_EQ(display.packages.Count("unload "), loads);
    // The model packages are keyed; all but the first two packages wait switched off.
    EXPECT_EQ(display.packages.Count("load " + RecordingPackages::Id(service->Record(11).handler) + " chunk 3 key 20"), 1);
    // 14 records less 2 makes 12 deactivations, against the 13 loads counted above.
    EXPECT_EQ(display.packages.Count("deactivate "), service->RecordCount() - 2);
    // The read buffers must be gone once their contents have been handed over.
    for (int i = 0; i < service->RecordCount(); ++i) EXPECT_EQ(service->Record(i).buffer, nullptr);
}

TEST_F(RegionServiceTest, RegionPackageActivatesWithTheLoadAndGoesWithTheUnload) {
    ASSERT_EQ(Open(SixRegionCity()), 1);
    ASSERT_TRUE(Settle());
    RegionLoader* loader = service->RequestLoad(0, 64 * 1024);
    // Drops the entries from opening the city, so the log holds just what this load and unload
    // cause.
    display.packages.log.clear();
    ASSERT_TRUE(loader->Load(3));
    ASSERT_TRUE(Settle());
    // Super-region 3 belongs to record 3 + 1 = 4.
    std::string handler = RecordingPackages::Id(service->Record(4).handler);
    // A single entry shows that the package is merely switched on; it was already handed over
    // while the city opened.
    ASSERT_EQ(display.packages.log.size(), 1u);
    EXPECT_EQ(display.packages.log[0], "activate " + handler + " " + std::to_string(ChunkRegionLoader::kUnkeyed));
    loader->Unload();
    EXPECT_EQ(display.packages.log.back(), "deactivate " + handler);
    // Checked without another poll: the unload is complete as soon as the call returns.
    EXPECT_TRUE(loader->IsUnloadDone());
}

TEST_F(RegionServiceTest, HeaderAndSizesComeFromTheContainer) {
    citykit::StreamCityDesc d = SixRegionCity();
    ASSERT_EQ(Open(d), 1);
    ASSERT_NE(header.cellMap, nullptr);
    EXPECT_EQ(header.cellMapSize, 9);
    EXPECT_TRUE(std::equal(d.cellMap.begin(), d.cellMap.end(), header.cellMap));
    EXPECT_EQ(header.interiorListKind, 2);
    ASSERT_EQ(header.interiorCount, 2);
    EXPECT_EQ(header.interiors[0].centreX, 100.0f);
    EXPECT_EQ(header.interiors[1].centreX, -400.0f);
    EXPECT_EQ(header.interiors[0].companion, 1.0f);

    ChunkFile& c = service->Container();
    auto largest = [&](const char* tag) {
        uint32_t m = 0;
        // Starts at 1 because chunk 0 is reported separately, through FirstSuperRegionSize.
        for (int i = 1; i < c.GetChunkCount(); ++i)
            if (c.GetChunkId(i) == testkit::ChunkWriter::Tag(tag)) m = std::max(m, c.ChunkSize(i));
        return int32_t(m);
    };
    EXPECT_EQ(service->LargestCellChunk(), largest("GEIR"));
    EXPECT_EQ(service->LargestSuperRegionChunk(), largest("GESR"));
    EXPECT_EQ(service->LargestInteriorChunk(), largest("IRCT"));
    EXPECT_EQ(service->FirstSuperRegionSize(), int32_t(c.ChunkSize(0)));
    // Guards the comparisons above against passing with both sides zero; the largest cell payload
    // is 5500 bytes.
    EXPECT_GT(service->LargestCellChunk(), 2048);
    ChunkFile& m = service->ModelPackage();
    EXPECT_EQ(service->LargestModelChunk(), int32_t(m.ChunkSize(1)));  // model 10 carries filler
    EXPECT_EQ(ServiceTable::Get<ModelBank>(ServiceId::ModelBank)->ModelCount(), 3);
}

TEST_F(RegionServiceTest, MissingPackageFilesGiveNoRecords) {
    ASSERT_EQ(Open(SixRegionCity(), false, true), 1);
    EXPECT_EQ(service->RecordCount(), 3);  // the model packages only
    // Without the two package files there is not even a filler record, so the model packages start
    // at 0.
    EXPECT_EQ(service->FirstModelRecord(), 0);
    EXPECT_TRUE(Settle());
}

TEST_F(RegionServiceTest, NoModelPackageLeavesTheBankWithout) {
    citykit::StreamCityDesc d = SixRegionCity();
    d.packages = false;
    ASSERT_EQ(Open(d, true, false), 1);
    // Open still wrote both region package files here, so the zero does not come from missing
    // files.
    EXPECT_EQ(service->RecordCount(), 0);
    EXPECT_EQ(ServiceTable::Get<ModelBank>(ServiceId::ModelBank)->ModelCount(), 0);
    EXPECT_EQ(service->LargestModelChunk(), 0);
    EXPECT_FALSE(service->RequestLoad(2, 4096)->Load(0));
}

TEST_F(RegionServiceTest, CloseGivesEveryPackageBackInDeviceMode3) {
    ASSERT_EQ(Open(SixRegionCity()), 1);
    ASSERT_TRUE(Settle());
    service->RequestLoad(0, 8192);  // its job holds a render handler too
    const std::string last = RecordingPackages::Id(service->Record(13).handler);
    const std::string first = RecordingPackages::Id(service->Record(1).handler);
    display.packages.log.clear();
    service->Close(&header);
    // The device is switched to mode 3 for the hand-back and returned to 0 afterwards, once for
    // the whole close.
    EXPECT_EQ(display.packages.modes, (std::vector<int32_t>{3, 0}));
    // Last record first (the filler record has none), then the loader's job gives its handlers back.
    ASSERT_GE(display.packages.log.size(), 13u);
    EXPECT_EQ(display.packages.log[0], "destroy " + last);
    // Records 13 down to 1 give 13 entries, which puts record 1 at index 12.
    EXPECT_EQ(display.packages.log[12], "destroy " + first);
    // Compares with the handlers created in total, so the one held by the loader's job is covered
    // too.
    EXPECT_EQ(display.packages.Count("destroy "), int(display.packages.handlers.size()));
    EXPECT_EQ(header.cellMap, nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::WorldDataContainer), nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::ModelBank), nullptr);
    EXPECT_EQ(service->LoaderCount(), 0);
}

// A model load started while the packages are still being read shares the model package with
// them: both finish.
TEST_F(RegionServiceTest, ModelLoadDuringPackageReadsFinishesWithThem) {
    hl::SetTransferDelay(3);
    ASSERT_EQ(Open(SixRegionCity()), 1);
    auto* models = static_cast<ChunkRegionLoader*>(service->RequestLoad(2, 64 * 1024));
    bool started = false, done = false;
    for (int n = 0; n < 2000 && !done; ++n) {
        // Start it just as the first model package's read is due.
        if (!started && service->CurrentRecord() == service->FirstModelRecord()) started = models->Load(2);
        // PollReads stands first so that it runs in each round. With the operands swapped, nothing
        // would be polled before the load starts, and the current record would never reach the
        // first model package.
        done = service->PollReads() && started;
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(done);
    // The current record equals the count once the last package has been dealt with.
    EXPECT_EQ(service->CurrentRecord(), service->RecordCount());
    EXPECT_EQ(models->Job()->GetState(), ChunkLoadJob::kIdle);
    EXPECT_NE(ServiceTable::Get<ModelBank>(ServiceId::ModelBank)->Find(27), nullptr);
}

// A region read that fails hands nothing over and switches nothing on, but the load ends.
TEST_F(RegionServiceTest, FailedRegionReadEndsTheLoadWithNothingSwitchedOn) {
    ASSERT_EQ(Open(SixRegionCity()), 1);
    ASSERT_TRUE(Settle());
    RegionLoader* loader = service->RequestLoad(0, 64 * 1024);
    display.packages.log.clear();
    hl::FailTransfer(hl::FileOp::Read, platform::FileError::IoError, 1000);
    ASSERT_TRUE(loader->Load(3));
    bool done = false;
    for (int n = 0; n < 400 && !done; ++n) {
        // Time moves 50 ms per round, up to 20 seconds over 400 rounds, so waits measured on the
        // clock can run out while the read keeps failing.
        platform::headless::AdvanceClockMs(50);
        done = service->PollReads();
    }
    // The fault must be lifted before the second load below, which is expected to succeed.
    hl::ResetFileFaults();
    EXPECT_TRUE(done);
    EXPECT_TRUE(static_cast<ChunkRegionLoader*>(loader)->Job()->HasFailed());
    EXPECT_EQ(display.packages.Count("activate "), 0);
    // It unloads like any other and loads again.
    loader->Unload();
    EXPECT_TRUE(Settle());
    ASSERT_TRUE(loader->Load(3));
    EXPECT_TRUE(Settle());
    EXPECT_EQ(static_cast<ChunkRegionLoader*>(loader)->Job()->GetState(), ChunkLoadJob::kIdle);
}

// Damaged or missing lookups fail only what they serve.
TEST_F(RegionServiceTest, MissingSectionsFailTheirLookups) {
    // Each row leaves out one section and lists what should still work. "GILH" holds the counts
    // for both cells and interiors, so its loss fails both; "GESI" feeds only the header fields,
    // so the loads go on without it.
    const struct {
        const char* omit;
        bool opens, superRegion, cell, interior, header;
    } cases[] = {
        {"GSIL", true, false, true, true, true},  {"GRIL", true, true, false, true, true},
        {"IRLU", true, true, true, false, true},  {"GILH", true, true, false, false, true},
        {"GESI", true, true, true, true, false},
    };
    for (const auto& c : cases) {
        citykit::StreamCityDesc d = SixRegionCity();
        d.omit = {c.omit};
        EXPECT_EQ(Open(d), int(c.opens)) << c.omit;
        ASSERT_TRUE(Settle());
        RegionLoader* l0 = service->RequestLoad(0, 64 * 1024);
        RegionLoader* l1 = service->RequestLoad(1, 64 * 1024);
        RegionLoader* l3 = service->RequestLoad(3, 64 * 1024);
        EXPECT_EQ(l0->Load(2), c.superRegion) << c.omit;
        EXPECT_EQ(l1->Load(1), c.cell) << c.omit;
        EXPECT_EQ(l3->Load(2), c.interior) << c.omit;
        EXPECT_EQ(service->CellCount(), std::string(c.omit) == "GILH" ? 0 : 9) << c.omit;
        EXPECT_EQ(header.cellMap != nullptr, c.header) << c.omit;
        EXPECT_EQ(header.interiors != nullptr, c.header) << c.omit;
        // The loads that were accepted are finished before the service is closed, and the pointer
        // is then reset for the next row.
        ASSERT_TRUE(Settle());
        service->Close(&header);
        delete service;
        service = nullptr;
    }
}

TEST_F(RegionServiceTest, NoLookupsOrUnreadableLookupsAnswerZero) {
    citykit::StreamCityDesc d = SixRegionCity();
    d.lookups = false;
    EXPECT_EQ(Open(d), 0);
    EXPECT_EQ(header.cellMap, nullptr);
    EXPECT_EQ(service->CellCount(), 0);
    service->Close(&header);
    delete service;
    service = nullptr;

    // The "GEGL" read is the first transfer after opening (the model package is opened, not read).
    hl::FailTransfer(hl::FileOp::Read, platform::FileError::IoError, 100);
    EXPECT_EQ(Open(SixRegionCity()), 0);
    hl::ResetFileFaults();
    EXPECT_EQ(service->CellCount(), 0);
    service->Close(&header);
    delete service;
    service = nullptr;

    // A container cut inside its last chunk, the lookups: the missing byte is not read as zero.
    Bytes cut = citykit::StreamCityContainer(SixRegionCity());
    // One byte is enough: the lookups must be refused as a whole, so the open answers 0 and the
    // interior lookup -1.
    cut.pop_back();
    folder.Write("Cities/Cut.vkc", citykit::AsString(cut));
    world.choice.container = "Cities\\Cut.vkc";
    // Opened by hand because Open would build its service from the regular file set-up rather than
    // this cut copy.
    service = new StreamingRegionsService;
    EXPECT_EQ(service->OpenCity("ignored", &header), 0);
    EXPECT_EQ(service->CellCount(), 0);
    EXPECT_EQ(service->InteriorChunk(2), -1);
    service->Close(&header);
    delete service;
    service = nullptr;

    // Open still writes its usual container, but the choice names a file that does not exist.
    world.choice.container = "Cities\\Missing.vkc";
    EXPECT_EQ(Open(SixRegionCity()), 0);
    // The container service stays registered after a failed open, so Close is still needed;
    // TearDown does it.
    EXPECT_NE(ServiceTable::Get(ServiceId::WorldDataContainer), nullptr);
}

// Offsets and counts of the lookups are checked against their sections.
TEST_F(RegionServiceTest, OutOfRangeLookupValuesAreRefused) {
    citykit::StreamCityDesc d = SixRegionCity();
    ChunkFile image;
    Bytes gegl = citykit::GeglImage(d);
    ASSERT_TRUE(image.OpenFromMemory(gegl.data(), uint32_t(gegl.size()), true));
    testkit::ChunkWriter edited;
    // Copies the lookup sections one by one, overwriting single words on the way, so that
    // everything not edited keeps its valid contents.
    for (int i = 0; i < image.GetChunkCount(); ++i) {
        Bytes data(image.GetChunkData(i), image.GetChunkData(i) + image.GetChunkSize(i));
        uint32_t tag = image.GetChunkId(i);
        if (tag == testkit::ChunkWriter::Tag("GESI")) {
            citykit::PutU32(data, 12, 0x7FFFFFF0);  // cell map past the section
            citykit::PutU32(data, 20, 0x10000000);  // interior count past it
        }
        if (tag == testkit::ChunkWriter::Tag("GILH")) {
            citykit::PutU32(data, 0, 1000);  // more cells than "GRIL" holds
            citykit::PutU32(data, 8, 1000);  // "IRLU" halves longer than the section
        }
        if (tag == testkit::ChunkWriter::Tag("GSIL")) citykit::PutU32(data, 8, 5000);  // no such chunk
        testkit::ChunkLayout chunk;
        chunk.tag = tag;
        chunk.data = data;
        edited.Add(std::move(chunk));
    }
    // Takes the place of the lookups that would be generated from the description.
    d.geglImage = edited.BuildImageV3();
    ASSERT_EQ(Open(d), 1);
    EXPECT_EQ(header.cellMap, nullptr);
    EXPECT_EQ(header.interiors, nullptr);
    EXPECT_EQ(header.interiorCount, 0);
    EXPECT_EQ(service->CellCount(), 1000);  // handed out as stored
    EXPECT_EQ(service->SuperRegionChunk(2), -1);
    // The bad value sits in entry 2 alone, so its neighbour must still resolve.
    EXPECT_EQ(service->SuperRegionChunk(1), layout.superRegions[0]);
    // The stored count of 1000 does not widen the lookup: "GRIL" holds nine entries, so 8 is the
    // last that answers and 9 gives -1.
    EXPECT_EQ(service->CellChunk(8), layout.cells[8]);
    EXPECT_EQ(service->CellChunk(9), -1);
    EXPECT_EQ(service->InteriorChunk(2), -1);
    EXPECT_EQ(service->InteriorChunk(-1), -1);
}

// The lookups written byte by byte from their stored layout, not through the kit's writer.
TEST_F(RegionServiceTest, RawLookupsFixture) {
    // Writing at b.size() appends, so the words follow one another without gaps.
    auto words = [](std::initializer_list<uint32_t> w) {
        Bytes b;
        for (uint32_t v : w) citykit::PutU32(b, b.size(), v);
        return b;
    };
    // Seven words take 28 bytes, hence the map offset 28; four map bytes then put the interior at
    // 32.
    Bytes gesi = words({0, 0, 0, 28, 2, 1, 32});  // map at 28, list kind 2, 1 interior at 32
    // Two cells use the first two bytes; the other two pad the map to a whole word.
    for (uint8_t cell : {1, 2, 0, 0}) gesi.push_back(cell);
    Bytes interior = words({0x437A0000u, 0xC2FA0000u, 0x41F00000u, 0x3F800000u});  // 250, -125, 30, 1
    // The four floats fill 16 bytes and the stored record takes 64, so the rest is zeroed.
    interior.resize(64, 0);
    gesi.insert(gesi.end(), interior.begin(), interior.end());
    testkit::ChunkWriter gegl;
    // Indexed directly by super-region number: 0 and 1 name chunks 0 and 1, and 0xFFFFFFFF at 2
    // reads back as -1.
    gegl.Add("GSIL", words({0, 1, 0xFFFFFFFFu}));
    // Pairs of cell number and chunk: cell 0 is at chunk 2, cell 1 has none.
    gegl.Add("GRIL", words({0, 2, 1, 0xFFFFFFFFu}));
    // Two halves of number and chunk pairs, interiors first and companions second. With one pair
    // per half, 5 leads to chunk 3 and its companion 5 + 128 = 133 to chunk 4.
    gegl.Add("IRLU", words({5, 3, 133, 4}));
    // The cell count, the second list's count and the number of pairs in one "IRLU" half.
    gegl.Add("GILH", words({2, 9, 1}));
    gegl.Add("GESI", gesi);
    testkit::ChunkWriter city;
    // The order fixes the indices used in the tables above: super-regions at 0 and 1, the cell at
    // 2, the interiors at 3 and 4.
    for (const char* tag : {"GESR", "GESR", "GEIR", "IRCT", "IRCT"}) city.Add(tag, Filler(100, 1), 0, {}, 4);
    city.Add("GEGL", gegl.BuildImageV3(), 0, {}, 4);
    folder.Write("Cities/Test.vkc", citykit::AsString(city.BuildStreamed()));
    StartServices();
    service = new StreamingRegionsService;
    ASSERT_EQ(service->OpenCity("ignored", &header), 1);
    EXPECT_EQ(service->CellCount(), 2);
    EXPECT_EQ(service->SecondListCount(), 9);
    EXPECT_EQ(service->SuperRegionChunk(0), 0);
    EXPECT_EQ(service->SuperRegionChunk(1), 1);
    EXPECT_EQ(service->SuperRegionChunk(2), -1);
    EXPECT_EQ(service->CellChunk(0), 2);
    EXPECT_EQ(service->CellChunk(1), -1);
    EXPECT_EQ(service->InteriorChunk(5), 3);
    EXPECT_EQ(service->InteriorChunk(133), 4);
    EXPECT_EQ(service->InteriorChunk(4), -1);
    ASSERT_EQ(header.cellMapSize, 2);
    EXPECT_EQ(header.cellMap[1], 2);
    ASSERT_EQ(header.interiorCount, 1);
    EXPECT_EQ(header.interiors[0].centreX, 250.0f);
    EXPECT_EQ(header.interiors[0].centreZ, -125.0f);
    EXPECT_EQ(header.interiors[0].radius, 30.0f);
    EXPECT_EQ(header.interiors[0].companion, 1.0f);
    // The first "IRCT" chunk in the order written above.
    EXPECT_EQ(service->FirstInteriorChunk(), 3);
}

}  // namespace
