/*
 * Moves a time value between three markers and derives from it a phase and a fade-out from 0 to 1.
 * Update caches the previous phase and fade, advances the time with wrapping or holding, then sets
 * the play state from the segment reached. UpdateBlendOut drives a separate hand-over state by
 * moving the fade window that FadeOut reads. Init comes first, since the window is computed from
 * the markers.
 */
#include "animation/PlayClock.h"

#include <cmath>

#include "core/Factory.h"
#include "core/WholeNumber.h"

namespace {
// Wraps taken one at a time before the rest of a long step is taken at once.
constexpr int kPlainWraps = 64;

// Nothing in the game creates the clock on its own; the id names a bare, zeroed clock.
class PlayClockBlock : public RootObject {
public:
    PlayClock clock{};
};
}  // namespace

VELKOR_REGISTER_OBJECT(PlayClock, CreateOnHeap<PlayClockBlock>);

// With marker 1 at 0, marker 3 at 2 and length 0.5, the forward fade runs from 1.75 to 2.25 when
// centred, 1.5 to 2 inside and 2 to 2.5 outside. Backward windows run downwards, so their start is
// the larger time. An unknown type leaves the windows unchanged.
void PlayClock::SetWindow(int32_t windowType, float length) {
    const float t1 = marker1.time;
    const float t3 = marker3.time;
    switch (windowType) {
        case kCentred:
            forwardStart = t3 - length / 2.0f;
            forwardEnd = t3 + length / 2.0f;
            backwardStart = t1 + length / 2.0f;
            backwardEnd = t1 - length / 2.0f;
            break;
        case kInside:
            forwardStart = t3 - length;
            forwardEnd = t3;
            backwardStart = t1 + length;
            backwardEnd = t1;
            break;
        case kOutside:
            forwardStart = t3;
            forwardEnd = t3 + length;
            backwardStart = t1;
            backwardEnd = t1 - length;
            break;
        default:
            break;
    }
}

void PlayClock::Init(float length, float fade, int32_t windowType) {
    fadeLength = fade;
    state = kNotStarted;
    blendOutState = kNotHandingOver;
    pingPong = 0;
    speed = 1.0f;
    actionId = 0;
    manual = 0;
    manualPhase = 0.0f;
    manualTime = 0.0f;
    manualDuration = 0.0f;
    active = 1;
    playLimit = 1;
    playsDone = 0;
    time = 0.0f;
    marker1 = {0.0f, 0.0f};
    marker2 = {length / 2.0f, 0.5f};
    marker3 = {length, 1.0f};
    frozenTime = 0;
    repeat = 0;
    forward = 1;
    // Needs the markers set above, and the two cached values below need the window, so this order
    // matters.
    SetWindow(windowType, fade);
    previousPhase = Phase();
    previousFade = FadeOut();
}

void PlayClock::SetFadeWindow(float length, float limit, int32_t windowType) {
    fadeLength = length < limit ? length : limit;
    SetWindow(windowType, fadeLength);
}

float PlayClock::Phase() const {
    if (manual) return manualPhase;
    if (time < marker1.time) return marker1.phase;
    // Getting past the first test and passing this one means marker 2 lies after marker 1, so the
    // division never meets a zero span; the next segment works the same way.
    if (time < marker2.time)
        return marker1.phase + (time - marker1.time) / (marker2.time - marker1.time) * (marker2.phase - marker1.phase);
    if (time < marker3.time)
        return marker2.phase + (time - marker2.time) / (marker3.time - marker2.time) * (marker3.phase - marker2.phase);
    return marker3.phase;
}

float PlayClock::FadeOut() const {
    // While plays remain or the clock repeats, reaching the window must not fade the node, as the
    // time will wrap back.
    if (MorePlays() || repeat || !active) return 0.0f;
    if (manual) return manualDuration != 0.0f ? manualTime / manualDuration : 0.0f;
    if (forward) {
        if (time <= forwardStart) return 0.0f;
        if (time >= forwardEnd) return 1.0f;
        // The two returns above leave only times strictly inside the window, so an empty window
        // never divides by zero.
        return (time - forwardStart) / (forwardEnd - forwardStart);
    }
    if (time >= backwardStart) return 0.0f;
    if (time <= backwardEnd) return 1.0f;
    // Time falls here: with a window from 0.5 down to 0, time 0.125 gives 1 - 0.125 / 0.5 = 0.75.
    return 1.0f - (time - backwardEnd) / (backwardStart - backwardEnd);
}

int32_t PlayClock::Segment() const {
    if (time < marker1.time) return -1;
    if (time < marker2.time) return 1;
    if (time < marker3.time) return 2;
    return 4;
}

bool PlayClock::WillFadeWithin(float step) const {
    if (MorePlays() || repeat || manual) return false;
    // The step is in clock time; speed is not applied here.
    return forward ? time + step >= forwardStart : time - step <= backwardStart;
}

void PlayClock::Wrap() {
    const float length = marker3.time - marker1.time;
    // Subtracting nothing would never bring the time back: such a clock does not wrap.
    if (!(length > 0.0f)) return;
    // Forward the time comes back from marker 3 towards marker 1, backward the other way.
    const float direction = forward ? 1.0f : -1.0f;
    const float anchor = forward ? marker1.time : marker3.time;
    auto pastEnd = [this] { return forward ? time >= marker3.time : time <= marker1.time; };
    // Each wrap keeps the overshoot: with markers at 0 and 2, a forward time of 2.25 becomes 0.25
    // and one more play is counted. Landing exactly on the end marker also wraps.
    for (int wraps = 0; pastEnd() && (MorePlays() || repeat); ++wraps) {
        if (wraps == kPlainWraps) {
            // A step of many lengths: the remaining wraps at once, counted like the others.
            const double span = direction * (double(time) - anchor);
            if (!std::isfinite(span)) {
                time = anchor;
                return;
            }
            double rest = std::floor(span / length);
            // The last play must not wrap. With a limit of 100 and 64 plays done, at most 35 more
            // wraps are taken, leaving playsDone at 99, where MorePlays turns false.
            const bool limited = !repeat && rest > double(playLimit) - 1.0 - playsDone;
            if (limited) rest = double(playLimit) - 1.0 - playsDone;
            // A repeating clock has no limit on its count, so the sum is held to the largest
            // 32-bit value before conversion.
            playsDone = WholePartOr<uint32_t>(std::fmin(double(playsDone) + rest, 4294967295.0), playsDone);
            // A limited clock subtracts just the wraps it was allowed and may stay past the end;
            // otherwise the remainder puts the time within one length of the anchor.
            time = limited ? float(double(time) - direction * rest * length)
                           : float(anchor + direction * std::fmod(span, double(length)));
            return;
        }
        ++playsDone;
        time -= direction * length;
    }
}

void PlayClock::Advance(float step, bool keepGoing) {
    if (manual) {
        if (manualDuration != 0.0f && manualTime < manualDuration) manualTime += step;
        return;
    }
    if (!frozenTime) {
        if (forward) {
            time += step;
            if (time >= marker3.time) Wrap();
        } else {
            time -= step;
            if (time <= marker1.time) Wrap();
        }
    }
    // A node that nothing follows stops on the pose just before its fade-out begins.
    if (!MorePlays() && !repeat && !keepGoing && active) {
        // Holding outside the window keeps FadeOut at 0. Once keepGoing is true, a later step can
        // cross the start and the fade begins. An inactive clock is not held and runs on.
        if (forward) {
            if (time >= forwardStart) time = forwardStart - kHoldMargin;
        } else if (time <= backwardStart) {
            time = backwardStart + kHoldMargin;
        }
    }
}

void PlayClock::Update(bool keepGoing, float startOffset) {
    if (state == kFrozen) return;
    if (startOffset >= 0.0f) time = marker1.time + startOffset;
    // Cached after any start offset but before advancing, so the pair describes the position this
    // update starts from.
    previousPhase = Phase();
    previousFade = FadeOut();
    Advance(speed * kUpdateStep, keepGoing);
    if (state == kManual) return;
    const int32_t s = Segment();
    if ((s <= 0 && forward) || (s >= 4 && !forward)) state = kNotStarted;
    if (s >= 1 && s <= 3) state = kPlaying;
    if (s >= 4) state = kEnded;
}

void PlayClock::UpdateBlendOut(int32_t mode) {
    if (state == kFrozen || state == kManual) return;
    // The mode is read only until a timed fade begins, so passing 1 or 2 on every update does not
    // restart it.
    if (blendOutState == kNotHandingOver) {
        if (mode == 1 || mode == 2) {
            StartFadeNow(fadeLength);
            blendOutState = kFadingOut;
        } else if (mode == 3) {
            FadeAtMarkers();
        }
    }
    if (blendOutState == kFadingOut && FadeOut() >= 1.0f) blendOutState = kFadedOut;
}

void PlayClock::ClearRepeat() {
    if (!repeat) return;
    repeat = 0;
    // A repeating clock can count past its limit. With a limit of 3 and 10 plays done, the count
    // becomes 2, which makes the current play the last one.
    if (playLimit > 0 && playsDone >= playLimit) playsDone = playLimit - 1;
}

void PlayClock::StartFadeNow(float length) {
    // FadeOut answers 0 for a repeating clock, so the repeat has to end before the new window can
    // take effect.
    ClearRepeat();
    forwardStart = time;
    backwardStart = time;
    forwardEnd = time + length;
    backwardEnd = time - length;
}

void PlayClock::FadeAtMarkers() {
    ClearRepeat();
    // An empty window at the marker where play begins makes FadeOut jump from 0 to 1 as soon as
    // the time has left that marker, provided no plays remain and the clock is active.
    forwardStart = forwardEnd = marker1.time;
    backwardStart = backwardEnd = marker3.time;
}

void PlayClock::SetMarker(int32_t k, float markerTime, float markerPhase) {
    Marker* marker = k == 1 ? &marker1 : k == 2 ? &marker2 : k == 3 ? &marker3 : nullptr;
    if (marker != nullptr) *marker = {markerTime, markerPhase};
}

float PlayClock::MarkerTime(int32_t k) const {
    switch (k) {
        case 0:
        case 1:
            return marker1.time;
        case 2:
            return marker2.time;
        case 3:
        case 4:
            return marker3.time;
        default:
            return 0.0f;
    }
}

void PlayClock::PingPong() {
    if (state != kNotStarted || pingPong) return;
    // Markers at 0 and 2 give a cycle of 4: phase 1 at time 2, back to 0 at time 4, and 0.5 at
    // time 3. The pingPong flag stops a second call from doubling the length again.
    const float cycle = (marker3.time - marker1.time) * 2.0f;
    marker2 = {marker1.time + cycle / 2.0f, 1.0f};
    marker3 = {marker1.time + cycle, 0.0f};
    pingPong = 1;
}

void PlayClock::Reverse() {
    if (!forward) return;
    forward = 0;
    // A clock still at its start jumps to the end so that it has a full length to play backwards;
    // one already under way turns round where it is.
    if (time == marker1.time) time = marker3.time;
}

void PlayClock::LeaveManual() {
    manual = 0;
    // With marker 3 at 2 and a manual phase of 0.25 the time resumes at 0.5, which maps back to
    // phase 0.25 under the markers Init sets.
    time = manualPhase * marker3.time;
}
