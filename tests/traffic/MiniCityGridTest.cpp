// The test city's street grid as the game's road loader, grid queries and terrain read it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "traffic/RoadGrid.h"
#include "traffic/TrafficAreaService.h"
#include "traffic/kit/RoadNetWriter.h"
#include "world/ThdBlock.h"

namespace {

using G = MiniCityGrid;

class MiniCityGridTest : public ::testing::Test {
protected:
    TestRoadNet road{G::Roads(), true};
    const RoadNet& net = road.Net();

    // Lane index -> direction (0 driven along its curve, 1 against it), -1 for a lane of no direction list.
    int Direction(const RoadLane* lane) const {
        const RoadSection* s = lane->GetSection(net);
        for (int d = 0; d < 2; ++d)
            if (s->LaneIndexIn(net, lane, d) != RoadSection::kNotListed) return d;
        return -1;
    }
    // The lanes a car can drive on from this one: through its connections, else its successors.
    std::vector<uint32_t> Next(const RoadLane* lane) const {
        std::vector<uint32_t> next;
        for (uint32_t i = 0; i < lane->ConnectionCount(); ++i) next.push_back(net.IndexOf(lane->GetConnection(net, i)->GetToLane(net)));
        if (next.empty())
            for (uint32_t i = 0; i < lane->SuccessorCount(Direction(lane) == 0 ? 1 : 0); ++i)
                next.push_back(lane->Successor(net, Direction(lane) == 0 ? 1 : 0, i).lane);
        return next;
    }
    static float Flat(const Vec4& a, const Vec4& b) { return std::hypot(a.x - b.x, a.z - b.z); }
};

TEST_F(MiniCityGridTest, EveryDrivenLaneLeadsOnAndReachesEveryOther) {
    ASSERT_TRUE(road.IsOpen());
    std::vector<uint32_t> driven;
    for (uint32_t i = 0; i < net.Lanes().size(); ++i)
        if (Direction(net.Lane(i)) >= 0) driven.push_back(i);
    ASSERT_EQ(driven.size(), 24u);
    for (uint32_t from : driven) {
        std::set<uint32_t> seen{from};
        std::vector<uint32_t> open{from};
        while (!open.empty()) {
            const uint32_t lane = open.back();
            open.pop_back();
            const std::vector<uint32_t> next = Next(net.Lane(lane));
            EXPECT_FALSE(next.empty()) << "lane " << lane << " leads nowhere";
            for (uint32_t n : next) {
                EXPECT_GE(Direction(net.Lane(n)), 0) << "lane " << lane << " leads onto lane " << n;
                if (seen.insert(n).second) open.push_back(n);
            }
        }
        EXPECT_EQ(seen.size(), driven.size()) << "from lane " << from;
    }
}

// A connection starts where its lane is left and ends where the next is entered, along both,
// so that a car on it neither jumps nor turns back.
TEST_F(MiniCityGridTest, ConnectionsRunOnFromTheLaneTheyLeaveIntoTheLaneTheyEnter) {
    ASSERT_EQ(net.Connections().size(), 41u);
    for (const LaneConnection& c : net.Connections()) {
        SCOPED_TRACE(net.IndexOf(&c));
        const RoadLane* from = c.GetFromLane(net);
        const RoadLane* to = c.GetToLane(net);
        const int leaveAt = Direction(from) == 0 ? 1 : 0, enterAt = Direction(to) == 0 ? 0 : 1;
        EXPECT_LT(Flat(c.PositionAt(net, 0.0f), from->EndPosition(net, leaveAt)), 1e-3f);
        EXPECT_LT(Flat(c.PositionAt(net, 1.0f), to->EndPosition(net, enterAt)), 1e-3f);
        // Driven along the curve at the end it is left, against it at the start it is entered.
        const float leaving = leaveAt == 1 ? 1.0f : -1.0f, entering = enterAt == 0 ? 1.0f : -1.0f;
        const Vec4 l = from->GetLanePath(net)->EndTangent(net, leaveAt), e = to->GetLanePath(net)->EndTangent(net, enterAt);
        const Vec4 t0 = c.TangentAt(net, 0.0f), t1 = c.TangentAt(net, 1.0f);
        EXPECT_GT(leaving * (t0.x * l.x + t0.z * l.z), 0.99f);
        EXPECT_GT(entering * (t1.x * e.x + t1.z * e.z), 0.99f);
    }
}

// Each crossing has its own signal of two phases: a lane driven into it stops kStopLine short of
// its centre on that signal, east-west arms on one phase and north-south ones on the other,
// and the phases take turns as the traffic manager steps them (4 s every 480 ticks).
TEST_F(MiniCityGridTest, EachCrossingHoldsItsEastWestAndNorthSouthArmsOnPhasesOfItsOwnSignal) {
    ASSERT_EQ(net.Signals().size(), size_t(G::kCrossings));
    int entries[G::kCrossings] = {};
    for (const RoadLane& lane : net.Lanes()) {
        if (lane.ConnectionCount() == 0) continue;
        const int d = Direction(&lane);
        const RoadCurve* curve = lane.GetLanePath(net)->GetCurve(net);
        const JunctionSignal* signal = curve->GetSignal(net, d == 0 ? 1 : 0);
        ASSERT_NE(signal, nullptr);
        const uint32_t k = net.IndexOf(signal);
        const Vec4 stop = lane.EndPosition(net, d == 0 ? 1 : 0);
        const float dx = stop.x - G::kCrossingX[k], dz = stop.z - G::kCrossingZ[k];
        EXPECT_NEAR(std::max(std::fabs(dx), std::fabs(dz)), G::kStopLine, 1e-3f) << "lane " << net.IndexOf(&lane);
        const uint8_t phase = d == 0 ? curve->endPhase : curve->startPhase;
        EXPECT_EQ(phase, std::fabs(dx) > std::fabs(dz) ? G::kEastWestPhase : G::kNorthSouthPhase);
        ++entries[k];
    }
    // A and B take four arms in, C and D three (one arm each is one-way out), one-way arms two lanes.
    EXPECT_EQ(entries[0], 4);
    EXPECT_EQ(entries[1], 5);
    EXPECT_EQ(entries[2], 3);
    EXPECT_EQ(entries[3], 4);
    auto states = [&](uint32_t phase) {
        std::vector<uint32_t> s;
        for (JunctionSignal& signal : net.Signals()) s.push_back(signal.Phases(net)[phase]);
        return s;
    };
    for (JunctionSignal& signal : net.Signals()) {
        for (uint32_t& state : signal.Phases(net)) state = 0;
        signal.currentPhase = 0;
        signal.timer = 0.0f;
    }
    // Beside each stop line a lamp of its crossing's signal on its arm's phase, showing the
    // model of the state that phase shows.
    ASSERT_EQ(net.Lamps().size(), size_t(G::kLamps));
    std::vector<uint8_t> lampPhases;
    for (const SignalLamp& lamp : net.Lamps()) {
        const JunctionSignal* signal = lamp.GetSignal(net);
        ASSERT_NE(signal, nullptr);
        const uint32_t k = net.IndexOf(signal);
        const float dx = std::fabs(lamp.position[0] - G::kCrossingX[k]), dz = std::fabs(lamp.position[2] - G::kCrossingZ[k]);
        EXPECT_NEAR(std::max(dx, dz), G::kStopLine, 1e-3f);
        EXPECT_EQ(lamp.phase, dx > dz ? G::kEastWestPhase : G::kNorthSouthPhase);
        lampPhases.push_back(uint8_t(lamp.phase));
    }
    auto lampModels = [&](uint8_t phase) {
        std::set<uint16_t> models;
        for (size_t i = 0; i < lampPhases.size(); ++i)
            if (lampPhases[i] == phase) models.insert(TrafficAreaService::LampInstance(net, net.Lamps()[i]).modelHandle);
        return models;
    };
    const uint16_t stopModel = G::kLampModel, goModel = uint16_t(G::kLampModel + 2);
    const std::vector<uint32_t> go(G::kCrossings, 1), stop(G::kCrossings, 0);
    TrafficAreaService::StepSignals(4.0f);
    EXPECT_EQ(states(G::kEastWestPhase), go);
    EXPECT_EQ(states(G::kNorthSouthPhase), stop);
    EXPECT_EQ(lampModels(G::kEastWestPhase), std::set<uint16_t>{goModel});
    EXPECT_EQ(lampModels(G::kNorthSouthPhase), std::set<uint16_t>{stopModel});
    for (int step = 0; step < 5; ++step) TrafficAreaService::StepSignals(4.0f);
    EXPECT_EQ(states(G::kEastWestPhase), stop);
    EXPECT_EQ(states(G::kNorthSouthPhase), go);
    EXPECT_EQ(lampModels(G::kEastWestPhase), std::set<uint16_t>{stopModel});
    EXPECT_EQ(lampModels(G::kNorthSouthPhase), std::set<uint16_t>{goModel});
}

TEST_F(MiniCityGridTest, TheOneWayBlocksRunTwoLanesOneWayAndTheCarParkHoldsOnlyParkingPlaces) {
    for (uint32_t s : {G::kOneWayEast, G::kOneWayNorth}) {
        EXPECT_EQ(net.Section(s)->LaneCount(0), 2u);
        EXPECT_EQ(net.Section(s)->LaneCount(1), 0u);
    }
    const RoadSection* park = net.Section(G::kCarPark);
    EXPECT_EQ(park->LaneCount(0) + park->LaneCount(1) + park->ExtraLaneCount(1), 0u);
    EXPECT_EQ(park->ExtraLaneCount(2), 2u);
    uint32_t kerbLanes = 0, pavements = 0;
    for (const RoadSection& s : net.Sections()) {
        kerbLanes += s.ExtraLaneCount(2);
        pavements += s.ExtraLaneCount(1);
    }
    EXPECT_EQ(kerbLanes, 2u) << "the kerb-parked cars stand in the car park only";
    EXPECT_EQ(pavements, 24u);
    // The kerb lane nearest the car park's middle is one of its rows.
    RoadLaneHit hit{};
    ASSERT_TRUE(RoadNet_FindNearestLaneGrowing(Vec4((G::kCarParkX0 + G::kCarParkX1) / 2, 0, G::kCarParkZ + 5, 1),
                                               RoadLaneLists{false, false, true}, &hit));
    EXPECT_EQ(hit.lane->GetSection(net), park);
}

// Cars and pedestrians stand on ground wherever the roads go, and the parked-car points lie off them.
TEST_F(MiniCityGridTest, TheGroundReachesEveryLaneAndTheAttractorPointsLieOffTheRoads) {
    const citykit::Bytes bytes = citykit::ThdBlockBytes(G::Terrain());
    std::vector<Vec4> storage((bytes.size() + 15) / 16);
    std::memcpy(storage.data(), bytes.data(), bytes.size());
    ThdBlock ground;
    ASSERT_EQ(ground.Attach(BlockView(storage.data(), bytes.size())), ThdBlock::kAttached);
    for (const RoadLane& lane : net.Lanes())
        for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
            const Vec4 p = lane.PositionAt(net, t);
            float h = 0;
            const ThdPlane* plane = nullptr;
            EXPECT_EQ(ground.Lookup(p.x, 1.0f, p.z, &h, &plane), ThdBlock::kFound) << p.x << ", " << p.z;
            EXPECT_NEAR(h, 0.0f, 1e-4f) << p.x << ", " << p.z;
        }
    // The smaller city's ramp, which nothing draws here, is flat ground.
    float h = 0;
    const ThdPlane* plane = nullptr;
    ASSERT_EQ(ground.Lookup(MiniCity::kRampX, 5.0f, MiniCity::kRampZ, &h, &plane), ThdBlock::kFound);
    EXPECT_NEAR(h, 0.0f, 1e-3f);
    for (const auto& p : G::kAttractorAt) {
        RoadLaneHit hit{};
        ASSERT_TRUE(RoadNet_FindNearestLaneGrowing(Vec4(p[0], 0, p[1], 1), RoadLaneLists{true, true, true}, &hit));
        EXPECT_GT(std::sqrt(hit.distanceSq), 5.0f) << p[0] << ", " << p[1];
    }
}

}  // namespace
