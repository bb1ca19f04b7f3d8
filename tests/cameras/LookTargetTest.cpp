/*
 * Checks that a TargetCamera and a MarkerCamera can follow an object that offers nothing but
 * GetPosition. The object is moved after each camera is set up, so the expected rows match only if
 * Update asks for the position again.
 */
#include <gtest/gtest.h>

#include "core/MatrixBlend.h"
#include "cameras/MountCameras.h"
#include "cameras/TargetCameras.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace {

// An object that has a position and nothing else, moved by the test.
struct PointOnly : AiObjectInterface {
    void GetPosition(Vec4* out) override {
        *out = at;
        ++asked;
    }
    Vec4 at{0, 0, 0, 1};
    int asked = 0;
};

bool SameRow(const Vec4& a, const Vec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

TEST(LookTarget, TargetAndMarkerCamerasFollowAnObjectKnownOnlyByItsPosition) {
    PointOnly point;
    point.at = Vec4(0, 0, 20, 1);
    auto* target = static_cast<TargetCamera*>(ObjectFactory::Create(ObjectId::TargetCamera));
    ASSERT_NE(target, nullptr);
    target->Setup(Vec4(0, 0, 0, 1), &point, 1.0f, 0.0f, 1.0f, 0.0f, nullptr, 1);
    point.at = Vec4(20, 0, 0, 1);
    target->Update();
    Mat44 expected;
    MakeLookAtMatrix(&expected, Vec4(0, 0, 0, 1), Vec4(20, 0, 0, 1), Vec4(0, 1, 0, 0));
    // Compared without tolerance, so the camera's result must equal that of MakeLookAtMatrix to
    // the last bit.
    EXPECT_TRUE(SameRow(target->currentMatrix.Row(2), expected.Row(2)));

    KitCharacter host(Vec4(5, 0, 5, 1));
    auto* marker = static_cast<MarkerCamera*>(ObjectFactory::Create(ObjectId::MarkerCamera));
    ASSERT_NE(marker, nullptr);
    marker->AttachLookAt(&host, Vec4(0, 2, 0, 1), &point);
    point.at = Vec4(5, 2, 40, 1);
    marker->Update();
    // The eye is the host's position plus the offset: (5, 0, 5) + (0, 2, 0) = (5, 2, 5).
    MakeLookAtMatrix(&expected, Vec4(5, 2, 5, 1), Vec4(5, 2, 40, 1), Vec4(0, 1, 0, 0));
    EXPECT_TRUE(SameRow(marker->currentMatrix.Row(2), expected.Row(2)));
    EXPECT_TRUE(SameRow(marker->currentMatrix.Row(3), expected.Row(3)));
    // Four is one request at set-up and one in Update for each camera.
    EXPECT_GE(point.asked, 4);
    DestroyPooled(target);
    DestroyPooled(marker);
}

}  // namespace
