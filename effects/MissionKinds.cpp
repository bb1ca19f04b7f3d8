/*
 * Builds the mission particle effects and puts them behind one common interface. Each set's
 * constructor creates its emitters and fills in their presets. MakeMissionParticleEffect makes the
 * set for a family, stores it in a MissionParticles object, and registers its emitters and
 * countdown there through Take or TakeTriple. From then on the caller works through that object:
 * Advance adds time to the emitters and Draw steps them.
 */
#include "effects/MissionKinds.h"

#include <cmath>

#include "effects/BorrowedServices.h"
#include "effects/EmitterPresets.h"

namespace effects {
using namespace preset;
namespace {

std::unique_ptr<ParticleEmitter> MissionKindsMake(RenderPackage* package, uint32_t texture, uint32_t capacity) {
    return std::make_unique<ParticleEmitter>(package, texture, ParticleEmitter::kSized, capacity);
}

// The dark smoke and flame of the vehicle smoke set, alphas from the intensity.
void DarkSmoke(ParticleEmitter& e, const Vec4& tint, float intensity) {
    Source(e, ParticleEmitter::kBox, 0.4f, 0.2f, 0.4f);
    Rates(e, 1.0f, 0.25f, 30.0f, 10.0f);
    Speeds(e, 0.05f, 0.0f, 0.0f, 0.0f);
    Aim(e, 0.0f, kTwoPi, kHalfPi, kPi / 12.0f);
    Gravity(e, 0.00075f);
    StartSize(e, 0.5f, 0.05f, 0.0f);
    EndSize(e, 2.0f, 0.5f, 0.0f);
    // Half the alpha that Flame takes from the same intensity: 64 gives 0.25 here and 0.5 there.
    // The end alpha of 0 lets the smoke fade out.
    StartColour(e, 0.0390625f, 0.0390625f, 0.0390625f, intensity / 256.0f);
    EndColour(e, 0.1171875f, 0.1171875f, 0.1171875f, 0.0f);
    Tint(e, tint);
}
void Flame(ParticleEmitter& e, float intensity) {
    Source(e, ParticleEmitter::kBox, 0.1f, 0.1f, 0.1f);
    Rates(e, 2.5f, 0.5f, 20.0f, 1.0f);
    Speeds(e, 0.025f, 0.0f, -0.025f, 0.0f);
    Aim(e, 0.0f, kTwoPi, kHalfPi, kPi / 6.0f);
    Gravity(e, 0.003f);
    StartSize(e, 0.6f, 0.05f, 0.0f);
    // The flame shrinks over its life, from 0.6 to 0.2, while the smoke grows from 0.5 to 2.
    EndSize(e, 0.2f, 0.05f, 0.0f);
    StartColour(e, 0.859375f, 0.703125f, 0.1875f, intensity / 128.0f);
    EndColour(e, 0.46484375f, 0.046875f, 0.0078125f, 0.0f);
}

// The MissionParticleEffect face of n emitters.
class MissionParticles final : public MissionParticleEffect {
public:
    // Take and TakeTriple append without a bounds check, so a set with more emitters needs a
    // larger value here.
    static constexpr int kMax = 3;
    int32_t EmitterCount() override { return count_; }
    void SetEmitting(int32_t i, bool on) override {
        // An index outside the registered emitters is ignored, since At answers null for it.
        if (ParticleEmitter* e = At(i)) e->emitting = on ? 1 : 0;
    }
    int32_t LiveParticles(int32_t i) override {
        ParticleEmitter* e = At(i);
        return e ? static_cast<int32_t>(e->LiveCount()) : 0;
    }
    void SetEnds(const Vec4& a, const Vec4& b) override {
        // Only the two-point family has a triple; for the others this does nothing.
        if (triple_) triple_->SetSegments(a, b);
    }
    void MoveTo(const Vec4& p) override {
        if (pair_) pair_->SetPosition(p);
        else SetEmitterPosition(p);
    }
    void SetEmitterPosition(const Vec4& p) override {
        for (int i = 0; i < count_; ++i) emitters_[i]->a = {p.x, p.y, p.z};
    }
    // The emitter's constant acceleration (the drift the service gives the single effect).
    void SetEmission(int32_t i, const Vec4& v) override {
        // Replaces the emitter's whole gravity vector, whatever the preset had put there.
        if (ParticleEmitter* e = At(i)) e->gravity = {v.x, v.y, v.z};
    }
    // Half a unit per call, so two calls add up to one.
    void Update() override { Advance(0.5f); }
    void Advance(float amount) override {
        // Time is only added up here; the emitters are stepped from Draw.
        for (int i = 0; i < count_; ++i) emitters_[i]->pending += amount;
        // Drops by one per call whatever the amount, and stops at 0. The value lives in the set
        // itself, so code holding the set sees the same countdown.
        if (*countdown_ > 0) --*countdown_;
    }
    void Draw(RenderView* view, float fraction) override {
        for (int i = 0; i < count_; ++i) emitters_[i]->Step(view, fraction);
    }

    // Borrows raw pointers to the set's emitters and countdown. The set must therefore already be
    // held by one of the owners below, and its emitters must not be replaced afterwards.
    template <int N>
    void Take(EmitterSet<N>& set, int32_t* countdown) {
        for (int i = 0; i < N; ++i) emitters_[count_++] = set.e[i].get();
        countdown_ = countdown;
    }

    void TakeTriple(MissionEmitterTriple& triple) {
        for (auto& e : triple.emitters) emitters_[count_++] = e.get();
        countdown_ = &triple.countdown;
    }

    // The factory fills exactly one of these for each effect it returns; it keeps alive what
    // emitters_ and countdown_ point to.
    std::unique_ptr<EmberSmokePair> embers_;
    std::unique_ptr<MissionEmitterPair> pair_;
    std::unique_ptr<MissionEmitter> single_;
    std::unique_ptr<MissionEmitterTriple> triple_;

private:
    ParticleEmitter* At(int32_t i) { return i >= 0 && i < count_ ? emitters_[i] : nullptr; }
    ParticleEmitter* emitters_[kMax] = {};
    int count_ = 0;
    int32_t own_ = 0;
    // Points at own_ until a set is taken, so Advance can read it without a null test.
    int32_t* countdown_ = &own_;
};

}  // namespace

EmberSmokePair::EmberSmokePair(RenderPackage* package, BorrowedServices& services) {
    emitters.e[0] = MissionKindsMake(package, 0x1F0005, 150);
    emitters.e[1] = MissionKindsMake(package, 0x1F0000, 40);
    // The embers get no source box, gravity or tint here, so those stay as the emitter was
    // constructed.
    ParticleEmitter& embers = emitters[0];
    Rates(embers, 5.0f, 5.0f, 30.0f, 10.0f);
    Speeds(embers, 0.002f, 0.0f, 0.0005f, 0.0f);
    Aim(embers, 0.0f, kTwoPi, 0.0f, kTwoPi);
    StartSize(embers, 0.005f, 0.0005f, 0.0f);
    EndSize(embers, 0.15f, 0.015f, 0.0f);
    // Goes from red to yellow while fading out, as the size grows thirtyfold from 0.005 to 0.15.
    StartColour(embers, 0.99609375f, 0.0f, 0.0f, 0.46875f);
    EndColour(embers, 0.99609375f, 0.99609375f, 0.25f, 0.0f);
    ParticleEmitter& smoke = emitters[1];
    Source(smoke, ParticleEmitter::kBox, 0.1f, 0.0f, 0.1f);
    Rates(smoke, 0.4f, 0.1f, 100.0f, 10.0f);
    Speeds(smoke, 0.002f, 0.0f, 0.0005f, 0.0f);
    Aim(smoke, 0.0f, kTwoPi, kHalfPi, 0.4363f);
    StartSize(smoke, 0.06f, 0.04f, 0.0f);
    EndSize(smoke, 0.5f, 0.2f, 0.0f);
    StartColour(smoke, 0.1953125f, 0.1953125f, 0.1953125f, 0.234375f);
    EndColour(smoke, 0.3125f, 0.3125f, 0.3125f, 0.0f);
    // The service's particle colour is applied to the smoke but not to the embers, which keep
    // their own colours.
    Tint(smoke, services.ParticleColour());
}

MissionEmitterPair::MissionEmitterPair(RenderPackage* package, BorrowedServices& services) {
    emitters.e[0] = MissionKindsMake(package, 0x1F0000, 30);
    emitters.e[1] = MissionKindsMake(package, 0x1F0004, 50);
    // The intensity member is read once, while the presets are written; both emitters take their
    // starting alpha from it.
    DarkSmoke(emitters[0], services.ParticleColour(), intensity);
    Flame(emitters[1], intensity);
}

// Smoke and flame share one point, so both must move together.
void MissionEmitterPair::SetPosition(const Vec4& p) {
    emitters[0].a = {p.x, p.y, p.z};
    emitters[1].a = {p.x, p.y, p.z};
}

// For direct use of the pair. MissionParticles::Advance handles the same emitters and countdown
// itself, so calling both would lower the countdown twice.
void MissionEmitterPair::Update() {
    emitters.Advance();
    if (countdown > 0) --countdown;
}

MissionEmitter::MissionEmitter(RenderPackage* package, BorrowedServices& services, const Vec4& position) {
    emitter.e[0] = MissionKindsMake(package, 0x1F0000, 40);
    ParticleEmitter& e = emitter[0];
    Source(e, ParticleEmitter::kBox, 0.05f, 0.05f, 0.05f);
    Rates(e, 0.4f, 0.1f, 100.0f, 10.0f);
    Speeds(e, 0.02f, 0.005f, 0.02f, 0.005f);
    Aim(e, 0.0f, kTwoPi, kHalfPi, 0.4363f);
    Gravity(e, 0.001f);
    StartSize(e, 0.3f, 0.1f, 0.0f);
    EndSize(e, 2.5f, 1.0f, 0.0f);
    StartColour(e, 0.1953125f, 0.1953125f, 0.1953125f, 0.546875f);
    EndColour(e, 0.3125f, 0.3125f, 0.3125f, 0.0f);
    Tint(e, services.ParticleColour());
    // The position sets only the starting place; the factory passes the origin, so its callers
    // place the effect with MoveTo.
    e.a = {position.x, position.y, position.z};
}

// Returns a new effect that the caller owns, or null for an unknown family or a two-point effect
// lacking an end. On those early returns the unique_ptr frees the half-made object.
MissionParticleEffect* MakeMissionParticleEffect(int32_t family, RenderPackage* package, const Vec4* endA,
                                                 const Vec4* endB, BorrowedServices& services) {
    auto made = std::make_unique<MissionParticles>();
    switch (family) {
        case MissionParticleFace::kTwoPoint:
            if (!endA || !endB) return nullptr;
            made->triple_ = std::make_unique<MissionEmitterTriple>();
            // Must come before TakeTriple, which copies the emitter pointers as they stand at that
            // moment.
            made->triple_->Reset(package, *endA, *endB, services);
            made->TakeTriple(*made->triple_);
            break;
        case MissionParticleFace::kKind6:
            made->pair_ = std::make_unique<MissionEmitterPair>(package, services);
            // The pair is stored in pair_ first, which also makes MoveTo go through its
            // SetPosition.
            made->Take(made->pair_->emitters, &made->pair_->countdown);
            break;
        case MissionParticleFace::kKind7:
            made->single_ = std::make_unique<MissionEmitter>(package, services, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
            made->Take(made->single_->emitter, &made->single_->countdown);
            break;
        case MissionParticleFace::kSingle:
            made->embers_ = std::make_unique<EmberSmokePair>(package, services);
            made->Take(made->embers_->emitters, &made->embers_->countdown);
            break;
        default:
            return nullptr;
    }
    return made.release();
}

}  // namespace effects
