/*
 * Plays a ring of 16-bit stereo sound held in memory through one OpenAL source. The bytes are cut
 * into regions, and a region moves from Ready to Queued to Played, then through Lock and Unlock
 * back to Ready. Play and Stop turn a saved cursor into a queue and back, while polling retires
 * finished buffers and queues what is ready. The public calls take lock_ first; the private
 * helpers expect it held already and the context made current.
 */
#include "platform/desktop/OpenAlStream.h"

#include <cmath>

namespace platform::openal {
namespace {
// At the floor of -10000 the formula would still give 0.00001, so silence is a case of its own.
// For example -2000 gives 0.1 and 0 gives 1.
float StreamGain(std::int32_t millibels) {
    if (millibels <= -10000) return 0.0f;
    return std::pow(10.0f, static_cast<float>(millibels) / 2000.0f);
}
}  // namespace

OpenAlStream::OpenAlStream(ALCcontext* context, std::uint32_t rate, std::uint32_t bytes,
                           void (*released)(void*, OpenAlStream*), void* owner)
    : context_(context), rate_(rate), bytes_(bytes, std::uint8_t{0}), released_(released), owner_(owner) {
    Use();
    // Clears any older error, so the check below speaks only for alGenSources.
    alGetError();
    alGenSources(1, &source_);
    if (alGetError() != AL_NO_ERROR) source_ = 0;
    if (source_) {
        // A source fixed on the listener with no rolloff keeps the same loudness wherever the
        // listener moves.
        alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
    }
    // One region until notifications split it.
    starts_ = {0, bytes};
    MakeRegions();
}

OpenAlStream::~OpenAlStream() {
    Use();
    if (source_) {
        // OpenAL refuses to delete a buffer that a source still holds, so the queue is stopped and
        // emptied before the buffers go.
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
        alDeleteSources(1, &source_);
    }
    if (!buffers_.empty()) alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
}

// OpenAL calls act on the current context, which the process shares, so it is checked before each
// batch of source calls.
void OpenAlStream::Use() const {
    if (alcGetCurrentContext() != context_) alcMakeContextCurrent(context_);
}

// Rebuilds one buffer per region from starts_, which has one more entry than there are regions.
// All regions begin Ready with the bytes they hold, and the cursor returns to the start.
void OpenAlStream::MakeRegions() {
    if (source_) {
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
    }
    if (!buffers_.empty()) alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
    const std::size_t count = starts_.size() - 1;
    buffers_.assign(count, 0);
    alGenBuffers(static_cast<ALsizei>(count), buffers_.data());
    regions_.assign(count, Region::Ready);
    nextQueue_ = 0;
    cursorRegion_ = 0;
    cursorFrame_ = 0;
}

void OpenAlStream::Release() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        playing_ = false;
        // Events are dropped under the lock, so a poll that comes later cannot set one the game
        // has freed.
        events_.assign(events_.size(), nullptr);
    }
    // Called with the lock given up, because the owner may destroy this stream and its mutex here.
    released_(owner_, this);
}

// With starts 0, 4000 and 8000, offset 3999 is in region 0 and 4000 in region 1.
int OpenAlStream::RegionAt(std::uint32_t offset) const {
    for (std::size_t i = 0; i + 1 < starts_.size(); ++i)
        if (offset < starts_[i + 1]) return static_cast<int>(i);
    return static_cast<int>(starts_.size()) - 2;
}

// Queues from nextQueue_ on and stops at the first region not Ready, never skipping one, so the
// sound stays in order. With nextQueue_ at 2 and region 3 still Played, only region 2 goes in.
void OpenAlStream::QueueReady() {
    const int count = static_cast<int>(regions_.size());
    for (int n = 0; n < count && regions_[nextQueue_] == Region::Ready; ++n) {
        const int i = nextQueue_;
        const std::uint32_t from = starts_[i];
        alBufferData(buffers_[i], AL_FORMAT_STEREO16, bytes_.data() + from, static_cast<ALsizei>(starts_[i + 1] - from),
                     static_cast<ALsizei>(rate_));
        alSourceQueueBuffers(source_, 1, &buffers_[i]);
        regions_[i] = Region::Queued;
        nextQueue_ = (i + 1) % count;
    }
}

void OpenAlStream::PollLocked() {
    if (!source_ || !playing_) return;
    Use();
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    for (ALint k = 0; k < processed; ++k) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_, 1, &buffer);
        for (std::size_t i = 0; i < buffers_.size(); ++i) {
            if (buffers_[i] != buffer) continue;
            regions_[i] = Region::Played;
            if (i < events_.size() && events_[i]) events_[i]->Set();
        }
    }
    // A Played region stays out until it has been locked and unlocked, so old bytes are not
    // repeated.
    QueueReady();
    ALint state = 0, queued = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
    if (state != AL_PLAYING && queued > 0) alSourcePlay(source_);
}

void OpenAlStream::Poll() {
    std::lock_guard<std::mutex> hold(lock_);
    PollLocked();
}

SoundResult OpenAlStream::Play() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!source_) return kSoundInvalidCall;
    if (playing_) return kSoundOk;
    Use();
    nextQueue_ = cursorRegion_;
    QueueReady();
    if (cursorFrame_ > 0) alSourcei(source_, AL_SAMPLE_OFFSET, cursorFrame_);
    cursorFrame_ = 0;
    alSourcePlay(source_);
    playing_ = true;
    return alGetError() == AL_NO_ERROR ? kSoundOk : kSoundFail;
}

SoundResult OpenAlStream::Stop() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!source_) return kSoundInvalidCall;
    if (!playing_) return kSoundOk;
    // Finished buffers come off first, because the sample offset read below counts from the head
    // of the queue.
    PollLocked();
    Use();
    // Resume later where the first region still queued was left.
    ALint offset = 0;
    alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
    int first = -1;
    const int count = static_cast<int>(regions_.size());
    for (int n = 0; n < count && first < 0; ++n) {
        // The ring is filled in order, so the first Queued region from nextQueue_ on is the
        // oldest. With four regions, nextQueue_ 1 and regions 2, 3 and 0 queued, that is 2.
        const int i = (nextQueue_ + n) % count;
        if (regions_[i] == Region::Queued) first = i;
    }
    // Stopping marks every queued buffer processed, which lets them be unqueued; the offset had to
    // be read before this.
    alSourceStop(source_);
    ALint queued = 0;
    alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
    for (ALint k = 0; k < queued; ++k) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_, 1, &buffer);
    }
    for (Region& r : regions_)
        if (r == Region::Queued) r = Region::Ready;
    if (first >= 0) {
        cursorRegion_ = first;
        cursorFrame_ = offset;
    } else {
        cursorRegion_ = nextQueue_;
        cursorFrame_ = 0;
    }
    playing_ = false;
    alGetError();
    return kSoundOk;
}

SoundResult OpenAlStream::SetCurrentPosition(std::uint32_t offset) {
    std::lock_guard<std::mutex> hold(lock_);
    if (offset >= bytes_.size() || playing_) return kSoundInvalidCall;
    cursorRegion_ = RegionAt(offset);
    // A frame is 4 bytes: with regions of 4000 bytes, offset 5000 is frame 250 of region 1.
    cursorFrame_ = static_cast<ALint>((offset - starts_[cursorRegion_]) / 4);
    return kSoundOk;
}

SoundResult OpenAlStream::SetVolume(std::int32_t volume) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!source_ || volume < -10000 || volume > 0) return kSoundInvalidCall;
    Use();
    alSourcef(source_, AL_GAIN, StreamGain(volume));
    return kSoundOk;
}

SoundResult OpenAlStream::SetNotifications(const std::uint32_t* offsets, Event* const* events, int count) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!source_ || playing_ || count < 1 || count > 4 || offsets[count - 1] + 1 != bytes_.size())
        return kSoundInvalidCall;
    // Each offset names the last byte of a region: 3999 and 7999 split 8000 bytes into two. The
    // list is built aside, so a refused call leaves the old split in place.
    std::vector<std::uint32_t> starts = {0};
    for (int i = 0; i < count; ++i) {
        const std::uint32_t end = offsets[i] + 1;
        if (end <= starts.back() || (end - starts.back()) % 4 != 0 || !events[i]) return kSoundInvalidCall;
        starts.push_back(end);
    }
    Use();
    starts_ = starts;
    MakeRegions();
    events_.assign(events, events + count);
    return alGetError() == AL_NO_ERROR ? kSoundOk : kSoundFail;
}

SoundResult OpenAlStream::Lock(std::uint32_t offset, std::uint32_t bytes, void** memory) {
    *memory = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    // Comparing with the space left, not with offset + bytes, avoids a wrap in 32 bits.
    if (lockedRegion_ >= 0 || bytes == 0 || offset > bytes_.size() || bytes > bytes_.size() - offset)
        return kSoundInvalidCall;
    const int region = RegionAt(offset);
    // A region still queued cannot take new bytes; the worker only writes regions played.
    if (regions_[region] == Region::Queued || offset + bytes > starts_[region + 1]) return kSoundInvalidCall;
    regions_[region] = Region::Locked;
    lockedRegion_ = region;
    *memory = bytes_.data() + offset;
    return kSoundOk;
}

SoundResult OpenAlStream::Unlock(void* memory) {
    std::lock_guard<std::mutex> hold(lock_);
    if (lockedRegion_ < 0 || !memory) return kSoundInvalidCall;
    regions_[lockedRegion_] = Region::Ready;
    lockedRegion_ = -1;
    if (playing_) {
        Use();
        // This only queues; if the source has run dry, the next poll starts it again.
        QueueReady();
    }
    return kSoundOk;
}

}  // namespace platform::openal
