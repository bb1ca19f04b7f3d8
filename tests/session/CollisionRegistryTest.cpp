/*
 * Tests a registry of colliders that answers whether a moving query volume comes too close to a
 * registered collider within a time horizon. A query has two stages: a coarse distance test, made
 * visible by the kit colliders' call counters, and a fine test of both paths, driven by a table.
 * The other tests cover which colliders an excluding query skips, the order and capacity of the
 * list, and the service slot.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Debug.h"
#include "session/CollisionRegistry.h"
#include "session/kit/ColliderKit.h"

namespace {

// The query travels from start along direction for speed times the horizon, while the collider
// moves by its velocity over the same time. Height is y; distance across is taken in x and z.
struct QueryCase {
    const char* what;
    Vec4 colliderAt;
    Vec4 colliderVelocity;
    Vec4 start;
    Vec4 direction;
    float speed;
    bool hit;
};

// Collider radius 1 and height 1, query radius 1 and height 1 (Rs = 2, H + h = 2), horizon 1.
const QueryCase kQueryCases[] = {
    {"parked: exactly Rs across", {2, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 0, false},
    {"parked: just inside Rs", {1.9f, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 0, true},
    {"parked: exactly H + h up", {0, 2, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 0, false},
    {"parked: just below H + h", {0, -1.9f, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 0, true},
    {"parked, speed 0: only the start counts", {0, 0, 5, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 0, false},
    {"query moving: before S, near", {1.5f, 0, -1, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 10, true},
    {"query moving: before S, far", {1.5f, 0, -1.5f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 10, false},
    {"query moving: past E, near", {0, 0, 11.5f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 10, true},
    {"query moving: past E, far", {0, 0, 12.5f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 10, false},
    {"query moving: between, inside", {1.9f, 0, 5, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 10, true},
    {"query moving: between, exactly Rs", {2, 0, 5, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 10, false},
    {"collider moving: arrives", {0, 0, 10, 1}, {0, 0, -10, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 0, true},
    {"collider moving: stops short", {0, 0, 10, 1}, {0, 0, -5, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 0, false},
    {"collider moving: away", {0, 0, 10, 1}, {0, 0, 5, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 0, false},
    {"collider moving: starts beside", {1.5f, 0, 0, 1}, {0, 0, 5, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 0, true},
    {"crossing paths (a = b = 0.5)", {5, 0, -5, 1}, {0, 0, 10, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, 10, true},
    {"crossing paths, too high", {5, 3, -5, 1}, {0, 0, 10, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, 10, false},
    // a = 1.15 and 1.25: the end points settle it (the unclamped lines would meet).
    {"closest at the query's end, near", {11.5f, 0, 5, 1}, {0, 0, -10, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, 10, true},
    {"closest at the query's end, far", {12.5f, 0, 5, 1}, {0, 0, -10, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, 10, false},
    {"parallel paths side by side", {1.5f, 0, 0, 1}, {0, 0, 10, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, 10, true},
};

// Speed 10 over horizon 1 ends the query at z = 10: a collider at 11.5 is 1.5 past the end, under
// Rs = 2, and hits; one at 12.5 is 2.5 past it and misses. A gap of exactly 2 is a miss, so the
// comparison is strict. In the crossing case both reach (5, 0, 0) at half time, one from x = 0,
// the other from z = -5.
TEST(CollisionRegistry, SegmentQueryTable) {
    for (const QueryCase& c : kQueryCases) {
        SCOPED_TRACE(c.what);
        CollisionRegistry registry;
        KitCollider collider(c.colliderAt, 1.0f, 1.0f, c.colliderVelocity);
        registry.Add(&collider);
        EXPECT_EQ(registry.SegmentQuery(c.start, c.direction, c.speed, 1.0f, 1.0f, 1.0f, 0), c.hit);
    }
}

TEST(CollisionRegistry, EmptyRegistryAndFarCollidersAreNeverAskedMore) {
    CollisionRegistry registry;
    EXPECT_EQ(registry.Count(), 0u);
    EXPECT_FALSE(registry.SegmentQuery(Vec4(0, 0, 0, 1), Vec4(0, 0, 1, 0), 10, 1, 1, 2, 1));

    // Rs + 100 = 102: exactly there the coarse test rejects before velocity or height.
    KitCollider far(Vec4(102, 0, 0, 1), 1.0f, 1.0f, Vec4(-200, 0, 0, 0));
    // 101.9 is inside the coarse range, so this collider's velocity is asked for, but it is far
    // outside Rs = 2 and gives no hit.
    KitCollider near(Vec4(0, 0, 101.9f, 1), 1.0f, 1.0f);
    registry.Add(&far);
    registry.Add(&near);
    // At -200 along x, far would cross the start after 0.51 time units, so the coarse test must
    // drop it for the answer to be false.
    EXPECT_FALSE(registry.SegmentQuery(Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 0), 0, 1, 1, 2, 0));
    EXPECT_EQ(far.velocityAsked, 0);
    EXPECT_EQ(far.heightAsked, 0);
    EXPECT_EQ(near.velocityAsked, 1);
}

TEST(CollisionRegistry, ExcludePlayerDropsTheHookItsVehicleAndItsCharacter) {
    KitControlHook hook;
    hook.vehicle = KitIdentity<VehicleEntityBase>(1);
    hook.character = KitIdentity<Character>(2);
    const Vec4 at(0, 0, 0, 1);
    KitCollider hookCollider(at, 1, 1), vehicleCollider(at, 1, 1), characterCollider(at, 1, 1);
    hookCollider.hook = &hook;
    vehicleCollider.vehicle = hook.vehicle;
    characterCollider.character = hook.character;
    // The start is 0.5 from the place the colliders share, well under Rs = 2, so one registered
    // collider that is not excluded makes the answer true.
    auto query = [](CollisionRegistry& r, uint8_t exclude) {
        return r.SegmentQuery(Vec4(0.5f, 0, 0, 1), Vec4(0, 0, 1, 0), 0, 1, 1, 2, exclude);
    };

    CollisionRegistry registry;
    registry.Add(&vehicleCollider);
    registry.Add(&characterCollider);
    // Without a hook nothing is excluded.
    EXPECT_TRUE(query(registry, 1));
    registry.Add(&hookCollider);
    EXPECT_TRUE(query(registry, 0));
    // With the hook registered, it and the colliders carrying its vehicle and its character drop
    // out, which leaves nothing to hit.
    EXPECT_FALSE(query(registry, 1));

    // Only the first collider of the vehicle is excluded.
    KitCollider secondOfVehicle(at, 1, 1);
    secondOfVehicle.vehicle = hook.vehicle;
    registry.Add(&secondOfVehicle);
    EXPECT_TRUE(query(registry, 1));
    registry.Remove(&secondOfVehicle);

    // A hook without a context excludes itself alone.
    hook.hasContext = false;
    // The hit comes from the vehicle and character colliders, which count again now; with them
    // removed the answer turns false.
    EXPECT_TRUE(query(registry, 1));
    registry.Remove(&vehicleCollider);
    registry.Remove(&characterCollider);
    EXPECT_FALSE(query(registry, 1));
}

TEST(CollisionRegistry, ListOrderOneEntryPerColliderRemovalAndCapacity) {
    CollisionRegistry registry;
    // Sized once, because the registry hands back the colliders' own addresses and a growing
    // vector would move them.
    std::vector<KitCollider> colliders(258);
    KitCollider& twice = colliders[0];
    registry.Add(&twice);
    registry.Add(&colliders[1]);
    // Added again while held: its one entry keeps its place.
    registry.Add(&twice);
    registry.Add(nullptr);
    ASSERT_EQ(registry.Count(), 2u);
    EXPECT_EQ(registry.GetAt(0), &twice);
    EXPECT_EQ(registry.GetAt(1), &colliders[1]);
    registry.Remove(&twice);
    ASSERT_EQ(registry.Count(), 1u);
    EXPECT_EQ(registry.GetAt(0), &colliders[1]);
    EXPECT_EQ(registry.GetAt(1), nullptr);
    registry.Remove(&colliders[200]);  // never registered: unchanged
    EXPECT_EQ(registry.Count(), 1u);

    // Indices 2 to 256 add 255 entries to the one left, which fills the list at 256. From here
    // GetAt(i) is colliders[i + 1].
    for (int i = 2; i < 257; ++i) registry.Add(&colliders[i]);
    EXPECT_EQ(registry.Count(), 256u);
    EXPECT_FALSE(registry.HasRoom());
    // The 257th registration is refused and the list keeps its entries.
    registry.Add(&colliders[257]);
    EXPECT_EQ(registry.Count(), 256u);
    EXPECT_EQ(registry.GetAt(255), &colliders[256]);
    // One held already is no registration: the full registry takes it without a word.
    platform::headless::ClearDebugLog();
    // The list is full here, so the search for a held entry has to decide before the capacity
    // does.
    registry.Add(&colliders[2]);
    EXPECT_EQ(platform::headless::DebugLog(), "");

    // A freed node is reused, and its new entry goes to the tail.
    registry.Remove(&colliders[100]);
    EXPECT_TRUE(registry.HasRoom());
    registry.Add(&colliders[257]);
    EXPECT_EQ(registry.Count(), 256u);
    EXPECT_EQ(registry.GetAt(255), &colliders[257]);
    // colliders[100] stood at index 99: the entries before it stay put and those behind it move up
    // by one.
    EXPECT_EQ(registry.GetAt(98), &colliders[99]);
    EXPECT_EQ(registry.GetAt(99), &colliders[101]);
}

// Registrations by letter (each held once, in the order first added), then one removal: it goes,
// the others keep their order.
TEST(CollisionRegistry, RemovalKeepsTheOthersInOrder) {
    struct Case {
        const char* added;
        char removed;
        const char* left;
    };
    // In "abaca" the repeats add nothing, so the list is a, b, c and removing a leaves "bc";
    // "aaaa" is one entry, so a single removal empties it. Removing z, which no row adds, changes
    // nothing.
    const Case cases[] = {
        {"abcde", 'a', "bcde"}, {"abcde", 'e', "abcd"}, {"abcde", 'c', "abde"}, {"abaca", 'a', "bc"},
        {"aaaa", 'a', ""},      {"abc", 'z', "abc"},    {"", 'a', ""},          {"bab", 'b', "a"},
        {"abcba", 'z', "abc"},  {"bab", 'a', "b"},
    };
    KitCollider colliders[26];
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.added) + " less " + c.removed);
        CollisionRegistry registry;
        for (const char* at = c.added; *at; ++at) registry.Add(&colliders[*at - 'a']);
        registry.Remove(&colliders[c.removed - 'a']);
        std::string left;
        // The letter comes back from the pointer's distance to the start of the array, which works
        // because the entries point into this one array.
        for (uint32_t i = 0; i < registry.Count(); ++i) left += char('a' + (static_cast<KitCollider*>(registry.GetAt(i)) - colliders));
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(registry.GetAt(registry.Count()), nullptr);
    }
}

TEST(CollisionRegistry, ServiceLivesInItsSlot) {
    CollisionRegistry* registry = CollisionRegistry::Create();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(CollisionRegistry::Instance(), registry);
    EXPECT_EQ(registry->Count(), 0u);
    // Destroy takes the pointer's address, since it nulls the caller's copy as well as the service
    // slot.
    CollisionRegistry::Destroy(&registry);
    EXPECT_EQ(registry, nullptr);
    EXPECT_EQ(CollisionRegistry::Instance(), nullptr);
}

}  // namespace
