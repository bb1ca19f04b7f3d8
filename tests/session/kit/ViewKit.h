#pragma once
// Stand-ins for the world session's neighbours, all writing to one log in call order: the
// services it drives through their faces (effect manager, world root, mission runtime, game
// mode, HUD, traffic, AI drivers, pedestrians, voices, script nodes, stream focus set, overlay
// tasks, display list, pursuit), a player control hook over the camera kit's control context,
// cameras that log their updates and destruction, a message bus with a listener that keeps what
// was posted, and a time scale whose second factor the test sets.
#include <cstdint>
#include <string>
#include <vector>

#include "session/kit/LentFaces.h"
#include "cameras/CameraInterface.h"
#include "cameras/PlayerControlHook.h"
#include "cameras/TimeScaleControl.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/MessageBus.h"
#include "session/MissionScriptFaces.h"
#include "session/SessionFaces.h"
#include "session/kit/SessionStandIns.h"

namespace viewkit {

// The four components, for comparisons in tests.
inline std::vector<float> Parts(const Vec4& v) { return {v.x, v.y, v.z, v.w}; }

// A service whose face calls log "<name>.<op>" and whose destruction logs "<name>~".
class LoggedService : public RootObject {
public:
    LoggedService(std::string name, SessionLog* log) : name(std::move(name)), log(log) {}
    ~LoggedService() override;
    std::string name;
    SessionLog* log;
    // Radar entries added through the HUD face (kind, position x).
    std::vector<HudRadarBlip> blips;
    int clears = 0;
};

class LoggedCamera : public CameraInterface {
public:
    LoggedCamera(std::string name, SessionLog* log, const Mat44& m = Mat44::Identity())
        : name(std::move(name)), log(log), matrix(m) {}
    ~LoggedCamera() override;
    Mat44* GetMatrix(Mat44* out) override {
        *out = matrix;
        return out;
    }
    void Update() override;
    void GetView(CameraViewRecord* record) override;
    std::string name;
    SessionLog* log;
    Mat44 matrix;
    float blur = 0.0f, timeScale = 1.0f, fov = 1.0f;
    ViewModeRequest view;
};

class KitPlayerHook : public PlayerControlHook {
public:
    explicit KitPlayerHook(SessionLog* log) : log_(log) {}
    ~KitPlayerHook() override;
    void GetPosition(Vec4* out) override { *out = position; }
    void GetMatrix(Mat44* out) override;
    float GetHeading() override { return heading; }
    void UpdateControl() override;
    AiPositionedObject* GetSubject() override { return subject; }
    CameraControlContext* GetControlContext() override { return context; }
    void ReleaseControl() override {}
    void SetCameraAimProvider(CameraAimProvider* provider) override;
    void AddGoneListener(SubjectGoneListener* listener) override { gone.push_back(listener); }
    void RemoveGoneListener(SubjectGoneListener* listener) override;
    // Tells every gone listener.
    void GoAway();

    Vec4 position{0, 0, 0, 1};
    float heading = 0.0f;
    KitControlContext* context = nullptr;
    AiPositionedObject* subject = nullptr;
    CameraAimProvider* aim = nullptr;
    int aimCalls = 0;
    std::vector<SubjectGoneListener*> gone;

private:
    SessionLog* log_;
};

// Keeps "command argument" of every posted message.
class PostedMessages : public MessageListener {
public:
    void OnMessage(const char* command, const char* argument) override;
    int Count(const std::string& text) const;
    std::vector<std::string> lines;
};

class KitTimeScale : public TimeScaleControl {
public:
    void FrameAdvance() override {}
    float GetSpeed() override { return scaleA * scaleB; }
    void SetScaleA(float a) override { scaleA = a; }
    void SetScaleB(float b) override { scaleB = b; }
    float GetScaleB() override { return scaleB; }
    float scaleA = 1.0f, scaleB = 1.0f;
};

// The neighbours for one test: a message bus (with PostedMessages subscribed), the faces of every
// service the session and the drawing call, the services the session creates made as logged
// stand-ins, the others placed in their slots, the game mode's object and face, and the time
// scale. Everything goes back when it is destroyed.
class SessionNeighbours {
public:
    SessionNeighbours();
    ~SessionNeighbours();
    SessionNeighbours(const SessionNeighbours&) = delete;
    SessionNeighbours& operator=(const SessionNeighbours&) = delete;

    // The stand-in in that slot (null for one the session has not made yet).
    LoggedService* At(ServiceId id) const;

    SessionLog log;
    PostedMessages posted;
    KitTimeScale timeScale;
    // Flash requests to the overlay list: keepOthers per call.
    std::vector<bool> flashes;

private:
    BorrowedServices borrowed_;
    CreateFunction savedGameMode_ = nullptr;
    std::vector<ServiceId> placed_;
    // The faces the program registered before the stand-ins', given back afterwards.
    std::vector<const SessionServiceFace*> savedFaces_;
    const HudFace* savedHud_ = nullptr;
    const AiDriverLimitsFace* savedLimits_ = nullptr;
    const SessionServiceFace* savedGameModeFace_ = nullptr;
    testkit::LentFaces faces_;
};

SessionNeighbours* Live();

// What the lent button scheme's action reads at the next poll (0 after the scheme is lent).
void SetKitButton(float value);

// Registers, for its lifetime, a scheme under id that binds the action as a button reading
// SetKitButton, so that a held button is a new press only once; the original entry comes back
// afterwards.
class LentButtonScheme {
public:
    LentButtonScheme(ObjectId id, int action);
    ~LentButtonScheme();
    LentButtonScheme(const LentButtonScheme&) = delete;
    LentButtonScheme& operator=(const LentButtonScheme&) = delete;

private:
    ObjectId id_;
    CreateFunction saved_;
};

}  // namespace viewkit
