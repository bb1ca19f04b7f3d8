#pragma once
// The player as the session sees it: a player control hook is what the WorldSession holds as
// its player, a collider in the CollisionRegistry and a positioned object for the AI, and it
// owns the player's PlayerControl.
// - PlayerControlHookA (ObjectFactory 194) uses the control state machine of a subject that has
//   one (a mission character); its positioned object is the subject's character.
// - PlayerControlHookB (ObjectFactory 193) owns a new state machine (ObjectFactory 258); its
//   positioned object is whatever the machine follows (the vehicle while driving, else the
//   character), its matrix the vehicle's, or on foot the followed object's.
#include <cstdint>

#include "cameras/PlayerControlHook.h"
#include "core/RootObject.h"
#include "session/ControlHook.h"
#include "session/ControlStateMachine.h"
#include "session/TrackedObjectRegistry.h"

class PlayerControl;

class SessionPlayerHook : public RootObject, public PlayerControlHook, public TrackedPlayer {
public:
    ~SessionPlayerHook() override;

    // Positioned object: the followed object's (origin at rest without one).
    void GetPosition(Vec4* out) override;
    void GetMatrix(Mat44* out) override;
    float GetHeading() override;
    void GetDirection(Vec4* out) override;

    // The control's update, when a control exists.
    void UpdateControl() override;
    AiPositionedObject* GetSubject() override { return Subject(); }
    CameraControlContext* GetControlContext() override { return Context(); }
    void SetCameraAimProvider(CameraAimProvider* provider) override { aim_ = provider; }
    // SetAmmoValue (value, 0) on the subject's character.
    virtual void ForwardAmmoValue(int32_t value);
    void EnsureControl() override = 0;

    // TrackedPlayer: the tracking registry hears of seats taken (4) and left (3).
    PositionedObject* CurrentVehicle() override;
    void AddTrackListener(TrackedObjectRegistry* registry) override;
    void RemoveTrackListener(TrackedObjectRegistry* registry) override;
    CameraControlContext* CameraContext() override { return Context(); }

    // The hook's face in the CollisionRegistry: its GetControlHook names the player.
    PositionedObject* Collider() { return &collider_; }
    PlayerControl* Control() const { return control_; }
    CameraAimProvider* AimProvider() const { return aim_; }
    virtual ControlStateMachine* Context() = 0;
    virtual ControlledCharacter* Subject() = 0;

protected:
    // The object the positioned operations follow, or null.
    virtual AiPositionedObject* Followed() = 0;
    void CreateControl();
    void DestroyControl();
    void AddToRegistry();
    void RemoveFromRegistry();
    void Track();
    void Untrack();

    // What the collision registry asks the player's collider: the vehicle and character the
    // player controls (its own vehicle and character queries answer null).
    class HookSubjects : public ControlHook, public ControlSubjects {
    public:
        explicit HookSubjects(SessionPlayerHook* hook_) : hook(hook_) {}
        ControlSubjects* GetControlContext() override { return this; }
        VehicleEntityBase* GetVehicle() override;
        Character* GetCharacter() override { return nullptr; }
        SessionPlayerHook* hook;
    };
    // The hook in the collision registry: its position, and its control hook.
    class HookCollider : public PositionedObject {
    public:
        explicit HookCollider(SessionPlayerHook* hook_) : hook(hook_) {}
        void GetPosition(Vec4* out) override { hook->GetPosition(out); }
        void GetMatrix(Mat44* out) override { hook->GetMatrix(out); }
        float GetHeading() override { return hook->GetHeading(); }
        void GetDirection(Vec4* out) override { hook->GetDirection(out); }
        float GetScalarState() override { return 0.0f; }
        void GetVelocity(Vec4* out) override { out->Set(0.0f, 0.0f, 0.0f, 0.0f); }
        float GetLength() override { return 0.0f; }
        float GetHeight() override { return 0.0f; }
        float GetWidth() override { return 0.0f; }
        ControlHook* GetControlHook() override { return &hook->subjects_; }
        SessionPlayerHook* hook;
    };
    // Passes seat changes to the tracking registry.
    class SeatListener : public ControlEventListener {
    public:
        explicit SeatListener(SessionPlayerHook* hook_) : hook(hook_) {}
        void OnControlEvent(int32_t type, int32_t a, CameraControlContext* context, int32_t b) override;
        SessionPlayerHook* hook;
        TrackedObjectRegistry* registry = nullptr;
        ControlStateMachine* listenedTo = nullptr;
    };
    void Listen(ControlStateMachine* context);
    void StopListening();

    PlayerControl* control_ = nullptr;
    CameraAimProvider* aim_ = nullptr;
    HookSubjects subjects_{this};
    HookCollider collider_{this};
    SeatListener seats_{this};
    bool inRegistry_ = false;
    bool tracked_ = false;
};

class PlayerControlHookA : public SessionPlayerHook {
public:
    PlayerControlHookA() = default;
    // Untracks the context, leaves the session, destroys the control, leaves the collision
    // registry.
    ~PlayerControlHookA() override;
    PlayerControlHookA(const PlayerControlHookA&) = delete;
    PlayerControlHookA& operator=(const PlayerControlHookA&) = delete;

    // The subject becomes the player: collider, tracked, a PlayerControl on its context, the
    // session's player.
    virtual void Attach(ControlSubject* subject);
    // A control when none exists and the subject has a context.
    void EnsureControl() override;
    void ReleaseControl() override { DestroyControl(); }

    ControlStateMachine* Context() override { return subject_ ? subject_->GetControlContext() : nullptr; }
    ControlledCharacter* Subject() override { return subject_ ? subject_->GetCharacter() : nullptr; }

protected:
    AiPositionedObject* Followed() override { return Subject(); }

private:
    ControlSubject* subject_ = nullptr;
    bool attached_ = false;
};

class PlayerControlHookB : public SessionPlayerHook {
public:
    PlayerControlHookB() = default;
    // Leaves the collision registry, destroys the control, untracks, stops listening and
    // destroys its state machine.
    ~PlayerControlHookB() override;
    PlayerControlHookB(const PlayerControlHookB&) = delete;
    PlayerControlHookB& operator=(const PlayerControlHookB&) = delete;

    // A machine for the character on foot and a control for it: no listener, no tracking, no
    // collision registration.
    virtual void Attach(ControlledCharacter* character);
    // A machine for the seat in the vehicle: listened to, tracked, controlled, a collider.
    virtual void Attach(VehicleEntityBase* vehicle, ControlledCharacter* character);
    // The control always exists once attached.
    void EnsureControl() override {}
    // Not offered: the hook's control lives as long as the hook.
    void ReleaseControl() override {}
    // The machine's update, then the control's.
    void UpdateControl() override;
    void GetMatrix(Mat44* out) override;

    ControlStateMachine* Context() override { return context_; }
    ControlledCharacter* Subject() override { return context_ ? context_->GetCharacter() : nullptr; }

protected:
    AiPositionedObject* Followed() override { return context_ ? context_->GetFollowObject() : nullptr; }

private:
    // A fresh machine (the previous one and its control go).
    bool MakeContext();
    void DestroyContext();

    ControlStateMachine* context_ = nullptr;
};
