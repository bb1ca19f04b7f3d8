/*
 * Checks the overlay that turns player, mission and script values into what the HUD elements show.
 * A player state goes into HudManager::UpdateOverlay, and on every fourth call the overlay takes
 * the values in and writes them to the layout's elements as visibility, bar width and format
 * values. Script calls on the manager, such as SetStatus and SetElementValue, feed the same
 * overlay, and a script status can take the place of the vehicle's. Tests that need the replay
 * options, clock or mission timer create those services themselves and destroy them before the
 * fixture tears down its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "HudFixture.h"
#include "core/GameClock.h"
#include "input/ReplayBuffer.h"
#include "session/MissionTimer.h"

namespace {

using testkit::HudLayoutWriter;
using testkit::HudRecordSpec;

// The phase blends the two colours of a ramp entry: 0 gives the first, 1 the second, and beyond 1
// it falls back, so 1.5 on red and blue gives half of each. An entry's upper limit belongs to it,
// so 0.2 is steady and 0.21 blinks. The health cases pass 1 minus the health they name.
TEST(HudOverlayRamps, PursuitAndHealthColours) {
    const struct {
        const char* name;
        const HudRampEntry (*ramp)[4];
        float value, phase;
        float r, g, b;
    } cases[] = {
        {"pursuit 0.2 steady", &kHudPursuitRamp, 0.2f, 0.0f, 0.6784314f, 0.29411766f, 0.2627451f},
        {"pursuit 0.2 steady later", &kHudPursuitRamp, 0.2f, 1.0f, 0.6784314f, 0.29411766f, 0.2627451f},
        {"pursuit above: red", &kHudPursuitRamp, 0.21f, 0.0f, 1.0f, 0.0f, 0.0f},
        {"pursuit above: blue", &kHudPursuitRamp, 0.21f, 1.0f, 0.0f, 0.0f, 1.0f},
        {"pursuit above: falling back", &kHudPursuitRamp, 0.9f, 1.5f, 0.5f, 0.0f, 0.5f},
        {"pursuit 0.1 halfway", &kHudPursuitRamp, 0.1f, 1.0f, 0.6784314f, 0.29411766f, 0.2627451f},
        {"health 0.1: red", &kHudBarRamp, 0.9f, 0.0f, 1.0f, 0.0f, 0.0f},
        {"health 0.1: black", &kHudBarRamp, 0.9f, 1.0f, 0.0f, 0.0f, 0.0f},
        {"health full: green", &kHudBarRamp, 0.0f, 1.0f, 0.49411765f, 0.67058825f, 0.26666668f},
        {"health 0.15 steady", &kHudBarRamp, 0.85f, 1.0f, 0.6784314f, 0.29411766f, 0.2627451f},
        {"beyond 1 clamps", &kHudBarRamp, 7.0f, 0.0f, 1.0f, 0.0f, 0.0f},
        {"not a number reads 0", &kHudBarRamp, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.49411765f,
         0.67058825f, 0.26666668f},
    };
    for (const auto& c : cases) {
        const HudColour colour = HudRampColour(*c.ramp, c.value, c.phase);
        EXPECT_NEAR(colour.r, c.r, 1e-5f) << c.name;
        EXPECT_NEAR(colour.g, c.g, 1e-5f) << c.name;
        EXPECT_NEAR(colour.b, c.b, 1e-5f) << c.name;
        EXPECT_FLOAT_EQ(colour.a, 1.0f) << c.name;
    }
}

class HudOverlayTest : public HudServicesTest {
protected:
    void SetUp() override {
        HudServicesTest::SetUp();
        HudRecordSpec health = HudRecordSpec::Image(1, 0.1f, 0.1f, 100, 8, 1);
        HudRecordSpec timer = HudRecordSpec::Text(12, 1, 0.5f, 0.1f);
        HudRecordSpec status = HudRecordSpec::Text(14, 1, 0.5f, 0.2f);
        HudRecordSpec done = HudRecordSpec::Text(26, 1, 0.5f, 0.3f);
        // Type 26 starts hidden, so that its appearance later has to come from the overlay.
        done.visible = 0;
        HudRecordSpec mph = HudRecordSpec::Text(13, 1, 0.5f, 0.4f);
        HudRecordSpec kmh = HudRecordSpec::Text(24, 1, 0.5f, 0.4f);
        HudRecordSpec bar = HudRecordSpec::Image(18, 0.1f, 0.3f, 200, 8, 2);
        HudRecordSpec frame = HudRecordSpec::Image(16, 0.1f, 0.3f, 200, 8, 3);
        HudRecordSpec icon = HudRecordSpec::Image(6, 0.1f, 0.5f, 8, 8, 4);
        HudRecordSpec message = HudRecordSpec::Text(25, 2, 0.5f, 0.6f);
        LoadLayout(hud, HudLayoutWriter()
                            .Add(health).Add(timer).Add(status).Add(done).Add(mph).Add(kmh)
                            .Add(bar).Add(frame).Add(icon).Add(message)
                            .Bytes());
        hud.Start();
        overlay = hud.Overlay();
    }
    HudElement* Element(int type) { return hud.Layout().FindElement(type, 0); }
    // Refreshes fall on every fourth update, counted across calls of this helper, so the tests
    // keep their totals at multiples of four to end on one. The player may be null.
    void Ticks(int n, const HudPlayerState* player) {
        for (int i = 0; i < n; ++i) hud.UpdateOverlay(player);
    }

    HudManager hud;
    HudOverlay* overlay = nullptr;
};

TEST_F(HudOverlayTest, RefreshesEveryFourthTickFromThePlayer) {
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(Element(25)->visible);  // hidden by Init
    // Nothing takes the world as an argument, yet its policeHeat is expected back from Pursuit(),
    // so it has to live through the ticks.
    testkit::ScriptedHudWorld world;
    world.policeHeat = 0.4f;
    HudPlayerState player;
    player.hasVehicle = true;
    player.hasStatus = true;
    player.statusCode = 3;
    player.statusValue1 = 7;
    player.statusValue2 = 9;
    player.health = 0.5f;
    player.hasSpeedSource = true;
    player.speed = 10.0f;
    Ticks(3, &player);
    EXPECT_EQ(overlay->StatusCode(), 0);  // not yet
    Ticks(1, &player);
    EXPECT_EQ(overlay->StatusCode(), 3);
    EXPECT_FLOAT_EQ(overlay->Pursuit(), 0.4f);
    EXPECT_TRUE(Element(6)->visible);  // the icon of status 3
    // Health scales the layout's own width: 0.5 of 100 pixels on a 640-pixel screen is 0.078125.
    EXPECT_FLOAT_EQ(Element(1)->sprite.width, 0.5f * 100.0f / 640.0f);
    EXPECT_TRUE(Element(14)->visible);
    EXPECT_EQ(Element(14)->format[0], 7);
    EXPECT_EQ(Element(14)->format[1], 9);
    player.statusCode = 4;
    Ticks(3, &player);
    EXPECT_EQ(overlay->StatusCode(), 3);
    Ticks(1, &player);
    EXPECT_EQ(overlay->StatusCode(), 4);
    EXPECT_FALSE(Element(6)->visible);
    // A vehicle without a status interface has none; health from data is clamped.
    player.hasStatus = false;
    player.health = std::numeric_limits<float>::quiet_NaN();
    Ticks(4, &player);
    // -1 stands for no status, unlike the 0 held before the first refresh.
    EXPECT_EQ(overlay->StatusCode(), -1);
    EXPECT_FALSE(Element(14)->visible);
    EXPECT_FLOAT_EQ(overlay->Health(), 0.0f);
}

TEST_F(HudOverlayTest, SpeedReadoutByUnitNeverBelowZero) {
    auto* replay = CreateService<ReplayBuffer>(ServiceId::ReplayBuffer);
    ASSERT_NE(replay, nullptr);
    HudPlayerState player;
    player.hasSpeedSource = true;
    player.gauge = 0.5f;
    // Readouts are cut down, not rounded: 44.7 is about 99.99 miles per hour and reads 99, and 0.4
    // reads 0. The same speed of 10 reads 22 with the option on and 36 with it off.
    const struct {
        uint8_t mph;
        float speed;
        int readout;
    } cases[] = {{1, 10.0f, 22}, {0, 10.0f, 36}, {1, 44.7f, 99}, {0, -5.0f, 0}, {1, 0.4f, 0}};
    for (const auto& c : cases) {
        replay->GetOptions()->milesPerHour = c.mph;
        player.speed = c.speed;
        Ticks(4, &player);
        EXPECT_EQ(overlay->SpeedReadout(), c.readout) << int(c.mph) << " " << c.speed;
        EXPECT_EQ(Element(13)->format[0], c.readout);
    }
    EXPECT_FLOAT_EQ(overlay->Gauge(), 0.5f);
    // Without a speed source both are 0.
    Ticks(4, nullptr);
    EXPECT_EQ(overlay->SpeedReadout(), 0);
    EXPECT_FLOAT_EQ(overlay->Gauge(), 0.0f);
    // Showing either readout shows the option's unit and hides the other.
    replay->GetOptions()->milesPerHour = 1;
    // The type asked for is the one that must stay hidden, so the option has to win over the
    // request.
    hud.ShowElement(0, 24);
    EXPECT_TRUE(Element(13)->visible);
    EXPECT_FALSE(Element(24)->visible);
    replay->GetOptions()->milesPerHour = 0;
    hud.ShowElement(0, 13);
    EXPECT_FALSE(Element(13)->visible);
    EXPECT_TRUE(Element(24)->visible);
    ServiceTable::Destroy(ServiceId::ReplayBuffer);
}

TEST_F(HudOverlayTest, TimerFieldsAreFloatsAndCapped) {
    auto* clock = CreateService<GameClock>(ServiceId::GameClock);
    auto* timer = CreateService<MissionTimer>(ServiceId::MissionTimer);
    ASSERT_NE(clock, nullptr);
    ASSERT_NE(timer, nullptr);
    timer->Init();
    Ticks(4, nullptr);
    EXPECT_FALSE(Element(12)->visible);  // not running
    timer->SetVisible(true);
    // The sign is a character code, 45 for minus and 32 for a space, and the other fields hold the
    // size: -75.5 is 1 minute, 15 seconds and 50 hundredths. 7000 seconds would be 116 minutes, so
    // it is held at 99:59.99.
    const struct {
        float value;
        int sign, minutes, seconds, hundredths;
    } cases[] = {{-75.5f, 45, 1, 15, 50}, {75.5f, 32, 1, 15, 50}, {7000.0f, 32, 99, 59, 99}, {5999.99f, 32, 99, 59, 99}};
    for (const auto& c : cases) {
        timer->SetValue(c.value);
        Ticks(4, nullptr);
        const HudElement* e = Element(12);
        EXPECT_TRUE(e->visible);
        EXPECT_EQ(e->format[0], c.sign) << c.value;
        EXPECT_EQ(e->format[1], c.minutes) << c.value;
        EXPECT_EQ(e->format[2], c.seconds) << c.value;
        EXPECT_EQ(e->format[3], c.hundredths) << c.value;
    }
    // The fixture's TearDown does not destroy these two services, so they go here, in the reverse
    // order of creation.
    ServiceTable::Destroy(ServiceId::MissionTimer);
    ServiceTable::Destroy(ServiceId::GameClock);
}

TEST_F(HudOverlayTest, ScriptStatusValuesAndTextsTakeOver) {
    // Value 2 = 999 finishes: 14 hides, 26 shows; the manual flag keeps the vehicle's status out.
    HudPlayerState player;
    player.hasVehicle = true;
    player.hasStatus = true;
    player.statusCode = 2;
    // The script's 5 and the vehicle's 2 differ, so the code read back tells which of them won.
    hud.SetStatus(0, true, 5, 12, 999);
    Ticks(4, &player);
    EXPECT_EQ(overlay->StatusCode(), 5);
    EXPECT_FALSE(Element(14)->visible);
    EXPECT_TRUE(Element(26)->visible);
    EXPECT_EQ(Element(26)->format[0], 12);
    // With the flag off the vehicle's status returns at the next refresh, even though value 2 is
    // still 999.
    hud.SetStatus(0, false, -1, 0, 999);
    Ticks(4, &player);
    EXPECT_EQ(overlay->StatusCode(), 2);

    // Script bar values are clamped; showing the bar shows its frame.
    hud.HideElement(0, 18);
    EXPECT_FALSE(Element(16)->visible);
    hud.ShowElement(0, 18);
    EXPECT_TRUE(Element(16)->visible);
    const struct {
        float given, kept;
    } values[] = {{0.25f, 0.25f}, {1.5f, 1.0f}, {-2.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& v : values) {
        hud.SetElementValue(0, 18, v.given);
        // The clamped value is kept at once, while the width follows only at a refresh, hence the
        // four ticks between the two checks.
        EXPECT_FLOAT_EQ(overlay->ScriptValue(18), v.kept) << v.given;
        Ticks(4, nullptr);
        EXPECT_FLOAT_EQ(Element(18)->sprite.width, v.kept * 200.0f / 640.0f);
    }
    hud.SetElementValue(0, 19, 0.5f);  // not a bar: ignored
    EXPECT_FLOAT_EQ(overlay->ScriptValue(19), 0.0f);

    // The element keeps its own copy of a text.
    char16_t message[8] = u"GO!";
    hud.SetElementText(0, 25, message);
    message[0] = u'X';
    EXPECT_EQ(std::u16string(Element(25)->text), u"GO!");
    EXPECT_TRUE(Element(25)->formatIsText);
    // 200 characters must stay above kTextCapacity for this to test the cut; one place is kept for
    // the terminator.
    std::u16string longText(200, u'a');
    hud.SetElementText(0, 25, longText.c_str());
    EXPECT_EQ(std::u16string(Element(25)->text).size(), size_t(HudElement::kTextCapacity - 1));

    // Stop hides the script bars and their frame; element operations then do nothing.
    hud.Stop();
    EXPECT_FALSE(Element(18)->visible);
    EXPECT_FALSE(Element(16)->visible);
    hud.ShowElement(0, 18);
    EXPECT_FALSE(Element(18)->visible);
}

}  // namespace
