#pragma once
// Handling blocks of the vehicle models: 190 32-bit values each (all floats except index 29,
// an integer). A body's block starts as the default table of its model code, then takes the
// city's "DVO3" override record, then the loader's hook, then the fixed per-model values.
#include <cstddef>
#include <cstdint>

class VehicleConfigBank;

constexpr int kHandlingParamCount = 190;
constexpr uint32_t kHandlingOverrideEnd = 0xAAAAFFFFu;
constexpr uint32_t kHandlingIndexMask = 0x5555FFFFu;
// Values 148 and 156 of model code 20.
constexpr uint32_t kModel20HandlingBits = 0x5E94EBFFu;

// The read-only default table of a model code (generic, the three heavy tables, three
// motorbikes, the boat).
const float* DefaultHandlingParams(int32_t modelCode);

// Applies at most n entries of an override list to block. The list is read from words, of
// which wordCount are readable: a list running past them stops there.
void ApplyHandlingOverride(float* block, const uint32_t* words, uint32_t n, size_t wordCount);

// Applies an override record ("DVO3", a word not read, the entry count, the entries) that
// has size readable bytes; any other record, one too short for its header or one larger than the
// bank's record area (12,288 bytes) changes nothing.
// Answers whether the record was applied.
bool ApplyHandlingRecord(float* block, const uint8_t* record, size_t size);

// The model's record in the bank and the bytes left from it to the end of the record area
// (null and 0 without a record).
const uint8_t* FindHandlingRecord(const VehicleConfigBank& bank, int32_t modelCode, size_t* available);

// Called with the block and the model code after the override, before the fixed values.
class HandlingHook {
public:
    virtual ~HandlingHook() = default;
    virtual void AdjustHandling(float* block, int32_t modelCode) = 0;
};

// Builds a model's block in order: defaults, the bank's override (bank may be null), the hook
// (may be null), then model code 20's values 148 and 156.
void BuildHandlingParams(float* block, int32_t modelCode, const VehicleConfigBank* bank, HandlingHook* hook);
