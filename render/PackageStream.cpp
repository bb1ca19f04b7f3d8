/*
 * Writes geometry from game code into the memory copy of a buffer slot and reports the written
 * byte range to the world renderer. PackageStream gives each model a fixed region found from its
 * handle, while DynamicModelTable lays models end to end in order of registration. RegisterModel
 * must therefore come before WriteItems, and both classes need a slot with memory before they copy
 * anything. The low 10 bits of a handle pick the model.
 */
#include "render/PackageStream.h"

#include <cmath>
#include <cstring>

#include "core/WholeNumber.h"
#include "render/WorldRenderer.h"

namespace {
std::uint32_t Channel(float value) {
    if (!(value > 0.0f)) return 0;  // NaN too
    // With both ends handled early, only values between 0 and 1 are scaled; 0.5 becomes 127.5 and
    // is stored as 127.
    if (value >= 1.0f) return 255;
    return WholePartOr<std::uint32_t>(value * 255.0f, 0u);
}

void Copy3(float out[3], const float in[4]) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

// The value as a 16-bit integer, truncated toward zero; out-of-range values wrap as the
// 32-bit conversion's low half, NaN gives 0.
float Truncate16(float value) {
    if (!std::isfinite(value)) return 0.0f;
    double v = std::trunc(static_cast<double>(value));
    // Values beyond 32 bits are held at the limit before the low half is taken: 40000 becomes
    // -25536, while 1e12 is held at 2147483647 and becomes -1. The double matters because a float
    // cannot hold that upper limit exactly.
    if (v < -2147483648.0) v = -2147483648.0;
    if (v > 2147483647.0) v = 2147483647.0;
    return static_cast<float>(static_cast<std::int16_t>(WholePartOr<std::int32_t>(v, 0)));
}
}  // namespace

std::uint32_t PackStreamColour(const float rgba[4]) {
    // Opaque red, {1, 0, 0, 1}, gives 0xFFFF0000.
    return Channel(rgba[3]) << 24 | Channel(rgba[0]) << 16 | Channel(rgba[1]) << 8 | Channel(rgba[2]);
}

// ---- Type-1 streams ------------------------------------------------------------------------------

void PackageStream::Configure(BufferSlot* slot, std::uint32_t reservedPerModel, std::uint32_t layout) {
    m_slot = slot;
    m_reserved = reservedPerModel;
    m_layout = layout;
}

bool PackageStream::Write(std::uint32_t count, const StreamElement* elements, std::uint16_t modelHandle) {
    const std::uint32_t model = modelHandle & 0x3FFu;
    // Stored before any check, so ElementCount returns the caller's number even when fewer
    // elements or none are copied. For quads that is the input count, four per square, not the six
    // stored.
    m_counts[model] = count;
    if (!m_slot || !m_slot->memory || !elements || count == 0) return true;
    // With 100 elements reserved per model, model 3 starts at 3 * 100 * 48 = 14400. The 64-bit
    // product keeps large reservations from wrapping past the size test.
    const std::uint64_t start = std::uint64_t{model} * m_reserved * kElementBytes;
    if (start >= m_slot->size) return true;
    // Room for this model's elements: its reservation, cut at the slot's end.
    std::uint64_t room = (m_slot->size - start) / kElementBytes;
    // In a slot of 16800 bytes that model has 2400 bytes left, so its room is 50 elements rather
    // than 100.
    if (room > m_reserved) room = m_reserved;
    StreamElement* out = reinterpret_cast<StreamElement*>(m_slot->memory + start);
    std::uint64_t written;
    if (m_layout == kLayoutQuads) {
        // Only whole squares are written: 10 elements make 2 groups and the last 2 are ignored. A
        // room of 50 holds at most 8 groups.
        std::uint64_t groups = count / 4;
        if (groups > room / 6) groups = room / 6;
        for (std::uint64_t g = 0; g < groups; ++g) {
            const StreamElement* q = elements + g * 4;
            StreamElement* o = out + g * 6;
            o[0] = q[0];
            o[1] = q[1];
            o[2] = q[2];
            // The second triangle runs along the shared edge from C to B, opposite to the first,
            // so both have the same winding.
            o[3] = q[2];
            o[4] = q[1];
            o[5] = q[3];
        }
        written = groups * 6;
    } else {
        written = count < room ? count : room;
        std::memcpy(out, elements, written * kElementBytes);
    }
    WorldRenderer::Instance().AddDirtyRange(m_slot, static_cast<std::uint32_t>(start),
                                            static_cast<std::uint32_t>(written * kElementBytes));
    return true;
}

// ---- Type-2 billboards and lines -----------------------------------------------------------------

void DynamicModelTable::Init() {
    m_slot = nullptr;
    m_byteSize = 0;
    m_totalVertices = 0;
    m_verticesPerItem = 0;
    m_mode = kModeUnset;
    for (DynamicModelEntry& entry : m_entries) entry = DynamicModelEntry{0, 0, 0, 0, kFreeTexture};
    m_resetFlag = 0;
}

// Restarts the vertex numbering for later registrations; the mode, the slot and the existing
// entries stay as they are.
void DynamicModelTable::Reset() {
    m_totalVertices = 0;
    m_byteSize = 0;
    m_resetFlag = 0;
}

bool DynamicModelTable::RegisterModel(const DynamicModelItem& item, std::uint16_t modelHandle) {
    if (item.mode != kModeLines && item.mode != kModeBillboards) return false;
    if (m_mode == kModeUnset) {
        m_mode = item.mode;
        // WritePosition and both WriteItems rely on this matching the mode: 6 vertices make two
        // triangles, 2 make a line.
        m_verticesPerItem = item.mode == kModeBillboards ? 6 : 2;
    } else if (m_mode != item.mode) {
        return false;
    }
    const std::uint64_t vertices = std::uint64_t{item.itemCount} * m_verticesPerItem;
    // The vertex total must stay addressable in 32-bit byte offsets.
    if ((std::uint64_t{m_totalVertices} + vertices) * kVertexBytes > 0xFFFFFFFFu) return false;
    DynamicModelEntry& entry = m_entries[modelHandle & 0x3FFu];
    // After a first model of 10 billboards the total is 60, so the next model starts at vertex 60.
    // Registering a handle again gives it a new range at the end.
    entry = DynamicModelEntry{item.itemCount, static_cast<std::uint32_t>(vertices), m_totalVertices, 0, item.textureId};
    m_totalVertices += static_cast<std::uint32_t>(vertices);
    m_byteSize = m_totalVertices * kVertexBytes;
    return true;
}

void DynamicModelTable::RemoveModel(std::uint16_t modelHandle) {
    // The total does not shrink because the firstVertex of later models counts from it. The free
    // mark makes WritePosition refuse this handle until it is registered again.
    m_entries[modelHandle & 0x3FFu] = DynamicModelEntry{0, 0, 0, 0, kFreeTexture};
}

std::uint8_t* DynamicModelTable::WritePosition(std::uint32_t first, std::uint32_t* count, std::uint16_t handle,
                                               std::int32_t mode) const {
    const DynamicModelEntry& entry = Entry(handle);
    if (m_mode != mode || !m_slot || !m_slot->memory || entry.textureId == kFreeTexture) return nullptr;
    // Must precede the subtraction below, which would wrap for a first beyond the model's items.
    if (first >= entry.itemCount) return nullptr;
    std::uint32_t n = *count;
    if (n > entry.itemCount - first) n = entry.itemCount - first;
    // For item 2 of a billboard model whose firstVertex is 60, this is (2 * 6 + 60) * 80 = 5760.
    const std::uint64_t at = (std::uint64_t{first} * m_verticesPerItem + entry.firstVertex) * kVertexBytes;
    const std::uint64_t itemBytes = std::uint64_t{m_verticesPerItem} * kVertexBytes;
    if (at >= m_slot->size) return nullptr;
    // Rounds down to whole items: a slot of 7000 bytes has 1240 left there, enough for 2
    // billboards of 480 bytes. The reduced number goes back through count.
    const std::uint64_t fit = (m_slot->size - at) / itemBytes;
    if (n > fit) n = static_cast<std::uint32_t>(fit);
    if (n == 0) return nullptr;
    *count = n;
    return m_slot->memory + at;
}

void DynamicModelTable::MarkWritten(const std::uint8_t* at, std::uint32_t bytes) {
    WorldRenderer::Instance().AddDirtyRange(m_slot, static_cast<std::uint32_t>(at - m_slot->memory), bytes);
}

void DynamicModelTable::WriteItems(std::uint32_t first, std::uint32_t count, std::uint16_t modelHandle,
                                   const BillboardItem* items) {
    // WritePosition may lower count, which bounds the loop and the marked bytes. first shifts only
    // the destination; items[0] is the data for item first.
    std::uint8_t* at = items ? WritePosition(first, &count, modelHandle, kModeBillboards) : nullptr;
    if (!at) return;
    BillboardVertex* out = reinterpret_cast<BillboardVertex*>(at);
    for (std::uint32_t i = 0; i < count; ++i) {
        const BillboardItem& item = items[i];
        const float w = item.startWidth;
        const float h = item.startHeight;
        const float duration = item.endTime - item.startTime;
        // A zero (or unusable) duration does not grow.
        const bool grows = std::isfinite(duration) && duration != 0.0f;
        // Growth is per side and per unit of time, hence the half. A width going from 2 to 6 over
        // 4 units gives 0.5, so the side moves from 1 to 3.
        const float gw = grows ? (item.endWidth - item.startWidth) * 0.5f / duration : 0.0f;
        const float gh = grows ? (item.endHeight - item.startHeight) * 0.5f / duration : 0.0f;
        struct Corner {
            float x, y, gx, gy, u, v;
        };
        // Two triangles sharing the diagonal from lower left to upper right. Each growth has the
        // sign of its offset, so a growing billboard spreads evenly from its centre.
        const Corner corners[6] = {{-w / 2, h / 2, -gw, gh, 0, 0},   {-w / 2, -h / 2, -gw, -gh, 0, 1},
                                   {w / 2, h / 2, gw, gh, 1, 0},     {w / 2, h / 2, gw, gh, 1, 0},
                                   {-w / 2, -h / 2, -gw, -gh, 0, 1}, {w / 2, -h / 2, gw, -gh, 1, 1}};
        // What the six corners share, packed once; each corner then sets only its own words.
        BillboardVertex v{};
        Copy3(v.vector1, item.vector1);
        Copy3(v.vector2, item.vector2);
        v.colour = PackStreamColour(item.colour);
        v.colour2 = PackStreamColour(item.colour2);
        v.floats[0] = item.startTime;
        v.floats[1] = item.endTime;
        Copy3(v.position, item.position);
        for (int c = 0; c < 6; ++c) {
            // Only x and y are set; the third offset component stays 0 from the initialisation of
            // v.
            v.offset[0] = corners[c].x;
            v.offset[1] = corners[c].y;
            v.growth[0] = corners[c].gx;
            v.growth[1] = corners[c].gy;
            v.uv[0] = corners[c].u;
            v.uv[1] = corners[c].v;
            out[i * 6 + c] = v;
        }
    }
    MarkWritten(at, count * 6 * kVertexBytes);
}

void DynamicModelTable::WriteItems(std::uint32_t first, std::uint32_t count, std::uint16_t modelHandle,
                                   const LineItem* items) {
    // Clips as for billboards, but a table in billboard mode gives null here, so lines cannot land
    // in six-vertex items.
    std::uint8_t* at = items ? WritePosition(first, &count, modelHandle, kModeLines) : nullptr;
    if (!at) return;
    BillboardVertex* out = reinterpret_cast<BillboardVertex*>(at);
    for (std::uint32_t i = 0; i < count; ++i) {
        const LineItem& item = items[i];
        BillboardVertex v{};
        Copy3(v.vector1, item.vector1);
        Copy3(v.vector2, item.vector2);
        v.colour = PackStreamColour(item.colour);
        v.floats[0] = item.floats[0];
        v.floats[1] = item.floats[1];
        Copy3(v.position, item.position);
        // Stored before the fields below are filled, so the first vertex has zero colour2, growth
        // and uv. The second repeats the shared fields and adds those; moving this line down would
        // make both ends alike.
        out[i * 2] = v;
        v.colour2 = PackStreamColour(item.colour2);
        // The number stays a float but loses its fraction: 3.7 is stored as 3.0.
        v.growth[0] = Truncate16(item.value);
        v.uv[0] = 255.0f;
        v.uv[1] = 255.0f;
        out[i * 2 + 1] = v;
    }
    // Five lines mark 5 * 2 * 80 = 800 bytes.
    MarkWritten(at, count * 2 * kVertexBytes);
}
