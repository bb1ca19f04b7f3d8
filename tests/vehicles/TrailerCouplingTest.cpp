/*
 * Checks how a tractor and a semi-trailer couple, tow and part, using physics bodies in a small
 * scene. The pair starts with its coupling points together, so handing the tractor a made-up
 * contact is enough to couple it. The tests then look at both vehicles, the link on the trailer's
 * body and the scene's counters, so that a half-made or half-undone coupling shows up. Drive
 * controls enter through the tractor, and what each vehicle receives is read from its dynamics
 * object. A touch couples only a trailer whose legs are down and whose cooldown has run out, so
 * the loops that couple repeatedly set both by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "vehicles/SemiTrailer.h"
#include "vehicles/TractorUnit.h"
#include "vehicles/kit/VariantKit.h"

namespace {

constexpr float kDegree = 0.017453292f;

// A tractor at (0, 1, 0) and a trailer whose coupling point is placed relative to the
// tractor's (which lies at (0, 2.2, -2)).
class Coupling : public ::testing::Test {
protected:
    // The trailer stands at z -7 with its coupling point 5 forward, which meets the tractor's
    // point at z -2, so a bare Touch() couples without PlaceTrailer. trailerCode is read here and
    // not in the constructor, which lets a derived fixture pick another model in its own
    // constructor.
    void SetUp() override {
        tractorModel = KitVariantModels::Tractor();
        trailerModel = KitVariantModels::SemiTrailer(trailerCode);
        tractor = std::make_unique<TractorUnit>();
        trailer = std::make_unique<SemiTrailer>();
        tractorDynamics = scene.Place(*tractor, tractorModel, Vec4(0, 1, 0, 1));
        trailerDynamics = scene.Place(*trailer, trailerModel, Vec4(0, 1, -7, 1));
        trailer->SetCouplingListener(&recorder);
        SetTrailerSoundSwitch(&sound);
    }
    // Members are destroyed in reverse order of declaration, so without these resets the trailer
    // would outlive the recorder it was given. The sound switch is set through a free function and
    // must not keep pointing at a fixture member that is about to go.
    void TearDown() override {
        trailer.reset();
        tractor.reset();
        SetTrailerSoundSwitch(nullptr);
    }
    // Turns the trailer by yaw and moves it so that its coupling point lies at the tractor's
    // plus the offset.
    void PlaceTrailer(float yaw, const Vec4& offset) {
        PhysBody* body = trailer->CorePhysBody();
        const Quat q = KitQuat(Vec4(0, 1, 0, 0), yaw);
        // The body is first turned at a provisional spot, its coupling point is read back through
        // the matrix, and the body is then shifted by the error with the same rotation. With a yaw
        // of 180 degrees the point lands at z -7 - 5 = -12, so the body moves to z -7 - 2 + 12 = 3
        // and the point ends at -2.
        Vec4 at(0, 1, -7, 1);
        PhysBody::SetPositionOrientation(body, &at, &q);
        Mat44 m;
        trailer->GetMatrix(&m);
        const Vec4 point = Mat44::TransformPoint(m, trailer->couplingPoint);
        at.Set(at.x + offset.x - point.x, at.y + 2.2f + offset.y - point.y, at.z - 2.0f + offset.z - point.z, 1);
        PhysBody::SetPositionOrientation(body, &at, &q);
    }
    // The contact names only the two bodies and leaves its other fields zero. It goes straight to
    // the tractor without a physics step, so each test decides exactly when a touch happens.
    void Touch() {
        VehicleContact c{};
        c.ownBody = tractor->CorePhysBody();
        c.otherBody = trailer->CorePhysBody();
        tractor->OnContact(c);
    }
    // The three arguments come out as values[0], values[1] and values[2] of the controls a
    // dynamics object last received; brake is the "control 2" of the test names.
    void Drive(float throttle, float steering, float brake) {
        tractor->SetDriveControls(DriveControls{{throttle, steering, brake, 0, 0}, 0});
    }
    bool Linked() const { return trailer->CorePhysBody()->link != nullptr; }
    Vec4 Inertia() const { return *PhysBody::GetInverseInertia(trailer->CorePhysBody()); }

    int32_t trailerCode = 20;
    KitVariantScene scene;
    KitVariantModel tractorModel, trailerModel;
    std::unique_ptr<TractorUnit> tractor;
    std::unique_ptr<SemiTrailer> trailer;
    KitMovingDynamics* tractorDynamics = nullptr;
    KitMovingDynamics* trailerDynamics = nullptr;
    KitCouplingRecorder recorder;
    KitTrailerSound sound;
};

TEST_F(Coupling, TheCouplingPointsComeFromTheModels) {
    EXPECT_EQ(tractor->couplingPoint.z, -2.0f);
    EXPECT_EQ(tractor->couplingPoint.y, 1.2f);
    EXPECT_EQ(trailer->couplingPoint.z, 5.0f);
    EXPECT_EQ(trailer->couplingPoint.w, 1.0f);
}

struct TouchCase {
    const char* name;
    float gap;        // along z between the coupling points
    float speed;      // of the tractor
    float yaw;        // of the trailer
    bool couples;
};

// The limits are inclusive: a gap of exactly 1.0 and a speed of exactly 5 still couple. The angle
// limit lies between 4.9 and 5.2 degrees, and a trailer turned end for end counts as aligned, so
// the direction along the axis does not matter.
TEST_F(Coupling, AutomaticCouplingNeedsDistanceSpeedAndAlignedAxes) {
    const TouchCase cases[] = {
        {"touching", 0.0f, 0.0f, 0.0f, true},
        {"1.0 apart", 1.0f, 0.0f, 0.0f, true},
        {"1.01 apart", 1.01f, 0.0f, 0.0f, false},
        {"at speed 5", 0.0f, 5.0f, 0.0f, true},
        {"at speed 5.01", 0.0f, 5.01f, 0.0f, false},
        {"end for end", 0.0f, 0.0f, 180.0f * kDegree, true},
        {"4.9 degrees", 0.0f, 0.0f, 4.9f * kDegree, true},
        {"5.2 degrees", 0.0f, 0.0f, 5.2f * kDegree, false},
    };
    for (const TouchCase& c : cases) {
        // The previous case may have coupled the pair, and uncoupling starts the cooldown, so the
        // order matters: part first, then clear the cooldown and put the legs down. Otherwise a
        // refusal could come from the last case and not from the values under test.
        tractor->Uncouple();
        trailer->couplingCooldown = 0.0f;
        trailer->legsDown = 1;
        // A negative z offset puts the trailer's point further behind the tractor's, so the gap
        // opens backwards.
        PlaceTrailer(c.yaw, Vec4(0, 0, -c.gap, 0));
        tractorDynamics->velocity = Vec4(0, 0, c.speed, 0);
        Touch();
        EXPECT_EQ(tractor->trailer != nullptr, c.couples) << c.name;
        EXPECT_EQ(trailer->IsCoupled(), c.couples) << c.name;
    }
}

TEST_F(Coupling, ACoupledPairIsLinkedAndTheTrailerStandsOnItsWheels) {
    Touch();
    ASSERT_EQ(tractor->trailer, trailer.get());
    EXPECT_NE(tractor->hitchBody, nullptr);
    EXPECT_TRUE(Linked());
    EXPECT_EQ(scene.manager.ChainsInUse(), 1);
    EXPECT_EQ(trailer->tractor, tractor.get());
    EXPECT_EQ(trailer->legsDown, 0);
    EXPECT_TRUE(trailer->core->parts[1].IsHidden());
    ASSERT_EQ(recorder.tractors.size(), 1u);
    EXPECT_EQ(recorder.tractors[0], tractor.get());
    ASSERT_EQ(sound.calls.size(), 1u);
    EXPECT_EQ(sound.calls[0].on, 1);
    // Coupling triples this value: 6.0 * 0.5 = 3.0 here against 2.0 * 0.5 = 1.0 once uncoupled.
    // These are inverse inertias, so the coupled trailer is the easier one to turn.
    EXPECT_EQ(Inertia().x, 6.0f * 0.5f);  // h26 x h28 x h15
    EXPECT_EQ(Inertia().z, 6.0f * 0.125f);
    // Coupled, the shape is the one for aux hidden and legs up: node (1, 66).
    EXPECT_FLOAT_EQ(KitShapeHalfX(trailer->CorePhysBody()), KitVariantModels::ShapeHalfX(66));
    // Neither drops loose parts while coupled.
    EXPECT_FALSE(tractor->DropLooseParts(false));
    EXPECT_FALSE(trailer->DropLooseParts(false));

    // The query carries the address of a pointer, and the vehicle asked writes its partner there.
    // By the second query partner still holds the tractor, so that check passes only if the
    // tractor really overwrites it.
    VehicleEntityBase* partner = nullptr;
    VehicleEvent query{VehicleVariant::kEventPartnerQuery, &partner, 0};
    trailer->HandleEvent(&query);
    EXPECT_EQ(partner, tractor.get());
    query.payload = &partner;
    tractor->HandleEvent(&query);
    EXPECT_EQ(partner, trailer.get());
    // The trailer answers 1 to kind 1 and the tractor answers 1 to kind 2. The tractor must leave
    // kind 1 at 0, or the two kinds would not tell the vehicles apart.
    VehicleEvent kinds[] = {{1, nullptr, 0}, {2, nullptr, 0}};
    trailer->HandleEvent(&kinds[0]);
    tractor->HandleEvent(&kinds[1]);
    EXPECT_EQ(kinds[0].answer, 1);
    EXPECT_EQ(kinds[1].answer, 1);
    VehicleEvent notTrailer{1, nullptr, 0};
    tractor->HandleEvent(&notTrailer);
    EXPECT_EQ(notTrailer.answer, 0);
}

// One frame of full control 2 undoes everything the coupling set up: the hitch body, the chain,
// the use count on the tractor's core, the hidden part and the shape. The listener hears of the
// parting as a null tractor.
TEST_F(Coupling, ControlTwoUncouplesAndTheLegsComeBackWithTheCooldown) {
    Touch();
    ASSERT_TRUE(trailer->IsCoupled());
    Drive(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(tractorDynamics->last.values[2], 0.0f);  // never brakes through control 2
    EXPECT_FALSE(trailer->IsCoupled());
    EXPECT_EQ(tractor->trailer, nullptr);
    EXPECT_EQ(tractor->hitchBody, nullptr);
    EXPECT_FALSE(Linked());
    EXPECT_EQ(scene.manager.ChainsInUse(), 0);
    EXPECT_EQ(tractor->core->userCount, 0);
    EXPECT_EQ(trailer->legsDown, 1);
    EXPECT_FALSE(trailer->core->parts[1].IsHidden());
    EXPECT_EQ(trailer->couplingCooldown, TrailerVariant::kCooldown);
    EXPECT_EQ(Inertia().x, 2.0f * 0.5f);  // h26 x h15
    ASSERT_EQ(recorder.tractors.size(), 2u);
    EXPECT_EQ(recorder.tractors[1], nullptr);
    EXPECT_EQ(sound.calls.back().on, 0);
    EXPECT_FLOAT_EQ(KitShapeHalfX(trailer->CorePhysBody()), KitVariantModels::kRootHalfX);
}

// The cooldown starts at 2.5 and loses 0.5 in 60 ticks, which is 1/120 per tick, so it lasts 300
// ticks. After 299 about 0.008 is left and a touch sets it back to 2.5; 301 ticks give one to
// spare for rounding, and the value must stop at exactly 0.
TEST_F(Coupling, EachTouchDuringTheCooldownRestartsIt) {
    Touch();
    tractor->Uncouple();
    for (int i = 0; i < 60; ++i) trailer->Tick(0);
    EXPECT_NEAR(trailer->couplingCooldown, 2.0f, 1e-4f);
    Touch();
    EXPECT_FALSE(trailer->IsCoupled());
    EXPECT_EQ(trailer->couplingCooldown, 2.5f);
    for (int i = 0; i < 299; ++i) trailer->Tick(0);
    Touch();
    EXPECT_FALSE(trailer->IsCoupled());  // one tick short: restarted again
    for (int i = 0; i < 301; ++i) trailer->Tick(0);
    EXPECT_EQ(trailer->couplingCooldown, 0.0f);
    Touch();
    EXPECT_TRUE(trailer->IsCoupled());
}

// The trailer is passed a negative throttle only while the tractor rolls forwards, where it means
// braking. The same -1 while reversing, or a positive throttle, reaches the trailer as 0, so it
// never drives by itself. Steering is passed on unchanged.
TEST_F(Coupling, TheTrailerGetsSteeringAndOnlyABrakingThrottle) {
    Touch();
    ASSERT_TRUE(trailer->IsCoupled());
    PhysBody* body = tractor->CorePhysBody();
    struct Case {
        const char* name;
        float throttle;
        float velocityZ;
        float towedThrottle;
    } const cases[] = {
        {"reversing", -1.0f, -3.0f, 0.0f},
        {"braking forwards", -1.0f, 3.0f, -1.0f},
        {"accelerating", 1.0f, 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const Vec4 v(0, 0, c.velocityZ, 0);
        PhysBody::SetLinearVelocity(body, &v);
        Drive(c.throttle, 0.4f, 0.0f);
        EXPECT_EQ(trailerDynamics->last.values[0], c.towedThrottle) << c.name;
        EXPECT_EQ(trailerDynamics->last.values[1], 0.4f) << c.name;
        EXPECT_EQ(tractorDynamics->last.values[0], c.throttle) << c.name;
    }
}

TEST_F(Coupling, InModeFourteenControlTwoDoesNotUncoupleAndNobodyBrakesByIt) {
    // The mode is set before the touch, so the pair both couples and drives under it.
    scene.rules.mode = 14;
    Touch();
    Drive(0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(trailer->IsCoupled());
    EXPECT_EQ(tractorDynamics->last.values[2], 0.0f);
    EXPECT_EQ(trailerDynamics->last.values[2], 0.0f);
}

class Coupling88 : public Coupling {
protected:
    // This runs before SetUp(), which builds the trailer model from the code.
    Coupling88() { trailerCode = 88; }
};

TEST_F(Coupling88, AModel88TrailerIsNotUncoupledByControlTwo) {
    Touch();
    Drive(0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(trailer->IsCoupled());
    EXPECT_EQ(trailerDynamics->last.values[2], 0.0f);
}

TEST_F(Coupling, ExplosionsEventsAndDestructionLeaveNeitherLinked) {
    // Failure messages print the way as a number, so 3 stands for kEventToTrailer. Destroying the
    // tractor has to come last because the loop rebuilds only a missing trailer.
    enum Way { kExplodeTractor, kExplodeTrailer, kEventToTractor, kEventToTrailer, kDestroyTrailer, kDestroyTractor };
    for (Way way : {kExplodeTractor, kExplodeTrailer, kEventToTractor, kEventToTrailer, kDestroyTrailer, kDestroyTractor}) {
        if (!trailer) {
            trailer = std::make_unique<SemiTrailer>();
            scene.Place(*trailer, trailerModel, Vec4(0, 1, -7, 1));
            PlaceTrailer(0.0f, Vec4(0, 0, 0, 0));
        }
        trailer->couplingCooldown = 0.0f;
        trailer->legsDown = 1;
        Touch();
        ASSERT_TRUE(trailer->IsCoupled()) << way;
        VehicleEvent uncouple{VehicleVariant::kEventUncouple, nullptr, 0};
        switch (way) {
            case kExplodeTractor: tractor->Explode(); break;
            case kExplodeTrailer: trailer->Explode(); break;
            case kEventToTractor: tractor->HandleEvent(&uncouple); break;
            case kEventToTrailer: trailer->HandleEvent(&uncouple); break;
            case kDestroyTrailer:
                trailer.reset();
                EXPECT_EQ(tractor->trailer, nullptr);
                EXPECT_EQ(tractor->hitchBody, nullptr);
                EXPECT_EQ(scene.manager.ChainsInUse(), 0);
                // This continues the for loop, skipping the checks below that would go through the
                // destroyed trailer.
                continue;
            case kDestroyTractor:
                break;
        }
        if (way == kDestroyTractor) {
            tractor.reset();
            EXPECT_FALSE(trailer->IsCoupled());
            EXPECT_FALSE(Linked());
            continue;
        }
        EXPECT_FALSE(trailer->IsCoupled()) << way;
        EXPECT_EQ(tractor->trailer, nullptr) << way;
        EXPECT_FALSE(Linked()) << way;
        EXPECT_EQ(scene.manager.ChainsInUse(), 0) << way;
    }
}

TEST_F(Coupling, ACouplingRefusedHalfWayGivesEverythingBack) {
    // The refusal comes from the trailer's dynamics. The hitch body, the use count and the chain
    // must all be back at their starting values afterwards.
    trailerDynamics->refuseActivate = true;
    Touch();
    EXPECT_EQ(tractor->trailer, nullptr);
    EXPECT_EQ(tractor->hitchBody, nullptr);
    EXPECT_FALSE(trailer->IsCoupled());
    EXPECT_EQ(tractor->core->userCount, 0);
    EXPECT_EQ(scene.manager.ChainsInUse(), 0);
    // A trailer not ready (legs up) is not coupled at all.
    trailerDynamics->refuseActivate = false;
    trailer->legsDown = 0;
    // Couple() is called directly, without a contact, so the raised legs have to be refused inside
    // Couple() itself.
    tractor->Couple(trailer.get());
    EXPECT_FALSE(trailer->IsCoupled());
}

TEST_F(Coupling, WithNoFreeBodyForTheHitchNothingIsLinked) {
    // Bodies are created until the world stops answering 2, which leaves none for the hitch. They
    // stand far from the pair. Once they are destroyed the same touch succeeds, which shows that
    // the failed attempt neither raised the legs nor started a cooldown.
    std::vector<PhysBody*> filler;
    PhysBody* body = nullptr;
    const Vec4 far(100, 0, 100, 1);
    const Quat q = Quat::Identity();
    while (PhysWorld::CreateBody(scene.world.world, nullptr, &far, &q, &body) == 2) filler.push_back(body);
    Touch();
    EXPECT_EQ(tractor->trailer, nullptr);
    EXPECT_EQ(tractor->hitchBody, nullptr);
    EXPECT_FALSE(trailer->IsCoupled());
    EXPECT_FALSE(Linked());
    EXPECT_EQ(tractor->core->userCount, 0);
    EXPECT_EQ(scene.manager.ChainsInUse(), 0);
    for (PhysBody* b : filler) PhysWorld::DestroyBody(b);
    Touch();
    EXPECT_TRUE(trailer->IsCoupled());
}

// A scripted tow: couple, drive with a turning, braking tractor, uncouple by control 2 half-way.
uint64_t RunTow() {
    KitVariantScene scene;
    KitVariantModel tractorModel = KitVariantModels::Tractor();
    KitVariantModel trailerModel = KitVariantModels::SemiTrailer();
    auto tractor = std::make_unique<TractorUnit>();
    auto trailer = std::make_unique<SemiTrailer>();
    scene.Place(*tractor, tractorModel, Vec4(0, 1, 0, 1));
    scene.Place(*trailer, trailerModel, Vec4(0, 1, -7, 1));
    tractor->Couple(trailer.get());
    KitHasher hash;
    hash.Int(trailer->IsCoupled());
    for (int tick = 0; tick < 360; ++tick) {
        // The sideways speed climbs from 0 to 0.78 and drops back every 40 ticks. The forward
        // speed falls from 2.0 through zero at tick 200 to -1.59, so the script covers towing
        // forwards and in reverse, and control 2 at tick 240 parts the pair while it is reversing.
        const Vec4 v(0.02f * static_cast<float>(tick % 40), 0, 2.0f - 0.01f * static_cast<float>(tick), 0);
        const Vec4 w(0, 0.3f, 0, 0);
        PhysBody::SetLinearVelocity(tractor->CorePhysBody(), &v);
        PhysBody::SetAngularVelocity(tractor->CorePhysBody(), &w);
        tractor->SetDriveControls(DriveControls{{tick % 3 == 0 ? -0.5f : 0.8f, 0.3f, tick == 240 ? 1.0f : 0.0f, 0, 0}, 0});
        tractor->Tick(0);
        trailer->Tick(0);
        PhysWorld::Step(scene.world.world, 1.0f / 120.0f);
        // The casts give both pointers one type, which a braced list in a range-based for needs.
        for (VehicleVariant* vehicle : {static_cast<VehicleVariant*>(tractor.get()), static_cast<VehicleVariant*>(trailer.get())}) {
            Mat44 m;
            vehicle->GetMatrix(&m);
            hash.Matrix(m);
        }
        // Hashing the coupled state and the cooldown on each tick makes the moment of parting
        // count, and not just the final positions.
        hash.Int(trailer->IsCoupled());
        hash.Float(trailer->couplingCooldown);
    }
    trailer.reset();
    tractor.reset();
    return hash.Value();
}

// The runs are compared with each other and not with a stored value, so a deliberate change of
// behaviour does not break this test, while state carried over from the first run can.
TEST(CouplingDeterminism, AScriptedTowHashesAlike) {
    const uint64_t first = RunTow();
    EXPECT_EQ(first, RunTow());
}

}  // namespace
