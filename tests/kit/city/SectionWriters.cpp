/*
 * Turns plain descriptions into the byte images of world-data sections. Most writers work out the
 * final size first, allocate a zeroed buffer and put fields at fixed offsets, so gaps and reserved
 * words stay zero. IshmChunk instead appends word by word and patches its room offsets as it
 * reaches each room. The writers share no state; AtrdSectionV6 runs each group through
 * AtrdTreeOrder before storing it.
 */
#include "kit/city/SectionWriters.h"

#include <algorithm>
#include <cstring>

namespace citykit {

Bytes AnodSection(const std::vector<AnodRecord>& records) {
    Bytes b(8 + 48 * records.size(), 0);
    PutU32(b, 0, uint32_t(records.size()));
    PutU32(b, 4, 8);
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t at = 8 + 48 * i;
        const AnodRecord& r = records[i];
        for (int k = 0; k < 3; ++k) PutF32(b, at + 4 * k, r.translation[k]);
        for (int k = 0; k < 4; ++k) PutF32(b, at + 16 + 4 * k, r.rotation[k]);
        PutF32(b, at + 32, r.translationPeriod);
        PutF32(b, at + 36, r.rotationPeriod);
        PutU32(b, at + 40, r.shape);
        PutU16(b, at + 44, r.handle);
        b[at + 46] = r.mode;
        b[at + 47] = r.curves;
    }
    return b;
}

namespace {
// Sorts the range on one axis, leaves its middle record in place and recurses on both sides with
// the other axis. Five points put the root at index 2, with 0-1 and 3-4 as its subtrees. Deeper
// sorts cannot move a placed middle, because both child ranges exclude it.
void TreeOrder(std::vector<AtrdStoredPoint>& p, size_t begin, size_t end, int depth) {
    if (end - begin < 1) return;
    const bool onX = depth % 2 == 0;
    std::sort(p.begin() + long(begin), p.begin() + long(end),
              [onX](const AtrdStoredPoint& a, const AtrdStoredPoint& b) { return onX ? a.x < b.x : a.z < b.z; });
    const size_t mid = begin + (end - begin) / 2;
    // carried is stored from record byte 24, so this becomes byte 27: 0 for x, 2 for z.
    p[mid].carried[3] = onX ? 0 : 2;
    TreeOrder(p, begin, mid, depth + 1);
    TreeOrder(p, mid + 1, end, depth + 1);
}
}  // namespace

std::vector<AtrdStoredPoint> AtrdTreeOrder(std::vector<AtrdStoredPoint> points) {
    TreeOrder(points, 0, points.size(), 0);
    return points;
}

Bytes AtrdSectionV6(float minX, float minZ, float sizeX, float sizeZ,
                    const std::vector<std::vector<AtrdStoredPoint>>& groups) {
    std::vector<AtrdStoredPoint> all;
    std::vector<uint32_t> starts;
    for (int g = 0; g < 20; ++g) {
        // Offsets count from the section start; records begin at 100 = 16 + 4 * 21. Groups of 2, 0
        // and 1 points give 100, 164, 164, then 196 for the rest, so an empty group has equal
        // start and end. Groups past the twentieth are not stored.
        starts.push_back(uint32_t(100 + 32 * all.size()));
        if (g < int(groups.size())) {
            for (const AtrdStoredPoint& p : AtrdTreeOrder(groups[size_t(g)])) all.push_back(p);
        }
    }
    starts.push_back(uint32_t(100 + 32 * all.size()));
    Bytes b(100 + 32 * all.size(), 0);
    PutF32(b, 0, minX);
    PutF32(b, 4, minZ);
    PutF32(b, 8, sizeX);
    PutF32(b, 12, sizeZ);
    for (size_t k = 0; k < starts.size(); ++k) PutU32(b, 16 + 4 * k, starts[k]);
    for (size_t i = 0; i < all.size(); ++i) {
        const size_t at = 100 + 32 * i;
        const AtrdStoredPoint& p = all[i];
        const float f[6] = {p.x, p.y, p.z, p.dx, p.dy, p.dz};
        for (int k = 0; k < 6; ++k) PutF32(b, at + 4 * k, f[k]);
        std::memcpy(&b[at + 24], p.carried, 8);
    }
    return b;
}

Bytes ScndSection(uint32_t size, uint32_t first, uint32_t second, uint32_t secondCount, int32_t keyX, int32_t keyZ) {
    Bytes b(size, 0);
    PutU32(b, 0, first);
    PutU32(b, 4, second);
    PutU32(b, 12, secondCount);
    if (size >= 40) {
        PutU32(b, 32, uint32_t(keyX));
        PutU32(b, 36, uint32_t(keyZ));
    }
    return b;
}

Bytes IrdtSection(const std::vector<IrdtRoom>& rooms, int32_t keyX, int32_t keyZ) {
    const uint32_t roomAt = 64;
    const uint32_t volumeAt = roomAt + 24 * uint32_t(rooms.size());
    size_t volumes = 0;
    for (const IrdtRoom& r : rooms) volumes += r.volumes.size();
    Bytes b(volumeAt + 64 * volumes, 0);
    PutU32(b, 0, uint32_t(keyX));
    PutU32(b, 4, uint32_t(keyZ));
    PutU32(b, 20, uint32_t(rooms.size()));
    PutU32(b, 24, roomAt);
    // The empty tables take no bytes, so their offsets coincide with the volumes'.
    PutU32(b, 32, volumeAt);
    PutU32(b, 40, volumeAt);
    PutU32(b, 48, volumeAt);
    uint32_t next = 0;
    for (size_t r = 0; r < rooms.size(); ++r) {
        const size_t at = roomAt + 24 * r;
        PutU32(b, at + 16, uint32_t(rooms[r].volumes.size()));
        // next runs across rooms: with 1 and 2 volumes, the first indices are 0 and 1.
        PutU32(b, at + 20, next);
        for (const std::vector<float>& m : rooms[r].volumes) {
            for (size_t k = 0; k < 16 && k < m.size(); ++k) PutF32(b, volumeAt + 64 * size_t(next) + 4 * k, m[k]);
            ++next;
        }
    }
    return b;
}

}  // namespace citykit

namespace citykit {

Bytes IshmChunk(const std::vector<std::vector<IshmGrid>>& rooms, int32_t roomCount) {
    Bytes b(16, 0);
    std::memcpy(b.data(), "PROB", 4);
    auto put = [&b](uint32_t v) {
        const size_t at = b.size();
        b.resize(at + 4);
        PutU32(b, at, v);
    };
    auto putF = [&b](float v) {
        const size_t at = b.size();
        b.resize(at + 4);
        PutF32(b, at, v);
    };
    put(4);
    put(4);
    put(uint32_t(rooms.size()));
    const size_t table = b.size();
    for (size_t r = 0; r < rooms.size(); ++r) put(0);
    for (size_t r = 0; r < rooms.size(); ++r) {
        // Known only now, since room headers vary in length; it replaces the zero reserved in the
        // table.
        PutU32(b, table + 4 * r, uint32_t(b.size()));
        put(uint32_t(rooms[r].size()));
        for (const IshmGrid& g : rooms[r]) {
            put(0);
            put(g.nx);
            put(g.ny);
            put(g.nz);
        }
    }
    while (b.size() % 16 != 0) b.push_back(0);
    for (const auto& room : rooms) {
        for (const IshmGrid& g : room) {
            const uint32_t n = g.nx * g.ny * g.nz;
            for (uint32_t s = 0; s < n; ++s) {
                // A perSample list shorter than the grid covers the leading samples; the rest use
                // coefficients.
                const auto& c = s < g.perSample.size() ? g.perSample[s] : g.coefficients;
                for (const auto& v : c)
                    for (float f : v) putF(f);
            }
        }
    }
    for (char c : {'R', 'O', 'O', 'M'}) b.push_back(uint8_t(c));
    put(0);
    put(0);
    // A given roomCount may differ from the number of records, which follows rooms.
    put(uint32_t(roomCount < 0 ? int32_t(rooms.size()) : roomCount));
    for (size_t r = 0; r < rooms.size(); ++r)
        for (int k = 0; k < 16; ++k) putF(float(r) + float(k) / 16.0f);
    return b;
}

std::vector<float> BoxVolume(float cx, float cy, float cz, float hx, float hy, float hz) {
    // The translation is in the last row, so a point p maps to (p - c) / h. With cx = 10 and hx =
    // 5, x = 15 gives 3 - 2 = 1 and x = 5 gives -1. Half sizes must not be zero.
    return {1.0f / hx, 0, 0, 0, 0, 1.0f / hy, 0, 0, 0, 0, 1.0f / hz, 0, -cx / hx, -cy / hy, -cz / hz, 1};
}

}  // namespace citykit
