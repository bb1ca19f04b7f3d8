// The player on foot in the drivable city, through the game's own start-up: the real
// population spawns him beside the car, the session's player hook gives him the player's
// control, and the pad walks him to the car, gets him in, drives, brakes and gets him out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "cameras/CameraModes.h"
#include "characters/Character.h"
#include "characters/ControlStateMachine.h"
#include "audio/LevelCharacterSounds.h"
#include "characters/PedPopulation.h"
#include "characters/VehicleUse.h"
#include "characters/kit/VehicleUseKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "kit/LevelStandIns.h"
#include "kit/city/MiniCity.h"
#include "platform/Input.h"
#include "session/PlayerControlHooks.h"
#include "session/VehicleCandidates.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/RunSessionLevel.h"
#include "vehicles/VehicleAttachment.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

// How far beside the car the player starts, and how near its centre the stick takes him.
constexpr float kRoundTripStartAside = 6.0f;
constexpr float kRoundTripNear = 3.0f;
constexpr int kRoundTripDriveTicks = 300;
constexpr float kRoundTripBailOutSpeed = 13.3f;
constexpr float kRoundTripHoldSpeed = 0.8f;
constexpr int kRoundTripTicks = 1500;

float RoundTripSpeed(VehicleEntityBase* car) {
    Vec4 v;
    car->GetVelocity(&v);
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The player as a mission character hands him to the hook: his machine and his character.
class RoundTripSubject : public ControlSubject {
public:
    ControlStateMachine* GetControlContext() override { return machine; }
    ControlledCharacter* GetCharacter() override { return character; }
    ControlStateMachineImpl* machine = nullptr;
    Character* character = nullptr;
};

struct RoundTripEvent {
    int tick;
    int32_t type, a, b;
    float speed;
};

// Logs the machine's events with the tick and the car's speed.
class RoundTripEvents : public ControlEventListener {
public:
    void OnControlEvent(int32_t type, int32_t a, CameraControlContext*, int32_t b) override {
        events.push_back({*tick, type, a, b, car ? RoundTripSpeed(car) : -1.0f});
    }
    bool Seen(int32_t type) const {
        for (const RoundTripEvent& e : events)
            if (e.type == type) return true;
        return false;
    }
    std::vector<int32_t> Types() const {
        std::vector<int32_t> out;
        for (const RoundTripEvent& e : events) out.push_back(e.type);
        return out;
    }
    std::vector<RoundTripEvent> events;
    const int* tick = nullptr;
    VehicleEntityBase* car = nullptr;
};

// One play of the scene: what the test checks afterwards.
struct RoundTrip {
    enum Phase { kWalk, kEnter, kWaitSeated, kDrive, kBrake, kLeave, kWaitFoot, kDone };

    // ---- set up by the car hook ----
    void Start(VehicleEntityBase* vehicle) {
        car = vehicle;
        Mat44 m;
        car->GetMatrix(&m);
        carStart = m.Row(3);
        // Beside the driver's door (the car's +x side), facing the car.
        const Vec4 side = m.Row(0);
        // Just above the flat ground (height 0): he drops onto it and lands (MiniCity's clips
        // have the landings) before the stick walks him.
        const Vec4 at(carStart.x + side.x * kRoundTripStartAside, 0.25f,
                      carStart.z + side.z * kRoundTripStartAside, 1.0f);
        const float heading = std::atan2(-side.x, -side.z);
        // The car is a candidate for the player's entry, as the mission's vehicles are.
        if (VehicleCandidateList* candidates = VehicleCandidateList::Instance()) {
            candidates->Add(car, nullptr, nullptr);
            candidate = true;
        }
        PedPopulation* population = PedPopulation::Live();
        if (!population) return;
        character = population->SpawnAtPosition(MiniCityLevelFiles::kPlayerModel, at, heading, Character::kStanding,
                                                Character::kActIdle, Character::kPlayerCategory);
        if (!character) return;
        character->GetPosition(&spawned);
        machine = static_cast<ControlStateMachineImpl*>(ObjectFactory::Create(ObjectId::ControlStateMachine));
        machine->AttachOnFoot(character);
        list = ServiceTable::Get<ControlUpdateList>(ServiceId::ControlUpdateList);
        listed = list && list->Add(machine);
        log.tick = &tick;
        log.car = car;
        machine->AddListener(&log);
        subject.machine = machine;
        subject.character = character;
        hook = static_cast<PlayerControlHookA*>(ObjectFactory::Create(ObjectId::PlayerControlHookA));
        hook->Attach(&subject);
        camera = static_cast<ChaseCameraMode*>(ObjectFactory::Create(ObjectId::ChaseCameraMode));
        camera->AttachWithSecond(machine, 0.0f);
        cameraAtStart = camera->state;
    }

    // ---- the pad, before every tick ----
    void Pad(int t, int pad) {
        tick = t;
        using platform::headless::SetControllerAxis;
        using platform::headless::SetControllerButton;
        SetControllerAxis(pad, testkit::kForwardAxis, 0.0f);
        SetControllerAxis(pad, 0, 0.0f);
        SetControllerAxis(pad, 1, 0.0f);
        SetControllerButton(pad, testkit::kEnterButton, false);
        SetControllerButton(pad, testkit::kLeaveButton, false);
        SetControllerButton(pad, testkit::kBrakeButton, false);
        if (!machine) return;
        switch (phase) {
            case kWalk:
                if (DistanceToCar() > kRoundTripNear && t < 600) {
                    SetControllerAxis(pad, testkit::kForwardAxis, 1.0f);
                } else {
                    reached = DistanceToCar();
                    Next(kEnter);
                }
                break;
            case kEnter:
                // Standing still a moment, then a press of the enter button.
                if (Since() >= 20 && Since() < 26) SetControllerButton(pad, testkit::kEnterButton, true);
                if (log.Seen(ControlStateMachine::kEnterBegun)) {
                    // The level has no ground under him and no personality to walk him: he is
                    // stood at the door as the behaviour manager's walk would leave him.
                    charkit::PutAtDoor(machine, car, character);
                    Next(kWaitSeated);
                }
                break;
            case kWaitSeated:
                if (log.Seen(ControlStateMachine::kSeated)) {
                    driveMode = character->GetDriveMode();
                    HearCar();
                    cameraSeated = camera->state;
                    car->GetPosition(&driveFrom);
                    Next(kDrive);
                }
                break;
            case kDrive:
                SetControllerAxis(pad, 1, -1.0f);
                if (Since() + 1 >= kRoundTripDriveTicks) {
                    car->GetPosition(&driveTo);
                    seatedAfterDrive = machine->GetStateKind() == ControlStateMachine::kInVehicle && character->IsSeated();
                    Next(kBrake);
                }
                break;
            case kBrake:
                if (RoundTripSpeed(car) >= kRoundTripBailOutSpeed - 1.0f || Since() < 30) {
                    SetControllerButton(pad, testkit::kBrakeButton, true);
                    if (brakeFromSpeed < 0.0f) brakeFromSpeed = RoundTripSpeed(car);
                } else {
                    leaveSpeed = RoundTripSpeed(car);
                    Next(kLeave);
                }
                break;
            case kLeave:
                if (Since() < 4) SetControllerButton(pad, testkit::kLeaveButton, true);
                if (log.Seen(ControlStateMachine::kExitBegun)) Next(kWaitFoot);
                break;
            case kWaitFoot:
                if (log.Seen(ControlStateMachine::kBackOnFoot)) {
                    Mat44 m;
                    car->GetMatrix(&m);
                    Vec4 p;
                    character->GetPosition(&p);
                    sideX = (p.x - m.m[3][0]) * m.m[0][0] + (p.z - m.m[3][2]) * m.m[0][2];
                    cameraOnFoot = camera->state;
                    heardOnFoot = LevelCharacterSources().PlayerVehicle() != nullptr;
                    Next(kDone);
                }
                break;
            case kDone:
                break;
        }
    }

    // The audio layer's view of the player's car once he sits in it: its model bit, and its
    // event flags following the vehicle's body events 24 and 25.
    void HearCar() {
        LevelCharacterSources sources;
        SoundVehicle* heard = sources.PlayerVehicle();
        if (!heard) return;
        heardModelBit = heard->ModelBit();
        VehicleEvent on{kEventBodyEventOn, nullptr, 0}, off{kEventBodyEventOff, nullptr, 0};
        heardFlags[0] = heard->SoundEventFlags();
        car->HandleEvent(&on);
        heardFlags[1] = heard->SoundEventFlags();
        car->HandleEvent(&off);
        heardFlags[2] = heard->SoundEventFlags();
    }

    // ---- after every session update ----
    void Observe() {
        if (!character || !car) return;
        int32_t action = 0;
        float phaseOfAction = 0.0f;
        bool backwards = false;
        character->GetScriptedActionState(&action, &phaseOfAction, &backwards);
        // The scripted actions of getting in and out, in order (each once).
        std::vector<int32_t>* list = phase == kEnter || phase == kWaitSeated || phase == kDrive ? &entryActions
                                     : phase >= kLeave                                          ? &exitActions
                                                                                                : nullptr;
        if (list && action != 0 && action != Character::kActDrive && (list->empty() || list->back() != action))
            list->push_back(action);
        if (phase == kWalk) {
            Vec4 p;
            character->GetPosition(&p);
            walkedTo = p;
        }
    }

    void Stop() {
        if (camera) DestroyPooled(static_cast<RootObject*>(camera));
        if (hook) DestroyPooled(static_cast<RootObject*>(hook));
        if (machine) {
            machine->RemoveListener(&log);
            if (listed) list->Remove(machine);
            if (character) character->GetTransform(&endTransform);
            DestroyPooled(static_cast<RootObject*>(machine));
        }
        if (character)
            if (PedPopulation* population = PedPopulation::Live()) population->Release(character);
        if (candidate)
            if (VehicleCandidateList* candidates = VehicleCandidateList::Instance()) candidates->Remove(car);
        camera = nullptr;
        hook = nullptr;
        machine = nullptr;
        character = nullptr;
    }

    float DistanceToCar() const {
        Vec4 p, c;
        character->GetPosition(&p);
        car->GetPosition(&c);
        return std::sqrt((p.x - c.x) * (p.x - c.x) + (p.z - c.z) * (p.z - c.z));
    }
    void Next(Phase p) {
        phase = p;
        phaseTick = tick;
    }
    int Since() const { return tick - phaseTick; }

    // A hash of what the run left: the machine's events, the player's last transform, the car.
    uint64_t Hash(uint64_t carHash) const {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&](const void* data, size_t n) {
            const auto* b = static_cast<const uint8_t*>(data);
            for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
        };
        for (const RoundTripEvent& e : log.events) {
            mix(&e.tick, sizeof e.tick);
            mix(&e.type, sizeof e.type);
            mix(&e.speed, sizeof e.speed);
        }
        mix(&endTransform, sizeof endTransform);
        mix(&carHash, sizeof carHash);
        return h;
    }

    VehicleEntityBase* car = nullptr;
    Character* character = nullptr;
    ControlStateMachineImpl* machine = nullptr;
    ControlUpdateList* list = nullptr;
    bool listed = false;
    bool candidate = false;
    PlayerControlHookA* hook = nullptr;
    ChaseCameraMode* camera = nullptr;
    RoundTripSubject subject;
    RoundTripEvents log;
    Phase phase = kWalk;
    int tick = 0, phaseTick = 0;

    Vec4 carStart{0, 0, 0, 1}, spawned{0, 0, 0, 1}, walkedTo{0, 0, 0, 1};
    Vec4 driveFrom{0, 0, 0, 1}, driveTo{0, 0, 0, 1};
    float reached = -1.0f, leaveSpeed = -1.0f, sideX = 0.0f;
    int32_t driveMode = -1;
    std::vector<int32_t> entryActions, exitActions;
    int32_t cameraAtStart = -1, cameraSeated = -1, cameraOnFoot = -1;
    bool seatedAfterDrive = false;
    int32_t heardModelBit = -2;
    uint32_t heardFlags[3] = {9, 9, 9};
    bool heardOnFoot = true;
    float brakeFromSpeed = -1.0f;
    Mat44 endTransform = Mat44::Identity();
};

class PlayerCarRoundTripTest : public DrivableLevelTest {};

TEST_F(PlayerCarRoundTripTest, WalksInDrivesAndGetsOutTheSameWayTwice) {
    uint64_t hashes[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        LevelStandIns stand(LevelStandIns::Mode::KeepRealCharacterSets);
        RoundTrip trip;
        testkit::SessionLevelPlan plan;
        plan.folder = &folder;
        plan.characters = true;
        plan.ticks = kRoundTripTicks;
        plan.carMade = [&](VehicleEntityBase* car) { trip.Start(car); };
        plan.padInput = [&](int tick, int pad) { trip.Pad(tick, pad); };
        plan.afterSessionUpdate = [&] { trip.Observe(); };
        plan.beforeTeardown = [&] { trip.Stop(); };
        const testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        ASSERT_TRUE(run.carMade);
        ASSERT_TRUE(trip.listed) << "the player spawned and his machine is in the update list";

        // On foot: the stick walks him from 6 units aside to the car.
        EXPECT_EQ(trip.cameraAtStart, ListenerCameraMode::kFootCamera);
        const float walkedX = trip.walkedTo.x - trip.spawned.x, walkedZ = trip.walkedTo.z - trip.spawned.z;
        EXPECT_GT(std::sqrt(walkedX * walkedX + walkedZ * walkedZ), 2.0f)
            << "spawned at " << trip.spawned.x << " " << trip.spawned.y << " " << trip.spawned.z;
        EXPECT_GT(trip.reached, 0.0f);
        EXPECT_LE(trip.reached, kRoundTripNear);

        // In: entry begun, at the car, seated, with no flag; the sedan's driving mode; the
        // chase camera on the car.
        const std::vector<int32_t> all = trip.log.Types();
        const std::vector<int32_t> entry(all.begin(), all.begin() + std::min<ptrdiff_t>(3, ptrdiff_t(all.size())));
        EXPECT_EQ(entry, (std::vector<int32_t>{0, 1, 4}));
        for (const RoundTripEvent& e : trip.log.events) {
            if (e.type == ControlStateMachine::kSeated) { EXPECT_EQ(e.a, 0); }
        }
        EXPECT_EQ(trip.driveMode, 1);
        // The driver's door was shut: reach, open it (58), get ready, in, and pull it shut (61).
        const std::vector<int32_t> shutDoorList = {57, 58, 59, 60, 61};
        ASSERT_GE(trip.entryActions.size(), shutDoorList.size());
        EXPECT_EQ(std::vector<int32_t>(trip.entryActions.end() - ptrdiff_t(shutDoorList.size()), trip.entryActions.end()),
                  shutDoorList);
        EXPECT_EQ(trip.cameraSeated, ListenerCameraMode::kVehicleCamera);
        // Audio hears the seated player's car: its model's bit and its body-event flag.
        EXPECT_EQ(trip.heardModelBit, MiniCity::kCarModel);
        EXPECT_EQ(std::vector<uint32_t>(trip.heardFlags, trip.heardFlags + 3), (std::vector<uint32_t>{0, 1, 0}));

        // Driving: the player's driving control takes the throttle.
        const float dx = trip.driveTo.x - trip.driveFrom.x, dz = trip.driveTo.z - trip.driveFrom.z;
        EXPECT_GT(std::sqrt(dx * dx + dz * dz), 5.0f);
        EXPECT_TRUE(trip.seatedAfterDrive);

        // Out: asked below the bail-out speed, the car held until it is below 0.8, then out on
        // the driver's side and the foot camera back.
        EXPECT_GE(trip.leaveSpeed, 0.0f);
        EXPECT_LT(trip.leaveSpeed, kRoundTripBailOutSpeed);
        EXPECT_LT(trip.leaveSpeed, trip.brakeFromSpeed - 1.0f) << "37 (negative throttle) is the car's brake";
        EXPECT_FALSE(trip.heardOnFoot) << "on foot the player has no vehicle to hear";
        EXPECT_EQ(all, (std::vector<int32_t>{0, 1, 4, 2, 3, 5}));
        ASSERT_FALSE(trip.exitActions.empty());
        EXPECT_EQ(trip.exitActions.front(), 67) << "out through the driver's door";
        for (const RoundTripEvent& e : trip.log.events) {
            if (e.type == ControlStateMachine::kLeftSeat) { EXPECT_LT(e.speed, kRoundTripHoldSpeed); }
        }
        EXPECT_GT(trip.sideX, 0.5f) << "the driver's side is the car's +x";
        EXPECT_EQ(trip.cameraOnFoot, ListenerCameraMode::kFootCamera);
        for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
        hashes[pass] = trip.Hash(run.carHash);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
