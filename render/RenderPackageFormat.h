#pragma once
// The "MDPC" chunk a chunk package loads: a header, model records with seven part lists each,
// part records, 56-byte sub-records (one draw each), up to ten vertex-buffer descriptors, the
// index data and the package's texture block. Every offset counts from the chunk's first byte.
// The loader checks the whole chunk once (ValidateMdpc) and then reaches records through the
// checked accessors below; stored offsets are never rewritten into addresses.
#include <cstddef>
#include <cstdint>

#include "core/Offset.h"

inline constexpr std::uint32_t kMdpcVersion = 6;
inline constexpr std::uint32_t kMdpcMaxDescriptors = 10;
inline constexpr int kMdpcPartLists = 7;
inline constexpr int kMdpcDrawingLists = 5;  // lists 0-4 draw; 5 and 6 are shadow volumes
inline constexpr std::uint32_t kMdpcMaxModels = 1024;  // model numbers share a handle with the container
inline constexpr std::int32_t kMdpcMaxContainer = 63;

struct MdpcHeader {
    std::uint32_t word0;
    std::int32_t containerId;  // -1 none; a container change overwrites it
    std::uint32_t modelCount;
    std::int32_t models;
    std::uint32_t word10[2];
    std::uint32_t subRecordCount;
    std::int32_t subRecords;
    std::uint32_t word20[3];
    std::int32_t textureBlock;  // 0 none
    std::uint32_t word30;
    std::uint32_t indexSize;    // bytes, 0 none
    std::int32_t indexData;     // also the size of the part a non-resident package copies
    std::uint32_t descriptorCount;
    std::int32_t descriptors;
};
static_assert(sizeof(MdpcHeader) == 0x44);
static_assert(offsetof(MdpcHeader, containerId) == 0x04 && offsetof(MdpcHeader, subRecordCount) == 0x18 &&
              offsetof(MdpcHeader, textureBlock) == 0x2C && offsetof(MdpcHeader, indexSize) == 0x34 &&
              offsetof(MdpcHeader, descriptors) == 0x40);

// A vertex buffer: its data range and three words passed to the buffer record.
struct MdpcVertexDescriptor {
    std::uint32_t word0;     // the stream stride
    std::uint32_t dataSize;  // 0 no buffer
    std::int32_t data;
    std::uint16_t word0C;    // the stream's second count
    std::uint16_t streamKind;  // written at load
    std::uint32_t word10;
    std::int32_t buffer;       // 0 in the file, -1 while created
    std::int32_t indexBuffer;  // first descriptor: 0 in the file, -1 while created
};
static_assert(sizeof(MdpcVertexDescriptor) == 28);
static_assert(offsetof(MdpcVertexDescriptor, word0C) == 0x0C && offsetof(MdpcVertexDescriptor, buffer) == 0x14 &&
              offsetof(MdpcVertexDescriptor, indexBuffer) == 0x18);

struct MdpcPartList {
    std::int32_t parts;   // 0 absent
    std::uint32_t address;  // left as stored: parts resolve through the checked view
    std::uint32_t partCount;
    std::uint32_t word0C[2];
    std::uint32_t lodMask;  // the instance flag bits that draw the list; 32 for the shadow list drawn
    std::uint32_t word18[2];
};
static_assert(sizeof(MdpcPartList) == 32 && offsetof(MdpcPartList, lodMask) == 0x14);

struct MdpcModelRecord {
    std::uint32_t word0[6];
    std::uint16_t modelNumber;
    std::int16_t type;
    std::uint32_t flags;
    std::uint32_t effectId;  // written at load
    std::uint32_t word24;
    float bounds[8][4];
    MdpcPartList lists[kMdpcPartLists];
};
static_assert(sizeof(MdpcModelRecord) == 392);
static_assert(offsetof(MdpcModelRecord, modelNumber) == 0x18 && offsetof(MdpcModelRecord, type) == 0x1A &&
              offsetof(MdpcModelRecord, flags) == 0x1C && offsetof(MdpcModelRecord, effectId) == 0x20 &&
              offsetof(MdpcModelRecord, bounds) == 0x28 && offsetof(MdpcModelRecord, lists) == 0xA8);

// A part: its sub-records and, when `transform` is non-zero, its own matrix, which the effects
// apply to the part's vertices before the instance's placement (column-vector convention: the
// translation in the last column).
struct MdpcPartRecord {
    std::int32_t subRecords;
    std::uint32_t address;  // left as stored
    float matrix[16];
    std::uint16_t subRecordCount;
    std::uint16_t transform;
    std::uint32_t word4C[3];
};
static_assert(sizeof(MdpcPartRecord) == 88 && offsetof(MdpcPartRecord, matrix) == 0x08 &&
              offsetof(MdpcPartRecord, subRecordCount) == 0x48 && offsetof(MdpcPartRecord, transform) == 0x4A);

// A sub-record is one indexed draw from the package's index data: the six words of the draw
// call, and the number of the vertex buffer (descriptor) it reads.
struct MdpcSubRecord {
    std::uint32_t primitiveType;  // 1 points, 2 lines, 3 line strip, 4 triangles, 5 strip, 6 fan
    std::int32_t baseVertex;
    std::uint32_t minIndex;
    std::uint32_t vertexCount;
    std::uint32_t startIndex;
    std::uint32_t primitiveCount;
    std::uint8_t cleared;  // cleared at load
    std::uint8_t byte19[3];
    std::uint16_t modelHandle;  // written at load
    std::uint16_t effectId;     // written at load
    std::uint16_t vertexBuffer;  // descriptor number
    std::uint16_t word22;
    std::uint32_t word24[3];
    std::uint32_t texture;   // texture handle: container << 16 | index, or a special high word
    std::uint32_t resolved;  // written at load: the handle the texture was found under
};
static_assert(sizeof(MdpcSubRecord) == 56);
static_assert(offsetof(MdpcSubRecord, startIndex) == 0x10 && offsetof(MdpcSubRecord, primitiveCount) == 0x14 &&
              offsetof(MdpcSubRecord, cleared) == 0x18 && offsetof(MdpcSubRecord, modelHandle) == 0x1C &&
              offsetof(MdpcSubRecord, effectId) == 0x1E && offsetof(MdpcSubRecord, vertexBuffer) == 0x20 &&
              offsetof(MdpcSubRecord, texture) == 0x30 &&
              offsetof(MdpcSubRecord, resolved) == 0x34);

// Texture handles: high half the container whose pack holds the texture, low half its index.
inline constexpr std::uint32_t kTextureThisPackage = 0xFFFDu;  // high half
inline constexpr std::uint32_t kTextureRawContainer = 0xFFFBu;  // high half
inline constexpr std::uint32_t kTextureGeneric = 0xFFFF0000u;
inline constexpr std::uint32_t kTextureNone = 0xCCCCCCCCu;

// Limits on the work one chunk may ask of the loader (part and sub-record visits over all
// models and lists); a chunk past them is refused.
inline constexpr std::uint64_t kMdpcMaxPartVisits = 1u << 18;
inline constexpr std::uint64_t kMdpcMaxSubRecordVisits = 1u << 20;

// The size of the part of the chunk a non-resident package keeps: the index data offset, else
// the texture block offset, else 56 x the sub-record count, else the header.
std::uint32_t MdpcResidentSize(const MdpcHeader& header);

// Checks the whole chunk: header, container -1 or 0-63, model numbers below 1024, at most ten
// descriptors, every table, list, part, sub-record, vertex and index range inside the chunk,
// and everything a non-resident package keeps inside its resident part. False (with a debug
// message naming source, the file and chunk it came from, and the reason) when anything does
// not hold.
bool ValidateMdpc(BlockView chunk, bool resident, const char* source = "a render block");

// Checked access to a validated chunk (or to its kept part).
class MdpcView {
public:
    MdpcView() = default;
    explicit MdpcView(WritableBlockView block) : m_block(block) {}

    MdpcHeader* Header() const { return m_block.At<MdpcHeader>(0); }
    MdpcModelRecord* Models() const;
    MdpcModelRecord* Model(std::uint32_t index) const;
    MdpcPartRecord* Parts(const MdpcPartList& list) const;
    MdpcSubRecord* SubRecords(const MdpcPartRecord& part) const;
    MdpcSubRecord* SubRecordTable() const;
    // Calls visit(list index, sub-record) for every sub-record of lists first..last of the model.
    // Counts are read once, before the visit may write over them (records of a hostile chunk
    // can overlap).
    template <class Visit>
    void ForEachSubRecord(MdpcModelRecord& model, int first, int last, Visit visit) const {
        for (int l = first; l <= last; ++l) {
            const MdpcPartList list = model.lists[l];
            MdpcPartRecord* parts = Parts(list);
            if (!parts) continue;
            for (std::uint32_t p = 0; p < list.partCount; ++p) {
                const MdpcPartRecord part = parts[p];
                MdpcSubRecord* subs = SubRecords(part);
                if (!subs) continue;
                for (std::uint32_t s = 0; s < part.subRecordCount; ++s) visit(l, subs[s]);
            }
        }
    }
    const WritableBlockView& Block() const { return m_block; }
    bool Empty() const { return m_block.Empty(); }

private:
    WritableBlockView m_block;
};
