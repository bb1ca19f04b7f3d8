#pragma once
// The radar (ObjectFactory HudRadar): the city map drawn from above in a corner of the HUD,
// centred on the view record and turned with its heading, with the player's arrow, up to 16
// listed blips, up to 4 pointer wedges toward kind-5 blips, a frame and the pursuit pulse. The
// session's HUD feed clears and refills its blips every tick; the HudManager creates it over
// the layout's type-15 rectangle, pulses it every tick and blows it up into the full-screen map.
#include <cstdint>

#include "core/RootObject.h"
#include "frontend/HudLayout.h"
#include "render/RenderView.h"
#include "session/MissionDisplayList.h"

class RenderBuffer;

// One radar entry: kind 1 view, 2 fixed entry, 3-5 list entries; word: the fixed entry's
// index (kind 2) or flags (kinds 3-5).
struct HudBlip {
    uint32_t kind = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    float heading = 0.0f;
    uint32_t word = 0;
};
static_assert(sizeof(HudBlip) == 28);

// The map state: flags bit 0 rectangle and aspect, bit 1 zoom, bit 2 the two further values,
// bit 3 map layer alpha.
struct HudMapState {
    static constexpr uint32_t kAll = 15;
    uint32_t flags = 0;
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f, aspect = 1.0f;
    float zoom = 0.0f;
    float further[2] = {};
    float layerAlpha = 0.0f;
};

// One model the radar's draw submitted (for the record and the tests).
struct HudRadarModel {
    int32_t model;  // 0-9 of the map container
    float x, z;     // radar coordinates
    float heading;
    float r, g, b, a;
};

struct HudWedge {
    float x[3], y[3];  // P + s, P - s, T in radar coordinates
    float alpha[3];
};

class HudRadar : public RootObject, public FrameListener, public RadarBlipTarget {
public:
    static constexpr int kListCapacity = 16;
    static constexpr int kFixedEntries = 4;
    static constexpr int kWedgeCapacity = 4;
    static constexpr float kCornerZoom = 1.7f;
    static constexpr float kCornerLayerAlpha = 0.6f;
    static constexpr float kMapScale = 0.002f;
    static constexpr uint16_t kMapModels = 0xD400;
    static constexpr uint32_t kFrameTexture = 0x3C0001u;
    static constexpr uint32_t kPulseTexture = 0x2C0005u;
    static constexpr int32_t kFadeSteps = 48;
    static constexpr uint32_t kWedgeTexture = 0x2C0000u;
    static constexpr uint32_t kWedgeVertices = 3;

    HudRadar();
    ~HudRadar() override;

    // Corner-radar defaults, the city bounds of the level, the rectangle of the element's image
    // (moved and narrowed on a 16:9 display), the view at the origin, no blips, the render view
    // when there is none yet, then the frame geometry.
    void Setup(int32_t playerIndex, const HudElement* rectangle);
    void ClearBlips();
    void AddBlip(const HudBlip& blip);
    // RadarBlipTarget (the mission display list).
    void AddBlip(const RadarBlip& blip) override;
    // Kind 1: the view record; kind 2: the fixed entry of its word (0-3). Other kinds: nothing.
    void GetView(HudBlip* record) const;
    // Sets the view record as it stands (the map's start and target views).
    void SetViewRecord(const HudBlip& view);
    // List entries, then the fixed entries that are set; false for anything else.
    bool GetEntry(int32_t i, HudBlip* out) const;
    void SetState(const HudMapState& state);
    void GetState(HudMapState* state) const;
    void SetPulse(bool on);
    // One game tick of the pulse.
    void Pulse(bool mapShown);
    // Attaches the radar to its render view (drawn) or detaches it.
    void Attach(bool on);
    bool Attached() const { return view_ && view_->GetFrameListener() == this; }

    // FrameListener: the renderer draws the radar's view.
    void OnFrame(RenderView* view) override { Draw(view); }
    void Draw(RenderView* view);
    // The frame sprites and the pulse sprite from the rectangle; answers the frame valid flag.
    bool ComputeFrame();

    // from moved toward to by f along the shorter arc, wrapped into [0, 2pi).
    static float InterpolateHeading(float from, float to, float f);

    int32_t ListCount() const { return count_; }
    int32_t WedgeCount() const { return wedgeCount_; }
    const HudWedge& Wedge(int i) const { return wedges_[i]; }
    const HudBlip& ViewRecord() const { return view_record_; }
    const HudBlip& Fixed(int i) const { return fixed_[i]; }
    const float* PulseColour() const { return pulseColour_; }
    void ClearPulseColour();
    bool PulseOn() const { return pulse_ != 0; }
    int32_t FadeCounter() const { return fade_; }
    bool ExtraLayer() const { return extraLayer_ != 0; }
    bool FrameValid() const { return frameValid_ != 0; }
    int32_t CityCode() const { return cityCode_; }
    const SpriteBatch& FrameBatch() const { return frame_; }
    const SpriteBatch& PulseBatch() const { return pulseBatch_; }
    float X() const { return x_; }
    float Width() const { return width_; }
    // The models of the last draw, in submission order.
    int32_t DrawnCount() const { return drawnCount_; }
    const HudRadarModel& Drawn(int i) const { return drawn_[i]; }
    RenderView* View() const { return view_; }
    // The pointer wedges' render buffer: item i holds wedge i (null without a buffer manager).
    RenderBuffer* WedgeBuffer() const { return wedgeBuffer_; }

private:
    void AddWedge(const HudBlip& target);
    void DrawWedges(RenderView* view);
    void ReleaseWedgeBuffer();
    void Submit(RenderView* view, int32_t model, float x, float z, float heading, float r, float g, float b, float a);

    RenderView* view_ = nullptr;
    RenderBuffer* wedgeBuffer_ = nullptr;
    int32_t wedgeContainer_ = -1;
    float x_ = 0.0f, y_ = 0.0f, width_ = 0.0f, height_ = 0.0f, aspect_ = 1.0f;
    float zoom_ = kCornerZoom;
    int32_t playerIndex_ = 0;
    SpriteBatch frame_{};
    SpriteBatch pulseBatch_{};
    uint8_t frameValid_ = 0;
    float further_[2] = {};
    float layerAlpha_ = kCornerLayerAlpha;
    float minX_ = 0.0f, minZ_ = 0.0f, maxX_ = 0.0f, maxZ_ = 0.0f;
    int32_t cityCode_ = 1;
    float previousHeading_ = 0.0f;
    int32_t wedgeCount_ = 0;
    HudWedge wedges_[kWedgeCapacity] = {};
    uint8_t extraLayer_ = 0;
    int32_t pulseTicks_ = 0;
    int32_t fade_ = 0;
    uint8_t pulse_ = 0, previousPulse_ = 0;
    float pulseColour_[4] = {};
    int32_t count_ = 0;
    HudBlip list_[kListCapacity];
    HudBlip view_record_;
    HudBlip fixed_[kFixedEntries];
    HudRadarModel drawn_[32] = {};
    int32_t drawnCount_ = 0;
};
