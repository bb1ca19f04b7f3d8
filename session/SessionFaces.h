#pragma once
// What the mission code calls of services beside or above it: the WorldSession's player
// (slot 102), the ViewportService's overlays (slot 165) and the AI driver limits (slot 59).
// Each owner registers its face under its ServiceFactory id (LevelFaces); a missing service
// or face is skipped, never called.
#include <cstdint>
#include <type_traits>

#include "world/LevelServiceFaces.h"

class ControlHook;
class RenderView;

// An overlay of the game view, drawn by the ViewportService once per frame while installed
// and not suspended.
class OverlayDrawer {
public:
    virtual ~OverlayDrawer() = default;
    virtual void Draw(RenderView* view) = 0;
};

// The ViewportService's two overlay slots (slot 0: the mission messages).
struct ViewportOverlayFace {
    // Installs drawer (null removes) in slot index & 1 and shows it; *previous = the drawer it
    // replaced. Answers previous.
    OverlayDrawer** (*setOverlay)(RootObject* viewports, OverlayDrawer** previous, OverlayDrawer* drawer,
                                  int32_t index);
    // Shows (enabled != 0) or suspends slot index & 1; answers the new suspended byte.
    uint8_t (*enableOverlay)(RootObject* viewports, uint8_t enabled, int32_t index);
};

// The WorldSession's player.
struct SessionPlayerFace {
    // The player's control hook, or null (the index is not used).
    ControlHook* (*getPlayer)(RootObject* session, int32_t index);
    // Destroys the player's control object: input no longer moves the player.
    void (*releaseControl)(ControlHook* player);
};

// The AiDriverManager's limits for a mission run.
struct AiDriverLimitsFace {
    void (*setLimits)(RootObject* manager, int32_t first, int32_t second);
};


// The live service in slot id and its face of that kind; null when either is missing.
template <class Face>
const Face* FaceFor(ServiceId id, RootObject** service) {
    *service = ServiceTable::Get(id);
    const Face* face = LevelFaces<Face>::Get(id);
    return *service && face ? face : nullptr;
}

// Calls one operation of the service's face; false (nothing called) when the service, its
// face or the operation is missing.
template <class Face, class... Args>
bool CallFace(ServiceId id, void (*Face::*operation)(RootObject*, Args...), std::type_identity_t<Args>... args) {
    RootObject* service;
    const Face* face = FaceFor<Face>(id, &service);
    if (!face || !(face->*operation)) return false;
    (face->*operation)(service, args...);
    return true;
}
