/*
 * Gives light and shadow tests a world with scripted answers and keeps what was asked of it.
 * MarkerSet turns added points into a section image and passes it through the real provider, where
 * the base LightWorld query can find them. KitLightWorld answers ground and ray queries from its
 * public fields, and markers from either its own list or the base class. RecordingView stands in
 * as the render-buffer sink and logs each draw.
 */
#include "effects/kit/LightKit.h"

#include <cmath>

#include "core/Factory.h"
#include "render/SceneRenderer.h"
#include "kit/ChunkWriter.h"
#include "kit/city/SectionWriters.h"
#include "world/AtrdProvider.h"

namespace effects_kit {

// Twenty groups, so Add takes groups 0 to 19 and does not check the index.
MarkerSet::MarkerSet() : points_(20) {
    provider_ = ServiceTable::Get<AtrdProvider>(ServiceId::WorldChunkHandler74);
    if (!provider_) {
        provider_ = CreateService<AtrdProvider>(ServiceId::WorldChunkHandler74);
        ownsProvider_ = true;
    }
}

// The handler must go back to its provider before the provider can be destroyed; a provider found
// already in the slot is left there.
MarkerSet::~MarkerSet() {
    Unload();
    if (ownsProvider_) ServiceTable::Destroy(ServiceId::WorldChunkHandler74);
}

void MarkerSet::Add(int group, float x, float y, float z, uint8_t kind) {
    points_[static_cast<size_t>(group)].push_back({x, y, z, float(kind)});
}

// Points stay in points_ after loading, so a later Load writes the earlier markers again along
// with the new ones.
void MarkerSet::Load() {
    Unload();
    std::vector<std::vector<citykit::AtrdStoredPoint>> groups(20);
    for (size_t g = 0; g < points_.size(); ++g) {
        for (const std::vector<float>& p : points_[g]) {
            citykit::AtrdStoredPoint stored;
            stored.x = p[0];
            stored.y = p[1];
            stored.z = p[2];
            stored.carried[0] = static_cast<uint8_t>(p[3]);
            groups[g].push_back(stored);
        }
    }
    testkit::ChunkWriter writer;
    writer.Add("ATRD", citykit::AtrdSectionV6(-1000.0f, -1000.0f, 2000.0f, 2000.0f, groups), 6);
    // Kept in a member so the bytes outlive this call, as file_ is opened on them.
    image_ = writer.BuildImageV3();
    file_.OpenFromMemory(image_.data(), uint32_t(image_.size()), true);
    if (!provider_) return;
    handler_ = static_cast<AtrdChunkHandler*>(provider_->CreateHandler());
    if (!handler_) return;
    handler_->Load(file_, 0);
    provider_->Activate(handler_, 1);
}

// Undoes Load in reverse order. The null handler afterwards makes a repeated call do nothing.
void MarkerSet::Unload() {
    if (!handler_ || !provider_) return;
    provider_->Deactivate(handler_);
    handler_->Unload();
    provider_->DestroyHandler(handler_);
    handler_ = nullptr;
}

int KitLightWorld::CollectNear(int group, const Vec4& point, float radius, effects::Marker* out, int max) {
    int n = 0;
    if (serveObjects) {
        for (const effects::Marker& m : objects) {
            if (n >= max) break;
            // Distance is horizontal and the rim counts: with radius 5, a marker 3 away in x and 4
            // in z is taken at any height. The group is ignored for served objects.
            const float dx = m.position.x - point.x, dz = m.position.z - point.z;
            if (dx * dx + dz * dz <= radius * radius) out[n++] = m;
        }
    } else {
        n = LightWorld::CollectNear(group, point, radius, out, max);
    }
    lastCollected.assign(out, out + n);
    return n;
}

void KitLightWorld::QueryGround(const Vec4& point, float* height, Vec4* normal) {
    switch (ground) {
        case Ground::Flat:
            *height = groundHeight;
            *normal = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
            break;
        case Ground::Slope: {
            *height = groundHeight + slope * point.x;
            // Normalises (-slope, 1, 0): a slope of 0.5 gives a length of about 1.118 and a normal
            // of about (-0.447, 0.894, 0).
            const float l = std::sqrt(slope * slope + 1.0f);
            *normal = Vec4(-slope / l, 1.0f / l, 0.0f, 0.0f);
            break;
        }
        case Ground::None:
            *height = -500.0f;
            *normal = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
            break;
    }
}

bool KitLightWorld::RayCast(const Vec4& origin, const Vec4& direction, float length, uint16_t mask, Vec4* point,
                            Vec4* normal) {
    // Recorded before the hit test, so misses are logged too. With the surface at 4, a ray from
    // height 10 misses at length 5 and hits at length 6; a miss leaves point and normal untouched.
    rays.push_back({origin, direction, length, mask});
    // Only straight-down rays reach the kit's one hit surface.
    if (!rayHits || direction.y >= 0.0f || origin.y - rayHitHeight > length || origin.y < rayHitHeight) return false;
    *point = Vec4(origin.x, rayHitHeight, origin.z, 1.0f);
    *normal = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
    return true;
}

void RecordingView::QueueRenderBufferDraw(RenderView& view, const RenderBufferDraw& draw) {
    draws.push_back({&view, draw.modelHandle, draw.value});
    // This object is the installed sink, so the scene's own sink has to be called explicitly for
    // the draw to go on.
    if (forward_) SceneRenderer::RenderBufferSink().QueueRenderBufferDraw(view, draw);
}

// The last matching draw wins; counts are not added up, so draws of 6 and then 12 vertices give
// 12.
uint32_t RecordingView::VerticesOf(uint16_t handle) const {
    uint32_t n = 0;
    for (const Draw& d : draws)
        if (d.handle == handle) n = d.vertices;
    return n;
}

int RecordingView::DrawsOf(uint16_t handle) const {
    int n = 0;
    for (const Draw& d : draws) n += d.handle == handle ? 1 : 0;
    return n;
}

}  // namespace effects_kit
