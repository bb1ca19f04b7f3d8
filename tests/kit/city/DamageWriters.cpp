/*
 * Lays out a part-damage table in one growing byte buffer and supplies small descriptions to feed
 * it. A count and one offset per type come first, then for each type a head, its pieces, a box
 * blob and the property entries. The buffer grows with zeros, so bytes without a field of their
 * own stay zero.
 */
#include "kit/city/DamageWriters.h"

namespace citykit {

namespace {
size_t Align16(size_t n) { return (n + 15) / 16 * 16; }
}  // namespace

Bytes PartDamageTable(const std::vector<PartDamageDesc>& types) {
    const size_t n = types.size();
    Bytes b;
    PutU32(b, 0, uint32_t(n));
    // The first sub-table starts at a multiple of 16: three types give 16 exactly, four give 20,
    // rounded up to 32.
    size_t at = Align16(4 + 4 * n);
    b.resize(at, 0);
    for (size_t t = 0; t < n; ++t) {
        const PartDamageDesc& d = types[t];
        PutU32(b, 4 + 4 * t, uint32_t(at));
        const size_t m = d.pieces.size();
        b.resize(at + kPiecesAt + 80 * m, 0);
        PutU32(b, at + 16, uint32_t(m));
        PutU16(b, at + 20, d.handle);
        PutF32(b, at + kBreakAt, d.breakThreshold);
        PutF32(b, at + kDamageAt, d.damageThreshold);
        for (size_t k = 0; k < m; ++k) {
            const size_t p = at + kPiecesAt + 80 * k;
            const PieceDesc& piece = d.pieces[k];
            PutU16(b, p, piece.model);
            PutU16(b, p + kPieceShapeAt, uint16_t(piece.shape));
            b[p + kPieceFlagsAt] = piece.flags;
            // Ones at 0, 20, 40 and 60 form the diagonal of a 4 by 4 matrix; the translation goes
            // to 48, 52 and 56, just before the last one.
            for (int i = 0; i < 4; ++i) PutF32(b, p + kPieceFrameAt + 20 * size_t(i), 1.0f);
            for (int i = 0; i < 3; ++i) PutF32(b, p + kPieceFrameAt + 48 + 4 * size_t(i), piece.offset[i]);
        }
        const Bytes blob = BoxBlob(d.shapes, d.halfExtent);
        const size_t blobAt = b.size();
        const size_t arrayOffset = Align16(blob.size());
        // Counted from the blob's start, not the sub-table's.
        PutU32(b, at + 24, uint32_t(arrayOffset));
        b.insert(b.end(), blob.begin(), blob.end());
        b.resize(blobAt + arrayOffset + 80 * size_t(d.shapes), 0);
        for (int s = 0; s < d.shapes; ++s) {
            const size_t e = blobAt + arrayOffset + 80 * size_t(s);
            for (int i = 0; i < 3; ++i) PutF32(b, e + kPropertyInertiaAt + 4 * size_t(i), d.inertia[i]);
            PutF32(b, e + kPropertyMassAt, d.mass);
        }
        at = Align16(b.size());
        b.resize(at, 0);
    }
    return b;
}

PartDamageDesc OnePieceType(uint16_t handle) {
    PartDamageDesc d;
    d.handle = handle;
    d.pieces = {PieceDesc{handle, 0, 0, {0.0f, 0.0f, 0.0f}}};
    return d;
}

PartDamageDesc ThreePieceType(uint16_t handle) {
    PartDamageDesc d;
    d.handle = handle;
    d.shapes = 2;
    d.pieces = {PieceDesc{handle, 0, 0, {0.0f, 0.0f, 0.0f}}, PieceDesc{uint16_t(handle + 1), 1, 1, {0.0f, 1.0f, 0.0f}},
                PieceDesc{uint16_t(handle + 2), -1, 0, {1.0f, 0.0f, 0.0f}}};
    return d;
}

std::vector<ChainedInstance> Chains(uint16_t handle) {
    // Starting at 6 gives 7, 8, 7, 8, so a walk that stops only at its start would not end.
    const int16_t next[9] = {-1, 2, 1, 4, 5, 3, 7, 8, 7};
    std::vector<ChainedInstance> out;
    for (int i = 0; i < 9; ++i) {
        ChainedInstance c;
        c.instance.x = 10.0f * float(i);
        c.instance.handle = handle;
        c.next = next[i];
        out.push_back(c);
    }
    return out;
}

}  // namespace citykit
