/*
 * Runs a game bootstrap from start to stop around the process-wide population ports: Start puts
 * its own object in place, Stop brings the earlier one back, and with no services created the
 * calls in between do nothing or answer false.
 */
#include <gtest/gtest.h>

#include "app/GameBootstrap.h"
#include "characters/PopulationPorts.h"

namespace {

TEST(PopulationWiring, TheBootstrapInstallsThePortsForTheRunAndMissingServicesDoNothing) {
    // Taken before Start, because both address comparisons below need the ports that were there
    // first.
    PopulationPorts& defaults = GetPopulationPorts();
    GameBootstrap bootstrap;
    bootstrap.Start();
    PopulationPorts& ports = GetPopulationPorts();
    ASSERT_NE(&ports, &defaults);
    const Vec4 at(1.0f, 2.0f, 3.0f, 1.0f);
    // No voice manager, no sound table: every call returns without effect.
    ports.PlayBump(at, 4);
    ports.PlayReload(at, 1);
    ports.PlayPickup();
    const void* lane = nullptr;
    float t = 0.0f;
    EXPECT_FALSE(ports.PickLanePoint(true, 1, 1, nullptr, &lane, &t)) << "no traffic manager: no lane";
    EXPECT_FALSE(ports.AssociatePersonalityDirect(nullptr, 5, 0)) << "no behaviour manager refuses";
    bootstrap.Stop();
    EXPECT_EQ(&GetPopulationPorts(), &defaults) << "not left dangling past the run";
}

}  // namespace
