/*
 * Checks how the depth of a point under water is found and how it becomes lift, drag and turning
 * force on a body. A scene supplies the world, a water plane limited to a rectangle and a ground
 * that is absent unless a test asks for it. WaterSupport is bound to a body and its wheel layout
 * by Init, after which Apply reports into the caller's linear and angular vectors. It also keeps
 * depths and a weight per support point between calls, so tests that call Apply twice depend on
 * the order.
 */
#include "dynamics/WaterSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dynamics/HandlingParams.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/kit/WaterKit.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"

namespace {

// A body with chosen wheels at (+-0.8, 0.3, +-1.3) (slots 4 and 5 at z 0) and the generic block.
class PointBody : public VehicleBody {
public:
    explicit PointBody(uint32_t wheelMask = 0xF) : mask(wheelMask) {
        // The copy lets a case change its mass without touching the default block. It reads 190
        // floats, so the source must be at least that long.
        std::memcpy(handling, DefaultHandlingParams(0), sizeof handling);
    }
    // The range test has to come first, because shifting by a negative or oversized count is
    // undefined.
    bool HasWheel(int32_t wheel) override { return wheel >= 0 && wheel < 6 && (mask >> wheel & 1u) != 0; }
    // Even wheels are at negative x and odd ones at positive x; wheel 3, for example, is at (0.8,
    // 0.3, -1.3).
    void WheelPoint(Vec4* out, int32_t wheel, bool) override {
        *out = Vec4(wheel % 2 ? 0.8f : -0.8f, 0.3f, wheel < 2 ? 1.3f : (wheel < 4 ? -1.3f : 0.0f), 1.0f);
    }
    const float* HandlingParams() override { return handling; }
    uint32_t mask;
    float handling[190];
};

struct WaterSupportScene {
    WaterSupportScene() {
        // With no ground, water is the only surface a test can meet. Tests that need ground switch
        // it on after building the scene.
        KitGround::NoGround();
        PhysWorld::SetGroundCallback(world.world, KitGround::Callback);
    }
    // The ground setting is shared and outlives the scene, so flat ground at 0 is put back for
    // whatever runs next.
    ~WaterSupportScene() { KitGround::Flat(0.0f); }
    PhysBody* Body(const Vec4& at, const Quat& q = Quat::Identity()) { return KitCreateBody(world.world, shapes.Get(0), at, q); }
    KitWorld world;
    KitShapes shapes;
    KitWaterLevel water;
};

// A car at the origin whose wheel points (y 0.3) are 0.5 under a plane at 0.8.
struct Wading : WaterSupportScene {
    Wading() {
        // The arguments are the level, then the x range, then the z range.
        water.Set(0.8f, -10.0f, 10.0f, -10.0f, 10.0f);
        body = Body(Vec4(0, 0, 0, 0));
        support.Init(body, &car);
    }
    float Apply(int32_t* count = nullptr) { return support.Apply(&linear, &angular, false, count); }
    // The support receives the address of this car. Declaring the car first means it is destroyed
    // after the support.
    PointBody car;
    PhysBody* body = nullptr;
    WaterSupport support;
    Vec4 linear{0, 0, 0, 0};
    Vec4 angular{0, 0, 0, 0};
};

}  // namespace

TEST(SurfaceAbovePoint, WaterThenGroundRay) {
    WaterSupportScene scene;
    scene.water.Set(2.0f, -10.0f, 10.0f, -10.0f, 10.0f);
    KitGround::Flat(0.0f);
    // The ray starts 1 above the point. From -0.5 it starts at 0.5 and meets the ground at 0; from
    // -1.5 it starts at -0.5, already under the ground, and reports that origin as the hit.
    struct Case {
        const char* name;
        Vec4 point;
        bool useRay;
        bool answer;
        float y;
    } cases[] = {
        {"under water inside the area", Vec4(1, 1.5f, 1, 0), false, true, 2.0f},
        {"under the plane outside the area: ground below", Vec4(20, 1.5f, 0, 0), true, false, 1.5f},
        {"above the water", Vec4(1, 2.5f, 1, 0), true, false, 2.5f},
        {"under the ground, ray on", Vec4(20, -0.5f, 0, 0), true, true, 0.0f},
        {"under the ground, ray off", Vec4(20, -0.5f, 0, 0), false, false, -0.5f},
        {"ray starting under the ground: hit at its origin", Vec4(20, -1.5f, 0, 0), true, true, -0.5f},
    };
    for (const Case& c : cases) {
        // The call writes the surface height into its argument, so each case works on a copy and
        // c.point stays available for comparison.
        Vec4 p = c.point;
        EXPECT_EQ(SurfaceAbovePoint(&p, c.useRay, nullptr), c.answer) << c.name;
        EXPECT_EQ(p.y, c.y) << c.name;
        EXPECT_EQ(p.x, c.point.x) << c.name;
    }
    // A ray that misses (no ground anywhere) changes nothing.
    KitGround::NoGround();
    // This point was lifted to 0 over flat ground, so the missing ground alone accounts for the
    // different answer.
    Vec4 p(20, -0.5f, 0, 0);
    EXPECT_FALSE(SurfaceAbovePoint(&p, true, nullptr));
    EXPECT_EQ(p.y, -0.5f);
}

TEST(WaterSupport, DryGroundAddsNothing) {
    WaterSupportScene scene;
    PointBody car;
    PhysBody* body = scene.Body(Vec4(0, 5, 0, 0));
    WaterSupport support;
    EXPECT_FALSE(support.active());
    support.Init(body, &car);
    EXPECT_TRUE(support.active());
    Vec4 linear(0, 0, 0, 0), angular(0, 0, 0, 0);
    // Starting at -1 shows that Apply writes the count even when no point is wet.
    int32_t count = -1;
    EXPECT_EQ(support.Apply(&linear, &angular, true, &count), 0.0f);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(linear.LengthSquaredXyz(), 0.0f);
    EXPECT_EQ(angular.LengthSquaredXyz(), 0.0f);
    // Weights start at 0.5 and a dry call leaves them there, so 0.5 is also the ceiling for
    // recovery.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(support.Weight(k), 0.5f);
}

TEST(WaterSupport, DepthRecordedPushCapped) {
    Wading scene;
    WaterSupport& support = scene.support;
    Vec4& linear = scene.linear;
    Vec4& angular = scene.angular;
    int32_t count = 0;
    EXPECT_NEAR(scene.Apply(&count), 0.5f, 1e-6f);
    EXPECT_EQ(count, 4);
    // The recorded depth is the full 0.5; the 0.3 cap applies to the push alone. The lift is
    // therefore 0.6 times hp1, where an uncapped depth would give 1.0 times hp1.
    EXPECT_NEAR(support.MaxDepth(), 0.5f, 1e-6f);
    for (int wheel = 0; wheel < 4; ++wheel) EXPECT_NEAR(support.DepthOfWheel(wheel), 0.5f, 1e-6f);
    // At rest: only buoyancy, each point pushed with 0.3, not 0.5.
    const float hp1 = DefaultHandlingParams(0)[1];
    EXPECT_NEAR(linear.y, 4 * hp1 * 0.5f * 0.3f, 0.01f);
    EXPECT_EQ(linear.x, 0.0f);
    EXPECT_EQ(linear.z, 0.0f);
    EXPECT_NEAR(angular.x, 0.0f, 1e-3f);  // the points balance
    EXPECT_NEAR(angular.z, 0.0f, 1e-3f);
    // One wet call multiplies each weight by 0.985, taking 0.5 to 0.4925.
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(support.Weight(k), 0.5f * 0.985f);

    // Out of the water the weights recover towards 0.5 while upright.
    scene.water.Set(-10.0f, -10.0f, 10.0f, -10.0f, 10.0f);
    linear = angular = Vec4(0, 0, 0, 0);
    EXPECT_EQ(support.Apply(&linear, &angular, false, &count), 0.0f);
    EXPECT_EQ(count, 0);
    // Depths describe the latest call, so the 0.5 recorded while wading must be gone.
    EXPECT_EQ(support.DepthOfWheel(0), 0.0f);
    // A single dry call makes up the missing 0.0075 and stops at 0.5.
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(support.Weight(k), 0.5f);
}

TEST(WaterSupport, MassScalesBuoyancyAndDrag) {
    // The reference mass is 1260. Buoyancy scales by 1260 / mass but never above 1, so 2520 gives
    // 0.5 while 630 stays at 1. Drag scales by mass / 1260 without that limit, giving 2 and 0.5.
    struct Case {
        float mass;
        float buoyancyScale;
        float dragScale;
    } cases[] = {{1260.0f, 1.0f, 1.0f}, {2520.0f, 0.5f, 2.0f}, {630.0f, 1.0f, 0.5f}};
    for (const Case& c : cases) {
        Wading scene;
        // The mass changes after Init has run, so Apply has to read the block afresh instead of
        // relying on a value kept from Init.
        scene.car.handling[0] = c.mass;
        const Vec4 v(1, 0, 0, 0);
        PhysBody::SetLinearVelocity(scene.body, &v);
        scene.Apply();
        const Vec4& linear = scene.linear;
        const float hp1 = scene.car.handling[1];
        EXPECT_NEAR(linear.y, 4 * hp1 * 0.5f * 0.3f * c.buoyancyScale, 0.02f) << c.mass;
        EXPECT_NEAR(linear.x, -4 * 20.0f * c.dragScale, 1e-3f) << c.mass;
    }
}

TEST(WaterSupport, SinkingVelocityAndSpinDamped) {
    Wading scene;
    // A sinking speed of 1 is far beyond the 0.06 limit. Without the limit the damping term would
    // be about 17 times larger.
    const Vec4 v(0, -1, 0, 0);
    PhysBody::SetLinearVelocity(scene.body, &v);
    scene.Apply();
    const float* hp = scene.car.handling;
    // Vertical damping clamps the point speed to 0.06.
    EXPECT_NEAR(scene.linear.y, 4 * (hp[1] * 0.5f * 0.3f + 0.06f * hp[2]), 0.02f);
}

TEST(WaterSupport, SupportPointsByWheelCount) {
    WaterSupportScene scene;
    PhysBody* body = scene.Body(Vec4(0, 0, 0, 0));
    // Only the rear half of the body (z < 0) is in the area.
    scene.water.Set(0.8f, -10.0f, 10.0f, -10.0f, -0.5f);
    struct Case {
        const char* name;
        uint32_t mask;
        int submerged;
        float depths[6];
    } cases[] = {
        {"four wheels", 0xF, 2, {0, 0, 0.5f, 0.5f, 0, 0}},
        {"two wheels (points 2, 3)", 0xC, 2, {0, 0, 0.5f, 0.5f, 0, 0}},
        {"six wheels: four points", 0x3F, 2, {0, 0, 0.5f, 0.5f, 0, 0}},
    };
    for (const Case& c : cases) {
        PointBody car(c.mask);
        // Each case gets a new support so that no depths or weights carry over. The body can be
        // shared because the world is never stepped.
        WaterSupport support;
        support.Init(body, &car);
        Vec4 linear(0, 0, 0, 0), angular(0, 0, 0, 0);
        int32_t count = 0;
        support.Apply(&linear, &angular, false, &count);
        EXPECT_EQ(count, c.submerged) << c.name;
        for (int wheel = 0; wheel < 6; ++wheel) EXPECT_NEAR(support.DepthOfWheel(wheel), c.depths[wheel], 1e-6f) << c.name << wheel;
        // Buoyancy behind the centre lifts the rear: a positive turn about x.
        EXPECT_GT(angular.x, 0.0f) << c.name;
    }
    // This support never had Init called, yet wheel numbers outside the range must still answer 0.
    WaterSupport support;
    EXPECT_EQ(support.DepthOfWheel(7), 0.0f);
    EXPECT_EQ(support.DepthOfWheel(-1), 0.0f);
}

TEST(WaterSupport, UpsideDownWeightsDoNotRecover) {
    Wading scene;
    // The wet call lowers the weights to 0.4925, which gives the second call something to recover.
    scene.Apply();
    const Quat flipped(1, 0, 0, 0);  // 180 degrees about x
    // At height 50 the flipped wheel points are at 49.7, well clear of the water, so only the
    // orientation can be holding the weights down.
    const Vec4 high(0, 50, 0, 0);
    PhysBody::SetPositionOrientation(scene.body, &high, &flipped);
    EXPECT_EQ(scene.Apply(), 0.0f);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(scene.support.Weight(k), 0.5f * 0.985f);
}
