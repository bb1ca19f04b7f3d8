/*
 * Builds the bytes of mission file sections for tests and copies them to aligned memory. Padding
 * is counted from the start of the output vector, so a finished object stream keeps its alignments
 * only at a suitably aligned address, which AlignedBytes gives it. The two type tables decide how
 * much data follows an object's record.
 */
#include "MissionFileWriter.h"

#include <cstdlib>
#include <cstring>

namespace testkit {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// The filler is non-zero, so a reader that fails to skip the padding meets 0xEE bytes instead of a
// plausible zero.
void PadTo(std::vector<uint8_t>& out, size_t multiple) {
    while (out.size() % multiple) out.push_back(0xEE);
}

// The words each object type's class reads after its record (types 1-12), from the classes' layouts.
constexpr uint32_t kOwnWords[13] = {0, 4, 5, 4, 0, 0, 6, 13, 6, 8, 5, 3, 6};
// Indexed by type like kOwnWords, and the two must stay in step: the lookup by class finds the
// type here and its word count there.
constexpr int kClassOfType[13] = {-1, 203, 202, 200, 204, 199, 210, 201, 205, 206, 207, 208, 209};

}  // namespace

uint32_t EmobOwnWords(uint32_t type) { return type >= 1 && type <= 12 ? kOwnWords[type] : 0; }

uint32_t EmobOwnWordsOfClass(int classId) {
    for (uint32_t type = 1; type <= 12; ++type)
        if (kClassOfType[type] == classId) return kOwnWords[type];
    return 1;
}

std::vector<uint8_t> EmobStream(const std::vector<EmobObject>& objects, int64_t countField) {
    std::vector<uint8_t> out;
    Put32(out, countField >= 0 ? static_cast<uint32_t>(countField) : static_cast<uint32_t>(objects.size()));
    for (const EmobObject& object : objects) {
        PadTo(out, 4);
        Put32(out, object.type);
        if (object.record) {
            PadTo(out, 2);
            // The size must stay below 1 << 24 or it runs into the alignment byte: 20 bytes
            // aligned to 16 give 0x10000014.
            Put32(out, static_cast<uint32_t>(object.record->data.size()) | (uint32_t(object.record->alignment) << 24));
            if (object.record->alignment) PadTo(out, object.record->alignment);
            out.insert(out.end(), object.record->data.begin(), object.record->data.end());
        }
        const bool known = object.type >= 1 && object.type <= 12;
        const uint32_t words = EmobOwnWords(object.type);
        if (known && words == 0) continue;  // the class reads nothing of its own
        // A length word, the bytes, then zeros up to the class's own words.
        PadTo(out, 4);
        // The length word counts among the class's words, hence the minus 4. Type 7 reads 13
        // words, so 5 own bytes are written as length 48, the bytes and 43 zeros; data longer than
        // the region keeps its own length.
        const size_t region = known ? 4 * size_t(words) - 4 : 0;
        const size_t length = object.own.size() > region ? object.own.size() : region;
        Put32(out, static_cast<uint32_t>(length));
        out.insert(out.end(), object.own.begin(), object.own.end());
        out.resize(out.size() + (length - object.own.size()), 0);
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
    // Rounds up to a non-zero multiple of 64, as aligned_alloc wants a multiple of the alignment:
    // 0 bytes take 64, 63 take 64, 64 take 128.
    data_ = static_cast<uint8_t*>(std::aligned_alloc(64, (bytes.size() + 64) / 64 * 64));
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

AlignedBytes::~AlignedBytes() { std::free(data_); }

}  // namespace testkit
