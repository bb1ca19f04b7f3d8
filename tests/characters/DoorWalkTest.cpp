// The walk to a car's door: only the behaviour manager's waypoint walk brings a character there,
// so one that no personality walks is never moved to the door and waits until its entry is
// aborted. Real characters on the foot scene's flat ground, the real behaviour manager over the
// live behaviour world with the level's personalities, and the game's vehicle-use wiring; the car
// is the kit's seat vehicle.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/CBehaviourManager.h"
#include "ai/LiveBehaviourWorld.h"
#include "ai/PersonalityFile.h"
#include "ai/kit/AcpWriter.h"
#include "ai/kit/BehaviourKit.h"
#include "app/VehicleUseWiring.h"
#include "characters/Character.h"
#include "characters/ControlStateMachine.h"
#include "characters/ControlStates.h"
#include "characters/VehicleUse.h"
#include "characters/kit/FootScene.h"
#include "characters/kit/VehicleUseKit.h"
#include "world/VehicleConfigBank.h"

namespace {

// Personality 1 walks waypoints (what the walk to a door gives the player), 2 only wanders.
constexpr int32_t kWandering = 2;

std::vector<uint8_t> DoorWalkPersonalities() {
    AcpWriter w;
    w.Personality(0).Group();
    w.Personality(2).Group().Entry(acp::kWaypoint, 1.0f);
    w.Personality(2).Group().Entry(acp::kWander, 1.0f);
    return w.Bytes();
}

// Every model is a sedan (the kit car has no model).
class SedanTypes : public VehicleModelTable {
public:
    int32_t TypeOf(int32_t) override { return 2; }
};

class DoorWalk : public charkit::FootWorld {
protected:
    void SetUp() override {
        FootWorld::SetUp();
        behaviours = std::make_unique<BehaviourScene>(DoorWalkPersonalities());
        CBehaviourManager::SetWorld(&LiveBehaviourWorld::Instance());
        savedTypes = ServiceTable::Get(ServiceId::VehicleModelTable);
        ServiceTable::Set(ServiceId::VehicleModelTable, &types);
        wiring.Install();
        car.dynamics = &carModel;
        car.Place(Vec4(10, 0, 20, 1));
    }
    void TearDown() override {
        machine.reset();
        wiring.Uninstall();
        ServiceTable::Set(ServiceId::VehicleModelTable, savedTypes);
        car.dynamics = nullptr;
        behaviours.reset();
        FootWorld::TearDown();
    }
    // The character asked into the driver's seat; then ticks as the game runs them: the
    // behaviour manager, the characters, the machine.
    void Enter(Character* c) {
        machine = std::make_unique<ControlStateMachineImpl>();
        machine->AttachOnFoot(c);
        machine->AddListener(&log);
        machine->GetEntryControl()->RequestEnter(&car, nullptr, 0);
        machine->Update();
    }
    void Step(Character* c) {
        behaviours->manager->Update();
        Tick({c});
        machine->Update();
    }
    static float Horizontal(const Vec4& a, const Vec4& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
    }
    // Where the walk ends: the car's matrix applied to the door offset plus the seat point.
    Vec4 DoorTarget() const {
        auto* entering = static_cast<EnterVehicleState*>(machine->State());
        const EnterVehicleBehaviour* b = entering->Behaviour();
        const Vec4 local(b->DoorOffset().x + b->SeatPoint().x, b->DoorOffset().y + b->SeatPoint().y,
                         b->DoorOffset().z + b->SeatPoint().z, 1.0f);
        return Mat44::TransformPoint(car.matrix, local);
    }

    FootScene scene;
    std::unique_ptr<BehaviourScene> behaviours;
    SedanTypes types;
    RootObject* savedTypes = nullptr;
    VehicleUseWiring wiring;
    charkit::KitSeatVehicle car;
    charkit::KitSeatDynamics carModel;
    std::unique_ptr<ControlStateMachineImpl> machine;
    charkit::EventLog log;
};

TEST_F(DoorWalk, ACharacterNobodyWalksStaysUntilItsEntryIsAborted) {
    struct Case {
        const char* name;
        int32_t personality;  // 0: no record with the behaviour manager at all
    } const cases[] = {{"personality without a waypoint walk", kWandering}, {"no personality", 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        log.events.clear();
        Character* c = Pedestrian(Vec4(10, charkit::FootClips::kRootHeight, 10, 1), 3);
        Tick({c}, 10);
        if (k.personality != 0) {
            ASSERT_TRUE(behaviours->manager->AssociatePersonalityDirect(c, k.personality, nullptr));
        }
        Enter(c);
        const Vec4 door = DoorTarget();
        for (int i = 0; i < 600; ++i) Step(c);
        Vec4 at;
        c->GetPosition(&at);
        EXPECT_EQ(machine->GetStateKind(), 0) << "still on its way: it never gives up by itself";
        EXPECT_GT(Horizontal(at, door), 8.0f) << "not put at the door";
        machine->AbortEnter();
        machine->Update();
        EXPECT_EQ(machine->GetStateKind(), 1);
        EXPECT_EQ(machine->GetVehicle(), nullptr);
        EXPECT_EQ(log.events, (std::vector<std::string>{"0 0 0", "5 1 0"}));
        EXPECT_EQ(behaviours->manager->FindRecord(c), nullptr) << "the abort ends its walk";
        machine.reset();
        Destroy(c);
    }
}

}  // namespace
