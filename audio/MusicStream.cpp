/*
 * Streams a music file through a device buffer split into four quarters. Each quarter has an
 * event, set as playback reaches its end, and the worker thread answers it by refilling that
 * quarter from the file. Reads run through the current section and wrap to its start. Open
 * prepares all this and signals every quarter for the first fill, while Play, Pause and Resume
 * only steer the device. A section change is noted by SelectSection and carried out by Tick, and
 * lock_ keeps refills apart from opening, closing and switching.
 */
#include "audio/MusicStream.h"

#include <cstring>
#include <new>

#include "audio/ImaAdpcm.h"
#include "audio/SoundEngine.h"
#include "audio/SoundVolume.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(MusicStream, CreateOnHeap<MusicStream>);

namespace {
// The stream buffer's ceiling: far above any real music stream (four quarters of 4 s at 48 kHz take
// 3 MB), so a hostile header cannot ask for gigabytes.
constexpr std::uint64_t kMaxStreamBytes = 1ull << 24;
}

// Answers the size of one buffer quarter, or 0 for a header that cannot be played. A frame takes
// four bytes, so 4 s at 48000 Hz gives 768000 bytes, and four quarters take 3072000.
std::uint32_t MusicQuarterBytes(const MusicFileHeader& header) {
    if (header.quarterSeconds < 1 || header.rate < 1) return 0;
    const std::uint64_t quarter = static_cast<std::uint64_t>(header.quarterSeconds) * header.rate * 4u;
    if (quarter * kMusicQuarters > kMaxStreamBytes) return 0;
    if (header.encoding == kMusicEncodingAdpcm) {
        const std::uint32_t frames = AdpcmBlockFrames(header.blockSize);
        // Compressed reads are smaller than what they decode to: one read never passes a quarter.
        if (frames == 0 || header.readSize > quarter) return 0;
        // Counts whole blocks only, just as Refill decodes them, so the decoded data cannot run
        // past the locked quarter.
        const std::uint64_t decoded = static_cast<std::uint64_t>(header.readSize / header.blockSize) * frames * 4u;
        if (decoded > quarter) return 0;
    } else if (header.readSize < quarter || header.readSize > quarter * kMusicQuarters) {
        // Refill copies a full quarter of uncompressed data out of the read buffer, so a read must
        // be at least that long.
        return 0;
    }
    return static_cast<std::uint32_t>(quarter);
}

MusicStream::~MusicStream() { Shutdown(); }

bool MusicStream::Init() {
    if (initialised_) return true;
    if (!lock_.Init(kMusicLockSpin)) return false;
    for (platform::Event& event : events_) event.Reset();
    // A missing worker does not fail Init; RefillPending can do its work on the caller's thread.
    if (!worker_.Start(kMusicWorkerStack, &MusicStream::WorkerMain, this))
        platform::DebugOutput("MusicStream: no worker thread; quarters refill only through RefillPending\n");
    engine_ = ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
    volume_ = 1.0f;
    stream_ = nullptr;
    file_ = platform::kInvalidFile;
    readBuffer_ = nullptr;
    // Set before Close, which returns at once while it is false.
    initialised_ = true;
    Close();
    if (FrameScheduler* scheduler = ServiceTable::Get<FrameScheduler>(ServiceId::FrameScheduler))
        scheduler->AddTimer(this, kMusicTickRate);
    return true;
}

// The order matters: the timer goes first so that no new Tick is scheduled, and the lock is
// deleted only after the worker has been joined, because the worker takes it for each refill.
void MusicStream::Shutdown() {
    if (!initialised_) return;
    if (FrameScheduler* scheduler = ServiceTable::Get<FrameScheduler>(ServiceId::FrameScheduler))
        scheduler->RemoveTimer(this);
    Close();
    worker_.RequestQuit();
    worker_.Join();
    for (int i = kMusicQuarters - 1; i >= 0; --i) events_[i].Reset();
    lock_.Delete();
    engine_ = nullptr;
    initialised_ = false;
}

// The wait's answer only tells quitting from work; RefillNextQuarter finds the signalled quarter
// itself.
std::uint32_t MusicStream::WorkerMain(platform::Thread& self, void* argument) {
    auto* music = static_cast<MusicStream*>(argument);
    platform::Event* events[kMusicQuarters] = {&music->events_[0], &music->events_[1], &music->events_[2],
                                               &music->events_[3]};
    while (platform::WaitForEventOrQuit(events, kMusicQuarters, self) != platform::kQuitRequested)
        music->RefillNextQuarter();
    return 0;
}

// Refills the lowest-numbered signalled quarter and answers false when none is set. Doing one per
// call frees the lock between quarters, so Close or Tick can get in.
bool MusicStream::RefillNextQuarter() {
    platform::ScopedLock hold(lock_);
    for (int i = 0; i < kMusicQuarters; ++i) {
        if (!events_[i].IsSet()) continue;
        Refill(static_cast<std::uint32_t>(i) * quarter_, quarter_);
        // Reset even when Refill had no stream to fill; otherwise the worker would keep waking for
        // the same event.
        events_[i].Reset();
        return true;
    }
    return false;
}

void MusicStream::RefillPending() {
    if (!initialised_) return;
    while (RefillNextQuarter()) {
    }
}

// The caller holds lock_. The file is read before the buffer is locked, so a failed lock still
// uses up that stretch of the music.
void MusicStream::Refill(std::uint32_t offset, std::uint32_t bytes) {
    if (!stream_) return;
    const std::uint32_t readSize = header_.readSize;
    std::uint32_t got = 0;
    // A short read keeps the read buffer's older bytes.
    platform::ReadAt(file_, readPosition_, readBuffer_, readSize, &got);
    // With a section at 4096 of length 120000 and reads of 40000, the positions are 4096, 44096
    // and 84096; the next, 124096, is the section's end and goes back to 4096. The 64-bit sums
    // keep large offsets from wrapping.
    const std::uint64_t next = static_cast<std::uint64_t>(readPosition_) + readSize;
    readPosition_ = next >= static_cast<std::uint64_t>(sectionStart_) + sectionLength_
                        ? sectionStart_
                        : static_cast<std::uint32_t>(next);
    void* memory = nullptr;
    if (stream_->Lock(offset, bytes, &memory) != platform::kSoundOk || !memory) return;
    if (header_.encoding == kMusicEncodingAdpcm) {
        const std::uint32_t block = header_.blockSize;
        const std::uint32_t blocks = readSize / block;
        auto* out = static_cast<std::int16_t*>(memory);
        // Each frame is a left and right 16-bit sample, so out moves on by two per decoded frame.
        for (std::uint32_t b = 0; b < blocks; ++b) out += 2 * DecodeAdpcmBlock(readBuffer_ + b * block, block, out);
    } else {
        std::memcpy(memory, readBuffer_, bytes);
    }
    stream_->Unlock(memory);
}

// Refuses while a file is open, so Stop or Close has to come first. Success leaves the stream
// ready but silent until Play.
bool MusicStream::Open(const char* path) {
    if (!initialised_ || file_ != platform::kInvalidFile) return false;
    Close();
    FileSystem* files = ServiceTable::Get<FileSystem>(ServiceId::FileSystem);
    char resolved[FileSystem::kPathCapacity];
    if (!files || !path || !files->ResolvePath(path, resolved)) return false;
    const platform::FileHandle file = platform::OpenFile(resolved, platform::FileMode::Read);
    if (file == platform::kInvalidFile) return false;
    std::uint8_t raw[kMusicHeaderSize];
    std::uint32_t got = 0;
    MusicFileHeader header{};
    const bool read = platform::ReadAt(file, 0, raw, kMusicHeaderSize, &got) == platform::FileError::None &&
                      got == kMusicHeaderSize;
    if (read) std::memcpy(&header, raw, sizeof header);
    platform::SoundDevice* device = engine_ ? engine_->GetDirectSound() : nullptr;
    // A short read, a wrong magic and unusable sizes all end up as 0 and are refused together.
    const std::uint32_t quarter = read && header.magic == kMusicMagic ? MusicQuarterBytes(header) : 0;
    if (quarter == 0 || !device) {
        platform::CloseFile(file);
        return false;
    }
    platform::ScopedLock hold(lock_);
    readBuffer_ = new (std::nothrow) std::uint8_t[header.readSize > 0 ? header.readSize : 1]();
    platform::SoundStream* stream = nullptr;
    bool made = readBuffer_ && device->CreateStream(header.rate, quarter * kMusicQuarters, &stream) ==
                                   platform::kSoundOk && stream;
    if (made) {
        // Each event fires on the last byte of its quarter: with 768000-byte quarters, at 767999,
        // 1535999, 2303999 and 3071999. A quarter is thus refilled while the next one plays.
        const std::uint32_t offsets[kMusicQuarters] = {quarter - 1, 2 * quarter - 1, 3 * quarter - 1,
                                                       4 * quarter - 1};
        platform::Event* events[kMusicQuarters] = {&events_[0], &events_[1], &events_[2], &events_[3]};
        made = stream->SetNotifications(offsets, events, kMusicQuarters) == platform::kSoundOk;
    }
    // stream_ and file_ are not set yet, so undoing the local work leaves the player closed.
    if (!made) {
        if (stream) stream->Release();
        delete[] readBuffer_;
        readBuffer_ = nullptr;
        platform::CloseFile(file);
        return false;
    }
    stream_ = stream;
    file_ = file;
    header_ = header;
    quarter_ = quarter;
    sectionStart_ = header.sectionStart[0];
    sectionLength_ = header.sectionLength[0];
    readPosition_ = sectionStart_;
    section_ = 0;
    // Marks all four quarters empty; the worker can start filling them once this call gives up the
    // lock.
    SignalAll();
    return true;
}

// Holding the lock means no refill is using the stream, file or read buffer as they go. Clearing
// the events drops refills still due, and calling it with nothing open is harmless.
void MusicStream::Close() {
    if (!initialised_) return;
    platform::ScopedLock hold(lock_);
    if (stream_) {
        stream_->Stop();
        stream_->Release();
        stream_ = nullptr;
    }
    ClearAll();
    if (file_ != platform::kInvalidFile) platform::CloseFile(file_);
    file_ = platform::kInvalidFile;
    delete[] readBuffer_;
    readBuffer_ = nullptr;
    sectionStart_ = 0;
    sectionLength_ = 0;
    readPosition_ = 0;
    section_ = 0;
    playing_ = false;
    paused_ = false;
    switchPending_ = false;
    restartPending_ = false;
}

void MusicStream::Stop() {
    if (stream_ && playing_) stream_->Stop();
    Close();
}

// The caller makes sure stream_ is set.
void MusicStream::ApplyVolume() {
    const float master = engine_ ? engine_->Level(kLevelMaster) : 1.0f;
    stream_->SetVolume(LinearToSoundVolume(master * volume_));
}

// playing_ stays true through a pause, so Play does not restart a paused stream; Resume does.
void MusicStream::Play() {
    if (!stream_ || playing_) return;
    ApplyVolume();
    stream_->Play();
    playing_ = true;
}

void MusicStream::Pause() {
    if (!stream_ || !playing_ || paused_) return;
    stream_->Stop();
    paused_ = true;
}

void MusicStream::Resume() {
    if (!stream_ || !playing_ || !paused_) return;
    stream_->Play();
    paused_ = false;
}

// The level is kept even with no stream open, and Play applies it to the next one.
void MusicStream::SetVolume(float level) {
    volume_ = level;
    if (stream_) ApplyVolume();
}

// Only notes the change, and ignores the section already chosen. Tick makes the switch, so the old
// section may be heard a little longer.
void MusicStream::SelectSection(int section) {
    if (!stream_ || section == section_) return;
    section_ = section;
    switchPending_ = true;
    restartPending_ = false;
}

void MusicStream::SignalAll() {
    for (platform::Event& event : events_) event.Set();
}

void MusicStream::ClearAll() {
    for (platform::Event& event : events_) event.Reset();
}

// Switches in two steps. One tick stops the stream, rewinds it, points the reads at the new
// section and signals all quarters; a later tick starts it again, which gives the worker a chance
// to refill in between. If the lock is taken, the step is tried again on the next tick instead of
// waiting.
void MusicStream::Tick() {
    if (!initialised_) return;
    if (!((stream_ && switchPending_) || restartPending_)) return;
    if (!lock_.TryEnter()) return;
    if (switchPending_) {
        ClearAll();
        stream_->Stop();
        stream_->SetCurrentPosition(0);
        // Any number other than 1 selects the file's first section.
        const int s = section_ == 1 ? 1 : 0;
        sectionStart_ = header_.sectionStart[s];
        sectionLength_ = header_.sectionLength[s];
        readPosition_ = sectionStart_;
        SignalAll();
        switchPending_ = false;
        restartPending_ = true;
    } else {
        // A paused stream stays stopped here; Resume starts it in the new section.
        if (playing_ && !paused_ && stream_) stream_->Play();
        restartPending_ = false;
    }
    lock_.Leave();
}
