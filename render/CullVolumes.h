#pragma once
// CullVolumes: the culling context one view is drawn with. Record 0 is the view volume (the
// pyramid from the camera through a rectangle just in front of it); the later records are
// occluder volumes, each the region hidden behind one quad as seen from the camera. Area
// volumes are the portals the world code declares, each with its area mask. The
// OccluderManager fills the context before a view is drawn; scene submission tests the eight
// corners of each instance's box against it.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "render/CullingContext.h"

// One volume: a pyramid from the camera through a quad, cut off by the quad's plane.
struct CullVolume {
    // Column c holds side plane c: a point (x, y, z, 1) times the matrix gives the four values.
    Mat44 sidePlanes;
    // The quad the volume was built from, in loop order.
    Vec4 corners[4];
    // (nx, ny, nz, d) of the quad.
    Vec4 quadPlane;
    std::uint8_t enabled;
    // Area volumes only.
    std::uint32_t areaMask;
};

// Outcode bits: side plane c negative gives bit 1 << c; the quad plane negative gives 16.
std::uint32_t VolumeOutcode(const CullVolume& volume, const Vec4& point);
// Builds the volume of the quad p0-p3 (loop order) seen from the camera: the corner order is
// reversed when the camera lies on the positive side of the quad's plane.
void BuildCullVolume(CullVolume& volume, const Vec4 corners[4], const Vec4& camera);
// (1 - |cos a|) x (1 - |cos b|): a between the directions to p0 and p1 from the camera, b
// between those to p0 and p3. Small for quads that cover little of the view.
float QuadAngularSize(const Vec4 corners[4], const Vec4& camera);

class CullVolumes : public CullingContext {
public:
    static constexpr int kVolumeCapacity = 30;
    // AddOccluder refuses once this many records are taken (freed ones still count).
    static constexpr int kMaxVolumes = 20;
    static constexpr int kMaxAreaVolumes = 30;
    static constexpr float kViewRectDepth = -0.51f;
    static constexpr float kViewRectScale = 0.51f;
    static constexpr float kSizeThresholdFactor = 0.05f;

    // Starts a view: no volumes, no free records, all areas visible, then the view rectangle
    // (camera space, depth -0.51) through the camera matrix becomes record 0. The field of view
    // is horizontal, in radians; hy uses tan((fov / aspect) / 2).
    void Setup(const Mat44& camera, float fieldOfView, float aspect);
    // Marks record 0 as the view volume and sets the size threshold from it.
    void EnableViewVolume();
    // False when refused: 20 records taken, a quad outside the view or too small, or one
    // lying wholly inside an earlier occluder. Earlier occluders wholly behind the new one are
    // disabled and their records freed for reuse; ones partly behind are trimmed.
    bool AddOccluder(const Vec4& p0, const Vec4& p1, const Vec4& p2, const Vec4& p3);
    // False at 30 area volumes. The volume's quad plane is moved 1.0 back.
    bool AddAreaPortal(const Vec4 corners[4], std::uint32_t areaMask);
    void SetVisibleAreaMask(std::uint32_t mask) { m_visibleAreaMask = mask; }

    // Box tests over eight corners.
    // Passes unless every corner is outside one plane of the view volume; fails without one.
    bool FrustumTest(const Vec4 corners[8]) const override;
    // True when every corner lies inside one enabled occluder volume.
    bool OccluderHidden(const Vec4 corners[8]) const override;
    // True when no area that shares a bit with the instance's mask lets the box be seen.
    bool AreaHidden(const Vec4 corners[8], std::uint32_t areaMask) const override;
    // For the set boxes: a box not wholly outside the view volume is not hidden; else hidden
    // when its first corner lies inside an enabled occluder.
    bool BoxHidden(const Vec4 corners[8]) const;

    int VolumeCount() const { return m_volumeCount; }
    int FreeCount() const { return m_freeCount; }
    int AreaVolumeCount() const { return m_areaCount; }
    bool ViewVolumePresent() const { return m_viewVolumePresent != 0; }
    float SizeThreshold() const { return m_sizeThreshold; }
    std::uint32_t VisibleAreaMask() const { return m_visibleAreaMask; }
    const Vec4& CameraPosition() const { return m_camera; }
    const CullVolume& Volume(int index) const { return m_volumes[index]; }
    const CullVolume& AreaVolume(int index) const { return m_areaVolumes[index]; }
    // Enabled occluder records (record 0 excluded).
    int EnabledOccluders() const;

private:
    // Moves the two points along direction until they leave the volume (first and second
    // side planes and quad plane).
    static void MoveOut(const CullVolume& volume, Vec4& a, Vec4& b, const Vec4& direction);

    CullVolume m_volumes[kVolumeCapacity] = {};
    Vec4 m_camera{0.0f, 0.0f, 0.0f, 1.0f};
    std::int32_t m_volumeCount = 0;
    std::uint8_t m_viewVolumePresent = 0;
    float m_sizeThreshold = 0.0f;
    std::int32_t m_freeList[kVolumeCapacity] = {};
    std::int32_t m_freeCount = 0;
    std::int32_t m_areaCount = 0;
    std::uint32_t m_visibleAreaMask = 0xFFFFFFFFu;
    CullVolume m_areaVolumes[kMaxAreaVolumes] = {};
};
