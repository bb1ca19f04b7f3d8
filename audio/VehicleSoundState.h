#pragma once
// VehicleSoundState: the sounds of one vehicle in a slot of the TrackedSoundSet. Bind reads the
// vehicle's sound description (through its body's VehicleModelData) and first snapshot and
// starts the loops silent; Update turns each new snapshot into the pitches and volumes of the
// engine layers, idle, surface, damage, rain, strain and speed loops and plays the one-shots
// (engine start, shift, bumps, travel, swing, wheel events, events, trigger); ApplyEmitters
// hands the loops' values to their voices. The engine sound is up to four layers of set A
// (on load, weighted by sqrt(load)) and four of set B (off load, sqrt(1 - load)), each shaped
// by an envelope over the engine speed.
#include <cstdint>

#include "audio/BumpSoundSet.h"
#include "audio/SoundChannel.h"
#include "audio/SoundEmitter.h"
#include "audio/SurfaceSoundSet.h"
#include "audio/VehicleSoundLayout.h"
#include "audio/VehicleSoundSnapshot.h"
#include "core/Vec4.h"

class VehicleEntityBase;

class VehicleSoundState {
public:
    static constexpr int kLayers = 4;
    static constexpr std::int32_t kShiftQuiet = 50;       // updates without a new shift sound
    static constexpr float kShiftThreshold = 0.1f;
    static constexpr float kAudibleDamage = 0.0001f;
    static constexpr float kDamagePitchFall = 0.01f;      // per update once the engine is dead
    static constexpr float kMilesPerHour = 2.237f;        // per unit of speed
    static constexpr float kRainSilentSpeed = 30.0f;      // miles per hour
    static constexpr float kStrainFloor = 0.5f;
    static constexpr float kTriggerFloor = 0.01f;
    static constexpr std::int32_t kRumbleSurface = 3;

    // One-shot channels.
    enum Channel { kShift, kDoor, kGetInOut, kEngineStart, kTravel, kSwing, kWheelEvent, kEvent, kTrigger, kChannels };

    VehicleSoundState() = default;
    ~VehicleSoundState() { Stop(); }
    VehicleSoundState(const VehicleSoundState&) = delete;
    VehicleSoundState& operator=(const VehicleSoundState&) = delete;

    // False (nothing started) without a description or with an inactive snapshot.
    bool Bind(VehicleEntityBase* vehicle);
    void Update(VehicleEntityBase* vehicle);
    // Phase 0: every loop applies its values; while switched off, at volume 0.
    void ApplyEmitters();
    // The sound switch (a semi-trailer's, on while it is coupled): off keeps every loop silent,
    // one-shots still play. On after Bind and Stop.
    void SetSwitchedOn(bool on) { switchedOn_ = on; }
    bool IsSwitchedOn() const { return switchedOn_; }
    // Releases every loop and one-shot and forgets the description.
    void Stop();

    // Get-in (A) and get-out (B) one-shots; the door one-shot with the sample for which (1 or 0).
    void PlayGetIn();
    void PlayGetOut();
    void PlayDoor(std::int32_t which);

    bool IsBound() const { return bound_; }
    // The level of an envelope at engine speed x.
    static float EnvelopeLevel(const vsb::Envelope& e, float x);

    const SoundEmitter& LayerA(int i) const { return layersA_[i]; }
    const SoundEmitter& LayerB(int i) const { return layersB_[i]; }
    const SoundEmitter& IdleEmitter() const { return idle_; }
    const SoundEmitter& DamageEmitter() const { return damage_; }
    const SoundEmitter& RainEmitter() const { return rain_; }
    const SoundEmitter& StrainEmitter() const { return strain_; }
    const SoundEmitter& SpeedEmitter() const { return speed_; }
    const SurfaceSoundSet& SurfacesA() const { return surfacesA_; }
    const SurfaceSoundSet& SurfacesB() const { return surfacesB_; }
    const BumpSoundSet& Bumps() const { return bumps_; }
    const SoundChannel& OneShot(Channel c) const { return channels_[c]; }
    std::int32_t LayerCountA() const { return layerCountA_; }
    std::int32_t LayerCountB() const { return layerCountB_; }
    std::int32_t ShiftCountdown() const { return shiftCountdown_; }
    float FadingDamagePitch() const { return fadingDamagePitch_; }

private:
    // The description's field groups, copied at Bind.
    struct Description {
        vsb::LayerSet layersA, layersB;
        vsb::Idle idle;
        vsb::DamageLoop damageLoop;
        vsb::Sound shift, engineStart, getIn, getOut, trigger, strainLoop, wheelEvent, rainLoop, speedLoop, travel,
            event2, event1;
        vsb::SoundPair swing, door;
        vsb::BumpSet bumps;
        std::uint32_t vehicleKinds;
    };

    static bool ReadDescription(VehicleEntityBase* vehicle, Description* out);
    // Starts a loop silent (volume 0) when bank and sample are valid.
    bool StartLoop(SoundEmitter& emitter, std::uint8_t bank, std::uint8_t sample, float pitch, float volume);
    static void Release(SoundEmitter& emitter);
    // Plays a one-shot at pitch 1.0 on the vehicle: only when the channel is idle, unless restart.
    void PlayOneShot(Channel c, std::uint8_t bank, std::uint8_t sample, float volume, bool restart);
    void PlayOneShot(Channel c, const vsb::Sound& sound, bool restart) {
        PlayOneShot(c, sound.bank, sound.sample, vsb::Percent(sound.volume), restart);
    }
    void ReleaseEngine();
    void UpdateEngine(const VehicleSoundSnapshot& s, VehicleEntityBase* vehicle, bool rain);
    void UpdateDamage(float level, float pitch);
    void UpdateEvents(const VehicleSoundSnapshot& s, VehicleEntityBase* vehicle);

    bool bound_ = false;
    bool switchedOn_ = true;
    Description description_{};
    SoundEmitter layersA_[kLayers];
    SoundEmitter layersB_[kLayers];
    SoundEmitter idle_;
    SoundEmitter damage_;
    SoundEmitter rain_;
    SoundEmitter strain_;
    SoundEmitter speed_;
    SurfaceSoundSet surfacesA_;
    SurfaceSoundSet surfacesB_;
    BumpSoundSet bumps_;
    SoundChannel channels_[kChannels];
    VehicleSoundSnapshot previous_{};
    std::int32_t shiftCountdown_ = 0;
    std::int32_t layerCountA_ = 0;
    std::int32_t layerCountB_ = 0;
    Vec4 position_{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 velocity_{0.0f, 0.0f, 0.0f, 0.0f};
    float fadingDamagePitch_ = 0.0f;
};
