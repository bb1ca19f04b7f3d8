/*
 * Checks how tracked points are reported as entering or leaving the surroundings of stream
 * regions. The fixture configures a scheduler over a fake source, takes the registry from it and
 * registers one region at the origin. Tests move points or the region, call Refresh, and compare
 * the listener's recorded events, whose order matters. A region move reaches the registry through
 * the scheduler's update, and it is noticed only on certain refreshes, so several tests count
 * their calls.
 */
#include "world/ProximityRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/world/StreamFakes.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"

namespace {

// The position is asked for through the interface, so changing x or z moves the entry without
// telling the registry.
struct Point : ProximityTracked {
    int id = 0;
    Point(float px, float pz) : x(px), z(pz) {}
    void Position(float* px, float* pz) override {
        *px = x;
        *pz = z;
    }
    float ExtraRadius() override { return 0.0f; }
    float x, z;
};

// Records events; may remove entries while it is told about one.
struct Recorder : ProximityListener {
    void OnLeave(ProximityTracked* o) override { Note("leave", o); }
    void OnEnter(ProximityTracked* o) override { Note("enter", o); }
    void Note(const char* what, ProximityTracked* o) {
        // The cast requires that whatever is registered with this listener is a Point. The event
        // is noted before any removal, so it is kept even when the entry removes itself.
        events.push_back(std::string(what) + " " + std::to_string(static_cast<Point*>(o)->id));
        for (ProximityTracked* victim : removeOnEvent) registry->RemoveEntry(victim, this);
        // Cleared so that the removals happen on one event and not again on the next.
        removeOnEvent.clear();
    }
    std::vector<std::string> events;
    std::vector<ProximityTracked*> removeOnEvent;
    ProximityRegistry* registry = nullptr;
};

struct Tagged : Point {
    Tagged(int tag, float px, float pz) : Point(px, pz) { id = tag; }
};

struct ProximityFixture : ::testing::Test {
    void SetUp() override {
        scheduler.ConfigureWith(&source, "city.vkc", 7, 4);
        registry = scheduler.Proximity();
        recorder.registry = registry;
        region.RegisterWith(&scheduler, 0.0f, 0.0f, 40.0f, true);
    }
    void TearDown() override {
        // Some tests unregister the region themselves, so it is checked first.
        if (region.Registered()) region.Unregister();
    }
    void Move(float x, float z) {
        region.SetTarget(x, z);
        scheduler.Update();
    }
    StreamWorld world;
    FakeSource source;
    StreamScheduler scheduler;
    ProximityRegistry* registry = nullptr;
    Recorder recorder;
    StreamRegion region;
};

TEST_F(ProximityFixture, NearIsStrictAndMarginShrinks) {
    ASSERT_EQ(ProximityRegistry::Get(), registry);
    EXPECT_TRUE(registry->IsNearAnyRegion(99.9f, 0.0f, 0.0f, 100.0f));
    EXPECT_FALSE(registry->IsNearAnyRegion(100.0f, 0.0f, 0.0f, 100.0f));
    // A negative range selects the region's own radius, 210 here, and 209 lies inside it.
    EXPECT_TRUE(registry->IsNearAnyRegion(0.0f, 209.0f, 0.0f, -1.0f)) << "effective radius 210";
    EXPECT_FALSE(registry->IsNearAnyRegion(0.0f, 0.0f, 100.0f, 100.0f)) << "margin as large as the radius";
}

TEST_F(ProximityFixture, HysteresisBetweenTheRanges) {
    Tagged in(1, 185.0f, 0.0f), out(2, 0.0f, 185.0f);
    // An inside entry leaves beyond 190 and an outside one enters below 180, so at 185 both keep
    // their state. Later 195 makes the first leave and 175 lets the second enter.
    registry->AddEntry(&in, &recorder, 0, 190.0f, 180.0f, true);
    registry->AddEntry(&out, &recorder, 0, 190.0f, 180.0f, false);
    registry->Refresh(true);
    EXPECT_TRUE(recorder.events.empty());
    in.x = 195.0f;
    out.z = 175.0f;
    registry->Refresh(true);
    EXPECT_TRUE(recorder.events.empty()) << "no rebuild without a region change";
    // A full period of plain refreshes ensures that the periodic test comes round for both
    // entries.
    for (int n = 0; n < ProximityRegistry::kTestPeriod; ++n) registry->Refresh(false);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"leave 1", "enter 2"}));
}

TEST_F(ProximityFixture, NineUnitMoveRetestsAtTheNextSample) {
    Tagged p(1, 205.0f, 0.0f);
    registry->AddEntry(&p, &recorder, 0, 190.0f, 200.0f, false);
    registry->Refresh(true);  // rebuild: the region appeared
    EXPECT_TRUE(recorder.events.empty());
    // The point is now 197 away, within its entry range of 200, so the missing event is due to the
    // small move and not to the distance.
    Move(8.0f, 0.0f);
    for (int n = 0; n < ProximityRegistry::kRefreshPeriod; ++n) registry->Refresh(false);
    EXPECT_TRUE(recorder.events.empty()) << "8 units is no move";
    Move(9.0f, 0.0f);
    for (int n = 0; n < ProximityRegistry::kRefreshPeriod - 1; ++n) registry->Refresh(false);
    EXPECT_TRUE(recorder.events.empty()) << "sampled only every sixth refresh";
    registry->Refresh(false);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"enter 1"}));
    float vx, vz;
    registry->PrimaryRegionVelocity(&vx, &vz);
    EXPECT_FLOAT_EQ(vx, 20.0f);
    EXPECT_FLOAT_EQ(registry->PrimaryRegionSpeed(), 20.0f);
}

TEST_F(ProximityFixture, NoRegionLeavesEveryInsideEntry) {
    Tagged a(1, 10.0f, 0.0f), b(2, 1000.0f, 0.0f), c(3, 20.0f, 0.0f);
    registry->AddEntry(&a, &recorder, 0, 190.0f, 180.0f, true);
    registry->AddEntry(&b, &recorder, 0, 190.0f, 180.0f, false);
    registry->AddEntry(&c, &recorder, 0, 190.0f, 180.0f, true);
    registry->Refresh(true);
    region.Unregister();
    registry->Refresh(true);
    // Entry 2 was added as outside, so it has nothing to leave. The others are told in the order
    // they were added.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"leave 1", "leave 3"}));
}

TEST_F(ProximityFixture, ListenerMayRemoveEntriesDuringAPass) {
    Tagged a(1, 10.0f, 0.0f), b(2, 20.0f, 0.0f), c(3, 30.0f, 0.0f), d(4, 40.0f, 0.0f);
    for (Tagged* t : {&a, &b, &c, &d}) registry->AddEntry(t, &recorder, 0, 190.0f, 180.0f, false);
    registry->Refresh(true);
    // While told about a, remove a itself and the next one, b: c and d still enter.
    recorder.events.clear();
    // Making all four leave first puts them outside again, so the region's return should produce
    // an enter event for each entry still registered.
    region.Unregister();
    registry->Refresh(true);  // all leave
    recorder.events.clear();
    region.RegisterWith(&scheduler, 0.0f, 0.0f, 40.0f, true);
    recorder.removeOnEvent = {&a, &b};
    registry->Refresh(true);
    // Removing the current entry and its neighbour in mid-pass must skip entry 2 without skipping
    // entry 3, which moves up in the list.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"enter 1", "enter 3", "enter 4"}));
    EXPECT_EQ(registry->EntryCount(), 2);
}

TEST_F(ProximityFixture, FullListsIgnoreAdditions) {
    std::vector<Tagged> points;
    // The registry is given pointers into this vector. Reserving room for all the points keeps
    // them from moving as it grows.
    points.reserve(ProximityRegistry::kEntries + 1);
    // Runs one past the capacity, so the last addition meets a full list.
    for (int n = 0; n <= ProximityRegistry::kEntries; ++n) {
        points.emplace_back(n, 0.0f, 0.0f);
        registry->AddEntry(&points.back(), &recorder, 0, 190.0f, 180.0f, true);
    }
    EXPECT_EQ(registry->EntryCount(), ProximityRegistry::kEntries);
    registry->RemoveEntry(&points.back(), &recorder);  // never added
    EXPECT_EQ(registry->EntryCount(), ProximityRegistry::kEntries);
    for (Tagged& p : points) registry->RemoveEntry(&p, &recorder);
    EXPECT_EQ(registry->EntryCount(), 0);
}

TEST_F(ProximityFixture, MoreThanEightRegionsStayInTheirPlaces) {
    StreamRegion more[10];
    for (int n = 0; n < 10; ++n) more[n].RegisterWith(&scheduler, 5000.0f + n * 10.0f, 0.0f, 40.0f, false);
    registry->Refresh(true);
    // The last region stands at 5000 + 9 * 10 = 5090, and its neighbour is 10 units away, outside
    // the range of 5. No other region can give this answer.
    EXPECT_TRUE(registry->IsNearAnyRegion(5090.0f, 0.0f, 0.0f, 5.0f)) << "the eleventh region still answers";
    // The regions are locals, while the scheduler they are registered with lives on in the
    // fixture.
    for (StreamRegion& r : more) r.Unregister();
}

}  // namespace
