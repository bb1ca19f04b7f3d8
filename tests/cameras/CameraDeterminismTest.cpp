#include <gtest/gtest.h>

#include "cameras/CameraGeometry.h"
#include "cameras/CameraInput.h"
#include "cameras/CameraPlacement.h"
#include "cameras/CameraTransitions.h"
#include "cameras/FollowPlacement.h"
#include "cameras/PlacedCameras.h"
#include "cameras/kit/CameraKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace {

// A scripted scene: a follow camera circling between walls and a lamp post over water, clear
// placements of the moving subject, a free camera flown by scripted input and a blend between
// two of them; every matrix of every tick goes into the hash.
uint64_t RunScene() {
    CameraServices services;
    services.SetWater(-1.0f, 20, 60, -20, 20);
    services.ground = 0.0f;
    CameraScene scene;
    KitGround::Flat(0.0f);
    scene.Add(kWallShape, 12, 0, 0);
    scene.Add(kWallShape, -12, 0, 0);
    scene.Add(kLampPostShape, 4, 0, 4);
    scene.Add(kTurnedBoxShape, -4, 0, -4);
    LentCameraScheme lent(ObjectId::FreeCameraControlScheme);

    KitHasher hash;
    CameraCollisionSolver solver;
    CameraTargetFrame frame;
    frame.Init(Vec4(0, 0, 0, 1), Vec4(0, 0, 1, 0), CameraFrameParameters{8.0f, 2.0f, 1.0f, 0.3f});
    solver.Reset(frame.matrix, 8.0f);
    auto* free = static_cast<FreeCamera*>(ObjectFactory::Create(ObjectId::FreeCamera))->Init(frame.matrix, 0);
    auto* fixed = static_cast<FixedCamera*>(ObjectFactory::Create(ObjectId::FixedCamera));
    fixed->SetLookAt(Vec4(0, 5, -20, 1), Vec4(0, 0, 0, 1), 1, 0, 1);
    CameraInterface* blend = NewCameraBlend(fixed, free, 300);

    for (int tick = 0; tick < 600; ++tick) {
        const float t = static_cast<float>(tick) * 0.01f;
        const Vec4 subject(6.0f * SinApprox(t), 0.0f, 6.0f * CosApprox(t), 1.0f);
        const Vec4 heading(CosApprox(t), 0.0f, -SinApprox(t), 0.0f);
        frame.PlaceBehind(subject, heading);
        float distance = 0;
        Vec4 normal(0, 0, 0, 0);
        solver.Resolve(frame.matrix, 8.0f, nullptr, 0.3f, &distance, &normal, tick % 2 == 0);
        hash.Matrix(solver.currentMatrix);
        hash.Float(distance);
        if (tick % 60 == 0) {
            Vec4 eye;
            PlaceCameraClear(&eye, subject, heading, heading.Scale(3.0f), 15.0f, nullptr, tick % 120 == 0 ? 1 : 0);
            hash.Vector(eye);
        }
        SetKitInput(CameraAction::kForward, SinApprox(t * 3.0f));
        SetKitInput(CameraAction::kYaw, CosApprox(t * 2.0f));
        SetKitInput(CameraAction::kPitch, 0.1f * SinApprox(t));
        blend->Update();
        services.SetFraction(0.5f);
        CameraViewRecord record;
        record.Reset();
        blend->GetView(&record);
        hash.Matrix(record.matrix);
        hash.Float(record.motionBlur);
    }
    DestroyPooled(blend);
    return hash.Value();
}

}  // namespace

TEST(CameraDeterminism, AScriptedSceneRunsTheSameTwice) {
    const uint64_t first = RunScene();
    const uint64_t second = RunScene();
    EXPECT_EQ(first, second);
}
