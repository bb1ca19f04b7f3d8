/*
 * Does the six-component vector and matrix arithmetic for jointed bodies, each vector being split
 * into two 3-vector halves. A motion has angular velocity in top and linear velocity in bottom; a
 * force has force in top and moment in bottom. An inertia matrix turns the first kind into the
 * second through Apply, Congruence carries it from a child's frame to the parent's, and Solve
 * finds the vector that Apply would turn into a given result. The remaining functions check
 * rotations, convert them to quaternions and build joint frames. No state is kept between calls.
 */
#include "physics/PhysArticulationSpatial.h"

#include "physics/PhysVec.h"

using V = PhysVec;

namespace {

// Block times column vector: the vector dotted with each row.
Vec4 Col(const Mat34& m, const Vec4& v) { return Mat34::TransformTransposed(m, v); }

// Clears every element of the matrix, so whatever the 3 by 3 loops of the helpers below do not
// write is zero and not left unset.
Mat34 ZeroRows() {
    Mat34 m;
    for (auto& row : m.m)
        for (float& e : row) e = 0.0f;
    return m;
}

Mat34 CombineRows(const Mat34& p, const Mat34& q, float qScale) {
    Mat34 r = ZeroRows();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = p.m[i][j] + qScale * q.m[i][j];
    return r;
}

Mat34 ScaleRows(const Mat34& p, float s) {
    Mat34 r = ZeroRows();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = p.m[i][j] * s;
    return r;
}

float Component(const Vec4& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

Vec4 Unit(int i) { return V::V3(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f); }

Mat34 OuterRows(const Vec4& p, const Vec4& q) {
    Mat34 r = ZeroRows();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = Component(p, i) * Component(q, j);
    return r;
}

// True when r2 lies within 0.01 of r0 x r1 (the limit is on the squared distance). A mirrored set
// of unit axes has r2 pointing the other way, at squared distance 4, and fails.
bool CrossMatches(const Vec4& r0, const Vec4& r1, const Vec4& r2) {
    return V::LengthSq(V::Sub(V::Cross(r0, r1), r2)) < 0.0001f;
}

bool NearUnit(const Vec4& v) { return FabsF(V::LengthSq(v) - 1.0f) < 0.00001f; }

}  // namespace

// ---- Spatial vectors ----

Spatial6 Spatial6::Zero() { return Spatial6{V::V3(0, 0, 0), V::V3(0, 0, 0)}; }

Spatial6 Spatial6::Make(const Vec4& top, const Vec4& bottom) {
    return Spatial6{V::V3(top.x, top.y, top.z), V::V3(bottom.x, bottom.y, bottom.z)};
}

Spatial6 Spatial6::Add(const Spatial6& a, const Spatial6& b) {
    return Spatial6{V::Add(a.top, b.top), V::Add(a.bottom, b.bottom)};
}

Spatial6 Spatial6::Sub(const Spatial6& a, const Spatial6& b) {
    return Spatial6{V::Sub(a.top, b.top), V::Sub(a.bottom, b.bottom)};
}

Spatial6 Spatial6::Scale(const Spatial6& a, float s) { return Spatial6{V::Scale(a.top, s), V::Scale(a.bottom, s)}; }

// The halves are paired crosswise because they swap meaning between motions and forces: for a
// motion and a force this is angular velocity times moment plus linear velocity times force, which
// is power.
float Spatial6::Dot(const Spatial6& a, const Spatial6& b) { return V::Dot(a.top, b.bottom) + V::Dot(a.bottom, b.top); }

bool Spatial6::IsNearZero(const Spatial6& a) { return V::LengthSq(a.top) < 1e-10f && V::LengthSq(a.bottom) < 1e-10f; }

Spatial6 Spatial6::MotionToChild(const Mat44& t, const Spatial6& m) {
    const Mat34 r = PhysRot::Rows(t);
    const Vec4 w = Mat34::Transform(r, m.top);
    // The velocity is rotated into the child's axes and then moved to the child's origin. The
    // cross product uses the already rotated w, since the translation is given in child axes too.
    const Vec4 v = V::Add(Mat34::Transform(r, m.bottom), V::Cross(V::Translation(t), w));
    return Spatial6{w, v};
}

Spatial6 Spatial6::ForceToParent(const Mat44& t, const Spatial6& f) {
    const Mat34 r = PhysRot::Rows(t);
    const Vec4 force = Mat34::TransformTransposed(r, f.top);
    // The moment is shifted to the parent's origin while still in child axes, then rotated back.
    // This mirrors MotionToChild, so Dot of a motion and a force gives the same power in either
    // frame.
    const Vec4 moment = Mat34::TransformTransposed(r, V::Sub(f.bottom, V::Cross(V::Translation(t), f.top)));
    return Spatial6{force, moment};
}

// ---- 6 x 6 matrices ----

Spatial66 Spatial66::Zero() { return Spatial66{ZeroRows(), ZeroRows(), ZeroRows(), ZeroRows()}; }

Spatial66 Spatial66::Identity() {
    Spatial66 m = Zero();
    m.a = Mat34::Identity();
    m.d = Mat34::Identity();
    return m;
}

Spatial66 Spatial66::Isolated(float mass, const Vec4& inertia) {
    Spatial66 m = Zero();
    for (int i = 0; i < 3; ++i) {
        // Mass goes in the upper right block and inertia in the lower left, so Apply gives force =
        // mass * linear velocity and moment = inertia * angular velocity. That holds about the
        // centre of mass along the principal axes.
        m.b.m[i][i] = mass;
        m.c.m[i][i] = Component(inertia, i);
    }
    return m;
}

Spatial6 Spatial66::Apply(const Spatial66& m, const Spatial6& v) {
    return Spatial6{V::Add(Col(m.a, v.top), Col(m.b, v.bottom)), V::Add(Col(m.c, v.top), Col(m.d, v.bottom))};
}

Spatial66 Spatial66::Add(const Spatial66& p, const Spatial66& q) {
    return Spatial66{CombineRows(p.a, q.a, 1.0f), CombineRows(p.b, q.b, 1.0f), CombineRows(p.c, q.c, 1.0f),
                     CombineRows(p.d, q.d, 1.0f)};
}

Spatial66 Spatial66::Sub(const Spatial66& p, const Spatial66& q) {
    return Spatial66{CombineRows(p.a, q.a, -1.0f), CombineRows(p.b, q.b, -1.0f), CombineRows(p.c, q.c, -1.0f),
                     CombineRows(p.d, q.d, -1.0f)};
}

Spatial66 Spatial66::Scale(const Spatial66& p, float s) {
    return Spatial66{ScaleRows(p.a, s), ScaleRows(p.b, s), ScaleRows(p.c, s), ScaleRows(p.d, s)};
}

Spatial66 Spatial66::Outer(const Spatial6& u) {
    // The blocks are arranged so that applying the result to v gives u scaled by Dot(u, v), with
    // the same crosswise pairing.
    return Spatial66{OuterRows(u.top, u.bottom), OuterRows(u.top, u.top), OuterRows(u.bottom, u.bottom),
                     OuterRows(u.bottom, u.top)};
}

float Spatial66::At(const Spatial66& m, int row, int column) {
    // The blocks lie a, b over c, d: row 4, column 1 is element [1][1] of c.
    const Mat34& block = row < 3 ? (column < 3 ? m.a : m.b) : (column < 3 ? m.c : m.d);
    return block.m[row % 3][column % 3];
}

void Spatial66::SetAt(Spatial66* m, int row, int column, float value) {
    Mat34& block = row < 3 ? (column < 3 ? m->a : m->b) : (column < 3 ? m->c : m->d);
    block.m[row % 3][column % 3] = value;
}

Spatial66 Spatial66::Congruence(const Mat44& t, const Spatial66& m) {
    // Column k is the image of the k-th unit motion vector of the parent.
    Spatial66 out = Zero();
    for (int k = 0; k < 6; ++k) {
        const Spatial6 e = k < 3 ? Spatial6{Unit(k), V::V3(0, 0, 0)} : Spatial6{V::V3(0, 0, 0), Unit(k - 3)};
        // Right to left: the parent's unit motion is expressed in the child's frame, the matrix
        // turns it into a force there, and that force is carried back to the parent.
        const Spatial6 col = Spatial6::ForceToParent(t, Apply(m, Spatial6::MotionToChild(t, e)));
        for (int i = 0; i < 3; ++i) {
            SetAt(&out, i, k, Component(col.top, i));
            SetAt(&out, i + 3, k, Component(col.bottom, i));
        }
    }
    return out;
}

int Spatial66::Solve(Spatial6* out, const Spatial66& m, const Spatial6& b) {
    // The right-hand side rides along as a seventh column, so row swaps and eliminations reach it
    // too. Returns 0 when solved and 1 when singular, with *out left as it was.
    float a[6][7];
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) a[i][j] = At(m, i, j);
        a[i][6] = i < 3 ? Component(b.top, i) : Component(b.bottom, i - 3);
    }
    for (int i = 0; i < 6; ++i) {
        int pivot = i;
        for (int r = i + 1; r < 6; ++r)
            if (FabsF(a[r][i]) > FabsF(a[pivot][i])) pivot = r;
        // The limit is absolute, so it depends on the scale of the matrix. The negated comparison
        // also refuses a pivot that is not a number.
        if (!(FabsF(a[pivot][i]) >= 0.00001f)) return 1;
        if (pivot != i)
            for (int j = 0; j < 7; ++j) {
                const float t = a[i][j];
                a[i][j] = a[pivot][j];
                a[pivot][j] = t;
            }
        const float inv = 1.0f / a[i][i];
        for (int j = i; j < 7; ++j) a[i][j] *= inv;
        for (int r = i + 1; r < 6; ++r) {
            // Copied first, because the loop's opening step overwrites a[r][i] with zero.
            const float f = a[r][i];
            for (int j = i; j < 7; ++j) a[r][j] -= f * a[i][j];
        }
    }
    float x[6];
    // Each pivot row was scaled to a leading 1, so going back up from the last unknown needs no
    // division.
    for (int i = 5; i >= 0; --i) {
        float s = a[i][6];
        for (int j = i + 1; j < 6; ++j) s -= a[i][j] * x[j];
        x[i] = s;
    }
    *out = Spatial6{V::V3(x[0], x[1], x[2]), V::V3(x[3], x[4], x[5])};
    return 0;
}

// ---- Rotations ----

Mat34 PhysRot::Rows(const Mat44& m) {
    Mat34 r;
    for (int i = 0; i < 3; ++i) r.SetRow(i, V::Row(m, i));
    return r;
}

bool PhysRot::RowsAreProper(const Mat34& rows) {
    const Vec4 r0 = rows.Row(0), r1 = rows.Row(1), r2 = rows.Row(2);
    // Unit rows whose cross product matches the third row must also be perpendicular, so no
    // separate dot products are tested.
    return CrossMatches(r0, r1, r2) && NearUnit(r0) && NearUnit(r1) && NearUnit(r2);
}

bool PhysRot::ColumnsAreProper(const Mat34& rows) {
    const Vec4 r0 = rows.Row(0), r1 = rows.Row(1), r2 = rows.Row(2);
    if (!CrossMatches(r0, r1, r2)) return false;
    for (int c = 0; c < 3; ++c)
        if (!NearUnit(V::V3(rows.m[0][c], rows.m[1][c], rows.m[2][c]))) return false;
    return true;
}

Quat PhysRot::FromRows(const Mat34& rows) {
    const auto& m = rows.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    // Here s is twice w and at least 1, so the division is sound. A quarter turn with rows
    // (0,1,0), (-1,0,0), (0,0,1) has trace 1: s = 1.414, f = 0.354, giving z = 0.707 and w =
    // 0.707.
    if (trace >= 0.0f) {
        const float s = SqrtF(trace + 1.0f);
        const float f = 0.5f / s;
        return Quat((m[1][2] - m[2][1]) * f, (m[2][0] - m[0][2]) * f, (m[0][1] - m[1][0]) * f, s * 0.5f);
    }
    // With a negative trace w is too small to divide by, so the largest diagonal element picks the
    // largest of x, y and z instead. The half turn with diagonal 1, -1, -1 gives s = 2 and x = 1,
    // the rest 0.
    if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        const float s = SqrtF(1.0f + m[0][0] - m[1][1] - m[2][2]);
        const float f = 0.5f / s;
        return Quat(s * 0.5f, (m[0][1] + m[1][0]) * f, (m[0][2] + m[2][0]) * f, (m[1][2] - m[2][1]) * f);
    }
    if (m[1][1] >= m[2][2]) {
        const float s = SqrtF(1.0f + m[1][1] - m[0][0] - m[2][2]);
        const float f = 0.5f / s;
        return Quat((m[0][1] + m[1][0]) * f, s * 0.5f, (m[1][2] + m[2][1]) * f, (m[2][0] - m[0][2]) * f);
    }
    const float s = SqrtF(1.0f + m[2][2] - m[0][0] - m[1][1]);
    const float f = 0.5f / s;
    return Quat((m[0][2] + m[2][0]) * f, (m[1][2] + m[2][1]) * f, s * 0.5f, (m[0][1] - m[1][0]) * f);
}

// ---- Joint frames ----

void PhysJointFrame::Build(const Vec4* axis, Mat44* out, const Vec4* reference, const Vec4* anchor) {
    const Vec4 z = V::Normalise(*axis);
    // Removes the part of the reference along the axis, so it need not be perpendicular. Axis
    // (0,0,2) and reference (3,0,5) give z = (0,0,1) and x = (3,0,0), normalised below to (1,0,0).
    Vec4 x = V::Sub(*reference, V::Scale(z, V::Dot(*reference, z)));
    if (!(V::LengthSq(x) > 1e-12f)) {
        // A reference along the axis: any perpendicular will do, the same one every time.
        const Vec4 helper = FabsF(z.x) < 0.9f ? V::V3(1, 0, 0) : V::V3(0, 0, 1);
        x = V::Sub(helper, V::Scale(z, V::Dot(helper, z)));
    }
    x = V::Normalise(x);
    // In this order the rows form a right-handed set, x cross y being z; the reverse order would
    // mirror the frame.
    const Vec4 y = V::Cross(z, x);
    out->SetRow(0, x);
    out->SetRow(1, y);
    out->SetRow(2, z);
    out->SetRow(3, Vec4(anchor->x, anchor->y, anchor->z, 1.0f));
}
