// Outcome, message and presentation nodes, one table of cases per class on the stage driver.
#include <limits>

#include "NodeStage.h"
#include "cameras/PlayerControlHook.h"
#include "core/ImplementationSwitch.h"
#include "core/MessageBus.h"
#include "script/PresentationNodes.h"
#include "session/MissionEndController.h"
#include "session/MissionRuntime.h"
#include "session/WorldSession.h"

namespace {

using testkit::LeldWriter;
using testkit::PropertyBlock;
using Lines = std::vector<std::string>;

// Keeps each message as one line, command and argument joined by a space. A null or empty argument
// leaves the command alone, so expected lines carry no trailing space.
class PresentationBus : public MessageListener {
public:
    Lines posted;
    void OnMessage(const char* command, const char* argument) override {
        posted.push_back(argument && argument[0] ? std::string(command) + " " + argument : std::string(command));
    }
};

class PresentationPlayer : public PlayerControlHook {
public:
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    void GetPosition(Vec4* out) override { *out = position; }
    void GetMatrix(Mat44* out) override { *out = Mat44(); }
    void UpdateControl() override {}
    AiPositionedObject* GetSubject() override { return nullptr; }
    CameraControlContext* GetControlContext() override { return nullptr; }
    void ReleaseControl() override {}
    void SetCameraAimProvider(CameraAimProvider*) override {}
};

// Adds a message bus with a recording listener to the stage driver. Tests clear the listener's
// lines themselves, since Make clears only the stage log.
class PresentationNodesTest : public NodeStageTest {
protected:
    void SetUp() override {
        NodeStageTest::SetUp();
        bus = CreateService<MessageBus>(ServiceId::MessageBus);
        bus->Init();
        bus->Subscribe(&listener);
    }
    void TearDown() override {
        // The run is torn down before the bus, because nodes may post while they are destroyed, as
        // a running cut-scene does.
        NodeStageTest::TearDown();
        ServiceTable::Destroy(ServiceId::MessageBus);
    }
    // Belongs to the current run, so fetch it again after each Make rather than keeping the
    // pointer.
    MissionEndController* End() { return run->Runtime()->GetEndController(); }
    MessageBus* bus = nullptr;
    PresentationBus listener;
};

TEST_F(PresentationNodesTest, MissionFailDelayAndDisabledWithoutAMessage) {
    struct Case {
        bool message;
        uint32_t flags;
        float delay;
        int failTick;  // -1: never
    } cases[] = {{false, 1, 3.0f, -1}, {true, 1, 3.0f, 360}, {true, 0, 3.0f, 180}};
    // At 120 ticks a second the 3.0 s delay ends at tick 360, which is what flags 1 gives. With
    // flags 0 the end is due at tick 180, or 1.5 s, so the written delay is not used as it stands.
    // Without a message nothing is posted and the mission goes on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Make(6, [&](LeldWriter&, PropertyBlock& b, uint32_t) {
            if (c.message) b.Word("pMessage", 7);
            b.Word("pFlags", c.flags).Float("pFailDelay", c.delay);
        });
        listener.posted.clear();
        node->Start();
        // "fail" is posted at once; the mission ends ("missionend") after the delay.
        EXPECT_EQ(listener.posted, c.message ? Lines{"fail"} : Lines{});
        int ended = -1;
        // 400 ticks reach past the latest expected end at 360, and the case that must never end
        // runs through all of them.
        for (int t = 1; t <= 400 && ended < 0; ++t) {
            Tick();
            for (const std::string& p : listener.posted)
                if (p.rfind("missionend", 0) == 0) ended = t;
        }
        EXPECT_EQ(End()->IsFail(), c.message);
        if (c.failTick < 0) EXPECT_EQ(ended, -1);
        else EXPECT_NEAR(ended, c.failTick, 2);
    }
}

TEST_F(PresentationNodesTest, HudElementsInOrderNeverInReplay) {
    // The mask is 0xA1, bits 0, 5 and 7. The whole list is compared, so the order of the calls
    // counts, and so do the "off" calls made beside the "on" ones.
    Make(135, [](LeldWriter&, PropertyBlock& b, uint32_t) { b.Word("pElements", 0x81 | 0x20).Word("pFlags", 0); });
    node->Start();
    EXPECT_EQ(Calls(), (Lines{"layout 1 on", "layout 2 off", "layout 1 on", "element 0 25 on", "layout 3 off",
                              "layout 4 off", "layout 5 off", "radar on", "element 0 17 off"}));
    node->Start();  // done, no repeat
    EXPECT_EQ(Calls(), Lines{});
    // A fresh node that has not run yet, so its silence below comes from the switch and not from
    // being done already.
    Make(135, [](LeldWriter&, PropertyBlock& b, uint32_t) { b.Word("pElements", 1).Word("pFlags", 2); });
    const uint32_t before = ImplementationSwitch::Current(GetGlobalSwitchId());
    // SetUp selected 0 for this switch; with 1 selected the start must make no port call at all.
    ImplementationSwitch::Select(GetGlobalSwitchId(), 1);
    node->Start();
    EXPECT_EQ(Calls(), Lines{});
    ImplementationSwitch::Select(GetGlobalSwitchId(), before);
}

TEST_F(PresentationNodesTest, ColourFadeHoldsFullColourThenFiresAndFadesOut) {
    struct Case {
        float in, hold, out;
        int fireTick;
    } cases[] = {{1.0f, 2.0f, 1.0f, 361}, {0.0f, 2.0f, 1.0f, 0}};
    // Fading in for 1 s and holding for 2 s takes 360 ticks, and the firing is expected one tick
    // later, at 361. With no fade-in time the node fires inside Start, without waiting for the 2 s
    // hold.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        Make(124, [&](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            b.Wires("pWireCollection", wires).Float("pFadeToColourTime", c.in).Float("pDuration", c.hold);
            b.Float("pFadeFromColourTime", c.out).Raw(0, "pColour", testkit::LeldBytes(16, 0));
        });
        node->Start();
        if (c.fireTick == 0) {
            EXPECT_EQ(Fired(), "On");
        } else {
            int fired = 0;
            for (int t = 1; t <= 400 && !fired; ++t) {
                Tick();
                // The test moves the port's fades itself, one step for each tick, to keep them
                // level with the node's own count. By step 121 the 1 s fade-in of 120 ticks is
                // over and alpha must be full.
                port->StepFades();
                if (t == 121 && port->fades.size() == 1) {
                    EXPECT_FLOAT_EQ(port->fades[0]->alpha, 1.0f);
                }
                if (!Fired().empty()) fired = t;
            }
            EXPECT_NEAR(fired, c.fireTick, 2);
        }
        // Fading out over the fade-out time, then gone.
        ASSERT_EQ(port->fades.size(), 1u);
        // 121 steps cover the 1 s fade-out of 120 ticks with one to spare. The fade must leave the
        // port's list by itself, as the node is not ticked here.
        for (int t = 0; t < 121; ++t) port->StepFades();
        EXPECT_TRUE(port->fades.empty());
        node->Start();  // done
        EXPECT_FALSE(node->IsRunning());
    }
}

TEST_F(PresentationNodesTest, MoviePostsPlainNamesOnly) {
    struct Case {
        const char* name;
        bool posted;
    } cases[] = {{"intro", true}, {"../x", false}, {"a/b", false}, {"a\\b", false}, {"c:x", false}};
    // The good name is posted behind the "FMV\" prefix, while one with a slash, a backslash or a
    // colon posts nothing. "../x" has both dots and a slash, so it does not show which of the two
    // rules it out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(25, [&](LeldWriter& w, PropertyBlock& b, uint32_t) { b.Word("pFMVFile", uint32_t(w.Name(c.name))); });
        listener.posted.clear();
        node->Start();
        EXPECT_EQ(listener.posted, c.posted ? Lines{std::string("playmovie FMV\\") + c.name} : Lines{});
    }
}

TEST_F(PresentationNodesTest, CutsceneSavesAndRestoresTrafficOnlyWhenDisablingIt) {
    for (bool disable : {true, false}) {
        SCOPED_TRACE(disable);
        Make(100, [&](LeldWriter&, PropertyBlock& b, uint32_t wires) {
            b.Wires("pWireCollection", wires).Raw(0, "pDisableCivs", {uint8_t(disable)}).Raw(0, "pSubtitles", {0});
        });
        // Nine different counts, 1 to 9, so that a value restored to the wrong slot would show.
        // Slot 4 holds 5 and reads 0 while traffic is disabled.
        for (int i = 0; i < 9; ++i) port->trafficCounts[i] = i + 1;
        listener.posted.clear();
        node->Start();
        EXPECT_EQ(listener.posted, (Lines{"igcs_enter nosubs"}));
        EXPECT_EQ(port->trafficCounts[4], disable ? 0 : 5);
        node->Stop();
        // Fired has to be read before Calls, which throws the firings away.
        EXPECT_EQ(Fired(), "On");
        EXPECT_EQ(listener.posted, (Lines{"igcs_enter nosubs", "igcs_leave"}));
        for (int i = 0; i < 9; ++i) EXPECT_EQ(port->trafficCounts[i], i + 1);
        const Lines calls = Calls();
        EXPECT_EQ(calls.front(), "haltPlayer");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "releasePlayer"), 1);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "trafficReleaseAll"), disable ? 1 : 0);
    }
    // Destroying a running cut-scene posts one leave.
    Make(100, [](LeldWriter&, PropertyBlock& b, uint32_t wires) { b.Wires("pWireCollection", wires); });
    // This node is given no "pSubtitles", so its enter message comes without "nosubs".
    listener.posted.clear();
    node->Start();
    // Destroys the node while it is still running; the node pointer must not be used after this,
    // and TearDown finds the run already gone.
    run.reset();
    EXPECT_EQ(listener.posted, (Lines{"igcs_enter", "igcs_leave"}));
}

TEST_F(PresentationNodesTest, CameraRunsItsDurationAndMapsTypesToKinds) {
    Make(14, [](LeldWriter&, PropertyBlock& b, uint32_t wires) {
        b.Wires("pWireCollection", wires).Actor("pTarget", 0).Word("pFlags", 0).Word("pCameraType", 1);
        b.Float("pBlendTime", 0.0f).Float("pDuration", 2.0f);
    });
    node->Start();
    EXPECT_EQ(Calls(), (Lines{"actor activate", "actor createCamera"}));
    // 2.0 s at 120 ticks a second is 240, expected exactly. The limit of 300 only keeps a node
    // that never fires from looping on.
    EXPECT_EQ(TicksUntilFired(300), 240);
    Tick();
    EXPECT_FALSE(node->IsRunning());
    node->Start();  // stopped once, no bit 1
    EXPECT_FALSE(node->IsRunning());
    // Indexed by type minus 5: type 5 gives 19, type 8 gives 18 and type 11 gives 16. The kinds do
    // not rise with the type, so they cannot be computed from it. Types 4 and 12, just outside the
    // range, give -1.
    const int kinds[] = {19, 20, 21, 18, 22, 23, 16};
    for (int type = 5; type <= 11; ++type) EXPECT_EQ(CameraNode::PlayerCameraKind(type), kinds[type - 5]);
    EXPECT_EQ(CameraNode::PlayerCameraKind(4), -1);
    EXPECT_EQ(CameraNode::PlayerCameraKind(12), -1);
}

TEST_F(PresentationNodesTest, ZoneSoundSleepsByDistanceAndRetriesWithoutAVoice) {
    Make(121, [](LeldWriter&, PropertyBlock& b, uint32_t) {
        // The eight bytes are two little-endian words, 2 and 9, which come back in the "sample 2
        // 9" line.
        b.Raw(0, "pAudio", {2, 0, 0, 0, 9, 0, 0, 0}).Float("pFadeDistance", 10.0f).Actor("pZone", 0);
    });
    auto* session = CreateService<WorldSession>(ServiceId::WorldSession);
    PresentationPlayer player;
    session->AttachPlayer(&player);
    Actor(0)->stage.useZoneDistance = true;
    Actor(0)->stage.zoneDistance = 70.0f;  // 60 beyond the fade distance
    node->Start();
    Tick(2);
    auto* zone = static_cast<ZoneSoundNode*>(node);
    // Update returns the ticks until its next call. At 70 with a fade distance of 10 the listener
    // is 60 too far away, and the answer is 60 + 1.
    EXPECT_EQ(zone->Update(), 61);
    // Inside the fade distance with no voice to be had: asks each update, no endless retry.
    Actor(0)->stage.zoneDistance = 5.0f;
    port->voicesLeft = 0;
    EXPECT_EQ(zone->Update(), 1);
    EXPECT_EQ(zone->Update(), 1);
    // Counts every request since Make, so two also means that none was made while the distance was
    // 70.
    EXPECT_EQ(stage.Count("sample 2 9"), 2);
    port->voicesLeft = 1;
    EXPECT_EQ(zone->Update(), 1);
    // At 5 of a fade distance of 10 the volume is half.
    EXPECT_EQ(port->voices.back()->volume, 0.5f);
    node->Stop();
    EXPECT_FALSE(port->voices.back()->live);
    // A distance that is no number tests again next tick, never sleeps for good.
    Actor(0)->stage.zoneDistance = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(zone->Update(), 1);
    // A fade distance that is no number keeps the default 0: 70 beyond it.
    Make(121, [](LeldWriter&, PropertyBlock& b, uint32_t) {
        b.Raw(0, "pAudio", {2, 0, 0, 0, 9, 0, 0, 0}).Float("pFadeDistance", std::numeric_limits<float>::quiet_NaN());
        b.Actor("pZone", 0);
    });
    Actor(0)->stage.useZoneDistance = true;
    Actor(0)->stage.zoneDistance = 70.0f;
    // With a fade distance of 0 all of the 70 counts as too far, which gives 70 + 1.
    EXPECT_EQ(static_cast<ZoneSoundNode*>(node)->Update(), 71);
    // The player is a local object, so the session lets go of it before either is destroyed.
    session->DetachPlayer();
    ServiceTable::Destroy(ServiceId::WorldSession);
}

TEST_F(PresentationNodesTest, AStartRefusedByTheFullQueueDoesNothing) {
    auto fillQueue = [] {
        auto* queue = ServiceTable::Get<ScriptSignalQueue>(ServiceId::ScriptSignalQueue);
        // Posts until the queue refuses, so the next Start finds no room whatever the queue's
        // capacity is.
        while (queue->Post(ScriptSignalQueue::kStart, nullptr)) {
        }
    };
    Make(124, [](LeldWriter&, PropertyBlock& b, uint32_t wires) {
        b.Wires("pWireCollection", wires).Float("pFadeToColourTime", 1.0f).Float("pDuration", 1.0f);
        b.Float("pFadeFromColourTime", 1.0f).Raw(0, "pColour", testkit::LeldBytes(16, 0));
    });
    fillQueue();
    node->Start();
    EXPECT_FALSE(node->IsRunning());
    EXPECT_TRUE(port->fades.empty());
    // One tick empties the queue, and the same node can then be started. The refused start must
    // not have marked it as done.
    Tick();
    node->Start();
    EXPECT_TRUE(node->IsRunning());
    EXPECT_EQ(port->fades.size(), 1u);

    Make(100, [](LeldWriter&, PropertyBlock& b, uint32_t wires) {
        b.Wires("pWireCollection", wires).Raw(0, "pDisableCivs", {1});
    });
    // Known counts make a refused start visible: slot 4 must still hold 5, with no port call and
    // no message either.
    for (int i = 0; i < 9; ++i) port->trafficCounts[i] = i + 1;
    Calls();
    listener.posted.clear();
    fillQueue();
    node->Start();
    EXPECT_FALSE(node->IsRunning());
    EXPECT_EQ(Calls(), Lines{});
    EXPECT_EQ(port->trafficCounts[4], 5);
    EXPECT_TRUE(listener.posted.empty());
    Tick();
    node->Start();
    EXPECT_TRUE(node->IsRunning());
    EXPECT_EQ(Calls().front(), "haltPlayer");
}

TEST_F(PresentationNodesTest, MusicTypesAndPlainText) {
    // Pairs of the stored type and the type the port must receive. 1 to 3 pass unchanged, while 4
    // and 0 both arrive as 0.
    const int types[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 0}, {0, 0}};
    for (const auto& t : types) {
        Make(118, [&](LeldWriter&, PropertyBlock& b, uint32_t) { b.Word("pMusicType", uint32_t(t[0])); });
        node->Start();
        EXPECT_EQ(Calls(), (Lines{"music " + std::to_string(t[1])}));
    }
    Make(2, [](LeldWriter& w, PropertyBlock& b, uint32_t) { b.Word("pText", uint32_t(w.Name("hello"))).Word("pFlags", 0); });
    node->Start();
    // The second start adds no line: with flags 0 the text is shown once.
    node->Start();
    EXPECT_EQ(Calls(), (Lines{"plainText hello"}));
}

}  // namespace
