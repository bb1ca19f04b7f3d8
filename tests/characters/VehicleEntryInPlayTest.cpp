// A car removed under a character in play, through the game's own start-up (MiniCity's drivable
// city, the real population, personalities, behaviour manager, vehicle manager and vehicle-use
// wiring): at any stage of its entry or while it sits in it, the character's machine lets go of
// the car first and never touches it again (the suite runs under ASan, which sees any read of
// the freed car).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ai/PersonalityFile.h"
#include "ai/kit/AcpWriter.h"
#include "characters/Character.h"
#include "characters/ControlStateMachine.h"
#include "characters/PedPopulation.h"
#include "characters/kit/VehicleUseKit.h"
#include "core/Factory.h"
#include "core/kit/BorrowedServices.h"
#include "world/LevelServiceFaces.h"
#include "core/MemoryPools.h"
#include "kit/LevelStandIns.h"
#include "kit/city/MiniCity.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/RunSessionLevel.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"

namespace {

// Where our own car stands: along the road from the harness's car (which the harness reads to the
// end, so it is never the one removed).
constexpr float kInPlayCarAhead = 14.0f;
constexpr int kInPlayTicks = 900;

// Logs the machine's events with the tick.
class InPlayEvents : public ControlEventListener {
public:
    void OnControlEvent(int32_t type, int32_t flag, CameraControlContext*, int32_t value) override {
        events.push_back(std::to_string(type) + " " + std::to_string(flag) + " " + std::to_string(value));
        if (firstTick[type] < 0) firstTick[type] = *tick;
    }
    std::vector<std::string> events;
    int firstTick[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    const int* tick = nullptr;
};

float Horizontal(const Vec4& a, const Vec4& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// One character asked into our car at the first tick; the car removed at the stage asked for.
struct EntryScene {
    enum class RemoveAt { Never, Walking, AtDoor, GettingIn, Seated };
    RemoveAt removeAt = RemoveAt::Never;
    int32_t category = Character::kPlayerCategory;
    float aside = 10.0f;
    // Put at the door once the entry has begun (see Observe).
    bool atDoor = false;

    void Start(VehicleEntityBase* harnessCar) {
        manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
        PedPopulation* population = PedPopulation::Live();
        if (!manager || !population) return;
        Mat44 m;
        harnessCar->GetMatrix(&m);
        const Vec4 forward = m.Row(2);
        const Vec4 at(m.m[3][0] + forward.x * kInPlayCarAhead, m.m[3][1], m.m[3][2] + forward.z * kInPlayCarAhead, 1.0f);
        car = manager->CreateVehicleAt(MiniCity::kCarModel, at, harnessCar->GetHeading(), 1, 1);
        if (!car) return;
        car->GetMatrix(&m);
        const Vec4 side = m.Row(0);
        // On the driver's side (+x), facing the car, just above the flat ground.
        const Vec4 stand(m.m[3][0] + side.x * aside, 0.25f, m.m[3][2] + side.z * aside, 1.0f);
        character = population->SpawnAtPosition(MiniCityLevelFiles::kPlayerModel, stand, std::atan2(-side.x, -side.z),
                                                Character::kStanding, Character::kActIdle, category);
        if (!character) return;
        machine = static_cast<ControlStateMachineImpl*>(ObjectFactory::Create(ObjectId::ControlStateMachine));
        machine->AttachOnFoot(character);
        list = ServiceTable::Get<ControlUpdateList>(ServiceId::ControlUpdateList);
        listed = list && list->Add(machine);
        log.tick = &tick;
        machine->AddListener(&log);
    }

    void Pad(int t) {
        tick = t;
        if (!machine || !character || t < 30) return;
        // A moment after the start, asked in at the driver's seat.
        if (t == 30) machine->GetEntryControl()->RequestEnter(car, nullptr, 0);
    }

    void Observe() {
        if (!machine || !character) return;
        Vec4 p;
        character->GetPosition(&p);
        int32_t action = 0;
        float phase = 0.0f;
        bool backwards = false;
        character->GetScriptedActionState(&action, &phase, &backwards);
        // The harness's level has no ground under the cars and people (both fall alike, and an
        // airborne character takes no walk), so the later stages start with the character put
        // at the door, facing along the car, as the walk would leave it.
        if (atDoor && car && tick == log.firstTick[ControlStateMachine::kEnterBegun])
            charkit::PutAtDoor(machine, car, character);
        if (car && Due(action)) {
            removedKind = machine->GetStateKind();
            car->GetPosition(&removedFrom);
            manager->RemoveVehicle(&car);
            removedAt = tick;
        }
        if (removedAt >= 0 && tick == removedAt + 60) {
            kindAfter = machine->GetStateKind();
            vehicleAfter = machine->GetVehicle() != nullptr;
            attachedAfter = character->IsAttached();
            characterVehicleAfter = character->Vehicle() != nullptr;
            driveModeAfter = character->GetDriveMode();
            character->GetPosition(&standingAfter);
        }
    }

    // The stage asked for has come: the walk under way, the getting-in animations begun at the
    // door, the character pulling itself into the seat, or seated a moment.
    bool Due(int32_t action) const {
        const int begun = log.firstTick[ControlStateMachine::kEnterBegun];
        const int reached = log.firstTick[ControlStateMachine::kReachedVehicle];
        const int seated = log.firstTick[ControlStateMachine::kSeated];
        switch (removeAt) {
            case RemoveAt::Walking:
                return begun >= 0 && tick == begun + 20;
            case RemoveAt::AtDoor:
                return reached >= 0 && seated < 0 && (action == 57 || action == 58);
            case RemoveAt::GettingIn:
                return reached >= 0 && seated < 0 && action == 60;
            case RemoveAt::Seated:
                return seated >= 0 && tick == seated + 30;
            case RemoveAt::Never:
                break;
        }
        return false;
    }

    void Stop() {
        if (machine) {
            machine->RemoveListener(&log);
            if (listed) list->Remove(machine);
            DestroyPooled(static_cast<RootObject*>(machine));
        }
        if (character)
            if (PedPopulation* population = PedPopulation::Live()) population->Release(character);
        if (car && manager) manager->RemoveVehicle(&car);
        machine = nullptr;
        character = nullptr;
    }

    VehicleManager* manager = nullptr;
    VehicleEntityBase* car = nullptr;
    Character* character = nullptr;
    ControlStateMachineImpl* machine = nullptr;
    ControlUpdateList* list = nullptr;
    bool listed = false;
    InPlayEvents log;
    int tick = 0;
    int removedAt = -1;
    int32_t removedKind = -1;
    Vec4 removedFrom{0, 0, 0, 1}, standingAfter{0, 0, 0, 1};
    int32_t kindAfter = -1, driveModeAfter = -1;
    bool vehicleAfter = true, attachedAfter = true, characterVehicleAfter = true;
};

// The level's personalities: 1 walks waypoints (the walk to a door the player is given).
std::string InPlayPersonalities() {
    AcpWriter w;
    w.Personality(0).Group();
    w.Personality(2).Group().Entry(acp::kWaypoint, 1.0f);
    const std::vector<uint8_t> bytes = w.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

class VehicleEntryInPlay : public DrivableLevelTest {
protected:
    void SetUp() override {
        DrivableLevelTest::SetUp();
        folder.Write("Missions/Personalities/Default.acp", InPlayPersonalities());
    }
    testkit::SessionLevelRun Play(EntryScene& scene, int ticks = kInPlayTicks) {
        // The real personality loader reads the level's personalities (the stand-ins would note it).
        const CreateFunction realLoader = ServiceFactory::Entry(int(ServiceId::PersonalityLoader)).create;
        const LevelServiceFace* realFace = LevelFaces<LevelServiceFace>::Get(ServiceId::PersonalityLoader);
        LevelStandIns stand(LevelStandIns::Mode::KeepRealCharacterSets);
        BorrowedServices personalities;
        personalities.Borrow(ServiceId::PersonalityLoader, realLoader);
        const LevelServiceFace* standInFace = LevelFaces<LevelServiceFace>::Get(ServiceId::PersonalityLoader);
        LevelFaces<LevelServiceFace>::Set(ServiceId::PersonalityLoader, realFace);
        testkit::SessionLevelPlan plan;
        plan.folder = &folder;
        plan.characters = true;
        plan.ticks = ticks;
        plan.carMade = [&](VehicleEntityBase* car) { scene.Start(car); };
        plan.padInput = [&](int tick, int) { scene.Pad(tick); };
        plan.afterSessionUpdate = [&] { scene.Observe(); };
        plan.beforeTeardown = [&] { scene.Stop(); };
        testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        LevelFaces<LevelServiceFace>::Set(ServiceId::PersonalityLoader, standInFace);
        return run;
    }
};

TEST_F(VehicleEntryInPlay, ACarRemovedUnderACharacterIsLetGoAtEveryStage) {
    struct Case {
        const char* name;
        EntryScene::RemoveAt at;
        int32_t kindWhenRemoved;
        std::vector<std::string> events;
        float within;
    } const cases[] = {
        {"walking to the door", EntryScene::RemoveAt::Walking, 0, {"0 0 0", "5 1 0"}, 4.5f},
        {"opening the door", EntryScene::RemoveAt::AtDoor, 3, {"0 0 0", "1 0 0", "5 1 0"}, 2.0f},
        {"getting in", EntryScene::RemoveAt::GettingIn, 3, {"0 0 0", "1 0 0", "5 1 0"}, 2.0f},
        {"seated", EntryScene::RemoveAt::Seated, 4, {"0 0 0", "1 0 0", "4 0 0", "2 0 0", "5 0 0"}, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryScene scene;
        scene.aside = 4.0f;
        scene.removeAt = c.at;
        scene.atDoor = c.at != EntryScene::RemoveAt::Walking;
        Play(scene);
        ASSERT_GE(scene.removedAt, 0) << "the stage came";
        EXPECT_EQ(scene.removedKind, c.kindWhenRemoved);
        EXPECT_EQ(scene.log.events, c.events);
        EXPECT_EQ(scene.kindAfter, ControlStateMachine::kOnFoot);
        EXPECT_FALSE(scene.vehicleAfter);
        EXPECT_FALSE(scene.attachedAfter);
        EXPECT_FALSE(scene.characterVehicleAfter);
        EXPECT_EQ(scene.driveModeAfter, 0);
        // Aborted on the way it stays where it walked; otherwise on foot where the car was.
        EXPECT_LT(Horizontal(scene.standingAfter, scene.removedFrom), c.within);
    }
}

}  // namespace
