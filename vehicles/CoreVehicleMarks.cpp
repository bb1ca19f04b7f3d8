// Damage marks: quads laid on a part's anchors, kept in the lent deformation rings and laid
// again when the part's deformation has moved on.
#include <cmath>

#include "vehicles/CoreVehicle.h"
#include "vehicles/DeformDataBlock.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VehicleMarkEffects.h"
#include "vehicles/VertexRing.h"

namespace {

// Lays a small quad over a model anchor, bent to the part's current deformation, and pushes it
// into a vertex ring lent by the manager. AddMark finds a slot, borrows its ring if there is none
// yet, and builds the quad. RelayMarks empties a part's rings once its deformation has drifted and
// sends the same anchors through AddMark again. Both rely on anchorSlot, which records the slot
// each marked anchor sits in, and on the per-slot mark counts.
constexpr float kPaintHalfSize = 0.0375f;
constexpr float kGlassHalfSize = 0.1125f;
constexpr float kLift = 0.005f;
constexpr float kRelayThreshold = 0.125f;

Vec4 Cross(const Vec4& a, const Vec4& b) {
    return Vec4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}

float LengthSq(const Vec4& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

Vec4 Blend(const Vec4& a, const Vec4& b, float w) {
    return Vec4(a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w, 1.0f);
}

int32_t KindOf(const AnchorRecord& anchor) { return anchor.glass != 0 ? 1 : 0; }

}  // namespace

void CoreVehicle::AddMark(int32_t k, int32_t a, VehicleImpactEffect* effect) {
    if (!deformData || a < 0 || a >= DeformDataBlock::kParts || k < 0 || k >= DeformDataBlock::kMaxAnchors) return;
    const AnchorRecord* anchor = model.anchors.Record(static_cast<uint32_t>(k));
    // An anchor carries at most one mark, so RelayMarks must free its slot before calling here
    // again.
    if (!anchor || deformData->anchorSlot[k] != DeformDataBlock::kNoSlot) return;
    const int32_t kind = KindOf(*anchor);
    DeformPartRecord& record = deformData->parts[a];
    int32_t slot = -1;
    // Takes the first slot of this kind with fewer than 16 marks, so low slots fill before a
    // further ring is borrowed.
    for (int32_t s = 0; s < DeformDataBlock::kSlots && slot < 0; ++s)
        if (record.markCounts[kind][s] < 16) slot = s;
    if (slot < 0) {
        // Every slot full: the marked anchor farthest from this one gives its slot up.
        const int32_t group = a < model.partCount ? model.partAnchorGroup[a] : -1;
        if (group < 0) return;
        const uint32_t first = model.anchors.GroupFirst(static_cast<uint32_t>(group));
        const uint32_t n = model.anchors.GroupSize(static_cast<uint32_t>(group));
        const Vec4 from = DecodePositionA(*anchor);
        // Starts below zero so that a marked anchor at distance 0 can still be chosen.
        float farthest = -1.0f;
        for (uint32_t j = first; j < first + n && j < static_cast<uint32_t>(DeformDataBlock::kMaxAnchors); ++j) {
            const AnchorRecord* other = model.anchors.Record(j);
            if (!other || KindOf(*other) != kind || deformData->anchorSlot[j] == DeformDataBlock::kNoSlot) continue;
            Vec4 d;
            d.SubXyz(DecodePositionA(*other), from);
            const float distance = LengthSq(d);
            if (distance > farthest) {
                farthest = distance;
                slot = deformData->anchorSlot[j];
            }
        }
        if (slot < 0) return;
        deformData->ClearSlot(model, manager, a, kind, slot);
    }
    // A reference into the block, so a ring taken below is stored there at once.
    VertexRing*& ring = deformData->rings[a][kind][slot];
    if (!ring) {
        if (!manager) return;
        Mat44 matrix;
        AdjustedMatrix(&matrix);
        ring = manager->TakeDeformRing(kind, this, Mat44::TransformPoint(matrix, record.referencePoint));
        // Nothing has been recorded for the anchor yet, so it stays free and can be marked on a
        // later hit.
        if (!ring) return;
        ++deformData->ringCount;
        ++record.ringCounts[kind];
    }
    VehiclePart* part = a < model.partCount ? GetPart(a) : nullptr;
    if (kind == 1 && part) CrackGlassByHit(a);
    deformData->anchorSlot[k] = static_cast<uint8_t>(slot);
    ++record.markCounts[kind][slot];

    // The anchor's blend weighs the part's two deformation values: with t = 0.25, deformA = 0.2
    // and deformB = 0.6, w is 0.15 + 0.15 = 0.3. That w then moves the point and normal from their
    // A form towards B. Without a part w is 0 and the A form is used.
    const float t = static_cast<float>(anchor->blend) / 65535.0f;
    const float w = part ? t * part->deformB + (1.0f - t) * part->deformA : 0.0f;
    Vec4 p = Blend(DecodePositionA(*anchor), DecodePositionB(*anchor), w);
    Vec4 normal = Blend(DecodeNormalA(*anchor), DecodeNormalB(*anchor), w);
    // Blend returns w = 1, which is right for a point but not for a direction.
    normal.w = 0.0f;
    if (LengthSq(normal) < 1e-10f) return;
    normal = normal.ScaleXyz(1.0f / std::sqrt(LengthSq(normal)));
    p.AddXyzInPlace(normal.ScaleXyz(kLift));
    p.w = 1.0f;
    // The cross product vanishes when the normal runs along Y, so Z is tried instead. As normal
    // and e1 are unit length and perpendicular, e2 needs no normalising.
    Vec4 e1 = Cross(normal, Vec4(0, 1, 0, 0));
    if (LengthSq(e1) < 1e-10f) e1 = Cross(normal, Vec4(0, 0, 1, 0));
    if (LengthSq(e1) < 1e-10f) return;
    e1 = e1.ScaleXyz(1.0f / std::sqrt(LengthSq(e1)));
    Vec4 e2 = Cross(normal, e1);
    // Half an edge: glass marks come out 0.225 wide and paint marks 0.075.
    const float h = kind == 1 ? kGlassHalfSize : kPaintHalfSize;
    e1 = e1.ScaleXyz(h);
    e2 = e2.ScaleXyz(h);
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    RingVertex vertices[4] = {};
    for (int32_t c = 0; c < 4; ++c) {
        RingVertex& v = vertices[c];
        v.position[0] = p.x + signs[c][0] * e1.x + signs[c][1] * e2.x;
        v.position[1] = p.y + signs[c][0] * e1.y + signs[c][1] * e2.y;
        v.position[2] = p.z + signs[c][0] * e1.z + signs[c][1] * e2.z;
        v.normal[0] = normal.x, v.normal[1] = normal.y, v.normal[2] = normal.z;
        for (float& channel : v.colour) channel = 1.0f;
    }
    ring->Push(vertices);

    // Marks laid again by RelayMarks pass no effect and end here, so only new hits show one.
    if (!effect || (kind == 1 && part && part->glassState >= 2)) return;
    Mat44 node, vehicleMatrix, world;
    const int32_t nodeIndex = a < model.partCount ? model.partNode[a] : -1;
    if (nodeIndex >= 0)
        GetNodeMatrix(nodeIndex, &node);
    else
        node = Mat44::Identity();
    AdjustedMatrix(&vehicleMatrix);
    world.Multiply(node, vehicleMatrix);
    const Vec4 worldPoint = Mat44::TransformPoint(world, p);
    const Vec4 worldNormal = Mat44::TransformNormal(world, normal);
    effect->SetSurfacePreset(3);
    effect->Start(worldPoint, worldNormal);
    if (kind == 0 && dustPuffs) dustPuffs->StartWhenIdle(worldPoint, worldNormal, 1.0f);
}

void CoreVehicle::RelayMarks(int32_t a) {
    VehiclePart* part = a < model.partCount ? GetPart(a) : nullptr;
    if (!deformData || !part || a >= DeformDataBlock::kParts) return;
    DeformPartRecord& record = deformData->parts[a];
    // Compares with the values stored at the last re-lay, not the last call, so slow bending adds
    // up: from a stored 0.2, a value of 0.3 changes nothing but 0.35 starts a re-lay.
    if (std::fabs(part->deformA - record.deformA) <= kRelayThreshold &&
        std::fabs(part->deformB - record.deformB) <= kRelayThreshold)
        return;
    part->crackCount = 0;
    for (int32_t kind = 0; kind < DeformDataBlock::kKinds; ++kind) {
        // AddMark counts each mark again as it is re-laid, so the counts must start from zero.
        for (int32_t s = 0; s < DeformDataBlock::kSlots; ++s) record.markCounts[kind][s] = 0;
        record.ringCounts[kind] = 0;
    }
    record.deformA = part->deformA;
    record.deformB = part->deformB;
    for (int32_t kind = 0; kind < DeformDataBlock::kKinds; ++kind)
        for (int32_t s = 0; s < DeformDataBlock::kSlots; ++s)
            if (VertexRing* ring = deformData->rings[a][kind][s]) {
                ring->ResetFill();
                // AddMark raises this count only for a ring it newly borrows, so the kept rings
                // are counted here.
                ++record.ringCounts[kind];  // the ring stays with the part
            }
    const int32_t group = model.partAnchorGroup[a];
    if (group < 0) return;
    const uint32_t first = model.anchors.GroupFirst(static_cast<uint32_t>(group));
    const uint32_t n = model.anchors.GroupSize(static_cast<uint32_t>(group));
    // Freed all at once first, so that a mark re-laid into a later slot is not laid twice.
    uint32_t relaid[DeformDataBlock::kMaxAnchors];
    int32_t relaidCount = 0;
    for (int32_t kind = 0; kind < DeformDataBlock::kKinds; ++kind)
        for (int32_t s = 0; s < DeformDataBlock::kSlots; ++s) {
            if (!deformData->rings[a][kind][s]) continue;
            for (uint32_t j = first; j < first + n && j < static_cast<uint32_t>(DeformDataBlock::kMaxAnchors); ++j) {
                const AnchorRecord* anchor = model.anchors.Record(j);
                if (!anchor || KindOf(*anchor) != kind || deformData->anchorSlot[j] != s) continue;
                deformData->anchorSlot[j] = DeformDataBlock::kNoSlot;
                // Cannot overrun the array: j stays below kMaxAnchors, and an anchor whose slot
                // was just freed no longer matches in a later pass.
                relaid[relaidCount++] = j;
            }
        }
    // Slots fill from the lowest again, so a mark may end up in a different slot than before.
    for (int32_t i = 0; i < relaidCount; ++i) AddMark(static_cast<int32_t>(relaid[i]), a, nullptr);
}
