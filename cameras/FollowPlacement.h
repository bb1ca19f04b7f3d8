#pragma once
// Building blocks of the follow cameras (chase, on-foot orbit, rotating):
// - SmoothedDirection eases a direction towards a target by a fixed fraction per tick;
// - CameraTargetFrame places the wanted camera behind a reference point along a direction
//   whose pitch it keeps within 10 degrees of the horizontal;
// - CameraCollisionSolver keeps the camera out of walls (a physics sweep from the look-at point
//   to the wanted eye, every 4th tick, every tick for 120 ticks after a hit; thin posts and
//   slim boxes below a threshold do not count), above the ground under its eye and 0.7 above
//   the water, and holds the previous and current camera matrices from which the view is
//   interpolated. The sweep finds the ground only at its far end and puts the hit on the
//   straight line between its two ends' heights: past a step in the ground (a quay wall, the
//   sea's bed deep below the land) that leaves the eye under the land, looking at the world
//   from below; the ground lift takes it out. An eye above the ground stays, however low: the
//   on-foot camera looking up sits 0.2 over flat ground.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

struct PhysBody;
struct PhysRayHit;

struct SmoothedDirection {
    Vec4 current;
    Vec4 target;
    float rate;  // fraction of the remaining difference closed per tick

    void Init(const Vec4& direction, float r);
    void Step();
};

struct CameraFrameParameters {
    float distance;           // eye to look-at point
    float eyeHeight;          // eye above the reference point
    float pivotHeight;        // look-at point above the reference point
    float obstacleThreshold;  // obstacles no wider than this do not push the camera
};

struct CameraTargetFrame {
    Mat44 matrix;  // the wanted camera
    Mat44 copy;    // matrix before it was last recomputed
    float distance;
    float eyeHeight;
    float pivotHeight;
    float obstacleThreshold;

    void Init(const Vec4& reference, const Vec4& direction, const CameraFrameParameters& parameters);
    // The eye `distance` behind the point pivotHeight above the reference, against the
    // direction (pitch limited to +-10 degrees) and rising by (eyeHeight - pivotHeight) / distance.
    void PlaceBehind(const Vec4& reference, const Vec4& direction);
};

// Sweeps from `from` to `to` (mask 79 when wide, else 2; option words 1 and 0.25). On a hit:
// out = the hit point, *hit = the hit record, true. Otherwise out = to, false.
bool SweepProbe(Vec4* out, const Vec4& from, const Vec4& to, PhysBody* ignored, PhysRayHit* hit, bool wide);

class CameraCollisionSolver {
public:
    static constexpr int32_t kProbeInterval = 4;
    static constexpr int32_t kHoldTicks = 120;
    // Starts at m (lifted out of the water) and resolves it twice, so a new camera starts
    // clear of walls.
    void Reset(const Mat44& m, float distance);
    // Moves the camera towards the wanted matrix for one tick; true when it was pulled in front
    // of an obstacle. outDistance: look-at point to the eye before the water lift; outNormal:
    // the obstacle's normal when pulled in. Either may be null.
    bool Resolve(const Mat44& wanted, float distance, PhysBody* ignored, float threshold, float* outDistance,
                 Vec4* outNormal, bool wide);
    // The current camera at row 3 of m looking at lookAt, taken out of the ground and lifted out of
    // the water; the previous matrix stays.
    void Place(const Mat44& m, const Vec4& lookAt);
    Mat44* GetMatrix(Mat44* out) const;
    // The view: previous to current by the game clock's fraction.
    Mat44* Blend(Mat44* out) const;

    Mat44 previousMatrix = Mat44::Identity();
    Mat44 currentMatrix = Mat44::Identity();
    int32_t probeCountdown = 0;
    int32_t holdTicks = 0;

private:
    void LiftOutOfWater();
    // An eye under the ground rises to the near plane's distance above it, turned to look at
    // lookAt again.
    void KeepAboveGround(const Vec4& lookAt);
};
