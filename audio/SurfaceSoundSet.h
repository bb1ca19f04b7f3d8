#pragma once
// The two looping surface sounds of a vehicle. Set A rolls: emitter 0 follows the first
// rolling speed over wheel 1, emitter 1 the second over wheel 3, matched in surface table A
// against the wheel's material and the vehicle's kinds. Set B skids: emitter 0 over wheels 3
// and 2, emitter 1 over wheels 1 and 0, matched in table B by material alone. A wheel's flag A
// chooses the alternative sound, flag B mutes it; in rain the normal sound is the rain sample.
#include <cstdint>

#include "audio/LevelSoundData.h"
#include "audio/SoundEmitter.h"
#include "core/Vec4.h"

class SurfaceTables;
struct VehicleSoundSnapshot;

class SurfaceSoundSet {
public:
    enum Table : std::uint8_t { kRolling = 0, kSkid = 1 };
    static constexpr float kRollingFloor = 0.2f;   // rolling speeds at or below are silent
    static constexpr float kRollingScale = 1.25f;
    static constexpr float kSkidFloor = 2.5f;      // skid speeds at or below are silent
    static constexpr float kSkidScale = 0.033333335f;
    static constexpr float kAlternativeSkidScale = 0.1f;

    // A choice of sound for one emitter: the sample to play (bit 7 set: none), volume, pitch.
    struct Choice {
        std::uint8_t sample = kNoEmitterSample;
        float volume = 0.0f;
        float pitch = 0.0f;
    };

    ~SurfaceSoundSet() { Stop(); }

    // Starts both emitters silent on sample 0 of the table's bank (none without tables or bank).
    // vehicleKinds is tested against table A's entries only.
    void Init(const SurfaceTables* tables, Table table, std::uint32_t vehicleKinds, const VehicleSoundSnapshot& s);
    // Recomputes both emitters from the snapshot.
    void Update(const VehicleSoundSnapshot& s, bool rain);
    // Phase 0: the emitters apply their values.
    void Apply();
    // The voices playing at volume 0 (until the next Apply).
    void Silence();
    void Stop();

    // The first entry of the table whose material mask holds surface (0-63; others match
    // nothing) and, with testKinds, whose kind mask shares a bit with kinds.
    static bool Find(const SurfaceTables& tables, Table table, std::int32_t surface, bool testKinds,
                     std::uint32_t kinds, level_sound::SurfaceEntry* out);
    // The sound of an entry: the alternative one, else the normal (rain) one.
    static Choice Pick(const level_sound::SurfaceEntry& entry, bool alternative, bool rain);

    const SoundEmitter& Emitter(int i) const { return emitters_[i]; }

private:
    void Set(int i, const Choice& choice);

    const SurfaceTables* tables_ = nullptr;
    Table table_ = kRolling;
    SoundEmitter emitters_[2];
    Vec4 position_{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 velocity_{0.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t vehicleKinds_ = 0;
};
