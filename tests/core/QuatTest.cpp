#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/Quat.h"
#include "core/Random.h"

namespace {

Quat Hamilton(const Quat& p, const Quat& q) {
    return Quat(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
                p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,
                p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
}

Quat RandomQuat(LaggedFibRng& rng, float range) {
    auto draw = [&] { return (rng.NextFloat() * 2.0f - 1.0f) * range; };
    const float x = draw(), y = draw(), z = draw(), w = draw();
    return Quat(x, y, z, w);
}

TEST(QuatTest, MultiplyIsTheHamiltonProduct) {
    LaggedFibRng rng;
    rng.Seed(7);
    for (int i = 0; i < 2000; ++i) {
        const float range = i < 1000 ? 1.0f : 50.0f;
        const Quat p = RandomQuat(rng, range);
        const Quat q = RandomQuat(rng, range);
        Quat product;
        product.Multiply(p, q);
        const Quat expected = Hamilton(p, q);
        // The eight-multiplication form rounds differently: allow a few units of the largest
        // intermediate product.
        const float tolerance = 8e-7f * range * range * 4.0f;
        EXPECT_NEAR(product.x, expected.x, tolerance);
        EXPECT_NEAR(product.y, expected.y, tolerance);
        EXPECT_NEAR(product.z, expected.z, tolerance);
        EXPECT_NEAR(product.w, expected.w, tolerance);
    }
}

std::uint32_t Bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Replays depend on the exact form: the direct Hamilton sum gives other bits for x and z.
TEST(QuatTest, MultiplyGivesTheBitsOfTheEightMultiplicationForm) {
    const Quat p(0.1f, 0.2f, 0.3f, 0.9f);
    const Quat q(-0.4f, 0.5f, 0.1f, 0.7f);
    Quat r;
    r.Multiply(p, q);
    EXPECT_EQ(Bits(r.x), 0xbed70a40u);
    EXPECT_EQ(Bits(r.y), 0x3eeb851eu);
    EXPECT_EQ(Bits(r.z), 0x3edc28f4u);
    EXPECT_EQ(Bits(r.w), 0x3f0a3d70u);
    const Quat direct = Hamilton(p, q);
    EXPECT_NE(Bits(direct.x), Bits(r.x));
    EXPECT_NE(Bits(direct.z), Bits(r.z));
}

TEST(QuatTest, MultiplyIdentityAndAliasing) {
    const Quat q(0.1f, -0.2f, 0.3f, 0.9f);
    Quat r;
    // The eight-multiplication form rounds its sums, so the identity gives q to a few units.
    r.Multiply(Quat::Identity(), q);
    EXPECT_FLOAT_EQ(r.x, q.x);
    EXPECT_FLOAT_EQ(r.y, q.y);
    EXPECT_FLOAT_EQ(r.z, q.z);
    EXPECT_FLOAT_EQ(r.w, q.w);
    // The object may be an input.
    const Quat p(0.5f, 0.5f, -0.5f, 0.5f);
    Quat expected;
    expected.Multiply(p, q);
    Quat inPlace = q;
    inPlace.Multiply(p, inPlace);
    EXPECT_EQ(inPlace.x, expected.x);
    EXPECT_EQ(inPlace.w, expected.w);
}

TEST(QuatTest, RotateQuarterTurnAboutY) {
    const float h = std::sqrt(0.5f);
    const Vec4 r = Quat::Rotate(Vec4(1.0f, 0.0f, 0.0f, 7.0f), Quat(0.0f, h, 0.0f, h));
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 0.0f, 1e-6f);
    EXPECT_NEAR(r.z, -1.0f, 1e-6f);
    EXPECT_EQ(r.w, h);
    // Rotation keeps length and composes like the product.
    const Quat a(0.2f, 0.4f, -0.1f, 0.8f);
    Quat unit;
    unit.Normalise(a);
    const Vec4 v(1.0f, -2.0f, 0.5f, 0.0f);
    const Vec4 once = Quat::Rotate(Quat::Rotate(v, unit), unit);
    Quat twice;
    twice.Multiply(unit, unit);
    const Vec4 composed = Quat::Rotate(v, twice);
    EXPECT_NEAR(once.x, composed.x, 1e-5f);
    EXPECT_NEAR(once.y, composed.y, 1e-5f);
    EXPECT_NEAR(once.z, composed.z, 1e-5f);
    EXPECT_NEAR(once.LengthXyz(), v.LengthXyz(), 1e-5f);
}

TEST(QuatTest, Normalisation) {
    Quat q;
    q.Normalise(Quat(0.0f, 3.0f, 0.0f, 4.0f));
    EXPECT_FLOAT_EQ(q.y, 0.6f);
    EXPECT_FLOAT_EQ(q.w, 0.8f);
    q.Normalise(Quat(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_TRUE(q.NormaliseTo(Quat(0.0f, 0.0f, 0.0f, 2.0f)));
    EXPECT_EQ(q.w, 1.0f);
    // |q|^2 below 0.00001 gives the identity.
    EXPECT_FALSE(q.NormaliseTo(Quat(0.001f, 0.001f, 0.0f, 0.002f)));
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_TRUE(q.NormaliseTo(Quat(0.0f, 0.0f, 0.0f, 0.004f)));
    const Quat c = Quat(1.0f, 2.0f, 3.0f, 4.0f).Conjugate();
    EXPECT_EQ(c.x, -1.0f);
    EXPECT_EQ(c.w, 4.0f);
}

Quat AboutY(float angle) { return Quat(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f)); }

TEST(QuatTest, SlerpEndsAndThresholds) {
    const Quat a = AboutY(0.2f);
    const Quat b = AboutY(1.4f);
    Quat r = Quat::Slerp(a, b, 0.000005f);
    EXPECT_EQ(r.y, a.y);
    EXPECT_EQ(r.w, a.w);
    r = Quat::Slerp(a, b, 0.999995f);
    EXPECT_EQ(r.y, b.y);
    EXPECT_EQ(r.w, b.w);
    // Sine-weighted blend: halfway is the middle angle and stays unit length.
    r = Quat::Slerp(a, b, 0.5f);
    EXPECT_NEAR(r.y, std::sin(0.4f), 1e-4f);
    EXPECT_NEAR(r.w, std::cos(0.4f), 1e-4f);
    EXPECT_NEAR(Vec4::Dot(r, r), 1.0f, 1e-4f);
    // Nearly parallel: a renormalised linear blend.
    const Quat c = AboutY(0.25f);
    r = Quat::Slerp(a, c, 0.5f);
    EXPECT_NEAR(r.y, std::sin(0.1125f), 1e-5f);
    EXPECT_NEAR(Vec4::Dot(r, r), 1.0f, 1e-6f);
}

TEST(QuatTest, SlerpTakesTheShorterArc) {
    // 179 degrees apart through the short way once b is negated.
    const float deg = 3.14159265f / 180.0f;
    const Quat a = AboutY(-89.5f * deg);
    const Quat b(AboutY(89.5f * deg).Negate());
    const Quat r = Quat::Slerp(a, b, 0.5f);
    // Halfway along the short arc (through 0 degrees), not the long one through 180.
    const Vec4 x = Quat::Rotate(Vec4(1.0f, 0.0f, 0.0f, 0.0f), r);
    const Vec4 xa = Quat::Rotate(Vec4(1.0f, 0.0f, 0.0f, 0.0f), a);
    const Vec4 xb = Quat::Rotate(Vec4(1.0f, 0.0f, 0.0f, 0.0f), b);
    EXPECT_GT(Vec4::DotXyz(x, xa), 0.0f);
    EXPECT_GT(Vec4::DotXyz(x, xb), 0.0f);
    EXPECT_NEAR(Vec4::Dot(r, r), 1.0f, 1e-3f);
    // Opposite quaternions are one rotation: the blend is that rotation, not a cancelled zero.
    const Quat q = AboutY(0.3f);
    const Quat opposite(q.Negate());
    const Quat same = Quat::Slerp(q, opposite, 0.5f);
    EXPECT_NEAR(std::fabs(Vec4::Dot(same, q)), 1.0f, 1e-6f);
}

}  // namespace
