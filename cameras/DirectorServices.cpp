/*
 * Keeps the pointers through which the director reaches the world session, the GUI pages and the
 * question answers, and passes speed requests on to the installed time scale. The pointers start
 * null, are set from outside and are not deleted here, so callers test what a getter returns
 * before using it.
 */
#include "cameras/DirectorServices.h"

#include "core/Factory.h"

namespace {
DirectorWorld* g_world = nullptr;
DirectorScreens* g_screens = nullptr;
DirectorReplies* g_replies = nullptr;

TimeScaleControl* TimeScale() { return TimeScaleControl::Installed(); }
}  // namespace

TrackedObjectQueries* GetTrackedObjects() {
    return ServiceTable::Get<TrackedObjectQueries>(ServiceId::TrackedObjectRegistry);
}

void SetDirectorWorld(DirectorWorld* world) { g_world = world; }
DirectorWorld* GetDirectorWorld() { return g_world; }
void SetDirectorScreens(DirectorScreens* screens) { g_screens = screens; }
DirectorScreens* GetDirectorScreens() { return g_screens; }
void SetDirectorReplies(DirectorReplies* replies) { g_replies = replies; }
DirectorReplies* GetDirectorReplies() { return g_replies; }

float GetDirectorSpeed() {
    TimeScaleControl* scale = TimeScale();
    return scale ? scale->GetScaleB() : 1.0f;
}

void SetDirectorSpeed(float speed) {
    if (TimeScaleControl* scale = TimeScale()) scale->SetScaleB(speed);
}

void DirectorFrameAdvance() {
    if (TimeScaleControl* scale = TimeScale()) scale->FrameAdvance();
}
