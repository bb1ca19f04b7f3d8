/*
 * Checks that the session's wiring connects world code to session services: contacts to listeners,
 * faces to the audio root, model rotation to the level set-up, and mission entities to the actor
 * table. Each test puts a service in its slot, or leaves the slot empty, and compares the answers
 * on both sides of that change. Slots, ports and faces are shared by the whole process, so what a
 * test sets it also clears or restores.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/GameBootstrap.h"
#include "app/SessionFaces.h"
#include "app/VehicleModelServices.h"
#include "session/WorldRoot.h"
#include "audio/AudioRoot.h"
#include "core/Factory.h"
#include "core/kit/BorrowedServices.h"
#include "frontend/OverlayTaskList.h"
#include "physics/PhysContact.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "session/ContactListenerSet.h"
#include "script/MissionSections.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionVehicle.h"
#include "world/ContactDispatch.h"
#include "world/GameplayPorts.h"
#include "world/LevelServiceFaces.h"
#include "world/LevelSetup.h"

namespace {
using S = ServiceId;

RootObject* WiringNoRoot() { return nullptr; }

TEST(SessionWiring, TheBootstrapInstallsTheSessionsPortsAndFacesForTheRun) {
    BorrowedServices services;
    services.Borrow(S::LoadingState, WiringNoRoot);
    GameplayPorts::Install(GameplayPorts());
    // Reads the live state anew at each call, so one lambda serves before and after Stop.
    // Comparing whole vectors shows by position which of the five pieces is missing or left over.
    auto installed = [] {
        return std::vector<bool>{GameplayPorts::Installed().pairListeners != nullptr,
                                 LevelFaces<AudioRootFace>::Get(S::AudioRoot) != nullptr,
                                 LevelFaces<VoiceBanksFace>::Get(S::LevelSoundManager143) != nullptr,
                                 VehicleModelServices::Installed().bank != nullptr,
                                 VehicleModelServices::Installed().host != nullptr};
    };
    const std::vector<bool> all(5, true), none(5, false);
    {
        GameBootstrap bootstrap;
        bootstrap.Start();
        EXPECT_EQ(installed(), all);
        bootstrap.Stop();
        EXPECT_EQ(installed(), none);
        // Ends the block with a running bootstrap, so the last check covers the destructor.
        bootstrap.Start();
    }
    EXPECT_EQ(installed(), none) << "not left dangling past the bootstrap";
}

// Watches one body and keeps the events it receives, so a test can check both their number and
// their content.
class NotedListener : public PairContactListener {
public:
    explicit NotedListener(PhysBody* watched) : watched_(watched) {}
    PhysBody* GetWatchedObject() override { return watched_; }
    void OnContact(ContactEvent event) override { events.push_back(event); }
    std::vector<ContactEvent> events;

private:
    PhysBody* watched_;
};

// The world's contact dispatch, the pair port and the game mode's listener set together.
TEST(SessionWiring, AContactReachesTheListenerOfEitherBody) {
    KitWorld physics;
    KitShapes shapes;
    PhysBody* bodies[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Vec4 at(10.0f * i, 0, 0, 0);
        const Quat q = Quat::Identity();
        ASSERT_EQ(PhysWorld::CreateBody(physics.world, shapes.Get(0), &at, &q, &bodies[i]), 2);
    }
    const GameplayPorts saved = GameplayPorts::Installed();
    ContactListenerPort port;
    GameplayPorts ports;
    ports.pairListeners = &port;
    GameplayPorts::Install(ports);
    PhysContactFrame frame{};
    const Vec4 n(0, 0, 1, 0);
    PhysContactFrame::MakeBasis(&n, &frame);
    // The components 3 and 4 give a length of 5, which is the speed expected in the event.
    Vec4 impact(0.0f, 3.0f, 4.0f, 0.0f);
    HandlePhysicsContact(bodies[0], bodies[1], &frame, &impact);  // no set in slot 123: nothing

    ContactListenerSet set;
    // Watches the second body of the pair, so the event must name the first, bodies[0], as the
    // other one.
    NotedListener listener(bodies[1]);
    set.AddListener(&listener);
    ServiceTable::Set(S::ContactListenerSet, &set);
    HandlePhysicsContact(bodies[0], bodies[1], &frame, &impact);
    // Slot and ports are reset before the checks, because a failing ASSERT leaves the test at once
    // and the set and port are locals.
    ServiceTable::Clear(S::ContactListenerSet);
    GameplayPorts::Install(saved);
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].other, bodies[0]);
    EXPECT_FLOAT_EQ(listener.events[0].speed, 5.0f);
    EXPECT_EQ(listener.events[0].extra, 0);
}

TEST(SessionWiring, TheAudioRootFaceWaitsForItsStart) {
    // Installs the faces alone, without a bootstrap, and so needs the matching Uninstall below.
    SessionFaces::Install();
    // The audio root ignores both calls until it has run its start.
    AudioRoot audio;
    const AudioRootFace* audioFace = LevelFaces<AudioRootFace>::Get(S::AudioRoot);
    ASSERT_NE(audioFace, nullptr);
    // These calls return nothing to compare; the test only requires that they come back on an
    // audio root that has not been started.
    audioFace->update(&audio);
    audioFace->setListener(&audio, Mat44::Identity(), Vec4());
    SessionFaces::Uninstall();
    EXPECT_EQ(LevelFaces<AudioRootFace>::Get(S::AudioRoot), nullptr);
}

// Fixes just the two answers the test needs; the other answers come from LevelSetup itself.
class LevelOfMission : public LevelSetup {
public:
    int32_t MissionNumber() override { return 24; }
    int32_t RotatingModelCount() override { return 6; }
};

TEST(SessionWiring, TheRotationHostAsksTheLevelSetUpAndTheWorldRoot) {
    LevelRotationHost host;
    EXPECT_EQ(host.RotatingModelCount(), 0);  // no level set-up: the defaults
    EXPECT_FALSE(host.IsMission24Or180());
    LevelOfMission level;
    ServiceTable::Set(S::LevelSetup, &level);
    EXPECT_EQ(host.RotatingModelCount(), 6);
    // Compared with the level's own answer, not a constant, so the check is that the host passes
    // it on unchanged.
    EXPECT_EQ(host.IsMission24Or180(), level.IsMission24Or180());
    EXPECT_EQ(host.MissionModelCount(), level.MissionModelCount());
    // A level set-up in its slot is not enough for the world to count as running.
    EXPECT_FALSE(host.WorldRunning());
    ServiceTable::Clear(S::LevelSetup);
    // The bank port follows the bank's slot: without one, every request is refused.
    SlotModelBankPort bank;
    // Starts false, so the true expected below must have been written by Load.
    bool noRequest = false;
    bank.Load(2, &noRequest);
    EXPECT_TRUE(noRequest);
    EXPECT_FALSE(bank.IsLoaded(2));
    EXPECT_EQ(bank.ContainerOf(2), -1);
}

}  // namespace

TEST(SessionWiring, MissionEntitiesFindActorsThroughTheRunsActorTable) {
    auto* table = CreateService<ActorTable>(ServiceId::ActorTable);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(FindActorById(7, 3), nullptr);
    MissionEntityTemplate* actor = MissionEntityTemplate::CreateActor(3);
    ASSERT_NE(actor, nullptr);
    // The 64-bit id holds 3 in its upper half and 7 in its lower: 3 shifted by 32 is 12884901888,
    // and with 7 it is 12884901895. The lookup takes the lower half first, as (7, 3). The cast
    // must come before the shift, as shifting a 32-bit int by 32 is undefined.
    actor->Load(nullptr, 0, (int64_t(3) << 32) | 7);
    table->Append(actor);
    EXPECT_EQ(FindActorById(7, 3), actor);
    ServiceTable::Destroy(ServiceId::ActorTable);
    // With the table destroyed the lookup must return null again, not the actor found a moment
    // ago.
    EXPECT_EQ(FindActorById(7, 3), nullptr);
}
