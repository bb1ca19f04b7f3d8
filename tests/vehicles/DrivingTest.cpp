/*
 * Drives a VehicleControlBehaviour by hand, one Update per tick, with channel values written into
 * a fake action map. What the behaviour sends lands in vehicle.sent, and what it asks for lands in
 * the exit handler's requests, so the checks read those two records. The boat tests add an
 * occupant, which brings in a weapon mode with two further action maps taken from the shared
 * services. PlayerDrivingController is tested as the owner of a behaviour and its map, and the
 * last test checks seat exit points. The state of the map at the moment of Attach matters, so
 * tests set channels before or after it on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/Factory.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/kit/DrivingKit.h"
#include "vehicles/kit/VehicleKit.h"
#include "world/VehicleConfigBank.h"

namespace {

// Members are destroyed in reverse order of declaration, so the services outlive the map and the
// vehicle. Behaviours are not kept here: the test that calls Attach owns the result, which
// therefore goes before the fixture does.
class DrivingTest : public ::testing::Test {
public:
    void SetUp() override {
        model = KitCar::Build();
        // Model 6 is the plain case for the brake rule: channel 36 zeroes its brake, while models
        // 19 and 54 keep theirs.
        model->modelCode = 6;
        // The vehicle gets a bare pointer; the fixture's unique_ptr keeps ownership, so later
        // edits through model are seen by the vehicle too.
        vehicle.body = model.get();
    }
    // A behaviour on the vehicle with the map as it is now.
    std::unique_ptr<VehicleControlBehaviour> Attach(KitExitHandler* exit = nullptr) {
        // A null exit falls back to the fixture's handler, so a test that wants no handler at all
        // has to call the behaviour's own Attach.
        auto b = std::make_unique<VehicleControlBehaviour>();
        b->Attach(&vehicle, exit ? exit : &exitHandler, &map);
        return b;
    }
    // Needs at least one earlier Update that sent controls, since back() on an empty vector is
    // undefined. The reference goes stale once sent grows or is cleared.
    const DriveControls& Last() { return vehicle.sent.back(); }

    KitDrivingServices services;
    KitActionTarget map;
    KitExitHandler exitHandler;
    KitDrivenVehicle vehicle;
    std::unique_ptr<KitModel> model;
};

TEST_F(DrivingTest, LeavingNeedsAFreshPressAndChoosesModeBySpeed) {
    struct Case {
        const char* name;
        int32_t dynamicsType;
        float speed;
        int32_t mode, flags;
    };
    // The same car gives mode 5 at 14 and mode 0 at 13, so the change lies between those speeds.
    // Type 278 adds flag 4 in both modes, which shows that the flags follow the vehicle type and
    // not the speed.
    const Case cases[] = {
        {"fast car", 283, 14.0f, 5, 0},
        {"slow car", 283, 13.0f, 0, 0},
        {"fast boat", 278, 14.0f, 5, 4},
        {"slow boat", 278, 3.0f, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->dynamicsType = c.dynamicsType;
        // The factors 0.6 and 0.8 split the speed over two axes while keeping its length: 14
        // becomes (8.4, 11.2). Neither part alone reaches 13, so mode 5 can come only from the
        // length of the vector.
        vehicle.speed = Vec4(0, c.speed * 0.6f, c.speed * 0.8f, 0);
        vehicle.sent.clear();
        // A handler per case starts the request count at zero, and being declared before the
        // behaviour it outlives it.
        KitExitHandler exit;
        map.Clear();
        map.Set(38, 1.0f);  // held while getting in
        auto b = Attach(&exit);
        b->Update();
        EXPECT_TRUE(exit.requests.empty());
        // The held channel blocks the request but not the driving: controls still go out on this
        // tick.
        EXPECT_EQ(vehicle.sent.size(), 1u);
        // Release and press need an Update between them, or the behaviour would see the channel
        // held throughout. The released tick sends the second set of controls, which is why the
        // count below is 2 and not 3.
        map.Set(38, 0.0f);
        b->Update();
        map.Set(38, 1.0f);
        b->Update();
        ASSERT_EQ(exit.requests.size(), 1u);
        EXPECT_EQ(exit.requests[0], std::make_pair(c.mode, c.flags));
        EXPECT_EQ(vehicle.sent.size(), 2u);  // no controls on the leaving tick
        b->Update();  // still held: no second request
        EXPECT_EQ(exit.requests.size(), 1u);
    }
}

TEST_F(DrivingTest, NoLeavingWithoutHandlerOrWithADeadOccupant) {
    auto b = std::make_unique<VehicleControlBehaviour>();
    // Attached directly because the fixture's Attach would replace the null handler. Channel 38
    // goes up after this, so the press is a fresh one, and the tick still sends controls as in
    // ordinary driving.
    b->Attach(&vehicle, nullptr, &map);
    map.Set(38, 1.0f);
    b->Update();
    EXPECT_EQ(vehicle.sent.size(), 1u);
    KitVehicleCharacter dead;
    dead.dead = true;
    KitOccupant occupant;
    occupant.character = &dead;
    vehicle.controller = static_cast<VehicleOccupant*>(&occupant);
    // Zero at Attach and one at the first Update makes a fresh press, so a missing request is owed
    // to the dead occupant and not to a button held since boarding.
    map.Set(38, 0.0f);
    auto c = Attach();
    map.Set(38, 1.0f);
    c->Update();
    EXPECT_TRUE(exitHandler.requests.empty());
    // The behaviour b was declared before the occupant and so is destroyed after it; clearing the
    // pointer keeps the vehicle from naming an object that is gone.
    vehicle.controller = nullptr;
}

TEST_F(DrivingTest, ControlsFromTheChannels) {
    struct Case {
        const char* name;
        int32_t code;
        int32_t dynamicsType;
        float figure;
        float a34, a37, steer, brake;
        bool flag36;
        float throttle, steering, brakeOut, control4;
    };
    // With 34 at 1.0 and 37 at 0.6 the throttle is -0.6: the second replaces the first and is not
    // subtracted from it. The steering gain is full at 2 and at -3, half at 7.5 and gone at 10, so
    // an input of 0.5 gives about 0.727, 0.614 and 0.5.
    const Case cases[] = {
        {"brake wins", 6, 283, 20.0f, 1.0f, 0.6f, 0.5f, 0.0f, false, -0.6f, 0.5f, 0.0f, 0.0f},
        {"throttle clamps", 6, 283, 20.0f, 1.5f, 0.0f, 0.5f, 0.0f, false, 1.0f, 0.5f, 0.0f, 0.0f},
        {"gain at 7.5", 6, 283, 7.5f, 0.0f, 0.0f, 0.5f, 0.0f, false, 0.0f, 0.5f * (1.0f + 0.5f * 0.45454547f), 0.0f, 0.0f},
        {"gain at 2", 6, 283, 2.0f, 0.0f, 0.0f, 0.5f, 0.0f, false, 0.0f, 0.5f * 1.45454547f, 0.0f, 0.0f},
        {"gain at -3", 6, 283, -3.0f, 0.0f, 0.0f, 0.5f, 0.0f, false, 0.0f, 0.5f * 1.45454547f, 0.0f, 0.0f},
        {"no gain at 10", 6, 283, 10.0f, 0.0f, 0.0f, 0.5f, 0.0f, false, 0.0f, 0.5f, 0.0f, 0.0f},
        {"36 zeroes the brake", 6, 283, 20.0f, 0.0f, 0.0f, 0.0f, 0.7f, true, 0.0f, 0.0f, 0.0f, 0.0f},
        {"not in model 19", 19, 283, 20.0f, 0.0f, 0.0f, 0.0f, 0.7f, true, 0.0f, 0.0f, 0.7f, 0.0f},
        {"not in model 54", 54, 283, 20.0f, 0.0f, 0.0f, 0.0f, 0.7f, true, 0.0f, 0.0f, 0.7f, 0.0f},
        {"brake without 36", 6, 283, 20.0f, 0.0f, 0.0f, 0.0f, 0.7f, false, 0.0f, 0.0f, 0.7f, 0.0f},
        {"motorbike control", 6, 277, 20.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, 0.0f, 0.0f, 0.0f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->modelCode = c.code;
        model->dynamicsType = c.dynamicsType;
        vehicle.figure = c.figure;
        map.Clear();
        map.Set(34, c.a34);
        map.Set(37, c.a37);
        map.Set(30, c.steer);
        map.Set(35, c.brake);
        map.Set(36, c.flag36 ? 1.0f : 0.0f);
        // Set in every row, so the zero expected in values[4] for type 283 shows that the channel
        // is ignored there, not that it was idle.
        map.Set(31, 0.25f);
        auto b = Attach();
        b->Update();
        const DriveControls& d = Last();
        EXPECT_NEAR(d.values[0], c.throttle, 1e-6f);
        EXPECT_NEAR(d.values[1], c.steering, 1e-5f);
        EXPECT_NEAR(d.values[2], c.brakeOut, 1e-6f);
        EXPECT_EQ(d.values[3], 0.0f);
        EXPECT_NEAR(d.values[4], c.control4, 1e-6f);
        // The flag follows channel 36 even on models 19 and 54, where the brake is left as it was.
        EXPECT_EQ(d.flags, c.flag36 ? 1 : 0);
    }
    // The model and figure are still those of the last row. Channel 39 was unset throughout the
    // table, hence the zeros in values[3] there.
    map.Clear();
    map.Set(39, 1.0f);
    Attach()->Update();
    EXPECT_EQ(Last().values[3], 1.0f);
}

// The behaviour reads nothing but the map: replaying the answers it read gives the same controls.
TEST_F(DrivingTest, RecordedAndPlayedBackTheControlsMatch) {
    // Sits between the behaviour and the map and puts the answers on one tape in the order they
    // were asked for. Playback therefore works only if the behaviour asks the same questions in
    // the same order.
    class Recording : public KitActionTarget {
    public:
        // Activity is stored as 1 or 0 so that both kinds of question share the tape. On playback
        // the live answer is still worked out, then thrown away by Keep.
        bool IsActive(int a) override { return Keep(KitActionTarget::IsActive(a) ? 1.0f : 0.0f) != 0.0f; }
        float GetValue(int a) override { return Keep(KitActionTarget::GetValue(a)); }
        float Keep(float v) {
            // at() throws past the end of the tape, so a playback that asks more than was recorded
            // fails instead of reading stray memory.
            if (playback) return tape.at(next++);
            tape.push_back(v);
            return v;
        }
        bool playback = false;
        std::vector<float> tape;
        size_t next = 0;
    } recording;
    auto run = [&](bool playback) {
        // Mode and tape position are set before Attach, so anything read while attaching is taped
        // and replayed in its place. The new behaviour in each run carries no button state over
        // from the other.
        recording.playback = playback;
        recording.next = 0;
        vehicle.sent.clear();
        VehicleControlBehaviour b;
        b.Attach(&vehicle, &exitHandler, &recording);
        for (int tick = 0; tick < 240; ++tick) {
            if (!playback) {
                recording.Clear();
                recording.Set(30, std::sin(tick * 0.05f));
                // Out of 90 ticks, 0 to 59 hold channel 34, 60 to 69 hold neither, and 70 to 89
                // hold channel 37, so the run passes through forward, coasting and reverse
                // throttle.
                recording.Set(34, tick % 90 < 60 ? 0.8f : 0.0f);
                recording.Set(37, tick % 90 >= 70 ? 0.4f : 0.0f);
                recording.Set(35, tick % 50 < 10 ? 1.0f : 0.0f);
                recording.Set(36, tick % 33 == 0 ? 1.0f : 0.0f);
                recording.Set(39, tick % 17 == 0 ? 1.0f : 0.0f);
            } else {
                recording.Clear();  // live input is ignored on playback
                recording.Set(34, 1.0f);
            }
            // This is vehicle state and not on the tape, so both runs must set it alike. Sweeping
            // 0 to 19 crosses the range where the steering gain fades.
            vehicle.figure = static_cast<float>(tick % 20);
            b.Update();
        }
        return vehicle.sent;
    };
    const std::vector<DriveControls> recorded = run(false);
    const std::vector<DriveControls> played = run(true);
    ASSERT_EQ(recorded.size(), played.size());
    // One set per tick: channel 38 stays clear, so no tick is given up to a leaving request.
    ASSERT_EQ(recorded.size(), 240u);
    // Compares bits, not values, so even a zero of the other sign would count as a difference.
    EXPECT_EQ(std::memcmp(recorded.data(), played.data(), recorded.size() * sizeof(DriveControls)), 0);
}

TEST_F(DrivingTest, ControllerTakesTheSchemeOfItsBodyAndReturnsTheMap) {
    for (int32_t type : {283, 277}) {
        model->dynamicsType = type;
        {
            // The inner scope ends the controller's life before liveMaps is checked again: its
            // destruction is what must give the map back.
            PlayerDrivingController controller;
            ASSERT_TRUE(controller.Attach(&vehicle, &exitHandler, 1));
            EXPECT_EQ(services.schemes.back(),
                      static_cast<int>(type == 277 ? ObjectId::BikeControlScheme : ObjectId::CarControlScheme));
            EXPECT_EQ(services.liveMaps, 1);
            ASSERT_NE(controller.Behaviour(), nullptr);
            EXPECT_EQ(controller.Behaviour()->IsMotorbike(), type == 277);
            // The cast relies on the services handing out kit maps. Writing 0.5 here and reading
            // it from the vehicle shows that the controller's behaviour reads this very map.
            static_cast<KitActionTarget*>(controller.Map())->Set(34, 0.5f);
            controller.Update();
            EXPECT_FLOAT_EQ(Last().values[0], 0.5f);
        }
        EXPECT_EQ(services.liveMaps, 0);
    }
    // With no map to be had, Attach reports failure and leaves no behaviour behind.
    services.failMaps = true;
    PlayerDrivingController controller;
    EXPECT_FALSE(controller.Attach(&vehicle, &exitHandler, 0));
    EXPECT_EQ(controller.Behaviour(), nullptr);
}

class BoatDrivingTest : public DrivingTest {
public:
    // The base set-up must run first, since it builds the model changed here. Player 2 is a value
    // that can be recognised later on the aim map.
    void SetUp() override {
        DrivingTest::SetUp();
        model->dynamicsType = 278;
        map.player = 2;
    }
    // Kept out of SetUp so that a test can also begin with an empty boat.
    void Occupy() { vehicle.controller = static_cast<VehicleOccupant*>(&services.occupant); }
    void TearDown() override { vehicle.controller = nullptr; }
    std::vector<std::string>& Log() { return services.occupant.log; }
};

TEST_F(BoatDrivingTest, WeaponModeWaitsForAnOccupantAndRestoresIt) {
    {
        // The scope makes the behaviour's destruction a step of the test: the log is cleared as
        // its last act, so what is left afterwards was written while ending weapon mode.
        auto b = Attach();
        b->Update();
        EXPECT_FALSE(b->WeaponModeStarted());
        EXPECT_EQ(services.liveMaps, 0);
        Occupy();
        b->Update();
        ASSERT_TRUE(b->WeaponModeStarted());
        EXPECT_EQ(services.liveMaps, 2);
        ASSERT_NE(services.Map(static_cast<int>(ObjectId::FootControlScheme)), nullptr);
        ASSERT_NE(services.Map(static_cast<int>(ObjectId::BoatAimActionSet)), nullptr);
        EXPECT_EQ(services.Map(static_cast<int>(ObjectId::BoatAimActionSet))->player, 2);
        const std::vector<std::string> start = {"character", "flags 30", "apply", "aim"};
        // Only the first four entries are compared; what the same Update logs after them is left
        // open.
        EXPECT_EQ(std::vector<std::string>(Log().begin(), Log().begin() + 4), start);
        // The occupant holds a pointer into the behaviour, which is why "aim off" has to reach it
        // before the behaviour is gone.
        EXPECT_EQ(services.occupant.aim, &b->Aim());
        EXPECT_EQ(b->Aim().valid, 1);
        Log().clear();
    }
    const std::vector<std::string> end = {"control gone", "flags 7", "aim off"};
    EXPECT_EQ(Log(), end);
    EXPECT_EQ(services.liveMaps, 0);
}

TEST_F(BoatDrivingTest, AimPitchFollowsTheStickInSteps) {
    Occupy();
    vehicle.matrix = Mat44::Translation(10, 0, 0);
    auto b = Attach();
    b->Update();
    // The aim map exists only once the first occupied Update has started weapon mode, so it cannot
    // be fetched earlier.
    KitActionTarget* aim = services.Map(static_cast<int>(ObjectId::BoatAimActionSet));
    aim->Set(31, 0.05f);
    b->Update();
    EXPECT_NEAR(b->AimPitch(), 0.02f, 1e-6f);
    b->Update();
    b->Update();
    EXPECT_NEAR(b->AimPitch(), 0.04f, 1e-6f);  // 0.06 overshoots, steps back
    EXPECT_NEAR(b->Aim().target.x, 10.0f, 1e-5f);
    EXPECT_NEAR(b->Aim().target.y, 0.64f, 1e-5f);
    EXPECT_NEAR(b->Aim().target.z, 20.0f, 1e-5f);
    EXPECT_EQ(b->Aim().target.w, 1.0f);
    aim->Set(31, -1.0f);
    // From 0.04 the limit of -0.3 is 17 steps of 0.02 away. Forty steps would reach -0.76 without
    // it, so the value shows the clamp.
    for (int i = 0; i < 40; ++i) b->Update();
    EXPECT_NEAR(b->AimPitch(), -0.3f, 1e-6f);
    // The stick stays at -1, yet one step now goes up from -0.3 to -0.28: inversion turns the
    // direction, not the step size.
    services.inverted = true;
    b->Update();
    EXPECT_NEAR(b->AimPitch(), -0.28f, 1e-6f);
}

TEST_F(BoatDrivingTest, WeaponEventsAndIdle) {
    Occupy();
    auto b = Attach();
    b->Update();
    Log().clear();
    KitActionTarget* aim = services.Map(static_cast<int>(ObjectId::BoatAimActionSet));
    KitActionTarget* foot = services.Map(static_cast<int>(ObjectId::FootControlScheme));
    foot->Set(48, 1.0f);
    b->Update();
    b->Update();  // held: once
    EXPECT_EQ(Log(), std::vector<std::string>({"cmd 48 0 0.000000"}));
    Log().clear();
    // The first tick of the press carries 1 and the held tick 0, with the model's radius as the
    // figure. to_string writes six decimals, as the log does.
    aim->Set(32, 1.0f);
    b->Update();
    b->Update();
    const std::string radius = std::to_string(model->radius);
    EXPECT_EQ(Log(), std::vector<std::string>({"cmd 49 1 " + radius, "cmd 49 0 " + radius}));
    // Five Updates have passed, so the counter is not a plain count of ticks.
    EXPECT_EQ(b->IdleCounter(), 1);
    Log().clear();
    aim->Set(32, 0.0f);
    foot->Set(48, 0.0f);
    services.occupant.hasWeapon = true;
    services.occupant.weaponState = 0;
    b->Update();
    EXPECT_EQ(Log(), std::vector<std::string>({"cmd 48 0 0.000000", "raise"}));
    Log().clear();
    services.occupant.hasWeapon = false;
    b->Update();
    EXPECT_EQ(Log(), std::vector<std::string>({"cmd 49 0 0.000000"}));
    // The loop ends only when the counter reaches 500, so a counter that stopped advancing would
    // hang the test. Of the two Updates after it, one logs "idle" and the count stays at 501, so
    // idling is announced once.
    Log().clear();
    while (b->IdleCounter() < 500) b->Update();
    EXPECT_EQ(Log(), std::vector<std::string>({"event 139"}));
    b->Update();
    b->Update();
    EXPECT_EQ(Log(), std::vector<std::string>({"event 139", "idle"}));
    EXPECT_EQ(b->IdleCounter(), 501);
}

// Answers with the type it was given, whatever the model code, so a test can pick the type
// directly.
class ScriptedModelTable : public VehicleModelTable {
public:
    int32_t TypeOf(int32_t) override { return type; }
    int32_t type = 0;
};

TEST_F(DrivingTest, SeatExitPointByModelType) {
    ScriptedModelTable table;
    // The table is a local whose address is registered, so it must be cleared from the service
    // table before the test returns.
    ServiceTable::Set(ServiceId::VehicleModelTable, &table);
    vehicle.matrix = Mat44::Translation(100, 0, 0);
    struct Case {
        int32_t type;
        int32_t side;
        bool bailOut;
        bool answer;
        Vec4 offset;
        float extra;
    };
    // Type 5 refuses an ordinary exit but answers when bailing out. The bail-out rows also report
    // 1.5 as the extra figure, the others 0. In these rows side 0 lies at positive x and side 1 at
    // negative x.
    const Case cases[] = {
        {3, 0, false, true, Vec4(1.2f, 0, -0.4f, 1), 0.0f},
        {4, 0, false, true, Vec4(1.3f, -0.5f, -0.4f, 1), 0.0f},
        {5, 0, false, false, Vec4(0, 0, 0, 0), 0.0f},
        {5, 0, true, true, Vec4(2.5f, 0.55f, -1.0f, 1), 1.5f},
        {6, 1, false, true, Vec4(-0.65f, 0.05f, 0.1f, 1), 0.0f},
        {8, 1, true, true, Vec4(-1.5f, 0.55f, -1.0f, 1), 1.5f},
        {1, 0, false, true, Vec4(1.2f, 0.55f, -0.64f, 1), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        table.type = c.type;
        // The odd starting values tell written from untouched: a refusal leaves the point at -7
        // but still sets extra, which goes from -1 to 0.
        Vec4 point(-7, -7, -7, -7);
        float extra = -1.0f;
        EXPECT_EQ(SeatExitPoint(&vehicle, c.side, &point, &extra, c.bailOut), c.answer);
        EXPECT_EQ(extra, c.extra);
        if (!c.answer) {
            EXPECT_EQ(point.x, -7.0f);
            continue;
        }
        // The offsets are in the vehicle's own frame and the vehicle stands at x = 100, so type 3
        // gives (101.2, 0, -0.4).
        EXPECT_NEAR(point.x, 100.0f + c.offset.x, 1e-5f);
        EXPECT_NEAR(point.y, c.offset.y, 1e-5f);
        EXPECT_NEAR(point.z, c.offset.z, 1e-5f);
    }
    ServiceTable::Clear(ServiceId::VehicleModelTable);
    EXPECT_EQ(VehicleControlThreshold(), 0.8f);
}

}  // namespace
