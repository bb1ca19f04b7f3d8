/*
 * Puts the parts of a small hand-built car through the state changes of CoreVehicle::SetPartState
 * and checks what each change leaves behind. The fixture binds one vehicle to a test model, a
 * physics world and recording services; Set works out the part's matrix and asks for the state.
 * States are given by number: 0 attached, 1 loose, 2 hinged, 3 detached. A loose or hinged part
 * holds a body, a hinged one also holds one of the vehicle's users, and a detached one passes its
 * body to the debris service. Tests that try several cases call TearDown and SetUp themselves
 * between them.
 */
#include <gtest/gtest.h>

#include <memory>

#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/VehicleKit.h"
#include "vehicles/kit/VehicleServiceFakes.h"

namespace {

// Nodes stored depth first: shell, bonnet with a child part and a brake light, left door, a
// type-38 panel and a reverse light on the shell.
enum Node { kShell, kBonnet, kBonnetChild, kBonnetLight, kDoor, kPanel, kShellLight };
// Part indices are not node indices: pDoor is 3 while kDoor is 4, because lights are nodes without
// a part. The last argument of AddNode ties the two together.
enum Part { pShell, pBonnet, pChild, pDoor, pPanel };

// The AddNode calls must stay in the order of enum Node, since children name their parent by those
// constants. The argument before the part index picks the Pivot entry, 0 to 3; the shell has -1
// there and so has no attachment.
std::unique_ptr<KitModel> PartsCar() {
    KitModelBuilder b;
    const int root = b.AddShape({KitBox(1.0f, 0.8f, 2.2f)});
    const int panel = b.AddShape({KitBox(0.3f, 0.3f, 0.05f)});
    b.RootShape(root);
    b.AddNode(1, 1, 0x1, -1, 0xffff, -1, pShell);
    b.AddNode(1, 4, 0x3, kShell, static_cast<uint16_t>(panel), 0, pBonnet);
    b.AddNode(1, 60, 0x1, kBonnet, static_cast<uint16_t>(panel), 1, pChild);
    b.AddNode(8, 48, 0, kBonnet);
    // The door node gets a model handle of its own so that the debris test can tell it from the
    // vehicle's.
    b.ModelHandle(b.AddNode(1, 35, 0x3, kShell, static_cast<uint16_t>(panel), 2, pDoor), 0x0405);
    b.AddNode(1, 38, 0x3, kShell, static_cast<uint16_t>(panel), 3, pPanel);
    b.AddNode(8, 46, 0, kShell);
    b.PartRest(pShell, Mat44::Identity())
        .PartRest(pBonnet, KitPlace(0, 0.7f, 1.6f))
        .PartRest(pChild, KitPlace(0, 0.8f, 1.6f))
        .PartRest(pDoor, KitPlace(-0.95f, 0.5f, 0.3f))
        .PartRest(pPanel, KitPlace(0.5f, 0.5f, -1.0f));
    b.Pivot(0, Vec4(0, 0.7f, 2.2f, 1), Vec4(1, 0, 0, 0))
        .Pivot(1, Vec4(0, 0.8f, 1.6f, 1), Vec4(1, 0, 0, 0))
        .Pivot(2, Vec4(-0.95f, 0.5f, 0.9f, 1), Vec4(0, 0, 1, 0))
        .Pivot(3, Vec4(0.5f, 0.5f, -1.0f, 1), Vec4(0, 1, 0, 0));
    return b.Build();
}

class Parts : public ::testing::Test {
public:
    void SetUp() override {
        rules = KitRules();
        model = PartsCar();
        dynamics = std::make_unique<KitDynamics>(world.world);
        KitBind(vehicle, *dynamics, *model, &manager);
        vehicle.rules = &rules;
        vehicle.debris = &debris;
        vehicle.bursts = &bursts;
        vehicle.contactCountdown = 0;
    }
    // Has to run before SetUp is called again, because SetUp replaces the model and dynamics that
    // the vehicle's parts were made with.
    void TearDown() override { vehicle.TeardownParts(); }
    // Places the part where its node is now: the node's matrix times the vehicle's adjusted
    // matrix. Returns whether the change was accepted.
    bool Set(int part, int state) {
        Mat44 local, vehicleMatrix, m;
        vehicle.GetNodeMatrix(vehicle.model.partNode[part], &local);
        vehicle.AdjustedMatrix(&vehicleMatrix);
        m.Multiply(local, vehicleMatrix);
        return vehicle.SetPartState(part, state, m, true);
    }
    // Tests compare this with userCount, as each hinged part should account for exactly one user.
    int Hinged() {
        int n = 0;
        for (int p = 0; p < vehicle.model.partCount; ++p) n += vehicle.parts[p].state == VehiclePart::PartHinged;
        return n;
    }

    // The world is declared first so that it is destroyed last, after the dynamics built on it and
    // the vehicle.
    KitWorld world;
    VehicleManager manager;
    std::unique_ptr<KitModel> model;
    std::unique_ptr<KitDynamics> dynamics;
    KitRules rules;
    KitDebris debris;
    KitBursts bursts;
    CoreVehicle vehicle;
};

TEST_F(Parts, RefusalsKeepTheStateAndTheUsers) {
    struct Case {
        const char* what;
        int part;
        int state;
        void (*prepare)(Parts&);
    };
    const Case cases[] = {
        {"type 38 to loose", pPanel, 1, [](Parts&) {}},
        {"type 38 to detached", pPanel, 3, [](Parts&) {}},
        {"no full joint physics", pDoor, 2, [](Parts& t) { t.rules.fullJointPhysics = false; }},
        {"nine users", pDoor, 2, [](Parts& t) {
             for (int i = 0; i < 9; ++i) t.vehicle.AddUser();
         }},
        {"hidden", pDoor, 2, [](Parts& t) { t.vehicle.parts[pDoor].partFlags |= VehiclePart::kHidden; }},
        {"no attachment", pShell, 2, [](Parts&) {}},
        {"body flag", pDoor, 2, [](Parts& t) { t.vehicle.bodyFlag = 1; }},
        {"mode 71", pDoor, 2, [](Parts& t) { t.rules.mode = 72; }},
    };
    for (const Case& c : cases) {
        Parts::TearDown();
        Parts::SetUp();
        vehicle.userCount = 0;
        c.prepare(*this);
        // Read after prepare, so the case with nine users expects nine afterwards, not zero.
        const int usersBefore = vehicle.userCount;
        const int16_t before = vehicle.parts[c.part].state;
        EXPECT_FALSE(Set(c.part, c.state)) << c.what;
        EXPECT_EQ(vehicle.parts[c.part].state, before) << c.what;
        EXPECT_EQ(vehicle.parts[c.part].body, nullptr) << c.what;
        EXPECT_EQ(vehicle.userCount, usersBefore) << c.what;
        // The same vehicle object serves the next case, so the flag and the users a case added are
        // taken off here.
        vehicle.bodyFlag = 0;
        while (vehicle.userCount > 0) vehicle.ReleaseUser();
    }
    // Detaching still works without full joint physics.
    rules.fullJointPhysics = false;
    EXPECT_TRUE(Set(pDoor, 3));
}

// The larger of the two weights picks the hinge side: 0.5 against 0.1 in deformA mirrors the
// hinge, the reverse does not.
TEST_F(Parts, DoorsHingeMirroredByTheirWeights) {
    for (bool mirrored : {true, false}) {
        Parts::TearDown();
        Parts::SetUp();
        VehiclePart& door = vehicle.parts[pDoor];
        door.deformA = mirrored ? 0.5f : 0.1f;
        door.deformB = mirrored ? 0.1f : 0.5f;
        ASSERT_TRUE(Set(pDoor, 2)) << mirrored;
        EXPECT_EQ(vehicle.userCount, Hinged());
        ASSERT_NE(door.body, nullptr);
        EXPECT_EQ((door.partFlags & VehiclePart::kHingeMirrored) != 0, mirrored);
        const PhysLink* link = door.body->link;
        ASSERT_NE(link, nullptr);
        // The limits are a quarter of pi either way, so the door swings 45 degrees to each side.
        EXPECT_FLOAT_EQ(link->minAngle, -0.7853982f);
        EXPECT_FLOAT_EQ(link->maxAngle, 0.7853982f);
        EXPECT_FLOAT_EQ(link->stiffness, 0.0f);
        EXPECT_EQ(PhysBody::GetFilterWord(door.body), 2);
        // The anchor is kept by the parent's link, in the slot that the door's link names with
        // indexInParent.
        const PhysLink* parent = link->parent->link;
        // Mirroring only flips the sign: the anchor moves from the door's rest x of -0.95 by the
        // same share of the vehicle's width, up or down.
        const float shift = (mirrored ? 1.0f : -1.0f) * 0.4375f * vehicle.size.x;
        EXPECT_NEAR(parent->childAnchors[link->indexInParent].x, -0.95f + shift, 1e-4f);
        EXPECT_EQ(door.hingeSpring, 20.0f);
        // 0.3 is the mean of 0.5 and 0.1, so it is the same for both sides.
        EXPECT_FLOAT_EQ(door.hingeRestWeight, 0.3f);
        // Back to attached: the hinge and its user go.
        ASSERT_TRUE(Set(pDoor, 0));
        EXPECT_EQ(door.body, nullptr);
        EXPECT_EQ(vehicle.userCount, 0);
    }
}

TEST_F(Parts, LooseThenHingedTakesOneUserAndGivesItBackOnFailure) {
    ASSERT_TRUE(Set(pBonnet, 1));
    ASSERT_NE(vehicle.parts[pBonnet].body, nullptr);
    EXPECT_EQ(vehicle.userCount, 0);
    ASSERT_TRUE(Set(pBonnet, 2));
    EXPECT_EQ(vehicle.userCount, 1);
    EXPECT_FLOAT_EQ(vehicle.parts[pBonnet].body->link->stiffness, 24.0f);
    // The child part has no hinge axis (type 60): the body it made goes, so does the user.
    EXPECT_FALSE(Set(pChild, 2));
    EXPECT_EQ(vehicle.parts[pChild].body, nullptr);
    EXPECT_EQ(vehicle.userCount, Hinged());
    // Going back from hinged to loose returns the user but keeps the body.
    ASSERT_TRUE(Set(pBonnet, 1));
    EXPECT_EQ(vehicle.userCount, 0);
    EXPECT_NE(vehicle.parts[pBonnet].body, nullptr);
}

TEST_F(Parts, DetachingAddsDamageAndHandsTheBodyOver) {
    vehicle.parts[pDoor].hitStrength = 0.2f;
    ASSERT_TRUE(Set(pDoor, 3));
    // The door adds the strength it had left, divided by five: (1 - 0.2) / 5 = 0.16.
    EXPECT_FLOAT_EQ(vehicle.damage, 0.8f / 5.0f);
    EXPECT_EQ(vehicle.parts[pDoor].body, nullptr);
    ASSERT_EQ(debris.bodies.size(), 1u);
    EXPECT_EQ(debris.pieces[0].deformA, 0.0f);
    EXPECT_EQ(debris.pieces[0].modelId, 0x0405) << "the part node's model, not the vehicle's";

    // Hit strength above 1 adds nothing; the invincible player adds nothing either.
    vehicle.parts[pBonnet].hitStrength = 1.5f;
    rules.invincible = true;
    vehicle.ownerKind = 0;
    vehicle.parts[pChild].partFlags |= VehiclePart::kHidden;  // a hidden part leaves no debris
    ASSERT_TRUE(Set(pBonnet, 3));
    EXPECT_FLOAT_EQ(vehicle.damage, 0.16f);
    EXPECT_EQ(vehicle.parts[pChild].state, VehiclePart::PartDetached);  // taken along
    // The door and the bonnet make two; the hidden child was detached with its parent but adds no
    // third.
    EXPECT_EQ(debris.bodies.size(), 2u);
    EXPECT_EQ(vehicle.lights[1].broken, 0);
}

TEST_F(Parts, ParentsBreakTheirChildLightsOnce) {
    // Light entries follow the light list: the bonnet's brake light is entry 0.
    ASSERT_TRUE(Set(pBonnet, 2));
    EXPECT_EQ(vehicle.lights[0].broken, 1);
    EXPECT_EQ(vehicle.lights[1].broken, 0);
    EXPECT_EQ(vehicle.parts[pChild].state, VehiclePart::PartAttached);  // hinging takes no parts
    EXPECT_EQ(bursts.starts.size(), 1u);
    EXPECT_FLOAT_EQ(bursts.strength, 0.6f);
    ASSERT_TRUE(Set(pBonnet, 3));
    EXPECT_EQ(bursts.starts.size(), 1u);  // already broken
    EXPECT_EQ(vehicle.parts[pChild].state, VehiclePart::PartDetached);
    EXPECT_EQ(vehicle.userCount, 0);
}

TEST_F(Parts, DetachedPartsAreSlowedTowardsTheVehicle) {
    // Loose first, so that the door has a body whose speed can be set before it is detached.
    ASSERT_TRUE(Set(pDoor, 1));
    PhysBody* body = vehicle.parts[pDoor].body;
    ASSERT_NE(body, nullptr);
    const Vec4 vehicleVelocity(2, 0, 0, 0);
    PhysBody::SetLinearVelocity(dynamics->body, &vehicleVelocity);
    // The vehicle's own velocity field is set along with its body's, so both agree on the speed to
    // slow towards.
    vehicle.velocity = vehicleVelocity;
    const Vec4 fast(200, 0, 0, 0);
    PhysBody::SetLinearVelocity(body, &fast);
    ASSERT_TRUE(Set(pDoor, 3));
    ASSERT_EQ(debris.bodies.size(), 1u);
    Vec4 v;
    PhysBody::GetLinearVelocity(debris.bodies[0], &v);
    // Five halvings towards 2: 2 + 198 / 32.
    EXPECT_NEAR(v.x, 2.0f + 198.0f / 32.0f, 1e-3f);
}

}  // namespace
