/*
 * Builds the lattice in two passes. The first lays every street and notes at each crossing which
 * section ends meet there; the second turns those notes into neighbour lists, which must wait
 * because a crossing's full set is known only once all streets exist.
 */
#include "ai/kit/RoadLattice.h"

#include <cmath>

std::vector<uint8_t> WriteRoadLattice(int32_t n, float block, RoadLattice* out) {
    RoadNetWriter w;
    out->n = n;
    out->block = block;
    // Slots on the far edges are never filled and keep kNoIndex.
    out->east.assign(size_t(n * n), kNoIndex);
    out->north.assign(size_t(n * n), kNoIndex);
    const float extent = block * float(n - 1);
    // For n 4 and block 100 the extent is 300: 540 / 240 rounds up to 3, plus 1 gives 4 cells,
    // numbered -1 to 2.
    const int cells = int(std::ceil((extent + 240.0f) / 240.0f)) + 1;
    w.SetGrid(-1, -1, cells, cells);
    // Cell borders lie at 120, 360 and so on: 0 falls in cell -1 and 120 in cell 0.
    auto cellOf = [](float v) { return int(std::floor((v - 120.0f) / 240.0f)); };
    // Sections meeting each crossing, with the end (0 start, 1 end) that lies there.
    struct Meeting {
        uint32_t section;
        int end;
    };
    std::vector<std::vector<Meeting>> at(size_t(n * n));
    uint32_t shape = 0;
    auto add = [&](int32_t i0, int32_t j0, int32_t i1, int32_t j1) {
        const RoadPoint a{float(i0) * block, 0, float(j0) * block}, b{float(i1) * block, 0, float(j1) * block};
        w.AddShape(a, {b});
        // shape counts along with AddShape, so each curve names the shape just added.
        const uint32_t section = w.AddSection(w.AddCurve(shape++, 1));
        at[size_t(j0 * n + i0)].push_back({section, 0});
        at[size_t(j1 * n + i1)].push_back({section, 1});
        // A street is listed in each cell its span touches, so it can be found from all of them.
        for (int cx = cellOf(std::fmin(a.x, b.x)); cx <= cellOf(std::fmax(a.x, b.x)); ++cx)
            for (int cz = cellOf(std::fmin(a.z, b.z)); cz <= cellOf(std::fmax(a.z, b.z)); ++cz)
                w.AddSectionToCell(cx, cz, section);
        return section;
    };
    // Looking only towards +x and +z adds each street once.
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            if (i + 1 < n) out->east[size_t(j * n + i)] = add(i, j, i + 1, j);
            if (j + 1 < n) out->north[size_t(j * n + i)] = add(i, j, i, j + 1);
        }
    std::vector<std::vector<uint16_t>> lists[2];
    lists[0].resize(w.SectionCount());
    lists[1].resize(w.SectionCount());
    // An inner crossing joins four sections, so each end there lists three others. Section 5 met
    // at its end is stored as 0x8005, which leaves 15 bits for the number.
    for (const std::vector<Meeting>& crossing : at)
        for (const Meeting& m : crossing)
            for (const Meeting& other : crossing)
                if (other.section != m.section)
                    lists[m.end][m.section].push_back(uint16_t(other.section | (other.end == 1 ? 0x8000u : 0u)));
    for (uint32_t s = 0; s < w.SectionCount(); ++s)
        for (int end = 0; end < 2; ++end)
            if (!lists[end][s].empty()) w.SetSectionNeighbours(s, end, lists[end][s]);
    return w.Build();
}
