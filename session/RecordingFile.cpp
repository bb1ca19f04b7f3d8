/*
 * Loads a recording into one aligned buffer, checks its entry table and bit stream once, then
 * serves entries and bits straight from that memory. The constructor starts the read and queues a
 * task; the load ends either in the task's Run, when the handle is no longer busy, or in
 * FinishLoad, which cancels the task and waits. Both paths meet in EndLoad, where SetUpReader
 * decides between Ready and Missing. The readers lean on those checks and do not test offsets
 * again.
 */
#include "session/RecordingFile.h"

#include <cstring>

#include "core/DiskFile.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/MemoryHelpers.h"
#include "platform/Debug.h"

namespace {

TaskList* Tasks() { return ServiceTable::Get<TaskList>(ServiceId::TaskList); }

}  // namespace

bool RecordingLoadTask::Run() {
    if (FileSystem::IsBusy(file_->handle_)) return false;
    // Cleared before the load ends, so neither FinishLoad nor the destructor cancels a task that
    // has already done its work.
    file_->queued_ = false;
    file_->EndLoad();
    return true;
}

RecordingFile::RecordingFile(int handle, const char* name) : handle_(handle), name_(name) {
    const int32_t size = FileSystem::Size(handle);
    if (size > 0) buffer_ = static_cast<uint8_t*>(AlignedAlloc64(static_cast<uint32_t>(size)));
    if (buffer_) {
        bufferBytes_ = static_cast<uint32_t>(size);
        // Bytes past the end of the file stay zero whatever the read leaves.
        std::memset(buffer_, 0, bufferBytes_);
    }
    if (!buffer_ || !FileSystem::Read(handle, buffer_, bufferBytes_)) {
        platform::DebugPrintf("RecordingFile: %s: the recording cannot be read\n", name_.c_str());
        CloseHandle();
        state_ = LoadState::Missing;
        return;
    }
    state_ = LoadState::Loading;
    TaskList* tasks = Tasks();
    // Without a task list, or if the task is refused, the state stays Loading until FinishLoad is
    // called.
    queued_ = tasks && tasks->AddTask(&task_);
}

RecordingFile::~RecordingFile() {
    if (queued_) {
        // The task points back at this object, so it has to leave the list before the object goes.
        if (TaskList* tasks = Tasks()) tasks->Cancel(&task_);
        queued_ = false;
    }
    // Closing waits for a read still under way, so the buffer goes afterwards.
    CloseHandle();
    AlignedFree64(buffer_);
    buffer_ = nullptr;
}

void RecordingFile::CloseHandle() {
    if (handle_ >= 0) FileSystem::Close(handle_);
    handle_ = -1;
}

bool RecordingFile::FinishLoad() {
    if (state_ != LoadState::Loading) return IsReady();
    if (queued_) {
        if (TaskList* tasks = Tasks()) tasks->Cancel(&task_);
        queued_ = false;
    }
    FileSystem::Wait(handle_);
    EndLoad();
    return IsReady();
}

void RecordingFile::EndLoad() {
    const bool failed = FileSystem::HasFailed(handle_);
    const DiskFile* file = FileSystem::Lookup(handle_);
    // The file size must be taken before the handle closes; the view then covers the smaller of
    // buffer and file.
    uint32_t bytes = bufferBytes_;
    if (file && file->FileSize() < bytes) bytes = file->FileSize();
    CloseHandle();
    if (failed) {
        platform::DebugPrintf("RecordingFile: %s: read error\n", name_.c_str());
        state_ = LoadState::Missing;
        return;
    }
    state_ = SetUpReader(BlockView(buffer_, bytes)) ? LoadState::Ready : LoadState::Missing;
}

bool RecordingFile::SetUpReader(BlockView image) {
    const auto* header = image.At<RecordingFileHeader>(0);
    const uint32_t count = header ? header->entryCount : 0;
    const auto* table = count ? image.At<Offset32<const uint32_t>>(kTableOffset, count) : nullptr;
    if (!table) {
        platform::DebugPrintf("RecordingFile: %s: no entry table (%u entries in %u bytes)\n", name_.c_str(), count,
                              static_cast<unsigned>(image.Size()));
        return false;
    }
    // Every entry starts on a word inside the file; snapshots are read in place.
    for (uint32_t i = 0; i < count; ++i) {
        if (!table[i].Resolve(image, image.Data())) {
            platform::DebugPrintf("RecordingFile: %s: entry %u at %d is outside the file\n", name_.c_str(), i, table[i].value);
            return false;
        }
    }
    // Entry 0 is the bit stream and opens with its end point; the entries after it are the data
    // entries.
    const uint32_t start = static_cast<uint32_t>(table[0].value);
    RecordingStreamHeader endPoint{};
    if (!image.Read(start, &endPoint)) {
        platform::DebugPrintf("RecordingFile: %s: entry 0 has no end point\n", name_.c_str());
        return false;
    }
    // The end point lies at or after the first sample word, its bits inside the file.
    const uint64_t endWordAt = start + uint64_t{4} * endPoint.endWord;
    // A partly used last word counts in full, because ReadBits loads whole words: with start 64,
    // end word 10 and end bit 5, the word at 104 needs 108 bytes. The 64-bit sum keeps a huge end
    // word from wrapping past the check.
    const uint64_t endBytes = endWordAt + (endPoint.endBit ? 4 : 0);
    if (endPoint.endBit >= kEndBitLimit || endPoint.endWord < kFirstSampleWord || !image.Contains(0, endBytes)) {
        platform::DebugPrintf("RecordingFile: %s: end point (%u, %u) is outside the file\n", name_.c_str(), endPoint.endWord,
                              endPoint.endBit);
        return false;
    }
    image_ = image;
    streamStart_ = start;
    cursor_ = start + 4 * kFirstSampleWord;
    bitPosition_ = 0;
    // Counts from the first sample word: an end point two words further on with end bit 5 gives 2
    // * 32 + 5 = 69 bits.
    streamBits_ = (endWordAt - cursor_) * 8 + endPoint.endBit;
    bitsLeft_ = streamBits_;
    return true;
}

void RecordingFile::Rewind() {
    if (!IsReady()) return;
    cursor_ = streamStart_ + 4 * kFirstSampleWord;
    bitPosition_ = 0;
    bitsLeft_ = streamBits_;
}

uint16_t RecordingFile::GetEntryRate() const {
    return IsReady() ? LoadU16(image_.Data() + offsetof(RecordingFileHeader, entryRate)) : 0;
}

uint16_t RecordingFile::GetEntryCount() const {
    return IsReady() ? LoadU16(image_.Data() + offsetof(RecordingFileHeader, entryCount)) : 0;
}

const uint8_t* RecordingFile::GetDataEntry(uint32_t i) const {
    // Data entry i is table entry i + 1, so a table of 4 allows i from 0 to 2. Widening before the
    // addition keeps the largest i from wrapping to 0, and a recording that is not ready has count
    // 0 and gives null.
    if (uint64_t{i} + 1 >= GetEntryCount()) return nullptr;
    const uint32_t offset = LoadU32(image_.Data() + kTableOffset + 4 * (i + 1));
    return image_.Data() + offset;
}

// Measures to the end of the file, not to the next entry, so the result is an upper bound on the
// entry's own size.
uint32_t RecordingFile::GetDataEntryBytes(uint32_t i) const {
    const uint8_t* entry = GetDataEntry(i);
    return entry ? static_cast<uint32_t>(image_.Size() - static_cast<uint64_t>(image_.PositionOf(entry))) : 0;
}

uint32_t RecordingFile::ReadBits(int n) {
    // A refused request returns 0 and consumes nothing, so a caller cannot tell it from a stored
    // 0.
    if (n <= 0 || n > 32 || static_cast<uint64_t>(n) > bitsLeft_) return 0;
    bitsLeft_ -= static_cast<uint64_t>(n);
    const uint8_t* data = image_.Data();
    const uint32_t word = LoadU32(data + cursor_);
    const uint32_t free = 32 - bitPosition_;
    // Shifting a 32-bit value by 32 is undefined, so the full-word mask is written out.
    const uint32_t mask = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
    const uint32_t bits = static_cast<uint32_t>(n);
    if (bits <= free) {
        // Bits are taken from the top of the word down: at position 4, reading 8 leaves 28 free
        // and shifts right by 20.
        const uint32_t value = (word >> (free - bits)) & mask;
        bitPosition_ += bits;
        if (bitPosition_ == 32) {
            bitPosition_ = 0;
            cursor_ += 4;
        }
        return value;
    }
    // The value runs on into the next word, which the bits left guarantee is inside the file.
    const uint32_t spill = bits - free;
    // At position 28, reading 8 has 4 free and spills 4: the word's low four bits become the upper
    // half and the next word's top four the lower. The position stays below 32 between calls, so
    // spill is 1 to 31 and both shifts are defined.
    const uint32_t value = ((word << spill) | (LoadU32(data + cursor_ + 4) >> (32 - spill))) & mask;
    cursor_ += 4;
    bitPosition_ = spill;
    return value;
}
