/*
 * Drives the controller code through a headless driver and checks what the input manager reports
 * for player 0. A test attaches pads, starts the manager, sets device state and calls Sample,
 * after which hats and buttons appear as codes, and axes as scaled values. Other tests make chosen
 * driver calls fail and check that input reads as neutral and devices are released once. The
 * rumble tests run the other way: each sample advances the patterns, and the forces that reach the
 * driver are compared with a list.
 */
#include "InputKit.h"

#include <vector>

namespace {
using JoystickTest = InputFixture;

// Stick position that the headless driver reports as `value` through the dead zone of 2500.
float JoystickPositionFor(float value) {
    // Inverts the dead-zone scaling: 2500 of 10000 is 0.25, and the remaining 0.75 is stretched
    // over the full range. A wanted 0.5 needs the stick at 0.25 + 0.75 x 0.5 = 0.625. Zero maps to
    // the centre, not to the edge of the zone.
    if (value == 0.0f) return 0.0f;
    float magnitude = 0.25f + 0.75f * (value < 0 ? -value : value);
    return value < 0 ? -magnitude : magnitude;
}

std::vector<int32_t> Forces() {
    std::vector<int32_t> out;
    for (int i = 0; i < hl::ForceCommandCount(); ++i) out.push_back(hl::ForceCommandAt(i).magnitude);
    return out;
}
}  // namespace

TEST_F(JoystickTest, HatDirectionsSetOnlyTheirCodeAndDiagonalsNone) {
    AttachPad();
    Start();
    // Each hat has four consecutive codes, for the angles 0, 18000, 27000 and 9000 in that order.
    // Hat 0 starts at 0x1000 and hats 1 to 3 follow from 0x1024, so hat 2 at 18000 is 0x1028 + 1 =
    // 0x1029.
    struct Case {
        int hat;
        uint32_t pov;
        uint32_t code;  // 0: none of the hat's four codes
    } cases[] = {
        {0, 0, 0x1000},     {0, 18000, 0x1001}, {0, 27000, 0x1002}, {0, 9000, 0x1003},
        {0, 4500, 0},       {0, 31500, 0},      {0, platform::kPovCentred, 0},
        {1, 0, 0x1024},     {1, 9000, 0x1027},  {2, 18000, 0x1029}, {3, 27000, 0x102E},
        {3, 13500, 0},
    };
    for (const Case& c : cases) {
        // The driver keeps its state between cases, so a hat turned by the previous case has to be
        // centred first.
        for (int h = 0; h < 4; ++h) hl::SetControllerPov(0, h, platform::kPovCentred);
        hl::SetControllerPov(0, c.hat, c.pov);
        Sample();
        for (uint32_t code = 0x1000; code < 0x1030; ++code) {
            bool expected = code == c.code;
            EXPECT_EQ(manager->IsDown(0, code), expected) << "hat " << c.hat << " pov " << c.pov << " code " << std::hex
                                                            << code;
        }
    }
}

TEST_F(JoystickTest, ButtonsMapToTheirCodesAndNeverBeyondButton32) {
    AttachPad();
    Start();
    struct Case {
        int button;
        uint32_t code;  // 0: no code
    } cases[] = {{0, 0x1004}, {1, 0x1005}, {31, 0x1023}, {32, 0}, {40, 0}};
    for (const Case& c : cases) {
        for (int b = 0; b < 64; ++b) hl::SetControllerButton(0, b, b == c.button);
        Sample();
        // Button n has code 0x1004 + n, which ends at 0x1023 for button 31. Button 32 would land
        // on 0x1024, the first code of hat 1, so the loop runs on over the hat codes to catch a
        // spill.
        for (uint32_t code = 0x1000; code <= 0x1030; ++code)
            EXPECT_EQ(manager->IsDown(0, code), code == c.code) << "button " << c.button << " code " << std::hex << code;
    }
}

TEST_F(JoystickTest, AxesAreScaledAndYAndSlidersNegated) {
    AttachPad();
    Start();
    const hl::DeviceRecord* pad = hl::ControllerRecord(0);
    for (int axis = 0; axis < 8; ++axis) {
        EXPECT_EQ(pad->rangeMin[axis], -1000);
        EXPECT_EQ(pad->rangeMax[axis], 1000);
    }
    EXPECT_EQ(pad->deadZone, 2500);
    EXPECT_EQ(pad->cooperativeFlags, 0x6u);  // non-exclusive, foreground

    const float values[8] = {0.5f, 0.25f, -1.0f, 0.75f, -0.5f, 1.0f, 0.3f, -0.3f};
    const float expected[8] = {0.5f, -0.25f, -1.0f, 0.75f, -0.5f, 1.0f, -0.3f, 0.3f};
    for (int axis = 0; axis < 8; ++axis) hl::SetControllerAxis(0, axis, JoystickPositionFor(values[axis]));
    Sample();
    for (int channel = 0; channel < 8; ++channel)
        EXPECT_FLOAT_EQ(manager->GetAxisValue(0, channel), expected[channel]) << "channel " << channel;
    EXPECT_EQ(manager->GetAxisValue(0, 11), 0.0f);
    EXPECT_EQ(manager->GetAxisValue(0, -1), 0.0f);
    EXPECT_EQ(manager->GetAxisValue(1, 0), 0.0f);
}

TEST_F(JoystickTest, OnlyTheSelectedControllerIsReadFromTheNextPoll) {
    AttachPad();
    AttachPad();
    Start();
    hl::SetControllerButton(1, 0, true);
    Sample();
    EXPECT_FALSE(manager->IsDown(0, 0x1004));
    manager->SelectController(1);
    Sample();  // not acquired yet: the poll fails and acquires it
    EXPECT_FALSE(manager->IsDown(0, 0x1004));
    Sample();
    EXPECT_TRUE(manager->IsDown(0, 0x1004));
    manager->SelectController(5);  // no device there
    Sample();
    EXPECT_FALSE(manager->IsDown(0, 0x1004));
}

TEST_F(JoystickTest, AFailedPollOrStateReadsAsNothingPressed) {
    AttachPad();
    Start();
    hl::SetControllerButton(0, 3, true);
    hl::SetControllerAxis(0, 0, 1.0f);
    Sample();
    ASSERT_TRUE(manager->IsDown(0, 0x1007));

    // Lost input: acquired again, twice when the first attempt also reports the loss.
    hl::FailInput(hl::InputCall::Poll, 0, 1, platform::InputResult::InputLost);
    hl::FailInput(hl::InputCall::Acquire, 0, 1, platform::InputResult::InputLost);
    int acquires = hl::ControllerRecord(0)->acquireCount;
    Sample();
    // Getting the device back does not rescue the current sample: it reads as neutral, while
    // WasDown still holds the button from the sample before.
    EXPECT_FALSE(manager->IsDown(0, 0x1007));
    EXPECT_TRUE(manager->WasDown(0, 0x1007));
    EXPECT_EQ(manager->GetAxisValue(0, 0), 0.0f);
    EXPECT_EQ(hl::ControllerRecord(0)->acquireCount, acquires + 1);  // the second attempt succeeded

    hl::FailInput(hl::InputCall::ReadState, 0);
    Sample();
    EXPECT_FALSE(manager->IsDown(0, 0x1007));
    Sample();
    EXPECT_TRUE(manager->IsDown(0, 0x1007));
}

TEST_F(JoystickTest, CreationFailuresLeaveTheSetUnreadAndReleaseEachDeviceOnce) {
    struct Case {
        hl::InputCall call;
        int device;
        int skip;  // calls that pass first
    } cases[] = {{hl::InputCall::SetDataFormat, 1, 0},
                 {hl::InputCall::SetCooperativeLevel, 0, 0},
                 {hl::InputCall::EnumerateObjects, 1, 0},
                 {hl::InputCall::SetCooperativeLevel, 1, 1}};  // the exclusive level of a force-feedback pad
    for (const Case& c : cases) {
        hl::ResetInput();
        AttachPad();
        AttachPad(2);
        hl::FailInput(c.call, c.device, 1, platform::InputResult::Failed, c.skip);
        // Init succeeds even though the controller set could not be built, so the set's own state
        // has to be asked separately.
        ASSERT_TRUE(manager->Init());
        EXPECT_FALSE(manager->Joysticks().IsCreated());
        hl::SetControllerButton(0, 0, true);
        // Two samples, because a first poll may do no more than acquire the device; a pad still in
        // use would show its button on the second.
        Sample();
        Sample();
        EXPECT_FALSE(manager->IsDown(0, 0x1004));
        EXPECT_EQ(hl::ControllerRecord(0)->releaseCount, 1);
        EXPECT_EQ(hl::ControllerRecord(1)->releaseCount, 1);
        // Both the pause message and Shutdown arrive after the devices were released, and neither
        // may release them a second time.
        bus->Post("framework_pause");
        manager->Shutdown();
        EXPECT_EQ(hl::ControllerRecord(0)->releaseCount, 1);
        EXPECT_EQ(hl::ControllerRecord(1)->releaseCount, 1);
        EXPECT_EQ(hl::LiveDeviceCount(), 0);
    }
}

TEST_F(JoystickTest, EnumerationSkipsControllersThatFailAndStopsAtEight) {
    for (int i = 0; i < 10; ++i) AttachPad();
    hl::FailInput(hl::InputCall::CreateController, 0);
    ASSERT_TRUE(manager->Init());
    // Pad 0 fails and takes no slot, so pads 1 to 8 fill the eight places and pad 9 is not
    // created.
    EXPECT_EQ(manager->ControllerCount(), 8);
    EXPECT_TRUE(manager->Joysticks().IsCreated());
    EXPECT_EQ(hl::ControllerRecord(0), nullptr);
    EXPECT_NE(hl::ControllerRecord(8), nullptr);
    EXPECT_EQ(hl::ControllerRecord(9), nullptr);
    hl::SetControllerButton(1, 0, true);  // the second pad fills slot 0
    Sample();
    Sample();
    EXPECT_TRUE(manager->IsDown(0, 0x1004));

    manager->Shutdown();
    hl::ResetInput();
    AttachPad();
    hl::FailInput(hl::InputCall::EnumerateControllers);
    ASSERT_TRUE(manager->Init());
    EXPECT_FALSE(manager->Joysticks().IsCreated());
    EXPECT_EQ(manager->ControllerCount(), 0);
}

TEST_F(JoystickTest, AFailedAxisRangeStopsTheRangesButNotTheSet) {
    AttachPad();
    hl::FailInput(hl::InputCall::SetAxisRange, 0);
    Start();
    EXPECT_TRUE(manager->Joysticks().IsCreated());
    // The failure on the first axis ends the loop, so axis 1 keeps the driver's default range; had
    // the loop gone on, this would be 1000.
    EXPECT_EQ(hl::ControllerRecord(0)->rangeMax[1], 65535);
    hl::SetControllerButton(0, 0, true);
    Sample();
    EXPECT_TRUE(manager->IsDown(0, 0x1004));
}

TEST_F(JoystickTest, ForceFeedbackSetUp) {
    AttachPad(1, "Wheel");
    AttachPad(3, "Pad");
    Start();
    const hl::DeviceRecord* wheel = hl::ControllerRecord(0);
    EXPECT_EQ(wheel->cooperativeFlags, 0x5u);  // exclusive, foreground
    EXPECT_FALSE(wheel->autoCenter);
    EXPECT_TRUE(wheel->hasEffect);
    EXPECT_EQ(wheel->effectAxes, 1);
    EXPECT_EQ(manager->Joysticks().RecordAt(0).actuatorAxes, 1);
    EXPECT_TRUE(manager->Joysticks().RecordAt(0).forceFeedback);
    // Three actuators, but the effect uses no more than two axes.
    EXPECT_EQ(hl::ControllerRecord(1)->effectAxes, 2);
}

// Rumble patterns: each entry plays one level per sampled poll.
TEST_F(JoystickTest, RumblePatternsPlayLoopsAndEndMarkers) {
    AttachPad(1);
    Start();
    manager->SetRumbleStrength(0, 0.25f);  // level x 5000

    // Sequences are passed without a length, so each must end in 0.0 or a jump. Here -2.0 marks
    // the loop start and -0.5 jumps back to it, and neither uses up a poll: 0.5 plays once, then
    // 1.0 and 0.2 alternate. Levels above 1 are cut to 1, so 3.0 gives 5000.
    static const float kLoop[] = {0.5f, -2.0f, 1.0f, 0.2f, -0.5f};
    static const float kEnd[] = {0.5f, 0.3f, 0.0f};
    static const float kJumpWithoutLoop[] = {0.4f, -0.5f};
    static const float kCapped[] = {3.0f, 0.0f};
    struct Case {
        const float* sequence;
        int polls;
        std::vector<int32_t> forces;
    } cases[] = {
        {kLoop, 7, {2500, 5000, 1000, 5000, 1000, 5000, 1000}},
        {kEnd, 5, {2500, 1500, 0}},          // the zero force stops it once
        {kJumpWithoutLoop, 4, {2000, 2000, 2000, 2000}},  // no loop start: back to the start
        {kCapped, 3, {5000, 0}},
    };
    for (const Case& c : cases) {
        hl::ClearForceCommands();
        ASSERT_TRUE(manager->PlayRumble(0, 0, c.sequence));
        for (int i = 0; i < c.polls; ++i) Sample();
        EXPECT_EQ(Forces(), c.forces);
        // Points at the closing 0.0, a pattern that ends at once and replaces the one on channel
        // 0. The sample after it sends the stop, which the next case clears from the log.
        ASSERT_TRUE(manager->PlayRumble(0, 0, kEnd + 2));  // stop the loop before the next case
        Sample();
    }
    EXPECT_FALSE(manager->PlayRumble(0, 0, nullptr));
    EXPECT_FALSE(manager->PlayRumble(1, 0, kEnd));
}

TEST_F(JoystickTest, RumbleChannelsAndPatternsAddUpToOne) {
    AttachPad(2);
    Start();
    static const float kHalf[] = {0.5f, 0.0f};
    static const float kThird[] = {0.3f, 0.3f, 0.0f};
    manager->PlayRumble(0, 0, kHalf);   // pattern A, channel 0
    manager->PlayRumble(0, 1, kThird);  // pattern A, channel 1
    manager->PlayRumble(0, 2, kThird);  // pattern B, channel 0
    // Set after the patterns were started and still applied to them, since strength is multiplied
    // in at each poll.
    manager->SetRumbleStrength(0, 0.25f);
    Sample();
    // A = 0.8, B = 0.3: sqrt(4000^2 + 1500^2) = 4272.0
    Sample();
    // A = 0.3, B = 0.3
    Sample();
    // The second force is 1500 on both axes: sqrt(2) x 1500 = 2121.3, cut to 2121. The third is
    // the stop.
    EXPECT_EQ(Forces(), (std::vector<int32_t>{4272, 2121, 0}));
}

TEST_F(JoystickTest, RumbleMagnitudeIsClampedAndStrengthZeroKeepsItAtZero) {
    AttachPad(2);
    Start();
    static const float kHalf[] = {0.5f, 0.5f, 0.0f};
    manager->PlayRumble(0, 0, kHalf);
    manager->PlayRumble(0, 2, kHalf);
    Sample();  // 0.5 at strength 1 is 10000 on each axis: clamped to 10000 overall
    manager->SetRumbleStrength(1, 0.5f);  // player 1: ignored
    EXPECT_EQ(manager->Joysticks().Strength(), 1.0f);
    manager->SetRumbleStrength(0, 0.0f);
    Sample();  // still playing, but at strength 0
    Sample();  // ended: the force-active flag is still set, so zero is sent again
    // Sends nothing: the previous zero was accepted and cleared the flag, which is why three
    // forces are logged for four samples.
    Sample();
    EXPECT_EQ(Forces(), (std::vector<int32_t>{10000, 0, 0}));
    EXPECT_FALSE(manager->Joysticks().IsForceActive());
}

TEST_F(JoystickTest, AFailedZeroForceIsRetriedOnTheNextPoll) {
    AttachPad(1);
    Start();
    static const float kShort[] = {0.1f, 0.0f};
    manager->PlayRumble(0, 0, kShort);
    Sample();
    hl::FailInput(hl::InputCall::SetForce);
    Sample();  // the stop fails: still active
    EXPECT_TRUE(manager->Joysticks().IsForceActive());
    Sample();
    EXPECT_FALSE(manager->Joysticks().IsForceActive());
    Sample();
    // The first level is 0.1 x 20000 = 2000 at the default strength of 1. The failed stop is not
    // logged, and the last sample adds nothing because the retry had cleared the flag.
    EXPECT_EQ(Forces(), (std::vector<int32_t>{2000, 0}));
}

TEST_F(JoystickTest, ControllersWithoutForceFeedbackPlayNothing) {
    AttachPad(0);
    Start();
    static const float kHalf[] = {0.5f, 0.0f};
    // The request is accepted even though the pad cannot play it, so a true result does not mean
    // that a force will be sent.
    EXPECT_TRUE(manager->PlayRumble(0, 0, kHalf));
    Sample();
    Sample();
    EXPECT_EQ(hl::ForceCommandCount(), 0);
}
