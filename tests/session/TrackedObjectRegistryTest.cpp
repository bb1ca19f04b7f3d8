#include <gtest/gtest.h>

#include <vector>

#include "session/TrackedObjectRegistry.h"
#include "session/kit/SessionStandIns.h"

namespace {

constexpr uint32_t RegistryId(uint32_t sequence, uint32_t category) { return sequence | (category << 30); }

struct TrackedFixture : ::testing::Test {
    TrackedFixture() { registry.Clear(); }
    // Distinct keys that stand for vehicles' positioned-object interfaces.
    const void* Key(int i) { return &keys[i]; }
    PositionedObject* Vehicle(int i) { return reinterpret_cast<PositionedObject*>(&keys[i]); }

    SessionLog log;
    TrackedObjectRegistry registry;
    int keys[40] = {};
};

TEST_F(TrackedFixture, IdsCarrySequenceAndCategoryAndSortByIt) {
    registry.Add(8, Key(0));  // before Clear: forgotten
    registry.Clear();
    ASSERT_EQ(registry.Add(1, Key(1))->id, 1u);
    ASSERT_EQ(registry.Add(8, Key(2))->id, RegistryId(2, 3));
    // A tracked key keeps its entry and does not use up a number.
    const TrackedObjectRegistry::Entry* again = registry.Add(2, Key(2));
    EXPECT_EQ(again->id, RegistryId(2, 3));
    EXPECT_EQ(registry.Add(2, Key(3))->id, RegistryId(3, 1));
    EXPECT_EQ(registry.Add(4, Key(4))->id, RegistryId(4, 2));
    EXPECT_EQ(registry.Add(8, Key(5))->id, RegistryId(5, 3));
    // In id order: player, player's vehicle, 4, then AI vehicles oldest first.
    std::vector<uint32_t> order;
    uint32_t id = registry.FirstInCategories(15);
    for (int i = 0; i < 5; ++i, id = registry.NextInCategories(id, 15)) order.push_back(id);
    EXPECT_EQ(order, (std::vector<uint32_t>{1u, RegistryId(3, 1), RegistryId(4, 2), RegistryId(2, 3), RegistryId(5, 3)}));
    EXPECT_EQ(registry.FindObject(RegistryId(2, 3)), Key(2));
    EXPECT_EQ(registry.FindObject(2u), nullptr);  // same number, other category
}

TEST_F(TrackedFixture, CategoryWalksWrapAndCount) {
    registry.Add(1, Key(1));  // 1
    registry.Add(8, Key(2));  // 2 | 3 << 30
    registry.Add(2, Key(3));  // 3 | 1 << 30
    registry.Add(8, Key(4));  // 4 | 3 << 30
    EXPECT_EQ(registry.CountInCategories(2 | 8), 3);
    EXPECT_EQ(registry.CountInCategories(1), 1);
    EXPECT_EQ(registry.CountInCategories(4), 0);
    EXPECT_EQ(registry.FirstInCategories(8), RegistryId(2, 3));
    EXPECT_EQ(registry.NextInCategories(RegistryId(2, 3), 8), RegistryId(4, 3));
    EXPECT_EQ(registry.NextInCategories(RegistryId(4, 3), 8), RegistryId(2, 3));  // wraps
    EXPECT_EQ(registry.NextInCategories(RegistryId(4, 3), 1 | 2), 1u);    // wraps past the sentinel
    EXPECT_EQ(registry.NextInCategories(1u, 1), 1u);               // alone: the id itself
    EXPECT_EQ(registry.NextInCategories(RegistryId(99, 3), 2), RegistryId(3, 1));  // unknown id: first match
    EXPECT_EQ(registry.NextInCategories(5u, 8), RegistryId(2, 3));
}

TEST_F(TrackedFixture, RemoveTellsListenersInOrderAndIdsAreNeverReused) {
    KitUntrackListener first(&log, "a"), second(&log, "b"), third(&log, "c"), fourth(&log, "d"), fifth(&log, "e");
    EXPECT_TRUE(registry.AddListener(&first));
    EXPECT_TRUE(registry.AddListener(&second));
    EXPECT_TRUE(registry.AddListener(&third));
    EXPECT_TRUE(registry.AddListener(&fourth));
    EXPECT_FALSE(registry.AddListener(&fifth));
    registry.RemoveListener(&second);
    EXPECT_EQ(registry.ListenerCount(), 3);
    registry.Add(8, Key(1));
    registry.Remove(1, Key(1));  // the flag plays no part
    registry.Remove(8, Key(1));  // no longer tracked: nothing
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a.untracked 3221225473", "c.untracked 3221225473",
                                                   "d.untracked 3221225473"}));
    EXPECT_EQ(registry.FindObject(RegistryId(1, 3)), nullptr);
    EXPECT_EQ(registry.Add(8, Key(1))->id, RegistryId(2, 3));
    registry.Clear();
    EXPECT_EQ(registry.ListenerCount(), 0);
}

TEST_F(TrackedFixture, PoolHoldsThirtyTwoAndRecyclesRemovedEntries) {
    for (int i = 0; i < 32; ++i) ASSERT_NE(registry.Add(8, Key(i)), nullptr) << i;
    EXPECT_EQ(registry.Add(8, Key(32)), nullptr);
    EXPECT_EQ(registry.CountInCategories(8), 32);
    registry.Remove(8, Key(7));
    EXPECT_EQ(registry.Add(8, Key(32))->id, RegistryId(33, 3));
    EXPECT_EQ(registry.Add(8, Key(33)), nullptr);
}

TEST_F(TrackedFixture, PlayerAndVehicleFollowEnterAndLeave) {
    KitUntrackListener listener(&log, "director");
    registry.AddListener(&listener);
    KitTrackedPlayer player(&log);
    player.vehicle = Vehicle(1);
    registry.TrackPlayer(&player);
    EXPECT_EQ(registry.FindObject(1u), static_cast<const void*>(static_cast<TrackedPlayer*>(&player)));
    EXPECT_EQ(registry.FindObject(RegistryId(2, 1)), Key(1));
    EXPECT_EQ(player.listener, &registry);
    // Leaving drops the player's vehicle (category 2), entering adds the next one under 2.
    player.Leave();
    EXPECT_EQ(registry.CountInCategories(2), 0);
    player.Enter(Vehicle(2));
    EXPECT_EQ(registry.FirstInCategories(2), RegistryId(3, 1));
    EXPECT_EQ(registry.FindObject(RegistryId(3, 1)), Key(2));
    // An AI-held object (not the player) moves its vehicle under category 8.
    KitTrackedPlayer driver(&log);
    registry.Add(8, static_cast<TrackedPlayer*>(&driver));
    driver.listener = &registry;
    driver.Enter(Vehicle(3));
    EXPECT_EQ(registry.FindObject(RegistryId(5, 3)), Key(3));
    log.Clear();
    // Untracking tells no listener of the player and tells them of its vehicle.
    registry.UntrackPlayer(&player);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"director.untracked 1073741827", "player.removelistener"}));
    EXPECT_EQ(registry.CountInCategories(1 | 2), 0);
    EXPECT_EQ(registry.CountInCategories(8), 2);
}

TEST_F(TrackedFixture, UntrackingAnAbsentPlayerLeavesTheListAlone) {
    KitUntrackListener listener(&log, "director");
    registry.AddListener(&listener);
    KitTrackedPlayer player(&log);
    registry.UntrackPlayer(&player);  // empty list
    registry.Add(8, Key(1));
    registry.Add(8, Key(2));
    registry.UntrackPlayer(&player);  // other entries only
    EXPECT_EQ(registry.CountInCategories(8), 2);
    EXPECT_EQ(registry.FirstInCategories(8), RegistryId(1, 3));
    // A tracked player that is not first (an older AI entry) is the one dropped.
    KitTrackedPlayer late(&log);
    registry.Add(8, static_cast<TrackedPlayer*>(&late));
    registry.UntrackPlayer(&late);
    EXPECT_EQ(registry.CountInCategories(8), 2);
    EXPECT_EQ(log.Count("director."), 0);
    // The pool still hands out every node.
    for (int i = 3; i < 33; ++i) ASSERT_NE(registry.Add(8, Key(i)), nullptr) << i;
}

}  // namespace
