#pragma once
// Geometry that game code rewrites while a dynamic render package is loaded. A type-1 package
// keeps per-model streams of 48-byte elements (PackageStream); a type-2 package keeps billboard
// and line items that expand into 80-byte vertices (DynamicModelTable). Both write into the
// memory copy of one of the world renderer's dynamic buffer slots and add the written bytes to
// the slot's pending uploads. No write leaves the model's reserved elements or items, nor the
// slot.
#include <cstdint>

struct BufferSlot;

// One element of a type-1 stream.
struct StreamElement {
    float words[12];
};
static_assert(sizeof(StreamElement) == 48);

// A billboard as game code hands it over (26 words).
struct BillboardItem {
    float position[4];
    float vector1[4];
    float vector2[4];
    float startWidth, startHeight, endWidth, endHeight;
    float colour[4];   // R, G, B, A, 0-1
    float colour2[4];
    float startTime, endTime;
};
static_assert(sizeof(BillboardItem) == 26 * 4);

// A line as game code hands it over (23 words).
struct LineItem {
    float position[4];
    float vector1[4];
    float vector2[4];
    float colour[4];
    float colour2[4];
    float floats[2];
    float value;  // truncated to a 16-bit integer on the second vertex
};
static_assert(sizeof(LineItem) == 23 * 4);

// The billboard declaration's vertex.
struct BillboardVertex {
    float offset[3];  // corner offset (POSITION1)
    float vector1[3];  // TEXCOORD1
    float vector2[3];  // TEXCOORD2
    std::uint32_t colour;   // ARGB (COLOR0)
    std::uint32_t colour2;  // ARGB (COLOR1)
    float growth[2];   // POSITION2
    float floats[2];   // TEXCOORD3
    float uv[2];       // TEXCOORD0
    float position[3];  // POSITION0
};
static_assert(sizeof(BillboardVertex) == 80);

// A 0-1 colour as A << 24 | R << 16 | G << 8 | B, each channel clamped to 0-255.
std::uint32_t PackStreamColour(const float rgba[4]);

// The per-model element streams of a type-1 package.
class PackageStream {
public:
    static constexpr std::uint32_t kModels = 1024;
    static constexpr std::uint32_t kElementBytes = sizeof(StreamElement);
    // A stream's layout is its kind, the drawing type its models draw with: 1 a line strip, 3 a
    // triangle list, 4 squares of four elements (A, B, C, D in strip order) stored as the two
    // triangles of a list, 5 a line list, anything else a triangle strip.
    static constexpr std::uint32_t kLayoutStrip = 0;
    static constexpr std::uint32_t kLayoutTriangles = 3;
    static constexpr std::uint32_t kLayoutQuads = 4;  // four elements become two triangles

    void Configure(BufferSlot* slot, std::uint32_t reservedPerModel, std::uint32_t layout);
    // Remembers count as the model's element count and copies the elements into the model's
    // region (layout 4: each A, B, C, D as A, B, C, C, B, D), marking the bytes written.
    // Without slot memory nothing is written. Always true.
    bool Write(std::uint32_t count, const StreamElement* elements, std::uint16_t modelHandle);

    std::uint32_t ElementCount(std::uint16_t modelHandle) const { return m_counts[modelHandle & 0x3FFu]; }
    std::uint32_t ReservedPerModel() const { return m_reserved; }
    std::uint32_t Layout() const { return m_layout; }
    BufferSlot* Slot() const { return m_slot; }

private:
    std::uint32_t m_counts[kModels] = {};
    std::uint32_t m_reserved = 0;
    std::uint32_t m_layout = 0;
    BufferSlot* m_slot = nullptr;
};

// A type-2 package's models: billboard or line items, all of one mode per package.
struct DynamicModelEntry {
    std::uint32_t itemCount;
    std::uint32_t vertexCount;
    std::uint32_t firstVertex;
    std::uint32_t zero;
    std::uint32_t textureId;  // 0xCCCCCCCC: free
};

// What AddDynamicModel registers.
struct DynamicModelItem {
    std::int32_t mode;  // DynamicModelTable::kModeLines or kModeBillboards
    std::uint32_t itemCount;
    std::uint32_t textureId;
};

class DynamicModelTable {
public:
    static constexpr std::int32_t kModeLines = 0;
    static constexpr std::int32_t kModeBillboards = 1;
    static constexpr std::int32_t kModeUnset = 2;
    static constexpr std::uint32_t kEntries = 1024;
    static constexpr std::uint32_t kVertexBytes = sizeof(BillboardVertex);
    static constexpr std::uint32_t kFreeTexture = 0xCCCCCCCCu;

    DynamicModelTable() { Init(); }
    // Mode unset, every entry free, no slot.
    void Init();
    // Vertex total and byte size 0.
    void Reset();
    // The first registration fixes the mode (billboards: triangle list of 6 vertices per item;
    // lines: line list of 2); one in the other mode is ignored (false). The model's vertices
    // follow the running total.
    bool RegisterModel(const DynamicModelItem& item, std::uint16_t modelHandle);
    // Frees the model's entry; its vertices keep their place in the total.
    void RemoveModel(std::uint16_t modelHandle);
    // Points the table at the slot that holds its vertices (RebuildStream).
    void SetSlot(BufferSlot* slot) { m_slot = slot; }

    // Expands items first .. first + count - 1 of the model into the slot and marks the bytes.
    // Items past the model's count, past the slot, or of the other mode are not written.
    void WriteItems(std::uint32_t first, std::uint32_t count, std::uint16_t modelHandle, const BillboardItem* items);
    void WriteItems(std::uint32_t first, std::uint32_t count, std::uint16_t modelHandle, const LineItem* items);

    std::uint32_t FirstVertex(std::uint16_t handle) const { return Entry(handle).firstVertex; }
    std::uint32_t VertexCount(std::uint16_t handle) const { return Entry(handle).vertexCount; }
    std::uint32_t TextureId(std::uint16_t handle) const { return Entry(handle).textureId; }
    const DynamicModelEntry& Entry(std::uint16_t handle) const { return m_entries[handle & 0x3FFu]; }

    std::int32_t Mode() const { return m_mode; }
    std::uint32_t VerticesPerItem() const { return m_verticesPerItem; }
    std::uint32_t TotalVertices() const { return m_totalVertices; }
    std::uint32_t ByteSize() const { return m_byteSize; }
    BufferSlot* Slot() const { return m_slot; }

private:
    // The vertices of items [first, first + count) clipped to the model and the slot; null
    // when nothing can be written.
    std::uint8_t* WritePosition(std::uint32_t first, std::uint32_t* count, std::uint16_t handle,
                                std::int32_t mode) const;
    void MarkWritten(const std::uint8_t* at, std::uint32_t bytes);

    BufferSlot* m_slot = nullptr;
    std::uint32_t m_byteSize = 0;
    std::uint32_t m_totalVertices = 0;
    std::uint32_t m_verticesPerItem = 0;
    std::int32_t m_mode = kModeUnset;
    DynamicModelEntry m_entries[kEntries] = {};
    std::uint8_t m_resetFlag = 0;
};
