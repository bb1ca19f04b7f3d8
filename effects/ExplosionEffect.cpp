/*
 * Plays one explosion as a script of ticks over a fixed set of emitters. The constructor builds
 * them once, SetVariant writes their presets and Start places them; each Update then switches
 * emitters by the value of tick and advances them all, while Draw steps them for a view. The
 * active flag gates Start, Update and Draw. On reuse from a pool the order is ResetForAcquire,
 * SetVariant, Start.
 */
#include "effects/ExplosionEffect.h"

#include "core/Random.h"
#include "effects/BorrowedServices.h"
#include "effects/EmitterPresets.h"

namespace effects {
using namespace preset;
namespace {

// Row i colours both the puff and the spark of group i, so the table needs a row for each of the
// kGroup groups. The values are 256ths: 0.94921875 is 243/256.
constexpr float kFire[10][3] = {
    {0.94921875f, 0.90234375f, 0.35546875f}, {0.46484375f, 0.046875f, 0.0078125f},
    {0.94140625f, 0.78515625f, 0.26953125f}, {0.90234375f, 0.625f, 0.125f},
    {0.0f, 0.0f, 0.0f},                      {0.3046875f, 0.0390625f, 0.02734375f},
    {0.9296875f, 0.48046875f, 0.1171875f},   {0.8046875f, 0.2265625f, 0.0f},
    {0.6015625f, 0.11328125f, 0.0f},         {0.96484375f, 0.90625f, 0.48046875f},
};

// Per variant: fire speeds and sizes, smoke speed, size and pitch, dust ring spread, rate, size.
struct VariantRow {
    float fireSpeed, fireEndSpeed, fireSize, fireEndSize;
    float smokeSpeed, smokeSize, smokeEndSize, smokePitch;
    float ringSpread, ringRate, ringEndSize;
    bool fragments;
};
// Rows are filled by position. Against row 1, row 0 halves the fire and smoke speeds and sizes,
// while row 2 multiplies the speeds by 1.75 (0.09 to 0.1575) and the sizes by 1.5 (6 to 9).
constexpr VariantRow kVariants[3] = {
    {0.045f, -0.015f, 0.1875f, 3.0f, 0.0225f, 0.15f, 1.875f, 0.0873f, 1.0f, 40.0f, 2.5f, false},
    {0.09f, -0.03f, 0.375f, 6.0f, 0.045f, 0.3f, 3.75f, 0.0873f, 1.0f, 40.0f, 2.5f, true},
    {0.1575f, -0.0525f, 0.5625f, 9.0f, 0.07875f, 0.45f, 5.625f, kPi / 12.0f, 1.5f, 80.0f, 3.0f, true},
};

void On(ParticleEmitter& e, bool on) { e.emitting = on ? 1 : 0; }

}  // namespace

ExplosionEffect::ExplosionEffect(RenderPackage* package, BorrowedServices& services) : services_(services) {
    for (int i = 0; i < kGroup; ++i) {
        puffs[i] = std::make_unique<ParticleEmitter>(package, 0x1F0000, ParticleEmitter::kSized, 7);
        sparks[i] = std::make_unique<ParticleEmitter>(package, 0x1F0005, ParticleEmitter::kSized, 16);
        fragments[i] = std::make_unique<ParticleEmitter>(package, 0x1F0005, ParticleEmitter::kSized, 15);
        trails[i] = std::make_unique<ParticleEmitter>(package, 0x1F0000, ParticleEmitter::kSized, 30);
    }
    smoke = std::make_unique<ParticleEmitter>(package, 0x1F0000, ParticleEmitter::kSized, 80);
    grit = std::make_unique<ParticleEmitter>(package, 0x1F0006, ParticleEmitter::kSized, 100);
    dustRing = std::make_unique<ParticleEmitter>(package, 0x1F0003, ParticleEmitter::kSized, 80);
    // SetVariant returns at once for an unchanged variant, so 0 is stored first to make the call
    // with 1 write the presets.
    variant = 0;
    SetVariant(1);
    tick = 0;
    active = 0;
}

void ExplosionEffect::SetVariant(int32_t v) {
    // The raw value is compared and stored, though anything but 0 and 2 uses row 1: after 5,
    // another 5 returns here, while 1 writes the same row again. A repeated variant also keeps the
    // tint of its last write.
    if (v == variant) return;
    const int32_t row = v == 0 || v == 2 ? v : 1;
    const VariantRow& r = kVariants[row];
    ++presetWrites;
    const Vec4 tint = services_.ParticleColour();
    for (int i = 0; i < kGroup; ++i) {
        // Puffs and sparks differ only in rate, 3 against 15. Neither they nor the fragments are
        // given the mood's tint, unlike the trails, smoke, grit and ring.
        for (ParticleEmitter* e : {puffs[i].get(), sparks[i].get()}) {
            Source(*e, ParticleEmitter::kBox, 0.6f, 0.6f, 0.6f);
            Rates(*e, e == puffs[i].get() ? 3.0f : 15.0f, 0.0f, 100.0f, 30.0f);
            Aim(*e, 0.0f, kTwoPi, kPi / 4.0f, kPi / 12.0f);
            Gravity(*e, 0.0003f);
            Speeds(*e, r.fireSpeed, 0.0f, r.fireEndSpeed, 0.0f);
            StartSize(*e, r.fireSize, 0.0f, r.fireSize * 0.25f);
            EndSize(*e, r.fireEndSize, 0.0f, r.fireEndSize * 0.25f);
            const float* c = kFire[i];
            // Alpha grows with the group: 140/256, about 0.55, for group 0 and 176/256, about
            // 0.69, for group 9.
            StartColour(*e, c[0], c[1], c[2], (140.0f + 4.0f * static_cast<float>(i)) / 256.0f, 0.0390625f);
            EndColour(*e, c[0], c[1], c[2], 0.0f, 0.0390625f);
        }
        ParticleEmitter& f = *fragments[i];
        Source(f, ParticleEmitter::kBox, 0.01f, 0.01f, 0.01f);
        // Update switches these emitters on for every variant, so variant 0 goes without fragments
        // through a rate of 0 with no spread. The trails do the same.
        Rates(f, r.fragments ? 1.0f : 0.0f, r.fragments ? 0.3f : 0.0f, 15.0f, 1.0f);
        StartSize(f, 0.25f, 0.0f, 0.05f);
        EndSize(f, 0.4f, 0.0f, 0.05f);
        StartColour(f, 0.94140625f, 0.78515625f, 0.26953125f, fragmentBrightness / 256.0f);
        EndColour(f, 0.8046875f, 0.2265625f, 0.0f, 0.0f);
        f.sourceYaw = 0.0f;
        f.sourceYawSpread = kTwoPi;
        f.sourcePitch = kPi / 4.0f;
        f.sourcePitchSpread = kPi / 6.0f;
        f.sourceSpeed = 0.18f;
        f.sourceSpeedSpread = 0.05f;
        f.sourceAcceleration = {0.0f, -0.003f, 0.0f};
        ParticleEmitter& d = *trails[i];
        Source(d, ParticleEmitter::kBox, 0.05f, 0.05f, 0.05f);
        Rates(d, r.fragments ? 1.0f : 0.0f, r.fragments ? 0.3f : 0.0f, 30.0f, 5.0f);
        StartSize(d, 0.05f, 0.0f, 0.01f);
        EndSize(d, 1.0f, 0.0f, 0.25f);
        StartColour(d, 0.1171875f, 0.1171875f, 0.1171875f, trailBrightness / 256.0f, 0.0390625f);
        EndColour(d, 0.1171875f, 0.1171875f, 0.1171875f, 0.0f, 0.0390625f);
        Tint(d, tint);
    }
    Source(*smoke, ParticleEmitter::kBox, 0.15f, 0.15f, 0.15f);
    Rates(*smoke, 10.0f, 1.5f, 80.0f, 10.0f);
    Aim(*smoke, 0.0f, kTwoPi, r.smokePitch, 0.0873f);
    Speeds(*smoke, r.smokeSpeed, 0.0f, 0.0f, 0.0f);
    StartSize(*smoke, r.smokeSize, 0.0f, r.smokeSize * 0.25f);
    EndSize(*smoke, r.smokeEndSize, 0.0f, r.smokeEndSize * 0.25f);
    StartColour(*smoke, 0.1171875f, 0.1171875f, 0.1171875f, 0.78125f, 0.0390625f);
    EndColour(*smoke, 0.1171875f, 0.1171875f, 0.1171875f, 0.0f, 0.0390625f);
    Tint(*smoke, tint);
    Source(*grit, ParticleEmitter::kBox, 0.2f, 0.2f, 0.2f);
    Rates(*grit, 100.0f, 0.0f, 80.0f, 10.0f);
    Aim(*grit, 0.0f, kTwoPi, kHalfPi, kPi / 3.0f);
    Speeds(*grit, 0.2f, 0.1f, 0.05f, 0.01f);
    Gravity(*grit, -0.002f);
    SameSize(*grit, 0.1f, 0.05f, 0.0f);
    StartColour(*grit, 0.078125f, 0.078125f, 0.078125f, 1.0f);
    grit->sameColour = 1;
    Tint(*grit, tint);
    Source(*dustRing, ParticleEmitter::kBox, r.ringSpread, 0.2f, r.ringSpread);
    Rates(*dustRing, r.ringRate, 0.0f, 125.0f, 10.0f);
    Aim(*dustRing, 0.0f, kTwoPi, 1.4835298f, 0.0873f);
    Speeds(*dustRing, 0.2f, 0.1f, 0.05f, 0.01f);
    Gravity(*dustRing, -0.0045f);
    StartSize(*dustRing, 1.5f, 0.0f, 0.5f);
    EndSize(*dustRing, r.ringEndSize, 0.0f, 0.5f);
    StartColour(*dustRing, 0.15625f, 0.15625f, 0.15625f, 0.99609375f, 0.0390625f);
    EndColour(*dustRing, 0.15625f, 0.15625f, 0.15625f, 0.0f, 0.0390625f);
    Tint(*dustRing, tint);
    variant = v;
}

bool ExplosionEffect::Start(float x, float y, float z) {
    // A running explosion is neither moved nor restarted. Start itself switches no emitter on;
    // that is left to Update.
    if (active) return false;
    position = Vec4(x, y, z, 1.0f);
    // Sampled once, under the centre: every fragment bounces at this level, however far it flies.
    groundLevel = services_.GroundHeight(position) + kGroundLift;
    for (int i = 0; i < kGroup; ++i) {
        const Point3 stacked{x, y + 0.25f * static_cast<float>(i), z};
        puffs[i]->a = stacked;
        sparks[i]->a = stacked;
        fragments[i]->a = {x, y + 1.0f, z};
        trails[i]->a = {x, y + 1.0f, z};
    }
    smoke->a = grit->a = dustRing->a = {x, y, z};
    active = 1;
    return true;
}

void ExplosionEffect::Update() {
    if (!active) return;
    const Point3 at{position.x, position.y, position.z};
    switch (tick) {
        case 0:
            for (int i = 0; i < kGroup; ++i) {
                ParticleEmitter& f = *fragments[i];
                f.a = {at.x, at.y + 1.0f, at.z};
                f.LaunchSource();
                f.emitting = 1;
                // The trail keeps a pointer to the fragment's emitter. This object owns both, and
                // tick 260 ends the attachment.
                trails[i]->attachTarget = &f;
                trails[i]->attached = 1;
                trails[i]->emitting = 1;
                // One k shifts both values, so trails start 30 below fragments: a random 0.5 gives
                // 90 and 60, and 0.75 gives 105 and 75.
                const float k = (2.0f * FastRandomFloat() - 1.0f) * 30.0f;
                fragmentBrightness = 90.0f + k;
                trailBrightness = 60.0f + k;
            }
            break;
        case 2:
            for (int i = 0; i < 2; ++i) {
                On(*puffs[i], true);
                On(*sparks[i], true);
            }
            smoke->a = grit->a = dustRing->a = at;
            On(*smoke, true);
            On(*grit, true);
            On(*dustRing, true);
            break;
        case 10:
        case 18:
        case 26:
        case 34: {
            // Maps the tick to a pair of groups: 10 gives 2, 18 gives 4, 26 gives 6 and 34 gives
            // 8, after groups 0 and 1 at tick 2. The last pair reaches index 9, so kGroup must be
            // at least 10.
            const int first = (tick - 10) / 8 * 2 + 2;
            for (int i = first; i < first + 2; ++i) {
                On(*puffs[i], true);
                On(*sparks[i], true);
            }
            if (tick == 10) {
                On(*grit, false);
                On(*dustRing, false);
            }
            break;
        }
        case 60:
            for (int i = 0; i < kGroup; ++i) {
                On(*puffs[i], false);
                On(*sparks[i], false);
            }
            break;
        case 100:
            On(*smoke, false);
            break;
        case 260:
            for (int i = 0; i < kGroup; ++i) {
                fragments[i]->moving = 0;
                fragments[i]->emitting = 0;
                trails[i]->attached = 0;
                trails[i]->emitting = 0;
            }
            break;
        case kEndTick:
            SetVariant(1);
            active = 0;
            // The increment below turns this into 0, where the script begins after the next Start.
            tick = -1;
            break;
        default:
            // Ticks 60 and 100 have cases of their own, so the fade has 77 steps, not 79. From 90
            // the fragments end at 13; from 60 the trails reach 10 after 50 steps and stay there.
            if (tick >= 51 && tick <= 129) {
                if (fragmentBrightness > 10.0f) fragmentBrightness -= 1.0f;
                if (trailBrightness > 10.0f) trailBrightness -= 1.0f;
            }
            break;
    }
    ++tick;
    ForEachEmitter([](ParticleEmitter& e) { e.Advance(); });
    for (int i = 0; i < kGroup; ++i) {
        // Written after the advance, so each advance works with the brightness left by the update
        // before.
        fragments[i]->startColour[3] = fragmentBrightness / 256.0f;
        trails[i]->startColour[3] = trailBrightness / 256.0f;
        ParticleEmitter& f = *fragments[i];
        if (f.a.y <= groundLevel) f.sourceVelocity.y *= kBounce;
    }
}

void ExplosionEffect::Draw(RenderView* view, float fraction) {
    // Once active is cleared nothing is stepped, so particles still alive at the end tick are no
    // longer drawn from here.
    if (!active) return;
    dustRing->Step(view, fraction);
    smoke->Step(view, fraction);
    for (int i = 0; i < kGroup; ++i) {
        puffs[i]->Step(view, fraction);
        sparks[i]->Step(view, fraction);
    }
    for (int i = 0; i < kGroup; ++i) {
        trails[i]->Step(view, fraction);
        fragments[i]->Step(view, fraction);
    }
    grit->Step(view, fraction);
}

void ExplosionEffect::ResetForAcquire() {
    ForEachEmitter([](ParticleEmitter& e) { e.Reset(); });
    active = 0;
    // The first Update finds no case for -1 and raises tick to 0, so the fragments launch on the
    // second. After a run to the end tick is already 0, and a new Start launches them on the
    // first.
    tick = -1;
}

}  // namespace effects
