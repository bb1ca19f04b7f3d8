#pragma once
// Shared fixture of the input tests: a message bus, a pointer dispatcher, a main window of
// 640 x 480 in the window handle service, scripted devices, an input manager in its service
// slot, and a control bindings table the tests fill.
#include <gtest/gtest.h>

#include "core/Factory.h"
#include "core/MessageBus.h"
#include "core/WindowHandle.h"
#include "input/ControlBindingQueries.h"
#include "input/ControlCodes.h"
#include "input/InputManager.h"
#include "input/PointerDispatcher.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Input.h"
#include "platform/WindowId.h"

#include <map>

namespace hl = platform::headless;

// One binding half: keyboard code, controller kind (0 button, 1 axis), controller code or
// channel, axis direction.
struct TestHalf {
    uint32_t key = kUnboundCode;
    int kind = 0;
    uint32_t controller = kUnboundCode;
    uint8_t direction = 0;
};

// Control bindings the tests fill; unknown actions answer an unbound row. The shape follows
// the rule of the control bindings service.
class TestBindings : public ControlBindingQueries {
public:
    void Set(int action, TestHalf a, TestHalf b) { rows_[action] = {a, b}; }
    void SetButtons(int action, uint32_t key, uint32_t button) { Set(action, {key, 0, button, 0}, {key, 0, button, 0}); }

    uint32_t GetKeyCode(int action) override { return Row(action).a.key; }
    int GetControllerKind(int action) override { return Row(action).a.kind; }
    uint32_t GetControllerCode(int action) override { return Row(action).a.controller; }
    uint8_t GetAxisDirection(int action) override { return Row(action).a.direction; }
    uint32_t GetSecondKeyCode(int action) override { return Row(action).b.key; }
    uint32_t GetSecondControllerCode(int action) override { return Row(action).b.controller; }
    uint8_t GetSecondAxisDirection(int action) override { return Row(action).b.direction; }
    int GetBindingShape(int action) override {
        const Pair& r = Row(action);
        bool aAxis = r.a.kind == 1, bAxis = r.b.kind == 1;
        if (!aAxis && !bAxis) return 0;
        if (!aAxis) return 1;
        if (!bAxis) return 2;
        if (r.a.controller == r.b.controller && r.a.direction != r.b.direction) return r.a.direction ? 5 : 4;
        return 3;
    }

private:
    struct Pair {
        TestHalf a, b;
    };
    const Pair& Row(int action) const {
        static const Pair kFallback{};
        auto it = rows_.find(action);
        return it == rows_.end() ? kFallback : it->second;
    }
    std::map<int, Pair> rows_;
};

class InputFixture : public ::testing::Test {
protected:
    // The main window the devices are opened for, 640 x 480.
    static constexpr platform::WindowId kWindow = 5;

    void SetUp() override {
        hl::ResetInput();
        hl::ResetWindows();
        hl::SetClientSize(kWindow, 640, 480);
        hl::ClearDebugLog();
        if (WindowHandle* handle = CreateService<WindowHandle>(ServiceId::WindowHandle))
            handle->Init(nullptr, kWindow, platform::ProcessInstance());
        bus = CreateService<MessageBus>(ServiceId::MessageBus);
        dispatcher = CreateService<PointerDispatcher>(ServiceId::PointerDispatcher);
        manager = CreateService<InputManager>(ServiceId::InputManager);
        bindings = new TestBindings();
        ServiceTable::Set(ServiceId::ControlBindings, bindings);
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::ControlBindings);
        ServiceTable::Destroy(ServiceId::InputManager);
        ServiceTable::Destroy(ServiceId::PointerDispatcher);
        ServiceTable::Destroy(ServiceId::MessageBus);
        ServiceTable::Destroy(ServiceId::WindowHandle);
        hl::ResetInput();
        hl::ResetWindows();
    }

    // A controller with force feedback on `actuators` axes (none when 0).
    static int AttachPad(int actuators = 0, const char* name = "Pad") {
        hl::ControllerLayout desc;
        desc.productName = name;
        desc.forceFeedback = actuators > 0;
        desc.actuatorAxes = actuators;
        return hl::AttachController(desc);
    }
    // Inits the manager and takes one sample, so that controllers are acquired.
    void Start() {
        ASSERT_TRUE(manager->Init());
        Sample();
        Sample();
    }
    // A poll more than 7 ms after the last one: reads the devices.
    void Sample() {
        hl::AdvanceClockMs(8);
        manager->Poll();
    }
    // A poll without advancing the clock: no device is read.
    void PollOnly() { manager->Poll(); }

    MessageBus* bus = nullptr;
    PointerDispatcher* dispatcher = nullptr;
    InputManager* manager = nullptr;
    TestBindings* bindings = nullptr;
};
