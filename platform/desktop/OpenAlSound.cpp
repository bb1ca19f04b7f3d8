// OpenAL Soft behind the sound interface.
#include "platform/desktop/OpenAlSound.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/Debug.h"
#include "platform/desktop/OpenAlStream.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

// These bounds are reported by GetCaps and also enforced on buffer formats, streams, the output
// rate and SetFrequency.
constexpr std::uint32_t kMinRate = 100;
constexpr std::uint32_t kMaxRate = 200000;
// Reported as the number of hardware buffers when the effects extension is loaded. It stays below
// the 255 mono sources that MakeContext asks for.
constexpr int kMaxProbeSources = 150;
constexpr float kPi = 3.14159265f;

// Converts hundredths of a decibel to a linear factor: 0 gives 1.0, -600 gives 10^-0.3, about 0.5,
// and 1000 gives about 3.16. At -10000 and below the result is exact silence instead of a tiny
// remainder.
float Gain(std::int32_t millibels) {
    if (millibels <= -10000) return 0.0f;
    return std::pow(10.0f, static_cast<float>(millibels) / 2000.0f);
}

// The effects entry points, which have to be fetched at run time. loaded is true only when every
// pointer was found, so it is the one test needed before calling any of them.
struct Efx {
    bool loaded = false;
    LPALGENEFFECTS genEffects = nullptr;
    LPALDELETEEFFECTS deleteEffects = nullptr;
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALEFFECTFV effectfv = nullptr;
    LPALGETEFFECTF getEffectf = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS genSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI sloti = nullptr;
};

struct Loopback {
    bool on = false;
    LPALCLOOPBACKOPENDEVICESOFT open = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
};
// One switch for the whole process. Being made on first use, it is ready even for code that runs
// during static initialisation.
Loopback& LoopbackState() {
    static Loopback state;
    return state;
}

// Sample data shared by a master and its duplicates.
struct SharedData {
    ALuint buffer = 0;
    std::vector<std::uint8_t> bytes;
    SoundFormat format{};
    // Counts the AlBuffers that have not been dropped. It is kept apart from the shared_ptr's own
    // count because the AL buffer must be deleted by the last Drop, while the context still
    // exists.
    int refs = 0;
    // True once the AL buffer holds the bytes; until then EnsureSource uploads them.
    bool uploaded = false;
};

class AlDevice;

// One voice: an AL source playing sample data that duplicates may share. The source is made only
// when a call first needs it. The device's buffers_ list owns the object, and the pointer handed
// to the game is valid until Release.
class AlBuffer final : public SoundBuffer {
public:
    AlBuffer(AlDevice* device, const SoundBufferDesc& desc, std::shared_ptr<SharedData> data)
        : device_(device), desc_(desc), data_(std::move(data)) {}
    // Frees no AL objects; Drop has to run first.
    ~AlBuffer() = default;

    void Release() override;
    SoundResult Write(std::uint32_t offset, const void* data, std::uint32_t size) override;
    SoundResult Restore() override { return kSoundOk; }
    SoundResult Play(std::uint32_t priority, std::uint32_t flags) override;
    SoundResult Stop() override;
    SoundResult SetCurrentPosition(std::uint32_t offset) override;
    SoundResult GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) override;
    SoundResult GetStatus(std::uint32_t* status) override;
    SoundResult SetFrequency(std::uint32_t hz) override;
    SoundResult SetVolume(std::int32_t volume) override;
    SoundResult SetPan(std::int32_t pan) override;
    SoundResult AcquireResources(std::uint32_t flags) override;
    SoundResult Query3D() override;
    SoundResult Set3DParameters(std::uint32_t mode, float minDistance, float maxDistance) override;
    SoundResult SetPosition(float x, float y, float z) override;
    SoundResult SetVelocity(float x, float y, float z) override;
    SoundResult QueryReverbSend() override;
    void ReleaseReverbSend() override;
    SoundResult QueryReverbSupport(bool* get, bool* set) override;
    SoundResult SetReverb(const ReverbParameters& parameters) override;
    SoundResult SetNotificationPositions(const std::uint32_t* offsets, int count) override;
    std::uint32_t TakeNotifications() override;

    bool EnsureSource();
    void Commit();
    void Drop();

    AlDevice* device_;
    SoundBufferDesc desc_;
    std::shared_ptr<SharedData> data_;
    ALuint source_ = 0;
    bool is3D_ = false;
    // Set while the source feeds the reverb slot; the reverb calls are refused without it.
    bool send_ = false;
    bool live_ = true;
    float position_[3] = {};
    float velocity_[3] = {};
    // Marks a position or velocity that was set but not yet sent to AL; Commit clears it.
    bool dirty3D_ = false;
    std::vector<std::uint32_t> marks_;
    std::uint32_t lastOffset_ = 0;
};

// Owns the AL device, its context, and all buffers and streams made from it. Buffers and listener
// settings are written without a lock; only the stream list is shared with the poll thread and
// guarded by streamsLock_.
class AlDevice final : public SoundDevice {
public:
    ~AlDevice() = default;

    bool Open(const char* name);
    bool MakeContext(std::uint32_t rate);
    // AL calls act on the process's current context, so methods call this before touching AL. The
    // comparison avoids a needless switch.
    void Use() const {
        if (alcGetCurrentContext() != context_) alcMakeContextCurrent(context_);
    }

    void Release() override;
    SoundResult GetCaps(SoundCaps* caps) override {
        caps->flags = sound_caps::kPrimary16Bit | sound_caps::kPrimaryStereo | sound_caps::kPrimaryMono |
                      sound_caps::kSecondary16Bit | sound_caps::kSecondaryMono | sound_caps::kSecondaryStereo |
                      sound_caps::kContinuousRate;
        caps->minSecondaryRate = kMinRate;
        caps->maxSecondaryRate = kMaxRate;
        caps->maxHardwareBuffers = efx_.loaded ? kMaxProbeSources : 0;
        caps->maxHardware3DBuffers = caps->maxHardwareBuffers;
        return kSoundOk;
    }
    SoundResult SetCooperativeLevel(WindowId, std::uint32_t) override { return kSoundOk; }
    // Only the rate has an effect here. A new rate needs a new context, which MakeContext refuses
    // while any buffer exists, so the format must be set before buffers are created.
    SoundResult SetOutputFormat(const SoundFormat& format) override {
        if (format.bitsPerSample != 16 || format.rate < kMinRate || format.rate > kMaxRate) return kSoundInvalidCall;
        if (format.rate == rate_) return kSoundOk;
        return MakeContext(format.rate) ? kSoundOk : kSoundFail;
    }
    // Doppler factor and distance model belong to the context, so a later change of the output
    // rate starts again from AL's defaults. The rolloff is kept and given to each source as it is
    // made; sources that already exist keep theirs.
    SoundResult OpenListener(float distance, float doppler, float rolloff) override {
        Use();
        distanceFactor_ = distance;
        rolloff_ = rolloff;
        alDopplerFactor(doppler);
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        return alGetError() == AL_NO_ERROR ? kSoundOk : kSoundFail;
    }
    SoundResult GetSpeakerConfig(std::uint32_t* config) override {
        *config = speaker_config::kStereo;
        return kSoundOk;
    }
    SoundResult CreateBuffer(const SoundBufferDesc& desc, SoundBuffer** buffer) override;
    SoundResult CreateStream(std::uint32_t rate, std::uint32_t bytes, SoundStream** stream) override;
    SoundResult DuplicateBuffer(SoundBuffer* master, SoundBuffer** buffer) override;
    // The listener setters only store values, which CommitDeferred sends together. z changes sign
    // because OpenAL's axes are right-handed, with -z pointing forward.
    SoundResult SetListenerPosition(float x, float y, float z) override {
        Set3(listenerPosition_, x, y, -z);
        return kSoundOk;
    }
    SoundResult SetListenerVelocity(float x, float y, float z) override {
        Set3(listenerVelocity_, x, y, -z);
        return kSoundOk;
    }
    SoundResult SetListenerOrientation(float fx, float fy, float fz, float tx, float ty, float tz) override {
        const float o[6] = {fx, fy, -fz, tx, ty, -tz};
        std::memcpy(orientation_, o, sizeof o);
        return kSoundOk;
    }
    SoundResult CommitDeferred() override;

    static void Set3(float* out, float x, float y, float z) {
        out[0] = x;
        out[1] = y;
        out[2] = z;
    }
    bool EnsureReverbSlot();

    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    bool loopback_ = false;
    std::uint32_t rate_ = 0;
    Efx efx_;
    ALuint slot_ = 0;
    ALuint effect_ = 0;
    float distanceFactor_ = 1.0f;
    float rolloff_ = 1.0f;
    float listenerPosition_[3] = {};
    float listenerVelocity_[3] = {};
    // Forward along -z and up along +y, which is also OpenAL's own default.
    float orientation_[6] = {0, 0, -1, 0, 1, 0};
    std::vector<std::unique_ptr<AlBuffer>> buffers_;
    // Stream buffers, polled every few milliseconds by the device's poll thread (on the
    // loopback device only when the test asks, so that rendering stays in its hands).
    std::mutex streamsLock_;
    std::vector<std::unique_ptr<openal::OpenAlStream>> streams_;
    std::thread poller_;
    std::atomic<bool> stopPolling_{false};

    // The lock is held for the whole pass, so no stream can be destroyed while it is being polled.
    void PollStreams() {
        std::lock_guard<std::mutex> hold(streamsLock_);
        for (auto& stream : streams_) stream->Poll();
    }
    // Handed to each stream as its release callback. Erasing the entry destroys the stream, so it
    // must not be used afterwards. The call must not come from inside Poll: PollStreams already
    // holds this lock, and a std::mutex cannot be taken twice by one thread.
    static void StreamReleased(void* owner, openal::OpenAlStream* stream) {
        auto* device = static_cast<AlDevice*>(owner);
        std::lock_guard<std::mutex> hold(device->streamsLock_);
        for (std::size_t i = 0; i < device->streams_.size(); ++i)
            if (device->streams_[i].get() == stream) device->streams_.erase(device->streams_.begin() + i);
    }
};

template <class T>
void Load(T* out, const char* name) {
    *out = reinterpret_cast<T>(alGetProcAddress(name));
}

// Opens either the named device, where null means the system default, or a loopback device whose
// output is fetched by RenderLoopback. On failure the object is left half built, and CreateDevice
// tidies it up through Release.
bool AlDevice::Open(const char* name) {
    Loopback& loop = LoopbackState();
    if (loop.on) {
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
        loop.open =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        loop.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!loop.open || !loop.render) return false;
        device_ = loop.open(nullptr);
        // Remembered for the device's lifetime, so flipping the global switch later does not
        // change how this device is treated.
        loopback_ = true;
    } else {
        device_ = alcOpenDevice(name);
    }
    if (!device_) return false;
    return MakeContext(44100);
}

bool AlDevice::MakeContext(std::uint32_t rate) {
    if (context_) {
        // Replacing the context would destroy the sources under live buffers, so the change is
        // refused and the old context kept.
        if (!buffers_.empty()) return false;  // sources live in the context
        // A context must not be current when it is destroyed.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
        context_ = nullptr;
    }
    // Pairs of name and value. The single auxiliary send per source is the one QueryReverbSend
    // connects to the reverb slot.
    std::vector<ALCint> attributes = {ALC_FREQUENCY,           static_cast<ALCint>(rate),
                                      ALC_MAX_AUXILIARY_SENDS, 1,
                                      ALC_MONO_SOURCES,        255,
                                      ALC_STEREO_SOURCES,      1};
    // A loopback context has to be told its output format. With stereo 16-bit samples, each frame
    // rendered is two std::int16_t values.
    if (loopback_) {
        attributes.insert(attributes.end(),
                          {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT});
    }
    // The zero ends the attribute list.
    attributes.push_back(0);
    context_ = alcCreateContext(device_, attributes.data());
    if (!context_) return false;
    rate_ = rate;
    Use();
    efx_ = Efx{};
    ALCint sends = 0;
    // The attributes are only a request, so the number of sends actually granted is read back
    // before effects are used.
    alcGetIntegerv(device_, ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    if (alcIsExtensionPresent(device_, "ALC_EXT_EFX") && sends > 0) {
        Load(&efx_.genEffects, "alGenEffects");
        Load(&efx_.deleteEffects, "alDeleteEffects");
        Load(&efx_.effecti, "alEffecti");
        Load(&efx_.effectf, "alEffectf");
        Load(&efx_.effectfv, "alEffectfv");
        Load(&efx_.getEffectf, "alGetEffectf");
        Load(&efx_.genSlots, "alGenAuxiliaryEffectSlots");
        Load(&efx_.deleteSlots, "alDeleteAuxiliaryEffectSlots");
        Load(&efx_.sloti, "alAuxiliaryEffectSloti");
        efx_.loaded = efx_.genEffects && efx_.deleteEffects && efx_.effecti && efx_.effectf && efx_.effectfv &&
                      efx_.getEffectf && efx_.genSlots && efx_.deleteSlots && efx_.sloti;
    }
    // Names from a former context are forgotten, so EnsureReverbSlot makes new ones in this
    // context.
    slot_ = 0;
    effect_ = 0;
    // Reading the error clears it, so a leftover from the setup is not blamed on a later call.
    alGetError();
    return true;
}

// The order matters. The poll thread ends first, as it uses the streams; then streams, sources,
// buffers and effects go while their context is current; then the context, and last the device.
// The object deletes itself, so the pointer is dead after this call. It also copes with a device
// whose Open failed, where the context or device is null.
void AlDevice::Release() {
    if (poller_.joinable()) {
        stopPolling_ = true;
        poller_.join();
    }
    {
        std::lock_guard<std::mutex> hold(streamsLock_);
        streams_.clear();
    }
    Use();
    for (auto& b : buffers_) b->Drop();
    buffers_.clear();
    if (efx_.loaded) {
        if (slot_) efx_.deleteSlots(1, &slot_);
        if (effect_) efx_.deleteEffects(1, &effect_);
    }
    alcMakeContextCurrent(nullptr);
    if (context_) alcDestroyContext(context_);
    if (device_) alcCloseDevice(device_);
    delete this;
}

// Makes the device's one reverb slot and effect on first demand; every buffer with a reverb send
// shares them. On failure both names return to 0, so the next call tries again.
bool AlDevice::EnsureReverbSlot() {
    if (!efx_.loaded) return false;
    if (slot_) return true;
    Use();
    alGetError();
    efx_.genEffects(1, &effect_);
    efx_.effecti(effect_, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    efx_.genSlots(1, &slot_);
    if (alGetError() != AL_NO_ERROR || !slot_) {
        if (slot_) efx_.deleteSlots(1, &slot_);
        if (effect_) efx_.deleteEffects(1, &effect_);
        slot_ = effect_ = 0;
        return false;
    }
    efx_.sloti(slot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect_));
    return true;
}

// Accepts only non-empty 16-bit mono or stereo data within the rate bounds. The samples stay on
// the CPU side until Write or EnsureSource uploads them.
SoundResult AlDevice::CreateBuffer(const SoundBufferDesc& desc, SoundBuffer** buffer) {
    *buffer = nullptr;
    if (desc.bytes == 0 || desc.format.bitsPerSample != 16 || desc.format.channels < 1 || desc.format.channels > 2 ||
        desc.format.rate < kMinRate || desc.format.rate > kMaxRate)
        return kSoundInvalidCall;
    Use();
    auto data = std::make_shared<SharedData>();
    alGetError();
    alGenBuffers(1, &data->buffer);
    if (alGetError() != AL_NO_ERROR) return kSoundOutOfMemory;
    // Zero is silence in signed 16-bit samples, so a buffer played before any Write is silent.
    data->bytes.assign(desc.bytes, 0);
    data->format = desc.format;
    auto made = std::make_unique<AlBuffer>(this, desc, data);
    // Counted before the first chance of failure, so that Drop brings the count back to 0 and
    // deletes the AL buffer.
    ++data->refs;
    // Buffers placed in hardware are voices: they need their source at once.
    if ((desc.flags & sound_buffer::kLocHardware) && !made->EnsureSource()) {
        made->Drop();
        return kSoundOutOfMemory;
    }
    buffers_.push_back(std::move(made));
    *buffer = buffers_.back().get();
    return kSoundOk;
}

// The size must be a multiple of four bytes, which is one 16-bit stereo frame. The device keeps
// ownership, and the stream leaves the list through StreamReleased.
SoundResult AlDevice::CreateStream(std::uint32_t rate, std::uint32_t bytes, SoundStream** stream) {
    *stream = nullptr;
    if (bytes == 0 || bytes % 4 != 0 || rate < kMinRate || rate > kMaxRate) return kSoundInvalidCall;
    Use();
    auto made = std::make_unique<openal::OpenAlStream>(context_, rate, bytes, &AlDevice::StreamReleased, this);
    if (!made->Made()) return kSoundOutOfMemory;
    *stream = made.get();
    {
        std::lock_guard<std::mutex> hold(streamsLock_);
        streams_.push_back(std::move(made));
    }
    // The thread starts with the first stream and serves all later ones. A loopback device gets
    // none and is polled through openal::PollStreams.
    if (!loopback_ && !poller_.joinable()) {
        poller_ = std::thread([this] {
            while (!stopPolling_) {
                PollStreams();
                // The sleep falls outside the lock taken by PollStreams, so streams can be added
                // and released in between. Release waits for at most about one such pause plus a
                // running pass.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    return kSoundOk;
}

// The copy shares the master's sample data but has a source of its own. Volume, frequency and
// position are not carried over; they start at the new source's defaults.
SoundResult AlDevice::DuplicateBuffer(SoundBuffer* master, SoundBuffer** buffer) {
    *buffer = nullptr;
    auto* source = static_cast<AlBuffer*>(master);
    if (!source || !source->live_) return kSoundInvalidCall;
    Use();
    SoundBufferDesc desc = source->desc_;
    desc.flags &= ~sound_buffer::kLocHardware;
    auto made = std::make_unique<AlBuffer>(this, desc, source->data_);
    ++source->data_->refs;
    if (!made->EnsureSource()) {
        made->Drop();
        return kSoundOutOfMemory;
    }
    buffers_.push_back(std::move(made));
    *buffer = buffers_.back().get();
    return kSoundOk;
}

// Sends the stored listener values and the changed buffer positions in one go, so that a frame's
// movements take effect together. Until this call the setters have no audible effect.
SoundResult AlDevice::CommitDeferred() {
    Use();
    alListenerfv(AL_POSITION, listenerPosition_);
    alListenerfv(AL_VELOCITY, listenerVelocity_);
    alListenerfv(AL_ORIENTATION, orientation_);
    for (auto& b : buffers_) b->Commit();
    return alGetError() == AL_NO_ERROR ? kSoundOk : kSoundFail;
}

// Gives the buffer its AL source if it has none, uploading the samples when that has not happened
// yet. False means that AL had no source left to give; source_ is then 0 again, and a later call
// may succeed.
bool AlBuffer::EnsureSource() {
    if (source_) return true;
    device_->Use();
    alGetError();
    alGenSources(1, &source_);
    if (alGetError() != AL_NO_ERROR) {
        source_ = 0;
        return false;
    }
    SharedData& d = *data_;
    // Must come before the source is attached, since AL refuses new data for a buffer that a
    // source holds. Duplicates find the flag set and skip the upload.
    if (!d.uploaded) {
        const ALenum format = d.format.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        // The size is rounded down to a multiple of four, so 1003 bytes upload as 1000. AL rejects
        // data that ends in the middle of a frame, and a stereo frame is four bytes.
        alBufferData(d.buffer, format, d.bytes.data(), static_cast<ALsizei>(d.bytes.size() & ~std::size_t{3}),
                     static_cast<ALsizei>(d.format.rate));
        d.uploaded = alGetError() == AL_NO_ERROR;
    }
    alSourcei(source_, AL_BUFFER, static_cast<ALint>(d.buffer));
    alSourcef(source_, AL_ROLLOFF_FACTOR, device_->rolloff_);
    if (!(desc_.flags & sound_buffer::kCtrl3D)) {
        // 2D: at the listener, panned by a position on a unit circle.
        alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
        // Replaces the device's rolloff set above, so the distance used for panning does not
        // change the loudness.
        alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
    }
    alGetError();
    return true;
}

// Gives back the source and this buffer's share of the data. It must run once per buffer, as each
// call lowers the shared count.
void AlBuffer::Drop() {
    device_->Use();
    if (source_) {
        alSourceStop(source_);
        // AL will not delete a buffer that is still attached to a source, so it is detached first.
        alSourcei(source_, AL_BUFFER, 0);
        alDeleteSources(1, &source_);
        source_ = 0;
    }
    if (--data_->refs == 0 && data_->buffer) {
        alDeleteBuffers(1, &data_->buffer);
        data_->buffer = 0;
    }
    live_ = false;
}

void AlBuffer::Release() {
    Drop();
    auto& list = device_->buffers_;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == this) {
            list.erase(it);  // destroys this
            return;
        }
    }
}

SoundResult AlBuffer::Write(std::uint32_t offset, const void* data, std::uint32_t size) {
    SharedData& d = *data_;
    if (offset >= d.bytes.size()) return kSoundInvalidCall;
    // A write past the end is cut off, not wrapped: 200 bytes at offset 900 of a 1000-byte buffer
    // store the first 100.
    const std::size_t n = std::min<std::size_t>(size, d.bytes.size() - offset);
    std::memcpy(d.bytes.data() + offset, data, n);
    // A buffer no source plays yet takes the new data; one in use keeps what it has.
    if (d.refs == 1 && !source_) {
        device_->Use();
        const ALenum format = d.format.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        alGetError();
        alBufferData(d.buffer, format, d.bytes.data(), static_cast<ALsizei>(d.bytes.size() & ~std::size_t{3}),
                     static_cast<ALsizei>(d.format.rate));
        d.uploaded = alGetError() == AL_NO_ERROR;
    }
    return kSoundOk;
}

// The priority is ignored. Looping is set anew on each call. A paused source goes on from where
// Stop left it, while one that ran to its end starts from the beginning.
SoundResult AlBuffer::Play(std::uint32_t, std::uint32_t flags) {
    if (!EnsureSource()) return kSoundOutOfMemory;
    alSourcei(source_, AL_LOOPING, (flags & sound_play::kLooping) ? AL_TRUE : AL_FALSE);
    alSourcePlay(source_);
    return alGetError() == AL_NO_ERROR ? kSoundOk : kSoundFail;
}

SoundResult AlBuffer::Stop() {
    if (!source_) return kSoundOk;
    device_->Use();
    // Stopping keeps the position, as a later Play resumes from it.
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    // Only a playing source is paused. One that has finished stays stopped, so the next Play
    // starts it from the top.
    if (state == AL_PLAYING) alSourcePause(source_);
    return kSoundOk;
}

SoundResult AlBuffer::SetCurrentPosition(std::uint32_t offset) {
    if (!EnsureSource()) return kSoundOutOfMemory;
    alSourcei(source_, AL_BYTE_OFFSET, static_cast<ALint>(offset));
    return alGetError() == AL_NO_ERROR ? kSoundOk : kSoundInvalidCall;
}

// Both cursors report the same byte offset, and 0 while there is no source.
SoundResult AlBuffer::GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) {
    ALint offset = 0;
    if (source_) {
        device_->Use();
        alGetSourcei(source_, AL_BYTE_OFFSET, &offset);
    }
    if (play) *play = static_cast<std::uint32_t>(offset);
    if (write) *write = static_cast<std::uint32_t>(offset);
    return kSoundOk;
}

SoundResult AlBuffer::GetStatus(std::uint32_t* status) {
    *status = 0;
    if (!source_) return kSoundOk;
    device_->Use();
    ALint state = 0;
    ALint looping = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    alGetSourcei(source_, AL_LOOPING, &looping);
    // A paused or finished source reports 0, even if it was set to loop.
    if (state == AL_PLAYING) *status = sound_status::kPlaying | (looping ? sound_status::kLooping : 0u);
    return kSoundOk;
}

SoundResult AlBuffer::SetFrequency(std::uint32_t hz) {
    if (hz < kMinRate || hz > kMaxRate) return kSoundInvalidCall;
    if (!EnsureSource()) return kSoundOutOfMemory;
    // AL has no playback rate, only a factor on the data's own: 22050 Hz for 44100 Hz data gives a
    // pitch of 0.5.
    alSourcef(source_, AL_PITCH, static_cast<float>(hz) / static_cast<float>(data_->format.rate));
    return kSoundOk;
}

SoundResult AlBuffer::SetVolume(std::int32_t volume) {
    if (volume < -10000 || volume > 0) return kSoundInvalidCall;
    if (!EnsureSource()) return kSoundOutOfMemory;
    alSourcef(source_, AL_GAIN, Gain(volume));
    return kSoundOk;
}

SoundResult AlBuffer::SetPan(std::int32_t pan) {
    if (pan < -10000 || pan > 10000) return kSoundInvalidCall;
    if (is3D_) return kSoundInvalidCall;
    if (!EnsureSource()) return kSoundOutOfMemory;
    // Maps the pan to an angle on a circle of radius 1 around the listener. 0 gives (0, 0, -1),
    // straight ahead; 10000 gives a quarter turn to (1, 0, 0), fully right; 5000 gives about
    // (0.71, 0, -0.71).
    const float angle = static_cast<float>(pan) / 10000.0f * (kPi / 2.0f);
    alSource3f(source_, AL_POSITION, std::sin(angle), 0.0f, -std::cos(angle));
    return kSoundOk;
}

// Makes the source first, so a buffer keeps it even when the hardware request is then turned down
// for lack of effects support.
SoundResult AlBuffer::AcquireResources(std::uint32_t flags) {
    if (!EnsureSource()) return kSoundOutOfMemory;
    if ((flags & sound_play::kLocHardware) && !device_->efx_.loaded) return kSoundUnsupported;
    return kSoundOk;
}

// Opens the 3D calls for a buffer created with kCtrl3D. is3D_ is set only once a source exists,
// which lets Set3DParameters and QueryReverbSend use source_ without checking it.
SoundResult AlBuffer::Query3D() {
    if (!(desc_.flags & sound_buffer::kCtrl3D)) return kSoundUnsupported;
    if (!EnsureSource()) return kSoundOutOfMemory;
    is3D_ = true;
    return kSoundOk;
}

// The mode is ignored. Under the clamped inverse model the gain is constant inside minDistance and
// stops falling beyond maxDistance.
SoundResult AlBuffer::Set3DParameters(std::uint32_t, float minDistance, float maxDistance) {
    if (!is3D_) return kSoundInvalidCall;
    alSourcef(source_, AL_REFERENCE_DISTANCE, minDistance);
    alSourcef(source_, AL_MAX_DISTANCE, maxDistance);
    return kSoundOk;
}

// Stored with z flipped, like the listener's position, and sent at the next CommitDeferred.
SoundResult AlBuffer::SetPosition(float x, float y, float z) {
    if (!is3D_) return kSoundInvalidCall;
    AlDevice::Set3(position_, x, y, -z);
    dirty3D_ = true;
    return kSoundOk;
}

SoundResult AlBuffer::SetVelocity(float x, float y, float z) {
    if (!is3D_) return kSoundInvalidCall;
    AlDevice::Set3(velocity_, x, y, -z);
    dirty3D_ = true;
    return kSoundOk;
}

// Relies on CommitDeferred having made the context current. Buffers that have not moved cost
// nothing.
void AlBuffer::Commit() {
    if (!dirty3D_ || !source_) return;
    alSourcefv(source_, AL_POSITION, position_);
    alSourcefv(source_, AL_VELOCITY, velocity_);
    dirty3D_ = false;
}

SoundResult AlBuffer::QueryReverbSend() {
    if (!is3D_) return kSoundUnsupported;
    if (!device_->EnsureReverbSlot()) return kSoundUnsupported;
    device_->Use();
    alGetError();
    // Connects the source's send 0 to the shared slot, unfiltered. send_ is set only if AL accepts
    // this.
    alSource3i(source_, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(device_->slot_), 0, AL_FILTER_NULL);
    if (alGetError() != AL_NO_ERROR) return kSoundUnsupported;
    send_ = true;
    return kSoundOk;
}

void AlBuffer::ReleaseReverbSend() {
    if (!send_ || !source_) return;
    device_->Use();
    alSource3i(source_, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    send_ = false;
}

SoundResult AlBuffer::QueryReverbSupport(bool* get, bool* set) {
    if (!send_) return kSoundInvalidCall;
    *get = *set = true;
    return kSoundOk;
}

// Translates the parameters into the device's one reverb effect, so the call changes the reverb of
// every buffer that sends to the slot, not just this one. Values are clamped to AL's ranges
// because AL rejects a value outside them and would keep the old one.
SoundResult AlBuffer::SetReverb(const ReverbParameters& p) {
    if (!send_) return kSoundInvalidCall;
    AlDevice& d = *device_;
    d.Use();
    const Efx& e = d.efx_;
    const ALuint fx = d.effect_;
    auto clampf = [](float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; };
    const float size = p.environmentSize;
    // Density grows with the cube of the size: 2 gives 8/16 = 0.5, and anything from about 2.52 up
    // is held at 1.
    e.effectf(fx, AL_EAXREVERB_DENSITY, clampf(size * size * size / 16.0f, 0.0f, 1.0f));
    e.effectf(fx, AL_EAXREVERB_DIFFUSION, clampf(p.environmentDiffusion, 0.0f, 1.0f));
    e.effectf(fx, AL_EAXREVERB_GAIN, clampf(Gain(p.room), 0.0f, 1.0f));
    e.effectf(fx, AL_EAXREVERB_GAINHF, clampf(Gain(p.roomHF), 0.0f, 1.0f));
    e.effectf(fx, AL_EAXREVERB_GAINLF, clampf(Gain(p.roomLF), 0.0f, 1.0f));
    e.effectf(fx, AL_EAXREVERB_DECAY_TIME, clampf(p.decayTime, 0.1f, 20.0f));
    e.effectf(fx, AL_EAXREVERB_DECAY_HFRATIO, clampf(p.decayHFRatio, 0.1f, 2.0f));
    e.effectf(fx, AL_EAXREVERB_DECAY_LFRATIO, clampf(p.decayLFRatio, 0.1f, 2.0f));
    // The limit of 3.16 is +10 dB, so a level of 1000 is the most that gets through.
    e.effectf(fx, AL_EAXREVERB_REFLECTIONS_GAIN, clampf(Gain(p.reflections), 0.0f, 3.16f));
    e.effectf(fx, AL_EAXREVERB_REFLECTIONS_DELAY, clampf(p.reflectionsDelay, 0.0f, 0.3f));
    // Pan vectors need the same change of z sign as positions.
    const float reflectionsPan[3] = {p.reflectionsPan[0], p.reflectionsPan[1], -p.reflectionsPan[2]};
    e.effectfv(fx, AL_EAXREVERB_REFLECTIONS_PAN, reflectionsPan);
    e.effectf(fx, AL_EAXREVERB_LATE_REVERB_GAIN, clampf(Gain(p.reverb), 0.0f, 10.0f));
    e.effectf(fx, AL_EAXREVERB_LATE_REVERB_DELAY, clampf(p.reverbDelay, 0.0f, 0.1f));
    const float reverbPan[3] = {p.reverbPan[0], p.reverbPan[1], -p.reverbPan[2]};
    e.effectfv(fx, AL_EAXREVERB_LATE_REVERB_PAN, reverbPan);
    e.effectf(fx, AL_EAXREVERB_ECHO_TIME, clampf(p.echoTime, 0.075f, 0.25f));
    e.effectf(fx, AL_EAXREVERB_ECHO_DEPTH, clampf(p.echoDepth, 0.0f, 1.0f));
    e.effectf(fx, AL_EAXREVERB_MODULATION_TIME, clampf(p.modulationTime, 0.04f, 4.0f));
    e.effectf(fx, AL_EAXREVERB_MODULATION_DEPTH, clampf(p.modulationDepth, 0.0f, 1.0f));
    e.effectf(fx, AL_EAXREVERB_AIR_ABSORPTION_GAINHF,
              clampf(Gain(static_cast<std::int32_t>(p.airAbsorptionHF)), 0.892f, 1.0f));
    e.effectf(fx, AL_EAXREVERB_HFREFERENCE, clampf(p.hfReference, 1000.0f, 20000.0f));
    e.effectf(fx, AL_EAXREVERB_LFREFERENCE, clampf(p.lfReference, 20.0f, 1000.0f));
    e.effectf(fx, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, clampf(p.roomRolloffFactor, 0.0f, 10.0f));
    e.effecti(fx, AL_EAXREVERB_DECAY_HFLIMIT, (p.flags & 0x20) ? AL_TRUE : AL_FALSE);
    // The slot takes a copy of the effect: load it again.
    e.sloti(d.slot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(fx));
    return alGetError() == AL_NO_ERROR ? kSoundOk : kSoundFail;
}

// Replaces all earlier marks, and a count of 0 removes them. At most 16 are taken, so each index
// fits as a bit in the mask from TakeNotifications.
SoundResult AlBuffer::SetNotificationPositions(const std::uint32_t* offsets, int count) {
    if (count < 0 || count > 16) return kSoundInvalidCall;
    marks_.assign(offsets, offsets + count);
    lastOffset_ = 0;
    return kSoundOk;
}

// Returns a bit for each mark the play position has passed since the last call. It is found by
// comparing offsets, so it has to be polled more often than the buffer loops; a full turn between
// two calls goes unseen.
std::uint32_t AlBuffer::TakeNotifications() {
    std::uint32_t now = 0;
    GetCurrentPosition(&now, nullptr);
    std::uint32_t passed = 0;
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        const std::uint32_t m = marks_[i];
        // Moving from 100 to 300 passes the marks 101 to 300. When the position has wrapped, as
        // from 900 to 50, the marks above 900 and those up to 50 count. A mark at the previous
        // position itself is not reported twice.
        const bool between = now >= lastOffset_ ? (m > lastOffset_ && m <= now) : (m > lastOffset_ || m <= now);
        if (between) passed |= 1u << i;
    }
    lastOffset_ = now;
    return passed;
}

// Said once on standard error: without an audio device the game carries on silent.
void SayNoAudioDevice(const char* why) {
    static std::atomic<bool> said{false};
    // exchange returns the former value in one step, so only the first caller prints, even with
    // several threads.
    if (said.exchange(true)) return;
    platform::DebugPrintf("desktop sound: %s; the game runs without sound\n", why);
}

// The factory for AL devices. Its constructor registers it with the sound layer, so the static
// object at the end of the namespace is all that is needed to make it known.
class OpenAlSystem final : public SoundSystem {
public:
    OpenAlSystem() { RegisterSoundSystem(this); }
    const char* Name() const override { return "openal"; }

    SoundResult EnumerateDevices(std::vector<SoundDeviceInfo>* devices) override {
        devices->clear();
        names_.clear();
        if (LoopbackState().on) {
            names_.push_back("OpenAL Soft Loopback");
        } else {
            // The extension's list names every output; without it the plain device specifier has
            // to do.
            const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT");
            const ALCchar* list = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
            // The list is one block of zero-terminated names closed by an empty one, so each step
            // skips a name and its terminator.
            for (const ALCchar* at = list; at && *at; at += std::strlen(at) + 1) names_.emplace_back(at);
            if (names_.empty()) SayNoAudioDevice("no audio device");
        }
        for (std::size_t i = 0; i < names_.size(); ++i) {
            SoundDeviceInfo info{names_[i], {}, true};
            // The id carries the name's position counted from 1, which leaves 0 free to mean no
            // device.
            const auto number = static_cast<std::uint32_t>(i + 1);
            std::memcpy(info.id.bytes, &number, sizeof number);
            devices->push_back(info);
        }
        return kSoundOk;
    }

    SoundResult CreateDevice(const SoundDeviceId* id, SoundDeviceKind, SoundDevice** device) override {
        *device = nullptr;
        // Stays null when no id is given, which opens the default device.
        const char* name = nullptr;
        if (id) {
            std::uint32_t number = 0;
            std::memcpy(&number, id->bytes, sizeof number);
            // The id is checked against the latest enumeration, so ids are good only until
            // EnumerateDevices runs again.
            if (number == 0 || number > names_.size()) return kSoundNoDriver;
            name = names_[number - 1].c_str();
        }
        auto* made = new AlDevice();
        if (!made->Open(LoopbackState().on ? nullptr : name)) {
            if (!LoopbackState().on) SayNoAudioDevice("the audio device does not open");
            // Release, not delete, because it also closes whatever Open had managed to open.
            made->Release();
            return kSoundNoDriver;
        }
        *device = made;
        return kSoundOk;
    }

private:
    // Kept between calls so that CreateDevice can turn an id back into the name AL expects.
    std::vector<std::string> names_;
};

OpenAlSystem g_openAl;

}  // namespace

namespace openal {

// Takes effect for devices enumerated or created afterwards; an open device keeps its kind.
void SetLoopback(bool on) { LoopbackState().on = on; }

// Mixes the next count frames into the caller's array, which must hold two samples per frame.
// False, with nothing written, for a null device or one that was not opened as loopback.
bool RenderLoopback(SoundDevice* device, std::int16_t* frames, int count) {
    auto* d = static_cast<AlDevice*>(device);
    if (!d || !d->loopback_ || !LoopbackState().render) return false;
    d->Use();
    LoopbackState().render(d->device_, frames, count);
    return true;
}

// Lets the caller of a loopback device refill its streams at chosen moments, as no thread does it
// there.
void PollStreams(SoundDevice* device) {
    if (auto* d = static_cast<AlDevice*>(device)) d->PollStreams();
}

// Reads the linear gain back from the effect that SetReverb writes: a room level of -600 shows as
// about 0.5. False until a buffer's QueryReverbSend has created the slot.
bool ReadReverbRoomGain(SoundDevice* device, float* gain) {
    auto* d = static_cast<AlDevice*>(device);
    if (!d || !d->slot_) return false;
    d->Use();
    d->efx_.getEffectf(d->effect_, AL_EAXREVERB_GAIN, gain);
    return true;
}

}  // namespace openal

}  // namespace platform
