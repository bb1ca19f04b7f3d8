#pragma once
// Small flat tumbling chunks thrown out of collisions and blasts: a ring of 50, a new chunk
// overwriting the oldest slot. Chunks fall, bounce on the terrain, come to rest, fade over the
// last 100 of their 500 steps and are drawn as one batch of quads from the ring's own geometry
// package. A member of the effect manager (GetDebrisRing); vehicles and the impact resolver
// spawn into it. Random angles and scatter come from GameRand.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "render/PackageStream.h"
#include "vehicles/VehicleEffectPort.h"

class RenderPackage;
class RenderView;

namespace effects {

class DebrisRing final : public ::DebrisRing {
public:
    static constexpr int32_t kChunks = 50;
    static constexpr int32_t kSpins = 6;
    static constexpr int32_t kLife = 500;
    static constexpr int32_t kFade = 100;
    static constexpr int32_t kContainer = 49;
    static constexpr uint32_t kElements = 300;  // six vertices a chunk
    static constexpr uint32_t kTexture = 0xFFFF0000u;
    static constexpr float kLift = 0.04f;
    static constexpr float kGravity = 0.003f;
    static constexpr float kBounceSpeed = -0.0175f;
    static constexpr float kBounce = -0.55f;

    struct Chunk {
        Mat44 matrix;
        Vec4 velocity;
        int32_t life;
        int32_t spin;
        uint16_t tint[3];
        uint16_t moving;
    };

    // Makes the ring's package (none without a display device: the ring then draws nothing),
    // the spin matrices and the chunk shapes.
    DebrisRing();
    ~DebrisRing() override;
    DebrisRing(const DebrisRing&) = delete;
    DebrisRing& operator=(const DebrisRing&) = delete;

    // n chunks at the point moving along velocity x 5k, scattered when scatter is set.
    void Spawn(const Vec4& point, const Vec4& velocity, float k, int32_t n, uint8_t scatter) override;
    // The tint the next chunks take.
    void SetTint(float r, float g, float b) override;
    // Half a step per game tick.
    void Update();
    // The live chunks as quads, moved on by the fraction of a step between steps.
    void Draw(RenderView* view, float fraction);
    // Hands the package over for release (the ring keeps none).
    RenderPackage* TakePackage();

    // The rotation from angles in degrees about the three axes.
    static Mat44 Rotation(float a, float b, float c);

    const Chunk& At(int32_t slot) const { return chunks_[slot]; }
    Chunk& At(int32_t slot) { return chunks_[slot]; }
    const Vec4& Corner(int32_t slot, int32_t corner) const { return shapes_[slot][corner]; }
    int32_t Cursor() const { return cursor_; }
    int32_t LiveCount() const { return live_; }
    float Accumulator() const { return accumulator_; }
    RenderPackage* Package() const { return package_; }
    // Vertices sent with the last draw.
    uint32_t DrawnVertices() const { return drawn_; }
    const StreamElement& Vertex(uint32_t i) const { return vertices_[i % kElements]; }

private:
    void RunStep();

    float accumulator_ = 0.0f;
    RenderPackage* package_ = nullptr;
    Mat44 spins_[kSpins];
    int32_t nextSpin_ = 0;
    Chunk chunks_[kChunks];
    int32_t cursor_ = 0;
    int32_t live_ = 0;
    Vec4 shapes_[kChunks][4];
    float tint_[3] = {1.0f, 1.0f, 1.0f};
    uint32_t drawn_ = 0;
    StreamElement vertices_[kElements] = {};
};

}  // namespace effects
