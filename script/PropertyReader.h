#pragma once
// Reads the nodes' or actors' properties from a "LEPR" section, one block per node or actor
// record, by name through the MissionStringTable. Init checks the whole section once (every
// block and record inside it, records on 4-byte boundaries, aligned blobs inside their record
// with an alignment other than 0); a section that fails leaves the reader without blocks and
// every getter answers "absent". Node reader SF 43, actor reader SF 49, also ObjectFactory 42.
#include <cstdint>

#include "core/Factory.h"
#include "script/MissionSections.h"
#include "session/PropertySource.h"

class PropertyReader : public RootObject, public PropertySource {
public:
    // Record types the typed getters insist on.
    static constexpr uint8_t kCounterRecord = 1;
    static constexpr uint8_t kActorRecord = 7;
    static constexpr uint8_t kWireRecord = 19;
    static constexpr uint8_t kInlineRecord = 21;
    static constexpr uint8_t kBlobRecord = 22;

    bool GetEnum(const char* name, uint32_t* out) override;
    bool GetFlags(const char* name, uint32_t* out) override;
    bool GetInt(const char* name, int32_t* out) override;
    bool GetVector(const char* name, float out[4]) override;
    bool GetFloat(const char* name, float* out) override;
    bool GetBool(const char* name, bool* out) override;
    bool GetString(const char* name, const char** out) override;
    bool GetIdPair(const char* name, IdPair* out) override;
    bool GetInlineData(const char* name, const uint8_t** out) override;
    bool GetActor(const char* name, MissionEntityTemplate** out) override;
    // Type 19: the wire table's block of the stored index (false out of range).
    virtual bool GetWireCollection(const char* name, WireCollection* out);
    // Type 1: the counter table's counter of the stored index (empty out of range), true.
    virtual bool GetCounter(const char* name, CounterRef* out);
    bool GetTextRef(const char* name, TextRef* out) override;
    bool GetActorOrNone(const char* name, MissionEntityTemplate** out) override;
    bool GetBytes8(const char* name, uint8_t out[8]) override;
    bool GetAlignedBlob(const char* name, const uint8_t** out) override;
    // The same, with the payload's stored length in bytes.
    bool GetAlignedBlobSized(const char* name, const uint8_t** out, uint32_t* length);
    void BeginBlocks() override;
    bool NextBlock() override;
    // What a whole section holds, and which other tables its records name.
    struct Contents {
        uint32_t blocks = 0;
        uint32_t records = 0;  // in all blocks; each names itself through the string table
        bool counters = false;  // a counter record (the counter table)
        bool actors = false;    // an actor record with an index of 0 or more (the actor records)
        bool wires = false;     // a wire record (the wire table)
    };
    // Null when the section is whole (the check Init makes), else what is wrong with it. Whole
    // includes every byte lying in a block (the last record's padding may be cut off).
    static const char* Fault(const uint8_t* data, uint32_t size);
    // The same, filling contents for a whole section.
    static const char* Fault(const uint8_t* data, uint32_t size, Contents* contents);
    // file names the section's file in the line a refused section gives (null: none).
    virtual void Init(const uint8_t* data, uint32_t size, const char* file);

    int32_t BlockCount() const { return blockCount_; }
    int32_t BlockIndex() const { return blockIndex_; }
    bool HasBlock() const { return block_ != kNoBlock; }

private:
    static constexpr uint32_t kNoBlock = UINT32_MAX;
    struct Found {
        uint8_t type;
        uint32_t size;
        uint8_t* data;
    };
    // The first record of the current block named name.
    bool Find(const char* name, Found* out) const;
    bool Copy(const char* name, void* out, uint32_t bytes);
    bool ActorIndex(const char* name, int32_t* index);
    // The actor table's entry of an index of 0 or more; null, with a line naming the file, the
    // block and the property, for an index past the table's actors.
    MissionEntityTemplate* ActorAt(const char* name, int32_t index) const;
    uint32_t BlockEnd(uint32_t block) const;

    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    int32_t blockCount_ = 0;
    int32_t blockIndex_ = 0;
    uint32_t block_ = kNoBlock;  // offset of the current block's record count
    // The mission file, for the lines the reader writes.
    ChunkSourceName file_;
};
