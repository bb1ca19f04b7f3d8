#pragma once
// The light effects' and shadows' world for tests: markers (street lights, shadow casters) stored
// as an "ATRD" version-6 section and loaded into the real AtrdProvider of slot 74; a ground
// (flat, sloped along x, or none at -500) and physics rays (down: a hit at a height, or a miss;
// every ray recorded); the mood's kerb height and light; the game time; and a recording view
// that keeps every render-buffer item a view queued.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/ChunkFile.h"
#include "core/Vec4.h"
#include "effects/LightWorld.h"
#include "render/RenderBuffer.h"

class AtrdChunkHandler;
class AtrdProvider;

namespace effects_kit {

class MarkerSet {
public:
    // The provider is made in slot 74 when the slot is empty, and destroyed with the set.
    MarkerSet();
    ~MarkerSet();
    MarkerSet(const MarkerSet&) = delete;
    MarkerSet& operator=(const MarkerSet&) = delete;

    // A marker of the group with its kind (the first carried byte).
    void Add(int group, float x, float y, float z, uint8_t kind);
    // Writes the added markers as one section over (-1000, -1000) .. (1000, 1000), loads it and
    // activates it (replacing a section loaded before).
    void Load();
    // Deactivates and unloads the section, as streaming does.
    void Unload();
    AtrdProvider* Provider() const { return provider_; }

private:
    std::vector<std::vector<std::vector<float>>> points_;  // group -> [x, y, z, kind]
    std::vector<uint8_t> image_;
    ChunkFile file_;
    AtrdChunkHandler* handler_ = nullptr;
    AtrdProvider* provider_ = nullptr;
    bool ownsProvider_ = false;
};

class KitLightWorld final : public effects::LightWorld {
public:
    enum class Ground { Flat, Slope, None };
    struct Ray {
        Vec4 origin, direction;
        float length;
        uint16_t mask;
    };

    KitLightWorld() { Install(this); }
    ~KitLightWorld() override { Install(nullptr); }

    int CollectNear(int group, const Vec4& point, float radius, effects::Marker* out, int max) override;
    void QueryGround(const Vec4& point, float* height, Vec4* normal) override;
    bool RayCast(const Vec4& origin, const Vec4& direction, float length, uint16_t mask, Vec4* point,
                 Vec4* normal) override;
    float KerbHeight() override { return kerb; }
    Vec4 LightDirection() override { return light; }
    float Seconds() override { return seconds; }

    Ground ground = Ground::Flat;
    float groundHeight = 0.0f;
    float slope = 0.5f;  // rise per unit of x
    bool rayHits = false;
    float rayHitHeight = 0.0f;
    float kerb = 0.0f;
    Vec4 light{0.0f, -1.0f, 1.0f, 0.0f};
    float seconds = 0.0f;
    std::vector<Ray> rays;
    // Served instead of the provider's when set; what either answered last is kept.
    bool serveObjects = false;
    std::vector<effects::Marker> objects;
    std::vector<effects::Marker> lastCollected;
};

// Every render-buffer item draw of the frame, by handle.
class RecordingView final : public RenderBufferDrawSink {
public:
    // Forwarding, each draw also goes on to the view's scene submission (and so to the device).
    explicit RecordingView(bool forward = false) : forward_(forward) { Install(this); }
    ~RecordingView() override { Install(nullptr); }
    void QueueRenderBufferDraw(RenderView& view, const RenderBufferDraw& draw) override;
    struct Draw {
        RenderView* view;
        uint16_t handle;
        uint32_t vertices;
    };
    // Vertices of the handle's draws (0 when not drawn).
    uint32_t VerticesOf(uint16_t handle) const;
    int DrawsOf(uint16_t handle) const;
    std::vector<Draw> draws;

private:
    bool forward_;
};

}  // namespace effects_kit
