/*
 * Asks the script port the same option questions in three stages: with no services, with live game
 * options, and with a replay buffer whose own options record takes over. The services are created
 * while the bootstrap is running, and the answers follow without a restart. The order counts,
 * since a replay buffer made earlier would hide the live values.
 */
#include <gtest/gtest.h>

#include "app/GameBootstrap.h"
#include "core/Factory.h"
#include "core/MessageBus.h"
#include "frontend/GameOptions.h"
#include "input/ReplayBuffer.h"
#include "script/ScriptNodePorts.h"

namespace {

using S = ServiceId;

TEST(ScriptNodeWiring, OptionQueriesReadTheReplaySnapshotElseTheLiveOptions) {
    GameBootstrap bootstrap;
    bootstrap.Start();
    ScriptNodePort& port = NodePort();
    EXPECT_FALSE(port.SpeedInMph()) << "no options: the neutral answers";
    EXPECT_FALSE(port.IsUnlocked(0, 35));
    EXPECT_FALSE(port.IsWeaponAvailable(0));

    auto* options = CreateService<GameOptions>(S::GameOptions);
    ASSERT_NE(options, nullptr);
    GameplayOptions& live = *options->GetGameplayOptions();
    live.milesPerHour = 1;
    live.vehicleUnlocked[GameplayOptions::VehicleSlot(35)] = 1;
    live.levelCompleted[1][4] = 1;  // city 3 or 4, item 4
    live.weaponUnlocked[5] = 1;
    // For kind 1 the code is city * 16 + item. City 3 item 4 is 52 and city 4 item 4 is 68, and
    // both read the one byte set above; city 1 item 4 is 20 and falls in another row, so it stays
    // locked.
    struct Case {
        const char* what;
        int32_t kind, code;
        bool unlocked;
    } cases[] = {
        {"vehicle 35", 0, 35, true},         {"vehicle 33", 0, 33, false},
        {"a code without a byte", 0, 6, true}, {"city 3 item 4", 1, 3 * 16 + 4, true},
        {"city 4 item 4", 1, 4 * 16 + 4, true}, {"city 1 item 4", 1, 1 * 16 + 4, false},
        {"city 3 item 11", 1, 3 * 16 + 11, false}, {"another kind", 2, 35, false},
    };
    for (const Case& c : cases) EXPECT_EQ(port.IsUnlocked(c.kind, c.code), c.unlocked) << c.what;
    EXPECT_TRUE(port.SpeedInMph());
    // This test sets no flag for weapon 0, yet it is available once options exist; 5 is available
    // through its flag.
    EXPECT_TRUE(port.IsWeaponAvailable(0));
    EXPECT_TRUE(port.IsWeaponAvailable(5));
    EXPECT_FALSE(port.IsWeaponAvailable(6));
    EXPECT_FALSE(port.IsWeaponAvailable(13));

    // A replay answers with the options it was recorded with.
    auto* replay = CreateService<ReplayBuffer>(S::ReplayBuffer);
    ASSERT_NE(replay, nullptr);
    GameplayOptions* snapshot = replay->GetOptions();
    ASSERT_NE(snapshot, nullptr);
    // The snapshot is set against the live options, which stay as they were, so each answer shows
    // which record was read.
    snapshot->milesPerHour = 0;
    snapshot->vehicleUnlocked[GameplayOptions::VehicleSlot(35)] = 0;
    snapshot->weaponUnlocked[6] = 1;
    EXPECT_FALSE(port.SpeedInMph());
    EXPECT_FALSE(port.IsUnlocked(0, 35));
    EXPECT_TRUE(port.IsWeaponAvailable(6));

    ServiceTable::Destroy(S::ReplayBuffer);
    ServiceTable::Destroy(S::GameOptions);
    bootstrap.Stop();
}

}  // namespace
