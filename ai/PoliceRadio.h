#pragma once
// The dispatcher voice of a police chase: steps of the pursuit system stamp when an event
// happened; every tick while active the radio picks the pending event with the best score (by
// recency, time since it was last mentioned and weight) and, with that chance, announces it
// through the radio port. Owned by the PursuitSystem. Main thread only.
#include <cstdint>

#include "core/Random.h"

// Where radio messages go (the sound effect player's radio table, ids 1-20; 0 = none). The
// audio layer lies above: app/ installs the live one.
class PoliceRadioPort {
public:
    virtual ~PoliceRadioPort() = default;
    virtual void PlayById(int32_t message, int32_t followUp) = 0;
};

class PoliceRadio {
public:
    static constexpr int kEventKinds = 13;
    static constexpr uint32_t kResetTick = 1000;
    static constexpr int32_t kUnknownHeading = 5;
    // Readiness per elapsed tick (1/480 as a float).
    static constexpr float kReadinessPerTick = 0.0020833334f;
    enum Event : int32_t {
        kChaseStarted = 0, kStartFollowUp = 1, kChaseEnded = 2, kRammed = 3, kCrashed = 5, kStruckPedestrian = 6,
        kRoadblock = 7, kHeadingChanged = 8, kUnitStopped = 10, kSilence = 12
    };
    struct EventRule {
        uint32_t fade, reannounce, weight;
    };
    static const EventRule kRules[kEventKinds];

    PoliceRadio();
    // Inactive, heading unknown, tick 1000, nothing announced; the first-start flag stays.
    void Reset();
    void Tick(PoliceRadioPort* port);
    void Stamp(int32_t kind) {
        if (kind >= 0 && kind < kEventKinds) happened_[kind] = tick_;
    }
    void Activate() { active_ = 1; }
    // Heading quadrant 0-3 or 5; stamps event 8 when it changes.
    void SetQuadrant(int32_t quadrant);

    bool Active() const { return active_ != 0; }
    bool FirstAnnouncementPending() const { return firstAnnouncement_ != 0; }
    int32_t Quadrant() const { return quadrant_; }
    uint32_t TickCount() const { return tick_; }
    uint32_t LastAnnouncement() const { return lastAnnouncement_; }
    uint32_t Happened(int32_t kind) const { return happened_[kind]; }
    uint32_t Announced(int32_t kind) const { return announced_[kind]; }
    // For tests: a tick counter and last announcement as the radio would have them.
    void SetTicks(uint32_t tick, uint32_t last) {
        tick_ = tick;
        lastAnnouncement_ = last;
    }
    // Readiness for `elapsed` ticks since the last announcement, before clamping.
    static float Readiness(uint32_t elapsed) { return static_cast<float>(elapsed) * kReadinessPerTick - 0.75f; }
    // The score of a pending event (a ticks since it happened, b since last announced).
    static float Score(float readiness, int32_t kind, uint32_t a, uint32_t b);
    // The message for a heading quadrant.
    static int32_t HeadingMessage(int32_t quadrant);

private:
    void Announce(int32_t kind, PoliceRadioPort* port);

    uint8_t active_ = 0;
    uint8_t firstAnnouncement_ = 1;
    int32_t quadrant_ = kUnknownHeading;
    uint32_t tick_ = kResetTick;
    uint32_t lastAnnouncement_ = 0;
    LaggedFibRng rng_;
    uint32_t happened_[kEventKinds] = {};
    uint32_t announced_[kEventKinds] = {};
};
