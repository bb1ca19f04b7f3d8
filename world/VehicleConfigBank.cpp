/*
 * Keeps one city's vehicle configuration file in a fixed buffer and finds a model's record there
 * through a table of 16-bit offsets. LoadCityConfig first lays down an empty but usable bank, then
 * copies the file over it, and takes the table and record pointers from the file's header only
 * once HeaderFits accepts it. A failed load thus ends with a bank in which FindRecord returns
 * null. The second service is independent of the first and answers type and class queries from a
 * built-in list of id ranges.
 */
#include "world/VehicleConfigBank.h"

#include <cstring>

#include "core/DiskFile.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "platform/Debug.h"
#include "world/LevelSetupQueries.h"

VELKOR_REGISTER_SERVICE(VehicleConfigBank, CreateOnHeap<VehicleConfigBank>);
VELKOR_REGISTER_SERVICE(VehicleModelTable, CreateOnHeap<VehicleModelTable>);

VehicleConfigBank::VehicleConfigBank() : self_(this) { MakeEmpty(); }

void VehicleConfigBank::MakeEmpty() {
    std::memset(buffer_, 0, sizeof buffer_);
    // Bytes of 0xFF make each 16-bit entry 0xFFFF, which is kNoRecord. The 232 bytes hold 116
    // entries, enough for ids 0 to 103.
    std::memset(buffer_ + kIndexTableOffset, 0xFF, kIndexTableSize);
    const Bo3Header header = {{'B', 'V', 'O', '3'}, 2, kIndexTableSize, kBufferSize,
                              kIndexTableOffset,    kRecordAreaOffset, kHighestModelId, 0};
    std::memcpy(buffer_, &header, sizeof header);
    indexTable_ = buffer_ + kIndexTableOffset;
    recordArea_ = buffer_ + kRecordAreaOffset;
}

const char* VehicleConfigBank::FileFor(int32_t cityId) {
    switch (cityId) {
        case 1:
        case 2:
            return "Configs\\Vehicles\\BigVO3\\miami.BO3";
        case 3:
        case 4:
            return "Configs\\Vehicles\\BigVO3\\nice.BO3";
        case 5:
        case 6:
            return "Configs\\Vehicles\\BigVO3\\istanbul.BO3";
        default:
            return "";
    }
}

bool VehicleConfigBank::HeaderFits() const {
    Bo3Header h;
    std::memcpy(&h, buffer_, sizeof h);
    // The sum is done in 64 bits so that large header values cannot wrap round and pass. With the
    // table at 32 and highest id 103, the end is 32 + 2 * 104 = 240.
    const uint64_t tableEnd = uint64_t(h.indexTableOffset) + 2 * (uint64_t(h.highestModelId) + 1);
    // Entries are copied out, so an odd table offset reads as well as an even one.
    return tableEnd <= kBufferSize && h.recordAreaOffset < kBufferSize;
}

void VehicleConfigBank::LoadCityConfig() {
    MakeEmpty();
    LevelSetupQueries* level = LevelSetupQueries::Live();
    const char* name = FileFor(level ? level->CityId() : 0);
    // Without a live level the city id is 0, which has no file name, so that case takes the same
    // error path as a failed open.
    const int handle = name[0] != '\0' ? FileSystem::Open(name, 0) : -1;
    if (handle < 0) {
        platform::ConsolePrintf("\nVO3 LOAD ERROR: FAILED TO LOAD %s\n", name);
        return;
    }
    FileSystem::Wait(handle);
    const DiskFile* file = FileSystem::Lookup(handle);
    const uint32_t fileSize = file ? file->FileSize() : 0;
    const int32_t rounded = FileSystem::Size(handle);
    const uint32_t readBytes = rounded < int32_t(kBufferSize) ? uint32_t(rounded > 0 ? rounded : 0) : kBufferSize;
    // Read into a copy: a short file leaves the empty bank's bytes behind its end.
    alignas(16) static uint8_t scratch[kBufferSize];
    bool read = readBytes > 0 && FileSystem::Read(handle, scratch, readBytes);
    if (read) FileSystem::Wait(handle);
    read = read && !FileSystem::HasFailed(handle);
    // Closed before the result is examined, so a failed read gives its handle back too.
    FileSystem::Close(handle);
    if (!read) {
        platform::DebugPrintf("VehicleConfigBank: %s could not be read\n", name);
        return;
    }
    // The amount copied comes from FileSize, not from the size requested for the read, so bytes
    // read past the file's own end stay out of the bank.
    std::memcpy(buffer_, scratch, fileSize < kBufferSize ? fileSize : kBufferSize);
    if (!HeaderFits()) {
        platform::DebugPrintf("VehicleConfigBank: the header of %s overruns the bank, bank left empty\n", name);
        MakeEmpty();
        return;
    }
    Bo3Header h;
    std::memcpy(&h, buffer_, sizeof h);
    indexTable_ = buffer_ + h.indexTableOffset;
    recordArea_ = buffer_ + h.recordAreaOffset;
}

const uint8_t* VehicleConfigBank::FindRecord(uint32_t model) const {
    Bo3Header h;
    std::memcpy(&h, buffer_, sizeof h);
    if (model > h.highestModelId) return nullptr;
    uint16_t entry;
    std::memcpy(&entry, indexTable_ + 2 * model, sizeof entry);
    if (entry == kNoRecord || entry >= kFirstBadEntry) return nullptr;
    // The record area's offset comes from the file, so an entry below kFirstBadEntry can still
    // point past the buffer. With the default offset 264 the largest entry, 0x2FFF, lands at 264 +
    // 12287 = 12551, inside the 14336 bytes.
    if (uint64_t(recordArea_ - buffer_) + entry >= kBufferSize) return nullptr;
    return recordArea_ + entry;
}

// ---- VehicleModelTable ----

namespace {
// Both ends are inclusive: {79, 80, 1} gives type 1 to models 79 and 80.
struct TypeRange {
    int8_t first, last, type;
};
constexpr TypeRange kTypes[] = {
    {10, 10, 1}, {13, 13, 1}, {16, 16, 1}, {28, 28, 1}, {33, 33, 1}, {37, 37, 1}, {43, 43, 1}, {50, 50, 1},
    {66, 66, 1}, {74, 74, 1}, {77, 77, 1}, {79, 80, 1}, {94, 94, 1},
    {0, 9, 2}, {11, 12, 2}, {14, 14, 2}, {17, 18, 2}, {20, 22, 2}, {25, 25, 2}, {27, 27, 2}, {29, 29, 2},
    {34, 35, 2}, {38, 38, 2}, {40, 42, 2}, {49, 49, 2}, {51, 53, 2}, {55, 57, 2}, {61, 63, 2}, {72, 72, 2},
    {75, 75, 2}, {78, 78, 2}, {86, 88, 2}, {92, 93, 2}, {95, 103, 2},
    {23, 24, 3}, {30, 30, 3}, {32, 32, 3}, {39, 39, 3}, {58, 59, 3}, {65, 65, 3}, {73, 73, 3},
    {15, 15, 4}, {19, 19, 4}, {36, 36, 4}, {54, 54, 4}, {60, 60, 4}, {64, 64, 4}, {76, 76, 4},
    {45, 48, 5}, {69, 71, 5}, {83, 85, 5}, {89, 91, 5},
    {31, 31, 6}, {67, 67, 6}, {81, 81, 6},
    {44, 44, 7},
    {68, 68, 8}, {82, 82, 8},
};
}  // namespace

VehicleModelTable::VehicleModelTable() {
    // Model 26 has no type: it keeps 0 (class 1).
    for (int32_t& t : types_) t = 0;
    // No two ranges overlap, so the order of the rows does not matter. A new row must end below
    // kModelCount, since the ids index types_ directly.
    for (const TypeRange& r : kTypes)
        for (int id = r.first; id <= r.last; ++id) types_[id] = r.type;
}

int32_t VehicleModelTable::TypeOf(int32_t model) {
    return (model >= 0 && model < kModelCount) ? types_[model] : 0;
}

// Type and class numbers differ: model 10 has type 1 and so class 2, while model 0 has type 2 and
// class 1. Type 0 shares class 1 through the default.
int32_t VehicleModelTable::ClassOfType(int32_t type) {
    switch (type) {
        case 1: return 2;
        case 2: return 1;
        case 3: return 4;
        case 4: return 3;
        case 5: return 8;
        case 6: return 5;
        case 7: return 6;
        case 8: return 7;
        default: return 1;
    }
}
