/*
 * Turns a stream of wheel contact points into a textured, coloured triangle strip kept in a ring
 * of vertex pairs. AddPoint does the work: it widens a contact into a left and a right edge point,
 * then opens a strip, slides the newest pair or writes a further one, and uploads the result.
 * Start and Stop only set flags that the next AddPoint reads, so strips are joined or broken
 * there. Draw submits the filled count and changes no trail state.
 */
#include "effects/SkidMarkTrail.h"

#include <cmath>

#include "core/Matrix.h"
#include "core/ScalarMath.h"
#include "effects/BorrowedServices.h"
#include "physics/PhysicsWorldSetup.h"
#include "render/PackageStream.h"
#include "render/RenderPackage.h"
#include "render/RenderView.h"
#include "render/SceneRenderer.h"

namespace effects {
namespace {

constexpr uint32_t kSkidMarkTrailGeometryEffect = 10;
constexpr uint32_t kDrawStrip = 0;
// Fewer vertices than this before the ring's end: run on to 0 first, so no strip crosses it.
constexpr uint32_t kRunOut = 6;
// Compared with squared lengths, so a length below 1e-5 counts as zero.
constexpr float kTiny = 1e-10f;

float Dot4(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// The surface's mark colour word 0xRRGGBBAA (stored a byte a channel, alpha first); an index
// past the table reads row 0.
void MarkColour(uint32_t surface, const Vec4& mood, float alpha, float out[4]) {
    // The bytes lie alpha, blue, green, red, so the indices run backwards; 255 x kByte gives 1.
    // The mood tints the three colour channels only, and the trail's alpha scales the fourth.
    const PhysSurfaceEntry& row = kPhysSurfaceTable[surface < kPhysSurfaceTable.size() ? surface : 0];
    constexpr float kByte = 0.003921569f;
    out[0] = static_cast<float>(row.colour[3]) * mood.x * kByte;
    out[1] = static_cast<float>(row.colour[2]) * mood.y * kByte;
    out[2] = static_cast<float>(row.colour[1]) * mood.z * kByte;
    out[3] = static_cast<float>(row.colour[0]) * kByte * alpha;
}

}  // namespace

SkidMarkTrail::SkidMarkTrail(RenderPackage* package, uint32_t id) : package(package), id(id) {
    for (TrailVertex& v : vertices_) v = TrailVertex{{0, 0, 0}, {0, 0, 0}, 0, 0, {1, 1, 1, 1}};
    Reset();
}

void SkidMarkTrail::Reset() {
    filled = 0;
    cursor = 0;
    width = kResetWidth;
    alpha = 0.0f;
    drawing = false;
    // textureLength and previousDirection are not cleared here: with newStrip set, the next
    // accepted point sets both before reading them.
    newStrip = true;
    anchor = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    latestRight = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    linger = kLinger;
}

void SkidMarkTrail::SetAlpha(float a) { alpha = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a); }

void SkidMarkTrail::Start() {
    // A repeated Start must not set newStrip again, or it would cut the running strip.
    if (drawing) return;
    drawing = true;
    newStrip = true;
}

void SkidMarkTrail::Stop() {
    drawing = false;
    newStrip = true;
}

void SkidMarkTrail::Put(uint32_t at, const Vec4& p, const Vec4& normal, float u, float v, const float colour[4]) {
    vertices_[at] = TrailVertex{{p.x, p.y, p.z}, {normal.x, normal.y, normal.z}, u, v,
                                {colour[0], colour[1], colour[2], colour[3]}};
}

void SkidMarkTrail::Advance() {
    // The cursor stays even and runs from 0 to 1598, so no pair straddles the ring's end. Once
    // filled reaches 1600, new pairs overwrite the oldest.
    cursor += 2;
    if (cursor > kVertices - 2) cursor = 0;
    filled = filled + 2 > kVertices ? kVertices : filled + 2;
}

void SkidMarkTrail::WritePair(const Vec4& a, const Vec4& b, const Vec4& normal, float u, const float colour[4]) {
    Put(cursor, a, normal, u, 0.0f, colour);
    Put(cursor + 1, b, normal, u, 1.0f, colour);
    Advance();
}

void SkidMarkTrail::CopyPair(uint32_t from) {
    vertices_[cursor] = vertices_[from];
    vertices_[cursor + 1] = vertices_[from + 1];
    Advance();
}

void SkidMarkTrail::AddPoint(const Vec4& p, const Vec4& n, const Vec4&, const Vec4& d) {
    // Counts down before the tests below, so points fed to a stopped trail still bring it to
    // Finished.
    if (linger > 0) --linger;
    if (Dot4(d, d) < kTiny || !drawing) return;
    // Edge points either side of the contact, lifted off the ground.
    Vec4 across;
    across.Cross(n, d);
    // A normal along the direction gives no side: nothing, as for a zero direction.
    if (across.LengthSquaredXyz() < kTiny) return;
    Vec4 side;
    side.NormaliseXyz(across);
    side = side.ScaleXyz(width);
    const Vec4 lifted(p.x + 0.1f * n.x, p.y + 0.1f * n.y, p.z + 0.1f * n.z, p.w + 0.1f * n.w);
    Vec4 left, right;
    left.Add(lifted, side);
    right.Sub(lifted, side);

    BorrowedServices& services = BorrowedServices::Current();
    float colour[4];
    MarkColour(services.Ground(p).surface, services.ParticleColour(), alpha, colour);

    if (newStrip) {
        textureLength = 0.0f;
        while (kVertices - cursor < kRunOut) WritePair(latestRight, left, n, textureLength, colour);
        // Joins the strips with triangles of no area: the pair repeats the last strip's final
        // right vertex and this strip's first left one. At 0 nothing comes before, so no joint is
        // needed.
        if (cursor != 0) WritePair(latestRight, left, n, textureLength, colour);
        WritePair(left, right, n, textureLength, colour);
        // The same pair twice: the first stays as the strip's start, the second is the newest pair
        // that the next points slide along.
        WritePair(left, right, n, textureLength, colour);
        previousDirection = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        anchor = right;
        newStrip = false;
    } else {
        Vec4 delta;
        // Measured from the last pair written, not from the last point, so a slow bend adds up
        // until it passes the limit.
        delta.Sub(right, anchor);
        if (previousDirection.LengthXyz() < 0.001f) previousDirection = delta;
        const float step = SqrtF(Dot4(delta, delta));
        const float length = step + textureLength;
        const float limit = CosApprox(6.0f * 0.017453292f);
        // A zero delta or direction has no angle: it counts as straight.
        const float lengths = step * SqrtF(Dot4(previousDirection, previousDirection));
        const float cosine = lengths > 0.0f ? Dot4(delta, previousDirection) / lengths : 1.0f;
        if (cosine > limit && length < kPieceLength) {
            // textureLength stays at the anchor's value while the pair slides, so no distance
            // counts twice: with 2 at the anchor, steps of 3 and then 4 from it give u = 5 and
            // then 6.
            const uint32_t newest = NewestPair();
            Put(newest, left, n, length, 0.0f, colour);
            Put(newest + 1, right, n, length, 1.0f, colour);
        } else {
            // A copy lets the same edge carry a second, smaller u. It is also needed at 0, where
            // the newest pair lies at 1598 and the strip from 0 would lack its start.
            if (cursor == 0 || length >= kPieceLength) {
                while (kVertices - cursor < kRunOut) CopyPair(NewestPair());
                CopyPair(NewestPair());
                // Keep texture coordinates small: the copy restarts at the fraction.
                const uint32_t copy = NewestPair();
                // With 0 at the anchor, a pair slid to 15.4 and a step of 16, the copy's u becomes
                // 0.4 and textureLength 0 - 15 + 16 = 1, so the new piece still spans 0.6.
                const float whole = std::trunc(vertices_[copy].u);
                vertices_[copy].u -= whole;
                vertices_[copy + 1].u -= whole;
                textureLength -= whole;
            }
            textureLength += step;
            WritePair(left, right, n, textureLength, colour);
            anchor = right;
        }
    }
    // The free end of the ring collapses into degenerate triangles.
    if (cursor >= 4) {
        // The cursor is 0 or at least 4 here; at 0 the ring has just been filled to its end and
        // has no gap to close. The two vertices written lie where the next pair goes.
        vertices_[cursor] = vertices_[cursor - 1];
        vertices_[cursor + 1] = cursor >= kVertices - 2 ? vertices_[cursor] : vertices_[cursor + 2];
    }
    if (package) package->WriteStream(filled, reinterpret_cast<const StreamElement*>(vertices_), static_cast<uint16_t>(id));
    ++uploads;
    latestRight = right;
}

void SkidMarkTrail::Draw(RenderView* view, float) {
    if (!view || filled == 0) return;
    const GeometryEntry entry{filled, kDrawStrip, kVertices, kTexture};
    SceneRenderer(*view).SubmitGeometry(static_cast<uint16_t>(id), kSkidMarkTrailGeometryEffect, entry, Mat44::Identity());
}

}  // namespace effects
