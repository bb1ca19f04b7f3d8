// Blending in a behaviour state: groups fall through, slot weights and adaptive intervals, the
// run flag, dead and busy characters, and the vehicle and object reactions.
#include <gtest/gtest.h>

#include "ai/BehaviourState.h"
#include "ai/Behaviours.h"
#include "ai/PersonalityFile.h"
#include "ai/kit/AcpWriter.h"
#include "ai/kit/BehaviourKit.h"

namespace {

// Answers the scripted codes in turn (the last one repeats) with a fixed proposal.
class StateTestBehaviour : public Behaviour {
public:
    void Init(const AcpEntry*, BehaviourState*) override {}
    void Start(Character*) override {}
    void Stop() override {}
    void Prepare() override { ++prepared; }
    // Proposes the same move each time, x 1, z 2 and turn 0.5, so a test can read the slot's
    // weight straight from the delivered move. In these tests code 0 is silence, 1 a move, 4 the
    // vehicle reaction and 6 the player-vehicle report.
    int32_t Update(int32_t*, float* turn, Vec4* steering, int32_t* mode) override {
        ++updated;
        *steering = Vec4(1.0f, 0.0f, 2.0f, 0.0f);
        *turn = 0.5f;
        *mode = proposedMode;
        // The list must hold at least one code, as size() - 1 would wrap round on an empty one.
        const int32_t code = codes[size_t(next) < codes.size() ? size_t(next) : codes.size() - 1];
        ++next;
        return code;
    }
    std::vector<int32_t> codes{1};
    int32_t proposedMode = 1;
    int32_t next = 0, updated = 0, prepared = 0;
};

// Personality 1: two empty groups the tests fill with scripted slots.
std::vector<uint8_t> EmptyGroupsImage() {
    AcpWriter w;
    w.Personality(0).Group();
    // Two states, so the last one, which association hands out first, is at index 1.
    w.Personality(2).Group().Group();
    return w.Bytes();
}

// Puts a scripted behaviour straight into a state's group and returns it, so the test can read its
// counters later. Weight and base weight start equal, and the timing is reset as for a new slot.
StateTestBehaviour* AddScripted(BehaviourState* state, int32_t group, float weight, std::vector<int32_t> codes,
                                uint32_t type = acp::kWander) {
    auto* b = new StateTestBehaviour();
    b->codes = std::move(codes);
    BehaviourSlot slot;
    slot.weight = slot.baseWeight = weight;
    slot.behaviour = b;
    slot.type = type;
    slot.ResetTiming();
    state->AddSlot(group, slot);
    return b;
}

// Picks the state before it is handed out, so a test can add its slots first and then call Attach.
// This works because association takes the last state of the pool; if the pool size in the image
// changes, the index 1 must change too.
struct StateTestScene {
    StateTestScene() : scene(EmptyGroupsImage()) {
        who = scene.world.Add(KitActor{});
        state = scene.manager->PersonalityAt(1).states[1];
    }
    // A failed ASSERT leaves only this function, so the calling test goes on. A sinkValue of 0
    // passes a null sink.
    void Attach() { ASSERT_TRUE(scene.manager->AssociatePersonality(who, 1, sinkValue ? &sinkValue : nullptr)); }
    BehaviourScene scene;
    Character* who = nullptr;
    BehaviourState* state = nullptr;
    int sinkValue = 1;
};

}  // namespace

TEST(BehaviourStateBlend, SilentGroupFallsThroughAndWeightsScaleTheProposal) {
    StateTestScene t;
    StateTestBehaviour* silent = AddScripted(t.state, 0, 1.0f, {0});
    StateTestBehaviour* second = AddScripted(t.state, 1, 2.0f, {1});
    t.Attach();
    t.scene.Run(1);
    EXPECT_EQ(silent->updated, 1);
    // The second group runs in the same update in which the first stayed silent.
    EXPECT_EQ(second->updated, 1);
    const auto moves = t.scene.world.Events("MoveStep", t.who);
    ASSERT_EQ(moves.size(), 1u);
    // Weight 2 doubles the whole proposal: x 1 to 2, z 2 to 4 and turn 0.5 to 1. The mode is
    // passed on unscaled.
    EXPECT_EQ(moves[0].v.x, 2.0f);
    EXPECT_EQ(moves[0].v.z, 4.0f);
    EXPECT_EQ(moves[0].f, 1.0f);
    EXPECT_EQ(moves[0].a, 1);
}

TEST(BehaviourStateBlend, AdaptiveIntervalsAndZeroWeight) {
    StateTestScene t;
    // One answer, then silence for good, as the last code repeats: the interval first drops to its
    // minimum and then grows run by run.
    StateTestBehaviour* adaptive = AddScripted(t.state, 0, 1.0f, {1, 0, 0, 0});
    StateTestBehaviour* off = AddScripted(t.state, 1, 0.0f, {1});
    t.Attach();
    BehaviourSlot& slot = t.state->Slot(0, 0);
    t.scene.Run(1);
    EXPECT_EQ(slot.interval, 1.0f);  // code 1 takes 60 down to the minimum
    // Each silent run adds 1, and the slot runs again only when that many updates have passed.
    std::vector<float> seen;
    for (int i = 0; i < 2000; ++i) {
        const int32_t before = adaptive->updated;
        t.scene.Run(1);
        // The interval is noted only on updates in which the behaviour ran, so the list holds one
        // value for each run.
        if (adaptive->updated != before) seen.push_back(slot.interval);
    }
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], 2.0f);
    EXPECT_EQ(seen[1], 3.0f);
    EXPECT_EQ(seen[2], 4.0f);
    EXPECT_EQ(slot.interval, 60.0f);  // and never past the maximum
    // Intervals of 1 to 60 add up to 1,830 updates, so some 63 runs fill the time. With a fixed
    // interval of 1 there would be about 2,000.
    EXPECT_LT(adaptive->updated, 80);
    // Weight 0: never updated, yet it ages and is prepared.
    EXPECT_EQ(off->updated, 0);
    EXPECT_GT(off->prepared, 400);
    EXPECT_GT(t.state->Slot(1, 0).elapsed, 120.0f);
}

// The run flag turns a proposed mode 1 into 11 but leaves a proposed 4 alone. The last three cases
// deliver no move, each for a different reason.
TEST(BehaviourStateBlend, RunFlagModesAndCharactersThatGetNoCommand) {
    struct Case {
        const char* name;
        bool run;
        int32_t proposedMode;
        bool dead;
        bool inAction;
        int32_t animationSet;
        int32_t moves;
        int32_t mode;
    };
    const Case cases[] = {
        {"walk", false, 1, false, false, 1, 1, 1},
        {"run flag", true, 1, false, false, 1, 1, 11},
        {"behaviour mode wins", true, 4, false, false, 1, 1, 4},
        {"dead", false, 1, true, false, 1, 0, 0},
        {"in action", false, 1, false, true, 1, 0, 0},
        {"set 8 holds", false, 1, false, false, 8, 0, 0},
    };
    for (const Case& c : cases) {
        StateTestScene t;
        StateTestBehaviour* b = AddScripted(t.state, 0, 1.0f, {1});
        b->proposedMode = c.proposedMode;
        t.Attach();
        t.state->SetRun(c.run);
        KitActor& a = t.scene.world.Of(t.who);
        a.dead = c.dead;
        a.inAction = c.inAction;
        a.animationSet = c.animationSet;
        t.scene.Run(1);
        const auto moves = t.scene.world.Events("MoveStep", t.who);
        ASSERT_EQ(int32_t(moves.size()), c.moves) << c.name;
        if (c.moves > 0) {
            EXPECT_EQ(moves[0].a, c.mode) << c.name;
        }
        if (c.inAction) {
            EXPECT_EQ(t.state->Interrupted(), 1) << c.name;
        }
        if (c.animationSet == 8) {
            // A character with animation set 8 gets a request for action 2 in place of a move.
            EXPECT_EQ(t.scene.world.Events("RequestAction", t.who).at(0).a, 2) << c.name;
        }
    }
}

TEST(BehaviourStateBlend, VehicleReactionCooldownAndReports) {
    {
        StateTestScene t;
        // Three updates in turn: a reaction, a second one that falls into the cooldown, and a
        // report of the player's vehicle.
        AddScripted(t.state, 0, 1.0f, {4, 4, 6});
        t.Attach();
        t.scene.Run(1);
        EXPECT_EQ(t.scene.world.Count("ReactToNearbyVehicle", t.who), 1);
        EXPECT_EQ(t.state->Cooldown(), 120);
        EXPECT_EQ(t.state->Run(), 1);
        EXPECT_EQ(t.scene.world.Count("MoveStep"), 0);
        t.scene.Run(1);  // code 4 in cooldown: nothing at all
        EXPECT_EQ(t.scene.world.Count("ReactToNearbyVehicle"), 1);
        EXPECT_EQ(t.scene.world.Count("MoveStep"), 0);
        t.scene.Run(1);
        // The cooldown of 120 has barely begun, so it holds back code 4 but not code 6.
        EXPECT_EQ(t.scene.world.Count("ReportPlayerVehicle"), 1);
        EXPECT_EQ(t.scene.world.Count("MoveStep"), 0);
    }
    // Reaction mode 2 reports its object once after an interruption, one time in two.
    int reported = 0;
    for (int trial = 0; trial < 40; ++trial) {
        StateTestScene r;
        AddScripted(r.state, 0, 1.0f, {1});
        r.Attach();
        // Uses up a different number of random answers in each trial, so the draw that decides the
        // report falls at another place in the sequence.
        for (int skip = 0; skip < trial; ++skip) r.scene.manager->RandomBool();
        int object = 0;
        r.scene.manager->SetReaction(r.who, 2, &object);
        // One update in an action counts as the interruption. Of the two free updates after it,
        // the second shows that the report is not repeated.
        r.scene.world.Of(r.who).inAction = true;
        r.scene.Run(1);
        r.scene.world.Of(r.who).inAction = false;
        r.scene.Run(2);
        reported += r.scene.world.Count("ReportObject");
        EXPECT_LE(r.scene.world.Count("ReportObject"), 1);
    }
    // About 20 of 40 are expected. The wide limits allow for chance, yet still catch a report that
    // always or never happens.
    EXPECT_GT(reported, 8);
    EXPECT_LT(reported, 32);
}
