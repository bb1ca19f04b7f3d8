#pragma once
// The play clock of an animation node: the position in the animation, its mapping to a phase
// through three markers, the plays, the direction and the fade-out window that decides how far
// the node has handed over to the one after it. It lives inside its node; the layer stack and
// the animation controller read its state. Plain data: fields in their documented order.
#include <cstdint>

struct PlayClock {
    // The per-update step before speed (1/60 s).
    static constexpr float kUpdateStep = 0.016666668f;
    // How far before its fade window a clock that nothing follows holds.
    static constexpr float kHoldMargin = 0.000001f;

    enum State : uint32_t { kNotStarted = 0, kFrozen = 1, kPlaying = 2, kManual = 3, kEnded = 4 };
    enum BlendOut : uint32_t { kNotHandingOver = 0, kFadingOut = 1, kFadedOut = 2 };
    // Fade windows: centred on the ends, inside them, outside them.
    enum Window : int32_t { kCentred = 0, kInside = 1, kOutside = 2 };

    struct Marker {
        float time;
        float phase;
    };

    float time = 0.0f;            // animation time units (key time / 256)
    uint32_t playLimit = 1;       // plays before the clock stops wrapping
    uint32_t playsDone = 0;
    Marker marker1 = {};          // start
    Marker marker2 = {};          // middle
    Marker marker3 = {};          // end
    uint8_t frozenTime = 0;       // advancing does nothing
    uint8_t repeat = 0;           // wrap for ever
    uint8_t forward = 1;          // 1 forward, 0 backward
    float forwardStart = 0.0f;    // the fade window
    float forwardEnd = 0.0f;
    float backwardStart = 0.0f;
    float backwardEnd = 0.0f;
    float manualPhase = 0.0f;     // answered while driven by hand
    float manualTime = 0.0f;      // progress of a hand-driven fade
    float manualDuration = 0.0f;
    uint8_t manual = 0;
    uint8_t active = 0;
    float speed = 1.0f;
    float previousPhase = 0.0f;   // cached at the start of the last update
    float previousFade = 0.0f;
    float fadeLength = 0.0f;      // blend time of the current hand-over
    uint32_t state = kNotStarted;
    uint32_t blendOutState = kNotHandingOver;
    uint32_t pingPong = 0;
    int32_t actionId = 0;         // the lookup action the node plays

    void Init(float length, float fade, int32_t windowType);

    // Piecewise linear through the markers; the manual phase while driven by hand.
    float Phase() const;
    // 0 .. 1: how far the clock has faded out.
    float FadeOut() const;
    // -1 before marker 1, 1 before marker 2, 2 before marker 3, else 4.
    int32_t Segment() const;
    bool WillFadeWithin(float step) const;

    void Advance(float step, bool keepGoing);
    // A node's per-update step; a start offset of 0 or more first puts the time there after
    // marker 1 (nodes pass -1).
    void Update(bool keepGoing, float startOffset);
    void UpdateBlendOut(int32_t mode);

    void StartFadeNow(float length);
    void FadeAtMarkers();
    // Fade length = the smaller of length and limit, and the window of that type.
    void SetFadeWindow(float length, float limit, int32_t windowType);

    void SetMarker(int32_t k, float markerTime, float markerPhase);
    // k 0 or 1: marker 1; 2: marker 2; 3 or 4: marker 3; other: 0.
    float MarkerTime(int32_t k) const;
    void SetTimeAtMarker(int32_t k, float offset) { time = MarkerTime(k) + offset; }

    // Phase 0 -> 1 -> 0 over twice the length; only before the clock has started.
    void PingPong();
    void Reverse();

    void SetManualPhase(float phase) { manualPhase = phase; }
    void EnterManual() { manual = 1; }
    void LeaveManual();

private:
    bool MorePlays() const { return uint64_t(playsDone) + 1 < playLimit; }
    void SetWindow(int32_t windowType, float length);
    void ClearRepeat();
    // Brings the time back inside the markers while plays remain or the clock repeats.
    void Wrap();
};
