/*
 * Drives one vehicle sound state by hand, without slots or phases, and reads back its emitters,
 * one-shot channels and voices. Binding takes a first snapshot, and each later step swaps in a new
 * one, recomputes and applies the loops, so events that depend on a change are measured against
 * the snapshot before. Most tests walk a table of cases, and those that bind in a loop call Stop
 * before the next bind so that the single state is free again. The surface tests add two material
 * tables, which have to be in the scene before a vehicle is bound.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "audio/SoundEngine.h"
#include "audio/SoundVoice.h"
#include "audio/SurfaceTables.h"
#include "audio/VehicleSoundState.h"
#include "audio/kit/VehicleSoundFakes.h"

namespace {

using soundkit::kLoopBank;
using soundkit::kShotBank;
using soundkit::kSurfaceBank;
using soundkit::Snapshot;
using soundkit::SoundVehicle;
using soundkit::SurfaceRecord;
using soundkit::VehicleSoundScene;
using soundkit::VehicleSoundsRecord;

// Layer 0 of each set on loop samples 0 and 1: reference 1000, level 0 at 0, 1 from 1000 to
// 2000, 0 again at 3000.
VehicleSoundsRecord Engine() {
    VehicleSoundsRecord r;
    r.layersA.bank = kLoopBank;
    r.layersA.samples[0] = 0;
    r.layersB.bank = kLoopBank;
    r.layersB.samples[0] = 1;
    return r;
}

// A snapshot with the engine on at the given speed and load, and the other fields as Snapshot
// leaves them.
VehicleSoundSnapshot Running(float speed, float load) {
    VehicleSoundSnapshot s = Snapshot(5.0f, 5.0f);
    s.engineRunning = 1;
    s.engineSpeed = speed;
    s.load = load;
    return s;
}

// The scene is declared before the state, so the state is destroyed first, while the scene that
// its voices and vehicle come from still exists.
class VehicleSoundStateTest : public ::testing::Test {
protected:
    explicit VehicleSoundStateTest(std::vector<SurfaceRecord> a = {}, std::vector<SurfaceRecord> b = {})
        : scene(a, b) {}
    // A state bound to a vehicle of the description, first snapshot s.
    SoundVehicle* Bind(const VehicleSoundsRecord& description, const VehicleSoundSnapshot& s = Snapshot(5.0f, 5.0f)) {
        // Checks with EXPECT because gtest's ASSERT macros return without a value and can't be
        // used in a function that returns one. Callers can read bind-time values straight away, as
        // no step has run yet.
        SoundVehicle* v = scene.Make(description, s);
        EXPECT_NE(v, nullptr);
        EXPECT_TRUE(state.Bind(v));
        return v;
    }
    // One recompute with the new status, then the loops apply their values.
    void Step(SoundVehicle* v, const VehicleSoundSnapshot& s) {
        // The whole snapshot is replaced, not merged: a flag set in an earlier step is gone unless
        // s carries it again. Update only works out the loop values, and the voices keep their old
        // volume and pitch until ApplyEmitters.
        v->status = s;
        state.Update(v);
        state.ApplyEmitters();
    }
    // A missing voice gives -1, which no real volume equals, so a released loop can't pass for a
    // silent one.
    static float VolumeOf(const SoundEmitter& e) { return e.voice ? e.voice->Volume() : -1.0f; }

    VehicleSoundScene scene;
    VehicleSoundState state;
};

TEST_F(VehicleSoundStateTest, LayersCrossfadeByLoadAndFollowTheirEnvelopes) {
    struct Case {
        float speed, load;
        float a, b, pitch;
    };
    const float half = std::sqrt(0.5f);
    // Expected volume is the envelope level times the root of the load for set A, and times the
    // root of the rest for set B. At half load both get 0.7071, so their squares still add up to
    // 1. Speed 500 is halfway up the rising edge and 2500 halfway down the falling one, so both
    // give level 0.5. Pitch is speed over the reference of 1000 and keeps following the speed at
    // 3000, where the level is already 0.
    const Case cases[] = {
        {1000.0f, 1.0f, 1.0f, 0.0f, 1.0f},   // at b, on load: set A full, set B silent
        {1000.0f, 0.5f, half, half, 1.0f},   // half load: both 0.7071
        {1000.0f, 0.0f, 0.0f, 1.0f, 1.0f},
        {500.0f, 1.0f, 0.5f, 0.0f, 0.5f},    // rising edge
        {2500.0f, 0.0f, 0.0f, 0.5f, 2.5f},   // falling edge
        {3000.0f, 1.0f, 0.0f, 0.0f, 3.0f},   // at d
        {1500.0f, 4.0f, 1.0f, 0.0f, 1.5f},   // loads past 1 count as 1
    };
    SoundVehicle* v = Bind(Engine());
    ASSERT_EQ(state.LayerCountA(), 1);
    ASSERT_EQ(state.LayerCountB(), 1);
    ASSERT_NE(state.LayerA(0).voice, nullptr);
    EXPECT_EQ(state.LayerA(0).voice->Sample(), 0);
    EXPECT_EQ(state.LayerB(0).voice->Sample(), 1);
    for (const Case& c : cases) {
        Step(v, Running(c.speed, c.load));
        EXPECT_NEAR(VolumeOf(state.LayerA(0)), c.a, 1e-5f) << c.speed << " " << c.load;
        EXPECT_NEAR(VolumeOf(state.LayerB(0)), c.b, 1e-5f) << c.speed << " " << c.load;
        EXPECT_FLOAT_EQ(state.LayerA(0).voice->Pitch(), c.pitch) << c.speed;
    }
    // The engine off: both silent.
    Step(v, Snapshot(5.0f, 5.0f));
    // Turning the engine off mutes the layers but keeps their voices, since a released one would
    // read -1 here. Only engine death releases them.
    EXPECT_EQ(VolumeOf(state.LayerA(0)), 0.0f);
    EXPECT_EQ(VolumeOf(state.LayerB(0)), 0.0f);
    // The headless buffers carry what the voices were given (at least one is audible).
    scene.bed.Tick();
    Step(v, Running(1000.0f, 0.5f));
    scene.bed.Tick();
    ASSERT_NE(state.LayerA(0).voice->Record(), nullptr);
    // The buffer holds its volume in hundredths of a decibel, so the linear 0.7071 has to arrive
    // as a whole negative number.
    EXPECT_EQ(platform::headless::GetSoundBufferState(
                  platform::headless::SoundBufferNumber(state.LayerA(0).voice->Record()->Buffer()))
                  .volume,
              -301);  // 2000 x log10(0.7071)
}

TEST_F(VehicleSoundStateTest, LayerSetsEndAtTheirFirstMissingSampleAndABadReferenceSilences) {
    struct Case {
        const char* name;
        std::function<void(VehicleSoundsRecord&)> edit;
        int countA, countB;
    };
    // Each edit starts from one layer per set. In the gap case samples 0 and 2 are set but 1 is
    // missing, so the count stops at 1 and sample 2 is never reached. In the bank case set B has
    // two samples, yet counts 0 layers because of its bank value.
    const Case cases[] = {
        {"four and none", [](VehicleSoundsRecord& r) { for (int i = 0; i < 4; ++i) r.layersA.samples[i] = i; }, 4, 1},
        {"gap ends the set", [](VehicleSoundsRecord& r) { r.layersA.samples[2] = 2; }, 1, 1},
        {"no bank", [](VehicleSoundsRecord& r) { r.layersB.bank = 0x80; r.layersB.samples[1] = 2; }, 1, 0},
        {"two of B", [](VehicleSoundsRecord& r) { r.layersB.samples[1] = 3; }, 1, 2},
    };
    for (const Case& c : cases) {
        VehicleSoundsRecord r = Engine();
        c.edit(r);
        Bind(r);
        EXPECT_EQ(state.LayerCountA(), c.countA) << c.name;
        EXPECT_EQ(state.LayerCountB(), c.countB) << c.name;
        state.Stop();
    }
    // Pitch comes from dividing by the reference, so 0 would give infinity and NaN would spread
    // into the voice. The layer must still hold a voice, with volume and pitch both exactly 0.
    for (float reference : {0.0f, NAN, INFINITY}) {
        VehicleSoundsRecord r = Engine();
        r.layersA.envelopes[0].reference = reference;
        SoundVehicle* v = Bind(r);
        Step(v, Running(1000.0f, 1.0f));
        EXPECT_EQ(state.LayerA(0).voice->Volume(), 0.0f) << reference;
        EXPECT_EQ(state.LayerA(0).voice->Pitch(), 0.0f) << reference;
        state.Stop();
    }
    // Releasing everything leaves no voice behind.
    EXPECT_EQ(scene.BusyVoices(), 0);
}

TEST_F(VehicleSoundStateTest, IdleFollowsItsEnvelopeOrHoldsItsPitch) {
    VehicleSoundsRecord r;
    r.idle = {kLoopBank, 2, 50};
    r.idlePitchFactor = 2.0f;
    SoundVehicle* v = Bind(r);
    ASSERT_NE(state.IdleEmitter().voice, nullptr);
    VehicleSoundSnapshot s = Running(500.0f, 0.0f);
    s.idleOn = 1;
    Step(v, s);
    EXPECT_FLOAT_EQ(state.IdleEmitter().voice->Volume(), 0.25f);  // level 0.5 x 50%
    EXPECT_FLOAT_EQ(state.IdleEmitter().voice->Pitch(), 1.0f);     // 500 / 1000 x 2
    s.idleOn = 0;
    // Switching idle off mutes the loop and keeps its voice, as with the layers.
    Step(v, s);
    EXPECT_EQ(state.IdleEmitter().voice->Volume(), 0.0f);
    state.Stop();
    // A new vehicle is bound for the changed description. Speed 500 can't tell the two modes
    // apart, because 500 / 1000 x 2 is also 1.0. The step at 1500 can: a following pitch would be
    // 3.0, while the fixed one stays at 1.0. The volume still follows the envelope, at level 1 x
    // 50%.
    r.idleFixedPitch = 1;
    v = Bind(r);
    s.idleOn = 1;
    Step(v, s);
    EXPECT_FLOAT_EQ(state.IdleEmitter().voice->Pitch(), 1.0f);
    s.engineSpeed = 1500.0f;
    Step(v, s);
    EXPECT_FLOAT_EQ(state.IdleEmitter().voice->Pitch(), 1.0f);
    EXPECT_FLOAT_EQ(state.IdleEmitter().voice->Volume(), 0.5f);
    state.Stop();
    // A stored reference of 0 silences the idle loop.
    r.idleEnvelope.reference = 0.0f;
    // Fixed pitch is still on here, so the zero reference overrides it as well: the pitch is 0,
    // not 1.
    v = Bind(r);
    Step(v, s);
    EXPECT_EQ(state.IdleEmitter().voice->Volume(), 0.0f);
    EXPECT_EQ(state.IdleEmitter().voice->Pitch(), 0.0f);
}

// Surface tables: A has two entries for material 5 (kinds 1 and 2), one for material 7; B one
// for material 5 (kind 0, never tested) and one for material 63.
class SurfaceSoundTest : public VehicleSoundStateTest {
protected:
    // The tables are built by static functions because they are needed as arguments before the
    // base class, and so the object, exists.
    SurfaceSoundTest() : VehicleSoundStateTest(TableA(), TableB()) {}
    // The order of the entries matters, since the first two share material 5 and are told apart by
    // vehicle kind alone. The third is a copy of the second with another material and normal
    // sample, so its alternative and rain values are the same.
    static std::vector<SurfaceRecord> TableA() {
        SurfaceRecord kind1;
        kind1.mask = 1u << 5;
        kind1.bank = kSurfaceBank;
        kind1.sample = 1;
        kind1.volume = 90;
        kind1.vehicleKinds = 0x01;
        SurfaceRecord kind2 = kind1;
        kind2.vehicleKinds = 0x02;
        kind2.sample = 2;
        kind2.volume = 50;
        kind2.altSample = 4;
        kind2.altVolume = 80;
        kind2.rainSample = 5;
        kind2.pitch = 1.25f;
        kind2.altPitch = 0.75f;
        SurfaceRecord other = kind2;
        other.mask = 1u << 7;
        other.sample = 6;
        return {kind1, kind2, other};
    }
    // Kinds of 0 would match no vehicle if they were tested, so any sound from this table shows
    // that the kind is ignored. The second entry copies the first and changes only material and
    // sample.
    static std::vector<SurfaceRecord> TableB() {
        SurfaceRecord skid;
        skid.mask = 1u << 5;
        skid.bank = kSurfaceBank;
        skid.sample = 3;
        skid.volume = 60;
        skid.altSample = 7;
        skid.altVolume = 40;
        skid.vehicleKinds = 0;
        skid.pitch = 1.5f;
        skid.altPitch = 0.5f;
        SurfaceRecord edge = skid;
        // The 1 must be 64 bits wide before the shift. A plain 1u has 32 bits, and shifting it by
        // 63 is undefined.
        edge.mask = std::uint64_t{1} << 63;
        edge.sample = 0;
        return {skid, edge};
    }
    static VehicleSoundsRecord Kind2() {
        VehicleSoundsRecord r;
        r.vehicleKinds = 0x02;
        return r;
    }
};

TEST_F(SurfaceSoundTest, RollingSoundsMatchMaterialAndKindAboveTheFloor) {
    struct Case {
        const char* name;
        float rolling;
        std::int32_t surface;
        std::uint8_t flagA, flagB;
        int weather;
        int sample;  // -1: silent
        float volume, pitch;
    };
    // Volume rises in a straight line from 0 at rolling 0.2 to the entry's percentage at 1.0. For
    // 0.6 that is (0.6 - 0.2) / 0.8 = 0.5, times 50% = 0.25. Wheel flag A picks the alternative
    // sample with its own volume and pitch, and wins over rain. Rain swaps only the sample and
    // keeps the normal volume and pitch. Flag B mutes. A silent emitter has pitch 0 too.
    const Case cases[] = {
        {"at the floor", 0.2f, 5, 0, 0, 0, -1, 0.0f, 0.0f},
        {"1.0 on 50%", 1.0f, 5, 0, 0, 0, 2, 0.5f, 1.25f},
        {"0.6 on 50%", 0.6f, 5, 0, 0, 0, 2, 0.25f, 1.25f},
        {"alternative", 1.0f, 5, 1, 0, 0, 4, 0.8f, 0.75f},
        {"muted", 1.0f, 5, 0, 1, 0, -1, 0.0f, 0.0f},
        {"rain", 1.0f, 5, 0, 0, 2, 5, 0.5f, 1.25f},
        {"alternative in rain", 1.0f, 5, 1, 0, 2, 4, 0.8f, 0.75f},
        {"other material", 1.0f, 7, 0, 0, 0, 6, 0.5f, 1.25f},
        {"no entry", 1.0f, 6, 0, 0, 0, -1, 0.0f, 0.0f},
        {"off the ground", 1.0f, -1, 0, 0, 0, -1, 0.0f, 0.0f},
        {"past 63", 1.0f, 69, 0, 0, 0, -1, 0.0f, 0.0f},  // 69 would alias 5 as a shift
    };
    for (const Case& c : cases) {
        scene.level.weather = c.weather;
        SoundVehicle* v = Bind(Kind2());
        VehicleSoundSnapshot s = Snapshot(5.0f, 5.0f);
        // Only wheel 3 gets the case's surface and flags, so a mix-up of wheels would show on
        // emitter 0, which must stay silent.
        s.rolling[1] = c.rolling;  // emitter 1: the second rolling speed over wheel 3
        s.wheelSurfaces[3] = c.surface;
        s.wheelFlags[3] = {c.flagA, c.flagB};
        Step(v, s);
        const SoundEmitter& e = state.SurfacesA().Emitter(1);
        ASSERT_NE(e.voice, nullptr) << c.name;
        EXPECT_NEAR(e.volume, c.volume, 1e-6f) << c.name;
        EXPECT_FLOAT_EQ(e.pitch, c.pitch) << c.name;
        // Silent cases check only the emitter's values, because the sample its voice holds is then
        // of no interest.
        if (c.sample >= 0) {
            EXPECT_EQ(e.voice->Sample(), c.sample) << c.name;
            EXPECT_NEAR(e.voice->Volume(), c.volume, 1e-6f) << c.name;
        }
        // Emitter 0 reads wheel 1, which is on surface 0: nothing matches.
        EXPECT_EQ(state.SurfacesA().Emitter(0).volume, 0.0f) << c.name;
        state.Stop();
    }
    // Kind 1 vehicles take the first entry.
    VehicleSoundsRecord kind1;
    kind1.vehicleKinds = 0x01;
    SoundVehicle* v = Bind(kind1);
    VehicleSoundSnapshot s = Snapshot(5.0f, 5.0f);
    s.rolling[0] = 1.0f;
    s.wheelSurfaces[1] = 5;
    Step(v, s);
    EXPECT_EQ(state.SurfacesA().Emitter(0).voice->Sample(), 1);
    // Full rolling speed on the first entry's 90%. Falling through to the second entry would give
    // 0.5 and sample 2.
    EXPECT_FLOAT_EQ(state.SurfacesA().Emitter(0).volume, 0.9f);
}

TEST_F(SurfaceSoundTest, SkidSoundsGrowWithSkidSpeed) {
    struct Case {
        const char* name;
        float skid;
        std::int32_t surface;
        VehicleSoundSnapshot::WheelFlags first, second;
        int sample;
        float volume;
    };
    // Normal sounds play at pitch 1.5, alternative ones at 0.5.
    const Case cases[] = {
        {"12.5 normal", 12.5f, 5, {0, 0}, {0, 0}, 3, 0.6f / 3.0f},
        {"-12.5 normal", -12.5f, 5, {0, 0}, {0, 0}, 3, 0.6f / 3.0f},
        {"12.5 alternative by the second wheel", 12.5f, 5, {0, 0}, {1, 0}, 7, 0.4f},
        {"40 normal caps at full", 40.0f, 5, {0, 0}, {0, 0}, 3, 0.6f},
        {"at the floor", 2.5f, 5, {0, 0}, {0, 0}, -1, 0.0f},
        {"first wheel muted", 12.5f, 5, {0, 1}, {0, 0}, -1, 0.0f},
        {"second wheel's mute does not count", 12.5f, 5, {0, 0}, {0, 1}, 3, 0.6f / 3.0f},
        {"material 63", 12.5f, 63, {0, 0}, {0, 0}, 0, 0.6f / 3.0f},
    };
    for (const Case& c : cases) {
        SoundVehicle* v = Bind(Kind2());  // table B ignores kinds
        VehicleSoundSnapshot s = Snapshot(5.0f, 5.0f);
        s.skidSpeed = c.skid;
        // Wheel 2 gets no surface of its own, so the material can only come from wheel 3.
        s.wheelSurfaces[3] = c.surface;  // emitter 0: wheel 3 first, wheel 2 second
        s.wheelFlags[3] = c.first;
        s.wheelFlags[2] = c.second;
        Step(v, s);
        const SoundEmitter& e = state.SurfacesB().Emitter(0);
        ASSERT_NE(e.voice, nullptr) << c.name;
        EXPECT_NEAR(e.volume, c.volume, 1e-6f) << c.name;
        if (c.sample >= 0) {
            EXPECT_EQ(e.voice->Sample(), c.sample) << c.name;
            EXPECT_FLOAT_EQ(e.pitch, c.sample == 7 ? 0.5f : 1.5f) << c.name;
        }
        state.Stop();
    }
}

TEST_F(VehicleSoundStateTest, RainLoopFadesOutUpToThirtyMilesPerHour) {
    VehicleSoundsRecord r;
    r.rainLoop = {kLoopBank, 3, 80};
    // Dry weather: no rain loop at all.
    Bind(r);
    // In dry weather the loop has no voice at all, which differs from the silent voice it holds
    // when driving fast in rain.
    EXPECT_EQ(state.RainEmitter().voice, nullptr);
    state.Stop();

    scene.level.weather = 2;
    VehicleSoundSnapshot first = Snapshot(5.0f, 5.0f);
    first.damagePitch = 0.9f;
    SoundVehicle* v = Bind(r, first);
    ASSERT_NE(state.RainEmitter().voice, nullptr);
    // These are the values right after binding, before any step: the voice starts silent and takes
    // its first pitch from the snapshot's damage pitch.
    EXPECT_EQ(state.RainEmitter().voice->Volume(), 0.0f);
    EXPECT_FLOAT_EQ(state.RainEmitter().voice->Pitch(), 0.9f);
    struct Case {
        float speed;  // units per second
        float volume;
    };
    // Speeds are multiplied by 2.237 to get miles per hour, and the sign is dropped. At -15 mph
    // half of the fade is left, so 80% x 0.5 = 0.4. The last case is about 45 mph and must stay at
    // 0 rather than go negative.
    const Case cases[] = {{0.0f, 0.8f}, {-15.0f / 2.237f, 0.4f}, {30.0f / 2.237f, 0.0f}, {20.0f, 0.0f}};
    for (const Case& c : cases) {
        // This speed is set on the vehicle itself. The snapshot passed to Step doesn't carry it.
        v->SetSpeed(c.speed);
        Step(v, Snapshot(5.0f, 5.0f));
        EXPECT_NEAR(state.RainEmitter().voice->Volume(), c.volume, 1e-5f) << c.speed;
    }
}

TEST_F(VehicleSoundStateTest, StrainAndSpeedLoops) {
    VehicleSoundsRecord r;
    r.strainLoop = {kLoopBank, 4, 60};
    r.speedLoop = {kLoopBank, 5, 50};
    VehicleSoundSnapshot s = Snapshot(5.0f, 5.0f);
    s.speedFactor = 0.5f;
    SoundVehicle* v = Bind(r, s);
    ASSERT_NE(state.StrainEmitter().voice, nullptr);
    EXPECT_EQ(state.StrainEmitter().voice->Volume(), 0.0f);
    // The speed loop is audible from the bind on, at 50% x factor 0.5, while the strain loop
    // starts silent whatever its percentage.
    EXPECT_FLOAT_EQ(state.SpeedEmitter().voice->Volume(), 0.25f);
    EXPECT_FLOAT_EQ(state.SpeedEmitter().voice->Pitch(), 1.0f);
    s.strain = 0.75f;
    s.speedFactor = 1.0f;
    Step(v, s);
    // The factor 2 stretches strain from 0.5 to 1 over the whole volume range, so strain 1 would
    // give the full 60%.
    EXPECT_FLOAT_EQ(state.StrainEmitter().voice->Volume(), 0.3f);  // 2 x 60% x 0.25
    EXPECT_FLOAT_EQ(state.SpeedEmitter().voice->Volume(), 0.5f);
    s.strain = 0.5f;  // at the floor the strain loop keeps its volume
    Step(v, s);
    EXPECT_FLOAT_EQ(state.StrainEmitter().voice->Volume(), 0.3f);
}

TEST_F(VehicleSoundStateTest, ShiftPlaysOnAFallBelowOneTenthThenStaysQuietForFiftyUpdates) {
    VehicleSoundsRecord r;
    r.shift = {kShotBank, 1, 70};
    // The high value sits exactly on the threshold and so doesn't count as below it. Binding with
    // it gives the first step something to fall from.
    VehicleSoundSnapshot high = Snapshot(5.0f, 5.0f);
    high.shift = 0.1f;
    VehicleSoundSnapshot low = high;
    low.shift = 0.05f;
    SoundVehicle* v = Bind(r, high);
    const SoundChannel& shift = state.OneShot(VehicleSoundState::kShift);
    Step(v, low);
    ASSERT_NE(shift.voice, nullptr);
    EXPECT_EQ(shift.voice->Sample(), 1);
    EXPECT_FLOAT_EQ(shift.voice->Volume(), 0.7f);
    EXPECT_EQ(state.ShiftCountdown(), 50);
    // Frees the channel, so the silence that follows can only come from the countdown and not from
    // a voice that is still playing.
    shift.voice->Release();
    int plays = 0;
    // The countdown drops by one per update, whether or not the value falls, and reaches 0 after
    // these fifty.
    for (int i = 0; i < 50; ++i) {
        Step(v, i % 2 ? low : high);  // a fall every second update
        plays += shift.voice != nullptr;
    }
    EXPECT_EQ(plays, 0);
    EXPECT_EQ(state.ShiftCountdown(), 0);
    // The loop ended on the low value, as i = 49 is odd. A high step is needed first, or there
    // would be no new fall to react to.
    Step(v, high);
    Step(v, low);
    EXPECT_NE(shift.voice, nullptr);
}

TEST_F(VehicleSoundStateTest, EngineDeathStopsTheLayersAndFadesTheDamageLoop) {
    VehicleSoundsRecord r = Engine();
    r.idle = {kLoopBank, 2, 100};
    r.damageLoop = {kLoopBank, 6, 50};
    r.damageMode = 1;
    VehicleSoundSnapshot s = Running(1000.0f, 1.0f);
    s.damageLevel = 0.4f;
    // A small pitch keeps the fade short: at 0.01 per update it is used up in five.
    s.damagePitch = 0.05f;
    SoundVehicle* v = Bind(r, s);
    Step(v, s);
    ASSERT_NE(state.DamageEmitter().voice, nullptr);
    EXPECT_FLOAT_EQ(state.DamageEmitter().voice->Volume(), 0.2f);  // 50% x 0.4 at the start
    EXPECT_FLOAT_EQ(state.DamageEmitter().voice->Pitch(), 0.05f);
    Step(v, s);
    // The percentage applies only to the start value. From the next update on, mode 1 sets the
    // volume to the level alone, so it goes from 0.2 to 0.4.
    EXPECT_FLOAT_EQ(state.DamageEmitter().voice->Volume(), 0.4f);  // mode 1: the level itself

    s.engineDead = 1;
    float expected = 0.05f;  // the pitch at the moment of death
    Step(v, s);
    expected -= 0.01f;
    s.damagePitch = 0.9f;  // later pitches are not read
    // Death releases the layer and idle voices in the same update that starts the fade, and the
    // layer count drops to 0 with them.
    EXPECT_EQ(state.LayerA(0).voice, nullptr);
    EXPECT_EQ(state.LayerB(0).voice, nullptr);
    EXPECT_EQ(state.IdleEmitter().voice, nullptr);
    EXPECT_EQ(state.LayerCountA(), 0);
    int updates = 1;
    // The limit of 20 ends the loop if the voice is never released. The expected pitch is lowered
    // step by step in float, as the rounding error of a direct formula could exceed the narrow
    // tolerance of EXPECT_FLOAT_EQ close to 0.
    while (state.DamageEmitter().voice && updates < 20) {
        EXPECT_FLOAT_EQ(state.DamageEmitter().pitch, expected) << updates;
        ASSERT_GT(expected, -0.001f);
        Step(v, s);
        expected -= 0.01f;
        ++updates;
    }
    EXPECT_EQ(updates, 6);  // 0.04, 0.03, 0.02, 0.01, ~0, then released
    EXPECT_EQ(state.DamageEmitter().voice, nullptr);
    Step(v, s);
    EXPECT_EQ(state.DamageEmitter().voice, nullptr);  // stays released
    EXPECT_EQ(scene.BusyVoices(), 0);
}

TEST_F(VehicleSoundStateTest, DamageFullPlaysTheLoopAtFullLevel) {
    VehicleSoundsRecord r;
    r.damageLoop = {kLoopBank, 6, 50};
    r.damageMode = 0;
    SoundVehicle* v = Bind(r);
    VehicleSoundSnapshot s = Snapshot(5.0f, 5.0f);
    s.damageLevel = 0.0001f;  // not above the floor
    Step(v, s);
    EXPECT_EQ(state.DamageEmitter().voice, nullptr);
    // The level stays at 0.0001, so the loop starts because of this flag alone and plays as if the
    // level were 1: 50% x 1 = 0.5.
    s.damageFull = 1;
    s.damagePitch = 1.2f;
    Step(v, s);
    ASSERT_NE(state.DamageEmitter().voice, nullptr);
    EXPECT_FLOAT_EQ(state.DamageEmitter().voice->Volume(), 0.5f);
    s.damagePitch = 0.7f;
    Step(v, s);  // mode 0 keeps the start values
    EXPECT_FLOAT_EQ(state.DamageEmitter().voice->Pitch(), 1.2f);
    // Both the flag and the level must be down for the loop to end, and its voice is then released
    // rather than muted.
    s.damageFull = 0;
    s.damageLevel = 0.0f;
    Step(v, s);
    EXPECT_EQ(state.DamageEmitter().voice, nullptr);
}

TEST_F(VehicleSoundStateTest, OneShotsPlayOnTheirEdges) {
    using C = VehicleSoundState;
    struct Case {
        const char* name;
        std::function<void(VehicleSoundSnapshot&)> before, after;
        C::Channel channel;
        int sample;  // -1: nothing plays
        float volume;
    };
    auto none = [](VehicleSoundSnapshot&) {};
    // Each case is a pair of snapshots, the one bound and the one that follows. Travel plays when
    // it leaves either end, but not between them. Swing picks its sample by direction: 0 to 0.2
    // opens, 1 to 0.8 closes. Flag A plays on both edges and on any wheel tried here, flag B on
    // none. Event 1 wins when both events come at once. The trigger scales its volume, so 0.5 x
    // 90% = 0.45, and needs more than 0.01.
    const Case cases[] = {
        {"engine start", none, [](auto& s) { s.engineRunning = 1; }, C::kEngineStart, 1, 1.0f},
        {"engine already running", [](auto& s) { s.engineRunning = 1; }, [](auto& s) { s.engineRunning = 1; },
         C::kEngineStart, -1, 0.0f},
        {"travel leaves 1", [](auto& s) { s.travel = 1.0f; }, [](auto& s) { s.travel = 0.9f; }, C::kTravel, 2, 1.0f},
        {"travel leaves 0", none, [](auto& s) { s.travel = 0.1f; }, C::kTravel, 2, 1.0f},
        {"travel in between", [](auto& s) { s.travel = 0.5f; }, [](auto& s) { s.travel = 0.4f; }, C::kTravel, -1, 0.0f},
        {"swing opens", none, [](auto& s) { s.swing = 0.2f; }, C::kSwing, 3, 0.6f},
        {"swing closes", [](auto& s) { s.swing = 1.0f; }, [](auto& s) { s.swing = 0.8f; }, C::kSwing, 4, 0.6f},
        {"wheel 5 flag A", none, [](auto& s) { s.wheelFlags[5].a = 1; }, C::kWheelEvent, 5, 1.0f},
        {"wheel 0 flag A drops", [](auto& s) { s.wheelFlags[0].a = 1; }, none, C::kWheelEvent, 5, 1.0f},
        {"wheel flag B", none, [](auto& s) { s.wheelFlags[0].b = 1; }, C::kWheelEvent, -1, 0.0f},
        {"event 1", none, [](auto& s) { s.event1 = 1; }, C::kEvent, 6, 1.0f},
        {"event 2", none, [](auto& s) { s.event2 = 1; }, C::kEvent, 7, 1.0f},
        {"both events: event 1", none, [](auto& s) { s.event1 = s.event2 = 1; }, C::kEvent, 6, 1.0f},
        {"event held", [](auto& s) { s.event1 = 1; }, [](auto& s) { s.event1 = 1; }, C::kEvent, -1, 0.0f},
        {"trigger", none, [](auto& s) { s.trigger = 0.5f; }, C::kTrigger, 0, 0.45f},
        {"trigger at the floor", none, [](auto& s) { s.trigger = 0.01f; }, C::kTrigger, -1, 0.0f},
    };
    VehicleSoundsRecord r;
    r.engineStart = {kShotBank, 1, 100};
    r.travel = {kShotBank, 2, 100};
    r.swingBank = kShotBank;
    r.swingOpening = 3;
    r.swingClosing = 4;
    r.swingVolume = 60;
    r.wheelEvent = {kShotBank, 5, 100};
    r.event1 = {kShotBank, 6, 100};
    r.event2 = {kShotBank, 7, 100};
    r.trigger = {kShotBank, 0, 90};
    for (const Case& c : cases) {
        VehicleSoundSnapshot s = Snapshot(5.0f, 5.0f);
        c.before(s);
        SoundVehicle* v = Bind(r, s);
        // The second snapshot starts fresh instead of building on the first, so an empty second
        // edit means that the value drops back to its default.
        s = Snapshot(5.0f, 5.0f);
        c.after(s);
        Step(v, s);
        const SoundChannel& channel = state.OneShot(c.channel);
        if (c.sample < 0) {
            EXPECT_EQ(channel.voice, nullptr) << c.name;
        } else {
            ASSERT_NE(channel.voice, nullptr) << c.name;
            EXPECT_EQ(channel.voice->Bank(), kShotBank) << c.name;
            EXPECT_EQ(channel.voice->Sample(), c.sample) << c.name;
            EXPECT_FLOAT_EQ(channel.voice->Volume(), c.volume) << c.name;
            EXPECT_FLOAT_EQ(channel.voice->Pitch(), 1.0f) << c.name;
            // The channel carries the vehicle's x position from the snapshot.
            EXPECT_EQ(channel.position.x, 5.0f) << c.name;
        }
        state.Stop();
    }
}

TEST_F(VehicleSoundStateTest, RestartingOneShotsReplaceTheirVoiceOthersWaitForIdle) {
    VehicleSoundsRecord r;
    r.event1 = {kShotBank, 6, 100};
    r.event2 = {kShotBank, 7, 100};
    r.wheelEvent = {kShotBank, 5, 100};
    r.getIn = {kShotBank, 1, 100};
    r.getOut = {kShotBank, 2, 100};
    r.doorBank = kShotBank;
    r.doorFor1 = 3;
    r.doorFor0 = 4;
    SoundVehicle* v = Bind(r);
    VehicleSoundSnapshot s = Snapshot(5.0f, 5.0f);
    s.event2 = 1;
    Step(v, s);
    const SoundChannel& event = state.OneShot(VehicleSoundState::kEvent);
    ASSERT_NE(event.voice, nullptr);
    s.event2 = 0;
    s.event1 = 1;
    // The first event's voice is still playing here, and event 1 takes over the channel at once.
    Step(v, s);
    EXPECT_EQ(event.voice->Sample(), 6);  // restarted with event 1
    s.wheelFlags[1].a = 1;
    Step(v, s);
    SoundVoice* wheel = state.OneShot(VehicleSoundState::kWheelEvent).voice;
    ASSERT_NE(wheel, nullptr);
    // Dropping the flag is an edge that would play on a free channel. The unchanged voice pointer
    // shows that this channel waits instead of restarting.
    s.wheelFlags[1].a = 0;
    Step(v, s);
    EXPECT_EQ(state.OneShot(VehicleSoundState::kWheelEvent).voice, wheel);  // busy: no new play

    state.PlayGetIn();
    const SoundChannel& getInOut = state.OneShot(VehicleSoundState::kGetInOut);
    ASSERT_NE(getInOut.voice, nullptr);
    EXPECT_EQ(getInOut.voice->Sample(), 1);
    state.PlayGetOut();
    EXPECT_EQ(getInOut.voice->Sample(), 1);  // one channel for both
    // Get-out was ignored while get-in held the channel, so the voice is released before asking
    // again.
    getInOut.voice->Release();
    state.PlayGetOut();
    EXPECT_EQ(getInOut.voice->Sample(), 2);
    // The argument picks the sample: 0 takes doorFor0 and any repeat needs a free channel, hence
    // the release before trying 1.
    state.PlayDoor(0);
    EXPECT_EQ(state.OneShot(VehicleSoundState::kDoor).voice->Sample(), 4);
    state.OneShot(VehicleSoundState::kDoor).voice->Release();
    state.PlayDoor(1);
    EXPECT_EQ(state.OneShot(VehicleSoundState::kDoor).voice->Sample(), 3);
}

TEST_F(VehicleSoundStateTest, BumpsPickTheirSampleByTheLargerRise) {
    struct Case {
        float before[4], after[4];
        int channel0, channel1;  // samples, -1: none
    };
    // Channel 0 takes the larger rise of values 0 and 2, channel 1 that of values 1 and 3. The
    // sample depends on the rise and not on the value reached: in the third case value 2 goes from
    // 1.0 to 3.5, a rise of 2.5, which is medium, although 3.5 itself would be heavy. A rise of
    // exactly 1.0 is already light.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0.5f, 0, 0, 0}, -1, -1},         // below light
        {{0, 0, 0, 0}, {1.0f, 0, 0, 0}, 1, -1},          // light at its threshold
        {{0, 0, 1.0f, 0}, {0.5f, 0, 3.5f, 0}, 2, -1},    // value 2 rose 2.5: medium
        {{0, 0, 0, 0}, {0, 0.5f, 0, 3.0f}, -1, 3},       // value 3 rose 3: heavy on channel 1
        {{5, 5, 5, 5}, {0, 0, 0, 0}, -1, -1},            // falls play nothing
    };
    VehicleSoundsRecord r;
    r.bumpBank = kShotBank;
    r.bumpLight = 1;
    r.bumpMedium = 2;
    r.bumpHeavy = 3;
    r.bumpVolume = 40;
    for (const Case& c : cases) {
        VehicleSoundSnapshot s = Snapshot(5.0f, 5.0f);
        std::copy(c.before, c.before + 4, s.bumps);
        // The bound snapshot holds the earlier bump values, so the single step below measures
        // exactly one rise per value.
        SoundVehicle* v = Bind(r, s);
        std::copy(c.after, c.after + 4, s.bumps);
        Step(v, s);
        const int expected[2] = {c.channel0, c.channel1};
        for (int i = 0; i < 2; ++i) {
            SoundVoice* voice = state.Bumps().Channel(i).voice;
            if (expected[i] < 0) {
                EXPECT_EQ(voice, nullptr) << c.after[0] << " channel " << i;
            } else {
                ASSERT_NE(voice, nullptr) << c.after[0] << " channel " << i;
                EXPECT_EQ(voice->Sample(), expected[i]);
                EXPECT_FLOAT_EQ(voice->Volume(), 0.4f);
            }
        }
        state.Stop();
    }
}

TEST_F(VehicleSoundStateTest, RumbleOnlyForThePlayersVehicleOnSurfaceThree) {
    SoundVehicle* v = Bind(VehicleSoundsRecord{});
    VehicleSoundSnapshot s = Snapshot(5.0f, 5.0f);
    s.wheelSurfaces[4] = 3;  // wheels 4 and 5 do not count
    Step(v, s);
    s.wheelSurfaces[2] = 3;
    Step(v, s);  // not the player's
    EXPECT_TRUE(scene.session.rumbles.empty());
    // Wheel 2 was already on surface 3 in the step before, so the player is the only thing that
    // changes. The rumble therefore doesn't need the wheel to arrive on the surface anew.
    scene.session.player = v;
    Step(v, s);
    EXPECT_EQ(scene.session.rumbles, std::vector<std::int32_t>{0});
    s.engineDead = 1;  // a dead engine skips the rumble
    Step(v, s);
    // The list still has its one earlier entry, although player and surface both still match.
    EXPECT_EQ(scene.session.rumbles.size(), 1u);
}

TEST_F(VehicleSoundStateTest, NoDescriptionOrAnInactiveVehicleNeverBinds) {
    SoundVehicle* bare = scene.Make(std::nullopt, Snapshot());
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(state.Bind(bare));
    VehicleSoundSnapshot gone = Snapshot();
    gone.inactive = 1;
    // This vehicle has a full description, so the refusal can only come from its inactive flag.
    SoundVehicle* inactive = scene.Make(Engine(), gone);
    EXPECT_FALSE(state.Bind(inactive));
    EXPECT_FALSE(state.IsBound());
    EXPECT_EQ(scene.BusyVoices(), 0);

    // An inactive snapshot later stops everything.
    SoundVehicle* v = Bind(Engine());
    EXPECT_GT(scene.BusyVoices(), 0);
    // The update unbinds the state by itself, without a call to Stop, and Step then still calls
    // ApplyEmitters on the unbound state.
    Step(v, gone);
    EXPECT_FALSE(state.IsBound());
    EXPECT_EQ(scene.BusyVoices(), 0);
}

}  // namespace
