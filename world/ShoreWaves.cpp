/*
 * Turns stored shore lines into animated strips for the nearest visible ones and reports how near
 * the viewer is to a shore. Setup has to come first, since Prepare sizes the strip buffer and
 * tables from the lines it found. Draw stores the frame time and the choice of slots; Rebuild, run
 * from the buffer's callback, reads both to decide which strips BuildStrip refills. A slot k uses
 * two models, k and slots_ + k, drawn as two layers.
 */
#include "world/ShoreWaves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Factory.h"
#include "core/Matrix.h"
#include "platform/Debug.h"
#include "world/MoodSettings.h"
#include "world/WaterAmbience.h"

namespace {
float F32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

WaterVertex Vertex(float x, float y, float z, float u, float v, const Vec4& colour, float alpha) {
    return WaterVertex{{x, y, z}, {0.0f, 1.0f, 0.0f}, {u, v}, {colour.x, colour.y, colour.z, alpha}};
}

// Position and texture coordinates from the outer vertex towards the inner by t; the outer
// vertex's colour; alpha 0 at a line's ends.
WaterVertex LerpShoreVertex(const WaterVertex& outer, const WaterVertex& inner, float t, bool end, float alpha) {
    WaterVertex v = outer;
    for (int k = 0; k < 3; ++k) v.position[k] = outer.position[k] + (inner.position[k] - outer.position[k]) * t;
    for (int k = 0; k < 2; ++k) v.uv[k] = outer.uv[k] + (inner.uv[k] - outer.uv[k]) * t;
    v.colour[3] = end ? 0.0f : alpha * 0.9921f;
    return v;
}

WaterAmbience* g_ambience = nullptr;
}  // namespace

// The sink is held as a bare pointer and not owned; null is accepted and stops the reports of
// UpdateLevel.
void WaterAmbience::Install(WaterAmbience* sink) { g_ambience = sink; }
WaterAmbience* WaterAmbience::Installed() { return g_ambience; }

// k is not checked against points, so the caller keeps it below. The offset is formed in 64 bits
// so that a large k cannot wrap it.
void ShoreLine::Point(uint32_t k, float out[6]) const {
    const uint8_t* p = stored + kHeaderSize + uint64_t(k) * kPointSize;
    for (int i = 0; i < 6; ++i) out[i] = F32(p + 4 * i);
}

// Keeps a pointer into the chunk instead of copying the points, so the chunk must stay loaded
// while the line is in use.
void ShoreLine::Setup(const uint8_t* line, float waterHeight) {
    *this = ShoreLine();
    stored = line;
    std::memcpy(&points, line, 4);
    centreX = F32(line + 8);
    centreZ = F32(line + 12);
    extentX = F32(line + 16);
    extentZ = F32(line + 20);
    radius = std::sqrt(extentX * extentX + extentZ * extentZ);
    // One point gives no direction, so geometry stays false and Draw and BuildStrip pass the line
    // over.
    if (points < 2) return;
    float first[6], last[6];
    Point(0, first);
    Point(points - 1, last);
    // The ends lie midway between the outer and inner edges. Both take the water height, so the
    // direction has no vertical part.
    start = Vec4((first[0] + first[2]) * 0.5f, waterHeight, (first[1] + first[3]) * 0.5f, 1.0f);
    end = Vec4((last[0] + last[2]) * 0.5f, waterHeight, (last[1] + last[3]) * 0.5f, 1.0f);
    Vec4 direction;
    direction.NormaliseXyz(Vec4(end.x - start.x, end.y - start.y, end.z - start.z, 0.0f));
    plane = Vec4(direction.x, direction.y, direction.z,
                 -(start.x * direction.x + start.y * direction.y + start.z * direction.z));
    length = end.x * plane.x + end.y * plane.y + end.z * plane.z + plane.w;
    geometry = true;
}

void ShoreWaves::Setup(BlockView region, uint32_t m, float waterHeight, const char* source) {
    level_ = 0.0f;
    levelTime_ = 0.0f;
    count_ = 0;
    waterHeight_ = waterHeight;
    if (m < 1) return;
    thresholds_[0] = 25.0f;
    thresholds_[1] = 75.0f;
    thresholds_[2] = 150.0f;
    intervals_[0] = 0.03f;
    intervals_[1] = 0.06f;
    intervals_[2] = 0.09f;
    if (m > uint32_t(kMaxLines)) platform::DebugPrintf("GWTR chunk of %s: more than 30 shore lines, the rest unused\n", source);
    uint64_t at = 0;
    // A line's size follows from its own point count, 10 points taking 24 + 10 * 24 = 264 bytes,
    // so after one that does not fit the next cannot be found.
    for (uint32_t i = 0; i < m && i < uint32_t(kMaxLines); ++i) {
        uint32_t points = 0;
        if (!region.Read(at, &points) ||
            !region.Contains(at, ShoreLine::kHeaderSize + uint64_t(points) * ShoreLine::kPointSize)) {
            platform::DebugPrintf("GWTR chunk of %s: shore line %u past the chunk, lines after it unused\n", source, i);
            break;
        }
        lines_[count_++].Setup(region.Data() + at, waterHeight);
        at += ShoreLine::kHeaderSize + uint64_t(points) * ShoreLine::kPointSize;
    }
}

void ShoreWaves::Release() {
    strips_.Release();
    count_ = 0;
    slots_ = inUse_ = 0;
    maxVertices_ = 0;
    slotTable_.clear();
    candidates_.clear();
}

void ShoreWaves::Prepare(uint32_t resource) {
    if (count_ == 0 || strips_.Exists()) return;
    maxVertices_ = 0;
    // Slots change lines, so each model gets room for the longest strip: 10 points need 62
    // vertices.
    for (int i = 0; i < count_; ++i) maxVertices_ = std::max(maxVertices_, int(6 * lines_[i].points + 2));
    slots_ = std::min(kMaxSlots, count_);
    strips_.Create(resource, 2 * slots_, maxVertices_, this);
    slotTable_.assign(size_t(slots_), Slot());
    candidates_.assign(size_t(count_), Candidate{-1, 0.0f, false});
    inUse_ = 0;
}

void ShoreWaves::Draw(const Mat44& camera, RenderView* view) {
    now_ = WaterGameTime();
    const float h = waterHeight_;
    float level = 0.0f;
    const Vec4 eye = camera.Row(3);
    int candidates = 0;
    for (int i = 0; i < count_; ++i) {
        const ShoreLine& line = lines_[i];
        const float cx = eye.x - line.centreX, cz = eye.z - line.centreZ;
        // Horizontal distance to the circle around the line's extents, negative inside it. The
        // choice of slots, the rebuild interval and the fade use this value.
        const float d = std::sqrt(cx * cx + cz * cz) - line.radius;
        if (d > kSkipDistance || !line.geometry) continue;
        // How far along the line the eye projects: below 0 the start is nearest, past length the
        // end, otherwise the point at s.
        const float s = eye.x * line.plane.x + eye.y * line.plane.y + eye.z * line.plane.z + line.plane.w;
        Vec4 nearest = line.start;
        if (s > line.length)
            nearest = line.end;
        else if (s >= 0.0f)
            nearest = Vec4(line.start.x + line.plane.x * s, line.start.y + line.plane.y * s,
                           line.start.z + line.plane.z * s, 1.0f);
        const float nx = eye.x - nearest.x, ny = eye.y - nearest.y, nz = eye.z - nearest.z;
        // A line adds at most 1, falling to 0 at 100 units; 40 units away adds 0.6. This precedes
        // the visibility test, so lines out of view count too.
        level += std::max(0.0f, 1.0f - std::sqrt(nx * nx + ny * ny + nz * nz) * 0.01f);
        Vec4 corners[8];
        for (int k = 0; k < 8; ++k)
            corners[k] = Vec4(line.centreX + ((k & 1) ? line.extentX : -line.extentX), h,
                              line.centreZ + ((k & 2) ? line.extentZ : -line.extentZ), 1.0f);
        if (size_t(candidates) < candidates_.size() && WaterDrawTarget::Current().IsBoxVisible(view, corners))
            candidates_[size_t(candidates++)] = Candidate{i, d, false};
    }
    inUse_ = std::min(candidates, slots_);
    // Fills the slots nearest first, the lower line index winning a tie. inUse_ never exceeds the
    // candidate count, so pick is always found.
    for (int k = 0; k < inUse_; ++k) {
        int pick = -1;
        for (int c = 0; c < candidates; ++c) {
            if (candidates_[size_t(c)].used) continue;
            if (pick < 0 || candidates_[size_t(c)].distance < candidates_[size_t(pick)].distance) pick = c;
        }
        Slot& slot = slotTable_[size_t(k)];
        // A slot taking another line rebuilds at once.
        if (slot.line != candidates_[size_t(pick)].line) slot.time = -FLT_MAX;
        slot.line = candidates_[size_t(pick)].line;
        slot.distance = candidates_[size_t(pick)].distance;
        candidates_[size_t(pick)].used = true;
    }
    const Mat44 identity = Mat44::Identity();
    for (int k = 0; k < inUse_; ++k) {
        WaterDrawTarget::Current().DrawModel(view, strips_, k, identity);
        WaterDrawTarget::Current().DrawModel(view, strips_, slots_ + k, identity);
    }
    UpdateLevel(std::min(level, 1.0f), now_);
}

void ShoreWaves::Rebuild() {
    if (!strips_.Exists()) return;
    for (int k = 0; k < inUse_; ++k) {
        Slot& slot = slotTable_[size_t(k)];
        float interval = 0.0f;
        if (slot.distance > thresholds_[2])
            interval = intervals_[2];
        else if (slot.distance > thresholds_[1])
            interval = intervals_[1];
        else if (slot.distance > thresholds_[0])
            interval = intervals_[0];
        // At distance 100 a strip waits 0.06. Up to 25 the interval is 0, and the strict
        // comparison still skips a second call at the same frame time.
        if (!(slot.time < now_ - interval)) continue;
        // Full strength up to 275, then down to 0 at 300, where Draw drops the line, so it does
        // not vanish abruptly; 290 gives 0.4.
        const float fade = slot.distance <= 275.0f ? 1.0f : 1.0f - (slot.distance - 275.0f) * 0.04f;
        const ShoreLine& line = lines_[slot.line];
        strips_.SetCount(k, BuildStrip(line, strips_.Model(k), 0.0f, now_, fade));
        // The second layer is shifted along u and its time runs at about 0.79 of the first's, so
        // the two patterns drift against each other.
        const float phase = std::fmod(now_ * 0.0005f + 0.333f, 1.0f);
        strips_.SetCount(slots_ + k, BuildStrip(line, strips_.Model(slots_ + k), phase, now_ * 0.78578f, fade));
        slot.time = now_;
    }
}

// Writes one triangle strip that runs back, forth and back along the line, a band each time.
// Nothing bounds the writes here, so out needs the room Prepare planned for.
int ShoreWaves::BuildStrip(const ShoreLine& line, WaterVertex* out, float phase, float time, float fade) const {
    if (!line.geometry) return 0;
    const float y = waterHeight_;
    const float vBase = std::fmod(time * 0.05f, 1.0f);
    Vec4 colour(1.0f, 1.0f, 1.0f, 1.0f);
    if (const auto* mood = ServiceTable::Get<MoodSettings>(ServiceId::MoodSettings)) colour = *mood->ShoreWaveColour();
    const float alpha = colour.w * fade;
    const uint32_t n = line.points;
    // Both edges have alpha 0 and only the two rows between them carry the wave, so it fades out
    // towards either edge.
    auto outer = [&](uint32_t j) {
        float p[6];
        line.Point(j, p);
        return Vertex(p[0], y, p[1], phase + p[4], vBase + p[5], colour, 0.0f);
    };
    auto inner = [&](uint32_t j) {
        float p[6];
        line.Point(j, p);
        return Vertex(p[2], y, p[3], phase + p[4], vBase + p[5] + 1.0f, colour, 0.0f);
    };
    auto lerp = [&](uint32_t j, float t) { return LerpShoreVertex(outer(j), inner(j), t, j == 0 || j + 1 == n, alpha); };
    const float ta = 1.0f / 9.0f, tb = 4.0f / 9.0f;
    int c = 0;
    for (uint32_t j = n; j-- > 0;) {
        out[c++] = outer(j);
        out[c++] = lerp(j, ta);
    }
    // The repeated vertex links two bands through triangles without area. It also shifts the
    // strip's parity by one, which cancels the reversed direction of the next band and keeps its
    // facing.
    out[c++] = lerp(0, ta);
    for (uint32_t j = 0; j < n; ++j) {
        out[c++] = lerp(j, ta);
        out[c++] = lerp(j, tb);
    }
    out[c++] = lerp(n - 1, tb);
    for (uint32_t j = n; j-- > 0;) {
        out[c++] = lerp(j, tb);
        out[c++] = inner(j);
    }
    // The sum is 2n + 1 + 2n + 1 + 2n; two points give 14.
    return c;
}

void ShoreWaves::UpdateLevel(float target, float time) {
    const float dt = std::fabs(time - levelTime_);
    const float step = target - level_;
    if (std::fabs(step * dt) > 0.25f)
        level_ += step > 0.0f ? 0.25f * dt : -0.25f * dt;
    else
        level_ += step;
    // Bounds a large step: from level 0 with target 1 and dt 5, the added 1.25 ends as 1.
    level_ = std::min(std::max(level_, 0.0f), 1.0f);
    levelTime_ = time;
    if (WaterAmbience* sink = WaterAmbience::Installed()) sink->SetShoreWaveLevel(level_);
}
