/*
 * Builds a vehicle's handling block in layers, each one overwriting the last. BuildHandlingParams
 * copies a shared read-only default table, has FindHandlingRecord locate the model's override in
 * the bank, and passes it with its readable size to ApplyHandlingRecord. That checks the header
 * and hands the entries to ApplyHandlingOverride. The hook and the fixed values follow, so the
 * order of the calls decides which value wins.
 */
#include "dynamics/HandlingParams.h"

#include <bit>
#include <cstring>

#include "core/HandlingDefaults.h"
#include "world/VehicleConfigBank.h"

static_assert(kHandlingParamCount == kHandlingValueCount);

const float* DefaultHandlingParams(int32_t modelCode) {
    // The core's blocks 0 to 6 are tables 1 to 7.
    switch (modelCode) {
    case 19: case 64: case 76: return g_handlingBlocks[0];
    case 20: case 88: return g_handlingBlocks[1];
    case 36: case 60: return g_handlingBlocks[2];
    case 31: case 67: case 81: return g_handlingBlocks[3];
    case 44: return g_handlingBlocks[4];
    case 68: case 82: return g_handlingBlocks[5];
    case 45: case 46: case 47: case 48: case 69: case 70: case 71:
    case 83: case 84: case 85: case 89: case 90: case 91: return g_handlingBlocks[6];
    default: return kGenericHandling;
    }
}

// An entry is an index word followed by a value word. An index out of range uses up one word and
// still counts towards n: with n = 3, the words 5, a, 200, 7, b set block[5] and block[7].
void ApplyHandlingOverride(float* block, const uint32_t* words, uint32_t n, size_t wordCount) {
    size_t at = 0;
    for (uint32_t entry = 0; entry < n && at < wordCount; ++entry) {
        const uint32_t word = words[at];
        // Compared before masking, because the mask would strip the end marker to 0xFFFF, an
        // ordinary out-of-range index.
        if (word == kHandlingOverrideEnd) return;
        const uint32_t index = word & kHandlingIndexMask;
        ++at;
        if (index >= static_cast<uint32_t>(kHandlingParamCount)) continue;
        if (at >= wordCount) return;
        // Copies raw bits, since the value at index 29 is an integer and must not be converted.
        std::memcpy(&block[index], &words[at], sizeof(uint32_t));
        ++at;
    }
}

bool ApplyHandlingRecord(float* block, const uint8_t* record, size_t size) {
    // A record lies inside the bank's record area; anything larger did not come from a bank.
    if (record == nullptr || size < 12 || size > VehicleConfigBank::kRecordAreaSize ||
        std::memcmp(record, "DVO3", 4) != 0)
        return false;
    uint32_t n;
    std::memcpy(&n, record + 8, 4);
    // Copied out so that an unaligned record is read safely.
    const size_t wordCount = (size - 12) / 4;
    uint32_t words[VehicleConfigBank::kRecordAreaSize / 4];
    std::memcpy(words, record + 12, wordCount * 4);
    ApplyHandlingOverride(block, words, n, wordCount);
    return true;
}

const uint8_t* FindHandlingRecord(const VehicleConfigBank& bank, int32_t modelCode, size_t* available) {
    *available = 0;
    if (modelCode < 0) return nullptr;
    const uint8_t* record = bank.FindRecord(static_cast<uint32_t>(modelCode));
    if (record == nullptr) return nullptr;
    Bo3Header header;
    std::memcpy(&header, bank.Buffer(), sizeof header);
    const size_t offset = static_cast<size_t>(record - bank.Buffer());
    const size_t entry = offset - header.recordAreaOffset;
    // The list may not run past the record area nor the buffer.
    const size_t toAreaEnd = entry < VehicleConfigBank::kRecordAreaSize ? VehicleConfigBank::kRecordAreaSize - entry : 0;
    // The size reaches to the end of the area, not of the record: one starting 12,000 bytes in has
    // at most 288.
    const size_t toBufferEnd = VehicleConfigBank::kBufferSize - offset;
    *available = toAreaEnd < toBufferEnd ? toAreaEnd : toBufferEnd;
    return record;
}

void BuildHandlingParams(float* block, int32_t modelCode, const VehicleConfigBank* bank, HandlingHook* hook) {
    std::memcpy(block, DefaultHandlingParams(modelCode), kHandlingParamCount * sizeof(float));
    if (bank != nullptr) {
        size_t available = 0;
        const uint8_t* record = FindHandlingRecord(*bank, modelCode, &available);
        // Without a record this receives null and 0 and leaves the defaults in place.
        ApplyHandlingRecord(block, record, available);
    }
    if (hook != nullptr) hook->AdjustHandling(block, modelCode);
    if (modelCode == 20) {
        block[148] = std::bit_cast<float>(kModel20HandlingBits);
        block[156] = std::bit_cast<float>(kModel20HandlingBits);
    }
}
