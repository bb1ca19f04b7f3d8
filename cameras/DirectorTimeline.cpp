/*
 * Draws the director's strip of keyframe bars, icons and marks into a render view of its own. Init
 * ties the object to the keyframe list and the view; after that each frame callback places the
 * camera and calls Draw. Draw first fixes now_, shift_ and scale_ for the frame, since Position
 * turns every tick into a strip coordinate from those three. Icon shapes are computed at compile
 * time, which leaves only the horizontal snap to run per icon.
 */
#include "cameras/DirectorTimeline.h"


#include "cameras/CameraWorld.h"
#include "core/Factory.h"
#include "core/WholeNumber.h"
#include "render/DisplayDevice.h"

VELKOR_REGISTER_SERVICE(DirectorTimeline, CreateOnHeap<DirectorTimeline>);

DirectorTimeline* GetDirectorTimeline() { return ServiceTable::Get<DirectorTimeline>(ServiceId::DirectorTimeline); }

namespace {

struct TimelineIcon {
    uint32_t container, sprite;
    float width, height;  // pixels of the 640 x 480 layout
};
constexpr TimelineIcon kIcons[10] = {
    {31, 14, 16, 32}, {31, 15, 16, 32}, {31, 16, 32, 16}, {36, 12, 32, 32}, {36, 37, 32, 32},
    {36, 13, 32, 32}, {36, 32, 32, 32}, {36, 14, 32, 32}, {36, 16, 32, 32}, {36, 15, 32, 32},
};
constexpr int32_t kBoundaryIcon = 0, kNowIcon = 1, kMarkerIcon = 10;
constexpr float kTicksPerSecond = 120.0f;

constexpr float Floor(float v) {
    int32_t whole = 0;
    // A float beyond the 32-bit whole numbers has no fraction (NaN stays NaN).
    if (!WholePart(v, &whole)) return v;
    // A whole part above v is stepped down, so -2.5 goes by way of -2 to -3.
    const float t = static_cast<float>(whole);
    return t > v ? t - 1.0f : t;
}

// A strip coordinate moved onto the screen's pixel grid (pixels across the screen, the view's
// origin and size along that axis).
constexpr float Snap(float v, float size, float origin, float pixels) {
    // Aims at pixel centres: the top of a 32-pixel icon, about 0.25 in strip units, lies at screen
    // pixel 401.6, is moved to 401.5 and comes back as about 0.2484.
    const float screen = Floor((v * size + origin) * pixels);
    return ((screen + 0.5f) / pixels - origin) / size;
}

// Snap across the strip with the divisions worked out beforehand (it runs for every icon).
constexpr float kSnapScale = DirectorTimeline::kWidth * 640.0f;
constexpr float kSnapOffset = DirectorTimeline::kOriginX * 640.0f;
constexpr float kPixelWidth = 1.0f / (640.0f * DirectorTimeline::kWidth);
constexpr float kSnapBack = -DirectorTimeline::kOriginX / DirectorTimeline::kWidth;
float SnapX(float x) { return (Floor(x * kSnapScale + kSnapOffset) + 0.5f) * kPixelWidth + kSnapBack; }

// The icons' sizes and snapped tops in strip units, worked out at compile time.
struct IconShape {
    float width, height, top;
};
constexpr IconShape ShapeOf(const TimelineIcon& icon) {
    const float width = icon.width / 640.0f / DirectorTimeline::kWidth;
    const float height = icon.height / 480.0f / DirectorTimeline::kHeight;
    return {width, height,
            Snap(0.5f - height / 2.0f, DirectorTimeline::kHeight, DirectorTimeline::kOriginY, 480.0f)};
}
constexpr IconShape kShapes[10] = {ShapeOf(kIcons[0]), ShapeOf(kIcons[1]), ShapeOf(kIcons[2]), ShapeOf(kIcons[3]),
                                   ShapeOf(kIcons[4]), ShapeOf(kIcons[5]), ShapeOf(kIcons[6]), ShapeOf(kIcons[7]),
                                   ShapeOf(kIcons[8]), ShapeOf(kIcons[9])};

}  // namespace

// The results 10 and 11 lie past the ten-entry icon table, and DrawIcon draws nothing for them.
int32_t TimelineIconOf(uint32_t type) {
    switch (type) {
    case kKeyframeChase:
        return 3;
    case kKeyframeInCar:
        return 5;
    case kKeyframeRear:
        return 7;
    case kKeyframeTripod:
    case kKeyframeLockedTripod:
        return 8;
    case kKeyframeWheel:
        return 9;
    case kKeyframeCutMarker:
        return kMarkerIcon;
    default:
        return 11;
    }
}

DirectorTimeline::~DirectorTimeline() {
    if (view) {
        if (auto* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice)) device->ReleaseView(&view);
    }
    // The list would otherwise go on notifying an object that is gone.
    if (KeyframeList* list = GetKeyframeList()) list->RemoveObserver(this);
}

void DirectorTimeline::Init() {
    if (KeyframeList* list = GetKeyframeList()) list->AddObserver(this);
    if (auto* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice)) device->CreateView(&view, this);
    visible = 1;
    if (view) {
        view->SetViewportOrigin(kOriginX, kOriginY);
        view->SetViewportSize(kWidth, kHeight);
    }
    cursor = CameraTickCount();
    Rescale();
    blink = kBlinkPeriod;
}

// Hiding detaches the frame callback, so nothing is drawn, while the view and the cursor stay as
// they are for the next time the strip is shown.
void DirectorTimeline::SetVisible(bool v) {
    visible = v ? 1 : 0;
    if (view) view->SetFrameListener(v ? this : nullptr);
}

void DirectorTimeline::FollowNow() { cursor = CameraTickCount(); }

// Counts from 24 down to 1 and starts over. Draw hides the edited boundary at 11 and below, so it
// is dark for 11 of 24 calls.
void DirectorTimeline::Blink() {
    if (--blink <= 0) blink = kBlinkPeriod;
}

void DirectorTimeline::OnFrame(RenderView* v) {
    v->SetFieldOfView(1.5707964f);
    v->SetAspectRatio(1.3333334f);
    Mat44 camera = Mat44::Identity();
    // At half a unit's distance a 90-degree field of view spans exactly one unit, the length of
    // the strip's coordinate range.
    camera.SetRow(3, Vec4(0.5f, 0.5f, 0.5f, 0.0f));
    v->SetCamera(camera);
    Draw(v);
}

// With now_ at 1200 and no shift, tick 1800 lies 600 / 1800 + 0.25 = 0.583 across the strip.
float DirectorTimeline::Position(int32_t t) const {
    return static_cast<float>(t - now_) * scale_ + 0.25f + shift_;
}

void DirectorTimeline::Draw(SpriteBatchTarget* target) {
    now_ = CameraTickCount();
    // Position adds shift_, so it must be zero while the cursor is measured. A cursor 1500 ticks
    // ahead measures 1.083, which gives a shift of -0.183 and puts it at 0.9.
    shift_ = 0.0f;
    scale_ = 1.0f / (kTicksPerSecond * span);
    const float d = Position(cursor);
    if (d < 0.1f)
        shift_ = 0.1f - d;
    else if (d > 0.9f)
        shift_ = -(d - 0.9f);
    if (KeyframeList* list = GetKeyframeList()) {
        const uint32_t count = list->Count();
        const KeyframeRecord* records = list->Records();
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t a = records[i].time;
            const int32_t b = i + 1 < count ? records[i + 1].time : endTick;
            const float pa = Position(a);
            DrawSegment(target, records[i].type, a, b, pa);
            if (i == 0) continue;
            // The boundary being edited blinks.
            const bool hidden = a != now_ && a == cursor && blink <= 11;
            if (!hidden) DrawIcon(target, kBoundaryIcon, pa);
        }
    }
    // Drawn last so that it lies over the bars and boundary marks.
    DrawIcon(target, kNowIcon, Position(now_));
}

void DirectorTimeline::DrawSegment(SpriteBatchTarget* target, uint32_t type, int32_t a, int32_t b, float pa) {
    const float pb = Position(b);
    if (pb < 0.0f || pa > 1.0f) return;
    const bool marker = type == kKeyframeCutMarker;
    // The sum is taken in 64 bits because two large ticks could overflow 32 before the halving.
    if (!marker) DrawIcon(target, TimelineIconOf(type), Position(static_cast<int32_t>((int64_t{a} + b) / 2)));
    const float left = pa > 0.0f ? pa : 0.0f;
    const float right = pb < 1.0f ? pb : 1.0f;
    // A cut-scene's span is a red bar without an icon; other spans are grey.
    if (marker)
        DrawSprite(target, kBarSprite, left, kBarY, right - left, kBarHeight, 0.7f, 0.0f, 0.0f, 0.5f);
    else
        DrawSprite(target, kBarSprite, left, kBarY, right - left, kBarHeight, 0.3f, 0.3f, 0.3f, 0.5f);
}

void DirectorTimeline::DrawIcon(SpriteBatchTarget* target, int32_t icon, float x) {
    if (icon < 0 || icon >= 10) return;
    const IconShape& shape = kShapes[icon];
    const float w = shape.width;
    // x is the icon's centre, while sprites are placed by their left edge.
    const float left = SnapX(x - w * 0.5f);
    if (left + w < 0.0f || left > 1.0f) return;
    const TimelineIcon& i = kIcons[icon];
    DrawSprite(target, (i.container << 16) | i.sprite, left, shape.top, w, shape.height, 1.0f, 1.0f, 1.0f, 1.0f);
}

void DirectorTimeline::DrawSprite(SpriteBatchTarget* target, uint32_t texture, float x, float y, float w, float h,
                                  float r, float g, float b, float alpha) {
    if (!target) return;
    // The one batch is overwritten by the next sprite, so a target that needs the data after
    // DrawSpriteBatch returns has to copy it.
    Sprite& s = batch_.sprites[0];
    s = Sprite{r, g, b, alpha, x, y, w, h, 0.0f, 0.0f, 1.0f, 1.0f};
    batch_.texture = texture;
    batch_.count = 1;
    target->DrawSpriteBatch(batch_);
}
