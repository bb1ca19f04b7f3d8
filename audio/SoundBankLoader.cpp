/*
 * Turns a vehicle sound file into pointers within one owned buffer and holds a reference on each
 * bank the file lists. Load starts the read and queues the object as a task; Run polls until the
 * read ends, checks the whole layout and only then swaps the new data in, so a refused file leaves
 * an earlier one in use. ReleaseBanks undoes a load, both before a swap and on destruction.
 */
#include "audio/SoundBankLoader.h"

#include <cstdio>
#include <cstring>

#include "audio/SoundBankArchive.h"
#include "core/Factory.h"
#include "core/Offset.h"
#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(SoundBankLoader, CreateOnHeap<SoundBankLoader>);

namespace {
SoundBankArchive* SoundBankLoaderArchive() { return ServiceTable::Get<SoundBankArchive>(ServiceId::SoundBankArchive); }
}  // namespace

SoundBankLoader::~SoundBankLoader() {
    // Cancelled first, so that the task list is not left with a pointer to a destroyed loader.
    if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) tasks->Cancel(this);
    ReleaseBanks();
}

void SoundBankLoader::ReleaseBanks() {
    if (bankList_) {
        if (SoundBankArchive* archive = SoundBankLoaderArchive()) {
            // Byte 0 is the count and the ids follow it, so the loop starts at 1: the bytes 2, 5,
            // 9 release banks 5 and 9. The ids lie inside data_, which must therefore outlive this
            // loop.
            for (int i = 1; i <= bankList_[0]; ++i) archive->Release(bankList_[i]);
        }
    }
    bankList_ = nullptr;
    descriptions_ = nullptr;
    descriptionCount_ = 0;
    data_.reset();
}

bool SoundBankLoader::Load(const char* path) {
    std::snprintf(path_, sizeof path_, "%s", path ? path : "");
    if (!read_.Start(path)) {
        Refuse("it does not open (missing, or not a plain file)");
        return false;
    }
    TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    if (tasks && tasks->AddTask(this)) return true;
    // Nothing would ever finish the read: close the file now.
    std::uint32_t size = 0;
    read_.Finish(&size);
    Refuse("no task to read it");
    return false;
}

bool SoundBankLoader::Run() {
    if (read_.Busy()) return false;
    std::uint32_t size = 0;
    std::unique_ptr<std::uint8_t[]> data = read_.Finish(&size);
    if (!data) {
        Refuse("it is empty or its read failed");
        return true;
    }
    const BlockView view(data.get(), size);
    char magic[4] = {};
    std::uint32_t tableOffset = 0, count = 0, listOffset = 0;
    std::uint8_t banks = 0;
    // Every offset and count is checked here, once: a file that does not hold what it lists
    // counts as a wrong one.
    const char* fault = nullptr;
    // The later tests use the fields read here, so this one comes first. Sizes are computed in 64
    // bits: 14913081 descriptions of 288 bytes would wrap to 32 in 32 bits and pass for a tiny
    // table.
    if (!view.Read(0, &magic) || !view.Read(4, &tableOffset) || !view.Read(8, &count) || !view.Read(12, &listOffset))
        fault = "shorter than its 16-byte header";
    else if (std::memcmp(magic, "81SV", 4) != 0)
        fault = "no \"81SV\" magic";
    else if (!view.Contains(tableOffset, std::uint64_t{count} * vsb::kDescriptionSize))
        fault = "the description table (header fields at 4 and 8) runs past the file";
    else if (!view.Read(listOffset, &banks) || !view.Contains(std::uint64_t{listOffset} + 1, banks))
        fault = "the bank list (header field at 12) runs past the file";
    if (fault) {
        Refuse(fault);
        return true;
    }
    // The old banks go before data_ is replaced, because bankList_ still points into the old
    // buffer.
    ReleaseBanks();
    data_ = std::move(data);
    descriptions_ = data_.get() + tableOffset;
    descriptionCount_ = count;
    bankList_ = data_.get() + listOffset;
    if (SoundBankArchive* archive = SoundBankLoaderArchive()) {
        for (int i = 1; i <= banks; ++i) archive->AddRef(bankList_[i]);
    }
    if (count == 0) platform::DebugPrintf("Vehicle sound file %s holds no descriptions: the vehicles make no sound\n", path_);
    return true;
}

void SoundBankLoader::Refuse(const char* why) const {
    platform::DebugPrintf("Vehicle sound file %s refused: %s%s\n", path_, why,
                          descriptionCount_ == 0 ? "; the vehicles make no sound" : "");
}

// An exact match wins wherever it stands, so the scan goes on after a default entry is found. With
// the keys -1, 7, -1, 9, key 9 gives the fourth entry and key 5 the first. The pointer leads into
// data_ and ends with it.
const std::uint8_t* SoundBankLoader::FindDescription(std::int32_t key) {
    const std::uint8_t* fallback = nullptr;
    for (std::uint32_t i = 0; i < descriptionCount_; ++i) {
        const std::uint8_t* entry = descriptions_ + std::uint64_t{i} * vsb::kDescriptionSize;
        std::int32_t entryKey;
        // Copied out because the table offset comes from the file and need not be aligned for an
        // int32.
        std::memcpy(&entryKey, entry, sizeof entryKey);
        if (entryKey == key) return entry;
        if (entryKey == vsb::kDefaultKey && !fallback) fallback = entry;
    }
    return fallback;
}
