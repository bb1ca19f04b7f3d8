#include "traffic/kit/TrafficLattice.h"

#include <cmath>

#include "traffic/kit/RoadNetWriter.h"

std::vector<uint8_t> WriteTrafficLattice(int32_t n, float block) {
    RoadNetWriter w;
    const float extent = block * float(n - 1);
    const int cells = int(std::ceil((extent + 240.0f) / 240.0f)) + 1;
    w.SetGrid(-1, -1, cells, cells);
    auto cellOf = [](float v) { return int(std::floor((v - 120.0f) / 240.0f)); };
    struct Meeting {
        uint32_t section;
        int end;
        uint32_t leaving;   // the lane that drives away from this crossing
        uint32_t arriving;  // the lane that drives into it
        float awayX, awayZ; // unit direction from this crossing along the section
    };
    std::vector<std::vector<Meeting>> at(size_t(n * n));
    uint32_t shape = 0;
    auto add = [&](int32_t i0, int32_t j0, int32_t i1, int32_t j1) {
        const RoadPoint a{float(i0) * block, 0, float(j0) * block}, b{float(i1) * block, 0, float(j1) * block};
        w.AddShape(a, {b});
        const uint32_t curve = w.AddCurve(shape++, 1);
        const uint32_t section = w.AddSection(curve);
        const uint32_t forward = w.AddLane(w.AddLanePath(curve, -2.0f), section);
        const uint32_t backward = w.AddLane(w.AddLanePath(curve, 2.0f), section);
        w.AddSectionLane(section, 0, forward);
        w.AddSectionLane(section, 1, backward);
        const float dx = float(i1 - i0), dz = float(j1 - j0);
        at[size_t(j0 * n + i0)].push_back({section, 0, forward, backward, dx, dz});
        at[size_t(j1 * n + i1)].push_back({section, 1, backward, forward, -dx, -dz});
        for (int cx = cellOf(std::fmin(a.x, b.x)); cx <= cellOf(std::fmax(a.x, b.x)); ++cx)
            for (int cz = cellOf(std::fmin(a.z, b.z)); cz <= cellOf(std::fmax(a.z, b.z)); ++cz)
                w.AddSectionToCell(cx, cz, section);
    };
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            if (i + 1 < n) add(i, j, i + 1, j);
            if (j + 1 < n) add(i, j, i, j + 1);
        }
    for (size_t crossing = 0; crossing < at.size(); ++crossing) {
        const std::vector<Meeting>& meetings = at[crossing];
        const RoadPoint centre{float(crossing % size_t(n)) * block, 0, float(crossing / size_t(n)) * block};
        std::vector<uint32_t> made;  // this crossing's connections, by arriving lane in meeting order
        std::vector<size_t> madeFrom;
        for (size_t mi = 0; mi < meetings.size(); ++mi) {
            const Meeting& m = meetings[mi];
            std::vector<uint16_t> neighbours, successors, leaving;
            for (const Meeting& o : meetings) {
                if (o.section == m.section) continue;
                neighbours.push_back(uint16_t(o.section | (o.end == 1 ? 0x8000u : 0u)));
                successors.push_back(uint16_t(o.leaving));
                // Arriving along -m.away, leaving along o.away: straight on, or a turn whose side
                // the cross product tells.
                const float inX = -m.awayX, inZ = -m.awayZ;
                const bool straight = inX * o.awayX + inZ * o.awayZ > 0.5f;
                const uint8_t turn = straight ? 2 : (inX * o.awayZ - inZ * o.awayX > 0.0f ? 1 : 0);
                // Lanes are left and entered where driving order has them end and start: a
                // forward lane ends at its end, a backward lane starts there.
                const uint8_t flags = uint8_t((turn << 4) | (m.end == 1 ? LaneConnection::kLeaveFromLaneAtEnd : 0) |
                                              (o.end == 1 ? LaneConnection::kEnterToLaneAtEnd : 0));
                const uint32_t c = w.AddConnection(m.arriving, o.leaving, centre, centre, flags);
                leaving.push_back(uint16_t(c));
                made.push_back(c);
                madeFrom.push_back(mi);
            }
            w.SetSectionNeighbours(m.section, m.end, neighbours);
            // The arriving lane reaches this crossing at its far end in driving order.
            w.SetLaneSuccessors(m.arriving, m.end, successors);
            w.SetLaneConnections(m.arriving, leaving);
        }
        // Every connection crosses those from the other arms; turns give way.
        for (size_t k = 0; k < made.size(); ++k) {
            std::vector<uint16_t> conflicts;
            for (size_t q = 0; q < made.size(); ++q)
                if (madeFrom[q] != madeFrom[k]) conflicts.push_back(uint16_t(made[q]));
            const bool turning = ((w.Connection(made[k]).flags >> 4) & 3u) != 2;
            w.SetConnectionConflicts(made[k], conflicts, turning);
        }
    }
    return w.Build();
}
