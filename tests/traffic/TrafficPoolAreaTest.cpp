/*
 * Exercises how traffic drivers are pooled and scheduled, how junction signals step, and how the
 * area service reserves lanes and gathers and draws signal lamps. Building a TestRoadNet with true
 * makes it the current net, which the free accessors, the static signal stepping and the area
 * service then use without being handed it. The viewer is likewise found through KitTrafficWorld,
 * so its focus fields are set before Restart or Update gathers anything.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "traffic/TrafficAreaService.h"
#include "traffic/TrafficDriverPool.h"
#include "traffic/kit/TrafficKit.h"
#include "world/SectorRenderSink.h"

namespace {

constexpr float kPoolEast = kPi / 2;

struct PoolScene {
    PoolScene() : road(WriteTrafficJunction(), true) {
        for (int i = 0; i < 13; ++i) {
            cars.push_back(std::make_unique<KitTrafficCar>(world.Add(2), Vec4(40.0f + 5.0f * float(i), 0, -2, 1), kPoolEast));
            handles.push_back(std::make_unique<AiVehicleHandle>(uint32_t(i + 1)));
            handles.back()->Attach(cars.back().get(), false, false, false);
        }
    }
    void Add(int i) { pool.Add(handles[i].get(), road.Net().Lane(0), true, true, false); }
    KitTrafficWorld world;
    TestRoadNet road;
    std::vector<std::unique_ptr<KitTrafficCar>> cars;
    std::vector<std::unique_ptr<AiVehicleHandle>> handles;
    // Declared last so that it is destroyed first: members go in reverse order, and the pool is
    // given raw pointers to handles that in turn point at the cars.
    TrafficDriverPool pool;
};

TEST(TrafficDriverPool, RemovalEmptiesTheSlotAndTheNextAddFillsItAtTheEndOfTheList) {
    PoolScene s;
    for (int i = 0; i < 12; ++i) s.Add(i);
    // The pool already holds its twelve, so this add must change nothing: the count stays 12 and
    // no driver has handle 12.
    s.Add(12);
    EXPECT_EQ(s.pool.Count(), 12u);
    for (uint32_t i = 0; i < 12; ++i) EXPECT_NE(s.pool.DriverAt(i)->GetHandle(), s.handles[12].get());
    TrafficAreaService service;
    TrafficDecisionInput in;
    in.service = &service;
    // Deciding with a service lets the driver reserve lanes; Remove gets the same service so that
    // whatever was reserved is handed back.
    s.pool.DriverAt(2)->Decide(in);
    s.pool.Remove(s.handles[2].get(), &service);
    EXPECT_EQ(service.ReservationCount(), 0u);
    EXPECT_EQ(s.pool.Count(), 11u);
    EXPECT_EQ(s.pool.SlotNode(2), TrafficDriverPool::kEmpty);
    s.pool.Remove(s.handles[2].get(), &service);
    EXPECT_EQ(s.pool.Count(), 11u);
    s.Add(12);
    EXPECT_NE(s.pool.SlotNode(2), TrafficDriverPool::kEmpty);
    EXPECT_EQ(s.pool.Node(s.pool.SlotNode(2))->GetHandle(), s.handles[12].get());
    // Slots and list positions differ: the newcomer reuses slot 2 but joins the list's end at
    // position 11, while the drivers behind the removed one have moved up, so position 2 now gives
    // handle 3.
    EXPECT_EQ(s.pool.DriverAt(11)->GetHandle(), s.handles[12].get());
    EXPECT_EQ(s.pool.DriverAt(2)->GetHandle(), s.handles[3].get());
}

TEST(TrafficDriverPool, EachSlotIsDecidedOnceEvery30Ticks) {
    PoolScene s;
    for (int i = 0; i < 12; ++i) s.Add(i);
    // Starts the round afresh, so that slot 11 comes up on tick 11, then 11 + 30 = 41 and 71.
    s.pool.ResetSchedule();
    std::vector<int> decidedOn;
    for (int tick = 0; tick < 90; ++tick) {
        const size_t before = s.cars[11]->drives.size();
        s.pool.Update(1.0f / 120.0f, nullptr, false, Vec4(0, 0, 0, 1), nullptr, 0, nullptr);
        if (s.cars[11]->drives.size() != before) decidedOn.push_back(tick);
    }
    EXPECT_EQ(decidedOn, (std::vector<int>{11, 41, 71}));
    TrafficDriverPool empty;
    for (int tick = 0; tick < 31; ++tick) empty.Update(1.0f / 120.0f, nullptr, false, Vec4(0, 0, 0, 1), nullptr, 0, nullptr);
    // The counter runs without drivers too and wraps at 30: 31 updates leave 1.
    EXPECT_EQ(empty.Counter(), 1u);
}

TEST(JunctionSignal, APhaseGoesChangesAfter16SecondsAndStops4SecondsLaterAsTheNextGoes) {
    TestRoadNet road(WriteJunction(), true);
    TrafficAreaService service;
    service.Restart(130.0f, 130.0f);
    const RoadNet& net = road.Net();
    JunctionSignal& signal = net.Signals()[0];
    std::span<uint32_t> phases = signal.Phases(net);
    std::string states;
    // Each reading is the current phase, then the states of the three phases: 0 stop, 1 go, 2
    // changing. A phase shows four readings of 1 and one of 2, five steps of 4 s or 20 s, so
    // twelve steps cover phases 0 and 1 and the first two readings of phase 2.
    for (int step = 0; step < 12; ++step) {
        TrafficAreaService::StepSignals(4.0f);
        states += std::to_string(signal.currentPhase) + ":" + std::to_string(phases[0]) + std::to_string(phases[1]) +
                  std::to_string(phases[2]) + " ";
    }
    EXPECT_EQ(states, "0:100 0:100 0:100 0:100 0:200 1:010 1:010 1:010 1:010 1:020 2:001 2:001 ");
}

TEST(TrafficAreaService, ReservationsAreCountedAndTheThirteenthIsIgnored) {
    TestRoadNet road(WriteTrafficJunction(), true);
    TrafficAreaService service;
    const RoadLane* lane0 = road.Net().Lane(0);
    service.ReserveLane(lane0);
    // A second hold on the same lane: one release leaves it reserved, and only the second frees
    // it.
    service.ReserveLane(lane0);
    service.ReleaseLane(lane0);
    EXPECT_TRUE(service.IsLaneReserved(lane0));
    service.ReleaseLane(lane0);
    EXPECT_FALSE(service.IsLaneReserved(lane0));
    // Zeroed lanes are alike in content, so only their addresses tell them apart.
    RoadLane lanes[13] = {};
    for (uint32_t i = 0; i < 13; ++i) service.ReserveLane(&lanes[i]);
    EXPECT_EQ(service.ReservationCount(), 12u);
    EXPECT_FALSE(service.IsLaneReserved(&lanes[12]));
    service.ReleaseLane(&lanes[3]);
    service.ReserveLane(&lanes[12]);
    EXPECT_TRUE(service.IsLaneReserved(&lanes[12]));
    EXPECT_FALSE(service.IsLaneReserved(&lanes[3]));
}

// Keeps a copy of each instance sent through SubmitInstance and drops the other submissions, so
// lamps show up here only when drawn one by one. IsVisible answers true so that no lamp is lost to
// a visibility test.
struct RecordingSink : SectorRenderSink {
    uint32_t SubmitBatch(RenderView*, const InstanceParams*, uint32_t) override { return 0; }
    void SubmitInstance(RenderView*, const InstanceParams& instance) override { drawn.push_back(instance); }
    void SubmitInstanceSimple(RenderView*, const ExtendedInstance&) override {}
    void SubmitSectorInstance(RenderView*, SectorInstance&) override {}
    bool IsVisible(RenderView*, const Vec4*) override { return true; }
    void AddAreaPortal(const Vec4*, uint32_t) override {}
    void SetVisibleAreaMask(uint32_t) override {}
    std::vector<InstanceParams> drawn;
};

TEST(TrafficAreaService, GathersTheFocusCellsLampsAndDrawsThemByState) {
    TestRoadNet road(WriteJunction(), true);
    KitTrafficWorld world;
    world.hasFocus = true;
    world.focusX = 0.0f;
    world.focusZ = 0.0f;
    world.focusRadius = 500.0f;
    TrafficAreaService service;
    // Restart gathers at once, without an Update, so the focus has to be in place first. Its
    // arguments are the radii of bands 0 and 1.
    service.Restart(130.0f, 20.0f);
    // Four lamps with a signal; the fifth has none. All lie within 150 of the focus.
    EXPECT_EQ(service.LampCount(), 4u);
    EXPECT_GT(service.CrossingCount(0), 0u);
    EXPECT_EQ(service.CrossingCount(1), 4u);  // each arm leaves the 20-unit circle once
    const RoadNet& net = road.Net();
    // A writable view of the net's own signal states, so the lamps can be put in a chosen state
    // without stepping the signal.
    std::span<uint32_t> phases = net.Signals()[0].Phases(net);
    phases[0] = 1;
    phases[1] = 2;
    RecordingSink sink;
    service.DrawLamps(nullptr, sink);
    ASSERT_EQ(sink.drawn.size(), 4u);
    // Lamps 0 and 2 follow phase 0, lamps 1 and 3 phase 1. The hundreds give the state and the
    // last digit the lamp: go gives 300 and 302, changing 201 and 203, and lamp 0 at stop gives
    // 100 below.
    const uint16_t expected[4] = {300, 201, 302, 203};  // go: third handle, changing: second
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sink.drawn[i].modelHandle, expected[i]) << i;
        EXPECT_EQ(sink.drawn[i].flags, 62u);
        EXPECT_EQ(sink.drawn[i].worldMatrix.m[0][3], 0.0f);
        EXPECT_EQ(sink.drawn[i].worldMatrix.m[1][3], 0.0f);
        EXPECT_EQ(sink.drawn[i].worldMatrix.m[2][3], 0.0f);
    }
    phases[0] = 0;
    sink.drawn.clear();
    service.DrawLamps(nullptr, sink);
    EXPECT_EQ(sink.drawn[0].modelHandle, 100);
    // A viewer whose radius is below the band's queries with its own; lamps farther than it go
    // (the west and south lamps lie 9.5 out, the others 15.3).
    world.focusRadius = 14.0f;
    service.Update();
    EXPECT_EQ(service.LampCount(), 2u);
    // With no viewer, Update must drop the crossings gathered earlier, not keep them.
    world.hasFocus = false;
    service.Update();
    EXPECT_EQ(service.CrossingCount(0), 0u);
}

// A focus whose grid cell is no whole number (the player's stored x or z of 1e30 or 3e38) lies in
// no cell of the grid: no lamps; back at the junction they are found again.
TEST(TrafficAreaService, AFocusBeyondAnyCellNumberGathersNoLamps) {
    TestRoadNet road(WriteJunction(), true);
    KitTrafficWorld world;
    world.hasFocus = true;
    world.focusRadius = 500.0f;
    TrafficAreaService service;
    // Finite floats, yet beyond the range of the integer types; converting such a value to an
    // integer is undefined in C++, so the range has to be checked before the conversion, on both
    // axes.
    const float far[][2] = {{1e30f, 0.0f}, {-1e30f, 0.0f}, {0.0f, 1e30f}, {0.0f, -1e30f}, {3e38f, 0.0f}, {0.0f, 3e38f}};
    for (const auto& at : far) {
        world.focusX = at[0];
        world.focusZ = at[1];
        service.Restart(130.0f, 20.0f);
        EXPECT_EQ(service.LampCount(), 0u) << at[0] << ", " << at[1];
    }
    world.focusX = world.focusZ = 0.0f;
    service.Update();
    EXPECT_EQ(service.LampCount(), 4u);
}

TEST(TrafficAreaService, AccessorsAreNeutralWithoutANetwork) {
    RoadNet_SetCurrent(nullptr);
    EXPECT_EQ(RoadNetLane(0), nullptr);
    // Without a net, cell 0, 0 is only a fallback that RoadGridContains rejects, so a caller must
    // test a cell before using it.
    const RoadGridCell cell = RoadGridCellOf(500.0f, 500.0f);
    EXPECT_EQ(cell.x, 0);
    EXPECT_EQ(cell.z, 0);
    EXPECT_FALSE(RoadGridContains(0, 0));
    EXPECT_EQ(RoadGridCellIndex(0, 0), kNoIndex);
    EXPECT_EQ(RoadGridCellSectionCount(0), 0u);
    EXPECT_EQ(RoadGridCellSection(0, 0), nullptr);
    RoadSectionHit section{};
    EXPECT_FALSE(RoadNetFindNearestSection(Vec4(0, 0, 0, 1), &section));
    RoadLaneHit lane{};
    // A marker address that is compared but not dereferenced, to show that a failed search leaves
    // the caller's result untouched.
    lane.lane = reinterpret_cast<const RoadLane*>(&lane);
    EXPECT_FALSE(RoadNetFindNearestLane(Vec4(0, 0, 0, 1), RoadLaneLists{true, false, false}, &lane));
    EXPECT_EQ(lane.lane, reinterpret_cast<const RoadLane*>(&lane));
    EXPECT_EQ(RoadNetRailData(), nullptr);
    EXPECT_EQ(RoadNetTrackData(1), nullptr);
    EXPECT_EQ(RoadNetChaseData(3), nullptr);
    EXPECT_EQ(RoadNetKerbBase(), 0.0f);
    EXPECT_EQ(RoadNetKerbRange(), 0.0f);
    TestRoadNet road(WriteTrafficJunction(), true);
    EXPECT_EQ(RoadNetKerbBase(), 2.5f);
    EXPECT_EQ(RoadNetLane(10), road.Net().Lane(10));
    EXPECT_EQ(RoadGridCellSectionCount(RoadGridCellIndex(-1, -1)), 4u);
}

TEST(TrafficAreaService, LivesInItsServiceSlot) {
    TestRoadNet road(WriteJunction(), true);
    TrafficAreaService* service = TrafficAreaServiceCreate(100.0f, 0.0f);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::TrafficAreaService), service);
    // A band of radius 0 gives 0 instead of a division by zero; radius 100 gives 1 / 100 = 0.01.
    EXPECT_EQ(service->BandReciprocal(1), 0.0f);
    EXPECT_FLOAT_EQ(service->BandReciprocal(0), 0.01f);
    // Takes the pointer's address so that it can null the caller's copy as well as empty the
    // service slot.
    TrafficAreaServiceDestroy(&service);
    EXPECT_EQ(service, nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::TrafficAreaService), nullptr);
    RootObject* pool = ServiceFactory::Create(ServiceId::TrafficDriverPool);
    EXPECT_NE(pool, nullptr);
    delete pool;
    RootObject* driver = ObjectFactory::Create(ObjectId::TrafficDriver);
    ASSERT_NE(driver, nullptr);
    // Starting values of a driver that has not yet been given a handle or a lane.
    EXPECT_EQ(static_cast<TrafficDriver*>(driver)->TrackPhase(), 2u);
    EXPECT_EQ(static_cast<TrafficDriver*>(driver)->JunctionMark(), TrafficDriver::kNoJunction);
    EXPECT_EQ(static_cast<TrafficDriver*>(driver)->GetSpeedFactor(), 1.0f);
    delete driver;
}

}  // namespace
