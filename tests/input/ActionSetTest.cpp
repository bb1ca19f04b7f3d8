/*
 * Checks what the small action sets register and how an aiming set behaves once it is recorded.
 * The first test binds a logging target to each set's factory id and compares the log. The second
 * drives real key bindings through a recorder's channel map, where values are rounded to the bits
 * their action was given.
 */
#include "RecordingKit.h"
#include "SchemeKit.h"

#include "input/ActionSets.h"

namespace {

constexpr uint32_t kKeyFire = 0x1D, kKeyUp = 0x11, kKeyDown = 0x1F;

using ActionSetTest = RecordingFixture;

TEST_F(ActionSetTest, EachSetRegistersItsButtonsAndAxis) {
    // Each entry holds the action, whether it is an axis, and its bits per sample; the two aiming
    // sets share this list though their classes differ.
    const std::vector<Registration> aim = {{32, false, 1}, {31, true, 5}};
    struct Case {
        ObjectId id;
        std::vector<Registration> registrations;
    };
    const Case cases[] = {
        {ObjectId::SwitchActionSet, {{32, false, 1}}},
        {ObjectId::SwitchActionSet214, {{32, false, 1}}},
        {ObjectId::ScriptButtonActionSet, {{33, false, 1}}},
        {ObjectId::ScriptAimActionSet, aim},
        {ObjectId::BoatAimActionSet, aim},
        {ObjectId::CraneActionSet, {{55, false, 1}, {56, false, 1}, {57, false, 1}, {58, false, 1}, {59, false, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        LoggingTarget target;
        target.Bind(0, c.id);
        EXPECT_EQ(target.log, c.registrations);
    }
    // 213 and 214 make the same class; 216 and 275 two classes.
    EXPECT_EQ(ObjectFactory::Entry(static_cast<int>(ObjectId::SwitchActionSet)).create,
              ObjectFactory::Entry(static_cast<int>(ObjectId::SwitchActionSet214)).create);
    EXPECT_NE(ObjectFactory::Entry(static_cast<int>(ObjectId::ScriptAimActionSet)).create,
              ObjectFactory::Entry(static_cast<int>(ObjectId::BoatAimActionSet)).create);
}

TEST_F(ActionSetTest, AimingSetsFollowTheirControlsThroughAChannelMap) {
    BindKey(32, kKeyFire);
    BindKey(62, kKeyDown);
    BindKey(63, kKeyUp);
    ASSERT_TRUE(replay->BeginRecording(nullptr, 0));
    InputRecorder* recorder = StartRecorder();
    InputChannelMap* map = recorder->CreateChannelMap(0, ObjectId::BoatAimActionSet);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->BitsPerSample(), 6);

    Press(kKeyFire);
    Press(kKeyDown);
    Sample();
    // Five ticks bring one sample after the one taken on binding, so the axis has made a single
    // 0.4 step. Its 5 bits leave 15 steps on each side of zero.
    for (int tick = 0; tick < 5; ++tick) recorder->Tick();
    EXPECT_EQ(map->GetValue(32), 1.0f);
    EXPECT_TRUE(map->IsActive(32));
    EXPECT_FALSE(map->IsPressed(32));  // the sample before had it up: a fresh press
    // 0.4 on a 5-bit signed channel: ceil(0.4 x 15) = 6.
    EXPECT_EQ(map->GetValue(31), 6.0f / 15.0f);
    recorder->ReleaseChannelMap(map);
}

}  // namespace
