/*
 * Builds the bytes of an overlay layout file in memory from a list of element records. The
 * factories preset a record for an image or a text, the writer gathers records and header values,
 * and Bytes lays them out little-endian at fixed offsets. The header is not checked against the
 * records, so a count or offset that disagrees with them is stored as set.
 */
#include "frontend/kit/HudLayoutWriter.h"

#include <cstring>

namespace testkit {

namespace {
void PutHud32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xFF);
}
void PutHudFloat(std::string& out, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutHud32(out, at, v);
}
}  // namespace

HudRecordSpec HudRecordSpec::Image(int16_t type, float x, float y, float width, float height, uint8_t image) {
    HudRecordSpec r;
    r.elementClass = 1;
    r.type = type;
    r.x = x, r.y = y, r.width = width, r.height = height;
    r.image = image;
    return r;
}

HudRecordSpec HudRecordSpec::Text(int16_t type, uint16_t textId, float x, float y) {
    HudRecordSpec r;
    r.elementClass = 2;
    r.type = type;
    r.textId = textId;
    r.x = x, r.y = y;
    r.width = 16.0f;
    for (float& v : r.values) v = 1.0f;
    return r;
}

std::string HudLayoutWriter::Bytes() const {
    const size_t end = offset_ + 48 * records_.size();
    // Room for the 12 header bytes whatever the offset. An offset below 12 makes the records
    // overwrite part of the header, since they are written after it.
    std::string out(end < 12 ? 12 : end, '\0');
    PutHud32(out, 0, magic_);
    PutHud32(out, 4, countSet_ ? count_ : uint32_t(records_.size()));
    PutHud32(out, 8, offset_);
    for (size_t i = 0; i < records_.size(); ++i) {
        const HudRecordSpec& r = records_[i];
        const size_t at = offset_ + 48 * i;
        // Wider values are cut to their bits: class in 0-2, group in 3-6, visible in 7. A visible
        // image of group 2 gives 1 + 16 + 128 = 0x91.
        out[at + 0] = char((r.elementClass & 7) | ((r.group & 15) << 3) | ((r.visible & 1) << 7));
        out[at + 1] = char(r.alignment);
        out[at + 2] = char(r.textFlags);
        out[at + 3] = char((r.owner & 7) | ((r.image & 31) << 3));
        out[at + 4] = char(uint16_t(r.type) & 0xFF);
        out[at + 5] = char(uint16_t(r.type) >> 8);
        out[at + 6] = char(r.textId & 0xFF);
        out[at + 7] = char(r.textId >> 8);
        PutHudFloat(out, at + 8, r.x);
        PutHudFloat(out, at + 12, r.y);
        PutHudFloat(out, at + 16, r.width);
        PutHudFloat(out, at + 20, r.height);
        PutHud32(out, at + 24, r.clip[0]);
        PutHud32(out, at + 28, r.clip[1]);
        for (int k = 0; k < 4; ++k) PutHudFloat(out, at + 32 + 4 * k, r.values[k]);
    }
    return out;
}

}  // namespace testkit
