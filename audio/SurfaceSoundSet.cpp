/*
 * Chooses a sample, volume and pitch for two looping emitters from the surfaces under a vehicle's
 * wheels. Init starts both silently, Update stores the wanted values in the emitters, and Apply
 * lets the emitters act on them. The emitters are started with the addresses of position_ and
 * velocity_, which Update refreshes from each snapshot.
 */
#include "audio/SurfaceSoundSet.h"

#include <cmath>

#include "audio/SoundVoice.h"
#include "audio/SurfaceTables.h"
#include "audio/VehicleSoundLayout.h"
#include "audio/VehicleSoundSnapshot.h"

namespace {

// Wheels of each emitter: set A reads one, set B the first and second.
constexpr int kRollingWheel[2] = {1, 3};
// The first wheel of a pair decides the surface and the muting; flag A of either one selects the
// alternative sound.
constexpr int kSkidWheels[2][2] = {{3, 2}, {1, 0}};

}  // namespace

void SurfaceSoundSet::Init(const SurfaceTables* tables, Table table, std::uint32_t vehicleKinds,
                           const VehicleSoundSnapshot& s) {
    // Releases voices from an earlier Init before the emitters are started again.
    Stop();
    tables_ = tables;
    table_ = table;
    vehicleKinds_ = vehicleKinds;
    position_ = s.position;
    velocity_ = s.velocity;
    if (!tables_) return;
    const std::uint8_t bank = table == kRolling ? tables_->BankA() : tables_->BankB();
    if (!vsb::IsValid(bank)) return;
    for (SoundEmitter& emitter : emitters_) {
        if (emitter.SelectSample(bank, 0)) emitter.Start(0.0f, 0.0f, &position_, &velocity_);
    }
}

bool SurfaceSoundSet::Find(const SurfaceTables& tables, Table table, std::int32_t surface, bool testKinds,
                           std::uint32_t kinds, level_sound::SurfaceEntry* out) {
    if (surface < 0 || surface > 63) return false;
    // The mask covers 64 surfaces, so the shifted one must be 64 bits wide.
    const std::uint64_t bit = std::uint64_t{1} << surface;
    const std::uint32_t count = table == kRolling ? tables.CountA() : tables.CountB();
    // The first match wins, so the order of the table is its priority. Without a match, out is
    // left untouched.
    for (std::uint32_t i = 0; i < count; ++i) {
        const level_sound::SurfaceEntry entry = table == kRolling ? tables.EntryA(i) : tables.EntryB(i);
        if (!(entry.materialMask & bit)) continue;
        if (testKinds && !(entry.vehicleKindMask & kinds)) continue;
        *out = entry;
        return true;
    }
    return false;
}

SurfaceSoundSet::Choice SurfaceSoundSet::Pick(const level_sound::SurfaceEntry& entry, bool alternative, bool rain) {
    Choice c;
    if (alternative) {
        c.sample = entry.altSample;
        c.volume = vsb::Percent(entry.altVolume);
        c.pitch = entry.altPitch;
    } else {
        // Rain swaps only the sample, keeping the normal volume and pitch; the alternative sound
        // ignores rain.
        c.sample = rain ? entry.rainSample : entry.sample;
        c.volume = vsb::Percent(entry.volume);
        c.pitch = entry.pitch;
    }
    return c;
}

void SurfaceSoundSet::Update(const VehicleSoundSnapshot& s, bool rain) {
    position_ = s.position;
    velocity_ = s.velocity;
    for (int i = 0; i < 2; ++i) {
        Choice choice;  // silent
        level_sound::SurfaceEntry entry;
        if (table_ == kRolling) {
            const int wheel = kRollingWheel[i];
            const float r = s.rolling[i];
            const VehicleSoundSnapshot::WheelFlags flags = s.wheelFlags[wheel];
            if (!flags.b && r > kRollingFloor && tables_ &&
                Find(*tables_, kRolling, s.wheelSurfaces[wheel], true, vehicleKinds_, &entry)) {
                choice = Pick(entry, flags.a != 0, rain);
                // Fades in from the floor: a speed of 0.6 gives (0.6 - 0.2) * 1.25 = 0.5 of the
                // entry's volume, and 1.0 gives all of it.
                choice.volume = (r - kRollingFloor) * kRollingScale * choice.volume;
            }
        } else {
            const int first = kSkidWheels[i][0];
            const int second = kSkidWheels[i][1];
            const float skid = std::fabs(s.skidSpeed);
            if (skid > kSkidFloor && !s.wheelFlags[first].b && tables_ &&
                Find(*tables_, kSkid, s.wheelSurfaces[first], false, 0, &entry)) {
                const bool alternative = s.wheelFlags[first].a || s.wheelFlags[second].a;
                choice = Pick(entry, alternative, rain);
                // A skid of 17.5 gives about 0.5 normally; the alternative sound gets there at
                // 7.5. Full level comes at 32.5 and 12.5.
                float level = (skid - kSkidFloor) * (alternative ? kAlternativeSkidScale : kSkidScale);
                if (level > 1.0f) level = 1.0f;
                choice.volume = level * choice.volume;
            }
        }
        Set(i, choice);
    }
}

void SurfaceSoundSet::Set(int i, const Choice& choice) {
    SoundEmitter& emitter = emitters_[i];
    // requestedSample keeps its value here, so falling silent does not ask for a different sample.
    if (!vsb::IsValid(choice.sample)) {
        // No entry, or an entry naming no sample: silent.
        emitter.volume = 0.0f;
        emitter.pitch = 0.0f;
        return;
    }
    emitter.requestedSample = choice.sample;  // the emitter switches on phase 0 when it differs
    emitter.volume = choice.volume;
    emitter.pitch = choice.pitch;
}

void SurfaceSoundSet::Apply() {
    for (SoundEmitter& emitter : emitters_) emitter.Update();
}

void SurfaceSoundSet::Silence() {
    for (SoundEmitter& emitter : emitters_) {
        // Bypasses the emitter's own volume field, which keeps the level Update chose.
        if (emitter.voice) emitter.voice->SetVolume(0.0f);
    }
}

void SurfaceSoundSet::Stop() {
    for (SoundEmitter& emitter : emitters_) {
        // Released before the reset, which clears the emitter's pointer to the voice.
        if (emitter.voice) emitter.voice->Release();
        emitter = SoundEmitter{};
    }
}
