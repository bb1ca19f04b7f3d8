// Mission 1 of the test city played from the keys while traffic's own cars go out of play through
// the vehicle manager, as another owner removes them: traffic keeps no handle naming the freed
// car, its category count drops by it, and the game plays on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "frontend/kit/VehicleHolders.h"
#include "traffic/TrafficManager.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"

namespace {

class TrafficCarRemovalEndToEndTest : public GameDataTest {};

// Every place in traffic that still names the vehicle at that address.
std::string TrafficNames(TrafficManager* traffic, VehicleEntityBase* gone) {
    std::string named;
    for (int c = 0; c < TrafficManager::kCategories; ++c)
        for (int i = 0; i < traffic->LiveCount(c); ++i)
            if (traffic->HandleAt(c, i)->handle.IsVehicle(gone)) named += " category " + std::to_string(c) + ";";
    for (uint32_t i = 0; i < traffic->Count(); ++i)
        if (traffic->Get(i) == gone) named += " managed vehicle;";
    if (traffic->FindByKey(gone) != nullptr) named += " driver machine;";
    return named + testkit::HoldersOf(gone);
}

TEST_F(TrafficCarRemovalEndToEndTest, ATrafficCarRemovedByAnotherOwnerLeavesNoTrafficHandleNamingIt) {
    struct Removal {
        const char* name;
        int firstCategory, lastCategory;
        int category = -1;
        int liveBefore = -1, liveAfter = -1;
        uint32_t totalBefore = 0, totalAfter = 0;
        std::string named = "not removed";
    };
    std::vector<Removal> removals = {
        {"a moving car with its driver", 0, 0},
        {"a parked car", 1, TrafficManager::kCategories - 1},
    };
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 30;
    size_t next = 0;
    int after = 0;
    plan.beforeWalk = [&](int tick) {
        TrafficManager* traffic = TrafficManager::Live();
        auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
        if (!traffic || !manager) return tick < 2900;
        if (next == removals.size()) return ++after < 200;
        Removal& r = removals[next];
        for (int c = r.firstCategory; c <= r.lastCategory; ++c) {
            for (int i = 0; i < traffic->LiveCount(c); ++i) {
                const AiVehicleHandle& h = traffic->HandleAt(c, i)->handle;
                VehicleEntityBase* car = h.GetVehicle();
                if (car == nullptr || h.IsExternallyDriven()) continue;
                r.category = c;
                r.liveBefore = traffic->LiveCount(c);
                r.totalBefore = traffic->LiveTotal();
                VehicleEntityBase* going = car;
                manager->RemoveVehicle(&going);
                // Nothing is made in between: the address is no other vehicle's yet.
                r.named = TrafficNames(traffic, car);
                r.liveAfter = traffic->LiveCount(c);
                r.totalAfter = traffic->LiveTotal();
                ++next;
                return true;
            }
        }
        return tick < 2900;
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults)
        if (fault != "the player did not get into the car") ADD_FAILURE() << fault;
    for (const Removal& r : removals) {
        SCOPED_TRACE(r.name);
        ASSERT_GE(r.category, 0) << "traffic never had such a car";
        EXPECT_EQ(r.named, "");
        EXPECT_EQ(r.liveAfter, r.liveBefore - 1) << "category " << r.category;
        EXPECT_EQ(r.totalAfter + 1, r.totalBefore);
    }
    EXPECT_GE(after, 200) << "the game ticked on";
    EXPECT_TRUE(run.backAtFrontEnd);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace
