#pragma once
// What the film director asks of the layers above the cameras: the tracked-object registry
// (the session's, in its ServiceTable slot), the world session's tick and camera chain, the
// GUI's page layer 3, the front-end context that takes question answers, and the time scale
// whose second factor is the director speed (in its ServiceTable slot). The session and the
// front end implement these; app/ and the play session install the installed ones. Tests
// install stand-ins.
#include <cstdint>

#include "cameras/CameraInterface.h"
#include "cameras/TimeScaleControl.h"
#include "core/RootObject.h"
#include "core/Vec4.h"

class AiPositionedObject;
class CameraControlContext;
class VehicleEntityBase;

// ---- Tracked objects ----

// Tracked ids carry their category in the top two bits: flag = 1 << (id >> 30).
inline constexpr uint32_t kTrackedPlayer = 1;
inline constexpr uint32_t kTrackedPlayerVehicle = 2;
inline constexpr uint32_t kTrackedAiVehicle = 8;
inline uint32_t TrackedCategoryFlag(uint32_t id) { return 1u << (id >> 30); }

// Told the id of every entry the registry takes away.
class TrackedObjectListener {
public:
    virtual ~TrackedObjectListener() = default;
    virtual void OnUntracked(uint32_t id) = 0;
};

// A tracked object typed for the director's cameras. A player (flags 1 and 4) answers its
// control context, the positioned object the cameras look at and whose velocity they read (the
// character, else its vehicle), and the vehicle it sits in; a vehicle (flags 2 and 8) answers
// itself.
struct TrackedSubject {
    uint32_t flag = 0;
    CameraControlContext* control = nullptr;  // players only
    AiPositionedObject* object = nullptr;     // never null for a found subject
    VehicleEntityBase* vehicle = nullptr;     // the vehicle, or the player's vehicle; null on foot
    Vec4 velocity{0, 0, 0, 0};                // units per second when read
};

// The registry's queries (ServiceTable slot TrackedObjectRegistry). Ids are ordered by
// category, then age; Next wraps.
class TrackedObjectQueries : public RootObject {
public:
    virtual int32_t CountInCategories(uint32_t mask) const = 0;
    // 0 when no entry is in mask.
    virtual uint32_t FirstInCategories(uint32_t mask) const = 0;
    // The next entry in mask after id (wrapping), id when no other matches; the first in mask
    // when id is not tracked.
    virtual uint32_t NextInCategories(uint32_t id, uint32_t mask) const = 0;
    // False (out untouched) when no object is tracked under id.
    virtual bool FindSubject(uint32_t id, TrackedSubject* out) const = 0;
    // False when the listener table is full.
    virtual bool AddListener(TrackedObjectListener* listener) = 0;
    virtual void RemoveListener(TrackedObjectListener* listener) = 0;
};
// The registry in its slot, or null.
TrackedObjectQueries* GetTrackedObjects();

// ---- World session ----

// What the director needs of the world session: one tick of the level under the played-back
// input (the game clock advances and the camera chain, the director's stack at level 1
// included, is updated), and the chain's view below a level.
class DirectorWorld {
public:
    virtual ~DirectorWorld() = default;
    virtual void Update() = 0;
    // The camera-chain view the session shows at that level (the director asks for 1: the
    // chain position below its stack); null when there is none.
    virtual CameraInterface* GetCameraLevel(int32_t level) = 0;
};
void SetDirectorWorld(DirectorWorld* world);
DirectorWorld* GetDirectorWorld();

// ---- Front end ----

// GUI page layers as the director drives them (it uses layer 3).
class DirectorScreens {
public:
    virtual ~DirectorScreens() = default;
    virtual void GoToScreen(int32_t layer, const char* name) = 0;
    // The name of the layer's current screen ("" when none).
    virtual const char* CurrentScreen(int32_t layer) = 0;
    virtual void FocusItem(int32_t layer, int32_t item) = 0;
    virtual void RefreshItems(int32_t layer) = 0;
    virtual void Back(int32_t layer) = 0;
};
void SetDirectorScreens(DirectorScreens* screens);
DirectorScreens* GetDirectorScreens();

// The front-end context through which GUI items read a question's answer.
class DirectorReplies {
public:
    virtual ~DirectorReplies() = default;
    virtual void SetReplyState(int32_t state) = 0;
    virtual void SetReplyValue(int32_t value) = 0;
};
void SetDirectorReplies(DirectorReplies* replies);
DirectorReplies* GetDirectorReplies();

// Without a time scale the director speed reads 1 and setting it does nothing.
float GetDirectorSpeed();
void SetDirectorSpeed(float speed);
void DirectorFrameAdvance();
