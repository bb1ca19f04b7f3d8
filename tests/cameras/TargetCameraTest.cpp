/*
 * Tests cameras that follow an object: the target camera with its zoom and edit step, the camera
 * carried by an anchor, the lens options wrapped around an inner camera, and the factory functions
 * that pick a clear eye position. The fixture supplies level services with ground at 0, a physics
 * scene, vehicle models and the lent control scheme. Tests move the subject, call Update and
 * compare the matrix or the blended view with hand-computed geometry. For two of the factories a
 * ray tap also records what the placement search casts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cameras/CameraFactories.h"
#include "cameras/CameraGeometry.h"
#include "cameras/CameraInput.h"
#include "cameras/TargetCameras.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "input/ActionTarget.h"
#include "physics/PhysQuery.h"

namespace {

const Vec4 kTargetUp(0, 1, 0, 0);

// The rays a placement casts: the longest, and whether each ignored the expected body.
struct RayWatch {
    float longest = 0.0f;
    int rays = 0;
    // Rays whose ignored body differs from the expected one. With expected left null, this counts
    // rays that ignore a body at all.
    int otherIgnored = 0;
    PhysBody* expected = nullptr;
};
// Global because the tap is a plain function with no context argument. A test resets it before
// installing WatchRay and removes the tap right after the call it watches.
RayWatch g_watch;
void WatchRay(const PhysRay& ray, int32_t, float) {
    ++g_watch.rays;
    if (ray.length > g_watch.longest) g_watch.longest = ray.length;
    if (ray.ignored != g_watch.expected) ++g_watch.otherIgnored;
}

class TargetCameraTest : public testing::Test {
protected:
    TargetCameraTest() : fly(ObjectId::FreeCameraControlScheme) { services.ground = 0.0f; }
    // The blur of 0.25, time scale of 0.5 and mode 3 passed here are the values the view test
    // later expects in the record.
    TargetCamera* NewTarget(const Vec4& eye, AiPositionedObject* object, float zoom, ViewModeHolder* holder = nullptr) {
        auto* camera = static_cast<TargetCamera*>(ObjectFactory::Create(ObjectId::TargetCamera));
        camera->Setup(eye, object, zoom, 0.25f, 0.5f, 0.0f, holder, 3);
        return camera;
    }
    CameraServices services;
    CameraScene scene;
    KitCameraModels models;
    LentCameraScheme fly;
};

}  // namespace

TEST_F(TargetCameraTest, ZoomNarrowsTheFieldOfViewWithDistance) {
    KitCharacter object(Vec4(0, 0, 0, 1));
    struct Case {
        float zoom, distance, fov, tolerance;
    };
    // Zoom 1 gives the same field of view at any distance. Zoom 2 narrows it from about 0.44 close
    // up to 0.149 at 63.5, where it levels off. The nearest case uses 0.001 and not 0 because an
    // eye on the object would have no direction to look along.
    const Case cases[] = {
        {1.0f, 2.0f, 1.035f, 0.002f},  {1.0f, 50.0f, 1.035f, 0.002f}, {1.0f, 500.0f, 1.035f, 0.002f},
        {2.0f, 0.001f, 0.44f, 0.01f},  {2.0f, 63.5f, 0.149f, 0.002f}, {2.0f, 300.0f, 0.149f, 0.002f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " at " << c.distance);
        TargetCamera* camera = NewTarget(Vec4(c.distance, 0, 0, 1), &object, c.zoom);
        EXPECT_NEAR(camera->fieldOfView, c.fov, c.tolerance);
        DestroyPooled(camera);
    }
    // From 63.5 on the value no longer changes.
    TargetCamera* a = NewTarget(Vec4(63.6f, 0, 0, 1), &object, 2.0f);
    // This camera stands in another direction as well as farther out, so the exact match also
    // shows that only distance matters.
    TargetCamera* b = NewTarget(Vec4(0, 0, 200, 1), &object, 2.0f);
    EXPECT_EQ(a->fieldOfView, b->fieldOfView);
    DestroyPooled(a);
    DestroyPooled(b);
}

TEST_F(TargetCameraTest, FollowsItsObjectAndKeepsItsOrientationRightOverIt) {
    KitCharacter object(Vec4(0, 0, 10, 1));
    LoggingHolder holder;
    TargetCamera* camera = NewTarget(Vec4(0, 5, 0, 1), &object, 1.0f, &holder);
    object.position = Vec4(10, 0, 10, 1);
    camera->Update();
    const Vec4 toObject(10, -5, 10, 0);
    // The offset (10, -5, 10) has length 15 and row 2 points away from the object, so its x is -10
    // / 15.
    EXPECT_NEAR(-camera->currentMatrix.m[2][0], 10.0f / toObject.Length(), 1e-5f);

    // Passing under the camera (0.5 away horizontally): no spin.
    const Mat44 before = camera->currentMatrix;
    // The horizontal offset is 0.5, from 0.3 and 0.4. Turning towards an object nearly below would
    // whirl the heading round, so the whole matrix must stay bit for bit.
    object.position = Vec4(0.3f, 0, 0.4f, 1);
    camera->Update();
    EXPECT_EQ(std::memcmp(&before, &camera->currentMatrix, sizeof(Mat44)), 0);

    CameraViewRecord record;
    record.Reset();
    services.SetFraction(0.5f);
    camera->GetView(&record);
    EXPECT_EQ(record.motionBlur, 0.25f);
    EXPECT_EQ(record.timeScale, 0.5f);
    // One holder and mode serve for all three requests: blending out, blending in and viewing.
    for (const ViewModeRequest* r : {&record.blendOutMode, &record.blendInMode, &record.viewMode}) {
        EXPECT_EQ(r->holder, &holder);
        EXPECT_EQ(r->mode, 3);
    }
    // The field of view is blended between ticks like the matrix, since the object's distance
    // changes it.
    EXPECT_FLOAT_EQ(record.fieldOfView, LerpFloat(camera->previousFieldOfView, camera->fieldOfView, 0.5f));
    DestroyPooled(camera);
}

TEST_F(TargetCameraTest, EditStepSwingsAroundTheLookAtPoint) {
    KitCharacter object(Vec4(0, 0, 0, 1));
    ActionTarget* input = MakeCameraInput(0);
    // The 7 and 8 are markers: EditStep must write the position and leave yaw and pitch alone, as
    // the orientation follows from the look-at point.
    CameraPlacementRecord out{0, 0, 0, 7, 8};

    // Yaw alone changes nothing.
    TargetCamera* camera = NewTarget(Vec4(0, 3, -6, 1), &object, 1.0f);
    SetKitInput(CameraAction::kYaw, 1.0f);
    input->Poll();
    camera->EditStep(input, &out);
    EXPECT_NEAR(out.x, 0.0f, 1e-4f);
    EXPECT_NEAR(out.y, 3.0f, 1e-4f);
    EXPECT_NEAR(out.z, -6.0f, 1e-4f);
    EXPECT_EQ(out.yaw, 7.0f);
    EXPECT_EQ(out.pitch, 8.0f);

    // Forward brings the eye nearer; it ends aimed at the look-at point.
    ClearKitInput();
    SetKitInput(CameraAction::kForward, 1.0f);
    // Setting kit input only changes a table; the step sees the new deflection after the poll.
    input->Poll();
    camera->EditStep(input, &out);
    Vec4 eye = camera->currentMatrix.Row(3);
    EXPECT_LT(eye.Length() - 1.0f, Vec4(0, 3, -6, 0).Length());
    Vec4 back;
    back.Sub(eye, Vec4(0, 0, 0, 1));
    back.Normalise(back);
    // Row 2 must be the unit vector from the look-at point to the eye. Both points have w = 1, so
    // the difference has w = 0 and normalises as a plain direction.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(camera->currentMatrix.m[2][i], (&back.x)[i], 1e-5f);

    // An eye within 1 horizontally of the look-at point is pushed out to 1.
    DestroyPooled(camera);
    camera = NewTarget(Vec4(0.5f, 5, 0, 1), &object, 1.0f);
    ClearKitInput();
    // Polling after the clear drops the forward deflection, so only the minimum distance can move
    // the eye.
    input->Poll();
    camera->EditStep(input, &out);
    EXPECT_NEAR(std::hypot(out.x, out.z), 1.0f, 1e-4f);

    // Right above it, the eye stays.
    DestroyPooled(camera);
    camera = NewTarget(Vec4(0, 5, 0.0001f, 1), &object, 1.0f);
    // Setup gets a tiny offset to have a heading, then the eye is put exactly overhead. There the
    // horizontal offset is zero and gives no direction to push along; dividing by its length would
    // yield the non-finite values checked for below.
    camera->currentMatrix.SetRow(3, Vec4(0, 5, 0, 1));
    camera->EditStep(input, &out);
    EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.z));

    // Constrained: missions 178 and 179 keep the eye in their box.
    DestroyPooled(camera);
    services.mission = 178;
    KitCharacter inBox(Vec4(-500, 0, 1800, 1));
    // The object is inside the mission's box but the eye, at x = -420, is beyond its limit of
    // -438.1067 and must be brought back to it.
    camera = NewTarget(Vec4(-420, 3, 1800, 1), &inBox, 1.0f);
    camera->EditStep(input, &out);
    EXPECT_FLOAT_EQ(out.x, -438.1067f);
    DestroyPooled(camera);
    DestroyPooled(input);
}

TEST_F(TargetCameraTest, AnchoredCameraMovesWithItsAnchor) {
    KitCharacter anchor(Vec4(0, 0, 0, 1));
    KitCharacter target(Vec4(0, 0, 20, 1));
    auto* fixed = static_cast<AnchoredCamera*>(ObjectFactory::Create(ObjectId::AnchoredCamera));
    fixed->AttachWithDirection(&anchor, Vec4(0, 2, 0, 0), Vec4(1, 0, 0, 0));
    auto* looking = static_cast<AnchoredCamera*>(ObjectFactory::Create(ObjectId::AnchoredCamera));
    // Both cameras ride 2 above the anchor. The first keeps the direction it was given, while this
    // one turns to its target every update.
    looking->AttachLookingAt(&anchor, Vec4(0, 2, 0, 0), &target);
    EXPECT_NEAR(fixed->currentMatrix.m[2][0], -1.0f, 1e-5f);

    anchor.position = Vec4(20, 0, 0, 1);
    fixed->Update();
    looking->Update();
    EXPECT_NEAR(fixed->currentMatrix.m[3][0], 20.0f, 1e-5f);
    EXPECT_NEAR(fixed->currentMatrix.m[2][0], -1.0f, 1e-5f);  // orientation kept
    EXPECT_NEAR(looking->currentMatrix.m[3][0], 20.0f, 1e-5f);
    // The eye is at (20, 2, 0) and the target at (0, 0, 20), so row 2 is (20, 2, -20) over its
    // length, about 28.4.
    EXPECT_NEAR(looking->currentMatrix.m[2][0], 20.0f / Vec4(20, 2, 20, 0).Length(), 1e-5f);
    services.SetFraction(0.25f);
    CameraViewRecord record;
    record.Reset();
    fixed->GetView(&record);
    // A quarter of the way from x = 0 to x = 20.
    EXPECT_NEAR(record.matrix.m[3][0], 5.0f, 1e-5f);
    DestroyPooled(fixed);
    DestroyPooled(looking);
}

TEST_F(TargetCameraTest, LensOptionsEaseTimeAndBlurTowardsThePressure) {
    KitLensSettings options;
    options.blur = 0.6f;
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(0, 0, 0, 1));
    auto* lens = static_cast<CameraLensOptions*>(ObjectFactory::Create(ObjectId::CameraLensOptions));

    // Option on, full pressure: time towards 0.2, blur towards the option, 10% a tick.
    options.slowMotion = 1;
    lens->SetupFromPressure(&car, 0.0f);
    EXPECT_EQ(lens->time, 1.0f);
    EXPECT_EQ(lens->blur, 0.0f);
    EXPECT_EQ(lens->SetPressure(1.0f), 1);
    for (int tick = 0; tick < 10; ++tick) {
        const float time = lens->time, blur = lens->blur;
        lens->Update();
        // The first tick takes time from 1 to 1 + (0.2 - 1) x 0.1 = 0.92 and blur from 0 to 0.06.
        // Each tick closes a tenth of the remaining gap, so neither overshoots.
        EXPECT_NEAR(lens->time, time + (0.2f - time) * 0.1f, 1e-6f);
        EXPECT_NEAR(lens->blur, blur + (0.6f - blur) * 0.1f, 1e-6f);
    }
    services.SetFraction(0.5f);
    CameraViewRecord record;
    record.Reset();
    lens->GetView(&record);
    EXPECT_FLOAT_EQ(record.timeScale, LerpFloat(lens->previousTime, lens->time, 0.5f));
    EXPECT_FLOAT_EQ(record.motionBlur, LerpFloat(lens->previousBlur, lens->blur, 0.5f));
    Mat44 inner, outer;
    // The lens options add no placement of their own; the matrix is the inner camera's, byte for
    // byte.
    lens->inner->GetMatrix(&inner);
    lens->GetMatrix(&outer);
    EXPECT_EQ(std::memcmp(&inner, &outer, sizeof(Mat44)), 0);

    // Option off: time stays 1, blur at the option's level.
    options.slowMotion = 0;
    lens->SetupFromPressure(&car, 1.0f);
    // The return value reports whether the slow-motion option is on.
    EXPECT_EQ(lens->SetPressure(1.0f), 0);
    for (int tick = 0; tick < 10; ++tick) lens->Update();
    EXPECT_EQ(lens->time, 1.0f);
    // Blur has to start at the option's level here: easing up from 0, ten ticks would only reach
    // about 0.39.
    EXPECT_FLOAT_EQ(lens->blur, 0.6f);

    // Without SetPressure the set-up values stay.
    lens->SetupFixed(&car, 0.5f, 0.3f);
    for (int tick = 0; tick < 10; ++tick) lens->Update();
    EXPECT_EQ(lens->time, 0.5f);
    EXPECT_EQ(lens->blur, 0.3f);
    DestroyPooled(lens);
}

// ---- Factories ----

TEST_F(TargetCameraTest, ZoomTargetCameraStandsSixMarkerLengthsOutAndLooksAtTheVehicle) {
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(0, 1, 0, 1));
    // Naming the car's body as expected makes otherIgnored count any ray that could be stopped by
    // the vehicle itself.
    g_watch = RayWatch{0.0f, 0, 0, car.Body()};
    SetCameraRayTap(&WatchRay);
    auto* camera = static_cast<TargetCamera*>(MakeZoomTargetCamera(&car, 2.0f, 0.1f, 0.9f, 0.5f));
    SetCameraRayTap(nullptr);
    ASSERT_NE(camera, nullptr);
    EXPECT_GT(g_watch.rays, 0);
    EXPECT_EQ(g_watch.otherIgnored, 0);
    // Marker 17 is sqrt(74) from the origin, so the search reaches about 51.6, with up to 0.5 of
    // slack.
    EXPECT_GE(g_watch.longest, 6.0f * std::sqrt(74.0f));
    EXPECT_LE(g_watch.longest, 6.0f * std::sqrt(74.0f) + 0.5f);
    Vec4 d;
    d.Sub(camera->currentMatrix.Row(3), Vec4(0, 1, 0, 1));
    // The vehicle's own box is ignored: the eye is placed clear and out to 6 x |marker 17|.
    EXPECT_GT(d.Length(), 20.0f);
    EXPECT_LE(d.Length(), 6.0f * std::sqrt(74.0f) + 1.0f);
    EXPECT_EQ(camera->lookTarget, static_cast<AiPositionedObject*>(&car));
    EXPECT_EQ(camera->mode, 1);
    EXPECT_EQ(camera->zoom, 2.0f);
    EXPECT_EQ(camera->heightOffset, 0.5f);
    // Calling through the camera's holder shows that it leads to the vehicle, whose state takes
    // the mode.
    camera->modeHolder->SetViewMode(1);
    EXPECT_EQ(car.GetState(), 1);
    DestroyPooled(camera);
}

TEST_F(TargetCameraTest, NearTargetCameraStandsEightOutWithNoBody) {
    KitCharacter walker(Vec4(0, 1, 0, 1));
    // A walker has no body to leave out, so the expected one stays null and no ray may ignore
    // anything.
    g_watch = RayWatch{};
    SetCameraRayTap(&WatchRay);
    auto* camera = static_cast<TargetCamera*>(MakeTargetCameraNear(&walker, 1.0f, 0.0f, 1.0f, 0.0f));
    SetCameraRayTap(nullptr);
    ASSERT_NE(camera, nullptr);
    EXPECT_GT(g_watch.rays, 0);
    EXPECT_EQ(g_watch.otherIgnored, 0);
    EXPECT_GE(g_watch.longest, 8.0f);
    EXPECT_LE(g_watch.longest, 8.5f);
    Vec4 d;
    d.Sub(camera->currentMatrix.Row(3), Vec4(0, 1, 0, 1));
    EXPECT_GT(d.Length(), 4.0f);
    EXPECT_LE(d.Length(), 8.5f);
    EXPECT_EQ(camera->lookTarget, static_cast<AiPositionedObject*>(&walker));
    EXPECT_EQ(camera->modeHolder, &walker.holder);
    EXPECT_EQ(camera->mode, 1);
    DestroyPooled(camera);
}

TEST_F(TargetCameraTest, ActionCameraStandsBesideTheVehicleLookingAtTheCharacter) {
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(0, 0, 0, 1));
    KitCharacter driver(Vec4(0, 0, 0, 1));
    KitControlContext context;
    context.inVehicle = true;
    context.vehicle = &car;
    context.character = &driver;
    const float reach = Vec4(6, 1.2f, 0, 0).Length();
    EXPECT_NEAR(reach, 6.118f, 1e-3f);

    // Builds an action camera, checks what must hold for either side, and returns a copy of the
    // eye, since the camera is destroyed before the caller looks at it.
    auto eyeOf = [&](int b) {
        auto* camera = static_cast<TargetCamera*>(MakeActionCamera(&context, b));
        const Vec4 eye = camera->currentMatrix.Row(3);
        EXPECT_EQ(camera->lookTarget, static_cast<AiPositionedObject*>(&driver));
        EXPECT_EQ(camera->modeHolder, &driver.holder);
        EXPECT_EQ(camera->mode, 1);
        EXPECT_EQ(camera->zoom, 1.0f);
        EXPECT_EQ(camera->blur, 0.0f);
        EXPECT_EQ(camera->timeScale, 1.0f);
        DestroyPooled(camera);
        return eye;
    };
    const Vec4 other = eyeOf(0);
    const Vec4 one = eyeOf(1);
    Vec4 out = other;
    // The eye is a point with w = 1, which must not count in the length compared with reach.
    out.w = 0;
    EXPECT_NEAR(out.Length(), reach, 1e-4f);  // nothing in the way
    // The two sides are 2 radians either way from the heading, so x is about 5.46 for one and
    // -5.46 for the other.
    EXPECT_NEAR(other.x, 6.0f * SinApprox(2.0f), 1e-4f);
    EXPECT_NEAR(one.x, 6.0f * SinApprox(-2.0f), 1e-4f);
    EXPECT_NEAR(other.y, 1.2f, 1e-5f);

    // Upside down the sides swap.
    car.TurnUpsideDown();
    EXPECT_NEAR(eyeOf(0).x, one.x, 1e-4f);
    car.Place(Vec4(0, 0, 0, 1), 0.0f);

    // A wall 2 out along the ray: the eye stands 2 from the vehicle's position. Turned so that
    // the ray runs along +x, square to the wall.
    car.Place(Vec4(0, 0, 0, 1), kHalfPi - 2.0f);
    const float a = car.heading + 2.0f;
    const Vec4 n = Vec4(6 * SinApprox(a), 1.2f, 6 * CosApprox(a), 0).Scale(1.0f / reach);
    // The ray direction n has an x of 6 / 6.118 = 0.981. Adding the wall's half thickness of 0.5
    // puts its near face at x = 2 x 0.981, which the rising ray meets after exactly 2.
    scene.Add(kWallShape, 2.0f * n.x + 0.5f, 0, 0);
    Vec4 eye = eyeOf(0);
    eye.w = 0;
    EXPECT_NEAR(eye.Length(), 2.0f, 1e-3f);

    // No character: looks at the vehicle with no request. No vehicle: nothing.
    context.character = nullptr;
    auto* camera = static_cast<TargetCamera*>(MakeActionCamera(&context, 0));
    EXPECT_EQ(camera->lookTarget, static_cast<AiPositionedObject*>(&car));
    EXPECT_EQ(camera->modeHolder, nullptr);
    DestroyPooled(camera);
    context.vehicle = nullptr;
    EXPECT_EQ(MakeActionCamera(&context, 0), nullptr);
}
