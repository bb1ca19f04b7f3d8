#pragma once
// One pad recording in memory: RecordingFile reads the whole file asynchronously (a load task
// on the TaskList), checks it once, and then serves entry 0's control stream bit by bit to the
// channel maps that replay it, and the further entries (the traffic record, motion snapshots)
// by index. The file comes from data: every offset stays an offset into the image and is
// checked before use; a file that fails the check is missing (IsMissing), as if unreadable.
// Created by a PadRecording on a handle it opened; destroyed by it.
//
// File layout, little-endian:
//   0  u32 unused   4  u16 entry rate (entries a second)   6  u16 entry count N
//   8  u32 x N      offsets of the entries from the start of the file
// Entry 0: u32 W (the end word, counted from the entry), u32 E (bits of word W that are
// samples, 0-31), then the samples in 32-bit words, most significant bit first.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Offset.h"
#include "core/RootObject.h"
#include "core/TaskList.h"
#include "input/BitSource.h"

struct RecordingFileHeader {
    uint32_t unused;
    uint16_t entryRate;
    uint16_t entryCount;
};
static_assert(sizeof(RecordingFileHeader) == 8);
static_assert(offsetof(RecordingFileHeader, entryRate) == 4);
static_assert(offsetof(RecordingFileHeader, entryCount) == 6);

struct RecordingStreamHeader {
    uint32_t endWord;  // W
    uint32_t endBit;   // E
};
static_assert(sizeof(RecordingStreamHeader) == 8);

class RecordingFile;

// The load task: queued on the TaskList by the file's construction, never owned by the list.
class RecordingLoadTask final : public DeferredTask {
public:
    explicit RecordingLoadTask(RecordingFile* file) : file_(file) {}
    // False while the read is pending; then the file is checked and set up for reading.
    bool Run() override;

private:
    RecordingFile* file_;
};

class RecordingFile final : public RootObject, public BitSource {
public:
    static constexpr uint32_t kTableOffset = 8;
    static constexpr uint32_t kFirstSampleWord = 2;  // entry 0's third word
    static constexpr uint32_t kEndBitLimit = 32;

    enum class LoadState : uint8_t { Loading, Ready, Missing };

    // Takes the open handle: sizes it, allocates the buffer, queues the whole read and the
    // load task (without a TaskList, or with a full one, the load waits for FinishLoad). A file
    // that cannot be read at all is missing at once (the handle is closed). Its lines name the
    // file as name says.
    explicit RecordingFile(int handle, const char* name = "an unnamed recording");
    // Loading: the task leaves the TaskList and the handle is closed; then the buffer is freed.
    ~RecordingFile() override;
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Finishes a load still in progress at once (waits for the read, then checks and sets up as
    // the task would); the task is taken off the TaskList. True when the file is ready.
    bool FinishLoad();

    LoadState State() const { return state_; }
    bool IsReady() const { return state_ == LoadState::Ready; }
    bool IsMissing() const { return state_ == LoadState::Missing; }

    // The 16-bit value at offset 4 (0 until ready).
    uint16_t GetEntryRate() const;
    // N, the 16-bit value at offset 6 (0 until ready).
    uint16_t GetEntryCount() const;
    // Entry i + 1, or null past the table (i + 1 >= N) or until ready.
    const uint8_t* GetDataEntry(uint32_t i) const;
    // The bytes from entry i + 1 to the end of the file (0 where GetDataEntry is null).
    uint32_t GetDataEntryBytes(uint32_t i) const;

    // The next n bits of the control stream. At the end point, or for a read that would cross
    // it, 0 and nothing moves; n outside 1 ... 32 answers 0.
    uint32_t ReadBits(int n) override;

    // Back to the first sample of a ready stream.
    void Rewind();

    // Reader state, for tests: the word being read (a byte offset into the image), the bits
    // taken from it, and the bits left before the end point.
    uint32_t CursorOffset() const { return cursor_; }
    uint32_t BitPosition() const { return bitPosition_; }
    uint64_t BitsLeft() const { return bitsLeft_; }
    int Handle() const { return handle_; }
    // The loaded file as it lies in memory (empty until ready).
    BlockView Image() const { return image_; }

private:
    friend class RecordingLoadTask;

    // Checks the image once and sets up the reader; false (with a debug message) when bad.
    bool SetUpReader(BlockView image);
    // Closes the handle (the release action while loading) and ends the load as ready or missing.
    void EndLoad();
    void CloseHandle();

    int handle_ = -1;
    std::string name_;
    uint8_t* buffer_ = nullptr;
    uint32_t bufferBytes_ = 0;
    BlockView image_;
    LoadState state_ = LoadState::Missing;
    bool queued_ = false;
    uint32_t streamStart_ = 0;  // entry 0's offset
    uint64_t streamBits_ = 0;   // sample bits before the end point
    uint32_t cursor_ = 0;
    uint32_t bitPosition_ = 0;
    uint64_t bitsLeft_ = 0;
    RecordingLoadTask task_{this};
};
