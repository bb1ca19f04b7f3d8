/*
 * Keeps a vehicle's collision shape as a copied base plus parts appended to it, with a box and
 * radius that enclose them. CopyFrom starts a new set, Append adds placed parts, and
 * RecomputeBounds must follow the appends because Append leaves the bounds alone. A source too
 * large to copy is used in place instead.
 */
#include "vehicles/VehicleShapeSet.h"

#include <cstddef>

namespace {
float Larger(float a, float b) { return a > b ? a : b; }
}  // namespace

// The header stores the byte distance from itself to the parts array, not an address.
VehicleShapeSet::VehicleShapeSet()
    : header{0, {static_cast<int32_t>(offsetof(VehicleShapeSet, parts) - offsetof(VehicleShapeSet, header))}, 0.0f, 0},
      pad{},
      parts{},
      bounds(0, 0, 0, 0),
      baseExtent(0, 0, 0, 0),
      frame(Mat44::Identity()),
      baseCount(0),
      override(nullptr) {}

PhysShape* VehicleShapeSet::Effective() { return override ? const_cast<PhysShape*>(override) : &header; }

void VehicleShapeSet::CopyFrom(const PhysShape* source) {
    if (!source) {
        override = nullptr;
        header.partCount = 0;
        baseCount = 0;
        RecomputeBounds();
        return;
    }
    // The source is referenced, not copied, so it must outlive this use. While override is set,
    // Append and RecomputeBounds do nothing.
    if (source->partCount > kCapacity) {
        override = source;
        return;
    }
    override = nullptr;
    const int32_t count = source->partCount > 0 ? source->partCount : 0;
    header.boundRadius = source->boundRadius;
    header.flags = source->flags;
    for (int32_t i = 0; i < count; ++i) parts[i] = *PhysShape::GetPart(source, i);
    header.partCount = count;
    baseCount = count;
    if (count > 0) baseExtent.Set(parts[0].dim[0], parts[0].dim[1], parts[0].dim[2], 0.0f);
    RecomputeBounds();
}

void VehicleShapeSet::Append(const PhysPart& part, const Mat44& matrix) {
    // A part beyond the capacity is dropped without notice.
    if (override || header.partCount >= kCapacity) return;
    PhysPart& added = parts[header.partCount];
    added = part;
    Mat44 own = PhysPart::Matrix(&part);
    Mat44 placed;
    placed.Multiply(own, matrix);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) added.matrix[r][c] = placed.m[r][c];
    ++header.partCount;
}

void VehicleShapeSet::RecomputeBounds() {
    if (override) return;
    frame = Mat44::Identity();
    if (header.partCount == 0) {
        bounds.Set(0, 0, 0, 0);
        header.boundRadius = 0.0f;
        return;
    }
    // Part 0 of a compound is overwritten with the result below, so each run starts from the saved
    // baseExtent; otherwise the box could never shrink again.
    Vec4 b = baseCount > 1 ? baseExtent : Vec4(parts[0].dim[0], parts[0].dim[1], parts[0].dim[2], 0.0f);
    for (int32_t i = baseCount; i < header.partCount; ++i) {
        // The farthest of the eight corners along each axis: |centre| plus the box's reach,
        // the sum of |row i| x extent i.
        const PhysPart& p = parts[i];
        // An unrotated part centred at x = -2 with extent 1 reaches 2 + 1 = 3, so the box,
        // symmetric about the origin, grows to at least 3 in x.
        float reach[3];
        for (int c = 0; c < 3; ++c) {
            reach[c] = FabsF(p.matrix[3][c]) + FabsF(p.matrix[0][c]) * p.dim[0] + FabsF(p.matrix[1][c]) * p.dim[1] +
                       FabsF(p.matrix[2][c]) * p.dim[2];
        }
        b.x = Larger(b.x, reach[0]);
        b.y = Larger(b.y, reach[1]);
        b.z = Larger(b.z, reach[2]);
    }
    bounds = b;
    header.boundRadius = bounds.LengthXyz();
    // In a copied compound part 0 bounds the others for the physics: it follows the bounds.
    if (baseCount > 1) {
        parts[0].dim[0] = b.x;
        parts[0].dim[1] = b.y;
        parts[0].dim[2] = b.z;
    }
}
