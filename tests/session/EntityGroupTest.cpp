/*
 * Tests groups of linked members that enter and leave play together as the proximity registry
 * finds them near or far. A member reaches its group through its link: Join puts it behind a host,
 * and Leave, SplitOff and MergeInto take nodes out or move them between groups. Kit members and
 * leaders write their calls into one shared log, so the expected name lists fix both which calls
 * happen and their order. Take answers the entries gathered so far and empties the log; tests call
 * it just before a step to drop what the setup wrote.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/EntityGroup.h"
#include "session/GroupLink.h"
#include "session/WorldSession.h"
#include "session/kit/GroupKit.h"
#include "world/StreamFakes.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"

namespace {

using Names = std::vector<std::string>;

// A streamed region at the origin, the real ProximityRegistry and a world session with the
// traffic band (9990, 10000).
struct GroupFixture : ::testing::Test {
    // The scheduler is configured before its registry is fetched and the region registered with
    // it. The traffic band has to be set before a test founds a group, because the group's
    // registry entry takes its two ranges from it.
    void SetUp() override {
        scheduler.ConfigureWith(&source, "city.vkc", 7, 4);
        registry = scheduler.Proximity();
        region.RegisterWith(&scheduler, 0.0f, 0.0f, 40.0f, true);
        registry->Refresh(true);
        session = CreateService<WorldSession>(ServiceId::WorldSession);
        session->SetTrafficBand(9990.0f, 10000.0f);
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::WorldSession);
        if (region.Registered()) region.Unregister();
    }
    // The fixture owns the member. The pointer stays good while more are added, until members is
    // cleared or the fixture ends.
    KitMember* Member(const std::string& name) {
        members.push_back(std::make_unique<KitMember>(name, &log));
        return members.back().get();
    }
    KitPositioned* Data(float x, float z, float heading = 0.0f) {
        data.push_back(std::make_unique<KitPositioned>(Vec4(x, 0.0f, z, 1.0f), heading));
        return data.back().get();
    }
    // A vehicle founding its group near the region (in play).
    KitMember* Vehicle(const std::string& name, float x = 10.0f) {
        KitMember* v = Member(name);
        v->data = Data(x, 0.0f);
        v->place = v->data->position;
        // Such a member has no group until its Start runs. Tests either call Start themselves or
        // let the first Join that names it as host do so.
        v->foundOnStart = true;
        return v;
    }
    // Enough refreshes for the registry to test every entry.
    void Pass() {
        for (int n = 0; n <= ProximityRegistry::kTestPeriod; ++n) registry->Refresh(false);
    }
    // Finds the entry by its listener, or answers null when the group is not registered, which is
    // how the tests tell a permanent group from one the registry decides about.
    const ProximityRegistry::Entry* EntryOf(EntityGroup* group) {
        const ProximityRegistry::Entry* found = nullptr;
        registry->ForEachEntry([&](const ProximityRegistry::Entry& e) {
            if (e.listener == group) found = &e;
        });
        return found;
    }

    StreamWorld world;
    FakeSource source;
    StreamScheduler scheduler;
    ProximityRegistry* registry = nullptr;
    StreamRegion region;
    WorldSession* session = nullptr;
    GroupLog log;
    // Declared after the log and the scheduler, so the members are destroyed before both; they
    // were given the log's address.
    std::vector<std::unique_ptr<KitMember>> members;
    std::vector<std::unique_ptr<KitPositioned>> data;
};

// ---- Links ----

struct LinkCase {
    // A row is one move on fresh groups. run must empty the log right before the move, or the
    // setup's calls would show up in moveLog, and it must answer as many members as groups has
    // lists, in the same order.
    const char* name;
    // Builds the groups and does the move; answers the members whose groups are checked.
    std::function<std::vector<KitMember*>(GroupFixture&)> run;
    // The member names of each checked member's group (empty: its link is empty).
    std::vector<Names> groups;
    // The log of the move alone.
    Names moveLog;
    // Counts registered groups: a split in two gives 2, a merge gives 1 and a destroyed group 0.
    int entriesAfter;
};

// v: vehicle founding on Start; c joins v; r joins c with a leader.
struct Crew {
    KitMember *v, *c, *r;
};
// Leaves one group in the order V, C, R. V is founded by C's join, which starts its host, and the
// leader comes in with R. The prefix keeps the names apart when a test builds more than one crew.
Crew MakeCrew(GroupFixture& f, KitLeader* leader, const std::string& prefix = "") {
    Crew crew{f.Vehicle(prefix + "V"), f.Member(prefix + "C"), f.Member(prefix + "R")};
    crew.c->link.Join(crew.c, nullptr, crew.v, nullptr, 1);
    crew.r->link.Join(crew.r, nullptr, crew.c, leader, 1);
    return crew;
}

TEST_F(GroupFixture, LinkCases) {
    KitLeader leader("L", &log);
    const std::vector<LinkCase> cases = {
        {"join lands right after the host, whose Start runs first",
         [&](GroupFixture& f) {
             Crew crew = MakeCrew(f, &leader);
             KitMember* d = f.Member("D");
             f.log.Take();
             // Joining V puts D directly behind it, ahead of C and R, not at the tail. V's Start
             // is logged again although V has its group already, so Start must bear repeated
             // calls.
             d->link.Join(d, nullptr, crew.v, nullptr, 1);
             // R's join set the flag on C, its host; the joins of C and D leave V's flag at 0.
             EXPECT_EQ(crew.c->link.OrderFlag(), 1);
             EXPECT_EQ(crew.v->link.OrderFlag(), 0);
             return std::vector<KitMember*>{crew.v, d};
         },
         {{"V", "D", "C", "R"}, {"V", "D", "C", "R"}},
         {"V Start", "D MakeOrder"},
         1},
        {"split of a character alone with its route does nothing",
         [&](GroupFixture& f) {
             KitMember* c = f.Member("C");
             c->foundOnStart = true;
             c->data = f.Data(5.0f, 5.0f);
             KitMember* r = f.Member("R");
             r->link.Join(r, nullptr, c, &leader, 1);
             EntityGroup* before = c->link.Group();
             f.log.Take();
             // The character and its route are the whole group, so a split would produce the same
             // group again; the pointer check shows that it is kept and not rebuilt.
             c->link.SplitOff();
             EXPECT_EQ(c->link.Group(), before);
             return std::vector<KitMember*>{c, r};
         },
         {{"C", "R"}, {"C", "R"}},
         {},
         1},
        {"split in a vehicle's group moves character then route",
         [&](GroupFixture& f) {
             Crew crew = MakeCrew(f, &leader);
             f.log.Take();
             // R goes along with C, and the leader moves to the new group with it. The empty log
             // shows that the orders are carried over, not released and made again.
             crew.c->link.SplitOff();
             EXPECT_NE(crew.c->link.Group(), crew.v->link.Group());
             EXPECT_EQ(crew.c->link.Node(), crew.c->link.Group()->First());
             EXPECT_EQ(crew.r->link.Node(), crew.c->link.Group()->Last());
             EXPECT_EQ(crew.c->link.Group()->Leader(), &leader);
             return std::vector<KitMember*>{crew.v, crew.c, crew.r};
         },
         {{"V"}, {"C", "R"}, {"C", "R"}},
         {},
         2},
        {"following a vehicle puts its whole group right after it",
         [&](GroupFixture& f) {
             KitMember* a = f.Vehicle("A");
             KitMember* x = f.Member("X");
             x->link.Join(x, nullptr, a, nullptr, 1);
             Crew crew = MakeCrew(f, &leader);
             f.log.Take();
             // The argument's group is moved in behind the caller's member: V, C and R land
             // between A and X. Two registry entries become one.
             a->link.MergeInto(&crew.v->link);
             return std::vector<KitMember*>{a, crew.v, crew.r, x};
         },
         {{"A", "V", "C", "R", "X"}, {"A", "V", "C", "R", "X"}, {"A", "V", "C", "R", "X"}, {"A", "V", "C", "R", "X"}},
         {},
         1},
        {"a leaving route clears its character's order flag",
         [&](GroupFixture& f) {
             Crew crew = MakeCrew(f, &leader);
             // With the route gone the flag is 0, so C's own Leave just releases its order and has
             // no route to stop.
             crew.r->link.Leave(0);
             EXPECT_EQ(crew.c->link.OrderFlag(), 0);
             f.log.Take();
             crew.c->link.Leave(0);
             return std::vector<KitMember*>{crew.v, crew.c, crew.r};
         },
         {{"V"}, {}, {}},
         {"C ReleaseOrder"},
         1},
        {"a character with its order flag stops its order when it leaves",
         [&](GroupFixture& f) {
             Crew crew = MakeCrew(f, &leader);
             f.log.Take();
             // The flag is still set, so R's order is stopped before C's is released. R itself
             // stays in the group with V.
             crew.c->link.Leave(0);
             return std::vector<KitMember*>{crew.v, crew.r};
         },
         {{"V", "R"}, {"V", "R"}},
         {"R Stop", "C ReleaseOrder"},
         1},
        {"stop-all Leave of the last member stops none",
         [&](GroupFixture& f) {
             Crew crew = MakeCrew(f, &leader);
             f.log.Take();
             // R has nobody behind it, so even with the stop-all argument V and C carry on and R's
             // order alone is released.
             crew.r->link.Leave(1);
             return std::vector<KitMember*>{crew.v, crew.r};
         },
         {{"V", "C"}, {}},
         {"R ReleaseOrder"},
         1},
        {"stop-all Leave of the first member stops all",
         [&](GroupFixture& f) {
             Crew crew = MakeCrew(f, &leader);
             f.log.Take();
             // The stops run in group order and include V itself, and V's release comes last. C
             // and R are stopped but remain grouped and registered.
             crew.v->link.Leave(1);
             return std::vector<KitMember*>{crew.c};
         },
         {{"C", "R"}},
         {"V Stop", "C Stop", "R Stop", "V ReleaseOrder"},
         1},
        {"the sole member's Leave destroys the group and its entry",
         [&](GroupFixture& f) {
             KitMember* v = f.Vehicle("V");
             v->Start();
             f.log.Take();
             // V is first and last at once. The group goes away with it, and neither a Stop nor a
             // ReleaseOrder is logged.
             v->link.Leave(1);
             return std::vector<KitMember*>{v};
         },
         {{}},
         {},
         0},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<KitMember*> checked = c.run(*this);
        ASSERT_EQ(checked.size(), c.groups.size());
        for (size_t n = 0; n < checked.size(); ++n) {
            EXPECT_EQ(MemberNames(checked[n]->link.Group()), c.groups[n]) << checked[n]->name;
            // The link names the node that holds its member.
            if (checked[n]->link.Group()) {
                EXPECT_EQ(checked[n]->link.Node()->member, checked[n]);
            }
        }
        EXPECT_EQ(log.Take(), c.moveLog);
        EXPECT_EQ(registry->EntryCount(), c.entriesAfter);
        // Emptying the links destroys the groups, so that the next row counts registry entries
        // from 0; the members can be dropped after that. The last Take discards what this cleanup
        // logged.
        for (auto& m : members) m->link.Leave(0);
        ASSERT_EQ(registry->EntryCount(), 0);
        members.clear();
        log.Take();
    }
}

// ---- Play ----

TEST_F(GroupFixture, FoundAsksTheOuterRadiusAndRegistersTheBand) {
    struct Case {
        float x;
        // Both places lie outside the enter range of 9990. 9995 still starts in play because
        // founding compares with the leave range of 10000; 10005 is beyond that too, so V starts
        // but makes no order.
        bool inPlay;
    } cases[] = {{9995.0f, true}, {10005.0f, false}};
    for (const Case& c : cases) {
        KitMember* v = Vehicle("V", c.x);
        v->Start();
        EntityGroup* group = v->link.Group();
        EXPECT_EQ(group->InPlay(), c.inPlay) << c.x;
        const ProximityRegistry::Entry* e = EntryOf(group);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->object, static_cast<ProximityTracked*>(group));
        EXPECT_FLOAT_EQ(e->leaveRange, 10000.0f);
        EXPECT_FLOAT_EQ(e->enterRange, 9990.0f);
        EXPECT_EQ(e->inside, c.inPlay);
        EXPECT_EQ(log.Take(), c.inPlay ? Names({"V Start", "V MakeOrder"}) : Names({"V Start"}));
        v->link.Leave(0);
    }
}

TEST_F(GroupFixture, FarAwayMakesNoOrderUntilTheRegistryBringsItIn) {
    KitMember* v = Vehicle("V", 20000.0f);
    KitMember* c = Member("C");
    c->link.Join(c, v->data, v, nullptr, 1);  // the last member's data places the group
    Pass();
    EXPECT_EQ(log.Take(), Names({"V Start"}));
    // Moving the shared data object is enough: the next pass finds the group at 100, inside 9990,
    // and the orders are made in group order.
    v->data->position = Vec4(100.0f, 0.0f, 0.0f, 1.0f);
    Pass();
    EXPECT_EQ(log.Take(), Names({"V MakeOrder", "C MakeOrder"}));
    EXPECT_TRUE(v->link.Group()->InPlay());
}

TEST_F(GroupFixture, PermanentJoinUnregistersAndItsLeaveRegistersAgain) {
    KitMember* v = Vehicle("V", 20000.0f);
    v->Start();
    KitMember* player = Member("P");
    // The last argument 0 makes the join permanent: the group comes into play although it is 20000
    // away, and it loses its registry entry.
    player->link.Join(player, nullptr, v, nullptr, 0);
    EntityGroup* group = v->link.Group();
    EXPECT_TRUE(group->InPlay());
    EXPECT_FALSE(group->Registered());
    EXPECT_EQ(EntryOf(group), nullptr);
    EXPECT_EQ(group->ActiveMember(), player);
    Pass();
    EXPECT_TRUE(group->InPlay()) << "the registry no longer decides";
    log.Take();
    // P's order is released by its own Leave. The group then has an entry again, and the next pass
    // finds it beyond 10000 and releases V's order as well.
    player->link.Leave(0);
    EXPECT_EQ(group->ActiveMember(), nullptr);
    ASSERT_NE(EntryOf(group), nullptr);
    Pass();
    EXPECT_FALSE(group->InPlay());
    EXPECT_EQ(log.Take(), Names({"P ReleaseOrder", "V ReleaseOrder"}));
}

TEST_F(GroupFixture, LeavePlaySavesPlaceSuspendsTheLeaderAndReleasesOrders) {
    KitLeader leader("L", &log);
    KitPositioned focus(Vec4(7.0f, 1.0f, 8.0f, 1.0f), 0.5f);
    focus.velocity = Vec4(3.0f, 0.0f, 0.0f, 0.0f);
    leader.focus = &focus;
    Crew crew = MakeCrew(*this, &leader);
    KitPositioned* last = Data(40.0f, 50.0f, 1.25f);
    // R joins again with a data object of its own at (40, 50), because the last member's data
    // supplies the saved place and heading.
    crew.r->link.Leave(0);
    crew.r->link.Join(crew.r, last, crew.c, &leader, 1);
    EntityGroup* group = crew.v->link.Group();
    log.Take();
    group->OnLeave(group);
    EXPECT_FALSE(group->InPlay());
    EXPECT_EQ(group->SavedPlace().x, 40.0f) << "the last member's data object";
    EXPECT_EQ(group->SavedHeading(), 1.25f);
    EXPECT_EQ(group->HeldFocus(), &focus);
    // The leader is suspended before the first order is released, and the releases follow group
    // order.
    EXPECT_EQ(log.Take(), Names({"L Suspend", "V ReleaseOrder", "C ReleaseOrder", "R ReleaseOrder"}));
    // Out of play a link reads the held focus.
    Vec4 p, v;
    crew.c->link.GetPosition(&p);
    crew.c->link.GetVelocity(&v);
    // 7 is the focus's x; the group's saved place has x = 40. While a focus is held, a link reads
    // from that.
    EXPECT_EQ(p.x, 7.0f);
    EXPECT_EQ(v.x, 3.0f);
    EXPECT_EQ(crew.c->link.GetHeading(), 0.5f);
    group->Refresh();
    EXPECT_TRUE(log.Take().empty()) << "Refresh out of play does nothing";
    // The leader's member leaves out of play: the focus's place is kept, the leader resumes.
    focus.position = Vec4(70.0f, 0.0f, 80.0f, 1.0f);
    // R's order was released when the group left play, so Resume is the one call logged. The focus
    // was moved first to show that its place is read now, at the leave, and replaces the saved x =
    // 40 with 70.
    crew.r->link.Leave(0);
    EXPECT_EQ(log.Take(), Names({"L Resume"}));
    EXPECT_EQ(group->HeldFocus(), nullptr);
    EXPECT_EQ(group->Leader(), nullptr);
    Vec4 direction;
    Mat44 m;
    crew.c->link.GetPosition(&p);
    crew.c->link.GetDirection(&direction);
    crew.c->link.GetVelocity(&v);
    crew.c->link.GetMatrix(&m);
    EXPECT_EQ(p.x, 70.0f);
    EXPECT_EQ(p.z, 80.0f);
    EXPECT_EQ(crew.c->link.GetHeading(), 0.5f);
    // With no focus left, the direction reads x = 1, z = 0 and the matrix keeps 1 in its first
    // element although the heading is still 0.5. The velocity is 0, not the focus's 3, and the
    // place sits in the matrix's last row.
    EXPECT_EQ(direction.x, 1.0f);
    EXPECT_EQ(direction.z, 0.0f);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(m.m[3][0], 70.0f);
    EXPECT_EQ(m.m[3][2], 80.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
}

TEST_F(GroupFixture, EnterPlayAndRefreshRemakeEveryOrder) {
    KitLeader leader("L", &log);
    Crew crew = MakeCrew(*this, &leader);
    EntityGroup* group = crew.v->link.Group();
    log.Take();
    crew.v->link.Refresh();
    // A refresh in play is a full leave followed by a full enter: the leader is suspended first
    // and resumes after the last order is made.
    EXPECT_EQ(log.Take(), Names({"L Suspend", "V ReleaseOrder", "C ReleaseOrder", "R ReleaseOrder", "V MakeOrder",
                                 "C MakeOrder", "R MakeOrder", "L Resume"}));
    EXPECT_TRUE(group->InPlay());
    EXPECT_EQ(group->HeldFocus(), nullptr);
}

TEST_F(GroupFixture, LeaderWithoutFocusKeepsTheSavedPlace) {
    KitLeader leader("L", &log);  // a follower with traffic off has no focus
    Crew crew = MakeCrew(*this, &leader);
    EntityGroup* group = crew.v->link.Group();
    group->OnLeave(group);
    const Vec4 saved = group->SavedPlace();
    EXPECT_EQ(group->HeldFocus(), nullptr);
    // With a held focus this Leave would overwrite the saved place; without one there is nothing
    // to read, so the place from OnLeave must survive.
    crew.r->link.Leave(0);
    EXPECT_EQ(group->SavedPlace().x, saved.x);
    EXPECT_EQ(group->SavedPlace().z, saved.z);
}

TEST_F(GroupFixture, JoiningOutOfPlaySuspendsTheLeaderAndHoldsItsFocus) {
    KitLeader leader("L", &log);
    KitPositioned focus(Vec4(1.0f, 2.0f, 3.0f, 1.0f), 0.0f);
    leader.focus = &focus;
    KitMember* c = Member("C");
    c->foundOnStart = true;
    c->data = Data(20000.0f, 0.0f);
    c->place = c->data->position;
    KitMember* r = Member("R");
    r->link.Join(r, nullptr, c, &leader, 1);
    // C is at 20000, beyond the band, so neither member makes an order. The leader is suspended by
    // the join itself, without waiting for a leave.
    EXPECT_EQ(log.Take(), Names({"C Start", "L Suspend"}));
    EXPECT_EQ(c->link.Group()->HeldFocus(), &focus);
}

TEST_F(GroupFixture, NinthMemberIsRefusedAndItsLinkStaysEmpty) {
    KitMember* v = Vehicle("V");
    std::vector<KitMember*> crew;
    // Seven joins and V make 8, the capacity.
    for (int n = 0; n < EntityGroup::kCapacity - 1; ++n) {
        crew.push_back(Member("M" + std::to_string(n)));
        crew.back()->link.Join(crew.back(), nullptr, v, nullptr, 1);
    }
    EntityGroup* group = v->link.Group();
    ASSERT_EQ(group->Count(), 8);
    KitMember* ninth = Member("N");
    log.Take();
    ninth->link.Join(ninth, nullptr, v, nullptr, 1);
    EXPECT_TRUE(ninth->link.Empty());
    EXPECT_EQ(group->Count(), 8);
    // The host's Start runs before the join is refused, so it is logged even though nothing was
    // added.
    EXPECT_EQ(log.Take(), Names({"V Start"}));
    // Leave on an empty link does nothing, even with the stop-all argument: the eight members get
    // no call.
    ninth->link.Leave(1);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(group->Count(), 8);
    // A merge that would make nine leaves both groups as they were.
    KitMember* w = Vehicle("W", 30.0f);
    KitMember* x = Member("X");
    x->link.Join(x, nullptr, w, nullptr, 1);
    EntityGroup* other = w->link.Group();
    // The merge is refused as a whole: W and X keep their group object, their order and their
    // nodes.
    v->link.MergeInto(&w->link);
    EXPECT_EQ(group->Count(), 8);
    EXPECT_EQ(MemberNames(other), Names({"W", "X"}));
    EXPECT_EQ(w->link.Group(), other);
    EXPECT_EQ(x->link.Node()->member, x);
}

TEST_F(GroupFixture, MovesHandOverPlayStateLeaderAndPermanence) {
    // An out-of-play crew with a suspended leader follows an in-play vehicle held by the player.
    KitLeader leader("L", &log);
    KitPositioned focus(Vec4(1.0f, 0.0f, 1.0f, 1.0f), 0.0f);
    leader.focus = &focus;
    KitMember* a = Vehicle("A");
    KitMember* player = Member("P");
    player->link.Join(player, nullptr, a, nullptr, 0);
    KitMember* b = Vehicle("B", 20000.0f);
    KitMember* c = Member("C");
    c->link.Join(c, nullptr, b, nullptr, 1);
    KitMember* r = Member("R");
    r->link.Join(r, nullptr, c, &leader, 1);
    log.Take();
    a->link.MergeInto(&b->link);
    EntityGroup* group = a->link.Group();
    // B's group goes in directly behind A, so the player, who joined A earlier, ends up last.
    EXPECT_EQ(MemberNames(group), Names({"A", "B", "C", "R", "P"}));
    // The newcomers make their orders because A's group is in play; A and P already have theirs
    // and log nothing. The leader resumes just before R, the member it came with, makes its order.
    EXPECT_EQ(log.Take(), Names({"B MakeOrder", "C MakeOrder", "L Resume", "R MakeOrder"}));
    EXPECT_EQ(group->Leader(), &leader);
    EXPECT_EQ(group->HeldFocus(), nullptr);
    // The player splits off: its own group stays in play for good; the rest registers again.
    player->link.SplitOff();
    EXPECT_EQ(MemberNames(player->link.Group()), Names({"P"}));
    EXPECT_EQ(player->link.Group()->ActiveMember(), player);
    EXPECT_FALSE(player->link.Group()->Registered());
    EXPECT_TRUE(group->Registered());
    EXPECT_EQ(group->ActiveMember(), nullptr);
}

}  // namespace
