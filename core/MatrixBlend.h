#pragma once
// Frame blending shared by everything that draws between two ticks (cameras, vehicle models):
// rows blended linearly, then made orthonormal again; and the look-at frame the cameras and the
// world's one-frame models build. Normalisation is over all four components.
#include "core/Matrix.h"

// Makes rows 0-2 orthonormal keeping the direction of row a; row b is rebuilt last from the
// other two. a and b are different rows 0-2; row 3 is untouched.
void CompleteBasis(Mat44* m, int a, int b);
// Rows a, b and 3 blended linearly from `from` to `to`, then CompleteBasis (a, b): the third
// rotation row of the inputs is never read.
Mat44* BlendCameraMatrix(Mat44* out, const Mat44& from, const Mat44& to, float t, int a, int b);
// The camera matrix at eye looking at target (rows X = up x Z, Y = Z x X, Z = eye - target,
// each normalised; row 3 = eye as given). No guard for eye == target or up along the view.
Mat44* MakeLookAtMatrix(Mat44* out, const Vec4& eye, const Vec4& target, const Vec4& up);
