/*
 * Draws a map of the city from straight above in a view of its own, with the player, blips, target
 * wedges, a border and a pulsing tint over it. Blips given to AddBlip gather until ClearBlips,
 * except that kind 1 moves the map's centre. Pulse advances the tint and the blinking, and Draw
 * fits camera and viewport to the current rectangle and zoom. World positions reach the map by
 * scaling with kMapScale and negating x, in Draw and AddWedge alike, so the two must agree.
 */
#include "frontend/HudRadar.h"

#include <cmath>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/MemoryPools.h"
#include "core/PlatformInfo.h"
#include "core/ScalarMath.h"
#include "frontend/GameOptions.h"
#include "render/DisplayDevice.h"
#include "render/PackageStream.h"
#include "render/RenderBuffer.h"
#include "render/SceneRenderer.h"
#include "session/RumbleEffects.h"
#include "world/LevelSetupQueries.h"

VELKOR_REGISTER_OBJECT(HudRadar, CreateOnHeap<HudRadar>);

namespace {
constexpr uint8_t kRadarPulseTable[16] = {255, 240, 170, 120, 80, 55, 38, 23, 13, 10, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kRadarFadeTable[12] = {255, 255, 240, 170, 120, 80, 55, 38, 23, 13, 10, 0};

// F[i], 0 past its end (the last fade steps read one entry beyond it).
float RadarFade(int32_t i) { return i >= 0 && i < 12 ? float(kRadarFadeTable[i]) : 0.0f; }

// Brings a heading into [0, 2 pi): -0.5 becomes about 5.78. The last test is needed because adding
// a full turn to a tiny negative value can round up to exactly one turn.
float WrapTwoPi(float h) {
    if (!std::isfinite(h)) return 0.0f;
    h = std::fmod(h, kTwoPi);
    if (h < 0.0f) h += kTwoPi;
    return h >= kTwoPi ? 0.0f : h;
}

float ClampTo(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;  // not a number too
    return v > hi ? hi : v;
}

void SetSprite(Sprite& s, float x, float y, float w, float h, float u0, float v0, float u1, float v1) {
    s = Sprite{1.0f, 1.0f, 1.0f, 1.0f, x, y, w, h, u0, v0, u1, v1};
}
}  // namespace

HudRadar::HudRadar() {
    frame_.texture = kFrameTexture;
    pulseBatch_.texture = kPulseTexture;
}

HudRadar::~HudRadar() {
    ReleaseWedgeBuffer();
    if (view_) {
        view_->SetFrameListener(nullptr);
        if (auto* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice))
            device->ReleaseView(&view_);
        else
            DestroyPooled(view_);
    }
    view_ = nullptr;
}

void HudRadar::ReleaseWedgeBuffer() {
    auto* manager = ServiceTable::Get<RenderBufferManager>(ServiceId::RenderBufferManager);
    // The level's buffer manager may have gone first, and released the buffer with it.
    if (wedgeBuffer_ && manager && manager->Slot(wedgeContainer_) == wedgeBuffer_) manager->Release(&wedgeBuffer_);
    // Cleared in both cases, so the next Setup creates a new buffer instead of keeping a dead
    // pointer.
    wedgeBuffer_ = nullptr;
    wedgeContainer_ = -1;
}

// Turns the short way round. From 6.2 to 0.1 the difference is -6.1, which becomes about 0.18, so
// halfway is about 6.29, wrapped to 0.01. One correction is enough while both headings lie within
// the same turn.
float HudRadar::InterpolateHeading(float from, float to, float f) {
    float d = to - from;
    if (d > kPi) d -= kTwoPi;
    if (d < -kPi) d += kTwoPi;
    return WrapTwoPi(from + d * f);
}

void HudRadar::Setup(int32_t playerIndex, const HudElement* rectangle) {
    playerIndex_ = playerIndex;
    zoom_ = kCornerZoom;
    aspect_ = 1.0f;
    layerAlpha_ = kCornerLayerAlpha;
    further_[0] = further_[1] = 0.0f;
    pulse_ = previousPulse_ = 0;
    pulseTicks_ = fade_ = 0;
    ClearPulseColour();
    extraLayer_ = 0;
    int32_t city = 0;
    if (auto* setup = ServiceTable::Get<LevelSetupQueries>(ServiceId::LevelSetup)) city = setup->CityId();
    // City ids come in pairs with the same bounds and code; another id, or no setup service, takes
    // the last set. AddBlip clamps the map's centre to these bounds, and Pulse passes cityCode_ to
    // the level completion check.
    if (city == 3 || city == 4) {
        minX_ = -3280.0f, maxX_ = 3350.0f, minZ_ = -1510.0f, maxZ_ = 1415.0f, cityCode_ = 3;
    } else if (city == 5 || city == 6) {
        minX_ = -1905.0f, maxX_ = 3055.0f, minZ_ = -2010.0f, maxZ_ = 2430.0f, cityCode_ = 5;
    } else {
        minX_ = -2925.0f, maxX_ = 2405.0f, minZ_ = -2660.0f, maxZ_ = 2365.0f, cityCode_ = 1;
    }
    if (rectangle) {
        x_ = rectangle->sprite.x;
        y_ = rectangle->sprite.y;
        width_ = rectangle->sprite.width;
        height_ = rectangle->sprite.height;
    }
    auto* info = ServiceTable::Get<PlatformInfo>(ServiceId::PlatformInfo);
    if (info && info->GetDisplayAspect() == 2) {
        // x moves before the width shrinks, so the right edge stays put: x 0.7 and width 0.2
        // become 0.75 and 0.15, both ending at 0.9.
        x_ += 0.25f * width_;
        width_ *= 0.75f;
    }
    view_record_ = HudBlip();
    view_record_.kind = 1;
    view_record_.w = 1.0f;
    previousHeading_ = 0.0f;
    frame_.texture = kFrameTexture;
    frame_.count = 8;
    pulseBatch_.texture = kPulseTexture;
    pulseBatch_.count = 1;
    ClearBlips();
    if (!wedgeBuffer_) {
        if (auto* manager = ServiceTable::Get<RenderBufferManager>(ServiceId::RenderBufferManager)) {
            if (manager->Create(&wedgeBuffer_, PackageStream::kElementBytes, kWedgeCapacity, kWedgeVertices, 0)) {
                wedgeBuffer_->SetTexture(kWedgeTexture);
                wedgeContainer_ = wedgeBuffer_->Container();
            }
        }
    }
    if (!view_) {
        if (auto* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice)) device->CreateView(&view_, nullptr);
    }
    if (view_) {
        // Drawn over the world's picture: the world's depth (a wall right at the camera) must
        // not hide the map.
        view_->SetClearsDepth(true);
        view_->SetFieldOfView(kPi / 4.0f);
        view_->SetAspectRatio(aspect_);
    }
    ComputeFrame();
}

// Empties the fixed entries by kind alone. Their positions remain, so Draw and AddWedge still find
// the player's last place until a new kind 2 blip arrives.
void HudRadar::ClearBlips() {
    count_ = 0;
    wedgeCount_ = 0;
    for (HudBlip& b : list_) b.kind = 0;
    for (HudBlip& b : fixed_) b.kind = 0;
}

// The flag becomes word, whose meaning depends on the kind: the slot for kind 2, option bits for
// kinds 3 and 4, and 0 or 1 for kind 5.
void HudRadar::AddBlip(const RadarBlip& blip) {
    HudBlip b;
    b.kind = blip.kind;
    b.x = blip.position.x;
    b.y = blip.position.y;
    b.z = blip.position.z;
    b.w = blip.position.w;
    b.heading = blip.heading;
    b.word = blip.flag;
    AddBlip(b);
}

void HudRadar::AddBlip(const HudBlip& blip) {
    switch (blip.kind) {
    case 1:
        // Saved before the record is replaced, so Draw can turn smoothly from the old heading to
        // the new one between ticks.
        previousHeading_ = view_record_.heading;
        view_record_ = blip;
        view_record_.x = ClampTo(blip.x, minX_, maxX_);
        view_record_.z = ClampTo(blip.z, minZ_, maxZ_);
        view_record_.y = 0.0f;
        view_record_.w = 1.0f;
        view_record_.heading = WrapTwoPi(blip.heading);
        break;
    case 2:
        // The index comes from the caller: others are ignored.
        if (blip.word < uint32_t(kFixedEntries)) fixed_[blip.word] = blip;
        break;
    case 3:
    case 4:
    case 5:
        // A full list drops the blip, and with it the wedge a kind 5 target would have had.
        if (count_ >= kListCapacity) break;
        list_[count_++] = blip;
        if (blip.kind == 5 && blip.word == 0) AddWedge(blip);
        break;
    default:
        break;
    }
}

// Builds a triangle with its base at the player and its tip at the target. It reads the player's
// fixed entry right away, so that entry has to be added before the target, or the wedge starts
// from the older position.
void HudRadar::AddWedge(const HudBlip& target) {
    if (wedgeCount_ >= kWedgeCapacity) return;
    const HudBlip& player = fixed_[playerIndex_ & 3];
    const float px = -kMapScale * player.x, py = kMapScale * player.z;
    const float tx = -kMapScale * target.x, ty = kMapScale * target.z;
    const float vx = tx - px, vy = ty - py;
    // Half the base width grows with distance: 0.5 on the map gives 0.1, while the limits hold
    // very near or far targets at 0.05 and 0.15.
    const float s = ClampTo(0.2f * std::sqrt(vx * vx + vy * vy), 0.05f, 0.15f);
    const float a = Atan2Approx(vy, vx) - kHalfPi;
    const float c = CosApprox(a) * s, sn = SinApprox(a) * s;
    HudWedge& w = wedges_[wedgeCount_++];
    w.x[0] = px + c, w.y[0] = py + sn;
    w.x[1] = px - c, w.y[1] = py - sn;
    w.x[2] = tx, w.y[2] = ty;
    w.alpha[0] = w.alpha[1] = 0.5f;
    w.alpha[2] = 0.4f;
}

// The record is both question and answer: its kind, and word for kind 2, choose what is copied
// over it. Any other request leaves it unchanged.
void HudRadar::GetView(HudBlip* record) const {
    if (!record) return;
    if (record->kind == 1) {
        *record = view_record_;
    } else if (record->kind == 2 && record->word < uint32_t(kFixedEntries)) {
        *record = fixed_[record->word];
    }
}

void HudRadar::SetViewRecord(const HudBlip& view) {
    view_record_ = view;
    view_record_.kind = 1;
    // Both headings are made equal so that Draw does not turn the map towards a view that was set
    // outright.
    previousHeading_ = view.heading;
}

// Indexes run through the list first, then the fixed slots: with 3 in the list, 5 means fixed slot
// 2. An unused slot also returns false, so false does not mark the end.
bool HudRadar::GetEntry(int32_t i, HudBlip* out) const {
    if (i >= 0 && i < count_) {
        *out = list_[i];
        return true;
    }
    const int32_t f = i - count_;
    if (f >= 0 && f < kFixedEntries && fixed_[f].kind == 2) {
        *out = fixed_[f];
        return true;
    }
    return false;
}

// Each flag bit guards one group of fields, so flags 3 sets the rectangle, aspect and zoom and
// leaves the rest.
void HudRadar::SetState(const HudMapState& s) {
    if (s.flags & 1) x_ = s.x, y_ = s.y, width_ = s.width, height_ = s.height, aspect_ = s.aspect;
    if (s.flags & 2) zoom_ = s.zoom;
    if (s.flags & 4) further_[0] = s.further[0], further_[1] = s.further[1];
    if (s.flags & 8) layerAlpha_ = s.layerAlpha;
}

void HudRadar::GetState(HudMapState* s) const {
    if (s->flags & 1) s->x = x_, s->y = y_, s->width = width_, s->height = height_, s->aspect = aspect_;
    if (s->flags & 2) s->zoom = zoom_;
    if (s->flags & 4) s->further[0] = further_[0], s->further[1] = further_[1];
    if (s->flags & 8) s->layerAlpha = layerAlpha_;
}

void HudRadar::ClearPulseColour() {
    for (float& c : pulseColour_) c = 0.0f;
}

// previousPulse_ follows on Pulse's steps of four ticks, so switching off and on again between two
// steps does not rumble twice.
void HudRadar::SetPulse(bool on) {
    // Only the switch from off asks for the rumble, however often the pursuit repeats it.
    if (on && !pulse_ && !previousPulse_) {
        if (auto* rumble = ServiceTable::Get<RumbleEffects>(ServiceId::RumbleEffects)) rumble->PulseRumble(playerIndex_);
    }
    pulse_ = on ? 1 : 0;
}

void HudRadar::Pulse(bool mapShown) {
    if (mapShown) {
        ClearPulseColour();
        return;
    }
    ++pulseTicks_;
    if (pulseTicks_ % 4 != 0) return;
    const int32_t n = pulseTicks_ / 4;
    if (pulse_) {
        // The first step after switching on just records the change; colour starts on the next
        // one.
        if (previousPulse_) {
            pulseColour_[0] = float(kRadarPulseTable[n % 16]) / 255.0f;
            pulseColour_[1] = 0.0f;
            // Blue runs eight entries behind red. The double remainder keeps the index from going
            // negative: n = 3 gives -5, then 11.
            pulseColour_[2] = float(kRadarPulseTable[(((n - 8) % 16) + 16) % 16]) / 255.0f;
            pulseColour_[3] = 0.4f;
        }
    } else {
        if (previousPulse_) fade_ = kFadeSteps;
        if (fade_ > 0) {
            // Each step averages four neighbouring quarter positions, so the table is blended
            // instead of jumping: fade_ 40 gives e = 7 and reads entries 1, 2, 2 and 2.
            const int32_t e = 47 - fade_;
            const float alpha =
                (RadarFade(e / 4) + RadarFade((e + 1) / 4) + RadarFade((e + 2) / 4) + RadarFade((e + 3) / 4)) / 4.0f /
                255.0f;
            pulseColour_[0] = pulseColour_[1] = pulseColour_[2] = 1.0f;
            pulseColour_[3] = alpha;
            --fade_;
        } else {
            ClearPulseColour();
        }
    }
    previousPulse_ = pulse_;
    if (auto* options = ServiceTable::Get<GameOptions>(ServiceId::GameOptions);
        options && options->AreAllLevelsCompleted(cityCode_))
        extraLayer_ = 1;
}

void HudRadar::Attach(bool on) {
    if (view_) view_->SetFrameListener(on ? this : nullptr);
}

// Corrects the rectangle in place and returns false when it had to. The comparisons are strict, so
// a radar filling the screen (x 0, width 1) counts as corrected and Draw leaves out its border.
bool HudRadar::ComputeFrame() {
    bool valid = true;
    if (!(x_ >= 0.0f)) x_ = 0.0f, valid = false;
    if (!(y_ >= 0.0f)) y_ = 0.0f, valid = false;
    if (!(x_ + width_ < 1.0f)) width_ = 1.0f - x_, valid = false;
    if (!(y_ + height_ < 1.0f)) height_ = 1.0f - y_, valid = false;
    frameValid_ = valid ? 1 : 0;
    float screenW = 640.0f, screenH = 480.0f;
    if (auto* info = ServiceTable::Get<PlatformInfo>(ServiceId::PlatformInfo)) {
        if (info->ScreenWidth() > 0) screenW = float(info->ScreenWidth());
        if (info->ScreenHeight() > 0) screenH = float(info->ScreenHeight());
    }
    // Border corners are 4 screen pixels, expressed as a fraction of the radar's own view: at 640
    // pixels and width 0.2 that is 4 / 128, or 0.03125.
    const float cw = width_ > 0.0f ? 4.0f / (screenW * width_) : 0.0f;
    const float ch = height_ > 0.0f ? 4.0f / (screenH * height_) : 0.0f;
    const float mw = 1.0f - 2.0f * cw, mh = 1.0f - 2.0f * ch;
    Sprite* s = frame_.sprites;
    // Corners, then the edges between them, in the radar's own view.
    SetSprite(s[0], 0.0f, 0.0f, cw, ch, 0.0f, 0.0f, 0.25f, 0.25f);
    SetSprite(s[1], 1.0f - cw, 0.0f, cw, ch, 0.75f, 0.0f, 1.0f, 0.25f);
    SetSprite(s[2], 0.0f, 1.0f - ch, cw, ch, 0.0f, 0.75f, 0.25f, 1.0f);
    SetSprite(s[3], 1.0f - cw, 1.0f - ch, cw, ch, 0.75f, 0.75f, 1.0f, 1.0f);
    SetSprite(s[4], cw, 0.0f, mw, ch, 0.25f, 0.0f, 0.75f, 0.25f);
    SetSprite(s[5], cw, 1.0f - ch, mw, ch, 0.25f, 0.75f, 0.75f, 1.0f);
    SetSprite(s[6], 0.0f, ch, cw, mh, 0.0f, 0.25f, 0.25f, 0.75f);
    SetSprite(s[7], 1.0f - cw, ch, cw, mh, 0.75f, 0.25f, 1.0f, 0.75f);
    frame_.count = 8;
    Sprite& p = pulseBatch_.sprites[0];
    SetSprite(p, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    p.red = pulseColour_[0], p.green = pulseColour_[1], p.blue = pulseColour_[2], p.alpha = pulseColour_[3];
    pulseBatch_.count = 1;
    return valid;
}

void HudRadar::Submit(RenderView* view, int32_t model, float x, float z, float heading, float r, float g, float b,
                      float a) {
    // Recorded even without a view; past the array's end a model is still submitted but no longer
    // recorded.
    if (drawnCount_ < int32_t(sizeof drawn_ / sizeof drawn_[0])) drawn_[drawnCount_++] = {model, x, z, heading, r, g, b, a};
    if (!view) return;
    ExtendedInstance inst{};
    Mat44 m = Mat44::Identity();
    const float c = CosApprox(heading), s = SinApprox(heading);
    m.SetRow(0, Vec4(c, 0.0f, -s, 0.0f));
    m.SetRow(2, Vec4(s, 0.0f, c, 0.0f));
    m.SetRow(3, Vec4(x, 0.0f, z, 1.0f));
    inst.instance.worldMatrix = m;
    inst.instance.Init();
    inst.instance.modelHandle = uint16_t(kMapModels + model);
    inst.instance.flags = 2;
    inst.instance.alpha = a;
    inst.colours.rows[0] = Vec4(r, g, b, a);
    SceneRenderer(*view).SubmitInstanceSimple(inst);
}

void HudRadar::DrawWedges(RenderView* view) {
    auto* manager = ServiceTable::Get<RenderBufferManager>(ServiceId::RenderBufferManager);
    if (wedgeBuffer_ && (!manager || manager->Slot(wedgeContainer_) != wedgeBuffer_)) {
        // Released with the level's buffer manager.
        wedgeBuffer_ = nullptr;
        wedgeContainer_ = -1;
    }
    if (!wedgeBuffer_) return;
    static constexpr float kWedgeColour[3] = {0.98039216f, 0.90588236f, 0.627451f};
    for (int32_t i = 0; i < wedgeCount_; ++i) {
        const HudWedge& w = wedges_[i];
        StreamElement* out = RenderBuffer::GetDescriptor();
        for (uint32_t k = 0; k < kWedgeVertices; ++k) {
            // Position on the map plane, normal up, no texture offset, colour and alpha.
            const float words[12] = {w.x[k], 0.0f, w.y[k], 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
                                     kWedgeColour[0], kWedgeColour[1], kWedgeColour[2], w.alpha[k]};
            for (int n = 0; n < 12; ++n) out[k].words[n] = words[n];
        }
        wedgeBuffer_->SetItem(i, kWedgeVertices);
        wedgeBuffer_->DrawItem(i, Mat44::Identity(), view);
    }
}

void HudRadar::Draw(RenderView* view) {
    drawnCount_ = 0;
    float fraction = 0.0f;
    if (auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock)) fraction = clock->Interpolation();
    const float h = InterpolateHeading(previousHeading_, view_record_.heading, fraction);
    const float cx = -kMapScale * view_record_.x, cz = kMapScale * view_record_.z;
    if (view) {
        // Looking straight down from the zoom height, turned by the heading.
        Mat44 camera = Mat44::Identity();
        const float c = CosApprox(h), s = SinApprox(h);
        camera.SetRow(0, Vec4(c, 0.0f, -s, 0.0f));
        camera.SetRow(1, Vec4(-s, 0.0f, -c, 0.0f));
        camera.SetRow(2, Vec4(0.0f, 1.0f, 0.0f, 0.0f));
        camera.SetRow(3, Vec4(cx, zoom_, cz, 1.0f));
        view->SetFieldOfView(kPi / 4.0f);
        view->SetAspectRatio(aspect_);
        view->SetViewportOrigin(x_, y_);
        view->SetViewportSize(width_, height_);
        view->SetCamera(camera);
    }
    // Rebuilt on each draw, since SetState can change the rectangle and Pulse the tint.
    ComputeFrame();
    Submit(view, 0, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    Submit(view, 1, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, layerAlpha_);
    Submit(view, 2, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    if (extraLayer_) Submit(view, 3, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    const HudBlip& player = fixed_[playerIndex_ & 3];
    Submit(view, 7, -kMapScale * player.x, kMapScale * player.z, player.heading, 1.0f, 1.0f, 1.0f, 1.0f);
    // Blinking models swap every 32 ticks: off for counts 0 to 31, on for 32 to 63.
    const bool blinkOn = (pulseTicks_ & 32) != 0;
    for (int32_t i = 0; i < count_; ++i) {
        const HudBlip& b = list_[i];
        const float bx = -kMapScale * b.x, bz = kMapScale * b.z;
        if (b.kind == 3) {
            // Bit 0 of word makes the blip blink between models 4 and 9 instead of showing 8; bit
            // 1 draws it half transparent.
            const int32_t model = (b.word & 1) ? (blinkOn ? 4 : 9) : 8;
            if (b.word & 2) Submit(view, model, bx, bz, b.heading, 1.0f, 1.0f, 1.0f, 0.5f);
            else Submit(view, model, bx, bz, b.heading, 1.0f, 0.2f, 0.2f, 1.0f);
        } else if (b.kind == 4) {
            const int32_t model = blinkOn ? 4 : 9;
            if (b.word & 2) Submit(view, model, bx, bz, b.heading, 1.0f, 0.0f, 0.0f, 0.5f);
            else Submit(view, model, bx, bz, b.heading, 1.0f, 0.2f, 0.2f, 1.0f);
        } else if (b.kind == 5 && b.word <= 1) {
            Submit(view, 6, bx, bz, b.heading, 1.0f, 0.2f, 0.2f, 1.0f);
        }
    }
    // Without a view the pass still fills drawn_, but the wedges and sprites need one.
    if (!view) return;
    DrawWedges(view);
    if (frameValid_) view->DrawSpriteBatch(frame_);
    // Drawn last so the tint covers the map and its border, and kept up until the fade has run
    // out.
    if (pulse_ || fade_ > 0) view->DrawSpriteBatch(pulseBatch_);
}
