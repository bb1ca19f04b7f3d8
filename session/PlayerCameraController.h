#pragma once
// The player's camera:
// - CameraModeSelector (ObjectFactory 320): the player camera modes (333 chase, 334 first
//   person) with the change-camera action (20) read every 0.04 s from a channel map of the
//   input recorder, so camera changes are recorded and played back with the replay;
//   "disablecamchange" / "enablecamchange" lock and unlock it;
// - LiveCameraModeSelector (ObjectFactory 321): the same, reading a live action map;
// - PlayerCameraController (ObjectFactory 325): owns a selector and the current mode's camera,
//   cuts to a new mode's camera through a CameraSwitch, forces the stored default mode back when
//   the camera is more than 160 units from the streaming focus, and lends the player an aim
//   provider while a player mode shows it on foot or in a boat.
// The world session installs the controller at chain position 4 when the player is attached.
#include <cstdint>

#include "cameras/CameraInterface.h"
#include "cameras/CameraSubjects.h"
#include "cameras/PlayerControlHook.h"
#include "core/MessageBus.h"
#include "core/RootObject.h"
#include "world/LevelServiceFaces.h"

class ActionTarget;
class VehicleEntityBase;

inline constexpr int32_t kChaseCameraMode = 333;
inline constexpr int32_t kFirstPersonCameraMode = 334;
inline constexpr int32_t kTargetCameraMode = 341;
inline constexpr int32_t kFreeCameraMode = 342;
inline constexpr float kFocusLeash = 160.0f;

// The options' stored default-camera toggle (0 or 1), registered through LevelFaces for the
// GameOptions id.
struct DefaultCameraFace {
    int32_t (*defaultCameraFlag)(RootObject* options);
};
// 333 + the stored toggle; 333 without the options service or its face.
int32_t GetDefaultCameraMode();

// Whether (x, z) of the point lies more than 160 units from the streaming focus; false when
// there is no focus.
bool BeyondFocusLeash(const Vec4& point);

class CameraModeSelector : public RootObject, public MessageListener {
public:
    static constexpr int kCapacity = 5;
    static constexpr float kPollPeriod = 0.04f;
    static constexpr float kTickSeconds = 0.008333334f;
    static constexpr int kChangeAction = 20;
    static constexpr int32_t kScheme = 347;

    ~CameraModeSelector() override;
    virtual CameraModeSelector* Init(int32_t player);
    virtual void Update();
    // At most five; the first entry becomes current.
    virtual void AddMode(int32_t id);
    virtual void RemoveMode(int32_t id);
    virtual void Select(int32_t id);
    virtual int32_t Current();
    // Whether input changed the selection since the last call, and the current id.
    virtual uint8_t TakeChange(int32_t* current);
    virtual void AttachInput(int32_t player);
    virtual void Poll();

    void OnMessage(const char* command, const char* argument) override;

    uint8_t changeAllowed = 0;
    int32_t modeCount = 0;

protected:
    virtual void ReleaseInput();
    void Subscribe();

    uint8_t changed_ = 0;
    int32_t modes_[kCapacity] = {};
    int32_t current_ = 0;
    float pollPeriod_ = kPollPeriod;
    float pollAccumulator_ = 0.0f;
    ActionTarget* input_ = nullptr;
    bool subscribed_ = false;
};

// Reads a live action map bound to the change-camera scheme, refreshed before each poll; not
// recorded.
class LiveCameraModeSelector : public CameraModeSelector {
public:
    ~LiveCameraModeSelector() override;
    void AttachInput(int32_t player) override;
    void Poll() override;

protected:
    void ReleaseInput() override;
};

class PlayerCameraController : public CameraInterface, public ControlEventListener, public CameraAimProvider {
public:
    ~PlayerCameraController() override;
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override;
    void GetView(CameraViewRecord* record) override;
    virtual PlayerCameraController* Init(PlayerControlHook* player, int32_t playerIndex);

    // The camera of a mode, or null for a mode without one.
    CameraInterface* CreateModeCamera(int32_t mode);
    void UpdateAimHandoff(int32_t mode);

    void OnControlEvent(int32_t type, int32_t a, CameraControlContext* context, int32_t b) override;
    Vec4* GetCameraPosition(Vec4* out) override;
    Vec4* GetAimDirection(Vec4* out) override;

    // A vehicle is about to go (still whole): every live controller whose cameras may still
    // follow it (the player sat in it lately; a blend keeps the old camera for a while) makes
    // its current mode's camera afresh for where the player is now.
    static void VehicleRemoving(VehicleEntityBase* vehicle);
    static constexpr int kRecentVehicles = 4;
    // How long cameras may follow a vehicle the player no longer holds: a blend (180 ticks)
    // with an action camera (120) inside it, and room to spare.
    static constexpr int32_t kHeldTicks = 600;

    CameraInterface* camera = nullptr;        // owned
    CameraModeSelector* selector = nullptr;  // owned
    PlayerControlHook* player = nullptr;
    int32_t playerIndex = 0;
    uint8_t inVehicle = 0;
    uint8_t playerModeActive = 0;

private:
    CameraControlContext* Context() const { return player ? player->GetControlContext() : nullptr; }
    void OfferAim();
    // The player's vehicle now, kept among the recent ones; a tick ages those let go of.
    void NoteVehicle(bool tick = false);
    void Rebuild(VehicleEntityBase* going);
    CameraControlContext* listenedContext_ = nullptr;
    // Vehicles the player's context held since the cameras were last made: what they may follow.
    VehicleEntityBase* recent_[kRecentVehicles] = {};
    int32_t recentAge_[kRecentVehicles] = {};
    PlayerCameraController* nextLive_ = nullptr;
    bool listed_ = false;
};
