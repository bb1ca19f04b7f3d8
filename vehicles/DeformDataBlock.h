#pragma once
// DeformDataBlock: the record of one vehicle's damage marks, lent by the vehicle manager: which
// anchor carries a mark in which slot, per part and kind (0 paint, 1 glass) the mark counts of
// eight slots and the ring each slot's quads live in.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

class AnchorData;
class VehicleManager;
class VertexRing;
class VehicleModelBinding;

struct DeformPartRecord {
    Vec4 referencePoint;      // the vehicle's origin in the part's rest frame, w = 1
    int32_t markCounts[2][8];  // per kind and slot, at most 16
    float deformA;            // weights the marks were laid with
    float deformB;
    int32_t ringCounts[2];
};

class DeformDataBlock {
public:
    static constexpr int32_t kParts = 20;
    static constexpr int32_t kKinds = 2;
    static constexpr int32_t kSlots = 8;
    static constexpr int32_t kMaxAnchors = 800;
    static constexpr uint8_t kNoSlot = 255;

    DeformDataBlock() { Reset(); }
    // Every part record cleared with its reference point at the origin (w = 1), no rings, every
    // anchor free, ringCount 0.
    void Reset();
    // Frees one slot: its ring back to the manager, its marks and anchors cleared.
    void ClearSlot(const VehicleModelBinding& model, VehicleManager* manager, int32_t part, int32_t kind, int32_t slot);
    // Frees the ring of the part record (and kind) whose reference point, taken by the matrix,
    // lies farthest from the point; false when the block holds no ring.
    bool GiveUpRing(const VehicleModelBinding& model, VehicleManager* manager, const Vec4& point, const Mat44& matrix);
    // Every ring back to the manager, every mark count 0.
    void ReleaseAll(VehicleManager* manager);
    // Reference point of each part from its rest matrix.
    void SetPartReferencePoints(const VehicleModelBinding& model);
    // Sum of every mark count.
    int32_t VertexCount() const;

    int32_t ringCount;
    uint8_t anchorSlot[kMaxAnchors];
    DeformPartRecord parts[kParts];
    VertexRing* rings[kParts][kKinds][kSlots];
};
