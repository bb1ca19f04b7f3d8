// Actor control nodes, one table of cases per class on the stage driver.
#include <limits>

#include "NodeStage.h"
#include "script/ActorNodes.h"

namespace {

using testkit::LeldWriter;
using testkit::PropertyBlock;
using Lines = std::vector<std::string>;

// The tests lean on the base fixture's log: Calls() hands out the lines since the last call and
// empties it, so a comparison covers just the steps in between.
class ActorNodesTest : public NodeStageTest {};

// Three starts are made in a row without a tick. Flag value 2 lets each of them act, while flags 0
// allow the first alone. A node without the flags word does not act at all, so absent is not the
// same as 0.
TEST_F(ActorNodesTest, ActorActivityActsOnceOrOnEveryStart) {
    struct Case {
        int activity;
        int flags;  // -1: absent
        int acts;
        const char* line;
    } cases[] = {{1, 0, 1, "actor activate"}, {1, 2, 3, "actor activate"}, {0, 2, 3, "actor deactivate"},
                 {1, -1, 0, "actor activate"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Make(101, [&](LeldWriter&, PropertyBlock& b, uint32_t) {
            b.Actor("pActor", 0).Word("pActivity", uint32_t(c.activity));
            // The word is left out for -1 rather than written, so that the node's own default is
            // what gets tested.
            if (c.flags >= 0) b.Word("pFlags", uint32_t(c.flags));
        });
        for (int i = 0; i < 3; ++i) node->Start();
        EXPECT_EQ(stage.Count(c.line), c.acts);
        EXPECT_FALSE(node->IsRunning());
    }
}

// The third row sets both results at once and expects "Off": failure wins over finishing.
TEST_F(ActorNodesTest, PathRunFiresOnFinishOffOnFailureAndDeactivates) {
    struct Case {
        bool finished, failed;
        const char* fired;
    } cases[] = {{true, false, "On"}, {false, true, "Off"}, {true, true, "Off"}};
    for (const Case& c : cases) {
        Make(138, [](LeldWriter&, PropertyBlock& b, uint32_t wires) { b.Wires("pWireCollection", wires).Actor("pPath", 0); });
        node->Start();
        EXPECT_EQ(Calls(), (Lines{"actor activate"}));
        // Neither result is set yet, so the node has to keep waiting without firing a wire.
        Tick(12);
        EXPECT_EQ(Fired(), "");
        Actor(0)->stage.finished = c.finished;
        Actor(0)->stage.failed = c.failed;
        Tick(11);
        EXPECT_EQ(Fired(), c.fired);
        // The activation was already taken out of the log above, so this also shows that the path
        // was not activated a second time.
        EXPECT_EQ(Calls(), (Lines{"actor deactivate"}));
    }
    // Destroying a running node deactivates the path.
    Make(138, [](LeldWriter&, PropertyBlock& b, uint32_t wires) { b.Wires("pWireCollection", wires).Actor("pPath", 0); });
    node->Start();
    // Empties the log of the start, so that what follows comes from the destruction.
    Calls();
    run.reset();
    EXPECT_TRUE(stage.Has("actor deactivate"));
}

// The flags choose the end that counts. With 0x20000 the playback ends at phase 0 and phase 1
// leaves it running; with no flags it ends at phase 1. With 0x10000 even phase 1 does not end it.
// The two numbers after the speed in the expected line follow these same two flags.
TEST_F(ActorNodesTest, PlaybackEndsAtItsEndPhaseLoopNever) {
    struct Case {
        uint32_t flags;
        float phase;
        const char* play;
        bool ends;
    } cases[] = {{0x20000, 0.0f, "actor play 1.5 1 0", true},
                 {0x20000, 1.0f, "actor play 1.5 1 0", false},
                 {0, 1.0f, "actor play 1.5 0 0", true},
                 {0x10000, 1.0f, "actor play 1.5 0 1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Make(20, [&](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            b.Wires("pWireCollection", wires).Actor("pActor", 0).Word("pActivity", 1).Word("pFlags", c.flags).Float("pSpeed", 1.5f);
        });
        // Half-way is neither end phase, so the thirty ticks below must leave the node running
        // whatever the flags are.
        Actor(0)->stage.progress = 0.5f;
        node->Start();
        EXPECT_EQ(Calls(), (Lines{c.play}));
        Tick(30);
        EXPECT_TRUE(node->IsRunning());
        Actor(0)->stage.progress = c.phase;
        Tick(11);
        EXPECT_EQ(Fired(), c.ends ? "On" : "");
        EXPECT_EQ(node->IsRunning(), !c.ends);
    }
    // Activity bit 1 stops the playback and does not stay running.
    Make(20, [](LeldWriter&, PropertyBlock& b, uint32_t wires) {
        b.Wires("pWireCollection", wires).Actor("pActor", 0).Word("pActivity", 2).Word("pFlags", 0).Float("pSpeed", 1.0f);
    });
    node->Start();
    EXPECT_EQ(Calls(), (Lines{"actor stopPlayback"}));
    EXPECT_FALSE(node->IsRunning());
}

// The playback is first brought to its normal end, as the question is whether a finished node
// accepts another start. Flags 0 refuse it, flags 2 play again.
TEST_F(ActorNodesTest, PlaybackStartsAgainOnlyWithFlagBitOne) {
    for (const uint32_t flags : {0u, 2u}) {
        SCOPED_TRACE(flags);
        Make(20, [&](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            b.Wires("pWireCollection", wires).Actor("pActor", 0).Word("pActivity", 1).Word("pFlags", flags).Float("pSpeed", 1.0f);
        });
        Actor(0)->stage.progress = 0.5f;
        node->Start();
        Tick(2);
        Actor(0)->stage.progress = 1.0f;
        Tick(11);
        ASSERT_EQ(Fired(), "On");
        // Drops the first start's play line, which would otherwise be taken for one of the second
        // start.
        Calls();
        node->Start();
        EXPECT_EQ(Calls(), flags ? Lines{"actor play 1 0 0"} : Lines{});
        EXPECT_EQ(node->IsRunning(), flags != 0);
    }
}

// The tyre word is a mask with one bit per wheel: 0x05 has bits 0 and 2 set and bursts those
// wheels. Bit 6, 0x40, bursts all four. The word is written in every case, but only the rows with
// activity 20 give it a value.
TEST_F(ActorNodesTest, ObjectActivityCases) {
    struct Case {
        int activity;
        uint32_t tyres;
        Lines calls;
    } cases[] = {
        {20, 0x40, {"burst 0", "burst 1", "burst 2", "burst 3"}},
        {20, 0x05, {"burst 0", "burst 2"}},
        {20, 0x30, {}},  // wheels 4 and 5 are not on this body
        {3, 0, {"actor candidate 1"}},
        {4, 0, {"actor candidate 0"}},
        {5, 0, {"actor channelGroup 1"}},
        {8, 0, {"addPosition"}},
        {9, 0, {"removePosition"}},
        {15, 0, {"vehicleActivity 15"}},
        {21, 0, {"missionSection"}},
        {22, 0, {"clearMissionSection"}},
        {23, 0, {}},
    };
    // A made-up address that only has to be non-null and recognisable. Nothing may read through
    // it.
    auto* vehicle = reinterpret_cast<VehicleEntityBase*>(uintptr_t(0x1000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activity);
        Make(23, [&](LeldWriter&, PropertyBlock& b, uint32_t) {
            b.Actor("pObject", 0).Word("pActivity", uint32_t(c.activity)).Word("pTyres", c.tyres);
        });
        Actor(0)->stage.vehicle = vehicle;
        // Wheels burst in an earlier case must not count as burst in this one.
        port->burstWheels.clear();
        node->Start();
        node->Start();  // done: once without bit 1
        EXPECT_EQ(Calls(), c.calls);
    }
}

// Health starts at 0.5, so taking away 2 is held at 0 and adding 0.75 is held at 1. For property 9
// the role picks the first number of the equip line: 1 gives 0, 8 gives 7, 9 gives 8 and 10 gives
// 12, while role 11 equips nothing. A count of -2 arrives as 1, not as the default 0.
TEST_F(ActorNodesTest, CharacterPropertyCases) {
    struct Case {
        int property;
        float value;
        int role;
        Lines calls;
    } cases[] = {
        {3, 0.5f, 0, {"health 0.5"}},
        {1, 2.0f, 0, {"health 0"}},
        {2, 0.75f, 0, {"health 1"}},
        {4, 0.5f, 0, {"actor addFelony 0.5"}},
        {5, 0.5f, 0, {"actor addFelony -0.5"}},
        {16, 0.3f, 0, {"actor setFelony 0.3 1"}},
        {9, 3.0f, 1, {"equip 0 3"}},
        {9, -2.0f, 8, {"equip 7 1"}},
        {9, 5.0f, 9, {"equip 8 5"}},
        {9, 5.0f, 10, {"equip 12 5"}},
        {9, 5.0f, 11, {}},
        // A count with no whole part in range keeps the default, no clips.
        {9, std::numeric_limits<float>::quiet_NaN(), 1, {"equip 0 0"}},
        {9, 1.0e10f, 1, {"equip 0 0"}},
        {9, 3.0e9f, 1, {"equip 0 0"}},
        {19, 0.0f, 0, {"actor personality 4"}},
        {24, 0.0f, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        Make(18, [&](LeldWriter&, PropertyBlock& b, uint32_t) {
            b.Actor("pCharacter", 0).Word("pRole", uint32_t(c.role)).Word("pProperty", uint32_t(c.property));
            b.Float("pValue", c.value).Word("pPersonalityIndex", 4);
        });
        // Set after Make and before the first start, since the expected health values are worked
        // out from it.
        port->health[Actor(0)] = 0.5f;
        node->Start();
        node->Start();  // "pFlags" default 1: one start
        EXPECT_EQ(Calls(), c.calls);
    }
}

// In state 4 the property picks the first number of the exit line, 0 for 20 and 5 for 21. In state
// 5 the drive mode picks the second: 14 gives 2, 15 gives 3 and mode 3 gives 1. State 1 and a
// seated character get no exit.
TEST_F(ActorNodesTest, CharacterPropertyExitsAndAnimations) {
    struct Case {
        int property;
        int state;
        int driveMode;
        bool seated;
        Lines calls;
    } cases[] = {
        {20, 4, 0, false, {"exit 0 0"}},  {21, 4, 0, false, {"exit 5 0"}}, {20, 5, 14, false, {"exit 0 2"}},
        {20, 5, 15, false, {"exit 0 3"}}, {20, 5, 3, false, {"exit 0 1"}}, {20, 1, 0, false, {}},
        {20, 4, 0, true, {}},
    };
    for (const Case& c : cases) {
        // Packs the row into one number, so property 20, state 5, mode 14 reads 2064. The first
        // and the last row both read 2040 and differ only in being seated.
        SCOPED_TRACE(c.property * 100 + c.state * 10 + c.driveMode);
        Make(18, [&](LeldWriter&, PropertyBlock& b, uint32_t) {
            b.Actor("pCharacter", 0).Word("pProperty", uint32_t(c.property));
        });
        port->controlState = c.state;
        port->driveMode = c.driveMode;
        port->seated = c.seated;
        node->Start();
        EXPECT_EQ(Calls(), c.calls);
    }
    // The animation id is the pair's second value + 194.
    Make(18, [](LeldWriter&, PropertyBlock& b, uint32_t) {
        // The second value is the upper half of the word: 0x0006 + 194 gives the 200 in the
        // expected line.
        b.Actor("pCharacter", 0).Word("pProperty", 14).Word("pAnimation", 0x00060002u);
    });
    node->Start();
    EXPECT_EQ(Calls(), (Lines{"animation 200 1"}));
}

// Without an interest the node does not stay running and logs nothing. With one it looks again on
// each tick, so two ticks give two lines and the start itself gives none. Stopping it ends the
// look.
TEST_F(ActorNodesTest, LookAtRunsOnlyWithAnInterest) {
    Make(133, [](LeldWriter&, PropertyBlock& b, uint32_t) { b.Actor("pCharacter", 0); });
    node->Start();
    Tick(3);
    EXPECT_FALSE(node->IsRunning());
    EXPECT_EQ(Calls(), Lines{});
    Make(133, [](LeldWriter&, PropertyBlock& b, uint32_t) { b.Actor("pCharacter", 0).Actor("pInterest", 1); });
    Actor(1)->stage.position = Vec4(3, 4, 5, 1);
    node->Start();
    Tick(2);
    EXPECT_EQ(Calls(), (Lines{"lookAt 3 4 5", "lookAt 3 4 5"}));
    node->Stop();
    EXPECT_EQ(Calls(), (Lines{"stopLookAt"}));
}

}  // namespace
