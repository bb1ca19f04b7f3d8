/*
 * Builds a small car in memory and checks what CoreVehicle makes of it. SetupCar describes the
 * model, the fixture wraps it in a body with named vectors and a fire point, and SetupCommon reads
 * both into the vehicle, which the tests then examine or drive further. Services such as effects,
 * bursts and random numbers are kit objects that record what they were asked for. Set-up leaves
 * contactCountdown at 2, so tests that expect glass or lights to burst set it to 0 first. Fields
 * that a test changes by hand must be written after set-up, because a further set-up resets them.
 */
#include <gtest/gtest.h>

#include <memory>

#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/ContactKit.h"
#include "vehicles/kit/VehicleKit.h"
#include "vehicles/kit/VehicleRecordKit.h"
#include "vehicles/kit/VehicleServiceFakes.h"

namespace {

// Indices of the two nodes SetupCar appends behind the kit's own, in the order of its AddNode
// calls. In the finished model they are nodeCount - 2 and nodeCount - 1, which the first test
// relies on.
enum { kFlatTyre = KitCar::kNodeCount, kRoofPanel };

// Makes an upright anchor 0.2 high, from y 0.3 to y 0.5, at the given x and z. Only the glass flag
// tells a pane from a paint anchor, so the shatter tests can mix both in one group.
KitAnchor Pane(float x, float z, bool glass) {
    KitAnchor a{};
    a.pointA = Vec4(x, 0.3f, z, 1);
    a.pointB = Vec4(x, 0.5f, z, 1);
    a.normalA[0] = 255, a.normalA[1] = 128, a.normalA[2] = 128;  // +x
    a.normalB[0] = 255, a.normalB[1] = 128, a.normalB[2] = 128;
    a.glass = glass ? 1 : 0;
    return a;
}

// The kit car with its light at vector 0, a flat-tyre node, a roof panel (type 38, part 6) and
// glass anchors: two panes and a paint anchor on the left door, six panes in one quadrant and
// one in another on the roof. Fire point on the bonnet.
std::unique_ptr<KitModel> SetupCar() {
    KitModelBuilder b = KitCar::Builder().Handling(0, 1000.0f).Handling(36, 2.0f).Handling(138, 1.0f).Handling(139, 1.0f);
    // Ties the light to the body's vector 0. The fixture fills that vector with (0.8, 0.6, 2.1),
    // and the light tests expect that position back.
    b.nodes[KitCar::kLight].record.vectorIndex = 0;
    b.AddNode(8, 72, 0, KitCar::kShell);
    const int panel = b.AddShape({KitBox(0.5f, 0.05f, 0.5f)});
    b.AddNode(1, 38, 0x1, KitCar::kShell, static_cast<uint16_t>(panel), -1, 6);
    b.PartRest(6, KitPlace(0, 0.9f, 0));
    std::vector<KitAnchor> roof;
    // These six run from x = 0.1 to x = 0.35 at z = 0.2, so they share one quadrant. The next
    // pane, at (-0.3, -0.2), lies in the opposite one.
    for (int i = 0; i < 6; ++i) roof.push_back(Pane(0.1f + 0.05f * static_cast<float>(i), 0.2f, true));
    roof.push_back(Pane(-0.3f, -0.2f, true));
    // The first number of each AnchorGroup is the part, the second the position of its group in
    // the list given to Anchors. Reordering that list would hand the door the roof's panes.
    b.AnchorGroup(1, 0).AnchorGroup(6, 1).Anchors({{Pane(0, 0, true), Pane(0, 0.2f, false), Pane(0, 0.4f, true)}, roof});
    return b.Build();
}

// Fixture with one fully set-up vehicle. The services are attached before SetupCommon runs, and
// the random source is fixed so that values derived from it can be checked exactly.
class Setup : public ::testing::Test {
public:
    void SetUp() override {
        model = SetupCar();
        wrapped = std::make_unique<KitBodyWithVectors>(*model);
        wrapped->SetVector(0, Vec4(0.8f, 0.6f, 2.1f, 1));
        wrapped->fire = VehicleFirePoint{1, KitCar::kBonnet, Vec4(0, 0.5f, 1.8f, 1)};
        dynamics = std::make_unique<KitDynamics>(world.world);
        // Attached ahead of SetupCommon, because set-up keeps a port that is already there and
        // otherwise takes the installed one.
        vehicle.AttachServices(&manager, &effects);
        vehicle.rules = &rules;
        vehicle.debris = &debris;
        vehicle.bursts = &bursts;
        vehicle.randomFloat = &KitRandomScript::Draw;
        // A constant draw of 0.5 puts the variation in the middle of its range: 1.041667 - 0.5 *
        // 0.083333 = 1.0.
        KitRandomScript::Set({0.5f});
        vehicle.SetupCommon(dynamics.get(), wrapped.get());
        dynamics->owner = &vehicle;
    }
    void TearDown() override {
        // Parts and deform data are given back here, while the world, the manager and the dynamics
        // they may depend on still exist.
        vehicle.TeardownParts();
        if (vehicle.deformData) vehicle.ReleaseDeformData();
    }
    // World placement of a part: its node's matrix within the vehicle times the vehicle's own
    // matrix. The order matters, since vectors are rows here and the translation sits in row 3.
    Mat44 PartWorld(int part) {
        Mat44 local, m, w;
        vehicle.GetNodeMatrix(vehicle.model.partNode[part], &local);
        vehicle.AdjustedMatrix(&m);
        w.Multiply(local, m);
        return w;
    }

    // Members are destroyed in reverse order, so the vehicle goes first and the world last. Keep
    // the vehicle below everything it points to.
    KitWorld world;
    VehicleManager manager;
    std::unique_ptr<KitModel> model;
    std::unique_ptr<KitBodyWithVectors> wrapped;
    std::unique_ptr<KitDynamics> dynamics;
    KitRules rules;
    KitDebris debris;
    KitBursts bursts;
    KitContactEffects effects;
    CoreVehicle vehicle;
};

TEST_F(Setup, CommonSetupReadsTheBodyAndStartsUndamaged) {
    EXPECT_EQ(vehicle.contactCountdown, 2);
    EXPECT_EQ(vehicle.ownerKind, 4);
    EXPECT_EQ(vehicle.recycleFlag, 4);
    EXPECT_EQ(vehicle.registered, 1);
    EXPECT_EQ(vehicle.userCount, 0);
    EXPECT_EQ(vehicle.attachedObject, &vehicle);
    EXPECT_FLOAT_EQ(vehicle.variation, 1.0f + 0.041667f - 0.5f * 0.083333336f);
    for (float a : vehicle.appearanceValues) EXPECT_FLOAT_EQ(a, 1.0f);
    EXPECT_EQ(vehicle.colourIndex, 0);  // colour 0 applied last
    // Size and corners from the root shape's first box (half extents 1.0, 0.8, 2.2).
    EXPECT_FLOAT_EQ(vehicle.size.x, 2.0f);
    EXPECT_FLOAT_EQ(vehicle.size.y, 1.6f);
    EXPECT_FLOAT_EQ(vehicle.size.z, 4.4f);
    EXPECT_FLOAT_EQ(vehicle.extraFloat, 0.8f);
    EXPECT_FLOAT_EQ(vehicle.boxCorners[0].y, -0.5f);  // lower corners at minus the ride height
    // Corner 7 is the upper corner at the positive half extents. Only the lower corners depart
    // from the box, at -0.5 instead of -0.8.
    EXPECT_FLOAT_EQ(vehicle.boxCorners[7].x, 1.0f);
    EXPECT_FLOAT_EQ(vehicle.boxCorners[7].y, 0.8f);
    EXPECT_FLOAT_EQ(vehicle.boxCorners[7].z, 2.2f);
    // The body's contacts reach the vehicle.
    EXPECT_EQ(PhysBody::GetListener(dynamics->body), &vehicle.partLink);
    EXPECT_EQ(PhysBody::GetFilterWord(dynamics->body), 1);
    VehicleEntityBase* owner = nullptr;
    vehicle.partLink.GetOwner(&owner);
    EXPECT_EQ(owner, &vehicle);
    // Fire point, node look-ups, parts and light position.
    EXPECT_EQ(vehicle.effectEnabled, 1);
    EXPECT_EQ(vehicle.effectPart, KitCar::kBonnet);
    EXPECT_FLOAT_EQ(vehicle.firePoint.z, 1.8f);
    EXPECT_EQ(vehicle.flatTyreNode, vehicle.model.nodeCount - 2);
    EXPECT_EQ(vehicle.type4Part, KitCar::kBonnet);
    EXPECT_EQ(vehicle.type5Part, KitCar::kBoot);
    // The model has no node of type 112, and -1 stands for a part that was not found.
    EXPECT_EQ(vehicle.type112Part, -1);
    EXPECT_EQ(vehicle.roofNode, vehicle.model.nodeCount - 1);
    EXPECT_TRUE(vehicle.parts[1].HasGlass());
    EXPECT_FLOAT_EQ(vehicle.LightPosition(0).x, 0.8f);
    EXPECT_FLOAT_EQ(vehicle.LightPosition(0).z, 2.1f);
    EXPECT_EQ(vehicle.lightSetup[0].entry.flag, 1);
}

TEST_F(Setup, WithoutAnAttachedPortSetUpTakesTheInstalledOne) {
    EXPECT_EQ(vehicle.effects, &effects);  // an attached port stays
    KitContactEffects installed;
    // Installed before the second vehicle's set-up, which is when the port is picked up.
    VehicleEffectPort::Install(&installed);
    CoreVehicle other;
    other.SetupCommon(dynamics.get(), wrapped.get());
    // Removed again at once, since the installed port is a local object and must not stay
    // reachable for later tests. The vehicle has kept its own pointer, as the next check shows.
    VehicleEffectPort::Install(nullptr);
    EXPECT_EQ(other.effects, &installed);
    EXPECT_EQ(other.dustPuffs, nullptr);  // the kit's port brings none
    // The fixture tears down only its own vehicle, so this one has to be released by hand.
    other.TeardownParts();
    if (other.deformData) other.ReleaseDeformData();
}

TEST_F(Setup, ASecondSetUpTakesBackPartsUsersAndDamage) {
    // Hinging the door raises the user count to 1, which gives the second set-up something to take
    // back.
    ASSERT_TRUE(vehicle.SetPartState(KitCar::kLeftDoor, VehiclePart::PartHinged, PartWorld(KitCar::kLeftDoor), true));
    ASSERT_EQ(vehicle.userCount, 1);
    vehicle.damage = 0.7f;
    vehicle.wheelHits[1].flagA = 1;
    vehicle.lights[0].broken = 1;
    vehicle.Explode();
    vehicle.SetupCommon(dynamics.get(), wrapped.get());
    EXPECT_EQ(vehicle.destroyed, 0);
    EXPECT_EQ(vehicle.userCount, 0);
    EXPECT_EQ(vehicle.articulation, nullptr);
    for (int i = 0; i < vehicle.model.partCount; ++i) {
        EXPECT_EQ(vehicle.parts[i].state, VehiclePart::PartAttached) << i;
        EXPECT_EQ(vehicle.parts[i].body, nullptr) << i;
    }
    EXPECT_FLOAT_EQ(vehicle.damage, 0.0f);
    EXPECT_EQ(vehicle.wheelHits[1].flagA, 0);
    EXPECT_EQ(vehicle.lights[0].broken, 0);
}

TEST_F(Setup, SetupAppliesTheRecordAndHitWithStateRestartsTheCountdown) {
    KitConfigWriter record;
    // The length 32 covers the header word and the seven words after it, 4 + 7 * 4. The colour
    // sits from bit 18 upwards, so 3u << 18 reads back as colour 3. The last three floats are the
    // first appearance value, the damage and the damage offset.
    record.Header(5, 32, 3u << 18).Float(1).Float(1).Float(1).Word(0).Float(0.5f).Float(0.25f).Float(0.125f);
    vehicle.Setup(record.Data(), dynamics.get(), wrapped.get());
    EXPECT_EQ(vehicle.colourIndex, 3);
    EXPECT_FLOAT_EQ(vehicle.appearanceValues[0], 0.5f);
    EXPECT_FLOAT_EQ(vehicle.damage, 0.25f);
    EXPECT_FLOAT_EQ(vehicle.damageOffset, 0.125f);
    EXPECT_EQ(vehicle.contactCountdown, 2);

    // A short block 1 (4 bytes) keeps every default; the record's own lengths bound the read.
    vehicle.contactCountdown = 0;
    KitConfigWriter brief;
    brief.Header(5, 4, 2u << 18);
    vehicle.HitWithState(brief.Data());
    EXPECT_EQ(vehicle.contactCountdown, 2);
    EXPECT_EQ(vehicle.colourIndex, 2);
    EXPECT_FLOAT_EQ(vehicle.appearanceValues[0], 1.0f);
    EXPECT_FLOAT_EQ(vehicle.damage, 0.0f);

    // No record is passed here, so colour 2 from the brief record gives way to the default 0.
    vehicle.SetupFromBody(dynamics.get(), wrapped.get());
    EXPECT_EQ(vehicle.colourIndex, 0);
}

TEST_F(Setup, ALightBurstsAtItsNodesPosition) {
    vehicle.contactCountdown = 0;
    vehicle.BreakLight(0, 1, 9);
    ASSERT_EQ(bursts.starts.size(), 1u);
    // The light's vector (0.8, 0.6, 2.1) is moved only by the body's height of 1, so y becomes 0.6
    // + 1 = 1.6.
    EXPECT_FLOAT_EQ(bursts.starts[0].x, 0.8f);
    EXPECT_FLOAT_EQ(bursts.starts[0].y, 1.6f);  // the body stands at y = 1
    EXPECT_FLOAT_EQ(bursts.starts[0].z, 2.1f);
}

TEST_F(Setup, PanesBurstFromTheGlassAnchors) {
    vehicle.ShatterGlassPanes(KitCar::kLeftDoor);
    EXPECT_TRUE(bursts.starts.empty());  // contactCountdown 2: nothing yet
    vehicle.contactCountdown = 0;
    vehicle.ShatterGlassPanes(KitCar::kLeftDoor);
    ASSERT_EQ(bursts.starts.size(), 2u);  // two panes, the paint anchor passed over
    EXPECT_FLOAT_EQ(bursts.strength, 0.0f);  // a vehicle at rest
    const Mat44 door = PartWorld(KitCar::kLeftDoor);
    // The second burst comes from the third anchor, at z = 0.4, because the paint anchor between
    // the two panes is skipped.
    EXPECT_NEAR(bursts.starts[1].z, door.m[3][2] + 0.4f, 0.01f);  // anchors are packed

    bursts.starts.clear();
    vehicle.ShatterGlassPanes(6);  // the roof: four to a quadrant
    // Four of the six panes that share a quadrant, plus the single one in the other: 4 + 1 = 5.
    EXPECT_EQ(bursts.starts.size(), 5u);

    bursts.starts.clear();
    bursts.free = 1;  // the pool runs dry: the rest burst no more
    vehicle.ShatterGlassPanes(6);
    EXPECT_EQ(bursts.starts.size(), 1u);
    EXPECT_EQ(vehicle.statusPulseA, 1);
}

TEST_F(Setup, ShatteringThroughTheRecordBurstsThePanesOnce) {
    // The stores must exist before a record with damage is applied. At the end the vehicle's
    // deform data goes back before they are released.
    manager.InitDeformStores(nullptr, nullptr);
    vehicle.contactCountdown = 0;
    KitConfigWriter record;
    record.Header(5, 32, 1u << 17).Float(1).Float(1).Float(1).Word(0).Float(1).Float(0).Float(0);
    record.Header(1, 28);
    for (int i = 0; i < 20; ++i) record.Byte(0);
    // A mask with one bit for each part, here the left door alone. The block's length is 4 for the
    // header word, 20 filler bytes and 4 for this mask, 28 in all.
    record.Word(1u << KitCar::kLeftDoor);
    vehicle.ApplyConfiguration(record.Data(), record.Size());
    EXPECT_EQ(bursts.starts.size(), 2u);
    EXPECT_EQ(vehicle.parts[KitCar::kLeftDoor].glassState, 2);
    // The door's glass state is already 2, so applying the same record again adds no bursts.
    vehicle.ApplyConfiguration(record.Data(), record.Size());
    EXPECT_EQ(bursts.starts.size(), 2u);
    if (vehicle.deformData) vehicle.ReleaseDeformData();
    manager.ReleaseDeformStores();
}

TEST_F(Setup, DamageSmokeFollowsTheFirePart) {
    vehicle.contactCountdown = 0;
    vehicle.UpdateDamageSmoke();
    EXPECT_EQ(vehicle.ownedEffect, nullptr);  // undamaged
    vehicle.damage = 0.3f;
    vehicle.damageCached = 0;  // as each tick clears it
    vehicle.UpdateDamageSmoke();
    EXPECT_EQ(vehicle.ownedEffect, nullptr);  // the fire part is unhurt
    // The smoke's strength follows this part's hit level, not the vehicle's damage: 0.4 is
    // expected below although the damage is 0.3.
    vehicle.parts[KitCar::kBonnet].hitStrength = 0.1f;  // hit level 0.4
    vehicle.UpdateDamageSmoke();
    ASSERT_NE(vehicle.ownedEffect, nullptr);
    EXPECT_FLOAT_EQ(effects.smokeIntensity, 0.4f);
    EXPECT_EQ(effects.Emitters(), "100100");
    EXPECT_FALSE(effects.smokeTwoPoints);  // the fire part is the bonnet itself
    // The fire point's height of 0.5 plus the body's height of 1.
    EXPECT_FLOAT_EQ(effects.smokeAt.y, 1.5f);
    EXPECT_FLOAT_EQ(vehicle.fireIntensity, 0.0f);

    vehicle.effectTimer = 3.0f;  // the fuse burns
    vehicle.UpdateDamageSmoke();
    // A burning fuse swaps the emitters: those that ran before are off and the others are on. The
    // fire intensity rises from 0 to the same 0.4 as the smoke.
    EXPECT_EQ(effects.Emitters(), "011011");
    EXPECT_FLOAT_EQ(vehicle.fireIntensity, 0.4f);

    dynamics->mode = DynamicsModel::kModeDisabled;  // condition 1: the set goes back
    vehicle.UpdateDamageSmoke();
    EXPECT_EQ(effects.released.size(), 1u);
}

TEST_F(Setup, SmokeLeaksFromAClosedBonnetsGap) {
    // The fire part of type 37 under the bonnet of type 4.
    model->Node(KitCar::kType60)->type = 37;
    wrapped->fire = VehicleFirePoint{1, 5, Vec4(0, 0.5f, 1.8f, 1)};
    // Set-up has to run again, because the vehicle took its fire point and part look-ups from the
    // body the first time. It also clears damage, so the damage is written afterwards.
    vehicle.SetupCommon(dynamics.get(), wrapped.get());
    vehicle.damage = 0.5f;
    vehicle.parts[5].bulletDamage = 0.5f;
    vehicle.UpdateDamageSmoke();
    ASSERT_TRUE(effects.smokeTwoPoints);
    EXPECT_FLOAT_EQ(effects.smokeTwo[0].x, -0.3f);
    EXPECT_FLOAT_EQ(effects.smokeTwo[1].x, 0.3f);
    EXPECT_FLOAT_EQ(effects.smokeIntensity, 0.5f);
    // A destroyed vehicle whose fire point lies away from its origin gives the set back.
    vehicle.destroyed = 1;
    vehicle.UpdateDamageSmoke();
    EXPECT_EQ(vehicle.ownedEffect, nullptr);
    EXPECT_EQ(effects.released.size(), 1u);
}

TEST_F(Setup, AStuckVehicleCountsAsStopped) {
    KitDriveSignals signals;
    vehicle.driveSignals = &signals;
    EXPECT_FALSE(vehicle.IsStopped());
    EXPECT_FLOAT_EQ(vehicle.GetDamageOrFull(), 0.0f);
    signals.stuck = true;
    // Being stuck is enough to count as stopped and to report full damage, although the real
    // damage is still 0 and the vehicle is not wrecked.
    EXPECT_TRUE(vehicle.IsStopped());
    EXPECT_FALSE(vehicle.IsWrecked());
    EXPECT_FLOAT_EQ(vehicle.GetDamageOrFull(), 1.0f);
}

}  // namespace
