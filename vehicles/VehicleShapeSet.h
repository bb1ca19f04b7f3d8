#pragma once
// A vehicle's own collision-shape set: a copy of its body's shape (at most 16 parts) to which
// the shapes of open attachments are appended and whose largest box is crushed by damage.
// The header is a PhysShape, so the set is handed to the physics body as it stands. A body
// shape of more than 16 parts is never copied: the set then points at it through `override`.
#include <cstdint>

#include "core/Matrix.h"
#include "physics/PhysShape.h"

struct VehicleShapeSet {
    static constexpr int32_t kCapacity = 16;

    PhysShape header;  // partCount, offset to parts, radius
    uint32_t pad[4];
    PhysPart parts[kCapacity];
    Vec4 bounds;     // largest |x|, |y|, |z| of the parts from baseCount on
    Vec4 baseExtent; // part 0's extents as copied
    Mat44 frame;     // reference frame of the bounds
    int32_t baseCount;
    const PhysShape* override;

    VehicleShapeSet();
    // The shape the physics body uses: the override when set, else this set.
    PhysShape* Effective();
    int32_t Count() const { return header.partCount; }
    // Copies the source (17 or more parts: override only).
    void CopyFrom(const PhysShape* source);
    // Appends one part transformed by the matrix; nothing with an override or when full.
    void Append(const PhysPart& part, const Mat44& matrix);
    // Back to the copied parts.
    void ResetToBase() {
        if (!override) header.partCount = baseCount;
    }
    // Bounds and radius from the parts after baseCount, starting from part 0's extents.
    void RecomputeBounds();
};
