/*
 * Checks the layers that turn raw input into action values: readers for one binding, input actions
 * that set a negative half A against a positive half B, and the records that smooth, negate,
 * square or rate-limit the result. A test sets a binding, builds the object from it, changes the
 * headless input, calls Sample and then Update, and reads the value. The order matters, since
 * Sample publishes the driver state and Update takes it in. Filters keep state between updates, so
 * the expected numbers depend on how many updates came before.
 */
#include "InputKit.h"

#include "input/ActionRecord.h"
#include "input/InputAction.h"

#include <cmath>
#include <vector>

namespace {
// Stick position that the headless driver reports as `value` through the dead zone of 2500.
float PositionFor(float value) {
    // Undoes the dead zone, which takes up the first quarter of the travel: 0.4 becomes 0.25 +
    // 0.75 x 0.4 = 0.55 and -0.5 becomes -0.625. Zero stays at the centre instead of on the edge
    // of the zone.
    if (value == 0.0f) return 0.0f;
    float magnitude = 0.25f + 0.75f * std::fabs(value);
    return value < 0 ? -magnitude : magnitude;
}

constexpr uint32_t kKeyA = 0x1E, kKeyD = 0x20, kKeyW = 0x11, kKeyS = 0x1F;
constexpr uint32_t kButton1 = 0x1004, kButton2 = 0x1005;

struct ActionRecordTest : InputFixture {
    void SetUp() override {
        InputFixture::SetUp();
        AttachPad();
        Start();
    }
    void Key(uint32_t key, bool down) { hl::PushKeyEvent(key, down); }
    void Button(int button, bool down) { hl::SetControllerButton(0, button, down); }
    void Axis(int axis, float value) { hl::SetControllerAxis(0, axis, PositionFor(value)); }
};
}  // namespace

// Opposite signs add up, so 0.6 and -0.4 give 0.2. Two values of the same sign do not add: the one
// further from zero wins, so 0.3 and 0.7 give 0.7 and -0.6 and -0.4 give -0.6. A zero leaves the
// other value as it is, and the order of the arguments makes no difference.
TEST(Combine, FollowsTheSignRules) {
    struct Case {
        float a, b, expected;
    } cases[] = {
        {0.6f, -0.4f, 0.2f}, {-0.4f, 0.6f, 0.2f}, {-0.6f, -0.4f, -0.6f}, {0.0f, -0.4f, -0.4f},
        {0.0f, 0.0f, 0.0f},  {1.0f, 1.0f, 1.0f},  {0.3f, 0.7f, 0.7f},    {0.5f, 0.0f, 0.5f},
        {-1.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Combine(c.a, c.b), c.expected) << c.a << ", " << c.b;
}

TEST_F(ActionRecordTest, TwoButtonReaderNeverExceedsOne) {
    bindings->SetButtons(34, kKeyA, kButton1);
    BindingReader reader;
    BindingReader::Build(&reader, 34);
    EXPECT_EQ(reader.form, BindingReader::kTwoButtons);
    EXPECT_EQ(reader.first.code, kKeyA);
    EXPECT_EQ(reader.second.code, kButton1);
    EXPECT_EQ(reader.release, nullptr);

    // The state with both sources held comes first: it must read 1 and not 2, and letting go of
    // either one must leave the value at 1.
    struct Step {
        bool key, button;
        float value;
    } steps[] = {{true, true, 1.0f}, {true, false, 1.0f}, {false, true, 1.0f}, {false, false, 0.0f}};
    for (const Step& s : steps) {
        Key(kKeyA, s.key);
        Button(0, s.button);
        Sample();
        reader.Update();
        EXPECT_EQ(reader.GetValue(), s.value);
        EXPECT_EQ(reader.IsActive(), s.value > 0.0f);
    }
}

TEST_F(ActionRecordTest, ButtonAndHalfAxisReaderTakesTheBoundDirection) {
    // With the direction clear the reader takes the negative half of the axis and turns it
    // positive: -0.7 reads 0.7, while 0.7 is the wrong way and reads 0.
    bindings->Set(55, {0x4000, 1, 1, 0}, {});  // axis 1, direction clear
    BindingReader reader;
    BindingReader::Build(&reader, 55);
    EXPECT_EQ(reader.form, BindingReader::kButtonAndHalfAxis);
    EXPECT_EQ(reader.halfAxis, 0.0f);

    struct Step {
        float axisValue;  // channel 1 reads minus the stick's y
        float value;
    } steps[] = {{-0.7f, 0.7f}, {0.7f, 0.0f}, {0.0f, 0.0f}};
    for (const Step& s : steps) {
        // The sign is flipped here so that the table can be written in channel values: for -0.7
        // the stick goes to +0.7, which channel 1 reports as -0.7.
        Axis(1, -s.axisValue);
        Sample();
        reader.Update();
        EXPECT_NEAR(reader.GetValue(), s.value, 1e-6f) << s.axisValue;
        EXPECT_EQ(reader.IsActive(), s.value > 0.0f);
    }
    ActionRecordList list;
    ActionRecord* record = list.Add(reader);
    ASSERT_NE(record, nullptr);
    Axis(1, 0.5f);  // -0.5 on channel 1
    Sample();
    record->Update();
    EXPECT_NEAR(record->GetValue(), 0.5f, 1e-6f);
    EXPECT_TRUE(record->IsActive());
}

TEST_F(ActionRecordTest, UnboundAndNullRecordsReadZero) {
    bindings->SetButtons(7, kUnboundCode, kUnboundCode);
    BindingReader reader;
    BindingReader::Build(&reader, 7);
    ActionRecordList list;
    ActionRecordInterface* records[] = {list.Add(reader), NullActionRecord::Create(list)};
    // A key, a pad button and a mouse button are all held, so an unbound code that matched one of
    // them would show up as a nonzero value.
    Key(kKeyA, true);
    Button(0, true);
    hl::PushMouseButton(0, true);
    Sample();
    for (ActionRecordInterface* r : records) {
        r->Update();
        EXPECT_EQ(r->GetValue(), 0.0f);
        EXPECT_FALSE(r->IsActive());
    }
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(ActionRecordTest, RecordListHasAFixedCapacity) {
    ActionRecordList list;
    for (int i = 0; i < ActionRecordList::kCapacity; ++i) ASSERT_NE(NullActionRecord::Create(list), nullptr);
    // One more than the capacity is refused with a null pointer and a log line, and the count does
    // not move. Callers have to be ready for the null.
    EXPECT_EQ(NullActionRecord::Create(list), nullptr);
    EXPECT_EQ(list.Count(), ActionRecordList::kCapacity);
    EXPECT_NE(hl::DebugLog().find("ActionRecordList: full"), std::string::npos);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// Input action values by binding kind.
TEST_F(ActionRecordTest, InputActionKinds) {
    // A half is written as a key or button code, a flag that makes the third number an axis
    // instead of a second button, that number, and the direction, 1 being positive. Kinds 4 and 5
    // need both halves on the same axis in opposite directions; two axis halves that do not pair
    // up this way are kind 3. Half A counts as negative and B as positive, so with key D held and
    // the axis at -0.5 the value is -0.5 + 1 = 0.5.
    struct Case {
        const char* name;
        TestHalf a, b;
        int kind;
        std::vector<uint32_t> keys;  // held keys
        std::vector<int> buttons;    // held controller buttons (0 = button 1)
        float axis0, axis2;          // channel values
        float value;
    } cases[] = {
        {"axis, A negative", {kUnboundCode, 1, 0, 0}, {kUnboundCode, 1, 0, 1}, 4, {}, {}, -0.3f, 0, -0.3f},
        {"axis, A positive", {kUnboundCode, 1, 0, 1}, {kUnboundCode, 1, 0, 0}, 5, {}, {}, -0.3f, 0, 0.3f},
        {"axis and key", {kKeyA, 1, 0, 0}, {kKeyD, 1, 0, 1}, 4, {kKeyD}, {}, -0.5f, 0, 0.5f},
        {"buttons, opposite", {kKeyA, 0, kButton1, 0}, {kKeyD, 0, kButton2, 0}, 0, {kKeyA}, {1}, 0, 0, 0.0f},
        {"buttons, same side", {kKeyA, 0, kButton1, 0}, {kKeyD, 0, kButton2, 0}, 0, {kKeyD}, {1}, 0, 0, 1.0f},
        {"buttons, negative", {kKeyA, 0, kButton1, 0}, {kKeyD, 0, kButton2, 0}, 0, {}, {0}, 0, 0, -1.0f},
        {"A buttons, B half axis", {kKeyA, 0, kButton1, 0}, {kKeyD, 1, 2, 1}, 1, {}, {}, 0, 0.6f, 0.6f},
        {"A buttons, B half axis wrong way", {kKeyA, 0, kButton1, 0}, {kKeyD, 1, 2, 1}, 1, {}, {0}, 0, -0.6f, -1.0f},
        {"A half axis, B buttons", {kKeyA, 1, 2, 0}, {kKeyD, 0, kButton2, 0}, 2, {}, {}, 0, -0.4f, -0.4f},
        {"A half axis, B buttons held", {kKeyA, 1, 2, 0}, {kKeyD, 0, kButton2, 0}, 2, {}, {1}, 0, -0.4f, 0.6f},
        {"two half axes", {kKeyA, 1, 0, 0}, {kKeyD, 1, 2, 1}, 3, {}, {}, -0.5f, 0.25f, -0.25f},
        {"two half axes, same direction", {kKeyA, 1, 0, 1}, {kKeyD, 1, 0, 1}, 3, {}, {}, 0.5f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bindings->Set(30, c.a, c.b);
        // The driver state carries over from case to case, so everything is released before the
        // keys and buttons of this case go down.
        for (uint32_t key : {kKeyA, kKeyD}) Key(key, false);
        for (int b = 0; b < 2; ++b) Button(b, false);
        for (uint32_t key : c.keys) Key(key, true);
        for (int b : c.buttons) Button(b, true);
        Axis(0, c.axis0);
        Axis(2, c.axis2);
        Sample();
        InputAction action;
        InputAction::CreateFromBinding(&action, 30);
        EXPECT_EQ(action.kind, c.kind);
        EXPECT_EQ(action.release, nullptr);
        action.Update();
        EXPECT_NEAR(action.GetValue(), c.value, 1e-6f);
    }
}

TEST_F(ActionRecordTest, AButtonPairStartsWithNoSecondaryDifference) {
    bindings->Set(41, {kKeyS, 0, kButton1, 0}, {kKeyW, 0, kButton2, 0});
    // Controller button 1 is kButton2, the second source of the positive half. Its state is read
    // on creation, but the difference it makes is taken in by the first Update, so the action
    // reads 0 before that call and 1 after it.
    Button(1, true);
    Sample();
    InputAction action;
    InputAction::CreateFromBinding(&action, 41);
    EXPECT_EQ(action.positiveButton.value, 1.0f);
    EXPECT_EQ(action.secondaryDifference, 0.0f);
    EXPECT_EQ(action.GetValue(), 0.0f);
    action.Update();
    EXPECT_EQ(action.GetValue(), 1.0f);
}

TEST_F(ActionRecordTest, AnalogRecordsAndTheirNegation) {
    bindings->Set(46, {kUnboundCode, 1, 0, 0}, {kUnboundCode, 1, 0, 1});
    InputAction action;
    InputAction::CreateFromBinding(&action, 46);
    AnalogActionRecord plain(action, false);
    // The same action with the negate flag set: both records see 0.5 on the axis and this one
    // reports -0.5.
    AnalogActionRecord negated(action, true);
    Axis(0, 0.5f);
    Sample();
    plain.Update();
    negated.Update();
    EXPECT_NEAR(plain.GetValue(), 0.5f, 1e-6f);
    EXPECT_NEAR(negated.GetValue(), -0.5f, 1e-6f);
    EXPECT_FALSE(plain.IsActive());  // only button records answer IsActive
}

TEST(Smoothing, RisesSlowlyFallsFastAndSnaps) {
    // Each step covers a fixed share of the distance left. At a rate of 0.05 the first step goes
    // from 0 to 0.05, the second adds 0.95 x 0.05 to reach 0.0975, and the third adds 0.9025 x
    // 0.05 to reach 0.142625.
    float s = 0.0f;
    std::vector<float> rise;
    for (int i = 0; i < 3; ++i) rise.push_back(s = SmoothTowards(s, 1.0f, 0.05f, 1.0f));
    EXPECT_FLOAT_EQ(rise[0], 0.05f);
    EXPECT_FLOAT_EQ(rise[1], 0.0975f);
    EXPECT_FLOAT_EQ(rise[2], 0.142625f);
    EXPECT_EQ(SmoothTowards(s, 0.0f, 0.05f, 1.0f), 0.0f);  // release: the fall rate drops straight down
    EXPECT_EQ(SmoothTowards(0.995f, 1.0f, 0.05f, 1.0f), 1.0f);  // within 0.01: snaps
    // Negative side: moving away from zero uses the rise rate, returning the fall rate.
    EXPECT_FLOAT_EQ(SmoothTowards(-0.5f, -1.0f, 0.1f, 0.5f), -0.55f);
    EXPECT_FLOAT_EQ(SmoothTowards(-0.5f, 0.0f, 0.1f, 0.5f), -0.25f);
    EXPECT_FLOAT_EQ(SmoothTowards(0.5f, 0.0f, 0.1f, 0.5f), 0.25f);
}

TEST_F(ActionRecordTest, SmoothedActionFollowsItsTargetAndNegation) {
    bindings->Set(41, {kKeyS, 0, kUnboundCode, 0}, {kKeyW, 0, kUnboundCode, 0});
    InputAction action;
    InputAction::CreateFromBinding(&action, 41);
    // The arguments after the action are the rise rate, the fall rate and the negate flag. A fall
    // rate of 1 covers the whole distance, so letting go of the key drops the value to zero in one
    // update.
    SmoothedAxisAction forward(action, 0.05f, 1.0f, false);
    SmoothedAxisAction inverted(action, 0.1f, 1.0f, true);
    Key(kKeyW, true);
    Sample();
    forward.Update();
    inverted.Update();
    EXPECT_FLOAT_EQ(forward.GetValue(), 0.05f);
    EXPECT_FLOAT_EQ(inverted.GetValue(), -0.1f);
    forward.Update();
    EXPECT_FLOAT_EQ(forward.GetValue(), 0.0975f);
    Key(kKeyW, false);
    Sample();
    forward.Update();
    EXPECT_EQ(forward.GetValue(), 0.0f);

    // Created while held: starts at the action's value.
    Key(kKeyW, true);
    Sample();
    InputAction held;
    InputAction::CreateFromBinding(&held, 41);
    EXPECT_EQ(SmoothedAxisAction(held, 0.05f, 1.0f, true).GetValue(), -1.0f);
}

TEST_F(ActionRecordTest, SteeringFiltersLimitTheirRate) {
    bindings->SetButtons(60, 0x2C, kUnboundCode);  // Z
    bindings->SetButtons(61, 0x2D, kUnboundCode);  // X
    BindingReader left, right;
    BindingReader::Build(&left, 60);
    BindingReader::Build(&right, 61);
    CompositeAction generic(left, right, CompositeAction::Filter::Steering);
    // The generic filter moves at most 0.4 per update, so a held key gives 0.4, 0.8 and then 1.
    // The car filter is slower: 0.18 for the first step away from zero and 0.09 for each of the
    // next three.
    CompositeAction car(left, right, CompositeAction::Filter::CarSteering);
    EXPECT_EQ(generic.Filtered(), 0.0f);

    Key(0x2D, true);
    Sample();
    std::vector<float> g, c;
    for (int i = 0; i < 4; ++i) {
        generic.Update();
        car.Update();
        g.push_back(generic.Filtered());
        c.push_back(car.Filtered());
    }
    const float expectedGeneric[] = {0.4f, 0.8f, 1.0f, 1.0f};
    const float expectedCar[] = {0.18f, 0.27f, 0.36f, 0.45f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(g[i], expectedGeneric[i], 1e-6f) << i;
        EXPECT_NEAR(c[i], expectedCar[i], 1e-6f) << i;
    }
    Key(0x2D, false);
    Sample();
    car.Update();
    EXPECT_NEAR(car.Filtered(), 0.27f, 1e-6f);  // returning: 0.18 per update
    car.Update();
    EXPECT_NEAR(car.Filtered(), 0.09f, 1e-6f);
    // Only 0.09 is left and the return step is 0.18, so the filter has to stop at zero and not
    // swing to the other side.
    car.Update();
    EXPECT_NEAR(car.Filtered(), 0.0f, 1e-6f);

    // A half input (difference 0.5): gain 2 gives 1.0; a quarter gives 0.5 -> 0.5 x (0.4 + 0.2) = 0.3.
    bindings->Set(62, {kUnboundCode, 1, 0, 1}, {});
    BindingReader none, half;
    BindingReader::Build(&none, 7);
    BindingReader::Build(&half, 62);
    CompositeAction curve(none, half, CompositeAction::Filter::Steering);
    Axis(0, 0.25f);
    Sample();
    // The curved target of 0.3 is below the 0.4 limit, so a single update reaches it.
    curve.Update();
    EXPECT_NEAR(curve.Filtered(), 0.3f, 1e-6f);
    EXPECT_NEAR(curve.Difference(), 0.25f, 1e-6f);
}

TEST_F(ActionRecordTest, CompositeCreatedWhileHeldStartsFiltered) {
    bindings->SetButtons(61, 0x2D, kUnboundCode);
    Key(0x2D, true);
    Sample();
    BindingReader none, right;
    BindingReader::Build(&none, 7);
    BindingReader::Build(&right, 61);
    // A key already held at construction must not start a fresh ramp; from zero the first car step
    // would be only 0.18.
    CompositeAction car(none, right, CompositeAction::Filter::CarSteering);
    EXPECT_NEAR(car.Filtered(), 1.0f, 1e-6f);  // clamp(2 x 1), then two updates already at the target
}

TEST_F(ActionRecordTest, SquaredSteeringAndSteeringRecords) {
    bindings->Set(30, {kUnboundCode, 1, 0, 0}, {kUnboundCode, 1, 0, 1});
    bindings->SetButtons(60, 0x2C, kUnboundCode);
    bindings->SetButtons(61, 0x2D, kUnboundCode);
    InputAction steer;
    InputAction::CreateFromBinding(&steer, 30);
    BindingReader left, right;
    BindingReader::Build(&left, 60);
    BindingReader::Build(&right, 61);
    // A steering record joins two sources: the squared stick, called the response here, and the
    // filtered pair of left and right readers. The filter argument affects only the pair; both
    // records limit the response to 0.4 per update.
    SquaredSteeringRecord carRecord(steer, left, right, CompositeAction::Filter::CarSteering);
    SquaredSteeringRecord bikeRecord(steer, left, right, CompositeAction::Filter::Steering);
    SteeringActionRecord aim(steer, left, right);

    Axis(0, 1.0f);
    Sample();
    for (ActionRecordInterface* r : std::vector<ActionRecordInterface*>{&carRecord, &bikeRecord, &aim}) r->Update();
    EXPECT_NEAR(carRecord.Response(), 0.4f, 1e-6f);  // 1.0 squared, limited to +0.4
    EXPECT_NEAR(carRecord.GetValue(), 0.4f * SquaredSteeringRecord::kResponseScale, 1e-6f);
    EXPECT_NEAR(aim.GetValue(), 1.0f, 1e-6f);
    // Only the car record is updated again, which puts it at 0.8 while the bike record stays at
    // 0.4. The stick position that follows therefore gives the two different responses.
    carRecord.Update();
    EXPECT_NEAR(carRecord.Response(), 0.8f, 1e-6f);

    Axis(0, -0.5f);
    Key(0x2C, true);  // the composite steers left
    Sample();
    carRecord.Update();
    bikeRecord.Update();
    aim.Update();
    EXPECT_NEAR(carRecord.Response(), 0.4f, 1e-6f);   // -0.25 is more than 0.4 away
    EXPECT_NEAR(bikeRecord.Response(), 0.0f, 1e-6f);  // from 0.4 down by 0.4
    // Both negative: the one furthest below zero.
    EXPECT_NEAR(aim.GetValue(), -0.5f, 1e-6f);
    EXPECT_NEAR(bikeRecord.GetValue(), -0.4f, 1e-6f);  // composite -0.4, response 0
}
