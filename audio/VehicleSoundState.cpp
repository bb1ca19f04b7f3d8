/*
 * Turns successive status snapshots of one vehicle into loop pitches, loop volumes and one-shots.
 * Bind copies the description and starts the loops; Update then compares each new snapshot with
 * previous_ and writes only target values into the emitters. Those values reach the voices in
 * ApplyEmitters, so the two can run at different rates. A null voice marks a loop that is not
 * running, and Stop brings everything back to the unbound state from which Bind starts.
 */
#include "audio/VehicleSoundState.h"

#include <cmath>

#include "audio/SoundVoice.h"
#include "audio/SurfaceTables.h"
#include "audio/VehicleSoundSession.h"
#include "core/Factory.h"
#include "dynamics/DynamicsModel.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/VehicleModelData.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/LevelSetupQueries.h"

namespace {

constexpr std::int32_t kRainWeather = 2;

// Without a live level setup the weather counts as dry.
bool IsRaining() {
    LevelSetupQueries* setup = LevelSetupQueries::Live();
    return setup && setup->GetWeather() == kRainWeather;
}

// The record starts zeroed, so a field the vehicle leaves unwritten reads as 0.
VehicleSoundSnapshot TakeSnapshot(VehicleEntityBase* vehicle) {
    VehicleSoundSnapshot s{};
    vehicle->GetStatus(&s);
    return s;
}

// A usable pitch reference: a stored 0 or non-finite value silences its layer.
bool IsUsableReference(float reference) { return reference != 0.0f && std::isfinite(reference); }

// Loads outside 0-1 (or not a number) would take the square root of a negative.
float ClampLoad(float load) {
    // The negated test also catches NaN, which load <= 0.0f would let through.
    if (!(load > 0.0f)) return 0.0f;
    return load < 1.0f ? load : 1.0f;
}

// Engine layer i: pitch follows the engine speed, volume the envelope times the load weight.
void SetLayer(SoundEmitter& emitter, const vsb::Envelope& envelope, float x, float weight) {
    if (!IsUsableReference(envelope.reference)) {
        emitter.pitch = 0.0f;
        emitter.volume = 0.0f;
        return;
    }
    emitter.pitch = x / envelope.reference;
    emitter.volume = VehicleSoundState::EnvelopeLevel(envelope, x) * weight;
}

}  // namespace

float VehicleSoundState::EnvelopeLevel(const vsb::Envelope& e, float x) {
    // With a=10, b=20, c=40, d=50, x=15 and x=45 both give 0.5. The order of the tests keeps the
    // divisors above zero: with a equal to b, no x gets past the first test and still lies below
    // b, and the same holds for c and d.
    if (x < e.a) return 0.0f;
    if (x < e.b) return (x - e.a) / (e.b - e.a);
    if (x <= e.c) return 1.0f;
    if (x < e.d) return (e.d - x) / (e.d - e.c);
    return 0.0f;
}

bool VehicleSoundState::ReadDescription(VehicleEntityBase* vehicle, Description* out) {
    VehicleBody* body = nullptr;
    vehicle->GetBody(&body);
    const VehicleModelData* data = body ? body->ModelData() : nullptr;
    // Fails before out is touched, so the caller's description stays as it was.
    if (!data || !data->Entry()) return false;
    out->layersA = vsb::Read<vsb::LayerSet>(data->Place4());
    out->layersB = vsb::Read<vsb::LayerSet>(data->Place92());
    out->damageLoop = vsb::Read<vsb::DamageLoop>(data->Place180());
    out->idle = vsb::Read<vsb::Idle>(data->Place184());
    out->shift = vsb::Read<vsb::Sound>(data->Place212());
    out->engineStart = vsb::Read<vsb::Sound>(data->Place215());
    out->getIn = vsb::Read<vsb::Sound>(data->Place218());
    out->getOut = vsb::Read<vsb::Sound>(data->Place221());
    out->trigger = vsb::Read<vsb::Sound>(data->Place227());
    out->strainLoop = vsb::Read<vsb::Sound>(data->Place230());
    out->wheelEvent = vsb::Read<vsb::Sound>(data->Place236());
    out->rainLoop = vsb::Read<vsb::Sound>(data->Place239());
    out->speedLoop = vsb::Read<vsb::Sound>(data->Place242());
    out->travel = vsb::Read<vsb::Sound>(data->Place245());
    out->event2 = vsb::Read<vsb::Sound>(data->Place248());
    out->event1 = vsb::Read<vsb::Sound>(data->Place251());
    out->swing = vsb::Read<vsb::SoundPair>(data->Place254());
    out->door = vsb::Read<vsb::SoundPair>(data->Place258());
    out->bumps = vsb::Read<vsb::BumpSet>(data->Place264());
    out->vehicleKinds = data->Value284();
    return true;
}

bool VehicleSoundState::Bind(VehicleEntityBase* vehicle) {
    // Stopping first releases the voices of an earlier vehicle and leaves the state unbound if a
    // check below fails.
    Stop();
    Description d{};
    if (!vehicle || !ReadDescription(vehicle, &d)) return false;
    const VehicleSoundSnapshot s = TakeSnapshot(vehicle);
    if (s.inactive) return false;

    bound_ = true;
    description_ = d;
    // StartLoop passes the addresses of these two members, so they must hold the vehicle's values
    // before the first loop starts.
    position_ = s.position;
    velocity_ = s.velocity;
    shiftCountdown_ = 0;
    layerCountA_ = layerCountB_ = 0;
    fadingDamagePitch_ = 0.0f;
    // Seeding previous_ keeps the first Update from seeing false edges: a vehicle bound with its
    // engine running plays no engine start.
    previous_ = s;

    // A vehicle bound with a dead engine gets no layers, idle, surface or bump sounds, and its
    // damage loop stays off because the fading pitch is already 0.
    if (!s.engineDead) {
        // A sample with bit 7 set ends its set's layers.
        bool moreA = vsb::IsValid(d.layersA.bank);
        bool moreB = vsb::IsValid(d.layersB.bank);
        for (int i = 0; i < kLayers; ++i) {
            moreA = moreA && vsb::IsValid(d.layersA.samples[i]);
            if (moreA) {
                StartLoop(layersA_[i], d.layersA.bank, d.layersA.samples[i], 0.0f, 0.0f);
                // Counted even if StartLoop fails, so that UpdateEngine still reaches the layers
                // after it.
                ++layerCountA_;
            }
            moreB = moreB && vsb::IsValid(d.layersB.samples[i]);
            if (moreB) {
                StartLoop(layersB_[i], d.layersB.bank, d.layersB.samples[i], 0.0f, 0.0f);
                ++layerCountB_;
            }
        }
        StartLoop(idle_, d.idle.bank, d.idle.sample, 0.0f, 0.0f);
        const auto* tables = ServiceTable::Get<SurfaceTables>(ServiceId::LevelSoundManager147);
        surfacesA_.Init(tables, SurfaceSoundSet::kRolling, d.vehicleKinds, s);
        surfacesB_.Init(tables, SurfaceSoundSet::kSkid, 0, s);
        bumps_.Init(d.bumps, s);
    }
    // The weather decides here whether the loop exists; UpdateEvents only adjusts a rain loop that
    // is already running.
    if (IsRaining()) StartLoop(rain_, d.rainLoop.bank, d.rainLoop.sample, s.damagePitch, 0.0f);
    StartLoop(strain_, d.strainLoop.bank, d.strainLoop.sample, s.damagePitch, 0.0f);
    StartLoop(speed_, d.speedLoop.bank, d.speedLoop.sample, 1.0f, vsb::Percent(d.speedLoop.volume) * s.speedFactor);
    return true;
}

bool VehicleSoundState::StartLoop(SoundEmitter& emitter, std::uint8_t bank, std::uint8_t sample, float pitch,
                                  float volume) {
    if (!vsb::IsValid(bank) || !vsb::IsValid(sample)) return false;
    if (!emitter.SelectSample(bank, sample)) return false;
    // The emitter gets addresses, not copies. The class cannot be copied, so the members stay
    // where they are.
    emitter.Start(pitch, volume, &position_, &velocity_);
    return true;
}

// Resetting the emitter clears its voice, so releasing it again, or releasing one that never
// started, does nothing.
void VehicleSoundState::Release(SoundEmitter& emitter) {
    if (emitter.voice) emitter.voice->Release();
    emitter = SoundEmitter{};
}

void VehicleSoundState::PlayOneShot(Channel c, std::uint8_t bank, std::uint8_t sample, float volume, bool restart) {
    // Tested before the channel is touched, so a missing sample never cuts off a sound that is
    // playing.
    if (!vsb::IsValid(bank) || !vsb::IsValid(sample)) return;
    SoundChannel& channel = channels_[c];
    if (channel.voice) {
        if (!restart) return;
        channel.Stop();
    }
    channel.StartMoving(bank, sample, 1.0f, volume, position_, velocity_);
}

void VehicleSoundState::Update(VehicleEntityBase* vehicle) {
    if (!bound_ || !vehicle) return;
    const VehicleSoundSnapshot s = TakeSnapshot(vehicle);
    if (s.inactive) {
        // This also clears bound_, so later updates return at once until the next Bind.
        Stop();
        return;
    }
    position_ = s.position;
    velocity_ = s.velocity;
    float level = s.damageFull ? 1.0f : s.damageLevel;
    float pitch = s.damagePitch;
    if (s.engineDead) {
        // One-way fade: the engine stops at once, the damage loop's pitch falls away.
        if (!previous_.engineDead) {
            ReleaseEngine();
            fadingDamagePitch_ = s.damagePitch;
        }
        // A pitch of 0.5 at engine death takes about 50 updates to fall away. After that, level 0
        // keeps UpdateDamage from starting the loop again.
        if (fadingDamagePitch_ > kAudibleDamage) {
            fadingDamagePitch_ -= kDamagePitchFall;
            pitch = fadingDamagePitch_;
        } else {
            level = 0.0f;
            Release(damage_);
        }
    } else {
        UpdateEngine(s, vehicle, IsRaining());
    }
    UpdateDamage(level, pitch);
    UpdateEvents(s, vehicle);
    // Must come last: the engine, bump and event steps all find their edges by comparing with the
    // old snapshot.
    previous_ = s;
}

// Leaves the damage, rain, strain and speed loops and the one-shot channels alone, since they
// outlive the engine.
void VehicleSoundState::ReleaseEngine() {
    for (int i = 0; i < kLayers; ++i) {
        Release(layersA_[i]);
        Release(layersB_[i]);
    }
    Release(idle_);
    surfacesA_.Stop();
    surfacesB_.Stop();
    bumps_.Stop();
    layerCountA_ = layerCountB_ = 0;
}

void VehicleSoundState::UpdateEngine(const VehicleSoundSnapshot& s, VehicleEntityBase* vehicle, bool rain) {
    const Description& d = description_;
    float x = 0.0f;
    float y = 0.0f;
    if (s.engineRunning) {
        if (!previous_.engineRunning) PlayOneShot(kEngineStart, d.engineStart, false);
        x = s.engineSpeed;
        y = ClampLoad(s.load);
    }
    // The squares of the two weights add up to 1, which keeps the combined power even as load
    // shifts between the sets: load 0.25 gives 0.5 on load and about 0.87 off load. A stopped
    // engine has load 0 and speed 0, so only set B is weighted in.
    const float onLoad = std::sqrt(y) * vsb::Percent(d.layersA.volume);
    const float offLoad = std::sqrt(1.0f - y) * vsb::Percent(d.layersB.volume);
    for (int i = 0; i < layerCountA_; ++i) SetLayer(layersA_[i], d.layersA.envelopes[i], x, onLoad);
    for (int i = 0; i < layerCountB_; ++i) SetLayer(layersB_[i], d.layersB.envelopes[i], x, offLoad);

    if (idle_.voice) {
        const vsb::Envelope& e = d.idle.envelope;
        if (!s.idleOn) {
            idle_.volume = 0.0f;
        } else if (!IsUsableReference(e.reference)) {
            idle_.volume = 0.0f;
            idle_.pitch = 0.0f;
        } else {
            idle_.volume = EnvelopeLevel(e, x) * vsb::Percent(d.idle.volume);
            // For example, speed 600 with reference 800 and factor 1.2 gives pitch 0.9.
            idle_.pitch = d.idle.fixedPitch ? 1.0f : x / e.reference * d.idle.pitchFactor;
        }
    }

    surfacesA_.Update(s, rain);
    surfacesB_.Update(s, rain);
    bumps_.Update(s, previous_);

    // A shift sounds when the value drops from 0.1 or more to below it. A drop during the 50 quiet
    // updates is lost rather than delayed, because previous_ moves on.
    if (shiftCountdown_ > 0) {
        --shiftCountdown_;
    } else if (s.shift < kShiftThreshold && previous_.shift >= kShiftThreshold) {
        PlayOneShot(kShift, d.shift, false);
        shiftCountdown_ = kShiftQuiet;
    }

    bool rumbleSurface = false;
    // Only the first four of the six wheel entries count for rumble.
    for (int w = 0; w < 4; ++w) rumbleSurface = rumbleSurface || s.wheelSurfaces[w] == kRumbleSurface;
    VehicleSoundSession* session = VehicleSoundSession::Installed();
    if (rumbleSurface && session && session->PlayerVehicle() == vehicle) session->StartRumble(0);
}

void VehicleSoundState::UpdateDamage(float level, float pitch) {
    const vsb::DamageLoop& loop = description_.damageLoop;
    // Written as a negation so that a NaN level also releases the loop.
    if (!(level > kAudibleDamage)) {
        Release(damage_);
        return;
    }
    if (!damage_.voice) {
        StartLoop(damage_, loop.bank, loop.sample, pitch, vsb::Percent(loop.volume) * level);
    } else if (loop.mode == 1) {
        damage_.volume = level;
        damage_.pitch = pitch;
    }
}

void VehicleSoundState::UpdateEvents(const VehicleSoundSnapshot& s, VehicleEntityBase* vehicle) {
    const Description& d = description_;
    const VehicleSoundSnapshot& p = previous_;
    // Sounds on leaving either end, not while moving between them. The comparisons are exact, so
    // the vehicle must report precisely 0 or 1 at rest.
    if ((p.travel == 1.0f && s.travel < 1.0f) || (p.travel == 0.0f && s.travel > 0.0f)) {
        PlayOneShot(kTravel, d.travel, true);
    }
    if (p.swing == 0.0f && s.swing > 0.0f) {
        // Restarting lets a reversed swing cut off the sound of the opposite movement.
        PlayOneShot(kSwing, d.swing.bank, d.swing.first, vsb::Percent(d.swing.volume), true);
    } else if (p.swing == 1.0f && s.swing < 1.0f) {
        PlayOneShot(kSwing, d.swing.bank, d.swing.second, vsb::Percent(d.swing.volume), true);
    }
    for (int w = 0; w < VehicleSoundSnapshot::kWheels; ++w) {
        // All wheels share one channel without restart, so a change during a playing sound adds
        // nothing.
        if (s.wheelFlags[w].a != p.wheelFlags[w].a) PlayOneShot(kWheelEvent, d.wheelEvent, false);
    }
    // If both events rise in the same update, only event1 is played.
    if (s.event1 && !p.event1) {
        PlayOneShot(kEvent, d.event1, true);
    } else if (s.event2 && !p.event2) {
        PlayOneShot(kEvent, d.event2, true);
    }

    if (rain_.voice) {
        DynamicsModel* dynamics = nullptr;
        vehicle->GetDynamics(&dynamics);
        const float mph = dynamics ? std::fabs(dynamics->GetScalarState()) * kMilesPerHour : 0.0f;
        // Fades linearly with speed in either direction: 15 mph gives half the stored volume, 30
        // mph or more gives silence.
        rain_.volume = mph < kRainSilentSpeed ? vsb::Percent(d.rainLoop.volume) * (1.0f - mph / kRainSilentSpeed) : 0.0f;
    }
    if (strain_.voice && s.strain > kStrainFloor) {
        // Strain 0.75 gives half the stored volume and 1.0 gives all of it.
        strain_.volume = 2.0f * vsb::Percent(d.strainLoop.volume) * (s.strain - kStrainFloor);
    }
    if (speed_.voice) speed_.volume = vsb::Percent(d.speedLoop.volume) * s.speedFactor;
    // Tests the level, not an edge: while the value stays above the floor, the sound starts again
    // whenever the channel has no voice.
    if (s.trigger > kTriggerFloor && !channels_[kTrigger].voice) {
        PlayOneShot(kTrigger, d.trigger.bank, d.trigger.sample, vsb::Percent(d.trigger.volume) * s.trigger, false);
    }
}

void VehicleSoundState::ApplyEmitters() {
    for (int i = 0; i < kLayers; ++i) {
        layersA_[i].Update();
        layersB_[i].Update();
    }
    idle_.Update();
    surfacesA_.Apply();
    surfacesB_.Apply();
    damage_.Update();
    rain_.Update();
    strain_.Update();
    speed_.Update();
    // Silencing must follow the emitter updates, which would otherwise set the volumes again. The
    // emitters keep their own values, so the loops return on the first call after switching on.
    if (switchedOn_) return;
    for (SoundEmitter* e : {&layersA_[0], &layersA_[1], &layersA_[2], &layersA_[3], &layersB_[0], &layersB_[1],
                            &layersB_[2], &layersB_[3], &idle_, &damage_, &rain_, &strain_, &speed_}) {
        if (e->voice) e->voice->SetVolume(0.0f);
    }
    surfacesA_.Silence();
    surfacesB_.Silence();
}

void VehicleSoundState::Stop() {
    ReleaseEngine();
    Release(damage_);
    Release(rain_);
    Release(strain_);
    Release(speed_);
    for (SoundChannel& channel : channels_) channel.Stop();
    bumps_.Reset();
    bound_ = false;
    // Keeps the next vehicle bound here from inheriting a silenced state.
    switchedOn_ = true;
    description_ = Description{};
}

void VehicleSoundState::PlayGetIn() {
    if (bound_) PlayOneShot(kGetInOut, description_.getIn, false);
}

void VehicleSoundState::PlayGetOut() {
    // Shares its channel with the get-in sound, so it is dropped while that one still plays.
    if (bound_) PlayOneShot(kGetInOut, description_.getOut, false);
}

void VehicleSoundState::PlayDoor(std::int32_t which) {
    if (!bound_) return;
    const vsb::SoundPair& door = description_.door;
    // Any value other than 1 selects the second sample.
    PlayOneShot(kDoor, door.bank, which == 1 ? door.first : door.second, vsb::Percent(door.volume), false);
}
