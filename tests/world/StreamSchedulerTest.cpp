/*
 * Drives the scheduler one Update at a time and checks which request it starts, in which slot, and
 * when. Update answers 0 while the whole city is missing, 1 while a later load is pending, 2 when
 * nothing has to start, 3 while a flush waits for unloads and 4 when the flush is done. Deadlines
 * come from regions and from keyed requests, and the queue orders them by deadline and estimate.
 * Some tests skip the queue and call StartNext, StepLoad or SelectSlot directly to pin down the
 * slot rules. The last ones replay a whole crossing twice and compare the rebuilt queue with a
 * plain sort.
 */
#include "world/StreamScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/world/StreamFakes.h"
#include "render/RenderView.h"
#include "world/StreamRegion.h"

namespace {

struct SchedulerFixture : ::testing::Test {
    // Left to each test instead of the constructor, because the source fields and the city choice
    // have to be set before the scheduler reads them.
    void Configure(int classTwo = 4) { scheduler.ConfigureWith(&source, "city.vkc", 7, classTwo); }
    // Ticks until Update answers something other than `busy`; answers the last result.
    int TickWhile(int busy, int limit = 100) {
        int r = busy;
        for (int n = 0; n < limit && r == busy; ++n) r = scheduler.Update();
        return r;
    }
    bool Logged(const std::string& what) const {
        return std::find(source.log.begin(), source.log.end(), what) != source.log.end();
    }
    StreamWorld world;
    FakeSource source;
    StreamScheduler scheduler;
};

TEST_F(SchedulerFixture, WholeCityHeadsTheQueueUntilLoaded) {
    // Delay 3 gives five updates: the first starts the load, the next three poll and get false,
    // and the fifth lands the read and answers 2.
    source.reads.delay = 3;
    Configure();
    EXPECT_EQ(scheduler.Update(), 0);
    EXPECT_EQ(scheduler.QueueHead(), &scheduler.WholeCityRequest());
    EXPECT_TRUE(Logged("0:load 0"));
    EXPECT_EQ(scheduler.Update(), 0);
    EXPECT_EQ(scheduler.Update(), 0);
    EXPECT_EQ(scheduler.Update(), 0);
    EXPECT_EQ(scheduler.Update(), 2);
    EXPECT_EQ(scheduler.WholeCityRequest().state, StreamRequest::kLoaded);
    EXPECT_EQ(scheduler.QueueHead(), nullptr);
    EXPECT_TRUE(scheduler.Slot(0).Active());
    EXPECT_EQ(source.log.back(), "0:activate");
}

TEST_F(SchedulerFixture, QueueIsInDeadlineThenEstimateOrder) {
    source.cellMap.assign(100, 0);
    // The map index is i + j * side, so cell (5, 5) of the 10 x 10 grid is entry 55. No other cell
    // names super-region 3, so its deadline can come from this cell alone.
    source.cellMap[5 + 5 * 10] = 3;  // cell (5, 5) in super-region 3
    Configure();
    TickWhile(0);
    StreamRegion region;
    // 600 units right of cell (5, 5)'s centre: nothing needed now.
    region.RegisterWith(&scheduler, 240.0f + 600.0f, -240.0f, 40.0f, true);
    scheduler.Update();
    const StreamRequest& cell = scheduler.CellRequest(5, 5);
    const StreamRequest& super = scheduler.SuperRegionRequest(3);
    // The cell's near edge is at x = 480, 360 units from the region, so both are due in (360 -
    // 210) / 40 = 3.75 seconds. With equal deadlines the smaller estimate decides, and that puts
    // the cell first.
    EXPECT_EQ(cell.deadline, super.deadline);
    EXPECT_LT(cell.Estimate(), super.Estimate());
    int cellAt = -1, superAt = -1, n = 0;
    const StreamRequest* previous = nullptr;
    for (const StreamRequest* r = scheduler.QueueHead(); r; r = scheduler.QueueNext(r), ++n) {
        if (r == &cell) cellAt = n;
        if (r == &super) superAt = n;
        // Checking neighbours is enough to prove the whole queue ordered; the estimate matters
        // only where the deadlines tie.
        if (previous) {
            ASSERT_LE(previous->deadline, r->deadline);
            if (previous->deadline == r->deadline) {
                ASSERT_LE(previous->Estimate(), r->Estimate());
            }
        }
        previous = r;
    }
    EXPECT_GE(cellAt, 0);
    // Both positions start at -1, so this also fails when the super-region is not queued at all.
    EXPECT_LT(cellAt, superAt);
    region.Unregister();
}

TEST_F(SchedulerFixture, HeadStartsOnceSummedEstimatesPassADeadline) {
    Configure();
    TickWhile(0);
    world.SetSeconds(10.0f);
    // Transfer time for the default 10 * 2048 byte model chunk plus half a second, about 0.51
    // seconds.
    const float estimate = 10 * 2048 / 2100000.0f + 0.5f;
    // Each alone is in time; together the second would be late.
    scheduler.RequestDeadline(1, estimate + 0.2f);
    // Key 1 is due in 0.71 seconds and key 2 in 0.97. Loading both takes 1.02 seconds, so key 2
    // would be 0.05 late unless the head starts now.
    scheduler.RequestDeadline(2, 2.0f * estimate - 0.05f);
    EXPECT_EQ(scheduler.Update(), 1);
    EXPECT_EQ(scheduler.KeyedRequest(0).state, StreamRequest::kLoading);
    EXPECT_TRUE(Logged("2:load 1"));

    // Changing the delay now does not hold up the read in flight, because its count was taken when
    // its load began.
    source.reads.delay = 2;
    scheduler.RequestDeadline(3, 50.0f);
    scheduler.Update();  // the first keyed read lands
    EXPECT_EQ(scheduler.KeyedRequest(0).state, StreamRequest::kLoaded);
    // Key 2 needs 0.51 of its 0.97 seconds and the clock has not moved, so nothing has to start
    // yet. Key 3, in keyed request 2, has far more time left.
    EXPECT_EQ(scheduler.Update(), 2) << "key 2 alone is still in time";
    EXPECT_EQ(scheduler.KeyedRequest(2).state, StreamRequest::kNotLoaded);
}

TEST_F(SchedulerFixture, OneWhileALoadIsPendingThenFlushUnloadsEverySlot) {
    source.reads.delay = 2;
    Configure();
    TickWhile(0);
    world.SetSeconds(10.0f);
    // A load takes about 0.51 seconds, more than the 0.2 left, so it starts on the next Update.
    // That call, and the two polls that answer false, return 1; the fourth lands the read.
    scheduler.RequestDeadline(7, 0.2f);
    EXPECT_EQ(scheduler.Update(), 1);
    EXPECT_EQ(scheduler.Update(), 1);
    EXPECT_EQ(scheduler.Update(), 1);
    EXPECT_EQ(scheduler.Update(), 2);

    source.log.clear();
    FakeLoader& city = *source.loaders[0];
    // Set before the flush so the city's unload stays open; Update keeps answering 3 until the
    // loader reports it done.
    city.unloadDone = false;
    scheduler.Flush();
    // The keyed slot logs no deactivate because it was not activated, while the city is
    // deactivated before its unload. Slots that hold nothing log nothing.
    EXPECT_EQ(source.log, (std::vector<std::string>{"2:unload", "0:deactivate", "0:unload"}));
    EXPECT_EQ(scheduler.Update(), 3);
    EXPECT_EQ(scheduler.Update(), 3);
    city.unloadDone = true;
    EXPECT_EQ(scheduler.Update(), 4);
    EXPECT_EQ(scheduler.WholeCityRequest().state, StreamRequest::kNotLoaded);
}

TEST_F(SchedulerFixture, RequestDeadlineAnswers) {
    Configure(2);
    world.SetSeconds(0.05f);
    // At tick 6 the answer is the current time itself, 6 / 120 = 0.05 seconds, whatever lead was
    // asked for.
    EXPECT_FLOAT_EQ(scheduler.RequestDeadline(1, 10.0f), 6 * 0.008333334f) << "no lead and no half second";
    world.SetSeconds(10.0f);
    // Now the answer is time plus lead plus half a second, 10 + 10 + 0.5, while the stored
    // deadline read below is 20.0 without the half.
    EXPECT_FLOAT_EQ(scheduler.RequestDeadline(2, 10.0f), 20.5f);
    // The argument is a position in the key table and not a key: key 2 was the second one stored,
    // so it sits at position 1.
    EXPECT_FLOAT_EQ(scheduler.KeyDeadline(1), 20.0f);
    EXPECT_FLOAT_EQ(scheduler.RequestDeadline(2, 5.0f), 15.5f) << "the same key is reused";
    // Position 2 is still free, which shows that asking again for key 2 took no new entry.
    EXPECT_EQ(scheduler.KeyedRequest(2).index, -1);

    // Far deadlines count up to N2 = 2; then nothing is stored.
    scheduler.RequestDeadline(3, 200000.0f);
    scheduler.RequestDeadline(4, 200000.0f);
    EXPECT_EQ(scheduler.FarCounter(), 2);
    // Once the far counter has reached its limit even a near deadline is turned away, and the
    // answer is the current time plus 691200.
    EXPECT_FLOAT_EQ(scheduler.RequestDeadline(5, 1.0f), 10.0f + 691200.0f);
    for (int n = 0; n < StreamScheduler::kKeys; ++n) EXPECT_NE(scheduler.KeyedRequest(n).index, 5);
    // Key 3 took position 2, so its cancelled mark is read from there.
    EXPECT_EQ(scheduler.CancelKey(3), 1);
    EXPECT_FLOAT_EQ(scheduler.KeyDeadline(2), StreamScheduler::kCancelled);
}

TEST_F(SchedulerFixture, TwentyNinthKeyIsRefused) {
    Configure(4);
    world.SetSeconds(10.0f);
    for (int key = 0; key < StreamScheduler::kKeys; ++key) scheduler.RequestDeadline(100 + key, 1.0f);
    // A full table answers the bare 691200 without the current time, unlike the refusal at the far
    // limit, and leaves the stored keys alone.
    EXPECT_FLOAT_EQ(scheduler.RequestDeadline(999, 1.0f), 691200.0f);
    for (int n = 0; n < StreamScheduler::kKeys; ++n) EXPECT_NE(scheduler.KeyedRequest(n).index, 999);
}

TEST_F(SchedulerFixture, GridSideTwelveLeavesOuterCellsUnrequested) {
    source.cells = 144;
    source.cellMap.assign(144, 0);
    Configure();
    TickWhile(0);
    StreamRegion region;
    region.RegisterWith(&scheduler, 100000.0f, 100000.0f, 40.0f, true);  // far outside: block at the edge
    scheduler.Update();
    // Requests exist for 15 x 15 cells whatever the city's size. Columns 12 to 14 lie outside a
    // side of 12, so they keep index -1 and stay out of the queue even though the region's block
    // covers them.
    for (int j = 0; j < 15; ++j) {
        EXPECT_EQ(scheduler.CellRequest(12, j).index, -1);
        EXPECT_EQ(scheduler.CellRequest(14, j).deadline, StreamRequest::kNotRequested);
        EXPECT_FALSE(scheduler.CellRequest(13, j).InQueue());
    }
    // The index is i + j * side, here 11 + 0 * 12. Of the block's columns 10 to 14, 10 and 11 are
    // the ones that exist.
    EXPECT_EQ(scheduler.CellRequest(11, 0).index, 11);
    EXPECT_LT(scheduler.CellRequest(11, 0).deadline, StreamRequest::kNotRequested);
    EXPECT_EQ(scheduler.CellRequest(9, 0).deadline, StreamRequest::kNotRequested) << "block is i = 10..14";
    region.Unregister();
}

TEST_F(SchedulerFixture, CellDeadlinesAndCompanions) {
    // Interior 0 is 500 units from the region with radius 20, so its edge is 480 away and it has
    // no companion. Interior 1 is 300 away with radius 100, so its edge is 200 away, inside the
    // reach of 210.
    source.interiors = {MakeInterior(240.0f + 500.0f, -240.0f, 20.0f, 0.0f),
                        MakeInterior(240.0f - 300.0f, -240.0f, 100.0f, 1.0f)};
    Configure();
    TickWhile(0);
    StreamRegion region;
    region.RegisterWith(&scheduler, 240.0f, -240.0f, 40.0f, true);  // centre of cell (5, 5)
    scheduler.Update();
    EXPECT_FLOAT_EQ(scheduler.CellRequest(5, 5).deadline, 0.0f);
    // A deadline is the distance to the cell's edge, less the reach of 210, over the speed of 40.
    // From x = 240 to the edge at 480 that is 30 / 40 = 0.75 seconds; the cell under the region is
    // due at 0.
    EXPECT_NEAR(scheduler.CellRequest(6, 5).deadline, (240.0f - 210.0f) / 40.0f, 1e-4f);
    EXPECT_NEAR(scheduler.CellRequest(7, 5).deadline, (720.0f - 210.0f) / 40.0f, 1e-4f);
    EXPECT_NEAR(scheduler.CellRequest(7, 7).deadline, (std::sqrt(2.0f) * 720.0f - 210.0f) / 40.0f, 1e-3f);
    EXPECT_EQ(scheduler.CellRequest(3, 8).deadline, StreamRequest::kNotRequested) << "outside the 5 x 5 block";
    EXPECT_FLOAT_EQ(scheduler.InteriorRequest(0).deadline, (480.0f - 210.0f) / 40.0f);
    // An interior without a companion gets 1e29 here, a deadline too far off to matter, and not
    // the mark for a request nobody made.
    EXPECT_FLOAT_EQ(scheduler.CompanionRequest(0).deadline, 1e29f);
    EXPECT_FLOAT_EQ(scheduler.InteriorRequest(1).deadline, 0.0f);
    // A companion is wanted within 4 units of the interior and not within the streaming reach, so
    // it is due after 196 / 40 = 4.9 seconds although the interior itself is needed now.
    EXPECT_FLOAT_EQ(scheduler.CompanionRequest(1).deadline, (200.0f - 4.0f) / 40.0f);

    // A removed region resets what it requested.
    region.Unregister();
    EXPECT_EQ(scheduler.CellRequest(5, 5).deadline, StreamRequest::kNotRequested);
    EXPECT_EQ(scheduler.RegionCount(), 0);
}

TEST_F(SchedulerFixture, InteriorScanReportsTheLastActiveInterior) {
    world.choice.city = 1;
    // In city 1 the second centre is recognised as type 16, and configuring replaces its listed
    // radius of 80 with 184. The change is visible in source.interiors because the header points
    // into that vector.
    source.interiors = {MakeInterior(150.0f, 100.0f, 30.0f, 1.0f), MakeInterior(552.33f, 372.20f, 80.0f, 1.0f),
                        MakeInterior(20000.0f, 5.0f, 10.0f, 1.0f)};
    Configure();
    EXPECT_EQ(scheduler.InteriorType(1), 16);
    EXPECT_FLOAT_EQ(source.interiors[1].radius, 184.0f);
    EXPECT_FLOAT_EQ(source.interiors[1].activationRadius, 184.0f);
    EXPECT_FLOAT_EQ(source.interiors[2].centreX, -12000.0f) << "out-of-range centre parked";
    EXPECT_FLOAT_EQ(source.interiors[2].radius, 40.0f);
    TickWhile(0);
    StreamRegion region;
    region.RegisterWith(&scheduler, 270.0f, 180.0f, 40.0f, true);
    // Both interiors are resident: the scan reports the later one.
    scheduler.InteriorRequest(0).state = StreamRequest::kLoaded;
    scheduler.InteriorRequest(1).state = StreamRequest::kLoaded;
    scheduler.CompanionRequest(0).state = StreamRequest::kLoaded;
    scheduler.Update();
    // The region is about 114 units from the edge of interior 0 and 158 from that of interior 1,
    // both within reach, so the scan has two candidates. Companion 0 is resident too, but distance
    // keeps its flag false.
    bool active = false, companion = false;
    scheduler.InteriorFlags(&active, &companion);
    EXPECT_TRUE(active);
    EXPECT_EQ(scheduler.ActiveInteriorIndex(), 1);
    EXPECT_EQ(scheduler.ActiveInteriorType(), 16);
    EXPECT_FALSE(companion) << "the region is not within 4 units of interior 0";
    float radius, x, z;
    scheduler.ActiveInterior(&radius, &x, &z);
    EXPECT_FLOAT_EQ(radius, 184.0f);
    EXPECT_FLOAT_EQ(x, 552.33f);
    region.Unregister();
}

TEST_F(SchedulerFixture, InteriorsAreOffWhenTheLargestInteriorChunkIs128Bytes) {
    source.interiors = {MakeInterior(150.0f, 100.0f, 30.0f, 1.0f), MakeInterior(300.0f, 100.0f, 30.0f, 1.0f)};
    // Only a chunk of exactly 128 bytes turns interiors off: 127 and 129 both keep the two listed.
    // The last row shows that kind 1 turns them off as well, whatever the chunk size.
    const struct {
        int32_t chunk, kind, count;
    } cases[] = {{128, 2, 0}, {127, 2, 2}, {129, 2, 2}, {6 * 2048, 2, 2}, {6 * 2048, 1, 0}};
    for (const auto& c : cases) {
        source.interiorChunk = c.chunk;
        source.interiorKind = c.kind;
        // Each row gets its own scheduler, because the chunk size and the list kind have to be set
        // before ConfigureWith.
        StreamScheduler fresh;
        fresh.ConfigureWith(&source, "city.vkc", 7, 4);
        EXPECT_EQ(fresh.InteriorCount(), c.count) << c.chunk << " kind " << c.kind;
        EXPECT_EQ(fresh.GroupSize(StreamGroup::B) % 2048, 0) << "slot sizes stay whole sectors";
    }
}

TEST_F(SchedulerFixture, TwentyFirstRegionIsRefused) {
    Configure();
    StreamRegion regions[21];
    // Region 0 is the one registered as primary. The last attempt finds the table full and leaves
    // its region unregistered, so the cleanup below stops at 19.
    for (int n = 0; n < 21; ++n) regions[n].RegisterWith(&scheduler, 0.0f, 0.0f, 40.0f, n == 0);
    EXPECT_EQ(scheduler.RegionCount(), 20);
    EXPECT_FALSE(regions[20].Registered());
    float x = 1, z = 1;
    EXPECT_TRUE(scheduler.GetFocusPosition(&x, &z));
    regions[0].Unregister();
    // When the primary leaves, the region now first in the table takes over its role.
    EXPECT_EQ(scheduler.PrimaryRegion(), scheduler.Region(0));
    for (int n = 1; n < 20; ++n) regions[n].Unregister();
    EXPECT_FALSE(scheduler.GetFocusPosition(&x, &z));
}

// Loads `request` into a slot of its group and lets the read land.
void LoadNow(StreamScheduler& scheduler, StreamRequest& request, float deadline) {
    request.deadline = deadline;
    scheduler.StartNext(request);
    scheduler.StepLoad();
}

TEST_F(SchedulerFixture, SlotsRefuseEvictAndKeepCompanionsApart) {
    Configure();
    // The flag is global and outlives a scheduler, so it is cleared before the test relies on it
    // and again after the stall it provokes.
    StreamUrgentLoadFailed = false;
    for (int b = 1; b <= 3; ++b) {
        LoadNow(scheduler, scheduler.SuperRegionRequest(b), 0.0f);
        ASSERT_EQ(scheduler.SuperRegionRequest(b).state, StreamRequest::kLoaded);
    }
    // Group C has three slots and all hold super-regions needed now, so a fourth urgent request
    // finds nothing to evict. The failure shows in the global flag, and the request stays not
    // loaded with no load under way.
    StreamRequest& fourth = scheduler.SuperRegionRequest(4);
    fourth.deadline = 0.0f;
    scheduler.StartNext(fourth);
    EXPECT_TRUE(StreamUrgentLoadFailed);
    EXPECT_EQ(fourth.state, StreamRequest::kNotLoaded);
    EXPECT_FALSE(scheduler.Busy());
    StreamUrgentLoadFailed = false;

    // Equal deadlines evict the first occupant needed latest; later ones never evict.
    for (int b = 1; b <= 3; ++b) scheduler.SuperRegionRequest(b).deadline = 5.0f;
    scheduler.SuperRegionRequest(2).deadline = 7.0f;
    // The occupants are due at 5, 7 and 5. A request for 7.5 is later than all of them and gets
    // nothing; one for 7.0 ties with super-region 2 and takes its slot, and SelectSlot has already
    // emptied it on return.
    EXPECT_EQ(scheduler.SelectSlot(StreamGroup::C, 7.5f, false), nullptr);
    EXPECT_EQ(scheduler.SuperRegionRequest(2).state, StreamRequest::kLoaded);
    EXPECT_EQ(scheduler.SelectSlot(StreamGroup::C, 7.0f, false), &scheduler.Slot(3));
    EXPECT_EQ(scheduler.SuperRegionRequest(2).state, StreamRequest::kNotLoaded);
    EXPECT_FALSE(StreamUrgentLoadFailed) << "a later request finding no slot is no stall";

    // A companion in the group: companions evict only companions.
    LoadNow(scheduler, scheduler.CompanionRequest(0), 3.0f);
    ASSERT_EQ(scheduler.Slot(3).Request(), &scheduler.CompanionRequest(0));
    // At 9.0 the super-regions are needed latest, yet a companion request must not push them out.
    // The resident companion, due at 3.0, withstands a request for 5.0 and gives way to one for
    // 2.0.
    scheduler.SuperRegionRequest(1).deadline = 9.0f;
    scheduler.SuperRegionRequest(3).deadline = 9.0f;
    EXPECT_EQ(scheduler.SelectSlot(StreamGroup::C, 5.0f, true), nullptr);
    EXPECT_EQ(scheduler.SuperRegionRequest(1).state, StreamRequest::kLoaded);
    EXPECT_EQ(scheduler.SelectSlot(StreamGroup::C, 2.0f, true), &scheduler.Slot(3));
    EXPECT_EQ(scheduler.CompanionRequest(0).state, StreamRequest::kNotLoaded);
}

TEST_F(SchedulerFixture, RefusedLoadStillLandsAndIsNotUnloaded) {
    Configure();
    // The loaders are created while configuring, so the refusal can be set before any load is
    // started.
    source.loaders[1]->refuse = true;  // group B
    LoadNow(scheduler, scheduler.InteriorRequest(0), 0.0f);
    EXPECT_TRUE(scheduler.Slot(1).LoadFailed());
    // The read still runs to its end and the request counts as loaded; LoadFailed is what tells
    // the two outcomes apart. Release checks nothing with the loader then, so the log stays empty.
    EXPECT_EQ(scheduler.InteriorRequest(0).state, StreamRequest::kLoaded);
    source.log.clear();
    scheduler.Slot(1).Release();
    EXPECT_TRUE(source.log.empty());
    EXPECT_TRUE(scheduler.Slot(1).IsIdle());
}

TEST_F(SchedulerFixture, DebugMapShowsCellsInteriorsAndRegions) {
    EXPECT_FALSE(StreamScheduler::DebugMapEnabled);
    source.interiors = {MakeInterior(720.0f, -240.0f, 40.0f, 0.0f)};
    Configure();
    StreamRegion region;
    region.RegisterWith(&scheduler, 240.0f, -240.0f, 40.0f, true);  // centre of cell (5, 5)
    scheduler.Update();
    Sprite sprites[StreamScheduler::kDebugMapSprites];
    char caption[96];
    // The sprites come in a fixed order: 225 cells indexed i + j * 15, then the interior at 225,
    // then the region at 226. Cells outside the city's own 10 x 10 grid are drawn as well.
    ASSERT_EQ(scheduler.BuildDebugMap(sprites, caption, sizeof caption), 225 + 1 + 1);
    // Cells and markers can differ in size, so positions are compared by their centres.
    auto centre = [](const Sprite& s) { return std::make_pair(s.x + 0.5f * s.width, s.y + 0.5f * s.height); };
    const Sprite& here = sprites[5 + 5 * 15];
    const Sprite& unused = sprites[12 + 12 * 15];  // outside the 10 x 10 grid
    EXPECT_GT(here.green, unused.green);
    EXPECT_LT(here.red, here.green);  // needed now
    EXPECT_FLOAT_EQ(centre(sprites[226]).first, centre(here).first);
    EXPECT_FLOAT_EQ(centre(sprites[226]).second, centre(here).second);
    EXPECT_FLOAT_EQ(centre(sprites[225]).first, centre(sprites[6 + 5 * 15]).first);  // the interior
    char expected[96];
    std::snprintf(expected, sizeof expected, "sc adjustment =%7.4f, radius = %7.4f", double(region.Margin()),
                  double(region.EffectiveRadius()));
    EXPECT_STREQ(caption, expected);
    // Calling rfind with position 0 tests for a prefix. The space after the equals sign is padding
    // from the width of 7, present while the margin is below 10.
    EXPECT_EQ(std::string(caption).rfind("sc adjustment = ", 0), 0u);
}

// A region crosses the city at 40 units/s along a row of super-regions; reads take 6 polls.
std::vector<std::string> CrossTheCity(bool* stalled, int* finalResult) {
    StreamWorld world;
    FakeSource source;
    source.cells = 225;
    source.cellMap.assign(225, 0);
    // Groups the cells in blocks of 5 x 5, super-regions 1 to 9. The path runs along row 7, so it
    // passes through 4, 5 and 6.
    for (int j = 0; j < 15; ++j)
        for (int i = 0; i < 15; ++i) source.cellMap[i + j * 15] = static_cast<uint8_t>(1 + i / 5 + (j / 5) * 3);
    source.interiors = {MakeInterior(0.0f, 0.0f, 30.0f, 1.0f), MakeInterior(1500.0f, 30.0f, 60.0f, 0.0f)};
    source.reads.delay = 6;
    StreamScheduler scheduler;
    scheduler.ConfigureWith(&source, "city.vkc", 7, 4);
    StreamRegion region;
    float x = -3400.0f, z = 3600.0f - 7.5f * 480.0f;
    region.RegisterWith(&scheduler, x, z, 40.0f, true);
    // Lets the city and the urgent requests at the start settle first, so the crossing measures
    // only loads caused by the movement.
    for (int n = 0; n < 4000 && scheduler.Update() != 2; ++n) world.clock.AddTick();
    *stalled = false;
    while (x < 3400.0f) {
        // One tick of travel at 40 units per second, the same speed the region was registered
        // with. The 6800 units take about 20400 ticks.
        x += 40.0f / 120.0f;
        region.SetTarget(x, z);
        world.clock.AddTick();
        // An answer of 0 means the whole city is missing, and the flag means an urgent request
        // found no slot; either one counts as a stall.
        if (scheduler.Update() == 0 || StreamUrgentLoadFailed) *stalled = true;
    }
    region.Unregister();
    scheduler.Flush();
    // Starts at 3 so the loop runs at least once, then ticks until the flush stops waiting for
    // unloads.
    int r = 3;
    for (int n = 0; n < 100 && r == 3; ++n) r = scheduler.Update();
    *finalResult = r;
    return source.log;
}

TEST(StreamEndToEnd, CrossingNeverStallsAndRepeats) {
    // CrossTheCity reads this flag without clearing it, so a value left by an earlier test would
    // look like a stall.
    StreamUrgentLoadFailed = false;
    bool stalled = true;
    int result = 0;
    std::vector<std::string> first = CrossTheCity(&stalled, &result);
    EXPECT_FALSE(stalled);
    EXPECT_EQ(result, 4);
    EXPECT_GT(first.size(), 100u);
    // The second run builds its own clock, source and scheduler, so an equal log shows that the
    // order of loads depends on nothing left over from the first. The size check above keeps two
    // nearly empty logs from passing.
    EXPECT_EQ(CrossTheCity(&stalled, &result), first);
}

// The rebuilt queue against the order of today's comparator (the whole city first, then
// deadline with NaN as minus infinity, then estimate, the later visited first among equals), on
// randomized deadlines, sizes and states with many ties, signed zeros, infinities and NaN. The
// visit order is taken from the regions' own walk. Without NaN the order is also the one of
// inserting each request into a sorted list in visit order.
std::vector<StreamRequest*>* g_visits = nullptr;
// ComputeDeadlines takes a plain function here, which cannot capture, so the list to fill is
// passed through g_visits.
void RecordVisit(StreamRequest& r, float) { g_visits->push_back(&r); }

TEST_F(SchedulerFixture, RebuiltQueueKeepsTheComparatorOrderOnRandomRequests) {
    world.choice.city = 5;
    source.cells = 225;
    source.cellMap.assign(225, 0);
    for (int j = 0; j < 15; ++j)
        for (int i = 0; i < 15; ++i) source.cellMap[i + j * 15] = static_cast<uint8_t>(1 + i / 5 + (j / 5) * 3);
    for (int k = 0; k < 15; ++k)
        source.interiors.push_back(MakeInterior(-3000.0f + 400.0f * float(k), 1500.0f - 200.0f * float(k % 8),
                                                30.0f + 5.0f * float(k % 4), k % 2 ? 1.0f : 0.0f));
    source.interiors.push_back(MakeInterior(1863.9f, 1123.92f, 200.0f, 1.0f));  // the type-26 landmark
    Configure();
    world.SetSeconds(1.0f);
    // Three key entries stay free with index -1, so the rebuild also has to skip unused ones.
    for (int k = 0; k < StreamScheduler::kKeys - 3; ++k) scheduler.RequestDeadline(k, 2.0f + 0.25f * float(k));
    StreamRegion regions[3];
    const float at[3][2] = {{-3400.0f, 2400.0f}, {1700.0f, 1000.0f}, {200.0f, -2400.0f}};
    for (int r = 0; r < 3; ++r) regions[r].RegisterWith(&scheduler, at[r][0], at[r][1], 40.0f, r == 0);
    scheduler.Update();

    std::vector<StreamRequest*> all;
    for (int j = 0; j < 15; ++j)
        for (int i = 0; i < 15; ++i) all.push_back(&scheduler.CellRequest(i, j));
    for (int b = 0; b < 16; ++b) all.push_back(&scheduler.SuperRegionRequest(b));
    for (int k = 0; k < 16; ++k) all.push_back(&scheduler.InteriorRequest(k));
    for (int k = 0; k < 16; ++k) all.push_back(&scheduler.CompanionRequest(k));
    for (int n = 0; n < StreamScheduler::kKeys; ++n) all.push_back(&scheduler.KeyedRequest(n));
    all.push_back(&scheduler.WholeCityRequest());

    const float nan = std::nanf("");
    // NaN is last, so drawing from the first 12 entries leaves it out. Repeated values, and zero
    // with both signs, are there to force ties.
    const float deadlines[] = {0.0f, -0.0f, 0.5f, 1.0f, 1.0f, 2.5f, 2.5f, 1e29f, 1e30f, INFINITY, -INFINITY, -3.0f, nan};
    const int16_t sizes[] = {0, 1, 3, 4, 4, 250, -600, -512, 32767, -32768};
    std::mt19937 rng(7u);
    int compared = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const bool withNan = trial % 3 == 0;
        for (StreamRequest* r : all) {
            // A quarter of the deadlines are hundredths from 0 to 9.99 and the rest come from the
            // table. The generator has a fixed seed, so a failing trial repeats.
            r->deadline = rng() % 4 == 0 ? float(rng() % 1000) * 0.01f : deadlines[rng() % (withNan ? 13 : 12)];
            r->size = sizes[rng() % 10];
            // State 0 is favoured, about two in three, so most requests stay eligible while some
            // are loaded and must be left out of the queue.
            r->state = static_cast<uint8_t>(rng() % 7 < 4 ? 0 : rng() % 4);
        }
        // Rebuilding the queue walks the regions but must not disturb their margins, so they are
        // saved here and compared afterwards.
        float margins[3];
        for (int r = 0; r < 3; ++r) margins[r] = regions[r].Margin();
        scheduler.RebuildQueue();
        std::vector<const StreamRequest*> queue;
        for (const StreamRequest* r = scheduler.QueueHead(); r; r = scheduler.QueueNext(r)) queue.push_back(r);
        for (int r = 0; r < 3; ++r) EXPECT_EQ(regions[r].Margin(), margins[r]);

        // The visit order: the whole city, each region's walk, the keyed requests.
        std::vector<StreamRequest*> visits{&scheduler.WholeCityRequest()};
        g_visits = &visits;
        for (int r = 0; r < 3; ++r) regions[r].ComputeDeadlines(scheduler, &RecordVisit, true);
        g_visits = nullptr;
        for (int n = 0; n < StreamScheduler::kKeys; ++n)
            if (scheduler.KeyedRequest(n).index != -1) visits.push_back(&scheduler.KeyedRequest(n));
        struct Entry {
            const StreamRequest* request;
            int order;
        };
        std::vector<Entry> expected;
        // Regions can visit the same request more than once; the first visit counts and sets its
        // order. Loaded requests do not belong in the queue.
        for (StreamRequest* r : visits) {
            const bool seen = std::any_of(expected.begin(), expected.end(), [&](const Entry& e) { return e.request == r; });
            if (!seen && r->state != StreamRequest::kLoaded) expected.push_back({r, int(expected.size())});
        }
        const StreamRequest* whole = &scheduler.WholeCityRequest();
        // A comparison with NaN is false both ways, which would break the strict ordering
        // std::sort depends on. Mapping it to minus infinity puts it in a definite place.
        auto key = [](float d) { return std::isnan(d) ? -INFINITY : d; };
        std::sort(expected.begin(), expected.end(), [&](const Entry& a, const Entry& b) {
            if ((a.request == whole) != (b.request == whole)) return a.request == whole;
            const float da = key(a.request->deadline), db = key(b.request->deadline);
            if (da != db) return da < db;
            if (a.request->Estimate() != b.request->Estimate()) return a.request->Estimate() < b.request->Estimate();
            // The order values are unique, so no two entries compare equal and the unstable sort
            // has just one possible result.
            return a.order > b.order;
        });
        ASSERT_EQ(queue.size(), expected.size()) << trial;
        for (size_t i = 0; i < queue.size(); ++i) ASSERT_EQ(queue[i], expected[i].request) << trial << " at " << i;
        compared += int(queue.size());
        // With NaN the comparisons of the insertion below would depend on where each search stops,
        // so those trials are checked against the sort alone.
        if (withNan) continue;

        // Sorted insertion in visit order, as a list would be built.
        std::vector<const StreamRequest*> inserted;
        for (StreamRequest* r : visits) {
            if (r->state == StreamRequest::kLoaded ||
                std::find(inserted.begin(), inserted.end(), r) != inserted.end())
                continue;
            auto at = inserted.begin();
            // Passes entries that come strictly earlier and stops at the first equal one, so a
            // later visit lands ahead of its equals. The whole city is passed whatever its
            // deadline, which keeps it at the head.
            while (at != inserted.end() && ((*at)->deadline < r->deadline ||
                                            ((*at)->deadline == r->deadline && (*at)->Estimate() < r->Estimate()) ||
                                            *at == whole))
                ++at;
            inserted.insert(at, r);
        }
        ASSERT_EQ(queue, inserted) << trial;
    }
    // Asks for more than 60 queued requests per trial on average, so the comparisons cannot pass
    // on nearly empty queues.
    EXPECT_GT(compared, 300 * 60);
    for (StreamRegion& r : regions) r.Unregister();
}

}  // namespace
