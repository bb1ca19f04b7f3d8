// The particle emitter: steps, expiry, emission, the written records and the moving source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/ScalarMath.h"
#include "effects/ParticleEmitter.h"
#include "effects/kit/EffectKit.h"
#include "render/RenderPackage.h"

namespace {
using effects::ParticleEmitter;
using effects_kit::EffectStage;
using effects_kit::Submissions;

// Fixture for tests that step emitters directly. The emitters of one test share a store and a
// view, so Make comes first, then one Finish for the buffers, then the steps. emitters is declared
// last and so is destroyed first, while the stage and its store still exist.
class EmitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = stage.MakeStore();
        view = stage.MakeView();
    }
    // An emitter of the store, finished so its block has a buffer.
    ParticleEmitter& Make(uint32_t capacity, int32_t kind = ParticleEmitter::kSized) {
        // Held by pointer so that the reference handed out stays valid when a later Make grows the
        // vector.
        emitters.push_back(std::make_unique<ParticleEmitter>(store, 0x1F0000, kind, capacity));
        return *emitters.back();
    }
    void Finish() { store->RebuildStream(); }
    // Whole steps.
    static void Steps(ParticleEmitter& e, int n, RenderView* v = nullptr) {
        // An Advance adds half a step to pending and Step runs the whole ones, so two Advances and
        // a Step move the clock on by exactly 1 and leave pending as it was.
        for (int i = 0; i < n; ++i) {
            e.Advance();
            e.Advance();
            e.Step(v, 0.0f);
        }
    }

    EffectStage stage;
    RenderPackage* store = nullptr;
    RenderView* view = nullptr;
    std::vector<std::unique_ptr<ParticleEmitter>> emitters;
};

TEST_F(EmitterTest, GeneratorStartsAtTheDocumentedDraws) {
    // No reset comes before this draw, so it holds only if the generator is at its starting state
    // when a test begins.
    EXPECT_FLOAT_EQ(effects::EmitterRandom(), 0.7336042f);
    EXPECT_FLOAT_EQ(effects::EmitterRandom(), 0.2525144f);
    effects_kit::ResetGenerators();
    EXPECT_FLOAT_EQ(effects::EmitterRandom(), 0.7336042f);
}

TEST_F(EmitterTest, AnEmissionTakesThirtyEightDrawsFromAnyState) {
    // Four start states each add one particle, which just fills the four slots.
    ParticleEmitter& e = Make(4);
    Finish();
    e.rate = 1.0f;
    e.emitting = 1;
    for (uint32_t start : {0u, 1u, 0x9E3779B9u, 0xFFFFFFFFu}) {
        effects::SetEmitterRandomState(start);
        // 39 is the one draw for the rate plus 38 for the particle. The state reached here is what
        // the step must also reach from the same start, which counts its draws without looking
        // inside it.
        for (int i = 0; i < 39; ++i) effects::EmitterRandom();  // the rate draw and one particle's
        const uint32_t expected = effects::EmitterRandomState();
        effects::SetEmitterRandomState(start);
        const uint32_t live = e.LiveCount();
        Steps(e, 1);
        EXPECT_EQ(e.LiveCount(), live + 1) << start;
        EXPECT_EQ(effects::EmitterRandomState(), expected) << start;
    }
}

TEST_F(EmitterTest, HalfStepsMakeWholeStepsAndTheBatchTimeCarriesTheRest) {
    ParticleEmitter& e = Make(8);
    Finish();
    e.Advance();
    e.Advance();
    e.Step(nullptr, 0.0f);
    EXPECT_EQ(e.clock, 1.0f);
    EXPECT_EQ(e.pending, 0.0f);
    // Three halves make 1.5: Step runs one whole step and keeps 0.5 for the next call.
    e.Advance();
    e.Advance();
    e.Advance();
    e.Step(nullptr, 0.0f);
    EXPECT_EQ(e.clock, 2.0f);
    EXPECT_EQ(e.pending, 0.5f);

    // Nothing live: nothing submitted, whatever the pending steps.
    e.Step(view, 0.5f);
    EXPECT_TRUE(Submissions(view).empty());

    // One particle, then a step with pending below 1 only submits.
    e.rate = 1.0f;
    e.life = 50.0f;
    e.emitting = 1;
    e.Advance();
    e.Step(view, 0.0f);  // 0.5 + 0.5: one step, emits
    ASSERT_EQ(e.LiveCount(), 1u);
    // Starts a new frame so that the queue holds only what the next Step submits, not the
    // submission of the step that emitted.
    effects_kit::NewViewFrame(view);
    e.emitting = 0;
    e.Advance();
    const float clock = e.clock;
    e.Step(view, 0.5f);
    EXPECT_EQ(e.clock, clock);
    const auto queued = Submissions(view);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].block, e.Block());
    // The time is the clock, plus the 0.5 still pending, plus the Step argument scaled by a half
    // because an Advance is half a step: 3 + 0.5 + 0.25 = 3.75.
    EXPECT_FLOAT_EQ(queued[0].time, clock + 0.5f + 0.5f * 0.5f);
    EXPECT_EQ(queued[0].texture, 0x1F0000u);
}

TEST_F(EmitterTest, AParticleDiesInTheStepOfItsDeathAndItsSlotServesThatStep) {
    ParticleEmitter& e = Make(1);
    Finish();
    // The clock may be set directly. Birth is the clock before the step moves it on, so the
    // particle is born at 100, dies at 100 + 20 = 120, and the clock then reads 101.
    e.clock = 100.0f;
    e.rate = 1.0f;
    e.life = 20.0f;
    e.emitting = 1;
    Steps(e, 1);  // born at 100
    ASSERT_EQ(e.LiveCount(), 1u);
    EXPECT_EQ(e.DeathTime(0), 120.0f);
    auto& records = EffectStage::Records();
    records.clear();
    Steps(e, 19);  // clocks 101..119: full, nothing written
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(e.clock, 120.0f);
    // Expiry has to run before emission within a step. The other way round, the block would still
    // be full at clock 120 and the new particle would have no slot.
    Steps(e, 1);  // the clock-120 step frees slot 0 and refills it
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].slot, 0u);
    EXPECT_EQ(records[0].words[24], 120.0f);  // birth
    EXPECT_EQ(records[0].words[25], 140.0f);  // death
    EXPECT_EQ(e.LiveCount(), 1u);
}

// Expiry against a plain model that scans every slot every step: lives that end on the clock,
// fractional and non-positive lives (never freed), the clock set back and forward, a restart,
// Reset. The model learns births from the written records.
TEST_F(EmitterTest, ExpiryFreesExactlyTheSlotsDyingEachStepWhateverTheClockDoes) {
    constexpr uint32_t kSlots = 24;
    ParticleEmitter& e = Make(kSlots);
    Finish();
    // Between 0 and 4 births a step with lives of about 8 keep roughly 16 of the 24 slots in use,
    // so slots are freed and reused throughout.
    e.rate = 2.0f;
    e.rateSpread = 2.0f;
    e.life = 8.0f;
    // The draw lies between -1 and 1 and its product with the spread is cut to a whole number, -5
    // to 5, before 8 is added.
    e.lifeSpread = 6.0f;  // lives 3 to 13
    e.emitting = 1;
    // Death time by slot, 0 for a free one. This is the same convention DeathTime is compared
    // against below.
    float model[kSlots] = {};
    uint32_t modelLive = 0;
    auto& records = EffectStage::Records();
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        if (step == 100) e.life = 6.0f;  // some lives 0 (never freed)
        if (step == 104) e.life = 8.0f;
        // Deaths already set for clocks after 150 now lie some 40 steps further off, and their
        // slots must stay taken until the clock gets there again.
        if (step == 150) e.clock -= 40.0f;
        // 17 is more than the longest life of 13, so the clock jumps over the death of each
        // particle live at this point. Such slots are never matched again and stay taken until
        // Reset.
        if (step == 220) e.clock += 17.0f;
        // A death at a half, such as 220 + 7.5, never equals the whole-numbered clock, so these
        // particles also hold their slots until Reset.
        if (step == 260) e.life = 7.5f;  // never on the clock
        if (step == 263) e.life = 8.0f;
        if (step == 400 || step == 480) {
            e.Reset();
            for (float& d : model) d = 0.0f;
            modelLive = 0;
            // Reset turns emission off, so it has to be switched on again for the run to go on.
            e.emitting = 1;
            if (step == 480) e.clock = 65010.0f;  // empty: the clock restarts
        }
        // Must come after Reset, which writes a blank record for each slot. Left in the list,
        // those blanks would be counted as births below.
        records.clear();
        const float now = e.clock;
        Steps(e, 1);
        // Free slots are 0 and the first step runs at clock 0. Without this check all 24 would
        // match and the unsigned count would wrap below zero.
        if (modelLive != 0) {
            for (float& d : model) {
                // Equality, not "at or before": a death time the clock has jumped over does not
                // free its slot.
                if (d != now) continue;
                d = 0.0f;
                --modelLive;
            }
        }
        // Births are applied after deaths because a slot freed in this step may be filled again in
        // the same step.
        for (const effects_kit::WrittenRecord& r : records) {
            model[r.slot] = r.words[25];
            ++modelLive;
        }
        ASSERT_EQ(e.LiveCount(), modelLive);
        for (uint32_t i = 0; i < kSlots; ++i) ASSERT_EQ(e.DeathTime(i), model[i]) << "slot " << i;
    }
    // Restarted from 0 at step 480, the clock has made 120 steps by the end. Without the restart
    // it would stand above 65010.
    EXPECT_LT(e.clock, 1000.0f) << "the restart happened";
}

TEST_F(EmitterTest, TheClockRestartsOnlyWhenEmptyAndAbove65000) {
    ParticleEmitter& e = Make(4);
    Finish();
    struct Case {
        float clock;
        bool live;
        float after;
    };
    // 65000 itself is not above the limit and simply moves on. 65001 with nothing live goes back
    // to 0 and the step adds 1. With a particle live it must run on, since the stored death times
    // are on the old clock.
    const Case cases[] = {{65000.0f, false, 65001.0f}, {65001.0f, false, 1.0f}, {65001.0f, true, 65002.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        // Empties the block of the previous case's particle. Reset leaves the clock alone, so the
        // clock is set afterwards.
        e.Reset();
        e.clock = c.clock;
        if (c.live) {
            e.rate = 1.0f;
            e.life = 100.0f;
            e.emitting = 1;
            Steps(e, 1);  // one particle born; the clock moved on by one
            // Emission stops so the checked step adds no particle, and the clock is set again
            // because the step that gave birth has changed it.
            e.emitting = 0;
            e.clock = c.clock;
        }
        Steps(e, 1);
        EXPECT_EQ(e.clock, c.after);
    }
}

TEST_F(EmitterTest, RatesCarryTheirFractionsFromStepToStep) {
    // At most 12 births in each of 50 steps is 600, below the capacity, and a life of 1000
    // outlasts the test. The change in LiveCount is therefore exactly the number emitted.
    ParticleEmitter& fast = Make(1000);
    ParticleEmitter& slow = Make(100);
    Finish();
    fast.rate = 10.0f;
    fast.rateSpread = 2.0f;
    fast.life = 1000.0f;
    fast.emitting = 1;
    for (int i = 0; i < 50; ++i) {
        const uint32_t before = fast.LiveCount();
        Steps(fast, 1);
        const uint32_t emitted = fast.LiveCount() - before;
        EXPECT_GE(emitted, 8u);
        EXPECT_LE(emitted, 12u);
    }
    // The carried sum goes 0.4, 0.8, 1.2, which emits one and leaves 0.2, then 0.6, 1.0. Births
    // are therefore two or three steps apart; if the fraction were dropped there would be none.
    slow.rate = 0.4f;
    slow.life = 1000.0f;
    slow.emitting = 1;
    int last = -1;
    for (int i = 0; i < 40; ++i) {
        const uint32_t before = slow.LiveCount();
        Steps(slow, 1);
        if (slow.LiveCount() == before) continue;
        EXPECT_EQ(slow.LiveCount() - before, 1u);
        if (last >= 0) {
            EXPECT_GE(i - last, 2);
            EXPECT_LE(i - last, 3);
        }
        last = i;
    }
    // Shows that births went on to near the end of the 40 steps, as the gap checks alone would
    // pass with very few births.
    EXPECT_GE(last, 30);
}

// The 38 draws of one emission after the accumulator's draw, from the given generator state.
std::vector<float> DrawsFrom(uint32_t state) {
    // This leaves the generator 39 draws further on, so the caller must set the state back before
    // stepping the emitter.
    effects::SetEmitterRandomState(state);
    (void)effects::EmitterRandom();  // the accumulator
    std::vector<float> r(38);
    for (float& v : r) v = effects::EmitterRandom();
    return r;
}

// An emitter whose every parameter has its own spread, so a swapped draw shows.
void Distinct(ParticleEmitter& e) {
    e.a = {1.0f, 2.0f, 3.0f};
    e.b = {5.0f, 7.0f, 11.0f};
    e.c = {-1.0f, -2.0f, -4.0f};
    e.d = {13.0f, 17.0f, 19.0f};
    e.spread = {0.1f, 0.2f, 0.3f};
    e.ringRadius = 2.0f;
    e.ringTilt = 0.3f;
    e.gravity = {0.01f, -0.02f, 0.03f};
    e.yaw = 0.4f;
    e.yawSpread = 0.5f;
    e.pitch = 0.6f;
    e.pitchSpread = 0.7f;
    e.startSpeed = 1.0f;
    e.startSpeedSpread = 0.25f;
    e.endSpeed = 2.0f;
    e.endSpeedSpread = 0.75f;
    e.startWidth = 3.0f;
    e.startHeight = 4.0f;
    e.startWidthSpread = 0.11f;
    e.startHeightSpread = 0.13f;
    e.startSizeSpread = 0.17f;
    e.endWidth = 5.0f;
    e.endHeight = 6.0f;
    e.endWidthSpread = 0.19f;
    e.endHeightSpread = 0.23f;
    e.endSizeSpread = 0.29f;
    e.scalarBase = 8.0f;
    e.scalarSpread = 0.31f;
    // The fourth value is the alpha, which has its own spread and takes no part in the common
    // shift, the tint or the brightness.
    const float sc[4] = {0.2f, 0.3f, 0.4f, 0.5f};
    const float ec[4] = {0.6f, 0.7f, 0.8f, 0.9f};
    std::memcpy(e.startColour, sc, sizeof sc);
    std::memcpy(e.endColour, ec, sizeof ec);
    const float ss[3] = {0.01f, 0.02f, 0.03f};
    const float es[3] = {0.04f, 0.05f, 0.06f};
    std::memcpy(e.startColourSpread, ss, sizeof ss);
    std::memcpy(e.endColourSpread, es, sizeof es);
    e.startColourCommon = 0.07f;
    e.endColourCommon = 0.08f;
    e.startAlphaSpread = 0.09f;
    e.endAlphaSpread = 0.1f;
    e.tint[0] = 0.9f;
    e.tint[1] = 0.8f;
    e.tint[2] = 0.7f;
    e.brightness = 1.5f;
    // rateSpread is not set here, so the first step makes exactly one particle and the draws line
    // up with that one record.
    e.rate = 1.0f;
    e.life = 40.0f;
    e.lifeSpread = 9.0f;
    e.emitting = 1;
}

TEST_F(EmitterTest, EveryRecordFieldIsItsBasePlusSpreadTimesItsDraw) {
    for (int32_t kind : {ParticleEmitter::kSized, ParticleEmitter::kScalar}) {
        for (int32_t shape = 0; shape < 4; ++shape) {
            SCOPED_TRACE(kind * 10 + shape);
            // A kind-1 block needs a store of its own mode.
            RenderPackage* own = stage.MakeStore();
            ParticleEmitter e(own, 0x1F0002, kind, 4);
            own->RebuildStream();
            Distinct(e);
            e.shape = shape;
            const uint32_t state = effects::EmitterRandomState();
            // The draws are read ahead and the state is put back, so the step consumes the same 39
            // values and r[n] is the particle's draw n.
            const std::vector<float> r = DrawsFrom(state);
            effects::SetEmitterRandomState(state);
            EffectStage::Records().clear();
            Steps(e, 1);
            ASSERT_EQ(EffectStage::Records().size(), 1u);
            const float* w = EffectStage::Records()[0].words;

            float p[3];
            // Each shape reads its own fixed places among draws 0 to 15 and the other shapes'
            // places are drawn but unused. Size, colour, life and speed thus keep their places, 16
            // to 37, whatever the shape.
            switch (shape) {
                case 0:
                    p[0] = 1.0f + r[0] * 0.1f;
                    p[1] = 2.0f + r[1] * 0.2f;
                    p[2] = 3.0f + r[2] * 0.3f;
                    break;
                case 1: {
                    // The draw runs from -1 to 1, so its absolute value places the point between a
                    // and b. The factors 4, 5 and 8 are b - a: 5 - 1, 7 - 2, 11 - 3.
                    const float t = std::fabs(r[3]);
                    p[0] = 1.0f + 4.0f * t + r[4] * 0.1f;
                    p[1] = 2.0f + 5.0f * t + r[5] * 0.2f;
                    p[2] = 3.0f + 8.0f * t + r[6] * 0.3f;
                    break;
                }
                case 2: {
                    // A draw of -1 to 1 times pi covers the whole ring. The tilt turns the ring's
                    // horizontal radius between x and z and leaves the height to the sine alone.
                    const float angle = r[7] * 3.1415927f;
                    p[0] = 1.0f + r[8] * 0.1f + 2.0f * (CosApprox(angle) * CosApprox(0.3f));
                    p[1] = 2.0f + r[9] * 0.2f + 2.0f * SinApprox(angle);
                    p[2] = 3.0f + r[10] * 0.3f + 2.0f * (CosApprox(angle) * SinApprox(0.3f));
                    break;
                }
                default: {
                    // u moves along a to b and along c to d at once, and v goes across between
                    // those two points. The factors 14, 19 and 23 are d - c, such as 13 - (-1).
                    const float u = std::fabs(r[11]), v = std::fabs(r[12]);
                    const float pa[3] = {1.0f + 4.0f * u, 2.0f + 5.0f * u, 3.0f + 8.0f * u};
                    const float qa[3] = {-1.0f + 14.0f * u, -2.0f + 19.0f * u, -4.0f + 23.0f * u};
                    const float s[3] = {r[13] * 0.1f, r[14] * 0.2f, r[15] * 0.3f};
                    for (int i = 0; i < 3; ++i) p[i] = pa[i] + (qa[i] - pa[i]) * v + s[i];
                    break;
                }
            }
            for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(w[i], p[i]) << "position " << i;
            EXPECT_EQ(w[3], 0.0f);

            // Cut to a whole number before the base is added, giving 32 to 48 here. With a whole
            // base the death then falls on the clock, which expiry needs.
            const float life = std::trunc(r[32] * 9.0f) + 40.0f;
            const float yaw = r[33] * 0.5f + 0.4f, pitch = r[34] * 0.7f + 0.6f;
            const float d[3] = {-SinApprox(yaw) * CosApprox(pitch), SinApprox(pitch), CosApprox(yaw) * CosApprox(pitch)};
            const float s0 = r[35] * 0.25f + 1.0f, s1 = r[36] * 0.75f + 2.0f;
            const float g[3] = {0.01f, -0.02f, 0.03f};
            for (int i = 0; i < 3; ++i) {
                EXPECT_FLOAT_EQ(w[4 + i], s0 * d[i]) << "velocity " << i;
                // The change from start to end velocity is spread over the life, so apart from
                // gravity the particle reaches its end speed as it dies. Speeds 1 and 2 over 40
                // steps give 0.025 a step along the direction.
                EXPECT_FLOAT_EQ(w[8 + i], (s1 * d[i] - s0 * d[i]) / life + g[i]) << "acceleration " << i;
            }
            // The two kinds share the layout up to word 11. A sized record then has four size
            // words, which puts birth at 24 and death at 25; a scalar one has none, so they sit at
            // 20 and 21 with the scalar at 22.
            int at = 12;
            if (kind == ParticleEmitter::kSized) {
                // One draw shifts width and height together, on top of each one's own spread.
                const float k = r[16] * 0.17f, k2 = r[19] * 0.29f;
                EXPECT_FLOAT_EQ(w[at++], r[17] * 0.11f + 3.0f + k);
                EXPECT_FLOAT_EQ(w[at++], r[18] * 0.13f + 4.0f + k);
                EXPECT_FLOAT_EQ(w[at++], r[20] * 0.19f + 5.0f + k2);
                EXPECT_FLOAT_EQ(w[at++], r[21] * 0.23f + 6.0f + k2);
            }
            const float tint[3] = {0.9f, 0.8f, 0.7f};
            const float sc[3] = {0.2f, 0.3f, 0.4f}, ss[3] = {0.01f, 0.02f, 0.03f};
            const float ec[3] = {0.6f, 0.7f, 0.8f}, es[3] = {0.04f, 0.05f, 0.06f};
            for (int i = 0; i < 3; ++i)
                EXPECT_FLOAT_EQ(w[at + i], (r[23 + i] * ss[i] + sc[i] + r[22] * 0.07f) * 1.5f * tint[i]);
            EXPECT_FLOAT_EQ(w[at + 3], r[26] * 0.09f + 0.5f);
            at += 4;
            for (int i = 0; i < 3; ++i)
                EXPECT_FLOAT_EQ(w[at + i], (r[28 + i] * es[i] + ec[i] + r[27] * 0.08f) * 1.5f * tint[i]);
            EXPECT_FLOAT_EQ(w[at + 3], r[31] * 0.1f + 0.9f);
            at += 4;
            EXPECT_EQ(w[at], 0.0f);  // birth
            // Born at clock 0, so the death time equals the life itself.
            EXPECT_EQ(w[at + 1], life);
            if (kind == ParticleEmitter::kScalar) {
                EXPECT_EQ(at + 2, 22);
                EXPECT_FLOAT_EQ(w[at + 2], r[37] * 0.31f + 8.0f);
            } else {
                EXPECT_EQ(at + 1, 25);
            }
        }
    }
}

TEST_F(EmitterTest, AFullBlockStillDrawsThirtyEightValuesPerParticle) {
    ParticleEmitter& e = Make(1);
    Finish();
    e.rate = 3.0f;
    e.life = 100.0f;
    e.emitting = 1;
    const uint32_t state = effects::EmitterRandomState();
    EffectStage::Records().clear();
    Steps(e, 1);
    EXPECT_EQ(e.LiveCount(), 1u);
    EXPECT_EQ(EffectStage::Records().size(), 1u);
    const uint32_t after = effects::EmitterRandomState();
    effects::SetEmitterRandomState(state);
    // Three particles are due but there is one slot. The two without a slot still use their 38
    // draws, so the later random sequence does not depend on how full the block was.
    for (int i = 0; i < 1 + 3 * ParticleEmitter::kDraws; ++i) (void)effects::EmitterRandom();
    EXPECT_EQ(after, effects::EmitterRandomState());
}

TEST_F(EmitterTest, ResetBlanksEverySlotAndKeepsClockAndParameters) {
    ParticleEmitter& e = Make(3);
    Finish();
    e.rate = 3.0f;
    e.life = 100.0f;
    e.emitting = 1;
    e.moving = 1;
    // The first step fills the three slots and the second finds the block full, leaving the clock
    // at 2.
    Steps(e, 2);
    ASSERT_EQ(e.LiveCount(), 3u);
    // Drops the birth records so that the three counted below are the blanks Reset writes, in slot
    // order.
    EffectStage::Records().clear();
    e.Reset();
    EXPECT_EQ(e.LiveCount(), 0u);
    EXPECT_EQ(e.emitting, 0);
    EXPECT_EQ(e.moving, 0);
    EXPECT_EQ(e.accumulator, 0.0f);
    EXPECT_EQ(e.clock, 2.0f);
    EXPECT_EQ(e.rate, 3.0f);
    ASSERT_EQ(EffectStage::Records().size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(EffectStage::Records()[i].slot, i);
        for (float w : EffectStage::Records()[i].words) EXPECT_EQ(w, 0.0f);
        EXPECT_EQ(e.DeathTime(i), 0.0f);
    }
    e.Step(view, 0.0f);
    EXPECT_TRUE(Submissions(view).empty());
}

TEST_F(EmitterTest, TheSourceMovesOrFollowsItsTargetOfTheSameShape) {
    ParticleEmitter& moving = Make(1);
    ParticleEmitter& follower = Make(1);
    ParticleEmitter& other = Make(1);
    Finish();
    moving.a = {0.0f, 10.0f, 0.0f};
    moving.sourceVelocity = {1.0f, 0.0f, 0.0f};
    moving.sourceAcceleration = {0.0f, -0.5f, 0.0f};
    moving.moving = 1;
    follower.attached = 1;
    follower.attachTarget = &moving;
    other.attached = 1;
    other.attachTarget = &moving;
    other.shape = ParticleEmitter::kSegment;
    other.a = {7.0f, 7.0f, 7.0f};
    // The target is stepped before its follower, which copies the position it finds at that
    // moment.
    Steps(moving, 2);
    EXPECT_FLOAT_EQ(moving.a.x, 2.0f);
    // Position moves by the old velocity before the acceleration is added: y stays 10 in the first
    // step, then drops by the 0.5 gained there, while the velocity reaches -1.
    EXPECT_FLOAT_EQ(moving.a.y, 9.5f);  // 10 + 0 - 0.5
    EXPECT_FLOAT_EQ(moving.sourceVelocity.y, -1.0f);
    Steps(follower, 1);
    Steps(other, 1);
    EXPECT_EQ(follower.a.x, moving.a.x);
    EXPECT_EQ(follower.a.y, moving.a.y);
    // Its shape differs from the target's, so it keeps its own point although it is attached.
    EXPECT_EQ(other.a.x, 7.0f);
}

TEST_F(EmitterTest, AnAimAboveUnitLengthGivesNoNaN) {
    ParticleEmitter& e = Make(2);
    Finish();
    // Both heights are outside -1 to 1, where an arc sine has no value and returns NaN.
    for (float dy : {1.2f, -3.0f}) {
        e.Aim(0.0f, dy, 0.0f);
        EXPECT_FALSE(std::isnan(e.pitch));
    }
    e.rate = 1.0f;
    e.life = 10.0f;
    e.startSpeed = 1.0f;
    e.emitting = 1;
    // A NaN angle would pass through the direction into the velocity and acceleration words, so
    // the record is checked as well as the pitch.
    Steps(e, 1);
    ASSERT_FALSE(EffectStage::Records().empty());
    for (float w : EffectStage::Records().back().words) EXPECT_FALSE(std::isnan(w));
}

}  // namespace
