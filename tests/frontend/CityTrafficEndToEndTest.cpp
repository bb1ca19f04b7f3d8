// Mission 1 of a new game on the test city's data folder, played from keys only: the ambient
// traffic the mission's density node asks for fills its categories on the city's street grid,
// and its cars stop at the signalled crossings on red and go on green.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cameras/PlayerControlHook.h"
#include "frontend/kit/DriverWatch.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/city/MiniCityGrid.h"
#include "traffic/RoadNet.h"
#include "traffic/TrafficDriver.h"
#include "traffic/TrafficAreaService.h"
#include "traffic/TrafficDriverPool.h"
#include "traffic/TrafficManager.h"
#include "session/WorldSession.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

using G = MiniCityGrid;

// What the traffic did at the crossings, looked at after every tick of the run.
struct CrossingWatch {
    // Past this squared impulse a driver no longer heeds signals (it flees the knock), as it does
    // when alarmed or panicked.
    static constexpr float kShakenImpulseSquared = 4e6f;
    // A car standing at a crossing's stop line on a signal that did not show go: where, on
    // which phase, whether it was knocked or frightened while it stood, and when it went on into
    // the crossing the state that phase showed then.
    struct Stand {
        int crossing = -1;
        uint8_t phase = 0;
        bool shaken = false;
        int went = -1;
    };
    std::map<VehicleEntityBase*, Stand> stands;
    int stood[G::kCrossings] = {};
    int wentOnGreen[G::kCrossings] = {};
    int wentOtherwise[G::kCrossings] = {};
    // Stood, then was knocked or frightened out of heeding the signal before it went.
    int shakenOff[G::kCrossings] = {};
    // Of those, shaken while the player was farther than kPlayerNear from it.
    static constexpr float kPlayerNear = 20.0f;
    int shakenAway[G::kCrossings] = {};
    int mostLive[TrafficManager::kCategories] = {};
    int mostDrivers = 0;
    int parkedInCarPark = 0;
    uint32_t mostLamps = 0;

    static uint32_t State(int crossing, uint8_t phase) {
        const RoadNet* net = RoadNet_Current();
        JunctionSignal* signal = net ? net->Signal(uint32_t(crossing)) : nullptr;
        return signal && phase < signal->Phases(*net).size() ? signal->Phases(*net)[phase] : 99u;
    }

    void Tick() {
        TrafficManager* traffic = TrafficManager::Live();
        if (!traffic || !traffic->DriverPool()) return;
        for (int c = 0; c < TrafficManager::kCategories; ++c) mostLive[c] = std::max(mostLive[c], traffic->LiveCount(c));
        int inPark = 0;
        for (int i = 0; i < traffic->LiveCount(1); ++i) {
            const Vec4 p = traffic->HandleAt(1, i)->handle.GetPosition();
            if (p.x > G::kCarParkX0 - 3.0f && p.x < G::kCarParkX1 + 3.0f && std::fabs(p.z - G::kCarParkZ) < 8.0f) ++inPark;
        }
        parkedInCarPark = std::max(parkedInCarPark, inPark);
        TrafficDriverPool& pool = *traffic->DriverPool();
        mostDrivers = std::max(mostDrivers, int(pool.Count()));
        if (traffic->AreaService()) mostLamps = std::max(mostLamps, traffic->AreaService()->LampCount());
        std::map<VehicleEntityBase*, Stand> kept;
        for (uint32_t i = 0; i < pool.Count(); ++i) {
            const TrafficDriver* driver = pool.DriverAt(i);
            const AiVehicleHandle* handle = driver->GetHandle();
            VehicleEntityBase* car = handle->GetVehicle();
            const Vec4 p = handle->GetPosition();
            int k = 0;
            for (int c = 1; c < G::kCrossings; ++c)
                if (std::hypot(p.x - G::kCrossingX[c], p.z - G::kCrossingZ[c]) <
                    std::hypot(p.x - G::kCrossingX[k], p.z - G::kCrossingZ[k]))
                    k = c;
            const float ox = std::fabs(p.x - G::kCrossingX[k]), oz = std::fabs(p.z - G::kCrossingZ[k]);
            const float along = std::max(ox, oz), across = std::min(ox, oz);
            const uint8_t phase = ox > oz ? G::kEastWestPhase : G::kNorthSouthPhase;
            auto known = stands.find(car);
            Stand stand = known != stands.end() ? known->second : Stand{};
            if (stand.crossing < 0 && across < 4.0f && along > G::kStopLine - 1.0f && along < 25.0f &&
                std::fabs(handle->GetSpeed()) < 0.5f && driver->SignalStopDistance() >= 0.0f && State(k, phase) != 1) {
                stand = Stand{k, phase, false, -1};
                ++stood[k];
            }
            if (stand.crossing >= 0 && stand.went < 0 && !stand.shaken &&
                (handle->IsAlarmed() || handle->IsPanicked() || handle->MaxImpulseSquared() > kShakenImpulseSquared)) {
                stand.shaken = true;
                if (PlayerGap(p) > kPlayerNear) ++shakenAway[k];
            }
            // Into the crossing after standing at its stop line: on its own only when not shaken.
            if (stand.crossing == k && stand.went < 0 && along < G::kStopLine - 2.0f) {
                stand.went = int(State(k, stand.phase));
                if (stand.shaken) ++shakenOff[k];
                else ++(stand.went == 1 ? wentOnGreen : wentOtherwise)[k];
            }
            kept[car] = stand;
        }
        stands = kept;
    }

    // How far the player (his car while he drives) is from the point; far without a player.
    static float PlayerGap(const Vec4& p) {
        PlayerControlHook* player = WorldSession::LivePlayer();
        AiPositionedObject* subject = player ? player->GetSubject() : nullptr;
        if (!subject) return 1e9f;
        Vec4 at;
        subject->GetPosition(&at);
        return std::hypot(at.x - p.x, at.z - p.z);
    }

    std::string Summary() const {
        std::ostringstream s;
        for (int k = 0; k < G::kCrossings; ++k)
            s << "crossing " << k << ": stood " << stood[k] << ", went on green " << wentOnGreen[k] << ", otherwise "
              << wentOtherwise[k] << ", knocked or frightened off " << shakenOff[k] << " (" << shakenAway[k]
              << " with the player away)\n";
        s << "most drivers " << mostDrivers << ", lamps " << mostLamps << "; most live per category";
        for (int c = 0; c < TrafficManager::kCategories; ++c) s << " " << mostLive[c];
        return s.str();
    }
};

class CityTrafficEndToEndTest : public GameDataTest {};

// The player stands 25 s where the mission put him while the traffic drives about him, then
// walks to his car and drives it to and fro along the main street: over a whole cycle of the
// signals (east-west go 16 s, changing 4 s, then north-south), cars arriving on red at two
// crossings or more wait at the stop line and go on when their phase shows go. A waiting car
// that another car runs into, or that is frightened, no longer heeds the signal: it is not
// judged.
TEST_F(CityTrafficEndToEndTest, TrafficStopsOnRedAndGoesOnGreenAtTwoCrossings) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.beforeWalk = [](int tick) { return tick < 2999; };
    plan.driveTicks = 3000;
    plan.shuttleTicks = 400;
    CrossingWatch watch;
    testkit::DriverWatch drivers;
    drivers.x = G::kCrossingX[1];
    drivers.z = G::kCrossingZ[1];
    plan.everyTick = [&] {
        watch.Tick();
        drivers.Tick();
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated) << run.log;
    EXPECT_TRUE(run.backAtFrontEnd);
    SCOPED_TRACE(watch.Summary());
    // Moving cars with drivers, a kerb-parked car in the car park, and attractor-parked cars.
    EXPECT_GT(watch.mostLive[0], 0);
    EXPECT_GT(watch.mostDrivers, 0);
    EXPECT_GT(watch.mostLive[1], 0);
    EXPECT_GT(watch.parkedInCarPark, 0);
    int attractorCars = 0;
    for (int c = 2; c < TrafficManager::kCategories; ++c) attractorCars += watch.mostLive[c];
    EXPECT_GT(attractorCars, 0);
    int crossingsStoppedAndWent = 0;
    for (int k = 0; k < G::kCrossings; ++k) {
        if (watch.wentOnGreen[k] > 0) ++crossingsStoppedAndWent;
        EXPECT_EQ(watch.wentOtherwise[k], 0) << "a car that stood on red at crossing " << k
                                             << " went on its own before green";
    }
    EXPECT_GE(crossingsStoppedAndWent, 2);
    // No car of the run is held by an AI driver and traffic at once, none is pulled about near
    // crossing B, and no car waiting at a crossing is knocked off its wait with the player away
    // (a pursuing car finds its way round the queue).
    for (int k = 0; k < G::kCrossings; ++k)
        EXPECT_EQ(watch.shakenAway[k], 0) << "a car waiting at crossing " << k << " was knocked with the player away";
    EXPECT_EQ(drivers.bothCarTicks, 0) << "of " << drivers.aiDrivenCarTicks << " AI-driven car-ticks";
    EXPECT_GT(drivers.aiDrivenNear, 0) << "a pursuing car came by crossing B";
    EXPECT_EQ(drivers.alternations, 0) << "over " << drivers.aiDrivenNear << " AI-driven car-ticks near crossing B";
    // The signal lamps about the viewer are gathered to be drawn in their phases' states.
    EXPECT_GT(watch.mostLamps, 0u);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace
