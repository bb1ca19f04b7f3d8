/*
 * Decides when the chase dispatcher speaks and which message goes out. Stamp notes the current
 * tick for an event, Tick scores the events still waiting and lets one random draw settle whether
 * the best is announced, and Announce turns it into a message and an optional follow-up for the
 * port. All timing compares the shared tick_ with the happened_ and announced_ ticks. Time stands
 * still until Activate is called, and announcing the end of a chase makes the radio inactive
 * again.
 */
#include "ai/PoliceRadio.h"

const PoliceRadio::EventRule PoliceRadio::kRules[kEventKinds] = {
    {12000000, 600, 10}, {12000000, 600, 10}, {12000000, 600, 10}, {180, 600, 9}, {180, 600, 8},
    {180, 600, 7},       {180, 600, 9},       {60, 600, 7},        {90, 600, 7},  {12000000, 600, 5},
    {120, 600, 8},       {12000000, 600, 4},  {12000000, 2400, 3},
};

PoliceRadio::PoliceRadio() {
    rng_.Seed(LaggedFibRng::kFactorySeed);
    Reset();
}

void PoliceRadio::Reset() {
    active_ = 0;
    quadrant_ = kUnknownHeading;
    // With the last announcement at 0, a count of 1000 gives a readiness of 1000 / 480 - 0.75 =
    // 1.33, so a new chase can be announced without a wait.
    tick_ = kResetTick;
    lastAnnouncement_ = 0;
    for (int k = 0; k < kEventKinds; ++k) happened_[k] = announced_[k] = 0;
}

void PoliceRadio::SetQuadrant(int32_t quadrant) {
    if (quadrant == quadrant_) return;
    quadrant_ = quadrant;
    if (quadrant != kUnknownHeading) Stamp(kHeadingChanged);
}

// For kRammed (180, 600, 9) at readiness 1, 90 ticks after the event and 300 after its last
// mention, the score is 0.5 * 0.5 * 0.9 = 0.225.
float PoliceRadio::Score(float readiness, int32_t kind, uint32_t a, uint32_t b) {
    const EventRule& rule = kRules[kind];
    float fade = 1.0f - static_cast<float>(a) / static_cast<float>(rule.fade);
    if (fade < 0.0f) fade = 0.0f;
    float recency = static_cast<float>(b) / static_cast<float>(rule.reannounce);
    if (recency > 1.0f) recency = 1.0f;
    return readiness * fade * recency * static_cast<float>(rule.weight) * 0.1f;
}

int32_t PoliceRadio::HeadingMessage(int32_t quadrant) {
    switch (quadrant) {
        case 1: return 11;
        case 2: return 10;
        case 3: return 12;
        default: return 9;
    }
}

void PoliceRadio::Tick(PoliceRadioPort* port) {
    if (!active_) return;
    ++tick_;
    float r = Readiness(tick_ - lastAnnouncement_);
    if (r > 4.0f) Stamp(kSilence);
    if (r > 1.0f) r = 1.0f;
    // For roughly 360 ticks after an announcement readiness is not above zero, so nothing is said
    // and no random number is drawn.
    if (r <= 0.0f) return;
    int32_t best = -1;
    float bestScore = 0.0f;
    for (int32_t k = 0; k < kEventKinds; ++k) {
        const uint32_t a = tick_ - happened_[k], b = tick_ - announced_[k];
        // Pending means stamped after the last announcement of the same kind; equal ticks, as
        // Reset leaves them, do not count.
        if (!(a < b)) continue;
        const float score = Score(r, k, a, b);
        if (best < 0 || score > bestScore) {
            best = k;
            bestScore = score;
        }
    }
    // The draw is taken whether or not anything waits, so the sequence does not depend on it.
    const float draw = rng_.NextFloat();
    if (best >= 0 && draw < bestScore) Announce(best, port);
}

void PoliceRadio::Announce(int32_t kind, PoliceRadioPort* port) {
    // Both ticks are set before a message is chosen, so a kind that ends with message 0 still
    // restarts the wait.
    announced_[kind] = tick_;
    lastAnnouncement_ = tick_;
    int32_t message = 0, followUp = 0;
    switch (kind) {
        case kChaseStarted:
            if (firstAnnouncement_) {
                message = 6;
                firstAnnouncement_ = 0;
                Stamp(kStartFollowUp);
            } else if (quadrant_ == kUnknownHeading) {
                message = 20;
            } else {
                message = rng_.NextFloat() < 0.5f ? 18 : 19;
                followUp = HeadingMessage(quadrant_);
            }
            break;
        case kChaseEnded: message = 5; break;
        case kRammed:
            if (rng_.NextFloat() < 0.7f) {
                message = 1;
                followUp = 2;
            } else {
                message = 4;
            }
            break;
        case 4: message = rng_.NextFloat() < 0.7f ? 0 : 4; break;
        case kCrashed: message = 4; break;
        case kStruckPedestrian: message = 7; break;
        case kHeadingChanged:
            message = 8;
            followUp = HeadingMessage(quadrant_);
            break;
        case 9: message = 15; break;
        case kUnitStopped: message = rng_.NextFloat() < 0.5f ? 16 : 17; break;
        case kSilence: message = rng_.NextFloat() < 0.5f ? 14 : 13; break;
        default: break;
    }
    if (message != 0 && port != nullptr) port->PlayById(message, followUp);
    if (message == 5) Reset();
}
