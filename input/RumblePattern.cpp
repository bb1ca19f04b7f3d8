/*
 * Turns two float sequences into one vibration level, one value per channel and poll. Markers are
 * consumed within the poll that meets them, so they take no time.
 */
#include "input/RumblePattern.h"

namespace {
constexpr float kLoopStartBelow = -1.01f;
constexpr float kJumpBelow = -0.01f;
constexpr float kEndBelow = 0.0001f;
}  // namespace

void RumblePattern::Clear() {
    channels_[0] = Channel{};
    channels_[1] = Channel{};
}

void RumblePattern::SetChannel(int channel, const float* sequence) {
    Channel& c = channels_[channel & 1];
    // Until a loop-start marker is passed, a jump goes back to the start of the sequence.
    c.read = sequence;
    c.loop = sequence;
}

void RumblePattern::AdvanceChannel(Channel& c) {
    if (!c.read) {
        c.level = 0.0f;
        return;
    }
    if (*c.read < kLoopStartBelow) {
        ++c.read;
        c.loop = c.read;
    }
    // {-2, 0.5, -1} gives 0.5 at every poll. A jump is followed once: if it lands on another
    // marker, the end test below stops the channel, so an empty loop cannot spin.
    if (*c.read < kJumpBelow) c.read = c.loop;
    float v = *c.read;
    if (v < kEndBelow) {
        c.read = nullptr;
        c.level = 0.0f;
        return;
    }
    ++c.read;
    c.level = v < 1.0f ? v : 1.0f;
}

void RumblePattern::Advance() {
    AdvanceChannel(channels_[0]);
    AdvanceChannel(channels_[1]);
}

float RumblePattern::Level() const {
    float sum = channels_[0].level + channels_[1].level;
    if (sum < 0.0f) return 0.0f;
    return sum > 1.0f ? 1.0f : sum;
}
