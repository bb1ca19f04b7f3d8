#pragma once
// The one particle engine of the effects: an emitter owns a fixed block of particle slots in a
// particle store (a type-2 dynamic package) and writes each particle once, at birth, as a whole
// record (start position, velocity, constant acceleration, sizes, colours, birth and death); the
// renderer evaluates it at the batch time. The emitter never moves a particle: in whole steps it
// frees the slots whose particles died and emits new ones with its private generator.
// Owners add half a step per game tick (Advance); Step, once per draw, runs the whole steps and
// submits the block. Effects set the parameter fields below directly.
#include <cstdint>
#include <limits>
#include <memory>

class RenderPackage;
class RenderView;

namespace effects {

struct Point3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// A sized particle's record as written into its slot (26 words; w of every vector 0).
struct SizedParticleRecord {
    float position[4], velocity[4], acceleration[4];
    float startWidth, startHeight, endWidth, endHeight;
    float startColour[4], endColour[4];
    float birth, death;
};
static_assert(sizeof(SizedParticleRecord) == 26 * 4);

// A scalar particle's record (23 words).
struct ScalarParticleRecord {
    float position[4], velocity[4], acceleration[4];
    float startColour[4], endColour[4];
    float birth, death, scalar;
};
static_assert(sizeof(ScalarParticleRecord) == 23 * 4);

// The generator all emitters share: state x 1664525 + 1013904223, the low 23 bits as a float in
// [1, 2), mapped to [-1, 1). Starts at 0, never reseeded by the game.
float EmitterRandom();
void SetEmitterRandomState(uint32_t state);
uint32_t EmitterRandomState();

// Told every record an emitter writes (tests read the exact floats through it); null: none.
using ParticleRecordObserver = void (*)(uint16_t block, uint32_t slot, int32_t kind, const float* words);
void SetParticleRecordObserver(ParticleRecordObserver observer);

// The fields every step reads come first, in one cache line of their own: a draw walks a few
// hundred emitters, each a separate allocation, and the rest of an emitter is read only when it
// emits or moves.
class alignas(64) ParticleEmitter {
public:
    static constexpr int32_t kSized = 0;
    static constexpr int32_t kScalar = 1;
    enum Shape : int32_t { kBox = 0, kSegment = 1, kRing = 2, kQuad = 3 };
    static constexpr int kDraws = 38;
    static constexpr float kClockRestart = 65000.0f;
    static constexpr uint16_t kNoBlock = 0xFFFF;

    // Takes a block of capacity slots from the package (none when the package refuses it or is
    // null: the emitter then runs without drawing).
    ParticleEmitter(RenderPackage* package, uint32_t textureId, int32_t kind, uint32_t capacity);
    ~ParticleEmitter();
    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;

    // Emitting and moving off, no live particle, every slot blanked; clock and parameters stay.
    void Reset();
    // Half a step (once per game tick).
    void Advance() { pending += 0.5f; }
    // Runs the whole pending steps, then submits the block at clock + pending + 0.5 x fraction
    // while particles live.
    void Step(RenderView* view, float fraction);
    // Source velocity from the launch parameters and three FastRandomFloat draws.
    void RandomiseSourceVelocity();
    void LaunchSource() {
        RandomiseSourceVelocity();
        moving = 1;
    }

    // The live count and the slots' death times (0 = free).
    uint32_t LiveCount() const { return liveCount; }
    uint32_t Capacity() const { return capacity; }
    uint16_t Block() const { return block; }
    float DeathTime(uint32_t slot) const { return slot < capacity ? deaths[slot] : 0.0f; }

    // Sets yaw = Atan2Approx (-dx, dz) and pitch = arcsine (dy), dy clamped to [-1, 1].
    void Aim(float dx, float dy, float dz);

    // Read by every step.
    float pending = 0.0f;
    float clock = 0.0f;
    uint32_t liveCount = 0;
    float accumulator = 0.0f;
    float rate = 0.0f, rateSpread = 0.0f;
    uint32_t capacity = 0;
    uint16_t block = kNoBlock;
    uint8_t emitting = 0, moving = 0, attached = 0;
    ParticleEmitter* attachTarget = nullptr;

private:
    // No scan yet: the next step scans.
    static constexpr float kNoScan = std::numeric_limits<float>::infinity();
    // The clock of the last expiry scan and the earliest death time after it.
    float scanClock = kNoScan;
    float nextDeath = 0.0f;
    std::unique_ptr<float[]> deaths;

public:
    RenderPackage* package = nullptr;
    uint32_t textureId = 0;
    uint32_t sizedFlag = 0;
    uint32_t cursor = 0;
    int32_t shape = kBox;
    Point3 a, b, c, d;
    Point3 spread;
    float ringRadius = 0.0f, ringTilt = 0.0f;
    Point3 sourceAcceleration;
    float sourceYaw = 0.0f, sourceYawSpread = 0.0f, sourcePitch = 0.0f, sourcePitchSpread = 0.0f;
    float sourceSpeed = 0.0f, sourceSpeedSpread = 0.0f;
    Point3 sourceVelocity;
    int32_t kind = kSized;
    Point3 gravity;
    float yaw = 0.0f, yawSpread = 0.0f, pitch = 0.0f, pitchSpread = 0.0f;
    float startSpeed = 0.0f, startSpeedSpread = 0.0f, endSpeed = 0.0f, endSpeedSpread = 0.0f;
    uint8_t sameSize = 0;
    float startWidth = 0.0f, startHeight = 0.0f, startWidthSpread = 0.0f, startHeightSpread = 0.0f,
          startSizeSpread = 0.0f;
    float endWidth = 0.0f, endHeight = 0.0f, endWidthSpread = 0.0f, endHeightSpread = 0.0f, endSizeSpread = 0.0f;
    float scalarBase = 0.0f, scalarSpread = 0.0f;
    uint8_t sameColour = 0;
    float startColour[4] = {}, startColourSpread[3] = {}, startColourCommon = 0.0f, startAlphaSpread = 0.0f;
    float endColour[4] = {}, endColourSpread[3] = {}, endColourCommon = 0.0f, endAlphaSpread = 0.0f;
    float tint[3] = {1.0f, 1.0f, 1.0f};
    float brightness = 1.0f;
    float life = 0.0f, lifeSpread = 0.0f;

private:
    void EmitOne();
    void WriteSlot(uint32_t slot, const float* words);
};

}  // namespace effects
