#pragma once
// The geometry an aim blend measures once per animation set: where the bone points in the
// neutral pose (ahead) and with each corner clip fully applied (up, down, left, right), the
// angle of each corner, a frame per corner and the ratios that project a target onto the plane
// of ahead and two corners. From that, Phases turns a target (in the bone's reference frame)
// into which vertical and which horizontal corner to show, and how far. Plain data, no
// allocation; Phases runs inside every evaluation of a stack.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

enum AimCorner : int { kAimUp = 0, kAimDown = 1, kAimLeft = 2, kAimRight = 3, kAimCornerCount = 4 };

// Index 0 is up (or left), 1 down (or right); amounts 0 .. 1.
struct AimPhases {
    int vertical = 0;
    float verticalAmount = 0.0f;
    int horizontal = 0;
    float horizontalAmount = 0.0f;
};

// The rigid inverse of m after its origin o has moved to o - o.z x (m's z row): the frame in
// which a target is compared with the measured directions.
Mat44 AimReferenceInverse(const Mat44& m);

struct AimCorners {
    // The five measured bone matrices, in this order.
    enum Setting : int { kNeutral = 0, kUpSetting, kDownSetting, kLeftSetting, kRightSetting, kSettingCount };

    Vec4 ahead{0.0f, 0.0f, 1.0f, 0.0f};
    Vec4 direction[kAimCornerCount] = {};
    float angle[kAimCornerCount] = {};     // radians between ahead and the corner
    Mat34 frame[kAimCornerCount] = {};     // rows ahead, n = ahead x corner, m = ahead x n (unit)
    float ratio[kAimCornerCount][kAimCornerCount] = {};  // r(X, Y) = (m_X . Y) / (n_X . Y)

    // From the bone matrices of the five settings (framed, each already moved one unit along
    // its own z axis).
    void Measure(const Mat44 moved[kSettingCount]);

    // The corner phases for v, a target in the reference frame (w ignored).
    AimPhases Phases(const Vec4& v) const;

    // v seen from corner X's frame: (ahead . v, n . v, m . v).
    Vec4 InFrame(int corner, const Vec4& v) const { return Mat34::TransformTransposed(frame[corner], v); }
    // o projected along X's m onto the plane of ahead and the other corner (by ratio r), as a
    // fraction of cornerAngle: acos(normalize(w) . ahead) / cornerAngle, within 0 .. 1. A corner
    // that does not turn the bone (angle 0) gives 0, and the cosine is kept within -1 .. 1.
    float Phase(const Vec4& o, float r, int corner, float cornerAngle) const;
};
