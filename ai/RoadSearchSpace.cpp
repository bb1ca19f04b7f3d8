/*
 * Prices and lists the moves between road stretches for AStarSearch. Expand feeds a node's
 * successors back into the search, each with the node's g plus StepCost, while LinkCost prices a
 * single known pair against the same neighbour list. Both rely on the net set beforehand: with a
 * null net Expand adds nothing and LinkCost answers kNoLink.
 */
#include "ai/RoadSearchSpace.h"

#include "core/ScalarMath.h"
#include "traffic/RoadNet.h"

namespace {
const Vec4 kOrigin(0.0f, 0.0f, 0.0f, 1.0f);

Vec4 ExitPoint(const RoadNet* net, const RoadStretch& s) {
    const RoadCurve* c = net && s.section ? s.section->GetCurve(*net) : nullptr;
    return c ? c->EndPosition(*net, s.reverse ? 0 : 1) : kOrigin;
}

// Tangent of the stretch's section at t, pointing the way it is travelled.
Vec4 TravelTangent(const RoadNet* net, const RoadStretch& s, float t) {
    const RoadCurve* c = net && s.section ? s.section->GetCurve(*net) : nullptr;
    if (c == nullptr) return Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    const Vec4 v = c->TangentAt(*net, t);
    return s.reverse ? v.Negate() : v;
}

std::span<const uint16_t> ReachedEndList(const RoadNet& net, const RoadStretch& s) {
    return s.section->ListedSections(net, s.reverse ? 0 : 1);
}
}  // namespace

float RoadSearchSpace::Heuristic(const RoadStretch& a, const RoadStretch& b) const {
    const Vec4 p = ExitPoint(net_, a), q = ExitPoint(net_, b);
    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return dx * dx + dy * dy + dz * dz;
}

// Turning is priced by the dot product of the horizontal tangents: with unit tangents, straight on
// costs 30, a right angle 60 and a full reversal 90. The length of curve covered is added, so
// going straight on over half of a curve of length 100 costs 80.
float RoadSearchSpace::StepCost(const RoadStretch& from, const RoadStretch& to) const {
    const Vec4 tf = TravelTangent(net_, from, from.t1);
    const Vec4 tt = TravelTangent(net_, to, to.t0);
    const RoadCurve* c = net_ && to.section ? to.section->GetCurve(*net_) : nullptr;
    const float length = c ? c->length : 0.0f;
    return (2.0f - (tf.x * tt.x + tf.z * tt.z)) * 30.0f + length * FabsF(to.t0 - to.t1);
}

bool RoadSearchSpace::Expand(AStarSearch<RoadSearchSpace>& search, const SearchNode<RoadStretch>& node) const {
    const RoadStretch& L = node.location;
    if (net_ == nullptr || L.section == nullptr) return true;
    if (L.t1 != 0.0f && L.t1 != 1.0f) {
        const RoadStretch rest{L.section, L.reverse, L.t1, L.reverse ? 0.0f : 1.0f};
        return search.AddSuccessor(rest, node.g + StepCost(L, rest));
    }
    // The low 15 bits of an entry are the section index and the top bit the travel direction, so
    // 0x8005 is section 5 travelled towards parameter 0.
    for (uint16_t entry : ReachedEndList(*net_, L)) {
        const RoadSection* s = net_->Section(entry & 0x7FFFu);
        if (s == nullptr) continue;
        const RoadStretch next = RoadStretch::Whole(s, (entry & 0x8000u) != 0);
        if (Equal(next, L)) continue;
        if (!search.AddSuccessor(next, node.g + StepCost(L, next))) return false;
    }
    return true;
}

float RoadSearchSpace::LinkCost(const RoadStretch& from, const RoadStretch& to) const {
    if (net_ == nullptr || from.section == nullptr) return kNoLink;
    for (uint16_t entry : ReachedEndList(*net_, from)) {
        if (net_->Section(entry & 0x7FFFu) == to.section && ((entry & 0x8000u) != 0) == (to.reverse != 0))
            return StepCost(from, to);
    }
    return kNoLink;
}
