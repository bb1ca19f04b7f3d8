#pragma once
// Fixture of the recording tests: the scripted input devices and control bindings of the input
// tests, the replay services, and an input recorder made through the viewport switch.
#include "InputKit.h"
#include "ReplayKit.h"

#include "input/ControlSchemes.h"
#include "input/InputRecorder.h"
#include "input/InputStream.h"

class RecordingFixture : public InputFixture, protected ReplayServices {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        Install();
        AttachPad();
        Start();
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::InputRecorder);
        ServiceTable::Destroy(ServiceId::InputStream);
        Remove();
        SetVehicleAction39Enabled(1);
        InputFixture::TearDown();
    }

    // The recorder of the implementation the switch selects, started.
    InputRecorder* StartRecorder() {
        InputRecorder* recorder = CreateService<InputRecorder>(ServiceId::InputRecorder);
        EXPECT_NE(recorder, nullptr);
        if (recorder) recorder->Start();
        return recorder;
    }
    void StopRecorder() { ServiceTable::Destroy(ServiceId::InputRecorder); }

    // Binds both halves of an action to keys (negative, positive).
    void BindKeys(int action, uint32_t negativeKey, uint32_t positiveKey) {
        bindings->Set(action, {negativeKey, 0, kUnboundCode, 0}, {positiveKey, 0, kUnboundCode, 0});
    }
    void BindKey(int action, uint32_t key) { BindKeys(action, key, key); }
    // Both halves on one controller axis, negative then positive.
    void BindAxis(int action, int channel) {
        bindings->Set(action, {kUnboundCode, 1, static_cast<uint32_t>(channel), 0},
                      {kUnboundCode, 1, static_cast<uint32_t>(channel), 1});
    }
    void Press(uint32_t key, bool down = true) { hl::PushKeyEvent(key, down); }
};
