#pragma once
// A MiniCity level plan for a recorded mission: the given mission section, 1,200 ticks, the pad
// recorded or played back through the replay block. Recording drives at full throttle, steers
// from tick 300 and holds the switch button for 20 ticks from `press`; playback leaves the pad
// idle. `tick` follows the level's tick.
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/Input.h"
#include "session/kit/RunSessionLevel.h"

namespace testkit {

inline SessionLevelPlan RecordedPadPlan(const TempFolder* folder, std::vector<uint8_t> section,
                                        SessionLevelPlan::PadReplay mode, std::vector<uint8_t>* block, int* tick,
                                        int press) {
    SessionLevelPlan plan;
    plan.folder = folder;
    plan.ticks = 1200;
    plan.missionSection = std::move(section);
    plan.replay = mode;
    plan.replayBlock = block;
    plan.padInput = [mode, tick, press](int t, int pad) {
        *tick = t;
        if (mode == SessionLevelPlan::PadReplay::Play) return;
        platform::headless::SetControllerAxis(pad, 1, -1.0f);
        platform::headless::SetControllerAxis(pad, 0, t >= 300 ? 1.0f : 0.0f);
        platform::headless::SetControllerButton(pad, kSwitchButton, t >= press && t < press + 20);
    };
    return plan;
}

}  // namespace testkit
