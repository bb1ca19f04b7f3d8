#pragma once
// Ground shadows by day: textured patches laid on the ground under the world's shadow casters
// (marker group 14) around the camera, stretched away from the mood's light. Kind 17 casts a
// strip, kinds 18-20 a square, kind 29 a small square of its own texture. Three render buffers
// from the render-buffer manager hold them: buffers 0 and 1 the patches of kinds 17-20 (the same
// objects in both; 128 patches of four quads in two items of 1024 vertices), buffer 2 those of
// kind 29 (64 patches of one quad in one item of 256 vertices). The manager's Update rebuilds
// them once the camera is known and has moved 66.67 units; its Draw draws them. Shapes are kept
// in a cache of 256 records, so an object seen again reuses its shape.
#include <cstdint>

#include "core/Vec4.h"
#include "effects/LightWorld.h"
#include "vehicles/VertexRing.h"

class RenderBuffer;
class RenderView;

namespace effects {

class GroundShadows {
public:
    static constexpr int kBuffers = 3;
    static constexpr int kMostObjects = 256;
    static constexpr int kMostPatches[kBuffers] = {128, 128, 64};
    static constexpr int kPatchVertices[kBuffers] = {16, 16, 4};
    static constexpr int kItems[kBuffers] = {2, 2, 1};
    static constexpr uint32_t kItemVertices[kBuffers] = {1024, 1024, 256};
    static constexpr uint32_t kTextures[kBuffers] = {0x1F0016, 0x1F0016, 0x1F0015};
    static constexpr float kRebuildDistanceSq = 4444.4443f;
    static constexpr float kRadius = 200.0f;
    static constexpr float kSameObjectSq = 0.1f;
    static constexpr float kRayLength = 17.0f;
    static constexpr uint16_t kRayMask = 0x20;
    static constexpr int kCacheRecords = 256;

    struct Shape {
        Vec4 position;
        float stamp = -1.0f;
        bool valid = false;
        Vec4 ground;
        Vec4 normal;
        Vec4 points[10];
    };

    GroundShadows() = default;
    ~GroundShadows() { Release(); }
    GroundShadows(const GroundShadows&) = delete;
    GroundShadows& operator=(const GroundShadows&) = delete;

    // The three buffers (those the manager refuses stay absent), counts 0, every stamp -1, active.
    void Init();
    void Update();
    void Draw(RenderView* view);
    void Release();

    int32_t Patches(int buffer) const { return count_[buffer]; }
    // Vertex v of buffer b as written.
    const RingVertex& Vertex(int buffer, int v) const { return vertices_[buffer][v]; }
    RenderBuffer* Buffer(int buffer) const { return buffers_[buffer]; }
    const Shape& CacheRecord(int i) const { return cache_[i]; }
    int32_t Rebuilds() const { return rebuilds_; }

    bool active = false;

private:
    void Rebuild();
    // The cached shape of the object, null when it gets no patch.
    const Shape* ShapeOf(const Marker& object);
    bool Fit(const Marker& object, Shape* shape);
    void WritePatch(int buffer, const Marker& object, const Shape& shape);
    void Upload(int buffer);

    float cameraX_ = 0.0f, cameraZ_ = 0.0f;
    float lastX_ = 0.0f, lastZ_ = 0.0f;
    bool built_ = false;
    bool cameraKnown_ = false;
    RenderBuffer* buffers_[kBuffers] = {};
    int32_t count_[kBuffers] = {};
    int32_t rebuilds_ = 0;
    Shape cache_[kCacheRecords];
    RingVertex vertices_[kBuffers][2048] = {};
    Marker objects_[kMostObjects] = {};
};

}  // namespace effects
