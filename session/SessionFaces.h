#pragma once
// What the world session, the scene drawing and the viewports call of level services that live
// above the session (effects, HUD, pursuit, traffic, AI drivers, pedestrians, character voices,
// the mission script, the front end's overlay tasks) or that other parts of the session build
// (the world root, the stream focus set, the mission runtime, the mission display list). Each
// owner registers one face per ServiceFactory id through LevelFaces<SessionServiceFace> (and the
// HUD its HudFace); a missing service, face or face entry is skipped. The game mode, an object
// rather than a service, registers its face with SetGameModeFace.
#include <cstdint>

#include "core/Vec4.h"
#include "world/LevelServiceFaces.h"

class CameraControlContext;
class PlayerControlHook;
class RenderView;
struct ViewFrameContext;

struct SessionServiceFace {
    // Once at session start: EffectManager Init; WorldRoot Init; MissionRuntime Start (end
    // controller 164); AiDriverManager SetLimits (5, 5); CharacterVoiceManager mission
    // preparation; NodeTable starts node 0; HudManager Reset then BeginLevel; TrafficManager
    // TrafficSpawnNow (1); PedPopulation Update; the game mode's Init.
    void (*start)(RootObject* service);
    // Once per tick: EffectManager, MissionRuntime, StreamFocusSet, WorldRoot, the game mode.
    void (*update)(RootObject* service);
    // At session shut-down: StreamFocusSet Clear, HudManager EndLevel, OverlayTaskList ReleaseAll.
    void (*stop)(RootObject* service);
    // Once per drawn view: WorldRoot Draw (context, view); EffectManager DrawFwd; MissionRuntime
    // FrameArg (view); MissionDisplayList DrawAll (view); OverlayTaskList DrawAll (view).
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
