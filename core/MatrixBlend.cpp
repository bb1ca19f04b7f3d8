#include "core/MatrixBlend.h"

#include <initializer_list>

namespace {

// Row r rebuilt from the next two rows in cyclic order (X = Y x Z, Y = Z x X, Z = X x Y).
Vec4 CyclicCross(const Mat44& m, int r) {
    static constexpr int kNext[3] = {1, 2, 0};
    static constexpr int kAfterNext[3] = {2, 0, 1};
    Vec4 v;
    v.Cross(m.Row(kNext[r]), m.Row(kAfterNext[r]));
    return v;
}

}  // namespace

void CompleteBasis(Mat44* m, int a, int b) {
    const int c = 3 - a - b;
    Vec4 v;
    v.Normalise(m->Row(a));
    m->SetRow(a, v);
    v.Normalise(CyclicCross(*m, c));
    m->SetRow(c, v);
    m->SetRow(b, CyclicCross(*m, b));
}

Mat44* BlendCameraMatrix(Mat44* out, const Mat44& from, const Mat44& to, float t, int a, int b) {
    Mat44 result = Mat44::Identity();
    for (int r : {a, b, 3}) result.SetRow(r, from.Row(r).Lerp(t, to.Row(r)));
    CompleteBasis(&result, a, b);
    *out = result;
    return out;
}

Mat44* MakeLookAtMatrix(Mat44* out, const Vec4& eye, const Vec4& target, const Vec4& up) {
    Vec4 z, x, y;
    z.Sub(eye, target);
    z.Normalise(z);
    x.Cross(up, z);
    x.Normalise(x);
    y.Cross(z, x);
    y.Normalise(y);
    out->SetRow(0, x);
    out->SetRow(1, y);
    out->SetRow(2, z);
    out->SetRow(3, eye);
    return out;
}
