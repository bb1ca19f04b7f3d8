// The behaviour manager: association and the state pools, paths from the path pool, the
// update's cadence (perception, targets, dangers), the delivery of moves, motion records, actions
// and weapon commands, the alarm, provocation and alerting.
#include <gtest/gtest.h>

#include "ai/BehaviourState.h"
#include "ai/CBehaviourManager.h"
#include "ai/PersonalityFile.h"
#include "ai/kit/AcpWriter.h"
#include "ai/kit/BehaviourKit.h"
#include "platform/Debug.h"

namespace {

// Personality 1: a wanderer; 2: another wanderer; 3: a path follower; 4: 32 idle cohesion states.
std::vector<uint8_t> ManagerTestImage(uint32_t instances = 4) {
    AcpWriter w(true);
    // Number 0 only fills its place: associating with 0 means removal, so usable personalities
    // start at 1.
    w.Personality(0).Group();
    w.Personality(instances).Group().Entry(acp::kWander, 1.0f);
    w.Personality(instances).Group().Entry(acp::kWander, 1.0f);
    w.Personality(instances).Group().Entry(acp::kFollowPath, 1.0f, {AcpWriter::F(1.0f)});
    w.Personality(32).Group().Entry(acp::kCohesion, 1.0f);
    // Numbers 5 and 6 repeat 4. The record-list test needs 64 states from two pools and a third
    // pool that is still full when the list refuses.
    w.Personality(32).Group().Entry(acp::kCohesion, 1.0f);
    w.Personality(32).Group().Entry(acp::kCohesion, 1.0f);
    return w.Bytes();
}

// Searches everything logged since the last clear, so a test clears the log first, or an older
// message could satisfy it.
bool HasDebug(const char* text) { return platform::headless::DebugLog().find(text) != std::string::npos; }

}  // namespace

// Follows one character through the life of a state. A pool's count is its number of free states;
// association takes one from the end, and leaving puts it back at the end.
TEST(BehaviourManager, AssociationKeepsReplacesAndRemovesStates) {
    BehaviourScene scene(ManagerTestImage());
    Character* c = scene.world.Add(KitActor{});
    ASSERT_TRUE(scene.manager->AssociatePersonality(c, 1, nullptr));
    BehaviourState* first = scene.StateOf(c);
    // Four states less the one handed out.
    EXPECT_EQ(scene.manager->PersonalityAt(1).count, 3);
    // Same number: true, same state.
    EXPECT_TRUE(scene.manager->AssociatePersonality(c, 1, nullptr));
    EXPECT_EQ(scene.StateOf(c), first);
    // Another number: the old state goes back to the end of its pool first.
    ASSERT_TRUE(scene.manager->AssociatePersonality(c, 2, nullptr));
    EXPECT_EQ(scene.manager->PersonalityAt(1).count, 4);
    // The returned state lands at index 3, the last place of a pool of 4, and has let go of its
    // character.
    EXPECT_EQ(scene.manager->PersonalityAt(1).states[3], first);
    EXPECT_EQ(scene.StateOf(c)->GetCharacter(), c);
    EXPECT_EQ(first->GetCharacter(), nullptr);
    // Number 0 removes and answers false.
    EXPECT_FALSE(scene.manager->AssociatePersonality(c, 0, nullptr));
    EXPECT_EQ(scene.manager->FindRecord(c), nullptr);
    // Removal returned the state of personality 2 as well, so nothing is left in use.
    EXPECT_EQ(scene.manager->PersonalityAt(2).count, 4);
}

// The two limits are tested apart: first a pool of one state with room in the record list, then a
// full record list with states to spare.
TEST(BehaviourManager, EmptyPoolAndFullRecordListRefuseWithMessages) {
    {
        BehaviourScene scene(ManagerTestImage(1));
        Character* a = scene.world.Add(KitActor{});
        Character* b = scene.world.Add(KitActor{});
        ASSERT_TRUE(scene.manager->AssociatePersonality(a, 1, nullptr));
        platform::headless::ClearDebugLog();
        EXPECT_FALSE(scene.manager->AssociatePersonality(b, 1, nullptr));
        EXPECT_TRUE(HasDebug("**** CBehaviourManager::AssociatePersonality \n"));
        EXPECT_TRUE(HasDebug("**** [ 1 , -6 ]\n"));
        EXPECT_TRUE(HasDebug("NO MORE PERSONALITIES LEFT!!"));
    }

    // 64 records: the 65th is refused and the pool keeps its state.
    BehaviourScene full(ManagerTestImage());
    std::vector<Character*> many;
    for (int i = 0; i < 64; ++i) {
        many.push_back(full.world.Add(KitActor{}));
        // Characters 0 to 31 empty pool 4 and 32 to 63 empty pool 5, which makes 64 records
        // without running out of states.
        ASSERT_TRUE(full.manager->AssociatePersonality(many.back(), 4 + i / 32, nullptr)) << i;
    }
    Character* extra = full.world.Add(KitActor{});
    platform::headless::ClearDebugLog();
    EXPECT_FALSE(full.manager->AssociatePersonality(extra, 6, nullptr));
    // Still 32: a refused association must not cost the pool a state, or repeated attempts would
    // drain it.
    EXPECT_EQ(full.manager->PersonalityAt(6).count, 32);
    EXPECT_EQ(full.manager->RecordCount(), 64);
    EXPECT_TRUE(HasDebug("refused"));
}

// Counts free paths after each step, since a path that is not given back would be missing from the
// shared twelve for everyone.
TEST(BehaviourManager, PathsComeFromTwelveAndAreHeldOnceEach) {
    BehaviourScene scene(ManagerTestImage());
    const Vec4 points[2] = {Vec4(0, 0, 0, 1), Vec4(0, 0, 10, 1)};
    Character* stranger = scene.world.Add(KitActor{});
    platform::headless::ClearDebugLog();
    scene.manager->SetPath(stranger, points, 2, 2.0f, 0);
    EXPECT_TRUE(HasDebug("**** CBehaviourManager::SetPath \n"));
    EXPECT_TRUE(HasDebug("TROUBLE - NO PERSONALITY SET FOR THIS CHARACTER!!!"));
    // The refused call took no path.
    EXPECT_EQ(scene.manager->FreePaths(), 12);

    Character* walker = scene.world.Add(KitActor{});
    ASSERT_TRUE(scene.manager->AssociatePersonality(walker, 3, nullptr));
    scene.manager->SetPath(walker, points, 2, 2.0f, 0);
    WaypointPath* first = scene.manager->FindRecord(walker)->path;
    scene.manager->SetPath(walker, points, 2, 2.0f, 0);
    // Setting a second path gives the first one back, so the count is 11 and not 10. The record
    // now points at a different path object, so a path pointer kept from before the call is out of
    // date.
    EXPECT_EQ(scene.manager->FreePaths(), 11);
    EXPECT_NE(scene.manager->FindRecord(walker)->path, first);
    // A state without a path follower still holds just one.
    Character* wanderer = scene.world.Add(KitActor{});
    ASSERT_TRUE(scene.manager->AssociatePersonality(wanderer, 1, nullptr));
    scene.manager->SetPath(wanderer, points, 2, 2.0f, 0);
    scene.manager->SetPath(wanderer, points, 2, 2.0f, 0);
    // Twelve less one for the walker and one for the wanderer.
    EXPECT_EQ(scene.manager->FreePaths(), 10);
    // Two ways to give a path back: removing the character altogether, or clearing the path and
    // keeping the record.
    scene.manager->RemoveCharacter(wanderer);
    scene.manager->ClearPath(walker);
    EXPECT_EQ(scene.manager->FreePaths(), 12);

    // All 12 in use: SetPath does nothing.
    std::vector<Character*> users;
    // Personality 4 has 32 states, so the paths run out here and not the states.
    for (int i = 0; i < 12; ++i) {
        users.push_back(scene.world.Add(KitActor{}));
        scene.manager->AssociatePersonality(users.back(), 4, nullptr);
        scene.manager->SetPath(users.back(), points, 2, 2.0f, 0);
    }
    EXPECT_EQ(scene.manager->FreePaths(), 0);
    ASSERT_TRUE(scene.manager->AssociatePersonality(walker, 4, nullptr));
    scene.manager->SetPath(walker, points, 2, 2.0f, 0);
    // The walker has a record but gave up its path earlier, so null shows that the call neither
    // found a path nor took one from another character.
    EXPECT_EQ(scene.manager->FindRecord(walker)->path, nullptr);
}

// The two countdowns have different periods, 21 updates for perception and 22 for targets, so they
// start together and then drift apart.
TEST(BehaviourManager, PerceptionAndTargetsRunOnTheirUpdates) {
    BehaviourScene scene(ManagerTestImage());
    KitActor watcher;
    watcher.category = 1;
    Character* cop = scene.world.Add(watcher);
    ASSERT_TRUE(scene.manager->AssociatePersonality(cop, 4, nullptr));
    KitActor gang;
    gang.category = 2;
    gang.position = Vec4(0, 0, 10, 1);
    // The thug gets no personality: a character can be seen without having a record of its own.
    Character* thug = scene.world.Add(gang);
    std::vector<int> perception, targets;
    for (int u = 1; u <= 45; ++u) {
        // Read before the update, because a countdown standing at 0 marks the update that does the
        // work. Both begin at 0, so both run in update 1.
        const int before = scene.manager->PerceptionCountdown(), tBefore = scene.manager->TargetCountdown();
        scene.manager->Update();
        if (before == 0) perception.push_back(u);
        if (tBefore == 0) targets.push_back(u);
    }
    EXPECT_EQ(perception, (std::vector<int>{1, 22, 43}));
    // 1, 23 and 45 are 22 apart, which is why the loop goes to 45: one update fewer would miss the
    // third run.
    EXPECT_EQ(targets, (std::vector<int>{1, 23, 45}));
    int seen = 0;
    Character* const* list = scene.manager->GetSeenList(cop, &seen);
    ASSERT_EQ(seen, 1);
    EXPECT_EQ(list[0], thug);
}

// Queues everything in an order unlike the expected one, so the result shows the manager's own
// delivery order. The leading MoveStep comes from the wander behaviour.
TEST(BehaviourManager, DeliveryMovesThenMotionRecordsThenActionsAndWeapons) {
    BehaviourScene scene(ManagerTestImage());
    Character* c = scene.world.Add(KitActor{});
    ASSERT_TRUE(scene.manager->AssociatePersonality(c, 1, nullptr));
    scene.world.motions.push_back({c, true, Vec4(0, 0, 0.1f, 0), ActionRequest{5, 0.25f, 0.0f, 1}});
    // The second record, with its flag false and an empty request, adds neither an ApplyMotion nor
    // a RequestAction to the expected list.
    scene.world.motions.push_back({c, false, Vec4(0, 0, 0, 0), ActionRequest{}});
    scene.manager->QueueAction(c, 172);
    // Command 0 is the one that draws. Of the other three, two give trigger events and one gives
    // nothing among the kinds recorded below.
    for (int cmd : {0, 2, 3, 1}) scene.manager->QueueWeapon(c, cmd);
    scene.manager->Update();
    std::vector<std::string> order;
    for (const KitEvent& e : scene.world.events)
        if (e.what == "MoveStep" || e.what == "ApplyMotion" || e.what == "RequestAction" || e.what == "DrawWeapon" ||
            e.what == "SetTrigger")
            order.push_back(e.what + (e.what == "SetTrigger" || e.what == "RequestAction" ? std::to_string(e.a) : ""));
    EXPECT_EQ(order, (std::vector<std::string>{"MoveStep", "ApplyMotion", "RequestAction5", "RequestAction172",
                                               "DrawWeapon", "SetTrigger0", "SetTrigger1"}));
    scene.world.ClearEvents();
    scene.manager->Update();
    // Motion records and queued actions are used up by one update; a leftover would ask for action
    // 5 or 172 again.
    EXPECT_EQ(scene.world.Count("RequestAction"), 0);
}

TEST(BehaviourManager, FullQueuesDropWithAMessage) {
    BehaviourScene scene(ManagerTestImage());
    // Without a personality no behaviour adds a move of its own, so the counts below are those of
    // the queues alone.
    Character* c = scene.world.Add(KitActor{});
    platform::headless::ClearDebugLog();
    for (int i = 0; i < 130; ++i) {
        scene.manager->QueueAction(c, 1);
        scene.manager->QueueWeapon(c, 0);
    }
    for (int i = 0; i < 65; ++i) scene.manager->QueueMove(c, Vec4(0, 0, 0, 0), 1, 0.0f);
    EXPECT_TRUE(HasDebug("action queue full"));
    EXPECT_TRUE(HasDebug("weapon queue full"));
    EXPECT_TRUE(HasDebug("move queue full"));
    scene.manager->Update();
    // 128 of 130 get through, and below 64 of 65 moves: what does not fit is dropped, and what was
    // already queued is still delivered.
    EXPECT_EQ(scene.world.Count("RequestAction"), 128);
    EXPECT_EQ(scene.world.Count("DrawWeapon"), 128);
    EXPECT_EQ(scene.world.Count("MoveStep"), 64);
}

TEST(BehaviourManager, AlarmLasts360UpdatesAndProvocationStopsAtThree) {
    {
        BehaviourScene scene(ManagerTestImage());
        SetBehaviourAlarmPoint(Vec4(1, 2, 3, 0));
        // The point was given with w 0 and is stored with w 1.
        EXPECT_EQ(behaviour_globals::AlarmPoint().w, 1.0f);
        // The countdown drops by one an update: 360 less 359 leaves 1, and one more run ends the
        // alarm.
        scene.Run(359);
        EXPECT_EQ(behaviour_globals::AlarmCountdown(), 1);
        scene.Run(1);
        EXPECT_EQ(behaviour_globals::AlarmCountdown(), 0);
    }

    AcpWriter w;
    w.Personality(0).Group();
    w.Personality(4).Group().Entry(acp::kAttack, 1.0f, {AcpWriter::F(12.0f)});
    BehaviourScene shot(w.Bytes());
    KitActor p;
    p.category = 0;
    Character* player = shot.world.Add(p);
    KitActor v;
    v.category = 12;
    Character* victim = shot.world.Add(v);
    ASSERT_TRUE(shot.manager->AssociatePersonality(victim, 1, nullptr));
    shot.StateOf(victim)->provocable = 1;
    for (int i = 0; i < 5; ++i) shot.manager->OnCharacterShot(victim, player);
    // The count is asked for by category, here 12, and not by character. Five shots leave it at 3.
    EXPECT_EQ(GetProvocationCount(12), 3);
    // A cosine of -1 is 180 degrees, so no direction lies outside the view.
    EXPECT_EQ(shot.StateOf(victim)->viewCosine, -1.0f);
}

// Each case gets its own scene, so an alert in one cannot reach the next. The distances sit just
// inside or outside the limits: exactly 32 is already too far for an impact, while a height
// difference of exactly 1 still counts.
TEST(BehaviourManager, AlertingByImpactOrNearRelatedCharacterLastsUntilReattached) {
    struct Case {
        const char* name;
        Vec4 other;
        bool impact;
        bool alerted;
    };
    // In the third case the distance across is the root of 2 x 2 + 2 x 2, about 2.83, so it stays
    // under 3.
    const Case cases[] = {
        {"impact within 32", Vec4(31.9f, 0, 0, 1), true, true},
        {"impact at 32", Vec4(32.0f, 0, 0, 1), true, false},
        {"related within 3 across, 1 up", Vec4(2.0f, 1.0f, 2.0f, 1), false, true},
        {"related 1.1 up", Vec4(1.0f, 1.1f, 0.0f, 1), false, false},
        {"related 3.1 across", Vec4(3.1f, 0.0f, 0.0f, 1), false, false},
    };
    for (const Case& c : cases) {
        BehaviourScene scene(ManagerTestImage());
        KitActor cop;
        cop.category = 1;
        cop.forward = Vec4(0, 0, -1, 0);  // looking away
        Character* me = scene.world.Add(cop);
        // The table has 13 entries a row: row 1 is the cop's category and column 2 the thug's,
        // which gives entry 15.
        scene.world.relations[1 * 13 + 2] = 1;
        ASSERT_TRUE(scene.manager->AssociatePersonality(me, 4, nullptr));
        if (c.impact) {
            // An impact alerts at once, without an update; the nearby character is noticed only
            // during one.
            scene.manager->AlertCharactersNear(c.other);
        } else {
            KitActor thug;
            thug.category = 2;
            thug.position = c.other;
            scene.world.Add(thug);
            scene.Run(1);
        }
        EXPECT_EQ(scene.StateOf(me)->viewCosine, c.alerted ? -1.0f : 0.7f) << c.name;
        // Sixty more updates take in further perception runs, which must neither end an alert nor
        // raise one late.
        scene.Run(60);
        EXPECT_EQ(scene.StateOf(me)->viewCosine, c.alerted ? -1.0f : 0.7f) << c.name;
        // It has to be another number: associating with 4 again would keep the same state, and the
        // alert with it.
        ASSERT_TRUE(scene.manager->AssociatePersonality(me, 5, nullptr));
        EXPECT_EQ(scene.StateOf(me)->viewCosine, 0.7f) << c.name;
    }
}

// The list and the query filter separately: ownership decides what enters the list, range and
// speed only what a query returns.
TEST(BehaviourManager, DangerListKeepsUnownedCollidersAndQueriesByRangeAndSpeed) {
    BehaviourScene scene(ManagerTestImage());
    Character* c = scene.world.Add(KitActor{});
    scene.manager->AssociatePersonality(c, 1, nullptr);
    scene.world.colliders = {{Vec4(5, 0, 0, 1), Vec4(1, 0, 0, 0), 10.0f, 0},
                             {Vec4(6, 0, 0, 1), Vec4(1, 0, 0, 0), 10.0f, 1},
                             {Vec4(7, 0, 0, 1), Vec4(1, 0, 0, 0), 0.5f, 0},
                             {Vec4(50, 0, 0, 1), Vec4(1, 0, 0, 0), 10.0f, 0}};
    scene.Run(1);
    // Four colliders less the one whose last field is 1. The slow one and the far one are listed
    // too.
    EXPECT_EQ(scene.manager->DangerCount(), 3);
    const DangerEntry* out[8];
    // With range 12 and speed 1, the collider at 7 is too slow with 0.5 and the one at 50 too far,
    // which leaves the one at 5.
    EXPECT_EQ(scene.manager->QueryDanger(Vec4(0, 0, 0, 1), 12.0f, 1.0f, out, 8), 1);
    EXPECT_EQ(out[0]->position.x, 5.0f);
}
