// Mission 1 of the test city played from the keys while the player's car goes out of play under
// him, by the mission's own despawn (the way an entity group takes its vehicles out) or straight
// through the vehicle manager: whoever held the car lets go of it, and the game plays on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cameras/CameraView.h"
#include "cameras/PlayerControlHook.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "frontend/kit/VehicleHolders.h"
#include "script/kit/LevelPlayerMission.h"
#include "session/MissionVehicle.h"
#include "session/WorldSession.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"

namespace {

// The player on foot, and how far the view's eye is from him.
bool PlayerOnFoot(float* eyeGap) {
    PlayerControlHook* player = WorldSession::LivePlayer();
    CameraControlContext* context = player ? player->GetControlContext() : nullptr;
    WorldSession* session = WorldSession::Live();
    CameraView* view = session ? session->GetViewCamera(0) : nullptr;
    AiPositionedObject* subject = player ? player->GetSubject() : nullptr;
    if (!context || context->GetVehicle() || !view || !subject) return false;
    Mat44 m;
    view->GetMatrix(&m);
    Vec4 at;
    subject->GetPosition(&at);
    const Vec4 eye = m.Row(3);
    *eyeGap = std::hypot(eye.x - at.x, eye.z - at.z);
    return std::isfinite(*eyeGap);
}

class VehicleRemovalEndToEndTest : public GameDataTest {};

enum class Path { Despawn, Manager };
enum class Stage { GettingIn, Driving, AfterLeaving };

// Each removal, at each stage: the game ticks on (and quits to the front end), nothing holds the
// car, and 200 ticks later the player stands on foot with the view's eye by him.
TEST_F(VehicleRemovalEndToEndTest, ThePlayersCarGoingOutOfPlayLeavesNothingHoldingItAndTheCameraOnHim) {
    struct Case {
        Path path;
        Stage stage;
        const char* name;
    };
    const Case cases[] = {
        {Path::Despawn, Stage::GettingIn, "despawned 40 ticks after the enter key"},
        {Path::Despawn, Stage::Driving, "despawned while driven"},
        {Path::Despawn, Stage::AfterLeaving, "despawned 60 ticks after he left it"},
        {Path::Manager, Stage::GettingIn, "removed by the manager 40 ticks after the enter key"},
        {Path::Manager, Stage::Driving, "removed by the manager while driven"},
        {Path::Manager, Stage::AfterLeaving, "removed by the manager 60 ticks after he left it"},
    };
    constexpr int kWatchTicks = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::MissionOnePlan plan;
        plan.folder = &folder;
        plan.driveTicks = 120;
        plan.onFootTicks = 300;
        int stageTicks = -1, afterRemoval = -1;
        bool driveEnded = false;
        std::string held = "not removed";
        float eyeGap = -1.0f;
        bool onFoot = false, missionLetGo = false;
        auto remove = [&] {
            MissionVehicleBase* entity = testkit::LevelMissionActorVehicle(uint32_t(testkit::MissionOneActors::kCar));
            VehicleEntityBase* car = entity ? entity->GetVehicle() : nullptr;
            if (!car) return;
            if (c.path == Path::Despawn) {
                entity->ReleaseOrder();
            } else if (auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager)) {
                VehicleEntityBase* going = car;
                manager->RemoveVehicle(&going);
            }
            held = testkit::HoldersOf(car);
            missionLetGo = entity->GetVehicle() == nullptr;
            afterRemoval = 0;
        };
        plan.afterTick = [&](int n) {
            if (c.stage == Stage::Driving && n == 60 && afterRemoval < 0) remove();
        };
        plan.driveEnded = [&] { driveEnded = true; };
        plan.everyTick = [&] {
            if (afterRemoval >= 0) {
                if (++afterRemoval == kWatchTicks) onFoot = PlayerOnFoot(&eyeGap);
                return;
            }
            PlayerControlHook* player = WorldSession::LivePlayer();
            CameraControlContext* context = player ? player->GetControlContext() : nullptr;
            if (!context) return;
            const bool inCar = context->GetVehicle() != nullptr;
            if (c.stage == Stage::GettingIn && (stageTicks >= 0 || inCar) && ++stageTicks == 40) remove();
            if (c.stage == Stage::AfterLeaving && driveEnded && !inCar && ++stageTicks == 60) remove();
        };
        const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
        for (const std::string& fault : run.faults)
            if (fault != "the player did not get into the car") ADD_FAILURE() << fault;
        EXPECT_EQ(held, "");
        EXPECT_TRUE(missionLetGo);
        EXPECT_GE(afterRemoval, kWatchTicks) << "the game ticked on";
        EXPECT_TRUE(onFoot);
        EXPECT_LT(eyeGap, 20.0f) << "the view is on the player";
        EXPECT_TRUE(run.backAtFrontEnd);
        for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
    }
}

}  // namespace
