/*
 * Checks the ports through which cameras and world code see the session: the player's position and
 * body, the level's answers, the audio listener and the overlay task list's face. The port objects
 * hold no session of their own; they look up the live service on each call, so the tests create
 * and destroy services around one port and watch its answers change. Where a service is absent, a
 * port must give a default or do nothing.
 */
#include <gtest/gtest.h>

#include "app/GameBootstrap.h"
#include "app/SessionViewPorts.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/Factory.h"
#include "core/kit/BorrowedServices.h"
#include "frontend/OverlayTaskList.h"
#include "session/SessionFaces.h"
#include "session/WorldSession.h"
#include "session/kit/ViewKit.h"
#include "world/GameplayPorts.h"

namespace {

RootObject* ViewPortsNoRoot() { return nullptr; }

TEST(SessionViewPorts, TheBootstrapInstallsThePlayerListenerLevelAndOverlayFaceForTheRun) {
    BorrowedServices services;
    services.Borrow(ServiceId::LoadingState, ViewPortsNoRoot);
    GameplayPorts::Install(GameplayPorts());
    // Cleared beforehand, so a listener found after Start must be the bootstrap's.
    SetCameraAudioListener(nullptr);
    {
        GameBootstrap bootstrap;
        bootstrap.Start();
        EXPECT_NE(GameplayPorts::Installed().player, nullptr);
        EXPECT_NE(GetCameraAudioListener(), nullptr);
        EXPECT_NE(LevelFaces<SessionServiceFace>::Get(ServiceId::OverlayTaskList), nullptr);
        bootstrap.Stop();
        EXPECT_EQ(GameplayPorts::Installed().player, nullptr);
        EXPECT_EQ(GetCameraAudioListener(), nullptr);
        EXPECT_EQ(LevelFaces<SessionServiceFace>::Get(ServiceId::OverlayTaskList), nullptr);
        // Leaves the bootstrap running at the end of the block, so the checks below cover its
        // destructor.
        bootstrap.Start();
    }
    EXPECT_EQ(GameplayPorts::Installed().player, nullptr) << "not left dangling past the bootstrap";
    EXPECT_EQ(GetCameraAudioListener(), nullptr);
}

TEST(SessionViewPorts, ThePlayerPortFollowsTheLiveSessionsPlayer) {
    SessionLog log;
    CameraScene scene;
    KitCameraModels models;
    KitCameraVehicle car(models.Add(7, KitCarPoints()), &scene, Vec4(10, 0, 10, 1));
    KitControlContext context;
    viewkit::KitPlayerHook player(&log);
    player.context = &context;
    player.position = Vec4(1, 2, 3, 1);
    SessionPlayerPort port;
    Vec4 at(0, 0, 0, 0);
    // The same port is asked in three stages: without a session, with a session but no player, and
    // with both. Only the last gives a position.
    EXPECT_FALSE(port.PlayerPosition(&at)) << "no session";
    EXPECT_EQ(port.PlayerBody(), nullptr);
    auto* session = CreateService<WorldSession>(ServiceId::WorldSession);
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(port.PlayerPosition(&at)) << "no player";
    session->AttachPlayer(&player);
    ASSERT_TRUE(port.PlayerPosition(&at));
    EXPECT_EQ(viewkit::Parts(at), (std::vector<float>{1, 2, 3, 1}));
    EXPECT_EQ(port.PlayerBody(), nullptr) << "on foot";
    // The body is that of the vehicle in the player's control context, so setting this pointer is
    // all it takes to change the answer from null.
    context.vehicle = &car;
    EXPECT_EQ(port.PlayerBody(), car.Body());
    context.vehicle = nullptr;
    // The player is a local object, so it is detached before the session is destroyed.
    session->DetachPlayer();
    ServiceTable::Destroy(ServiceId::WorldSession);
}

TEST(SessionViewPorts, TheOverlayFaceDrawsFlashesAndReleasesTheTaskList) {
    // Installed directly, without a bootstrap, so this test must also call Uninstall to take the
    // face out again.
    SessionViewPorts ports;
    ports.Install();
    auto* list = CreateService<OverlayTaskList>(ServiceId::OverlayTaskList);
    ASSERT_NE(list, nullptr);
    list->Init();
    const SessionServiceFace* face = LevelFaces<SessionServiceFace>::Get(ServiceId::OverlayTaskList);
    ASSERT_NE(face, nullptr);
    const float white[4] = {1, 1, 1, 1};
    // With the fourth argument true, flashes pile up, one task each; with false, as below, the
    // earlier ones are released first.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(face->flash(list, white, 0.5f, true, true));
    EXPECT_EQ(list->TaskCount(), 3);
    EXPECT_TRUE(face->flash(list, white, 0.5f, false, true)) << "the cut flash releases the others first";
    EXPECT_EQ(list->TaskCount(), 1);
    // One task is left from the cut flash, so three more make four and the next request is
    // refused.
    for (int i = 0; i < 3; ++i) face->flash(list, white, 0.5f, true, true);
    EXPECT_FALSE(face->flash(list, white, 0.5f, true, true)) << "four blocks in use";
    face->stop(list);
    EXPECT_EQ(list->TaskCount(), 0);
    ServiceTable::Destroy(ServiceId::OverlayTaskList);
    ports.Uninstall();
    EXPECT_EQ(LevelFaces<SessionServiceFace>::Get(ServiceId::OverlayTaskList), nullptr);
}

TEST(SessionViewPorts, WithoutLevelServicesTheCamerasSeeAnEmptyLevel) {
    CameraLevelPort level;
    EXPECT_FLOAT_EQ(level.WaterHeight(), kDefaultWaterHeight);
    EXPECT_EQ(level.MissionNumber(), 0);
    EXPECT_FALSE(level.IsPointEnclosed(Vec4(0, 0, 0, 1)));
    EXPECT_FLOAT_EQ(level.GroundHeight(Vec4(0, 0, 0, 1)), kNoGroundHeight);
    AudioRootListenerPort audio;
    // Neither call has a result to check; the test passes if both return without an audio root.
    audio.SetListener(Mat44::Identity(), Vec4(0, 0, 0, 0));
    audio.ForceListenerUpdate();
}

}  // namespace
