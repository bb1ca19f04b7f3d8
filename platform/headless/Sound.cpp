// Headless sound: scripted devices, every call traced with its values, any call failable, and
// a virtual audio clock on which buffers play and one-shots end.
//
// Traced arguments per call (floats as their bits):
//   CreateDevice: kind, id byte 0, has id        SetCooperativeLevel: window, level
//   SetOutputFormat: rate, channels, bits         OpenListener: distance, Doppler, rolloff
//   CreateBuffer: flags, bytes, rate, channels, algorithm (object: the new buffer)
//   DuplicateBuffer: master (object: the new buffer)
//   Write: offset, size        Play: priority, flags        SetCurrentPosition: offset
//   SetFrequency: hz           SetVolume: volume            SetPan: pan
//   AcquireResources: flags    Set3DParameters: mode, min, max
//   SetPosition, SetVelocity, SetListenerPosition, SetListenerVelocity: x, y, z
//   SetListenerOrientation: front x, y, z, top x, y, z
//   SetReverb: environment, size, room, reverb, echo depth
//   SetNotificationPositions: count, first offset
#include "platform/Sound.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

#include "platform/Debug.h"

namespace platform {
namespace {
using headless::SoundCall;

// Each notification owns one bit of the 32-bit passed_ mask, so this limit must not go above 32.
constexpr int kMaxNotifications = 16;
// Buffer rates any device takes.
constexpr std::uint32_t kMinRate = 100;
constexpr std::uint32_t kMaxRate = 200000;

// A scripted answer for one kind of call: skip calls go through first, then result is given times
// times. With times at 0 or below it stays until ResetSound.
struct SoundInjection {
    SoundCall call;
    SoundResult result;
    int skip;
    int times;
};

// Copies the bit pattern rather than converting, so the trace keeps a float exactly: 1.0f is
// recorded as 0x3F800000, not as 1.
std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class HeadlessBuffer;
class HeadlessDevice;
class HeadlessStream;

// Owns each device, buffer and stream created since the last reset. Release only marks an object
// as dead and never takes it out, so number n is found at index n - 1 and its final state can
// still be read.
struct SoundState {
    std::vector<headless::ScriptedSoundDevice> devices{headless::StandardSoundDevice()};
    std::vector<std::unique_ptr<HeadlessDevice>> opened;
    std::vector<std::unique_ptr<HeadlessBuffer>> buffers;
    std::vector<std::unique_ptr<HeadlessStream>> streams;
    std::vector<headless::SoundCallRecord> trace;
    std::vector<SoundInjection> injections;
    headless::SoundListenerState listener{};
    bool hasReverb = false;
    ReverbParameters reverb{};
};

SoundState& HeadlessSoundState() {
    static SoundState state;
    return state;
}

// Returns the result it records, so a method can trace and answer in one statement. Arguments past
// the sixth are dropped and unused places stay 0.
SoundResult HeadlessSoundRecord(SoundCall call, int object, SoundResult result, std::initializer_list<std::uint32_t> args) {
    headless::SoundCallRecord record{call, object, {}, result};
    int i = 0;
    for (std::uint32_t arg : args)
        if (i < 6) record.args[i++] = arg;
    HeadlessSoundState().trace.push_back(record);
    return result;
}

// Entries for one call work as a queue: only the first one counts, and the next starts once that
// one is spent and erased. With skip 2 and times 1, the third call gets the injected result and
// the fourth gets its own answer.
bool SoundInjected(SoundCall call, SoundResult* result) {
    std::vector<SoundInjection>& injections = HeadlessSoundState().injections;
    for (std::size_t i = 0; i < injections.size(); ++i) {
        SoundInjection& injection = injections[i];
        if (injection.call != call) continue;
        if (injection.skip > 0) {
            --injection.skip;
            return false;
        }
        *result = injection.result;
        // The injection reference is not used after the erase, which would leave it pointing at
        // the wrong entry or past the end.
        if (injection.times > 0 && --injection.times == 0) injections.erase(injections.begin() + i);
        return true;
    }
    return false;
}

// The answer of a call: an injected one, else its own.
SoundResult Answer(SoundCall call, SoundResult own) {
    // Needs no starting value: it is read only when SoundInjected returned true, and then it has
    // been written.
    SoundResult injected;
    return SoundInjected(call, &injected) ? injected : own;
}

// Holds its own copy of the script it was opened from. Listener settings collect in the pending
// arrays and reach the shared listener state only through CommitDeferred.
class HeadlessDevice final : public SoundDevice {
public:
    HeadlessDevice(int number, const headless::ScriptedSoundDevice& script) : number_(number), script_(script) {}

    void Release() override;
    SoundResult GetCaps(SoundCaps* caps) override {
        // The usual pattern of these calls: work out the device's own answer, let an injected
        // result replace it, change state only on success, then trace the final result. A failed
        // call therefore leaves the caller's output untouched.
        SoundResult r = Answer(SoundCall::GetCaps, live_ ? kSoundOk : kSoundInvalidCall);
        if (r == kSoundOk) *caps = script_.caps;
        return HeadlessSoundRecord(SoundCall::GetCaps, number_, r, {});
    }
    SoundResult SetCooperativeLevel(WindowId window, std::uint32_t level) override {
        return HeadlessSoundRecord(SoundCall::SetCooperativeLevel, number_, Answer(SoundCall::SetCooperativeLevel, kSoundOk),
                      {static_cast<std::uint32_t>(window), level});
    }
    SoundResult SetOutputFormat(const SoundFormat& format) override {
        SoundResult own =
            format.bitsPerSample == 16 && (format.channels == 1 || format.channels == 2) && format.rate > 0
                ? kSoundOk
                : kSoundInvalidCall;
        return HeadlessSoundRecord(SoundCall::SetOutputFormat, number_, Answer(SoundCall::SetOutputFormat, own),
                      {format.rate, format.channels, format.bitsPerSample});
    }
    SoundResult OpenListener(float distance, float doppler, float rolloff) override {
        return HeadlessSoundRecord(SoundCall::OpenListener, number_, Answer(SoundCall::OpenListener, kSoundOk),
                      {Bits(distance), Bits(doppler), Bits(rolloff)});
    }
    SoundResult GetSpeakerConfig(std::uint32_t* config) override {
        SoundResult r = Answer(SoundCall::GetSpeakerConfig, kSoundOk);
        if (r == kSoundOk) *config = script_.speakerConfig;
        return HeadlessSoundRecord(SoundCall::GetSpeakerConfig, number_, r, {});
    }
    SoundResult CreateBuffer(const SoundBufferDesc& desc, SoundBuffer** buffer) override;
    SoundResult CreateStream(std::uint32_t rate, std::uint32_t bytes, SoundStream** stream) override;
    SoundResult DuplicateBuffer(SoundBuffer* master, SoundBuffer** buffer) override;
    SoundResult SetListenerPosition(float x, float y, float z) override {
        // The trace shows the values at once, but the listener state keeps the old position until
        // CommitDeferred succeeds.
        SoundResult r = Answer(SoundCall::SetListenerPosition, kSoundOk);
        if (r == kSoundOk) Set3(pendingPosition_, x, y, z);
        return HeadlessSoundRecord(SoundCall::SetListenerPosition, number_, r, {Bits(x), Bits(y), Bits(z)});
    }
    SoundResult SetListenerVelocity(float x, float y, float z) override {
        SoundResult r = Answer(SoundCall::SetListenerVelocity, kSoundOk);
        if (r == kSoundOk) Set3(pendingVelocity_, x, y, z);
        return HeadlessSoundRecord(SoundCall::SetListenerVelocity, number_, r, {Bits(x), Bits(y), Bits(z)});
    }
    SoundResult SetListenerOrientation(float fx, float fy, float fz, float tx, float ty, float tz) override {
        SoundResult r = Answer(SoundCall::SetListenerOrientation, kSoundOk);
        if (r == kSoundOk) {
            Set3(pendingFront_, fx, fy, fz);
            Set3(pendingTop_, tx, ty, tz);
        }
        return HeadlessSoundRecord(SoundCall::SetListenerOrientation, number_, r,
                      {Bits(fx), Bits(fy), Bits(fz), Bits(tx), Bits(ty), Bits(tz)});
    }
    SoundResult CommitDeferred() override;

    static void Set3(float* out, float x, float y, float z) {
        out[0] = x;
        out[1] = y;
        out[2] = z;
    }

    int number_;
    headless::ScriptedSoundDevice script_;
    // Cleared by Release. The object itself stays, since buffers and streams still point to it.
    bool live_ = true;
    float pendingPosition_[3] = {};
    float pendingVelocity_[3] = {};
    // A commit without an earlier SetListenerOrientation writes these: front along z, top along y.
    float pendingFront_[3] = {0, 0, 1};
    float pendingTop_[3] = {0, 1, 0};
};

// A buffer that plays on the virtual clock. Sample memory may be shared with duplicates, while
// cursor, volume, pan, frequency and 3D state belong to each buffer alone. A write through one is
// therefore heard in all that share the memory.
class HeadlessBuffer final : public SoundBuffer {
public:
    HeadlessBuffer(int number, HeadlessDevice* device, const SoundBufferDesc& desc,
                   std::shared_ptr<std::vector<std::uint8_t>> data, int master)
        : data_(std::move(data)) {
        state_ = {};
        state_.live = true;
        state_.device = device->number_;
        // CreateBuffer passes the buffer's own number here and DuplicateBuffer passes that of its
        // direct source. If 2 was copied from 1 and 3 from 2, the master of 3 is 2.
        state_.master = master;
        state_.desc = desc;
        state_.frequency = desc.format.rate;
        // Without the hardware flag the location starts at 0, which takes no voice;
        // AcquireResources can set it later.
        state_.location = desc.flags & sound_buffer::kLocHardware ? sound_play::kLocHardware : 0;
        number_ = number;
        device_ = device;
    }

    void Release() override {
        HeadlessSoundRecord(SoundCall::ReleaseBuffer, number_, kSoundOk, {});
        // The object stays in SoundState, but a dead buffer no longer takes up a hardware voice,
        // moves with the clock or receives commits.
        state_.live = false;
        state_.playing = false;
        state_.reverbSend = false;
    }
    SoundResult Write(std::uint32_t offset, const void* data, std::uint32_t size) override {
        SoundResult r = Answer(SoundCall::Write, state_.lost ? kSoundBufferLost : kSoundOk);
        if (r == kSoundOk && offset < data_->size()) {
            // A write is cut at the end of the buffer and does not wrap. With 100 bytes, writing
            // 20 at offset 90 stores 10, while the trace still shows the size asked for.
            std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(size, data_->size() - offset));
            std::memcpy(data_->data() + offset, data, n);
        }
        return HeadlessSoundRecord(SoundCall::Write, number_, r, {offset, size});
    }
    SoundResult Restore() override {
        SoundResult r = Answer(SoundCall::Restore, kSoundOk);
        // Only the flag changes: the sample bytes, the cursor and the stopped state stay as they
        // were, so playback needs a new Play.
        if (r == kSoundOk) state_.lost = false;
        return HeadlessSoundRecord(SoundCall::Restore, number_, r, {});
    }
    SoundResult Play(std::uint32_t priority, std::uint32_t flags) override {
        SoundResult r = Answer(SoundCall::Play, state_.lost ? kSoundBufferLost : kSoundOk);
        if (r == kSoundOk) {
            // Play does not rewind: it goes on from the current position. A call on a playing
            // buffer renews the looping choice and counts as another play.
            state_.playing = true;
            state_.looping = (flags & sound_play::kLooping) != 0;
            ++state_.plays;
        }
        return HeadlessSoundRecord(SoundCall::Play, number_, r, {priority, flags});
    }
    SoundResult Stop() override {
        SoundResult r = Answer(SoundCall::Stop, kSoundOk);
        if (r == kSoundOk) state_.playing = false;
        return HeadlessSoundRecord(SoundCall::Stop, number_, r, {});
    }
    SoundResult SetCurrentPosition(std::uint32_t offset) override {
        SoundResult r = Answer(SoundCall::SetCurrentPosition, kSoundOk);
        // An offset at or past the end goes to 0 instead of failing; the position must stay inside
        // the data for Advance.
        if (r == kSoundOk) state_.position = offset < data_->size() ? offset : 0;
        return HeadlessSoundRecord(SoundCall::SetCurrentPosition, number_, r, {offset});
    }
    SoundResult GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) override {
        SoundResult r = Answer(SoundCall::GetCurrentPosition, kSoundOk);
        if (r == kSoundOk) {
            // Both cursors are reported at the same place, and either pointer may be null.
            if (play) *play = state_.position;
            if (write) *write = state_.position;
        }
        return HeadlessSoundRecord(SoundCall::GetCurrentPosition, number_, r, {});
    }
    SoundResult GetStatus(std::uint32_t* status) override {
        SoundResult r = Answer(SoundCall::GetStatus, kSoundOk);
        // Looping is reported only while the buffer plays, so a stopped buffer shows neither bit
        // even though state_.looping keeps its value.
        if (r == kSoundOk) {
            *status = (state_.playing ? sound_status::kPlaying : 0u) |
                      (state_.playing && state_.looping ? sound_status::kLooping : 0u) |
                      (state_.lost ? sound_status::kBufferLost : 0u);
        }
        return HeadlessSoundRecord(SoundCall::GetStatus, number_, r, {});
    }
    SoundResult SetFrequency(std::uint32_t hz) override {
        SoundResult r = Answer(SoundCall::SetFrequency, kSoundOk);
        if (r == kSoundOk) state_.frequency = hz;
        return HeadlessSoundRecord(SoundCall::SetFrequency, number_, r, {hz});
    }
    SoundResult SetVolume(std::int32_t volume) override {
        // The range is -10000 to 0, both ends allowed. The trace stores the value unsigned, so -1
        // appears there as 0xFFFFFFFF and must be cast back for comparison.
        SoundResult own = volume < -10000 || volume > 0 ? kSoundInvalidCall : kSoundOk;
        SoundResult r = Answer(SoundCall::SetVolume, own);
        if (r == kSoundOk) state_.volume = volume;
        return HeadlessSoundRecord(SoundCall::SetVolume, number_, r, {static_cast<std::uint32_t>(volume)});
    }
    SoundResult SetPan(std::int32_t pan) override {
        // Unlike the volume, pan runs to both sides of zero, from -10000 to 10000.
        SoundResult own = pan < -10000 || pan > 10000 ? kSoundInvalidCall : kSoundOk;
        SoundResult r = Answer(SoundCall::SetPan, own);
        if (r == kSoundOk) state_.pan = pan;
        return HeadlessSoundRecord(SoundCall::SetPan, number_, r, {static_cast<std::uint32_t>(pan)});
    }
    SoundResult AcquireResources(std::uint32_t flags) override;
    SoundResult Query3D() override {
        // First step of a fixed order. A buffer created with kCtrl3D must pass Query3D before
        // positions, velocities and 3D parameters are accepted, and before QueryReverbSend can
        // succeed.
        bool can = (state_.desc.flags & sound_buffer::kCtrl3D) != 0;
        SoundResult r = Answer(SoundCall::Query3D, can ? kSoundOk : kSoundUnsupported);
        if (r == kSoundOk) state_.is3D = true;
        return HeadlessSoundRecord(SoundCall::Query3D, number_, r, {});
    }
    SoundResult Set3DParameters(std::uint32_t mode, float minDistance, float maxDistance) override {
        // The mode and distances go to the trace only; the buffer state does not hold them.
        SoundResult r = Answer(SoundCall::Set3DParameters, state_.is3D ? kSoundOk : kSoundInvalidCall);
        return HeadlessSoundRecord(SoundCall::Set3DParameters, number_, r, {mode, Bits(minDistance), Bits(maxDistance)});
    }
    SoundResult SetPosition(float x, float y, float z) override {
        SoundResult r = Answer(SoundCall::SetPosition, state_.is3D ? kSoundOk : kSoundInvalidCall);
        // Waits in the pending array until the device's CommitDeferred, so that several sources
        // and the listener change together.
        if (r == kSoundOk) HeadlessDevice::Set3(pendingPosition_, x, y, z);
        return HeadlessSoundRecord(SoundCall::SetPosition, number_, r, {Bits(x), Bits(y), Bits(z)});
    }
    SoundResult SetVelocity(float x, float y, float z) override {
        SoundResult r = Answer(SoundCall::SetVelocity, state_.is3D ? kSoundOk : kSoundInvalidCall);
        if (r == kSoundOk) HeadlessDevice::Set3(pendingVelocity_, x, y, z);
        return HeadlessSoundRecord(SoundCall::SetVelocity, number_, r, {Bits(x), Bits(y), Bits(z)});
    }
    SoundResult QueryReverbSend() override {
        // Needs both a buffer made 3D by Query3D and a device scripted with reverb. Success opens
        // QueryReverbSupport and SetReverb until the send or the buffer is released.
        SoundResult own = state_.is3D && device_->script_.reverb ? kSoundOk : kSoundUnsupported;
        SoundResult r = Answer(SoundCall::QueryReverbSend, own);
        if (r == kSoundOk) state_.reverbSend = true;
        return HeadlessSoundRecord(SoundCall::QueryReverbSend, number_, r, {});
    }
    void ReleaseReverbSend() override {
        HeadlessSoundRecord(SoundCall::ReleaseReverbSend, number_, kSoundOk, {});
        state_.reverbSend = false;
    }
    SoundResult QueryReverbSupport(bool* get, bool* set) override {
        SoundResult r = Answer(SoundCall::QueryReverbSupport, state_.reverbSend ? kSoundOk : kSoundInvalidCall);
        if (r == kSoundOk) *get = *set = true;
        return HeadlessSoundRecord(SoundCall::QueryReverbSupport, number_, r, {});
    }
    SoundResult SetReverb(const ReverbParameters& p) override {
        SoundResult r = Answer(SoundCall::SetReverb, state_.reverbSend ? kSoundOk : kSoundInvalidCall);
        if (r == kSoundOk) {
            // Reverb is kept once for the whole sound state, not per buffer, so the last
            // successful call on any buffer wins.
            HeadlessSoundState().hasReverb = true;
            HeadlessSoundState().reverb = p;
        }
        return HeadlessSoundRecord(SoundCall::SetReverb, number_, r,
                      {p.environment, Bits(p.environmentSize), static_cast<std::uint32_t>(p.room),
                       static_cast<std::uint32_t>(p.reverb), Bits(p.echoDepth)});
    }
    SoundResult SetNotificationPositions(const std::uint32_t* offsets, int count) override {
        // Positions can change only while the buffer is stopped. A count of 0 is valid and empties
        // the list.
        SoundResult own = count >= 0 && count <= kMaxNotifications && !state_.playing ? kSoundOk : kSoundInvalidCall;
        SoundResult r = Answer(SoundCall::SetNotificationPositions, own);
        if (r == kSoundOk) notifications_.assign(offsets, offsets + count);
        // offsets is read only for a positive count, so it may be null when the count is 0.
        return HeadlessSoundRecord(SoundCall::SetNotificationPositions, number_, r,
                      {static_cast<std::uint32_t>(count), count > 0 ? offsets[0] : 0u});
    }
    // Returns the offsets passed since the last call as a mask and clears it: bit i stands for
    // entry i of the offsets last set. An offset passed twice in between still shows as one bit.
    // The call is not traced.
    std::uint32_t TakeNotifications() override {
        std::uint32_t passed = passed_;
        passed_ = 0;
        return passed;
    }

    // Moves the cursor by the given time, marks the notifications it passes and ends a one-shot at
    // the end of its data. Stopped, released and empty buffers do not move; the empty check also
    // keeps the modulo below from dividing by zero.
    void Advance(std::uint32_t milliseconds) {
        if (!state_.live || !state_.playing || data_->empty()) return;
        // Bytes per frame: CreateBuffer admits 16-bit samples only, so 2 bytes per channel.
        const std::uint32_t block = state_.desc.format.channels * 2u;
        const std::uint64_t length = data_->size();
        // Whole frames are worked out before the multiplication, which keeps the cursor step a
        // multiple of a frame. At 22050 Hz, 10 ms give 220 frames, or 880 bytes in stereo. The
        // lost half frame is not carried over, so many short steps can fall behind one long step.
        std::uint64_t bytes = static_cast<std::uint64_t>(state_.frequency) * milliseconds / 1000u * block;
        std::uint64_t from = state_.position;
        std::uint64_t to = from + bytes;
        for (std::size_t i = 0; i < notifications_.size(); ++i) {
            // Passed when it lies in (from, to]; a loop comes round to the offsets before from.
            const std::uint64_t n = notifications_[i];
            // With 1000 bytes, from 900 and to 1100, offset 50 becomes 1050 and is passed when
            // looping. Offset 900 becomes 1900 and is not, because the cursor already stood on it.
            const std::uint64_t next = n > from ? n : n + length;
            if (next <= to && (state_.looping || n > from)) passed_ |= 1u << i;
        }
        if (state_.looping) {
            // The same example leaves the cursor at 100. The modulo also covers a step longer than
            // the whole buffer.
            state_.position = static_cast<std::uint32_t>(to % length);
        } else if (to >= length) {
            // A finished one-shot goes back to the start, so the next Play begins at 0. Reaching
            // the end exactly counts as finished.
            state_.position = 0;
            state_.playing = false;
        } else {
            state_.position = static_cast<std::uint32_t>(to);
        }
    }
    // Called by the device's CommitDeferred for its live buffers. The pending values stay, so a
    // later commit without new ones writes the same values again.
    void Commit() {
        std::memcpy(state_.position3D, pendingPosition_, sizeof pendingPosition_);
        std::memcpy(state_.velocity3D, pendingVelocity_, sizeof pendingVelocity_);
    }

    int number_;
    HeadlessDevice* device_;
    headless::SoundBufferState state_;
    std::shared_ptr<std::vector<std::uint8_t>> data_;
    float pendingPosition_[3] = {};
    float pendingVelocity_[3] = {};
    // Byte offsets in the caller's order; the index gives the bit in passed_.
    std::vector<std::uint32_t> notifications_;
    std::uint32_t passed_ = 0;
};

// Failed locks still to hand out; the worker and the test both reach it.
std::mutex g_lockFaultsLock;
int g_lockFaults = 0;

// Uses up one pending fault and reports whether there was one. After FailStreamLock(2), the next
// two otherwise valid locks fail, on whichever streams they happen.
bool TakeLockFault() {
    std::lock_guard<std::mutex> hold(g_lockFaultsLock);
    if (g_lockFaults <= 0) return false;
    --g_lockFaults;
    return true;
}

// The stream's own lock guards its state and data: the worker locks and unlocks regions while
// the main thread plays, stops and advances the cursor.
class HeadlessStream final : public SoundStream {
public:
    // The memory gets its full size here and is not resized later, which keeps pointers handed out
    // by Lock valid while the stream exists.
    HeadlessStream(int number, HeadlessDevice* device, std::uint32_t rate, std::uint32_t bytes)
        : number_(number), device_(device), data_(bytes, std::uint8_t{0}) {
        state_ = {};
        state_.live = true;
        state_.rate = rate;
        state_.bytes = bytes;
    }

    void Release() override {
        HeadlessSoundRecord(SoundCall::StreamRelease, number_, kSoundOk, {});
        std::lock_guard<std::mutex> hold(lock_);
        state_.live = false;
        state_.playing = false;
        // Drops the pointers to the caller's events, which the stream does not own. Advance does
        // nothing on a dead stream, so the offsets left behind are not matched with missing
        // events.
        events_.clear();
    }
    SoundResult Play() override {
        std::lock_guard<std::mutex> hold(lock_);
        SoundResult r = Answer(SoundCall::StreamPlay, state_.live ? kSoundOk : kSoundInvalidCall);
        if (r == kSoundOk) {
            state_.playing = true;
            ++state_.plays;
        }
        return HeadlessSoundRecord(SoundCall::StreamPlay, number_, r, {});
    }
    SoundResult Stop() override {
        std::lock_guard<std::mutex> hold(lock_);
        SoundResult r = Answer(SoundCall::StreamStop, kSoundOk);
        if (r == kSoundOk) state_.playing = false;
        return HeadlessSoundRecord(SoundCall::StreamStop, number_, r, {});
    }
    SoundResult SetCurrentPosition(std::uint32_t offset) override {
        std::lock_guard<std::mutex> hold(lock_);
        // Stricter than the buffer's call of the same name: an offset at or past the end is
        // refused rather than moved to 0.
        SoundResult r = Answer(SoundCall::StreamSetPosition, offset < state_.bytes ? kSoundOk : kSoundInvalidCall);
        if (r == kSoundOk) state_.position = offset;
        return HeadlessSoundRecord(SoundCall::StreamSetPosition, number_, r, {offset});
    }
    SoundResult SetVolume(std::int32_t volume) override {
        std::lock_guard<std::mutex> hold(lock_);
        SoundResult own = volume < -10000 || volume > 0 ? kSoundInvalidCall : kSoundOk;
        SoundResult r = Answer(SoundCall::StreamSetVolume, own);
        if (r == kSoundOk) state_.volume = volume;
        return HeadlessSoundRecord(SoundCall::StreamSetVolume, number_, r, {static_cast<std::uint32_t>(volume)});
    }
    SoundResult SetNotifications(const std::uint32_t* offsets, Event* const* events, int count) override {
        std::lock_guard<std::mutex> hold(lock_);
        // At most four positions, set only while stopped, each inside the stream, strictly
        // ascending and with an event. For 8000 bytes, 0, 2000, 4000, 6000 passes, while 0, 2000,
        // 2000 fails at the third entry. The loop ends at the first bad entry.
        bool ok = count >= 0 && count <= 4 && !state_.playing;
        for (int i = 0; ok && i < count; ++i)
            ok = offsets[i] < state_.bytes && (i == 0 || offsets[i] > offsets[i - 1]) && events[i] != nullptr;
        SoundResult r = Answer(SoundCall::StreamSetNotifications, ok ? kSoundOk : kSoundInvalidCall);
        if (r == kSoundOk) {
            // Offsets and events are replaced together because Advance pairs them by index. The
            // events must live until they are replaced or the stream is released.
            offsets_.assign(offsets, offsets + count);
            events_.assign(events, events + count);
        }
        return HeadlessSoundRecord(SoundCall::StreamSetNotifications, number_, r,
                      {static_cast<std::uint32_t>(count), count > 0 ? offsets[0] : 0u,
                       count > 3 ? offsets[3] : 0u});
    }
    // Gives out one unbroken region, and only one at a time. It neither traces nor asks for an
    // injected answer: those shared lists have no lock, and a worker thread calls this. Faults
    // come from FailStreamLock instead.
    SoundResult Lock(std::uint32_t offset, std::uint32_t bytes, void** memory) override {
        *memory = nullptr;
        std::lock_guard<std::mutex> hold(lock_);
        // offset is checked before the subtraction so that it cannot wrap below zero. Comparing
        // with the remaining space also avoids overflow in offset + bytes. TakeLockFault stands
        // last, so a request refused for its own reasons does not use up a fault.
        if (!state_.live || locked_ || bytes == 0 || offset > state_.bytes || bytes > state_.bytes - offset ||
            TakeLockFault()) {
            ++state_.failedLocks;
            return kSoundInvalidCall;
        }
        // lock_ is let go on return, while this flag holds the region until Unlock. The cursor can
        // therefore advance while a worker fills the memory.
        locked_ = true;
        ++state_.locks;
        *memory = data_.data() + offset;
        return kSoundOk;
    }
    SoundResult Unlock(void* memory) override {
        std::lock_guard<std::mutex> hold(lock_);
        // Any non-null pointer ends the current lock; it is not compared with the one handed out.
        if (!locked_ || memory == nullptr) return kSoundInvalidCall;
        locked_ = false;
        return kSoundOk;
    }

    // Moves the cursor and sets the events of the offsets it leaves behind. A stream wraps at its
    // end and plays on until it is stopped or released.
    void Advance(std::uint64_t bytes) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!state_.live || !state_.playing || state_.bytes == 0) return;
        const std::uint64_t length = state_.bytes;
        const std::uint64_t from = state_.position;
        const std::uint64_t to = from + bytes;
        for (std::size_t i = 0; i < offsets_.size(); ++i) {
            // Played once the cursor has moved past it: offsets in [from, to) and a loop's later turns.
            const std::uint64_t n = offsets_[i] >= from ? offsets_[i] : offsets_[i] + length;
            // Set under lock_, so a woken worker that calls Lock waits until the new position is
            // stored.
            if (n < to) events_[i]->Set();
        }
        state_.position = static_cast<std::uint32_t>(to % length);
    }
    void AdvanceByClock(std::uint32_t milliseconds) {
        std::uint64_t frames;
        {
            // The inner scope lets go of lock_ before Advance takes it again; std::mutex is not
            // recursive, so holding it across the call would be an error.
            std::lock_guard<std::mutex> hold(lock_);
            frames = static_cast<std::uint64_t>(state_.rate) * milliseconds / 1000u;
        }
        // A stream frame is 4 bytes here: at 44100 Hz, 10 ms give 441 frames, or 1764 bytes.
        Advance(frames * 4u);
    }
    // Returns a copy made under the lock, so the caller sees one consistent moment while other
    // threads carry on.
    headless::SoundStreamState Snapshot() {
        std::lock_guard<std::mutex> hold(lock_);
        return state_;
    }
    std::vector<std::uint8_t> Bytes() {
        std::lock_guard<std::mutex> hold(lock_);
        return data_;
    }

    int number_;
    HeadlessDevice* device_;

private:
    std::mutex lock_;
    headless::SoundStreamState state_;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint32_t> offsets_;
    std::vector<Event*> events_;
    bool locked_ = false;
};

SoundResult HeadlessDevice::CreateStream(std::uint32_t rate, std::uint32_t bytes, SoundStream** stream) {
    *stream = nullptr;
    SoundState& s = HeadlessSoundState();
    const int number = static_cast<int>(s.streams.size()) + 1;
    // The length must be whole 4-byte frames, the unit AdvanceByClock uses, and the device must
    // not have been released.
    SoundResult own =
        !live_ || bytes == 0 || bytes % 4 != 0 || rate < kMinRate || rate > kMaxRate ? kSoundInvalidCall : kSoundOk;
    SoundResult r = Answer(SoundCall::CreateStream, own);
    // An injected failure overrides a good request, but an injected kSoundOk does not carry a bad
    // one through: the result then falls back to own.
    if (r == kSoundOk && own == kSoundOk) {
        s.streams.push_back(std::make_unique<HeadlessStream>(number, this, rate, bytes));
        *stream = s.streams.back().get();
    } else if (r == kSoundOk) {
        r = own;
    }
    // A failed creation is traced as object 0 and uses up no number.
    return HeadlessSoundRecord(SoundCall::CreateStream, *stream ? number : 0, r, {rate, bytes});
}

// Counts afresh on each call instead of keeping a tally, so releasing or moving a buffer frees its
// voice without further bookkeeping.
int HardwareInUse(const HeadlessDevice* device) {
    int n = 0;
    for (const auto& b : HeadlessSoundState().buffers)
        if (b->state_.live && b->device_ == device && b->state_.location == sound_play::kLocHardware) ++n;
    return n;
}

// Takes the device's buffers and streams down with it. Buffers are marked dead without a trace
// record of their own, while streams go through Release and so add StreamRelease records after the
// ReleaseDevice one.
void HeadlessDevice::Release() {
    HeadlessSoundRecord(SoundCall::ReleaseDevice, number_, kSoundOk, {});
    live_ = false;
    for (auto& b : HeadlessSoundState().buffers)
        if (b->device_ == this) b->state_.live = false;
    for (auto& stream : HeadlessSoundState().streams)
        if (stream->device_ == this) stream->Release();
}

SoundResult HeadlessDevice::CreateBuffer(const SoundBufferDesc& desc, SoundBuffer** buffer) {
    *buffer = nullptr;
    SoundState& s = HeadlessSoundState();
    const int number = static_cast<int>(s.buffers.size()) + 1;
    SoundResult own = kSoundOk;
    // Bad parameters are judged before voices, so a bad request for hardware answers
    // kSoundInvalidCall even when no voice is left. Only requests for hardware are held to the
    // voice limit.
    if (desc.bytes == 0 || desc.format.bitsPerSample != 16 || desc.format.channels < 1 || desc.format.channels > 2 ||
        desc.format.rate < kMinRate || desc.format.rate > kMaxRate)
        own = kSoundInvalidCall;
    else if ((desc.flags & sound_buffer::kLocHardware) && HardwareInUse(this) >= script_.hardwareVoices)
        own = kSoundOutOfMemory;
    SoundResult r = Answer(SoundCall::CreateBuffer, own);
    if (r == kSoundOk && own == kSoundOk) {
        // New buffers start as zero bytes. The shared pointer lets duplicates keep using this
        // memory.
        auto data = std::make_shared<std::vector<std::uint8_t>>(desc.bytes, std::uint8_t{0});
        s.buffers.push_back(std::make_unique<HeadlessBuffer>(number, this, desc, data, number));
        *buffer = s.buffers.back().get();
    } else if (r == kSoundOk) {
        r = own;
    }
    return HeadlessSoundRecord(
        SoundCall::CreateBuffer, *buffer ? number : 0, r,
        {desc.flags, desc.bytes, desc.format.rate, desc.format.channels, static_cast<std::uint32_t>(desc.algorithm)});
}

SoundResult HeadlessDevice::DuplicateBuffer(SoundBuffer* master, SoundBuffer** buffer) {
    *buffer = nullptr;
    SoundState& s = HeadlessSoundState();
    auto* source = static_cast<HeadlessBuffer*>(master);
    const int number = static_cast<int>(s.buffers.size()) + 1;
    // The null test comes first because the later ones read the source. A lost source is refused
    // until it is restored.
    SoundResult own = !source || !source->state_.live ? kSoundInvalidCall
                      : source->state_.lost           ? kSoundBufferLost
                                                      : kSoundOk;
    SoundResult r = Answer(SoundCall::DuplicateBuffer, own);
    if (r == kSoundOk) {
        SoundBufferDesc desc = source->state_.desc;
        // The copy does not inherit the hardware request, so it takes no voice and has to call
        // AcquireResources for one. It also starts at the format's rate rather than the source's
        // current frequency.
        desc.flags &= ~sound_buffer::kLocHardware;
        s.buffers.push_back(std::make_unique<HeadlessBuffer>(number, this, desc, source->data_, source->number_));
        *buffer = s.buffers.back().get();
    }
    return HeadlessSoundRecord(SoundCall::DuplicateBuffer, *buffer ? number : 0, r,
                  {static_cast<std::uint32_t>(source ? source->number_ : 0)});
}

SoundResult HeadlessBuffer::AcquireResources(std::uint32_t flags) {
    SoundResult own = kSoundOk;
    // A buffer already in hardware holds its voice and needs no second one, so it succeeds even at
    // the limit.
    if ((flags & sound_play::kLocHardware) && state_.location != sound_play::kLocHardware &&
        HardwareInUse(device_) >= device_->script_.hardwareVoices)
        own = kSoundOutOfMemory;
    SoundResult r = Answer(SoundCall::AcquireResources, own);
    // As in CreateBuffer, an injected kSoundOk cannot get past the voice limit. On success only
    // the two location bits of flags are kept; with neither set the location returns to 0.
    if (r == kSoundOk && own == kSoundOk)
        state_.location = flags & (sound_play::kLocHardware | sound_play::kLocSoftware);
    else if (r == kSoundOk)
        r = own;
    return HeadlessSoundRecord(SoundCall::AcquireResources, number_, r, {flags});
}

// Applies the pending listener values and those of the device's live buffers in one step. After a
// failure the pending values remain, and the next successful commit applies them.
SoundResult HeadlessDevice::CommitDeferred() {
    SoundResult r = Answer(SoundCall::CommitDeferred, kSoundOk);
    if (r == kSoundOk) {
        headless::SoundListenerState& l = HeadlessSoundState().listener;
        std::memcpy(l.position, pendingPosition_, sizeof l.position);
        std::memcpy(l.velocity, pendingVelocity_, sizeof l.velocity);
        std::memcpy(l.front, pendingFront_, sizeof l.front);
        std::memcpy(l.top, pendingTop_, sizeof l.top);
        ++l.commits;
        for (auto& b : HeadlessSoundState().buffers)
            if (b->device_ == this && b->state_.live) b->Commit();
    }
    return HeadlessSoundRecord(SoundCall::CommitDeferred, number_, r, {});
}

class HeadlessSoundSystem final : public SoundSystem {
public:
    const char* Name() const override { return "headless"; }
    SoundResult EnumerateDevices(std::vector<SoundDeviceInfo>* devices) override {
        // Cleared before the answer is known, so a failure leaves an empty list and a traced count
        // of 0.
        devices->clear();
        SoundResult r = Answer(SoundCall::EnumerateDevices, kSoundOk);
        if (r == kSoundOk)
            for (const headless::ScriptedSoundDevice& d : HeadlessSoundState().devices) devices->push_back({d.name, d.id, d.hasId});
        return HeadlessSoundRecord(SoundCall::EnumerateDevices, 0, r, {static_cast<std::uint32_t>(devices->size())});
    }
    SoundResult CreateDevice(const SoundDeviceId* id, SoundDeviceKind kind, SoundDevice** device) override {
        *device = nullptr;
        SoundState& s = HeadlessSoundState();
        const headless::ScriptedSoundDevice* found = nullptr;
        for (const headless::ScriptedSoundDevice& d : s.devices) {
            // A null id looks for a device without an id, while a given id must match a device
            // that has one. The first match in list order wins.
            if ((id == nullptr && !d.hasId) || (id != nullptr && d.hasId && d.id == *id)) {
                found = &d;
                break;
            }
        }
        // If every scripted device has an id, a null id still opens the first of them. The
        // standard device has one, so by default it is opened this way.
        if (!found && id == nullptr && !s.devices.empty()) found = &s.devices.front();
        SoundResult r = Answer(SoundCall::CreateDevice, found ? kSoundOk : kSoundNoDriver);
        const int number = static_cast<int>(s.opened.size()) + 1;
        // Both tests are needed: an injected kSoundOk with no matching device must not reach
        // *found, and ends as kSoundNoDriver.
        if (r == kSoundOk && found) {
            s.opened.push_back(std::make_unique<HeadlessDevice>(number, *found));
            *device = s.opened.back().get();
        } else if (r == kSoundOk) {
            r = kSoundNoDriver;
        }
        return HeadlessSoundRecord(SoundCall::CreateDevice, *device ? number : 0, r,
                      {static_cast<std::uint32_t>(kind), id ? id->bytes[0] : 0u, id ? 1u : 0u});
    }
};

HeadlessSoundSystem& SoundHeadless() {
    static HeadlessSoundSystem system;
    return system;
}

// Holds plain pointers that are not owned; a registered system must stay alive as long as it can
// be found or used. ResetSound does not touch them.
struct SoundSystems {
    std::vector<SoundSystem*> registered;
    SoundSystem* current = nullptr;
};
SoundSystems& SoundRegisteredSystems() {
    static SoundSystems systems;
    return systems;
}

}  // namespace

SoundSystem& CurrentSoundSystem() {
    // No chosen system means the headless one, so UseSoundSystem(nullptr) returns to it.
    SoundSystem* current = SoundRegisteredSystems().current;
    return current ? *current : SoundHeadless();
}

void UseSoundSystem(SoundSystem* system) { SoundRegisteredSystems().current = system; }

SoundSystem* FindSoundSystem(const char* name) {
    // The built-in system is checked first and therefore hides a registered one of the same name.
    // The name must not be null.
    if (std::strcmp(name, SoundHeadless().Name()) == 0) return &SoundHeadless();
    for (SoundSystem* system : SoundRegisteredSystems().registered)
        if (std::strcmp(name, system->Name()) == 0) return system;
    return nullptr;
}

void RegisterSoundSystem(SoundSystem* system) { SoundRegisteredSystems().registered.push_back(system); }

namespace headless {

const char* SoundCallName(SoundCall call) {
    static const char* const kNames[] = {"EnumerateDevices",
                                         "CreateDevice",
                                         "ReleaseDevice",
                                         "GetCaps",
                                         "SetCooperativeLevel",
                                         "SetOutputFormat",
                                         "OpenListener",
                                         "GetSpeakerConfig",
                                         "CreateBuffer",
                                         "DuplicateBuffer",
                                         "ReleaseBuffer",
                                         "Write",
                                         "Restore",
                                         "Play",
                                         "Stop",
                                         "SetCurrentPosition",
                                         "GetCurrentPosition",
                                         "GetStatus",
                                         "SetFrequency",
                                         "SetVolume",
                                         "SetPan",
                                         "AcquireResources",
                                         "Query3D",
                                         "Set3DParameters",
                                         "SetPosition",
                                         "SetVelocity",
                                         "QueryReverbSend",
                                         "ReleaseReverbSend",
                                         "QueryReverbSupport",
                                         "SetReverb",
                                         "SetNotificationPositions",
                                         "SetListenerPosition",
                                         "SetListenerVelocity",
                                         "SetListenerOrientation",
                                         "CommitDeferred",
                                         "CreateStream",
                                         "StreamRelease",
                                         "StreamPlay",
                                         "StreamStop",
                                         "StreamSetPosition",
                                         "StreamSetVolume",
                                         "StreamSetNotifications"};
    // Catches a missing or extra name but not a wrong order: a new SoundCall value needs its name
    // at the same place in the list.
    static_assert(std::size(kNames) == static_cast<std::size_t>(SoundCall::Count));
    const auto i = static_cast<std::size_t>(call);
    // A value outside the list gives "?" instead of reading past the end.
    return i < std::size(kNames) ? kNames[i] : "?";
}

ScriptedSoundDevice StandardSoundDevice(const char* name) {
    ScriptedSoundDevice d{};
    d.name = name;
    d.hasId = true;
    d.id.bytes[0] = 1;
    d.caps.flags = sound_caps::kPrimary16Bit | sound_caps::kPrimaryStereo | sound_caps::kSecondaryMono |
                   sound_caps::kSecondaryStereo | sound_caps::kSecondary16Bit | sound_caps::kContinuousRate;
    // These match kMinRate and kMaxRate, so the reported range agrees with what CreateBuffer
    // accepts. The caps are only reported; they do not limit anything themselves.
    d.caps.minSecondaryRate = 100;
    d.caps.maxSecondaryRate = 200000;
    d.caps.maxHardwareBuffers = 150;
    d.caps.maxHardware3DBuffers = 150;
    d.speakerConfig = speaker_config::kStereo;
    // The limit that CreateBuffer and AcquireResources really enforce. A script with a smaller
    // value runs out of voices sooner, whatever its caps say.
    d.hardwareVoices = 150;
    d.reverb = true;
    return d;
}

// Starts over with the given devices. Pointers to earlier devices, buffers and streams end here,
// so no thread may still be using a stream. Numbers begin again at 1, while the registered and
// current systems stay.
void ResetSound(const std::vector<ScriptedSoundDevice>& devices) {
    SoundState& s = HeadlessSoundState();
    s.devices = devices;
    s.opened.clear();
    s.buffers.clear();
    s.streams.clear();
    s.trace.clear();
    s.injections.clear();
    {
        std::lock_guard<std::mutex> hold(g_lockFaultsLock);
        g_lockFaults = 0;
    }
    s.listener = {};
    s.hasReverb = false;
    s.reverb = {};
}

// A reference to the live list: later calls appear in it, and may move its records in memory, so
// iterators should not be kept across calls.
const std::vector<SoundCallRecord>& SoundTrace() { return HeadlessSoundState().trace; }
void ClearSoundTrace() { HeadlessSoundState().trace.clear(); }

// Counts failed calls as well as successful ones, since both are traced.
int CountSoundCalls(SoundCall call) {
    int n = 0;
    for (const SoundCallRecord& r : HeadlessSoundState().trace) n += r.call == call;
    return n;
}

// Adds to the end of the queue, so several entries for one call take effect one after another.
void FailSoundCall(SoundCall call, SoundResult result, int skip, int times) {
    HeadlessSoundState().injections.push_back({call, result, skip, times});
}

// Moves buffers and streams by the same time, each at its own rate. Time passes only through such
// calls, which makes playback repeatable.
void AdvanceSoundClock(std::uint32_t milliseconds) {
    for (auto& b : HeadlessSoundState().buffers) b->Advance(milliseconds);
    for (auto& stream : HeadlessSoundState().streams) stream->AdvanceByClock(milliseconds);
}

int SoundStreamCount() { return static_cast<int>(HeadlessSoundState().streams.size()); }

SoundStreamState GetSoundStreamState(int stream) {
    const auto& streams = HeadlessSoundState().streams;
    // Stream numbers start at 1, as in the trace; 0 or an unknown number gives an empty state.
    if (stream < 1 || stream > static_cast<int>(streams.size())) return SoundStreamState{};
    return streams[stream - 1]->Snapshot();
}

std::vector<std::uint8_t> SoundStreamBytes(int stream) {
    const auto& streams = HeadlessSoundState().streams;
    if (stream < 1 || stream > static_cast<int>(streams.size())) return {};
    return streams[stream - 1]->Bytes();
}

// Moves each stream by the same number of bytes whatever its rate, and leaves the buffers where
// they are.
void AdvanceSoundStreams(std::uint32_t bytes) {
    for (auto& stream : HeadlessSoundState().streams) stream->Advance(bytes);
}

void FailStreamLock(int count) {
    std::lock_guard<std::mutex> hold(g_lockFaultsLock);
    // Replaces the pending count rather than adding to it, so 0 cancels faults not yet handed out.
    g_lockFaults = count;
}

// Until Restore, a lost buffer answers Write, Play and DuplicateBuffer with kSoundBufferLost.
// Position and sample bytes are kept, and buffers already released are left out.
void LoseSoundBuffers() {
    for (auto& b : HeadlessSoundState().buffers)
        if (b->state_.live) {
            b->state_.lost = true;
            b->state_.playing = false;
        }
}

int SoundBufferCount() { return static_cast<int>(HeadlessSoundState().buffers.size()); }

// The cast is unchecked, so the buffer must come from the headless system. Null gives 0, the
// number the trace uses for no object.
int SoundBufferNumber(const SoundBuffer* buffer) {
    return buffer ? static_cast<const HeadlessBuffer*>(buffer)->number_ : 0;
}

SoundBufferState GetSoundBufferState(int buffer) {
    const auto& buffers = HeadlessSoundState().buffers;
    if (buffer < 1 || buffer > static_cast<int>(buffers.size())) return SoundBufferState{};
    // Returns a copy, which does not follow later changes. Released buffers can still be asked
    // for.
    return buffers[buffer - 1]->state_;
}

int LiveSoundBuffers() {
    int n = 0;
    for (const auto& b : HeadlessSoundState().buffers) n += b->state_.live;
    return n;
}

int LiveSoundDevices() {
    int n = 0;
    // Released devices stay in the list, so live_ decides here and not the size of the list.
    for (const auto& d : HeadlessSoundState().opened) n += d->live_;
    return n;
}

SoundListenerState GetSoundListener() { return HeadlessSoundState().listener; }
bool HasReverb() { return HeadlessSoundState().hasReverb; }
// Says something only when HasReverb is true. As a reference it follows later SetReverb calls and
// is cleared by ResetSound.
const ReverbParameters& LastReverb() { return HeadlessSoundState().reverb; }

}  // namespace headless

}  // namespace platform
