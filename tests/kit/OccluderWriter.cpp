/*
 * Collects quads in stored corner order and serialises them behind a padded header. Build changes
 * nothing in the writer, so it can be called again after more quads are added.
 */
#include "kit/OccluderWriter.h"

#include <cstring>

namespace testkit {

namespace {
void PutFloat(std::vector<std::uint8_t>& out, float value) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
}  // namespace

OccluderWriter& OccluderWriter::SetCentre(float x, float y, float z) {
    centre_[0] = x;
    centre_[1] = y;
    centre_[2] = z;
    return *this;
}

OccluderWriter& OccluderWriter::AddLoop(const Point& p0, const Point& p1, const Point& p2, const Point& p3) {
    // Stored A, B, C, D = loop corners 0, 1, 3, 2.
    quads_.push_back({p0, p1, p3, p2});
    return *this;
}

OccluderWriter& OccluderWriter::AddWall(float x0, float x1, float y0, float y1, float z) {
    return AddLoop({x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z});
}

std::vector<std::uint8_t> OccluderWriter::Build(std::int64_t quadCountOverride) const {
    std::vector<std::uint8_t> out;
    for (float v : centre_) PutFloat(out, v);
    // An override changes only this field, not the quads written; a negative one means the real
    // count.
    PutU32(out, static_cast<std::uint32_t>(quadCountOverride >= 0 ? quadCountOverride : std::int64_t(quads_.size())));
    // Centre and count take 20 bytes; zeros fill the header up to 32, where the quads must start.
    out.resize(32, 0);
    for (const auto& quad : quads_) {
        for (const Point& p : quad) {
            for (float v : p) PutFloat(out, v);
            PutFloat(out, 1.0f);
        }
    }
    return out;
}

}  // namespace testkit
