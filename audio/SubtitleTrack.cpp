/*
 * Loads timed subtitles and draws the ones due at the current movie frame. Load opens the text
 * file, starts reading the data file and queues the object as a task; Run then checks the data and
 * publishes the track offsets. Until that happens the offsets are zero, so Update draws nothing.
 * Each track's read position lives inside the loaded data itself, and Update moves it forward as
 * entries expire.
 */
#include "audio/SubtitleTrack.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/DiskFile.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "core/TextManager.h"

VELKOR_REGISTER_OBJECT(SubtitleTrack, CreateOnHeap<SubtitleTrack>);

namespace {
constexpr std::int32_t kWideAspect = 2;
constexpr float kLineSpacing = 0.05f;
}  // namespace

std::uint32_t SubtitleAlignment(std::uint16_t flags) {
    // Bits 12 and 13 hold the value: 0x2000 gives 2, while 0x3000 gives 3 and falls to 0.
    switch ((flags >> subtitle_flags::kAlignmentShift) & 3) {
        case 1:
            return 1;
        case 2:
            return 2;
        default:
            return 0;
    }
}

bool SubtitleShowsFor(std::uint16_t flags, std::int32_t language) {
    // Languages 0 to 6 use the bit of their own number. Bit 7 is kAlways, so 7 to 9 sit one
    // higher: language 8 tests bit 9.
    if (language >= 0 && language <= 6) return (flags >> language) & 1;
    if (language >= 7 && language <= 9) return (flags >> (language + 1)) & 1;
    return true;
}

SubtitleTrack::~SubtitleTrack() {
    // The task list holds a pointer to this object, so the task is cancelled before anything is
    // torn down.
    if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) tasks->Cancel(this);
    if (dataFile_ >= 0) FileSystem::Close(dataFile_);
    Release();
}

bool SubtitleTrack::Load(MovieFrameSource* source, const char* dataPath, const char* textPath) {
    // Set before anything can fail, so even a failed Load needs a Release before the next attempt.
    if (loaded_) return false;
    loaded_ = true;
    const PlatformInfo* info = ServiceTable::Get<PlatformInfo>(ServiceId::PlatformInfo);
    language_ = info ? info->GetTextLanguage() : 0;
    if (info && info->GetDisplayAspect() == kWideAspect) {
        top_ = 0.08334f;
        bottom_ = 0.76666f;
    } else {
        top_ = 0.125f;
        bottom_ = 0.725f;
    }
    // Both bases move inward: the normal aspect ends at 0.17 and 0.68, the wide one at 0.12834 and
    // 0.72166.
    top_ += 0.045f;
    bottom_ -= 0.045f;
    TextManager* texts = ServiceTable::Get<TextManager>(ServiceId::TextManager);
    textFile_ = texts ? texts->Load(textPath) : -1;
    if (textFile_ == -1) {
        source_ = nullptr;
        return false;
    }
    dataFile_ = FileSystem::Open(dataPath, 0);
    if (dataFile_ < 0) {
        dataFile_ = -1;
        return false;
    }
    const std::int32_t size = FileSystem::Size(dataFile_);
    const DiskFile* file = FileSystem::Lookup(dataFile_);
    data_ = size > 0 ? new (std::nothrow) std::uint8_t[static_cast<std::uint32_t>(size)]() : nullptr;
    TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    if (!data_ || !tasks || !FileSystem::Read(dataFile_, data_, static_cast<std::uint32_t>(size))) {
        delete[] data_;
        data_ = nullptr;
        FileSystem::Close(dataFile_);
        dataFile_ = -1;
        return false;
    }
    // Without a file record the size is 0, which Run rejects as shorter than the header.
    dataSize_ = file ? std::min(file->FileSize(), static_cast<std::uint32_t>(size)) : 0;
    tasks->AddTask(this);
    source_ = source;
    return true;
}

// Copies the bytes because offsets need not be aligned; the caller must have checked the range.
std::uint32_t SubtitleTrack::ReadWord(std::uint32_t offset) const {
    std::uint32_t value;
    std::memcpy(&value, data_ + offset, sizeof value);
    return value;
}

bool SubtitleTrack::Run() {
    if (dataFile_ >= 0 && FileSystem::IsBusy(dataFile_)) return false;
    const bool failed = dataFile_ >= 0 && FileSystem::HasFailed(dataFile_);
    if (dataFile_ >= 0) FileSystem::Close(dataFile_);
    dataFile_ = -1;
    if (!data_) return true;
    // Offsets come from the file: a short file, or a track whose entries leave the data,
    // counts as a wrong file.
    bool good = !failed && dataSize_ >= kSubtitleHeaderSize && ReadWord(4) == kSubtitleMagic;
    // Gathered locally so that tracks_ stays all zero unless every track passes.
    std::uint32_t offsets[kSubtitleTracks] = {};
    for (int t = 0; good && t < kSubtitleTracks; ++t) {
        const std::uint32_t offset = ReadWord(8 + 4 * t);
        if (offset == 0) continue;
        // 64-bit sums cannot wrap on a huge offset or count. A track at 56 with 10 entries needs
        // 56 + 8 + 280 = 344 bytes. The head is tested first, so the count is read only from
        // inside the data.
        const std::uint64_t head = static_cast<std::uint64_t>(offset) + 8;
        good = head <= dataSize_ &&
               head + static_cast<std::uint64_t>(ReadWord(offset)) * kSubtitleEntrySize <= dataSize_;
        offsets[t] = offset;
    }
    if (!good) {
        Release();
        return true;
    }
    std::memcpy(tracks_, offsets, sizeof tracks_);
    return true;
}

std::uint32_t SubtitleTrack::Cursor(int track) const {
    return data_ && tracks_[track] ? ReadWord(tracks_[track] + 4) : 0;
}

void SubtitleTrack::Update(RenderView* view) {
    MovieFrameInfo info{};
    if (!data_ || !source_ || !source_->GetFrameInfo(&info)) return;
    // Frame 50 is 2.0 seconds.
    time_ = static_cast<float>(info.frame) * kSubtitleSecondsPerFrame;
    for (int t = 0; t < kSubtitleTracks; ++t) {
        const std::uint32_t track = tracks_[t];
        if (track == 0) continue;
        // Tracks may overlap in a hostile file, so a cursor written for one can change another's
        // count: every entry is checked against the data again before it is read.
        const std::uint64_t room = (dataSize_ - std::min<std::uint64_t>(dataSize_, std::uint64_t{track} + 8)) /
                                   kSubtitleEntrySize;
        const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(ReadWord(track), room));
        std::uint32_t cursor = ReadWord(track + 4);
        if (cursor >= count) continue;
        SubtitleEntry entry;
        std::memcpy(&entry, data_ + track + 8 + cursor * kSubtitleEntrySize, sizeof entry);
        // An entry still shows at exactly its end time. The cursor moves at most one entry per
        // update, so after a jump forward it catches up gradually, and it never goes back when
        // time does.
        if (entry.end < time_) {
            ++cursor;
            std::memcpy(data_ + track + 4, &cursor, sizeof cursor);
            if (cursor >= count) continue;
            std::memcpy(&entry, data_ + track + 8 + cursor * kSubtitleEntrySize, sizeof entry);
        }
        if (entry.start <= time_ && time_ <= entry.end) Draw(view, entry, t);
    }
}

void SubtitleTrack::Draw(RenderView* view, const SubtitleEntry& entry, int track) {
    if (!enabled_ && !(entry.flags & subtitle_flags::kAlways)) return;
    if (!SubtitleShowsFor(entry.flags, language_)) return;
    const int line = track % 6;
    const float y = line < 3 ? top_ + kLineSpacing * line : bottom_ + kLineSpacing * (line - 3);
    SubtitlePrinter* printer = SubtitlePrinter::Current();
    if (!printer) return;
    SubtitleTextStyle style{};
    style.red = entry.colour[0] / 255.0f;
    style.green = entry.colour[1] / 255.0f;
    style.blue = entry.colour[2] / 255.0f;
    style.alpha = entry.colour[3] / 255.0f;
    style.fontSlot = 0;
    style.textFile = textFile_;
    style.x = 0.1f;
    style.y = y;
    style.width = 0.8f;
    style.styleA = entry.styleA;
    style.styleB = entry.styleB;
    style.alignment = SubtitleAlignment(entry.flags);
    style.flags = 0;
    printer->DrawText(view, style, entry.textId);
}

void SubtitleTrack::Release() {
    if (loaded_)
        if (TextManager* texts = ServiceTable::Get<TextManager>(ServiceId::TextManager)) texts->Release(textFile_);
    delete[] data_;
    // With data_ null, Update draws nothing and Run skips its checks.
    data_ = nullptr;
    dataSize_ = 0;
    for (std::uint32_t& track : tracks_) track = 0;
    source_ = nullptr;
    textFile_ = -1;
    loaded_ = false;
}
