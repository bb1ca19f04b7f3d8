// The traffic manager as the game's own start-up makes it: created by the world root with the
// level's traffic set-up, spawned at once when the session starts, ticked with the world and
// gone with the level, leaving no vehicle behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "core/Factory.h"
#include "kit/LevelStandIns.h"
#include "kit/city/MiniCity.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/RunSessionLevel.h"
#include "session/StreamFocusSet.h"
#include "traffic/TrafficAccess.h"
#include "traffic/TrafficDriver.h"
#include "traffic/TrafficManagerHost.h"
#include "traffic/TrafficAreaService.h"
#include "core/Matrix.h"
#include "dynamics/DynamicsModel.h"
#include "physics/PhysBody.h"
#include "core/Quat.h"
#include "traffic/TrafficDriverPool.h"
#include "traffic/TrafficManager.h"
#include "traffic/RoadNet.h"
#include "vehicles/VehicleManager.h"
#include "characters/Character.h"
#include "dynamics/VehicleBody.h"
#include "world/VehicleConfigBank.h"

namespace {

class TrafficLevelTest : public DrivableLevelTest {};

TEST_F(TrafficLevelTest, TheStartUpMakesRunsAndEndsTheTrafficManager) {
    LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
    testkit::SessionLevelPlan plan;
    plan.folder = &folder;
    plan.ticks = 120;
    bool seen = false;
    uint32_t passesAtStart = 0;
    plan.afterSessionStart = [&] {
        TrafficManager* m = TrafficManager::Live();
        ASSERT_NE(m, nullptr);
        seen = true;
        EXPECT_EQ(ServiceTable::Get(ServiceId::TrafficManager), static_cast<RootObject*>(static_cast<VehicleProvider*>(m)));
        EXPECT_TRUE(TrafficExists());
        EXPECT_NE(m->AreaService(), nullptr);
        EXPECT_NE(m->DriverPool(), nullptr);
        // The world root's set-up: band 1 at (60, 68); counts 4, 5 of the attractor categories.
        EXPECT_FLOAT_EQ(m->BandOuter(1), 68.0f);
        EXPECT_EQ(m->WantedCount(4), 5u);
        EXPECT_EQ(m->WantedCount(8), 5u);
        // The session's start spawned once, forced.
        passesAtStart = m->SpawnPassCount();
        EXPECT_GE(passesAtStart, 1u);
    };
    int updates = 0;
    uint32_t passesAtEnd = 0;
    plan.afterSessionUpdate = [&] {
        if (TrafficManager* m = TrafficManager::Live()) {
            ++updates;
            passesAtEnd = m->SpawnPassCount();
        }
    };
    const testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
    EXPECT_TRUE(run.sessionStarted);
    EXPECT_TRUE(seen);
    EXPECT_GT(updates, 60);
    EXPECT_GE(passesAtEnd, passesAtStart + 2);  // a pass every 30 ticks
    EXPECT_FALSE(TrafficExists());
    EXPECT_EQ(TrafficManager::Live(), nullptr);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
    for (const std::string& f : run.faults) ADD_FAILURE() << f;
}

}  // namespace

namespace {

// What ambient traffic did on MiniCity's crossing, watched after every world session update.
struct AmbientTrafficWatch {
    static constexpr float kCrossingX = MiniCity::kCrossingX;
    bool filled = false, refilled = false;
    int liveAfterFill[TrafficManager::kCategories] = {};
    int driversAfterFill = 0, machinesAfterFill = 0, driversSeatedByClass = 0;
    int arrivals = 0, departures = 0;  // cars that came and went after the fill
    float worstRouteDistanceSq = 0.0f;
    float longestDrive = 0.0f;  // the farthest a moving car got from where it was first seen
    int stoodAtStopLine = 0, crossedAfterStanding = 0;  // cars standing on red 10-25 short of the centre, and those crossing after
    uint64_t hash = 1469598103934665603ull;

    std::vector<VehicleEntityBase*> live;
    std::map<VehicleEntityBase*, Vec4> firstSeen;
    std::set<VehicleEntityBase*> standing, crossed;

    void Hash(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int i = 0; i < 4; ++i) hash = (hash ^ ((bits >> (8 * i)) & 0xFF)) * 1099511628211ull;
    }

    void Observe(TrafficManager& m, int tick) {
        std::vector<VehicleEntityBase*> now;
        for (int c = 0; c < TrafficManager::kCategories; ++c)
            for (int i = 0; i < m.LiveCount(c); ++i) now.push_back(m.HandleAt(c, i)->handle.GetVehicle());
        for (VehicleEntityBase* v : now)
            if (std::find(live.begin(), live.end(), v) == live.end()) ++arrivals;
        for (VehicleEntityBase* v : live)
            if (std::find(now.begin(), now.end(), v) == now.end()) ++departures;
        live = now;
        TrafficDriverPool& pool = *m.DriverPool();
        for (uint32_t i = 0; i < pool.Count(); ++i) {
            const TrafficDriver* driver = pool.DriverAt(i);
            VehicleEntityBase* car = driver->GetHandle()->GetVehicle();
            Vec4 p;
            car->GetPosition(&p);
            const auto first = firstSeen.emplace(car, p).first->second;
            longestDrive = std::max(longestDrive, std::hypot(p.x - first.x, p.z - first.z));
            const float ox = p.x - kCrossingX, oz = p.z;
            // The arms' far ends turn round off the lane; routes are watched short of them.
            if (!driver->IsLaneChanging() && std::fabs(ox) < 130.0f && std::fabs(oz) < 45.0f)
                worstRouteDistanceSq = std::max(worstRouteDistanceSq, driver->RouteDistanceSquared());
            const float along = std::max(std::fabs(ox), std::fabs(oz)), across = std::min(std::fabs(ox), std::fabs(oz));
            if (across < 4.0f && along > 10.0f && along < 25.0f && std::fabs(car->GetScalarState()) < 0.5f &&
                driver->SignalStopDistance() >= 0.0f && standing.insert(car).second)
                ++stoodAtStopLine;
            if (along < 8.0f && standing.count(car) && crossed.insert(car).second) ++crossedAfterStanding;
        }
        if (tick % 60 == 0)
            for (VehicleEntityBase* v : live) {
                Vec4 p;
                v->GetPosition(&p);
                Hash(p.x);
                Hash(p.z);
            }
    }
};

// 8,000 ticks of MiniCity with ambient traffic through the game's own start-up: the viewer
// stands by the crossing (the streaming focus fixed there), the mission asks for the traffic
// models as a script node does, sets the category counts and spawns at once, and once more when
// the crossing's signal turns all red, so that cars arrive on red and wait for the next green.
AmbientTrafficWatch RunAmbientTraffic(const TempFolder& folder, testkit::SessionLevelRun* run) {
    LevelStandIns stand(LevelStandIns::Mode::KeepRealCharacterSets);
    testkit::SessionLevelPlan plan;
    plan.folder = &folder;
    plan.characters = true;
    plan.ticks = 8000;
    plan.carMade = [](VehicleEntityBase* car) {
        Vec4 p;
        car->GetPosition(&p);
        // The viewer stands by the crossing, so that cars live out to it.
        StreamFocusSet::Instance()->SetFixedPoint(Vec4(MiniCity::kCrossingX - 10.0f, 0.0f, 0.0f, 1.0f));
        // The player's car is parked off the road, out of the lanes.
        DynamicsModel* dynamics = nullptr;
        car->GetDynamics(&dynamics);
        if (PhysBody* body = dynamics != nullptr ? dynamics->GetPhysBody() : nullptr) {
            const Vec4 aside(p.x, p.y, p.z + 24.0f, 1.0f);
            Quat q;
            q.SetFromMat34(Mat34::Identity());
            PhysBody::SetPositionOrientation(body, &aside, &q);
        }
    };
    plan.padInput = [](int, int) {};
    AmbientTrafficWatch watch;
    bool have2 = false, have10 = false;
    int tick = 0;
    plan.afterSessionUpdate = [&] {
        TrafficManager* m = TrafficManager::Live();
        auto* vehicles = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
        if (m == nullptr || vehicles == nullptr) return;
        if (!have2) have2 = vehicles->RequestModel(3, 2);
        else if (!have10) have10 = vehicles->RequestModel(3, 10);
        TrafficAttractorPoint points[8];
        if (!watch.filled && have2 && have10 && m->AreaService()->SpanCount(0) > 0 &&
            GetTrafficHost().AttractorPoints(MiniCity::kStartX, MiniCity::kStartZ, 160.0f, points, 8) > 0) {
            // The car park's kerb rows have room for three: a fourth spot's clearance sweep meets
            // its neighbours and gives the kerb loop up.
            for (int c = 0; c < TrafficManager::kCategories; ++c) TrafficSetCategoryCount(c, c == 0 ? 4 : c == 1 ? 3 : 1);
            TrafficSpawnNow(true);
            watch.filled = true;
            for (int c = 0; c < TrafficManager::kCategories; ++c) watch.liveAfterFill[c] = m->LiveCount(c);
            watch.driversAfterFill = m->RecordCount();
            watch.machinesAfterFill = m->MachineCount();
            auto* models = ServiceTable::Get<VehicleModelTable>(ServiceId::VehicleModelTable);
            for (int i = 0; i < m->RecordCount(); ++i) {
                auto* driver = static_cast<Character*>(m->Record(i).driver);
                VehicleBody* body = nullptr;
                if (driver != nullptr && driver->Vehicle() != nullptr) driver->Vehicle()->GetBody(&body);
                // Seated in its car class's pose, as the player is; 0 would leave it standing.
                if (body != nullptr && models != nullptr && driver->GetDriveMode() == models->ModelClass(body->ModelCode()) &&
                    driver->GetDriveMode() > 0)
                    ++watch.driversSeatedByClass;
            }
            watch.live.clear();
            for (int c = 0; c < TrafficManager::kCategories; ++c)
                for (int i = 0; i < m->LiveCount(c); ++i) watch.live.push_back(m->HandleAt(c, i)->handle.GetVehicle());
        }
        if (watch.filled) watch.Observe(*m, ++tick);
        // When the crossing turns all red, the mission asks for traffic at once again.
        const JunctionSignal* signal = RoadNet_Current() != nullptr ? RoadNet_Current()->Signal(0) : nullptr;
        if (watch.filled && !watch.refilled && signal != nullptr && signal->currentPhase == 2) {
            TrafficSpawnNow(true);
            watch.refilled = true;
        }
    };
    *run = testkit::RunSessionLevel(plan);
    return watch;
}

TEST_F(TrafficLevelTest, AmbientCarsFillTheCityDriveAndLeaveNothingTwiceAlike) {
    MiniCity::WriteTrafficCity(folder);
    uint64_t hashes[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        testkit::SessionLevelRun run;
        const AmbientTrafficWatch w = RunAmbientTraffic(folder, &run);
        hashes[pass] = w.hash;
        for (const std::string& f : run.faults) ADD_FAILURE() << f;
        ASSERT_TRUE(w.filled);
        // Moving cars with their drivers and machines, kerb cars, and the attractor categories
        // whose points have a model.
        EXPECT_GE(w.liveAfterFill[0], 1);
        EXPECT_EQ(w.driversAfterFill, w.liveAfterFill[0]);
        EXPECT_EQ(w.machinesAfterFill, w.liveAfterFill[0]);
        EXPECT_EQ(w.driversSeatedByClass, w.driversAfterFill);
        EXPECT_GE(w.liveAfterFill[1], 1);
        int attractorCars = 0;
        for (int c = 2; c < TrafficManager::kCategories; ++c) attractorCars += w.liveAfterFill[c];
        EXPECT_GE(attractorCars, 1);
        // Type 23 always accepts and falls back to the general list (model 10); boats (24) are
        // not loaded and type 25 has no fallback. (Type 31's point lies in the spawn ring, seen
        // there before the models were loaded, so it waits until it has left the ring.)
        EXPECT_EQ(w.liveAfterFill[3], 1);
        EXPECT_EQ(w.liveAfterFill[4], 0);
        EXPECT_EQ(w.liveAfterFill[5], 0);
        EXPECT_GT(w.arrivals + w.departures, 0) << "cars spawned and removed around the viewer";
        EXPECT_GT(w.longestDrive, 20.0f);
        EXPECT_LT(w.worstRouteDistanceSq, 16.0f);
        EXPECT_GE(w.stoodAtStopLine, 1) << "a car stood on red short of the crossing";
        EXPECT_GE(w.crossedAfterStanding, 1) << "a car that stood on red crossed on green";
        EXPECT_FALSE(TrafficExists());
        for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
