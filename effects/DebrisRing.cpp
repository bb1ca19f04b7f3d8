/*
 * Simulates and draws the debris chunks in three separate stages. Spawn fills slots with position,
 * velocity, spin and tint; Update gathers half steps and lets RunStep move the chunks; Draw builds
 * world-space quads from the slots without changing them. A slot is in use while its life is above
 * zero, and all stages go by that. live_ only lets RunStep and Draw skip an empty ring. Drawing
 * also needs the package made in the constructor, so after TakePackage the chunks still move but
 * nothing is drawn.
 */
#include "effects/DebrisRing.h"

#include "core/Factory.h"
#include "core/Random.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"
#include "effects/BorrowedServices.h"
#include "render/DisplayDevice.h"
#include "render/PackageStream.h"
#include "render/RenderPackage.h"
#include "render/RenderView.h"
#include "render/SceneRenderer.h"

namespace effects {
namespace {

constexpr float kDegrees = 0.017453292f;
constexpr uint32_t kGeometryEffect = 10;
constexpr uint32_t kDrawTriangleList = 3;

// The six spin variants, degrees about the three axes.
constexpr float kSpinAngles[DebrisRing::kSpins][3] = {
    {-5.0f, 7.7f, 2.3f}, {1.1f, -4.3f, 7.0f}, {4.4f, 8.4f, -2.3f},
    {-7.3f, 4.5f, 3.8f}, {6.4f, 4.0f, -4.3f}, {5.3f, -5.5f, -6.8f},
};

// Uses the low 12 bits, so the result runs from 0 to scale with both ends included.
float Draw12(float scale) { return static_cast<float>(GameRand() & 0xFFF) * scale / 4095.0f; }

// A tint in 16 bits: 1.0 stays white rather than wrapping to 0.
uint16_t TintWord(float t) {
    // Negative and NaN tints become 0. Draw divides by 65536 again, so 0.5 is stored as 32768 and
    // comes back as 0.5.
    const float scaled = (t > 0.0f ? t : 0.0f) * 65536.0f;
    return scaled >= 65535.0f ? uint16_t{65535} : WholePartOr<uint16_t>(scaled, 0);
}

void PutVertex(StreamElement& e, const Vec4& p, const Vec4& normal, float u, float v, const float colour[4]) {
    const float words[12] = {p.x, p.y, p.z, normal.x, normal.y, normal.z, u, v, colour[0], colour[1], colour[2], colour[3]};
    for (int i = 0; i < 12; ++i) e.words[i] = words[i];
}

}  // namespace

Mat44 DebrisRing::Rotation(float a, float b, float c) {
    a *= kDegrees;
    b *= kDegrees;
    c *= kDegrees;
    const float sa = SinApprox(a), ca = CosApprox(a), sb = SinApprox(b), cb = CosApprox(b), sc = SinApprox(c),
                cc = CosApprox(c);
    Mat44 m;
    m.SetRow(0, Vec4(cc * cb, cc * sb * sa - sc * ca, cc * sb * ca + sa * sc, 0.0f));
    m.SetRow(1, Vec4(cb * sc, sa * sb * sc + cc * ca, ca * sb * sc - cc * sa, 0.0f));
    m.SetRow(2, Vec4(-sb, cb * sa, cb * ca, 0.0f));
    // The translation row is zero, so Spawn has to set the position after calling this.
    m.SetRow(3, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    return m;
}

DebrisRing::DebrisRing() {
    if (auto* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice)) {
        // The creation record (container, models, elements, texture, layout) by meaning.
        const DynamicPackageDescriptor descriptor{sizeof(StreamElement), 1, kElements, kContainer, 3};
        device->CreatePackage(&package_, RenderPackage::kTypeDynamicStream, &descriptor);
    }
    for (int32_t i = 0; i < kSpins; ++i) spins_[i] = Rotation(kSpinAngles[i][0], kSpinAngles[i][1], kSpinAngles[i][2]);
    constexpr float kCorners[4][2] = {{-0.05f, -0.2f}, {-0.05f, 0.2f}, {0.05f, 0.2f}, {0.05f, -0.2f}};
    for (int32_t slot = 0; slot < kChunks; ++slot) {
        const int32_t r = slot % 5;
        // Size belongs to the slot, not to the chunk: slot 1 always holds quads of 0.015 by 0.06,
        // and slots with remainder 0 or 4 the largest, 0.03 by 0.12.
        const float scale = r == 1 ? 0.15f : r == 2 ? 0.2f : r == 3 ? 0.25f : 0.3f;
        for (int32_t k = 0; k < 4; ++k) shapes_[slot][k] = Vec4(kCorners[k][0] * scale, kCorners[k][1] * scale, 0.0f, 1.0f);
        chunks_[slot] = Chunk{Mat44::Identity(), Vec4(0.0f, 0.0f, 0.0f, 0.0f), 0, 0, {0, 0, 0}, 0};
    }
}

DebrisRing::~DebrisRing() {
    if (!package_) return;
    if (auto* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice)) device->ReleasePackage(&package_);
    // Dropped even when the device is already gone, as there is then nothing to release it
    // through.
    package_ = nullptr;
}

RenderPackage* DebrisRing::TakePackage() {
    RenderPackage* package = package_;
    // The caller now owns the release; clearing the pointer keeps the destructor from releasing
    // the package a second time.
    package_ = nullptr;
    return package;
}

void DebrisRing::SetTint(float r, float g, float b) {
    tint_[0] = r;
    tint_[1] = g;
    tint_[2] = b;
}

void DebrisRing::Spawn(const Vec4& point, const Vec4& velocity, float k, int32_t n, uint8_t scatter) {
    for (int32_t i = 0; i < n; ++i) {
        // The cursor moves before use, so the first chunk lands in slot 1 and slot 0 is first
        // filled after the wrap from 49.
        cursor_ = cursor_ >= kChunks - 1 ? 0 : cursor_ + 1;
        Chunk& chunk = chunks_[cursor_];
        // Each draw advances GameRand, so changing the number or order of draws here or in the
        // scatter changes what later callers get.
        const float a = Draw12(359.9f), b = Draw12(359.9f), c = Draw12(359.9f);
        chunk.matrix = Rotation(a, b, c);
        chunk.matrix.SetRow(3, Vec4(point.x, point.y, point.z, 1.0f));
        Vec4 v = velocity;
        if (scatter) {
            v.x += -0.85f + Draw12(1.7f);
            v.z += -0.85f + Draw12(1.7f);
            v.y += 0.7f + Draw12(0.9f);
        }
        // The scatter is added before scaling, so it grows with k as well: at k = 0.1 the factor
        // is 0.5 and the sideways scatter is at most 0.425 either way.
        chunk.velocity = v.Scale(5.0f * k);
        chunk.life = kLife;
        chunk.spin = nextSpin_;
        nextSpin_ = nextSpin_ >= kSpins - 1 ? 0 : nextSpin_ + 1;
        for (int32_t t = 0; t < 3; ++t) chunk.tint[t] = TintWord(tint_[t]);
        chunk.moving = 1;
        // Overwriting a live chunk counts it twice for the moment; RunStep counts afresh.
        ++live_;
    }
}

void DebrisRing::Update() {
    // One step runs on every second call, and the accumulator is left at 0 or 0.5 for Draw to use.
    accumulator_ += 0.5f;
    while (accumulator_ >= 1.0f) {
        RunStep();
        accumulator_ -= 1.0f;
    }
}

void DebrisRing::RunStep() {
    if (live_ == 0) return;
    BorrowedServices& services = BorrowedServices::Current();
    // Recounted from the slots below. A chunk in its last step still counts, so live_ reaches 0
    // one step after the last life runs out.
    live_ = 0;
    for (Chunk& chunk : chunks_) {
        if (chunk.life <= 0) continue;
        ++live_;
        if (chunk.moving) {
            const Vec4 at = chunk.matrix.Row(3);
            Vec4 p(at.x + chunk.velocity.x, at.y + chunk.velocity.y, at.z + chunk.velocity.z, at.w);
            // The ground is taken under the new position, not the old one, and raised by kLift so
            // that the flat quad does not sink into the terrain.
            const float ground = services.GroundHeight(p) + kLift;
            const Mat44& spin = spins_[chunk.spin];
            if (p.y > ground) {
                // Gravity acts after the move, so this step used the old velocity, the same one
                // Draw used to move the chunk ahead.
                chunk.velocity.y -= kGravity;
                chunk.matrix.SetRow(3, p);
                chunk.matrix.Multiply(spin, chunk.matrix);
            } else if (chunk.velocity.y <= kBounceSpeed) {
                // A fast enough fall bounces: the chunk is set on the ground and a vertical speed
                // of -0.1 becomes 0.055. Sideways speed is kept.
                p.y = ground;
                chunk.matrix.SetRow(3, p);
                chunk.velocity.y *= kBounce;
                chunk.matrix.Multiply(spin, chunk.matrix);
            } else {
                // Too slow to bounce, or running into rising ground: the new position is dropped
                // and the chunk rests where it last was, while its life keeps running down.
                chunk.moving = 0;
            }
        }
        --chunk.life;
    }
}

void DebrisRing::Draw(RenderView* view, float fraction) {
    // Cleared first so that every early return reports no vertices.
    drawn_ = 0;
    if (live_ < 1 || !package_) return;
    StreamElement* vertices = vertices_;
    uint32_t count = 0;
    // Steps since the last RunStep: accumulator 0.5 and fraction 0.5 give 0.75. At 1 a chunk in
    // the air stands exactly where the next step puts it, so motion shows no jump.
    const float ahead = 0.5f * fraction + accumulator_;
    for (int32_t slot = 0; slot < kChunks; ++slot) {
        const Chunk& chunk = chunks_[slot];
        if (chunk.life <= 0) continue;
        Mat44 m = chunk.matrix;
        if (chunk.moving) {
            const Vec4 at = m.Row(3);
            m.SetRow(3, Vec4(at.x + chunk.velocity.x * ahead, at.y + chunk.velocity.y * ahead,
                             at.z + chunk.velocity.z * ahead, at.w));
        }
        const float colour[4] = {chunk.tint[0] / 65536.0f, chunk.tint[1] / 65536.0f, chunk.tint[2] / 65536.0f,
                                 chunk.life < kFade ? static_cast<float>(chunk.life) * 0.01f : 1.0f};
        Vec4 corner[4];
        for (int32_t k = 0; k < 4; ++k) corner[k] = Mat44::TransformPoint(m, shapes_[slot][k]);
        const Vec4 normal = m.Row(2);
        constexpr int32_t kOrder[6] = {0, 1, 2, 0, 2, 3};
        constexpr float kU[4] = {0.0f, 0.0f, 1.0f, 1.0f}, kV[4] = {0.0f, 1.0f, 1.0f, 0.0f};
        // Six vertices for each of 50 slots fill vertices_ exactly, so kElements must grow with
        // kChunks or this writes past the end.
        for (int32_t k : kOrder) PutVertex(vertices[count++], corner[k], normal, kU[k], kV[k], colour);
    }
    if (count == 0) return;
    // The container sits above the low 10 bits: 49 << 10 is 50176, which fits 16 bits; a container
    // above 63 would not.
    const auto handle = static_cast<uint16_t>(kContainer << 10);
    package_->WriteStream(count, vertices, handle);
    drawn_ = count;
    if (view) {
        const GeometryEntry entry{count, kDrawTriangleList, kElements, kTexture};
        // The corners are already in world space, hence the identity matrix.
        SceneRenderer(*view).SubmitGeometry(handle, kGeometryEffect, entry, Mat44::Identity());
    }
}

}  // namespace effects
