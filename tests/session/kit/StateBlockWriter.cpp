/*
 * Turns the objects and records gathered by the chained calls into one block of little-endian
 * words, where an override that isn't negative replaces the real count or size in its header.
 */
#include "StateBlockWriter.h"

#include <cstring>

namespace testkit {

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    // Grows the buffer with zeros if the word ends past it, and never shrinks it.
    if (out.size() < at + 4) out.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

StateBlockWriter& StateBlockWriter::FloatRecord(uint32_t kind, float value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return Record(kind, bytes);
}

std::vector<uint8_t> StateBlockWriter::Build(size_t blockSize) const {
    std::vector<uint8_t> out(16, 0);
    PutU32(out, 0, objectCountField_ >= 0 ? static_cast<uint32_t>(objectCountField_)
                                          : static_cast<uint32_t>(objects_.size()));
    for (const StateBlockObject& object : objects_) {
        const size_t at = out.size();
        out.resize(at + 16, 0);
        PutU32(out, at, object.idLow);
        PutU32(out, at + 4, object.idHigh);
        PutU32(out, at + 8, object.recordCountField >= 0 ? static_cast<uint32_t>(object.recordCountField)
                                                         : static_cast<uint32_t>(object.records.size()));
        for (const StateBlockRecord& record : object.records) {
            // Kept as an offset because growing the vector can move its storage.
            const size_t r = out.size();
            out.resize(r + 16, 0);
            PutU32(out, r, record.kind);
            PutU32(out, r + 4, record.sizeField >= 0 ? static_cast<uint32_t>(record.sizeField)
                                                     : static_cast<uint32_t>(record.data.size()));
            out.insert(out.end(), record.data.begin(), record.data.end());
            // Rounds up to a multiple of 16: 36 bytes become 48, while 48 stay 48.
            out.resize((out.size() + 15) / 16 * 16, 0);
        }
    }
    if (out.size() < blockSize) out.resize(blockSize, 0);
    return out;
}

}  // namespace testkit
