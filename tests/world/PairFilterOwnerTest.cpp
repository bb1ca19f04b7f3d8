// The pair filter's owner rules: turn-back walls (27) and the footing parts (11) of bodies whose
// listener names an owner object, both on hand-built contact records and in a real physics step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Quat.h"
#include "physics/PhysBody.h"
#include "physics/PhysContact.h"
#include "physics/PhysShape.h"
#include "physics/PhysWorld.h"
#include "physics/PhysicsWorldSetup.h"
#include "physics/kit/PhysKit.h"
#include "world/ContactListener.h"
#include "world/GameplayPorts.h"
#include "world/WorldManager.h"

namespace {

// Plays both roles for a body: the contact listener and the owner that the pair filter asks for
// its state, height and frame. The link is set to this object for both, so passing &link to
// SetListener is enough to give a body an owner. The public fields are the answers, which a test
// may set before the filter runs.
class TestOwner : public ContactListener, public ContactOwner {
public:
    TestOwner() { link.SetOwner(this, this); }
    void OnContact(const VehicleContact&) override {}
    int32_t OwnerState() override { return state; }
    float OwnerHeight() override { return height; }
    void OwnerFrame(Mat44* out) override { *out = frame; }

    int32_t state = 0;
    float height = 0.0f;
    Mat44 frame = Mat44::Identity();
    OwnerLink link;
};

struct FlashCall {
    float red, green, blue, seconds;
};

// Keeps the flashes in call order, so a test can check both that one happened and that none did.
class RecordingFlash : public ScreenFlashSink {
public:
    void Flash(float red, float green, float blue, float seconds) override {
        calls.push_back({red, green, blue, seconds});
    }
    std::vector<FlashCall> calls;
};

// Installs the recording flash for the test and puts the previous ports back.
class FlashInstalled {
public:
    // Starts from a copy of the installed ports and replaces the flash alone, so the other ports
    // keep working during the test.
    FlashInstalled() : saved_(GameplayPorts::Installed()) {
        GameplayPorts ports = saved_;
        ports.flash = &sink;
        GameplayPorts::Install(ports);
    }
    ~FlashInstalled() { GameplayPorts::Install(saved_); }
    RecordingFlash sink;

private:
    GameplayPorts saved_;
};

// A contact record with the normal (unit, from b toward a) and the two sides' contact points
// given in world space.
PhysContactFrame Record(const Vec4& normal, const Vec4& pointA, const Vec4& originA, const Vec4& pointB,
                        const Vec4& originB, int32_t surfaceA, int32_t surfaceB) {
    // The record starts zeroed, which leaves the part pointers null until a test sets them. The
    // basis has to be made before the levers, since ToContact uses it to turn them into contact
    // space. A lever is the contact point relative to its body's origin: point (12, 1, 23) with
    // origin (10, 1, 20) gives (2, 0, 3) before the turn.
    PhysContactFrame f{};
    PhysContactFrame::MakeBasis(&normal, &f);
    const Vec4 la(pointA.x - originA.x, pointA.y - originA.y, pointA.z - originA.z, 0);
    const Vec4 lb(pointB.x - originB.x, pointB.y - originB.y, pointB.z - originB.z, 0);
    f.leverA = PhysContactFrame::ToContact(&f, la);
    f.leverB = PhysContactFrame::ToContact(&f, lb);
    f.surfaceA = surfaceA;
    f.surfaceB = surfaceB;
    return f;
}

class PairFilterOwner : public testing::Test {
protected:
    PhysBody* Body(const Vec4& at, const Quat& q = Quat::Identity()) {
        PhysBody* b = KitCreateBody(w.world, shapes.Get(0), at, q);
        PhysBody::SetFilterWord(b, 1);
        return b;
    }
    KitWorld w{KitCapacities(), Vec4(0, 0, 0, 0)};
    KitShapes shapes;
    FlashInstalled flash;
};

// The body is expected to be set back 5 units along the normal: 5 * (-0.6, 0, -0.8) = (-3, 0, -4),
// which takes it from (10, 1, 20) to (7, 1, 16).
TEST_F(PairFilterOwner, ATurnBackWallStopsMovesAndTurnsAnOwnerInState0WithAWhiteFlash) {
    const Vec4 start(10, 1, 20, 0);
    const Quat heading = KitQuat(Vec4(0, 1, 0, 0), 0.4f);
    PhysBody* car = Body(start, heading);
    const Vec4 moving(3, -1, 4, 0);
    PhysBody::SetLinearVelocity(car, &moving);
    TestOwner owner;
    PhysBody::SetListener(car, &owner.link);
    PhysBodyHead wall = KitStaticOwner(shapes.Get(0), KitPlace(13, 1, 24));
    PhysPart wallPart = KitBox(1, 1, 1, Mat44::Identity(), 27);
    const Vec4 n(-0.6f, 0, -0.8f, 0);
    PhysContactFrame f = Record(n, Vec4(12, 1, 23, 0), start, Vec4(12, 1, 23, 0), Vec4(13, 1, 24, 0), 3, 27);
    f.partB = &wallPart;
    // Copied before the call, because the filter turns the body's matrix in place.
    const Vec4 xBefore = car->matrix.Row(0);

    // The filter answers 9 for a turn-back wall, whether or not it moves the body, and 10 in the
    // footing tests below.
    EXPECT_EQ(WorldManager::PairFilter(car, &wall, &f), 9);
    EXPECT_EQ(car->dyn.velocity.LengthXyz(), 0.0f);
    EXPECT_FLOAT_EQ(car->dyn.position.x, 10.0f - 3.0f);
    EXPECT_FLOAT_EQ(car->dyn.position.y, 1.0f);
    EXPECT_FLOAT_EQ(car->dyn.position.z, 20.0f - 4.0f);
    // A half turn about the world's up axis: the sideways axis points the other way, still level.
    const Vec4 xAfter = car->matrix.Row(0);
    // Half a turn about the vertical negates x and z and leaves y alone.
    EXPECT_NEAR(xAfter.x, -xBefore.x, 1e-6f);
    EXPECT_NEAR(xAfter.y, xBefore.y, 1e-6f);
    EXPECT_NEAR(xAfter.z, -xBefore.z, 1e-6f);
    // The dot product of two unit quaternions is the cosine of half the angle between them, which
    // is 0 for a turn of pi. The absolute value is taken because a quaternion and its negative
    // stand for the same rotation.
    EXPECT_NEAR(std::fabs(Vec4::Dot(car->dyn.orientation, heading)), 0.0f, 1e-6f) << "turned by pi";
    ASSERT_EQ(flash.sink.calls.size(), 1u);
    const FlashCall& c = flash.sink.calls[0];
    // White is 1 in all three channels, so they add up to 3.
    EXPECT_EQ(c.red + c.green + c.blue, 3.0f);
    EXPECT_EQ(c.seconds, 3.0f);
}

// Three cases each break one condition for turning back: the owner's state is 2, the wall's game
// word is 7, or the listener names no owner. The answer is still 9, but the body keeps its speed,
// place and heading, and nothing flashes.
TEST_F(PairFilterOwner, ATurnBackWallOnlyIgnoresThePairOtherwise) {
    struct Case {
        const char* what;
        bool hasOwner;
        int32_t state;
        uint32_t word;
    } cases[] = {{"owner busy", true, 2, 0}, {"wall with a word", true, 0, 7}, {"no owner", false, 0, 0}};
    for (const Case& k : cases) {
        const Vec4 start(0, 1, 0, 0);
        PhysBody* car = Body(start);
        const Vec4 moving(5, 0, 0, 0);
        PhysBody::SetLinearVelocity(car, &moving);
        TestOwner owner;
        owner.state = k.state;
        // Set names a listener without an owner, unlike SetOwner, so the filter has nobody to ask
        // for a state.
        OwnerLink listenerOnly;
        listenerOnly.Set(&owner);
        PhysBody::SetListener(car, k.hasOwner ? &owner.link : &listenerOnly);
        PhysBodyHead wall = KitStaticOwner(shapes.Get(0), KitPlace(2, 1, 0));
        PhysPart wallPart = KitBox(1, 1, 1, Mat44::Identity(), 27);
        wallPart.gameWord = k.word;
        PhysContactFrame f = Record(Vec4(-1, 0, 0, 0), Vec4(1, 1, 0, 0), start, Vec4(1, 1, 0, 0), Vec4(2, 1, 0, 0), 3, 27);
        f.partB = &wallPart;
        EXPECT_EQ(WorldManager::PairFilter(car, &wall, &f), 9) << k.what;
        EXPECT_EQ(car->dyn.velocity.x, 5.0f) << k.what;
        EXPECT_EQ(car->dyn.position.x, 0.0f) << k.what;
        EXPECT_EQ(car->dyn.orientation.w, 1.0f) << k.what;
        // The body goes before the owner and link it listens to, which are locals of this loop
        // pass.
        PhysWorld::DestroyBody(car);
    }
    EXPECT_TRUE(flash.sink.calls.empty());
}

// With no part on either side, the wall is recognised from the record's surface 27. The normal
// points straight up here, so the 5 units are added to the height: 0.9 + 5 = 5.9.
TEST_F(PairFilterOwner, GroundOfSurface27WithoutAPartTurnsBackToo) {
    const Vec4 start(0, 0.9f, 0, 0);
    PhysBody* car = Body(start);
    TestOwner owner;
    PhysBody::SetListener(car, &owner.link);
    PhysContactFrame f = Record(Vec4(0, 1, 0, 0), Vec4(0, 0, 0, 0), start, Vec4(0, 0, 0, 0), Vec4(0, 0, 0, 0), 3, 27);
    EXPECT_EQ(f.partB, nullptr);
    EXPECT_EQ(WorldManager::PairFilter(car, &w.world->worldBody, &f), 9);
    EXPECT_FLOAT_EQ(car->dyn.position.y, 5.9f);
    EXPECT_EQ(flash.sink.calls.size(), 1u);
}

// The owner's frame stands on its side: its up axis is world z, so "height" is world z - 0.
TEST_F(PairFilterOwner, FootingPartsAboveTheOwnersHeightOrOnSteepGroundChangeType) {
    Mat44 sideways = Mat44::Identity();
    // The up axis becomes world z, and the next row is -y so that the axes stay at right angles
    // and right-handed. The origin's y of 2 has no effect on the height, because the up axis has
    // no y part.
    sideways.SetRow(1, Vec4(0, 0, 1, 0));
    sideways.SetRow(2, Vec4(0, -1, 0, 0));
    sideways.SetRow(3, Vec4(0, 2, 0, 1));
    struct Case {
        const char* what;
        int32_t surfaceA, surfaceB;
        bool ownerOnA;      // else the owner is on b's side
        // With the owner's height at 0.5, points at 0.6 and 0.7 count as above it, and points at
        // 0.5 and 0.4 as below.
        float pointZ;       // the owner's side's contact point, world z (height 0.5 -> h = 0.525)
        // For a part on b's side the normal is negated first, so -0.95 there acts like 0.95 on a's
        // side. A value of 0.95 changes the type and 0.92 does not, so the limit lies between
        // them.
        float normalY;      // the normal's vertical part (from b toward a)
        bool otherIsWorld;  // the other side's position-hash word is -1
        // The expected surfaces after the call: a footing part turns into 24 above the height and
        // into 28 below it on steep world ground. The height is decided first, so a point above
        // gives 24 whatever the normal. If both sides are 11, or the owner's side is not 11,
        // nothing changes.
        int32_t wantA, wantB;
    } cases[] = {
        {"above the footing", 11, 3, true, 0.6f, 0.99f, true, 24, 3},
        {"above, whatever the other side", 11, 3, true, 0.6f, 0.0f, false, 24, 3},
        {"below, on the world's steep ground", 11, 3, true, 0.5f, 0.95f, true, 28, 3},
        {"below, normal not steep enough", 11, 3, true, 0.5f, 0.92f, true, 11, 3},
        {"below, on another body", 11, 3, true, 0.5f, 0.95f, false, 11, 3},
        {"world z high but owner height low", 11, 3, true, 0.4f, 0.95f, true, 28, 3},
        {"b's part: its normal negated", 3, 11, false, 0.5f, -0.95f, true, 3, 28},
        {"b's part: a normal up is not ground for b", 3, 11, false, 0.5f, 0.95f, true, 3, 11},
        {"b's part above", 3, 11, false, 0.7f, -0.95f, false, 3, 24},
        {"both footing parts", 11, 11, true, 0.6f, 0.95f, true, 11, 11},
        {"not a footing part", 12, 3, true, 0.6f, 0.95f, true, 12, 3},
    };
    for (const Case& k : cases) {
        TestOwner owner;
        owner.height = 0.5f;
        owner.frame = sideways;
        const Vec4 aAt(0, 30, 0, 0), bAt(0, 29, 1, 0);
        PhysBody* a = Body(aAt);
        PhysBody* b = Body(bAt);
        PhysBody::SetListener(k.ownerOnA ? a : b, &owner.link);
        PhysBody* other = k.ownerOnA ? b : a;
        // An id with all bits set reads as -1 and makes this body pass for the world, while 12345
        // makes it an ordinary body.
        other->id = k.otherIsWorld ? 0xFFFFFFFFu : 12345u;
        // The x part makes up the unit length: for 0.95 it is sqrt(1 - 0.9025), about 0.312.
        const float ny = k.normalY, nx = std::sqrt(1.0f - ny * ny);
        // Each side's point differs so that a mix-up of the sides shows.
        const Vec4 own(0.3f, 29.5f, k.pointZ, 0), far(0.3f, 29.5f, 5.0f, 0);
        // The other side's point lies at z = 5, far above the height, so in the cases below the
        // height a filter reading the wrong lever would answer 24.
        PhysContactFrame f = Record(Vec4(nx, ny, 0, 0), k.ownerOnA ? own : far, aAt, k.ownerOnA ? far : own, bAt,
                                    k.surfaceA, k.surfaceB);
        // The answer is 10 in all these cases; the outcome shows in the surfaces, which the filter
        // rewrites in the record itself.
        EXPECT_EQ(WorldManager::PairFilter(a, b, &f), 10) << k.what;
        EXPECT_EQ(f.surfaceA, k.wantA) << k.what;
        EXPECT_EQ(f.surfaceB, k.wantB) << k.what;
        PhysWorld::DestroyBody(a);
        PhysWorld::DestroyBody(b);
    }
}

// Tries a listener without an owner, then no listener, then an owner but no record.
TEST_F(PairFilterOwner, FootingPartsWithoutAnOwnerOrRecordStayAsTheyAre) {
    PhysBody* a = Body(Vec4(0, 1, 0, 0));
    OwnerLink listenerOnly;
    TestOwner notAsked;
    listenerOnly.Set(&notAsked);
    PhysBody::SetListener(a, &listenerOnly);
    // The contact lies at height 5, above the test owner's default height of 0. If that owner were
    // asked, the 11 would change, so an unchanged 11 shows that it was not.
    PhysContactFrame f =
        Record(Vec4(0, 1, 0, 0), Vec4(0, 5, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 5, 0, 0), Vec4(0, 0, 0, 0), 11, 3);
    EXPECT_EQ(WorldManager::PairFilter(a, &w.world->worldBody, &f), 10);
    EXPECT_EQ(f.surfaceA, 11);
    PhysBody::SetListener(a, nullptr);
    EXPECT_EQ(WorldManager::PairFilter(a, &w.world->worldBody, &f), 10);
    EXPECT_EQ(f.surfaceA, 11);
    // Report-only pairs come without a record.
    PhysBody::SetListener(a, &notAsked.link);
    // The filter has to cope with a null record even when an owner is present, so it may not read
    // surfaces or levers before checking for one.
    EXPECT_EQ(WorldManager::PairFilter(a, &w.world->worldBody, nullptr), 10);
}

// End to end: a body with an owner drives into a static instance whose part is a turn-back wall;
// the world's step runs the real contact and the pair filter sends it back the way it came.
TEST_F(PairFilterOwner, AStepIntoATurnBackInstanceSendsTheBodyBack) {
    KitBlobBuilder builder;
    builder.Shape(4.0f).Part(KitBox(0.5f, 3.0f, 3.0f, Mat44::Identity(), 27));
    KitBlob blob = builder.Build();
    PdlBlob* pdl = blob.Resolve();
    ASSERT_EQ(PhysWorld::SetStaticGeometry(w.world, pdl, 1), 2);
    KitInstanceList city;
    city.list.rootCellSize = 128.0f;
    city.AddInstance(0x1000, city.AddPlacement(Vec4(4, 1, 0, 0), Quat::Identity()), 3.0f);
    city.BuildTree(3);
    ASSERT_EQ(PhysWorld::AddGeometryInstances(w.world, &city.list, city.placements.data(), &city.masks), 2);
    // The filter has to be installed before the first step, since here the step calls it and not
    // the test.
    PhysWorld::SetSurfaceCallback(w.world, &PhysicsWorldSetup::SurfaceResponse);
    PhysWorld::SetPairFilter(w.world, &WorldManager::PairFilter);

    PhysBody* car = Body(Vec4(0, 1, 0, 0));
    TestOwner owner;
    PhysBody::SetListener(car, &owner.link);
    const Vec4 forward(12, 0, 0, 0);
    PhysBody::SetLinearVelocity(car, &forward);
    float nearest = 0.0f;
    // At 12 units a second a tick covers 0.1 units, so the wall near x = 4 is met well within the
    // 120 ticks. The loop ends at the first flash.
    for (int tick = 0; tick < 120 && flash.sink.calls.empty(); ++tick) {
        PhysWorld::Step(w.world, 1.0f / 120.0f);
        // On the tick that turns the body back, its position is already the new one, so the
        // maximum keeps the place from the tick before.
        nearest = std::fmax(nearest, car->dyn.position.x);
    }
    ASSERT_EQ(flash.sink.calls.size(), 1u) << "the wall was never met";
    EXPECT_GT(nearest, 1.5f) << "it reached the wall first";
    // The body may advance up to 0.1 units past the recorded place within the last tick before it
    // is set back by 5, so the check asks for 4.5 to leave room.
    EXPECT_LT(car->dyn.position.x, nearest - 4.5f) << "set back 5 units from the wall";
    EXPECT_EQ(car->dyn.velocity.x, 0.0f);
    EXPECT_NEAR(car->matrix.m[0][0], -1.0f, 1e-6f) << "facing the other way";
    // Stopped and clear of the wall, it stays there.
    const float parked = car->dyn.position.x;
    // If the body still touched the wall or kept any speed, these 30 ticks would show it as a
    // second flash or a changed position.
    for (int tick = 0; tick < 30; ++tick) PhysWorld::Step(w.world, 1.0f / 120.0f);
    EXPECT_EQ(flash.sink.calls.size(), 1u);
    EXPECT_NEAR(car->dyn.position.x, parked, 1e-4f);
    // The world belongs to the fixture and outlives the blob and the instance list, which are
    // locals here. Both are therefore taken out before the test returns, in the reverse order of
    // adding them.
    PhysWorld::RemoveGeometryInstances(w.world, &city.list);
    PhysWorld::ClearStaticGeometry(w.world, nullptr, 1);
}

}  // namespace
