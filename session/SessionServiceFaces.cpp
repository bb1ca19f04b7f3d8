// The session's own level services as the world session and scene drawing reach them: by id,
// through the same faces as the services above the session, so tests can stand in for any one.
#include "cameras/PlayerControlHook.h"
#include "session/GameMode.h"
#include "session/MissionDisplayList.h"
#include "session/SceneDrawing.h"
#include "session/SessionFaces.h"
#include "session/StreamFocusSet.h"
#include "session/WorldRoot.h"

namespace {

template <class T>
T* As(RootObject* service) {
    return static_cast<T*>(service);
}

SessionServiceFace RootFace() {
    SessionServiceFace face{};
    face.start = [](RootObject* root) { As<WorldRoot>(root)->Init(); };
    face.update = [](RootObject* root) { As<WorldRoot>(root)->Update(); };
    face.draw = [](RootObject* root, ViewFrameContext* context, RenderView* view) {
        As<WorldRoot>(root)->Draw(context ? context->matrix : Mat44::Identity(), view);
    };
    return face;
}

SessionServiceFace FocusFace() {
    SessionServiceFace face{};
    face.update = [](RootObject* focus) { As<StreamFocusSet>(focus)->Update(); };
    face.stop = [](RootObject* focus) { As<StreamFocusSet>(focus)->Clear(); };
    face.setPlayer = [](RootObject* focus, PlayerControlHook* player) { 
        // The focus follows the player's positioned object, as the cameras see it.
        As<StreamFocusSet>(focus)->SetTarget(player);
    };
    return face;
}

SessionServiceFace DisplayListFace() {
    SessionServiceFace face{};
    face.draw = [](RootObject* list, ViewFrameContext* context, RenderView*) { As<MissionDisplayList>(list)->DrawAll(context); };
    return face;
}

SessionServiceFace GameModeFace() {
    SessionServiceFace face{};
    face.start = [](RootObject* mode) {
        GameMode* self = nullptr;
        As<GameMode>(mode)->Init(&self);
    };
    face.update = [](RootObject* mode) { As<GameMode>(mode)->Update(); };
    return face;
}

const SessionServiceFace kRoot = RootFace();
const SessionServiceFace kFocus = FocusFace();
const SessionServiceFace kDisplayList = DisplayListFace();
const SessionServiceFace kGameMode = GameModeFace();

const bool kRegistered = (LevelFaces<SessionServiceFace>::Set(ServiceId::WorldRoot, &kRoot),
                          LevelFaces<SessionServiceFace>::Set(ServiceId::StreamFocusSet, &kFocus),
                          LevelFaces<SessionServiceFace>::Set(ServiceId::MissionDisplayList, &kDisplayList),
                          SetGameModeFace(&kGameMode), true);

}  // namespace
