/*
 * Runs two scripted camera scenes twice each in one process and expects equal hashes. A scene
 * builds its services, collision shapes and cameras afresh, drives them with values worked out
 * from the tick number alone, and feeds the results of every tick into a KitHasher. A mismatch
 * therefore means that something outlived the first run or that a value was read before it was
 * set.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cameras/CameraGeometry.h"
#include "cameras/CameraInput.h"
#include "cameras/CameraPlacement.h"
#include "cameras/CameraTransitions.h"
#include "cameras/FollowPlacement.h"
#include "cameras/PlacedCameras.h"
#include "cameras/CameraModes.h"
#include "cameras/TargetCameras.h"
#include "cameras/kit/CameraKit.h"
#include "cameras/kit/CameraSubjectKit.h"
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
    // The solver starts from the frame's own matrix and the same distance of 8 that Resolve is
    // given each tick, so the first tick has a defined predecessor.
    solver.Reset(frame.matrix, 8.0f);
    auto* free = static_cast<FreeCamera*>(ObjectFactory::Create(ObjectId::FreeCamera))->Init(frame.matrix, 0);
    auto* fixed = static_cast<FixedCamera*>(ObjectFactory::Create(ObjectId::FixedCamera));
    fixed->SetLookAt(Vec4(0, 5, -20, 1), Vec4(0, 0, 0, 1), 1, 0, 1);
    // The loop below makes 600 updates, twice the 300 given here, so the hash also covers the time
    // after the blend.
    CameraInterface* blend = NewCameraBlend(fixed, free, 300);

    for (int tick = 0; tick < 600; ++tick) {
        // At 0.01 per tick, 600 ticks turn the subject by 6 radians, just short of a full circle
        // of radius 6. The heading is the unit tangent of that circle: the derivative of (sin t,
        // cos t) is (cos t, -sin t).
        const float t = static_cast<float>(tick) * 0.01f;
        const Vec4 subject(6.0f * SinApprox(t), 0.0f, 6.0f * CosApprox(t), 1.0f);
        const Vec4 heading(CosApprox(t), 0.0f, -SinApprox(t), 0.0f);
        frame.PlaceBehind(subject, heading);
        float distance = 0;
        Vec4 normal(0, 0, 0, 0);
        solver.Resolve(frame.matrix, 8.0f, nullptr, 0.3f, &distance, &normal, tick % 2 == 0);
        hash.Matrix(solver.currentMatrix);
        hash.Float(distance);
        // Runs on ten ticks, 0 to 540. The last argument is 1 on multiples of 120 and 0 on the
        // other five, so both values enter the hash.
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
        // Reset gives the record known contents, so a field that GetView leaves alone cannot bring
        // stack garbage into the hash.
        CameraViewRecord record;
        record.Reset();
        blend->GetView(&record);
        hash.Matrix(record.matrix);
        hash.Float(record.motionBlur);
    }
    DestroyPooled(blend);
    return hash.Value();
}

// The follow cameras and modes: a car driving a circle between walls with the look stick moving,
// braking now and then, the player getting out, walking into the water and back in; a chase
// mode, a first-person mode, a rotating view and a lens camera watch, each view hashed per tick.
uint64_t RunFollowScene() {
    CameraServices services;
    services.SetWater(-1.0f, 20, 60, -20, 20);
    services.ground = 0.0f;
    CameraScene scene;
    scene.Add(kWallShape, 12, 0, 0);
    scene.Add(kLampPostShape, 4, 0, 4);
    LentCameraScheme look(ObjectId::LookControlScheme);
    KitCameraModels models;
    KitLensSettings options;
    options.blur = 0.5f;
    options.slowMotion = 1;
    KitModelPoints towed = KitCarPoints();
    towed.Marker(17) = Vec4(0, 5, -14, 1);
    models.Add(20, towed);
    KitCameraVehicle car(models.Add(19, KitCarPoints()), &scene, Vec4(0, 0, -6, 1));
    KitCharacter walker(Vec4(0, 0, -6, 1));
    KitControlContext context;
    context.inVehicle = true;
    context.vehicle = &car;
    context.character = &walker;

    // The order matters: the loop casts cameras[3] to CameraLensOptions to set its pressure.
    CameraInterface* cameras[4] = {
        static_cast<ChaseCameraMode*>(ObjectFactory::Create(ObjectId::ChaseCameraMode))->AttachWithFirst(&context, 0),
        static_cast<FirstPersonCameraMode*>(ObjectFactory::Create(ObjectId::FirstPersonCameraMode))
            ->Attach(&context, -1),
        static_cast<RotatingCameraView*>(ObjectFactory::Create(ObjectId::RotatingCameraView))->Attach(&context, 0.01f),
        static_cast<CameraLensOptions*>(ObjectFactory::Create(ObjectId::CameraLensOptions))->SetupFromPressure(&car, 0),
    };
    KitHasher hash;
    for (int tick = 0; tick < 900; ++tick) {
        services.clock.AddTick();
        const float t = static_cast<float>(tick) * 0.01f;
        const float speed = tick % 200 < 150 ? 30.0f : 10.0f;
        car.velocity = Vec4(speed * CosApprox(t), 0, -speed * SinApprox(t), 0);
        // Keeps the position and sets only the heading, before Drive moves the car. The angle t +
        // pi/2 has sine cos t and cosine -sin t, the same x and z parts as the velocity above.
        car.Place(car.matrix.Row(3), t + kHalfPi);
        car.Drive();
        car.attachedAnswer = tick >= 300 && tick < 500 ? 1 : 0;
        // x reaches 20, the first bound given to SetWater, at about tick 600, when y is -0.5. y
        // passes the water height of -1 only at about tick 800, after the player is back in the
        // car.
        walker.position = Vec4(30.0f * t / 9.0f, 1.0f - t / 4.0f, 0, 1);
        walker.Face(t);
        walker.LookPitch(0.3f * SinApprox(t));
        SetKitInput(22, SinApprox(t * 2.0f));
        SetKitInput(23, CosApprox(t * 3.0f));
        // inVehicle changes before Send, so a listener that asks the context while it handles the
        // event sees the new state. By the blend lengths in CameraModesTest (120, 180, 180), the
        // chase mode's blends end near ticks 370, 580 and 880, each before the next event or the
        // end of the loop.
        if (tick == 250) {
            context.Send(0, 0, 0);
        } else if (tick == 400) {
            context.inVehicle = false;
            context.Send(3, 0, 0);
        } else if (tick == 700) {
            context.inVehicle = true;
            context.Send(4, 0, 0);
        }
        static_cast<CameraLensOptions*>(cameras[3])->SetPressure(tick % 100 < 50 ? 1.0f : 0.0f);
        services.SetFraction(0.25f);
        for (CameraInterface* camera : cameras) {
            camera->Update();
            CameraViewRecord record;
            record.Reset();
            camera->GetView(&record);
            // Two runs that produce the same NaN would still hash alike, so the eye is checked on
            // its own.
            for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(record.matrix.m[3][i])) << tick;
            hash.Matrix(record.matrix);
            hash.Float(record.fieldOfView);
            hash.Float(record.timeScale);
            hash.Float(record.motionBlur);
        }
    }
    // The cameras go before the context, which is a local that the attached modes are registered
    // with as listeners.
    for (CameraInterface* camera : cameras) DestroyPooled(camera);
    return hash.Value();
}

}  // namespace

TEST(CameraDeterminism, TheFollowCamerasAndModesRunTheSameTwice) {
    const uint64_t first = RunFollowScene();
    const uint64_t second = RunFollowScene();
    EXPECT_EQ(first, second);
}

TEST(CameraDeterminism, AScriptedSceneRunsTheSameTwice) {
    const uint64_t first = RunScene();
    const uint64_t second = RunScene();
    EXPECT_EQ(first, second);
}
