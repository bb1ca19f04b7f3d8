/*
 * Drives input channel maps at a fixed period while their input is recorded to or played back from
 * a stream. Start creates the dispatcher and the stream and must come before CreateChannelMap,
 * which binds a map and adds it to the dispatcher. Each recorder Tick advances the dispatcher,
 * which polls its maps whenever a period has passed. The two derived recorders differ in whether
 * they open the stream for writing or reading, and in the order they tear things down.
 */
#include "input/InputRecorder.h"

#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "core/MemoryPools.h"
#include "input/InputStream.h"
#include "platform/Debug.h"

VELKOR_REGISTER_OBJECT(TickDispatcher, CreateOnHeap<TickDispatcher>);
VELKOR_REGISTER_SWITCH_SERVICE(GetViewportSwitchSlot, InputRecorder::kRecordImplementation, InputRecorder,
                               CreateOnHeap<RecordingInputRecorder>);
VELKOR_REGISTER_SWITCH_SERVICE(GetViewportSwitchSlot, InputRecorder::kPlaybackImplementation, InputRecorder,
                               CreateOnHeap<PlaybackInputRecorder>);

// --- TickDispatcher -----------------------------------------------------------------------

void TickDispatcher::Reset() {
    period_ = kPeriod;
    accumulator_ = 0.0f;
}

bool TickDispatcher::AddListener(ActionTarget* listener) {
    if (!listener) return false;
    // A listener entered twice would be polled twice in every period.
    for (int i = 0; i < count_; ++i)
        if (listeners_[i] == listener) {
            platform::DebugOutput("TickDispatcher::AddListener: listener already registered\n");
            return false;
        }
    if (count_ >= kMaxListeners) {
        platform::DebugPrintf("TickDispatcher::AddListener: all %d listeners in use\n", kMaxListeners);
        return false;
    }
    listeners_[count_++] = listener;
    return true;
}

bool TickDispatcher::RemoveListener(ActionTarget* listener) {
    for (int i = 0; i < count_; ++i) {
        if (listeners_[i] != listener) continue;
        // The later entries move down one place, so the remaining listeners keep their polling
        // order and the list has no gaps.
        for (int j = i + 1; j < count_; ++j) listeners_[j - 1] = listeners_[j];
        listeners_[--count_] = nullptr;
        return true;
    }
    platform::DebugOutput("TickDispatcher::RemoveListener: listener not registered\n");
    return false;
}

void TickDispatcher::Tick() {
    float sum = accumulator_ + kTickSeconds;
    // The time beyond the period is carried over, so the average rate holds. If a tick were 0.01 s
    // and the period 0.025 s, the third tick would poll and carry 0.005 s. One tick polls each
    // listener at most once, however much time is left.
    if (sum > period_) {
        accumulator_ = sum - period_;
        for (int i = 0; i < count_; ++i) listeners_[i]->Poll();
    } else {
        accumulator_ = sum;
    }
}

// --- InputRecorder ------------------------------------------------------------------------

InputRecorder::~InputRecorder() {
    // The derived destructors have already run both steps; each helper clears its pointer, so
    // repeating them here does nothing.
    DestroyStream();
    DestroyDispatcher();
}

void InputRecorder::DestroyDispatcher() {
    if (dispatcher_) DestroyPooled(dispatcher_);
    dispatcher_ = nullptr;
}

void InputRecorder::DestroyStream() {
    if (!stream_) return;
    // While the service table still holds this stream, it must be destroyed through the table;
    // deleting it directly would leave the table pointing at a dead object.
    if (ServiceTable::Get(ServiceId::InputStream) == stream_)
        ServiceTable::Destroy(ServiceId::InputStream);
    else
        DestroyPooled(stream_);
    stream_ = nullptr;
}

void InputRecorder::Start() {
    // Either object is enough to refuse, so a Start that created only one of them cannot be
    // repeated until that one is destroyed.
    if (dispatcher_ || stream_) {
        platform::DebugOutput("InputRecorder::Start: already started\n");
        return;
    }
    dispatcher_ = static_cast<TickDispatcher*>(ObjectFactory::Create(ObjectId::TickDispatcher));
    if (dispatcher_) dispatcher_->Reset();
    stream_ = CreateService<InputStream>(ServiceId::InputStream);
    // The derived class decides here whether the stream is written or read.
    if (stream_) BeginStream(stream_);
}

InputChannelMap* InputRecorder::CreateChannelMap(int player, ObjectId scheme) {
    if (!stream_ || !dispatcher_) {
        platform::DebugOutput("InputRecorder::CreateChannelMap: recorder not started\n");
        return nullptr;
    }
    InputChannelMap* map = stream_->CreateChannelMap();
    if (!map) return nullptr;
    // Bound before it is added, so the dispatcher never polls an unbound map.
    map->Bind(player, scheme);
    if (!dispatcher_->AddListener(map)) {
        // With the listener list full, nobody else holds the new map, so it is destroyed here.
        DestroyPooled(map);
        return nullptr;
    }
    return map;
}

void InputRecorder::ReleaseChannelMap(InputChannelMap* map) {
    if (!map) return;
    // The map leaves the dispatcher before it is destroyed; otherwise the next period would poll
    // freed memory.
    if (dispatcher_) dispatcher_->RemoveListener(map);
    DestroyPooled(map);
}

void InputRecorder::Tick() {
    if (dispatcher_) dispatcher_->Tick();
}

RecordingInputRecorder::~RecordingInputRecorder() {
    DestroyStream();
    DestroyDispatcher();
}

void RecordingInputRecorder::BeginStream(InputStream* stream) { stream->BeginWrite(); }

PlaybackInputRecorder::~PlaybackInputRecorder() {
    // Playback stops the dispatcher before the stream, the reverse of recording.
    DestroyDispatcher();
    DestroyStream();
}

void PlaybackInputRecorder::BeginStream(InputStream* stream) { stream->BeginRead(); }
