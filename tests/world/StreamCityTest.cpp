/*
 * Runs the whole streaming chain on a small generated city: configuring, settling, loading a model
 * on request, flushing and tearing down. Time moves only through Tick, which advances the clock,
 * updates the model bank and then the scheduler, so the runs can be repeated. The scheduler's
 * Update result steers the loops: 0 means something is needed now, 2 settled, 3 still flushing and
 * 4 flushed. Recorded packages and counted bodies show what reached the outside, and the slot log
 * shows which requests were held.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "kit/city/MiniCity.h"
#include "physics/kit/PhysKit.h"
#include "platform/File.h"
#include "tests/world/RegionFakes.h"
#include "tests/world/StreamedCityTest.h"
#include "tests/world/WorldFakes.h"
#include "world/LevelSetup.h"
#include "world/ModelBank.h"
#include "world/MoodSettings.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"
#include "world/StreamingRegionsService.h"
#include "world/WorldDataContainer.h"

namespace {

// The streamed synthetic city through the level's own names: the scheduler creates the
// streaming regions service, which opens the container, reads the packages and loads regions.
class StreamCityTest : public StreamedCityTest {
protected:
    void SetUp() override {
        StreamedCityTest::SetUp();
        ServiceTable::Set(ServiceId::WorldManager, &sectors);
    }
    void TearDown() override {
        // The scheduler goes first, while the registry and the base fixture it may still call are
        // in place. Both tests have already destroyed it by then, so this also runs on an empty
        // slot.
        ServiceTable::Destroy(ServiceId::StreamScheduler);
        ServiceTable::Clear(ServiceId::WorldManager);
        StreamedCityTest::TearDown();
    }
    StreamScheduler* Configure() {
        auto* scheduler = CreateService<StreamScheduler>(ServiceId::StreamScheduler);
        char path[LevelSetup::kPathCapacity];
        scheduler->Configure(level->CityContainerPath(path), 7, 2);
        return scheduler;
    }
    int Tick(StreamScheduler* scheduler) {
        clock.AddTick();
        // The bank is looked up on each tick because it exists only while the city is set up.
        if (auto* bank = ServiceTable::Get<ModelBank>(ServiceId::ModelBank)) bank->Update();
        return scheduler->Update();
    }
    // Ticks until Update answers 2 (bounded); answers the last result.
    int Settle(StreamScheduler* scheduler, int limit = 4000) {
        int r = 0;
        // Stops at the first 2. If the limit runs out, the caller sees another value and its check
        // fails instead of the test hanging.
        for (int n = 0; n < limit && r != 2; ++n) r = Tick(scheduler);
        return r;
    }
    // What each slot holds, noted whenever it changes.
    void NoteSlots(StreamScheduler* scheduler, std::vector<std::string>* log, const StreamRequest** held) {
        for (int s = 0; s < StreamScheduler::kSlots; ++s) {
            const StreamRequest* r = scheduler->Slot(s).Request();
            // Requests are compared by pointer, so an unchanged slot writes nothing. The caller
            // must keep the held array between calls and start it with nulls.
            if (r == held[s]) continue;
            held[s] = r;
            // Request 0 arriving in slot 1 is noted as "1:0", and that slot becoming empty as
            // "1:-".
            log->push_back(std::to_string(s) + ":" + (r ? std::to_string(r->index) : std::string("-")));
        }
    }
    // Crosses the city west to east through the interior at 40 units/s with delayed reads.
    std::vector<std::string> Cross(bool* stalled, int* finalResult) {
        StreamScheduler* scheduler = Configure();
        std::vector<std::string> log;
        const StreamRequest* held[StreamScheduler::kSlots] = {};
        StreamRegion region;
        // The origin is the negative west edge, so the run starts 20 units inside it and ends 20
        // units before the opposite edge.
        float x = scheduler->OriginX() + 20.0f, z = MiniCity::kInteriorZ;
        region.RegisterWith(scheduler, x, z, 40.0f, true);
        platform::headless::SetTransferDelay(3);
        // The starting area is fully loaded before the movement begins, so the first loads do not
        // count as a stall.
        Settle(scheduler);
        NoteSlots(scheduler, &log, held);
        *stalled = false;
        while (x < -scheduler->OriginX() - 20.0f) {
            // One third of a unit per tick, which is 40 units per second at 120 ticks per second.
            x += 40.0f / 120.0f;
            region.SetTarget(x, z);
            if (Tick(scheduler) == 0 || StreamUrgentLoadFailed) *stalled = true;
            NoteSlots(scheduler, &log, held);
        }
        // The region must leave before the flush, so that nothing asks for data while it is being
        // unloaded.
        region.Unregister();
        scheduler->Flush();
        int r = 3;
        for (int n = 0; n < 400 && r == 3; ++n) r = Tick(scheduler);
        *finalResult = r;
        // The delay is a setting of the platform and not of this fixture, so it is put back for
        // whatever runs next.
        platform::headless::SetTransferDelay(0);
        // A new crossing has to start from a new scheduler; otherwise slots left from this one
        // could change its log.
        ServiceTable::Destroy(ServiceId::StreamScheduler);
        return log;
    }

    // The fakes are members, so they outlive TearDown, where the scheduler that uses them is
    // destroyed.
    FakeSectorRegistry sectors;
    PackagesInstalled display;
    CountingBodies bodies;
    KitWorld physics;
};

TEST_F(StreamCityTest, ConfigureOpensTheCityThroughItsService) {
    StreamScheduler* scheduler = Configure();
    auto* service = ServiceTable::Get<StreamingRegionsService>(ServiceId::StreamingRegionsService);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(scheduler->Side(), MiniCity::kStreamSide);
    EXPECT_EQ(scheduler->OriginX(), -MiniCity::kStreamSide * 240.0f);
    EXPECT_EQ(scheduler->CellMap(0, 0), 1);
    EXPECT_EQ(scheduler->CellMap(3, 2), 2);
    ASSERT_EQ(scheduler->InteriorCount(), 1);
    EXPECT_EQ(scheduler->InteriorRecordAt(0).centreX, MiniCity::kInteriorX);
    EXPECT_EQ(service->RecordCount(), 4 + 2 + 3);
    EXPECT_EQ(service->LoaderCount(), 1 + 1 + 3 + 6 + 2);
    EXPECT_GT(scheduler->GroupSize(StreamGroup::E), 0);
    auto* bank = ServiceTable::Get<ModelBank>(ServiceId::ModelBank);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->ModelCount(), 3);

    // With no region the whole city heads the queue, needed now, until it is in.
    EXPECT_EQ(scheduler->Update(), 0);
    EXPECT_EQ(Settle(scheduler), 2);
    EXPECT_EQ(scheduler->WholeCityRequest().state, StreamRequest::kLoaded);
    EXPECT_TRUE(scheduler->Slot(0).Active());
    // Every package was read and handed over before the load finished.
    EXPECT_EQ(service->CurrentRecord(), service->RecordCount());
    int handedOver = 0;
    // Only load entries contain this text, so the sum counts loads made while the data was not
    // resident.
    for (const std::string& e : display.packages.log) handedOver += e.find("resident 0") != std::string::npos;
    EXPECT_EQ(handedOver, 3 + 2 + 3);

    // A model requested through the bank arrives through a class-2 slot and becomes usable.
    clock.SetTicks(1200);
    bool noRequest = true;
    float wait = bank->Load(27, &noRequest);
    EXPECT_FALSE(noRequest);
    EXPECT_FLOAT_EQ(wait, 10.5f);
    // The request is only queued by Load; ticking both the bank and the scheduler brings it in.
    for (int n = 0; n < 4000 && !bank->IsLoaded(27); ++n) Tick(scheduler);
    ASSERT_TRUE(bank->IsLoaded(27));
    EXPECT_EQ(CountingBodies::Of(bank->GetBody(27))->key, 20);
    EXPECT_NE(bank->Find(28), nullptr);
    EXPECT_NE(bank->Find(29), nullptr);
    // Asking for model 27 also brings 28 and 29, so one request ends in three bodies.
    EXPECT_EQ(bodies.created, 3);

    // Flushing unloads the model chunk: its three bodies go.
    scheduler->Flush();
    int r = 3;
    for (int n = 0; n < 400 && r == 3; ++n) r = Tick(scheduler);
    EXPECT_EQ(r, 4);
    EXPECT_EQ(bodies.destroyed, 3);
    EXPECT_EQ(bank->ListedCount(), 0);
    // Destroying the scheduler must also take down the regions service and the data container.
    ServiceTable::Destroy(ServiceId::StreamScheduler);
    EXPECT_EQ(ServiceTable::Get(ServiceId::StreamingRegionsService), nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::WorldDataContainer), nullptr);
    // The fake keeps destroyed packages in its list, so equal numbers mean that as many were given
    // back as were created.
    EXPECT_EQ(display.packages.Count("destroy "), int(display.packages.handlers.size()));
}

TEST_F(StreamCityTest, CrossingWithDelayedReadsNeverStallsAndRepeats) {
    // Starts as true, so the check below passes only if Cross has really cleared it.
    bool stalled = true;
    int result = 0;
    std::vector<std::string> first = Cross(&stalled, &result);
    EXPECT_FALSE(stalled);
    EXPECT_EQ(result, 4);
    EXPECT_GT(first.size(), 10u);
    // The interior (slot B) and its companion (a group-C slot) came in on the way.
    EXPECT_NE(std::find(first.begin(), first.end(), "1:0"), first.end());
    EXPECT_NE(std::find_if(first.begin(), first.end(), [](const std::string& e) { return e.find(":128") != std::string::npos; }),
              first.end());
    // The clock returns to 0, so the second crossing sees the same times as the first.
    clock.SetTicks(0);
    std::vector<std::string> second = Cross(&stalled, &result);
    // The full logs are compared: the same requests must enter and leave the same slots in the
    // same order.
    EXPECT_EQ(second, first);
    EXPECT_FALSE(stalled);
}

}  // namespace
