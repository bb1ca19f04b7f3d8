/*
 * Keeps a circle on the ground that stands for a place to stream around, and turns it into
 * requests for interiors, grid cells and super regions. Registering ties it to a scheduler,
 * UpdatePosition adopts the pending position, and Walk then visits the requests near it.
 * ComputeDeadlines and CollectRequests share that walk, so both meet the same requests in the same
 * order. The walk also renews m_margin when asked to compute.
 */
#include "world/StreamRegion.h"

#include <algorithm>
#include <cmath>

#include "core/Factory.h"
#include "core/StaticTables.h"
#include "core/WholeNumber.h"
#include "world/LevelSetupQueries.h"
#include "world/StreamScheduler.h"

namespace {

// Without a live level setup the city is 0, which matches none of the city rules below.
int CityId() {
    LevelSetupQueries* setup = LevelSetupQueries::Live();
    return setup ? setup->CityId() : 0;
}

float StreamRegionClamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float Distance(float x, float z, float px, float pz) {
    float dx = x - px, dz = z - pz;
    return std::sqrt(dx * dx + dz * dz);
}


}  // namespace

VELKOR_REGISTER_OBJECT(StreamRegion, CreateOnHeap<StreamRegion>);

void StreamRegion::Register(float x, float z, float speed, bool primary) {
    RegisterWith(ServiceTable::Get<StreamScheduler>(ServiceId::StreamScheduler), x, z, speed, primary);
}

// A missing or refusing scheduler leaves m_scheduler null, so a later Unregister has nothing to
// remove. On success the pending position is set too, or the next UpdatePosition would bring back
// an old one.
void StreamRegion::RegisterWith(StreamScheduler* scheduler, float x, float z, float speed, bool primary) {
    m_scheduler = scheduler;
    if (!m_scheduler || !m_scheduler->AddRegion(this, primary)) {
        m_scheduler = nullptr;
        return;
    }
    m_registered = true;
    m_x = m_pendingX = x;
    m_z = m_pendingZ = z;
    m_radius = kRadius;
    m_speed = speed;
    m_margin = 0.0f;
}

void StreamRegion::Unregister() {
    if (m_scheduler) m_scheduler->RemoveRegion(this);
    m_scheduler = nullptr;
    m_registered = false;
}

// Entries 1 to 4 of the table are the corners; entry 0 is the point UpdatePosition uses instead of
// a position inside them.
bool StreamRegion::InBridgeQuad(float px, float pz) {
    float corners[4][2];
    for (int i = 0; i < 4; ++i) {
        corners[i][0] = kRegionPairs[i + 1].first;
        corners[i][1] = kRegionPairs[i + 1].second;
    }
    return PointInConvexPolygon(px, pz, corners, 4);
}

void StreamRegion::UpdatePosition() {
    float x = m_pendingX, z = m_pendingZ;
    int city = CityId();
    // The distance test spares most positions the polygon test. Only the adopted position is
    // replaced, so the region follows the pending one again once that leaves the quad.
    if ((city == 5 || city == 6) && Distance(x, z, 670.0f, 1440.0f) <= 140.0f &&
        InBridgeQuad(x, z)) {
        x = kRegionPairs[0].first;
        z = kRegionPairs[0].second;
    }
    m_x = x;
    m_z = z;
    m_radius = kRadius;
}

// Splits the polygon into triangles around corner 0 and asks whether the point lies left of all
// three edges of one. The corners must therefore run counter-clockwise with x right and z up; a
// point exactly on a tested edge fails that triangle.
bool StreamRegion::PointInConvexPolygon(float px, float pz, const float (*c)[2], int count) {
    auto left = [&](const float* a, const float* b) {
        return (b[1] - pz) * (a[0] - px) - (a[1] - pz) * (b[0] - px) > 0.0f;
    };
    for (int i = 2; i < count; ++i)
        if (left(c[0], c[i - 1]) && left(c[i - 1], c[i]) && left(c[i], c[0])) return true;
    return false;
}

float StreamRegion::AdjustedRadius() const {
    const float r = m_radius;
    switch (CityId()) {
    case 1:
    // The factor is 1/600: the full 30 comes off within 40 units of the place, 15 at 340 and
    // nothing from 640 on.
    case 2: return r - 30.0f * StreamRegionClamp01((640.0f - Distance(m_x, m_z, 2000.0f, -1620.0f)) * 0.0016666667f);
    case 3:
    case 4: {
        // Adds up to 80 near one place and takes up to 30 off near another. Their reaches, 500 and
        // 750, do not overlap, as the places lie over 2300 apart.
        float h = StreamRegionClamp01((500.0f - Distance(m_x, m_z, -1920.0f, 120.0f)) * 0.0025f);
        float l = (750.0f - Distance(m_x, m_z, 460.0f, -50.0f)) * 0.0014285714f;
        return l > 1.0f ? r + 80.0f * h - 30.0f : r + 80.0f * h - 30.0f * std::max(l, 0.0f);
    }
    case 5:
    case 6: return r - 30.0f * StreamRegionClamp01((920.0f - Distance(m_x, m_z, 1123.9f, 1563.9f)) * 0.0014285714f);
    default: return r;
    }
}

// Works in cell units, cell i spanning i to i + 1, and gives 0 inside. From 3.25 to cell 5 along
// one axis it is |3.25 - 5.5| - 0.5 = 1.75.
float StreamRegion::DistanceToCell(float px, float pz, int i, int j) {
    float ax = std::max(0.0f, std::fabs(px - (static_cast<float>(i) + 0.5f)) - 0.5f);
    float az = std::max(0.0f, std::fabs(pz - (static_cast<float>(j) + 0.5f)) - 0.5f);
    return std::sqrt(ax * ax + az * az);
}

// compute renews m_margin, values asks for real deadlines. With compute alone, only the special
// interiors and shifted cells are measured, since nothing else affects the margin.
template <class Give>
void StreamRegion::Walk(StreamScheduler& s, bool compute, bool values, Give give) {
    // Seconds until the circle has covered the given distance.
    auto after = [&](float distance) { return distance > 0.0f && m_speed > 0.0f ? distance / m_speed : 0.0f; };
    if (compute) m_margin = 0.0f;
    // Taken once, when first needed.
    float radiusValue = 0.0f;
    bool radiusTaken = false;
    auto adjustedRadius = [&] {
        if (!radiusTaken) radiusValue = AdjustedRadius();
        radiusTaken = true;
        return radiusValue;
    };
    const int interiors = s.InteriorCount();
    for (int k = 0; k < interiors; ++k) {
        const bool special = s.InteriorType(k) == 26;
        if (!values && !(special && compute)) {
            give(s.InteriorRequest(k), 0.0f);
            give(s.CompanionRequest(k), 0.0f);
            continue;
        }
        const float radius = adjustedRadius();
        const InteriorRecord& r = s.InteriorRecordAt(k);
        float dx = r.activationX - m_x, dz = r.activationZ - m_z;
        float dist = std::max(0.0f, std::sqrt(dx * dx + dz * dz) - r.activationRadius);
        float t = dist;
        if (special) {
            float d1 = 0.0016207455f * (546.30005f * dx + 288.10004f * dz) - 170.0f;
            float d2 = 0.0015698588f * (465.09998f * dx - 437.90002f * dz) - 190.0f;
            t = std::max({t, d1, d2});
            // Records how far the plain distance is inside the radius while the stricter one is
            // still outside: radius 200, dist 150 and t 230 give 50.
            if (t > radius && compute) m_margin = std::max(m_margin, radius - dist);
        }
        give(s.InteriorRequest(k), after(t - radius));
        // Without a companion the value is so large that it stands for a deadline far beyond
        // reach.
        give(s.CompanionRequest(k), r.companion > 0.0f ? after(dist - 4.0f) : 1e29f);
    }

    // The factor is 1/480, the cell size. Rows count against z, so cz grows as z falls.
    const float cx = (m_x - s.OriginX()) * 0.0020833334f;
    const float cz = (s.OriginZ() - m_z) * 0.0020833334f;
    // A cell beyond any whole number clamps as a far one would; NaN takes the lowest.
    const int ci = std::clamp(WholePartOr(std::floor(cx), cx > 0.0f ? 12 : 2), 2, 12);
    const int cj = std::clamp(WholePartOr(std::floor(cz), cz > 0.0f ? 12 : 2), 2, 12);
    const int city = CityId();
    // The centre was held to 2 to 12, so this window of five by five stays within indices 0 to 14.
    for (int i = ci - 2; i <= ci + 2; ++i)
        for (int j = cj - 2; j <= cj + 2; ++j) {
            StreamRequest& cell = s.CellRequest(i, j);
            const int b = s.CellMap(i, j);
            const bool moves = ((city == 3 || city == 4) && i == 7 && j == 7 && cx > 7.0f) ||
                               ((city == 1 || city == 2) && i == 9 && j == 8 && cx > 9.0f && cz > 8.0f);
            float value = 0.0f;
            if (values || (moves && compute)) {
                const float radius = adjustedRadius();
                float c = DistanceToCell(cx, cz, i, j) * 480.0f;
                if (moves) {
                    // Shifts the point 40 units in x, or 30 in both axes, so the cell counts as
                    // farther off. With cx 8.25 and cz 7.5, cell 7, 7 goes from 120 to 160 units.
                    // The conditions in moves keep the shift from ever shortening the distance.
                    const float moved = i == 7 ? DistanceToCell(cx + 0.083333336f, cz, 7, 7) * 480.0f
                                               : DistanceToCell(cx + 0.0625f, cz + 0.0625f, 9, 8) * 480.0f;
                    if (moved > radius && compute) m_margin = std::max(m_margin, radius - c);
                    c = moved;
                }
                value = after(c - radius);
            }
            if (cell.index != -1) give(cell, value);
            // Repeats are not filtered: two cells with the same map value give that super region
            // twice, each with its own value.
            if (b > 0 && b < 16) give(s.SuperRegionRequest(b), value);
        }
}

void StreamRegion::ComputeDeadlines(StreamScheduler& s, RequestCallback callback, bool compute) {
    // A reset gives 0 to every request, so its values are not computed.
    Walk(s, compute, compute, [&](StreamRequest& request, float value) { callback(request, value); });
}

// Renews m_margin as well, though the deadlines are ignored. The list can hold repeats, and
// requests past kMaxVisits are dropped.
int StreamRegion::CollectRequests(StreamScheduler& s, StreamRequest* out[kMaxVisits]) {
    int count = 0;
    Walk(s, true, false, [&](StreamRequest& request, float) {
        if (count < kMaxVisits) out[count++] = &request;
    });
    return count;
}
