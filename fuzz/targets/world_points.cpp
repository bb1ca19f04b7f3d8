// "ATRD" world points. The input's first byte picks the stored version (6 or 7 when even or
// odd), the next 16 bytes a query point and radius, the rest is the section. An accepted section
// is queried in every group: every answer lies inside the section and within the radii, and
// where the group is a proper k-d tree the searches (2D and 3D) find exactly what a scan of it finds.
#include <cmath>
#include <set>
#include <vector>

#include "kit/ChunkImage.h"
#include "kit/FuzzKit.h"
#include "world/AtrdProvider.h"

namespace {
bool Inside(const AtrdChunkHandler& h, const AtrdPoint* p) {
    const BlockView v = h.SectionView();
    const int64_t at = v.PositionOf(p);
    return at >= 0 && uint64_t(at) + sizeof(AtrdPoint) <= v.Size();
}
// Records before each range's middle lie at or below it on its split axis, those after at or
// above (x for axis 0, z for axis 2; other axes split nothing).
bool IsTree(const AtrdPoint* begin, const AtrdPoint* end) {
    if (end - begin < 2) return true;
    const AtrdPoint* mid = begin + (end - begin) / 2;
    const int axis = mid->SplitAxis();
    if (axis == 0 || axis == 2) {
        auto coord = [axis](const AtrdPoint* p) { return axis == 0 ? p->Position().x : p->Position().z; };
        for (const AtrdPoint* p = begin; p < mid; ++p)
            if (coord(p) > coord(mid)) return false;
        for (const AtrdPoint* p = mid + 1; p < end; ++p)
            if (coord(p) < coord(mid)) return false;
    }
    return IsTree(begin, mid) && IsTree(mid + 1, end);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput in(data, size);
    const std::uint8_t version = (in.Byte() & 1) ? 7 : 6;
    const Vec4 point(in.FloatIn(-9000.0f, 9000.0f), in.FloatIn(-20.0f, 140.0f), in.FloatIn(-9000.0f, 9000.0f), 1.0f);
    const float radius = in.FloatIn(0.0f, 400.0f);
    ChunkImage image("ATRD", version, in.Rest());
    if (!image.Opened()) return 0;
    AtrdChunkHandler h;
    h.Load(image.File(), 0);
    if (!h.IsLoaded()) return 0;
    CountAccepted();
    std::vector<const AtrdPoint*> out1(64), out2(64);
    for (int g = 0; g < AtrdChunkHandler::kGroups; ++g) {
        int n = 0;
        const AtrdPoint* records = h.Group(g, &n);
        FUZZ_CHECK(n == 0 || (Inside(h, records) && Inside(h, records + n - 1)));
        std::set<const AtrdPoint*> near, ring;
        float best = radius * radius;
        for (int i = 0; i < n; ++i) {
            const Vec4 q = records[i].Position();
            const float d2 = (q.x - point.x) * (q.x - point.x) + (q.z - point.z) * (q.z - point.z);
            if (d2 <= radius * radius) near.insert(&records[i]);
            if (d2 <= radius * radius && d2 > radius * radius * 0.25f) ring.insert(&records[i]);
            best = std::fmin(best, d2);
        }
        int c1 = 0, c2 = 0;
        h.CollectBoth(g, point, radius * 0.5f, radius, out1.data(), &c1, 64, out2.data(), &c2, 64);
        FUZZ_CHECK(c1 <= 64 && c2 <= 64);
        for (int i = 0; i < c1; ++i) FUZZ_CHECK(near.count(out1[size_t(i)]) == 1);
        for (int i = 0; i < c2; ++i) FUZZ_CHECK(ring.count(out2[size_t(i)]) == 1);
        const bool tree = IsTree(records, records + n);
        if (tree && near.size() <= 64 && ring.size() <= 64) {
            FUZZ_CHECK(size_t(c1) == near.size());
            FUZZ_CHECK(size_t(c2) == ring.size());
        }
        const AtrdPoint* found = nullptr;
        float bestSq = radius * radius;
        h.FindNearest2D(g, point, radius, &found, &bestSq);
        FUZZ_CHECK(bestSq >= best);
        if (tree) FUZZ_CHECK(bestSq == best);
        if (found != nullptr) FUZZ_CHECK(Inside(h, found));
        // The same in three dimensions: never nearer than a scan finds, exact over a tree.
        float best3 = radius * radius;
        for (int i = 0; i < n; ++i) {
            const Vec4 q = records[i].Position();
            // Summed in the search's order, so that both round alike.
            const float dx = q.x - point.x, dy = q.y - point.y, dz = q.z - point.z;
            best3 = std::fmin(best3, dx * dx + dz * dz + dy * dy);
        }
        found = nullptr;
        bestSq = radius * radius;
        h.FindNearest3D(g, point, radius, &found, &bestSq);
        FUZZ_CHECK(bestSq >= best3);
        if (tree) FUZZ_CHECK(bestSq == best3);
        if (found != nullptr) FUZZ_CHECK(Inside(h, found));
    }
    Vec4 origin;
    h.Origin(&origin);
    FUZZ_CHECK(origin.w == 1.0f && origin.y == 0.0f);
    h.Overlaps(origin, 1.0f);
    h.Overlaps(point, radius);
    h.Unload();
    return 0;
}
