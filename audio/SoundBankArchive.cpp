/*
 * Loads sound banks from one archive file on demand and hands their bytes to the sound engine.
 * AddRef and Release only count users and mark a bank's wanted state; Update carries the marks
 * out, through RequestLoad, which queues a task, and UnloadBankData. Run then reads the bank in
 * steps over several calls without waiting for the file. The bytes belong to the bank's record and
 * must outlive the engine's use of them, so a loaded bank is unloaded from the engine before they
 * are freed. SelectDevice closes the archive, switches the device and requests the banks in use
 * again.
 */
#include "audio/SoundBankArchive.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/SoundEngine.h"
#include "core/Factory.h"
#include "core/DiskFile.h"
#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(SoundBankArchive, CreateOnHeap<SoundBankArchive>);

namespace {
constexpr char kMagic[4] = {'0', '1', 'K', 'B'};

std::uint32_t ReadU32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void WriteU32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }

std::uint32_t RoundUpToSector(std::uint32_t size) {
    // Adding one less than a sector before the division rounds up: one byte gives one sector, an
    // exact multiple stays as it is.
    return (size + FileSystem::kSectorSize - 1) / FileSystem::kSectorSize * FileSystem::kSectorSize;
}
}  // namespace

SoundBankReader::SoundBankReader() : header_(new (std::nothrow) std::uint8_t[kArchiveHeaderSize]()) {}

SoundBankReader::~SoundBankReader() {
    // Loads still queued must not reach a reader that is gone.
    if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) tasks->Cancel(this);
    CloseArchive();
    delete[] header_;
}

std::uint32_t SoundBankReader::BankCount() const { return header_ && open_ ? ReadU32(header_ + 4) : 0; }

bool SoundBankReader::ValidId(int id) const { return open_ && id >= 0 && static_cast<std::uint32_t>(id) < BankCount(); }

const SoundBankReader::BankRecord* SoundBankReader::Record(int id) const {
    return ValidId(id) ? &records_[id] : nullptr;
}

bool SoundBankReader::OpenArchive(const char* path) {
    if (open_ || !header_) return false;
    std::snprintf(name_, sizeof name_, "%s", path ? path : "");
    std::memset(header_, 0, kArchiveHeaderSize);
    file_ = FileSystem::Open(path, 0);
    if (file_ < 0) {
        file_ = -1;
        platform::DebugPrintf("Sound archive %s refused: it does not open (missing, or not a plain file)\n", name_);
        return false;
    }
    const bool read = FileSystem::Read(file_, header_, kArchiveHeaderSize);
    // The header may be used only after this wait, and HasFailed tells only then how the read
    // ended.
    FileSystem::Wait(file_);
    ArchiveHeader header;
    std::memcpy(&header, header_, sizeof header);
    // A count of n needs n + 1 offsets, because the last one marks the end of the last bank: with
    // 3 banks, 8 bytes of magic and count plus 4 offsets make the 24 bytes that 12 + 4 * count
    // asks for.
    const std::uint32_t count = header.bankCount;
    const DiskFile* disk = FileSystem::Lookup(file_);
    fileSize_ = disk ? disk->FileSize() : 0;
    // A count whose offsets run past the header, or past a file cut short (the sector read
    // gives the missing ones as zeros), is refused like a wrong magic.
    if (!read || FileSystem::HasFailed(file_) || std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 ||
        count > kMaxArchiveBanks || fileSize_ < 12 + 4 * count) {
        platform::DebugPrintf("Sound archive %s refused: %s\n", name_,
                              !read || FileSystem::HasFailed(file_)              ? "its header could not be read"
                              : std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 ? "no \"01KB\" magic"
                                                                                      : "its bank count runs past the file");
        FileSystem::Close(file_);
        file_ = -1;
        WriteU32(header_ + 4, 0);
        fileSize_ = 0;
        return false;
    }
    records_ = new (std::nothrow) BankRecord[count == 0 ? 1 : count]();
    if (!records_) {
        platform::DebugPrintf("Sound archive %s refused: no memory for %u bank records\n", name_, count);
        FileSystem::Close(file_);
        file_ = -1;
        WriteU32(header_ + 4, 0);
        return false;
    }
    // Set last, since ValidId and BankCount answer for an open archive only.
    open_ = true;
    return true;
}

void SoundBankReader::CloseArchive() {
    if (!open_) return;
    // Closing waits for a read in flight, so its buffer is freed only afterwards.
    FileSystem::Close(file_);
    file_ = -1;
    // Read while open_ is still true; afterwards BankCount gives 0 and no bank would be freed.
    const std::uint32_t count = BankCount();
    for (std::uint32_t id = 0; id < count; ++id) {
        BankRecord& record = records_[id];
        if (record.loaded && engine_) engine_->UnloadBank(static_cast<int>(id));
        delete[] record.bytes;
        record = BankRecord{};
    }
    delete[] records_;
    records_ = nullptr;
    open_ = false;
    fileSize_ = 0;
}

bool SoundBankReader::RequestLoad(int id) {
    if (!ValidId(id)) return false;
    BankRecord& record = records_[id];
    if (record.loaded || record.step != kIdle) {
        // A bank loaded or on its way only gains a user; Run adds the first request's own count
        // when the load succeeds.
        ++record.loadCount;
        return true;
    }
    // Marked before queuing, so a second request for the same bank is counted instead of queued
    // twice.
    record.step = kStartRead;
    if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) {
        if (tasks->AddTaskWithArg(this, static_cast<std::uint32_t>(id))) return true;
    }
    // Not queued (the task list is full): the caller asks again later.
    record.step = kIdle;
    return false;
}

// Returns false while the file is busy, to be called again, and true when the load is over,
// whether it worked or not. record.step remembers where to go on, and the fallthroughs let one
// call pass through several steps.
bool SoundBankReader::Run(std::uint32_t argument) {
    const int id = static_cast<int>(argument);
    if (!ValidId(id)) return true;  // closed since it was queued
    BankRecord& record = records_[id];
    const char* fault = nullptr;
    bool soundOff = false;
    switch (record.step) {
        case kIdle:
            return true;
        case kStartRead: {
            // A bank runs from its own offset to the next one: bank 2 has its start at header byte
            // 16 and its end at byte 20, which is also the start of bank 3.
            const std::uint32_t start = ReadU32(header_ + 8 + 4 * argument);
            const std::uint32_t end = ReadU32(header_ + 12 + 4 * argument);
            // A bank that ends at or before its start or past the end of the file, or that does
            // not start on a sector (reads start at the sector holding the position), is not read.
            if (end <= start || end > fileSize_ || start % FileSystem::kSectorSize != 0) {
                fault = "it lies outside the archive";
                break;
            }
            record.offset = start;
            record.size = end - start;
            // Reads work in whole sectors, so the buffer is rounded up, while record.size keeps
            // the exact length for the engine.
            record.bytes = new (std::nothrow) std::uint8_t[RoundUpToSector(record.size)];
            if (!record.bytes) {
                fault = "no memory for its bytes";
                break;
            }
            FileSystem::Seek(file_, static_cast<std::int32_t>(start));
            record.step = kReading;
            [[fallthrough]];
        }
        case kReading:
            if (FileSystem::IsBusy(file_)) return false;
            if (!FileSystem::Read(file_, record.bytes, record.size)) {
                fault = "its bytes could not be read";
                break;
            }
            record.step = kReadDone;
            [[fallthrough]];
        case kReadDone:
            if (FileSystem::IsBusy(file_)) return false;
            record.loaded =
                !FileSystem::HasFailed(file_) && engine_ && engine_->LoadBank(id, record.bytes, record.size);
            // With the sound off (no device opened, which the engine has said) no bank loads, and
            // that says nothing of this one.
            soundOff = !record.loaded && !FileSystem::HasFailed(file_) && engine_ && !engine_->IsDeviceOpen();
            if (!record.loaded)
                fault = FileSystem::HasFailed(file_) ? "its bytes could not be read"
                        : engine_                    ? "the sound engine refused its samples"
                                                     : "no sound engine";
            break;
        default:
            break;
    }
    if (record.loaded) {
        ++record.loadCount;
    } else {
        if (!soundOff)
            platform::DebugPrintf("Sound archive %s: bank %d not loaded: %s\n", name_, id,
                                  fault ? fault : "its load was cut off");
        // A bank the engine took only in part must not keep samples on bytes freed here.
        if (record.step == kReadDone && engine_) engine_->UnloadBank(id);
        delete[] record.bytes;
        record.bytes = nullptr;
    }
    // Idle again after a failure too, so the bank can be requested anew.
    record.step = kIdle;
    return true;
}

void SoundBankReader::UnloadBankData(int id) {
    if (!ValidId(id)) return;
    BankRecord& record = records_[id];
    if (!record.loaded) return;
    if (record.loadCount > 0) --record.loadCount;
    // Other users remain: a count of 2 drops to 1 and the data stays.
    if (record.loadCount > 0) return;
    if (engine_) engine_->UnloadBank(id);
    delete[] record.bytes;
    record.bytes = nullptr;
    record.loaded = false;
}

SoundBankArchive::~SoundBankArchive() { CloseArchive(); }

std::int32_t SoundBankArchive::CurrentAudioLanguage() const {
    return platformInfo_ ? platformInfo_->GetAudioLanguage() : 0;
}

bool SoundBankArchive::Open(const char* path) {
    engine_ = ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
    platformInfo_ = ServiceTable::Get<PlatformInfo>(ServiceId::PlatformInfo);
    std::strncpy(path_, path, sizeof path_ - 1);
    // strncpy writes no terminator when the path fills the buffer.
    path_[sizeof path_ - 1] = 0;
    deviceIndex_ = 0;
    language_ = CurrentAudioLanguage();
    std::memset(uses_, 0, sizeof uses_);
    std::memset(states_, 0, sizeof states_);
    return OpenArchive(path_);
}

bool SoundBankArchive::AddRef(int id) {
    if (id < 0 || id >= kArchiveBankIds) return false;
    // The count stops at 255; a refused caller is not counted and must not call Release.
    if (uses_[id] == 255) return false;
    // Only the first user changes the state. A bank released and taken again before the next
    // Update goes from kPendingUnload back to kLoaded, with no reload.
    if (uses_[id]++ == 0) {
        if (states_[id] == kUnloaded)
            states_[id] = kPendingLoad;
        else if (states_[id] == kPendingUnload)
            states_[id] = kLoaded;
    }
    return true;
}

void SoundBankArchive::Release(int id) {
    if (id < 0 || id >= kArchiveBankIds || uses_[id] == 0) return;
    if (--uses_[id] == 0) {
        // The reverse for the last user: a load that Update has not yet requested is simply
        // cancelled.
        if (states_[id] == kPendingLoad)
            states_[id] = kUnloaded;
        else if (states_[id] == kLoaded)
            states_[id] = kPendingUnload;
    }
}

void SoundBankArchive::Update() {
    // Unloads go first, so their memory is free before new loads ask for theirs.
    for (int id = 0; id < kArchiveBankIds; ++id) {
        if (states_[id] != kPendingUnload) continue;
        UnloadBankData(id);
        states_[id] = kUnloaded;
    }
    for (int id = 0; id < kArchiveBankIds; ++id) {
        if (states_[id] != kPendingLoad) continue;
        // A load that could not be queued stays pending for the next update.
        if (!RequestLoad(id) && ValidId(id)) continue;
        // Means that the load was requested, not that the data has arrived; an id outside the
        // archive is marked too, so it is not tried again each update.
        states_[id] = kLoaded;
    }
}

void SoundBankArchive::Close() {
    Update();
    CloseArchive();
}

bool SoundBankArchive::SelectDevice(int index, std::uint32_t rate, bool reverbAllowed) {
    const std::int32_t language = CurrentAudioLanguage();
    if (index == deviceIndex_ && rate == rate_ && reverbAllowed == reverb_ && language == language_) return true;
    deviceIndex_ = index;
    rate_ = rate;
    reverb_ = reverbAllowed;
    language_ = language;
    if (engine_) engine_->ReleaseAll();
    Update();
    const std::uint32_t count = BankCount();
    for (std::uint32_t id = 0; id < count; ++id) {
        BankRecord& record = records_[id];
        if (!record.loaded) continue;
        // UnloadBankData frees only on the last count, so a bank with 3 users would otherwise stay
        // loaded.
        record.loadCount = 1;
        UnloadBankData(static_cast<int>(id));
    }
    CloseArchive();
    const bool selected = engine_ && engine_->SelectDevice(index, rate, reverbAllowed);
    OpenArchive(path_);
    // uses_ and states_ survive the reopening, so the banks marked loaded are requested again; one
    // that cannot be queued becomes pending for the next Update.
    for (int id = 0; id < kArchiveBankIds; ++id)
        if (states_[id] == kLoaded && !RequestLoad(id) && ValidId(id)) states_[id] = kPendingLoad;
    return selected;
}
