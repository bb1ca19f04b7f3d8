/*
 * Drives a player camera controller tick by tick among kit objects and checks which camera mode it
 * is in, when it creates a camera switch and when it lends the player its aim. The fixture's
 * constructor registers the services and a live mode selector, Make() creates the controller, and
 * the destructor takes the controller down before it puts the registrations back. Input arrives
 * through the kit button, messages through the message bus, and seat changes as events sent on the
 * control context. The factory, the service table and a few globals are shared between tests, so
 * what one changes there has to be undone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cameras/kit/CameraSubjectKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/MessageBus.h"
#include "core/ScalarMath.h"
#include "session/PlayerCameraController.h"
#include "session/kit/ViewKit.h"

namespace {

using viewkit::KitPlayerHook;
using viewkit::LoggedCamera;
using viewkit::Parts;

int32_t g_defaultFlag = 0;

// Counts the CameraSwitch creations for its lifetime (the class's own create function still
// makes them).
int g_switches = 0;
// The creation function that CountSwitch calls and ~SwitchCount puts back. One SwitchCount may
// live at a time: a second would save CountSwitch itself here, and CountSwitch would then call
// itself without end.
CreateFunction g_switchCreate = nullptr;
RootObject* CountSwitch() {
    ++g_switches;
    return g_switchCreate();
}
class SwitchCount {
public:
    SwitchCount() {
        g_switches = 0;
        g_switchCreate = ObjectFactory::Entry(static_cast<int>(ObjectId::CameraSwitch)).create;
        ObjectFactory::Register(&CountSwitch, ObjectId::CameraSwitch);
    }
    ~SwitchCount() { ObjectFactory::Register(g_switchCreate, ObjectId::CameraSwitch); }
    int Count() const { return g_switches; }
    void Reset() { g_switches = 0; }
};
const DefaultCameraFace kOptions = {[](RootObject*) { return g_defaultFlag; }};

class PlayerCameraTest : public testing::Test {
protected:
    // savedSelector is read in the initialiser list, before the body registers the live selector
    // in its place.
    PlayerCameraTest()
        : look(ObjectId::LookControlScheme),
          change(ObjectId::CameraChangeControlScheme, 20),
          savedSelector(ObjectFactory::Entry(static_cast<int>(ObjectId::CameraModeSelector)).create) {
        // The live selector reads the lent scheme; the recorded one would need an input recorder.
        ObjectFactory::Register(&CreateOnHeap<LiveCameraModeSelector>, ObjectId::CameraModeSelector);
        ServiceTable::Set(ServiceId::StreamScheduler, &focus);
        focus.present = true;
        context.character = &walker;
        player.context = &context;
        player.subject = &walker;
        // The flag is a global, so a value left by an earlier test could otherwise choose this
        // test's starting mode.
        g_defaultFlag = 0;
    }
    ~PlayerCameraTest() override {
        // The controller goes first, while the player, context and services it was made with still
        // stand; the members are destroyed after this body.
        if (controller) DestroyPooled(controller);
        ServiceTable::Clear(ServiceId::StreamScheduler);
        ObjectFactory::Register(savedSelector, ObjectId::CameraModeSelector);
        LevelFaces<DefaultCameraFace>::Set(ServiceId::GameOptions, nullptr);
        ServiceTable::Clear(ServiceId::GameOptions);
    }
    // Returns null if creation fails. The pointer stays in controller for the destructor to free,
    // so a test that calls this again must destroy the old one first, as the loops below do.
    PlayerCameraController* Make() {
        controller = static_cast<PlayerCameraController*>(ObjectFactory::Create(ObjectId::PlayerCameraController));
        return controller ? controller->Init(&player, 0) : nullptr;
    }
    // Holds the change-camera action for ticks, then lets it go for as long.
    void Press(int ticks = 30) {
        // The release matters as much as the hold: the selector moves once per press, so without
        // it the next Press would count as the same one.
        viewkit::SetKitButton(1.0f);
        for (int i = 0; i < ticks; ++i) controller->Update();
        viewkit::SetKitButton(0.0f);
        for (int i = 0; i < ticks; ++i) controller->Update();
    }
    void Post(const char* text) { ServiceTable::Get<MessageBus>(ServiceId::MessageBus)->Post(text); }

    viewkit::SessionNeighbours n;
    LentCameraScheme look;
    viewkit::LentButtonScheme change;
    CreateFunction savedSelector;
    KitFocus focus;
    CameraScene scene;
    KitCameraModels models;
    KitCharacter walker{Vec4(0, 0, 0, 1)};
    KitControlContext context;
    KitPlayerHook player{&n.log};
    SwitchCount switches;
    PlayerCameraController* controller = nullptr;
};

TEST_F(PlayerCameraTest, SelectorKeepsFiveModesAndWrapsOnEachNewPress) {
    auto* selector = static_cast<CameraModeSelector*>(ObjectFactory::Create(ObjectId::LiveCameraModeSelector));
    ASSERT_NE(selector, nullptr);
    selector->Init(0);
    // Six modes are offered and five fit, so 338 is dropped. Removing 334 later leaves 333, 335,
    // 336 and 337, which makes 337 the last one when the button is pressed.
    for (int32_t id : {333, 334, 335, 336, 337, 338}) selector->AddMode(id);
    EXPECT_EQ(selector->modeCount, 5);
    selector->Select(336);
    EXPECT_EQ(selector->Current(), 336);
    selector->RemoveMode(334);
    EXPECT_EQ(selector->modeCount, 4);
    EXPECT_EQ(selector->Current(), 333) << "removing makes the first current";
    selector->Select(337);
    int32_t current = 0;
    viewkit::SetKitButton(1.0f);
    for (int tick = 0; tick < 50; ++tick) selector->Update();
    EXPECT_EQ(selector->TakeChange(&current), 1);
    EXPECT_EQ(current, 333) << "the last wraps to the first, once however long it is held";
    // Taking the change also clears it, so the second call reports none.
    EXPECT_EQ(selector->TakeChange(&current), 0);
    DestroyPooled(selector);
}

TEST_F(PlayerCameraTest, ChangeIsLockedByDisablecamchangeAndCutsThroughASwitch) {
    ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(controller->selector->Current(), 333);
    Post("disablecamchange");
    // Counting restarts here so that switches created while the controller was made do not count.
    switches.Reset();
    Press();
    EXPECT_EQ(controller->selector->Current(), 333);
    EXPECT_EQ(switches.Count(), 0);
    EXPECT_EQ(n.posted.Count("defaultcamera_toggle"), 0);
    Post("enablecamchange");
    for (int32_t expected : {334, 333, 334}) {
        Press();
        EXPECT_EQ(controller->selector->Current(), expected);
    }
    EXPECT_EQ(switches.Count(), 3);
    EXPECT_EQ(n.posted.Count("defaultcamera_toggle"), 3);
}

TEST_F(PlayerCameraTest, StartsInTheStoredDefaultMode) {
    // kOptions ignores the object it is handed, so the kit's HUD manager object can fill the
    // GameOptions slot.
    ServiceTable::Set(ServiceId::GameOptions, n.At(ServiceId::HudManager));
    LevelFaces<DefaultCameraFace>::Set(ServiceId::GameOptions, &kOptions);
    for (int32_t flag : {0, 1}) {
        g_defaultFlag = flag;
        EXPECT_EQ(GetDefaultCameraMode(), 333 + flag);
        ASSERT_NE(Make(), nullptr);
        EXPECT_EQ(controller->selector->Current(), 333 + flag);
        DestroyPooled(controller);
        controller = nullptr;
    }
    // The flag is still 1 and the service still set, so the 333 comes from the missing face alone.
    LevelFaces<DefaultCameraFace>::Set(ServiceId::GameOptions, nullptr);
    EXPECT_EQ(GetDefaultCameraMode(), 333) << "no options face";
}

TEST_F(PlayerCameraTest, FarFromTheFocusTheDefaultComesBackWithoutAToggle) {
    ASSERT_NE(Make(), nullptr);
    // The walker stands at the origin, so the focus is now 1000 away, beyond the limit of 160; the
    // 100 used further down is inside it.
    focus.x = 1000.0f;
    switches.Reset();
    controller->Update();
    EXPECT_EQ(switches.Count(), 0) << "current is the default: nothing happens";
    controller->selector->Select(334);
    controller->Update();
    EXPECT_EQ(controller->selector->Current(), 333);
    EXPECT_EQ(switches.Count(), 1);
    EXPECT_EQ(n.posted.Count("defaultcamera_toggle"), 0);
    focus.x = 100.0f;
    controller->selector->Select(334);
    controller->Update();
    EXPECT_EQ(controller->selector->Current(), 334) << "within 160 the choice stays";
}

TEST_F(PlayerCameraTest, AimProviderStaysWithThePlayerOnFootAndInBoats) {
    KitCameraVehicle boat(models.Add(21, KitCarPoints(), 278), &scene, Vec4(0, 0, 0, 1));
    KitCameraVehicle car(models.Add(7, KitCarPoints()), &scene, Vec4(20, 0, 0, 1));
    struct Step {
        int event;  // -1: none (after Init)
        bool aimed;
    };
    struct Case {
        VehicleEntityBase* vehicle;
        std::vector<Step> steps;
    };
    // What event 5 does depends on the event before it: after a 3 it gives the player the aim,
    // after a 4 it takes the aim away, except in the boat. The steps of a case go to one
    // controller, so their order matters.
    const Case cases[] = {
        {nullptr, {{-1, true}, {4, true}, {5, false}, {3, false}, {5, true}}},
        {&boat, {{-1, true}, {4, true}, {5, true}}},
        {&car, {{-1, false}, {3, false}, {5, true}, {4, true}, {5, false}}},
    };
    for (const Case& c : cases) {
        context.vehicle = c.vehicle;
        context.inVehicle = c.vehicle != nullptr;
        ASSERT_NE(Make(), nullptr);
        for (const Step& step : c.steps) {
            if (step.event >= 0) context.Send(step.event, 0, 0);
            EXPECT_EQ(player.aim != nullptr, step.aimed) << (c.vehicle ? "vehicle" : "on foot") << " " << step.event;
        }
        DestroyPooled(controller);
        controller = nullptr;
        EXPECT_EQ(player.aim, nullptr) << "withdrawn when the controller goes";
        EXPECT_TRUE(std::find(context.listeners.begin(), context.listeners.end(), nullptr) == context.listeners.end());
    }
    // The boat and the car are locals of this test, while the context belongs to the fixture and
    // outlives them.
    context.vehicle = nullptr;
    EXPECT_TRUE(context.listeners.empty());
}

TEST_F(PlayerCameraTest, AimFollowsTheCameraForwardRaisedOrFlatInFirstPerson) {
    ASSERT_NE(Make(), nullptr);
    Mat44 m = Mat44::Identity();
    m.SetRow(0, Vec4(0, 0, -1, 0));
    m.SetRow(1, Vec4(0, 1, 0, 0));
    m.SetRow(2, Vec4(1, 0, 0, 0));
    m.SetRow(3, Vec4(5, 6, 7, 1));
    DestroyPooled(controller->camera);
    controller->camera = new LoggedCamera("fixed", &n.log, m);
    Vec4 out;
    EXPECT_EQ(Parts(*controller->GetCameraPosition(&out)), (std::vector<float>{5, 6, 7, 1}));
    const float s = SinApprox(0.1f), c = CosApprox(0.1f);
    // Forward is the negated third row, (-1, 0, 0), here tilted up by 0.1. The expected values use
    // the approximate sine and cosine because the comparison is exact.
    EXPECT_EQ(Parts(*controller->GetAimDirection(&out)), (std::vector<float>{-c, s, 0, 0}));
    controller->selector->Select(334);
    EXPECT_EQ(Parts(*controller->GetAimDirection(&out)), (std::vector<float>{-1, -0.0f, -0.0f, -0.0f}));
}

}  // namespace
