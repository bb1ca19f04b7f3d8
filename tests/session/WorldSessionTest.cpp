/*
 * Runs a WorldSession among neighbours that write their calls to a shared log, and checks start,
 * tick and shut-down order, the chain of camera overrides, the player's attachment and the traffic
 * band. The fixture creates the session through the service table, and a test then attaches the
 * player or sets cameras before it reads the log. Cameras given to the session become its own, so
 * their end shows as a line with a tilde. Tests clear the log just before the step they measure,
 * which keeps set-up calls out of the comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cameras/CameraView.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/Factory.h"
#include "session/AiEntity.h"
#include "session/MissionEffects.h"
#include "session/TrackedObjectRegistry.h"
#include "session/WorldSession.h"
#include "session/kit/ViewKit.h"
#include "world/LevelSetup.h"

namespace {

using viewkit::KitPlayerHook;
using viewkit::LoggedCamera;

// The face calls of the log (the lines that name a neighbour's operation).
std::vector<std::string> SessionLines(const SessionLog& log) { return log.lines; }

// The neighbours are declared first because the player, and the cameras made later, keep a pointer
// to their log. The walker and the context likewise come before the player that the constructor
// points at them.
class WorldSessionTest : public testing::Test {
protected:
    WorldSessionTest() : look(ObjectId::LookControlScheme) {
        context.character = &walker;
        player.context = &context;
        player.subject = &walker;
    }
    // Runs before the members go, so the session can still reach its neighbours and the player
    // while it shuts down. A test that has already destroyed the session leaves an empty slot
    // here.
    ~WorldSessionTest() override { ServiceTable::Destroy(ServiceId::WorldSession); }

    // Creation and start are separate steps, and one test sets a flag between them. Returns null
    // when the service could not be created.
    WorldSession* Start() {
        auto* session = CreateService<WorldSession>(ServiceId::WorldSession);
        if (session) session->Start();
        return session;
    }
    // The raw pointer is meant to be passed straight to SetCameraLevel, which takes it over: the
    // session deletes a camera when it is replaced, removed, refused or left at the end.
    LoggedCamera* Camera(const char* name) { return new LoggedCamera(name, &n.log); }

    viewkit::SessionNeighbours n;
    LentCameraScheme look;
    KitCharacter walker{Vec4(4, 0, 6, 1)};
    KitControlContext context;
    KitPlayerHook player{&n.log};
};

TEST_F(WorldSessionTest, StartsTicksAndShutsDownItsNeighboursInOrder) {
    WorldSession* session = Start();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(SessionLines(n.log), (std::vector<std::string>{"EffectManager.start", "WorldRoot.start", "GameMode.start",
                                                       "AiDriverManager.setLimits 5 5",
                                                       "CharacterVoiceManager.start", "NodeTable.startNode 0",
                                                       "HudManager.start", "TrafficManager.start",
                                                       "PedPopulation.start"}));
    EXPECT_NE(ServiceTable::Get(ServiceId::TrackedObjectRegistry), nullptr);
    EXPECT_NE(ServiceTable::Get(ServiceId::MissionEffects), nullptr);

    // The player and a camera are attached before the log is cleared, so what follows is the work
    // of one tick. In it the player's control comes before the world root, and the camera is
    // updated last, once the world has moved.
    session->AttachPlayer(&player);
    session->SetCameraLevel(3, Camera("scripted"));
    n.log.Clear();
    session->Update();
    EXPECT_EQ(SessionLines(n.log), (std::vector<std::string>{"EffectManager.update", "GameMode.update", "player.UpdateControl",
                                                       "StreamFocusSet.update", "WorldRoot.update", "scripted.U"}));

    n.log.Clear();
    // Destroyed inside the test because the log is read afterwards. The session still owns the
    // scripted camera, whose end comes after those of the world root and the effect manager.
    ServiceTable::Destroy(ServiceId::WorldSession);
    EXPECT_EQ(SessionLines(n.log), (std::vector<std::string>{"NodeTable~" /* with the mission runtime */, "GameMode~", "HudManager.stop",
                                                       "StreamFocusSet.stop", "WorldRoot~", "EffectManager~",
                                                       "scripted~", "OverlayTaskList.stop"}));
    for (ServiceId id : {ServiceId::MissionRuntime, ServiceId::WorldRoot, ServiceId::MissionEffects,
                         ServiceId::EffectManager, ServiceId::TrackedObjectRegistry})
        EXPECT_EQ(ServiceTable::Get(id), nullptr) << static_cast<int>(id);
}

TEST_F(WorldSessionTest, WithoutOverridesTheChainShowsTheFixedIdentityCamera) {
    WorldSession* session = Start();
    CameraViewRecord record;
    record.Reset();
    // The record is filled with values the camera has to deal with: the position row must be
    // overwritten, while the three lens values are multiplied by its factors. The blur gives 0.7 x
    // 0.0 = 0 and the time scale 0.3 x 1.0 = 0.3.
    record.matrix.SetRow(3, Vec4(9, 9, 9, 1));
    record.motionBlur = 0.7f;
    record.timeScale = 0.3f;
    record.fieldOfView = 1.2f;
    session->GetViewCamera(0)->GetView(&record);
    EXPECT_EQ(viewkit::Parts(record.matrix.Row(3)), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(viewkit::Parts(record.matrix.Row(0)), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_FLOAT_EQ(record.motionBlur, 0.0f);
    // Lens factors 1.0, 0.0, 1.0: field of view and time scale as asked, no blur.
    EXPECT_FLOAT_EQ(record.timeScale, 0.3f);
    EXPECT_FLOAT_EQ(record.fieldOfView, 1.2f);
    // Positions run from 0 to 4, and the fixed camera behind them does not count as a set level.
    for (int position = 0; position < 5; ++position) EXPECT_FALSE(session->IsCameraLevelSet(position));
    EXPECT_TRUE(session->CanChangeCamera());
}

// A lower position wins. With 3 and 4 both set, 3 is in control and 4 waits; 2 is not in control
// because nothing is set there.
TEST_F(WorldSessionTest, TheLowestOverrideIsInControlAndRemovingItHandsBackUnrebuilt) {
    WorldSession* session = Start();
    LoggedCamera* inner = Camera("inner");
    session->SetCameraLevel(4, inner);
    session->SetCameraLevel(3, Camera("scripted"));
    EXPECT_TRUE(session->IsCameraLevelInControl(3));
    EXPECT_FALSE(session->IsCameraLevelInControl(4));
    EXPECT_FALSE(session->IsCameraLevelInControl(2));
    n.log.Clear();
    // Null removes the override and deletes its camera. That deletion is the whole log, so the
    // camera at position 4 takes over again without being rebuilt or called.
    session->SetCameraLevel(3, nullptr);
    EXPECT_EQ(SessionLines(n.log), std::vector<std::string>{"scripted~"});
    EXPECT_TRUE(session->IsCameraLevelInControl(4));
    // Index 3 here means position 4, since this getter counts one outward.
    EXPECT_EQ(session->GetCameraLevel(3)->Override(), inner);
}

// A message goes out when the answer to "is position 0 or 3 set?" changes, not at each call.
// Setting 3 twice posts once. Later 0 is set, then 3; clearing 0 posts nothing because 3 still
// holds the block, and clearing 3 releases it. Positions 1 and 4 have no say.
TEST_F(WorldSessionTest, CameraChangeMessagesFollowPositionsZeroAndThree) {
    struct Step {
        int position;
        bool set;
        std::vector<std::string> posted;  // new messages after the step
    };
    const Step steps[] = {
        {3, true, {"disablecamchange"}}, {3, true, {}},  {3, false, {"enablecamchange"}},
        {1, true, {}},                   {0, true, {"disablecamchange"}}, {3, true, {}},
        {0, false, {}},                  {3, false, {"enablecamchange"}}, {4, true, {}},
    };
    WorldSession* session = Start();
    for (const Step& step : steps) {
        // Cleared at each step, so a step is compared with its own messages alone.
        n.posted.lines.clear();
        session->SetCameraLevel(step.position, step.set ? Camera("c") : nullptr);
        EXPECT_EQ(n.posted.lines, step.posted) << "position " << step.position << (step.set ? " set" : " cleared");
    }
}

TEST_F(WorldSessionTest, CameraLevelsAreOneOutwardAndOutsideTheChainGiveNothing) {
    WorldSession* session = Start();
    LoggedCamera* thrill = Camera("thrill");
    session->SetCameraLevel(2, thrill);
    ASSERT_NE(session->GetCameraLevel(1), nullptr);
    EXPECT_EQ(session->GetCameraLevel(1)->Override(), thrill);
    EXPECT_EQ(session->GetCameraLevel(3), session->GetCameraLevel(3));
    // Index n answers for position n + 1, so -2 would be position -1 and 4 would be position 5,
    // both outside the chain.
    for (int index : {-2, 4, 5, 100}) EXPECT_EQ(session->GetCameraLevel(index), nullptr) << index;
    for (int position : {-1, 5, 9}) {
        EXPECT_FALSE(session->IsCameraLevelSet(position));
        EXPECT_FALSE(session->IsCameraLevelInControl(position));
        EXPECT_EQ(session->ForwardToCameraLevel(position, nullptr, 10), 0);
    }
    n.log.Clear();
    // A camera set at a position that does not exist is deleted at once. The session owns it from
    // the call on, and the caller has no pointer left with which to free it.
    session->SetCameraLevel(7, Camera("stray"));
    EXPECT_EQ(SessionLines(n.log), std::vector<std::string>{"stray~"});
}

TEST_F(WorldSessionTest, TheStartedSessionIsTheDirectorsWorldUntilItGoes) {
    EXPECT_EQ(GetDirectorWorld(), nullptr);
    WorldSession* session = Start();
    // The cast matters: the session is compared as its DirectorWorld base, whose address may
    // differ from that of the whole object.
    ASSERT_EQ(GetDirectorWorld(), static_cast<DirectorWorld*>(session));
    // The director's level 1 is the chain view at position 2.
    EXPECT_EQ(GetDirectorWorld()->GetCameraLevel(1), session->GetCameraLevel(1));
    ServiceTable::Destroy(ServiceId::WorldSession);
    EXPECT_EQ(GetDirectorWorld(), nullptr);
}

TEST_F(WorldSessionTest, PlayerFocusIsTheVehicleWhileSeatedElseTheSubject) {
    CameraScene scene;
    KitCameraModels models;
    KitCameraVehicle car(models.Add(7, KitCarPoints()), &scene, Vec4(10, 0, 10, 1));
    WorldSession* session = Start();
    EXPECT_EQ(session->GetPlayerFocus(0), nullptr);
    EXPECT_EQ(session->GetPlayer(0), nullptr);
    session->AttachPlayer(&player);
    // The index does not choose among players: 3 gives the one attached player, just as 0 does.
    EXPECT_EQ(session->GetPlayer(3), &player);
    EXPECT_EQ(session->GetLocalPlayer(0), &player);
    // Compared as AiPositionedObject pointers, the type the focus is handed out as, because a base
    // can lie at another address than the object itself.
    EXPECT_EQ(session->GetPlayerFocus(0), static_cast<AiPositionedObject*>(&walker));
    context.vehicle = &car;
    context.inVehicle = true;
    // Being seated moves the focus to the car, while the subject on the next line stays the
    // walker.
    EXPECT_EQ(session->GetPlayerFocus(0), static_cast<AiPositionedObject*>(&car));
    EXPECT_EQ(session->GetPlayerSubject(), static_cast<AiPositionedObject*>(&walker));
    // Besides testing the way back, this leaves no pointer to the car in the context. The car is
    // local to the test and is gone before the fixture destroys the session.
    context.vehicle = nullptr;
    context.inVehicle = false;
    EXPECT_EQ(session->GetPlayerFocus(0), static_cast<AiPositionedObject*>(&walker));
    // Attaching the player filled position 4, though no camera was set there by hand; detaching
    // empties it again further down.
    EXPECT_TRUE(session->IsCameraLevelSet(4));
    // The player's entity key, while the player is attached.
    struct WorldSessionKeyedEntity : AiEntity {
        void GetPosition(Vec4* out) override { *out = Vec4(0, 0, 0, 1); }
        void GetDirection(Vec4* out) override { *out = Vec4(0, 0, 1, 0); }
        float GetSpeed() override { return 0.0f; }
        void GetVehicle(VehicleEntityBase** out) override { *out = nullptr; }
        Character* GetCharacter() override { return nullptr; }
        uint32_t GetKey() override { return 41; }
        void GetPositionedObject(PositionedObject** out) override { *out = nullptr; }
    } entity;
    uint32_t key = 0;
    // An attached player is not enough: the key exists once an entity has been named.
    EXPECT_FALSE(session->GetPlayerKey(&key));
    session->SetPlayerEntity(&entity);
    ASSERT_TRUE(session->GetPlayerKey(&key));
    EXPECT_EQ(key, 41u);
    // Detaching drops the entity, the camera at position 4 and the player together, and tells the
    // streaming focus once.
    session->DetachPlayer();
    EXPECT_FALSE(session->GetPlayerKey(&key));
    session->SetPlayerEntity(&entity);  // nobody to name: ignored
    EXPECT_EQ(session->GetPlayerEntity(), nullptr);
    EXPECT_FALSE(session->IsCameraLevelSet(4));
    EXPECT_EQ(session->GetPlayer(0), nullptr);
    EXPECT_EQ(n.log.Count("StreamFocusSet.setPlayer null"), 1);
}

// The player's control as the mission's player character owns it: the mission runtime takes
// it with him as the session goes. Each listener let go is logged.
class WorldSessionMissionControl : public KitControlContext {
public:
    explicit WorldSessionMissionControl(SessionLog* log) : log_(log) {}
    // The base removes the listener before the line is logged, so the line means the letting go
    // has been done.
    void RemoveListener(ControlEventListener* listener) override {
        KitControlContext::RemoveListener(listener);
        log_->Add("control.RemoveListener");
    }

private:
    SessionLog* log_;
};

TEST_F(WorldSessionTest, ThePlayersCameraLetsGoOfHisControlBeforeTheMissionRuntimeGoes) {
    // Local to the test, so it ends before the fixture's destructor runs. The session is therefore
    // destroyed in the test body, while this object can still take the RemoveListener call.
    WorldSessionMissionControl control(&n.log);
    control.character = &walker;
    player.context = &control;
    WorldSession* session = Start();
    ASSERT_NE(session, nullptr);
    session->AttachPlayer(&player);
    // Without a listener there would be nothing to let go of, and the order check below would be
    // empty.
    ASSERT_FALSE(control.listeners.empty()) << "the player's camera listens to his control";
    n.log.Clear();
    ServiceTable::Destroy(ServiceId::WorldSession);
    const std::vector<std::string>& lines = n.log.lines;
    // Looks for two lines and compares their places, so other lines may come before, between or
    // after them. Both are first checked against the end, because a missing line would otherwise
    // give a meaningless distance.
    const auto letGo = std::find(lines.begin(), lines.end(), "control.RemoveListener");
    const auto mission = std::find(lines.begin(), lines.end(), "NodeTable~");
    ASSERT_NE(letGo, lines.end());
    ASSERT_NE(mission, lines.end());
    EXPECT_LT(letGo - lines.begin(), mission - lines.begin());
    EXPECT_TRUE(control.listeners.empty());
}

TEST_F(WorldSessionTest, TrafficBandStartsAtTheInnerRadiusTwice) {
    // Made before Start so that the session finds the radii when its band is set up.
    auto* setup = CreateService<LevelSetup>(ServiceId::LevelSetup);
    ASSERT_NE(setup, nullptr);
    setup->Settings().trafficInner = 42.5f;
    setup->Settings().trafficOuter = 50.0f;
    WorldSession* session = Start();
    // Neither -1 is a plausible radius, so both values must have been written. Both come out as
    // 42.5, the inner radius; the outer 50 is not used until a band is set.
    float band[2] = {-1, -1};
    EXPECT_EQ(session->GetTrafficBand(band), band);
    EXPECT_FLOAT_EQ(band[0], 42.5f);
    EXPECT_FLOAT_EQ(band[1], 42.5f);
    session->SetTrafficBand(60.0f, 68.0f);
    session->GetTrafficBand(band);
    EXPECT_FLOAT_EQ(band[0], 60.0f);
    EXPECT_FLOAT_EQ(band[1], 68.0f);
    // Setting the band is passed on to the traffic manager, exactly once, with 0 as its first
    // argument.
    EXPECT_EQ(n.log.Count("TrafficManager.setBand 0 60 68"), 1);
    ServiceTable::Destroy(ServiceId::WorldSession);
    ServiceTable::Destroy(ServiceId::LevelSetup);
}

TEST_F(WorldSessionTest, TheSessionFlagIsClearedByStart) {
    auto* session = CreateService<WorldSession>(ServiceId::WorldSession);
    // Set between creation and Start, so the 0 that follows is Start's doing and not just the
    // initial value. Set again afterwards, the flag keeps its 1.
    session->SetSessionFlag(1);
    session->Start();
    EXPECT_EQ(session->GetSessionFlag(), 0);
    session->SetSessionFlag(1);
    EXPECT_EQ(session->GetSessionFlag(), 1);
    EXPECT_EQ(session->IsAvailable(), 1);
}

}  // namespace
