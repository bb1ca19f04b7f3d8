#pragma once
// The manager's light effects, each a ring of quads on a small geometry package of its own
// (container, elements, quads, texture below), drawn as the package's one render-buffer item:
//   - NightLightList (night levels): the street lights around the camera, rebuilt when the
//     camera has moved 10 units, with a pool of light on the ground under each near light and a
//     flare on each light; QueryLighting walks its near list.
//   - FlareHolder (every level, ObjectFactory 301): up to 64 camera-facing flares a frame,
//     omni or directional, sized and faded by distance and field of view.
//   - LightQuadBatch (every level): world-placed quads the vehicles add (10 and 14 a frame).
//   - LightBeamBatch (night levels): headlight beams the vehicles add (10 a frame).
// BeginViewLights empties the quads, beams and flares; vehicles add theirs during the world's
// submission; Draw draws them. A package the device refuses leaves its ring unmade, and every
// add and draw then does nothing.
#include <cstdint>

#include "core/Matrix.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "effects/LightWorld.h"
#include "render/RenderPackage.h"
#include "vehicles/VertexRing.h"

class RenderView;

namespace effects {

// One ring of quads on its geometry package; the package's frame notification uploads it again.
class LightRing final : public RingVertexBuffer, public RenderPackageListener {
public:
    LightRing() = default;
    ~LightRing() override;
    LightRing(const LightRing&) = delete;
    LightRing& operator=(const LightRing&) = delete;

    // The package (container, one model of elements, quads expanded) and a ring of quads; false
    // when the device refused the package.
    bool Init(int32_t container, uint32_t elements, uint32_t quads, uint32_t texture);
    bool Made() const { return package_ != nullptr; }
    // Adds one quad; false (dropped) when the ring holds its quads.
    bool Push(const RingVertex vertices[4]);
    void Clear() { ring_.ResetFill(); }
    // Uploads the quads and queues the item with the identity transform.
    void Draw(RenderView* view);

    uint32_t Count() const { return ring_.Filled(); }
    uint32_t Limit() const { return limit_; }
    uint32_t Texture() const { return texture_; }
    const RingQuad& Quad(uint32_t i) const { return ring_.Quads()[i]; }
    RenderPackage* Package() const { return package_; }
    uint16_t Handle() const { return ring_.RenderHandle(); }

    // RingVertexBuffer
    void Update(const RingBufferBlock& block) override;
    // RenderPackageListener
    void OnPackageFrame(RenderPackage* package) override;

private:
    RenderPackage* package_ = nullptr;
    VertexRing ring_;
    uint32_t limit_ = 0;
    uint32_t texture_ = 0;
};

// The corner of a quad: position, normal, texture coordinates, colour.
RingVertex MakeVertex(const Vec4& position, const Vec4& normal, float u, float v, const Vec4& colour);

class FlareHolder final : public RootObject {
public:
    static constexpr uint32_t kMaxFlares = 64;
    static constexpr int32_t kContainer = 46;
    static constexpr uint32_t kElements = 256;
    static constexpr uint32_t kTexture = 0x1F0001;

    ~FlareHolder() override = default;
    // The package and ring, field of view 90.0, identity camera.
    void Begin(bool night);
    // The view's camera and field of view; no flares yet this frame.
    void BeginView(RenderView* view);
    // Omni: the quad faces the camera and grows and fades with distance.
    void AddFlare(const Vec4& position, float size, float offset, const Vec4& colour);
    // Directional: seen only from in front of direction (unit).
    void AddDirectionalFlare(const Vec4& position, const Vec4& direction, float size, float offset,
                             const Vec4& colour);
    void Draw(RenderView* view);

    bool night = false;
    Mat44 camera = Mat44::Identity();
    float fieldOfView = 90.0f;
    uint32_t count = 0;
    float cullThreshold = 0.0f;
    float distanceScale = 0.0f;
    LightRing ring;

private:
    struct Flare {
        Vec4 position;
        Vec4 direction;
        Vec4 colour;
        float size;
        float offset;
        bool directional;
    };
    void SetFieldOfView(float f);
    void Render(const Flare& flare);
};

// A light quad as vehicles hand it over: axes U and V with their half lengths about the centre.
struct LightQuadRecord {
    Vec4 u;
    Vec4 normal;
    Vec4 v;
    Vec4 centre;
    float vLength;
    float uLength;
    float alpha;
    uint8_t secondRing;
};

class LightQuadBatch {
public:
    static constexpr int32_t kContainers[2] = {45, 44};
    static constexpr uint32_t kElements[2] = {40, 56};
    static constexpr uint32_t kQuads[2] = {10, 14};
    static constexpr uint32_t kTextures[2] = {0x1F0014, 0x1F0013};

    void Init();
    // Dropped when its ring holds its quads this frame.
    void AddQuad(const LightQuadRecord& record);
    void Draw(RenderView* view);
    void Clear();
    bool ringsMade = false;
    LightRing rings[2];
};

// A headlight beam: from the origin along V (its length), U x 4 wide each side; the side flags
// light the + and - edges.
struct LightBeamRecord {
    Vec4 u;
    Vec4 normal;
    Vec4 v;
    Vec4 origin;
    float vLength;
    float uLength;
    uint8_t sides[2];
};

class LightBeamBatch {
public:
    static constexpr int32_t kContainer = 47;
    static constexpr uint32_t kElements = 40;
    static constexpr uint32_t kQuads = 10;
    static constexpr uint32_t kTexture = 0x1F0012;

    void Init();
    void Add(const LightBeamRecord& record);
    void Draw(RenderView* view);
    void Clear() { ring.Clear(); }
    bool ringMade = false;
    LightRing ring;
};

class NightLightList {
public:
    static constexpr int kMaxNear = 128;
    static constexpr int kMaxFar = 192;
    static constexpr float kNearRadius = 200.0f;
    static constexpr float kFarInner = 200.05f;
    static constexpr float kFarOuter = 400.0f;
    static constexpr float kRebuildDistanceSq = 100.0f;
    static constexpr int32_t kGreenKind = 28;
    static constexpr int32_t kSmallKind = 32;  // a small flare, no pool
    static constexpr int32_t kDarkKind = 33;   // neither
    static constexpr int32_t kContainer = 48;
    static constexpr uint32_t kElements = 512;
    static constexpr uint32_t kPools = 128;
    static constexpr uint32_t kTexture = 0x1F0011;
    using Light = Marker;

    void Init();
    // The near lights (what QueryLighting walks) and their number.
    int GetLights(const Light** first) const {
        *first = nearLights;
        return nearCount;
    }
    // Rebuilds when needed, draws the ground pools and adds the lights' flares to flares.
    void Draw(RenderView* view, FlareHolder* flares);

    bool ringMade = false;
    bool built = false;
    float lastX = 0.0f, lastZ = 0.0f;
    Light nearLights[kMaxNear] = {};
    Light farLights[kMaxFar] = {};
    int nearCount = 0;
    int farCount = 0;
    int32_t rebuilds = 0;
    LightRing pools;

private:
    void Rebuild(float x, float z);
    void AddPool(const Light& light, const Vec4& streetlight, const Vec4& green, float kerb);
};

}  // namespace effects
