#include "physics/PhysPairTest.h"

#include "physics/PhysContact.h"
#include "physics/PhysShape.h"
#include "physics/PhysVec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using V = PhysVec;

namespace {

constexpr float kNoOverlapYet = 1000000.0f;
constexpr float kTinySq = 1e-10f;
constexpr float kTiny = 0.00001f;

int NoContact(PhysContact* out) {
    out->valid = 0;
    return 0;
}

int Contact(PhysContact* out, const Vec4& pointA, const Vec4& pointB, const Vec4& normal, float depth) {
    out->leverA = pointA;
    out->leverB = pointB;
    out->normal = normal;
    out->depth = depth;
    out->valid = 1;
    return 1;
}

// The box working record: unit axes, centre, half-axis vectors and half extents.
struct BoxFrame {
    Vec4 axis[3];
    Vec4 centre;
    Vec4 half[3];
    float h[3];
};

// Sum of |n . half-axis| over the box's half-axes, leaving out axis 'skip' (-1: none).
float BoxProjection(const Vec4* half, const Vec4& n, int skip = -1) {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k)
        if (k != skip) sum += FabsF(V::Dot(n, half[k]));
    return sum;
}

// The vertex of a box (centre, half-axes) farthest against n: centre minus, for each
// half-axis e, e when n . e >= 0 and -e otherwise.
Vec4 VertexAgainst(const Vec4& centre, const Vec4* half, const Vec4& n) {
    Vec4 p = centre;
    for (int k = 0; k < 3; ++k) p = V::Sub(p, V::Scale(half[k], V::SignOf(V::Dot(n, half[k]))));
    return p;
}

// Mid point of the box edge parallel to half-axis 'along', on the side toward which n points.
Vec4 EdgeCentreToward(const Vec4& centre, const Vec4* half, int along, const Vec4& n) {
    Vec4 p = centre;
    for (int k = 0; k < 3; ++k)
        if (k != along) p = V::Add(p, V::Scale(half[k], V::SignOf(V::Dot(n, half[k]))));
    return p;
}

// Four floats worked on at once, each lane rounded exactly as the same scalar expression.
#if defined(__SSE2__)
struct Lanes {
    __m128 v;
    static Lanes Of(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
    static Lanes All(float a) { return {_mm_set1_ps(a)}; }
    friend Lanes operator+(Lanes a, Lanes b) { return {_mm_add_ps(a.v, b.v)}; }
    friend Lanes operator-(Lanes a, Lanes b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend Lanes operator*(Lanes a, Lanes b) { return {_mm_mul_ps(a.v, b.v)}; }
    friend Lanes operator/(Lanes a, Lanes b) { return {_mm_div_ps(a.v, b.v)}; }
    static Lanes Sqrt(Lanes a) { return {_mm_sqrt_ps(a.v)}; }
    static Lanes Neg(Lanes a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
    // Masks: all ones where the comparison holds.
    static Lanes Less(Lanes a, Lanes b) { return {_mm_cmplt_ps(a.v, b.v)}; }
    static Lanes Greater(Lanes a, Lanes b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
    static Lanes Pick(Lanes mask, Lanes yes, Lanes no) {
        return {_mm_or_ps(_mm_and_ps(mask.v, yes.v), _mm_andnot_ps(mask.v, no.v))};
    }
    static int Bits(Lanes mask) { return _mm_movemask_ps(mask.v); }
    void Store(float* out) const { _mm_storeu_ps(out, v); }
    static Lanes Load(const float* p) { return {_mm_loadu_ps(p)}; }
    // Lane 3 made zero.
    static Lanes Xyz(Lanes a) { return {_mm_and_ps(a.v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)))}; }
    // Rows to columns.
    static void Transpose(Lanes& a, Lanes& b, Lanes& c, Lanes& d) { _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v); }
    // Lane k of the result is lane ik of this.
    template <int i0, int i1, int i2, int i3>
    Lanes Shuffle() const {
        return {_mm_shuffle_ps(v, v, _MM_SHUFFLE(i3, i2, i1, i0))};
    }
};
#else
struct Lanes {
    float v[4];
    static Lanes Of(float a, float b, float c, float d) { return {{a, b, c, d}}; }
    static Lanes All(float a) { return {{a, a, a, a}}; }
    template <class F>
    static Lanes Each(Lanes a, Lanes b, F f) {
        return {{f(a.v[0], b.v[0]), f(a.v[1], b.v[1]), f(a.v[2], b.v[2]), f(a.v[3], b.v[3])}};
    }
    static float MaskOf(bool on) {
        const uint32_t bits = on ? ~0u : 0u;
        float f;
        __builtin_memcpy(&f, &bits, 4);
        return f;
    }
    static bool On(float mask) {
        uint32_t bits;
        __builtin_memcpy(&bits, &mask, 4);
        return bits != 0;
    }
    friend Lanes operator+(Lanes a, Lanes b) { return Each(a, b, [](float x, float y) { return x + y; }); }
    friend Lanes operator-(Lanes a, Lanes b) { return Each(a, b, [](float x, float y) { return x - y; }); }
    friend Lanes operator*(Lanes a, Lanes b) { return Each(a, b, [](float x, float y) { return x * y; }); }
    friend Lanes operator/(Lanes a, Lanes b) { return Each(a, b, [](float x, float y) { return x / y; }); }
    static Lanes Sqrt(Lanes a) { return Each(a, a, [](float x, float) { return SqrtF(x); }); }
    static Lanes Neg(Lanes a) { return Each(a, a, [](float x, float) { return -x; }); }
    static Lanes Less(Lanes a, Lanes b) { return Each(a, b, [](float x, float y) { return MaskOf(x < y); }); }
    static Lanes Greater(Lanes a, Lanes b) { return Each(a, b, [](float x, float y) { return MaskOf(x > y); }); }
    static Lanes Pick(Lanes mask, Lanes yes, Lanes no) {
        Lanes r;
        for (int k = 0; k < 4; ++k) r.v[k] = On(mask.v[k]) ? yes.v[k] : no.v[k];
        return r;
    }
    static int Bits(Lanes mask) {
        int bits = 0;
        for (int k = 0; k < 4; ++k) bits |= On(mask.v[k]) ? 1 << k : 0;
        return bits;
    }
    void Store(float* out) const {
        for (int k = 0; k < 4; ++k) out[k] = v[k];
    }
    static Lanes Load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static Lanes Xyz(Lanes a) { return {{a.v[0], a.v[1], a.v[2], 0.0f}}; }
    static void Transpose(Lanes& a, Lanes& b, Lanes& c, Lanes& d) {
        const Lanes r[4] = {a, b, c, d};
        Lanes* out[4] = {&a, &b, &c, &d};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) out[i]->v[k] = r[k].v[i];
    }
    template <int i0, int i1, int i2, int i3>
    Lanes Shuffle() const {
        return {{v[i0], v[i1], v[i2], v[i3]}};
    }
};
#endif

// Lanes of three vectors' x, y and z (the fourth lane zero), or one vector in every lane.
struct Lanes3 {
    Lanes x, y, z;
    // The first three rows of m, one row per lane.
    static Lanes3 Rows(const Mat44& m) {
        Lanes r0 = Lanes::Load(m.m[0]), r1 = Lanes::Load(m.m[1]), r2 = Lanes::Load(m.m[2]), r3 = Lanes::All(0.0f);
        Lanes::Transpose(r0, r1, r2, r3);
        return {r0, r1, r2};
    }
    // Every lane: lane k of this.
    template <int k>
    Lanes3 Spread() const {
        return {x.Shuffle<k, k, k, k>(), y.Shuffle<k, k, k, k>(), z.Shuffle<k, k, k, k>()};
    }
    template <int i0, int i1, int i2>
    Lanes3 Pick() const {
        return {x.Shuffle<i0, i1, i2, 0>(), y.Shuffle<i0, i1, i2, 0>(), z.Shuffle<i0, i1, i2, 0>()};
    }
    Lanes3 operator*(Lanes s) const { return {x * s, y * s, z * s}; }
};

Lanes DotLanes(const Lanes3& a, const Lanes3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// FabsF lane by lane: x above zero as it is, anything else negated.
Lanes FabsLanes(Lanes x) { return Lanes::Pick(Lanes::Greater(x, Lanes::All(0.0f)), x, Lanes::Neg(x)); }
// OrientAlong's distance lane by lane: negated only below zero.
Lanes OrientLanes(Lanes d) { return Lanes::Pick(Lanes::Less(d, Lanes::All(0.0f)), Lanes::Neg(d), d); }
// BoxProjection lane by lane over the given half-axes (two or three of them).
Lanes ProjectionLanes(const Lanes3& n, const Lanes3& h0, const Lanes3& h1) {
    return Lanes::All(0.0f) + FabsLanes(DotLanes(n, h0)) + FabsLanes(DotLanes(n, h1));
}

struct CylFrame {
    Vec4 axis;
    Vec4 centre;
    float radius;
    float halfLength;
};

CylFrame MakeCylinder(const Mat44& m, const PhysPart* part) {
    return CylFrame{V::Row(m, 1), V::Translation(m), part->dim[0], part->dim[1]};
}

// Half-width of a cylinder along a unit direction.
float CylSupport(const CylFrame& c, const Vec4& n) {
    const float na = V::Dot(n, c.axis);
    const float across = 1.0f - na * na;
    return c.halfLength * FabsF(na) + c.radius * (across > 0.0f ? SqrtF(across) : 0.0f);
}

// The cylinder's point farthest along d: the centre moved by the half-axis and the radial
// vector toward d. The radial part is dropped when d runs along the axis, and the axial part
// when d is square to it (every point of that side line is as deep: take its middle).
Vec4 CylPointToward(const CylFrame& c, const Vec4& d) {
    const float da = V::Dot(d, c.axis);
    Vec4 p = c.centre;
    if (FabsF(da) > kTiny) p = V::Add(p, V::Scale(c.axis, V::SignOf(da) * c.halfLength));
    if (1.0f - FabsF(da) > kTiny) p = V::Add(p, V::Scale(V::Normalise(V::Sub(d, V::Scale(c.axis, da))), c.radius));
    return p;
}

// Turns n to point along offset and answers |offset . n|.
float OrientAlong(Vec4* n, const Vec4& offset) {
    const float d = V::Dot(offset, *n);
    if (!(d < 0.0f)) return d;
    *n = V::Neg(*n);
    return -d;
}

// The slab |x| <= h along one axis of a ray: false when the ray runs parallel to it outside;
// otherwise true, and unless parallel (*parallel) the sorted distances of its two planes.
bool Slab(float o, float d, float h, float* t1, float* t2, bool* parallel) {
    *parallel = FabsF(d) < kTiny;
    if (*parallel) return !(FabsF(o) > h);
    *t1 = (-h - o) / d;
    *t2 = (h - o) / d;
    if (*t1 > *t2) {
        const float t = *t1;
        *t1 = *t2;
        *t2 = t;
    }
    return true;
}

// The part of a ray inside every slab or surface seen so far, and the normal of its entry.
struct Interval {
    float in = -kNoOverlapYet * kNoOverlapYet;
    float out = kNoOverlapYet * kNoOverlapYet;
    Vec4 normal = V::FallbackAxis();

    // Narrows to [near, far], taking the normal when near is the new entry; false once empty.
    bool Clip(float near, float far, const Vec4& nearNormal) {
        if (near > in) {
            in = near;
            normal = nearNormal;
        }
        if (far < out) out = far;
        return !(in > out);
    }
    int Answer(float* entry, float* exit, Vec4* entryNormal) const {
        *entry = in;
        *exit = out;
        *entryNormal = normal;
        return 1;
    }
};

// The box record, written a whole vector at a time (w zero), as the plain scalar construction
// would give: axis = row, centre = translation, half-axis = axis scaled by the half extent.
BoxFrame MakeBox(const Mat44& m, const PhysPart* part) {
    BoxFrame box;
    Lanes::Xyz(Lanes::Load(m.m[3])).Store(&box.centre.x);
    for (int i = 0; i < 3; ++i) {
        const Lanes axis = Lanes::Xyz(Lanes::Load(m.m[i]));
        axis.Store(&box.axis[i].x);
        box.h[i] = part->dim[i];
        Lanes::Xyz(axis * Lanes::All(box.h[i])).Store(&box.half[i].x);
    }
    return box;
}

// The overlaps along box-box separating axes: A's three face axes, B's three, then A's axis
// i crossed with B's axis j at 6 + 3 i + j (a nearly parallel pair: never the smallest).
// Each equals the one-axis arithmetic on the box records (axis turned toward the other box,
// BoxProjection sums) to the bit. separated: some axis shows a gap.
template <int i>
Lanes CrossOverlaps(const Lanes3& axesA, const Lanes3& halfA, const Lanes3& nB, const Lanes3& otherB0,
                    const Lanes3& otherB1, const Lanes3& toB, int* gaps) {
    const Lanes zero = Lanes::All(0.0f);
    const Lanes3 a = axesA.Spread<i>();
    const Lanes3 c{a.y * nB.z - a.z * nB.y, a.z * nB.x - a.x * nB.z, a.x * nB.y - a.y * nB.x};
    const Lanes lengthSq = DotLanes(c, c);
    const Lanes parallel = Lanes::Less(lengthSq, Lanes::All(kTinySq));
    // Normalise: the fallback axis where the length is not above zero.
    const Lanes scale = Lanes::All(1.0f) / Lanes::Sqrt(lengthSq);
    const Lanes hasLength = Lanes::Greater(lengthSq, zero);
    const Lanes3 n{Lanes::Pick(hasLength, c.x * scale, zero), Lanes::Pick(hasLength, c.y * scale, Lanes::All(1.0f)),
                   Lanes::Pick(hasLength, c.z * scale, zero)};
    const Lanes o = ProjectionLanes(n, halfA.Spread<i == 0 ? 1 : 0>(), halfA.Spread<i == 2 ? 1 : 2>()) +
                    ProjectionLanes(n, otherB0, otherB1) - OrientLanes(DotLanes(toB, n));
    *gaps |= (Lanes::Bits(Lanes::Less(o, zero)) & ~Lanes::Bits(parallel) & 7) << (6 + 3 * i);
    return Lanes::Pick(parallel, Lanes::All(kNoOverlapYet), o);
}

void BoxBoxOverlaps(const Mat44& ma, const PhysPart* pa, const Mat44& mb, const PhysPart* pb, float overlap[15],
                    bool* separated) {
    const Lanes zero = Lanes::All(0.0f);
    const Lanes3 nA = Lanes3::Rows(ma);
    const Lanes3 nB = Lanes3::Rows(mb);
    const Lanes hA = Lanes::Of(pa->dim[0], pa->dim[1], pa->dim[2], 0.0f);
    const Lanes hB = Lanes::Of(pb->dim[0], pb->dim[1], pb->dim[2], 0.0f);
    const Lanes3 halfA = nA * hA;
    const Lanes3 halfB = nB * hB;
    const Lanes delta = Lanes::Load(mb.m[3]) - Lanes::Load(ma.m[3]);
    const Lanes3 toB{delta.Shuffle<0, 0, 0, 0>(), delta.Shuffle<1, 1, 1, 1>(), delta.Shuffle<2, 2, 2, 2>()};
    const Lanes3 toA{Lanes::Neg(toB.x), Lanes::Neg(toB.y), Lanes::Neg(toB.z)};
    int gaps = 0;
    alignas(16) float lanes[4][4];
    {
        const Lanes proj = ProjectionLanes(nA, halfB.Spread<0>(), halfB.Spread<1>()) +
                           FabsLanes(DotLanes(nA, halfB.Spread<2>()));
        const Lanes o = hA + proj - OrientLanes(DotLanes(toB, nA));
        gaps |= Lanes::Bits(Lanes::Less(o, zero)) & 7;
        o.Store(lanes[0]);
    }
    {
        const Lanes proj = ProjectionLanes(nB, halfA.Spread<0>(), halfA.Spread<1>()) +
                           FabsLanes(DotLanes(nB, halfA.Spread<2>()));
        const Lanes o = hB + proj - OrientLanes(DotLanes(toA, nB));
        gaps |= (Lanes::Bits(Lanes::Less(o, zero)) & 7) << 3;
        o.Store(lanes[1]);
    }
    // Lane j leaves out B's half-axis j.
    const Lanes3 otherB0 = halfB.Pick<1, 0, 0>();
    const Lanes3 otherB1 = halfB.Pick<2, 2, 1>();
    CrossOverlaps<0>(nA, halfA, nB, otherB0, otherB1, toB, &gaps).Store(lanes[2]);
    CrossOverlaps<1>(nA, halfA, nB, otherB0, otherB1, toB, &gaps).Store(lanes[3]);
    float last[4];
    CrossOverlaps<2>(nA, halfA, nB, otherB0, otherB1, toB, &gaps).Store(last);
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 3; ++k) overlap[3 * g + k] = lanes[g][k];
    for (int k = 0; k < 3; ++k) overlap[12 + k] = last[k];
    *separated = gaps != 0;
}

}  // namespace

int PhysPairTest::EdgeContact(const Edges* e, PhysContact* out) {
    const Vec4 d1 = V::Sub(e->p1, e->p0);
    const Vec4 d2 = V::Sub(e->q1, e->q0);
    const float a = V::Dot(d1, d1);
    const float b = V::Dot(d2, d2);
    const float c = V::Dot(d1, d2);
    if (a < kTinySq || b < kTinySq) return 0;
    const float denom = a * b - c * c;
    if (FabsF(denom) < kTiny) return 0;
    const Vec4 r = V::Sub(e->p0, e->q0);
    const float dr1 = V::Dot(d1, r);
    const float dr2 = V::Dot(d2, r);
    const float u = (c * dr2 - b * dr1) / denom;
    const float v = (a * dr2 - c * dr1) / denom;
    if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) return 0;
    out->leverA = V::Add(e->p0, V::Scale(d1, u));
    out->leverB = V::Add(e->q0, V::Scale(d2, v));
    out->depth = V::Length(V::Sub(out->leverA, out->leverB));
    return 1;
}

int PhysPairTest::SphereSphere(const Mat44& ma, const PhysPart* a, const Mat44& mb, const PhysPart* b,
                               PhysContact* out) {
    const Vec4 ca = V::Translation(ma);
    const Vec4 cb = V::Translation(mb);
    const float ra = a->dim[0];
    const float rb = b->dim[0];
    const Vec4 d = V::Sub(ca, cb);
    const float length = V::Length(d);
    const float depth = ra + rb - length;
    if (depth <= 0.0f) return NoContact(out);
    // Concentric spheres have no direction between them: push the first one up.
    const Vec4 n = length > 0.0f ? V::Scale(d, 1.0f / length) : V::FallbackAxis();
    return Contact(out, V::Sub(ca, V::Scale(n, ra)), V::Add(cb, V::Scale(n, rb)), n, depth);
}

int PhysPairTest::BoxSphere(const Mat44& ma, const PhysPart* a, const Mat44& mb, const PhysPart* b, PhysContact* out) {
    const float r = b->dim[0];
    const Vec4 centre = V::Translation(mb);
    const Vec4 c = V::PointToLocal(ma, centre);
    const float cl[3] = {c.x, c.y, c.z};
    float s[3];
    int outside = 0;
    int lastOutside = 0;
    for (int i = 0; i < 3; ++i) {
        s[i] = V::SignOf(cl[i]);
        if (FabsF(cl[i]) - a->dim[i] > 0.0f) {
            ++outside;
            lastOutside = i;
        }
    }
    Vec4 n;
    float depth;
    if (outside <= 1) {
        const int i = outside == 1 ? lastOutside : 0;
        depth = a->dim[i] + r - FabsF(cl[i]);
        if (!(depth > 0.0f)) return NoContact(out);
        n = V::Scale(V::Row(ma, i), -s[i]);
    } else {
        float p[3];
        for (int i = 0; i < 3; ++i) {
            const bool beyond = FabsF(cl[i]) - a->dim[i] > 0.0f;
            p[i] = beyond ? s[i] * a->dim[i] : cl[i];
        }
        const Vec4 v = V::V3(p[0] - cl[0], p[1] - cl[1], p[2] - cl[2]);
        const float length = V::Length(v);
        if (length < kTiny || r - length <= 0.0f) return NoContact(out);
        depth = r - length;
        n = V::DirToWorld(ma, V::Scale(v, 1.0f / length));
    }
    const Vec4 point = V::Add(centre, V::Scale(n, r));
    return Contact(out, point, point, n, depth);
}

int PhysPairTest::CylinderSphere(const Mat44& ma, const PhysPart* a, const Mat44& mb, const PhysPart* b,
                                 PhysContact* out) {
    const float r = b->dim[0];
    const float radius = a->dim[0];
    const float halfLength = a->dim[1];
    const Vec4 centre = V::Translation(mb);
    const Vec4 c = V::PointToLocal(ma, centre);
    const Vec4 axis = V::Row(ma, 1);
    const float s = V::SignOf(c.y);
    const float ay = FabsF(c.y);
    const float capDepth = (halfLength + r) - ay;
    const float q = c.x * c.x + c.z * c.z;
    const float rho = SqrtF(q);
    Vec4 n;
    float depth;
    if (q < kTiny || rho < kTiny) {
        // On the axis: a cap contact whatever its sign; the contact pass drops shallow ones.
        depth = capDepth;
        n = V::Scale(axis, -s);
    } else if (ay < halfLength) {
        const float sideDepth = (radius + r) - rho;
        if (sideDepth <= 0.0f) return NoContact(out);
        if (sideDepth <= capDepth) {
            depth = sideDepth;
            n = V::DirToWorld(ma, V::V3(-c.x / rho, 0.0f, -c.z / rho));
        } else {
            depth = capDepth;
            n = V::Scale(axis, -s);
        }
    } else if (rho < radius) {
        if (!(capDepth > 0.0f)) return NoContact(out);
        depth = capDepth;
        n = V::Scale(axis, -s);
    } else {
        const Vec4 rim = V::V3(radius / rho * c.x, s * halfLength, radius / rho * c.z);
        const Vec4 toRim = V::Sub(rim, c);
        const float dist = V::Length(toRim);
        if (!(dist < r)) return NoContact(out);
        if (dist < kTiny) {
            // Centre on the rim: push along the rim's outward diagonal.
            depth = r;
            const Vec4 outward = V::Normalise(V::V3(c.x / rho, s, c.z / rho));
            n = V::DirToWorld(ma, V::Neg(outward));
        } else {
            depth = r - dist;
            n = V::DirToWorld(ma, V::Scale(toRim, 1.0f / dist));
        }
    }
    const Vec4 point = V::Add(centre, V::Scale(n, r));
    return Contact(out, point, point, n, depth);
}

int PhysPairTest::BoxBox(const Mat44& ma, const PhysPart* a, const Mat44& mb, const PhysPart* b, PhysContact* out) {
    // The 15 overlaps first, four axes at a time (each lane as the one-axis arithmetic would
    // go); then the first smallest wins as in a plain loop, and only the winner's points are made.
    float overlap[15];
    bool separated = false;
    BoxBoxOverlaps(ma, a, mb, b, overlap, &separated);
    if (separated) return NoContact(out);
    const BoxFrame A = MakeBox(ma, a);
    const BoxFrame B = MakeBox(mb, b);
    const Vec4 delta = V::Sub(B.centre, A.centre);
    float best = kNoOverlapYet;
    int faceWinner = -1;
    for (int k = 0; k < 6; ++k) {
        if (overlap[k] < best) {
            best = overlap[k];
            faceWinner = k;
        }
    }
    const float faceDepth = best;
    int crossWinner = -1;
    for (int k = 0; k < 9; ++k) {
        if (overlap[6 + k] < best) {
            best = overlap[6 + k];
            crossWinner = k;
        }
    }
    if (crossWinner >= 0) {
        const int i = crossWinner / 3;
        const int j = crossWinner % 3;
        Vec4 n = V::Normalise(V::Cross(A.axis[i], B.axis[j]));
        OrientAlong(&n, delta);
        const Vec4 ea = EdgeCentreToward(A.centre, A.half, i, n);
        const Vec4 eb = EdgeCentreToward(B.centre, B.half, j, V::Neg(n));
        const Edges edges{V::Sub(ea, A.half[i]), V::Add(ea, A.half[i]), V::Sub(eb, B.half[j]), V::Add(eb, B.half[j])};
        PhysContact edge;
        if (EdgeContact(&edges, &edge)) return Contact(out, edge.leverA, edge.leverB, V::Neg(n), edge.depth);
    }
    Vec4 faceNormal = V::FallbackAxis();
    Vec4 facePoint = A.centre;
    if (faceWinner >= 0 && faceWinner < 3) {
        Vec4 n = A.axis[faceWinner];
        OrientAlong(&n, delta);
        faceNormal = V::Neg(n);
        facePoint = VertexAgainst(B.centre, B.half, n);
    } else if (faceWinner >= 3) {
        Vec4 n = B.axis[faceWinner - 3];
        OrientAlong(&n, V::Neg(delta));
        faceNormal = n;
        facePoint = VertexAgainst(A.centre, A.half, n);
    }
    return Contact(out, facePoint, facePoint, faceNormal, faceDepth);
}

int PhysPairTest::BoxCylinder(const Mat44& ma, const PhysPart* a, const Mat44& mb, const PhysPart* b,
                              PhysContact* out) {
    // Everything in the cylinder's frame: axis y, centre at the origin.
    const CylFrame cyl{V::V3(0.0f, 1.0f, 0.0f), V::V3(0.0f, 0.0f, 0.0f), b->dim[0], b->dim[1]};
    const float R = cyl.radius;
    const float L = cyl.halfLength;
    const Vec4 c = V::PointToLocal(mb, V::Translation(ma));
    Vec4 e[3];
    Vec4 half[3];
    float h[3];
    for (int i = 0; i < 3; ++i) {
        e[i] = V::DirToLocal(mb, V::Row(ma, i));
        h[i] = a->dim[i];
        half[i] = V::Scale(e[i], h[i]);
    }
    float best = kNoOverlapYet;
    Vec4 normal = V::FallbackAxis();
    Vec4 pointA = c;
    Vec4 pointB = c;
    auto take = [&](float depth, const Vec4& n, const Vec4& pa, const Vec4& pb) {
        best = depth;
        normal = n;
        pointA = pa;
        pointB = pb;
    };
    // 1. The box's face axes.
    for (int i = 0; i < 3; ++i) {
        Vec4 n = e[i];
        const float d = OrientAlong(&n, c);
        const float overlap = h[i] + CylSupport(cyl, n) - d;
        if (overlap < 0.0f) return NoContact(out);
        if (overlap < best) {
            const Vec4 p = CylPointToward(cyl, n);
            take(overlap, n, p, p);
        }
    }
    // 2. Across the cylinder toward the box centre.
    if (!(FabsF(c.x) < kTiny && FabsF(c.z) < kTiny)) {
        const float rho = SqrtF(c.x * c.x + c.z * c.z);
        const Vec4 w = V::V3(c.x / rho, 0.0f, c.z / rho);
        const float overlap = R - rho + BoxProjection(half, w);
        if (overlap < 0.0f) return NoContact(out);
        const Vec4 v = VertexAgainst(c, half, w);
        const float rv = SqrtF(v.x * v.x + v.z * v.z);
        if (rv <= R && FabsF(v.y) <= L) {
            const float depth = R - rv;
            if (depth < best) take(depth, w, v, v);
        }
    }
    // 3. The cylinder's axis.
    {
        const Vec4 n = V::V3(0.0f, V::SignOf(c.y), 0.0f);
        const float overlap = L + BoxProjection(half, cyl.axis) - FabsF(c.y);
        if (overlap < 0.0f) return NoContact(out);
        if (overlap < best) {
            const Vec4 p = VertexAgainst(c, half, n);
            take(overlap, n, p, p);
        }
    }
    // 4. Rim directions in the plane of each box axis and the cylinder axis.
    for (int i = 0; i < 3; ++i) {
        if (V::LengthSq(V::Cross(cyl.axis, e[i])) < kTinySq) continue;
        const float ae = V::Dot(cyl.axis, e[i]);
        Vec4 n = V::Normalise(V::Sub(V::Scale(e[i], ae), cyl.axis));
        const float d = OrientAlong(&n, c);
        const Vec4 w = V::Normalise(V::Sub(V::Scale(cyl.axis, ae), e[i]));
        const float overlap = R * FabsF(V::Dot(w, n)) + L * FabsF(V::Dot(cyl.axis, n)) + BoxProjection(half, n, i) - d;
        if (overlap < 0.0f) return NoContact(out);
        if (overlap < best) {
            const Vec4 p = CylPointToward(cyl, n);
            take(overlap, n, p, p);
        }
    }
    // 5. Box edges against the cylinder's side lines.
    for (int i = 0; i < 3; ++i) {
        const Vec4 cr = V::Cross(cyl.axis, e[i]);
        if (V::LengthSq(cr) < kTinySq) continue;
        Vec4 n = V::Normalise(cr);
        const float d = OrientAlong(&n, c);
        const float overlap = R + BoxProjection(half, n, i) - d;
        if (overlap < 0.0f) return NoContact(out);
        if (overlap < best) {
            const Vec4 edgeCentre = EdgeCentreToward(c, half, i, V::Neg(n));
            const Vec4 line = V::Scale(n, R);
            const Edges edges{V::Sub(edgeCentre, half[i]), V::Add(edgeCentre, half[i]),
                              V::Sub(line, V::Scale(cyl.axis, L)), V::Add(line, V::Scale(cyl.axis, L))};
            PhysContact edge;
            if (EdgeContact(&edges, &edge)) take(edge.depth, n, edge.leverA, edge.leverB);
        }
    }
    if (!(best < kNoOverlapYet)) return NoContact(out);
    return Contact(out, V::PointToWorld(mb, pointA), V::PointToWorld(mb, pointB), V::DirToWorld(mb, normal), best);
}

int PhysPairTest::CylinderCylinder(const Mat44& ma, const PhysPart* a, const Mat44& mb, const PhysPart* b,
                                   PhysContact* out) {
    const CylFrame A = MakeCylinder(ma, a);
    const CylFrame B = MakeCylinder(mb, b);
    const Vec4 delta = V::Sub(B.centre, A.centre);  // from A toward B
    float best = kNoOverlapYet;
    bool crossWon = false;
    Vec4 crossDir = V::FallbackAxis();
    // Every axis and radial candidate writes the copy, winning or not; a winner also becomes the
    // running best. When the cross axis wins and its edge contact fails, the copy (the last
    // candidate written) stands in.
    bool haveCopy = false;
    bool haveBest = false;
    PhysContact copy{};
    PhysContact bestContact{};
    auto keep = [&](float overlap, const Vec4& normal, const Vec4& point) {
        haveCopy = true;
        copy.leverA = point;
        copy.leverB = point;
        copy.normal = normal;
        copy.depth = overlap;
        if (!(overlap < best)) return;
        best = overlap;
        crossWon = false;
        haveBest = true;
        bestContact = copy;
    };
    // Cross axis of the two cylinder axes, oriented from A toward B.
    const Vec4 cr = V::Cross(V::Scale(A.axis, A.halfLength), V::Scale(B.axis, B.halfLength));
    if (!(V::LengthSq(cr) < kTinySq)) {
        Vec4 n = V::Normalise(cr);
        const float d = OrientAlong(&n, delta);
        const float overlap = CylSupport(A, n) + CylSupport(B, n) - d;
        if (overlap < 0.0f) return NoContact(out);
        if (overlap < best) {
            best = overlap;
            crossWon = true;
            crossDir = n;
        }
    }
    // Each axis against the other cylinder: second, then first. Normals point from B toward A.
    {
        Vec4 n = B.axis;
        const float d = OrientAlong(&n, V::Neg(delta));
        const float overlap = B.halfLength + CylSupport(A, n) - d;
        if (overlap < 0.0f) return NoContact(out);
        keep(overlap, n, CylPointToward(A, V::Neg(n)));
    }
    {
        Vec4 n = A.axis;
        const float d = OrientAlong(&n, V::Neg(delta));
        const float overlap = A.halfLength + CylSupport(B, n) - d;
        if (overlap < 0.0f) return NoContact(out);
        keep(overlap, n, CylPointToward(B, n));
    }
    // Radial directions toward the other centre: second, then first.
    {
        const Vec4 toA = V::Neg(delta);
        const Vec4 r = V::Sub(toA, V::Scale(B.axis, V::Dot(toA, B.axis)));
        if (!(V::LengthSq(r) < kTinySq)) {
            const float dist = V::Length(r);
            const Vec4 n = V::Scale(r, 1.0f / dist);
            const float overlap = B.radius + CylSupport(A, n) - dist;
            if (overlap < 0.0f) return NoContact(out);
            keep(overlap, n, CylPointToward(A, V::Neg(n)));
        }
    }
    {
        const Vec4 r = V::Sub(delta, V::Scale(A.axis, V::Dot(delta, A.axis)));
        if (!(V::LengthSq(r) < kTinySq)) {
            const float dist = V::Length(r);
            const Vec4 n = V::Scale(r, 1.0f / dist);
            const float overlap = A.radius + CylSupport(B, n) - dist;
            if (overlap < 0.0f) return NoContact(out);
            keep(overlap, V::Neg(n), CylPointToward(B, V::Neg(n)));
        }
    }
    if (crossWon) {
        // The side line of each cylinder that faces the other.
        const Vec4 la = V::Add(A.centre, V::Scale(crossDir, A.radius));
        const Vec4 lb = V::Sub(B.centre, V::Scale(crossDir, B.radius));
        const Vec4 ha = V::Scale(A.axis, A.halfLength);
        const Vec4 hb = V::Scale(B.axis, B.halfLength);
        const Edges edges{V::Sub(la, ha), V::Add(la, ha), V::Sub(lb, hb), V::Add(lb, hb)};
        PhysContact edge;
        if (EdgeContact(&edges, &edge)) return Contact(out, edge.leverA, edge.leverB, V::Neg(crossDir), edge.depth);
    }
    const PhysContact* taken = crossWon ? (haveCopy ? &copy : nullptr) : (haveBest ? &bestContact : nullptr);
    if (taken == nullptr) return NoContact(out);
    return Contact(out, taken->leverA, taken->leverB, taken->normal, taken->depth);
}

// ---- Rays ----

int PhysRayTest::Box(const Vec4* origin, const Vec4* direction, const float dims[3], float r, float* entry, float* exit,
                     Vec4* normal) {
    const float o[3] = {origin->x, origin->y, origin->z};
    const float d[3] = {direction->x, direction->y, direction->z};
    Interval ray;
    for (int i = 0; i < 3; ++i) {
        float t1, t2;
        bool parallel;
        if (!Slab(o[i], d[i], dims[i] + r, &t1, &t2, &parallel)) return 0;
        if (parallel) continue;
        float axis[3] = {0.0f, 0.0f, 0.0f};
        axis[i] = d[i] > 0.0f ? -1.0f : 1.0f;
        if (!ray.Clip(t1, t2, V::V3(axis[0], axis[1], axis[2]))) return 0;
    }
    return ray.Answer(entry, exit, normal);
}

int PhysRayTest::Cylinder(const Vec4* origin, const Vec4* direction, const float dims[3], float r, float* entry,
                          float* exit, Vec4* normal) {
    const Vec4& o = *origin;
    const Vec4& d = *direction;
    const float R = dims[0] + r;
    Interval ray;
    // Caps: a slab on y.
    float t1, t2;
    bool parallel;
    if (!Slab(o.y, d.y, dims[1] + r, &t1, &t2, &parallel)) return 0;
    if (!parallel) ray.Clip(t1, t2, V::V3(0.0f, -V::SignOf(d.y), 0.0f));
    // Mantle: x^2 + z^2 = R^2 along the ray.
    const float qa = d.x * d.x + d.z * d.z;
    const float qc = o.x * o.x + o.z * o.z - R * R;
    if (qa < kTiny) {
        // Running along the axis: only a ray inside the circle can meet the caps.
        if (qc > 0.0f) return 0;
    } else {
        const float qb = 2.0f * (o.x * d.x + o.z * d.z);
        const float disc = qb * qb - 4.0f * qa * qc;
        if (disc < 0.0f) return 0;
        const float root = SqrtF(disc);
        const float near = (-qb - root) / (2.0f * qa);
        const float far = (-qb + root) / (2.0f * qa);
        const Vec4 p = V::Add(o, V::Scale(d, near));
        // A zero-radius mantle (a flat cylinder) has no radial direction to divide out.
        const Vec4 n = R > 0.0f ? V::V3(p.x / R, 0.0f, p.z / R) : V::FallbackAxis();
        if (!ray.Clip(near, far, n)) return 0;
    }
    return ray.Answer(entry, exit, normal);
}

int PhysRayTest::Sphere(const Vec4* origin, const Vec4* direction, const float dims[3], float r, float* entry,
                        float* exit, Vec4* normal) {
    const Vec4& o = *origin;
    const Vec4& d = *direction;
    const float R = dims[0] + r;
    const Vec4 p = V::Sub(o, V::Scale(d, V::Dot(o, d)));
    const float pp = V::LengthSq(p);
    if (pp > R * R) return 0;
    const float dd = V::LengthSq(d);
    if (!(dd > 0.0f)) return 0;
    const float k = SqrtF((R * R - pp) / dd);
    const Vec4 in = V::Sub(p, V::Scale(d, k));
    const Vec4 outPoint = V::Add(p, V::Scale(d, k));
    *entry = V::Dot(V::Sub(in, o), d);
    *exit = V::Dot(V::Sub(outPoint, o), d);
    *normal = R > 0.0f ? V::Scale(in, 1.0f / R) : V::FallbackAxis();  // a point sphere has no normal
    return 1;
}
