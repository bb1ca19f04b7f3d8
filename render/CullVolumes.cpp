/*
 * Decides what a view can skip drawing by testing points against pyramids that start at the camera
 * and pass through a quad. Setup comes first, since it stores the camera that later volumes are
 * built from and makes the view rectangle record 0; EnableViewVolume then turns on the tests that
 * use that record. Occluders are added next, each compared with the earlier ones both before and
 * after it is stored, while portals go into a separate array. The box tests only read this state,
 * and rest on outcodes in which 0 means inside and a set bit names a plane the point is outside.
 */
#include "render/CullVolumes.h"

#include <cmath>
#include <initializer_list>

namespace {

// Transform multiplies a row vector by the matrix, so a plane kept in a column has its value
// computed by one matrix product with the other three.
Vec4 Column(const Mat44& m, int c) { return Vec4(m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]); }

void SetColumn(Mat44& m, int c, const Vec4& plane) {
    m.m[0][c] = plane.x;
    m.m[1][c] = plane.y;
    m.m[2][c] = plane.z;
    m.m[3][c] = plane.w;
}

// Value of a plane at a point (its w ignored: points are positions).
float PlaneValue(const Vec4& plane, const Vec4& p) { return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w; }

// The plane through a, b and c: normal (b - a) x (c - a), normalised unless it is tiny.
Vec4 PlaneThrough(const Vec4& a, const Vec4& b, const Vec4& c) {
    Vec4 e1, e2, n;
    e1.SubXyz(b, a);
    e2.SubXyz(c, a);
    n.Cross(e1, e2);
    const float lengthSquared = n.LengthSquaredXyz();
    // A tiny normal is left at its own length, which avoids dividing by zero when the points
    // coincide or lie on a line. The sign of a plane value still holds then, but it is no longer a
    // distance.
    if (lengthSquared > 0.01f) n = n.ScaleXyz(1.0f / std::sqrt(lengthSquared));
    n.w = -Vec4::DotXyz(n, a);
    return n;
}

float CosBetween(const Vec4& u, const Vec4& v) {
    const float lengths = std::sqrt(u.LengthSquaredXyz() * v.LengthSquaredXyz());
    // A corner at the camera has no direction. Answering 1 makes QuadAngularSize come out as 0.
    if (!(lengths > 0.0f)) return 1.0f;
    return Vec4::DotXyz(u, v) / lengths;
}

// Corners 0 and 3 form one edge of the quad, 1 and 2 the opposite one. A result of 0 means that
// both ends of that edge are inside the volume.
void OutcodePairs(const CullVolume& volume, const Vec4 corners[4], std::uint32_t* a, std::uint32_t* b) {
    *a = VolumeOutcode(volume, corners[0]) | VolumeOutcode(volume, corners[3]);
    *b = VolumeOutcode(volume, corners[1]) | VolumeOutcode(volume, corners[2]);
}

}  // namespace

std::uint32_t VolumeOutcode(const CullVolume& volume, const Vec4& point) {
    // The w is forced to 1 so that each plane's offset counts in full. A value of exactly 0 sets
    // no bit, so a point on a plane is inside; side values (-1, 2, -3, 4) with a quad value of
    // -0.5 give 1 + 4 + 16 = 21.
    const Vec4 p(point.x, point.y, point.z, 1.0f);
    const Vec4 sides = Mat44::Transform(volume.sidePlanes, p);
    std::uint32_t code = 0;
    if (sides.x < 0.0f) code |= 1;
    if (sides.y < 0.0f) code |= 2;
    if (sides.z < 0.0f) code |= 4;
    if (sides.w < 0.0f) code |= 8;
    if (PlaneValue(volume.quadPlane, p) < 0.0f) code |= 16;
    return code;
}

void BuildCullVolume(CullVolume& volume, const Vec4 corners[4], const Vec4& camera) {
    Vec4 p[4] = {corners[0], corners[1], corners[2], corners[3]};
    Vec4 plane = PlaneThrough(p[0], p[1], p[2]);
    // The camera must end up on the negative side of the quad's plane, so that points behind the
    // quad test positive and leave bit 16 clear.
    if (PlaneValue(plane, camera) > 0.0f) {
        const Vec4 reversed[4] = {p[3], p[2], p[1], p[0]};
        for (int i = 0; i < 4; ++i) p[i] = reversed[i];
        plane = PlaneThrough(p[0], p[1], p[2]);
    }
    // The average of the corners lies between the side planes, so it shows which way each must
    // face: a plane that puts it on the negative side is negated.
    Vec4 centre(0.0f, 0.0f, 0.0f, 1.0f);
    for (const Vec4& corner : p) centre.AddXyzInPlace(corner.ScaleXyz(0.25f));
    for (int i = 0; i < 4; ++i) {
        // Side i goes through the camera and the edge from corner i to the next; the & 3 joins
        // corner 3 back to corner 0.
        Vec4 side = PlaneThrough(camera, p[i], p[(i + 1) & 3]);
        if (PlaneValue(side, centre) < 0.0f) side = side.Negate();
        SetColumn(volume.sidePlanes, i, side);
    }
    for (int i = 0; i < 4; ++i) volume.corners[i] = p[i];
    volume.quadPlane = plane;
    volume.enabled = 1;
}

float QuadAngularSize(const Vec4 corners[4], const Vec4& camera) {
    Vec4 d0, d1, d3;
    d0.SubXyz(corners[0], camera);
    d1.SubXyz(corners[1], camera);
    d3.SubXyz(corners[3], camera);
    return (1.0f - std::fabs(CosBetween(d0, d1))) * (1.0f - std::fabs(CosBetween(d0, d3)));
}

void CullVolumes::Setup(const Mat44& camera, float fieldOfView, float aspect) {
    const float hx = kViewRectScale * std::tan(fieldOfView * 0.5f);
    // The angle is divided by the aspect before the tangent is taken: 1.2 radians at aspect 1.5
    // gives hy = 0.51 * tan(0.4), about 0.216, against about 0.349 for hx.
    const float hy = kViewRectScale * std::tan(fieldOfView / aspect * 0.5f);
    // Zero counts are enough to drop the last view's records, since the loops stop at them. They
    // and the camera must be set before AddOccluder runs, so that the rectangle lands in record 0.
    m_volumeCount = 0;
    m_freeCount = 0;
    m_viewVolumePresent = 0;
    m_camera = camera.TranslationRow();
    m_camera.w = 1.0f;
    m_areaCount = 0;
    m_visibleAreaMask = 0xFFFFFFFFu;
    const Vec4 rect[4] = {Vec4(-hx, hy, kViewRectDepth, 1.0f), Vec4(hx, hy, kViewRectDepth, 1.0f),
                          Vec4(hx, -hy, kViewRectDepth, 1.0f), Vec4(-hx, -hy, kViewRectDepth, 1.0f)};
    Vec4 world[4];
    for (int i = 0; i < 4; ++i) world[i] = Mat44::Transform(camera, rect[i]);
    AddOccluder(world[0], world[1], world[2], world[3]);
}

// Setup clears the flag, so this is needed again for each view. Until then AddOccluder skips its
// outside and size checks and FrustumTest fails.
void CullVolumes::EnableViewVolume() {
    if (m_volumeCount <= 0) return;
    m_viewVolumePresent = 1;
    m_sizeThreshold = kSizeThresholdFactor * QuadAngularSize(m_volumes[0].corners, m_camera);
}

void CullVolumes::MoveOut(const CullVolume& volume, Vec4& a, Vec4& b, const Vec4& direction) {
    const Vec4 planes[3] = {Column(volume.sidePlanes, 0), Column(volume.sidePlanes, 1), volume.quadPlane};
    for (Vec4* point : {&a, &b}) {
        float best = 0.0f;
        bool found = false;
        for (const Vec4& plane : planes) {
            const float rate = Vec4::DotXyz(plane, direction);
            if (rate == 0.0f) continue;
            // The step at which the point reaches the plane: a value of 2 falling at a rate of -4
            // gives 0.5. The smallest positive step wins; with none, the point stays where it is.
            const float t = -PlaneValue(plane, *point) / rate;
            if (t > 0.0f && (!found || t < best)) {
                best = t;
                found = true;
            }
        }
        point->AddXyzInPlace(direction.ScaleXyz(best));
        point->w = 1.0f;
    }
}

bool CullVolumes::AddOccluder(const Vec4& p0, const Vec4& p1, const Vec4& p2, const Vec4& p3) {
    if (m_volumeCount >= kMaxVolumes) return false;
    Vec4 quad[4] = {p0, p1, p2, p3};
    if (m_viewVolumePresent) {
        std::uint32_t outside = 0xFFFFFFFFu;
        // A bit survives only if all four corners are outside the same plane. Codes 5, 1, 3 and 1
        // leave 1, so the quad is refused; 1 and 2 leave 0, and it goes on.
        for (const Vec4& corner : quad) outside &= VolumeOutcode(m_volumes[0], corner);
        if (outside != 0) return false;
        if (QuadAngularSize(quad, m_camera) < m_sizeThreshold) return false;
    }
    for (int i = 1; i < m_volumeCount; ++i) {
        const CullVolume& v = m_volumes[i];
        if (!v.enabled) continue;
        std::uint32_t a, b;
        OutcodePairs(v, quad, &a, &b);
        if (a == 0 && b == 0) return false;
        Vec4 direction;
        if (a == 0) {
            direction.SubXyz(quad[0], quad[1]);
            MoveOut(v, quad[0], quad[3], direction);
        } else if (b == 0) {
            direction.SubXyz(quad[1], quad[0]);
            MoveOut(v, quad[1], quad[2], direction);
        }
    }
    if (PlaneValue(PlaneThrough(quad[0], quad[1], quad[2]), m_camera) > 0.0f) {
        const Vec4 reversed[4] = {quad[3], quad[2], quad[1], quad[0]};
        for (int i = 0; i < 4; ++i) quad[i] = reversed[i];
    }
    int index;
    // Record 0 can't come from this list, because the freeing loop below starts at 1.
    if (m_freeCount > 0) {
        index = m_freeList[--m_freeCount];
    } else {
        index = m_volumeCount++;
    }
    CullVolume& added = m_volumes[index];
    BuildCullVolume(added, quad, m_camera);
    added.areaMask = 0;
    for (int i = 1; i < m_volumeCount; ++i) {
        CullVolume& o = m_volumes[i];
        if (i == index || !o.enabled) continue;
        std::uint32_t a, b;
        OutcodePairs(added, o.corners, &a, &b);
        if (a == 0 && b == 0) {
            o.enabled = 0;
            // Disabled records are skipped above, so an index can't enter the list twice before it
            // is used again.
            m_freeList[m_freeCount++] = i;
            continue;
        }
        Vec4 moved[4] = {o.corners[0], o.corners[1], o.corners[2], o.corners[3]};
        Vec4 direction;
        if (a == 0) {
            direction.SubXyz(moved[0], moved[1]);
            MoveOut(added, moved[0], moved[3], direction);
        } else if (b == 0) {
            direction.SubXyz(moved[1], moved[0]);
            MoveOut(added, moved[1], moved[2], direction);
        } else {
            continue;
        }
        BuildCullVolume(o, moved, m_camera);
    }
    return true;
}

bool CullVolumes::AddAreaPortal(const Vec4 corners[4], std::uint32_t areaMask) {
    if (m_areaCount >= kMaxAreaVolumes) return false;
    CullVolume& volume = m_areaVolumes[m_areaCount++];
    BuildCullVolume(volume, corners, m_camera);
    // Adds 1 to the plane's value everywhere. With a unit normal, a point 0.4 in front of the
    // portal now measures 0.6 and passes instead of failing.
    volume.quadPlane.w += 1.0f;
    volume.areaMask = areaMask;
    return true;
}

bool CullVolumes::FrustumTest(const Vec4 corners[8]) const {
    if (!m_viewVolumePresent) return false;
    std::uint32_t shared = 0xFFFFFFFFu;
    // A box is rejected only when one plane has all its corners outside, so one lying past a
    // corner of the view may still pass.
    for (int i = 0; i < 8; ++i) shared &= VolumeOutcode(m_volumes[0], corners[i]);
    return shared == 0;
}

// One volume has to hold the whole box; two that cover it between them don't count. Volumes are
// convex, so corners inside mean the entire box is inside.
bool CullVolumes::OccluderHidden(const Vec4 corners[8]) const {
    for (int v = 1; v < m_volumeCount; ++v) {
        if (!m_volumes[v].enabled) continue;
        int inside = 0;
        while (inside < 8 && VolumeOutcode(m_volumes[v], corners[inside]) == 0) ++inside;
        if (inside == 8) return true;
    }
    return false;
}

bool CullVolumes::AreaHidden(const Vec4 corners[8], std::uint32_t areaMask) const {
    // After Setup every area bit is visible, so a box with a nonzero mask stops here until
    // SetVisibleAreaMask narrows it.
    if ((areaMask & m_visibleAreaMask) != 0) return false;
    std::uint32_t accumulator = 0xFFFFFFFFu;
    for (int v = 0; v < m_areaCount; ++v) {
        const CullVolume& area = m_areaVolumes[v];
        if ((area.areaMask & areaMask) == 0) continue;
        for (int i = 0; i < 8; ++i) accumulator &= VolumeOutcode(area, corners[i]);
        if (accumulator == 0) return false;
    }
    return true;
}

bool CullVolumes::BoxHidden(const Vec4 corners[8]) const {
    if (m_viewVolumePresent) {
        std::uint32_t shared = 0xFFFFFFFFu;
        for (int i = 0; i < 8; ++i) shared &= VolumeOutcode(m_volumes[0], corners[i]);
        if (shared == 0) return false;
    }
    for (int v = 1; v < m_volumeCount; ++v) {
        if (m_volumes[v].enabled && VolumeOutcode(m_volumes[v], corners[0]) == 0) return true;
    }
    return false;
}

int CullVolumes::EnabledOccluders() const {
    int count = 0;
    // The comparison adds 1 or 0, so freed records are passed over.
    for (int v = 1; v < m_volumeCount; ++v) count += m_volumes[v].enabled != 0;
    return count;
}
