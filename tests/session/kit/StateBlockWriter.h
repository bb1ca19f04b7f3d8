#pragma once
// Writes mission state blocks byte by byte from the stored layout (block header, object
// header, record header, data padded to 16 from the block start), not through the store's
// structs. Counts and size fields can be overridden to build damaged blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testkit {

struct StateBlockRecord {
    uint32_t kind = 0;
    std::vector<uint8_t> data;
    int64_t sizeField = -1;  // -1: data.size()
};

struct StateBlockObject {
    uint32_t idLow = 0;
    uint32_t idHigh = 0;
    std::vector<StateBlockRecord> records;
    int64_t recordCountField = -1;  // -1: records.size()
};

class StateBlockWriter {
public:
    StateBlockWriter& Object(uint32_t idLow, uint32_t idHigh) {
        objects_.push_back({idLow, idHigh, {}, -1});
        return *this;
    }
    StateBlockWriter& Record(uint32_t kind, std::vector<uint8_t> data, int64_t sizeField = -1) {
        objects_.back().records.push_back({kind, std::move(data), sizeField});
        return *this;
    }
    StateBlockWriter& FloatRecord(uint32_t kind, float value);
    StateBlockWriter& RecordCountField(uint32_t count) {
        objects_.back().recordCountField = count;
        return *this;
    }
    StateBlockWriter& ObjectCountField(uint32_t count) {
        objectCountField_ = count;
        return *this;
    }
    // The block, padded with zeros to blockSize (never cut below what was written).
    std::vector<uint8_t> Build(size_t blockSize = 4096) const;

private:
    std::vector<StateBlockObject> objects_;
    int64_t objectCountField_ = -1;
};

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value);

}  // namespace testkit
