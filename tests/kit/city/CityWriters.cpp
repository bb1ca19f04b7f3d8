/*
 * Builds synthetic world-data files and sections as byte vectors, with each field put at an
 * explicit offset. The Put helpers do the field writes and lengthen the buffer when needed, so
 * several writers append simply by writing past the end. Writers with variable parts lay them out
 * one after another, align the position and store it in a header or offset table. GepdSection and
 * MissionFile wrap finished sections in a chunk container, and the box writers take their bytes
 * from the physics kit.
 */
#include "kit/city/CityWriters.h"

#include <cmath>
#include <cstring>

#include "kit/ChunkWriter.h"
#include "physics/kit/PhysKit.h"

namespace citykit {

// Writing past the end first extends the buffer, with zeros in any gap. The value is copied in the
// host's byte order, and memcpy allows an odd offset.
void PutU16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    std::memcpy(b.data() + at, &v, 2);
}
void PutU32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    std::memcpy(b.data() + at, &v, 4);
}
// Stores the float's bit pattern, not a converted integer.
void PutF32(Bytes& b, size_t at, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32(b, at, u);
}
std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

namespace {
// Rounds n up to a multiple of a, which must not be zero: 83 with 4 gives 84, and 84 stays 84.
size_t Align(size_t n, size_t a) { return (n + a - 1) / a * a; }
}  // namespace

Bytes EmmsRecord(const MissionDesc& m) {
    Bytes b(40, 0);
    PutF32(b, 0, m.startX);
    PutF32(b, 4, m.startZ);
    PutU32(b, 8, uint32_t(m.cityId));
    PutU32(b, 12, uint32_t(m.mood));
    PutU32(b, 16, m.trafficMarker ? 0x55264524u : 0x12345678u);
    // A single byte; bytes 21 to 23 keep their zeros, so the next word starts at 24.
    b[20] = m.trafficPresent;
    PutU32(b, 24, uint32_t(m.trafficCount));
    PutU32(b, 28, uint32_t(m.trafficSwitch));
    PutF32(b, 32, m.trafficInner);
    PutF32(b, 36, m.trafficOuter);
    return b;
}

Bytes MissionFile(const Bytes& emms, const char* chunk1Tag) {
    testkit::ChunkWriter w;
    w.Add("MSCR", Bytes(32, 0x5A));
    w.Add(chunk1Tag, emms);
    return w.BuildStreamed();
}

// The layout is a 32-byte header, 116 index words of 16 bits (232 bytes) and, from 32 + 232 = 264,
// the record area.
Bytes Bo3File(const std::vector<Bo3Record>& records, size_t length, int32_t highestId) {
    Bytes b(14336, 0);
    std::memcpy(b.data(), "BVO3", 4);
    PutU32(b, 4, 2);
    PutU32(b, 8, 232);
    PutU32(b, 12, 14336);
    PutU32(b, 16, 32);
    PutU32(b, 20, 264);
    PutU32(b, 24, uint32_t(highestId));
    // 0xFFFF marks a model without a record; the loop below overwrites it for those given.
    for (int i = 0; i < 116; ++i) PutU16(b, 32 + 2 * i, 0xFFFF);
    for (const Bo3Record& r : records) {
        // The model must be 0 to 115, since slot 116 would fall at byte 264, inside the record
        // area. A later record for the same model replaces the earlier offset.
        PutU16(b, 32 + 2 * size_t(r.model), r.offset);
        // Bytes that would run past the 14,336 are left out whole, though the index still names
        // their offset: offset 14,000 with 100 bytes would end at 14,364.
        if (!r.bytes.empty() && 264 + size_t(r.offset) + r.bytes.size() <= b.size())
            std::memcpy(b.data() + 264 + r.offset, r.bytes.data(), r.bytes.size());
    }
    // Comes last so that the header and index describe the full size whatever length is asked for.
    b.resize(length, 0xEE);
    return b;
}

Bytes MoodText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return Bytes(text.begin(), text.end());
}

// An 80-byte header, then cell codes, cell entries, splits, tree table, node pool, leaf pool and
// planes. The header words at 52 to 76 hold their starts in that order, counted from the block's
// start.
Bytes ThdBlockBytes(const ThdDesc& d) {
    Bytes b(80, 0);
    // Copies at most eight characters and no terminator.
    std::memcpy(b.data() + 4, d.magic, std::strlen(d.magic) < 8 ? std::strlen(d.magic) : 8);
    PutU32(b, 16, uint32_t(d.cellsX));
    PutU32(b, 20, uint32_t(d.cellsZ));
    PutF32(b, 24, d.originX);
    PutF32(b, 32, d.originZ);
    PutF32(b, 36, d.cellX);
    PutF32(b, 40, d.cellZ);
    // Stored reciprocals of the cell sizes, so neither size may be zero.
    PutF32(b, 44, 1.0f / d.cellX);
    PutF32(b, 48, 1.0f / d.cellZ);
    const size_t n = d.cells.size();
    // Cell codes.
    size_t at = 80;
    PutU32(b, 52, uint32_t(at));
    // Two codes share a byte, so an odd count rounds up: 5 cells take 3 bytes.
    b.resize(at + (n + 1) / 2, 0);
    for (size_t i = 0; i < n; ++i) {
        uint8_t& byte = b[at + i / 2];
        // Even cells use the high four bits and odd cells the low four: codes 15 and 14 pack to
        // 0xFE.
        byte = (i % 2 == 0) ? uint8_t((byte & 0x0F) | (d.cells[i].code << 4)) : uint8_t((byte & 0xF0) | (d.cells[i].code & 0x0F));
    }
    at = Align(b.size(), 4);
    PutU32(b, 56, uint32_t(at));
    for (size_t i = 0; i < n; ++i) PutU16(b, at + 2 * i, d.cells[i].entry);
    at = Align(at + 2 * n, 4);
    b.resize(at, 0);
    PutU32(b, 60, uint32_t(at));
    for (size_t i = 0; i < d.splits.size(); ++i) {
        PutU32(b, at + 8 * i, uint32_t(d.splits[i].first));
        PutU32(b, at + 8 * i + 4, uint32_t(d.splits[i].second));
    }
    at += 8 * d.splits.size();
    b.resize(at, 0);
    PutU32(b, 64, uint32_t(at));
    const size_t treeTable = at;
    at += 8 * d.trees.size();
    b.resize(at, 0);
    PutU32(b, 68, uint32_t(at));
    const size_t nodePool = at;
    size_t nodeBytes = 0;
    for (const ThdTree& t : d.trees) nodeBytes += 8 * t.nodes.size();
    size_t leafBytes = 0;
    for (const ThdTree& t : d.trees) leafBytes += 2 * t.leaves.size();
    size_t leafPool = Align(nodePool + nodeBytes, 4);
    PutU32(b, 72, uint32_t(leafPool));
    // Both pools must exist before the loop, as the front and back bytes are stored by plain
    // indexing, which doesn't lengthen the buffer.
    b.resize(leafPool + leafBytes, 0);
    size_t nodeAt = 0, leafAt = 0;
    for (size_t t = 0; t < d.trees.size(); ++t) {
        // Tree offsets are bytes from the start of each pool, not of the block: after a first tree
        // of 3 nodes and 5 leaves, the second has 24 and 10.
        PutU32(b, treeTable + 8 * t, uint32_t(nodeAt));
        PutU32(b, treeTable + 8 * t + 4, uint32_t(leafAt));
        for (const ThdNode& node : d.trees[t].nodes) {
            PutU16(b, nodePool + nodeAt, uint16_t(node.a));
            PutU16(b, nodePool + nodeAt + 2, uint16_t(node.b));
            PutU16(b, nodePool + nodeAt + 4, uint16_t(node.c));
            b[nodePool + nodeAt + 6] = uint8_t(node.front);
            b[nodePool + nodeAt + 7] = uint8_t(node.back);
            nodeAt += 8;
        }
        for (uint16_t leaf : d.trees[t].leaves) {
            PutU16(b, leafPool + leafAt, leaf);
            leafAt += 2;
        }
    }
    at = Align(leafPool + leafAt, 4);
    b.resize(at, 0);
    PutU32(b, 76, uint32_t(at));
    for (size_t i = 0; i < d.planes.size(); ++i) {
        const ThdPlane& p = d.planes[i];
        PutF32(b, at + 20 * i, p.a);
        PutF32(b, at + 20 * i + 4, p.b);
        PutF32(b, at + 20 * i + 8, p.c);
        PutF32(b, at + 20 * i + 12, p.d);
        PutU16(b, at + 20 * i + 16, p.surface);
        PutU16(b, at + 20 * i + 18, p.extra);
    }
    b.resize(at + 20 * d.planes.size(), 0);
    return b;
}

Bytes JnrSection(uint32_t countA, int32_t innerCount, uint32_t countB) {
    Bytes b(16, 0);
    if (countA != 0) {
        PutU32(b, 0, 16);  // record A right after the header
        PutU32(b, 4, countA);
        // Record A: offset 0 -> 16 bytes on, offset 8 -> 32 bytes on (count at 12).
        PutU32(b, 16, 16);
        PutU32(b, 24, 32);
        PutU32(b, 28, uint32_t(innerCount));
        // The buffer ends at 32 here, so 32 filler bytes bring record A to its fixed 48, ending at
        // 64 whatever countA is.
        b.insert(b.end(), 16 + 48 - b.size(), 0xA5);
    }
    if (countB != 0) {
        // Takes the offset before appending: 64 after a record A, 16 without one.
        PutU32(b, 8, uint32_t(b.size()));
        PutU32(b, 12, countB);
        b.insert(b.end(), 16, 0xB6);
    }
    return b;
}

Bytes JnrCollisionSection(const Bytes& recordA) {
    Bytes b(16, 0);
    PutU32(b, 0, 16);
    PutU32(b, 4, 1);
    b.insert(b.end(), recordA.begin(), recordA.end());
    return b;
}

Bytes GebiSection(uint32_t bodyBytes, uint8_t fill) {
    Bytes b(64, 0);
    b.insert(b.end(), bodyBytes, fill);
    return b;
}

Bytes GepmSection(int32_t slot, const Bytes& blob) {
    Bytes b(16, 0);
    PutU32(b, 0, uint32_t(slot));
    // The blob's offset: bytes 8 to 15 stay zero between the two words and the blob.
    PutU32(b, 4, 16);
    b.insert(b.end(), blob.begin(), blob.end());
    return b;
}

Bytes GebrSection(uint32_t size, uint8_t fill) { return Bytes(size, fill); }

// A count and an offset table come first, then each sub-table as a 64-byte head, 80 bytes per
// entry and its blob, starting on a 16-byte boundary. One sub-table with 2 entries and a 10-byte
// blob starts at 16, has its blob at 240 and ends at 250, padded to 256.
Bytes HrdtTable(const std::vector<HrdtSubTable>& tables) {
    const size_t n = tables.size();
    Bytes b;
    PutU32(b, 0, uint32_t(n));
    size_t at = Align(4 + 4 * n, 16);
    b.resize(at, 0);
    for (size_t t = 0; t < n; ++t) {
        const HrdtSubTable& s = tables[t];
        PutU32(b, 4 + 4 * t, uint32_t(at));
        const size_t m = s.entries.size();
        b.resize(at + 64 + 80 * m, 0);
        PutU32(b, at + 16, uint32_t(m));
        PutU16(b, at + 20, s.id);
        PutU32(b, at + 24, s.arrayOffset);
        for (size_t e = 0; e < m; ++e) {
            PutU16(b, at + 64 + 80 * e + 2, s.entries[e]);
            // A recognisable filler word after the entry index; the rest of the 80 bytes is zero.
            PutU32(b, at + 64 + 80 * e + 4, 0xCDCDCDCDu);
        }
        b.insert(b.end(), s.blob.begin(), s.blob.end());
        at = Align(b.size(), 16);
        b.resize(at, 0);
    }
    return b;
}

Bytes GepdSection(const Bytes& hrdt, bool withRender) {
    testkit::ChunkWriter nested;
    if (withRender) nested.Add("MDPC", Bytes(48, 0x11));
    nested.Add("HRDT", hrdt, 0, {}, 4);
    return nested.BuildImageV3();
}

Bytes BoxBlob(int n, float halfExtent) {
    KitBlobBuilder builder;
    // Passes twice the half extent, which exceeds the centre-to-corner distance of about 1.73
    // times it: 1.0 against 0.87 for 0.5.
    for (int i = 0; i < n; ++i) builder.Shape(halfExtent * 2.0f).Part(KitBox(halfExtent, halfExtent, halfExtent));
    KitBlob blob = builder.Build();
    return Bytes(blob.Bytes(), blob.Bytes() + blob.Size());
}

Bytes OneBoxBlob(float hx, float hy, float hz, uint8_t partType) {
    KitBlobBuilder builder;
    // The exact distance from centre to corner: half sizes 3, 4 and 12 give 13.
    builder.Shape(std::sqrt(hx * hx + hy * hy + hz * hz)).Part(KitBox(hx, hy, hz, Mat44::Identity(), partType));
    KitBlob blob = builder.Build();
    return Bytes(blob.Bytes(), blob.Bytes() + blob.Size());
}

}  // namespace citykit
