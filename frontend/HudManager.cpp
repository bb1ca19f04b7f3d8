/*
 * Owns the HUD's view, layout, overlay, radar and screen captures, and draws them as the view's
 * frame listener. LoadForLevel creates the view and the capture textures and begins the layout's
 * asynchronous load; Start builds the overlay and the radar on the finished layout, and Stop and
 * Unload take the two stages down again. Ticks and element calls change state between frames, and
 * the draw functions turn it into sprite batches. The full-screen map reuses the same radar:
 * OpenMap records two end states and AnimateMap moves between them over the captured screen.
 */
#include "frontend/HudManager.h"

#include <cmath>

#include "ai/AiDriverManagerService.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/PlatformInfo.h"
#include "core/ScalarMath.h"
#include "frontend/HudPorts.h"
#include "render/DisplayDevice.h"
#include "render/FontManager.h"
#include "render/RenderTargetTexture.h"
#include "world/LevelSetupQueries.h"

VELKOR_REGISTER_SERVICE(HudManager, CreateOnHeap<HudManager>);

namespace {
// Stands in while no port is installed, so Installed has an object to return even then.
HudWorldPort g_hudDefaultPort;
HudWorldPort* g_hudPort = nullptr;

constexpr float kHudWideAspect = 1.7777778f;
constexpr float kHudNarrowAspect = 1.3333334f;

bool WideDisplay() {
    // Without a PlatformInfo service the display counts as narrow.
    auto* info = ServiceTable::Get<PlatformInfo>(ServiceId::PlatformInfo);
    return info && info->GetDisplayAspect() == 2;
}

float HudLerp(float a, float b, float f) { return a + (b - a) * f; }

// Brings a heading into the range from 0 up to, but not including, a full turn; a non-finite one
// becomes 0. fmod keeps the sign, so minus a quarter turn gets a full turn added and becomes three
// quarters. The last test is for tiny negative values, where that addition can round to exactly a
// full turn.
float HudWrapHeading(float h) {
    if (!std::isfinite(h)) return 0.0f;
    h = std::fmod(h, kTwoPi);
    if (h < 0.0f) h += kTwoPi;
    return h >= kTwoPi ? 0.0f : h;
}
}  // namespace

HudWorldPort& HudWorldPort::Installed() { return g_hudPort ? *g_hudPort : g_hudDefaultPort; }
void HudWorldPort::Install(HudWorldPort* port) { g_hudPort = port; }

namespace {
// The live managers, so faces never treat a stand-in in the slot as one.
constexpr int kHudLiveCapacity = 8;
HudManager* g_hudLive[kHudLiveCapacity] = {};
}  // namespace

HudManager::HudManager() {
    // Takes the first empty entry. With all 8 taken the manager goes unrecorded, and Of returns
    // null for it.
    for (HudManager*& slot : g_hudLive)
        if (!slot) {
            slot = this;
            break;
        }
}

// Compares addresses as RootObject pointers and returns the recorded manager, so service is never
// cast down to a type it may not have.
HudManager* HudManager::Of(RootObject* service) {
    if (!service) return nullptr;
    for (HudManager* live : g_hudLive)
        if (live && static_cast<RootObject*>(live) == service) return live;
    return nullptr;
}

HudManager::~HudManager() {
    for (HudManager*& slot : g_hudLive)
        if (slot == this) slot = nullptr;
    // Unload already calls Stop. The second Stop covers a manager started without a load and finds
    // nothing left to destroy otherwise.
    if (loaded_) Unload();
    Stop();
}

void HudManager::LoadForLevel() {
    if (loaded_) Unload();
    int32_t mode = 0, mission = 0;
    // Without a level setup, mode 0 and mission 0 select the TAKE_A_RIDE layout.
    if (auto* setup = ServiceTable::Get<LevelSetupQueries>(ServiceId::LevelSetup)) {
        mode = setup->GameMode();
        mission = setup->MissionNumber();
    }
    const char* file = HudLayoutFile(mode, mission);
    auto* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice);
    if (device && !view_) device->CreateView(&view_, nullptr);
    captureHandles_[0] = captureHandles_[1] = kNoCapture;
    captured_ = 0;
    if (device) {
        device->CreateCaptureTexture(&textures_[0], {256, 256, 8, 0, 1});
        device->CreateCaptureTexture(&textures_[1], {256, 256, 10, 0, 1});
    }
    // This just queues the read. Start has to come after it has finished: on a layout that is
    // still empty FindElement(15, 0) returns null, and no radar is made.
    layout_.Load(file);
    visible_ = 0;
    ClearMapFlags();
    eased_ = 0;
    loaded_ = 1;
}

void HudManager::ApplyPlacement() {
    if (!view_) return;
    view_->SetViewportOrigin(placement_.x, placement_.y);
    view_->SetViewportSize(placement_.width, placement_.height);
    view_->SetAspectRatio(aspect_);
}

void HudManager::PrepareMapFrame() {
    // The map's frame: a thin border around the whole HUD view.
    constexpr float kBorder = 0.01f;
    mapFrame_.texture = HudRadar::kFrameTexture;
    mapFrame_.count = 8;
    // Each row is x, y, width, height, then u0, v0, u1, v1: four corners first, then four edges.
    // Corners are 0.01 of the view and use the outer quarters of the texture; edges are 0.98 long
    // and stretch its middle half.
    const float b = kBorder, m = 1.0f - 2.0f * kBorder;
    const float rects[8][8] = {
        {0, 0, b, b, 0.0f, 0.0f, 0.25f, 0.25f},      {1 - b, 0, b, b, 0.75f, 0.0f, 1.0f, 0.25f},
        {0, 1 - b, b, b, 0.0f, 0.75f, 0.25f, 1.0f},  {1 - b, 1 - b, b, b, 0.75f, 0.75f, 1.0f, 1.0f},
        {b, 0, m, b, 0.25f, 0.0f, 0.75f, 0.25f},     {b, 1 - b, m, b, 0.25f, 0.75f, 0.75f, 1.0f},
        {0, b, b, m, 0.0f, 0.25f, 0.25f, 0.75f},     {1 - b, b, b, m, 0.75f, 0.25f, 1.0f, 0.75f},
    };
    for (int i = 0; i < 8; ++i) {
        const float* r = rects[i];
        mapFrame_.sprites[i] = Sprite{1.0f, 1.0f, 1.0f, 1.0f, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]};
    }
}

void HudManager::Start() {
    ReleaseCaptures();
    // The listener is detached while the placement is reset and comes back once the view has its
    // new viewport and aspect.
    if (view_) view_->SetFrameListener(nullptr);
    placement_ = Placement();
    aspect_ = WideDisplay() ? kHudWideAspect : kHudNarrowAspect;
    ApplyPlacement();
    if (view_) view_->SetFrameListener(this);
    PrepareMapFrame();
    // Start may follow an earlier Start without a Stop, so the old overlay and radar are destroyed
    // before new ones are made.
    if (overlay_) DestroyPooled(overlay_);
    overlay_ = static_cast<HudOverlay*>(ObjectFactory::Create(ObjectId::HudOverlay));
    if (overlay_) overlay_->Init(&layout_, 0);
    if (radar_) DestroyPooled(radar_);
    radar_ = nullptr;
    // The layout decides whether there is a radar: without an element of type 15 and owner 0,
    // radar_ stays null and the map cannot open.
    if (const HudElement* rectangle = layout_.FindElement(15, 0)) {
        radar_ = static_cast<HudRadar*>(ObjectFactory::Create(ObjectId::HudRadar));
        if (radar_) radar_->Setup(0, rectangle);
    }
    for (Flash& f : flashes_) f = Flash();
    ClearMapFlags();
    started_ = 1;
}

void HudManager::Stop() {
    if (overlay_) {
        // Hidden while the overlay still exists, because layout_ stays loaded after Stop and its
        // elements are used again by the next Start.
        for (int32_t type : {20, 18, 21, 22}) overlay_->HideElement(type);
        overlay_->HideElement(16);
        DestroyPooled(overlay_);
        overlay_ = nullptr;
    }
    if (radar_) {
        DestroyPooled(radar_);
        radar_ = nullptr;
    }
    if (view_) view_->SetFrameListener(nullptr);
    ClearMapFlags();
    started_ = 0;
}

void HudManager::Unload() {
    // Stop goes first because the overlay was given a pointer to layout_ and the radar one to an
    // element inside it; both must be gone before the layout is released.
    Stop();
    ReleaseCaptures();
    layout_.Release();
    auto* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice);
    for (CaptureTexture*& texture : textures_) {
        if (!texture) continue;
        if (device) device->ReleaseCaptureTexture(&texture);
        texture = nullptr;
    }
    if (view_) {
        if (device) {
            device->ReleaseView(&view_);
        } else {
            // With no device left to take the view back, it is released and destroyed directly.
            view_->Release();
            DestroyPooled(view_);
        }
        view_ = nullptr;
    }
    loaded_ = 0;
}

void HudManager::Tick() {
    if (radar_) radar_->Pulse(mapOpening_ || mapOpen_);
    for (Flash& f : flashes_) {
        // A flash does not count down until DrawFlashes has drawn it once, so several ticks
        // between two frames cannot use it up unseen.
        if (!f.drawn) continue;
        if (--f.ticks <= 0) {
            f.ticks = 0;
            f.drawn = 0;
        }
    }
}

void HudManager::UpdateOverlay(const HudPlayerState* player) {
    if (overlay_) overlay_->Update(player);
}

// A repeated call starts the flash again at full length. Requests made while the HUD is hidden are
// dropped, not kept for later.
void HudManager::FlashSide(int32_t index, int32_t side) {
    if (!visible_ || index != 0 || side < 0 || side > 3) return;
    flashes_[side].ticks = kFlashTicks;
    flashes_[side].drawn = 0;
}

// This and the four calls after it accept index 0 alone, and do nothing before Start has made the
// overlay.
void HudManager::HideElement(int32_t index, int32_t type) {
    if (overlay_ && index == 0) overlay_->HideElement(type);
}
void HudManager::ShowElement(int32_t index, int32_t type) {
    if (overlay_ && index == 0) overlay_->ShowElement(type);
}
void HudManager::SetElementValue(int32_t index, int32_t type, float value) {
    if (overlay_ && index == 0) overlay_->SetElementValue(type, value);
}
void HudManager::SetElementText(int32_t index, int32_t type, const char16_t* text) {
    if (overlay_ && index == 0) overlay_->SetElementText(type, text);
}
void HudManager::SetStatus(int32_t index, bool manual, int32_t code, int32_t value1, int32_t value2) {
    if (overlay_ && index == 0) overlay_->SetStatus(manual, code, value1, value2);
}

void HudManager::ShowRadar(bool on) {
    if (radar_) radar_->Attach(on);
}

// batch_ is overwritten by each call, so the target gets one batch per sprite. The map frame has a
// batch of its own for that reason and can be built once.
void HudManager::DrawSprite(SpriteBatchTarget& target, uint32_t texture, const Sprite& sprite) {
    batch_.texture = texture;
    batch_.count = 1;
    batch_.sprites[0] = sprite;
    target.DrawSpriteBatch(batch_);
}

void HudManager::DrawTargetMarker(RenderView* view, const Vec4& target, const float* colour, bool reset) {
    if (!view) return;
    DrawTargetMarkerInto(*view, view->GetCameraMatrix(), view->GetFieldOfView(), target, colour, reset);
}

// Projects a world position to the screen and draws the type 17 element there, easing it between
// calls. Each early exit clears eased_, so a marker that comes back appears at its true place
// instead of gliding from where it was last seen.
void HudManager::DrawTargetMarkerInto(SpriteBatchTarget& target, const Mat44& camera, float fieldOfView,
                                      const Vec4& at, const float* colour, bool reset) {
    HudWorldPort& port = HudWorldPort::Installed();
    const HudElement* marker = layout_.FindElement(17, -1);
    if (!(port.IsViewMode(4) || port.IsViewMode(3)) || !visible_ || !started_ || !marker || !targetArrow_) {
        eased_ = 0;
        return;
    }
    const Vec4 eye = camera.Row(3);
    Vec4 d(at.x - eye.x, at.y - eye.y, at.z - eye.z, 0.0f);
    const float length = d.LengthXyz();
    // Written this way round, the test also stops a NaN length before the division below.
    if (!(length > 0.0f)) {
        eased_ = 0;
        return;
    }
    d = Vec4(d.x / length, d.y / length, d.z / length, 0.0f);
    const Vec4 side = camera.Row(0), up = camera.Row(1), back = camera.Row(2);
    const float half = kMarkerCone * fieldOfView;
    // Row 2 points backwards, so a target straight ahead gives -1. Anything further off the axis
    // than half the cone angle is not drawn.
    if (Vec4::DotXyz(d, back) > -CosApprox(half)) {
        eased_ = 0;
        return;
    }
    const float x = Vec4::DotXyz(d, side), y = Vec4::DotXyz(d, up), z = Vec4::DotXyz(d, back);
    // t is the cotangent of half the field of view, which is horizontal, so the aspect ratio
    // enters sy alone. At 90 degrees t is about 1, and a target half as far to the side as it is
    // ahead gets sx 0.5. z is negative ahead, which makes sy negative for a target above, as
    // screen y grows downwards.
    const float t = CosApprox(0.5f * fieldOfView) / SinApprox(0.5f * fieldOfView);
    float sx = -x / z * t;
    float sy = y / z * t * aspect_;
    // A reset draws at the exact position and leaves eased_ clear, so the next call without one
    // also starts exactly and easing begins with the call after that.
    if (reset) {
        eased_ = 0;
    } else if (!eased_) {
        easedX_ = sx, easedY_ = sy;
        eased_ = 1;
    } else {
        easedX_ += (sx - easedX_) * kMarkerEase;
        easedY_ += (sy - easedY_) * kMarkerEase;
        sx = easedX_, sy = easedY_;
    }
    Sprite s = marker->sprite;
    // Maps -1..1 to 0..1 and moves back by half the marker's size to centre it: sx 0.5 puts the
    // centre at 0.75.
    s.x = 0.5f * sx + 0.5f - 0.5f * (marker->pixelWidth / 640.0f);
    s.y = 0.5f * sy + 0.5f - 0.5f * (marker->pixelHeight / 480.0f);
    if (colour) s.red = colour[0], s.green = colour[1], s.blue = colour[2], s.alpha = colour[3];
    DrawSprite(target, marker->Texture(), s);
}

void HudManager::Draw(RenderView* view) {
    if (view) DrawInto(*view);
}

void HudManager::DrawInto(SpriteBatchTarget& target) {
    // The map layers stay drawn while the pause hides the HUD: they are the picture behind its page.
    if (visible_) {
        DrawLayout(target);
        DrawAiMarkers(target);
        DrawFlashes(target);
    }
    DrawMapLayers(target);
}

void HudManager::DrawLayout(SpriteBatchTarget& target) {
    auto* fonts = ServiceTable::Get<FontManager>(ServiceId::FontManager);
    for (int32_t i = 0; i < layout_.Count(); ++i) {
        HudElement& e = layout_.Element(i);
        // An element needs both its own flag and its group's, so hiding a group does not lose the
        // flags of its members. What passes is drawn in file order, later elements on top.
        if (!e.visible || !layout_.GroupVisible(e.group)) continue;
        if (e.elementClass == HudElement::kImage) {
            DrawSprite(target, e.Texture(), e.sprite);
        } else if (e.elementClass == HudElement::kText && fonts) {
            TextArg args[4] = {TextArg::Int(e.format[0]), TextArg::Int(e.format[1]), TextArg::Int(e.format[2]),
                               TextArg::Int(e.format[3])};
            // The text takes the place of the first number; the other three arguments stay
            // numbers.
            if (e.formatIsText) args[0] = TextArg::Wide(e.text);
            fonts->PrintTextId(&target, e.style, e.textId, TextArgs(args));
        }
    }
}

// Builds the red marker for one vehicle, or returns false and leaves out untouched. The side
// component of the direction is subtracted: at 0 the sprite starts at 0.46 and, being 0.08 wide,
// is centred at 0.5; at 0.4 it starts at 0.26, so its centre moves left to 0.3.
bool HudManager::AiMarker(const Mat44& camera, const Vec4& position, Sprite* out) {
    const Vec4 eye = camera.Row(3), side = camera.Row(0), back = camera.Row(2);
    const Vec4 ahead(-back.x, -back.y, -back.z, 0.0f);
    // The vehicle is taken at height 0.
    Vec4 d(position.x - eye.x, 0.0f - eye.y, position.z - eye.z, 0.0f);
    // The camera's own height still counts: from 3 above the ground, a vehicle 4 away along it is
    // at distance 5.
    const float distance = d.LengthXyz();
    if (!(distance <= kAiMarkerRange) || !(distance > 0.0f)) return false;
    d = Vec4(d.x / distance, d.y / distance, d.z / distance, 0.0f);
    if (!(Vec4::DotXyz(d, ahead) >= kAiMarkerCone)) return false;
    // Fades with distance: 1 at 5, 0.5 at 47.5 and 0 at 90. Nearer than 5 the value would pass 1
    // and is capped.
    float alpha = 1.0f - (distance - 5.0f) / 85.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    *out = Sprite{0.9f, 0.0f, 0.0f, alpha, 0.46f - 0.5f * Vec4::DotXyz(d, side), 0.9f, 0.08f, 0.08f,
                  0.0f, 0.0f, 1.0f, 1.0f};
    return true;
}

void HudManager::DrawAiMarkers(SpriteBatchTarget& target) {
    AiDriverManagerService* drivers = AiDriverManagerService::Live();
    HudWorldPort& port = HudWorldPort::Installed();
    Mat44 camera;
    if (!drivers || !port.PlayerCamera(&camera)) return;
    for (int32_t list = 0; list < AiDriverManagerService::kGroups; ++list) {
        // The pursuit lists only while the player is wanted by that side.
        if (list < 2 && !(port.PlayerSideHeat(list) >= kHeatThreshold)) continue;
        const AiDriverGroup* group = drivers->GetGroup(list);
        if (!group) continue;
        for (int32_t i = 0; i < group->vehicles.count; ++i) {
            const AiDriver* driver = group->GetDriverAt(i);
            Sprite s;
            if (driver && AiMarker(camera, driver->Position(), &s)) DrawSprite(target, kMarkerTexture, s);
        }
    }
}

void HudManager::DrawFlashes(SpriteBatchTarget& target) {
    for (int side = 0; side < 4; ++side) {
        Flash& f = flashes_[side];
        if (f.ticks <= 0) continue;
        // The curve drops quickly at first: 1 at full ticks, about 0.29 at half and 0.13 at a
        // quarter. FlashSide sets no more than kFlashTicks, so the root never gets a negative
        // value.
        const float alpha = 1.0f - std::sqrt(1.0f - float(f.ticks) / float(kFlashTicks));
        f.drawn = 1;
        Sprite s{1.0f, 1.0f, 1.0f, alpha, 0.0f, 0.0f, 0.2f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
        uint32_t texture = kSideFlashTexture;
        // Side 0 is the left strip and side 2 the right one, with u swapped to mirror the texture.
        // Side 1 is the top and side 3 the bottom, mirrored in v.
        if (side == 2) {
            s.x = 0.8f;
            s.u0 = 1.0f, s.u1 = 0.0f;
        } else if (side == 1 || side == 3) {
            texture = kEdgeFlashTexture;
            s.width = 1.0f;
            s.height = 0.25f;
            if (side == 3) {
                s.y = 0.75f;
                s.v0 = 1.0f, s.v1 = 0.0f;
            }
        }
        DrawSprite(target, texture, s);
    }
}

void HudManager::DrawMapLayers(SpriteBatchTarget& target) {
    // mapOpening_ stays set after AnimateMap reaches the open end, so this branch draws the fully
    // open map as well as the moving one.
    if (mapOpening_) {
        const Sprite full{1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
        DrawSprite(target, captureHandles_[0], full);
        // Both captures hold the same copy of the screen: the second, laid in black at the
        // capture alpha, dims the game behind the map and the pause pages.
        Sprite second{0.0f, 0.0f, 0.0f, captureAlpha_, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
        DrawSprite(target, captureHandles_[1], second);
        target.DrawSpriteBatch(mapFrame_);
    } else if (mapOpen_) {
        target.DrawSpriteBatch(mapFrame_);
    }
}

// ---- Full-screen map ----

void HudManager::CaptureScreen() {
    // One capture serves the whole time the map is up: further calls are ignored until
    // ReleaseCaptures, so the picture is not replaced by one that shows the map itself.
    if (!textures_[0] || !textures_[1] || captured_) return;
    captureHandles_[0] = textures_[0]->Request();
    captureHandles_[1] = textures_[1]->Request();
    captured_ = 1;
}

bool HudManager::CapturesReady() const {
    return textures_[0] && textures_[1] && textures_[0]->IsReady() && textures_[1]->IsReady();
}

// Drops the handles but keeps the textures, which live until Unload, so the next opening can
// request them again.
void HudManager::ReleaseCaptures() {
    if (!captured_) return;
    captureHandles_[0] = captureHandles_[1] = kNoCapture;
    captured_ = 0;
}

// Prepares the movement; AnimateMap carries it out. The first call records the radar as it stands
// as the start and the HUD's whole placement as the target. A call on an open map prepares the way
// back.
bool HudManager::OpenMap(int32_t index) {
    if (!radar_ || index != 0) return false;
    // The radar's present state becomes the far end, so closing begins from what the player sees,
    // including zoom or view changes made while the map was open.
    if (mapOpen_) {
        mapOpen_ = 0;
        targetState_.flags = HudMapState::kAll;
        radar_->GetState(&targetState_);
        targetView_ = radar_->ViewRecord();
        return true;
    }
    startPlacement_ = placement_;
    startState_.flags = HudMapState::kAll;
    radar_->GetState(&startState_);
    startView_ = radar_->ViewRecord();
    targetPlacement_ = placement_;
    targetState_ = startState_;
    targetState_.x = placement_.x;
    targetState_.y = placement_.y;
    targetState_.width = placement_.width;
    targetState_.height = placement_.height;
    targetState_.aspect = WideDisplay() ? kHudWideAspect : kHudNarrowAspect;
    // The zoom grows with the width: zoom 2 at width 0.25 becomes 8 at width 1. A start width of 0
    // keeps the old zoom instead of dividing by it.
    targetState_.zoom =
        startState_.width > 0.0f ? startState_.zoom * targetState_.width / startState_.width : startState_.zoom;
    targetState_.further[0] = 0.3f;
    targetState_.further[1] = 0.0f;
    targetState_.layerAlpha = 1.0f;
    targetView_ = startView_;
    targetView_.heading = HudWrapHeading(startView_.heading);
    mapOpening_ = 1;
    mapOpen_ = 0;
    radar_->ClearPulseColour();
    return true;
}

// Sets the stored end values themselves, so no interpolation error is left at either end. The
// caller must have checked radar_.
void HudManager::ApplyMapEnd(float captureAlpha, const HudMapState& state, const HudBlip& view,
                             const Placement& placement) {
    captureAlpha_ = captureAlpha;
    radar_->SetState(state);
    radar_->SetViewRecord(view);
    placement_ = placement;
    ApplyPlacement();
}

// The caller owns the clock: a rising t opens the map and a falling t closes it. The result is
// true strictly between the ends, so false can mean open, closed or not animating.
bool HudManager::AnimateMap(float t, float duration) {
    if (!mapOpening_ || !radar_) return false;
    // This is the closed end, and it cancels the animation, so the first call after OpenMap needs
    // a t above 0. It also makes the HUD visible again.
    if (t <= 0.0f) {
        ClearMapFlags();
        visible_ = 1;
        ApplyMapEnd(0.0f, startState_, startView_, startPlacement_);
        ReleaseCaptures();
        return false;
    }
    if (t >= duration) {
        // Further calls at or past the end set the target again, which is why SetMapZoom stores
        // its changes in targetState_.
        mapOpen_ = 1;
        ApplyMapEnd(0.8f, targetState_, targetView_, targetPlacement_);
        return false;
    }
    // Past both tests 0 < t < duration holds, so the division is sound and f lies between 0 and 1.
    // Halfway, layerAlpha is 0.8 and the capture alpha 0.4.
    const float f = t / duration;
    HudMapState s;
    s.flags = HudMapState::kAll;
    s.x = HudLerp(startState_.x, targetState_.x, f);
    s.y = HudLerp(startState_.y, targetState_.y, f);
    s.width = HudLerp(startState_.width, targetState_.width, f);
    s.height = HudLerp(startState_.height, targetState_.height, f);
    s.aspect = HudLerp(startState_.aspect, targetState_.aspect, f);
    s.zoom = HudLerp(startState_.zoom, targetState_.zoom, f);
    s.further[0] = 0.3f;
    s.further[1] = 0.0f;
    s.layerAlpha = 0.6f + 0.4f * f;
    radar_->SetState(s);
    HudBlip v = startView_;
    v.x = HudLerp(startView_.x, targetView_.x, f);
    v.z = HudLerp(startView_.z, targetView_.z, f);
    // Headings do not go through HudLerp: from 350 to 10 degrees it would sweep back through 340
    // degrees.
    v.heading = HudRadar::InterpolateHeading(startView_.heading, targetView_.heading, f);
    radar_->SetViewRecord(v);
    placement_.x = HudLerp(startPlacement_.x, targetPlacement_.x, f);
    placement_.y = HudLerp(startPlacement_.y, targetPlacement_.y, f);
    placement_.width = HudLerp(startPlacement_.width, targetPlacement_.width, f);
    placement_.height = HudLerp(startPlacement_.height, targetPlacement_.height, f);
    ApplyPlacement();
    captureAlpha_ = 0.8f * f;
    return true;
}

// Works on a fully open map alone. The state is read back first, so the next SetMapZoom, which
// writes all of targetState_, does not undo changes made in the radar since.
bool HudManager::SetMapMode(uint8_t mode) {
    if (!mapOpen_ || !radar_) return false;
    targetState_.flags = HudMapState::kAll;
    radar_->GetState(&targetState_);
    targetView_ = radar_->ViewRecord();
    mapMode_ = mode;
    return true;
}

// The mode picks which value the zoom drives. For value 5 of 10, mode 0 sets further[0] to 0.3 +
// 0.35 = 0.65 and another mode sets further[1] to 0.5. Values outside 0 to maximum, and NaN, are
// refused.
bool HudManager::SetMapZoom(float value, float maximum) {
    if (!mapOpen_ || !radar_ || !(maximum > 0.0f) || !(value >= 0.0f) || value > maximum) return false;
    if (mapMode_) targetState_.further[1] = value / maximum;
    else targetState_.further[0] = 0.3f + 0.7f * value / maximum;
    targetState_.flags = HudMapState::kAll;
    radar_->SetState(targetState_);
    return true;
}

// Steps to the next entry of kind 2 or 5 and remembers it for the following call. When there is
// none, position and nextBlip_ stay unchanged.
bool HudManager::NextBlip(Vec4* position) {
    if (!radar_) return false;
    const int32_t span = radar_->ListCount() + HudRadar::kFixedEntries;
    for (int32_t step = 1; step <= span; ++step) {
        // The double modulo keeps the index in range even if nextBlip_ is negative or the list has
        // shrunk. With span 5 and nextBlip_ 3 the order is 4, 0, 1, 2, 3, so a sole match is found
        // again on the last step.
        const int32_t i = ((nextBlip_ + step) % span + span) % span;
        HudBlip b;
        if (!radar_->GetEntry(i, &b) || (b.kind != 2 && b.kind != 5)) continue;
        nextBlip_ = i;
        if (position) *position = Vec4(b.x, b.y, b.z, b.w);
        return true;
    }
    return false;
}
