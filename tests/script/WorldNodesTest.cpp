// Traffic, pursuit, player, sound, streaming and completion nodes on the stage driver.
#include "NodeStage.h"
#include "core/ImplementationSwitch.h"
#include "script/SoundNodes.h"
#include "script/WorldNodes.h"
#include "session/MissionEndController.h"
#include "session/MissionRuntime.h"
#include "session/MissionStateStore.h"
#include "session/WorldSession.h"

namespace {

using testkit::LeldWriter;
using testkit::PropertyBlock;
using Lines = std::vector<std::string>;

// Empty subclass: it gives these tests a suite name of their own while the stage, port, run and
// node come from the shared fixture.
class WorldNodesTest : public NodeStageTest {};

// Rows one and two expect the same calls, so a density of -3 acts like an absent property. In row
// three the parked value 0 goes to category 1, the attractor value 2 to categories 2, 3, 5, 6 and
// 7, and the density 3 to category 0. The radii reach the session for 20/50 but not for 5/50 or
// -1/-1.
TEST_F(WorldNodesTest, TrafficDensityDefaultsAndRadiusBand) {
    struct Case {
        int density, parked, attractor;  // -100: absent
        float in, out;
        Lines calls;
        bool band;
    } cases[] = {
        {-3, -3, -3, 5.0f, 50.0f,
         {"category 1 1", "category 2 4", "category 3 2", "category 5 4", "category 6 4", "category 7 4", "category 0 7"},
         false},
        {-100, -100, -100, 20.0f, 50.0f,
         {"category 1 1", "category 2 4", "category 3 2", "category 5 4", "category 6 4", "category 7 4", "category 0 7"},
         true},
        {3, 0, 2, -1.0f, -1.0f,
         {"category 1 0", "category 2 2", "category 3 2", "category 5 2", "category 6 2", "category 7 2", "category 0 3"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.density);
        Make(104, [&](LeldWriter&, PropertyBlock& b, uint32_t) {
            if (c.density != -100) b.Word("pDensity", uint32_t(c.density));
            if (c.parked != -100) b.Word("pParkedCarDensity", uint32_t(c.parked));
            if (c.attractor != -100) b.Word("pAttractorParkedCarDensity", uint32_t(c.attractor));
            b.Float("pPingInRadius", c.in).Float("pPingOutRadius", c.out);
        });
        auto* session = CreateService<WorldSession>(ServiceId::WorldSession);
        // The preset band makes an ignored pair visible: when the node leaves the radii alone,
        // band[0] still reads 1.0.
        session->SetTrafficBand(1.0f, 2.0f);
        node->Start();
        EXPECT_EQ(Calls(), c.calls);
        float band[2] = {};
        session->GetTrafficBand(band);
        EXPECT_EQ(band[0], c.band ? c.in : 1.0f);
        // Each row gets a fresh session, so a band taken over in one row can't leak into the next.
        ServiceTable::Destroy(ServiceId::WorldSession);
    }
}

// A value of -2 brings no call for its own field, in armour and chasers alike. The plain armour
// rows fit 4 / (armour + 1): 3 gives 1, 0 gives 4, and -1 would make the divisor 0. A chasers
// value of 4 comes out as 0.4, while -3 gives 0.2 and -10 resets both entries and sets 0. Type 1
// addresses entry 0 in its armour and chaser calls; types 2 and 6 address entry 1.
TEST_F(WorldNodesTest, PursuitSetupArmourAndChasers) {
    struct Case {
        int type, armour, chasers;
        Lines calls;
    } cases[] = {
        {1, 3, -2, {"armour 0 1"}},
        {1, 0, -2, {"armour 0 4"}},
        {1, -3, -3, {"armour 0 1", "chasers 0 0.2"}},
        {1, -1, -2, {}},  // would divide by zero: kept
        {1, -2, -10, {"pursuitReset 0", "pursuitReset 1", "chasers 0 0"}},
        {2, -2, 4, {"pursuitClear 1", "units 1 38 9", "chasers 1 0.4"}},
        {6, -2, -2, {"pursuitClear 1", "units 1 34 8"}},
    };
    for (const Case& c : cases) {
        // Type and armour together give each row its own trace number; type 1 with armour -3 shows
        // as 97.
        SCOPED_TRACE(c.type * 100 + c.armour);
        Make(102, [&](LeldWriter&, PropertyBlock& b, uint32_t) {
            b.Word("pType", uint32_t(c.type)).Word("pArmour", uint32_t(c.armour)).Word("pChasers", uint32_t(c.chasers));
        });
        node->Start();
        EXPECT_EQ(Calls(), c.calls);
    }
}

// The leader stands at the origin facing +z, so a negative z is a player behind it. Level or ahead
// gives 0.9, and the factor grows with the gap: 0.975 at 4 behind, 1.125 at 14 and 1.2 at 30.
TEST_F(WorldNodesTest, LeaderPaceFactors) {
    Make(117, [](LeldWriter&, PropertyBlock& b, uint32_t) { b.Actor("pLeader", 0).Word("pFlags", 0); });
    auto* pace = static_cast<LeaderPaceNode*>(node);
    const Vec4 leader(0, 0, 0, 1), facing(0, 0, 1, 0);
    struct Case {
        float z;
        float factor;
    } cases[] = {{-14.0f, 1.125f}, {5.0f, 0.9f}, {0.0f, 0.9f}, {-4.0f, 0.975f}, {-30.0f, 1.2f}};
    for (const Case& c : cases) EXPECT_NEAR(pace->Factor(Vec4(0, 0, c.z, 1), leader, facing), c.factor, 1e-5f) << c.z;
    // Running: listener registered, the pace set every 10 ticks; stop restores 1.
    auto* vehicle = reinterpret_cast<VehicleEntityBase*>(uintptr_t(0x2000));
    port->playerVehicle = nullptr;
    node->Start();
    EXPECT_EQ(port->playerListeners.size(), 1u);
    port->playerListeners[0]->OnControlEvent(3, vehicle);
    EXPECT_EQ(Calls(), (Lines{"addPlayerListener", "pace 1"}));
    node->Stop();
    // Only the call made since the last check is expected here: Calls() hands over the log and
    // empties it, so each check covers just the steps before it.
    EXPECT_EQ(Calls(), (Lines{"removePlayerListener"}));
    node->Start();  // no bit 1: once
    EXPECT_FALSE(node->IsRunning());
}

// Item 3 goes with model 33: action 2 fires "On" when 33 is unlocked and "Off" when only 35 is,
// while action 1 unlocks it and fires nothing. Action 3 on item 15 looks for 41. With item 0 the
// weapon is queried instead, and item 16 neither fires nor calls.
TEST_F(WorldNodesTest, UnlockQueriesAndUnlocks) {
    struct Case {
        int item, weapon, action;
        std::vector<int32_t> unlocked;
        const char* fired;
        Lines calls;
    } cases[] = {
        {3, 0, 2, {33}, "On", {}}, {3, 0, 2, {35}, "Off", {}}, {3, 0, 1, {}, "", {"unlock 0 33"}},
        {15, 0, 3, {41}, "On", {}}, {0, 4, 2, {}, "Off", {}}, {16, 0, 2, {}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Make(129, [&](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            b.Word("pItem", uint32_t(c.item)).Word("pWeapon", uint32_t(c.weapon)).Word("pAction", uint32_t(c.action));
            b.Wires("pWireCollection", wires);
        });
        port->unlockedModels = c.unlocked;
        node->Start();
        EXPECT_EQ(Fired(), c.fired);
        EXPECT_EQ(Calls(), c.calls);
    }
}

TEST_F(WorldNodesTest, VehicleDeliveryRequestsInThreeStagesAndRetriesOnce) {
    Make(140, [](LeldWriter&, PropertyBlock& b, uint32_t wires) {
        b.Wires("pWireCollection", wires).Actor("pCharacter", 0).Actor("pMarker", 1).Word("pType", 3).Word("pFlags", 0);
        b.Word("pTintValue", 2).Float("pGreenRadius", 30.0f).Float("pYellowRadius", 20.0f).Float("pRedRadius", 10.0f);
    });
    auto* made = reinterpret_cast<VehicleEntityBase*>(uintptr_t(0x3000));
    // The answers are used in this order: the null fails the first creation, which forces the
    // despawn and the second attempt, and that attempt gets the vehicle.
    port->madeVehicles = {nullptr, made};
    Actor(0)->stage.position = Vec4(100, 0, 0, 1);
    node->Start();
    ASSERT_TRUE(node->IsRunning());
    // Each stop lies inside one more radius: 25 is within 30, 15 within 20 and 5 within 10, which
    // brings the model requests 1, 2 and 3. The repeated 5 gives the node another ten ticks at the
    // spot to finish creating the vehicle.
    for (float x : {25.0f, 15.0f, 5.0f, 5.0f}) {
        Actor(0)->stage.position = Vec4(x, 0, 0, 1);
        Tick(10);
    }
    EXPECT_EQ(Fired(), "On");
    EXPECT_EQ(Calls(), (Lines{"requestModel 33 1", "requestModel 33 2", "requestModel 33 3", "createVehicle 33 0 2",
                              "despawnFarthest", "createVehicle 33 0 2", "trafficAdd", "requestModel 33 0"}));
    // The node is done one tick after the delivery at the latest, having released the model with
    // request 0.
    Tick();
    EXPECT_FALSE(node->IsRunning());
}

TEST_F(WorldNodesTest, PedestrianLevelsAndCheats) {
    Make(128, [](LeldWriter&, PropertyBlock& b, uint32_t) {
        b.Word("pNone", 1).Word("pLow", 2).Word("pNormal", 3).Word("pHigh", 4).Word("pFlags", 0);
    });
    node->Start();
    // With pFlags 0 the second start must add nothing, so the single line below also proves that
    // the node ran once. The levels arrive from high to none, the reverse of the order they are
    // written in.
    node->Start();
    EXPECT_EQ(Calls(), (Lines{"pedestrians 4 3 2 1"}));
    Make(134, [](LeldWriter&, PropertyBlock& b, uint32_t) { b.Word("pCheat", 1); });
    auto* vehicle = reinterpret_cast<VehicleEntityBase*>(uintptr_t(0x4000));
    node->Start();
    port->playerVehicle = vehicle;
    // The 25 ticks in one vehicle bring a single treatment. The ten ticks on foot that follow arm
    // the node again, so getting back into the same vehicle brings the second.
    Tick(25);
    port->playerVehicle = nullptr;
    Tick(10);
    port->playerVehicle = vehicle;
    Tick(10);
    EXPECT_EQ(Calls(), (Lines{"cheatTreatment", "cheatTreatment"}));
}

// ---- sound, streaming, lanes, completion ----

TEST_F(WorldNodesTest, PlaySoundSkipsInReplayAndPlaysOncePerMissionWithoutBitOne) {
    struct Case {
        uint32_t flags;
        uint32_t playMode;
        int plays;
    } cases[] = {{64, 1, 0}, {64, 0, 1}, {0, 0, 1}, {2, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags * 10 + c.playMode);
        Make(27, [&](LeldWriter&, PropertyBlock& b, uint32_t) {
            // The eight bytes are two little-endian words, 1 and 2, which come back in the log as
            // "sample 1 2".
            b.Raw(0, "pAudio", {1, 0, 0, 0, 2, 0, 0, 0}).Word("pFlags", c.flags);
        });
        ImplementationSwitch::Select(GetGlobalSwitchId(), c.playMode);
        for (int i = 0; i < 3; ++i) {
            node->Start();
            // Ending the newest voice before the next start makes sure that a start without sound
            // comes from the node's flags and not from a voice still playing. In play mode 1 there
            // may be no voice at all, hence the check.
            if (!port->voices.empty()) port->FinishVoice(port->voices.size() - 1);
        }
        // The switch is global and outlives the row, so it goes back to 0 before anything else
        // runs.
        ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
        EXPECT_EQ(stage.Count("sample 1 2"), c.plays);
        EXPECT_FALSE(node->IsRunning());
    }
}

TEST_F(WorldNodesTest, ActorSoundFollowsItsActorUntilTheVoiceEnds) {
    Make(27, [](LeldWriter&, PropertyBlock& b, uint32_t) {
        b.Raw(0, "pAudio", {1, 0, 0, 0, 2, 0, 0, 0}).Actor("pActor", 0).Word("pFlags", 0);
    });
    Actor(0)->stage.position = Vec4(3, 0, 0, 1);
    node->Start();
    ASSERT_EQ(port->voices.size(), 1u);
    EXPECT_TRUE(node->IsRunning());
    // The test reads the place through the voice's own pointer, so after the actor moves the same
    // voice must show 8 without being started again.
    EXPECT_EQ(port->voices[0]->position->x, 3.0f);
    Actor(0)->stage.position = Vec4(8, 0, 0, 1);
    Tick(2);
    EXPECT_EQ(port->voices[0]->position->x, 8.0f);
    port->FinishVoice(0);
    // The node learns of the finished voice in its own tick, so one must pass before it counts as
    // stopped.
    Tick();
    EXPECT_FALSE(node->IsRunning());
    // A refused voice: nothing plays and the node stays idle.
    Make(27, [](LeldWriter&, PropertyBlock& b, uint32_t) {
        b.Raw(0, "pAudio", {1, 0, 0, 0, 2, 0, 0, 0}).Actor("pActor", 0).Word("pFlags", 2);
    });
    // With no voices left the port refuses the request, and a node that ran on regardless would
    // wait for a voice that never ends.
    port->voicesLeft = 0;
    node->Start();
    EXPECT_FALSE(node->IsRunning());
}

TEST_F(WorldNodesTest, VolumeDuckFadesHoldsAndRisesThenRestoresOnDestruction) {
    Make(141, [](LeldWriter&, PropertyBlock& b, uint32_t) {
        b.Float("pFadeOutTime", 0.5f).Float("pDuration", 1.0f).Float("pFadeInTime", 0.5f);
    });
    port->overallVolume = 80;
    node->Start();
    Tick();
    // Volume 80 is a level of 0.8. The fade takes 0.5 s, or 60 ticks, so one tick removes 0.8 / 60
    // = 0.0133 and leaves 0.7867.
    EXPECT_NEAR(port->categoryVolume, 0.7867f, 0.002f);
    int stoppedAt = 0;
    float lowest = 1.0f, highest = 0.0f;
    // Counting starts at 2 because one tick has already run. The limit of 300 ends the loop for a
    // node that never stops; stoppedAt then stays 0 and fails the check below. Tick 120 lies in
    // the middle of the silent phase, which runs from about tick 60 to 180.
    for (int t = 2; t <= 300 && !stoppedAt; ++t) {
        Tick();
        lowest = std::min(lowest, port->categoryVolume);
        if (t == 120) {
            EXPECT_EQ(port->categoryVolume, 0.0f);
        }
        // Ticks of the fade-out are left out, so this maximum measures the rise alone.
        if (t > 60) highest = std::max(highest, port->categoryVolume);
        if (!node->IsRunning()) stoppedAt = t;
    }
    EXPECT_EQ(lowest, 0.0f);
    EXPECT_NEAR(highest, 0.8f, 0.001f);
    // 2.0 s, give or take a tick per phase of float steps.
    EXPECT_NEAR(stoppedAt, 242, 3);
    node->Start();  // done
    EXPECT_FALSE(node->IsRunning());
    // A wrong level is set by hand so that the 0.8 read afterwards can only have been written
    // while the run was being destroyed.
    port->categoryVolume = 0.1f;
    run.reset();
    EXPECT_NEAR(port->categoryVolume, 0.8f, 1e-6f);
}

TEST_F(WorldNodesTest, LaneExclusionHoldsItsHintsWhileRunning) {
    Make(145, [](LeldWriter&, PropertyBlock&, uint32_t) {});
    node->Start();
    EXPECT_TRUE(node->IsRunning());
    node->Stop();
    // The log is read once for the whole span, so it also shows that starting excluded the lanes a
    // single time and that stopping cleared them.
    EXPECT_EQ(Calls(), (Lines{"excludeLanesB", "clearExcludedLanes"}));
}

// Logs the calls that matter for the hand-over. LoadBlock and Clear go on to the real store, while
// WriteTimer is replaced and only logged. The log pointer isn't checked, so it must be set before
// any of the three runs.
class WorldLoggingStore : public MissionStateStore {
public:
    Lines* log = nullptr;
    void LoadBlock(const void* s, uint32_t n) override {
        log->push_back("LoadBlock");
        MissionStateStore::LoadBlock(s, n);
    }
    void WriteTimer() override { log->push_back("WriteTimer"); }
    void Clear() override {
        log->push_back("Clear");
        MissionStateStore::Clear();
    }
};

class WorldParticipant : public StateParticipant {
public:
    Lines* log = nullptr;
    std::string name;
    void SaveState(MissionStateStore*) override { log->push_back("save " + name); }
};

// Both values of pNoDelay must give the same sequence: the block is loaded, the participants save
// in the order they were added, the timer is written, the state is stored, and only then is the
// store cleared. Clearing earlier would lose the state before it was handed over.
TEST_F(WorldNodesTest, MissionCompleteHandsTheStateOverInOrder) {
    for (bool noDelay : {true, false}) {
        Make(5, [&](LeldWriter&, PropertyBlock& b, uint32_t) { b.Raw(0, "pNoDelay", {uint8_t(noDelay)}); });
        ServiceTable::Destroy(ServiceId::MissionStateStore);
        auto* store = new WorldLoggingStore();
        ServiceTable::Set(ServiceId::MissionStateStore, store);
        store->Reset(4096);
        // The store, both participants and the port write to this one list, which is what makes
        // the order between them checkable.
        Lines& order = stage.lines;
        stage.Clear();
        store->log = &order;
        WorldParticipant a, b;
        a.log = b.log = &order;
        a.name = "a";
        b.name = "b";
        store->AddParticipant(&a);
        store->AddParticipant(&b);
        port->health.clear();
        node->Start();
        EXPECT_EQ(Calls(), (Lines{"LoadBlock", "save a", "save b", "WriteTimer", "storeMissionState 4096", "Clear"}));
        EXPECT_TRUE(run->Runtime()->GetEndController()->IsComplete());
        store->log = nullptr;
        // The store was given the addresses of a and b, which are locals of this pass, so it must
        // go before they do.
        ServiceTable::Destroy(ServiceId::MissionStateStore);
        // Puts an ordinary store back, so the next pass and the fixture find the service they
        // expect.
        CreateService<MissionStateStore>(ServiceId::MissionStateStore)->Reset(4096);
    }
}

}  // namespace

namespace {

// A mission whose nodes move things (playback, tyres, density, cut-scene, delivery, pace, a
// random wire and an interval timer) run for 1,200 ticks: the same run twice gives the same
// sequence of calls, firings and node states.
class NodeDeterminismTest : public NodeStageTest {
protected:
    // Builds the mission, drives its actors on a fixed schedule and boils the run down to a hash
    // and the number of logged lines. Everything fed in depends on the tick number alone, so any
    // difference between two results comes from the nodes or from state left behind.
    std::string RunOnce() {
        testkit::LeldWriter w;
        for (int i = 0; i < 3; ++i) w.Actor(2, uint32_t(i));
        const uint32_t none = w.WireBlock({});
        // Wires name nodes by their position in the Node() calls below, counted from 0. The target
        // 5 is the code 10 node itself, and 1, 2 and 3 are codes 20, 23 and 104. Moving or
        // inserting a Node() call shifts these targets.
        const uint32_t loop = w.WireBlock({{1, 1}, {1, 2}, {1, 3}, {3, 5}});
        w.Node(3).Wires("pWireCollection", w.WireBlock({{1, 6}, {1, 7}, {3, 4}})).Float("pInterval", 0.7f).Word("pFlags", 2);
        w.Node(20).Wires("pWireCollection", none).Actor("pActor", 0).Word("pActivity", 1).Word("pFlags", 2).Float("pSpeed", 1.0f);
        w.Node(23).Actor("pObject", 1).Word("pActivity", 20).Word("pTyres", 0x05).Word("pFlags", 2);
        w.Node(104).Word("pDensity", uint32_t(-3)).Word("pFlags", 2);
        w.Node(100).Wires("pWireCollection", none);
        w.Node(10).Wires("pWireCollection", loop);
        w.Node(140).Wires("pWireCollection", none).Actor("pCharacter", 2).Actor("pMarker", 1).Word("pType", 3).Word("pFlags", 2)
            .Word("pTintValue", 1).Float("pGreenRadius", 30.0f).Float("pYellowRadius", 20.0f).Float("pRedRadius", 10.0f);
        w.Node(117).Actor("pLeader", 0).Word("pFlags", 2);
        // The old run is dropped first because the assignment below would build the new one while
        // the old still existed.
        run.reset();
        run = std::make_unique<testkit::ScriptRun>(w.Build());
        port->playerVehicle = nullptr;  // the pace node runs without a player vehicle here
        // The port outlives the run, so what the last run used up or recorded is set afresh;
        // otherwise the second run would start from a different state.
        port->madeVehicles = {reinterpret_cast<VehicleEntityBase*>(uintptr_t(0x6000))};
        port->burstWheels.clear();
        stage.Clear();
        run->Node(0)->Start();
        uint64_t hash = 1469598103934665603ull;
        auto mix = [&hash](const std::string& text) {
            // Each character is xored in before the multiplication, so the hash depends on the
            // order of the text as well as its content.
            for (char ch : text) hash = (hash ^ uint8_t(ch)) * 1099511628211ull;
        };
        for (int t = 0; t < 1200; ++t) {
            // The character walks in to the marker and out again.
            Actor(2)->stage.position = Vec4(float((t * 7) % 60), 0, 0, 1);
            Actor(0)->stage.progress = float(t % 100) / 100.0f;
            run->Tick();
            // The 8 matches the number of Node() calls above. A node that wasn't created counts as
            // "0", so the hash also covers which nodes exist.
            for (uint32_t i = 0; i < 8; ++i) mix(run->Node(i) && run->Node(i)->IsRunning() ? "1" : "0");
        }
        for (const std::string& line : stage.lines) mix(line);
        return std::to_string(hash) + " " + std::to_string(stage.lines.size());
    }
};

TEST_F(NodeDeterminismTest, TwoRunsOfOneMissionAgree) {
    const std::string first = RunOnce();
    const std::string second = RunOnce();
    EXPECT_EQ(first, second);
    // Two runs that did nothing would agree as well; this makes sure that the log had at least one
    // line.
    EXPECT_NE(first.substr(first.find(' ')), " 0");
}

}  // namespace
