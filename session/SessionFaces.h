#pragma once
// What the session's services call of services beside or above them. Each owner registers its
// face under its ServiceFactory id (LevelFaces); a missing service or face is skipped, never
// called.
//
// The mission code: the WorldSession's player (slot 102), the ViewportService's overlays (slot
// 165) and the AI driver limits (slot 59).
//
// The world session, the scene drawing and the viewports: level services above the session
// (effects, HUD, pursuit, traffic, pedestrians, character voices, script nodes, the front end's
// overlay tasks) or built in other parts of the session (the world root, the stream focus set,
// the mission display list), through SessionServiceFace (and the HUD's HudFace). The game mode,
// an object rather than a service, registers its face with SetGameModeFace.
#include <cstdint>
#include <type_traits>

#include "core/Vec4.h"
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

// ---- World session, scene drawing and viewports ----

class CameraControlContext;
class PlayerControlHook;
struct ViewFrameContext;

struct SessionServiceFace {
    // Once at session start: EffectManager Init; WorldRoot Init; CharacterVoiceManager mission
    // preparation; HudManager Reset then BeginLevel; TrafficManager
    // TrafficSpawnNow (1); PedPopulation Update; the game mode's Init.
    void (*start)(RootObject* service);
    // Once per tick: EffectManager, StreamFocusSet, WorldRoot, the game mode.
    void (*update)(RootObject* service);
    // At session shut-down: StreamFocusSet Clear, HudManager EndLevel, OverlayTaskList ReleaseAll.
    void (*stop)(RootObject* service);
    // Once per drawn view: WorldRoot Draw (context, view); EffectManager DrawFwd;
    // MissionDisplayList DrawAll (view); OverlayTaskList DrawAll (view).
    void (*draw)(RootObject* service, ViewFrameContext* context, RenderView* view);
    // EffectManager DrawLights (view), before the world.
    void (*drawLights)(RootObject* service, RenderView* view);
    // StreamFocusSet SetTarget (player or null).
    void (*setPlayer)(RootObject* service, PlayerControlHook* player);
    // TrafficManager TrafficSetRadiusBand (band, inner, outer).
    void (*setBand)(RootObject* service, int32_t band, float inner, float outer);
    // The radar step: MissionDisplayList AddRadarBlips (radar); PursuitSystem UpdateRadar.
    void (*radar)(RootObject* service, RootObject* radar);
    // OverlayTaskList: a full-screen flash of the colour and alpha fading over seconds; without
    // keepOthers every task is released first. False when the list had no free block.
    bool (*flash)(RootObject* service, const float rgba[4], float seconds, bool keepOthers, bool realTime);
};

// One radar entry: kind 1 the player record, 2 a player slot, 3-5 listed blips.
struct HudRadarBlip {
    uint32_t kind = 0;
    Vec4 position;
    float heading = 0.0f;
    uint32_t flag = 0;
};

// The HudManager (ServiceFactory HudManager).
struct HudFace {
    // The radar of a player view, or null.
    RootObject* (*getRadar)(RootObject* hud, int32_t player);
    void (*clearRadar)(RootObject* radar);
    void (*addBlip)(RootObject* radar, const HudRadarBlip& blip);
    // The HUD panel of player i from the player's control context.
    void (*updatePlayerPanel)(RootObject* hud, int32_t player, CameraControlContext* context);
    // The HUD's per-tick step.
    void (*tick)(RootObject* hud);
};

namespace session_faces {

inline const SessionServiceFace* Face(ServiceId id) { return LevelFaces<SessionServiceFace>::Get(id); }

// The service in its slot together with its face, or null (then nothing is called).
inline RootObject* Service(ServiceId id, const SessionServiceFace** face) {
    *face = Face(id);
    return *face ? ServiceTable::Get(id) : nullptr;
}

inline void Start(ServiceId id) {
    const SessionServiceFace* face = nullptr;
    if (RootObject* s = Service(id, &face); s && face->start) face->start(s);
}
inline void Update(ServiceId id) {
    const SessionServiceFace* face = nullptr;
    if (RootObject* s = Service(id, &face); s && face->update) face->update(s);
}
inline void Stop(ServiceId id) {
    const SessionServiceFace* face = nullptr;
    if (RootObject* s = Service(id, &face); s && face->stop) face->stop(s);
}
inline void Draw(ServiceId id, ViewFrameContext* context, RenderView* view) {
    const SessionServiceFace* face = nullptr;
    if (RootObject* s = Service(id, &face); s && face->draw) face->draw(s, context, view);
}

}  // namespace session_faces

// The game mode's face: start = Init, update = Update. Null removes it.
inline const SessionServiceFace*& GameModeFaceSlot() {
    static const SessionServiceFace* face = nullptr;
    return face;
}
inline void SetGameModeFace(const SessionServiceFace* face) { GameModeFaceSlot() = face; }
