#pragma once
// WaterSurface (ServiceFactory 84, ServiceTable slot WorldChunkHandler84): the moving sea
// surface. The world root creates it; boats, cameras, characters and the shot resolver ask it
// where the waves lie and whether a point is over open water, and each frame it draws the
// backdrop, models and shore waves through the water system, then a grid of at most 22 x 22
// wave points in the patch of water just in front of the camera. The waves are three fixed
// components, each the difference of two cosine waves, scaled by the water codes of the cell
// grid; a city may have one calm zone without waves.
#include <cstdint>

#include "core/Matrix.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "render/RenderBuffer.h"
#include "world/WaterDrawing.h"

class RenderView;

struct WaveComponent {
    float k1x, k1z, w1;
    float k2x, k2z, w2;
    float cos1x2, cos1z2, cos2x2, cos2z2;  // 2 cos of each wave-vector component
    float amplitude;
};

class WaterSurface : public RootObject, public RenderBufferCallback {
public:
    static constexpr int kMaxPoints = 22;
    static constexpr int kModelVertices = 506;
    static constexpr int kComponents = 3;

    WaterSurface();
    ~WaterSurface() override;

    virtual void Draw(const Mat44& camera, RenderView* view);
    virtual void Init();
    // True when there is water under the point's x, z; the point's y then becomes the height of
    // the wave surface there.
    virtual bool WaveHeightAt(Vec4* point);
    // False inside the calm zone, otherwise whether the water cell under (x, z) is water.
    virtual bool IsOverWater(float x, float z);
    // The wave clock restarts t seconds before the current game time.
    virtual void SetWaveTime(float t);

    // Base plus the components' sum times scale at time t; the unit normal when asked for.
    float EvaluateWaves(float x, float base, float z, Vec4* normal, float scale, float t) const;
    // Finds the patch of water in view and sets up the frame's grid (ready when there is one).
    void UpdateVisibleArea(const Mat44& camera, RenderView* view);
    // Writes the grid into the two surface models (the surface buffer's frame hook).
    void FillSurface();
    void OnRenderBufferFrame(RenderBuffer*) override { FillSurface(); }

    // Whether the calm zone covers (x, z): applies (enabled, within its radius) and inside
    // every plane.
    bool InCalmZone(float x, float z) const;
    bool CalmZoneApplies(float x, float z) const;

    const WaveComponent& Component(int i) const { return components_[i]; }
    bool Ready() const { return ready_ != 0; }
    int PointsPerRow() const { return n_; }
    float OriginX() const { return originX_; }
    float OriginZ() const { return originZ_; }
    float BaseHeight() const { return baseHeight_; }
    float AmplitudeScale() const { return amplitudeScale_; }
    float WaveTime() const { return waveTime_; }
    float TextureU() const { return texU_; }
    float TextureV() const { return texV_; }
    const Vec4& SurfaceColour() const { return colour_; }
    WaterBuffer& SurfaceBuffer() { return surface_; }

private:
    struct CalmPlane {
        float nx, ny, nz, d;
    };
    // Appends one row of n points at x with texture u.
    void BuildRow(WaterVertex* row, float x, float u, struct WaveRecurrence& waves);
    static void StitchRows(WaterVertex* out, bool backward, const WaterVertex* previous, const WaterVertex* next,
                           int n);
    float GameSeconds() const;
    float WaterHeight() const;

    float size_ = 3000.0f;
    float speed_ = 0.5f;
    float strength_ = 0.3f;
    float spacing_ = 1.0f;
    float textureStep_ = 0.1f;
    float amplitudeScale_ = 1.8f;
    WaterBuffer surface_;
    float waveOffset_ = 0.0f;

    float baseHeight_ = 0.0f;
    Vec4 colour_{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 camera_{0.0f, 0.0f, 0.0f, 1.0f};
    float texU_ = 0.0f, texV_ = 0.0f;
    float originX_ = 0.0f, originZ_ = 0.0f;
    int n_ = 0;
    float waveTime_ = 0.0f;
    float fadeRadiusSq_ = 0.0f;
    uint8_t ready_ = 0;
    WaveComponent components_[kComponents] = {};

    uint8_t calmEnabled_ = 0;
    uint8_t calmActive_ = 0;
    int calmPlanes_ = 0;
    float calmX_ = 0.0f, calmZ_ = 0.0f, calmRadiusSq_ = 0.0f;
    CalmPlane planes_[4] = {};
};
