/*
 * Reads named properties from a binary section made of blocks of records. Init checks the whole
 * section with Fault before accepting it, and the later walks rely on that check instead of
 * testing bounds again. BeginBlocks and NextBlock move a cursor over the blocks, and the getters
 * search the current block by name through the mission string table. Getters for actors, wires and
 * counters turn a stored index into an entry of another service's table. The section is neither
 * copied nor owned, and aligning a blob changes its bytes in place.
 */
#include "script/PropertyReader.h"

#include <cstring>

#include "core/ChunkFile.h"
#include "platform/Debug.h"

namespace {

// Shared by the class and both services; ActorAt tells the two readers apart by their service.
RootObject* CreateReader() { return new PropertyReader(); }

// A record starts with its type in byte 0, the name id in bytes 2-3 and the data size in bytes
// 4-7. The data follows, padded to a multiple of 4.
constexpr uint32_t kRecordHeader = 8;
constexpr uint16_t kAlignedBit = 0x8000;

MissionStringTable* Strings() { return ServiceTable::Get<MissionStringTable>(ServiceId::MissionStringTable); }

}  // namespace

VELKOR_REGISTER_OBJECT(PropertyReader, &CreateReader);
VELKOR_REGISTER_SERVICE(NodePropertyReader, &CreateReader);
VELKOR_REGISTER_SERVICE(ActorPropertyReader, &CreateReader);

const char* PropertyReader::Fault(const uint8_t* data, uint32_t size) { return Fault(data, size, nullptr); }

// Returns null for a well-formed section, else a text naming the first fault. One block with one
// 4-byte record takes 20 bytes: block count to 4, record count to 8, header to 16, data to 20.
const char* PropertyReader::Fault(const uint8_t* data, uint32_t size, Contents* contents) {
    if (!data || size < 4) return "no block count";
    const uint32_t blocks = LoadU32(data);
    // Every block takes at least its count word.
    if (blocks > (size - 4u) / 4u || blocks > uint32_t(INT32_MAX)) return "more blocks than the section holds";
    Contents found;
    found.blocks = blocks;
    // 64 bits wide, so that adding a large stored size cannot wrap round and pass the bounds
    // tests.
    uint64_t at = 4;
    for (uint32_t b = 0; b < blocks; ++b) {
        if (at + 4 > size) return "a block outside the section";
        const uint32_t records = LoadU32(data + at);
        at += 4;
        // The test above leaves at no larger than size, so the subtraction cannot wrap. Dividing
        // avoids multiplying an unchecked count.
        if (records > (size - at) / kRecordHeader) return "a block's records past the section";
        found.records += records;
        for (uint32_t r = 0; r < records; ++r) {
            if (at + kRecordHeader > size) return "a record outside the section";
            const uint8_t type = data[at];
            const uint32_t bytes = LoadU32(data + at + 4);
            const uint64_t body = at + kRecordHeader;
            // Compared with the room left after the header, which the test above has shown to
            // exist.
            if (bytes > size - body) return "a record's data outside the section";
            if (type == kBlobRecord) {
                // {length, alignment}, alignment bytes of room, then the payload, all in the record.
                const uint16_t length = bytes >= 4 ? LoadU16(data + body) : 0;
                const uint16_t alignment = bytes >= 4 ? uint16_t(LoadU16(data + body + 2) & ~kAlignedBit) : 0;
                // An alignment of 0 is refused because GetAlignedBlob divides by it. With
                // alignment 16 and length 32 the record needs at least 52 bytes.
                if (bytes < 4 || alignment == 0 || uint64_t(4) + alignment + length > bytes) return "a malformed blob record";
            }
            if (type == kCounterRecord) found.counters = true;
            if (type == kWireRecord) found.wires = true;
            if (type == kActorRecord) {
                int32_t index = 0;
                std::memcpy(&index, data + body, bytes < 4 ? bytes : 4);
                // A negative index means no actor, so such a record does not count as needing the
                // actor table.
                if (index >= 0) found.actors = true;
            }
            // Data of 6 bytes starting at 16 ends at 22, and the next record starts at 24.
            at = RoundUpPow2(body + bytes, 4);
        }
        // The last record's padding may run past a section that ends without it.
        if (at > size) at = size;
    }
    // Bytes no block covers are records a lowered count left out.
    if (at != size) return "bytes past its last block";
    // Written only on success, so a faulty section leaves the caller's contents as they were.
    if (contents) *contents = found;
    return nullptr;
}

// The state is emptied first, so a refused section leaves a reader whose getters find nothing. The
// data must stay in place as long as the reader uses it.
void PropertyReader::Init(const uint8_t* data, uint32_t size, const char* file) {
    data_ = nullptr;
    size_ = 0;
    blockCount_ = 0;
    blockIndex_ = 0;
    block_ = kNoBlock;
    file_.Set(file);
    if (const char* fault = Fault(data, size)) {
        // Null data with size 0 empties the reader without a message.
        if (data || size)
            platform::DebugPrintf("PropertyReader: %s: section of %u bytes: %s, left empty\n",
                                  file_.text, size, fault);
        return;
    }
    // The const is cast away because GetAlignedBlob writes into the section, which must therefore
    // be writable memory if it holds blobs.
    data_ = const_cast<uint8_t*>(data);
    size_ = size;
    BeginBlocks();
}

// Goes back to the first block, so the same section can be read more than once.
void PropertyReader::BeginBlocks() {
    blockIndex_ = 0;
    if (!data_) {
        blockCount_ = 0;
        block_ = kNoBlock;
        return;
    }
    blockCount_ = int32_t(LoadU32(data_));
    // Offset 4 is the first block's record count, just after the block count.
    block_ = blockCount_ > 0 ? 4u : kNoBlock;
}

uint32_t PropertyReader::BlockEnd(uint32_t block) const {
    const uint32_t records = LoadU32(data_ + block);
    uint64_t at = block + 4u;
    // Blocks store no length, so the end is found by stepping over each record. It is also the
    // start of the next block.
    for (uint32_t r = 0; r < records; ++r) at = RoundUpPow2(at + kRecordHeader + LoadU32(data_ + at + 4), 4);
    // The last record may lack its padding, which would put the rounded end past the section.
    return uint32_t(at > size_ ? size_ : at);
}

bool PropertyReader::NextBlock() {
    ++blockIndex_;
    if (block_ != kNoBlock && blockIndex_ < blockCount_) {
        block_ = BlockEnd(block_);
        return true;
    }
    // Past the last block the getters find nothing until BeginBlocks or Init is called.
    block_ = kNoBlock;
    return false;
}

bool PropertyReader::Find(const char* name, Found* out) const {
    if (block_ == kNoBlock || !name) return false;
    const MissionStringTable* strings = Strings();
    if (!strings) return false;
    const uint32_t records = LoadU32(data_ + block_);
    uint64_t at = block_ + 4u;
    for (uint32_t r = 0; r < records; ++r) {
        const uint32_t bytes = LoadU32(data_ + at + 4);
        // A name id outside the table (negative ones included) gives no string and never matches.
        const int16_t nameId = int16_t(LoadU16(data_ + at + 2));
        // The first match wins if a name occurs twice in the block.
        if (NamesEqual(strings->Get(uint32_t(int32_t(nameId))), name)) {
            *out = Found{data_[at], bytes, data_ + at + kRecordHeader};
            return true;
        }
        at = RoundUpPow2(at + kRecordHeader + bytes, 4);
    }
    return false;
}

// Neither the record type nor the size is checked against the request, and no conversion takes
// place. A longer record is cut, and a shorter one changes only the first bytes, so callers set a
// default beforehand.
bool PropertyReader::Copy(const char* name, void* out, uint32_t bytes) {
    Found found;
    if (!Find(name, &found)) return false;
    std::memcpy(out, found.data, found.size < bytes ? found.size : bytes);
    return true;
}

// These differ only in the size copied. True means that the property exists, even when its record
// is empty.
bool PropertyReader::GetEnum(const char* name, uint32_t* out) { return Copy(name, out, 4); }
bool PropertyReader::GetFlags(const char* name, uint32_t* out) { return Copy(name, out, 4); }
bool PropertyReader::GetInt(const char* name, int32_t* out) { return Copy(name, out, 4); }
bool PropertyReader::GetVector(const char* name, float out[4]) { return Copy(name, out, 16); }
bool PropertyReader::GetFloat(const char* name, float* out) { return Copy(name, out, 4); }
bool PropertyReader::GetTextRef(const char* name, TextRef* out) { return Copy(name, &out->id, 4); }
bool PropertyReader::GetBytes8(const char* name, uint8_t out[8]) { return Copy(name, out, 8); }

bool PropertyReader::GetBool(const char* name, bool* out) {
    uint8_t byte = 0;
    Found found;
    if (!Find(name, &found)) return false;
    // An empty record counts as found but leaves the caller's value alone.
    if (found.size >= 1) {
        byte = found.data[0];
        *out = byte != 0;
    }
    return true;
}

bool PropertyReader::GetString(const char* name, const char** out) {
    *out = nullptr;
    Found found;
    if (!Find(name, &found)) return false;
    uint16_t id = 0;
    std::memcpy(&id, found.data, found.size < 2 ? found.size : 2);
    const MissionStringTable* strings = Strings();
    *out = strings ? strings->Get(id) : nullptr;
    // True even when the table has no such string, so callers must still test the pointer.
    return true;
}

bool PropertyReader::GetIdPair(const char* name, IdPair* out) {
    Found found;
    if (!Find(name, &found)) return false;
    uint8_t bytes[4];
    // Starts from the caller's values, so a record of 2 bytes replaces the first id and keeps the
    // second. Copying the fields one by one makes no assumption about padding between them.
    std::memcpy(bytes, &out->first, 2);
    std::memcpy(bytes + 2, &out->second, 2);
    std::memcpy(bytes, found.data, found.size < 4 ? found.size : 4);
    std::memcpy(&out->first, bytes, 2);
    std::memcpy(&out->second, bytes + 2, 2);
    return true;
}

bool PropertyReader::GetInlineData(const char* name, const uint8_t** out) {
    Found found;
    // Gives a pointer into the section, without its length, so the reader of it must know the
    // layout.
    if (!Find(name, &found) || found.type != kInlineRecord) return false;
    *out = found.data;
    return true;
}

bool PropertyReader::ActorIndex(const char* name, int32_t* index) {
    Found found;
    if (!Find(name, &found) || found.type != kActorRecord) return false;
    *index = 0;
    // Starting from zero gives a short record defined upper bytes.
    std::memcpy(index, found.data, found.size < 4 ? found.size : 4);
    return true;
}

MissionEntityTemplate* PropertyReader::ActorAt(const char* name, int32_t index) const {
    const auto* table = ServiceTable::Get<ActorTable>(ServiceId::ActorTable);
    if (!table) return nullptr;
    // The unsigned comparison also catches a negative index.
    if (uint32_t(index) >= table->Count()) {
        // The object reading it goes without (a watch watching nobody): say which reference it is.
        const bool actors = ServiceTable::Get<PropertyReader>(ServiceId::ActorPropertyReader) == this;
        platform::DebugPrintf("PropertyReader: %s: %s %d: \"%s\" names actor %d, past the %u actors; none taken\n",
                              file_.text, actors ? "actor" : "node", blockIndex_, name, index, table->Count());
        return nullptr;
    }
    return table->GetAt(uint32_t(index));
}

bool PropertyReader::GetActor(const char* name, MissionEntityTemplate** out) {
    int32_t index;
    // Missing property and negative index both fail and leave *out untouched; an index past the
    // table fails with *out set to null.
    if (!ActorIndex(name, &index) || index < 0) return false;
    *out = ActorAt(name, index);
    return *out != nullptr;
}

// Differs from GetActor in accepting a negative index as a valid "none". True with null can also
// mean that the index could not be resolved.
bool PropertyReader::GetActorOrNone(const char* name, MissionEntityTemplate** out) {
    int32_t index;
    if (!ActorIndex(name, &index)) return false;
    *out = index < 0 ? nullptr : ActorAt(name, index);
    return true;
}

bool PropertyReader::GetWireCollection(const char* name, WireCollection* out) {
    Found found;
    if (!Find(name, &found) || found.type != kWireRecord) return false;
    uint32_t index = 0;
    std::memcpy(&index, found.data, found.size < 4 ? found.size : 4);
    const auto* wires = ServiceTable::Get<MissionWireTable>(ServiceId::MissionWireTable);
    // Fails without a wire table, so nodes that require their wires stay unloaded.
    return wires && wires->GetBlock(int32_t(index), out);
}

bool PropertyReader::GetCounter(const char* name, CounterRef* out) {
    Found found;
    if (!Find(name, &found) || found.type != kCounterRecord) return false;
    uint32_t index = 0;
    std::memcpy(&index, found.data, found.size < 4 ? found.size : 4);
    const auto* counters = ServiceTable::Get<MissionCounterTable>(ServiceId::MissionCounterTable);
    *out = counters ? counters->GetCounter(index) : CounterRef();
    // Unlike the wires, a missing table still counts as success and gives an empty reference.
    return true;
}

// The length is the payload's own, without the header or the room for alignment. It is left
// untouched when the record is missing or of another type.
bool PropertyReader::GetAlignedBlobSized(const char* name, const uint8_t** out, uint32_t* length) {
    Found found;
    if (!Find(name, &found) || found.type != kBlobRecord) return false;
    *length = LoadU16(found.data);
    return GetAlignedBlob(name, out);
}

// The payload is moved to an aligned address on the first request, and later requests return the
// same place.
bool PropertyReader::GetAlignedBlob(const char* name, const uint8_t** out) {
    Found found;
    if (!Find(name, &found) || found.type != kBlobRecord) return false;
    uint8_t* header = found.data;
    const uint16_t length = LoadU16(header);
    const uint16_t word = LoadU16(header + 2);
    const uint16_t alignment = uint16_t(word & ~kAlignedBit);
    const uintptr_t first = reinterpret_cast<uintptr_t>(header) + 4;
    // The shift is less than the alignment, so it fits in the room reserved. A header at 0x1004
    // with alignment 16 has first at 0x1008, so start is 0x1010, while the stored payload lies at
    // 0x1018.
    uint8_t* start = header + 4 + ((alignment - first % alignment) % alignment);
    if (!(word & kAlignedBit)) {
        // Forward, byte by byte: the aligned start lies below the stored payload.
        const uint8_t* payload = header + 4 + alignment;
        for (uint32_t i = 0; i < length; ++i) start[i] = payload[i];
        // The mark keeps a second call from moving the bytes again. As start depends on the
        // address, a marked section must not be copied elsewhere and read there.
        StoreU16(header + 2, uint16_t(word | kAlignedBit));
    }
    *out = start;
    return true;
}
