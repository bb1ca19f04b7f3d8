/*
 * Builds streamed city containers, their lookup image, package files and model packages from
 * descriptions. StreamCityLayoutOf predicts the chunk index of each piece, GeglImage writes those
 * indices into its lookup tables, and StreamCityContainer adds the chunks themselves. The indices
 * hold only while the layout and the container walk the description in the same order and skip the
 * same empty images, so a change to one needs the same change in the other.
 */
#include "kit/city/StreamWriters.h"

#include <algorithm>

#include "kit/ChunkWriter.h"

namespace citykit {

namespace {
constexpr uint32_t kRecordSize = 64;
constexpr uint32_t kGesiHead = 28;

bool Omitted(const StreamCityDesc& d, const char* tag) {
    return std::find(d.omit.begin(), d.omit.end(), tag) != d.omit.end();
}
uint32_t Align4(uint32_t n) { return (n + 3) & ~3u; }
}  // namespace

// Chunk 0 is the whole city, so numbering starts at 1. With one super-region, four cells of which
// the second is empty, one interior with a companion, and packages, the indices are 1; 2, -1, 3,
// 4; 5 and 6; then 7 for the package chunk and 8 for the lookups.
StreamCityLayout StreamCityLayoutOf(const StreamCityDesc& d) {
    StreamCityLayout l;
    int next = 1;
    for (size_t s = 0; s < d.superRegions.size(); ++s) l.superRegions.push_back(next++);
    for (const Bytes& c : d.cells) l.cells.push_back(c.empty() ? -1 : next++);
    for (const StreamInterior& in : d.interiors) {
        if (l.firstInterior < 0) l.firstInterior = next;
        l.interiors.push_back(next++);
        l.companions.push_back(in.companionImage.empty() ? -1 : next++);
    }
    if (d.packages) ++next;
    l.gegl = d.lookups ? next : -1;
    return l;
}

Bytes GeglImage(const StreamCityDesc& d) {
    StreamCityLayout l = StreamCityLayoutOf(d);
    const uint32_t cells = uint32_t(d.side * d.side);
    testkit::ChunkWriter w;

    Bytes gsil;
    PutU32(gsil, 0, uint32_t(l.wholeCity));
    // The table has 16 words whatever the input: unused super-regions read 0xFFFFFFFF and those
    // past 15 are left out.
    for (int s = 1; s < 16; ++s)
        PutU32(gsil, 4 * size_t(s), s <= int(l.superRegions.size()) ? uint32_t(l.superRegions[size_t(s) - 1]) : 0xFFFFFFFFu);
    if (!Omitted(d, "GSIL")) w.Add("GSIL", gsil);

    Bytes gril;
    for (uint32_t n = 0; n < cells; ++n) {
        PutU32(gril, 8 * n, n);
        // An empty cell's -1 becomes 0xFFFFFFFF in the cast, the same as a cell not described at
        // all.
        PutU32(gril, 8 * n + 4, n < l.cells.size() ? uint32_t(l.cells[n]) : 0xFFFFFFFFu);
    }
    if (!Omitted(d, "GRIL")) w.Add("GRIL", gril);

    // Interiors fill the first half of the pairs and companions the second. With two interiors,
    // the second one's companion pair is at byte 8 * (2 + 1) = 24. Without interiors one pair per
    // half remains, all 0xFF.
    const uint32_t half = uint32_t(std::max<size_t>(d.interiors.size(), 1));
    Bytes irlu(16 * half, 0xFF);
    for (uint32_t k = 0; k < d.interiors.size(); ++k) {
        const uint32_t number = d.interiors[k].number < 0 ? k : uint32_t(d.interiors[k].number);
        PutU32(irlu, 8 * k, number);
        PutU32(irlu, 8 * k + 4, uint32_t(l.interiors[k]));
        PutU32(irlu, 8 * (half + k), 128 + number);
        PutU32(irlu, 8 * (half + k) + 4, uint32_t(l.companions[k]));
    }
    if (!Omitted(d, "IRLU")) w.Add("IRLU", irlu);

    Bytes gilh;
    PutU32(gilh, 0, cells);
    PutU32(gilh, 4, uint32_t(d.secondCount));
    PutU32(gilh, 8, half);
    if (!Omitted(d, "GILH")) w.Add("GILH", gilh);

    Bytes gesi(kGesiHead, 0);
    const uint32_t mapAt = kGesiHead;
    // The map takes one byte per cell, so the list is aligned after it: side 3 ends the map at 37
    // and the list starts at 40.
    const uint32_t listAt = Align4(mapAt + cells);
    PutU32(gesi, 12, mapAt);
    PutU32(gesi, 16, uint32_t(d.interiorListKind));
    PutU32(gesi, 20, uint32_t(d.interiors.size()));
    PutU32(gesi, 24, listAt);
    gesi.resize(listAt + kRecordSize * d.interiors.size(), 0);
    // A cellMap that is not empty needs side x side entries, as each cell is read from it.
    for (uint32_t n = 0; n < cells; ++n) gesi[mapAt + n] = d.cellMap.empty() ? 1 : d.cellMap[n];
    for (size_t k = 0; k < d.interiors.size(); ++k) {
        const StreamInterior& in = d.interiors[k];
        size_t at = listAt + kRecordSize * k;
        PutF32(gesi, at, in.x);
        PutF32(gesi, at + 4, in.z);
        PutF32(gesi, at + 8, in.radius);
        PutF32(gesi, at + 12, in.companion);
    }
    if (!Omitted(d, "GESI")) w.Add("GESI", gesi);
    return w.BuildImageV3();
}

Bytes StreamCityContainer(const StreamCityDesc& d) {
    testkit::ChunkWriter w;
    // An empty whole city still gets a placeholder chunk; without it all later indices would shift
    // down by one.
    w.Add("GESR", d.wholeCity.empty() ? Bytes(testkit::ChunkWriter().Add("NONE", Bytes(16, 0)).BuildImageV3()) : d.wholeCity, 0, {}, 4);
    for (const Bytes& s : d.superRegions) w.Add("GESR", s, 0, {}, 4);
    for (const Bytes& c : d.cells)
        if (!c.empty()) w.Add("GEIR", c, 0, {}, 4);
    for (const StreamInterior& in : d.interiors) {
        w.Add("IRCT", in.image, 0, {}, 4);
        if (!in.companionImage.empty()) w.Add("IRCT", in.companionImage, 0, {}, 4);
    }
    if (d.packages) w.Add("PCSL", Bytes(4, 0));
    if (d.lookups) w.Add("GEGL", d.geglImage.empty() ? GeglImage(d) : d.geglImage, 0, {}, 4);
    return w.BuildStreamed();
}

Bytes PackageFile(const std::vector<PackageChunk>& chunks) {
    testkit::ChunkWriter w;
    for (const PackageChunk& c : chunks) w.Add(c.tag, Bytes(c.bytes, c.fill));
    return w.BuildStreamed();
}

Bytes UpvhRecord(int32_t model, uint32_t size, int32_t version) {
    Bytes b(std::max<uint32_t>(size, 4), 0x11);
    // Each field is written only if it fits whole: a size of 0x14 gets a version but no model id,
    // whose place ends at 0x18.
    if (size >= 0x10) PutU32(b, 0x0C, uint32_t(version));
    if (size >= 0x18) PutU32(b, 0x14, uint32_t(model));
    b.resize(size);
    return b;
}

Bytes ModelImage(const std::vector<int32_t>& ids) {
    testkit::ChunkWriter w;
    for (int32_t id : ids) w.Add("UPVH", UpvhRecord(id));
    return w.BuildImageV3();
}

Bytes ModelPackage(const std::vector<PackageModel>& models, bool withPackages) {
    testkit::ChunkWriter w;
    for (const PackageModel& m : models) {
        testkit::ChunkWriter inner;
        for (int32_t id : m.records.empty() ? std::vector<int32_t>{m.model} : m.records) inner.Add("UPVH", UpvhRecord(id));
        if (m.padding > 0) inner.Add("PADD", Bytes(m.padding, 0x33));
        testkit::ChunkLayout chunk;
        // The tag is the numeric model id rather than four letters, so the chunk is filled in
        // directly.
        chunk.tag = uint32_t(m.model);
        chunk.alignLog2 = 4;
        chunk.data = inner.BuildImageV3();
        w.Add(std::move(chunk));
    }
    // Packages follow all the model chunks in model order, each with its own filler byte: 0x40 for
    // the first, 0x41 for the second.
    if (withPackages)
        for (size_t i = 0; i < models.size(); ++i) w.Add("MDPC", Bytes(48, uint8_t(0x40 + i)));
    return w.BuildStreamed();
}

}  // namespace citykit
