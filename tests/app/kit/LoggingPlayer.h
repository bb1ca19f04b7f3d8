#pragma once
// A session player that logs its halt ("release") and release ("ensure") and hands out the
// control context a test gives it.
#include <string>
#include <vector>

#include "cameras/PlayerControlHook.h"
#include "core/Matrix.h"

namespace appkit {

class LoggingPlayer : public PlayerControlHook {
public:
    void GetPosition(Vec4* out) override { out->Set(0.0f, 0.0f, 0.0f, 1.0f); }
    void GetMatrix(Mat44* out) override { *out = Mat44::Identity(); }
    void UpdateControl() override {}
    AiPositionedObject* GetSubject() override { return nullptr; }
    CameraControlContext* GetControlContext() override { return context; }
    void ReleaseControl() override { log.push_back("release"); }
    void EnsureControl() override { log.push_back("ensure"); }
    void SetCameraAimProvider(CameraAimProvider*) override {}
    CameraControlContext* context = nullptr;
    std::vector<std::string> log;
};

}  // namespace appkit
