// The traffic manager's track systems: made from the road network's train line when it has one,
// advanced with the traffic tick, gone with the manager; none without the data.
#include <gtest/gtest.h>

#include "core/Factory.h"
#include "dynamics/LoopTrackSystem.h"
#include "dynamics/TrackRoads.h"
#include "dynamics/kit/TrackKit.h"
#include "traffic/RoadNet.h"
#include "traffic/TrafficAccess.h"
#include "traffic/TrafficManager.h"
#include "traffic/kit/TrafficManagerKit.h"

namespace {

// TrafficManagerCreate gets the same nine zeros in both passes, so the counts cannot explain a
// difference between them.
constexpr int32_t kTrackTestCounts[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

// Both passes share one loop road, and only the train line on section 0 differs.
RoadNetWriter TrackTestLine(bool withLine) {
    RoadNetWriter w = KitLoopRoad();
    if (withLine) w.SetTrainLine(0);
    return w;
}

TEST(TrafficTrackSystems, TrainLineMakesTheLoopSystemForTheManagersLifetime) {
    for (bool withLine : {true, false}) {
        SCOPED_TRACE(withLine ? "train line" : "no track data");
        KitWorld world{KitCapacities(), Vec4(0, 0, 0, 0)};
        KitProximity proximity;
        KitTrackRoads roads{TrackTestLine(withLine).Build()};
        // TrafficManagerCreate takes no network argument, so the network is made current first. It
        // is cleared only after the manager is destroyed, while roads is still in scope.
        RoadNet_SetCurrent(&roads.Net());
        KitTrackVehicles vehicles{world.world};
        KitTrafficHost host;
        TrafficManager* m = TrafficManagerCreate(1, kTrackTestCounts, 150.0f, 200.0f, 60.0f, 68.0f);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->HasTrackSystemA(), withLine);
        EXPECT_FALSE(m->HasTrackSystemB());
        EXPECT_EQ(ServiceTable::Get(ServiceId::LoopTrackSystem) != nullptr, withLine);
        TrafficStart(2, nullptr, 0);
        for (int i = 0; i < 120; ++i) m->Update();
        TrafficManagerDestroy(&m);
        // With the line, this shows that destroying the manager withdrew the service. It also
        // keeps a leftover entry from the first pass out of the second.
        EXPECT_EQ(ServiceTable::Get(ServiceId::LoopTrackSystem), nullptr);
        EXPECT_TRUE(vehicles.live.empty());
        RoadNet_SetCurrent(nullptr);
    }
}

}  // namespace
