#pragma once
// Room-to-room visibility through portals: a rectangle on the view plane (in tangents x/z and
// y/z) through which the camera can see, with the plane of the last portal passed. The interior
// walk starts with the whole view and narrows the window through each portal it crosses.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

class RenderView;

struct ViewWindow {
    static constexpr int kMaxClipPoints = 9;

    float xMin = 0.0f, xMax = 0.0f;
    float yMin = 0.0f, yMax = 0.0f;
    uint8_t empty = 1;
    float nearDepth = 0.0f;  // smallest depth of the portal that made the window; 0 for the view
    Vec4 clipPlane;          // that portal's plane; (0, 0, 1, 0) for the whole view
    Mat44 view;              // rigid inverse of the camera, shared by the frame's windows

    // The whole view: x within +-tan(fov / 2), y within +-tan(fov / 2) / aspect (the field of
    // view is horizontal).
    static void InitFromView(float fieldOfView, float aspect, const Mat44& camera, ViewWindow* out);
    static void InitFromView(const RenderView& renderView, ViewWindow* out);
    // Narrows the parent through a convex quadrilateral given in world space (w = 1). Only the
    // empty flag is meaningful in an empty result.
    static void ClipThroughPortal(const ViewWindow& parent, const Vec4 portal[4], ViewWindow* out);
    // Sutherland-Hodgman against one plane, keeping plane . point >= 0 over four components.
    // out holds room for count + 1 points.
    static void ClipPolygonToPlane(const Vec4& plane, const Vec4* points, int count, Vec4* out, int* outCount);
};
