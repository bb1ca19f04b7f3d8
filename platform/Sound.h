#pragma once
// Sound output: the devices of the machine, one opened device with its output format and 3D
// listener, 16-bit PCM sound buffers (masters and duplicates sharing their data), their
// playback, and the listener reverb.
//
// Units: volumes and pans in hundredths of a decibel (volume -10000 silent .. 0 full; pan
// -10000 left .. 10000 right), frequencies in Hz, buffer offsets and sizes in bytes, distances
// in the game's units, positions in the left-handed game frame (x right, y up, z forward).
// 3D values and the listener are deferred until CommitDeferred.
//
// Several systems (backends) may be built in; one is current. The headless system is always
// there: it answers from scripted devices, traces every call, can fail any call, and plays on
// a virtual audio clock that the tests move.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "platform/WindowId.h"

namespace platform {

// ---- Result codes ---------------------------------------------------------------------------
using SoundResult = std::int32_t;
inline constexpr SoundResult kSoundOk = 0;
inline constexpr SoundResult kSoundFail = static_cast<SoundResult>(0x80004005u);
inline constexpr SoundResult kSoundOutOfMemory = static_cast<SoundResult>(0x8007000Eu);
inline constexpr SoundResult kSoundUnsupported = static_cast<SoundResult>(0x80004001u);
inline constexpr SoundResult kSoundInvalidCall = static_cast<SoundResult>(0x88780032u);
inline constexpr SoundResult kSoundBufferLost = static_cast<SoundResult>(0x88780096u);
inline constexpr SoundResult kSoundNoDriver = static_cast<SoundResult>(0x88780078u);

// ---- Devices --------------------------------------------------------------------------------
// A device's identity; all zero names the system's default device.
struct SoundDeviceId {
    std::uint8_t bytes[16];
    bool operator==(const SoundDeviceId&) const = default;
};

struct SoundDeviceInfo {
    std::string name;  // 8-bit description
    SoundDeviceId id;
    bool hasId;  // false for the default device, which is listed without an id
};

// Capability flags of SoundCaps::flags.
namespace sound_caps {
inline constexpr std::uint32_t kPrimaryMono = 0x1;
inline constexpr std::uint32_t kPrimaryStereo = 0x2;
inline constexpr std::uint32_t kPrimary16Bit = 0x8;
inline constexpr std::uint32_t kContinuousRate = 0x10;
inline constexpr std::uint32_t kEmulated = 0x20;
inline constexpr std::uint32_t kSecondaryMono = 0x100;
inline constexpr std::uint32_t kSecondaryStereo = 0x200;
inline constexpr std::uint32_t kSecondary16Bit = 0x800;
}  // namespace sound_caps

struct SoundCaps {
    std::uint32_t flags;
    std::uint32_t minSecondaryRate;  // Hz
    std::uint32_t maxSecondaryRate;  // Hz
    std::uint32_t maxHardwareBuffers;
    std::uint32_t maxHardware3DBuffers;
};

// Speaker configurations (the low byte of GetSpeakerConfig).
namespace speaker_config {
inline constexpr std::uint32_t kHeadphone = 1;
inline constexpr std::uint32_t kMono = 2;
inline constexpr std::uint32_t kQuad = 3;
inline constexpr std::uint32_t kStereo = 4;
inline constexpr std::uint32_t kSurround = 5;
inline constexpr std::uint32_t kFivePointOne = 6;
inline constexpr std::uint32_t kSevenPointOne = 7;
}  // namespace speaker_config

// Which implementation CreateDevice makes: the reverb-capable one is tried first by the game.
enum class SoundDeviceKind : std::uint8_t { ReverbCapable = 0, Standard = 1 };

// Cooperative levels.
inline constexpr std::uint32_t kSoundExclusive = 3;

// ---- Buffers --------------------------------------------------------------------------------
struct SoundFormat {
    std::uint32_t rate;           // frames per second
    std::uint16_t channels;       // 1 or 2
    std::uint16_t bitsPerSample;  // 16
};

namespace sound_buffer {
inline constexpr std::uint32_t kLocHardware = 0x4;
inline constexpr std::uint32_t kCtrl3D = 0x10;
inline constexpr std::uint32_t kCtrlFrequency = 0x20;
inline constexpr std::uint32_t kCtrlPan = 0x40;
inline constexpr std::uint32_t kCtrlVolume = 0x80;
inline constexpr std::uint32_t kCtrlNotify = 0x100;
inline constexpr std::uint32_t kMuteAtMaxDistance = 0x20000;
inline constexpr std::uint32_t kLocDefer = 0x40000;
}  // namespace sound_buffer

enum class Sound3DAlgorithm : std::uint8_t { Default = 0, HrtfFull = 1, HrtfLight = 2 };

struct SoundBufferDesc {
    std::uint32_t flags;  // sound_buffer bits
    std::uint32_t bytes;
    SoundFormat format;
    Sound3DAlgorithm algorithm;  // 3D buffers only
};

// Play flags and resource locations.
namespace sound_play {
inline constexpr std::uint32_t kLooping = 0x1;
inline constexpr std::uint32_t kLocHardware = 0x2;
inline constexpr std::uint32_t kLocSoftware = 0x4;
inline constexpr std::uint32_t kTerminateByTime = 0x8;
}  // namespace sound_play

// Status bits.
namespace sound_status {
inline constexpr std::uint32_t kPlaying = 0x1;
inline constexpr std::uint32_t kBufferLost = 0x2;
inline constexpr std::uint32_t kLooping = 0x4;
}  // namespace sound_status

// 3D processing modes.
inline constexpr std::uint32_t kSound3DNormal = 0;

// The listener reverb as one parameter record: the 28 EAX 3 listener fields in their
// published order. Levels in hundredths of a decibel, times in seconds, size in metres.
struct ReverbParameters {
    std::uint32_t environment;
    float environmentSize;
    float environmentDiffusion;
    std::int32_t room;
    std::int32_t roomHF;
    std::int32_t roomLF;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    std::int32_t reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    std::int32_t reverb;
    float reverbDelay;
    float reverbPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    float airAbsorptionHF;
    float hfReference;
    float lfReference;
    float roomRolloffFactor;
    std::uint32_t flags;
};
static_assert(sizeof(ReverbParameters) == 112);
static_assert(offsetof(ReverbParameters, reverb) == 56 && offsetof(ReverbParameters, echoTime) == 76 &&
              offsetof(ReverbParameters, flags) == 108);

// A sound buffer: a master made by CreateBuffer or a duplicate sharing a master's data.
class SoundBuffer {
public:
    virtual void Release() = 0;
    // Copies size bytes in at offset (bounded by the buffer).
    virtual SoundResult Write(std::uint32_t offset, const void* data, std::uint32_t size) = 0;
    // Gives a lost buffer its memory back (its contents must be written again).
    virtual SoundResult Restore() = 0;
    // Plays from the current position; flags are sound_play bits.
    virtual SoundResult Play(std::uint32_t priority, std::uint32_t flags) = 0;
    virtual SoundResult Stop() = 0;
    virtual SoundResult SetCurrentPosition(std::uint32_t offset) = 0;
    virtual SoundResult GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) = 0;
    virtual SoundResult GetStatus(std::uint32_t* status) = 0;
    virtual SoundResult SetFrequency(std::uint32_t hz) = 0;
    virtual SoundResult SetVolume(std::int32_t volume) = 0;
    virtual SoundResult SetPan(std::int32_t pan) = 0;
    // Places the buffer in hardware or software (sound_play location bits).
    virtual SoundResult AcquireResources(std::uint32_t flags) = 0;
    // The 3D side of a 3D buffer; fails on others. Its values below are deferred.
    virtual SoundResult Query3D() = 0;
    virtual SoundResult Set3DParameters(std::uint32_t mode, float minDistance, float maxDistance) = 0;
    virtual SoundResult SetPosition(float x, float y, float z) = 0;
    virtual SoundResult SetVelocity(float x, float y, float z) = 0;
    // The reverb send of a 3D buffer (where reverb properties are set); fails without one.
    virtual SoundResult QueryReverbSend() = 0;
    virtual void ReleaseReverbSend() = 0;
    // Through an open reverb send: whether the listener reverb can be read and written.
    virtual SoundResult QueryReverbSupport(bool* get, bool* set) = 0;
    virtual SoundResult SetReverb(const ReverbParameters& parameters) = 0;
    // Byte offsets whose passing is reported by TakeNotifications (at most 16).
    virtual SoundResult SetNotificationPositions(const std::uint32_t* offsets, int count) = 0;
    // Bit i set: position i was passed since the last call.
    virtual std::uint32_t TakeNotifications() = 0;

protected:
    ~SoundBuffer() = default;
};

// A looping 16-bit stereo buffer that a worker thread refills while it plays: the device sets
// an event when the play cursor passes each notification offset, the worker locks the region
// just played, writes it and unlocks it. Play, Stop, SetCurrentPosition and SetVolume (main
// thread) are safe beside Lock and Unlock (worker). Offsets and sizes in bytes.
class SoundStream {
public:
    // Stops it and frees it; the events are no longer touched.
    virtual void Release() = 0;
    // Plays looping from the cursor.
    virtual SoundResult Play() = 0;
    // Stops; the cursor stays where it is.
    virtual SoundResult Stop() = 0;
    virtual SoundResult SetCurrentPosition(std::uint32_t offset) = 0;
    // Hundredths of a decibel, -10000 .. 0.
    virtual SoundResult SetVolume(std::int32_t volume) = 0;
    // Event i is set once the cursor has played the byte at offsets[i] (at most 4, ascending,
    // while stopped). The offsets split the buffer into regions ending at them; the last one
    // must be the buffer's last byte and regions whole frames (OpenAL queues one per region).
    virtual SoundResult SetNotifications(const std::uint32_t* offsets, Event* const* events, int count) = 0;
    // The memory of bytes at offset (inside the buffer, not wrapping) for writing; may fail,
    // in which case nothing is handed out.
    virtual SoundResult Lock(std::uint32_t offset, std::uint32_t bytes, void** memory) = 0;
    // Hands the memory of the last Lock back; its bytes are played from now on.
    virtual SoundResult Unlock(void* memory) = 0;

protected:
    ~SoundStream() = default;
};

// An opened device. Release drops it and every buffer still made on it.
class SoundDevice {
public:
    virtual void Release() = 0;
    virtual SoundResult GetCaps(SoundCaps* caps) = 0;
    virtual SoundResult SetCooperativeLevel(WindowId window, std::uint32_t level) = 0;
    // Makes the primary output with this format and starts it.
    virtual SoundResult SetOutputFormat(const SoundFormat& format) = 0;
    // Makes the 3D listener; its distance, Doppler and rolloff factors apply at once.
    virtual SoundResult OpenListener(float distanceFactor, float dopplerFactor, float rolloffFactor) = 0;
    virtual SoundResult GetSpeakerConfig(std::uint32_t* config) = 0;
    virtual SoundResult CreateBuffer(const SoundBufferDesc& desc, SoundBuffer** buffer) = 0;
    // A stream buffer of bytes (a multiple of 4) at rate frames per second, stopped, cursor 0,
    // zeroed, full volume.
    virtual SoundResult CreateStream(std::uint32_t rate, std::uint32_t bytes, SoundStream** stream) = 0;
    // A new buffer playing the master's data; may answer kSoundBufferLost.
    virtual SoundResult DuplicateBuffer(SoundBuffer* master, SoundBuffer** buffer) = 0;
    // Deferred listener values: position and velocity, the front and top vectors.
    virtual SoundResult SetListenerPosition(float x, float y, float z) = 0;
    virtual SoundResult SetListenerVelocity(float x, float y, float z) = 0;
    virtual SoundResult SetListenerOrientation(float frontX, float frontY, float frontZ, float topX, float topY,
                                               float topZ) = 0;
    // Applies every deferred 3D and listener value in one step.
    virtual SoundResult CommitDeferred() = 0;

protected:
    ~SoundDevice() = default;
};

class SoundSystem {
public:
    virtual const char* Name() const = 0;
    virtual SoundResult EnumerateDevices(std::vector<SoundDeviceInfo>* devices) = 0;
    // id null: the default device.
    virtual SoundResult CreateDevice(const SoundDeviceId* id, SoundDeviceKind kind, SoundDevice** device) = 0;

protected:
    ~SoundSystem() = default;
};

// The system the game uses: the headless one until another is chosen.
SoundSystem& CurrentSoundSystem();
// null goes back to the headless system.
void UseSoundSystem(SoundSystem* system);
// A system built in under this name ("headless", "openal"), or null.
SoundSystem* FindSoundSystem(const char* name);
// Backends make themselves known from static initialisers.
void RegisterSoundSystem(SoundSystem* system);

// ---- Headless backend -----------------------------------------------------------------------
namespace headless {

enum class SoundCall : std::uint8_t {
    EnumerateDevices,
    CreateDevice,
    ReleaseDevice,
    GetCaps,
    SetCooperativeLevel,
    SetOutputFormat,
    OpenListener,
    GetSpeakerConfig,
    CreateBuffer,
    DuplicateBuffer,
    ReleaseBuffer,
    Write,
    Restore,
    Play,
    Stop,
    SetCurrentPosition,
    GetCurrentPosition,
    GetStatus,
    SetFrequency,
    SetVolume,
    SetPan,
    AcquireResources,
    Query3D,
    Set3DParameters,
    SetPosition,
    SetVelocity,
    QueryReverbSend,
    ReleaseReverbSend,
    QueryReverbSupport,
    SetReverb,
    SetNotificationPositions,
    SetListenerPosition,
    SetListenerVelocity,
    SetListenerOrientation,
    CommitDeferred,
    CreateStream,
    StreamRelease,
    StreamPlay,
    StreamStop,
    StreamSetPosition,
    StreamSetVolume,
    StreamSetNotifications,
    Count
};
const char* SoundCallName(SoundCall call);

// One traced call: the object it was made on (device or buffer number, 0 for the system), its
// arguments in call order (floats as their bits) and its answer.
struct SoundCallRecord {
    SoundCall call;
    int object;
    std::uint32_t args[6];
    SoundResult result;
};

struct ScriptedSoundDevice {
    std::string name;
    SoundDeviceId id;
    bool hasId;
    SoundCaps caps;
    std::uint32_t speakerConfig;
    int hardwareVoices;  // 3D buffers that can live in hardware at once
    bool reverb;         // 3D buffers offer a reverb send
};

// "Headless Sound" with 16-bit caps, 100-200000 Hz continuous, 150 hardware voices and reverb.
ScriptedSoundDevice StandardSoundDevice(const char* name = "Headless Sound");

// Drops every object, the trace, injected failures and the clock, then lists these devices.
void ResetSound(const std::vector<ScriptedSoundDevice>& devices);

const std::vector<SoundCallRecord>& SoundTrace();
void ClearSoundTrace();
int CountSoundCalls(SoundCall call);

// The next `times` calls of this kind after skipping `skip` answer `result` (times -1: every
// one). A creating call answering an injected result hands out nothing.
void FailSoundCall(SoundCall call, SoundResult result, int skip = 0, int times = 1);

// Moves the virtual audio clock: playing buffers advance by their frequency; a buffer that is
// not looping stops at its end.
void AdvanceSoundClock(std::uint32_t milliseconds);
// Every live buffer reports itself lost until restored.
void LoseSoundBuffers();

struct SoundBufferState {
    bool live;
    int device;
    int master;  // buffer number of the master; its own number for a master
    SoundBufferDesc desc;
    std::uint32_t frequency;
    std::int32_t volume;
    std::int32_t pan;
    bool playing;
    bool looping;
    bool lost;
    std::uint32_t position;  // bytes
    std::uint32_t location;  // sound_play location bits last acquired
    bool is3D;
    bool reverbSend;
    float position3D[3];  // committed values
    float velocity3D[3];
    std::uint32_t plays;  // Play calls
};
// Streams, numbered from 1 in creation order (their calls traced with that object number).
// Lock and Unlock come from the worker and are counted on the stream, not traced.
struct SoundStreamState {
    bool live;
    std::uint32_t rate;
    std::uint32_t bytes;
    bool playing;
    std::uint32_t position;  // bytes
    std::int32_t volume;
    std::uint32_t plays;
    std::uint32_t locks;        // successful
    std::uint32_t failedLocks;  // refused
};
int SoundStreamCount();
SoundStreamState GetSoundStreamState(int stream);
// The stream's contents.
std::vector<std::uint8_t> SoundStreamBytes(int stream);
// Moves the cursor of every playing stream on by bytes (wrapping), setting the events of the
// notification offsets it plays. AdvanceSoundClock moves streams by their rate as well.
void AdvanceSoundStreams(std::uint32_t bytes);
// The next count Lock calls of any stream fail (called from the test's thread).
void FailStreamLock(int count = 1);

// Buffer numbers start at 1 in creation order.
int SoundBufferCount();
// The number of a headless buffer (0 for null).
int SoundBufferNumber(const SoundBuffer* buffer);
SoundBufferState GetSoundBufferState(int buffer);
int LiveSoundBuffers();
int LiveSoundDevices();

struct SoundListenerState {
    float position[3];
    float velocity[3];
    float front[3];
    float top[3];
    int commits;
};
SoundListenerState GetSoundListener();
// The last reverb record set, and whether one was.
bool HasReverb();
const ReverbParameters& LastReverb();

}  // namespace headless

}  // namespace platform
