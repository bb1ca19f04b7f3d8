/*
 * Tests the two services that draw overlays from a view's frame callback: ViewportService with its
 * two drawer slots, and DirectorViewport, which obeys bus messages and the time scale. Tests call
 * OnFrame directly and read what was drawn from a log, with no need to present a frame. The
 * headless display has to be started before a service is created and stopped after it is
 * destroyed. DirectorViewport also needs Start before its view is used.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/MessageBus.h"
#include "render/DisplayDevice.h"
#include "render/kit/HeadlessDisplay.h"
#include "session/SceneDrawing.h"
#include "session/ViewportService.h"
#include "session/WorldSession.h"
#include "session/kit/ViewKit.h"

namespace {

// Logs its name when drawn, so the shared list shows both which drawers ran and in what order. The
// log belongs to the fixture and is not owned here.
class NamedDrawer : public OverlayDrawer {
public:
    NamedDrawer(const char* name, std::vector<std::string>* log) : name(name), log(log) {}
    void Draw(RenderView*) override { log->push_back(name); }
    std::string name;
    std::vector<std::string>* log;
};

class ViewportServiceTest : public testing::Test {
protected:
    ViewportServiceTest() { device = display.Start(); }
    // The services go while the display is still running. Each test creates just one of the two,
    // so Destroy also meets an empty slot.
    ~ViewportServiceTest() override {
        ServiceTable::Destroy(ServiceId::ViewportService);
        ServiceTable::Destroy(ServiceId::DirectorViewport);
        display.Stop();
    }
    // Clears the list first, so the result holds the draws of this one frame.
    std::vector<std::string> Frame(ViewportService* service) {
        drawn.clear();
        service->OnFrame(service->View());
        return drawn;
    }

    viewkit::SessionNeighbours n;
    render_kit::HeadlessDisplay display;
    DisplayDevice* device = nullptr;
    std::vector<std::string> drawn;
    NamedDrawer messages{"messages", &drawn};
    NamedDrawer subtitles{"subtitles", &drawn};
};

TEST_F(ViewportServiceTest, AFreshServiceDrawsNothingAndListensToItsWholeScreenView) {
    auto* service = CreateService<ViewportService>(ServiceId::ViewportService);
    ASSERT_NE(service, nullptr);
    ASSERT_NE(service->View(), nullptr);
    EXPECT_EQ(service->View()->GetFrameListener(), service);
    EXPECT_TRUE(service->Suspended(0));
    EXPECT_TRUE(service->Suspended(1));
    EXPECT_TRUE(Frame(service).empty());
}

// The lowest bit of the index picks the slot: 0 and 2 are slot 0, while 1, 3 and 5 are slot 1. The
// steps share one service, so each expected frame depends on the steps before it.
TEST_F(ViewportServiceTest, SlotsFollowInstallEnableAndTheLowestIndexBit) {
    struct Step {
        const char* op;  // "set" drawer index, "clear" index, "on"/"off" index
        NamedDrawer* drawer;
        int index;
        std::vector<std::string> frame;
    };
    auto* service = CreateService<ViewportService>(ServiceId::ViewportService);
    const Step steps[] = {
        {"on", nullptr, 0, {}},                            // nothing installed: still nothing
        {"set", &messages, 0, {"messages"}},               // shown at once
        {"off", nullptr, 0, {}},                           // suspended, still installed
        {"set", &messages, 2, {"messages"}},               // index 2 is slot 0; installing shows
        {"set", &subtitles, 3, {"messages", "subtitles"}}, // index 3 is slot 1; slot 0 first
        {"off", nullptr, 1, {"messages"}},
        {"on", nullptr, 5, {"messages", "subtitles"}},
        {"clear", nullptr, 0, {"subtitles"}},
    };
    for (const Step& s : steps) {
        const std::string op = s.op;
        if (op == "set") {
            // A null first argument means that the replaced drawer is not wanted back.
            service->SetOverlay(nullptr, s.drawer, s.index);
        } else if (op == "clear") {
            service->SetOverlay(nullptr, nullptr, s.index);
        } else {
            // The result is the slot's suspended state after the call, the reverse of the
            // argument: 0 after "on", 1 after "off".
            EXPECT_EQ(service->EnableOverlay(op == "on" ? 1 : 0, s.index), op == "on" ? 0 : 1);
        }
        EXPECT_EQ(Frame(service), s.frame) << s.op << " " << s.index;
    }
}

TEST_F(ViewportServiceTest, SetOverlayHandsBackTheDrawerItReplaced) {
    auto* service = CreateService<ViewportService>(ServiceId::ViewportService);
    // Starts non-null so that the null expected below must have been written by the call, the slot
    // being empty at first.
    OverlayDrawer* previous = &subtitles;
    EXPECT_EQ(service->SetOverlay(&previous, &messages, 0), &previous);
    EXPECT_EQ(previous, nullptr);
    // Index 2 is slot 0 again, so the drawer installed through index 0 comes back.
    service->SetOverlay(&previous, &subtitles, 2);
    EXPECT_EQ(previous, &messages);
    service->SetOverlay(&previous, nullptr, 0);
    EXPECT_EQ(previous, &subtitles);
}

// The value must match "true" in case and length, so "TRUE" and "true " with a blank both resume
// the view, while the message name matches in either case.
TEST_F(ViewportServiceTest, DirectorViewIsSuspendedOnlyByExactlyTrue) {
    auto* director = CreateService<DirectorViewport>(ServiceId::DirectorViewport);
    ASSERT_NE(director, nullptr);
    director->Start();
    ASSERT_NE(director->View(), nullptr);
    MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus);
    struct Case {
        const char* text;
        bool drawn;
    };
    for (const Case& c : {Case{"suspendviewports true", false}, Case{"suspendviewports TRUE", true},
                          Case{"suspendviewports true", false}, Case{"suspendviewports true ", true},
                          Case{"SuspendViewports true", false}, Case{"suspendviewports false", true},
                          Case{"suspendviewports", true}}) {
        bus->Post(c.text);
        // A suspended view has no frame listener, so the listener pointer tells whether the
        // director would draw.
        EXPECT_EQ(director->View()->GetFrameListener() != nullptr, c.drawn) << "'" << c.text << "'";
    }
}

TEST_F(ViewportServiceTest, DirectorDrawsOverlayTasksWhilePausedOnlyInACutScene) {
    auto* director = CreateService<DirectorViewport>(ServiceId::DirectorViewport);
    director->Start();
    MessageBus* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus);
    struct Case {
        float speed;
        const char* message;  // posted before the frame, or null
        int overlayTasks;
    };
    // The cut-scene state carries over between cases: it lasts from "igcs_enter" through the 0.5
    // case until "igcs_leave", after which a speed of 0 stops the overlay tasks again.
    for (const Case& c : {Case{1.0f, nullptr, 1}, Case{0.0f, nullptr, 0}, Case{0.0f, "igcs_enter", 1},
                          Case{0.5f, nullptr, 1}, Case{0.0f, "igcs_leave", 0}}) {
        n.timeScale.scaleB = c.speed;
        if (c.message) bus->Post(c.message);
        // Cleared after the post, so that only what the frame itself draws is counted.
        n.log.Clear();
        director->OnFrame(director->View());
        EXPECT_EQ(n.log.Count("OverlayTaskList.draw"), c.overlayTasks) << c.speed << " " << (c.message ? c.message : "");
        EXPECT_EQ(n.log.Count("MissionDisplayList.draw"), 0);
    }
}

class CountingListener : public CameraAudioListener {
public:
    void SetListener(const Mat44& m, const Vec4&) override {
        // Row 3 holds the translation, which is the eye's position in the world.
        eye = m.Row(3);
        ++calls;
    }
    void ForceListenerUpdate() override {}
    Vec4 eye;
    int calls = 0;
};

TEST_F(ViewportServiceTest, DirectorListenerFollowsTheSessionsViewCamera) {
    auto* director = CreateService<DirectorViewport>(ServiceId::DirectorViewport);
    director->Start();
    CountingListener listener;
    SetCameraAudioListener(&listener);
    director->UpdateListener();
    EXPECT_EQ(listener.calls, 0) << "no session, no camera";
    auto* session = CreateService<WorldSession>(ServiceId::WorldSession);
    session->Start();
    Mat44 m = Mat44::Identity();
    m.SetRow(3, Vec4(7, 8, 9, 1));
    session->SetCameraLevel(0, new viewkit::LoggedCamera("cut", &n.log, m));
    director->UpdateListener();
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(viewkit::Parts(listener.eye), (std::vector<float>{7, 8, 9, 1}));
    // The listener is a local of this test, so the global pointer must be reset before it goes out
    // of scope.
    SetCameraAudioListener(nullptr);
    // The fixture destroys only the two viewport services, so the session made here has to be
    // removed here.
    ServiceTable::Destroy(ServiceId::WorldSession);
}

}  // namespace
