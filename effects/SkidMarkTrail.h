#pragma once
// A ribbon of tyre marks behind one wheel: one long triangle strip in a fixed ring of 1600
// vertices, sent whole to the trail package after every accepted point and drawn with one
// geometry submission. The manager builds four on the trail package and lends them through its
// owner pool; car and bike dynamics Start it when the wheel slides, feed AddPoint every tick and
// Stop it. Straight runs slide the newest pair along instead of adding vertices, so a long
// straight skid costs one pair every 15.9 units; the marks stay until the ring overwrites them.
#include <cstdint>

#include "core/Vec4.h"
#include "dynamics/DynamicsEffects.h"

class RenderPackage;
class RenderView;

namespace effects {

// One vertex as the trail package stores it (twelve floats).
struct TrailVertex {
    float position[3];
    float normal[3];
    float u, v;
    float colour[4];
};
static_assert(sizeof(TrailVertex) == 48);

class SkidMarkTrail final : public ::SkidMarkTrail {
public:
    static constexpr uint32_t kVertices = 1600;
    static constexpr uint32_t kTexture = 0x1F000D;
    static constexpr float kPieceLength = 15.9f;
    static constexpr float kResetWidth = 0.2f;
    static constexpr uint32_t kLinger = 10;
    // A trail of the package's vertex data named id (container << 10 | n); every colour white.
    SkidMarkTrail(RenderPackage* package, uint32_t id);

    // Empty ring (vertices untouched), width 0.2, alpha 0, not drawing, new strip, linger 10.
    void Reset();
    void SetWidth(float halfWidth) override { width = halfWidth; }
    // min(a, 1); a negative value gives 0.
    void SetAlpha(float a) override;
    void Start() override;
    void Stop() override;
    void AddPoint(const Vec4& point, const Vec4& normal, const Vec4& unread, const Vec4& direction) override;
    // The filled part of the ring as a strip, identity transform.
    void Draw(RenderView* view, float fraction);

    // Free for another owner once its linger ran out and it is not drawing.
    bool Finished() const { return linger == 0 && !drawing; }
    void ResetForAcquire() { Reset(); }

    const TrailVertex& Vertex(uint32_t i) const { return vertices_[i % kVertices]; }

    RenderPackage* package;
    uint32_t id;
    uint32_t filled = 0;
    uint32_t cursor = 0;
    Vec4 anchor{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 latestRight{0.0f, 0.0f, 0.0f, 0.0f};
    float width = kResetWidth;
    float textureLength = 0.0f;
    bool drawing = false;
    bool newStrip = true;
    uint32_t linger = kLinger;
    Vec4 previousDirection{0.0f, 0.0f, 0.0f, 0.0f};
    float alpha = 0.0f;
    // Times the ring was sent to the package.
    uint32_t uploads = 0;

private:
    // vertex[c], vertex[c + 1] = (a, normal, u, 0), (b, normal, u, 1); cursor and count move on.
    void WritePair(const Vec4& a, const Vec4& b, const Vec4& normal, float u, const float colour[4]);
    void Put(uint32_t at, const Vec4& p, const Vec4& normal, float u, float v, const float colour[4]);
    void CopyPair(uint32_t from);
    void Advance();
    // The pair before the cursor (1598 when the cursor is below 2).
    uint32_t NewestPair() const { return cursor < 2 ? kVertices - 2 : cursor - 2; }

    TrailVertex vertices_[kVertices];
};

}  // namespace effects
