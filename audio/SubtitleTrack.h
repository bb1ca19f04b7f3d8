#pragma once
// SubtitleTrack (ObjectFactory SubtitleTrack): the subtitles of a movie or in-game cut-scene:
// a ".SBN" data file of up to 12 tracks of timed entries and a localised text file. Each
// update draws the entries whose time window holds the frame source's current time (frames
// at 25 per second). Loaded by the movie and cut-scene states; the data arrives through the
// TaskList.
#include <cstddef>
#include <cstdint>

#include "render/MovieTextureServices.h"
#include "audio/SubtitlePrinter.h"
#include "core/RootObject.h"
#include "core/TaskList.h"

class RenderView;

constexpr std::uint32_t kSubtitleMagic = 0x40A051ECu;  // the float 5.01
constexpr int kSubtitleTracks = 12;
constexpr std::uint32_t kSubtitleHeaderSize = 8 + 4 * kSubtitleTracks;
constexpr std::uint32_t kSubtitleEntrySize = 28;
constexpr float kSubtitleSecondsPerFrame = 0.04f;

struct SubtitleEntry {
    float start;  // seconds
    float end;
    std::uint16_t flags;  // subtitle_flags
    std::uint16_t textId;
    std::uint8_t colour[4];  // red, green, blue, alpha
    std::uint32_t unused;
    std::uint32_t styleA;
    std::uint32_t styleB;
};
static_assert(sizeof(SubtitleEntry) == kSubtitleEntrySize);
static_assert(offsetof(SubtitleEntry, flags) == 8 && offsetof(SubtitleEntry, textId) == 10 &&
              offsetof(SubtitleEntry, colour) == 12 && offsetof(SubtitleEntry, styleA) == 20);

namespace subtitle_flags {
inline constexpr std::uint16_t kLanguages0To6 = 0x7F;
inline constexpr std::uint16_t kAlways = 0x80;
inline constexpr std::uint16_t kLanguages7To9 = 0x700;
inline constexpr std::uint16_t kAlignmentShift = 12;
}  // namespace subtitle_flags

// The alignment bits of an entry: 01 -> 1, 10 -> 2, otherwise 0.
std::uint32_t SubtitleAlignment(std::uint16_t flags);
// Whether an entry's language bits let it show for a text language.
bool SubtitleShowsFor(std::uint16_t flags, std::int32_t language);

class SubtitleTrack : public RootObject, public DeferredTask {
public:
    SubtitleTrack() = default;
    ~SubtitleTrack() override;

    virtual bool Load(MovieFrameSource* source, const char* dataPath, const char* textPath);
    bool Run() override;
    virtual void Update(RenderView* view);
    virtual void Release();

    void SetSubtitlesEnabled(bool enabled) { enabled_ = enabled; }
    bool IsLoaded() const { return loaded_; }
    bool HasData() const { return data_ != nullptr; }
    bool HasTrack(int track) const { return tracks_[track] != 0; }
    float CurrentTime() const { return time_; }
    float TopBase() const { return top_; }
    float BottomBase() const { return bottom_; }
    std::int32_t TextFile() const { return textFile_; }
    // The track's cursor (0 without the track).
    std::uint32_t Cursor(int track) const;

private:
    void Draw(RenderView* view, const SubtitleEntry& entry, int track);
    std::uint32_t ReadWord(std::uint32_t offset) const;

    bool loaded_ = false;
    MovieFrameSource* source_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::uint32_t dataSize_ = 0;
    std::uint32_t tracks_[kSubtitleTracks] = {};  // offsets of the tracks in the data; 0 = none
    float time_ = 0.0f;
    float top_ = 0.0f;
    float bottom_ = 0.0f;
    std::int32_t language_ = 0;
    std::int32_t textFile_ = -1;
    int dataFile_ = -1;
    bool enabled_ = false;
};
