/*
 * Drives CoreVehicle::OnContact with scripted contacts and checks what comes out: deformation,
 * damage, effects, control fade, part states and harm to the driver. A fixture puts a kit car on a
 * body of known mass, so a test picks a speed change and the helper turns it into an impulse.
 * Recording fakes take the place of effects, debris, rules and random numbers. Many tests run a
 * table of cases and call SetUp again for each row, resetting by hand what SetUp leaves alone.
 * Further tests send contacts through hinged parts, follow paint marks on a deformed part, and run
 * a two-second scene twice to compare hashes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/DeformDataBlock.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VertexRing.h"
#include "vehicles/kit/ContactKit.h"
#include "vehicles/kit/VehicleKit.h"
#include "vehicles/kit/VehicleServiceFakes.h"

namespace {

// Dividing an impulse by this gives the speed change s that the limits are stated in: s = 20 is an
// impulse of 20000.
constexpr float kBodyMass = 1000.0f;

// The kit car on a body of mass 1000 standing at (0, 1, 0), facing +z; handling mass 100.
class Contacts : public ::testing::Test {
public:
    // Also called from inside tests to start a table row with a new model and body. It does not
    // clear the recorded effects or debris, so a test that counts them must reset those itself.
    void SetUp() override {
        rules = KitRules();
        // Entry 0 is the 100 that divides an impulse in the driver test. Entries 138 and 139 are
        // 1, which keeps them from changing products such as the damage of a forced contact.
        model = KitCar::Builder().Handling(0, 100.0f).Handling(138, 1.0f).Handling(139, 1.0f).Handling(36, 2.0f).Build();
        dynamics = std::make_unique<KitDynamics>(world.world);
        PhysBody::SetMass(dynamics->body, kBodyMass);
        KitBind(vehicle, *dynamics, *model, &manager, &effects);
        vehicle.rules = &rules;
        vehicle.debris = &debris;
        vehicle.randomFloat = &KitRandomScript::Draw;
        // A draw of 0.9 lies above the 0.375 under which a hard hit lights the fuse, so no test
        // gets a burning car unless it scripts lower draws.
        KitRandomScript::Set({0.9f});
        // A new vehicle may hold back effects for its first ticks. Zero ends that period at once,
        // and the test of the first two ticks sets it back to 2.
        vehicle.contactCountdown = 0;
    }
    // Releases the bodies of parts while the world they live in still exists. Tests that call
    // SetUp in a loop call this as well, before the dynamics are replaced.
    void TearDown() override { vehicle.TeardownParts(); }

    // A contact on the main body at a point of the vehicle's frame with a speed change s along
    // the unit direction.
    KitContact Hit(const Vec4& local, const Vec4& direction, float s) const {
        KitContact c(dynamics->body);
        c.Local(local).Impulse(direction.ScaleXyz(s * kBodyMass));
        return c;
    }
    // The point is on the nose of the car and the push goes along -z, straight against the way it
    // faces.
    KitContact Frontal(float s) const { return Hit(Vec4(0, 0.2f, 2.2f, 1), Vec4(0, 0, -1, 0), s); }

    // Adds both weights of each part of the model, so a test can tell whether anything was
    // deformed without knowing which part took the hit.
    float Deformation() const {
        float sum = 0;
        for (int i = 0; i < vehicle.model.partCount; ++i) sum += vehicle.parts[i].deformA + vehicle.parts[i].deformB;
        return sum;
    }
    // Counts effects started, not particles: a spawn of 25 chunks adds one.
    size_t EffectCount() const {
        return effects.contactStarts.size() + effects.dustStarts.size() + effects.burstStarts.size() + effects.spawns.size();
    }

    // The world is declared first and the vehicle last, so destruction runs from the vehicle back
    // to the world and nothing outlives what it refers to.
    KitWorld world;
    VehicleManager manager;
    std::unique_ptr<KitModel> model;
    std::unique_ptr<KitDynamics> dynamics;
    KitRules rules;
    KitDebris debris;
    KitContactEffects effects;
    CoreVehicle vehicle;
};

TEST_F(Contacts, IgnoredSurfacesAndWeakContactsChangeNothing) {
    const struct {
        const char* name;
        uint32_t surface;
        float s;
        // States whether the contact should have any result at all. Deformation, effects and
        // damage must agree on it, so a contact is either taken in full or dropped in full.
        bool counts;
    } cases[] = {
        {"surface 28, however hard", 28, 60.0f, false},
        {"below 5.75", 0, 5.7f, false},
        {"at 5.75", 0, 5.75f, true},
        {"surface 11 at 20", 11, 20.0f, true},
    };
    for (const auto& c : cases) {
        SetUp();
        vehicle.OnContact(Frontal(c.s).Surfaces(c.surface, 0));
        EXPECT_EQ(Deformation() > 0.0f, c.counts) << c.name;
        EXPECT_EQ(EffectCount() > 0, c.counts) << c.name;
        EXPECT_EQ(vehicle.damage > 0.0f, c.counts) << c.name;
        TearDown();
        // The recorded effects outlast SetUp, so without a fresh object the counts of one row
        // would satisfy the next.
        effects = KitContactEffects();
        debris.bodies.clear();
    }
}

TEST_F(Contacts, ForcedContactsCountWhateverTheirStrength) {
    // An impulse of 1 on a mass of 1000 is s = 0.001, far below the 5.75 an ordinary contact
    // needs. Whatever damage follows comes from the contact being forced.
    const KitContact weak = KitContact(dynamics->body).Forced(Vec4(0.0f, 1.2f, 3.0f, 1)).Impulse(Vec4(0, 0, -1, 0));
    vehicle.SetAppearanceValue1(0.5f);
    vehicle.OnContact(weak);
    EXPECT_FLOAT_EQ(vehicle.damage, 0.5f * 1.0f * 1.0f * 0.25f);  // value 1 x value 0 x 139 x 0.25
    EXPECT_EQ(EffectCount(), 0u);                               // forced contacts start no effects
    // One more forced contact adds 0.125, which would bring 0.95 to 1.075; the total must stop at
    // 1.
    vehicle.damage = 0.95f;
    vehicle.OnContact(weak);
    EXPECT_FLOAT_EQ(vehicle.damage, 1.0f);  // clamped

    vehicle.damage = 0.0f;
    // Owner kind 0 together with the invincible rule cancels the damage, even for a contact that
    // skips the strength test.
    vehicle.ownerKind = 0;
    rules.invincible = true;
    vehicle.OnContact(weak);
    EXPECT_FLOAT_EQ(vehicle.damage, 0.0f);
}

TEST_F(Contacts, PushesAlongARaisedPlatformsUpAxisAreDropped) {
    KitPlatformOwner owner;
    // The cast passes the ContactListener base of the owner, whose address need not be that of the
    // owner itself. The link goes on the platform's body, which is how a contact with that body
    // leads back to the owner.
    owner.partLink.Set(static_cast<ContactListener*>(&owner), &owner, &owner);
    PhysBody* platform = KitCreateBody(world.world, nullptr, Vec4(0, -1, 0, 1));
    PhysBody::SetListener(platform, &owner.partLink);
    owner.platform = platform;
    // The rows place the limit between 40 and 60 degrees from the up axis, with cosines of about
    // 0.77 and 0.5. The last row shows that direction alone is not enough: the same upward push
    // counts when the platform is lowered.
    const struct {
        const char* name;
        bool raised;
        Vec4 push;
        bool handled;
    } cases[] = {
        {"straight up, raised", true, Vec4(0, 1, 0, 0), false},
        {"40 degrees off up, raised", true, Vec4(0.6427876f, 0.7660444f, 0, 0), false},
        {"60 degrees off up, raised", true, Vec4(0.8660254f, 0.5f, 0, 0), true},
        {"straight up, lowered", false, Vec4(0, 1, 0, 0), true},
    };
    for (const auto& c : cases) {
        SetUp();
        owner.raised = c.raised;
        // At s = 30 the contact is far above the strength limit, so a dropped one was dropped
        // because of the platform.
        vehicle.OnContact(Hit(Vec4(0, -0.5f, 1.5f, 1), c.push, 30.0f).Other(platform));
        EXPECT_EQ(Deformation() > 0.0f || vehicle.damage > 0.0f, c.handled) << c.name;
        EXPECT_EQ(EffectCount() > 0, c.handled) << c.name;
        TearDown();
        effects = KitContactEffects();
    }
    // The platform body was created by this test and not by the fixture, so nothing else destroys
    // it.
    PhysWorld::DestroyBody(platform);
}

TEST_F(Contacts, HardKnocksHurtTheDriverEvenWhenWeak) {
    KitVehicleCharacter character;
    KitOccupant driver;
    driver.character = &character;
    vehicle.SetController(&driver, 1);
    // The driver's harm uses v = impulse / 100, not the vehicle's s, and has its own limit. An
    // impulse of 1100 gives v = 11 and 11 / 45 x 0.07, about 0.017. At 9000, v is 90 and 90 / 45 =
    // 2 is capped at 1, which makes 0.07 the largest harm from one knock.
    const struct {
        float impulse;  // v = impulse / 100, s = impulse / 1000
        bool dead;
        float hurt;
    } cases[] = {
        {1100.0f, false, 11.0f / 45.0f * 0.07f},  // s = 1.1: not significant for the vehicle
        {1000.0f, false, 0.0f},                   // v = 10 is not above 10
        {9000.0f, false, 0.07f},                  // v / 45 capped at 1
        {1100.0f, true, 0.0f},
    };
    for (const auto& c : cases) {
        // The character is shared by the rows and harm adds up, so it is cleared before each
        // knock.
        character.damage = 0.0f;
        character.dead = c.dead;
        vehicle.OnContact(KitContact(dynamics->body).Impulse(Vec4(c.impulse, 0, 0, 0)).Local(Vec4(1, 0, 0, 1)));
        EXPECT_NEAR(character.damage, c.hurt, 1e-6f) << c.impulse;
    }
    EXPECT_FLOAT_EQ(Deformation() > 0 ? 1.0f : 0.0f, 1.0f);  // the 9000 knock was significant
}

TEST_F(Contacts, FrontalHitsOnSoftSurfacesFadeTheControls) {
    // The fade is s x 0.075, so 20 gives 1.5. Each later row changes one condition and loses the
    // fade: the surface, the owner kind or the direction, where 20 degrees off the axis is already
    // too far. A fade that is running is kept as it is and not extended.
    const struct {
        const char* name;
        uint32_t other;
        int32_t ownerKind;
        float runningFade;
        Vec4 direction;
        float fade;
    } cases[] = {
        {"surface 11", 11, 4, 0.0f, Vec4(0, 0, -1, 0), 20.0f * 0.075f},
        {"surface 24", 24, 4, 0.0f, Vec4(0, 0, -1, 0), 20.0f * 0.075f},
        {"surface 3", 3, 4, 0.0f, Vec4(0, 0, -1, 0), 0.0f},
        {"owner kind 2", 11, 2, 0.0f, Vec4(0, 0, -1, 0), 0.0f},
        {"a fade running", 11, 4, 0.5f, Vec4(0, 0, -1, 0), 0.5f},
        {"20 degrees off the axis", 11, 4, 0.0f, Vec4(0.3420201f, 0, -0.9396926f, 0), 0.0f},
    };
    for (const auto& c : cases) {
        SetUp();
        vehicle.ownerKind = c.ownerKind;
        vehicle.controlFadeTotal = c.runningFade;
        vehicle.OnContact(Hit(Vec4(0, 0.2f, 2.2f, 1), c.direction, 20.0f).Surfaces(0, c.other));
        EXPECT_NEAR(vehicle.controlFadeTotal, c.fade, 1e-5f) << c.name;
        // The row with a running fade sets the total but not the timer, so there is no expected
        // timer value to compare with.
        if (c.runningFade == 0.0f) {
            EXPECT_NEAR(vehicle.controlFadeTimer, c.fade, 1e-5f) << c.name;
        }
        TearDown();
    }
}

TEST_F(Contacts, NoEffectsInTheFirstTwoTicksButDamage) {
    vehicle.contactCountdown = 2;
    for (int tick = 0; tick < 3; ++tick) {
        const float before = Deformation();
        vehicle.OnContact(Frontal(20.0f).Surfaces(0, 11));
        EXPECT_GT(Deformation() + vehicle.damage, before) << tick;
        // The countdown of 2 falls by one per Tick, so contacts 0 and 1 are silent and the third
        // starts effects.
        EXPECT_EQ(EffectCount() > 0, tick == 2) << tick;
        // A part that was just hit ignores contacts for a while. Clearing the cooldown lets the
        // next hit land, so that the countdown is the one thing that differs between ticks.
        for (int i = 0; i < vehicle.model.partCount; ++i) vehicle.parts[i].contactCooldown = 0;
        vehicle.Tick(0);
    }
}

TEST_F(Contacts, EffectsOfAHardContact) {
    // A white car makes the expected spark colour easy to follow: 0.75 + 0.125 = 0.875 for x and
    // 0.75 + 0.1625 = 0.9125 for z.
    for (float& c : vehicle.colour) c = 1.0f;
    vehicle.OnContact(Frontal(20.0f).Surfaces(0, 11).Normal(Vec4(0, 0, 1, 0)));
    // Sparks: 0.75 x colour + (0.125, 0.125, 0.1625), along velocity - d = (0, 0, 1).
    ASSERT_EQ(effects.contactStarts.size(), 1u);
    EXPECT_FLOAT_EQ(effects.colour.x, 0.875f);
    EXPECT_FLOAT_EQ(effects.colour.z, 0.9125f);
    EXPECT_FLOAT_EQ(effects.rate, 1.0f);
    ASSERT_EQ(effects.strengths.size(), 2u);
    EXPECT_FLOAT_EQ(effects.strengths[0], 0.4f);
    EXPECT_FLOAT_EQ(effects.strengths[1], 1.2f);  // the burst
    EXPECT_FLOAT_EQ(effects.contactDirection.z, 1.0f);
    // The local height of 0.2 is added to the body's height of 1.
    EXPECT_FLOAT_EQ(effects.contactStarts[0].y, 1.2f);  // the world contact point
    ASSERT_EQ(effects.dustStarts.size(), 1u);
    EXPECT_FLOAT_EQ(effects.dustDirection.y, 5.0f);
    EXPECT_FLOAT_EQ(effects.dustScale, 1.0f);
    EXPECT_EQ(effects.burstStarts.size(), 1u);
    // Debris: r = min(1, 20 x 0.06) = 1 gives 25 chunks; no scrape on a head-on contact.
    ASSERT_EQ(effects.spawns.size(), 1u);
    EXPECT_EQ(effects.spawns[0].count, 25);
    EXPECT_FLOAT_EQ(effects.spawns[0].speed, 0.014f);
    // The debris tint is the spark colour scaled by 0.75 once more, as SetScaledColour does: 0.75
    // x 0.875 = 0.65625.
    EXPECT_FLOAT_EQ(effects.tint.x, 0.75f * 0.875f);

    // A glancing hit on a hard surface: no dust, two scrape pieces.
    SetUp();
    effects = KitContactEffects();
    // The normal is now at right angles to the push, which is what makes it a scrape, and surface
    // 3 raises no dust. The amount is 10.5 x 0.06 = 0.63, and 20 x 0.63 = 12.6 is cut to 12 before
    // the 5 is added.
    vehicle.OnContact(Frontal(10.5f).Surfaces(0, 3).Normal(Vec4(0, 1, 0, 0)));
    EXPECT_TRUE(effects.dustStarts.empty());
    ASSERT_EQ(effects.spawns.size(), 2u);
    EXPECT_EQ(effects.spawns[0].count, 5 + 12);  // r = 10.5 x 0.06
    EXPECT_EQ(effects.spawns[1].count, 2);
    EXPECT_FLOAT_EQ(effects.spawns[1].speed, 0.015f);
}

TEST_F(Contacts, DryPoolsSkipEffectsButTheDamageStands) {
    // Zero free slots in each pool and no ring leave nowhere to start an effect. The contact must
    // go on to deform the car and not stop at the first empty pool.
    effects.freeContact = effects.freeDust = effects.freeBurst = 0;
    effects.hasRing = false;
    vehicle.OnContact(Frontal(20.0f).Surfaces(0, 11));
    EXPECT_EQ(EffectCount(), 0u);
    EXPECT_GT(Deformation(), 0.0f);
    effects.freeContact = 1;  // the dust puff alone is still dry
    SetUp();
    effects.freeContact = 1;
    effects.freeDust = 0;
    vehicle.OnContact(Frontal(20.0f).Surfaces(0, 11));
    // Each pool is asked separately: the sparks start although the dust pool has nothing left.
    EXPECT_EQ(effects.contactStarts.size(), 1u);
    EXPECT_TRUE(effects.dustStarts.empty());
}

TEST_F(Contacts, SideHitsNearTheMiddleCountUpToTwice) {
    const struct {
        float z;
        int chunks;
    } cases[] = {{0.0f, 25}, {2.2f, 5 + 12}};  // s = 10.5 doubled at the middle
    // Both rows use the same push and differ in how far along the car it lands. At z = 0, s
    // becomes 21, and 21 x 0.06 = 1.26 is capped at 1 for 25 chunks; near the nose it stays 10.5
    // and gives 17.
    for (const auto& c : cases) {
        SetUp();
        effects = KitContactEffects();
        vehicle.OnContact(Hit(Vec4(1.0f, 0.2f, c.z, 1), Vec4(-1, 0, 0, 0), 10.5f).Normal(Vec4(1, 0, 0, 0)));
        ASSERT_FALSE(effects.spawns.empty()) << c.z;
        EXPECT_EQ(effects.spawns[0].count, c.chunks) << c.z;
        TearDown();
    }
}

TEST_F(Contacts, HardHitsLightTheFuseOnABadlyDamagedVehicle) {
    vehicle.effectEnabled = 1;
    vehicle.damage = 0.95f;
    // The draws are used in order. The first, 0.1, is the one compared with 0.375, so adding
    // another draw earlier in the contact would change which value decides.
    KitRandomScript::Set({0.1f, 0.5f});  // below 0.375: the fuse is lit at 5 s
    vehicle.OnContact(Frontal(80.0f));
    EXPECT_FLOAT_EQ(vehicle.effectTimer, 5.0f);
    EXPECT_FLOAT_EQ(vehicle.fireCooldown, 0.25f);
    // Clearing the timer makes room for a second lighting. It stays at 0 because fireCooldown is
    // still 0.25, no Tick having run in between.
    vehicle.effectTimer = 0.0f;
    vehicle.OnContact(Frontal(80.0f));  // cooling down
    EXPECT_FLOAT_EQ(vehicle.effectTimer, 0.0f);
}

TEST_F(Contacts, FrontZoneSharesItsLargestDeformation) {
    vehicle.OnContact(Frontal(30.0f));
    float largestA = 0.0f;
    // Finds the largest deformA among the two front parts. After the contact both must equal
    // zoneDamage[0], whichever of them was hit harder.
    for (int p : {KitCar::kLeftDoor, KitCar::kBonnet}) largestA = std::fmax(largestA, vehicle.parts[p].deformA);
    EXPECT_GT(largestA, 0.0f);
    EXPECT_FLOAT_EQ(vehicle.parts[KitCar::kBonnet].deformA, vehicle.zoneDamage[0]);
    EXPECT_FLOAT_EQ(vehicle.parts[KitCar::kLeftDoor].deformA, vehicle.zoneDamage[0]);  // type 35 is a front part
}

// Hinged parts: the contact reaches the vehicle through the part's own body.
class HingedContacts : public Contacts {
public:
    // Opens the bonnet and the left door after the base has bound the car, because the node
    // matrices are read from the bound vehicle.
    void SetUp() override {
        Contacts::SetUp();
        for (int p : {KitCar::kBonnet, KitCar::kLeftDoor}) {
            Mat44 local, m, world;
            vehicle.GetNodeMatrix(vehicle.model.partNode[p], &local);
            vehicle.AdjustedMatrix(&m);
            // The node's matrix is applied first and the vehicle's second. With the translation in
            // row 3, swapping them would place the part's body away from where it sat on the car.
            world.Multiply(local, m);
            ASSERT_TRUE(vehicle.SetPartState(p, VehiclePart::PartHinged, world, true)) << p;
        }
    }
};

TEST_F(HingedContacts, ANonDoorAtItsStopTearsOffAtOnce) {
    PhysBody* bonnet = vehicle.parts[KitCar::kBonnet].body;
    PhysBody* door = vehicle.parts[KitCar::kLeftDoor].body;
    ASSERT_NE(bonnet, nullptr);
    // Confirms the starting point: the bonnet already stands at its stop, at least 45 degrees
    // open. Without that the contact would not be expected to tear it off.
    ASSERT_GE(std::fabs(PhysLink::GetAngle(bonnet)), 0.7853982f - 1e-6f);
    // s = 200 / 1000 = 0.2; significant on a part of mass 20 (0.2 x 1000 / 20 = 10).
    vehicle.OnContact(KitContact(bonnet).Impulse(Vec4(0, 0, -200, 0)));
    EXPECT_EQ(vehicle.parts[KitCar::kBonnet].state, VehiclePart::PartDetached);  // 7500 x s
    EXPECT_EQ(vehicle.userCount, 1);
    EXPECT_EQ(debris.bodies.size(), 2u);  // the bonnet and its type-60 child
    // The door must be judged on its own strength, so a cooldown left by the first contact may not
    // be the reason it stays on.
    for (int i = 0; i < vehicle.model.partCount; ++i) vehicle.parts[i].contactCooldown = 0;
    vehicle.OnContact(KitContact(door).Impulse(Vec4(0, 0, -200, 0)));
    EXPECT_EQ(vehicle.parts[KitCar::kLeftDoor].state, VehiclePart::PartHinged);  // a door takes s alone
    EXPECT_LT(vehicle.parts[KitCar::kLeftDoor].hitStrength, 0.01f);
}

TEST_F(HingedContacts, AHingedPartInItsCooldownIsLeftAlone) {
    PhysBody* bonnet = vehicle.parts[KitCar::kBonnet].body;
    // The same contact as in the test above, which tears the bonnet off when no cooldown is
    // running. Here neither its state nor its hitStrength may change.
    vehicle.parts[KitCar::kBonnet].contactCooldown = 0.25f;
    vehicle.OnContact(KitContact(bonnet).Impulse(Vec4(0, 0, -200, 0)));
    EXPECT_EQ(vehicle.parts[KitCar::kBonnet].state, VehiclePart::PartHinged);
    EXPECT_FLOAT_EQ(vehicle.parts[KitCar::kBonnet].hitStrength, 0.0f);
    EXPECT_EQ(EffectCount() > 0, true);  // effects still start, at the part's rate
    // A contact on a part's body starts effects at a rate of 0.125, against 1 for the main body.
    EXPECT_FLOAT_EQ(effects.rate, 0.125f);
}

}  // namespace

namespace {

// Throws the vertex data away. The deform stores need buffers to be set up with, but this test
// reads the part records and not what would be drawn.
struct NullRingBuffer : RingVertexBuffer {
    void Update(const RingBufferBlock&) override {}
};

// Makes an anchor that runs upwards at the given x, from 0.1 to 0.5. Two of them, at -0.2 and 0.2,
// form the single group on the bonnet.
KitAnchor BonnetPaint(float x) {
    KitAnchor a{};
    a.pointA = Vec4(x, 0.1f, 0.2f, 1);
    a.pointB = Vec4(x, 0.5f, 0.2f, 1);
    a.normalA[0] = 128, a.normalA[1] = 255, a.normalA[2] = 128;
    a.normalB[0] = 128, a.normalB[1] = 255, a.normalB[2] = 128;
    return a;
}

TEST(ContactMarks, AContactRelaysTheMarksOfTheDeformedParts) {
    KitWorld world;
    VehicleManager manager;
    NullRingBuffer buffer;
    // The stores come from the manager and must be set up before the vehicle asks for its deform
    // data, or there would be nothing to hand out.
    manager.InitDeformStores(&buffer, &buffer);
    auto model = KitCar::Builder()
                     .Handling(0, 1000.0f)
                     .Handling(138, 1.0f)
                     .Handling(139, 1.0f)
                     .Handling(36, 2.0f)
                     .AnchorGroup(KitCar::kBonnet, 0)
                     .Anchors({{BonnetPaint(-0.2f), BonnetPaint(0.2f)}})
                     .Build();
    KitDynamics dynamics(world.world);
    PhysBody::SetMass(dynamics.body, 1000.0f);
    CoreVehicle vehicle;
    KitBind(vehicle, dynamics, *model, &manager);
    vehicle.contactCountdown = 0;
    vehicle.AcquireDeformData();
    ASSERT_NE(vehicle.deformData, nullptr);
    // The mark is laid while the bonnet is undamaged, so its record starts with weights of 0. That
    // gives the contact something to lay again.
    vehicle.AddMark(0, KitCar::kBonnet, nullptr);
    const DeformPartRecord& record = vehicle.deformData->parts[KitCar::kBonnet];
    EXPECT_FLOAT_EQ(record.deformA, 0.0f);

    KitContact hit(dynamics.body);
    // An impulse of 30000 on a mass of 1000 is s = 30, enough to deform the bonnet well past the
    // 0.25 asserted below.
    hit.Local(Vec4(0, 0.2f, 2.2f, 1)).Impulse(Vec4(0, 0, -30000.0f, 0));
    vehicle.OnContact(hit);
    const VehiclePart& bonnet = vehicle.parts[KitCar::kBonnet];
    ASSERT_GT(bonnet.deformA + bonnet.deformB, 0.25f);
    EXPECT_FLOAT_EQ(record.deformA, bonnet.deformA);  // laid again with the new weights
    EXPECT_FLOAT_EQ(record.deformB, bonnet.deformB);
    int marks = 0;
    for (int32_t c : record.markCounts[0]) marks += c;
    // Laying the mark again replaces it. A count of 2 would mean the old mark was left in place
    // beside the new one.
    EXPECT_EQ(marks, 1);
    vehicle.TeardownParts();
    // The vehicle gives its deform data back before the manager releases the stores that data
    // belongs to.
    vehicle.ReleaseDeformData();
    manager.ReleaseDeformStores();
}

// A car knocked about by scripted contacts for two seconds, twice: damage, parts and effects
// hash alike.
uint64_t RunContactScene() {
    // Everything the scene touches is created here, so the second run starts from the same state
    // as the first.
    KitWorld world;
    VehicleManager manager;
    auto model = KitCar::Builder().Handling(0, 1000.0f).Handling(138, 1.0f).Handling(139, 1.0f).Handling(36, 2.0f).Build();
    KitDynamics dynamics(world.world);
    PhysBody::SetMass(dynamics.body, 1000.0f);
    KitContactEffects effects;
    KitDebris debris;
    KitRules rules;
    CoreVehicle vehicle;
    KitBind(vehicle, dynamics, *model, &manager, &effects);
    vehicle.rules = &rules;
    vehicle.debris = &debris;
    vehicle.randomFloat = &KitRandomScript::Draw;
    vehicle.effectEnabled = 1;
    // The script is static and outlives a run. Setting it again restarts the draws; otherwise the
    // second run would continue where the first stopped and the hashes would differ.
    KitRandomScript::Set({0.3f, 0.7f, 0.2f, 0.9f});
    KitHasher hash;
    for (int tick = 0; tick < 240; ++tick) {
        PhysWorld::Step(world.world, 1.0f / 120.0f);
        // Gives 24 contacts in 240 ticks. The factor 6 + tick % 40 takes the values 6, 16, 26 and
        // 36, so each contact is above 5.75 and none is lost as too weak.
        if (tick % 10 == 0) {
            const float a = static_cast<float>(tick) * 0.37f;
            const Vec4 direction(std::sin(a), 0.1f, std::cos(a), 0);
            KitContact c(dynamics.body);
            // The contact point lies on the side the push comes from, so the push goes into the
            // car from wherever the turning direction has reached.
            c.Local(Vec4(-direction.x, 0.2f, -2.0f * direction.z, 1))
                .Impulse(direction.ScaleXyz(1000.0f * (6.0f + static_cast<float>(tick % 40))))
                .Normal(Vec4(0, 1, 0, 0))
                .Surfaces(0, tick % 20 == 0 ? 11 : 3);
            vehicle.OnContact(c);
        }
        vehicle.Tick(0);
        // The state is hashed on each tick and not just at the end, so two runs that drift apart
        // and meet again still give different values.
        for (int i = 0; i < vehicle.model.partCount; ++i) {
            const VehiclePart& p = vehicle.parts[i];
            hash.Float(p.deformA);
            hash.Float(p.deformB);
            hash.Float(p.hitStrength);
            hash.Int(p.state);
        }
        hash.Float(vehicle.damage);
        hash.Float(vehicle.controlFadeTimer);
        hash.Float(vehicle.effectTimer);
    }
    hash.Int(static_cast<int32_t>(effects.spawns.size()));
    hash.Int(static_cast<int32_t>(effects.contactStarts.size()));
    hash.Int(static_cast<int32_t>(debris.bodies.size()));
    EXPECT_GT(effects.contactStarts.size(), 0u);  // the scene does something worth hashing
    EXPECT_GT(vehicle.damage, 0.0f);
    vehicle.TeardownParts();
    return hash.Value();
}

TEST(ContactDeterminism, ScriptedContactsHashAlike) {
    // The first run finishes before the second begins, since both use the same static random
    // script.
    const uint64_t first = RunContactScene();
    EXPECT_EQ(first, RunContactScene());
}

}  // namespace
