/*
 * Checks a collision blob once in Resolve, then hands out its entries and parts in place and
 * derives boxes, axes and normals from them. GetEntry and GetPart follow stored offsets without a
 * range check, so they rely on Resolve having returned 1 for that blob. Placement multiplies the
 * part matrix by the owner's, with axes in rows 0 to 2 and the translation in row 3. Nothing here
 * keeps state between calls.
 */
#include "physics/PhysShape.h"

#include <cmath>
#include <cstring>

#include "physics/PhysVec.h"
#include "platform/Debug.h"

using V = PhysVec;

namespace {

// The finite test is needed for +infinity, which would pass the comparison alone.
bool FiniteNotNegative(float v) { return std::isfinite(v) && v >= 0.0f; }

// Dimensions must be finite and not negative: a zero extent is a flat plate. Every kind but the
// sphere and cylinder has all three read by the bounds; an unknown kind meets nothing, but it
// still bounds.
bool PartValid(const PhysPart& part) {
    const int read = part.kind == kPhysPartSphere ? 1 : part.kind == kPhysPartCylinder ? 2 : 3;
    for (int i = 0; i < read; ++i)
        if (!FiniteNotNegative(part.dim[i])) return false;
    return true;
}

}  // namespace

int PdlBlob::Resolve(void* data, uint32_t size, PdlBlob** out) {
    *out = nullptr;
    // The size must be tested before the tag is read, and the alignment because the floats and
    // 32-bit words are used in place.
    if (data == nullptr || size < sizeof(PdlBlob) || reinterpret_cast<uintptr_t>(data) % 4 != 0) {
        platform::DebugPrintf("collision blob: too small or misaligned (%u bytes)\n", size);
        return 0;
    }
    PdlBlob* blob = static_cast<PdlBlob*>(data);
    if (std::memcmp(blob->tag, kTag, sizeof(kTag)) != 0) {
        platform::DebugOutput("collision blob: wrong version tag\n");
        return 0;
    }
    const BlockView view(data, size);
    const PhysShape* entries = blob->entryOffset.ResolveAlways(view, blob, blob->count);
    if (entries == nullptr || blob->secondOffset.ResolveAlways(view, blob, 0) == nullptr) {
        platform::DebugPrintf("collision blob: entry array of %u entries outside the blob\n", blob->count);
        return 0;
    }
    for (uint32_t i = 0; i < blob->count; ++i) {
        const PhysShape& entry = entries[i];
        // Must precede the cast to uint64_t below, where -1 would turn into a huge count.
        if (entry.partCount < 0) {
            platform::DebugPrintf("collision blob: entry %u has a negative part count\n", i);
            return 0;
        }
        // The part offset of an empty entry goes unchecked, so GetPart must not be used on one;
        // the bounds and axis functions return before they would.
        if (entry.partCount == 0) continue;
        // Part offsets count from the entry itself, so the base has to be the entry inside the
        // blob, not a copy of it.
        const PhysPart* parts = entry.partOffset.ResolveAlways(view, &entry, static_cast<uint64_t>(entry.partCount));
        if (parts == nullptr) {
            platform::DebugPrintf("collision blob: parts of entry %u outside the blob\n", i);
            return 0;
        }
        for (int32_t p = 0; p < entry.partCount; ++p) {
            if (!PartValid(parts[p])) {
                platform::DebugPrintf("collision blob: entry %u part %d has a bad dimension\n", i, p);
                return 0;
            }
        }
    }
    *out = blob;
    return 1;
}

PhysShape* PdlBlob::GetEntry(const PdlBlob* blob, int32_t i) {
    if (i < 0 || static_cast<uint32_t>(i) >= blob->count) return nullptr;
    return const_cast<PhysShape*>(blob->entryOffset.Trusted(blob)) + i;
}

// The shape's own address is the base of the offset: a PhysShape copied elsewhere no longer
// reaches its parts unless its offset is set anew.
PhysPart* PhysShape::GetPart(const PhysShape* shape, int32_t i) {
    return const_cast<PhysPart*>(shape->partOffset.Trusted(shape)) + i;
}

void PhysShape::CopyPartMatrix(const PhysPart* part, Mat44* destination) {
    std::memcpy(destination->m, part->matrix, sizeof(part->matrix));
}

Mat44 PhysPart::Matrix(const PhysPart* part) {
    Mat44 m;
    PhysShape::CopyPartMatrix(part, &m);
    return m;
}

Mat44 PhysPart::WorldMatrix(const PhysPart* part, const Mat44& owner) {
    Mat44 world;
    world.Multiply(Matrix(part), owner);
    return world;
}

void PhysPart::AddBounds(const PhysPart* part, const Mat44& owner, Vec4* boxMin, Vec4* boxMax) {
    const Mat44 m = WorldMatrix(part, owner);
    float ex, ey, ez;
    // A sphere's box ignores the rotation, and any scale in the matrix too.
    if (part->kind == kPhysPartSphere) {
        ex = ey = ez = part->dim[0];
    } else {
        // Each world half-extent sums the absolute shares of the three rotated axes. A box of (2,
        // 1, 1) turned 90 degrees about z has rows (0, 1, 0), (-1, 0, 0), (0, 0, 1) and gives (1,
        // 2, 1). A cylinder counts as the box (radius, half-height, radius), so its bounds may be
        // larger than the tight ones.
        const float a = part->dim[0];
        const float b = part->dim[1];
        const float c = part->kind == kPhysPartCylinder ? part->dim[0] : part->dim[2];
        ex = FabsF(m.m[0][0]) * a + FabsF(m.m[1][0]) * b + FabsF(m.m[2][0]) * c;
        ey = FabsF(m.m[0][1]) * a + FabsF(m.m[1][1]) * b + FabsF(m.m[2][1]) * c;
        ez = FabsF(m.m[0][2]) * a + FabsF(m.m[1][2]) * b + FabsF(m.m[2][2]) * c;
    }
    const float tx = m.m[3][0], ty = m.m[3][1], tz = m.m[3][2];
    boxMin->x = MinF(boxMin->x, tx - ex);
    boxMin->y = MinF(boxMin->y, ty - ey);
    boxMin->z = MinF(boxMin->z, tz - ez);
    boxMax->x = MaxF(boxMax->x, tx + ex);
    boxMax->y = MaxF(boxMax->y, ty + ey);
    boxMax->z = MaxF(boxMax->z, tz + ez);
}

void PhysShape::ComputeBounds(const PhysShape* shape, const Mat44& owner, Vec4* boxMin, Vec4* boxMax) {
    if (shape == nullptr) {
        const Vec4 t = V::Translation(owner);
        *boxMin = t;
        *boxMax = t;
        return;
    }
    if (shape->partCount <= 0) return;
    // Starting from an inverted box lets the first part set both corners. The result replaces the
    // caller's box rather than growing it.
    Vec4 lo = kPhysEmptyBoxMin;
    Vec4 hi = kPhysEmptyBoxMax;
    for (int32_t i = FirstRealPart(shape); i < shape->partCount; ++i)
        PhysPart::AddBounds(GetPart(shape, i), owner, &lo, &hi);
    *boxMin = lo;
    *boxMax = hi;
}

// For a shape with a single part this gives the same box as ComputeBounds.
void PhysShape::ComputeEnvelope(const PhysShape* shape, const Mat44& owner, Vec4* boxMin, Vec4* boxMax) {
    if (shape == nullptr || shape->partCount <= 0) return;
    Vec4 lo = kPhysEmptyBoxMin;
    Vec4 hi = kPhysEmptyBoxMax;
    PhysPart::AddBounds(GetPart(shape, 0), owner, &lo, &hi);
    *boxMin = lo;
    *boxMax = hi;
}

// The axis is in the shape's frame, not the world's, and out is left untouched when 0 is returned.
int PhysShape::GetMainAxis(const PhysShape* shape, Vec4* out) {
    if (shape == nullptr || shape->partCount <= 0) return 0;
    const PhysPart* part = GetPart(shape, 0);
    const Mat44 m = PhysPart::Matrix(part);
    if (part->kind == kPhysPartBox) {
        const float hx = part->dim[0], hy = part->dim[1], hz = part->dim[2];
        // Picks the longest half-extent; ties go to the later axis. (3, 1, 1) gives row 0, (2, 2,
        // 1) row 1 and a cube row 2, so a box always yields an axis.
        const int row = (hx > hy && hx > hz) ? 0 : (hy > hz ? 1 : 2);
        *out = V::Row(m, row);
        return 1;
    }
    if (part->kind == kPhysPartCylinder && part->dim[1] > part->dim[0]) {
        // Row 0, as the radial impulse has always spun such bodies about it.
        *out = V::Row(m, 0);
        return 1;
    }
    return 0;
}

// Both p and the result are in the part's frame; the owner's rotation is not applied here.
void PhysPart::InsideNormal(const PhysPart* part, const Vec4* p, Vec4* out) {
    switch (part->kind) {
        case kPhysPartBox: {
            float d[3];
            const float c[3] = {p->x, p->y, p->z};
            for (int i = 0; i < 3; ++i) {
                d[i] = part->dim[i] - FabsF(c[i]);
                // A coordinate outside its extent would give a negative distance and win as the
                // nearest face, so it counts as a full half-extent instead.
                if (d[i] < 0.0f) d[i] = part->dim[i];
            }
            // The nearest face wins. With half-extents (2, 1, 3) and p = (1.5, 0.2, -1) the
            // distances are 0.5, 0.8 and 2, giving (1, 0, 0).
            int axis = d[0] < d[1] ? 0 : 1;
            if (!(d[axis] < d[2])) axis = 2;
            float n[3] = {0.0f, 0.0f, 0.0f};
            n[axis] = c[axis] > 0.0f ? 1.0f : -1.0f;
            *out = V::V3(n[0], n[1], n[2]);
            return;
        }
        case kPhysPartCylinder: {
            // Compares the distance to the wall with that to the nearer cap; a tie goes to the
            // cap. With radius 1, half-height 2 and p = (0.2, 1.9, 0) these are 0.8 and 0.1,
            // giving (0, 1, 0).
            float radial = part->dim[0] - SqrtF(p->x * p->x + p->z * p->z);
            if (radial < 0.0f) radial = part->dim[0];
            float axial = part->dim[1] - FabsF(p->y);
            if (axial < 0.0f) axial = part->dim[1];
            if (radial < axial)
                *out = V::Normalise(*p);
            else
                *out = V::V3(0.0f, p->y > 0.0f ? 1.0f : -1.0f, 0.0f);
            return;
        }
        // Spheres, and parts of an unknown kind, take the direction from the part's centre to p.
        default:
            *out = V::Normalise(*p);
            return;
    }
}
