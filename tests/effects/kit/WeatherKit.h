#pragma once
// Stand-ins for the world the trails, the rain and the debris read: a scripted ground (flat,
// slope, none at -500) and roof ray, a recording ambience layer in its slot, a scripted
// GameRand, a reader for the geometry a view queued, and an expected-vertex builder for skid
// strips, written from the trail's vertex layout (pairs of left and right points).
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "audio/AmbienceLayer.h"
#include "core/Vec4.h"
#include "effects/BorrowedServices.h"
#include "effects/kit/EffectKit.h"

class RenderView;

namespace effects {
class SkidMarkTrail;
}

namespace effects_kit {

// Answers the ground and the roof ray itself and everything else from the stage's services;
// installed while it lives.
class KitGround final : public effects::BorrowedServices {
public:
    enum class Shape { kFlat, kSlope, kNone };
    explicit KitGround(KitServices& base);
    ~KitGround() override;
    KitGround(const KitGround&) = delete;
    KitGround& operator=(const KitGround&) = delete;

    int32_t TimeOfDay() override { return base_.TimeOfDay(); }
    int32_t Weather() override { return base_.Weather(); }
    Vec4 ParticleColour() override { return base_.ParticleColour(); }
    Vec4 StreetlightColour() override { return base_.StreetlightColour(); }
    Vec4 GreenStreetlightColour() override { return base_.GreenStreetlightColour(); }
    float GameSpeed() override { return base_.GameSpeed(); }
    float Fraction() override { return base_.Fraction(); }
    float GroundHeight(const Vec4& point) override { return Ground(point).height; }
    // Flat: level; slope: level + slope x (rising along x); none: -500.
    effects::GroundSample Ground(const Vec4& point) override;
    bool RoofAbove(const Vec4& point) override {
        ++roofRays;
        lastRay = point;
        return roof;
    }

    Shape shape = Shape::kFlat;
    float level = 0.0f;
    float slope = 0.5f;
    uint32_t surface = 0;
    bool roof = false;
    int32_t roofRays = 0;
    Vec4 lastRay{0.0f, 0.0f, 0.0f, 0.0f};

private:
    KitServices& base_;
};

// The level's ambience layer, counting thunder; in slot 148 while it lives.
class KitAmbience final : public AmbienceLayer {
public:
    KitAmbience();
    ~KitAmbience() override;
    void PlayThunder() override { ++thunders; }
    int32_t thunders = 0;
};

// GameRand answers these values in turn, then 0, while it lives.
class ScriptedGameRand {
public:
    explicit ScriptedGameRand(std::initializer_list<int> values);
    ~ScriptedGameRand();
    ScriptedGameRand(const ScriptedGameRand&) = delete;
    ScriptedGameRand& operator=(const ScriptedGameRand&) = delete;
    static int32_t Draws();
};

// One geometry part a view queued (trails, debris chunks, render-buffer items).
struct GeometrySubmission {
    uint16_t handle;
    uint32_t vertices;
    uint32_t texture;
};
std::vector<GeometrySubmission> GeometrySubmissions(RenderView* view);

// ---- Skid strips ----

struct ExpectedVertex {
    Vec4 position;
    Vec4 normal;
    float u, v;
    float colour[4];
};

// The two edge points of a mark: L = P + 0.1 N, S = normalise (N x D) x width; left L + S,
// right L - S.
void EdgePoints(const Vec4& p, const Vec4& n, const Vec4& d, float width, Vec4* left, Vec4* right);
// A mark colour word 0xRRGGBBAA under the mood's particle colour and the trail's alpha.
void MarkColour(uint32_t word, const Vec4& mood, float alpha, float out[4]);

// The vertices a strip should hold, built a pair at a time: (a, N, u, 0), (b, N, u, 1).
class SkidStrip {
public:
    SkidStrip(const Vec4& normal, const float colour[4]);
    SkidStrip& Pair(const Vec4& a, const Vec4& b, float u);
    std::vector<ExpectedVertex> vertices;

private:
    Vec4 normal_;
    float colour_[4];
};

// Checks the trail's vertices from first on against the expected ones (positions and u
// within 1e-5).
void ExpectVertices(const effects::SkidMarkTrail& trail, uint32_t first, const std::vector<ExpectedVertex>& expected);

}  // namespace effects_kit
