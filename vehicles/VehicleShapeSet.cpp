#include "vehicles/VehicleShapeSet.h"

#include <cstddef>

namespace {
float Larger(float a, float b) { return a > b ? a : b; }
}  // namespace

VehicleShapeSet::VehicleShapeSet()
    : header{0, static_cast<int32_t>(offsetof(VehicleShapeSet, parts) - offsetof(VehicleShapeSet, header)), 0.0f, 0},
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
    Vec4 b = baseCount > 1 ? baseExtent : Vec4(parts[0].dim[0], parts[0].dim[1], parts[0].dim[2], 0.0f);
    for (int32_t i = baseCount; i < header.partCount; ++i) {
        const PhysPart& p = parts[i];
        const Mat44 m = PhysPart::Matrix(&p);
        for (int corner = 0; corner < 8; ++corner) {
            const Vec4 local((corner & 1) ? p.dim[0] : -p.dim[0], (corner & 2) ? p.dim[1] : -p.dim[1],
                             (corner & 4) ? p.dim[2] : -p.dim[2], 1.0f);
            const Vec4 w = Mat44::TransformPoint(m, local);
            b.x = Larger(b.x, FabsF(w.x));
            b.y = Larger(b.y, FabsF(w.y));
            b.z = Larger(b.z, FabsF(w.z));
        }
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
