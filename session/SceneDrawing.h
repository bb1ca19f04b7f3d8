#pragma once
// Drawing one scene view from a camera, once per rendered frame and view (the player viewports
// and the director viewport call RenderSceneView), and the per-tick updates that follow the
// view: the HUD radar of a player and the audio listener. The view mode a camera asks of the
// followed object holds only while its frame is drawn.
#include <cstdint>

#include "core/Matrix.h"
#include "render/SceneRenderer.h"

class CameraInterface;
class RenderView;
class ViewModeHolder;

// One frame of one view; the world root's Draw and the sky receive it.
struct ViewFrameContext {
    Mat44 matrix = Mat44::Identity();    // the camera matrix of this frame
    CameraInterface* camera = nullptr;
    ViewModeHolder* modeHolder = nullptr;  // null: the camera asked for no view mode
    RenderView* view = nullptr;
    int32_t savedMode = 0;                 // the holder's mode before this frame
};

inline constexpr float kWideAspect = 1.7777778f;
inline constexpr float kNarrowAspect = 1.3333334f;
inline constexpr uint16_t kSkyModelHandle = 0xD000;
inline constexpr float kSkyHeight = -5.0f;

// The camera's view record applied to the view: aspect by the display setting, field of view,
// camera matrix, the requested view mode (the old one kept in the context), the first speed
// factor and the motion blur (0 while the replay is stopped). Answers the context.
ViewFrameContext* ApplyCameraToView(ViewFrameContext* context, RenderView* view, CameraInterface* camera);
// Gives the holder back the mode it had before the frame.
void RestoreViewMode(const ViewFrameContext& context);
// Game time, camera, optional blur clear, world layers, sky, the mission's frame drawing, the
// mission display list (unless skipped), the overlay tasks (unless skipped), view-mode restore.
void RenderSceneView(RenderView* view, CameraInterface* camera, uint8_t skipDisplayList, uint8_t clearBlur,
                     uint8_t skipOverlayTasks);
// Effect lights, mood lighting, occluders around the world root's drawing, particles, mission
// effects.
void DrawWorldLayers(RenderView* view, ViewFrameContext* context);
// The sky model centred under the camera at height -5, grey for one frame after a lightning
// flash.
void DrawSky(RenderView* view, const ViewFrameContext& context);
// The sky's instance record (takes a pending lightning flash).
ExtendedInstance BuildSkyInstance(const ViewFrameContext& context);

// The radar and HUD panel of player i, once per tick after the view moved.
void UpdateHudRadar(int32_t player);
// The audio listener at the camera, with the eye's velocity since the last call (per second).
void UpdateAudioListener(CameraInterface* camera);
// Forgets the last eye: the next call measures from (0, 0, 0, 1) (a new process's state).
void ResetAudioListenerHistory();

// The one-frame grey level of the sky after a lightning strike (the weather effects set it).
class LightningFlash {
public:
    static void Set(float level) { level_ = level; }
    static float Level() { return level_; }
    // The pending level, cleared.
    static float Take() {
        const float level = level_;
        level_ = 0.0f;
        return level;
    }

private:
    static inline float level_ = 0.0f;
};
