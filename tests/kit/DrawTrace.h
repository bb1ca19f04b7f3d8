#pragma once
// What the headless display's trace says of the frame's draws.
#include <cstdint>

#include "platform/Debug.h"
#include "platform/Display.h"

namespace testkit {

// Whether one of the last `draws` indexed draws drew `vertices` vertices.
inline bool DrewVertices(int draws, uint32_t vertices) {
    const auto& trace = platform::headless::DisplayTrace();
    for (auto it = trace.rbegin(); it != trace.rend() && draws > 0; ++it) {
        if (it->call != platform::headless::DisplayCall::DrawIndexedPrimitive) continue;
        --draws;
        if (it->args[3] == vertices) return true;
    }
    return false;
}

}  // namespace testkit
