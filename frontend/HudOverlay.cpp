/*
 * Turns the player's state, values set by mission scripts and the mission timer into what one
 * owner's layout elements show. Update advances the blink phase on each call, and on one call in
 * four it gathers fresh values and writes them into the elements. Value and status setters just
 * store, so their effect appears at the next refresh, while show, hide and text calls change the
 * element at once. Init has to run first, because it supplies the layout and owner that element
 * lookups use.
 */
#include "frontend/HudOverlay.h"

#include <cmath>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/WholeNumber.h"
#include "input/ReplayBuffer.h"
#include "session/MissionTimer.h"

VELKOR_REGISTER_OBJECT(HudOverlay, CreateOnHeap<HudOverlay>);

namespace {
constexpr HudColour kHudDullRed{0.6784314f, 0.29411766f, 0.2627451f, 1.0f};
constexpr HudColour kHudGreen{0.49411765f, 0.67058825f, 0.26666668f, 1.0f};
// Script value slots by type: 18, 27, 30, 20, 21, 22.
constexpr int32_t kHudScriptTypes[6] = {18, 27, 30, 20, 21, 22};
// Icon types and the status code that shows each.
constexpr int32_t kHudIconTypes[9] = {3, 4, 5, 6, 7, 8, 9, 10, 23};
// Paired by index with kHudIconTypes: code 5 shows type 5, code 3 shows type 6. A code missing
// here, such as -1, hides the nine icons.
constexpr int32_t kHudIconCodes[9] = {0, 1, 5, 3, 8, 7, 6, 4, 2};

HudColour Lerp(const HudColour& a, const HudColour& b, float f) {
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

bool MilesPerHour() { return RunGameplayOptions().milesPerHour != 0; }
}  // namespace

// Two entries at 0.2 make the colour jump there instead of blending: up to 0.2 the bar is dull
// red, above it the last segment blinks between red and blue.
const HudRampEntry kHudPursuitRamp[4] = {
    {0.6784314f, 0.29411766f, 0.2627451f, 1.0f, 0.0f, 0},
    {0.6784314f, 0.29411766f, 0.2627451f, 1.0f, 0.2f, 0},
    {1.0f, 0.0f, 0.0f, 1.0f, 0.2f, 0},
    {0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1},
};
const HudRampEntry kHudGaugeRamp[4] = {
    {0.49411765f, 0.67058825f, 0.26666668f, 1.0f, 0.0f, 0},
    {0.6784314f, 0.29411766f, 0.2627451f, 1.0f, 0.85f, 0},
    {1.0f, 0.0f, 0.0f, 1.0f, 0.85f, 0},
    {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1},
};
// Read with 1 minus the bar's value, so a full bar is green and one with less than 0.15 left
// blinks red and black.
const HudRampEntry kHudBarRamp[4] = {
    {0.49411765f, 0.67058825f, 0.26666668f, 1.0f, 0.0f, 0},
    {0.6784314f, 0.29411766f, 0.2627451f, 1.0f, 0.85f, 0},
    {1.0f, 0.0f, 0.0f, 1.0f, 0.85f, 0},
    {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1},
};

float HudUnit(float v) {
    if (!(v >= 0.0f)) return 0.0f;  // negative or not a number
    return v > 1.0f ? 1.0f : v;
}

// Picks the segment by threshold, then mixes its two ends. In the gauge ramp 0.425 lies halfway
// along the first segment, while 0.9 passes both 0.85 entries and lands in the last.
HudColour HudRampColour(const HudRampEntry (&ramp)[4], float v, float blinkPhase) {
    v = HudUnit(v);
    int i = 0;
    // The walk stops at the last segment whatever the value.
    while (i < 2 && v > ramp[i + 1].threshold) ++i;
    const HudRampEntry& s = ramp[i];
    const HudRampEntry& e = ramp[i + 1];
    float f;
    // The end entry's mode decides the segment. A blinking one ignores v and folds the phase into
    // a there-and-back ramp: 0.5 and 1.5 both give 0.5.
    if (e.mode == 1) {
        f = blinkPhase <= 1.0f ? blinkPhase : 2.0f - blinkPhase;
    } else {
        const float span = e.threshold - s.threshold;
        f = span > 0.0f ? (v - s.threshold) / span : 0.0f;
    }
    HudColour c = Lerp({s.r, s.g, s.b, s.a}, {e.r, e.g, e.b, e.a}, f);
    c.a = c.a < 0.0f ? 0.0f : (c.a > 1.0f ? 1.0f : c.a);
    return c;
}

int HudOverlay::ScriptSlot(int32_t type) {
    for (int i = 0; i < 6; ++i)
        if (kHudScriptTypes[i] == type) return i;
    return -1;
}

// Types 18, 20, 21 and 22 share element 16, so hiding one of them hides it for the others too.
int32_t HudOverlay::Linked(int32_t type) {
    switch (type) {
    case 18:
    case 20:
    case 21:
    case 22:
        return 16;
    case 27:
        return 28;
    case 30:
        return 31;
    default:
        return -1;
    }
}

float HudOverlay::ScriptValue(int32_t type) const {
    const int slot = ScriptSlot(type);
    return slot < 0 ? 0.0f : script_[slot];
}

HudElement* HudOverlay::Find(int32_t type) { return layout_ ? layout_->FindElement(type, owner_) : nullptr; }

void HudOverlay::SetVisible(int32_t type, bool visible) {
    if (HudElement* e = Find(type)) e->visible = visible ? 1 : 0;
}

void HudOverlay::Init(HudLayout* layout, int32_t owner) {
    layout_ = layout;
    owner_ = owner;
    started_ = 1;
    // One tick left makes the Update below refresh at once, so the elements hold the cleared
    // values without waiting four ticks.
    countdown_ = 1;
    health_ = pursuit_ = gauge_ = 0.0f;
    for (float& v : script_) v = 0.0f;
    speed_ = 0;
    statusCode_ = statusValue1_ = statusValue2_ = 0;
    finished_ = timerRunning_ = timerNegative_ = 0;
    minutes_ = seconds_ = hundredths_ = 0;
    manual_ = 0;
    blink_ = 0.0f;
    ammoOn_ = 0;
    ammoKind_ = -1, ammoRounds_ = ammoTotal_ = 0;
    Update(nullptr);
    if (layout_) {
        if (HudElement* marker = layout_->FindElement(17, -1)) marker->visible = 0;
    }
    SetVisible(25, false);
}

// Types 12, 14, 26 and the nine icon types get their visibility rewritten at each refresh, so
// hiding or showing them by hand lasts until then at most.
void HudOverlay::HideElement(int32_t type) {
    if (type == 13 || type == 24) {
        SetVisible(type, false);
        return;
    }
    SetVisible(type, false);
    if (const int32_t linked = Linked(type); linked >= 0) SetVisible(linked, false);
}

void HudOverlay::ShowElement(int32_t type) {
    if (type == 13 || type == 24) {
        const bool mph = MilesPerHour();
        SetVisible(13, mph);
        SetVisible(24, !mph);
        return;
    }
    SetVisible(type, true);
    if (const int32_t linked = Linked(type); linked >= 0) SetVisible(linked, true);
}

void HudOverlay::SetElementValue(int32_t type, float value) {
    if (const int slot = ScriptSlot(type); slot >= 0) script_[slot] = HudUnit(value);
}

void HudOverlay::SetElementText(int32_t type, const char16_t* text) {
    if (HudElement* e = Find(type); e && e->elementClass == HudElement::kText) e->SetText(text);
}

// While manual is set, Refresh leaves the status alone. Without it these values last until a
// refresh finds a player with a vehicle. A second value of 999 marks the status finished, which
// swaps element 14 for element 26.
void HudOverlay::SetStatus(bool manual, int32_t code, int32_t value1, int32_t value2) {
    manual_ = manual ? 1 : 0;
    statusCode_ = code;
    statusValue1_ = value1;
    statusValue2_ = value2;
    finished_ = value2 == kFinishedValue ? 1 : 0;
}

void HudOverlay::Update(const HudPlayerState* player) {
    blink_ += kBlinkStep;
    // Restarting here keeps the ramp's 2 minus phase from going negative; from 0 the cycle takes
    // 112 ticks.
    if (blink_ >= 2.0f) blink_ = 0.0f;
    if (--countdown_ > 0) return;
    countdown_ = kRefreshTicks;
    Refresh(player);
    WriteElements();
}

// Health, pursuit and status keep their last values when there is no vehicle, whereas speed and
// gauge drop to 0 without a speed source.
void HudOverlay::Refresh(const HudPlayerState* player) {
    if (player && player->hasVehicle) {
        if (!manual_) {
            if (player->hasStatus) {
                statusCode_ = player->statusCode;
                statusValue1_ = player->statusValue1;
                statusValue2_ = player->statusValue2;
                finished_ = player->finished ? 1 : 0;
            } else {
                statusCode_ = -1;
            }
        }
        pursuit_ = HudUnit(HudWorldPort::Installed().PoliceHeat(player->vehicleKey));
        health_ = HudUnit(player->health);
    }
    if (player && player->hasSpeedSource) {
        const float speed = player->speed * (MilesPerHour() ? kMilesPerHour : kKilometresPerHour);
        // The comparisons turn a negative speed or not a number into 0 and keep the whole part
        // within int32_t. At 20 metres per second this gives 72 or, in miles, 44.
        speed_ = speed > 0.0f && speed < 2.0e9f ? WholePartOr<int32_t>(speed, 0) : 0;
        gauge_ = HudUnit(player->gauge);
    } else {
        speed_ = 0;
        gauge_ = 0.0f;
    }
    ReadTimer();
}

void HudOverlay::ReadTimer() {
    auto* timer = ServiceTable::Get<MissionTimer>(ServiceId::MissionTimer);
    timerRunning_ = timer && timer->IsVisible() ? 1 : 0;
    if (!timerRunning_) return;
    float now = 0.0f;
    if (auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock))
        now = (float(clock->Ticks()) + clock->Interpolation()) / 120.0f;
    // The sign is split off before the digits are taken: -75.25 sets the negative flag and reads 1
    // minute, 15 seconds, 25 hundredths. The cap keeps minutes at 99 or less.
    float value = timer->ValueAt(now);
    if (value != value) value = 0.0f;
    timerNegative_ = value < 0.0f ? 1 : 0;
    value = std::fabs(value);
    if (value > kTimerCap) value = kTimerCap;
    minutes_ = WholePartOr<int32_t>(value / 60.0f, 0);
    seconds_ = WholePartOr<int32_t>(value - 60.0f * float(minutes_), 0);
    hundredths_ = WholePartOr<int32_t>((value - std::floor(value)) * 100.0f, 0);
}

void HudOverlay::WriteBar(HudElement& e, float fraction, float widthPixels, const HudColour& c) {
    if (!e.visible || e.elementClass != HudElement::kImage) return;
    // Widths are fractions of a 640 pixel wide screen: a gauge of 0.5 over 90 pixels gives 45 /
    // 640, about 0.07.
    e.sprite.width = fraction * widthPixels / 640.0f;
    e.sprite.red = c.r;
    e.sprite.green = c.g;
    e.sprite.blue = c.b;
    e.sprite.alpha = c.a;
}

void HudOverlay::WriteElements() {
    if (!layout_) return;
    for (int32_t i = 0; i < layout_->Count(); ++i) {
        HudElement& e = layout_->Element(i);
        if (e.owner != owner_) continue;
        const int32_t type = e.type;
        // Each type is written into the first element of its type only, as lookups find it.
        if (layout_->FindElement(type, owner_) != &e) continue;
        switch (type) {
        case 0:
            WriteBar(e, gauge_, kGaugePixels, HudRampColour(kHudGaugeRamp, gauge_, blink_));
            break;
        case 1:
            WriteBar(e, health_, e.pixelWidth, HudRampColour(kHudBarRamp, 1.0f - health_, blink_));
            break;
        case 2:
            WriteBar(e, pursuit_, e.pixelWidth, HudRampColour(kHudPursuitRamp, pursuit_, blink_));
            break;
        case 12:
            e.visible = timerRunning_;
            if (!e.formatIsText) e.format[0] = timerNegative_ ? 45 : 32;
            e.format[1] = minutes_;
            e.format[2] = seconds_;
            e.format[3] = hundredths_;
            break;
        case 13:
        case 24:
            if (!e.formatIsText) e.format[0] = speed_;
            break;
        case 14:
            // Types 14 and 26 replace each other: the finished flag picks one, and code -1 hides
            // both.
            e.visible = statusCode_ != -1 && !finished_;
            if (!e.formatIsText) e.format[0] = statusValue1_;
            e.format[1] = statusValue2_;
            break;
        case 26:
            e.visible = statusCode_ != -1 && finished_;
            if (!e.formatIsText) e.format[0] = statusValue1_;
            break;
        case 18:
        case 27:
        case 30: {
            const float v = ScriptValue(type);
            WriteBar(e, v, e.pixelWidth, HudRampColour(kHudBarRamp, 1.0f - v, blink_));
            break;
        }
        case 20: {
            const float v = ScriptValue(type);
            WriteBar(e, v, e.pixelWidth, HudRampColour(kHudGaugeRamp, v, blink_));
            break;
        }
        case 21: {
            const float v = ScriptValue(type);
            WriteBar(e, v, e.pixelWidth, Lerp(kHudDullRed, kHudGreen, v));
            break;
        }
        case 22: {
            const float v = ScriptValue(type);
            // The middle is red and both ends are green: 0.5 gives a factor of 0, 0.75 gives 0.5
            // and 1 gives 1.
            WriteBar(e, v, e.pixelWidth, Lerp(kHudDullRed, kHudGreen, 2.0f * std::fabs(v - 0.5f)));
            break;
        }
        default:
            for (int k = 0; k < 9; ++k)
                if (kHudIconTypes[k] == type) e.visible = statusCode_ == kHudIconCodes[k] ? 1 : 0;
            break;
        }
    }
}

void HudOverlay::SetAmmoDisplay(bool on, int32_t kind, int32_t rounds, int32_t total) {
    ammoOn_ = on ? 1 : 0;
    if (!on) return;
    // Kept within three digits, so -1 is stored as 0 and 1200 as 999.
    const auto shown = [](int32_t v) { return v < 0 ? 0 : v > kFinishedValue ? kFinishedValue : v; };
    ammoKind_ = kind;
    ammoRounds_ = shown(rounds);
    ammoTotal_ = shown(total);
}
