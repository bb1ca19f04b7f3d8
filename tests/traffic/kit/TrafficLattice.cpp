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
        at[size_t(j0 * n + i0)].push_back({section, 0, forward, backward});
        at[size_t(j1 * n + i1)].push_back({section, 1, backward, forward});
        for (int cx = cellOf(std::fmin(a.x, b.x)); cx <= cellOf(std::fmax(a.x, b.x)); ++cx)
            for (int cz = cellOf(std::fmin(a.z, b.z)); cz <= cellOf(std::fmax(a.z, b.z)); ++cz)
                w.AddSectionToCell(cx, cz, section);
    };
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            if (i + 1 < n) add(i, j, i + 1, j);
            if (j + 1 < n) add(i, j, i, j + 1);
        }
    for (const auto& meetings : at) {
        for (const Meeting& m : meetings) {
            std::vector<uint16_t> neighbours, successors;
            for (const Meeting& o : meetings) {
                if (o.section == m.section) continue;
                neighbours.push_back(uint16_t(o.section | (o.end == 1 ? 0x8000u : 0u)));
                successors.push_back(uint16_t(o.leaving));
            }
            w.SetSectionNeighbours(m.section, m.end, neighbours);
            // The arriving lane reaches this crossing at its far end in driving order.
            w.SetLaneSuccessors(m.arriving, m.end, successors);
        }
    }
    return w.Build();
}
