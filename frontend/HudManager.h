#pragma once
// The HUD (ServiceFactory HudManager): everything drawn over the 3D picture during play. It
// holds the game mode's overlay layout, the overlay (index 0) and the radar (index 0), four
// screen-edge hit flashes, the target marker and the AI vehicle markers, and the full-screen
// map behind the pause screens. The level load sequencer creates it, loads it for the level and
// unloads it; the world session starts and stops it around play and feeds it every tick;
// mission script nodes use its element operations; the renderer calls Draw for its view.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"
#include "frontend/HudLayout.h"
#include "frontend/HudOverlay.h"
#include "frontend/HudRadar.h"
#include "render/RenderView.h"

class CaptureTexture;

class HudManager : public RootObject, public FrameListener {
public:
    static constexpr int32_t kFlashTicks = 60;
    static constexpr uint32_t kSideFlashTexture = 0x3C0002u;
    static constexpr uint32_t kEdgeFlashTexture = 0x3C0003u;
    static constexpr uint32_t kMarkerTexture = 0x2C0003u;
    static constexpr uint32_t kNoCapture = 0xFFFF0000u;
    static constexpr float kAiMarkerRange = 90.0f;
    static constexpr float kAiMarkerCone = 0.6f;
    static constexpr float kHeatThreshold = 0.0001f;
    static constexpr float kMarkerEase = 0.2f;
    static constexpr float kMarkerCone = 0.55f;

    struct Flash {
        uint8_t drawn = 0;
        int32_t ticks = 0;
    };
    struct Placement {
        float x = 0.0f, y = 0.0f, width = 1.0f, height = 1.0f;
    };

    HudManager();
    // The HudManager behind a service pointer, or null when it is not one (a stand-in).
    static HudManager* Of(RootObject* service);
    // Unloads when still loaded.
    ~HudManager() override;
    HudManager(const HudManager&) = delete;
    HudManager& operator=(const HudManager&) = delete;

    // The level's layout (by game mode and mission), the HUD view, the two capture textures;
    // the layout loads in the background. Hidden, no map, no marker; loaded.
    void LoadForLevel();
    // Play starts: view placement and aspect, attached to the view, the map frame, the overlay
    // (owner 0) and, over the layout's type-15 element, the radar; flashes and map cleared.
    void Start();
    // Play ends: the overlay (after hiding 20, 18, 21, 22 and 16) and the radar go, detached.
    void Stop();
    // Stop, the captures, the layout, the textures and the view; no longer loaded.
    void Unload();
    // One game tick: the radar's pulse and the flash countdown.
    void Tick();
    // The overlay's per-tick update from the player (null: none).
    void UpdateOverlay(const HudPlayerState* player);
    // Arms the flash of side 0 left, 1 top, 2 right, 3 bottom while the HUD is visible.
    void FlashSide(int32_t index, int32_t side);

    void HideElement(int32_t index, int32_t type);
    void ShowElement(int32_t index, int32_t type);
    void SetElementValue(int32_t index, int32_t type, float value);
    void SetElementText(int32_t index, int32_t type, const char16_t* text);
    void SetStatus(int32_t index, bool manual, int32_t code, int32_t value1, int32_t value2);
    void ShowGroup(int32_t group) { layout_.SetGroupVisible(group, true); }
    void HideGroup(int32_t group) { layout_.SetGroupVisible(group, false); }
    // Attaches the radar to its own view or detaches it; nothing without a radar.
    void ShowRadar(bool on);
    HudRadar* GetRadar(int32_t index) const { return index == 0 ? radar_ : nullptr; }
    HudOverlay* Overlay() const { return overlay_; }

    // The marker over a target seen through view (colour null: the element's colour).
    void DrawTargetMarker(RenderView* view, const Vec4& target, const float* colour, bool reset);
    // The target arrow towards an aim point in the manager's own view, for callers that draw
    // outside the characters' turn (mission weapons).
    void UpdateTargetArrow(const Vec4& target, const float* colour) { DrawTargetMarker(view_, target, colour, false); }
    // Off: no target arrow is drawn (and its easing restarts) until it is switched on again.
    void SetTargetArrow(bool on) { targetArrow_ = on ? 1 : 0; }
    bool TargetArrowOn() const { return targetArrow_ != 0; }
    // Draws into a sprite target with the view's camera for the markers (view may be null).
    void DrawTargetMarkerInto(SpriteBatchTarget& target, const Mat44& camera, float fieldOfView, const Vec4& at,
                              const float* colour, bool reset);

    // The marker sprite of an AI vehicle at position seen from the camera (rows side, up,
    // backward, eye); false when it is out of range or outside the cone.
    static bool AiMarker(const Mat44& camera, const Vec4& position, Sprite* out);

    // FrameListener: the renderer draws the HUD's view.
    void OnFrame(RenderView* view) override { Draw(view); }
    void Draw(RenderView* view);
    // Everything Draw submits, into any sprite target.
    void DrawInto(SpriteBatchTarget& target);

    // ---- Full-screen map ----
    void CaptureScreen();
    bool CapturesReady() const;
    void ReleaseCaptures();
    bool OpenMap(int32_t index);
    bool AnimateMap(float t, float duration);
    bool SetMapMode(uint8_t mode);
    bool SetMapZoom(float value, float maximum);
    // The next list entry of kind 2 or 5 after the last one returned (wrapping); false, and the
    // view untouched, when there is none.
    bool NextBlip(Vec4* position);

    // The HUD visible flag (the game states' "hideoverlays").
    void SetVisible(bool visible) { visible_ = visible ? 1 : 0; }
    bool Visible() const { return visible_ != 0; }
    bool Loaded() const { return loaded_ != 0; }
    bool Started() const { return started_ != 0; }
    HudLayout& Layout() { return layout_; }
    const Flash& FlashSlot(int i) const { return flashes_[i]; }
    const Placement& ViewPlacement() const { return placement_; }
    float AspectRatio() const { return aspect_; }
    RenderView* View() const { return view_; }
    bool MapOpening() const { return mapOpening_ != 0; }
    bool MapOpen() const { return mapOpen_ != 0; }
    float CaptureAlpha() const { return captureAlpha_; }
    uint32_t CaptureHandle(int i) const { return captureHandles_[i & 1]; }
    bool MarkerEased() const { return eased_ != 0; }
    float MarkerX() const { return easedX_; }
    float MarkerY() const { return easedY_; }

private:
    void DrawLayout(SpriteBatchTarget& target);
    void DrawAiMarkers(SpriteBatchTarget& target);
    void DrawFlashes(SpriteBatchTarget& target);
    void DrawMapLayers(SpriteBatchTarget& target);
    void DrawSprite(SpriteBatchTarget& target, uint32_t texture, const Sprite& sprite);
    void PrepareMapFrame();
    void ApplyPlacement();
    // One end of the map animation: capture alpha, radar state and view, HUD view placement.
    void ApplyMapEnd(float captureAlpha, const HudMapState& state, const HudBlip& view, const Placement& placement);
    void ClearMapFlags() { mapOpening_ = mapOpen_ = 0; }

    uint8_t loaded_ = 0;
    RenderView* view_ = nullptr;
    HudOverlay* overlay_ = nullptr;
    HudRadar* radar_ = nullptr;
    Flash flashes_[4];
    SpriteBatch mapFrame_{};
    // Map state.
    uint8_t mapOpening_ = 0, mapOpen_ = 0, mapMode_ = 0, captured_ = 0;
    float captureAlpha_ = 0.0f;
    Placement startPlacement_, targetPlacement_;
    HudMapState startState_, targetState_;
    HudBlip startView_, targetView_;
    int32_t nextBlip_ = -1;
    HudLayout layout_;
    Placement placement_;
    float aspect_ = 1.3333334f;
    uint8_t visible_ = 0;
    uint8_t started_ = 0;
    CaptureTexture* textures_[2] = {};
    uint32_t captureHandles_[2] = {kNoCapture, kNoCapture};
    uint8_t eased_ = 0;
    uint8_t targetArrow_ = 1;
    float easedX_ = 0.0f, easedY_ = 0.0f;
    SpriteBatch batch_{};
};
