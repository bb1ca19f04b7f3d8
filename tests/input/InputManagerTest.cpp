/*
 * Checks an input manager from the outside: scripted headless keyboard, mouse and controller
 * events go in, and key state, axis values, cursor position, pointer events and device records
 * come out. Time moves only when a test advances the headless clock, so Sample reads the devices,
 * while PollOnly shows what a poll between two samples does. The fixture puts the message bus,
 * pointer dispatcher and window handle in their service slots before the manager, whose Init opens
 * the devices for the main window. Bus messages then stand in for the window and the framework.
 * Device failures are scripted before the call that should meet them.
 */
#include "InputKit.h"
#include "PointerKit.h"

#include <string>
#include <vector>

namespace {
using InputManagerTest = InputFixture;
}  // namespace

// The held inputs belong to player 0 alone, so the rows for player 1 repeat pressed codes and
// expect false. The controller button and the hat between them account for 0x1000 and 0x1004.
TEST_F(InputManagerTest, IsDownAndWasDownOverTheCodeTable) {
    AttachPad();
    Start();
    hl::PushKeyEvent(0x1E, true);
    hl::PushKeyEvent(0x1F, true);
    hl::PushMouseButton(1, true);
    hl::SetControllerButton(0, 0, true);
    hl::SetControllerPov(0, 0, 0);
    Sample();
    // Pushed after the first sample, so 0x1F was down in one sample and is up in the next: IsDown
    // is false while WasDown is true. 0x1E is held through both and answers true twice.
    hl::PushKeyEvent(0x1F, false);  // released in the second sample
    Sample();

    struct Case {
        int player;
        uint32_t code;
        bool down, wasDown;
    } cases[] = {
        {0, 0x1E, true, true},     {0, 0x011E, true, true},   // low byte of a keyboard code
        {0, 0x1F, false, true},    {0, 0x20, false, false},   {0, 0x1004, true, true},
        {0, 0x1000, true, true},   {0, 0x1001, false, false}, {0, 0x1030, false, false},
        {0, 0x2001, true, true},   {0, 0x2000, false, false}, {0, 0x2009, false, false},
        {0, kUnboundCode, false, false}, {0, 0x3000, false, false}, {0, 0x8000, false, false},
        {1, 0x1E, false, false},   {1, 0x1004, false, false}, {1, 0x2001, false, false},
    };
    // GetButtonValue follows the current state and not the previous one, so 0x1F gives 0.0
    // although WasDown is still true.
    for (const Case& c : cases) {
        EXPECT_EQ(manager->IsDown(c.player, c.code), c.down) << std::hex << c.code << " player " << c.player;
        EXPECT_EQ(manager->WasDown(c.player, c.code), c.wasDown) << std::hex << c.code;
        EXPECT_EQ(manager->GetButtonValue(c.player, c.code), c.down ? 1.0f : 0.0f) << std::hex << c.code;
    }

    // Shutdown comes while inputs are still held. The second loop asks the same codes, so a state
    // left over from the last sample would show up as a true answer.
    manager->Shutdown();
    for (const Case& c : cases) {
        EXPECT_FALSE(manager->IsDown(c.player, c.code)) << "disabled " << std::hex << c.code;
        EXPECT_FALSE(manager->WasDown(c.player, c.code)) << "disabled " << std::hex << c.code;
    }
    EXPECT_FALSE(manager->Poll());
}

// Events of one key within one sample, and what the key reads in that sample, in a poll between
// samples and in the next two samples: a tap shorter than a sample is a press, then a release.
TEST_F(InputManagerTest, AKeyTappedWithinOneSampleIsDownThenUpInTheNext) {
    struct State {
        bool down, wasDown;
    };
    // The four states are IsDown and WasDown after each step. For a tap, the first sample reads
    // down, the poll in between moves that to previous, the second sample delivers the release,
    // and the third reads idle. A release and a press of a held key cancel out, so that row never
    // shows the key up.
    struct Case {
        const char* name;
        bool heldBefore;
        std::vector<bool> events;
        State first, between, second, third;
    } cases[] = {
        {"down and up", false, {true, false}, {true, false}, {true, true}, {false, true}, {false, false}},
        {"down, up, down", false, {true, false, true}, {true, false}, {true, true}, {true, true}, {true, true}},
        {"down, up, down, up", false, {true, false, true, false}, {true, false}, {true, true}, {false, true}, {false, false}},
        {"up and down of a held key", true, {false, true}, {true, true}, {true, true}, {true, true}, {true, true}},
        {"up of a held key", true, {false}, {false, true}, {false, false}, {false, false}, {false, false}},
        {"down alone", false, {true}, {true, false}, {true, true}, {true, true}, {true, true}},
    };
    const uint32_t key = 0x01;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from reset devices and a fresh Init, paired with the Shutdown at the end
        // of the loop, so keys held in one row do not leak into the next.
        hl::ResetInput();
        ASSERT_TRUE(manager->Init());
        Sample();
        if (c.heldBefore) hl::PushKeyEvent(key, true);
        // Two samples are needed for a held key: the first makes it down, the second makes it
        // previously down as well, which the rows with heldBefore expect as their starting point.
        Sample();
        Sample();
        for (bool down : c.events) hl::PushKeyEvent(key, down);
        const auto expect = [&](const State& state, const char* when) {
            EXPECT_EQ(manager->IsDown(0, key), state.down) << when;
            EXPECT_EQ(manager->WasDown(0, key), state.wasDown) << when;
        };
        Sample();
        expect(c.first, "in the sample of the events");
        // The clock stands still here, so no event is read. Only the previous state catches up
        // with the current one, which is why "up of a held key" goes from false, true to false,
        // false.
        PollOnly();
        expect(c.between, "in a poll between samples");
        Sample();
        expect(c.second, "in the next sample");
        Sample();
        expect(c.third, "in the sample after");
        manager->Shutdown();
    }
}

TEST_F(InputManagerTest, DevicesAreSampledAtMostEverySevenMilliseconds) {
    Start();
    // Both events are queued before the clock moves. They have to survive the poll that comes too
    // early and be read by the next one.
    hl::PushKeyEvent(0x39, true);
    hl::PushMouseMove(10, 4);
    hl::AdvanceClockMs(7);
    manager->Poll();  // 7 ms is not more than 7: nothing read
    EXPECT_FALSE(manager->IsDown(0, 0x39));
    EXPECT_EQ(manager->CursorX(), 0);

    // One more millisecond makes 8 since the last sample, which is over the limit. The early poll
    // must not have restarted the interval, or this one would read nothing either.
    hl::AdvanceClockMs(1);
    manager->Poll();
    EXPECT_TRUE(manager->IsDown(0, 0x39));
    EXPECT_FALSE(manager->WasDown(0, 0x39));
    EXPECT_EQ(manager->CursorX(), 17);  // 10 x 1.75 truncated
    EXPECT_EQ(manager->CursorY(), 7);

    // Between samples: keys move to previous (no longer newly pressed), the movement repeats.
    PollOnly();
    EXPECT_TRUE(manager->IsDown(0, 0x39));
    EXPECT_TRUE(manager->WasDown(0, 0x39));
    uint32_t code = 0;
    // A control counts as pressed only while it is down and was not down before. The key became
    // previously down in the poll above, so it is no longer reported.
    EXPECT_FALSE(manager->DetectPressedControl(0, &code));
    // The cursor goes on moving between samples by the last sampled movement: 17 and another 17
    // make 34, and 7 and another 7 make 14.
    EXPECT_EQ(manager->CursorX(), 34);
    EXPECT_EQ(manager->CursorY(), 14);
    // The axis channels carry the raw mouse counts, 10 and 4, without the factor 1.75 that the
    // cursor gets. Player 1 reads 0 because the mouse belongs to player 0.
    EXPECT_EQ(manager->GetAxisValue(0, kMouseXChannel), 10.0f);
    EXPECT_EQ(manager->GetAxisValue(0, kMouseYChannel), 4.0f);
    EXPECT_EQ(manager->GetAxisValue(1, kMouseXChannel), 0.0f);

    Sample();  // a sample with no events clears the movement
    EXPECT_EQ(manager->GetAxisValue(0, kMouseXChannel), 0.0f);
    EXPECT_EQ(manager->CursorX(), 34);
}

// The wheel comes in 120 per notch; channel 10 is the sample's total with its sign.
TEST_F(InputManagerTest, MouseWheelReachesChannelTenWithItsSign) {
    Start();
    struct Step {
        std::vector<int> deltas;
        float channel;
    } steps[] = {
        {{120}, 120.0f},
        {{-120, -240}, -360.0f},
        {{240, -120}, 120.0f},
        {{}, 0.0f},
    };
    // Several wheel events in one sample add up: -120 and -240 give -360, while 240 and -120 leave
    // 120. The last step pushes nothing and expects 0, so a total must not carry over into the
    // next sample. X and Y stay 0 throughout, as the wheel has a channel of its own.
    for (const Step& step : steps) {
        for (int delta : step.deltas) hl::PushMouseWheel(delta);
        Sample();
        EXPECT_EQ(manager->GetAxisValue(0, kMouseWheelChannel), step.channel);
        EXPECT_EQ(manager->GetAxisValue(0, kMouseXChannel), 0.0f);
        EXPECT_EQ(manager->GetAxisValue(0, kMouseYChannel), 0.0f);
    }
    hl::PushMouseWheel(-120);
    Sample();
    PollOnly();  // between samples the last movement is reported again
    EXPECT_EQ(manager->GetAxisValue(0, kMouseWheelChannel), -120.0f);
}

TEST_F(InputManagerTest, CursorClampsToTheWindowAndFollowsWindowSizeMessages) {
    RecordingTarget target;
    std::vector<PointerCall> events;
    LoggingListener listener(0, &events);
    FixedView screen({0, 0, 640, 480, 640.0f, 480.0f});
    dispatcher->SetTarget(&target);
    dispatcher->AddView(&screen);
    dispatcher->AddListener(&listener);
    Start();
    EXPECT_EQ(manager->ClientWidth(), 640);

    // The cursor starts at 0, 0, so a movement to the upper left is clamped back to where it was.
    // Pointer moves are sent for a changed position, not for raw mouse movement.
    hl::PushMouseMove(-50, -50);
    Sample();
    EXPECT_EQ(manager->CursorX(), 0);
    EXPECT_EQ(manager->CursorY(), 0);
    EXPECT_TRUE(events.empty());  // the cursor did not move

    // 1000 counts scale to 1750, far beyond the window, and the cursor stops at the last pixel,
    // size minus one. The listener gets the position divided by the client size, here 639 / 640,
    // which stays below 1.
    hl::PushMouseMove(1000, 1000);
    Sample();
    EXPECT_EQ(manager->CursorX(), 639);
    EXPECT_EQ(manager->CursorY(), 479);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kPointerMove);
    EXPECT_FLOAT_EQ(events[0].x, 639.0f / 640.0f);

    // A new size changes the limits but does not move the cursor. The next large movement then
    // reaches 799, 599 instead of the old corner.
    bus->Post("window_size 800 600");
    Sample();  // the movement of the last sample is gone, so the cursor stays
    hl::PushMouseMove(1000, 1000);
    Sample();
    EXPECT_EQ(manager->CursorX(), 799);
    EXPECT_EQ(manager->CursorY(), 599);

    // A size is taken only from the exact command with two positive numbers. A missing number,
    // words, zeros, a negative width and a longer command name must each leave 800 x 600 in place.
    for (const char* bad : {"window_size 1024", "window_size abc def", "window_size", "window_size 0 0",
                            "window_size -5 300", "window_sizes 300 300"}) {
        bus->Post(bad);
        EXPECT_EQ(manager->ClientWidth(), 800) << bad;
        EXPECT_EQ(manager->ClientHeight(), 600) << bad;
    }

    // Mouse buttons 0, 1 and 2 turn into left, right and middle events at the cursor.
    events.clear();
    // All three presses fall into one sample and come out in button order. Button 1 is never
    // released, so the expected list has no right-up event. It has no move event either, because
    // these samples contain no mouse movement.
    hl::PushMouseButton(0, true);
    hl::PushMouseButton(1, true);
    hl::PushMouseButton(2, true);
    Sample();
    hl::PushMouseButton(0, false);
    hl::PushMouseButton(2, false);
    Sample();
    std::vector<int> kinds;
    for (const auto& e : events) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<int>{kPointerLeftDown, kPointerRightDown, kPointerMiddleDown, kPointerLeftUp,
                                       kPointerMiddleUp}));
}

// Pointer positions are divided by the client size, so a size of zero needs its own path. The
// cursor has no valid pixel and stays at 0, 0.
TEST_F(InputManagerTest, AZeroClientSizePinsTheCursorWithoutDividingByIt) {
    hl::SetClientSize(kWindow, 0, 0);
    Start();
    hl::PushMouseMove(40, 40);
    Sample();
    EXPECT_EQ(manager->CursorX(), 0);
    EXPECT_EQ(manager->CursorY(), 0);
    // The manager recovers as soon as a real size arrives: 400 counts scale to 700, which is
    // clamped to 319 and 199.
    bus->Post("window_size 320 200");
    hl::PushMouseMove(400, 400);
    Sample();
    EXPECT_EQ(manager->CursorX(), 319);
    EXPECT_EQ(manager->CursorY(), 199);
}

TEST_F(InputManagerTest, DetectPressedControlPrefersKeyboardThenControllerThenMouse) {
    AttachPad();
    Start();
    // One new press on each device in the same sample, so the answer shows the order of preference
    // and not the order of time.
    hl::PushKeyEvent(0x2C, true);
    hl::PushMouseButton(0, true);
    hl::SetControllerButton(0, 2, true);
    Sample();
    uint32_t code = 0;
    EXPECT_TRUE(manager->DetectPressedControl(0, &code));
    EXPECT_EQ(code, 0x2Cu);

    // Everything must be let go first, because a held control is not a new press. With nothing
    // pressed the call also overwrites the code with kUnboundCode, so the caller never keeps the
    // code of an earlier call.
    hl::PushKeyEvent(0x2C, false);
    hl::PushMouseButton(0, false);
    hl::SetControllerButton(0, 2, false);
    Sample();
    EXPECT_FALSE(manager->DetectPressedControl(0, &code));
    EXPECT_EQ(code, kUnboundCode);

    hl::PushMouseButton(1, true);
    hl::SetControllerPov(0, 1, 27000);  // hat 2 left
    Sample();
    EXPECT_TRUE(manager->DetectPressedControl(1, &code));  // the player index is not tested
    EXPECT_EQ(code, 0x1026u);

    // The mouse button was already down in the last sample. It has to go up for one sample and
    // down again to count as a new press, this time with no controller input ahead of it.
    hl::SetControllerPov(0, 1, platform::kPovCentred);
    hl::PushMouseButton(1, false);
    Sample();
    hl::PushMouseButton(1, true);
    Sample();
    EXPECT_TRUE(manager->DetectPressedControl(0, &code));
    EXPECT_EQ(code, 0x2001u);
}

TEST_F(InputManagerTest, DetectMovedAxisReportsTheFirstAxisCrossingHalfway) {
    AttachPad();
    Start();
    int channel = -1;
    bool positive = true;
    // Without a movement the channel is still written, as kNoAxisChannel, so the initial -1 is not
    // what the caller gets back.
    EXPECT_FALSE(manager->DetectMovedAxis(0, &channel, &positive));
    EXPECT_EQ(channel, kNoAxisChannel);

    // Axes 0 and 2 both cross halfway in one sample. The lower channel is reported even though
    // axis 2 moved further, and its sign comes back through the third argument.
    hl::SetControllerAxis(0, 0, -0.9f);
    hl::SetControllerAxis(0, 2, 1.0f);
    hl::PushMouseMove(500, 0);  // mouse channels are never reported
    Sample();
    EXPECT_TRUE(manager->DetectMovedAxis(0, &channel, &positive));
    EXPECT_EQ(channel, 0);
    EXPECT_FALSE(positive);
    // Unlike DetectPressedControl, this call does respect the player index: the pad belongs to
    // player 0, and player 1 sees no movement.
    EXPECT_FALSE(manager->DetectMovedAxis(1, &channel, &positive));
    EXPECT_EQ(channel, kNoAxisChannel);

    Sample();  // held: no longer a new movement
    EXPECT_FALSE(manager->DetectMovedAxis(0, &channel, &positive));
}

TEST_F(InputManagerTest, KeyNamesStayInsideTheirBuffer) {
    Start();
    char16_t text[16];
    ASSERT_TRUE(manager->GetKeyName(0x1C, text, 16));
    EXPECT_EQ(std::u16string(text), u"Enter");

    char16_t small[4] = {u'x', u'x', u'x', u'x'};
    // A size of 3 leaves room for two characters and the terminator. The fourth element lies
    // outside the stated size and must keep its marker.
    ASSERT_TRUE(manager->GetKeyName(0x1C, small, 3));
    EXPECT_EQ(std::u16string(small), u"En");
    EXPECT_EQ(small[3], u'x');

    text[0] = u'x';
    // A code outside the keyboard range has no key name. The call fails but still empties the
    // text, so the caller can display the buffer without looking at the result.
    EXPECT_FALSE(manager->GetKeyName(0x1005, text, 16));
    EXPECT_EQ(text[0], 0);
    text[0] = u'x';
    EXPECT_FALSE(manager->GetKeyName(0x00, text, 16));  // no name for that scan code
    EXPECT_EQ(text[0], 0);
    text[0] = u'x';
    // With a size of 0 there is no room even for the terminator, so this failure must leave the
    // buffer untouched.
    EXPECT_FALSE(manager->GetKeyName(0x1C, text, 0));
    EXPECT_EQ(text[0], u'x');

    hl::SetKeyName(0x10, u"A rather long key name for a key");
    // A name longer than the buffer is cut and not refused: 15 characters plus the terminator fill
    // the 16 elements.
    ASSERT_TRUE(manager->GetKeyName(0x10, text, 16));
    EXPECT_EQ(std::u16string(text).size(), 15u);
}

TEST_F(InputManagerTest, DevicesAreOpenedForTheWindowOfTheWindowHandle) {
    // Another main window than the fixture's: the manager asks the service, not the fixture.
    constexpr platform::WindowId kOther = 9;
    hl::SetClientSize(kOther, 320, 200);
    // The window handle has to be changed before Start, because Init passes the window on to each
    // device and reads the client size from it.
    ServiceTable::Get<WindowHandle>(ServiceId::WindowHandle)->Init(nullptr, kOther, platform::ProcessInstance());
    AttachPad();
    Start();
    EXPECT_EQ(hl::InputSystemInstance(), platform::ProcessInstance());
    EXPECT_EQ(hl::KeyboardRecord()->cooperativeWindow, kOther);
    EXPECT_EQ(hl::MouseRecord()->cooperativeWindow, kOther);
    EXPECT_EQ(hl::ControllerRecord(0)->cooperativeWindow, kOther);
    EXPECT_EQ(manager->ClientWidth(), 320);
    EXPECT_EQ(manager->ClientHeight(), 200);
    manager->Shutdown();

    // Without the service the devices still open, for no window and without a client size.
    ServiceTable::Destroy(ServiceId::WindowHandle);
    // Clears the device records, so the window found below comes from the second manager and not
    // from the first.
    hl::ResetInput();
    InputManager alone;
    ASSERT_TRUE(alone.Init());
    EXPECT_EQ(hl::KeyboardRecord()->cooperativeWindow, platform::kNoWindow);
    EXPECT_EQ(alone.ClientWidth(), 0);
    alone.Shutdown();
}

// Without an input system nothing else may be set up: no device and no bus listener stays behind,
// and later calls, including Shutdown, answer false instead of reaching for devices.
TEST_F(InputManagerTest, FailedInputSystemLeavesTheManagerDisabled) {
    hl::FailInput(hl::InputCall::CreateSystem);
    EXPECT_FALSE(manager->Init());
    EXPECT_FALSE(manager->IsEnabled());
    EXPECT_FALSE(manager->Poll());
    EXPECT_EQ(hl::LiveDeviceCount(), 0);
    EXPECT_EQ(bus->ListenerCount(), 0);
    EXPECT_FALSE(manager->Shutdown());
    ControllerStatus status{};
    EXPECT_FALSE(manager->GetControllerStatus(0, &status));
    EXPECT_FALSE(manager->PlayRumble(0, 0, nullptr));
}

TEST_F(InputManagerTest, KeyboardSetUpFailuresReleaseTheDeviceOnce) {
    // Each of the three calls fails in turn, for the keyboard only. Init still succeeds, since a
    // missing keyboard must not cost the player the mouse.
    for (hl::InputCall call :
         {hl::InputCall::SetDataFormat, hl::InputCall::SetCooperativeLevel, hl::InputCall::SetBufferSize}) {
        hl::ResetInput();
        hl::FailInput(call, hl::kKeyboardDevice);
        ASSERT_TRUE(manager->Init());
        const hl::DeviceRecord* keyboard = hl::KeyboardRecord();
        ASSERT_NE(keyboard, nullptr);
        // The failed set-up releases the device itself and marks it as not created. The count is
        // checked again after Shutdown, where a second release would make it 2.
        EXPECT_EQ(keyboard->releaseCount, 1);
        EXPECT_FALSE(manager->KeyboardDevice().IsCreated());
        hl::PushKeyEvent(0x1E, true);
        hl::PushMouseButton(0, true);
        Sample();
        EXPECT_FALSE(manager->IsDown(0, 0x1E));
        EXPECT_TRUE(manager->IsDown(0, 0x2000));  // the mouse still works
        // Pause and unpause go through the devices too, so they must skip a keyboard that was
        // already released. So must the key name lookup.
        bus->Post("framework_pause");
        bus->Post("framework_unpause");
        char16_t name[8];
        EXPECT_FALSE(manager->GetKeyName(0x1E, name, 8));
        manager->Shutdown();
        EXPECT_EQ(keyboard->releaseCount, 1);
        EXPECT_EQ(hl::LiveDeviceCount(), 0);
    }
}

TEST_F(InputManagerTest, MouseSetUpFailuresReleaseTheDeviceOnce) {
    for (hl::InputCall call : {hl::InputCall::SetCooperativeLevel, hl::InputCall::SetBufferSize}) {
        hl::ResetInput();
        hl::FailInput(call, hl::kMouseDevice);
        ASSERT_TRUE(manager->Init());
        EXPECT_FALSE(manager->MouseDevice().IsCreated());
        EXPECT_EQ(hl::MouseRecord()->releaseCount, 1);
        // Unpause normally acquires the mouse. An acquire count of 0 shows that the released
        // device was not touched.
        bus->Post("framework_unpause");
        EXPECT_EQ(hl::MouseRecord()->acquireCount, 0);
        manager->Shutdown();
        EXPECT_EQ(hl::MouseRecord()->releaseCount, 1);
    }
}

TEST_F(InputManagerTest, KeyboardIsSetUpAndCapsLockSwitchedOff) {
    // Caps Lock has to be on before Init, otherwise there would be nothing to switch off and no
    // key events to count.
    hl::SetCapsLock(true);
    ASSERT_TRUE(manager->Init());
    const hl::DeviceRecord* keyboard = hl::KeyboardRecord();
    EXPECT_EQ(keyboard->cooperativeFlags, 0x15u);  // exclusive, foreground, no Windows key
    EXPECT_EQ(keyboard->bufferSize, 20);
    EXPECT_TRUE(keyboard->acquired);
    EXPECT_FALSE(platform::IsCapsLockOn());
    EXPECT_FALSE(manager->IsCapsLockOn());
    EXPECT_EQ(hl::CapsLockEventCount(), 2);
    // The mouse has the same flags as the keyboard except the Windows key bit: 0x15 without 0x10
    // is 0x5.
    EXPECT_EQ(hl::MouseRecord()->cooperativeFlags, 0x5u);
    EXPECT_EQ(hl::MouseRecord()->bufferSize, 32);
    EXPECT_EQ(bus->ListenerCount(), 1);
}

TEST_F(InputManagerTest, AFailedReadClearsTheKeysAndReacquires) {
    Start();
    hl::PushKeyEvent(0x1E, true);
    hl::PushMouseButton(0, true);
    Sample();
    ASSERT_TRUE(manager->IsDown(0, 0x1E));
    // Starting up has already acquired the keyboard, so the check below compares with this count
    // and not with a fixed number.
    int acquires = hl::KeyboardRecord()->acquireCount;
    // Only one read fails on each device, so the sample after the failure works again.
    hl::FailInput(hl::InputCall::ReadEvents, hl::kKeyboardDevice, 1, platform::InputResult::InputLost);
    hl::FailInput(hl::InputCall::ReadEvents, hl::kMouseDevice, 1, platform::InputResult::InputLost);
    Sample();
    EXPECT_FALSE(manager->IsDown(0, 0x1E));
    // The failed read empties the current keys, but the previous ones still move along. The game
    // therefore sees an ordinary release and no key stays stuck down.
    EXPECT_TRUE(manager->WasDown(0, 0x1E));
    EXPECT_FALSE(manager->IsDown(0, 0x2000));
    EXPECT_EQ(hl::KeyboardRecord()->acquireCount, acquires + 1);
    hl::PushKeyEvent(0x1E, true);
    Sample();
    EXPECT_TRUE(manager->IsDown(0, 0x1E));
}

TEST_F(InputManagerTest, PauseUnacquiresTheDevicesAndUnpauseAcquiresThem) {
    AttachPad();
    AttachPad();
    Start();
    // Selecting does not acquire the controller by itself. The samples that follow do, and the
    // assertion makes sure of it before the pause is tested.
    manager->SelectController(1);
    Sample();
    Sample();
    ASSERT_TRUE(hl::ControllerRecord(1)->acquired);
    bus->Post("framework_pause");
    EXPECT_FALSE(hl::KeyboardRecord()->acquired);
    EXPECT_FALSE(hl::MouseRecord()->acquired);
    EXPECT_FALSE(hl::ControllerRecord(1)->acquired);
    // Pause acts on the selected controller only, so pad 0 has never been unacquired.
    EXPECT_EQ(hl::ControllerRecord(0)->unacquireCount, 0);
    bus->Post("framework_unpause");
    EXPECT_TRUE(hl::KeyboardRecord()->acquired);
    EXPECT_TRUE(hl::MouseRecord()->acquired);
    EXPECT_TRUE(hl::ControllerRecord(1)->acquired);
    bus->Post("framework_pauses");  // only the exact command counts
    EXPECT_TRUE(hl::KeyboardRecord()->acquired);
}

TEST_F(InputManagerTest, ShutdownReleasesEverythingOnce) {
    // The pad has one actuator axis, so force feedback is set up and Shutdown has an effect to
    // unload.
    AttachPad(1);
    Start();
    EXPECT_TRUE(manager->Shutdown());
    EXPECT_EQ(hl::LiveDeviceCount(), 0);
    EXPECT_FALSE(hl::InputSystemLive());
    EXPECT_EQ(hl::ControllerRecord(0)->effectUnloadCount, 1);
    EXPECT_EQ(bus->ListenerCount(), 0);
    // A second Shutdown reports that there was nothing to do, and the release counts below must
    // still be 1.
    EXPECT_FALSE(manager->Shutdown());
    EXPECT_EQ(hl::ControllerRecord(0)->releaseCount, 1);
    EXPECT_EQ(hl::KeyboardRecord()->releaseCount, 1);
}

TEST_F(InputManagerTest, ControllerListAndStatus) {
    AttachPad(0, "First pad");
    AttachPad(0, "Second pad");
    Start();
    EXPECT_EQ(manager->ControllerCount(), 2);
    EXPECT_EQ(std::u16string(manager->GetControllerName(1)), u"Second pad");
    EXPECT_EQ(std::u16string(manager->GetControllerName(8)), u"-");
    EXPECT_EQ(std::u16string(manager->GetControllerName(-1)), u"-");
    // Selection is limited by the eight slots, 0 to 7, and not by the two pads attached. A refused
    // index leaves the earlier selection in place.
    EXPECT_TRUE(manager->SelectController(7));
    EXPECT_FALSE(manager->SelectController(8));
    EXPECT_EQ(manager->Joysticks().SelectedIndex(), 7);
    ControllerStatus status{};
    // A marker in the reserved bytes shows that the call clears the whole structure and not just
    // the fields it fills.
    status.reserved[3] = 9;
    EXPECT_TRUE(manager->GetControllerStatus(0, &status));
    EXPECT_EQ(status.kind, 0);
    EXPECT_EQ(status.connected, 1);
    EXPECT_EQ(status.reserved[3], 0);
    // Index 1 has no status although a second pad is attached and listed by name, so a listed pad
    // is not enough for this call to succeed.
    EXPECT_FALSE(manager->GetControllerStatus(1, &status));
}

// Checks only that the creators are registered under their ids; nothing is created through these
// entries here.
TEST_F(InputManagerTest, RegisteredAsService) {
    EXPECT_NE(ServiceFactory::Entry(static_cast<int>(ServiceId::InputManager)).create, nullptr);
    EXPECT_NE(ServiceFactory::Entry(static_cast<int>(ServiceId::PointerDispatcher)).create, nullptr);
    EXPECT_NE(ObjectFactory::Entry(static_cast<int>(ObjectId::ActionMap)).create, nullptr);
}
