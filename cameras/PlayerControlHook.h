#pragma once
// The player as camera and session code see it: the player control hook that the world session
// holds (the mission's player entity implements it). It is a positioned object (where the player
// is: in its vehicle or on foot) and answers the player's control context, its on-foot subject,
// and takes the aim provider of the player camera.
#include <cstdint>

#include "cameras/CameraSubjects.h"
#include "vehicles/VehicleInterfaces.h"

// What the player camera tells the player object about aiming.
class CameraAimProvider {
public:
    virtual ~CameraAimProvider() = default;
    // The camera's eye (w = 1); answers out.
    virtual Vec4* GetCameraPosition(Vec4* out) = 0;
    // The direction to aim along; answers out.
    virtual Vec4* GetAimDirection(Vec4* out) = 0;
};

// Told when the object it listens to is going away.
class SubjectGoneListener {
public:
    virtual ~SubjectGoneListener() = default;
    virtual void OnSubjectGone() = 0;
};

class PlayerControlHook : public AiPositionedObject {
public:
    // At most this many gone listeners at once (the player's viewports, one per view).
    static constexpr int kMaxGoneListeners = 4;

    // Tells the listeners still registered (an implementation that did not tell them itself).
    ~PlayerControlHook() override { TellGoneListeners(); }

    // Runs the player's control object for one tick, when it has one.
    virtual void UpdateControl() = 0;
    // The player's positioned object as seen on foot, or null.
    virtual AiPositionedObject* GetSubject() = 0;
    // The player's control context, or null.
    virtual CameraControlContext* GetControlContext() = 0;
    // Destroys the control object: input no longer moves the player.
    virtual void ReleaseControl() = 0;
    // Makes the control object again after ReleaseControl (nothing when one exists).
    virtual void EnsureControl() {}
    // The player camera's aim provider, or null to withdraw it.
    virtual void SetCameraAimProvider(CameraAimProvider* provider) = 0;
    // Listeners told once before the player object goes away (the thrill camera's subject). A
    // listener is listed once; a full list refuses more with a debug message.
    virtual void AddGoneListener(SubjectGoneListener* listener);
    virtual void RemoveGoneListener(SubjectGoneListener* listener);
    int GoneListenerCount() const { return goneCount_; }

protected:
    // Tells every listener once and forgets them: the first thing an implementation's destructor
    // does, while the whole object still answers. A listener may remove itself meanwhile.
    void TellGoneListeners();

private:
    SubjectGoneListener* gone_[kMaxGoneListeners] = {};
    int goneCount_ = 0;
};
