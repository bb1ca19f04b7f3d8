/*
 * Turns shadow casters near the camera into ground-fitted quads and hands them to the render
 * buffers. Draw records the camera position, and Update does nothing until that has happened once.
 * A rebuild then collects the casters, asks ShapeOf for each one's fitted points, lets WritePatch
 * turn these into vertices in vertices_, and has Upload pass them to the buffers item by item.
 * Fitting needs a ground query and perhaps a ray, so its result, failures included, is kept in
 * cache_ and shared between buffers and rebuilds.
 */
#include "effects/GroundShadows.h"

#include <cmath>
#include <cstring>

#include "core/Factory.h"
#include "effects/NightLights.h"
#include "render/PackageStream.h"
#include "render/RenderBuffer.h"
#include "render/RenderView.h"

namespace effects {
namespace {

// Looked up afresh on each call and may be null, so both callers test it.
RenderBufferManager* Buffers() { return ServiceTable::Get<RenderBufferManager>(ServiceId::RenderBufferManager); }

bool CastsSquareOrStrip(int32_t kind) { return kind >= 17 && kind <= 20; }
constexpr int32_t kSmallKind = 29;

// Goes a times the first vector and b times the second from g; Fit has already scaled both to the
// patch size, so a and b are plain grid factors.
Vec4 At(const Vec4& g, const Vec4& s, float a, const Vec4& along, float b) {
    return Vec4(g.x + s.x * a + along.x * b, g.y + s.y * a + along.y * b, g.z + s.z * a + along.z * b, 1.0f);
}

// The texture row of each kind in the shadow texture.
float RowOffset(int32_t kind) {
    // Each row is a quarter of the texture, and kind 19 takes row 0 through the default.
    // WritePatch adds up to 0.25 to this, so kind 20 covers 0.75 to 1.
    switch (kind) {
        case 17: return 0.5f;
        case 18: return 0.25f;
        case 20: return 0.75f;
        default: return 0.0f;
    }
}

}  // namespace

void GroundShadows::Init() {
    if (RenderBufferManager* manager = Buffers()) {
        for (int b = 0; b < kBuffers; ++b)
            if (manager->Create(&buffers_[b], PackageStream::kElementBytes, kItems[b], kItemVertices[b],
                                PackageStream::kLayoutQuads))
                buffers_[b]->SetTexture(kTextures[b]);
    }
    for (int32_t& c : count_) c = 0;
    // A negative stamp marks a record as empty: ShapeOf skips it when matching and prefers it when
    // it needs a place.
    for (Shape& s : cache_) s.stamp = -1.0f;
    active = true;
}

void GroundShadows::Release() {
    if (!active) return;
    RenderBufferManager* manager = Buffers();
    for (RenderBuffer*& buffer : buffers_) {
        if (buffer && manager) manager->Release(&buffer);
        // Cleared even when the manager is gone, so no stale pointer is left behind.
        buffer = nullptr;
    }
    active = false;
}

void GroundShadows::Update() {
    if (!cameraKnown_) return;
    // Height is left out, so a camera moving straight up or down causes no rebuild.
    const float dx = cameraX_ - lastX_, dz = cameraZ_ - lastZ_;
    if (!built_ || dx * dx + dz * dz >= kRebuildDistanceSq) Rebuild();
}

void GroundShadows::Draw(RenderView* view) {
    if (!view) return;
    const Vec4 c = view->GetCameraMatrix().Row(3);
    cameraX_ = c.x;
    cameraZ_ = c.z;
    if (!built_) {
        lastX_ = c.x;
        lastZ_ = c.z;
    }
    cameraKnown_ = true;
    for (int b = 0; b < kBuffers; ++b) {
        if (!buffers_[b]) continue;
        // 64 patches fit in an item for each buffer (1024 / 16 or 256 / 4), so the second item is
        // drawn from the 65th patch on.
        const int perItem = static_cast<int>(kItemVertices[b]) / kPatchVertices[b];
        // The vertices are already in world space, hence the identity matrix.
        for (int item = 0; item < kItems[b] && count_[b] > item * perItem; ++item)
            buffers_[b]->DrawItem(item, Mat44::Identity(), view);
    }
}

void GroundShadows::Rebuild() {
    built_ = true;
    ++rebuilds_;
    const int n = LightWorld::Current().CollectNear(LightWorld::kShadowCasters, Vec4(cameraX_, 0.0f, cameraZ_, 1.0f),
                                                    kRadius, objects_, kMostObjects);
    for (int b = 0; b < kBuffers; ++b) {
        count_[b] = 0;
        // The limit on count_ also keeps WritePatch inside vertices_: 128 patches of 16 vertices
        // fill exactly 2048.
        for (int i = 0; i < n && count_[b] < kMostPatches[b]; ++i) {
            const Marker& object = objects_[i];
            if (b < 2 ? !CastsSquareOrStrip(object.kind) : object.kind != kSmallKind) continue;
            // The pointer leads into cache_, where a later ShapeOf may reuse the record, so the
            // patch is written at once.
            if (const Shape* shape = ShapeOf(object)) WritePatch(b, object, *shape);
        }
        Upload(b);
    }
    lastX_ = cameraX_;
    lastZ_ = cameraZ_;
}

const GroundShadows::Shape* GroundShadows::ShapeOf(const Marker& object) {
    const Vec4& p = object.position;
    for (const Shape& s : cache_) {
        if (s.stamp < 0.0f) continue;
        const float dx = s.position.x - p.x, dy = s.position.y - p.y, dz = s.position.z - p.z;
        // The match is by position, within about 0.32 units. A record whose fit failed answers
        // null here, which saves repeating the ground query and ray.
        if (dx * dx + dy * dy + dz * dz < kSameObjectSq) return s.valid ? &s : nullptr;
    }
    const float now = LightWorld::Current().Seconds();
    Shape* oldest = nullptr;
    float age = 0.0f;
    for (Shape& s : cache_) {
        // Finds the record made longest ago; a hit doesn't renew the stamp. At 10 seconds an empty
        // record counts as 11 old and so goes before one made at 0.
        if (now - s.stamp > age) {
            age = now - s.stamp;
            oldest = &s;
        }
    }
    if (!oldest) return nullptr;  // every record was made this very second
    oldest->position = p;
    oldest->stamp = now;
    oldest->valid = Fit(object, oldest);
    return oldest->valid ? oldest : nullptr;
}

// Computes the patch points from the ground under the object and the flattened light direction.
// False means no ground was found or no side direction could be formed, and ShapeOf remembers
// that.
bool GroundShadows::Fit(const Marker& object, Shape* shape) {
    LightWorld& world = LightWorld::Current();
    const Vec4& p = object.position;
    Vec4 light = world.LightDirection();
    // Only the horizontal heading matters; the patch is tilted to the ground later through the
    // normal.
    light.y = 0.0f;
    light.NormaliseXyz(light);
    if (light.LengthSquaredXyz() == 0.0f) light = Vec4(0.0f, 0.0f, 1.0f, 0.0f);  // a sun straight overhead
    float height = 0.0f;
    Vec4 n;
    world.QueryGround(Vec4(p.x, p.y + 5.0f, p.z, 1.0f), &height, &n);
    Vec4 g(p.x, height, p.z, 1.0f);
    // QueryGround reports -500 where there is no terrain, so the test leaves a margin of one unit.
    // The ray then replaces both the ground point and the normal.
    if (height < -499.0f) {
        // Beside the object away from the light; the small casters look further out and lower.
        const bool small = object.kind == kSmallKind;
        const float along = small ? 2.0f : 1.0f, rise = small ? 1.0f : 2.0f;
        const Vec4 from(p.x + light.x * along, p.y + rise, p.z + light.z * along, 1.0f);
        if (!world.RayCast(from, Vec4(0.0f, -1.0f, 0.0f, 0.0f), kRayLength, kRayMask, &g, &n)) return false;
    }
    n.w = 0.0f;
    // The size grows with the height above the ground: 5 units up gives 3.153, and an object level
    // with the ground gives a patch shrunk to a point.
    const float s = 2.0f * std::fabs(p.y - g.y) * 0.3153f;
    Vec4 side;
    side.Cross(n, light);
    side = side.NegateXyz();
    // The first cross product vanishes when the light heading runs parallel to the normal, so a
    // fixed axis is tried before giving up.
    if (side.LengthXyz() < 1e-5f) side.Cross(n, Vec4(0.0f, 0.0f, 1.0f, 0.0f));
    if (side.LengthXyz() < 1e-5f) return false;
    side.NormaliseXyz(side);
    Vec4 along;
    // Perpendicular to both side and normal, so the patch lies in the plane of the ground.
    along.Cross(side, n);
    side.ScaleXyzInPlace(s);
    along.ScaleXyzInPlace(s);
    shape->ground = g;
    shape->normal = n;
    // The strip starts at the ground point, one size wide and two long, in five rows of two
    // points. With a size of 3.153 it reaches 6.306 units.
    if (object.kind == 17) {
        for (int k = 0; k < 5; ++k) {
            shape->points[2 * k] = At(g, side, -0.5f, along, 0.5f * k);
            shape->points[2 * k + 1] = At(g, side, 0.5f, along, 0.5f * k);
        }
    } else {
        // The other kinds are centred on the ground point in a 3 by 3 grid, two sizes across and
        // two along, or one along for the small kind.
        const float a = object.kind == kSmallKind ? 0.5f : 1.0f;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                shape->points[3 * row + col] = At(g, side, float(col - 1), along, a * float(row - 1));
    }
    return true;
}

void GroundShadows::WritePatch(int b, const Marker& object, const Shape& shape) {
    RingVertex* out = &vertices_[b][count_[b] * kPatchVertices[b]];
    const Vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
    // Point (row, col) of the shape as a vertex: (u, v) across and along, stored turned into the
    // kind's row of the texture.
    auto vertex = [&](int row, int col, int cols, int rows) {
        const float u = float(col) / float(cols - 1), v = 1.0f - float(row) / float(rows - 1);
        const bool small = object.kind == kSmallKind;
        // The texture axes are swapped: the row gives the first coordinate and the column the
        // second. For kind 18, row 1, column 2 of a 3 by 3 grid gives 0.5 and 0.25 + 0.25 = 0.5.
        return MakeVertex(shape.points[row * cols + col], shape.normal, 1.0f - v,
                          small ? u : u * 0.25f + RowOffset(object.kind), white);
    };
    // One quad from the four corners of the grid; the middle points go unused.
    if (object.kind == kSmallKind) {
        out[0] = vertex(0, 0, 3, 3);
        out[1] = vertex(0, 2, 3, 3);
        out[2] = vertex(2, 0, 3, 3);
        out[3] = vertex(2, 2, 3, 3);
    } else {
        // Four rows of one quad or two rows of two: either way 16 vertices, as kPatchVertices
        // requires.
        const int cols = object.kind == 17 ? 2 : 3, rows = object.kind == 17 ? 5 : 3;
        int q = 0;
        for (int row = 0; row + 1 < rows; ++row)
            for (int col = 0; col + 1 < cols; ++col, ++q) {
                out[4 * q + 0] = vertex(row, col, cols, rows);
                out[4 * q + 1] = vertex(row, col + 1, cols, rows);
                out[4 * q + 2] = vertex(row + 1, col, cols, rows);
                out[4 * q + 3] = vertex(row + 1, col + 1, cols, rows);
            }
    }
    ++count_[b];
}

void GroundShadows::Upload(int b) {
    if (!buffers_[b]) return;
    const int perItem = static_cast<int>(kItemVertices[b]);
    const int total = count_[b] * kPatchVertices[b];
    for (int item = 0; item < kItems[b]; ++item) {
        const int first = item * perItem;
        // Clamps this item's share to between 0 and a full item: 100 patches make 1600 vertices,
        // split into 1024 and 576.
        const int n = total - first < 0 ? 0 : (total - first > perItem ? perItem : total - first);
        if (n > 0)
            std::memcpy(static_cast<void*>(RenderBuffer::GetDescriptor()), &vertices_[b][first],
                        size_t(n) * sizeof(RingVertex));
        // Called with 0 as well, so an item filled by an earlier rebuild doesn't keep its old
        // count. The vertices must be in the descriptor first.
        buffers_[b]->SetItem(item, static_cast<uint32_t>(n));
    }
}

}  // namespace effects
