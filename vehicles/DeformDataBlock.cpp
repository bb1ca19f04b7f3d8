/*
 * Keeps the books on a vehicle's damage marks and on the rings borrowed from the manager to hold
 * them. Freeing a slot has to keep ring pointers, ring counts, mark counts and anchor slots in
 * step. When a ring must be given up, the reference points decide which part loses one, so they
 * should be set from the model beforehand.
 */
#include "vehicles/DeformDataBlock.h"

#include "vehicles/VehicleAnchors.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VehicleModelBinding.h"
#include "vehicles/VertexRing.h"

void DeformDataBlock::Reset() {
    // Ring pointers are dropped here without going back to the manager, so a block that still
    // holds rings needs ReleaseAll first.
    ringCount = 0;
    for (uint8_t& s : anchorSlot) s = kNoSlot;
    for (DeformPartRecord& p : parts) {
        p = DeformPartRecord{};
        p.referencePoint.Set(0.0f, 0.0f, 0.0f, 1.0f);
    }
    for (auto& part : rings)
        for (auto& kind : part)
            for (VertexRing*& r : kind) r = nullptr;
}

void DeformDataBlock::ClearSlot(const VehicleModelBinding& model, VehicleManager* manager, int32_t part, int32_t kind,
                                int32_t slot) {
    if (part < 0 || part >= kParts || kind < 0 || kind >= kKinds || slot < 0 || slot >= kSlots) return;
    DeformPartRecord& record = parts[part];
    if (rings[part][kind][slot]) {
        if (manager) manager->ReturnDeformRing(kind, &rings[part][kind][slot]);
        rings[part][kind][slot] = nullptr;
        --ringCount;
        --record.ringCounts[kind];
    }
    record.markCounts[kind][slot] = 0;
    const int32_t group = part < model.partCount ? model.partAnchorGroup[part] : -1;
    if (group < 0) return;
    const uint32_t first = model.anchors.GroupFirst(static_cast<uint32_t>(group));
    const uint32_t count = model.anchors.GroupSize(static_cast<uint32_t>(group));
    for (uint32_t k = first; k < first + count && k < static_cast<uint32_t>(kMaxAnchors); ++k) {
        const AnchorRecord* anchor = model.anchors.Record(k);
        // Slot numbers repeat across the two kinds, so the kind is compared too: clearing paint
        // slot 3 leaves a glass anchor in slot 3 alone. The loop bound keeps k inside anchorSlot.
        if (anchor && (anchor->glass != 0 ? 1 : 0) == kind && anchorSlot[k] == slot) anchorSlot[k] = kNoSlot;
    }
}

bool DeformDataBlock::GiveUpRing(const VehicleModelBinding& model, VehicleManager* manager, const Vec4& point,
                                 const Mat44& matrix) {
    int32_t bestPart = -1, bestKind = -1;
    float bestDistance = -1.0f;
    for (int32_t p = 0; p < kParts; ++p) {
        for (int32_t k = 0; k < kKinds; ++k) {
            if (parts[p].ringCounts[k] == 0) continue;
            const Vec4 placed = Mat44::Transform(matrix, parts[p].referencePoint);
            Vec4 d;
            d.Sub(placed, point);
            const float distance = Vec4::Dot(d, d);
            // Distances are squared, and starting at -1 lets a distance of 0 win. On a tie the
            // earlier candidate stays; both kinds of a part share one reference point, so paint
            // goes before glass.
            if (distance > bestDistance) {
                bestDistance = distance;
                bestPart = p;
                bestKind = k;
            }
        }
    }
    if (bestPart < 0) return false;
    const int32_t wanted = parts[bestPart].ringCounts[bestKind];
    int32_t seen = 0;
    int32_t slot = 0;
    for (; slot < kSlots; ++slot) {
        // Stops at the last ring the count promises: with rings in slots 0, 2 and 5 and a count of
        // 3, slot 5 is taken.
        if (rings[bestPart][bestKind][slot] && ++seen == wanted) break;
    }
    if (slot >= kSlots) {
        // The count and the ring pointers disagree: take the last slot holding a ring.
        for (slot = kSlots - 1; slot >= 0 && !rings[bestPart][bestKind][slot]; --slot) {}
        if (slot < 0) {
            // Zeroing the count makes later calls pass over this record.
            parts[bestPart].ringCounts[bestKind] = 0;
            return false;
        }
    }
    ClearSlot(model, manager, bestPart, bestKind, slot);
    return true;
}

// Ring counts and anchor slots keep their values here; Reset clears them.
void DeformDataBlock::ReleaseAll(VehicleManager* manager) {
    for (int32_t p = 0; p < kParts; ++p)
        for (int32_t k = 0; k < kKinds; ++k)
            for (int32_t s = 0; s < kSlots; ++s) {
                parts[p].markCounts[k][s] = 0;
                if (rings[p][k][s]) {
                    if (manager) manager->ReturnDeformRing(k, &rings[p][k][s]);
                    rings[p][k][s] = nullptr;
                }
            }
}

void DeformDataBlock::SetPartReferencePoints(const VehicleModelBinding& model) {
    for (int32_t p = 0; p < model.partCount && p < kParts; ++p) {
        const Mat44* rest = model.PartRestMatrix(p);
        if (!rest) continue;
        const Vec4 t = rest->Row(3);
        // Inverse of the rest matrix applied to the origin, which relies on its rows being
        // orthonormal. An unrotated part resting at (1, 2, 0) gets (-1, -2, 0).
        parts[p].referencePoint.Set(-Vec4::DotXyz(rest->Row(0), t), -Vec4::DotXyz(rest->Row(1), t),
                                    -Vec4::DotXyz(rest->Row(2), t), 1.0f);
    }
}

int32_t DeformDataBlock::VertexCount() const {
    int32_t sum = 0;
    for (const DeformPartRecord& p : parts)
        for (const auto& kind : p.markCounts)
            for (int32_t c : kind) sum += c;
    return sum;
}
