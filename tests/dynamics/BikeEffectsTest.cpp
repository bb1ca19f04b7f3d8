// Wheel and exhaust effects: smoke build-up and decay, spray flags, the skid trail, exhaust
// puffs, the state listener and the release of every handle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dynamics/BikeDynamics.h"
#include "dynamics/kit/BikeKit.h"
#include "dynamics/kit/EffectKit.h"
#include "physics/PhysBody.h"

namespace {

// Passed as the y of the position in every AddBike call here, so the bikes start at one common
// height.
constexpr float kBikeEffectsRest = 0.363f;

// A standstill burnout: riding, the rear wheel down on surface, the launch held (skid 0.9).
void Burnout(BikeDynamics* bike, int32_t surface = 0) {
    bike->riderState = 0;
    bike->rearWheel.compression = 0.1f;
    bike->rearWheel.surface = surface;
    bike->launch = 1;
    bike->speed = 0.0f;
    // Both speeds are zeroed because the density falls instead of rising once the bike rolls
    // faster than 5 km/h.
    bike->forwardSpeed = 0.0f;
}

}  // namespace

// Drives TickEffects by hand, with no physics tick in between, so the wheel and speed fields set
// here keep their values from one effect tick to the next.
TEST(BikeEffects, BurnoutSmokeBuildsAndDecays) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kBikeEffectsRest, 0, 0));
    Burnout(bike);
    ASSERT_FLOAT_EQ(bike->GetSkidAmount(1), 0.9f);
    EXPECT_EQ(bike->smokeDensity, 12.0f);
    // The density climbs from 12 to 127 in 720 ticks, which is 115 / 720 or about 0.16 per tick.
    // After 719 ticks it is near 126.84, still under the 126.9 checked next; one more tick reaches
    // the top.
    for (int t = 0; t < 719; ++t) bike->TickEffects();
    EXPECT_LT(bike->smokeDensity, 126.9f);
    bike->TickEffects();
    EXPECT_NEAR(bike->smokeDensity, 127.0f, 1e-3f);
    // One tick past the top shows the clamp. It also makes the intensity check below valid: the
    // intensity is taken from the density before the tick's own change, and at the ceiling the
    // values before and after are the same.
    bike->TickEffects();
    EXPECT_LE(bike->smokeDensity, 127.0f);
    ASSERT_EQ(scene.effects.smoke.size(), 1u);
    KitWheelEmitter* smoke = scene.effects.smoke[0].get();
    EXPECT_TRUE(smoke->emitting);
    EXPECT_NEAR(smoke->intensity, bike->smokeDensity / 64.0f, 1e-5f);
    // Above 5 km/h: down 0.9583333 per tick, 120 ticks to 12.
    bike->forwardSpeed = 2.0f;
    // The launch is still held, so speed alone turns the build-up into decay. The rate is 115 /
    // 120 = 0.9583333 per tick.
    bike->TickEffects();
    EXPECT_NEAR(bike->smokeDensity, 127.0f - 0.9583333f, 1e-3f);
    for (int t = 0; t < 119; ++t) bike->TickEffects();
    EXPECT_NEAR(bike->smokeDensity, 12.0f, 1e-3f);
    // The last step is clamped to the floor, so the comparison can now be exact; the one before it
    // needs a tolerance for the rounding gathered over 120 subtractions.
    bike->TickEffects();
    EXPECT_EQ(bike->smokeDensity, 12.0f);
    // Another surface or a damaged tyre: the emitter stops.
    bike->rearWheel.surface = 2;
    bike->TickEffects();
    EXPECT_FALSE(smoke->emitting);
    // Surface 23 smokes again through the same emitter. This puts the emitter back on first, so
    // the stop checked next can only come from the damage flag.
    bike->rearWheel.surface = 23;
    bike->TickEffects();
    EXPECT_TRUE(smoke->emitting);
    scene.Owner(bike)->damaged[3] = 1;
    bike->TickEffects();
    EXPECT_FALSE(smoke->emitting);
}

TEST(BikeEffects, SkidTrailAlphaNeverBelowHalf) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kBikeEffectsRest, 0, 0));
    Burnout(bike);
    // The two contacts lie one unit apart in z, which lets the blended trail point be read off
    // directly below.
    bike->rearContact = Vec4(1, 0, 2, 0);
    bike->previousRearContact = Vec4(1, 0, 1, 0);
    bike->TickEffects();
    ASSERT_EQ(scene.effects.trails.size(), 1u);
    KitSkidTrail* trail = scene.effects.trails[0].get();
    EXPECT_EQ(trail->width, 0.07f);  // half the mark's width
    EXPECT_NEAR(trail->alpha, 1.0f - 0.1f * 0.1f, 1e-6f);
    EXPECT_TRUE(trail->started);
    bike->accumulator = 0.02f;
    // UpdateEffects places the trail point between the previous and the current contact according
    // to the accumulator. With 0.02 it lands halfway: 1 + 0.5 * (2 - 1) = 1.5.
    bike->UpdateEffects(0, nullptr);
    ASSERT_EQ(trail->points.size(), 1u);
    EXPECT_NEAR(trail->points[0].z, 1.5f, 1e-6f);
    // No skid: alpha floors at 0.5 and the trail stops; a body under the wheel also stops it.
    bike->riderState = 7;
    bike->TickEffects();
    EXPECT_EQ(trail->alpha, 0.5f);
    EXPECT_FALSE(trail->started);
    // Riding again with the launch still held brings the skid back, so the body contact is the one
    // reason left for no trail. The trail was already stopped, so what is checked is that this
    // tick does not start it again.
    bike->riderState = 0;
    bike->rearBodyContact = 1;
    bike->TickEffects();
    EXPECT_FALSE(trail->started);
    // Stopping keeps the trail: the same one is used through all the ticks and no second one is
    // taken.
    EXPECT_EQ(scene.effects.trails.size(), 1u);
}

TEST(BikeEffects, SprayFlagsBySurfaceSpinAndSpeed) {
    struct Case {
        int32_t surface;
        bool spinning;
        float speed;
        // Expected values of emitting[0], [1] and [2] in the emitter set. A row with moving false
        // expects more than silence: no set may be taken from the pool at all.
        bool moving, spin, deep;
    } cases[] = {
        {2, false, 12.0f, true, false, false},  // a wheelie on gravel
        {2, true, 12.0f, true, true, false},    // spinning at 50
        {3, true, 12.0f, true, true, true},
        {3, false, 12.0f, false, false, false},  // surface 3 needs a spin or the handbrake
        {0, true, 12.0f, false, false, false},   // a hard surface: no spray
    };
    for (const Case& c : cases) {
        // A new scene for each row, so a set taken for one surface cannot be counted in the next.
        KitBikeScene scene;
        BikeDynamics* bike = scene.AddBike(Vec4(0, kBikeEffectsRest, 0, 0));
        bike->riderState = 0;
        bike->rearWheel.compression = 0.1f;
        bike->rearWheel.surface = c.surface;
        bike->speed = c.speed;
        // A spinning row has the bike moving at 12 but only 5 along its own forward axis, with the
        // launch held and a rear spin left over from the tick before. The other rows have equal
        // speeds and no spin.
        bike->forwardSpeed = c.spinning ? 5.0f : c.speed;
        bike->launch = c.spinning ? 1 : 0;
        bike->previousRearSpin = c.spinning ? 50.0f : 0.0f;
        bike->TickEffects();
        // These rows must leave here, because spray[0] does not exist when nothing was taken.
        if (!c.moving) {
            EXPECT_TRUE(scene.effects.spray.empty()) << c.surface;
            continue;
        }
        ASSERT_EQ(scene.effects.spray.size(), 1u) << c.surface;
        const KitWheelEmitterSet& set = *scene.effects.spray[0];
        EXPECT_EQ(set.emitting[0], c.moving) << c.surface;
        EXPECT_EQ(set.emitting[1], c.spin) << c.surface;
        EXPECT_EQ(set.emitting[2], c.deep) << c.surface;
        // The factor is 1/32, so a rear spin of 50 gives a spray speed of 1.5625.
        EXPECT_FLOAT_EQ(set.speed, bike->GetRearSpin() * 0.03125f);
        // The bike is added without a yaw and faces +z, so -z throws the spray out behind it.
        EXPECT_NEAR(set.direction.z, -1.0f, 1e-6f);
    }
}

// The four emitters are taken on the first idle tick and then kept. Every later condition only
// changes their emitting flag, so the held count stays at 4 wherever it is checked.
TEST(BikeEffects, ExhaustPuffsOnlyWhileIdleAndListenerSwitchesThemOff) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kBikeEffectsRest, 0, 0));
    KitBikeVehicle* owner = scene.Owner(bike);
    owner->parts.push_back(std::make_unique<VehiclePart>());
    owner->parts.push_back(std::make_unique<VehiclePart>());
    owner->parts[1]->state = VehiclePart::PartDetached;  // the silencer is broken
    // Idle with the engine off: the emitters are taken but stay off.
    bike->TickEffects();
    ASSERT_EQ(scene.effects.exhaust.size(), 4u);
    for (auto& e : scene.effects.exhaust) EXPECT_FALSE(e->emitting);
    // The engine is now the only thing that has changed, so it alone accounts for the puffs that
    // come on.
    bike->SetEngineOn(1);
    bike->TickEffects();
    EXPECT_EQ(scene.effects.exhaust.size(), 4u);
    const Mat44 m = *PhysBody::GetMatrix(bike->GetPhysBody());
    for (int i = 0; i < 4; ++i) {
        KitWheelEmitter* e = scene.effects.exhaust[i].get();
        // Only emitter 3 stays off while part 1 is detached; the other three do not depend on that
        // part.
        EXPECT_EQ(e->emitting, i != 3) << i;
        if (i != 3) {
            EXPECT_FLOAT_EQ(e->alpha, 1.0f);
        }
        // The record's offset is in the body's frame, so it goes through the body matrix to get
        // the world position the emitter should have.
        const Vec4 at = Mat44::TransformPoint(m, KitBikeRecords::kExhaust[i]);
        EXPECT_NEAR(e->position.x, at.x, 1e-6f);
        EXPECT_NEAR(e->position.y, at.y, 1e-6f);
        EXPECT_NEAR(e->direction.z, -1.0f, 1e-6f);
    }
    // A record without a part stays off.
    bike->exhaustRecords[0].part = -1;
    bike->TickEffects();
    EXPECT_FALSE(scene.effects.exhaust[0]->emitting);
    bike->exhaustRecords[0].part = 0;
    // Slow: dimmer. Above 5 mph: held but off.
    Vec4 v(0, 0, 1.0f, 0);
    // Alpha falls with speed in mph and reaches zero at 5. Here 1.0 * 2.23704 * 0.2 = 0.447, which
    // leaves about 0.553.
    PhysBody::SetLinearVelocity(bike->GetPhysBody(), &v);
    bike->TickEffects();
    EXPECT_NEAR(scene.effects.exhaust[1]->alpha, 1.0f - 2.23704f * 0.2f, 1e-5f);
    EXPECT_TRUE(scene.effects.exhaust[1]->emitting);
    v.z = 2.3f;
    // 2.3 is about 5.15 mph, just over the limit.
    PhysBody::SetLinearVelocity(bike->GetPhysBody(), &v);
    bike->TickEffects();
    EXPECT_EQ(scene.effects.Held(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_NE(bike->exhaustEmitters[i], nullptr);
    for (auto& e : scene.effects.exhaust) EXPECT_FALSE(e->emitting);
    // The owner's states 2 and 4 switch them off; 3 changes nothing.
    v.z = 0.0f;
    PhysBody::SetLinearVelocity(bike->GetPhysBody(), &v);
    bike->TickEffects();
    EXPECT_TRUE(scene.effects.exhaust[0]->emitting);
    bike->OnVehicleState(3);
    EXPECT_TRUE(scene.effects.exhaust[0]->emitting);
    for (int32_t state : {2, 4}) {
        // This tick lets the emitters come back on before each state is sent. Without it the check
        // for state 4 would pass on what state 2 had already switched off.
        bike->TickEffects();
        bike->OnVehicleState(state);
        for (auto& e : scene.effects.exhaust) EXPECT_FALSE(e->emitting) << state;
        EXPECT_EQ(scene.effects.Held(), 4);
    }
    // Owner in state 2, wrecked, destroyed or the bike sunk: no puffs.
    owner->vehicleState = 2;
    // Here the owner's state is read during the tick, without a call to the listener.
    bike->TickEffects();
    EXPECT_FALSE(scene.effects.exhaust[0]->emitting);
    owner->vehicleState = 0;
    owner->wrecked = true;
    bike->TickEffects();
    EXPECT_FALSE(scene.effects.exhaust[0]->emitting);
    owner->wrecked = false;
    owner->condition = 3;
    // Set by hand because the wrecked tick left it off. If the tick switched the emitter off
    // instead of leaving it alone, the flag would show it.
    scene.effects.exhaust[0]->emitting = true;
    bike->TickEffects();
    EXPECT_TRUE(scene.effects.exhaust[0]->emitting) << "a destroyed bike leaves its exhaust untouched";
}

TEST(BikeEffects, EmptyPoolsAndDetachReleasingEverything) {
    {
        // With pools of size 0 nothing can be lent. The ticks and the UpdateEffects call must cope
        // with null handles, and three ticks make sure that a later tick after a failed request is
        // covered too.
        KitBikeScene scene(0);
        BikeDynamics* bike = scene.AddBike(Vec4(0, kBikeEffectsRest, 0, 0));
        Burnout(bike, 2);
        bike->previousRearSpin = 50.0f;
        bike->SetEngineOn(1);
        bike->riderState = 0;
        for (int t = 0; t < 3; ++t) bike->TickEffects();
        EXPECT_EQ(bike->smokeEmitter, nullptr);
        EXPECT_EQ(bike->sprayEmitters, nullptr);
        EXPECT_EQ(bike->skidTrail, nullptr);
        for (WheelEmitter* e : bike->exhaustEmitters) EXPECT_EQ(e, nullptr);
        bike->UpdateEffects(0, nullptr);
    }
    {
        KitBikeScene scene;
        BikeDynamics* bike = scene.AddBike(Vec4(0, kBikeEffectsRest, 0, 0));
        Burnout(bike);
        bike->TickEffects();
        bike->rearWheel.surface = 2;
        bike->previousRearSpin = 50.0f;
        bike->TickEffects();
        // One smoke emitter and one skid trail from the tick on surface 0, one spray set from the
        // tick on surface 2, and four exhaust emitters: 7 in all.
        EXPECT_EQ(scene.effects.Held(), 7);
        // Detaching must both give the effects back to the pools and clear the bike's pointers; a
        // pointer left behind would refer to an effect that can be lent to another user.
        bike->DetachController();
        EXPECT_EQ(scene.effects.Held(), 0);
        EXPECT_EQ(bike->Controller(), nullptr);
        EXPECT_EQ(bike->controllerKey, nullptr);
        EXPECT_EQ(bike->smokeEmitter, nullptr);
        EXPECT_EQ(bike->sprayEmitters, nullptr);
        EXPECT_EQ(bike->skidTrail, nullptr);
        for (WheelEmitter* e : bike->exhaustEmitters) EXPECT_EQ(e, nullptr);
    }
}

// The car's and the bike's effect kits in one unit: each wheel effect has one definition, so
// an effect the car's pools lend drives the bike just as well.
TEST(BikeEffects, TheCarsPooledEffectsServeTheBike) {
    KitEffectManager carPools(1);
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kBikeEffectsRest, 0, 0));
    // The handle is written straight into the bike's own field, so the next tick finds it filled
    // and asks its own pools for nothing.
    carPools.AcquireWheelToggleEmitter(nullptr, &bike->smokeEmitter);
    carPools.AcquireSkidMarkTrail(nullptr, &bike->skidTrail);
    ASSERT_NE(bike->smokeEmitter, nullptr);
    ASSERT_NE(bike->skidTrail, nullptr);
    Burnout(bike);
    // Read before the tick, since the emitter gets the density from before that tick's growth: 12
    // / 64 = 0.1875.
    const float density = bike->smokeDensity;
    bike->TickEffects();
    const KitEmitter& smoke = carPools.toggles.front();
    EXPECT_TRUE(smoke.emitting);
    EXPECT_FLOAT_EQ(smoke.intensity, density / 64.0f);
    EXPECT_NEAR(carPools.trails.front().alpha, 1.0f - 0.1f * 0.1f, 1e-6f);
    EXPECT_TRUE(carPools.trails.front().started);
    EXPECT_TRUE(scene.effects.smoke.empty() && scene.effects.trails.empty()) << "nothing taken from the bike's pools";
    // These effects belong to the car's pools, so they are handed back there by hand while the
    // bike still exists. The scene is declared last and is therefore destroyed first.
    carPools.ReleaseWheelToggleEmitter(&bike->smokeEmitter);
    carPools.ReleaseSkidMarkTrail(&bike->skidTrail);
}
