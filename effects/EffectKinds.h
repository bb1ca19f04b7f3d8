#pragma once
// The pooled effect kinds: small records of one to six emitters with a fixed preset each, and
// the operations their owners call. The effect manager builds them on its particle stores at
// level start, hands them out through its pools, updates them once per game tick and draws them
// once per view. Each answers Finished () and ResetForAcquire () for its pool.
#include <cstdint>
#include <memory>

#include "animation/ShotEffectPort.h"
#include "dynamics/BoatWake.h"
#include "dynamics/DynamicsEffects.h"
#include "effects/ParticleEmitter.h"
#include "vehicles/VehicleEffectPort.h"
#include "vehicles/VehicleMarkEffects.h"
#include "vehicles/VehicleServices.h"
#include "world/WorldEffectPort.h"

class RenderPackage;
class RenderView;

namespace effects {

class BorrowedServices;

// Ticks an owner-held effect lingers after it was taken.
inline constexpr int32_t kLinger = 120;

// n emitters owned together.
template <int N>
struct EmitterSet {
    std::unique_ptr<ParticleEmitter> e[N];
    ParticleEmitter& operator[](int i) { return *e[i]; }
    const ParticleEmitter& operator[](int i) const { return *e[i]; }
    void Advance() {
        for (auto& p : e) p->Advance();
    }
    void Step(RenderView* view, float fraction) {
        for (auto& p : e) p->Step(view, fraction);
    }
    void Reset() {
        for (auto& p : e) p->Reset();
    }
    void SetEmitting(bool on) {
        for (auto& p : e) p->emitting = on ? 1 : 0;
    }
    uint32_t Live() const {
        uint32_t n = 0;
        for (const auto& p : e) n += p->LiveCount();
        return n;
    }
};

// f (ParticleEmitter&) for every emitter of an effect kind.
template <class Effect, class F>
void ForEachEmitterOf(Effect& effect, F f) {
    if constexpr (requires { effect.emitter.e; }) {
        for (auto& e : effect.emitter.e) f(*e);
    } else if constexpr (requires { effect.emitters.e; }) {
        for (auto& e : effect.emitters.e) f(*e);
    } else if constexpr (requires { effect.ForEachEmitter(f); }) {
        effect.ForEachEmitter(f);
    }
}

// The ten-tick emission and finish of the one-shots: on at 0, off at the off tick, inactive (and
// the counter -1) at the finish tick; then counter + 1 and half a step.
struct OneShotTimeline {
    uint8_t active = 0;
    int32_t tick = -1;
    template <int N>
    void Run(EmitterSet<N>& emitters, int32_t offTick, int32_t finishTick) {
        if (!active) return;
        if (tick == 0) emitters.SetEmitting(true);
        if (tick == offTick) emitters.SetEmitting(false);
        if (tick == finishTick) {
            active = 0;
            tick = -1;
        }
        ++tick;
        emitters.Advance();
    }
};

// The emitters of a kind: one is `emitter`, several are `emitters`.
template <int N>
struct EmitterHolder {
    EmitterSet<N> emitters;
    EmitterSet<N>& Emitters() { return emitters; }
    const EmitterSet<N>& Emitters() const { return emitters; }
};
template <>
struct EmitterHolder<1> {
    EmitterSet<1> emitter;
    EmitterSet<1>& Emitters() { return emitter; }
    const EmitterSet<1>& Emitters() const { return emitter; }
};

// A pooled one-shot: its emitters run the timeline, finish with it, and a reuse starts the
// counter at ResetTick (-1 as built, 0 as a finished run leaves it).
template <int N, int32_t OffTick, int32_t FinishTick, int32_t ResetTick>
class OneShotEmitters : public EmitterHolder<N> {
public:
    static constexpr int32_t kOffTick = OffTick, kFinishTick = FinishTick;
    void Update() { timeline.Run(this->Emitters(), OffTick, FinishTick); }
    void Draw(RenderView* view, float fraction) { this->Emitters().Step(view, fraction); }
    bool Finished() const { return !timeline.active; }
    void ResetForAcquire() {
        this->Emitters().Reset();
        timeline = {0, ResetTick};
    }

    OneShotTimeline timeline;
};

// ---- One-shots of 16.107 ----

class DustPuff final : public OneShotEmitters<1, 5, 30, 0>, public OneShotEmitterEffect {
public:
    static constexpr uint32_t kCapacity = 100;
    explicit DustPuff(RenderPackage* dustPackage);
    // False (nothing changed) while active; else StartWithDirection at rate 10 (2).
    bool StartIfIdle(const Vec4& position, const Vec4& direction, float speed);
    void StartWithDirection(const Vec4& position, const Vec4& direction, float speed) override;
    // At the point, straight up, speed 1.
    void Start(const Vec4& point) override;
    // Steps only while active.
    void Draw(RenderView* view, float fraction) {
        if (timeline.active) emitter.Step(view, fraction);
    }
    // The puff as the vehicles start it.
    VehicleOneShotEffect* ForVehicles() { return &vehicleFace_; }

private:
    struct VehicleFace final : VehicleOneShotEffect {
        explicit VehicleFace(DustPuff* puff) : puff(puff) {}
        void StartIfIdle(const Vec4& point, const Vec4& direction, float scale) override {
            (void)puff->StartIfIdle(point, direction, scale);
        }
        DustPuff* puff;
    } vehicleFace_{this};
};

class GroundBurst final : public OneShotEmitters<1, 10, 200, -1>, public OneShotEmitterEffect {
public:
    static constexpr uint32_t kCapacity = 80;
    GroundBurst(RenderPackage* package, BorrowedServices& services);
    // Point A = the point; active. Refused while active.
    void Start(const Vec4& point) override;
    // As Start, aimed along the direction.
    void StartWithDirection(const Vec4& point, const Vec4& direction, float strength) override;
};

class MuzzleBurst final : public OneShotEmitters<1, 10, 160, -1>, public ::MuzzleBurst {
public:
    static constexpr uint32_t kCapacity = 50;
    MuzzleBurst(RenderPackage* package, BorrowedServices& services);
    // False while active; else point A, aim, active.
    bool StartAt(const Vec4& position, const Vec4& direction);
    void Start(float x, float y, float z, float a, float b, float c) override;
};

// ---- One-shots of 16.120 ----

class ImpactPuffEffect final : public OneShotEmitters<2, 10, 200, -1>, public VehicleImpactEffect {
public:
    // emitters: dust, grit
    ImpactPuffEffect(RenderPackage* package, BorrowedServices& services);
    // Nothing when p is the current preset; presets other than 0, 1 and 3 are preset 2.
    void SetPreset(int32_t p);
    void SetSurfacePreset(int32_t p) override { SetPreset(p); }
    bool StartAt(const Vec4& position, const Vec4& direction);
    void Start(const Vec4& position, const Vec4& direction) override { (void)StartAt(position, direction); }
    int32_t preset = -1;
};

// Contact strength v clamped to [0, 35] and scaled by 1/60; the spreads of every emitter.
float StrengthScale(float v);
inline constexpr float kStrengthSpreadSlope = 0.02991993f;

class ContactEffect final : public OneShotEmitters<3, 10, 400, 0>, public VehicleContactEffect {
public:
    ContactEffect(RenderPackage* package, BorrowedServices& services);
    bool StartAt(const Vec4& position, const Vec4& direction);
    void Start(const Vec4& position, const Vec4& direction) override { (void)StartAt(position, direction); }
    void SetStrength(float v) override;
    // Rate of all three = trunc (x x 25).
    void SetRate(float x) override;
    // The third emitter's start colour = (r, g, b) (0-1 channels) as bytes / 768: a third of it.
    void SetColour(float r, float g, float b) override;
};

class LightPartBurst final : public OneShotEmitters<1, 10, 400, 0>, public VehiclePartBurst {
public:
    LightPartBurst(RenderPackage* package, BorrowedServices& services);
    // The quad's corners and the aim, unless active.
    bool StartQuad(const Vec4 corners[4], const Vec4& direction);
    void Start(const Vec4& point, const Vec4& direction, const Vec4 corners[4]) override;
    void SetStrength(float v) override;
};

class ContactBurst final : public OneShotEmitters<1, 10, 100, 0>, public VehicleContactBurst, public OneShotEmitterEffect {
public:
    ContactBurst(RenderPackage* package, BorrowedServices& services);
    bool StartAt(const Vec4& position);
    void Start(const Vec4& position) override { (void)StartAt(position); }
    void StartWithDirection(const Vec4& point, const Vec4& direction, float strength) override;
    void SetStrength(float v) override;
};

class VehicleBurst final : public OneShotEmitters<2, 10, 400, 0>, public VehiclePartBurst {
public:
    // emitters: dust, grit
    VehicleBurst(RenderPackage* package, BorrowedServices& services);
    // Point A of both; only the grit takes the aim.
    bool StartAt(const Vec4& position, const Vec4& direction);
    void Start(const Vec4& point, const Vec4& direction, const Vec4 corners[4]) override;
    void SetStrength(float) override {}
    // Clears the grit only and gives the dust half a step.
    void ResetForAcquire() {
        emitters[1].Reset();
        emitters[0].Advance();
        timeline = {0, 0};
    }
};

class MuzzlePuff final : public ::MuzzlePuff {
public:
    MuzzlePuff(RenderPackage* package, BorrowedServices& services);
    // Point A, emitting, aim, and one more particle for the next step. Always true.
    bool StartAt(const Vec4& position, const Vec4& direction);
    void Start(float x, float y, float z, float dx, float dy, float dz) override;
    void Update() { emitter.Advance(); }
    void Draw(RenderView* view, float fraction) { emitter.Step(view, fraction); }
    // Running while its emitter holds live particles.
    bool Finished() const { return emitter.Live() == 0; }
    void ResetForAcquire() { emitter.Reset(); }

    EmitterSet<1> emitter;
};

// ---- Owner-held kinds ----

// An owner-held kind: it lingers `linger` ticks after being taken and finishes once they ran
// out and its particles died.
template <int N>
class LingeringEmitters : public EmitterHolder<N> {
public:
    void Update() {
        this->Emitters().Advance();
        if (linger > 0) --linger;
    }
    void Draw(RenderView* view, float fraction) { this->Emitters().Step(view, fraction); }
    bool Finished() const { return linger == 0 && this->Emitters().Live() == 0; }
    void ResetForAcquire() {
        this->Emitters().Reset();
        linger = kLinger;
    }

    int32_t linger = 0;
};

class WheelEmitterSet final : public LingeringEmitters<3>, public ::WheelEmitterSet {
public:
    WheelEmitterSet(RenderPackage* package, BorrowedServices& services);
    void SetPosition(float x, float y, float z) override;
    void SetDirection(float x, float y, float z, float v) override;
    // Nothing when unchanged; mode 1 or any other.
    void SetSurfaceMode(int32_t mode) override;
    void SetEmitting(int32_t emitter, bool on) override;

    int32_t surfaceMode = -1;
    // Colour writes, for the unchanged-mode test.
    uint32_t colourWrites = 0;
};

// One emitter with a linger countdown: the tyre smoke toggle, the character's splash, the
// debris trail and the wheel dust share it.
using LingeringEmitter = LingeringEmitters<1>;

class WheelToggleEmitter final : public LingeringEmitter, public WheelEmitter {
public:
    WheelToggleEmitter(RenderPackage* package, BorrowedServices& services);
    void SetEmitting(bool on) override { emitter[0].emitting = on ? 1 : 0; }
    bool IsEmitting() const override { return emitter[0].emitting != 0; }
    void SetPosition(const Vec4& p) override { emitter[0].a = {p.x, p.y, p.z}; }
    // The start alpha.
    void SetIntensity(float value) override { emitter[0].startColour[3] = value; }
    void SetAlpha(float value) override { emitter[0].startColour[3] = value; }
    void SetDirection(float x, float y, float z) override { emitter[0].Aim(x, y, z); }
};

class CharacterEmitter final : public LingeringEmitter {
public:
    CharacterEmitter(RenderPackage* package, BorrowedServices& services);
};

class DebrisTrail final : public LingeringEmitter, public ::DebrisTrail {
public:
    DebrisTrail(RenderPackage* package, BorrowedServices& services);
    void SetPosition(float x, float y, float z) override;
    void SetInUse(bool) override {}
    void ResetForAcquire() {
        LingeringEmitter::ResetForAcquire();
        hasPrevious = 0;
    }
    Point3 previous;
    uint8_t hasPrevious = 0;
};

// The 30-particle wheel dust (the exhaust of the car and bike).
class WheelEmitter final : public LingeringEmitter, public ::WheelEmitter {
public:
    static constexpr float kBaseAlpha = 60.0f;
    WheelEmitter(RenderPackage* package, BorrowedServices& services);
    void SetEmitting(bool on) override { emitter[0].emitting = on ? 1 : 0; }
    bool IsEmitting() const override { return emitter[0].emitting != 0; }
    void SetPosition(const Vec4& p) override { emitter[0].a = {p.x, p.y, p.z}; }
    void SetIntensity(float value) override { SetAlpha(value); }
    // Start alpha = x x base alpha / 256.
    void SetAlpha(float x) override { emitter[0].startColour[3] = x * baseAlpha / 256.0f; }
    void SetDirection(float x, float y, float z) override { emitter[0].Aim(x, y, z); }

    float baseAlpha = kBaseAlpha;
};

class VehicleSmokeSet final : public ::VehicleSmokeSet {
public:
    static constexpr float kBaseAlpha = 50.0f;
    enum : int32_t { kLight = 0, kDark = 1, kFlame = 2 };
    VehicleSmokeSet(RenderPackage* package, BorrowedServices& services);
    void SetIntensity(float x) override;
    // The point triple at p (its flame 0.2 lower); selects it.
    void SetPosition(const Vec4& p) override;
    // The segment triple from q = points[1] to p = points[0] (flame 0.2 lower); selects it.
    void SetSecondPosition(const Vec4 points[2]) override;
    void SetEmitterOn(int32_t emitter, bool on) override;
    uint32_t LiveCount() const { return emitters.Live(); }
    void Update() {
        emitters.Advance();
        if (countdown > 0) --countdown;
    }
    // Only the selected triple steps; the other's steps wait for its reselection.
    void Draw(RenderView* view, float fraction);
    bool Finished() const { return countdown == 0 && emitters.Live() == 0; }
    // Emitters cleared, countdown 120 (the selector stays).
    void ResetForAcquire() {
        emitters.Reset();
        countdown = kLinger;
    }

    EmitterSet<6> emitters;  // point light, dark, flame; segment light, dark, flame
    float baseAlpha = kBaseAlpha;
    uint8_t selector = 1;
    int32_t countdown = 0;
};

class BoatWake final : public LingeringEmitters<3>, public ::BoatWake {
public:
    BoatWake(RenderPackage* package, BorrowedServices& services);
    void SetPosition(const Vec4& p) override;
    void SetDirection(const Vec4& d, float v) override;
    void StartAll() override { emitters.SetEmitting(true); }
    void StopAll() override { emitters.SetEmitting(false); }
    // Emitters cleared, linger 120, not placed.
    void ResetForAcquire() {
        LingeringEmitters::ResetForAcquire();
        placed = 0;
    }

    // emitters: spray, foam, wash
    float foamAlpha = 0.3515625f, foamAlphaSpread = 0.0390625f, washAlpha = 0.4296875f, washAlphaSpread = 0.1171875f;
    Point3 history[3];  // oldest, middle, newest
    uint8_t placed = 0;
};

// The mission effects' three-emitter line: built for the length of its segment.
class MissionEmitterTriple {
public:
    MissionEmitterTriple() = default;
    // Builds the three emitters for L = |p1 - p2| on the package and places them.
    void Reset(RenderPackage* package, const Vec4& p1, const Vec4& p2, BorrowedServices& services);
    // All three on the segment; the first 0.8 lower, the third 0.4 higher.
    void SetSegments(const Vec4& p1, const Vec4& p2);
    void Update();
    void Draw(RenderView* view, float fraction);
    uint32_t LiveCount() const;
    ParticleEmitter* Emitter(int i) { return emitters[i].get(); }

    std::unique_ptr<ParticleEmitter> emitters[3];
    int32_t countdown = kLinger;
};

}  // namespace effects
