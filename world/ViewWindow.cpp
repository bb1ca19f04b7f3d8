/*
 * Works out how much of the view remains visible through a chain of portals. InitFromView makes
 * the first window from the camera, and ClipThroughPortal cuts a portal's outline with a parent
 * window and bounds what is left. Each non-empty result carries the view matrix and its portal's
 * plane, so it can be the parent for the next portal.
 */
#include "world/ViewWindow.h"

#include <cmath>
#include <limits>

#include "render/RenderView.h"

void ViewWindow::InitFromView(float fieldOfView, float aspect, const Mat44& camera, ViewWindow* out) {
    const float t = std::tan(fieldOfView * 0.5f);
    // A field of view of 90 degrees (pi / 2) and an aspect of 2 give t = 1 and ty = 0.5; a zero
    // aspect gives a square window.
    const float ty = aspect != 0.0f ? t / aspect : t;
    out->xMin = -t;
    out->xMax = t;
    out->yMin = -ty;
    out->yMax = ty;
    out->empty = 0;
    out->nearDepth = 0.0f;
    out->clipPlane = Vec4(0.0f, 0.0f, 1.0f, 0.0f);
    out->view.RigidInverse(camera);
}

void ViewWindow::InitFromView(const RenderView& renderView, ViewWindow* out) {
    InitFromView(renderView.GetFieldOfView(), renderView.GetAspectRatio(), renderView.GetCameraMatrix(), out);
}

void ViewWindow::ClipPolygonToPlane(const Vec4& plane, const Vec4* points, int count, Vec4* out, int* outCount) {
    *outCount = 0;
    if (count <= 0) return;
    // Starting from the last point includes the closing edge. The output must not overlap the
    // input, which is still being read.
    const Vec4* previous = &points[count - 1];
    float dPrevious = Vec4::Dot(plane, *previous);
    for (int i = 0; i < count; ++i) {
        const Vec4& current = points[i];
        const float dCurrent = Vec4::Dot(plane, current);
        const bool previousIn = dPrevious >= 0.0f;
        const bool currentIn = dCurrent >= 0.0f;
        if (previousIn != currentIn) {
            // One distance is negative and the other is not, so the divisor cannot be zero.
            // Distances 1 and -1 give the midpoint.
            const float inverse = 1.0f / (dPrevious - dCurrent);
            out[(*outCount)++] = Vec4((dPrevious * current.x - dCurrent * previous->x) * inverse,
                                      (dPrevious * current.y - dCurrent * previous->y) * inverse,
                                      (dPrevious * current.z - dCurrent * previous->z) * inverse,
                                      (dPrevious * current.w - dCurrent * previous->w) * inverse);
        }
        if (currentIn) out[(*outCount)++] = current;
        previous = &current;
        dPrevious = dCurrent;
    }
}

void ViewWindow::ClipThroughPortal(const ViewWindow& parent, const Vec4 portal[4], ViewWindow* out) {
    out->empty = 1;
    Vec4 p[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = Mat44::Transform(parent.view, Vec4(portal[i].x, portal[i].y, portal[i].z, 1.0f));
        // Flipped so that depth is positive in front of the camera; the planes and divisions below
        // rely on this.
        p[i].z = -p[i].z;
    }
    // Seen from behind.
    Vec4 n;
    n.Cross(p[1], p[2]);
    // The sign depends on the order of the corners as seen from the eye, so portals must be wound
    // consistently.
    if (Vec4::DotXyz(n, p[0]) < 0.0f) return;

    float zMin = p[0].z, zMax = p[0].z;
    for (int i = 1; i < 4; ++i) {
        zMin = std::fmin(zMin, p[i].z);
        zMax = std::fmax(zMax, p[i].z);
    }
    if (zMax < parent.nearDepth) return;

    Vec4 plane;
    plane.Cross(Vec4(p[2].x - p[1].x, p[2].y - p[1].y, p[2].z - p[1].z, 0.0f),
                Vec4(p[0].x - p[1].x, p[0].y - p[1].y, p[0].z - p[1].z, 0.0f));
    const float length = plane.LengthXyz();
    if (length > 0.0f) plane = plane.ScaleXyz(1.0f / length);
    // After the facing test the normal points away from the eye, so the kept side is beyond the
    // portal. A portal squarely facing the eye at depth 2 gives (0, 0, 1, -2), which keeps z >= 2.
    plane.w = -Vec4::DotXyz(plane, p[0]);

    // The sides are tested without dividing: x / z <= xMax becomes xMax * z - x >= 0. With xMax =
    // 1, the point x = 3, z = 2 gives -1 and is cut.
    const Vec4 planes[5] = {Vec4(-1.0f, 0.0f, parent.xMax, 0.0f), Vec4(1.0f, 0.0f, -parent.xMin, 0.0f),
                            Vec4(0.0f, -1.0f, parent.yMax, 0.0f), Vec4(0.0f, 1.0f, -parent.yMin, 0.0f),
                            parent.clipPlane};
    // A quadrilateral cut by five planes keeps at most nine points.
    Vec4 work[2][kMaxClipPoints + 1];
    int count = 4;
    for (int i = 0; i < 4; ++i) work[0][i] = p[i];
    int from = 0;
    for (const Vec4& clip : planes) {
        int made = 0;
        ClipPolygonToPlane(clip, work[from], count, work[1 - from], &made);
        from = 1 - from;
        count = made < kMaxClipPoints ? made : kMaxClipPoints;
    }

    constexpr float kHuge = std::numeric_limits<float>::max();
    float lowX = kHuge, highX = -kHuge, lowY = kHuge, highY = -kHuge;
    for (int i = 0; i < count; ++i) {
        const Vec4& q = work[from][i];
        if (!(q.z > 0.0f)) continue;  // on the eye plane: no direction to project
        const float x = q.x / q.z, y = q.y / q.z;
        lowX = std::fmin(lowX, x);
        highX = std::fmax(highX, x);
        lowY = std::fmin(lowY, y);
        highY = std::fmax(highY, y);
    }
    // If no point survived, the bounds are still reversed extremes, so minimum exceeds maximum and
    // the window is marked empty.
    out->xMin = std::fmax(lowX, parent.xMin);
    out->xMax = std::fmin(highX, parent.xMax);
    out->yMin = std::fmax(lowY, parent.yMin);
    out->yMax = std::fmin(highY, parent.yMax);
    out->empty = (out->xMin >= out->xMax || out->yMin >= out->yMax) ? 1 : 0;
    out->nearDepth = zMin;
    out->clipPlane = plane;
    out->view = parent.view;
}
