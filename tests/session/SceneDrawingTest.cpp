/*
 * Checks how one scene frame is drawn from a camera: layer order, view settings, blur, sky, radar
 * and the audio listener. The neighbouring services write to one shared log, and the order of its
 * lines is the evidence for the order of calls. The camera is a member whose matrix, field of
 * view, blur and time scale each test sets before calling the drawing functions. Some state is
 * global, such as the lightning level and the listener's last position, so tests set or reset it
 * first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cameras/CameraWorld.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/PlatformInfo.h"
#include "render/DisplayDevice.h"
#include "render/RenderView.h"
#include "render/WorldRenderer.h"
#include "render/kit/HeadlessDisplay.h"
#include "session/SceneDrawing.h"
#include "session/WorldSession.h"
#include "session/kit/ViewKit.h"

namespace {

using viewkit::KitPlayerHook;
using viewkit::LoggedCamera;
using viewkit::Parts;

// Logs each mode set on it. It starts at 1, so a final "hold=1" shows that the mode found before
// drawing was given back.
class LogHolder : public ViewModeHolder {
public:
    explicit LogHolder(SessionLog* log) : log(log) {}
    int32_t GetViewMode() override { return mode; }
    void SetViewMode(int32_t m) override {
        mode = m;
        log->Add("hold=" + std::to_string(m));
    }
    SessionLog* log;
    int32_t mode = 1;
};

// Keeps the last eye position, taken from row 3 of the matrix, and the last velocity, and counts
// the calls.
class DrawingListener : public CameraAudioListener {
public:
    void SetListener(const Mat44& m, const Vec4& v) override {
        eye = m.Row(3);
        velocity = v;
        ++calls;
    }
    void ForceListenerUpdate() override {}
    Vec4 eye, velocity;
    int calls = 0;
};

class SceneDrawingTest : public testing::Test {
protected:
    // The view is made only if the display started, so a test that needs it has to check it. The
    // clock is a fixture member put into its slot by address, which is why the destructor clears
    // that slot instead of destroying it.
    SceneDrawingTest() {
        device = display.Start();
        if (device) device->CreateView(&view, nullptr);
        ServiceTable::Set(ServiceId::GameClock, &clock);
        info = CreateService<PlatformInfo>(ServiceId::PlatformInfo);
        for (ServiceId id : {ServiceId::EffectManager, ServiceId::WorldRoot})
            CreateService<RootObject>(id);
        // Row 3 holds the position, so the eye starts at (3, 4, 5). The aspect and listener tests
        // rely on these numbers.
        camera.matrix.SetRow(3, Vec4(3, 4, 5, 1));
    }
    // The view is released while the display still runs. The audio listener is reset because the
    // pointer set by the listener test refers to a local of that test.
    ~SceneDrawingTest() override {
        ServiceTable::Destroy(ServiceId::WorldSession);
        ServiceTable::Destroy(ServiceId::PlatformInfo);
        ServiceTable::Clear(ServiceId::GameClock);
        if (device && view) device->ReleaseView(&view);
        display.Stop();
        SetCameraAudioListener(nullptr);
    }
    // Picks the drawing and view mode lines out of the log and keeps their order. "draw" may stand
    // anywhere in a line, but "hold=" only at its start.
    std::vector<std::string> Drawn() {
        std::vector<std::string> lines;
        for (const std::string& line : n.log.lines)
            if (line.find("draw") != std::string::npos || line.find("Draw") != std::string::npos ||
                line.find("hold=") == 0)
                lines.push_back(line);
        return lines;
    }

    viewkit::SessionNeighbours n;
    render_kit::HeadlessDisplay display;
    DisplayDevice* device = nullptr;
    RenderView* view = nullptr;
    GameClock clock;
    PlatformInfo* info = nullptr;
    LoggedCamera camera{"camera", &n.log};
    LogHolder holder{&n.log};
};

TEST_F(SceneDrawingTest, DrawsTheLayersInOrderAndGivesTheViewModeBack) {
    ASSERT_NE(view, nullptr);
    // The camera asks the holder for mode 4. That mode must be set before the first layer is
    // drawn, and the old mode 1 must return after the last.
    camera.view = {&holder, 4};
    clock.SetTicks(240);
    clock.SetInterpolation(0.5f);
    RenderSceneView(view, &camera, 0, 0, 0);
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"hold=4", "EffectManager.drawLights", "WorldRoot.draw",
                                                 "EffectManager.draw", "MissionDisplayList.draw", "OverlayTaskList.draw", "hold=1"}));
    // Render time is the tick count plus the interpolated part, at 120 ticks per second: (240 +
    // 0.5) / 120, a little over 2 seconds.
    EXPECT_FLOAT_EQ(WorldRenderer::Instance().RenderTime(), 240.5f / 120.0f);
    EXPECT_EQ(holder.mode, 1);
}

TEST_F(SceneDrawingTest, SkipFlagsLeaveOutTheDisplayListAndTheOverlayTasks) {
    struct Case {
        uint8_t skipDisplayList, skipOverlayTasks;
        int displayList, overlayTasks;
    };
    // All four combinations, to show that each flag removes its own layer and leaves the other
    // alone. The camera makes no view mode request here, so the holder must not be touched.
    for (const Case& c : {Case{0, 0, 1, 1}, Case{1, 0, 0, 1}, Case{0, 1, 1, 0}, Case{1, 1, 0, 0}}) {
        n.log.Clear();
        RenderSceneView(view, &camera, c.skipDisplayList, 0, c.skipOverlayTasks);
        EXPECT_EQ(n.log.Count("MissionDisplayList.draw"), c.displayList) << int(c.skipDisplayList);
        EXPECT_EQ(n.log.Count("OverlayTaskList.draw"), c.overlayTasks) << int(c.skipOverlayTasks);
        EXPECT_EQ(n.log.Count("hold="), 0) << "a camera without a request leaves the holder alone";
    }
}

TEST_F(SceneDrawingTest, AspectFollowsTheDisplaySettingNotTheCamera) {
    struct Case {
        int32_t setting;
        float fov;
        float aspect;
    };
    // Only setting 2 gives 16:9; 0, 1 and 3 all give 4:3. The field of view differs in each case
    // to show that it reaches the view without affecting the aspect.
    for (const Case& c : {Case{2, 1.0f, 1.7777778f}, Case{1, 1.3f, 1.3333334f}, Case{0, 0.5f, 1.3333334f},
                          Case{3, 2.0f, 1.3333334f}}) {
        info->SetDisplayAspect(c.setting);
        camera.fov = c.fov;
        ViewFrameContext context;
        ApplyCameraToView(&context, view, &camera);
        EXPECT_FLOAT_EQ(view->GetAspectRatio(), c.aspect) << c.setting;
        EXPECT_FLOAT_EQ(view->GetFieldOfView(), c.fov);
        EXPECT_EQ(context.camera, &camera);
        EXPECT_EQ(Parts(context.matrix.Row(3)), (std::vector<float>{3, 4, 5, 1}));
    }
}

TEST_F(SceneDrawingTest, BlurIsTheCamerasUnlessPausedOrCleared) {
    struct Case {
        float secondFactor;
        uint8_t clearBlur;
        float blur;
    };
    camera.blur = 0.6f;
    camera.timeScale = 0.25f;
    // A second factor of 0 counts as paused and removes the blur, while 0.5 only slows time and
    // keeps it. The clear flag removes it even at full speed.
    for (const Case& c : {Case{1.0f, 0, 0.6f}, Case{0.5f, 0, 0.6f}, Case{0.0f, 0, 0.0f}, Case{1.0f, 1, 0.0f}}) {
        n.timeScale.scaleB = c.secondFactor;
        n.timeScale.scaleA = 1.0f;
        // The fade starts at a value no case expects, so a match proves that drawing wrote it. The
        // first time factor is reset to 1 for the same reason.
        view->SetFadeAmount(0.9f);
        RenderSceneView(view, &camera, 0, c.clearBlur, 0);
        EXPECT_FLOAT_EQ(view->FadeAmount(), c.blur) << c.secondFactor << " " << int(c.clearBlur);
        EXPECT_FLOAT_EQ(n.timeScale.scaleA, 0.25f) << "the first factor is the camera's time scale";
    }
}

TEST_F(SceneDrawingTest, SkySitsUnderTheEyeAndTurnsGreyForOneFrameAfterLightning) {
    ViewFrameContext context;
    context.matrix.SetRow(3, Vec4(12, 30, -7, 1));
    LightningFlash::Set(0.8f);
    // Building the instance also uses up the flash: the level is 0 afterwards, so a second build
    // in the same frame would no longer be grey.
    const ExtendedInstance flashed = BuildSkyInstance(context);
    // The sky follows the eye in x and z and sits 35 below it: 30 - 35 = -5.
    EXPECT_EQ(Parts(flashed.instance.worldMatrix.Row(3)), (std::vector<float>{12, -5, -7, 1}));
    EXPECT_EQ(flashed.instance.modelHandle, 0xD000);
    EXPECT_EQ(flashed.instance.flags, 2u);
    EXPECT_EQ(flashed.instance.areaMask, 1u);
    EXPECT_EQ(Parts(flashed.colours.rows[0]), (std::vector<float>{0.8f, 0.8f, 0.8f, 0}));
    EXPECT_EQ(Parts(flashed.colours.rows[1]), (std::vector<float>{0, -1, 0, 0}));
    EXPECT_EQ(Parts(flashed.colours.rows[2]), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(flashed.colours.extra, 0u);
    EXPECT_FLOAT_EQ(LightningFlash::Level(), 0.0f);
    const ExtendedInstance next = BuildSkyInstance(context);
    EXPECT_EQ(Parts(next.colours.rows[0]), (std::vector<float>{0, 0, 0, 0})) << "no mood: no sky colour";
}

TEST_F(SceneDrawingTest, RadarGetsThePlayerSlotThenThePlayerRecordAndNothingWithoutAPlayer) {
    auto* session = CreateService<WorldSession>(ServiceId::WorldSession);
    ASSERT_NE(session, nullptr);
    // Creating the session may log lines of its own, so the log is emptied before the exact
    // comparison.
    n.log.Clear();
    UpdateHudRadar(0);
    EXPECT_EQ(n.log.lines, (std::vector<std::string>{"HudManager.clearRadar", "MissionDisplayList.radar",
                                                     "PursuitSystem.radar", "HudManager.tick"}));
    KitPlayerHook player(&n.log);
    player.position = Vec4(5, 1, 9, 1);
    player.heading = 0.75f;
    session->AttachPlayer(&player);
    n.log.Clear();
    UpdateHudRadar(0);
    // With a player, two blips and a panel call join the sequence. Blip 2 must come before blip 1,
    // and both carry the player's position and heading.
    EXPECT_EQ(n.log.lines,
              (std::vector<std::string>{"HudManager.clearRadar", "HudManager.blip 2", "HudManager.blip 1",
                                        "MissionDisplayList.radar", "HudManager.panel 0", "PursuitSystem.radar",
                                        "HudManager.tick"}));
    const auto& blips = n.At(ServiceId::HudManager)->blips;
    ASSERT_EQ(blips.size(), 2u);
    for (const HudRadarBlip& blip : blips) {
        EXPECT_EQ(Parts(blip.position), (std::vector<float>{5, 1, 9, 1}));
        EXPECT_FLOAT_EQ(blip.heading, 0.75f);
    }
    // The player is a local of this test, so it has to be detached before it goes out of scope;
    // the session lives on until the fixture is destroyed.
    session->DetachPlayer();
}

TEST_F(SceneDrawingTest, ListenerVelocityIsTheEyesMovementPerSecond) {
    DrawingListener listener;
    SetCameraAudioListener(&listener);
    // After a reset the previous eye is the origin, so the first update counts the whole way to
    // (3, 4, 5) as movement. At 120 updates per second that gives (360, 480, 600).
    ResetAudioListenerHistory();
    UpdateAudioListener(&camera);
    EXPECT_EQ(Parts(listener.velocity), (std::vector<float>{360, 480, 600, 0}));
    UpdateAudioListener(&camera);
    EXPECT_EQ(Parts(listener.velocity), (std::vector<float>{0, 0, 0, 0}));
    // A step of 0.5 in x within one update is 0.5 x 120 = 60 per second. The update before it,
    // with no movement, had to give zero.
    camera.matrix.SetRow(3, Vec4(3.5f, 4, 5, 1));
    UpdateAudioListener(&camera);
    EXPECT_EQ(Parts(listener.velocity), (std::vector<float>{60, 0, 0, 0}));
    EXPECT_EQ(Parts(listener.eye), (std::vector<float>{3.5f, 4, 5, 1}));
    EXPECT_EQ(listener.calls, 3);
}

}  // namespace
