#include <gtest/gtest.h>

#include "session/EntityListSet.h"
#include "session/VehicleCandidates.h"
#include "session/kit/ReactionKit.h"
#include "session/kit/VehicleListKit.h"

namespace {

// Traffic (slot 58), candidates (118) and pursuit (60) in their slots, the set in 157.
class ListSet : public ::testing::Test {
protected:
    ListSet() {
        ServiceTable::Set(ServiceId::TrafficManager, &traffic);
        ServiceTable::Set(ServiceId::VehicleCandidateList, &candidates);
        ServiceTable::Set(ServiceId::PursuitSystem, &pursuit);
        set = EntityListSet::Create();
    }
    // The set goes first, while the lists are still registered; the slots are emptied before the
    // list members die, so the table keeps no dangling pointer. A test may already have cleared a
    // slot, so a second clear has to be harmless.
    ~ListSet() override {
        EntityListSet::Destroy(&set);
        ServiceTable::Clear(ServiceId::TrafficManager);
        ServiceTable::Clear(ServiceId::VehicleCandidateList);
        ServiceTable::Clear(ServiceId::PursuitSystem);
    }
    KitVehicleFleet fleet;
    KitVehicleList traffic{"traffic"}, pursuit{"pursuit"};
    VehicleCandidateList candidates;
    EntityListSet* set = nullptr;
};

TEST_F(ListSet, GlobalIndexRunsThroughTrafficCandidatesAndPursuit) {
    std::vector<VehicleEntityBase*> v;
    for (int i = 0; i < 6; ++i) v.push_back(fleet.Make(kKitCarCode, Vec4(10.0f * i, 0, 0, 1)));
    traffic.vehicles = {v[0], v[1], v[2]};
    candidates.Add(v[3], nullptr, nullptr);
    candidates.Add(v[4], nullptr, nullptr);
    pursuit.vehicles = {v[5]};
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(EntityListSet::Instance(), set);
    EXPECT_EQ(EntityListNotifier::Live(), set);
    // Traffic covers indices 0 to 2, candidates 3 and 4, pursuit 5. Index 3 is therefore the first
    // candidate, and 6, one past the end, gives null.
    EXPECT_EQ(set->Count(), 6u);
    EXPECT_EQ(set->Get(3), v[3]);
    EXPECT_EQ(set->Get(5), v[5]);
    EXPECT_EQ(set->Get(6), nullptr);

    // The first list holding the vehicle answers its value.
    KitHolder trafficValue, candidateValue;
    // Values pair with vehicles by position: v[0] has none and v[1] has trafficValue. Adding v[1]
    // to the candidates with another value creates a conflict that the earlier list must win.
    traffic.values = {nullptr, &trafficValue};
    candidates.Add(v[1], &candidateValue, nullptr);
    EXPECT_EQ(set->FindValue(v[1]), &trafficValue);
    EXPECT_EQ(set->FindValue(v[0]), nullptr);

    // Notices go to the lists in order; a missing list is skipped.
    std::vector<std::string> log;
    traffic.log = pursuit.log = &log;
    // The slot is emptied while the set is alive, so the set has to cope with a list that
    // disappears after its creation.
    ServiceTable::Clear(ServiceId::VehicleCandidateList);
    int key = 0;
    // The 7 is not a real address; it only has to come out as a number in the log.
    set->NotifyAll(reinterpret_cast<void*>(7));
    EntityListNotifier::Live()->NotifyAllB(&key);
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(&key));
    EXPECT_EQ(log, (std::vector<std::string>{"traffic Release 7", "pursuit Release 7", "traffic Remove " + address,
                                             "pursuit Remove " + address}));
    // Three traffic vehicles and one pursuit vehicle remain, so the pursuit vehicle moves from
    // index 5 to index 3.
    EXPECT_EQ(set->Count(), 4u);
    EXPECT_EQ(set->Get(3), v[5]);
}

// One row of the reaction table: the situation to set up and the complete log it must produce. An
// empty expected list means that neither the character nor the handler logged anything.
struct ReactionCase {
    const char* what;
    Vec4 at;            // the vehicle's position; the character stands at the origin
    float heading;
    int32_t code;
    int32_t dynamicsType;
    bool upsideDown;
    int32_t kind;
    bool rear, strict, yielding;
    // 1 lets the first try succeed and 2 the second; 0 makes both fail, so the near-side call is
    // reached.
    int succeedOnAttempt;
    std::vector<std::string> expected;
};

const float kPi = 3.1415927f;

std::vector<ReactionCase> ReactionCases() {
    // At heading 0, x = 1 puts the character on side 1 and x = -1 on side 0. With z = 3 and the
    // rear query on, the same x values give sides 3 and 2 instead.
    const Vec4 left(1, 0, 2, 1), right(-1, 0, 2, 1), aheadLeft(1, 0, 3, 1), aheadRight(-1, 0, 3, 1);
    // Side 1 tries reaction 32, sides 0 and 4 try 31, each at 1.0 and then 0.5; the handler hears
    // of the side only after both fail. Sides 2 and 3 go to the handler without a try. Strict with
    // yielding, and models 39, 58 and 73, silence side 1, while the side 0 rows for strict
    // yielding and model 73 still react.
    return {
        {"kind 8 lying on its roof", left, 0, kKitCarCode, 283, true, 8, false, false, false, 0, {}},
        {"another kind on its roof still reacts", left, 0, kKitCarCode, 283, true, 7, false, false, false, 0,
         {"try 32 1.0", "try 32 0.5", "near side 1 none"}},
        {"side 0: reaction 31", right, 0, kKitCarCode, 283, false, 8, false, false, false, 0,
         {"try 31 1.0", "try 31 0.5", "near side 0 none"}},
        {"boat: side 4, reaction 31", left, 0, kKitBoatCode, 278, false, 8, false, false, false, 0,
         {"try 31 1.0", "try 31 0.5", "near side 4 none"}},
        {"behind, rear query: side 3 at once", aheadLeft, 0, kKitCarCode, 283, false, 8, true, false, false, 0,
         {"near side 3 none"}},
        {"behind, rear query: side 2 at once", aheadRight, 0, kKitCarCode, 283, false, 8, true, false, false, 0,
         {"near side 2 none"}},
        {"behind without the rear query", aheadLeft, 0, kKitCarCode, 283, false, 8, false, false, false, 0,
         {"try 32 1.0", "try 32 0.5", "near side 1 none"}},
        {"strict side 1 yielding", left, 0, kKitCarCode, 283, false, 8, false, true, true, 0, {}},
        {"strict side 0 yielding", right, 0, kKitCarCode, 283, false, 8, false, true, true, 0,
         {"try 31 1.0", "try 31 0.5", "near side 0 none"}},
        {"lenient side 1 yielding", left, 0, kKitCarCode, 283, false, 8, false, false, true, 0,
         {"try 32 1.0", "try 32 0.5", "near side 1 none"}},
        {"model 39 on side 1", left, 0, 39, 283, false, 8, false, false, false, 0, {}},
        {"model 58 on side 1", left, 0, 58, 283, false, 8, false, false, false, 0, {}},
        {"model 73 on side 1", left, 0, 73, 283, false, 8, false, false, false, 0, {}},
        {"model 73 on side 0", right, 0, 73, 283, false, 8, false, false, false, 0,
         {"try 31 1.0", "try 31 0.5", "near side 0 none"}},
        {"the sure dodge succeeds", right, 0, kKitCarCode, 283, false, 8, false, false, false, 1, {"try 31 1.0"}},
        {"the half dodge succeeds", right, 0, kKitCarCode, 283, false, 8, false, false, false, 2,
         {"try 31 1.0", "try 31 0.5"}},
        {"heading pi mirrors the sides", right, kPi, kKitCarCode, 283, false, 8, false, false, false, 0,
         {"try 32 1.0", "try 32 0.5", "near side 1 none"}},
    };
}

TEST_F(ListSet, ReactionTable) {
    for (const ReactionCase& c : ReactionCases()) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> log;
        // This object is not passed to the call below; its settings apply through its being alive,
        // so it must stay in scope until the reaction has run.
        KitReactionQueries queries;
        queries.kind = c.kind;
        queries.yielding = c.yielding;
        KitReactingCharacter character(&log);
        character.rear = c.rear;
        character.succeedOnAttempt = c.succeedOnAttempt;
        KitReactionHandler handler(&log);
        KitCameraVehicle* v = fleet.Make(c.code, c.at, c.heading, 9.0f, 0.0f, c.dynamicsType);
        if (c.upsideDown) v->TurnUpsideDown();
        // Assignment replaces the vehicle of the previous row, so each row sees a single vehicle
        // even though the fleet has made more.
        pursuit.vehicles = {v};
        ReactToNearbyVehicle(&character, &handler, c.strict);
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(ListSet, ReactionStopsEarlyAndPassesOnlyAnActiveHolder) {
    std::vector<std::string> log;
    KitReactingCharacter character(&log);
    KitReactionHandler handler(&log);
    KitCameraVehicle* v = fleet.Make(kKitCarCode, Vec4(-1, 0, 2, 1));
    KitHolder holder;
    traffic.vehicles = {v};
    traffic.values = {&holder};

    ReactToNearbyVehicle(&character, &handler, false);
    EXPECT_EQ(handler.lastHolder, &holder);
    holder.active = false;
    // Without this reset the pointer left by the first call would satisfy the next check even if
    // the handler were not called again.
    handler.lastVehicle = nullptr;
    ReactToNearbyVehicle(&character, &handler, false);
    EXPECT_EQ(handler.lastVehicle, v);
    EXPECT_EQ(handler.lastHolder, nullptr);

    // Blocked characters, busy vehicles and vehicles out of reach or too fast: nothing.
    log.clear();
    // Each obstacle is set alone and lifted before the next, so none can hide behind another. The
    // log is checked once at the end, and a line from any of the calls would fail it.
    character.blocked = true;
    ReactToNearbyVehicle(&character, &handler, false);
    character.blocked = false;
    character.locked = true;
    ReactToNearbyVehicle(&character, &handler, false);
    character.locked = false;
    {
        // The block ends the busy state: queries is destroyed at the brace, before the speed case
        // runs.
        KitReactionQueries queries;
        queries.busy = true;
        ReactToNearbyVehicle(&character, &handler, false);
    }
    v->dynamicsModel.scalar = 1.0f;
    ReactToNearbyVehicle(&character, &handler, false);
    // Speed is put back to zero so that distance alone has to stop the last call: the vehicle now
    // stands 5 units away, against about 2.2 at (-1, 0, 2), where it did cause a reaction.
    v->dynamicsModel.scalar = 0.0f;
    v->Place(Vec4(0, 0, 5, 1), 0.0f);
    ReactToNearbyVehicle(&character, &handler, false);
    EXPECT_TRUE(log.empty());
}

}  // namespace
