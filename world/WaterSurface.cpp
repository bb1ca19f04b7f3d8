/*
 * Simulates the sea as a sum of travelling waves, answers height queries at single points and
 * builds the visible grid around the camera. Init derives the wave constants; each outdoor Draw
 * then runs UpdateVisibleArea, which picks the patch, stores the frame's origin, time, colour and
 * scale in members and submits two surface models. The buffer's frame hook calls FillSurface,
 * which reads those members and writes the vertices. Queries and grid share the same components
 * and wave clock, so floating objects follow the drawn waves.
 */
#include "world/WaterSurface.h"

#include <cmath>

#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"
#include "render/RenderView.h"
#include "world/CellGrid.h"
#include "world/LevelSetupQueries.h"
#include "world/WaterAmbience.h"
#include "world/WaterSystem.h"
#include "world/WorldManager.h"

VELKOR_REGISTER_SERVICE(WorldChunkHandler84, CreateOnHeap<WaterSurface>);

namespace {
WaterSystem* Water() { return ServiceTable::Get<WaterSystem>(ServiceId::WaterSystem); }
WorldCellGrid* Grid() { return ServiceTable::Get<WorldCellGrid>(ServiceId::WorldCellGrid); }

// Brings a phase into -pi..pi. fmod keeps the sign of its input, hence the correction: 4 gives
// -2.28 directly, while -4 first gives -4 and becomes 2.28 after adding a full turn.
float WrapPhase(float v) {
    float r = std::fmod(v + kPi, kTwoPi) - kPi;
    if (r < -kPi) r += kTwoPi;
    return r;
}

// cos and sin of a phase stepped by a fixed increment: value(k + 1) = m value(k) - value(k - 1).
struct Oscillator {
    float c0, c1, s0, s1, m;
    // p1 must be p0 plus the fixed increment and multiplier twice the cosine of that increment.
    // With p0 = 0, p1 = 60 degrees and m = 1, the cosines start 1, 0.5 and the first Step gives
    // -0.5, the cosine of 120 degrees.
    void Seed(float p0, float p1, float multiplier) {
        c0 = CosApprox(p0);
        c1 = CosApprox(p1);
        s0 = SinApprox(p0);
        s1 = SinApprox(p1);
        m = multiplier;
    }
    void Step() {
        const float c = m * c1 - c0, s = m * s1 - s0;
        c0 = c1;
        c1 = c;
        s0 = s1;
        s1 = s;
    }
};
}  // namespace

// Per component and wave: oscillators down the grid's first two columns (x steps) and along
// the current row (z steps).
struct WaveRecurrence {
    // The second index picks the wave of the pair: 0 for k1 and w1, 1 for k2 and w2.
    Oscillator column0[WaterSurface::kComponents][2];
    Oscillator column1[WaterSurface::kComponents][2];
    Oscillator row[WaterSurface::kComponents][2];
};

WaterSurface::WaterSurface() = default;
WaterSurface::~WaterSurface() = default;

float WaterSurface::GameSeconds() const { return WaterGameTime(); }

float WaterSurface::WaterHeight() const {
    const WaterSystem* water = Water();
    return water ? water->WaterHeight() : WaterSystem::kNoWaterHeight;
}

void WaterSurface::Init() {
    WaterSystem* water = Water();
    if (water != nullptr) water->Prepare();
    size_ = 3000.0f;
    speed_ = 0.5f;
    strength_ = 0.3f;
    spacing_ = 1.0f;
    textureStep_ = 0.1f;
    amplitudeScale_ = 1.8f;
    uint32_t resource = WaterSystem::kNoResource;
    if (water != nullptr) water->ResourceId(&resource, 2);
    // 506 vertices is the most one model can need: 22 points make 21 bands of 2 * 22 + 2 = 46
    // vertices, and the first model takes 11 of them. On a repeated Init the existing buffer
    // stays, since Create refuses.
    surface_.Create(resource, 2, kModelVertices, this);

    const float S = size_;
    // The columns are the heading, two wave numbers, the amplitude and two angular speeds. The
    // loop below uses cos(a - b) - cos(a + b) = 2 sin a sin b, so a component is the product of
    // two sine waves along one heading, written as a difference of cosines that can be stepped
    // cheaply.
    const float table[kComponents][6] = {
        {2887.0f, S * 0.05113f, S * 0.7277f, (1.0f / S) * (speed_ * 400.0f), strength_ * 2.0f * 0.25f,
         strength_ * 30.0f * 0.5f},
        {1722.0f, S * 0.07243f, S * 0.4034f, (1.0f / S) * (speed_ * 320.0f), strength_ * 1.5f * 0.25f,
         strength_ * 25.0f * 0.5f},
        {3515.0f, S * 0.709546f, S * 1.2135f, (1.0f / S) * (speed_ * 80.0f), strength_ * 4.5f * 0.25f,
         strength_ * 50.0f * 0.5f},
    };
    for (int i = 0; i < kComponents; ++i) {
        const float* t = table[i];
        const float sa = SinApprox(t[0]), ca = CosApprox(t[0]);
        WaveComponent& w = components_[i];
        // The raw wave numbers run to thousands of radians per unit. Wrapping them changes the
        // phase by whole turns at whole-number x and z, which is where the grid's points lie;
        // between those points the wrapped values define the wave, for EvaluateWaves too.
        w.k1x = WrapPhase((t[1] - t[2]) * sa);
        w.k1z = WrapPhase((t[1] - t[2]) * ca);
        w.k2x = WrapPhase((t[1] + t[2]) * sa);
        w.k2z = WrapPhase((t[1] + t[2]) * ca);
        w.w1 = t[4] - t[5];
        w.w2 = t[4] + t[5];
        // These multipliers fit a grid step of exactly 1 unit. Another spacing_ would need the
        // cosine of k * spacing_ here, or the oscillators drift away from EvaluateWaves.
        w.cos1x2 = 2.0f * CosApprox(w.k1x);
        w.cos1z2 = 2.0f * CosApprox(w.k1z);
        w.cos2x2 = 2.0f * CosApprox(w.k2x);
        w.cos2z2 = 2.0f * CosApprox(w.k2z);
        w.amplitude = t[3] * 0.5f;
    }
    ready_ = 0;

    calmEnabled_ = 0;
    calmPlanes_ = 0;
    LevelSetupQueries* level = LevelSetupQueries::Live();
    const int32_t city = level ? level->CityId() : 0;
    if (city == 1 || city == 2) {
        calmEnabled_ = 1;
        calmX_ = 1626.25f;
        calmZ_ = 1080.45f;
        calmRadiusSq_ = 2500.0f;
        calmPlanes_ = 4;
        // A point is inside a plane when nx * x + nz * z + d is 0 or less. These four enclose the
        // box x 1602.5..1650, z 1073.1..1088.8.
        planes_[0] = {1.0f, 0.0f, 0.0f, -1650.0f};
        planes_[1] = {0.0f, 0.0f, 1.0f, -1088.8f};
        planes_[2] = {-1.0f, 0.0f, 0.0f, 1602.5f};
        planes_[3] = {0.0f, 0.0f, -1.0f, 1073.1f};
    } else if (city == 5 || city == 6) {
        calmEnabled_ = 1;
        calmX_ = 413.0f;
        calmZ_ = -360.2f;
        calmRadiusSq_ = 2500.0f;
        calmPlanes_ = 2;
        // Two planes leave the area open on the other sides; the 50-unit radius closes it.
        planes_[0] = {-0.8565f, 0.0f, 0.5162f, 499.6f};
        planes_[1] = {-0.9487f, 0.0f, 0.3162f, 464.0f};
    }
}

// The cheap radius test. FillSurface also runs it once on the camera position, to skip the plane
// tests for its vertices when the camera is far from the zone.
bool WaterSurface::CalmZoneApplies(float x, float z) const {
    const float dx = x - calmX_, dz = z - calmZ_;
    return calmEnabled_ != 0 && dx * dx + dz * dz < calmRadiusSq_;
}

bool WaterSurface::InCalmZone(float x, float z) const {
    if (!CalmZoneApplies(x, z)) return false;
    for (int i = 0; i < calmPlanes_; ++i)
        if (planes_[i].nx * x + planes_[i].nz * z + planes_[i].d > 0.0f) return false;
    return true;
}

float WaterSurface::EvaluateWaves(float x, float base, float z, Vec4* normal, float scale, float t) const {
    float sum = 0.0f, slopeX = 0.0f, slopeZ = 0.0f;
    for (const WaveComponent& w : components_) {
        const float p1 = w.k1x * x + w.k1z * z + w.w1 * t;
        const float p2 = w.k2x * x + w.k2z * z + w.w2 * t;
        const float s1 = SinApprox(p1), s2 = SinApprox(p2);
        // The slopes below are the negated derivatives of this unscaled sum, so (slopeX, 1,
        // slopeZ) points up and away from rising water.
        sum += w.amplitude * (CosApprox(p1) - CosApprox(p2));
        slopeX += w.amplitude * (s1 * w.k1x - s2 * w.k2x);
        slopeZ += w.amplitude * (s1 * w.k1z - s2 * w.k2z);
    }
    if (normal != nullptr) normal->NormaliseXyz(Vec4(slopeX, 1.0f, slopeZ, 0.0f));
    return base + sum * scale;
}

bool WaterSurface::WaveHeightAt(Vec4* point) {
    if (InCalmZone(point->x, point->z)) return false;
    const WorldCellGrid* grid = Grid();
    const float amount = grid ? grid->WaterAmount(point->x, point->z) : 0.0f;
    // Without a grid the amount is 0 and the point counts as dry. On this and the calm-zone exit y
    // keeps its old value.
    if (!(amount > 0.01f)) return false;
    // The same height law as the drawn grid, which halves the amount and uses 0.0933: an amount of
    // 2 gives about 0.393 in both. Changing one alone would lift objects off the visible waves.
    const float h = amount * 0.0466f + 0.3f;
    point->y = EvaluateWaves(point->x, WaterHeight() + h * 0.25f, point->z, nullptr, h * 1.8f,
                             GameSeconds() + waveOffset_);
    return true;
}

bool WaterSurface::IsOverWater(float x, float z) {
    if (InCalmZone(x, z)) return false;
    const WorldCellGrid* grid = Grid();
    return grid != nullptr && grid->HasWater(x, z);
}

// Stored as an offset because wave time is game time plus waveOffset_: at 100 seconds a t of 5
// stores -95, and the waves run on from 5.
void WaterSurface::SetWaveTime(float t) { waveOffset_ = t - GameSeconds(); }

void WaterSurface::Draw(const Mat44& camera, RenderView* view) {
    const Vec4 eye = camera.Row(3);
    const WorldCellGrid* grid = Grid();
    const float amount = grid ? grid->WaterAmount(eye.x, eye.z) : 0.0f;
    if (WaterAmbience* sink = WaterAmbience::Installed()) sink->SetWaterMode(amount > 1.0f ? 2 : 0);
    WorldManager* world = ServiceTable::Get<WorldManager>(ServiceId::WorldManager);
    // Bit 0 of the room mask decides whether the water is drawn; without a world manager it counts
    // as outside.
    const bool outside = world == nullptr || (world->VisibleRoomMask() & 1u) != 0;
    WaterSystem* water = Water();
    if (outside) {
        if (water != nullptr) water->Draw(camera, view);
        UpdateVisibleArea(camera, view);
    } else if (water != nullptr) {
        // With the water undrawn, the shore level is still given a target of 0 so the wave sound
        // can die down.
        water->FadeShoreLevel(0.0f);
    }
}

// Casts the four corner rays of the view onto a plane just above the water and takes the bounding
// box of the near hits. The grid is then laid from the far edge of that box back towards the
// camera, along the world axis closest to the view heading. Any early return leaves ready_ at 0,
// so nothing is submitted or filled.
void WaterSurface::UpdateVisibleArea(const Mat44& camera, RenderView* view) {
    ready_ = 0;
    const float h = WaterHeight();
    const float fov = view ? view->GetFieldOfView() : kHalfPi;
    const float aspect = view && view->GetAspectRatio() > 0.0f ? view->GetAspectRatio() : 4.0f / 3.0f;
    // The field of view is horizontal: at 90 degrees and 4:3 the half extents are 1 across and
    // 0.75 up.
    const float th = SinApprox(fov * 0.5f) / CosApprox(fov * 0.5f);
    const float tv = th / aspect;
    const Vec4 eye = camera.Row(3);
    const Vec4 r0 = camera.Row(0), r1 = camera.Row(1), r2 = camera.Row(2);
    const float plane = h + 0.5f;
    float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
    bool hit = false;
    for (int corner = 0; corner < 4; ++corner) {
        const float a = (corner & 1) ? th : -th, b = (corner & 2) ? tv : -tv;
        const Vec4 ray(a * r0.x + b * r1.x - r2.x, a * r0.y + b * r1.y - r2.y, a * r0.z + b * r1.z - r2.z, 0.0f);
        if (ray.y == 0.0f) continue;
        const float t = (plane - eye.y) / ray.y;
        // A negative t means the plane lies behind this ray, as for rays above the horizon.
        if (!(t >= 0.0f)) continue;
        const float dx = ray.x * t, dy = ray.y * t, dz = ray.z * t;
        // Hits 20 units away or further are dropped, which keeps the box within reach of the small
        // grid.
        if (!(dx * dx + dy * dy + dz * dz < 400.0f)) continue;
        const float x = eye.x + dx, z = eye.z + dz;
        if (!hit) {
            minX = maxX = x;
            minZ = maxZ = z;
            hit = true;
        } else {
            minX = std::fmin(minX, x);
            maxX = std::fmax(maxX, x);
            minZ = std::fmin(minZ, z);
            maxZ = std::fmax(maxZ, z);
        }
    }
    if (!hit) return;
    // The view direction is minus the third row.
    const float fx = -r2.x, fz = -r2.z;
    // Working in along and across coordinates lets one set of formulas serve both orientations;
    // toXz turns the results back into x and z.
    const bool alongZ = std::fabs(fz) > std::fabs(fx);
    const float fAlong = alongZ ? fz : fx, fAcross = alongZ ? fx : fz;
    const float lowAlong = alongZ ? minZ : minX, highAlong = alongZ ? maxZ : maxX;
    const float lowAcross = alongZ ? minX : minZ, highAcross = alongZ ? maxX : maxZ;
    const float edge = fAlong > 0.0f ? highAlong : lowAlong;
    const float middle = (lowAcross + highAcross) * 0.5f;
    auto toXz = [alongZ](float along, float across, float* x, float* z) {
        *x = alongZ ? across : along;
        *z = alongZ ? along : across;
    };
    const WorldCellGrid* grid = Grid();
    float refX, refZ;
    toXz(edge, middle, &refX, &refZ);
    const float q = (grid ? grid->WaterAmount(refX, refZ) : 0.0f) * 0.5f;
    // Rougher water gets a larger grid: q = 3.2 gives 4 + 14 = 18 points a side, and from q = 8 on
    // the cap of 22 holds. The cap also bounds the row arrays in FillSurface.
    const int n = WholePartOr<int>(std::fmin(float(kMaxPoints), std::ceil(q) + 14.0f), 14);
    const float R = float(n - 1) * spacing_;
    // Rounding to whole units keeps the vertices on fixed world points, so they do not swim as the
    // camera moves. Looking towards positive with the edge at 50.3 and R = 21 the grid spans
    // 30..51, just past the edge.
    const float startAlong = fAlong > 0.0f ? std::ceil(edge + 0.1f - R) : std::floor(edge - 0.1f);
    // Shifts the grid sideways when the view runs diagonally. A patch 30 wide with R = 21 and a
    // slope of 0.5 gives 4.5 * 0.5 = 2.25, and trunc below makes it 2 whole units. fAlong is 0
    // only when looking straight up or down, where no shift is defined.
    const float L = fAlong == 0.0f ? 0.0f : ((highAcross - lowAcross) * 0.5f - R * 0.5f) * fAcross / std::fabs(fAlong);
    const float startAcross =
        (fAcross > 0.0f ? std::ceil(middle - R * 0.5f + 0.1f) : std::floor(middle - R * 0.5f - 0.1f)) + std::trunc(L);
    if (q < 0.001f) return;
    const float h2 = q * 0.0933f + 0.3f;
    float colourX, colourZ;
    toXz(edge, middle + L, &colourX, &colourZ);
    if (grid != nullptr) grid->WaterColour(&colour_, colourX, colourZ);
    baseHeight_ = h + h2 * 0.25f;
    amplitudeScale_ = h2 * 1.8f;
    // Kept for the frame, so that the hook computes the waves at the time chosen here.
    waveTime_ = GameSeconds() + waveOffset_;
    toXz(startAlong, startAcross, &originX_, &originZ_);
    n_ = n;
    // Only the fraction matters to a repeating texture; adding 1 keeps the start positive. Origin
    // 1620 at 10 seconds gives 161.75, stored as 1.75.
    texU_ = std::fmod(-0.025f * waveTime_ + originX_ * textureStep_, 1.0f) + 1.0f;
    texV_ = std::fmod(originZ_ * textureStep_, 1.0f) + 1.0f;
    fadeRadiusSq_ = (float(n) - 1.5f) * (float(n) - 1.5f) * spacing_;
    camera_ = eye;
    // Set after the fields FillSurface reads, since that method goes ahead once it sees this flag.
    ready_ = 1;
    // The vertices are already in world coordinates.
    const Mat44 identity = Mat44::Identity();
    WaterDrawTarget::Current().DrawModel(view, surface_, 0, identity);
    WaterDrawTarget::Current().DrawModel(view, surface_, 1, identity);
}

// Builds one row along z without any sine or cosine calls. The two column oscillators hold the
// phases of this row's first two points, which seed the row oscillators; the columns themselves
// are only read, so the caller can step them to the next row.
void WaterSurface::BuildRow(WaterVertex* row, float x, float u, WaveRecurrence& waves) {
    for (int c = 0; c < kComponents; ++c) {
        const WaveComponent& w = components_[c];
        const float m[2] = {w.cos1z2, w.cos2z2};
        for (int k = 0; k < 2; ++k) {
            Oscillator& o = waves.row[c][k];
            const Oscillator& a = waves.column0[c][k];
            const Oscillator& b = waves.column1[c][k];
            o.c0 = a.c0;
            o.s0 = a.s0;
            o.c1 = b.c0;
            o.s1 = b.s0;
            o.m = m[k];
        }
    }
    for (int j = 0; j < n_; ++j) {
        const float z = originZ_ + float(j) * spacing_;
        float sum = 0.0f, slopeX = 0.0f, slopeZ = 0.0f;
        for (int c = 0; c < kComponents; ++c) {
            const WaveComponent& w = components_[c];
            Oscillator& o1 = waves.row[c][0];
            Oscillator& o2 = waves.row[c][1];
            sum += w.amplitude * (o1.c0 - o2.c0);
            slopeX += w.amplitude * (o1.s0 * w.k1x - o2.s0 * w.k2x);
            slopeZ += w.amplitude * (o1.s0 * w.k1z - o2.s0 * w.k2z);
            // Stepped only after its values are used, because c0 and s0 belong to point j.
            o1.Step();
            o2.Step();
        }
        Vec4 normal;
        normal.NormaliseXyz(Vec4(slopeX, 1.0f, slopeZ, 0.0f));
        const float dx = x - camera_.x, dz = z - camera_.z;
        // Opacity falls with squared distance from the camera: for 22 points the radius is 20.5,
        // so a vertex 10.25 units away keeps 0.75 of the colour's alpha.
        float alpha = colour_.w * std::fmax(0.0f, 1.0f - (dx * dx + dz * dz) / fadeRadiusSq_);
        // In the calm zone the surface is made invisible; the vertex keeps its place so the strip
        // stays regular.
        if (calmActive_ && InCalmZone(x, z)) alpha = 0.0f;
        row[j] = WaterVertex{{x, sum * amplitudeScale_ + baseHeight_, z},
                             {normal.x, normal.y, normal.z},
                             {u, texV_ + float(j) * textureStep_},
                             {colour_.x, colour_.y, colour_.z, alpha}};
    }
}

// Writes one band between two rows as a triangle strip of 2n + 2 vertices. Alternate bands run in
// opposite directions with the row order swapped, which keeps the winding the same. The two
// repeated vertices at the end stop where the next band begins, so the joining triangles have no
// area.
void WaterSurface::StitchRows(WaterVertex* out, bool backward, const WaterVertex* previous, const WaterVertex* next,
                              int n) {
    int c = 0;
    if (backward) {
        for (int j = n - 1; j >= 0; --j) {
            out[c++] = previous[j];
            out[c++] = next[j];
        }
        out[c++] = next[0];
        out[c++] = next[0];
    } else {
        for (int j = 0; j < n; ++j) {
            out[c++] = next[j];
            out[c++] = previous[j];
        }
        out[c++] = previous[n - 1];
        out[c++] = next[n - 1];
    }
}

void WaterSurface::FillSurface() {
    if (!ready_ || !surface_.Exists() || n_ < 2) return;
    calmActive_ = CalmZoneApplies(camera_.x, camera_.z) ? 1 : 0;
    WaveRecurrence waves;
    const float t = waveTime_, s = spacing_;
    for (int c = 0; c < kComponents; ++c) {
        const WaveComponent& w = components_[c];
        const float kx[2] = {w.k1x, w.k2x}, kz[2] = {w.k1z, w.k2z}, om[2] = {w.w1, w.w2};
        const float mx[2] = {w.cos1x2, w.cos2x2};
        for (int k = 0; k < 2; ++k) {
            const float p = kx[k] * originX_ + kz[k] * originZ_ + om[k] * t;
            // column0 follows the points at originZ_ and column1 those one step further in z; both
            // are seeded with the phases at the first two x positions.
            waves.column0[c][k].Seed(p, p + kx[k] * s, mx[k]);
            waves.column1[c][k].Seed(p + kz[k] * s, p + kz[k] * s + kx[k] * s, mx[k]);
        }
    }
    // A band needs only its two neighbouring rows, so two buffers are swapped instead of storing
    // the whole grid.
    WaterVertex rows[2][kMaxPoints];
    WaterVertex* previous = rows[0];
    WaterVertex* next = rows[1];
    BuildRow(previous, originX_, texU_, waves);
    const int n = n_, half = n / 2;
    const int stride = 2 * n + 2;
    for (int k = 1; k < n; ++k) {
        // The columns move to row k before BuildRow reads them; row 0 above used the seeded
        // values.
        for (int c = 0; c < kComponents; ++c) {
            for (int w = 0; w < 2; ++w) {
                waves.column0[c][w].Step();
                waves.column1[c][w].Step();
            }
        }
        BuildRow(next, originX_ + float(k) * s, texU_ + float(k) * textureStep_, waves);
        const int band = k - 1;
        // With n = 22, band 10 is the last of model 0 and band 11 becomes local band 0 of model 1.
        // Direction follows the local number, so each model begins with a backward band.
        const int model = band < half ? 0 : 1;
        const int local = model == 0 ? band : band - half;
        StitchRows(surface_.Model(model) + local * stride, local % 2 == 0, previous, next, n);
        std::swap(previous, next);
    }
    // The counts match the bands written: 506 and 460 vertices for n = 22, or 224 each for n = 15.
    surface_.SetCount(0, half * stride);
    surface_.SetCount(1, (n - 1 - half) * stride);
}
