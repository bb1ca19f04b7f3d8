#pragma once
// Between the headless display and its effects: a draw is logged with what the effect in use
// had committed.
#include <array>
#include <cstdint>

#include "platform/Backend.h"

namespace platform::headless {
// The attached display host while its connection lasts (null without one, or once it is lost):
// the one the device's work reaches. Releases go to the attached host regardless.
DisplayHost* DrawingHost();
// indexed, type, base vertex, min index, vertices, start, primitives
void NoteEffectDraw(const std::array<std::uint32_t, 7>& args);
// With the display's objects: every effect and pool goes, and the effect state resets.
void DropAllEffects();
// The effect in a pass with its committed values, for the host's draw (valid until the next call).
void ActiveEffectForHost(DisplayHost::DrawCall* draw);
}  // namespace platform::headless
