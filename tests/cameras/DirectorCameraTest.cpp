/*
 * Builds director shot cameras from single keyframe records, then runs the same records through
 * playback and preview on a camera stack. The first tests own the shots they build and give them
 * back to the pool, checking class, kind and values on the way. The later ones start the rig,
 * after which the stack owns the cameras and the tests watch it through creation counts, the log
 * and the view record. Counts and log run on between steps, so a test resets the counts or
 * compares with an earlier reading.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cameras/CameraInput.h"
#include "cameras/CameraTransitions.h"
#include "cameras/CameraView.h"
#include "cameras/MountCameras.h"
#include "cameras/TargetCameras.h"
#include "cameras/kit/DirectorKit.h"
#include "core/MemoryPools.h"

namespace {

// The counters are declared before the rig, so they exist while the rig is built and outlive it
// when it is torn down. Seeding happens in the constructor, so a test that wants another first
// shot puts its own keyframe at tick 0.
class DirectorCameraTest : public testing::Test {
protected:
    DirectorCameraTest() {
        rig.Seed();
        rig.models.entries[0].points.Marker(21) = Vec4(1.0f, 0.4f, 1.5f, 1.0f);
    }
    // Kit input is set through a free function and is not part of the rig. A test that leaves
    // kForward pushed would hand it on to the next one without this.
    ~DirectorCameraTest() override { ClearKitInput(); }

    CreationCounts counts;
    DirectorRig rig;
};

}  // namespace

TEST_F(DirectorCameraTest, EachKeyframeTypeBuildsItsCamera) {
    const Vec4 eye(3, 4, 5, 1);
    const Vec4 d(0, 0, 1, 0);
    struct Case {
        const char* name;
        KeyframeRecord k;
        ObjectId made;  // the camera class made once
        // The kind is that of the finished shot, not of the record. The last case shows the
        // difference: a type 4 record whose target is not tracked comes out as kind 11.
        int32_t kind;
    };
    const Case cases[] = {
        {"chase on the player", KeyframeRecordType1(0, 1, 0, rig.playerId, 0, 0), ObjectId::ChaseCameraMode, 1},
        {"chase on a car", KeyframeRecordType1(0, 1, 0, rig.aiCarId, 0.01f, 0), ObjectId::RotatingCamera, 1},
        {"tripod", KeyframeRecordType3(0, 1, 0, eye, d, 1.5f), ObjectId::FixedCamera, 3},
        {"rear", KeyframeRecordType4(0, 1, 0, rig.aiCarId), ObjectId::VehicleMountCamera, 4},
        {"locked tripod", KeyframeRecordType6(0, 1, 0, rig.playerId, eye, 2), ObjectId::TargetCamera, 6},
        {"wheel", KeyframeRecordType7(0, 1, 0, rig.playerCarId), ObjectId::MarkerCamera, 7},
        {"in-car on the player", KeyframeRecordType8(0, 1, 0, rig.playerId), ObjectId::FirstPersonCameraMode, 8},
        {"in-car on a car", KeyframeRecordType8(0, 1, 0, rig.aiCarId), ObjectId::VehicleMountCamera, 8},
        {"untracked target", KeyframeRecordType4(0, 1, 0, 0x40000077u), ObjectId::RotatingCameraView, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        counts.Reset();
        DirectorShotCamera* shot = DirectorCameraFromKeyframe(c.k);
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(counts[c.made], 1);
        EXPECT_EQ(shot->kind, c.kind);
        EXPECT_EQ(shot->IsLost(), c.kind == 11);
        EXPECT_NE(shot->inner, nullptr);
        // The caller owns a shot made this way and must return it to the pool itself.
        DestroyPooled(shot);
    }
}

TEST_F(DirectorCameraTest, ShotsAreSetUpWithTheirKeyframesValues) {
    // Tripod: at the eye, looking along -d, zoom as the field-of-view divisor.
    const Vec4 d = KeyframeDirection(KeyframeRecordType3(0, 1, 0, Vec4(0, 0, 0, 1), Vec4(0.6f, 0, 0.8f, 0), 1));
    // 0.5 and 0.3 are the record's speed and motion blur, which GetView must hand back below as
    // timeScale and motionBlur. The direction has length 1 (0.36 + 0.64), so the matrix row can be
    // compared with it directly.
    DirectorShotCamera* tripod = DirectorCameraFromKeyframe(KeyframeRecordType3(0, 0.5f, 0.3f, Vec4(3, 4, 5, 1), d, 2));
    Mat44 m;
    tripod->GetMatrix(&m);
    EXPECT_NEAR(m.Row(3).x, 3.0f, 1e-5f);
    EXPECT_NEAR(m.Row(2).x, d.x, 0.01f);  // looking along -d
    EXPECT_NEAR(m.Row(2).z, d.z, 0.01f);
    CameraViewRecord record;
    record.Reset();
    tripod->GetView(&record);
    EXPECT_EQ(record.timeScale, 0.5f);
    EXPECT_EQ(record.motionBlur, 0.3f);
    DestroyPooled(tripod);

    // Locked tripod: 0.5 above the target, asking the character (or the car) for mode 1.
    DirectorShotCamera* onPlayer = DirectorCameraFromKeyframe(KeyframeRecordType6(0, 1, 0, rig.playerId, Vec4(1, 2, 3, 1), 2));
    // The cast is unchecked. It relies on a type 6 record putting a TargetCamera inside the shot,
    // which the table in the first test establishes.
    auto* target = static_cast<TargetCamera*>(onPlayer->inner);
    EXPECT_EQ(target->heightOffset, 0.5f);
    EXPECT_EQ(target->zoom, 2.0f);
    EXPECT_EQ(target->modeHolder, rig.character.GetViewModes());
    EXPECT_EQ(target->mode, 1);
    DestroyPooled(onPlayer);
    DirectorShotCamera* onCar = DirectorCameraFromKeyframe(KeyframeRecordType6(0, 1, 0, rig.aiCarId, Vec4(1, 2, 3, 1), 1));
    target = static_cast<TargetCamera*>(onCar->inner);
    // For a car the mode holder is a member of the camera itself, whereas for the player it
    // belongs to the character. The pointer therefore dies with the shot and is compared before
    // the shot is destroyed.
    EXPECT_EQ(target->modeHolder, &target->vehicleModes);
    DestroyPooled(onCar);

    // In-car on a car: no look stick.
    DirectorShotCamera* inCar = DirectorCameraFromKeyframe(KeyframeRecordType8(0, 1, 0, rig.aiCarId));
    EXPECT_EQ(static_cast<VehicleMountCamera*>(inCar->inner)->input, nullptr);
    DestroyPooled(inCar);
}

TEST_F(DirectorCameraTest, MarkerAndLostShotsShowTheChainViewUnscaled) {
    // The chain's 0.7 and 0.2 differ from the 0.4 and 0.5 of the lost keyframe, so the values in
    // the record tell which of the two was used.
    rig.world.chain.setsLens = true;
    rig.world.chain.timeScale = 0.7f;
    rig.world.chain.blur = 0.2f;
    rig.tracked.entries.clear();  // nobody in mask 5 for a substitute
    const KeyframeRecord cases[] = {KeyframeRecordCutMarker(0), KeyframeRecordType1(0, 0.4f, 0.5f, 1234, 0, 0)};
    for (const KeyframeRecord& k : cases) {
        SCOPED_TRACE(k.type);
        DirectorShotCamera* shot = DirectorCameraFromKeyframe(k);
        EXPECT_EQ(shot->inner, nullptr);
        Mat44 m;
        shot->GetMatrix(&m);
        EXPECT_EQ(m.Row(3).y, 5.0f);
        CameraViewRecord record;
        record.Reset();
        shot->GetView(&record);
        EXPECT_EQ(record.timeScale, 0.7f);
        EXPECT_EQ(record.motionBlur, 0.2f);
        // The log keeps growing over both cases, so one update is measured as a difference.
        const int before = CountInLog("chain.U");
        shot->Update();
        EXPECT_EQ(CountInLog("chain.U"), before + 1);
        // Neither shot has an inner camera, yet a cut marker (type 10) does not count as lost. A
        // chase whose target is missing does.
        EXPECT_EQ(shot->IsLost(), k.type != 10);
        DestroyPooled(shot);
    }
}

TEST_F(DirectorCameraTest, PlaybackSwitchesOnTheStartTickAndRebuildsOnEveryChange) {
    rig.list->Put(KeyframeRecordType1(600, 1, 0, rig.aiCarId, 0, 0));
    rig.Start();
    DirectorPlaybackCamera* playback = rig.stack->Playback();
    EXPECT_EQ(playback->current, 0);
    // Start has already built the camera for tick 0. Resetting here leaves just the cameras built
    // by the switch.
    counts.Reset();
    while (rig.Now() < 599) rig.Tick();
    EXPECT_EQ(playback->current, 0);
    EXPECT_EQ(counts[ObjectId::RotatingCamera], 0);
    // The clock goes from 599 to 600, which equals the second keyframe's start, so the switch
    // falls on that very tick and not one later.
    rig.Tick();
    EXPECT_EQ(rig.Now(), 600);
    EXPECT_EQ(playback->current, 1);
    EXPECT_EQ(counts[ObjectId::RotatingCamera], 1);

    // A change elsewhere in the list rebuilds the shot shown all the same.
    counts.Reset();
    rig.list->Put(KeyframeRecordType4(900, 1, 0, rig.aiCarId));
    EXPECT_EQ(counts[ObjectId::DirectorShotCamera], 1);
    EXPECT_EQ(counts[ObjectId::RotatingCamera], 1);
    // Nothing in the list has changed, but a bare notification rebuilds the shot too, taking the
    // count from 1 to 2.
    rig.list->NotifyObservers();
    EXPECT_EQ(counts[ObjectId::RotatingCamera], 2);
}

TEST_F(DirectorCameraTest, PreviewBlendsIn120TicksAndKeepsAnEqualTripod) {
    rig.Start();
    DirectorCameraStack* stack = rig.stack;
    const KeyframeRecord tripod = KeyframeRecordType3(0, 1, 0, Vec4(0, 10, 0, 1), Vec4(0, 0, 1, 0), 1);
    counts.Reset();
    stack->SetPreview(tripod, true);
    EXPECT_EQ(counts[ObjectId::SnapshotCamera], 1);
    EXPECT_EQ(counts[ObjectId::CameraBlendTransition], 1);
    DirectorShotCamera* first = stack->previewCamera;
    auto* blend = static_cast<CameraBlendTransition*>(stack->view->Override());
    // After 119 ticks the blend still has its target and the next tick drops it. The blend object
    // is read after that, so it has to outlive its own end.
    for (int i = 0; i < 119; ++i) stack->TickPreview();
    EXPECT_NE(blend->To(), nullptr);
    stack->TickPreview();
    EXPECT_EQ(blend->To(), nullptr);  // finished on tick 120

    stack->SetPreview(tripod, false);
    // An equal tripod keeps the camera object, so a tripod being moved is not restarted. The new
    // false still takes effect, as InputEnabled shows.
    EXPECT_EQ(stack->previewCamera, first);
    EXPECT_EQ(counts[ObjectId::DirectorShotCamera], 1);
    EXPECT_FALSE(stack->InputEnabled());

    const KeyframeRecord rear = KeyframeRecordType4(0, 1, 0, rig.aiCarId);
    stack->SetPreview(rear, false);
    stack->SetPreview(rear, false);
    // One tripod and two rear cameras make 3: an equal record of type 4 is built again, unlike the
    // tripod.
    EXPECT_EQ(counts[ObjectId::DirectorShotCamera], 3);
    stack->EndPreview();
    EXPECT_EQ(stack->previewCamera, nullptr);
    EXPECT_FALSE(stack->view->HasOverride());
}

TEST_F(DirectorCameraTest, TripodInputMovesThePreviewedEyeOnly) {
    rig.Start();
    DirectorCameraStack* stack = rig.stack;
    const KeyframeRecord locked = KeyframeRecordType6(0, 1, 0, rig.playerId, Vec4(0, 10, -20, 1), 2.5f);
    stack->SetPreview(locked, true);
    SetKitInput(CameraAction::kForward, 1.0f);
    stack->FrameUpdate();
    const float* shot = stack->PreviewShotData();
    EXPECT_NE(shot[2], -20.0f);
    EXPECT_EQ(shot[kLockedZoom], 2.5f);  // the zoom word is not an angle

    // Without input, or on other kinds, nothing moves.
    const KeyframeRecord rear = KeyframeRecordType4(0, 1, 0, rig.aiCarId);
    // kForward is still held at 1 and input is enabled, so the six zeros come from the kind of the
    // shot and not from a released stick.
    stack->SetPreview(rear, true);
    stack->FrameUpdate();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(stack->PreviewShotData()[i], 0.0f);
}

TEST_F(DirectorCameraTest, PausedViewHasNoBlurAndLostFollowsTheShownCamera) {
    rig.list->Put(KeyframeRecordType1(0, 1, 0.6f, rig.aiCarId, 0, 0));
    rig.Start();
    CameraViewRecord record;
    record.Reset();
    rig.timeScale.scaleB = 1.0f;
    rig.stack->GetView(&record);
    EXPECT_EQ(record.motionBlur, 0.6f);
    rig.timeScale.scaleB = 0.0f;
    // The record is not reset between the two calls, so the 0 must have been written by this one.
    rig.stack->GetView(&record);
    EXPECT_EQ(record.motionBlur, 0.0f);
    EXPECT_FALSE(rig.stack->CameraLost());
    // Target 999 is not tracked. The playback shot underneath still has its car, so the answer
    // must come from the preview on top.
    rig.stack->SetPreview(KeyframeRecordType4(0, 1, 0, 999), false);
    EXPECT_TRUE(rig.stack->CameraLost());
}
