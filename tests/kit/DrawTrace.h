#pragma once
// The headless display's call trace and effect log for the tests that read them, and what the
// trace says of the frame's draws.
#include <cstdint>

#include "platform/Debug.h"
#include "platform/Display.h"

namespace testkit {

// The trace and the effect log are kept while one lives (they are off otherwise, as they cost
// several times a frame's own work); what was on before comes back after.
class DisplayTraceOn {
public:
    DisplayTraceOn() : was_(platform::headless::CallRecording()) { platform::headless::SetCallRecording(true); }
    ~DisplayTraceOn() { platform::headless::SetCallRecording(was_); }
    DisplayTraceOn(const DisplayTraceOn&) = delete;
    DisplayTraceOn& operator=(const DisplayTraceOn&) = delete;

private:
    bool was_;
};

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
