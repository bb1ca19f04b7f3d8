#pragma once
// DirectorTimeline (ServiceFactory DirectorTimeline): the strip under the picture in the film
// director, drawn into its own render view (0.29, 0.803335; 0.71 x 0.13333 of the target): one
// bar and icon per keyframe from its start to the next (or the end of the replay), boundary
// marks between keyframes and a mark at the current tick, which sits at a quarter of the width
// while the strip scrolls to keep the cursor tick between 10% and 90%. Strip coordinates run 0
// to 1 across the view; 15 seconds of replay span the width. Sprites are single-sprite batches
// (texture = container << 16 | sprite).
#include <cstdint>

#include "cameras/KeyframeList.h"
#include "core/RootObject.h"
#include "render/RenderView.h"

class DirectorTimeline : public RootObject, public FrameListener, public KeyframeObserver {
public:
    static constexpr int32_t kBlinkPeriod = 24;
    static constexpr float kSpan = 15.0f;
    static constexpr float kOriginX = 0.29f, kOriginY = 0.803335f;
    static constexpr float kWidth = 0.71f, kHeight = 0.13333f;
    static constexpr float kBarY = 0.5f, kBarHeight = 0.248431f;
    static constexpr uint32_t kBarSprite = (44u << 16) | 0u;

    ~DirectorTimeline() override;
    // Observes the list, makes its view through the display device (none without one).
    void Init();
    void SetVisible(bool visible);
    bool IsVisible() const { return visible != 0; }
    void FollowNow();
    void Blink();
    void Rescale() { span = kSpan; }
    void SetCursor(int32_t tick) { cursor = tick; }
    void OnKeyframesChanged() override { Rescale(); }
    void OnFrame(RenderView* view) override;
    // The strip for the current tick into target.
    void Draw(SpriteBatchTarget* target);
    // Strip position of tick t (scrolled to keep the cursor in sight).
    float Position(int32_t t) const;

    RenderView* view = nullptr;
    float span = kSpan;
    int32_t cursor = 0;
    int32_t blink = kBlinkPeriod;
    uint8_t visible = 1;
    int32_t endTick = 0;  // the replay's last tick, set by the director

private:
    void DrawSegment(SpriteBatchTarget* target, uint32_t type, int32_t a, int32_t b, float pa);
    void DrawIcon(SpriteBatchTarget* target, int32_t icon, float x);
    void DrawSprite(SpriteBatchTarget* target, uint32_t texture, float x, float y, float w, float h, float r, float g,
                    float b, float alpha);

    int32_t now_ = 0;
    float shift_ = 0.0f;
    float scale_ = 1.0f / (120.0f * kSpan);  // strip units per tick
    SpriteBatch batch_{};
};
// The timeline in its slot, or null.
DirectorTimeline* GetDirectorTimeline();
// Timeline icon of a keyframe type: 1 -> 3, 8 -> 5, 4 -> 7, 3 and 6 -> 8, 7 -> 9, 10 -> 10, else 11.
int32_t TimelineIconOf(uint32_t type);
