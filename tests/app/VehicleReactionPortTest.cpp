/*
 * Runs a GameBootstrap through Start and Stop to check that the vehicle reaction queries exist
 * after Start and are null after Stop.
 */
#include <gtest/gtest.h>

#include "app/GameBootstrap.h"
#include "app/VehicleReactionPort.h"
#include "session/EntityListSet.h"
#include "vehicles/CoreVehicle.h"

namespace {

TEST(VehicleReactionPort, TheBootstrapInstallsItForTheRunAndAVehicleWithoutModelIsKind8) {
    {
        GameBootstrap bootstrap;
        bootstrap.Start();
        VehicleReactionQueries* queries = GetVehicleReactionQueries();
        ASSERT_NE(queries, nullptr);
        CoreVehicle vehicle;
        EXPECT_EQ(queries->ControlKind(&vehicle), 8);
        EXPECT_FALSE(queries->IsYielding(&vehicle));
        bootstrap.Stop();
        EXPECT_EQ(GetVehicleReactionQueries(), nullptr);
        // Left running on purpose: the scope's end destroys a started bootstrap, which the last
        // check needs.
        bootstrap.Start();
    }
    EXPECT_EQ(GetVehicleReactionQueries(), nullptr) << "not left dangling past the bootstrap";
}

}  // namespace
