#pragma once
// Fixture of the recorded kit scenes: the input tests' scripted devices, bindings and replay
// services (RecordingFixture), with a pad plan recorded once through the real input recorder
// and played back from the replay buffer as often as wanted. The plan drives the car scheme
// (throttle on pad axis 1 pushed forward, which reads negative, steering on axis 0, the brake key reversing),
// the fire key (the script nodes' switch action) and the crane's five keys and the look key.
#include <cstdint>
#include <vector>

#include "input/ControlSchemes.h"
#include "input/RecordingKit.h"

namespace testkit {

// Keys of a pad step, as bits.
enum KitPadKey : uint32_t {
    kKitBrake = 1u << 0,
    kKitFire = 1u << 1,
    kKitCraneLeft = 1u << 2,   // action 55: a column towards the stacks
    kKitCraneRight = 1u << 3,  // 56: a column towards the truck
    kKitCraneBack = 1u << 4,   // 57: a row back
    kKitCraneOn = 1u << 5,     // 58: a row on
    kKitCraneLift = 1u << 6,   // 59: pick up or set down
    kKitLook = 1u << 7,        // the look stick's action 22, pushed
};

struct KitPadStep {
    int ticks;
    float throttle;  // pad axis 1, 0 to 1
    float steer;     // pad axis 0, -1 to 1
    uint32_t keys;
};

class RecordedSceneFixture : public RecordingFixture {
protected:
    static constexpr uint32_t kKeyCodes[8] = {0x30, 0x39, 0x1E, 0x20, 0x11, 0x1F, 0x12, 0x17};
    static constexpr int kKeyActions[8] = {GameAction::kReverse, GameAction::kSwitch, 55, 56, 57, 58, 59, 22};

    void SetUp() override {
        RecordingFixture::SetUp();
        BindAxis(GameAction::kSteer, 0);
        bindings->Set(GameAction::kAccelerate, {kUnboundCode, 1, 1, 1}, {kUnboundCode, 1, 1, 1});
        for (int i = 0; i < 7; ++i) BindKey(kKeyActions[i], kKeyCodes[i]);
        BindKeys(kKeyActions[7], kUnboundCode, kKeyCodes[7]);
    }
    void TearDown() override {
        StopRecorder();
        RecordingFixture::TearDown();
    }

    // Records the plan (null: plays back what the buffer holds) from now on.
    InputRecorder* BeginInput(const std::vector<KitPadStep>* plan) {
        plan_ = plan;
        keys_ = 0;
        if (plan) {
            SelectRecording();
            EXPECT_TRUE(replay->BeginRecording(nullptr, 0));
        } else {
            SelectPlayback();
        }
        recorder_ = StartRecorder();
        return recorder_;
    }
    // Tick t (from 1) of the input: while recording, the plan's pad and keys sampled; while
    // playing back, the live pad held at full throttle with every key down, which the recorder
    // must not hear. Then the recorder's tick.
    void InputTick(int t) {
        const KitPadStep idle{0, 0.0f, 0.0f, 0};
        const KitPadStep live{0, 1.0f, 1.0f, 0xFFu};
        const KitPadStep* step = plan_ ? At(t) : &live;
        if (!step) step = &idle;
        hl::SetControllerAxis(0, 1, -step->throttle);
        hl::SetControllerAxis(0, 0, step->steer);
        for (int i = 0; i < 8; ++i) {
            const uint32_t bit = 1u << i;
            if ((step->keys & bit) != (keys_ & bit)) Press(kKeyCodes[i], (step->keys & bit) != 0);
        }
        keys_ = step->keys;
        Sample();
        if (recorder_) recorder_->Tick();
    }
    // Ends the run after `ticks`: a recording keeps its length; the recorder goes.
    void EndInput(int ticks) {
        if (plan_ && recorder_) {
            EXPECT_FALSE(recorder_->Stream()->IsFull());
            recorder_->Stream()->SetLength(uint32_t(ticks));
        }
        for (int i = 0; i < 8; ++i)
            if (keys_ & (1u << i)) Press(kKeyCodes[i], false);
        hl::SetControllerAxis(0, 0, 0.0f);
        hl::SetControllerAxis(0, 1, 0.0f);
        keys_ = 0;
        StopRecorder();
        recorder_ = nullptr;
    }
    static int PlanTicks(const std::vector<KitPadStep>& plan) {
        int n = 0;
        for (const KitPadStep& s : plan) n += s.ticks;
        return n;
    }

private:
    const KitPadStep* At(int t) const {
        for (const KitPadStep& s : *plan_) {
            if (t <= s.ticks) return &s;
            t -= s.ticks;
        }
        return nullptr;
    }
    const std::vector<KitPadStep>* plan_ = nullptr;
    InputRecorder* recorder_ = nullptr;
    uint32_t keys_ = 0;
};

}  // namespace testkit
