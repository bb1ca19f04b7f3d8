#pragma once
// Spatial algebra of the articulation chains. A spatial vector is two 3-vectors: a motion
// vector is (angular, linear), a force vector (force, moment), both about a link's centre of
// mass in the link's own axes, so the isolated inertia (m v, I w) has zero diagonal blocks and
// the scalar product pairs the first half of one vector with the second half of the other.
// Transforms come from a joint transform T, the rigid 4 x 4 that takes the parent's frame to
// the child's (row vectors): rotation block R and translation row t.
#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vec4.h"

struct Spatial6 {
    Vec4 top;     // angular (motion) or force (force vectors), w = 0
    Vec4 bottom;  // linear (motion) or moment (force vectors), w = 0

    static Spatial6 Zero();
    static Spatial6 Make(const Vec4& top, const Vec4& bottom);
    static Spatial6 Add(const Spatial6& a, const Spatial6& b);
    static Spatial6 Sub(const Spatial6& a, const Spatial6& b);
    static Spatial6 Scale(const Spatial6& a, float s);
    // first(a) . second(b) + second(a) . first(b).
    static float Dot(const Spatial6& a, const Spatial6& b);
    // Both halves' squared lengths below 1e-10.
    static bool IsNearZero(const Spatial6& a);
    // A parent's motion vector in the child's frame: w' = w R, v' = v R + t x w'.
    static Spatial6 MotionToChild(const Mat44& jointTransform, const Spatial6& m);
    // A child's force vector in the parent's frame (the transposed product):
    // f' = f R^T, n' = (n - t x f) R^T.
    static Spatial6 ForceToParent(const Mat44& jointTransform, const Spatial6& f);
};

// A 6 x 6 matrix as four 3 x 3 blocks acting on column vectors:
// M (x, y) = (a x + b y, c x + d y); a block times a vector dots the vector with its rows.
struct Spatial66 {
    Mat34 a, b, c, d;

    static Spatial66 Zero();
    static Spatial66 Identity();
    // The isolated inertia of a body: a = d = 0, b = mass x identity, c = diag(inertia).
    static Spatial66 Isolated(float mass, const Vec4& inertia);
    static Spatial6 Apply(const Spatial66& m, const Spatial6& v);
    static Spatial66 Add(const Spatial66& p, const Spatial66& q);
    static Spatial66 Sub(const Spatial66& p, const Spatial66& q);
    static Spatial66 Scale(const Spatial66& p, float s);
    // The outer product U U' in the pairing above: (U U') v = U (U . v).
    static Spatial66 Outer(const Spatial6& u);
    // X' M X for the joint transform: a child's articulated inertia seen from the parent.
    static Spatial66 Congruence(const Mat44& jointTransform, const Spatial66& m);
    // Entry (row, column) of the full 6 x 6.
    static float At(const Spatial66& m, int row, int column);
    static void SetAt(Spatial66* m, int row, int column, float value);
    // Solves M out = b by Gaussian elimination with partial pivoting on copies (ties keep the
    // first row). A pivot below 0.00001 in magnitude answers 1 at once with out untouched;
    // success answers 0.
    static int Solve(Spatial6* out, const Spatial66& m, const Spatial6& b);
};

// 3 x 3 helpers in the row-vector convention of the matrices.
struct PhysRot {
    // The quaternion of orthonormal rotation rows by the trace method (the largest diagonal
    // element when the trace is negative); not normalised.
    static Quat FromRows(const Mat34& rows);
    // True when row 0 x row 1 lies within squared distance 0.0001 of row 2 and each row's
    // squared length within 0.00001 of 1.
    static bool RowsAreProper(const Mat34& rows);
    // The same test over the columns' lengths.
    static bool ColumnsAreProper(const Mat34& rows);
    // The rotation rows of a 4 x 4.
    static Mat34 Rows(const Mat44& m);
};

struct PhysJointFrame {
    // Row 2 = the axis normalised, row 0 = the reference minus its part along the axis,
    // normalised, row 1 = row 2 x row 0, translation = the anchor (w = 1). A zero axis falls
    // back to +y and a reference along the axis to a fixed perpendicular.
    static void Build(const Vec4* axis, Mat44* out, const Vec4* reference, const Vec4* anchor);
};
