#pragma once
// The OpenAL stream buffer: the buffer's bytes live in memory, split at the notification
// offsets into regions, one OpenAL buffer each. Regions are queued on one source in order; a
// region the source has played is unqueued and its event set (found by polling
// AL_BUFFERS_PROCESSED), and it is queued again once the worker has unlocked new bytes into it.
// Every call and the poll hold the stream's own lock.
#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/Sound.h"

namespace platform::openal {

class OpenAlStream final : public SoundStream {
public:
    // released is told when the game releases the stream (the device forgets it).
    OpenAlStream(ALCcontext* context, std::uint32_t rate, std::uint32_t bytes, void (*released)(void*, OpenAlStream*),
                 void* owner);
    ~OpenAlStream();
    bool Made() const { return source_ != 0; }

    void Release() override;
    SoundResult Play() override;
    SoundResult Stop() override;
    SoundResult SetCurrentPosition(std::uint32_t offset) override;
    SoundResult SetVolume(std::int32_t volume) override;
    SoundResult SetNotifications(const std::uint32_t* offsets, Event* const* events, int count) override;
    SoundResult Lock(std::uint32_t offset, std::uint32_t bytes, void** memory) override;
    SoundResult Unlock(void* memory) override;

    // Unqueues played regions (setting their events), queues ready ones, restarts an underrun.
    void Poll();

private:
    enum class Region : std::uint8_t { Ready, Queued, Played, Locked };
    void Use() const;
    void PollLocked();
    void QueueReady();
    int RegionAt(std::uint32_t offset) const;
    void MakeRegions();

    ALCcontext* context_;
    std::uint32_t rate_;
    std::vector<std::uint8_t> bytes_;
    void (*released_)(void*, OpenAlStream*);
    void* owner_;
    std::mutex lock_;
    ALuint source_ = 0;
    std::vector<ALuint> buffers_;
    std::vector<std::uint32_t> starts_;  // region i: [starts_[i], starts_[i + 1])
    std::vector<Region> regions_;
    std::vector<Event*> events_;
    int nextQueue_ = 0;      // the region queued next
    int cursorRegion_ = 0;   // where a stopped stream resumes
    ALint cursorFrame_ = 0;  // frames into that region
    bool playing_ = false;
    int lockedRegion_ = -1;
};

}  // namespace platform::openal
