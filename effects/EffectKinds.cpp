/*
 * Configures the particle emitters behind dust, impact, muzzle, wheel, smoke, wake and trail
 * effects, and starts, moves or rescales them. A constructor builds its emitters through Make and
 * fills them with preset helpers; later calls change only position, direction and a few strengths,
 * rates or colours. The one-shot bursts mostly use timeline.active as a gate, so a start that
 * arrives while a burst is running leaves it untouched, while DustPuff::StartWithDirection and
 * MuzzlePuff::StartAt go ahead regardless. The wheel, smoke, wake and debris effects are instead
 * fed new positions, and several of them stretch a segment between two points.
 * MissionEmitterTriple builds its emitters in Reset, because their capacities depend on the length
 * of the segment they cover.
 */
#include "effects/EffectKinds.h"

#include <cmath>

#include "core/ScalarMath.h"
#include "core/WholeNumber.h"
#include "effects/BorrowedServices.h"
#include "effects/EmitterPresets.h"

namespace effects {
using namespace preset;
namespace {

constexpr uint32_t kTexture0 = 0x1F0000, kTexture2 = 0x1F0002, kTexture3 = 0x1F0003, kTexture4 = 0x1F0004,
                   kTexture6 = 0x1F0006, kTexture7 = 0x1F0007;

// The emitter's constructor takes kind before capacity, the reverse of the order here. Both are
// integers, so a swapped pair would still compile. Kind defaults to kSized, and DustPuff is the
// one caller that passes kScalar.
std::unique_ptr<ParticleEmitter> Make(RenderPackage* package, uint32_t texture, uint32_t capacity,
                                      int32_t kind = ParticleEmitter::kSized) {
    return std::make_unique<ParticleEmitter>(package, texture, kind, capacity);
}

void Place(ParticleEmitter& e, const Vec4& p) { e.a = {p.x, p.y, p.z}; }
// A positive lower moves both ends down in y and a negative one raises them. With y = 5, lower =
// 0.8 gives 4.2 and lower = -0.4 gives 5.4.
void PlaceSegment(ParticleEmitter& e, const Vec4& a, const Vec4& b, float lower = 0.0f) {
    e.a = {a.x, a.y - lower, a.z};
    e.b = {b.x, b.y - lower, b.z};
}
Vec4 Up() { return Vec4(0.0f, 1.0f, 0.0f, 0.0f); }

// The greys the presets name as one value.
void Grey(ParticleEmitter& e, float startGrey, float startAlpha, float endGrey, float endAlpha) {
    StartColour(e, startGrey, startGrey, startGrey, startAlpha);
    EndColour(e, endGrey, endGrey, endGrey, endAlpha);
}

// The strength mapping of the contact bursts: spreads on every emitter, speeds by the kind.
void ApplyStrength(ParticleEmitter& e, float s, float startSpread, float endFactor, float endSpread) {
    const float spread = (35.0f - s) * kStrengthSpreadSlope;
    e.yawSpread = spread;
    e.pitchSpread = spread;
    // Every speed is a multiple of s, so zero strength stops all motion. For ContactEffect at s =
    // 0.2 the four values are 0.2, 0.04, 0.1 and 0.01: start speed, its spread, end speed, its
    // spread.
    Speeds(e, s, startSpread * s, endFactor * s, endSpread * s);
}

}  // namespace

// Clamps the input to 0..35 and divides by 60, so the result lies between 0 and about 0.583. An
// input of 12 gives 0.2, while 35 and 100 both give 0.583.
float StrengthScale(float v) {
    if (!(v > 0.0f)) v = 0.0f;  // NaN too
    if (v > 35.0f) v = 35.0f;
    return v * 0.016666668f;
}

// ---- DustPuff ----

DustPuff::DustPuff(RenderPackage* dustPackage) {
    // The e array owns the emitter through a unique_ptr, and emitter[0] then yields a reference to
    // it. The slot has to be filled before that reference is taken; the other constructors follow
    // the same order.
    emitter.e[0] = Make(dustPackage, kTexture2, kCapacity, ParticleEmitter::kScalar);
    ParticleEmitter& e = emitter[0];
    Source(e, ParticleEmitter::kBox, 0.025f, 0.025f, 0.025f);
    Gravity(e, -0.0025f);
    Aim(e, 0.0f, 0.7853982f, 0.0f, 0.7853982f);
    Speeds(e, 0.08f, 0.02f, 0.06f, 0.02f);
    e.scalarBase = 10.0f;
    e.scalarSpread = 3.0f;
    StartColour(e, 0.9375f, 0.78125f, 0.6640625f, 0.9765625f, 0.05859375f);
    EndColour(e, 0.9375f, 0.78125f, 0.6640625f, 0.0f, 0.05859375f);
    Rates(e, 10.0f, 2.0f, 10.0f, 2.0f);
}

// Returns false and changes nothing while a puff is running, which makes it the polite way to
// start one. StartWithDirection has no such test.
bool DustPuff::StartIfIdle(const Vec4& position, const Vec4& direction, float speed) {
    if (timeline.active) return false;
    StartWithDirection(position, direction, speed);
    // These two lines must follow StartWithDirection, which sets the rate to 5 with a spread of 1.
    // Placed earlier, the denser 10 and 2 would be overwritten.
    emitter[0].rate = 10.0f;
    emitter[0].rateSpread = 2.0f;
    return true;
}

// Restarts the puff even if it is already active: the emitter is moved and re-aimed and the tick
// goes back to zero. Callers that must not disturb a running puff go through StartIfIdle.
void DustPuff::StartWithDirection(const Vec4& position, const Vec4& direction, float speed) {
    ParticleEmitter& e = emitter[0];
    Place(e, position);
    e.Aim(direction.x, direction.y, direction.z);
    // Start and end speed get the same value, so the preset's slowdown from 0.08 to 0.06 no longer
    // applies after a start. A speed of 2 gives 0.1 with a spread of 0.07.
    e.startSpeed = e.endSpeed = 0.05f * speed;
    e.startSpeedSpread = e.endSpeedSpread = 0.035f * speed;
    e.rate = 5.0f;
    e.rateSpread = 1.0f;
    timeline.active = 1;
    timeline.tick = 0;
}

// Goes through the unconditional start, so it also restarts a running puff, aimed straight up at
// unit speed.
void DustPuff::Start(const Vec4& point) { StartWithDirection(point, Up(), 1.0f); }

// ---- GroundBurst ----

GroundBurst::GroundBurst(RenderPackage* package, BorrowedServices& services) {
    emitter.e[0] = Make(package, kTexture3, kCapacity);
    ParticleEmitter& e = emitter[0];
    Source(e, ParticleEmitter::kBox, 1.0f, 0.2f, 1.0f);
    Gravity(e, -0.0045f);
    Aim(e, 0.0f, kTwoPi, 1.4835298f, 0.08726646f);
    Speeds(e, 0.2f, 0.1f, 0.05f, 0.01f);
    e.startWidth = 1.0f;
    e.startHeight = 2.0f;
    e.startSizeSpread = 0.5f;
    e.endWidth = 2.0f;
    e.endHeight = 4.0f;
    StartColour(e, 0.859375f, 0.859375f, 0.9765625f, 0.78125f, 0.0f, 0.1953125f);
    EndColour(e, 0.8984375f, 0.8984375f, 0.9375f, 0.0f, 0.0390625f);
    Rates(e, 40.0f, 0.0f, 125.0f, 10.0f);
    Tint(e, services.ParticleColour());
}

// Leaves the aim alone, so the burst uses whatever direction was set last, or the constructor's
// full turn of yaw if none was.
void GroundBurst::Start(const Vec4& point) {
    if (timeline.active) return;
    Place(emitter[0], point);
    timeline.active = 1;
}

void GroundBurst::StartWithDirection(const Vec4& point, const Vec4& direction, float) {
    // Start makes the same test, but it has to come first here as well: otherwise a refused call
    // would still turn the emitter of the burst that is running.
    if (timeline.active) return;
    emitter[0].Aim(direction.x, direction.y, direction.z);
    Start(point);
}

// ---- MuzzleBurst ----

MuzzleBurst::MuzzleBurst(RenderPackage* package, BorrowedServices& services) {
    emitter.e[0] = Make(package, kTexture0, kCapacity);
    ParticleEmitter& e = emitter[0];
    Source(e, ParticleEmitter::kBox, 0.0075f, 0.0075f, 0.0075f);
    Gravity(e, 0.0002f);
    Aim(e, 0.0f, 0.7853982f, 0.0f, 0.7853982f);
    Speeds(e, 0.004f, 0.0f, 0.002f, 0.0f);
    StartSize(e, 0.004f, 0.0004f, 0.002f);
    EndSize(e, 0.1f, 0.002f, 0.08f);
    StartColour(e, 0.546875f, 0.546875f, 0.546875f, 0.15625f, 0.1171875f, 0.078125f);
    EndColour(e, 0.78125f, 0.78125f, 0.78125f, 0.0f, 0.1171875f);
    Rates(e, 10.0f, 5.0f, 30.0f, 10.0f);
    Tint(e, services.ParticleColour());
}

// The result tells the caller whether this call started the burst. On false neither position nor
// direction has been touched.
bool MuzzleBurst::StartAt(const Vec4& position, const Vec4& direction) {
    if (timeline.active) return false;
    Place(emitter[0], position);
    emitter[0].Aim(direction.x, direction.y, direction.z);
    timeline.active = 1;
    return true;
}

// Packs loose floats into a point (w = 1) and a direction (w = 0). The result is dropped, so a
// call during a running burst is ignored without notice.
void MuzzleBurst::Start(float x, float y, float z, float a, float b, float c) {
    (void)StartAt(Vec4(x, y, z, 1.0f), Vec4(a, b, c, 0.0f));
}

// ---- ImpactPuffEffect ----

ImpactPuffEffect::ImpactPuffEffect(RenderPackage* package, BorrowedServices& services) {
    emitters.e[0] = Make(package, kTexture0, 15);
    emitters.e[1] = Make(package, kTexture6, 5);
    const Vec4 tint = services.ParticleColour();
    ParticleEmitter& dust = emitters[0];
    Source(dust, ParticleEmitter::kBox, 0.0f, 0.0f, 0.0f);
    Gravity(dust, -0.0002f);
    Aim(dust, 0.0f, kPi / 12.0f, 0.0f, kPi / 12.0f);
    Speeds(dust, 0.01f, 0.01f, 0.015f, 0.005f);
    StartSize(dust, 0.05f, 0.025f, 0.0f);
    EndSize(dust, 0.25f, 0.025f, 0.0f);
    Rates(dust, 3.0f, 1.0f, 20.0f, 5.0f);
    Tint(dust, tint);
    ParticleEmitter& grit = emitters[1];
    Source(grit, ParticleEmitter::kBox, 0.2f, 0.2f, 0.2f);
    Gravity(grit, -0.002f);
    Aim(grit, 0.0f, kPi / 4.0f, 0.0f, kPi / 4.0f);
    Speeds(grit, 0.05f, 0.01f, 0.025f, 0.0025f);
    SameSize(grit, 0.03f, 0.005f, 0.0f);
    // The grit gets no EndColour call; this flag is set in its place. SetPreset therefore writes
    // only a start colour for emitter 1.
    grit.sameColour = 1;
    Rates(grit, 2.0f, 0.0f, 20.0f, 5.0f);
    Tint(grit, tint);
    // The colours are written through SetPreset so that they live in one table. This first call
    // does its work only if preset starts out different from 2, since an equal value returns at
    // once.
    SetPreset(2);
}

// Rewrites the colours of both emitters from a table row and skips the work when the preset is
// unchanged. It doesn't look at timeline.active, so it can recolour a burst that is already
// running.
void ImpactPuffEffect::SetPreset(int32_t p) {
    if (p == preset) return;
    // One colour set: birth is the dust's start colour with alpha, death its end colour without
    // one because the dust always ends at alpha 0, and grit the second emitter's colour, which
    // gets alpha 1. The two common values are passed along as the fifth colour argument.
    struct Row {
        float birth[4], death[3], commonBirth, commonDeath, grit[3];
    };
    // Rows are picked by preset number. Rows 2 and 3 differ only in the dust's starting alpha,
    // 0.390625 against 0.15625, so preset 3 is a fainter version of preset 2.
    static const Row kRows[4] = {
        {{0.72265625f, 0.64453125f, 0.5078125f, 0.390625f}, {0.80859375f, 0.75390625f, 0.63671875f}, 0.1953125f,
         0.15625f, {0.41015625f, 0.33203125f, 0.234375f}},
        {{0.83984375f, 0.76171875f, 0.625f, 0.390625f}, {0.88671875f, 0.83203125f, 0.71484375f}, 0.078125f,
         0.078125f, {0.52734375f, 0.48828125f, 0.3125f}},
        {{0.703125f, 0.703125f, 0.703125f, 0.390625f}, {0.7421875f, 0.7421875f, 0.7421875f}, 0.1953125f, 0.15625f,
         {0.390625f, 0.390625f, 0.390625f}},
        {{0.703125f, 0.703125f, 0.703125f, 0.15625f}, {0.7421875f, 0.7421875f, 0.7421875f}, 0.1953125f, 0.15625f,
         {0.390625f, 0.390625f, 0.390625f}},
    };
    // Any number other than 0, 1 or 3 falls back to row 2, so the index can't leave the table.
    // Presets 7 and -1 both look like preset 2.
    const Row& r = kRows[p == 0 || p == 1 || p == 3 ? p : 2];
    ParticleEmitter& dust = emitters[0];
    StartColour(dust, r.birth[0], r.birth[1], r.birth[2], r.birth[3], r.commonBirth);
    EndColour(dust, r.death[0], r.death[1], r.death[2], 0.0f, r.commonDeath);
    ChannelSpreads(dust, 0.01953125f, 0.01953125f);
    StartColour(emitters[1], r.grit[0], r.grit[1], r.grit[2], 1.0f, 0.1953125f);
    // Stores the number as passed, not the row it mapped to. After preset 2, a call with 7 writes
    // the same colours once more, and a second call with 7 returns early.
    preset = p;
}

// Both emitters share one timeline, so they are placed and aimed together before it is marked
// active.
bool ImpactPuffEffect::StartAt(const Vec4& position, const Vec4& direction) {
    if (timeline.active) return false;
    for (int i = 0; i < 2; ++i) {
        Place(emitters[i], position);
        emitters[i].Aim(direction.x, direction.y, direction.z);
    }
    timeline.active = 1;
    return true;
}

// ---- ContactEffect ----

ContactEffect::ContactEffect(RenderPackage* package, BorrowedServices& services) {
    // The three emitters are alike except for these greys. The third is only a starting value,
    // since SetColour replaces the colour of emitter 2.
    const float greys[3] = {0.078125f, 0.234375f, 0.0390625f};
    for (int i = 0; i < 3; ++i) {
        emitters.e[i] = Make(package, kTexture6, 25);
        ParticleEmitter& e = emitters[i];
        Source(e, ParticleEmitter::kBox, 0.2f, 0.2f, 0.2f);
        Gravity(e, -0.002f);
        Aim(e, 0.0f, kPi / 3.0f, 0.0f, kPi / 3.0f);
        Speeds(e, 0.05f, 0.01f, 0.025f, 0.0025f);
        SameSize(e, 0.1f, 0.09f, 0.0f);
        StartColour(e, greys[i], greys[i], greys[i], 1.0f);
        e.sameColour = 1;
        Rates(e, 25.0f, 0.0f, 30.0f, 10.0f);
        Tint(e, services.ParticleColour());
    }
}

bool ContactEffect::StartAt(const Vec4& position, const Vec4& direction) {
    if (timeline.active) return false;
    for (int i = 0; i < 3; ++i) {
        Place(emitters[i], position);
        emitters[i].Aim(direction.x, direction.y, direction.z);
    }
    timeline.active = 1;
    return true;
}

// Replaces the speeds and angular spreads from the constructor on all three emitters. They stay in
// force for later starts until the next call, because StartAt doesn't reset them.
void ContactEffect::SetStrength(float v) {
    const float s = StrengthScale(v);
    for (int i = 0; i < 3; ++i) ApplyStrength(emitters[i], s, 0.2f, 0.5f, 0.05f);
}

void ContactEffect::SetRate(float x) {
    // Truncates to a whole number of particles: x = 1 gives the constructor's 25, x = 0.5 gives 12
    // rather than 12.5, and a positive x below 0.04 gives 0.
    const float rate = std::trunc(x * 25.0f);
    for (int i = 0; i < 3; ++i) emitters[i].rate = rate;
}

// Colours only the third emitter, leaving the other two grey and its alpha at the preset's 1.
void ContactEffect::SetColour(float r, float g, float b) {
    // The contact's colour comes as 0-1 channels, and 1/768 is the factor for colour bytes
    // (0-255): taken on 0-1 channels it left the third grit emitter black whatever the car's
    // colour (every pixel it drew pure black), so the channels are made bytes first.
    constexpr float k = 255.0f / 768.0f;
    ParticleEmitter& e = emitters[2];
    e.startColour[0] = r * k;
    e.startColour[1] = g * k;
    e.startColour[2] = b * k;
}

// ---- LightPartBurst ----

LightPartBurst::LightPartBurst(RenderPackage* package, BorrowedServices& services) {
    emitter.e[0] = Make(package, kTexture6, 75);
    ParticleEmitter& e = emitter[0];
    Source(e, ParticleEmitter::kQuad, 0.0f, 0.0f, 0.0f);
    Gravity(e, -0.001f);
    Aim(e, 0.0f, kPi / 3.0f, 0.0f, kPi / 3.0f);
    Speeds(e, 0.02f, 0.001f, 0.005f, 0.0005f);
    SameSize(e, 0.07f, 0.05f, 0.0f);
    StartColour(e, 0.78125f, 0.78125f, 0.80078125f, 0.234375f);
    e.sameColour = 1;
    Rates(e, 75.0f, 0.0f, 35.0f, 10.0f);
    Tint(e, services.ParticleColour());
}

// Emits from the area between four corners instead of from a point. The array must hold four
// elements, and their order is kept as a, b, c and d of the emitter.
bool LightPartBurst::StartQuad(const Vec4 corners[4], const Vec4& direction) {
    if (timeline.active) return false;
    ParticleEmitter& e = emitter[0];
    e.a = {corners[0].x, corners[0].y, corners[0].z};
    e.b = {corners[1].x, corners[1].y, corners[1].z};
    e.c = {corners[2].x, corners[2].y, corners[2].z};
    e.d = {corners[3].x, corners[3].y, corners[3].z};
    e.Aim(direction.x, direction.y, direction.z);
    timeline.active = 1;
    return true;
}

// The corners are optional. When the pointer is null, all four are set to the point, so the quad
// shrinks to a single spot and the same start path serves both cases.
void LightPartBurst::Start(const Vec4& point, const Vec4& direction, const Vec4 corners[4]) {
    if (corners) {
        (void)StartQuad(corners, direction);
        return;
    }
    const Vec4 at[4] = {point, point, point, point};
    (void)StartQuad(at, direction);
}

// The end speed is a quarter of the start speed here, against half for ContactEffect. At v = 12
// the start speed is 0.2 and the end speed 0.05.
void LightPartBurst::SetStrength(float v) { ApplyStrength(emitter[0], StrengthScale(v), 0.05f, 0.25f, 0.0025f); }

// ---- ContactBurst ----

namespace {
// Dust settings shared by ContactBurst and VehicleBurst. It applies yawSpread to the pitch as well
// and leaves the speeds unset, so each caller has to call Speeds itself.
void BurstDust(ParticleEmitter& e, const Vec4& tint, float yawSpread, float endSize) {
    Source(e, ParticleEmitter::kBox, 0.2f, 0.2f, 0.2f);
    Gravity(e, 0.0002f);
    Aim(e, 0.0f, yawSpread, 0.0f, yawSpread);
    StartSize(e, 0.1f, 0.05f, 0.0f);
    EndSize(e, endSize, 0.5f, 0.0f);
    StartColour(e, 0.4921875f, 0.46875f, 0.4296875f, 0.234375f);
    EndColour(e, 0.640625f, 0.6171875f, 0.5703125f, 0.0f);
    Rates(e, 20.0f, 5.0f, 40.0f, 10.0f);
    Tint(e, tint);
}
}  // namespace

ContactBurst::ContactBurst(RenderPackage* package, BorrowedServices& services) {
    emitter.e[0] = Make(package, kTexture0, 100);
    BurstDust(emitter[0], services.ParticleColour(), kPi / 3.0f, 1.0f);
    Speeds(emitter[0], 0.02f, 0.002f, 0.005f, 0.0005f);
}

// Keeps the present aim, so a start without a direction reuses the one given to the last accepted
// StartWithDirection, or the constructor's if there was none.
bool ContactBurst::StartAt(const Vec4& position) {
    if (timeline.active) return false;
    Place(emitter[0], position);
    timeline.active = 1;
    return true;
}

void ContactBurst::StartWithDirection(const Vec4& point, const Vec4& direction, float) {
    // Tested before Aim so that a running burst isn't turned; the test inside StartAt would come
    // too late for that. The unnamed float is ignored.
    if (timeline.active) return;
    emitter[0].Aim(direction.x, direction.y, direction.z);
    (void)StartAt(point);
}

void ContactBurst::SetStrength(float v) { ApplyStrength(emitter[0], StrengthScale(v), 0.01f, 0.25f, 0.0025f); }

// ---- VehicleBurst ----

VehicleBurst::VehicleBurst(RenderPackage* package, BorrowedServices& services) {
    emitters.e[0] = Make(package, kTexture0, 100);
    emitters.e[1] = Make(package, kTexture6, 25);
    const Vec4 tint = services.ParticleColour();
    // The dust spreads over a full turn in both angles, which is why StartAt doesn't aim it. The
    // grit has a narrow cone of about 20 degrees and does need a direction.
    BurstDust(emitters[0], tint, kTwoPi, 0.75f);
    Speeds(emitters[0], 0.02f, 0.0f, 0.005f, 0.0f);
    ParticleEmitter& grit = emitters[1];
    Source(grit, ParticleEmitter::kBox, 0.2f, 0.2f, 0.2f);
    Gravity(grit, -0.002f);
    Aim(grit, 0.0f, 0.3491f, 0.0f, 0.3491f);
    Speeds(grit, 0.05f, 0.01f, 0.025f, 0.0025f);
    SameSize(grit, 0.1f, 0.09f, 0.0f);
    StartColour(grit, 0.078125f, 0.078125f, 0.078125f, 1.0f);
    grit.sameColour = 1;
    Rates(grit, 50.0f, 0.0f, 30.0f, 10.0f);
    Tint(grit, tint);
}

// Both emitters move to the position, but only the grit follows the direction.
bool VehicleBurst::StartAt(const Vec4& position, const Vec4& direction) {
    if (timeline.active) return false;
    Place(emitters[0], position);
    Place(emitters[1], position);
    emitters[1].Aim(direction.x, direction.y, direction.z);
    timeline.active = 1;
    return true;
}

// The corner pointer is accepted and ignored, so the burst always comes from the single point.
void VehicleBurst::Start(const Vec4& point, const Vec4& direction, const Vec4*) { (void)StartAt(point, direction); }

// ---- MuzzlePuff ----

MuzzlePuff::MuzzlePuff(RenderPackage* package, BorrowedServices& services) {
    emitter.e[0] = Make(package, kTexture7, 10);
    ParticleEmitter& e = emitter[0];
    Source(e, ParticleEmitter::kBox, 0.0f, 0.0f, 0.0f);
    Gravity(e, -0.002f);
    Aim(e, 0.0f, 0.3491f, 0.0f, 0.3491f);
    Speeds(e, 0.05f, 0.01f, 0.025f, 0.0025f);
    SameSize(e, 0.04f, 0.0f, 0.0f);
    StartColour(e, 0.78125f, 0.78125f, 0.78125f, 0.99609375f);
    e.sameColour = 1;
    // The leading zeros give this emitter no rate of its own. StartAt supplies particles through
    // the accumulator instead.
    Rates(e, 0.0f, 0.0f, 60.0f, 0.0f);
    Tint(e, services.ParticleColour());
}

// Has no timeline gate and always returns true, so every shot counts even when it follows closely
// on the last one.
bool MuzzlePuff::StartAt(const Vec4& position, const Vec4& direction) {
    ParticleEmitter& e = emitter[0];
    Place(e, position);
    e.emitting = 1;
    e.Aim(direction.x, direction.y, direction.z);
    // Adds to the accumulator instead of setting it, so calls pile up: two calls in a row raise it
    // by 2. Position and aim are simply overwritten, so the later call decides those for both.
    e.accumulator += 1.0f;
    return true;
}

void MuzzlePuff::Start(float x, float y, float z, float dx, float dy, float dz) {
    (void)StartAt(Vec4(x, y, z, 1.0f), Vec4(dx, dy, dz, 0.0f));
}

// ---- WheelEmitterSet ----

WheelEmitterSet::WheelEmitterSet(RenderPackage* package, BorrowedServices& services) {
    // Settings are layered below: the source box and tint go to all three emitters, motion and
    // size to the first two, and the third then gets its own motion and size.
    const uint32_t capacities[3] = {20, 64, 100};
    const uint32_t textures[3] = {kTexture0, kTexture0, kTexture3};
    const Vec4 tint = services.ParticleColour();
    for (int i = 0; i < 3; ++i) {
        emitters.e[i] = Make(package, textures[i], capacities[i]);
        ParticleEmitter& e = emitters[i];
        Source(e, ParticleEmitter::kBox, 0.0001f, 0.0001f, 0.0001f);
        Tint(e, tint);
    }
    for (int i = 0; i < 2; ++i) {
        ParticleEmitter& e = emitters[i];
        Gravity(e, 0.0001f);
        Speeds(e, 0.01f, 0.01f, 0.01f, 0.01f);
        StartSize(e, 0.8f, 0.08f, 0.4f);
        EndSize(e, 4.16f, 0.05f, 1.0f);
    }
    Aim(emitters[0], 0.0f, kTwoPi, kHalfPi, 0.5235988f);
    Rates(emitters[0], 0.24f, 0.3f, 80.0f, 10.0f);
    Aim(emitters[1], 0.0f, 0.2617994f, 0.0f, 0.2617994f);
    Rates(emitters[1], 0.8f, 0.3f, 80.0f, 10.0f);
    ParticleEmitter& third = emitters[2];
    Gravity(third, -0.0015f);
    Aim(third, 0.0f, 0.2617994f, 0.34906584f, 0.2617994f);
    Speeds(third, 0.025f, 0.025f, 0.02f, 0.02f);
    StartSize(third, 0.1f, 0.01f, 0.05f);
    EndSize(third, 0.5f, 0.01f, 0.05f);
    Rates(third, 10.0f, 1.0f, 40.0f, 10.0f);
    // Comes last because it needs all three emitters to exist. The colours are written here only
    // if surfaceMode starts out as something other than 0.
    SetSurfaceMode(0);
}

void WheelEmitterSet::SetPosition(float x, float y, float z) {
    for (int i = 0; i < 3; ++i) emitters[i].a = {x, y, z};
}

// Steers the second and third emitters and scales them by v; the first keeps its constructor
// settings.
void WheelEmitterSet::SetDirection(float x, float y, float z, float v) {
    ParticleEmitter& second = emitters[1];
    second.Aim(x, y, z);
    Speeds(second, 0.05f * v, 0.035f * v, 0.0f, 0.0f);
    // The minimum applies to the third emitter only, as the second has already taken its speeds
    // from the raw v. At v = 1 the second starts at 0.05 and the third at 0.1.
    if (v < 2.0f) v = 2.0f;
    ParticleEmitter& third = emitters[2];
    // Only the yaw is copied, so the third emitter follows the heading but keeps its own pitch.
    // The second must have been aimed first, or the yaw would be that of the previous call.
    third.yaw = second.yaw;
    Speeds(third, 0.05f * v, 0.035f * v, 0.0f, 0.0f);
    // The rate falls as v grows: v = 2 or less gives 12, v = 6 gives 6 and v = 10 gives 0.
    third.rate = 15.0f - 1.5f * v;
}

// Mode 1 selects the lighter colours and every other mode the darker ones. An unchanged mode
// returns early, so colourWrites counts only real changes. Going from 0 to 5 still counts as one,
// though the colours come out the same.
void WheelEmitterSet::SetSurfaceMode(int32_t mode) {
    if (mode == surfaceMode) return;
    ++colourWrites;
    const bool one = mode == 1;
    for (int i = 0; i < 2; ++i) {
        if (one) {
            StartColour(emitters[i], 0.75390625f, 0.70703125f, 0.63671875f, 0.546875f, 0.078125f, 0.234375f);
            EndColour(emitters[i], 0.87890625f, 0.82421875f, 0.7421875f, 0.0f, 0.078125f, 0.0f);
        } else {
            StartColour(emitters[i], 0.44140625f, 0.39453125f, 0.32421875f, 0.546875f, 0.078125f, 0.234375f);
            EndColour(emitters[i], 0.56640625f, 0.51171875f, 0.4296875f, 0.0f, 0.078125f, 0.0f);
        }
    }
    if (one) {
        StartColour(emitters[2], 0.63671875f, 0.58984375f, 0.51953125f, 0.8984375f, 0.0f, 0.078125f);
        EndColour(emitters[2], 0.76171875f, 0.70703125f, 0.625f, 0.17578125f, 0.0390625f, 0.0f);
    } else {
        StartColour(emitters[2], 0.1953125f, 0.17578125f, 0.078125f, 0.8984375f, 0.0f, 0.078125f);
        EndColour(emitters[2], 0.1953125f, 0.17578125f, 0.078125f, 0.17578125f, 0.0390625f, 0.0f);
    }
    surfaceMode = mode;
}

void WheelEmitterSet::SetEmitting(int32_t emitter, bool on) {
    // An index outside 0..2 is ignored, so a bad number can't reach past the emitters.
    if (emitter >= 0 && emitter < 3) emitters[emitter].emitting = on ? 1 : 0;
}

// ---- WheelToggleEmitter, CharacterEmitter, DebrisTrail ----

WheelToggleEmitter::WheelToggleEmitter(RenderPackage* package, BorrowedServices& services) {
    emitter.e[0] = Make(package, kTexture0, 60);
    ParticleEmitter& e = emitter[0];
    Source(e, ParticleEmitter::kBox, 0.2f, 0.01f, 0.2f);
    Gravity(e, 0.0004f);
    Aim(e, 0.0f, kTwoPi, kHalfPi, 0.5235988f);
    Speeds(e, 0.01f, 0.01f, 0.01f, 0.01f);
    StartSize(e, 0.8f, 0.08f, 0.4f);
    EndSize(e, 2.5f, 0.1f, 0.5f);
    StartColour(e, 0.9375f, 0.9375f, 0.9375f, 0.0f, 0.0390625f);
    EndColour(e, 0.703125f, 0.703125f, 0.8984375f, 0.0f, 0.0390625f);
    Rates(e, 1.0f, 0.5f, 60.0f, 10.0f);
    Tint(e, services.ParticleColour());
}

CharacterEmitter::CharacterEmitter(RenderPackage* package, BorrowedServices& services) {
    emitter.e[0] = Make(package, kTexture3, 40);
    ParticleEmitter& e = emitter[0];
    Source(e, ParticleEmitter::kBox, 0.05f, 0.05f, 0.05f);
    Gravity(e, -0.002f);
    Aim(e, 0.0f, kTwoPi, kHalfPi, 0.6981317f);
    Speeds(e, 0.025f, 0.025f, 0.02f, 0.02f);
    StartSize(e, 0.1f, 0.01f, 0.05f);
    EndSize(e, 1.0f, 0.05f, 0.5f);
    StartColour(e, 0.859375f, 0.859375f, 0.9765625f, 0.78125f, 0.0f, 0.0390625f);
    EndColour(e, 0.8984375f, 0.8984375f, 0.9375f, 0.0f, 0.0390625f);
    Rates(e, 1.0f, 0.2f, 40.0f, 10.0f);
    Tint(e, services.ParticleColour());
}

DebrisTrail::DebrisTrail(RenderPackage* package, BorrowedServices& services) {
    emitter.e[0] = Make(package, kTexture0, 120);
    ParticleEmitter& e = emitter[0];
    Source(e, ParticleEmitter::kSegment, 0.0f, 0.0f, 0.0f);
    Gravity(e, 0.0001f);
    Aim(e, 0.0f, kTwoPi, 0.0f, kTwoPi);
    Speeds(e, 0.01f, 0.001f, 0.01f, 0.001f);
    StartSize(e, 0.1f, 0.0f, 0.0f);
    EndSize(e, 0.7f, 0.0f, 0.3f);
    StartColour(e, 0.9375f, 0.9375f, 0.9375f, 0.234375f, 0.0390625f);
    EndColour(e, 0.7421875f, 0.7421875f, 0.7421875f, 0.0f, 0.0390625f);
    Rates(e, 4.0f, 1.0f, 30.0f, 20.0f);
    Tint(e, services.ParticleColour());
}

// Stretches the source segment from the new position back to the last one, so consecutive segments
// join without gaps. With x going 0, 1, 3, the third call sets a to 3 and b to 1.
void DebrisTrail::SetPosition(float x, float y, float z) {
    ParticleEmitter& e = emitter[0];
    e.a = {x, y, z};
    if (hasPrevious) {
        e.b = previous;
    } else {
        // The first call has no earlier point, so both ends coincide; otherwise the trail would
        // start with a streak from whatever previous held.
        e.b = e.a;
        hasPrevious = 1;
    }
    previous = {x, y, z};
}

// ---- WheelEmitter ----

WheelEmitter::WheelEmitter(RenderPackage* package, BorrowedServices& services) {
    emitter.e[0] = Make(package, kTexture0, 30);
    ParticleEmitter& e = emitter[0];
    Source(e, ParticleEmitter::kBox, 0.01f, 0.01f, 0.01f);
    Gravity(e, 0.0005f);
    Aim(e, 0.0f, 0.1745f, 0.0f, 0.1745f);
    Speeds(e, 0.04f, 0.0f, 0.01f, 0.0f);
    StartSize(e, 0.05f, 0.025f, 0.0f);
    EndSize(e, 0.3f, 0.05f, 0.0f);
    // baseAlpha has to hold its value before the constructor body runs. Dividing by 256 turns it
    // into the fraction the emitter takes.
    Grey(e, 0.9375f, baseAlpha / 256.0f, 0.234375f, 0.0f);
    Rates(e, 1.5f, 0.25f, 20.0f, 10.0f);
    Tint(e, services.ParticleColour());
}

// ---- VehicleSmokeSet ----

VehicleSmokeSet::VehicleSmokeSet(RenderPackage* package, BorrowedServices& services) {
    const Vec4 tint = services.ParticleColour();
    // Builds two matching trios. Slots 0 to 2 emit from a box around one point and slots 3 to 5
    // along a segment; inside a trio the light, dark and flame constants give the offset.
    for (int t = 0; t < 2; ++t) {
        const int32_t shape = t == 0 ? ParticleEmitter::kBox : ParticleEmitter::kSegment;
        emitters.e[3 * t + kLight] = Make(package, kTexture0, 25);
        emitters.e[3 * t + kDark] = Make(package, kTexture0, 30);
        emitters.e[3 * t + kFlame] = Make(package, kTexture4, 50);
        ParticleEmitter& light = emitters[3 * t + kLight];
        Source(light, shape, 0.1f, 0.05f, 0.1f);
        Rates(light, 0.5f, 0.3f, 50.0f, 10.0f);
        Speeds(light, 0.01f, 0.0f, 0.0f, 0.0f);
        Aim(light, 0.0f, kTwoPi, kHalfPi, kPi / 6.0f);
        Gravity(light, 0.001f);
        StartSize(light, 0.25f, 0.025f, 0.0f);
        EndSize(light, 3.0f, 1.0f, 0.0f);
        Grey(light, 0.78125f, baseAlpha / 256.0f, 0.703125f, 0.0f);
        Tint(light, tint);
        ParticleEmitter& dark = emitters[3 * t + kDark];
        Source(dark, shape, 0.4f, 0.2f, 0.4f);
        Rates(dark, 1.0f, 0.25f, 30.0f, 10.0f);
        Speeds(dark, 0.05f, 0.0f, 0.0f, 0.0f);
        Aim(dark, 0.0f, kTwoPi, kHalfPi, kPi / 12.0f);
        Gravity(dark, 0.00075f);
        StartSize(dark, 0.5f, 0.05f, 0.0f);
        EndSize(dark, 2.0f, 0.5f, 0.0f);
        Grey(dark, 0.0390625f, baseAlpha / 256.0f, 0.1171875f, 0.0f);
        Tint(dark, tint);
        ParticleEmitter& flame = emitters[3 * t + kFlame];
        Source(flame, shape, 0.1f, 0.1f, 0.1f);
        Rates(flame, 2.5f, 0.5f, 20.0f, 1.0f);
        Speeds(flame, 0.025f, 0.0f, -0.025f, 0.0f);
        Aim(flame, 0.0f, kTwoPi, kHalfPi, kPi / 6.0f);
        Gravity(flame, 0.003f);
        StartSize(flame, 0.6f, 0.05f, 0.0f);
        EndSize(flame, 0.2f, 0.05f, 0.0f);
        // The flame's alpha is divided by 128, not 256, making it twice as opaque as the smoke for
        // the same baseAlpha. SetIntensity keeps that ratio. The flame is also the one emitter
        // here without the tint.
        StartColour(flame, 0.859375f, 0.703125f, 0.1875f, baseAlpha / 128.0f);
        EndColour(flame, 0.46484375f, 0.046875f, 0.0078125f, 0.0f);
    }
}

// Works from baseAlpha each time, so repeated calls don't compound and x = 1 restores the
// constructor's alphas. With a baseAlpha of 128, x = 0.5 gives 0.25 for smoke and 0.5 for flame.
// Both trios are updated, so switching between them keeps the intensity.
void VehicleSmokeSet::SetIntensity(float x) {
    for (int t = 0; t < 2; ++t) {
        emitters[3 * t + kLight].startColour[3] = x * baseAlpha / 256.0f;
        emitters[3 * t + kDark].startColour[3] = x * baseAlpha / 256.0f;
        emitters[3 * t + kFlame].startColour[3] = x * baseAlpha / 128.0f;
    }
}

// Moves the box trio and makes it the one that Draw shows. The flame sits 0.2 below the smoke.
void VehicleSmokeSet::SetPosition(const Vec4& p) {
    selector = 1;
    Place(emitters[kLight], p);
    Place(emitters[kDark], p);
    emitters[kFlame].a = {p.x, p.y - 0.2f, p.z};
}

// Places the segment trio and selects it for drawing. The segment runs from points[1] to
// points[0], and the array must hold both. The flame is again 0.2 lower.
void VehicleSmokeSet::SetSecondPosition(const Vec4 points[2]) {
    selector = 0;
    const Vec4& p = points[0];
    const Vec4& q = points[1];
    PlaceSegment(emitters[3 + kLight], q, p);
    PlaceSegment(emitters[3 + kDark], q, p);
    PlaceSegment(emitters[3 + kFlame], q, p, 0.2f);
}

// Indexes all six slots directly, whatever the selector says. Turning the light smoke off in both
// trios therefore takes two calls, three slots apart; numbers outside 0..5 are ignored.
void VehicleSmokeSet::SetEmitterOn(int32_t emitter, bool on) {
    if (emitter >= 0 && emitter < 6) emitters[emitter].emitting = on ? 1 : 0;
}

void VehicleSmokeSet::Draw(RenderView* view, float fraction) {
    // Only the trio chosen by the last position call is stepped. After a switch, the particles of
    // the other trio are no longer drawn, even if some are still alive.
    const int first = selector == 1 ? 0 : 3;
    for (int i = first; i < first + 3; ++i) emitters[i].Step(view, fraction);
}

// ---- BoatWake ----

BoatWake::BoatWake(RenderPackage* package, BorrowedServices& services) {
    linger = kLinger;
    const Vec4 tint = services.ParticleColour();
    emitters.e[0] = Make(package, kTexture3, 200);
    emitters.e[1] = Make(package, kTexture0, 40);
    emitters.e[2] = Make(package, kTexture0, 100);
    ParticleEmitter& spray = emitters[0];
    Source(spray, ParticleEmitter::kSegment, 0.05f, 0.05f, 0.05f);
    Rates(spray, 5.0f, 1.0f, 40.0f, 10.0f);
    Speeds(spray, 0.025f, 0.025f, 0.02f, 0.02f);
    Aim(spray, 0.0f, kTwoPi, kHalfPi, 0.6981f);
    Gravity(spray, -0.002f);
    StartSize(spray, 0.1f, 0.05f, 0.0f);
    EndSize(spray, 1.0f, 0.5f, 0.0f);
    StartColour(spray, 0.859375f, 0.859375f, 0.9765625f, 0.78125f);
    EndColour(spray, 0.8984375f, 0.8984375f, 0.9375f, 0.0f);
    ParticleEmitter& foam = emitters[1];
    Source(foam, ParticleEmitter::kSegment, 0.0001f, 0.0001f, 0.0001f);
    Rates(foam, 1.0f, 1.0f, 40.0f, 10.0f);
    Speeds(foam, 0.01f, 0.01f, 0.0f, 0.0f);
    Aim(foam, 0.0f, kTwoPi, kHalfPi, kPi / 6.0f);
    Gravity(foam, -0.00005f);
    StartSize(foam, 0.1f, 0.05f, 0.0f);
    EndSize(foam, 1.0f, 0.05f, 0.0f);
    Grey(foam, 0.8984375f, foamAlpha, 0.8984375f, 0.0f);
    // Grey carries no alpha spread, so it is set separately. SetDirection later rescales this
    // value and the alpha together; the wash is handled likewise.
    foam.startAlphaSpread = foamAlphaSpread;
    ParticleEmitter& wash = emitters[2];
    Source(wash, ParticleEmitter::kSegment, 0.0001f, 0.0001f, 0.0001f);
    Rates(wash, 1.0f, 0.3f, 100.0f, 10.0f);
    Speeds(wash, 0.01f, 0.01f, 0.0f, 0.0f);
    Aim(wash, 0.0f, kPi / 12.0f, 0.0f, kPi / 12.0f);
    Gravity(wash, -0.00005f);
    StartSize(wash, 0.8f, 0.4f, 0.0f);
    EndSize(wash, 5.0f, 1.0f, 0.0f);
    Grey(wash, 0.8984375f, washAlpha, 0.8984375f, 0.0f);
    wash.startAlphaSpread = washAlphaSpread;
    for (int i = 0; i < 3; ++i) Tint(emitters[i], tint);
}

// Each segment runs from the new position to the one from three calls earlier, giving a longer
// source than a single step. For calls P0 to P4, the P3 call trails to P0 and the P4 call to P1;
// before that the trail end stays at P0.
void BoatWake::SetPosition(const Vec4& p) {
    const Point3 at{p.x, p.y, p.z};
    if (!placed) {
        // The first placement fills the history, so the next ones never trail to the origin.
        for (Point3& h : history) h = at;
        placed = 1;
        for (int i = 0; i < 3; ++i) emitters[i].a = emitters[i].b = at;
    } else {
        for (int i = 0; i < 3; ++i) {
            emitters[i].a = at;
            emitters[i].b = history[0];
        }
    }
    // history runs from oldest to newest. The shift has to come after history[0] has been used as
    // the trail end, or the segments would be one step shorter.
    history[0] = history[1];
    history[1] = history[2];
    history[2] = at;
}

// Aims only the wash, while v scales the opacity of both foam and wash; the spray is left as
// built. At v = 0 the foam and wash get zero alpha, and v = 1 gives the alphas from the
// constructor. There is no clamp, so v is expected to arrive in a sensible range.
void BoatWake::SetDirection(const Vec4& d, float v) {
    ParticleEmitter& wash = emitters[2];
    wash.Aim(d.x, d.y, d.z);
    wash.startSpeed = 0.05f * v;
    wash.startSpeedSpread = 0.035f * v;
    emitters[1].startColour[3] = v * foamAlpha;
    emitters[1].startAlphaSpread = v * foamAlphaSpread;
    wash.startColour[3] = v * washAlpha;
    wash.startAlphaSpread = v * washAlphaSpread;
}

// ---- MissionEmitterTriple ----

void MissionEmitterTriple::Reset(RenderPackage* package, const Vec4& p1, const Vec4& p2, BorrowedServices& services) {
    Vec4 d;
    d.SubXyz(p1, p2);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Capacity grows with length so that a long segment is as dense as a short one. A length of 10
    // gives 160, 25 and 80 particles; the rates further down scale with length in the same way.
    const float capacities[3] = {16.0f * length, 2.5f * length, 8.0f * length};
    const uint32_t textures[3] = {kTexture4, kTexture2, kTexture0};
    for (int i = 0; i < 3; ++i) {
        // Each emitter is judged on its own. At length 0.3 the products 4.8, 0.75 and 2.4 become
        // 4, 0 and 2; from length 4096 on, the first reaches 65536 and gets 0 while the others may
        // still fit. A NaN fails the first comparison and also gives 0.
        const float c = capacities[i];
        // A segment too long to hold (or not a number) gets an empty block.
        const uint32_t capacity = c >= 1.0f && c < 65536.0f ? WholePartOr<uint32_t>(c, 0u) : 0u;
        emitters[i] = Make(package, textures[i], capacity);
    }
    ParticleEmitter& first = *emitters[0];
    Source(first, ParticleEmitter::kSegment, 0.0f, 0.0f, 0.0f);
    Gravity(first, 0.001f);
    Aim(first, 0.0f, kTwoPi, kHalfPi, 0.5235988f);
    Speeds(first, 0.05f, 0.01f, 0.0f, 0.0f);
    StartSize(first, 2.0f, 0.1f, 0.5f);
    EndSize(first, 1.0f, 0.1f, 0.5f);
    StartColour(first, 0.859375f, 0.703125f, 0.1875f, 0.15625f, 0.13671875f, 0.0390625f);
    EndColour(first, 0.46484375f, 0.046875f, 0.0078125f, 0.0390625f);
    Rates(first, 0.3f * length, 0.15f * length, 50.0f, 1.0f);
    ParticleEmitter& second = *emitters[1];
    Source(second, ParticleEmitter::kSegment, 0.1f, 0.1f, 0.1f);
    Gravity(second, -0.002f);
    Aim(second, 0.0f, kTwoPi, kHalfPi, 0.5235988f);
    Speeds(second, 0.08f, 0.01f, 0.08f, 0.01f);
    StartSize(second, 0.15f, 0.01f, 0.02f);
    EndSize(second, 0.1f, 0.01f, 0.02f);
    StartColour(second, 0.15625f, 0.0390625f, 0.0390625f, 0.5859375f, 0.0390625f, 0.078125f);
    EndColour(second, 0.859375f, 0.859375f, 0.390625f, 0.0390625f, 20.0f);
    Rates(second, 0.075f * length, 0.0375f * length, 30.0f, 15.0f);
    ParticleEmitter& third = *emitters[2];
    Source(third, ParticleEmitter::kSegment, 0.1f, 0.1f, 0.1f);
    Gravity(third, 0.0007f);
    Aim(third, 0.0f, 0.0f, kHalfPi, 0.43633232f);
    Speeds(third, 0.025f, 0.005f, 0.015f, 0.01f);
    StartSize(third, 0.3f, 0.02f, 0.1f);
    EndSize(third, 3.0f, 0.5f, 1.0f);
    StartColour(third, 0.0390625f, 0.0390625f, 0.0390625f, 0.2734375f, 0.01953125f, 0.0390625f);
    EndColour(third, 0.15625f, 0.15625f, 0.15625f, 0.0f, 0.0390625f);
    Tint(third, services.ParticleColour());
    Rates(third, 0.075f * length, 0.0375f * length, 100.0f, 40.0f);
    // Restarts the count that Update runs down, so a second Reset also renews the full linger
    // time.
    countdown = kLinger;
    // Must come after the emitters are built, since SetSegments does nothing while the first slot
    // is empty.
    SetSegments(p1, p2);
}

void MissionEmitterTriple::SetSegments(const Vec4& p1, const Vec4& p2) {
    // Testing one slot is enough because Reset fills all three together. A call before the first
    // Reset is simply ignored.
    if (!emitters[0]) return;
    // The layers are stacked in height: the first emitter runs 0.8 below the given line, the
    // second on it, and the third 0.4 above it because a negative value raises.
    PlaceSegment(*emitters[0], p1, p2, 0.8f);
    PlaceSegment(*emitters[1], p1, p2);
    PlaceSegment(*emitters[2], p1, p2, -0.4f);
}

// Advances the emitters and then counts down by one, stopping at zero so the counter never goes
// below it. The emitters keep advancing after it has run out.
void MissionEmitterTriple::Update() {
    for (auto& e : emitters)
        if (e) e->Advance();
    if (countdown > 0) --countdown;
}

// Only steps the emitters for the view and leaves countdown alone, so drawing more than once per
// update doesn't shorten the linger.
void MissionEmitterTriple::Draw(RenderView* view, float fraction) {
    for (auto& e : emitters)
        if (e) e->Step(view, fraction);
}

// Sums the live particles over the emitters that exist, giving 0 before the first Reset.
uint32_t MissionEmitterTriple::LiveCount() const {
    uint32_t n = 0;
    for (const auto& e : emitters)
        if (e) n += e->LiveCount();
    return n;
}

}  // namespace effects
