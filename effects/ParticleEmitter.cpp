/*
 * Emits particles in whole clock steps and writes each one to the package's model table once, at
 * birth, as a record of position, velocity, acceleration, colours and birth and death times.
 * Nothing here moves a particle afterwards; the emitter keeps only the death times, to know which
 * slots are free. Step uses up the pending time, moving the source, freeing dead slots, calling
 * EmitOne for the births due and advancing the clock, then submits the block with the current
 * time. The emitters share one random state, so the order in which they step decides which draws
 * each gets.
 */
#include "effects/ParticleEmitter.h"

#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Random.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"
#include "platform/Debug.h"
#include "render/RenderPackage.h"
#include "render/RenderView.h"
#include "render/SceneRenderer.h"

namespace effects {
namespace {

uint32_t g_state = 0;
ParticleRecordObserver g_observer = nullptr;

// The direction of a yaw and pitch: (-sin yaw cos pitch, sin pitch, cos yaw cos pitch).
void Direction(float yaw, float pitch, float out[3]) {
    const float cp = CosApprox(pitch);
    out[0] = -SinApprox(yaw) * cp;
    out[1] = SinApprox(pitch);
    out[2] = CosApprox(yaw) * cp;
}

constexpr uint32_t kMultiplier = 1664525u;
constexpr uint32_t kIncrement = 1013904223u;

float RandomFromState(uint32_t state) {
    // The low 23 bits become the mantissa of a float in [1, 2), which is then stretched to [-1,
    // 1). State 0 gives -1 and 0x400000 gives 0; +1 itself is not reached.
    const uint32_t bits = (state & 0x7FFFFFu) | 0x3F800000u;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return (value - 1.5f) * 2.0f;
}

// The generator k + 1 steps on from state s is jump[k].mul * s + jump[k].add (mod 2^32): the
// draws of one particle are independent of each other, not a chain of 38 multiplies.
template <int kSteps>
struct Jumps {
    uint32_t mul[kSteps];
    uint32_t add[kSteps];
    constexpr Jumps() : mul(), add() {
        uint32_t m = 1, c = 0;
        for (int k = 0; k < kSteps; ++k) {
            // Each pass composes one more step: the first pair is (A, C), the second (A * A, C * A
            // + C). The unsigned wrap supplies the mod 2^32.
            m *= kMultiplier;
            c = c * kMultiplier + kIncrement;
            mul[k] = m;
            add[k] = c;
        }
    }
};

// The next n draws of the generator at once, as n calls of EmitterRandom would give them.
template <int kCount>
void EmitterRandoms(float (&out)[kCount]) {
    static constexpr Jumps<kCount> kJumps;
    const uint32_t state = g_state;
    for (int k = 0; k < kCount; ++k) out[k] = RandomFromState(kJumps.mul[k] * state + kJumps.add[k]);
    // The last jump is also the state that kCount single draws would leave, so batched and single
    // draws can be mixed freely.
    g_state = kJumps.mul[kCount - 1] * state + kJumps.add[kCount - 1];
}

// The generator moved past n draws without making them.
template <int kCount>
void SkipEmitterRandoms() {
    static constexpr Jumps<kCount> kJumps;
    g_state = kJumps.mul[kCount - 1] * g_state + kJumps.add[kCount - 1];
}

// Frees the slots whose particles die at `now` (their death time becomes 0) and answers how
// many; *next is the earliest death time still later than now (infinity when none).
uint32_t ParticleEmitterFreeDead(float* death, uint32_t count, float now, float* next) {
    constexpr float kNever = std::numeric_limits<float>::infinity();
    uint32_t freed = 0;
    float earliest = kNever;
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 at = _mm_set1_ps(now);
    const __m128 never = _mm_set1_ps(kNever);
    __m128i freedLanes = _mm_setzero_si128();
    __m128 earliestLanes = never;
    for (; i + 4 <= count; i += 4) {
        const __m128 d = _mm_loadu_ps(death + i);
        const __m128 dies = _mm_cmpeq_ps(d, at);
        // A matching lane is all ones, which is -1 as an integer, so subtracting it adds one to
        // that lane's count.
        freedLanes = _mm_sub_epi32(freedLanes, _mm_castps_si128(dies));
        // Clears the dying lanes to 0, the mark of a free slot, and leaves the others as they
        // were.
        const __m128 kept = _mm_andnot_ps(dies, d);
        _mm_storeu_ps(death + i, kept);
        // NaN and anything not after now count as never.
        const __m128 later = _mm_cmpgt_ps(kept, at);
        earliestLanes = _mm_min_ps(earliestLanes, _mm_or_ps(_mm_and_ps(later, kept), _mm_andnot_ps(later, never)));
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), freedLanes);
    freed = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    alignas(16) float mins[4];
    _mm_store_ps(mins, earliestLanes);
    for (float m : mins) earliest = m < earliest ? m : earliest;
#endif
    // Takes what the groups of four left over, such as slots 8 and 9 of 10, or all of them without
    // SSE2. Death is tested by equality, so the clock has to land exactly on a death time for the
    // slot to be freed.
    for (; i < count; ++i) {
        const bool dies = death[i] == now;
        freed += dies ? 1u : 0u;
        death[i] = dies ? 0.0f : death[i];
        if (death[i] > now && death[i] < earliest) earliest = death[i];
    }
    *next = earliest;
    return freed;
}

}  // namespace

float EmitterRandom() {
    g_state = g_state * kMultiplier + kIncrement;
    return RandomFromState(g_state);
}
void SetEmitterRandomState(uint32_t state) { g_state = state; }
uint32_t EmitterRandomState() { return g_state; }
void SetParticleRecordObserver(ParticleRecordObserver observer) { g_observer = observer; }

ParticleEmitter::ParticleEmitter(RenderPackage* package_, uint32_t textureId_, int32_t kind_, uint32_t capacity_)
    : capacity(capacity_), deaths(new float[capacity_ ? capacity_ : 1]()), package(package_), textureId(textureId_),
      sizedFlag(kind_ == kSized ? 1u : 0u), kind(kind_) {
    // Without a package the emitter still runs its clock, births and deaths; only the writes to
    // the table are left out.
    if (package) {
        const DynamicModelItem item{sizedFlag ? DynamicModelTable::kModeBillboards : DynamicModelTable::kModeLines,
                                    capacity, textureId};
        if (!package->AddDynamicModel(&block, item))
            platform::DebugOutput("ParticleEmitter: the particle store refused a block\n");
    }
}

ParticleEmitter::~ParticleEmitter() = default;

void ParticleEmitter::WriteSlot(uint32_t slot, const float* words) {
    // The observer comes before the package checks, so it sees records that are not stored
    // anywhere.
    if (g_observer) g_observer(block, slot, kind, words);
    if (!package || block == kNoBlock) return;
    DynamicModelTable* table = package->Models();
    if (!table) return;
    // The copy takes as many bytes as the item has, so neither item type may be larger than the 26
    // floats the callers pass, and its fields must follow the order EmitOne fills.
    if (kind == kSized) {
        BillboardItem item;
        std::memcpy(&item, words, sizeof item);
        table->WriteItems(slot, 1, block, &item);
    } else {
        LineItem item;
        std::memcpy(&item, words, sizeof item);
        table->WriteItems(slot, 1, block, &item);
    }
}

// Blanks the stored records as well as the death times, so no old particle is left in the table.
// The clock, the cursor and the pending time keep their values.
void ParticleEmitter::Reset() {
    emitting = 0;
    moving = 0;
    liveCount = 0;
    accumulator = 0.0f;
    scanClock = kNoScan;
    const float blank[26] = {};
    for (uint32_t i = 0; i < capacity; ++i) {
        deaths[i] = 0.0f;
        WriteSlot(i, blank);
    }
}

void ParticleEmitter::Aim(float dx, float dy, float dz) {
    // The inverse of Direction for a unit vector: (0, 0, 1) gives yaw 0 and pitch 0, and (-1, 0,
    // 0) gives a yaw of a quarter turn.
    yaw = Atan2Approx(-dx, dz);
    // A direction a little longer than unit must not turn into a NaN pitch.
    pitch = LibAsin(dy < -1.0f ? -1.0f : dy > 1.0f ? 1.0f : dy);
}

void ParticleEmitter::RandomiseSourceVelocity() {
    // These draws come from the general generator, not the emitters' own, so they leave the
    // particle sequence undisturbed. A draw of 0.5 gives the base value unchanged.
    const float ra = FastRandomFloat();
    const float rb = FastRandomFloat();
    const float rc = FastRandomFloat();
    const float y = (2.0f * ra - 1.0f) * sourceYawSpread + sourceYaw;
    const float p = (2.0f * rb - 1.0f) * sourcePitchSpread + sourcePitch;
    const float s = (2.0f * rc - 1.0f) * sourceSpeedSpread + sourceSpeed;
    float dir[3];
    Direction(y, p, dir);
    sourceVelocity = {s * dir[0], s * dir[1], s * dir[2]};
}

void ParticleEmitter::Step(RenderView* view, float fraction) {
    // Each pass uses up one whole step: a pending time of 2.6 runs two and leaves 0.6 for the next
    // call.
    while (pending >= 1.0f) {
        // Following a target takes precedence over the emitter's own motion, and needs the same
        // shape because a and b are read according to it. The corners c and d are not copied.
        if (attached && attachTarget && attachTarget->shape == shape) {
            a = attachTarget->a;
            b = attachTarget->b;
        } else if (moving) {
            // The points move by the old velocity before the acceleration changes it, so the first
            // step uses the source velocity exactly as it was set.
            a = {a.x + sourceVelocity.x, a.y + sourceVelocity.y, a.z + sourceVelocity.z};
            b = {b.x + sourceVelocity.x, b.y + sourceVelocity.y, b.z + sourceVelocity.z};
            sourceVelocity = {sourceVelocity.x + sourceAcceleration.x, sourceVelocity.y + sourceAcceleration.y,
                              sourceVelocity.z + sourceAcceleration.z};
        }
        if (liveCount != 0) {
            // While particles live the clock is past 0, so a free slot (0) never matches. Past
            // the last scan's clock and before the earliest death after it (births lower that
            // bound), no slot can die now: the scan would change nothing.
            const float now = clock;
            if (!(now > scanClock && now < nextDeath)) {
                liveCount -= ParticleEmitterFreeDead(deaths.get(), capacity, now, &nextDeath);
                scanClock = now;
            }
        } else if (clock > kClockRestart) {
            // The clock goes back only while nothing lives, as stored birth and death times refer
            // to it. It then lies behind scanClock, which makes the next check with live particles
            // scan.
            clock = 0.0f;
        }
        if (emitting) {
            // Fractions carry over between steps: at a rate of 0.4 without spread the sum goes
            // 0.4, 0.8, 1.2, so the third step emits one and keeps 0.2. A draw is taken on each
            // emitting step, even when nothing is born.
            accumulator += EmitterRandom() * rateSpread + rate;
            if (accumulator >= 1.0f) {
                const float whole = std::trunc(accumulator);
                // A huge rate cannot hold the step: the block takes at most its capacity anyway.
                const uint32_t n = whole > 4096.0f ? 4096u : WholePartOr<uint32_t>(whole, 0u);
                for (uint32_t i = 0; i < n; ++i) EmitOne();
                // The full whole part is taken off even when the count was capped, so the surplus
                // is dropped rather than put off to later steps.
                accumulator -= whole;
            }
        }
        clock += 1.0f;
        pending -= 1.0f;
    }
    // The leftover pending time is added so that motion runs on between whole steps: clock 12,
    // pending 0.6 and fraction 0.2 give 12.7.
    if (liveCount != 0 && view && block != kNoBlock) view->SubmitParticles({clock + pending + 0.5f * fraction, block});
}

void ParticleEmitter::EmitOne() {
    // A full block still takes its particle's draws.
    if (liveCount >= capacity) {
        SkipEmitterRandoms<kDraws>();
        return;
    }
    // Each parameter has a fixed index in r, and the whole set is drawn whatever the shape or
    // kind. A change of settings therefore does not shift the draws of later particles.
    float r[kDraws];
    EmitterRandoms(r);
    uint32_t slot;
    // The search goes round from the cursor and ends because liveCount is below capacity, which
    // means some slot is free. The two have to stay in step or this would not stop.
    do {
        slot = cursor;
        cursor = cursor + 1 >= capacity ? 0 : cursor + 1;
    } while (deaths[slot] > clock);

    float pos[3];
    switch (shape) {
        case kSegment: {
            // Folds the draw into 0 to 1: both 0.25 and -0.25 land a quarter of the way from a to
            // b.
            const float t = std::fabs(r[3]);
            pos[0] = a.x + (b.x - a.x) * t + r[4] * spread.x;
            pos[1] = a.y + (b.y - a.y) * t + r[5] * spread.y;
            pos[2] = a.z + (b.z - a.z) * t + r[6] * spread.z;
            break;
        }
        case kRing: {
            // The draw covers the full circle, from -pi to pi. The ring stands upright, and the
            // tilt turns it about the vertical: at 0 it lies in the x-y plane, at a quarter turn
            // in the y-z plane.
            const float angle = r[7] * 3.1415927f;
            const float ca = CosApprox(angle);
            pos[0] = a.x + r[8] * spread.x + ringRadius * (ca * CosApprox(ringTilt));
            pos[1] = a.y + r[9] * spread.y + ringRadius * SinApprox(angle);
            pos[2] = a.z + r[10] * spread.z + ringRadius * (ca * SinApprox(ringTilt));
            break;
        }
        case kQuad: {
            const float u = std::fabs(r[11]);
            const float v = std::fabs(r[12]);
            // Blends between edge a-b at v = 0 and edge c-d at v = 1. The corner opposite a is
            // therefore d, not c.
            const float p[3] = {a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u};
            const float q[3] = {c.x + (d.x - c.x) * u, c.y + (d.y - c.y) * u, c.z + (d.z - c.z) * u};
            pos[0] = p[0] + (q[0] - p[0]) * v + r[13] * spread.x;
            pos[1] = p[1] + (q[1] - p[1]) * v + r[14] * spread.y;
            pos[2] = p[2] + (q[2] - p[2]) * v + r[15] * spread.z;
            break;
        }
        default:
            pos[0] = a.x + r[0] * spread.x;
            pos[1] = a.y + r[1] * spread.y;
            pos[2] = a.z + r[2] * spread.z;
            break;
    }

    float size[4] = {};
    if (kind == kSized) {
        // One draw is added to both width and height, so they grow or shrink together on top of
        // their separate spreads.
        const float k = r[16] * startSizeSpread;
        size[0] = r[17] * startWidthSpread + startWidth + k;
        size[1] = r[18] * startHeightSpread + startHeight + k;
        if (sameSize) {
            size[2] = size[0];
            size[3] = size[1];
        } else {
            const float k2 = r[19] * endSizeSpread;
            size[2] = r[20] * endWidthSpread + endWidth + k2;
            size[3] = r[21] * endHeightSpread + endHeight + k2;
        }
    }

    float c0[4], c1[4];
    // One shift shared by red, green and blue, beside each channel's own spread. Alpha takes
    // neither this shift nor the brightness and tint.
    const float m = r[22] * startColourCommon;
    for (int i = 0; i < 3; ++i) c0[i] = (r[23 + i] * startColourSpread[i] + startColour[i] + m) * brightness * tint[i];
    c0[3] = r[26] * startAlphaSpread + startColour[3];
    if (sameColour) {
        std::memcpy(c1, c0, sizeof c1);
    } else {
        const float m2 = r[27] * endColourCommon;
        for (int i = 0; i < 3; ++i) c1[i] = (r[28 + i] * endColourSpread[i] + endColour[i] + m2) * brightness * tint[i];
        c1[3] = r[31] * endAlphaSpread + endColour[3];
    }

    // The spread is cut to whole steps: a draw of -0.37 with a spread of 10 takes 3 off. With a
    // whole life the death time then falls on a clock step, as the equality test in
    // ParticleEmitterFreeDead needs.
    const float lifeSteps = std::trunc(r[32] * lifeSpread) + life;
    float dir[3];
    Direction(r[33] * yawSpread + yaw, r[34] * pitchSpread + pitch, dir);
    const float s0 = r[35] * startSpeedSpread + startSpeed;
    const float s1 = r[36] * endSpeedSpread + endSpeed;
    ++liveCount;
    const float g[3] = {gravity.x, gravity.y, gravity.z};
    float v0[3], acc[3];
    for (int i = 0; i < 3; ++i) {
        v0[i] = s0 * dir[i];
        const float v1 = s1 * dir[i];
        // A constant acceleration takes the start speed to the end speed over the life, with
        // gravity on top: from 2 to 0 in 20 steps is -0.1 a step along the direction.
        acc[i] = (v1 - v0[i]) / lifeSteps + g[i];
    }
    deaths[slot] = clock + lifeSteps;
    // Step skips its scan before nextDeath, so a birth that dies sooner must lower it. Otherwise
    // the clock would pass that death time and the slot would not be freed.
    if (deaths[slot] < nextDeath) nextDeath = deaths[slot];

    float words[26] = {};
    for (int i = 0; i < 3; ++i) {
        words[i] = pos[i];
        words[4 + i] = v0[i];
        words[8 + i] = acc[i];
    }
    // The three vectors take four words each, the fourth left 0, so the rest starts at 12. Sized
    // particles put four sizes first and fill all 26 words; the others end with one scalar and use
    // 23.
    int at = 12;
    if (kind == kSized)
        for (float s : size) words[at++] = s;
    for (float s : c0) words[at++] = s;
    for (float s : c1) words[at++] = s;
    words[at++] = clock;
    words[at++] = clock + lifeSteps;
    if (kind != kSized) words[at] = r[37] * scalarSpread + scalarBase;
    WriteSlot(slot, words);
}

}  // namespace effects
