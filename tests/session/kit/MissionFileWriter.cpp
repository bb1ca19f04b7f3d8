#include "MissionFileWriter.h"

#include <cstdlib>
#include <cstring>

namespace testkit {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PadTo(std::vector<uint8_t>& out, size_t multiple) {
    while (out.size() % multiple) out.push_back(0xEE);
}

}  // namespace

std::vector<uint8_t> EmobStream(const std::vector<EmobObject>& objects, int64_t countField) {
    std::vector<uint8_t> out;
    Put32(out, countField >= 0 ? static_cast<uint32_t>(countField) : static_cast<uint32_t>(objects.size()));
    for (const EmobObject& object : objects) {
        PadTo(out, 4);
        Put32(out, object.type);
        if (object.record) {
            PadTo(out, 2);
            Put32(out, static_cast<uint32_t>(object.record->data.size()) | (uint32_t(object.record->alignment) << 24));
            if (object.record->alignment) PadTo(out, object.record->alignment);
            out.insert(out.end(), object.record->data.begin(), object.record->data.end());
        }
        Put32(out, static_cast<uint32_t>(object.own.size()));
        out.insert(out.end(), object.own.begin(), object.own.end());
    }
    return out;
}

std::vector<uint8_t> EmprSection(const std::vector<std::array<uint32_t, 3>>& records, uint32_t lead) {
    std::vector<uint8_t> out;
    Put32(out, lead);
    for (const auto& record : records)
        for (uint32_t word : record) Put32(out, word);
    return out;
}

std::vector<uint8_t> MissionFileWith(const std::vector<uint8_t>& emms, const ChunkWriter& em) {
    ChunkWriter image;
    image.Add("EM__", em.BuildImageV3(), 0, {}, 6);
    ChunkWriter file;
    file.Add("MSCR", image.BuildImageV3(), 0, {}, 6);
    file.Add("EMMS", emms);
    return file.BuildStreamed();
}

AlignedBytes::AlignedBytes(const std::vector<uint8_t>& bytes) : size_(static_cast<uint32_t>(bytes.size())) {
    data_ = static_cast<uint8_t*>(std::aligned_alloc(64, (bytes.size() + 64) / 64 * 64));
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

AlignedBytes::~AlignedBytes() { std::free(data_); }

}  // namespace testkit
