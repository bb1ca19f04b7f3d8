#include <gtest/gtest.h>

#include "session/VehicleCandidates.h"
#include "session/kit/ColliderKit.h"
#include "session/kit/VehicleListKit.h"

namespace {

class Candidates : public ::testing::Test {
protected:
    VehicleEntityBase* Nearest(float reach, float maximumSpeed) {
        return list.FindNearest(&character, reach, maximumSpeed);
    }
    KitVehicleFleet fleet;
    VehicleCandidateList list;
    // Stands at the origin, so a vehicle's coordinates in these tests are also its offset from the
    // character.
    KitCollider character{Vec4(0, 0, 0, 1), 0.3f, 1.8f};
};

struct NearestCase {
    const char* what;
    int32_t code;
    Vec4 at;
    float heading;
    float length;
    float speed;
    // Has no effect on boats: one 4.5 away is offered with reach 1, and one 5.1 away is refused
    // with reach 100.
    float reach;
    bool offered;
};

// Maximum speed 5 throughout.
const NearestCase kNearestCases[] = {
    // A boat reaches 0.5555556 of its length (9: 5.0000002) whatever the reach argument, and
    // counts 1.5 above; a car at the same place does not.
    {"boat 1.5 above, within its length's reach", kKitBoatCode, {0, 1.5f, 4.5f, 1}, 0, 9, 0, 1, true},
    {"boat beyond its length's reach", kKitBoatCode, {0, 0, 5.1f, 1}, 0, 9, 0, 100, false},
    {"boat at any speed", kKitBoatCode, {0, 0, 3, 1}, 0, 9, 50, 1, true},
    {"car 1.5 above", kKitCarCode, {0, 1.5f, 2, 1}, 0, 4, 0, 10, false},
    {"car 1 above", kKitCarCode, {0, 1, 2, 1}, 0, 4, 0, 10, true},
    {"car exactly at reach", kKitCarCode, {0, 0, 5, 1}, 0, 4, 0, 5, false},
    {"car exactly at the maximum speed", kKitCarCode, {0, 0, 3, 1}, 0, 4, 5, 10, false},
    {"car just below the maximum speed", kKitCarCode, {0, 0, 3, 1}, 0, 4, 4.9f, 10, true},
    // Two-wheelers: the character straight ahead or behind (|a.b| > 0.9) is refused.
    {"bike pointing at the character", kKitBikeCode, {0, 0, 3, 1}, 0, 2, 0, 10, false},
    {"bike pointing away from the character", kKitBikeCode, {0, 0, 3, 1}, 3.1415927f, 2, 0, 10, false},
    {"bike side on", kKitBikeCode, {0, 0, 3, 1}, 1.5707964f, 2, 0, 10, true},
    // A boat's boarding point must lie closer than 8 (length 18: reach 10).
    {"boat with its boarding point 8 away", kKitBoatCode, {0, 0, 8, 1}, 0, 18, 0, 1, false},
    {"boat with its boarding point 7.9 away", kKitBoatCode, {0, 0, 7.9f, 1}, 0, 18, 0, 1, true},
};

TEST_F(Candidates, FindNearestTable) {
    for (const NearestCase& c : kNearestCases) {
        SCOPED_TRACE(c.what);
        // A new list for each case leaves one candidate, so a null result means that this vehicle
        // was refused, not that another one won.
        VehicleCandidateList cases;
        KitCameraVehicle* v = fleet.Make(c.code, c.at, c.heading, c.length, c.speed);
        cases.Add(v, nullptr, nullptr);
        EXPECT_EQ(cases.FindNearest(&character, c.reach, 5.0f), c.offered ? v : nullptr);
    }
}

TEST_F(Candidates, NearestWinsAndTheFinalCheckRefusesRatherThanFallsBack) {
    KitCameraVehicle* far = fleet.Make(kKitCarCode, Vec4(0, 0, 3, 1));
    KitCameraVehicle* near = fleet.Make(kKitCarCode, Vec4(2, 0, 0, 1));
    // The farther car is added first, so the result cannot come from the order of adding.
    list.Add(far, nullptr, nullptr);
    list.Add(near, nullptr, nullptr);
    EXPECT_EQ(Nearest(5, 5), near);
    // A nearer bike pointing at the character: null, not the car behind it.
    KitCameraVehicle* bike = fleet.Make(kKitBikeCode, Vec4(0, 0, 1, 1));
    // At distance 1 the bike beats the cars at 2 and 3, and only then does the heading rule refuse
    // it. The search does not start again without it.
    list.Add(bike, nullptr, nullptr);
    EXPECT_EQ(Nearest(5, 5), nullptr);
}

TEST_F(Candidates, EntriesKeepOrderValueAndEntityAndTheThirtyThirdIsIgnored) {
    KitHolder first, second;
    MissionEntity* entityA = KitIdentity<MissionEntity>(1);
    MissionEntity* entityB = KitIdentity<MissionEntity>(2);
    KitCameraVehicle* a = fleet.Make(kKitCarCode, Vec4(0, 0, 3, 1));
    KitCameraVehicle* b = fleet.Make(kKitCarCode, Vec4(0, 0, 4, 1));
    list.Add(a, &first, entityA);
    list.Add(b, nullptr, nullptr);
    // The same vehicle may be listed twice. Lookups return the first match, so the holder and
    // entity given here stay hidden behind those of the first entry.
    list.Add(a, &second, entityB);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Get(2), a);
    EXPECT_EQ(list.Get(3), nullptr);
    EXPECT_EQ(list.FindByKey(a), &first);
    EXPECT_EQ(list.FindEntity(a), entityA);
    EXPECT_EQ(list.FindByKey(fleet.Make(kKitCarCode, Vec4(0, 0, 0, 1))), nullptr);
    // Drops both entries of this vehicle, taking the count from 3 to 1 and leaving the one added
    // with a null holder.
    list.Remove(a);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.FindEntity(a), nullptr);

    // 31 more entries on top of the one left make exactly 32.
    for (int i = 1; i < 32; ++i) list.Add(a, nullptr, nullptr);
    EXPECT_EQ(list.Count(), 32u);
    list.Add(b, &second, nullptr);
    EXPECT_EQ(list.Count(), 32u);
    EXPECT_EQ(list.Get(31), a);
    // The entry at the front has a null holder, so null here also shows that the refused add did
    // not store its own holder.
    EXPECT_EQ(list.FindByKey(b), nullptr);
}

TEST(CandidateService, LivesInItsSlot) {
    RootObject* made = CreateService<VehicleCandidateList>(ServiceId::VehicleCandidateList);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(VehicleCandidateList::Instance(), made);
    ServiceTable::Destroy(ServiceId::VehicleCandidateList);
    EXPECT_EQ(VehicleCandidateList::Instance(), nullptr);
}

}  // namespace
