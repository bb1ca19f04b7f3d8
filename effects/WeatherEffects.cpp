/*
 * Sets up and steers two particle emitters around the camera and times the lightning. The
 * constructors fill in the emitter parameters; Place then moves the four source corners, and for
 * rain the gravity and scalar base too, which affects particles born later and leaves those
 * already in the air alone. LightningTimer works on two clocks: Tick lowers the countdown, and
 * Run, called per drawn view, turns an expired one into a series of numbered phases.
 */
#include "effects/WeatherEffects.h"

#include "audio/AmbienceLayer.h"
#include "core/Factory.h"
#include "core/Random.h"
#include "core/WholeNumber.h"
#include "effects/BorrowedServices.h"
#include "effects/EmitterPresets.h"
#include "render/RenderView.h"
#include "session/SceneDrawing.h"

namespace effects {

using namespace preset;

namespace {

constexpr float kHalfSquare = 7.5f;
constexpr float kRainHeight = 2.5f;
constexpr float kLead = 4.0f;
constexpr float kSlant = 0.0075f;
constexpr float kScalarBase = 10.0f;

}  // namespace

RainEffect::RainEffect(RenderPackage* package, BorrowedServices& services)
    : emitter(package, kTexture, ParticleEmitter::kScalar, kCapacity) {
    ParticleEmitter& e = emitter;
    Source(e, ParticleEmitter::kQuad, 0.0f, 0.0f, 0.0f);
    // A pitch of a quarter turn points the source straight up, so the negative speeds below send
    // the drops down.
    Aim(e, 0.0f, 0.0f, 1.5708f, 0.0f);
    Speeds(e, -0.15f, 0.01f, -0.2f, 0.005f);
    e.scalarBase = kScalarBase;
    e.scalarSpread = 3.0f;
    StartColour(e, 0.742188f, 0.742188f, 0.78125f, 0.3125f, 0.078125f);
    e.sameColour = 1;
    Rates(e, 20.0f, 2.0f, 20.0f, 2.0f);
    Tint(e, services.ParticleColour());
}

void RainEffect::Place(float x, float y, float z) {
    const float ex = (x - previous[0]) * kLead;
    const float ez = (z - previous[2]) * kLead;
    const float top = y + kRainHeight;
    emitter.a = {x - kHalfSquare + ex, top, z - kHalfSquare + ez};
    emitter.b = {x + ex + kHalfSquare, top, z - kHalfSquare + ez};
    emitter.c = {x - kHalfSquare + ex, top, z + ez + kHalfSquare};
    emitter.d = {x + ex + kHalfSquare, top, z + ez + kHalfSquare};
    if (placed) {
        // The slant comes from the motion since the last call: 0.5 toward +x gives a gravity of
        // -0.00375 and a scalar base of -0.75 + 10 = 9.25; the same motion back gives 10.75.
        emitter.gravity = {(previous[0] - x) * kSlant, 0.0f, (previous[2] - z) * kSlant};
        emitter.scalarBase = (emitter.gravity.x + emitter.gravity.z) * 200.0f + kScalarBase;
    } else {
        emitter.gravity = {0.0f, 0.0f, 0.0f};
        emitter.scalarBase = kScalarBase;
        placed = 1;
    }
    // Stored last, because both the lead and the slant above need the former position.
    previous[0] = x;
    previous[1] = y;
    previous[2] = z;
}

SplashEffect::SplashEffect(RenderPackage* package, BorrowedServices& services)
    : emitter(package, kTexture, ParticleEmitter::kSized, kCapacity) {
    ParticleEmitter& e = emitter;
    Source(e, ParticleEmitter::kQuad, 0.0f, 0.0f, 0.0f);
    // A full turn of yaw spread and 15 degrees of pitch spread about straight up throw the drops
    // in all directions around the vertical; the negative gravity pulls them back.
    Aim(e, 0.0f, 6.28319f, 1.5708f, 0.261799f);
    Speeds(e, 0.06f, 0.006f, 0.03f, 0.003f);
    Gravity(e, -0.002f);
    StartSize(e, 0.03f, 0.0f, 0.005f);
    EndSize(e, 0.05f, 0.0f, 0.005f);
    StartColour(e, 0.683594f, 0.683594f, 0.683594f, 0.78125f, 0.195312f, 0.0195312f);
    EndColour(e, 0.390625f, 0.390625f, 0.488281f, 0.195312f, 0.195312f, 0.0195312f);
    ChannelSpreads(e, 0.0195312f, 0.0195312f);
    Rates(e, 15.0f, 0.0f, 15.0f, 5.0f);
    Tint(e, services.ParticleColour());
}

void SplashEffect::Place(float x, float y, float z) {
    const GroundSample ground = BorrowedServices::Current().Ground(Vec4(x, y, z, 1.0f));
    // The square's axes in the ground plane: x and z projected onto it (z when x is along the
    // normal); a zero normal lays it flat.
    Vec4 n;
    n.NormaliseXyz(ground.normal);
    if (n.LengthSquaredXyz() == 0.0f) n = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
    Vec4 axis(1.0f, 0.0f, 0.0f, 0.0f);
    // Past 0.99 the normal is within about 6 degrees of the x axis, and x projected onto the
    // ground would be too short to give a steady direction.
    if (n.x * n.x > 0.99f) axis = Vec4(0.0f, 0.0f, 1.0f, 0.0f);
    const float along = Vec4::DotXyz(n, axis);
    Vec4 t;
    t.NormaliseXyz(Vec4(axis.x - n.x * along, axis.y - n.y * along, axis.z - n.z * along, 0.0f));
    Vec4 b;
    b.Cross(t, n);
    // t and b have unit length, so the square keeps its 15 x 15 size on a slope and covers less
    // area seen from above.
    const auto corner = [&](float u, float w) {
        return Point3{x + t.x * u + b.x * w, ground.height + t.y * u + b.y * w, z + t.z * u + b.z * w};
    };
    emitter.a = corner(-kHalfSquare, -kHalfSquare);
    emitter.b = corner(kHalfSquare, -kHalfSquare);
    emitter.c = corner(-kHalfSquare, kHalfSquare);
    emitter.d = corner(kHalfSquare, kHalfSquare);
}

// A draw of 0.5 gives 1500 + 1000 = 2500 ticks.
int32_t LightningTimer::DrawCountdown() { return WholePartOr<int32_t>(FastRandomFloat() * 3000.0f, 0) + 1000; }

LightningTimer::LightningTimer() : countdown(DrawCountdown()) {}

void LightningTimer::Run(RenderView* view) {
    if (!armed) return;
    // The next countdown is drawn as the strike starts, so Tick already counts toward it while the
    // phases play. Phase 47 acts in this same call.
    if (countdown == 0) {
        countdown = DrawCountdown();
        phase = kFirstPhase;
    }
    if (phase <= 0) return;
    // One phase passes per call: the light changes fall within the first seven calls and the
    // thunder comes in the 47th, 40 calls after the last flash. A null view skips the ambient
    // colour but not the count.
    switch (phase) {
        case 47:
            if (view) view->SetAmbientColour(Vec4(0.9f, 0.9f, 0.9f, 1.0f));
            break;
        case 46:
            if (view) view->SetAmbientColour(Vec4(0.8f, 0.8f, 0.8f, 1.0f));
            break;
        case 43:
            LightningFlash::Set(0.9f);
            break;
        case 42:
            LightningFlash::Set(0.8f);
            break;
        case 41:
            LightningFlash::Set(0.7f);
            break;
        case 1:
            if (auto* ambience = ServiceTable::Get<AmbienceLayer>(ServiceId::LevelSoundManager148)) ambience->PlayThunder();
            break;
        default:
            break;
    }
    --phase;
}

}  // namespace effects
