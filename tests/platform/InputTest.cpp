/*
 * Drives the headless input backend through the public platform calls and checks key events,
 * scripted failures, controller axes, recorded forces and the mouse's hold on the pointer. The
 * fixture resets the backend around each test and creates an input system, from which the tests
 * open their devices. Calls in platform::headless play the part of the hardware and of the user,
 * and the results are read back through the platform API or the backend's records. Controllers
 * have to be attached before they are enumerated, and a device has to be acquired before its
 * events are read.
 */
#include <gtest/gtest.h>

#include "platform/Debug.h"
#include "platform/Input.h"
#include "platform/Backend.h"
#include "platform/Window.h"

#include <utility>
#include <vector>

namespace hl = platform::headless;

namespace {
struct HeadlessInput : ::testing::Test {
    // The reset comes before the system is created, so devices and scripted failures left by an
    // earlier test cannot reach this one. A failed assertion here keeps the test body from running
    // with a null system.
    void SetUp() override {
        hl::ResetInput();
        hl::ClearDebugLog();
        system = platform::CreateInputSystem(platform::ProcessInstance());
        ASSERT_NE(system, nullptr);
    }
    void TearDown() override { hl::ResetInput(); }

    // Sets format and buffer size before acquiring, the order in which the tests expect the calls
    // to succeed. The checks are EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value, so a failed step is reported and the device is still returned.
    platform::InputDevice* OpenKeyboard(int bufferSize) {
        platform::InputDevice* kb = platform::CreateKeyboard(system);
        EXPECT_TRUE(platform::SetDataFormat(kb, platform::InputDataFormat::Keyboard));
        EXPECT_TRUE(platform::SetBufferSize(kb, bufferSize));
        EXPECT_EQ(platform::Acquire(kb), platform::InputResult::Ok);
        return kb;
    }
    // Enumerates into the fixture's array, then creates the device at the given index. Returns
    // null when the index is not below the number found, so callers check the result. The callback
    // captures nothing and reaches the fixture through its context pointer.
    platform::InputDevice* OpenController(int index) {
        platform::InputDevice* pad = nullptr;
        auto visit = [](void* ctx, const platform::ControllerInstance& c) {
            auto* s = static_cast<HeadlessInput*>(ctx);
            s->instances[s->instanceCount++] = c;
            return true;
        };
        // Starts the array again at slot 0; otherwise a second call would append to the first list
        // and the indices would shift.
        instanceCount = 0;
        EXPECT_TRUE(platform::EnumerateControllers(system, visit, this));
        if (index < instanceCount) pad = platform::CreateController(system, instances[index]);
        return pad;
    }

    platform::InputSystem* system = nullptr;
    platform::ControllerInstance instances[8] = {};
    int instanceCount = 0;
};
}  // namespace

TEST_F(HeadlessInput, KeyEventsQueueUpToTheBufferSizeAndNeedAcquisition) {
    platform::InputDevice* kb = OpenKeyboard(3);
    // Five presses meet a buffer of three: keys 1, 2 and 3 are kept and 4 and 5 dropped, so the
    // oldest events survive.
    for (uint32_t key = 1; key <= 5; ++key) hl::PushKeyEvent(key, true);
    platform::InputEvent events[10];
    int count = -1;
    ASSERT_EQ(platform::ReadEvents(kb, events, 10, &count), platform::InputResult::Ok);
    ASSERT_EQ(count, 3);  // the two events past the buffer were lost
    EXPECT_EQ(events[0].offset, 1u);
    EXPECT_EQ(events[2].offset, 3u);
    // The offset carries the key number, and a press shows as 0x80 in the data.
    EXPECT_EQ(events[0].data, 0x80u);

    platform::Unacquire(kb);
    EXPECT_EQ(platform::ReadEvents(kb, events, 10, &count), platform::InputResult::NotAcquired);
    EXPECT_EQ(platform::PollDevice(kb), platform::InputResult::NotAcquired);
}

TEST_F(HeadlessInput, ScriptedFailuresHitTheNamedDeviceAndCallOnly) {
    platform::InputDevice* kb = OpenKeyboard(20);
    // The first script names the mouse, so the keyboard read below must still succeed. The second
    // has a count of 2: two polls answer InputLost and the third is Ok again.
    hl::FailInput(hl::InputCall::ReadEvents, hl::kMouseDevice);
    hl::FailInput(hl::InputCall::Poll, hl::kKeyboardDevice, 2, platform::InputResult::InputLost);
    platform::InputEvent events[4];
    int count = 0;
    EXPECT_EQ(platform::ReadEvents(kb, events, 4, &count), platform::InputResult::Ok);
    EXPECT_EQ(platform::PollDevice(kb), platform::InputResult::InputLost);
    EXPECT_EQ(platform::PollDevice(kb), platform::InputResult::InputLost);
    EXPECT_EQ(platform::PollDevice(kb), platform::InputResult::Ok);

    hl::FailInput(hl::InputCall::CreateSystem);
    EXPECT_EQ(platform::CreateInputSystem(platform::ProcessInstance()), nullptr);
}

TEST_F(HeadlessInput, ControllerAxesFollowTheRangeAndDeadZoneSet) {
    hl::ControllerLayout desc;
    desc.productName = "Pad \xE9";  // Latin-1 e acute
    hl::AttachController(desc);
    platform::InputDevice* pad = OpenController(0);
    ASSERT_NE(pad, nullptr);
    for (uint32_t axis = 0; axis < 8; ++axis) EXPECT_TRUE(platform::SetAxisRange(pad, axis, -1000, 1000));
    EXPECT_TRUE(platform::SetDeadZone(pad, 2500));
    ASSERT_EQ(platform::Acquire(pad), platform::InputResult::Ok);

    // The dead zone of 2500 takes up the first quarter of the travel. 0.2 lies inside it and gives
    // 0; beyond it the rest is stretched over the full range, so 0.625 gives (0.625 - 0.25) / 0.75
    // = 0.5, which is 500. A position of 3.0 is clamped to the end of the range.
    struct Case {
        float position;
        int32_t expected;
    } cases[] = {{1.0f, 1000}, {-1.0f, -1000}, {0.2f, 0}, {0.625f, 500}, {-0.625f, -500}, {3.0f, 1000}};
    for (const Case& c : cases) {
        hl::SetControllerAxis(0, 0, c.position);
        platform::ControllerState state{};
        ASSERT_EQ(platform::ReadControllerState(pad, &state), platform::InputResult::Ok);
        EXPECT_EQ(state.x, c.expected) << "position " << c.position;
    }
    char16_t name[64];
    ASSERT_TRUE(platform::GetProductName(pad, name, 64));
    // The single byte 0xE9 has to come back as the one UTF-16 unit U+00E9.
    EXPECT_EQ(std::u16string(name), u"Pad \u00E9");
    // The size counts the terminator: three units leave room for two characters.
    ASSERT_TRUE(platform::GetProductName(pad, name, 3));
    EXPECT_EQ(std::u16string(name), u"Pa");
}

TEST_F(HeadlessInput, DoubleReleaseAndForcesAreRecorded) {
    hl::ControllerLayout desc;
    desc.forceFeedback = true;
    desc.actuatorAxes = 2;
    hl::AttachController(desc);
    platform::InputDevice* pad = OpenController(0);
    platform::ForceEffect* effect = platform::CreateConstantForce(pad, 2);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(platform::SetConstantForce(effect, 7000));
    // A force that fails is not recorded, so the count stays at 1 and the entry still holds 7000.
    hl::FailInput(hl::InputCall::SetForce);
    EXPECT_FALSE(platform::SetConstantForce(effect, 100));
    ASSERT_EQ(hl::ForceCommandCount(), 1);
    EXPECT_EQ(hl::ForceCommandAt(0).magnitude, 7000);
    EXPECT_EQ(hl::ForceCommandAt(0).axisCount, 2);

    platform::ReleaseDevice(pad);
    EXPECT_EQ(hl::LiveDeviceCount(), 0);
    // The second release of the same pointer is deliberate. The backend's record outlives the
    // device, counts both releases and writes the repeat to the debug log.
    platform::ReleaseDevice(pad);
    EXPECT_EQ(hl::ControllerRecord(0)->releaseCount, 2);
    EXPECT_NE(hl::DebugLog().find("released twice"), std::string::npos);
}

TEST_F(HeadlessInput, KeyNamesAndCapsLock) {
    platform::InputDevice* kb = OpenKeyboard(20);
    char16_t name[platform::kKeyNameLength];
    ASSERT_TRUE(platform::GetKeyName(kb, 0x1C, name));
    EXPECT_EQ(std::u16string(name), u"Enter");
    EXPECT_FALSE(platform::GetKeyName(kb, 0x00, name));
    // A scripted name replaces the one the backend gave for that key before.
    hl::SetKeyName(0x1C, u"Return");
    ASSERT_TRUE(platform::GetKeyName(kb, 0x1C, name));
    EXPECT_EQ(std::u16string(name), u"Return");

    // The two calls together toggle the lock once, from on to off, yet both count as events.
    hl::SetCapsLock(true);
    platform::SendCapsLockKey(false);
    platform::SendCapsLockKey(true);
    EXPECT_FALSE(platform::IsCapsLockOn());
    EXPECT_EQ(hl::CapsLockEventCount(), 2);
}

namespace {
// Records the holds the model asks of the device.
struct HoldHost : platform::InputHost {
    // Kept in call order, so a release followed by a hold can be told from the reverse, and a
    // repeated call shows up as an extra entry.
    std::vector<std::pair<platform::WindowId, bool>> calls;
    void HoldMouse(platform::WindowId window, bool held) override { calls.emplace_back(window, held); }
};
}  // namespace

// The mouse holds the system pointer only while it is acquired exclusive and foreground, its
// window has the focus and the game is in play; the host hears of each change once.
TEST_F(HeadlessInput, TheMouseHoldsThePointerInPlayWhileItsWindowHasTheFocus) {
    using platform::kCoopBackground, platform::kCoopExclusive, platform::kCoopForeground, platform::kCoopNonExclusive;
    HoldHost host;
    platform::AttachInputHost(&host);
    hl::ResetWindowLayer();
    const platform::WindowId window = hl::AddForeignWindow(platform::kNoWindow, 0);
    const platform::WindowId other = hl::AddForeignWindow(platform::kNoWindow, 0);
    platform::InputDevice* mouse = nullptr;
    // The mouse as the input manager opens it, then the focus and the game's state.
    const auto open = [&](uint32_t flags, bool acquired, bool focused, bool inPlay) {
        // Each case starts from an empty backend. The host was attached once above and has to stay
        // attached through this reset, since the later checks still expect its calls.
        hl::ResetInput();
        system = platform::CreateInputSystem(platform::ProcessInstance());
        mouse = platform::CreateMouse(system);
        platform::SetCooperativeLevel(mouse, window, flags);
        hl::SetForegroundWindow(focused ? window : other);
        platform::SetMouseInPlay(inPlay);
        if (acquired) platform::Acquire(mouse);
        // Drops the calls made while opening, so the list holds only what the test does next.
        host.calls.clear();
    };
    const uint32_t exclusive = kCoopExclusive | kCoopForeground;
    struct Case {
        const char* what;
        uint32_t flags;
        bool acquired, focused, inPlay, held;
    };
    // The first case meets every condition; each of the others breaks exactly one of them, so a
    // failure names the condition that was ignored.
    for (const Case& c : {Case{"exclusive, foreground, focused, in play", exclusive, true, true, true, true},
                          Case{"not exclusive", kCoopNonExclusive | kCoopForeground, true, true, true, false},
                          Case{"background", kCoopExclusive | kCoopBackground, true, true, true, false},
                          Case{"not acquired", exclusive, false, true, true, false},
                          Case{"another window in front", exclusive, true, false, true, false},
                          Case{"a page up", exclusive, true, true, false, false}}) {
        open(c.flags, c.acquired, c.focused, c.inPlay);
        EXPECT_EQ(hl::MouseHoldWindow(), c.held ? window : platform::kNoWindow) << c.what;
    }
    // Each way the hold ends gives the pointer back once; the way back takes it again.
    struct End {
        const char* what;
        // Plain function pointers that take the device as an argument, because open() replaces the
        // mouse for every entry.
        void (*end)(platform::InputDevice*, platform::WindowId other);
        void (*back)(platform::InputDevice*, platform::WindowId window);
    };
    using platform::InputDevice, platform::WindowId;
    const End ends[] = {
        {"the focus moves", [](InputDevice*, WindowId o) { hl::SetForegroundWindow(o); },
         [](InputDevice*, WindowId w) { hl::SetForegroundWindow(w); }},
        {"a page comes up", [](InputDevice*, WindowId) { platform::SetMouseInPlay(false); },
         [](InputDevice*, WindowId) { platform::SetMouseInPlay(true); }},
        {"the game pauses", [](InputDevice* m, WindowId) { platform::Unacquire(m); },
         [](InputDevice* m, WindowId) { platform::Acquire(m); }},
    };
    for (const End& e : ends) {
        open(exclusive, true, true, true);
        e.end(mouse, other);
        EXPECT_EQ(hl::MouseHoldWindow(), platform::kNoWindow) << e.what;
        e.back(mouse, window);
        EXPECT_EQ(hl::MouseHoldWindow(), window) << e.what;
        // Exactly one release and one hold, in that order.
        const std::vector<std::pair<platform::WindowId, bool>> expected = {{window, false}, {window, true}};
        EXPECT_EQ(host.calls, expected) << e.what;
    }
    // Released with the input manager: given back.
    open(exclusive, true, true, true);
    // The device is still acquired here: releasing it must end the hold without an Unacquire
    // first.
    platform::ReleaseDevice(mouse);
    EXPECT_EQ(hl::MouseHoldWindow(), platform::kNoWindow);
    // The host is a local object, so the input layer must let go of its address before the test
    // returns.
    platform::AttachInputHost(nullptr);
    hl::ResetWindowLayer();
}
