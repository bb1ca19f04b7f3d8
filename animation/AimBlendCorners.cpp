/*
 * Turns a target direction into the two corner clips to show and how far to play each. Measure
 * must run first: it stores the neutral direction, the corner directions and angles, a frame per
 * corner and the projection ratios. Phases only reads these, picks one vertical and one horizontal
 * corner by the side the target lies on, and asks Phase for each amount.
 */
#include "animation/AimBlendCorners.h"

#include "core/ScalarMath.h"

namespace {
// Below this a corner counts as not turning the bone.
constexpr float kNoAngle = 1e-6f;

Vec4 Unit(const Vec4& v) {
    Vec4 out;
    out.NormaliseXyz(v);
    return out;
}

Vec4 Cross(const Vec4& a, const Vec4& b) {
    Vec4 out;
    out.Cross(a, b);
    return out;
}

Vec4 Origin(const Mat44& m) { return Vec4(m.m[3][0], m.m[3][1], m.m[3][2], 1.0f); }
}  // namespace

// The axes stay as they are. With unrotated axes and origin (1, 2, 3) the moved origin is (1, 2,
// 0), so the old origin lies at (0, 0, 3) in the new frame.
Mat44 AimReferenceInverse(const Mat44& m) {
    Mat44 moved = m;
    const float oz = m.m[3][2];
    for (int c = 0; c < 3; ++c) moved.m[3][c] = m.m[3][c] - oz * m.m[2][c];
    Mat44 inverse;
    inverse.RigidInverse(moved);
    return inverse;
}

void AimCorners::Measure(const Mat44 moved[kSettingCount]) {
    const Mat44 reference = AimReferenceInverse(moved[kNeutral]);
    ahead = Unit(Mat44::TransformPoint(reference, Origin(moved[kNeutral])));
    for (int x = 0; x < kAimCornerCount; ++x) {
        direction[x] = Unit(Mat44::TransformPoint(reference, Origin(moved[kUpSetting + x])));
        angle[x] = LibAcos(ClampF(Vec4::DotXyz(direction[x], ahead), -1.0f, 1.0f));
        const Vec4 n = Unit(Cross(ahead, direction[x]));
        const Vec4 m = Unit(Cross(ahead, n));
        frame[x].SetRow(0, Vec4(ahead.x, ahead.y, ahead.z, 0.0f));
        frame[x].SetRow(1, n);
        frame[x].SetRow(2, m);
    }
    // The pairs the quadrants use: each vertical corner with each horizontal one, both ways.
    for (int x = 0; x < kAimCornerCount; ++x)
        for (int y = 0; y < kAimCornerCount; ++y) {
            if ((x < kAimLeft) == (y < kAimLeft)) {
                ratio[x][y] = 0.0f;
                continue;
            }
            const float across = Vec4::DotXyz(frame[x].Row(1), direction[y]);
            // A corner lying in the plane of ahead and X's m has no n part to scale.
            ratio[x][y] = across != 0.0f ? Vec4::DotXyz(frame[x].Row(2), direction[y]) / across : 0.0f;
        }
}

float AimCorners::Phase(const Vec4& o, float r, int corner, float cornerAngle) const {
    if (!(cornerAngle > kNoAngle)) return 0.0f;
    const Vec4 n = frame[corner].Row(1);
    const Vec4 m = frame[corner].Row(2);
    const float a = o.x, across = o.y;
    // Taking n and m in the proportion 1 : r, as in the other corner, puts w in the plane of ahead
    // and that corner; the target's own m part (o.z) is dropped.
    Vec4 w((a * ahead.x + across * n.x) + (r * across) * m.x, (a * ahead.y + across * n.y) + (r * across) * m.y,
           (a * ahead.z + across * n.z) + (r * across) * m.z, 0.0f);
    w = Unit(w);
    // A w 30 degrees off ahead gives 0.5 for a 60 degree corner.
    const float phase = LibAcos(ClampF(Vec4::DotXyz(w, ahead), -1.0f, 1.0f)) / cornerAngle;
    return ClampF(phase, 0.0f, 1.0f);
}

AimPhases AimCorners::Phases(const Vec4& v) const {
    Vec4 o[kAimCornerCount];
    for (int x = 0; x < kAimCornerCount; ++x) o[x] = InFrame(x, v);
    const bool a = o[kAimUp].y < 0.0f, b = o[kAimDown].y > 0.0f;
    const bool c = o[kAimLeft].y > 0.0f, d = o[kAimRight].y < 0.0f;
    bool upper = false, lefthand = false;
    // a and b test for the left side, c and d for the upper one. With c and d true and a false the
    // result is up and right; if neither pair agrees it stays down and right.
    if (c == d) {
        upper = c;
        lefthand = c ? a : b;
    } else if (a == b) {
        lefthand = a;
        upper = a ? c : d;
    }
    const int vertical = upper ? kAimUp : kAimDown;
    const int horizontal = lefthand ? kAimLeft : kAimRight;
    AimPhases out;
    out.vertical = upper ? 0 : 1;
    out.horizontal = lefthand ? 0 : 1;
    // The vertical amount uses the horizontal corner's frame, so that the turn towards that corner
    // is projected out, and the other way round below.
    out.verticalAmount = Phase(o[horizontal], ratio[horizontal][vertical], horizontal, angle[vertical]);
    out.horizontalAmount = Phase(o[vertical], ratio[vertical][horizontal], vertical, angle[horizontal]);
    return out;
}
