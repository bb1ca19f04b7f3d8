/*
 * Checks what a viewer sees while one camera hands over to another by an eased blend or a hard
 * cut, and what a snapshot of a running blend keeps. Most tests give the two scripted cameras to a
 * pooled transition, step it with Update, then read the picture at a chosen fraction of the tick.
 * The transition owns both cameras, so the log of destroyed names shows when the old one goes. The
 * plain tests cover the matrix and quaternion arithmetic beneath the blend.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cameras/CameraGeometry.h"
#include "cameras/CameraTransitions.h"
#include "cameras/kit/CameraKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace {

Mat44 Yawed(float angle, float x) { return KitPlace(x, 0, 0, Vec4(0, 1, 0, 0), angle); }

// A tolerance of 0 demands equal numbers, since the allowed difference is then nothing.
void ExpectMatrixNear(const Mat44& a, const Mat44& b, float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
}

// The fixture creates both cameras but never deletes them. Each test must pass them to a
// transition, whose end or DestroyPooled call releases them.
class CameraTransitionTest : public testing::Test {
protected:
    CameraTransitionTest() {
        from = new ScriptedCamera("A", Yawed(0.0f, 0.0f));
        to = new ScriptedCamera("B", Yawed(1.0f, 10.0f));
    }
    // Init may already destroy `from`, as it does for duration 0, so a test must not touch that
    // camera afterwards without knowing the duration.
    CameraBlendTransition* NewBlend(uint32_t duration) {
        auto* blend = static_cast<CameraBlendTransition*>(ObjectFactory::Create(ObjectId::CameraBlendTransition));
        return blend->Init(from, to, duration);
    }
    // The record is reset first, so nothing is carried over from an earlier view. The fraction
    // stays set in the services after the call.
    CameraViewRecord View(CameraInterface* camera, float fraction) {
        services.SetFraction(fraction);
        CameraViewRecord record;
        record.Reset();
        camera->GetView(&record);
        return record;
    }
    CameraServices services;
    ScriptedCamera* from;
    ScriptedCamera* to;
};

}  // namespace

TEST_F(CameraTransitionTest, BlendShowsFromFirstThenEasesThenOnlyTheNewCamera) {
    CameraBlendTransition* blend = NewBlend(180);
    // The frames of the first tick show exactly `from`, whatever the fraction.
    for (float f : {0.0f, 0.7f}) {
        // By the easing curve a fraction of 0.7 in 180 ticks would give t = 0.000037 and move x by
        // 0.00037, so the byte comparison fails if the first tick is blended at all.
        const CameraViewRecord r = View(blend, f);
        EXPECT_EQ(std::memcmp(r.matrix.m, from->matrix.m, sizeof r.matrix.m), 0);
    }
    for (int tick = 1; tick <= 90; ++tick) blend->Update();
    // Half way (elapsed 90, fraction 0): t = 0.5.
    const CameraViewRecord half = View(blend, 0.0f);
    EXPECT_NEAR(half.matrix.m[3][0], 5.0f, 1e-4f);
    Mat44 halfWay;
    BlendMatrix(&halfWay, from->matrix, to->matrix, blend->Ease(0.0f));
    // The view must use the very factor that Ease returns. The looser check after it confirms the
    // geometry: half of yaw 1.0 and half of x 10.
    ExpectMatrixNear(half.matrix, halfWay, 0.0f);
    ExpectMatrixNear(half.matrix, Yawed(0.5f, 5.0f), 1e-4f);

    for (int tick = 91; tick <= 179; ++tick) blend->Update();
    ASSERT_EQ(blend->Elapsed(), 179u);
    // On the tick before the end the matrix is the new camera's.
    Mat44 m;
    blend->GetMatrix(&m);
    // At fraction 0 the curve gives t = 0.999924 for tick 179, leaving x 0.00076 short of 10. The
    // tolerance of 0.00001 therefore requires GetMatrix to answer for the end of the tick.
    ExpectMatrixNear(m, to->matrix, 1e-5f);
    EXPECT_EQ(CountInLog("A~"), 0);
    EXPECT_EQ(to->updates, 179);
    EXPECT_EQ(from->updates, 179);

    // Tick 180 destroys the old camera and moves the new one into the From slot, so From and not
    // To must be read once a blend is over.
    blend->Update();
    EXPECT_EQ(CountInLog("A~"), 1);
    EXPECT_EQ(blend->To(), nullptr);
    EXPECT_EQ(blend->From(), to);
    // The new camera is updated exactly once on the tick that finishes the blend.
    EXPECT_EQ(to->updates, 180);
    const CameraViewRecord after = View(blend, 0.3f);
    EXPECT_EQ(std::memcmp(after.matrix.m, to->matrix.m, sizeof after.matrix.m), 0);
    DestroyPooled(blend);
    EXPECT_EQ(CountInLog("B~"), 1);
}

TEST_F(CameraTransitionTest, LensValuesFollowTheEasedFactorAndViewModesPreferTheIncomingRequest) {
    from->setsLens = to->setsLens = true;
    from->fov = 1.0f, from->blur = 0.0f, from->timeScale = 1.0f;
    to->fov = 2.0f, to->blur = 1.0f, to->timeScale = 0.5f;
    CameraBlendTransition* blend = NewBlend(4);
    blend->Update();  // elapsed 1: Ease(f) = (1 - cos(pi (1 + f) / 4)) / 2
    const float f = 0.6f;
    const float t = blend->Ease(f);
    // Here (1 + 0.6) / 4 = 0.4, so t = (1 - cos(0.4 pi)) / 2 = 0.345 and the field of view becomes
    // 1.345.
    EXPECT_NEAR(t, (1.0f - std::cos(kPi * 1.6f / 4.0f)) / 2.0f, 1e-5f);
    LoggingHolder callerHolder, outHolder, inHolder;
    services.SetFraction(f);
    CameraViewRecord record;
    record.Reset();
    // With no request from either camera, the one the caller put in the record must survive the
    // call.
    record.viewMode = {&callerHolder, 7};
    blend->GetView(&record);
    EXPECT_FLOAT_EQ(record.fieldOfView, LerpFloat(1.0f, 2.0f, t));
    EXPECT_FLOAT_EQ(record.motionBlur, LerpFloat(0.0f, 1.0f, t));
    EXPECT_FLOAT_EQ(record.timeScale, LerpFloat(1.0f, 0.5f, t));
    EXPECT_EQ(record.viewMode.holder, &callerHolder);

    struct Case {
        bool outSet, inSet;
        ViewModeHolder* expected;
        int32_t mode;
    };
    const Case cases[] = {{true, false, &outHolder, 4}, {true, true, &inHolder, 1}, {false, true, &inHolder, 1}};
    for (const Case& c : cases) {
        from->blendOut = c.outSet ? ViewModeRequest{&outHolder, 4} : ViewModeRequest{};
        to->blendIn = c.inSet ? ViewModeRequest{&inHolder, 1} : ViewModeRequest{};
        CameraViewRecord r;
        r.Reset();
        r.viewMode = {&callerHolder, 7};
        blend->GetView(&r);
        EXPECT_EQ(r.viewMode.holder, c.expected);
        EXPECT_EQ(r.viewMode.mode, c.mode);
    }
    DestroyPooled(blend);
}

// Rows of length 2 are no rotation, so the yaw of 0.7 is dropped and the blend turns from 0 to
// 1.0, giving 0.5 half way. Using the 0.7 would give 0.85. The translation still blends from 0 to
// 10.
TEST(CameraBlendMatrix, AScaledMatrixBlendsFromTheIdentityOrientation) {
    Mat44 scaled = Yawed(0.7f, 0.0f);
    for (int r = 0; r < 3; ++r) scaled.SetRow(r, scaled.Row(r).Scale(2.0f));
    Mat44 out;
    BlendMatrix(&out, scaled, Yawed(1.0f, 10.0f), 0.5f);
    ExpectMatrixNear(out, Yawed(0.5f, 5.0f), 1e-4f);
}

TEST(CameraRotation, FromMatrixTakesOnlyProperRotations) {
    struct Case {
        const char* name;
        Mat44 m;
        Quat expected;
    };
    Mat44 scaled = Mat44::Identity();
    for (int r = 0; r < 3; ++r) scaled.SetRow(r, scaled.Row(r).Scale(2.0f));
    Mat44 mirrored = Mat44::Identity();
    mirrored.SetRow(2, Vec4(0, 0, -1, 0));
    Mat44 exact = Mat44::Identity();
    // Negating two rows keeps the determinant at +1, a true half turn, while the single negated
    // row of `mirrored` makes it -1.
    exact.SetRow(0, Vec4(-1, 0, 0, 0));
    exact.SetRow(2, Vec4(0, 0, -1, 0));
    exact.SetRow(3, Vec4(5, 6, 7, 1));
    const Case cases[] = {
        {"identity", Mat44::Identity(), Quat(0, 0, 0, 1)},
        {"half turn about y", exact, Quat(0, 1, 0, 0)},
        {"scaled", scaled, Quat(0, 0, 0, 1)},
        {"mirrored", mirrored, Quat(0, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from nines shows up a FromMatrix that returns without writing the identity.
        Quat q(9, 9, 9, 9);
        q.FromMatrix(c.m);
        EXPECT_EQ(q.x, c.expected.x);
        EXPECT_EQ(q.y, c.expected.y);
        EXPECT_EQ(q.z, c.expected.z);
        EXPECT_EQ(q.w, c.expected.w);
    }
    // Every branch gives back the rotation (up to sign); the translation row never matters.
    for (const Vec4& axis : {Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0), Vec4(0.6f, 0.0f, 0.8f, 0)}) {
        // The trace is 1 + 2 cos(angle): 2.84, -0.60 and -0.98 for these angles, so both signs
        // occur. The three main axes each make a different diagonal element the largest.
        for (float angle : {0.4f, 2.5f, 3.0f}) {
            const Quat expected = KitQuat(axis, angle);
            Mat44 m = Mat44::FromQuatTranslation(expected, 100, -3, 8);
            Quat q;
            q.FromMatrix(m);
            // A quaternion and its negative describe the same rotation, so the signs are aligned
            // before comparing.
            const float sign = Vec4::Dot(q, expected) < 0 ? -1.0f : 1.0f;
            EXPECT_NEAR(sign * q.x, expected.x, 1e-5f);
            EXPECT_NEAR(sign * q.y, expected.y, 1e-5f);
            EXPECT_NEAR(sign * q.z, expected.z, 1e-5f);
            EXPECT_NEAR(sign * q.w, expected.w, 1e-5f);
        }
    }
}

// Init alone must finish the blend, with no Update. A factor of elapsed over duration would be 0 /
// 0 here, hence the check for NaN.
TEST_F(CameraTransitionTest, ZeroDurationEndsTheBlendAtOnce) {
    CameraBlendTransition* blend = NewBlend(0);
    EXPECT_EQ(CountInLog("A~"), 1);
    EXPECT_EQ(blend->From(), to);
    EXPECT_EQ(blend->To(), nullptr);
    const CameraViewRecord r = View(blend, 0.5f);
    EXPECT_EQ(r.matrix.m[3][0], 10.0f);
    EXPECT_FALSE(std::isnan(r.matrix.m[0][0]));
    DestroyPooled(blend);
}

TEST_F(CameraTransitionTest, SwitchShowsTheOldCameraOneTickThenCutsWithoutBlur) {
    to->setsLens = true;
    to->blur = 0.8f;
    auto* cut = static_cast<CameraSwitch*>(ObjectFactory::Create(ObjectId::CameraSwitch))->Init(from, to);
    cut->Update();
    EXPECT_EQ(View(cut, 0.5f).matrix.m[3][0], 0.0f);
    EXPECT_EQ(to->updates, 1);
    EXPECT_EQ(services.audio.forced, 0);
    cut->Update();
    EXPECT_EQ(CountInLog("A~"), 1);
    EXPECT_EQ(to->updates, 2);
    EXPECT_EQ(services.audio.forced, 1);
    Mat44 m;
    EXPECT_EQ(cut->GetMatrix(&m)->m[3][0], 10.0f);
    // The frame after the cut carries no blur; later frames carry the camera's own.
    CameraViewRecord first = View(cut, 0.0f);
    // Reading the view uses up the frame without blur: the second View on the same tick already
    // returns 0.8. The GetMatrix call before it does not.
    EXPECT_EQ(first.matrix.m[3][0], 10.0f);
    EXPECT_EQ(first.motionBlur, 0.0f);
    EXPECT_EQ(View(cut, 0.0f).motionBlur, 0.8f);
    cut->Update();
    EXPECT_EQ(services.audio.forced, 1);
    EXPECT_EQ(to->updates, 3);
    DestroyPooled(cut);
}

TEST_F(CameraTransitionTest, SnapshotKeepsTheMixedPictureOfItsCaptureFrame) {
    from->setsLens = to->setsLens = true;
    to->fov = 2.0f;
    to->step = Vec4(1, 0, 0, 0);
    CameraBlendTransition* blend = NewBlend(10);
    for (int i = 0; i < 5; ++i) blend->Update();
    // The fraction must be set before Capture, because the snapshot freezes the picture at that
    // point of the tick. The later View repeats 0.5 to obtain the same picture.
    services.SetFraction(0.5f);
    auto* snap = static_cast<SnapshotCamera*>(ObjectFactory::Create(ObjectId::SnapshotCamera))->Capture(blend);
    const CameraViewRecord captured = View(blend, 0.5f);
    // The blend runs on and `to` keeps stepping along x, so a snapshot that still read its source
    // would now differ.
    for (int i = 0; i < 3; ++i) blend->Update();
    snap->Update();
    for (float f : {0.0f, 0.9f}) {
        const CameraViewRecord r = View(snap, f);
        EXPECT_EQ(std::memcmp(r.matrix.m, captured.matrix.m, sizeof r.matrix.m), 0);
        EXPECT_EQ(r.fieldOfView, captured.fieldOfView);
    }
    Mat44 m;
    EXPECT_EQ(std::memcmp(snap->GetMatrix(&m)->m, captured.matrix.m, sizeof m.m), 0);
    EXPECT_GT(captured.fieldOfView, 1.0f);
    // The snapshot does not own the blend it was taken from, so both are destroyed here.
    DestroyPooled(snap);
    DestroyPooled(blend);
}
