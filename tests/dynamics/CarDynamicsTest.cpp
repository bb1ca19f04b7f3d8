// The car model's slots: controls and timing, timers, effects, records and snapshots.
#include "dynamics/CarDynamics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "dynamics/TyreForces.h"
#include "dynamics/kit/CarKit.h"
#include "physics/PhysBody.h"
#include "platform/Debug.h"

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();

// Googletest builds a fresh fixture for each TEST_F, so no pool count, water level or owner
// setting carries over between tests. The car and owner pointers stay null until Make runs, so Hp
// and SetVelocity may be called only after it. Cars declared inside a test body are destroyed
// before this scene, because locals go before the fixture's members.
struct CarTest : ::testing::Test {
    // Stores the new car and its owner in the fixture as well as returning the car. The null check
    // on the body is an EXPECT, so it records a failure but does not stop the test. A second call
    // would point car and owner at the newer car.
    CarDynamics* Make(int32_t code = 6, const Vec4& at = Vec4(0, 0.5f, 0, 0)) {
        VehicleBody* body = scene.Body(KitCarRecords::Symmetric4(code));
        EXPECT_NE(body, nullptr);
        car = scene.Car(body, at);
        owner = scene.OwnerOf(car);
        return car;
    }
    const float* Hp() { return car->vehicleBody()->HandlingParams(); }
    // Sets both velocities each time: leaving out the second argument stops the spin instead of
    // keeping it. The tests use this to bring a settled car to exact rest.
    void SetVelocity(const Vec4& v, const Vec4& w = Vec4(0, 0, 0, 0)) {
        PhysBody::SetLinearVelocity(car->GetPhysBody(), &v);
        PhysBody::SetAngularVelocity(car->GetPhysBody(), &w);
    }
    KitCarScene scene;
    CarDynamics* car = nullptr;
    KitCarOwner* owner = nullptr;
};

}  // namespace

// ---- Creation ----

TEST_F(CarTest, CreatedByNumberAndInPlace) {
    RootObject* made = ObjectFactory::Create(ObjectId::CarDynamics);
    ASSERT_NE(made, nullptr);
    delete made;
    // Raw stack storage has to carry the type's alignment itself, since a plain byte array
    // promises none. No delete may touch it, so the test ends the object's life with an explicit
    // destructor call.
    alignas(CarDynamics) std::byte slot[sizeof(CarDynamics)];
    CarDynamics* placed = CarDynamics::ConstructInPlace(slot);
    EXPECT_EQ(placed->GetBodyState(), 0);
    EXPECT_EQ(placed->chassis().ownerCollisionMode, 4);
    EXPECT_EQ(placed->chassis().wheels[3].surface, -1);
    placed->~CarDynamics();
}

// Checks what a car holds straight after creation, before any tick. Later tests build on these
// values, above all on hold starting at 1, which is why some of them call Drive with zero input
// before they wait for anything.
TEST_F(CarTest, InitSetsWheelsFlagsAndBody) {
    Make();
    const CarChassis& c = car->chassis();
    EXPECT_EQ(c.presentWheels, 4);
    EXPECT_EQ(c.hold, 1);
    EXPECT_EQ(c.gearboxBypass, 1);
    EXPECT_EQ(PhysBody::GetCollisionGroup(car->GetPhysBody()), 1);
    EXPECT_EQ(PhysBody::GetMass(car->GetPhysBody()), Hp()[0]);
    // Even wheels come to 0xA40 and odd ones to 0x1640, so the two sides of each axle share 0x240
    // and differ in the rest. Slots 4 and 5 are absent on a four-wheeled car and carry no flags,
    // yet the next loop expects the static compression in all six slots.
    const uint32_t expected[6] = {0x40 | 0x200 | 0x800, 0x40 | 0x200 | 0x400 | 0x1000, 0x40 | 0x200 | 0x800,
                                  0x40 | 0x200 | 0x400 | 0x1000, 0, 0};
    for (int w = 0; w < 6; ++w) EXPECT_EQ(c.wheels[w].flags, expected[w]) << w;
    for (int w = 0; w < 6; ++w) EXPECT_EQ(c.wheels[w].suspension, car->vehicleBody()->StaticCompression());
    EXPECT_EQ(car->referenceWheel(), 3);
    EXPECT_EQ(car->exhaust(0).enabled, 1);
    EXPECT_EQ(car->exhaust(3).enabled, 0);
    EXPECT_FALSE(car->InitAt(Vec4(0, 0, 0, 0), Quat::Identity(), car->vehicleBody()));  // one body per car
}

// Covers the case where all six wheels are present: the middle pair, slots 4 and 5, must then stay
// without kMain.
TEST_F(CarTest, SixWheelsMarkMiddleWheelsMainOnlyWhenAnAxleWheelIsMissing) {
    VehicleBody* body = scene.Body(KitCarRecords::Six());
    ASSERT_NE(body, nullptr);
    CarDynamics* six = scene.Car(body, Vec4(0, 0.5f, 0, 0));
    EXPECT_EQ(six->chassis().presentWheels, 6);
    EXPECT_FALSE(six->chassis().wheels[4].flags & CarWheel::kMain);
    EXPECT_FALSE(six->chassis().wheels[5].flags & CarWheel::kMain);
}

// ---- Controls and timing ----

TEST_F(CarTest, SubUpdatesRunOnTheirTicks) {
    // Calls Step on the car directly and finds each sub-update by the accumulated time dropping
    // from one tick to the next. A tick is 1/120 s and a sub-update 1/25 s, so one is due every
    // 4.8 ticks: 4.8, 9.6, 14.4, 19.2, 24 and 28.8 round up to the ticks listed below. The
    // remainder is carried over, which is why the gap is sometimes four ticks instead of five.
    Make();
    std::vector<int> ticks;
    float last = car->subStepTime();
    for (int t = 1; t <= 30; ++t) {
        car->Step();
        if (car->subStepTime() < last) ticks.push_back(t);
        last = car->subStepTime();
    }
    EXPECT_EQ(ticks, (std::vector<int>{5, 10, 15, 20, 24, 29}));
    // The share is 25/120, the part of a sub-update that one tick covers.
    EXPECT_EQ(car->GetTickShare(), 0.20833334f);
    EXPECT_EQ(car->GetSubStepFraction(), car->subStepTime() * 25.0f);
}

TEST_F(CarTest, NonFiniteChannelKeepsTheOldControls) {
    Make();
    KitCarScene::Drive(car, 0.5f, 0.25f);
    const float demand = car->chassis().driveDemand, target = car->chassis().steeringTarget;
    for (int channel = 0; channel < 5; ++channel) {
        // The other channels and the hold value all differ from what the car has now, so taking
        // over even one of them would show. One bad channel must reject the whole set, not just
        // itself. Even channels get NaN and odd ones infinity, which covers both kinds.
        DriveControls c{{-1.0f, -1.0f, 0.0f, 0.0f, 0.0f}, 1};
        c.values[channel] = channel % 2 ? std::numeric_limits<float>::infinity() : kNan;
        car->SetControls(c);
        EXPECT_EQ(car->chassis().driveDemand, demand) << channel;
        EXPECT_EQ(car->chassis().steeringTarget, target) << channel;
        EXPECT_EQ(car->chassis().hold, 0) << channel;
    }
}

TEST_F(CarTest, SteeringDriveAndHold) {
    Make();
    KitCarScene::Drive(car, 0.5f, 1.0f);
    // Full steering gives 352.71 in the car's own units, and the getter scales that by
    // 0.0015339808 to about 0.541.
    EXPECT_EQ(car->chassis().steeringTarget, 352.71f);
    EXPECT_EQ(car->chassis().steeringAngle, 352.71f);
    EXPECT_NEAR(car->GetSteeringAngle(), 352.71f * 0.0015339808f, 1e-6f);
    EXPECT_EQ(car->chassis().driveDemand, Hp()[18] * 0.5f);
    EXPECT_EQ(car->chassis().hold, 0);
    EXPECT_EQ(car->chassis().reverse, 0);
    KitCarScene::Drive(car, 0.0f, 0.0f, 0.0f, 1);
    EXPECT_EQ(car->chassis().hold, 1);
    EXPECT_TRUE(car->IsHandbrakeOn());
    // Reverse taper: the owner's speed 0 is above HP[22] (-2.75).
    KitCarScene::Drive(car, -1.0f);
    const float* hp = Hp();
    // With speed 0 and hp[22] at -2.75, d is -2.75 and the taper below is skipped. It would start
    // once the speed fell under -2.75: at -4, d is 1.25 and the factor shrinks by 1.25 / hp[23].
    const float d = hp[22] - 0.0f;
    float factor = hp[19] / hp[18];
    if (d > 0.0f) factor *= 1.0f - d / hp[23];
    // The two minus signs cancel, so the demand comes out as hp[19] apart from rounding. That
    // going backwards was asked for is recorded in the separate reverse flag.
    EXPECT_FLOAT_EQ(car->chassis().driveDemand, hp[18] * -(factor * -1.0f));
    EXPECT_EQ(car->chassis().reverse, 1);
}

TEST_F(CarTest, LaunchFadesBetweenThirtyAndSixtyMph) {
    Make();
    // The fade runs linearly from 1 at 13.410578 to 0 at twice that speed. At 20 it is 1 -
    // 6.589422 * 0.074568, about 0.509, so a launch input of 0.8 leaves about 0.407. The 13.4 case
    // sits just below the start of the ramp, and 26.821156 is its exact end.
    struct Case {
        float speed, fade;
    } cases[] = {{0.0f, 1.0f}, {13.4f, 1.0f}, {20.0f, 1.0f - (20.0f - 13.410578f) * 0.074568f}, {26.821156f, 0.0f}, {40.0f, 0.0f}};
    for (const Case& c : cases) {
        // Writing the wheel speed by hand lets each case be tested without driving the car up to
        // it. No tick follows, so the value stands when Drive reads it.
        car->chassisForTest().frontWheelSpeed = c.speed;
        KitCarScene::Drive(car, 0.0f, 0.0f, 0.8f);
        EXPECT_NEAR(car->fadedLaunch(), 0.8f * c.fade, 1e-6f) << c.speed;
    }
    // The gearbox sees a lifted throttle during a launch.
    EXPECT_NEAR(car->chassis().gearboxThrottle, (1.0f - 0.2f * 0.2f * 0.2f) * 0.7f + 0.3f, 1e-6f);
    // The loop left the car at speed 40, where the launch has faded to 0, and the throttle channel
    // is 0. The demand is full all the same, so it depends on the raw launch input and not on the
    // faded one.
    EXPECT_EQ(car->chassis().driveDemand, Hp()[18]);
}

TEST_F(CarTest, SetCCodesDriveWithTheLaunchChannel) {
    for (int32_t code : {15, 19, 36, 87}) {
        // Multiplying the code by 10 spreads the cars along x (150, 190, 360, 870), so that they
        // do not overlap in the shared scene.
        CarDynamics* c = scene.Car(scene.Body(KitCarRecords::Symmetric4(code)), Vec4(10.0f * code, 0.5f, 0, 0));
        ASSERT_NE(c, nullptr) << code;
        KitCarScene::Drive(c, 0.0f, 0.0f, 0.6f);
        // For these codes the launch channel acts as a plain throttle: 0.6 gives 0.6 of hp[18] and
        // leaves no launch value behind. The ordinary car in the test before this one gets full
        // demand from the same channel.
        EXPECT_EQ(c->fadedLaunch(), 0.0f) << code;
        EXPECT_FLOAT_EQ(c->chassis().driveDemand, c->vehicleBody()->HandlingParams()[18] * 0.6f) << code;
    }
}

TEST_F(CarTest, Codes20And88NeverSteer) {
    for (int32_t code : {20, 88}) {
        CarDynamics* c = scene.Car(scene.Body(KitCarRecords::Symmetric4(code)), Vec4(10.0f * code, 0.5f, 0, 0));
        ASSERT_NE(c, nullptr) << code;
        KitCarScene::Drive(c, 0.5f, 1.0f);
        // Only the target is suppressed. The angle still takes the full 352.71, so code that reads
        // steeringAngle sees the input even on a car that does not turn.
        EXPECT_EQ(c->chassis().steeringTarget, 0.0f) << code;
        EXPECT_EQ(c->chassis().steeringAngle, 352.71f) << code;
    }
}

TEST_F(CarTest, DisabledCarIgnoresControls) {
    Make();
    // Gives every control a non-zero value first, so that the zeros checked below prove the
    // disabled car clears its controls and does not merely keep its initial ones.
    KitCarScene::Drive(car, 1.0f, 1.0f, 0.5f);
    car->chassisForTest().disabled = 1;
    KitCarScene::Drive(car, 1.0f, 1.0f, 0.5f, 1);
    EXPECT_EQ(car->chassis().driveDemand, 0.0f);
    EXPECT_EQ(car->chassis().steeringTarget, 0.0f);
    EXPECT_EQ(car->chassis().hold, 0);
    EXPECT_EQ(car->fadedLaunch(), 0.0f);
    EXPECT_TRUE(car->IsStuck());
}

TEST_F(CarTest, RayMaskByCollisionMode) {
    Make();
    const int32_t masks[8] = {1, 1, 0x20, 1, 1, 0x100, 0x100, 0x100};
    for (int32_t mode = 0; mode < 8; ++mode) {
        owner->mode = mode;
        // Sub-updates are at most five ticks apart, so five ticks are sure to contain one in which
        // the car can pick up the owner's new mode.
        scene.Tick(5);
        EXPECT_EQ(car->chassis().ownerCollisionMode, mode);
        EXPECT_EQ(car->chassis().rayMask, masks[mode]) << mode;
    }
}

// ---- Timers ----

TEST_F(CarTest, RestingCarSleepsAfterFourSecondsAndInputWakesIt) {
    Make();
    // Creation leaves hold at 1, and this call clears it before the wait begins.
    KitCarScene::Drive(car, 0.0f);
    int sleptAt = -1;
    for (int t = 0; t < 120 * 8 && sleptAt < 0; ++t) {
        scene.Tick();
        if (car->GetBodyState() == 2) sleptAt = t;
    }
    ASSERT_GE(sleptAt, 480);  // at least 4 s still
    EXPECT_EQ(PhysBody::GetState(car->GetPhysBody()), 120);
    // Steering alone is enough to wake the car, and it happens inside the call with no tick in
    // between: both the car's state and the body's leave their sleeping values, and the still
    // timer restarts.
    KitCarScene::Drive(car, 0.0f, 0.3f);
    EXPECT_EQ(car->GetBodyState(), 0);
    EXPECT_NE(PhysBody::GetState(car->GetPhysBody()), 120);
    EXPECT_EQ(car->stillTime(), 0.0f);
}

TEST_F(CarTest, HeldCarWaitsFifteenSecondsAndARefusalKeepsItAwake) {
    Make();
    owner->held = true;
    CarDynamics* refused = scene.Car(car->vehicleBody(), Vec4(20, 0.5f, 0, 0));
    KitCarOwner* o = scene.OwnerOf(refused);
    o->held = true;
    o->consent = false;
    int sleptAt = -1;
    // Runs the full 20 seconds without an early exit, because the refused car needs time to reach
    // its own limit of 15 seconds as well.
    for (int t = 0; t < 120 * 20; ++t) {
        scene.Tick();
        if (sleptAt < 0 && car->GetBodyState() == 2) sleptAt = t;
    }
    EXPECT_GE(sleptAt, 120 * 15);
    EXPECT_EQ(refused->GetBodyState(), 0);
    // Without this check the refused car could pass simply by not having tried to sleep. A count
    // above zero shows that it asked and stayed awake because of the answer.
    EXPECT_GT(o->consentAsked, 0);
}

TEST_F(CarTest, UpsideDownCarIsStuckAfterSevenAndAHalfSeconds) {
    // Rolled over about the forward axis, resting on its roof a little above the ground.
    Make(6, Vec4(0, 3.0f, 0, 0));
    // With z at 1 and w at 0 this is a half turn about the z axis.
    const Quat over(0, 0, 1, 0);
    const Vec4 at(0, 1.3f, 0, 0);
    PhysBody::SetPositionOrientation(car->GetPhysBody(), &at, &over);
    int stuckAt = -1;
    for (int t = 0; t < 120 * 9 && stuckAt < 0; ++t) {
        scene.Tick();
        if (car->IsStuck()) stuckAt = t;
    }
    // This bound is loose, half a second under the limit; the exact 7.5 seconds is checked through
    // the timer on the next line. If the car is never stuck, stuckAt stays at -1 and fails here.
    EXPECT_GE(stuckAt, 120 * 7);
    EXPECT_GT(car->overturnedTime(), 7.5f);
}

TEST_F(CarTest, SkidAmountNeverAboveNineTenths) {
    Make();
    for (int32_t level : {0, 4}) {
        owner->level = level;
        for (float overload : {0.0f, 0.2f, 0.6f, 1.0f}) {
            // The overload goes into wheel 1 while the skid is read with index 0, so the argument
            // of GetSkidAmount is not a wheel index.
            car->chassisForTest().wheels[1].overload = overload;
            const float skid = car->GetSkidAmount(0);
            EXPECT_LE(skid, 0.9f);
            // On level 0 any overload jumps straight to 0.4 and then rises: 0.2 gives 0.8, and 0.6
            // gives 1.6, which is cut to 0.9. On other levels it follows a cubic up to 0.5 and is
            // linear from there: 0.2 gives 0.032 and 0.6 gives 0.6. The two parts meet at 0.5,
            // since 4 * 0.125 is 0.5.
            float expected = level == 0 ? (overload > 0 ? 2 * overload + 0.4f : 0.0f)
                                        : (overload < 0.5f ? overload * 4 * overload * overload : overload);
            EXPECT_NEAR(skid, std::min(expected, 0.9f), 1e-6f) << level << " " << overload;
        }
    }
}

// ---- Water ----

TEST_F(CarTest, WadingRecordsDepthAndDeepWaterDisables) {
    Make();
    // One second lets the suspension settle before the wheel's height is measured, as the water
    // level is set relative to it.
    scene.Tick(120);
    Vec4 p;
    car->GetPosition(&p);
    const Vec4 wheel = Mat44::TransformPoint(*PhysBody::GetMatrix(car->GetPhysBody()), car->vehicleBody()->WheelPointAt(0));
    scene.water.Set(wheel.y + 0.5f, -50, 50, -50, 50);
    // Called directly instead of through a tick, so the car cannot move between placing the water
    // and measuring the depth.
    car->TyreForces(Hp(), 0, nullptr, nullptr, nullptr);
    EXPECT_NEAR(car->chassis().water.MaxDepth(), 0.5f, 0.01f);
    EXPECT_EQ(car->chassis().waterPoints, 4);
    EXPECT_FALSE(car->IsDisabled());
    VehicleStatus status;
    car->GetStatus(&status);
    Vec4 v;
    car->GetVelocity(&v);
    // The factor is 1/45, so the value reaches 1 at a speed of 45.
    EXPECT_EQ(status.carValues[0], v.Length() * 0.022222223f);
    // The limit for disabling lies between the two depths tried: 0.5 leaves the car running and
    // 0.96 stops it.
    scene.water.Set(wheel.y + 0.96f, -50, 50, -50, 50);
    car->TyreForces(Hp(), 0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(car->IsDisabled());
    EXPECT_TRUE(car->IsStuck());
}

TEST_F(CarTest, DrivingIntoWaterSplashesOnce) {
    Make();
    scene.Tick(60);
    // The water starts at z = 10 and the car at z = 0 with speed 8, so it gets there within about
    // 1.25 seconds, well inside the 240 ticks of the loop.
    scene.water.Set(0.8f, -50, 50, 10, 50);
    SetVelocity(Vec4(0, 0, 8, 0));
    int bursts = 0;
    int pulses = 0;
    for (int t = 0; t < 240; ++t) {
        KitCarScene::Drive(car, 1.0f);
        scene.Tick();
        VehicleStatus s;
        car->GetStatus(&s);
        // The status has to be read after every tick, because the splash value is at 1 for a
        // single tick and a later look would miss it.
        if (s.carValues[1] == 1.0f) ++pulses;
    }
    // Summed over all the one-shots, so a second splash counts whether it restarts the same one or
    // takes another.
    for (const KitOneShot& b : scene.effects.bursts) bursts += b.starts;
    EXPECT_EQ(bursts, 1);
    EXPECT_EQ(pulses, 1);
}

// ---- Effects ----

TEST_F(CarTest, RearSmokeAlphaFollowsSkidIntensity) {
    Make();
    owner->level = 0;
    scene.Tick(120);
    CarChassis& c = car->chassisForTest();
    SetVelocity(Vec4(0, 0, 0, 0));
    // The sliding speed is written into the rear wheels by hand and WheelEffects called at once,
    // with no tick between that could work it out again from the standing body.
    c.wheels[1].contactVelocity = Vec4(10, 0, 0, 0);
    c.wheels[3].contactVelocity = Vec4(10, 0, 0, 0);
    c.rearWheelSpeed = 0.0f;
    car->WheelEffects();
    // The slide of 10 enters the formula as 20. That makes s about 0.6, then t = 1 - 0.4 cubed =
    // 0.936, and the expected alpha 0.936 * 0.1875, about 0.1755.
    const float s = (20.0f - 1e-5f - 5.0f) * 0.04f;
    const float t = 1.0f - (1.0f - s) * (1.0f - s) * (1.0f - s);
    for (int w : {1, 3}) {
        ASSERT_NE(car->smokeEmitter(w), nullptr) << w;
        const KitEmitter* e = static_cast<const KitEmitter*>(car->smokeEmitter(w));
        EXPECT_TRUE(e->emitting);
        EXPECT_NEAR(e->alpha, t * 0.1875f, 1e-5f);
        EXPECT_TRUE(car->skidding(w));
        ASSERT_NE(car->skidTrail(w), nullptr);
        EXPECT_TRUE(static_cast<const KitTrail*>(car->skidTrail(w))->started);
        // The car keeps the width the pool's reset gives (its surface id is no width).
        EXPECT_EQ(static_cast<const KitTrail*>(car->skidTrail(w))->width, -1.0f);
    }
    EXPECT_EQ(car->smokeEmitter(0), nullptr);  // front wheels show none
    // No slide: switched off, kept.
    c.wheels[1].contactVelocity = c.wheels[3].contactVelocity = Vec4(0, 0, 0, 0);
    car->WheelEffects();
    EXPECT_FALSE(static_cast<const KitEmitter*>(car->smokeEmitter(1))->emitting);
    EXPECT_FALSE(static_cast<const KitTrail*>(car->skidTrail(1))->started);
    // Skid-mark points at draw time.
    const Mat44 m = *PhysBody::GetMatrix(car->GetPhysBody());
    car->UpdateEffects(0, &m);
    EXPECT_EQ(static_cast<const KitTrail*>(car->skidTrail(1))->points.size(), 1u);
}

TEST_F(CarTest, ExhaustAlphaBySpeedAndNoneInStatesTwoAndFour) {
    Make();
    car->SetEventFlag(1);
    scene.Tick(60);
    SetVelocity(Vec4(0, 0, 1.0f, 0));
    car->WheelEffects();
    ASSERT_NE(car->exhaustEmitter(0), nullptr);
    const KitEmitter* e = static_cast<const KitEmitter*>(car->exhaustEmitter(0));
    EXPECT_TRUE(e->emitting);
    // The alpha falls by 0.2 for each mph and is used up at 5 mph. Speed 1 is 2.237 mph and leaves
    // about 0.553, while the 6.7 mph tried further down is past the end and switches the emitter
    // off.
    EXPECT_NEAR(e->alpha, 1.0f - 2.23704f * 0.2f, 1e-5f);
    EXPECT_NEAR(e->direction.z, -1.0f, 1e-5f);
    SetVelocity(Vec4(0, 0, 3.0f, 0));  // 6.7 mph
    car->WheelEffects();
    EXPECT_FALSE(e->emitting);
    // At about 1.1 mph the exhaust would be visible, so its absence in the loop below comes from
    // the owner's state and not from speed.
    SetVelocity(Vec4(0, 0, 0.5f, 0));
    for (int32_t state : {2, 4}) {
        owner->ownerState = state;
        car->WheelEffects();
        EXPECT_FALSE(e->emitting) << state;
    }
    owner->ownerState = 0;
    car->WheelEffects();
    EXPECT_TRUE(e->emitting);
    // Takes effect at once, without another WheelEffects call. The emitter is switched off but not
    // given back, which is why e can still be read afterwards.
    car->OnVehicleState(2);
    EXPECT_FALSE(e->emitting);
    EXPECT_EQ(car->exhaustEmitter(0), e);  // still held
}

TEST_F(CarTest, DryPoolsLeaveHandlesNullAndDetachReturnsEverything) {
    // The pools are limited before the car exists, so it cannot have taken anything from a fuller
    // one.
    scene.effects.freeToggle = 0;
    scene.effects.freeEmitters = 1;
    Make();
    car->SetEventFlag(1);
    scene.Tick(60);
    CarChassis& c = car->chassisForTest();
    c.wheels[1].contactVelocity = c.wheels[3].contactVelocity = Vec4(10, 0, 0, 0);
    car->WheelEffects();
    EXPECT_EQ(car->smokeEmitter(1), nullptr);
    EXPECT_EQ(car->smokeEmitter(3), nullptr);
    EXPECT_NE(car->exhaustEmitter(0), nullptr);
    EXPECT_EQ(car->exhaustEmitter(1), nullptr);  // the pool ran dry after one
    EXPECT_NE(scene.effects.log.find('-'), std::string::npos);
    // Something must be on loan at this point, or the zero after DetachController would prove
    // nothing.
    EXPECT_GT(scene.effects.Outstanding(), 0);
    car->DetachController();
    EXPECT_EQ(scene.effects.Outstanding(), 0);
    EXPECT_EQ(car->exhaustEmitter(0), nullptr);
    EXPECT_EQ(car->skidTrail(1), nullptr);
    EXPECT_EQ(car->Controller(), nullptr);
}

// Sparks take two steps: WheelEffects marks the wheel, then UpdateEffects emits the puff with the
// matrix it is given and clears the mark. Clearing it keeps one mark from producing a puff on
// every later draw.
TEST_F(CarTest, DamagedWheelSparksAtDrawTime) {
    Make();
    scene.Tick(60);
    owner->damaged[0] = 1;
    SetVelocity(Vec4(0, 0, 6, 0));
    car->WheelEffects();
    EXPECT_TRUE(car->sparkMarked(0));
    EXPECT_FALSE(car->sparkMarked(1));
    const Mat44 m = *PhysBody::GetMatrix(car->GetPhysBody());
    car->UpdateEffects(0, &m);
    EXPECT_FALSE(car->sparkMarked(0));
    ASSERT_EQ(scene.effects.puffs.size(), 1u);
    EXPECT_EQ(scene.effects.puffs[0].strength, 1.0f);
    EXPECT_LT(scene.effects.puffs[0].direction.x, 0.0f);  // towards the centre line from +x
}

// ---- Records and snapshots ----

TEST_F(CarTest, StateRecordSizesAndWord) {
    Make();
    SetVelocity(Vec4(0, 0, 0, 0));
    EXPECT_EQ(car->StateRecordSize(), 64);
    // Large enough for the longer form of the record. The short form is 64 bytes, and velocities
    // add 36 more.
    uint8_t record[100];
    uint16_t descriptor[2] = {0, 0};
    car->WriteStateRecord(record, descriptor);
    uint32_t word;
    std::memcpy(&word, record, 4);
    // The second byte, 0x1C, is 28, the same length the descriptor reports. Once velocities are
    // included the word also gains 0x10000, giving the 0x11C01 checked below.
    EXPECT_EQ(word, 0x1C01u);
    EXPECT_EQ(descriptor[1], 28);
    // Angular velocity alone at the threshold (set through the momentum, so a hair either side).
    SetVelocity(Vec4(0, 0, 0, 0), Vec4(0.1249f, 0, 0, 0));
    // The two spins tried, 0.1249 and 0.12501, lie on either side of 0.125, where the record
    // starts to carry velocities.
    EXPECT_EQ(car->StateRecordSize(), 64);
    SetVelocity(Vec4(0, 0, 0, 0), Vec4(0.12501f, 0, 0, 0));
    EXPECT_EQ(car->StateRecordSize(), 100);
    car->WriteStateRecord(record, descriptor);
    std::memcpy(&word, record, 4);
    EXPECT_EQ(word, 0x11C01u);
    EXPECT_TRUE(car->HasStateRecord());
}

TEST_F(CarTest, InitFromContainerRestoresTheCarBitExactly) {
    Make();
    KitCarScene::Drive(car, 1.0f, 0.4f);
    scene.Tick(200);
    const std::vector<uint8_t> container = KitCarContainer(car);
    // 8 bytes come before the 100-byte record. The full size also confirms that the car was
    // moving, without which there would be no velocity section to restore or to cut.
    ASSERT_EQ(container.size(), 108u);
    CarDynamics copy;
    ASSERT_TRUE(copy.InitSized(container.data(), container.size(), car->vehicleBody()));
    PhysBody* a = car->GetPhysBody();
    PhysBody* b = copy.GetPhysBody();
    // Compares 12 bytes, which is x, y and z; the fourth component is left out.
    EXPECT_EQ(std::memcmp(PhysBody::GetPosition(a), PhysBody::GetPosition(b), 12), 0);
    // A body's orientation drifts off unit length; the copy is placed renormalised.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR((&PhysBody::GetOrientation(a)->x)[k], (&PhysBody::GetOrientation(b)->x)[k], 1e-6f) << k;
    EXPECT_EQ(std::memcmp(PhysBody::GetLinearVelocityPtr(a), PhysBody::GetLinearVelocityPtr(b), 12), 0);
    // The angular velocity goes through the momentum: equal to rounding.
    const Vec4* wa = PhysBody::GetAngularVelocityPtr(a);
    const Vec4* wb = PhysBody::GetAngularVelocityPtr(b);
    EXPECT_NEAR(wa->x, wb->x, 1e-6f);
    EXPECT_NEAR(wa->y, wb->y, 1e-6f);
    EXPECT_NEAR(wa->z, wb->z, 1e-6f);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(copy.chassis().wheels[w].suspension, car->chassis().wheels[w].suspension) << w;
    // A container cut short anywhere makes no car (not one at the origin from zero-filled bytes),
    // nor does a pose that is not finite or a section whose stored length is under its layout;
    // the one line says which field is at fault.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Works on a copy, so each case starts from the whole container with one fault in it. The
    // caller must keep at + n within its 108 bytes.
    auto patched = [&](size_t at, const void* value, size_t n) {
        std::vector<uint8_t> bytes = container;
        std::memcpy(bytes.data() + at, value, n);
        return bytes;
    };
    const uint8_t twenty = 20;
    const uint16_t farOffset = 200;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* field;
    };
    // The offsets follow the layout: 8 bytes, 28 of header, 36 of pose, 36 of velocities. So 20
    // falls in the header, 43 is 7 bytes into the pose and 107 lacks the last velocity byte. The
    // offset of 200 points past the end, and a stored length of 20 is too short for a pose. The
    // infinity goes into the fourth orientation component, at byte 64.
    const Case cases[] = {
        {"empty", {}, "the record offset (bytes 4-5)"},
        {"cut to 6 bytes", std::vector<uint8_t>(container.begin(), container.begin() + 6), "the header section"},
        {"offset past the end", patched(4, &farOffset, 2), "the header section"},
        {"cut in the header", std::vector<uint8_t>(container.begin(), container.begin() + 20), "the header section"},
        {"cut in the pose", std::vector<uint8_t>(container.begin(), container.begin() + 43), "the pose section"},
        {"pose shorter than its layout", patched(8 + 28 + 1, &twenty, 1), "the pose section"},
        {"cut in the velocities", std::vector<uint8_t>(container.begin(), container.end() - 1), "the velocity section"},
        {"position not finite", patched(8 + 28 + 4, &nan, 4), "the pose's position is not finite"},
        {"orientation not finite", patched(8 + 28 + 4 + 12 + 12, &inf, 4), "the pose's orientation is not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log accumulates, so without clearing it the prefix and line-count checks would also
        // see the messages of earlier cases.
        platform::headless::ClearDebugLog();
        CarDynamics refused;
        EXPECT_FALSE(refused.InitSized(c.bytes.data(), c.bytes.size(), car->vehicleBody()));
        EXPECT_EQ(refused.GetPhysBody(), nullptr);
        const std::string said = platform::headless::DebugLog();
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(said.rfind(std::string("CarDynamics: state record not whole (") + c.field, 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST_F(CarTest, SnapshotRoundTrip) {
    Make();
    StateSize size{0, 0};
    car->GetStateSize(&size);
    EXPECT_EQ(size.size, 88u);
    EXPECT_EQ(size.alignment, 16u);
    EXPECT_EQ(car->GetSnapshotInterface()->GetSnapshotSize(), 88);
    scene.Tick(100);
    alignas(16) uint8_t saved[88];
    car->GetSnapshotInterface()->WriteSnapshot(saved);
    const Vec4 before = *PhysBody::GetPosition(car->GetPhysBody());
    const float wheel = car->chassis().wheels[2].suspension;
    // Drives the car away from the saved state, so that the restore has something to undo.
    KitCarScene::Drive(car, 1.0f);
    scene.Tick(100);
    // The snapshot written through the interface is read back by RestoreState, so both must keep
    // the same 88-byte layout. With no second state the 0.7 has no effect: the position returns
    // bit for bit.
    car->RestoreState(saved, nullptr, 0.7f);
    EXPECT_EQ(std::memcmp(PhysBody::GetPosition(car->GetPhysBody()), &before, 12), 0);
    EXPECT_EQ(car->chassis().wheels[2].suspension, wheel);
}

TEST_F(CarTest, TwoRestingSnapshotsBlendToRest) {
    Make();
    scene.Tick(240);
    // Settling leaves small remainders of motion, and the test expects exact zeros, so both
    // velocities are cleared before each save.
    SetVelocity(Vec4(0, 0, 0, 0));
    alignas(16) uint8_t a[88];
    alignas(16) uint8_t b[88];
    car->SaveState(a, 0);
    // The two saved poses lie about 5 units apart. Blending them must not turn that distance into
    // a velocity.
    const Vec4 moved(3, 0.5f, 4, 0);
    const Quat q = Quat::Identity();
    PhysBody::SetPositionOrientation(car->GetPhysBody(), &moved, &q);
    SetVelocity(Vec4(0, 0, 0, 0));
    car->SaveState(b, 0);
    car->RestoreState(a, b, 0.5f);
    EXPECT_EQ(PhysBody::GetLinearVelocityPtr(car->GetPhysBody())->LengthSquaredXyz(), 0.0f);
    EXPECT_EQ(PhysBody::GetAngularMomentumPtr(car->GetPhysBody())->LengthSquaredXyz(), 0.0f);
}

TEST_F(CarTest, GettersBlendBetweenSubUpdates) {
    Make();
    scene.Tick(240);
    KitCarScene::Drive(car, 1.0f, 0.5f);
    for (int t = 0; t < 62; ++t) scene.Tick();  // a few ticks past a sub-update
    const float f = car->GetSubStepFraction();
    // At 0 or 1 the blend would equal one of its ends, and the checks below could not tell
    // blending from copying. 302 ticks make about 62.9 sub-updates, which puts the fraction near
    // 0.92.
    ASSERT_GT(f, 0.0f);
    ASSERT_LT(f, 1.0f);
    float blended[6], current[6];
    // GetWheelValues blends the history with the present value, while GetWheelCompressions returns
    // the present value alone and so serves as the reference.
    car->GetWheelValues(blended);
    car->GetWheelCompressions(current);
    for (int w = 0; w < 4; ++w)
        EXPECT_FLOAT_EQ(blended[w], (1 - f) * car->history(w).suspension + f * current[w]) << w;
    EXPECT_EQ(blended[4], 0.0f);
    EXPECT_NEAR(car->GetSteeringAngleBlended(), 352.71f * 0.5f * 0.0015339808f, 1e-6f);
    EXPECT_GT(car->GetRearSpin(), 0.0f);
    EXPECT_GT(car->GetFrontSpin(), 0.0f);
    Mat44 m;
    EXPECT_TRUE(car->GetWheelMatrix(0, &m));
    EXPECT_NEAR(m.m[2][1], -1.0f, 1e-3f);  // the third row is the negated ground normal
    // A missing wheel is reported differently by each getter: false here, surface -1, and 0 among
    // the blended values above.
    EXPECT_FALSE(car->GetWheelMatrix(4, &m));
    EXPECT_EQ(car->GetWheelSurface(0), 0);
    EXPECT_EQ(car->GetWheelSurface(4), -1);
    // The render matrix runs from the last tick's matrix to the body's.
    Mat44 start, end, half;
    car->GetRenderMatrix(&start, 0.0f);
    car->GetRenderMatrix(&end, 1.0f);
    car->GetRenderMatrix(&half, 0.5f);
    EXPECT_FLOAT_EQ(start.m[3][2], car->previousTickMatrix().m[3][2]);
    EXPECT_FLOAT_EQ(end.m[3][2], PhysBody::GetMatrix(car->GetPhysBody())->m[3][2]);
    EXPECT_FLOAT_EQ(half.m[3][2], 0.5f * (start.m[3][2] + end.m[3][2]));
    EXPECT_GT(end.m[3][2], start.m[3][2]);
}

// ---- Consent and body state ----

TEST_F(CarTest, BodyStateChangesNeedTheHeldOwnersConsent) {
    Make();
    owner->held = true;
    owner->consent = false;
    // A refusal must leave the car as it was: the call returns false, the state stays 0, and
    // SetBodyParam does not change the active handling.
    EXPECT_FALSE(car->Disable());
    EXPECT_EQ(car->GetBodyState(), 0);
    car->SetBodyParam(1);
    EXPECT_EQ(car->ActiveHandling(), Hp());
    owner->consent = true;
    EXPECT_TRUE(car->SetDriven());
    EXPECT_EQ(car->GetBodyState(), 1);
    EXPECT_TRUE(car->Disable());
    EXPECT_EQ(car->GetBodyState(), 3);
    EXPECT_EQ(car->GetSpeed(), 0.0f);
    EXPECT_TRUE(car->Activate());
    EXPECT_EQ(car->GetBodyState(), 0);
    // Filled by position: drive multiplier, side grip, mass factor and so on. Reordering the
    // fields of TuningRecord would still compile and quietly change what this applies.
    TuningRecord r{2.0f, 0.5f, 1.5f, 0.0f, 1, 1, 1};
    car->ApplyTuning(1, r);
    EXPECT_EQ(car->chassis().driveMultiplier, 2.0f);
    EXPECT_EQ(car->chassis().sideGripMultiplier, 0.5f);
    EXPECT_EQ(car->chassis().unlimited, 1);
    EXPECT_EQ(PhysBody::GetMass(car->GetPhysBody()), Hp()[0] * 1.5f);
}
