/*
 * Turns menu pages described in memory into the bytes of a page file. Each record is first filled
 * at its full size and then stored at the size the version or the test asks for, so the same field
 * code serves short, full and oversized records. BuildRmdl writes the header, then page by page
 * the groups and their items, with buttons recursing into their sub-items; BuildFileText wraps the
 * result in the chunk container.
 */
#include "frontend/kit/MecWriter.h"

#include <algorithm>
#include <cstring>

#include "kit/ChunkWriter.h"
#include "render/RenderPackageFormat.h"

namespace testkit {

namespace {

// Bytes of one record at its full size, written field by field at the documented offsets.
class MecRecord {
public:
    explicit MecRecord(size_t size) : bytes_(size, 0) {}
    MecRecord& U8(size_t at, uint8_t v) {
        bytes_[at] = v;
        return *this;
    }
    MecRecord& I32(size_t at, int32_t v) {
        std::memcpy(&bytes_[at], &v, 4);
        return *this;
    }
    MecRecord& F32(size_t at, float v) {
        std::memcpy(&bytes_[at], &v, 4);
        return *this;
    }
    // A longer text is cut at the field's width, and one that fills the field has no terminating
    // zero. Shorter texts keep the zeros the record was created with.
    MecRecord& Text(size_t at, size_t field, const std::string& text) {
        std::memcpy(&bytes_[at], text.data(), std::min(text.size(), field));
        return *this;
    }
    // The first stored bytes (zero-padded past the record).
    void AppendTo(std::vector<uint8_t>& out, uint32_t stored) const {
        // A size below the full record drops the fields at its end: a page stored in 8 bytes keeps
        // only its name. A size above it adds zeros: an 84-byte text body stored in 276 gets 192
        // of them.
        for (uint32_t i = 0; i < stored; ++i) out.push_back(i < bytes_.size() ? bytes_[i] : 0);
    }

private:
    std::vector<uint8_t> bytes_;
};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// dx and dy are the origin of the enclosing button, 0 for an item placed directly on a page. Only
// the position is shifted; the size and colour are stored as given.
void PutHeader(std::vector<uint8_t>& out, const MecItem& item, uint32_t stored, float dx = 0, float dy = 0) {
    MecRecord r(32);
    r.F32(0, item.rect[0] - dx).F32(4, item.rect[1] - dy).F32(8, item.rect[2]).F32(12, item.rect[3]);
    for (int i = 0; i < 4; ++i) r.F32(16 + 4 * size_t(i), item.colour[i]);
    r.AppendTo(out, stored);
}

// The stored sizes s are passed down unchanged, so sub-items use the same ones as the page's own
// items: s[2] for headers, s[3] for texts, s[4] for images and s[5] for button tails.
void PutItem(std::vector<uint8_t>& out, const MecItem& item, const std::vector<uint32_t>& s, float dx = 0, float dy = 0) {
    out.push_back(item.type);
    switch (item.type) {
        case 1: {
            PutHeader(out, item, s[2], dx, dy);
            MecRecord body(20);
            body.I32(16, item.sprite).AppendTo(out, s[4]);
            break;
        }
        case 2: {
            PutHeader(out, item, s[2], dx, dy);
            MecRecord body(84);
            body.I32(0, item.textId).I32(8, item.alignment).F32(12, item.scaleX).F32(16, item.scaleY);
            body.Text(20, 32, item.argumentQuery).Text(52, 32, item.textQuery).AppendTo(out, s[3]);
            break;
        }
        case 3: {
            // A button's own header keeps its absolute position, even when it is itself a
            // sub-item: dx and dy are not passed on.
            PutHeader(out, item, s[2]);
            PutU32(out, uint32_t(item.groups.size()));
            for (const auto& group : item.groups) {
                PutU32(out, uint32_t(group.size()));
                // Sub-items are stored relative to the button.
                for (const MecItem& sub : group) PutItem(out, sub, s, item.rect[0], item.rect[1]);
            }
            // The tail follows the groups. It holds five 8-byte links from byte 4, five 32-byte
            // actions from 68, then three more texts from 228, ending at 292 + 32 = 324.
            MecRecord tail(324);
            tail.U8(0, item.pointerSelectable);
            for (int d = 0; d < 5; ++d) {
                tail.U8(4 + 8 * size_t(d), item.links[d].kind).I32(8 + 8 * size_t(d), item.links[d].target);
                tail.Text(68 + 32 * size_t(d), 32, item.actions[d]);
            }
            tail.Text(228, 32, item.stateQuery).Text(260, 32, item.command9).Text(292, 32, item.command10);
            tail.AppendTo(out, s[5]);
            break;
        }
        case 4:
            PutHeader(out, item, s[2], dx, dy);
            break;
        // An unknown type ends after its type byte, with no header or body.
        default:
            break;
    }
}

}  // namespace

MecItem MecItem::Image(int32_t sprite, float x, float y) {
    MecItem item;
    item.type = 1;
    item.sprite = sprite;
    item.rect[0] = x, item.rect[1] = y;
    return item;
}

MecItem MecItem::Text(int32_t textId, float x, float y) {
    MecItem item;
    item.type = 2;
    item.textId = textId;
    item.rect[0] = x, item.rect[1] = y;
    return item;
}

MecItem MecItem::Movie(float x, float y) {
    MecItem item;
    item.type = 4;
    item.rect[0] = x, item.rect[1] = y;
    return item;
}

MecItem MecItem::Button(float x, float y) {
    MecItem item;
    item.type = 3;
    item.rect[0] = x, item.rect[1] = y;
    // The images take the button's absolute position, so PutItem stores them at (0, 0) relative to
    // it.
    for (int g = 0; g < 3; ++g) item.groups.push_back({Image(100 + g, x, y)});
    return item;
}

MecItem MecItem::Raw(uint8_t type) {
    MecItem item;
    item.type = type;
    return item;
}

// The direction indexes an array of five without a check, so it must be 0 to 4. The same holds for
// Action.
MecItem& MecItem::Link(int direction, uint8_t kind, int32_t target) {
    links[direction] = MecLink{kind, target};
    return *this;
}

MecItem& MecItem::Action(int direction, const std::string& text) {
    actions[direction] = text;
    return *this;
}

std::vector<uint32_t> MecWriter::StoredSizes() const {
    if (!sizes.empty()) {
        std::vector<uint32_t> s = sizes;
        // BuildRmdl and PutItem index the sizes directly, so a shorter list is filled with zeros
        // up to seven and a longer one is cut.
        s.resize(7, 0);
        return s;
    }
    if (version < 305) return {8, 8, 32, 276, 20, 660, 0};
    return {0, 84, 32, 84, 20, 324, 0};
}

std::vector<uint8_t> MecWriter::BuildRmdl() const {
    const std::vector<uint32_t> s = StoredSizes();
    std::vector<uint8_t> out;
    PutU32(out, version);
    // Only the stored number changes; the pages actually added are still written.
    PutU32(out, pageCountOverride >= 0 ? uint32_t(pageCountOverride) : uint32_t(pages.size()));
    // Versions below 305 carry no size table, 305 to 307 store six sizes and 308 onwards all
    // seven.
    if (version >= 305)
        for (int i = 0; i < (version >= 308 ? 7 : 6); ++i) PutU32(out, s[size_t(i)]);
    for (const MecPage& page : pages) {
        MecRecord r(84);
        r.Text(0, 8, page.name).I32(8, page.background).I32(12, page.defaultItem).U8(16, page.transient);
        r.Text(17, 32, page.entryAction).Text(49, 32, page.backAction).U8(81, page.root);
        r.AppendTo(out, s[1]);
        PutU32(out, uint32_t(page.groups.size()));
        for (const auto& group : page.groups) {
            PutU32(out, uint32_t(group.size()));
            for (const MecItem& item : group) PutItem(out, item, s);
        }
    }
    return out;
}

std::string MecWriter::BuildFileText(const std::vector<uint8_t>& extra) const {
    ChunkWriter inner;
    inner.Add("RMDL", BuildRmdl());
    if (!package.empty()) inner.Add("MDPC", package, kMdpcVersion);
    if (!extra.empty()) inner.Add("TEXB", extra);
    ChunkWriter file;
    file.AddContainer("GUIP", inner);
    const std::vector<uint8_t> bytes = file.BuildStreamed();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace testkit
