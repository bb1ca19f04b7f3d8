#pragma once
// The InputRecorder (ServiceFactory InputRecorder) owns the recording or playback of the player's
// input for one level: a TickDispatcher that makes the channel maps sample every 0.04 s, and the
// InputStream in its service slot. Which implementation the factory makes is chosen before the
// level through the viewport switch (GetViewportSwitchSlot): 1 records (normal play), 2 plays
// back (ReplayBuffer::RestoreForPlayback). The world root creates it, calls Start and ticks it
// right after the game clock's tick count moves; controllers, script nodes and character actions
// ask it for channel maps by (player, scheme id).
#include "core/RegistrationTable.h"
#include "core/RootObject.h"

#include <cstdint>

class ActionTarget;
class InputChannelMap;
class InputStream;

// Calls its listeners' Poll (their Sample) at most once per game tick, every 0.04 s
// (ObjectFactory TickDispatcher).
class TickDispatcher : public RootObject {
public:
    static constexpr int kMaxListeners = 64;
    static constexpr float kPeriod = 0.04f;
    static constexpr float kTickSeconds = 0.008333334f;

    ~TickDispatcher() override = default;

    // Period 0.04 s, accumulator 0.
    virtual void Reset();
    // Appended after the others; refused (false) when 64 are registered or it is already there.
    virtual bool AddListener(ActionTarget* listener);
    // Refused (false) for a listener that is not registered.
    virtual bool RemoveListener(ActionTarget* listener);
    // One game tick: samples every listener, in registration order, when 0.04 s have gathered.
    virtual void Tick();

    int ListenerCount() const { return count_; }
    float Accumulator() const { return accumulator_; }

private:
    ActionTarget* listeners_[kMaxListeners] = {};
    int count_ = 0;
    float period_ = kPeriod;
    float accumulator_ = 0.0f;
};

class InputRecorder : public RootObject {
public:
    static constexpr uint32_t kRecordImplementation = 1;
    static constexpr uint32_t kPlaybackImplementation = 2;

    ~InputRecorder() override;

    // Removes the map from the dispatcher and destroys it.
    virtual void ReleaseChannelMap(InputChannelMap* map);
    // Creates and resets the dispatcher, creates the InputStream into its slot and starts it
    // writing (record) or reading (playback).
    virtual void Start();
    // A channel map from the stream, bound to (player, scheme) and sampled from now on; null
    // before Start or when the dispatcher is full.
    virtual InputChannelMap* CreateChannelMap(int player, ObjectId scheme);
    // Once per game tick.
    virtual void Tick();

    TickDispatcher* Dispatcher() const { return dispatcher_; }
    InputStream* Stream() const { return stream_; }

protected:
    virtual void BeginStream(InputStream* stream) = 0;
    void DestroyDispatcher();
    void DestroyStream();

private:
    TickDispatcher* dispatcher_ = nullptr;
    InputStream* stream_ = nullptr;
};

// Implementation 1: records. Destroys its stream before its dispatcher.
class RecordingInputRecorder final : public InputRecorder {
public:
    ~RecordingInputRecorder() override;

protected:
    void BeginStream(InputStream* stream) override;
};

// Implementation 2: plays back. Destroys its dispatcher before its stream.
class PlaybackInputRecorder final : public InputRecorder {
public:
    ~PlaybackInputRecorder() override;

protected:
    void BeginStream(InputStream* stream) override;
};
