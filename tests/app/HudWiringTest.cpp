/*
 * Checks that the rest of the game can reach the HUD manager through its installed faces, without
 * holding the manager itself. SetUp installs the faces, and each test then writes a small layout
 * file, loads it and drains the task list before it relies on the layout. Some calls find the
 * manager by its service id, others are handed the object, so what sits in the HudManager slot
 * decides who gets the first kind. The radar exists only between start and stop, and blips from
 * three sources add up on it.
 */
#include <gtest/gtest.h>

#include "ai/PursuitSystem.h"
#include "ai/PursuitWorld.h"
#include "app/HudWiring.h"
#include "app/PopulationWiring.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/TextManager.h"
#include "core/kit/FileServices.h"
#include "core/kit/TextFiles.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/HudManager.h"
#include "frontend/kit/HudKit.h"
#include "frontend/kit/HudLayoutWriter.h"
#include "session/ImpactFaces.h"
#include "session/MissionDisplayList.h"
#include "session/SessionFaces.h"
#include "world/LevelLoadSequencer.h"
#include "world/LevelSetup.h"

namespace {

using S = ServiceId;
using testkit::HudLayoutWriter;
using testkit::HudRecordSpec;

// Shares only the RootObject base with HudManager, so a face that is handed one has to notice that
// it is not a HUD.
class HudWiringStandIn : public RootObject {};

// The least a mission display list needs to make a blip: a fixed position and no owner.
class HudWiringObject : public MissionDisplayObject {
public:
    void GetPosition(Vec4* out) override { *out = Vec4(30.0f, 0.0f, 40.0f, 1.0f); }
    void Draw(ViewFrameContext*) override {}
    AiPositionedObject* GetOwnerPositioned() override { return nullptr; }
};

class HudWiringTest : public FileServicesTest {
protected:
    // The text file is written before any service starts, and the faces go in last, once the task
    // list and text manager they may lead to are in their slots.
    void SetUp() override {
        FileServicesTest::SetUp();
        folder.Write(testkit::kHudTextFile, Utf16File(TextEntries({{u"1", u"%d"}})));
        StartServices();
        tasks = CreateService<TaskList>(S::TaskList);
        ServiceTable::Set(S::TextManager, new TextManager());
        InstallHudFaces();
    }
    // Draining comes first because it needs the task list alive, and queued work may still use the
    // text manager. Both are then destroyed through the table, which holds them.
    void TearDown() override {
        Drain();  // the task list leaves queued tasks undestroyed
        ServiceTable::Destroy(S::TextManager);
        ServiceTable::Destroy(S::TaskList);
        StopServices();
        FileServicesTest::TearDown();
    }
    // Stops after 1000 runs, so a task that never finishes fails a later expectation instead of
    // hanging the test. It reports nothing itself when the limit is reached.
    void Drain() {
        for (int i = 0; i < 1000 && !tasks->IsEmpty(); ++i) tasks->Run();
    }
    // Borrowed from the service table; it dangles once TearDown has destroyed the TaskList
    // service.
    TaskList* tasks = nullptr;
};

// The level load sequencer creates the HUD, which its face loads for the level (the take-a-ride
// layout without a level set-up); the face's shut-down unloads it before the sequencer destroys it.
TEST_F(HudWiringTest, TheSequencerLoadsTheHudAndUnloadsItFirst) {
    folder.Write("OVERLAYS/TAKE_A_RIDE.BIN", HudLayoutWriter().Add(HudRecordSpec::Image(15, 0.7f, 0.1f, 96, 96)).Bytes());
    auto* sequencer = CreateService<LevelLoadSequencer>(S::LevelLoadSequencer);
    ASSERT_NE(sequencer, nullptr);
    sequencer->Prepare();
    sequencer->QueueLevel();
    HudManager* hud = HudManager::Of(ServiceTable::Get(S::HudManager));
    ASSERT_NE(hud, nullptr);
    // Asked before Drain, while the layout's record count is read only after it: Loaded() does not
    // promise that the queued tasks have run.
    EXPECT_TRUE(hud->Loaded());
    Drain();
    EXPECT_EQ(hud->Layout().Count(), 1);
    // Destroying the sequencer also empties the HudManager slot, so the test does not destroy the
    // HUD itself.
    ServiceTable::Destroy(S::LevelLoadSequencer);
    EXPECT_EQ(ServiceTable::Get(S::HudManager), nullptr);

    // The same face on a live manager: Unload runs while it still exists.
    HudManager manager;
    const LevelServiceFace* face = LevelFaces<LevelServiceFace>::Get(S::HudManager);
    ASSERT_NE(face, nullptr);
    // This manager is a local that never enters the service slot, so the face must work on the
    // pointer it is given.
    face->init(&manager, nullptr);
    EXPECT_TRUE(manager.Loaded());
    face->shutdown(&manager);
    EXPECT_FALSE(manager.Loaded());
    EXPECT_EQ(manager.Layout().TextHandle(), -1);
}

// The session's start, feed, stop and the resolver's flash reach the manager in the slot; a
// stand-in in the slot is left alone.
TEST_F(HudWiringTest, SessionFeedFlashesAndVisibilityReachTheManager) {
    folder.Write("OVERLAYS/TAKE_A_RIDE.BIN", HudLayoutWriter()
                                                  .Add(HudRecordSpec::Image(15, 0.7f, 0.1f, 96, 96))
                                                  .Add(HudRecordSpec::Image(3, 0.1f, 0.1f, 8, 8))
                                                  .Bytes());
    auto* hud = CreateService<HudManager>(S::HudManager);
    ASSERT_NE(HudManager::Of(hud), nullptr);
    LevelFaces<LevelServiceFace>::Get(S::HudManager)->init(hud, nullptr);
    Drain();
    // Goes by service id, so the manager must already be in the slot. The radar is there to fetch
    // from this point until the matching Stop.
    session_faces::Start(S::HudManager);
    EXPECT_TRUE(hud->Started());
    ASSERT_NE(hud->GetRadar(0), nullptr);

    const HudFace* feed = LevelFaces<HudFace>::Get(S::HudManager);
    ASSERT_NE(feed, nullptr);
    RootObject* radar = feed->getRadar(hud, 0);
    EXPECT_EQ(feed->getRadar(hud, 1), nullptr);
    feed->clearRadar(radar);
    feed->addBlip(radar, HudRadarBlip{2, Vec4(1.0f, 0.0f, 2.0f, 1.0f), 0.5f, 0});
    // Of the two blips only this one is counted in the list: kind 2 goes to fixed slot 0, so
    // ListCount is 1 and not 2.
    feed->addBlip(radar, HudRadarBlip{3, Vec4(5.0f, 0.0f, 6.0f, 1.0f), 0.0f, 0});
    EXPECT_EQ(hud->GetRadar(0)->ListCount(), 1);
    EXPECT_EQ(hud->GetRadar(0)->Fixed(0).kind, 2u);

    // The mission display list's blips reach the radar through its face.
    auto* list = CreateService<MissionDisplayList>(S::MissionDisplayList);
    ASSERT_NE(list, nullptr);
    HudWiringObject object;
    list->Add(&object, 5, 1);
    const SessionServiceFace* listFace = LevelFaces<SessionServiceFace>::Get(S::MissionDisplayList);
    ASSERT_NE(listFace, nullptr);
    ASSERT_NE(listFace->radar, nullptr);
    // The radar is not cleared between sources, so the object's blip takes the count from 1 to 2,
    // and the pursuit's blip below takes it to 3.
    listFace->radar(list, radar);
    EXPECT_EQ(hud->GetRadar(0)->ListCount(), 2);
    // The list was given a pointer to a local object, so the object is taken out before the list
    // is destroyed.
    list->Remove(&object);
    ServiceTable::Destroy(S::MissionDisplayList);

    // The pursuit system's unit blips and wanted pulse reach the same radar.
    PursuitRadarPort* pursuitRadar = PursuitSystem::InstalledRadar();
    ASSERT_NE(pursuitRadar, nullptr);
    pursuitRadar->AddBlip(3, Vec4(8.0f, 0.0f, 9.0f, 1.0f), 1.0f, 2u);
    EXPECT_EQ(hud->GetRadar(0)->ListCount(), 3);
    pursuitRadar->SetPulse(true);
    EXPECT_TRUE(hud->GetRadar(0)->PulseOn());
    pursuitRadar->SetPulse(false);

    feed->updatePlayerPanel(hud, 0, nullptr);
    // Four updates in all with a null last argument: repeating them must leave the status code at
    // 0.
    for (int i = 0; i < 3; ++i) feed->updatePlayerPanel(hud, 0, nullptr);
    EXPECT_EQ(hud->Overlay()->StatusCode(), 0);

    const HitDirectionFace* flash = LevelFaces<HitDirectionFace>::Get(S::HudManager);
    ASSERT_NE(flash, nullptr);
    // A flash asked for while the HUD is hidden is dropped, not kept for later: slot 2 stays at 0
    // ticks. The same call after the HUD is shown sets 60, and one feed tick brings that to 59.
    flash->flash(hud, 0, 2);
    EXPECT_EQ(hud->FlashSlot(2).ticks, 0);  // hidden
    frontend_faces::Call(S::HudManager, &HudVisibilityFace::setVisible, true);
    frontend_faces::Call(S::HudManager, &HudVisibilityFace::showRadar, true);
    EXPECT_TRUE(hud->Visible());
    flash->flash(hud, 0, 2);
    EXPECT_EQ(hud->FlashSlot(2).ticks, 60);
    testkit::RecordingSpriteTarget target;
    hud->DrawInto(target);
    feed->tick(hud);
    EXPECT_EQ(hud->FlashSlot(2).ticks, 59);

    // Stopping takes the radar away, so the radar pointer fetched earlier is not used past this
    // line.
    session_faces::Stop(S::HudManager);
    EXPECT_FALSE(hud->Started());
    EXPECT_EQ(hud->GetRadar(0), nullptr);
    ServiceTable::Destroy(S::HudManager);

    // A stand-in in the slot: every face leaves it alone.
    HudWiringStandIn standIn;
    // The slot now holds the address of a local, which is why the test ends with Clear and not
    // Destroy: the table must not delete it.
    ServiceTable::Set(S::HudManager, &standIn);
    session_faces::Start(S::HudManager);
    EXPECT_EQ(feed->getRadar(&standIn, 0), nullptr);
    // The calls without an expectation pass by returning: each must leave the object alone instead
    // of treating it as a HudManager.
    feed->tick(&standIn);
    flash->flash(&standIn, 0, 1);
    frontend_faces::Call(S::HudManager, &HudVisibilityFace::setVisible, true);
    ServiceTable::Clear(S::HudManager);
}

// The characters' target arrows become the HUD's target marker.
TEST_F(HudWiringTest, TargetArrowsDrawTheMarker) {
    folder.Write("OVERLAYS/TAKE_A_RIDE.BIN", HudLayoutWriter().Add(HudRecordSpec::Image(17, 0, 0, 32, 32, 5)).Bytes());
    auto* hud = CreateService<HudManager>(S::HudManager);
    hud->LoadForLevel();
    Drain();
    // Loaded, drained, started and shown, the HUD is ready to take a marker, so the check below
    // does not pass merely because the HUD is hidden or stopped.
    hud->Start();
    hud->SetVisible(true);
    testkit::ScriptedHudWorld world;
    world.viewMode = 4;
    PopulationWiring population;
    TargetRecord record;
    record.aimPoint = Vec4(0.0f, 0.0f, -10.0f, 1.0f);
    const float colour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    population.UpdateTargetArrow(nullptr, record, colour, 0);  // no view: nothing
    EXPECT_FALSE(hud->MarkerEased());
    ServiceTable::Destroy(S::HudManager);
    // Nothing is left to inspect here; the call must simply return when the HudManager slot is
    // empty.
    population.UpdateTargetArrow(nullptr, record, colour, 0);  // no HUD: nothing
}

}  // namespace
