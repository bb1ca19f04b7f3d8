/*
 * Checks how the camera modes answer the control events of a KitControlContext. A test attaches
 * modes to the context, sends events or moves the context's position, then reads the mode's state
 * (0 vehicle camera, 1 on foot, 2 action camera) and the counts of objects created since the last
 * made.Reset(). Where that Reset stands decides whether the cameras made by attaching are counted.
 * Attached modes are listeners of the context, so each test destroys its modes before the fixture
 * goes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cameras/CameraModes.h"
#include "cameras/CameraTransitions.h"
#include "cameras/CameraView.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace {

enum class Mode { kChase, kMount, kMarker, kRotating };
const char* NameOf(Mode m) {
    switch (m) {
        case Mode::kChase: return "chase 333";
        case Mode::kMount: return "mount 332";
        case Mode::kMarker: return "marker 331";
        case Mode::kRotating: return "rotating 330";
    }
    return "";
}
const Mode kModes[] = {Mode::kChase, Mode::kMount, Mode::kMarker, Mode::kRotating};

class CameraModesTest : public testing::Test {
protected:
    CameraModesTest() : look(ObjectId::LookControlScheme) {
        context.vehicle = &car;
        context.character = &walker;
    }
    // Returns a mode already registered with the context, and the caller must pass it to
    // DestroyPooled. Set context.inVehicle first, since attaching picks the starting camera from
    // it.
    ListenerCameraMode* Attach(Mode m) {
        switch (m) {
            case Mode::kChase:
                return static_cast<ChaseCameraMode*>(ObjectFactory::Create(ObjectId::ChaseCameraMode))
                    ->AttachWithFirst(&context, 0);
            case Mode::kMount:
                return static_cast<MountCameraMode*>(ObjectFactory::Create(ObjectId::MountCameraMode))
                    ->AttachWithFirst(&context, -1);
            case Mode::kMarker:
                return static_cast<MarkerCameraMode*>(ObjectFactory::Create(ObjectId::MarkerCameraMode))
                    ->Attach(&context);
            case Mode::kRotating:
                return static_cast<RotatingCameraMode*>(ObjectFactory::Create(ObjectId::RotatingCameraMode))
                    ->Attach(&context, 0.01f);
        }
        return nullptr;
    }
    static ObjectId VehicleCameraOf(Mode m) {
        switch (m) {
            case Mode::kChase: return ObjectId::HeadingFollowCamera;
            case Mode::kMount: return ObjectId::VehicleMountCamera;
            case Mode::kMarker: return ObjectId::MarkerCamera;
            case Mode::kRotating: return ObjectId::RotatingCamera;
        }
        return ObjectId::HeadingFollowCamera;
    }
    // The modes fall into two pairs: chase and rotating use the orbit camera on foot, mount and
    // marker the eye camera. The event table and the action camera split along the same line.
    static ObjectId FootCameraOf(Mode m) {
        return m == Mode::kChase || m == Mode::kRotating ? ObjectId::OrbitCamera : ObjectId::EyeCamera;
    }
    // Ticks until the mode's current blend has finished (the camera is a blend).
    static int BlendLength(ListenerCameraMode* mode) {
        // The cast holds only while the mode's camera is a blend, so callers check that one was
        // made. The pointer is read once and relies on the mode keeping that blend until it ends,
        // when To() turns null. A blend that never ends stops at 1000 and fails the caller's
        // comparison instead of hanging.
        auto* blend = static_cast<CameraBlendTransition*>(mode->camera);
        int ticks = 0;
        while (blend->To() && ticks < 1000) {
            mode->Update();
            ++ticks;
        }
        return ticks;
    }
    CameraServices services;
    CameraScene scene;
    KitCameraModels models;
    LentCameraScheme look;
    // Members are built in the order of declaration, so models and scene must stand above the car
    // that uses them. The context comes later and is destroyed before the car and walker it points
    // to.
    KitCameraVehicle car{models.Add(2, KitCarPoints()), &scene, Vec4(0, 0, 0, 1)};
    KitCharacter walker{Vec4(3, 0, 0, 1)};
    KitControlContext context;
    CreationCounts made;
};

}  // namespace

TEST_F(CameraModesTest, AttachedModesStartWithTheirCameraUnblendedAndLeaveTheContextWhenDestroyed) {
    for (Mode m : kModes) {
        for (bool inVehicle : {true, false}) {
            SCOPED_TRACE(testing::Message() << NameOf(m) << (inVehicle ? " in a vehicle" : " on foot"));
            context.inVehicle = inVehicle;
            // Reset before attaching, so the counts below show exactly what attaching creates: one
            // camera and no blend.
            made.Reset();
            ListenerCameraMode* mode = Attach(m);
            EXPECT_EQ(mode->state, inVehicle ? 0 : 1);
            EXPECT_EQ(made[inVehicle ? VehicleCameraOf(m) : FootCameraOf(m)], 1);
            EXPECT_EQ(made[ObjectId::CameraBlendTransition], 0);
            ASSERT_EQ(context.listeners.size(), 1u);
            mode->Update();
            CameraViewRecord record;
            record.Reset();
            mode->GetView(&record);
            Mat44 fromMode, fromCamera;
            mode->GetMatrix(&fromMode);
            mode->camera->GetMatrix(&fromCamera);
            // Equal bytes show that the mode hands on its camera's matrix unchanged.
            EXPECT_EQ(std::memcmp(&fromMode, &fromCamera, sizeof(Mat44)), 0);
            DestroyPooled(mode);
            EXPECT_TRUE(context.listeners.empty());
        }
    }
}

TEST_F(CameraModesTest, EventTableOfEachClass) {
    struct Case {
        const char* name;
        bool startInVehicle;
        int type, a, b;
        int chaseState, mountState;  // -1: unchanged
        int blendTicks;              // of the blend started, 0 for none
    };
    // chaseState holds for the chase and rotating modes, mountState for mount and marker. They
    // differ in one row: event 1 with a = 0 on foot takes a chase mode from state 1 to 0 over 180
    // ticks, while a mount mode stays in state 1 and makes no blend.
    const Case cases[] = {
        {"0: action camera", true, 0, 0, 0, 2, 2, 120},
        {"0 with b = 4: nothing", true, 0, 0, 4, -1, -1, 0},
        {"1 with a = 0", false, 1, 0, 0, 0, -1, 180},
        {"1 with a = 1: nothing", false, 1, 1, 0, -1, -1, 0},
        {"2: nothing", true, 2, 0, 0, -1, -1, 0},
        {"3: on foot", true, 3, 0, 0, 1, 1, 180},
        {"4: vehicle camera", false, 4, 0, 0, 0, 0, 180},
        {"5 with a = 1: on foot", true, 5, 1, 0, 1, 1, 180},
        {"5 with a = 0: nothing", true, 5, 0, 0, -1, -1, 0},
        {"6: nothing", true, 6, 0, 0, -1, -1, 0},
    };
    for (Mode m : kModes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << NameOf(m) << ", event " << c.name);
            context.inVehicle = c.startInVehicle;
            ListenerCameraMode* mode = Attach(m);
            // Reset after attaching this time, so only objects made by the event count.
            made.Reset();
            const int before = mode->state;
            context.Send(c.type, c.a, c.b);
            const bool chaseLike = m == Mode::kChase || m == Mode::kRotating;
            const int expected = chaseLike ? c.chaseState : c.mountState;
            EXPECT_EQ(mode->state, expected < 0 ? before : expected);
            const bool blended = expected >= 0;
            EXPECT_EQ(made[ObjectId::CameraBlendTransition], blended ? 1 : 0);
            if (blended) {
                // Of the events that blend, only event 0 makes a target camera and a snapshot
                // camera.
                EXPECT_EQ(made[ObjectId::TargetCamera], c.type == 0 ? 1 : 0);
                EXPECT_EQ(made[ObjectId::SnapshotCamera], c.type == 0 ? 1 : 0);
                // Asked only when a blend was made, because BlendLength casts the camera to one.
                EXPECT_EQ(BlendLength(mode), c.blendTicks);
            }
            DestroyPooled(mode);
        }
    }
}

TEST_F(CameraModesTest, LeavingAVehicleWithALongMarker17ShowsTheActionCameraFirst) {
    KitModelPoints big = KitCarPoints();
    big.Marker(17) = Vec4(0, 4, -12, 1);
    KitCameraVehicle bus(models.Add(3, big), &scene, Vec4(0, 0, 30, 1));
    for (Mode m : kModes) {
        for (KitCameraVehicle* v : {&car, &bus}) {
            SCOPED_TRACE(testing::Message() << NameOf(m) << (v == &bus ? " long marker" : " short marker"));
            context.inVehicle = true;
            context.vehicle = v;
            ListenerCameraMode* mode = Attach(m);
            made.Reset();
            context.Send(3, 0, 0);
            EXPECT_EQ(mode->state, 1);
            // The long marker matters only to the chase and rotating modes; mount and marker go
            // straight to the on-foot camera for either vehicle.
            const bool action = v == &bus && (m == Mode::kChase || m == Mode::kRotating);
            EXPECT_EQ(made[ObjectId::TargetCamera], action ? 1 : 0);
            EXPECT_EQ(made[ObjectId::SnapshotCamera], 0);  // the live camera eases on
            // With the action camera there is one blend towards it and a second from that blend to
            // the on-foot camera.
            EXPECT_EQ(made[ObjectId::CameraBlendTransition], action ? 2 : 1);
            if (action) {
                // The on-foot blend starts from the action blend.
                auto* outer = static_cast<CameraBlendTransition*>(mode->camera);
                // A To() that is not null means the inner blend is still running, so the on-foot
                // blend does not wait for it. The outer one lasts the usual 180 ticks all the
                // same.
                auto* inner = static_cast<CameraBlendTransition*>(outer->From());
                EXPECT_NE(inner->To(), nullptr);
                EXPECT_EQ(BlendLength(mode), 180);
            }
            DestroyPooled(mode);
        }
    }
}

TEST_F(CameraModesTest, ActionCameraIgnoresRepeatsAndNeedsAVehicle) {
    context.inVehicle = true;
    ListenerCameraMode* mode = Attach(Mode::kChase);
    // b = 1 starts the action camera just as b = 0 does in the event table, where b = 4 does
    // nothing.
    context.Send(0, 0, 1);
    EXPECT_EQ(mode->state, 2);
    made.Reset();
    // The mode is already in state 2, so the repeat must not create a second target camera.
    context.Send(0, 0, 0);
    EXPECT_EQ(made[ObjectId::TargetCamera], 0);
    EXPECT_EQ(mode->state, 2);
    context.Send(4, 0, 0);
    EXPECT_EQ(mode->state, 0);
    // The camera made by attaching came before the Reset, so this one is new: event 4 builds a
    // fresh vehicle camera.
    EXPECT_EQ(made[ObjectId::HeadingFollowCamera], 1);
    DestroyPooled(mode);

    // The context reports no vehicle: event 0 does nothing, event 3 still goes on foot.
    mode = Attach(Mode::kChase);
    // Cleared only after attaching, so the mode starts with its vehicle camera in state 0 and
    // loses the vehicle afterwards.
    context.vehicle = nullptr;
    made.Reset();
    context.Send(0, 0, 0);
    EXPECT_EQ(mode->state, 0);
    EXPECT_EQ(made[ObjectId::CameraBlendTransition], 0);
    context.Send(3, 0, 0);
    EXPECT_EQ(mode->state, 1);
    EXPECT_EQ(made[ObjectId::TargetCamera], 0);
    EXPECT_EQ(made[ObjectId::OrbitCamera], 1);
    DestroyPooled(mode);
}

TEST_F(CameraModesTest, ListenersHearEventsInOrder) {
    context.inVehicle = true;
    ListenerCameraMode* first = Attach(Mode::kChase);
    ListenerCameraMode* second = Attach(Mode::kMount);
    context.Send(3, 0, 0);
    EXPECT_EQ(first->state, 1);
    EXPECT_EQ(second->state, 1);
    DestroyPooled(first);
    ASSERT_EQ(context.listeners.size(), 1u);
    // The list holds listener pointers, and that base may lie at another address than the mode
    // itself, hence the cast. Destroying the first mode must remove its own entry and no other.
    EXPECT_EQ(context.listeners[0], static_cast<ControlEventListener*>(second));
    DestroyPooled(second);
}

TEST_F(CameraModesTest, FirstPersonModeSwitchesToTheRotatingViewLowOverWater) {
    services.SetWater(0.0f, -100, 100, -100, 100);
    KitCameraVehicle boat(models.Add(46, KitCarPoints(), 278), &scene, Vec4(20, 0, 0, 1));
    struct Case {
        const char* name;
        bool inVehicle;
        KitCameraVehicle* vehicle;
        bool switches;
    };
    const Case cases[] = {{"on foot", false, &car, true}, {"in a car", true, &car, true}, {"in a boat", true, &boat, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.inVehicle = c.inVehicle;
        context.vehicle = c.vehicle;
        context.positionSet = true;
        // The water is at height 0 and the switch comes below 0.7, so y = 1 starts clear, 0.69
        // switches and 0.71 switches back.
        context.position = Vec4(0, 1.0f, 0, 1);
        made.Reset();
        auto* mode = static_cast<FirstPersonCameraMode*>(ObjectFactory::Create(ObjectId::FirstPersonCameraMode));
        mode->Attach(&context, -1);
        EXPECT_FALSE(mode->view->HasOverride());
        mode->Update();
        EXPECT_FALSE(mode->view->HasOverride());

        context.position.y = 0.69f;  // less than 0.7 above the water
        mode->Update();
        EXPECT_EQ(mode->view->HasOverride(), c.switches);
        EXPECT_EQ(made[ObjectId::RotatingCameraMode], c.switches ? 1 : 0);
        // The view is overridden directly, with no blend in between.
        EXPECT_EQ(made[ObjectId::CameraBlendTransition], 0);
        // A second update while still low must keep the override it has: the count stays at 1.
        mode->Update();
        EXPECT_EQ(made[ObjectId::RotatingCameraMode], c.switches ? 1 : 0);

        context.position.y = 0.71f;
        mode->Update();
        EXPECT_FALSE(mode->view->HasOverride());
        // Outside the water area nothing switches.
        context.position = Vec4(500, -5, 0, 1);
        // The point is 5 below the water's height, but x = 500 lies beyond the bound of 100, so
        // height alone does not switch.
        mode->Update();
        EXPECT_FALSE(mode->view->HasOverride());
        DestroyPooled(mode);
        EXPECT_TRUE(context.listeners.empty());
    }

    // Attached while under: starts with the override.
    context.inVehicle = false;
    context.position = Vec4(0, 0, 0, 1);
    auto* mode = static_cast<FirstPersonCameraMode*>(ObjectFactory::Create(ObjectId::FirstPersonCameraMode));
    mode->Attach(&context, -1);
    EXPECT_TRUE(mode->view->HasOverride());
    DestroyPooled(mode);
}

TEST_F(CameraModesTest, RotatingViewDropsAnOverrideAfterEachTick) {
    context.inVehicle = true;
    auto* mode = static_cast<RotatingCameraView*>(ObjectFactory::Create(ObjectId::RotatingCameraView));
    mode->Attach(&context, 0.02f);
    EXPECT_EQ(made[ObjectId::RotatingCameraMode], 1);
    EXPECT_EQ(made[ObjectId::RotatingCamera], 1);
    // The test never deletes the shot: it passes to the view, and the log check below expects its
    // single shot~ entry after one Update.
    auto* shot = new ScriptedCamera("shot", Mat44::Translation(7, 8, 9));
    mode->view->SetOverride(shot);
    CameraViewRecord record;
    record.Reset();
    mode->GetView(&record);
    EXPECT_EQ(record.matrix.m[3][0], 7.0f);
    mode->Update();
    EXPECT_FALSE(mode->view->HasOverride());
    EXPECT_EQ(CountInLog("shot~"), 1);
    EXPECT_EQ(CountInLog("shot.U"), 1);
    mode->GetView(&record);
    // With the override gone the view comes from the mode's own camera again, so x is no longer
    // the shot's 7.
    EXPECT_NE(record.matrix.m[3][0], 7.0f);
    DestroyPooled(mode);
    EXPECT_TRUE(context.listeners.empty());
}
