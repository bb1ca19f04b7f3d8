/*
 * Scripts the surroundings that trails, rain and debris read, and works out the values their tests
 * expect. KitGround, KitAmbience and ScriptedGameRand each put themselves in place on construction
 * and withdraw on destruction, so their scope decides how long they answer. The remaining helpers
 * collect queued geometry from a view, or compute edge points, colours and vertices independently
 * of the trail, for ExpectVertices to compare with it.
 */
#include "effects/kit/WeatherKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Factory.h"
#include "core/Random.h"
#include "effects/SkidMarkTrail.h"
#include "render/DrawList.h"
#include "render/DrawRecord.h"
#include "render/RenderView.h"

namespace effects_kit {
namespace {

// Kept at file level because the random source is a plain function without an object; scripts
// therefore share this state and should not overlap.
std::vector<int> g_values;
size_t g_next = 0;
int32_t g_draws = 0;

// Draws past the end of the script still count: with values 3 and 7, four calls return 3, 7, 0, 0
// and leave the count at 4.
int NextValue() {
    ++g_draws;
    return g_next < g_values.size() ? g_values[g_next++] : 0;
}

}  // namespace

KitGround::KitGround(KitServices& base) : base_(base) { effects::BorrowedServices::Install(this); }
KitGround::~KitGround() {
    // Hands back to the base services, which must outlive this object, but only if nothing else
    // has been installed since.
    if (&effects::BorrowedServices::Current() == this) effects::BorrowedServices::Install(&base_);
}

effects::GroundSample KitGround::Ground(const Vec4& point) {
    effects::GroundSample sample;
    switch (shape) {
        case Shape::kFlat:
            sample.height = level;
            sample.normal = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
            break;
        case Shape::kSlope: {
            // With level 2 and slope 0.5, a point at x = 4 has height 4.
            sample.height = level + slope * point.x;
            const float length = std::sqrt(slope * slope + 1.0f);
            sample.normal = Vec4(-slope / length, 1.0f / length, 0.0f, 0.0f);
            break;
        }
        case Shape::kNone:
            sample.height = -500.0f;
            sample.normal = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
            break;
    }
    // Applies to every shape, including kNone.
    sample.surface = surface;
    return sample;
}

KitAmbience::KitAmbience() { ServiceTable::Set(ServiceId::LevelSoundManager148, this); }
KitAmbience::~KitAmbience() {
    // Clears the slot only while it still holds this layer, so a later occupant stays.
    if (ServiceTable::Get(ServiceId::LevelSoundManager148) == this) ServiceTable::Clear(ServiceId::LevelSoundManager148);
}

ScriptedGameRand::ScriptedGameRand(std::initializer_list<int> values) {
    g_values.assign(values.begin(), values.end());
    g_next = 0;
    g_draws = 0;
    SetGameRandSource(&NextValue);
}
// The count is not reset here, so Draws still answers until the next script starts.
ScriptedGameRand::~ScriptedGameRand() { SetGameRandSource(nullptr); }
int32_t ScriptedGameRand::Draws() { return g_draws; }

std::vector<GeometrySubmission> GeometrySubmissions(RenderView* view) {
    std::vector<GeometrySubmission> out;
    if (!view) return out;
    // Goes through all three lists in turn, so results are grouped by list and not by the order of
    // queueing.
    for (int list = 0; list < 3; ++list) {
        uint32_t count = 0;
        const FlatEntry* flat = view->GetViewRenderer().List(list)->Flatten(&count);
        for (uint32_t i = 0; i < count; ++i) {
            const auto* record = static_cast<const PartDrawRecord*>(flat[i].owner);
            if (record->kind != kRecordGeometry) continue;
            const auto* geometry = static_cast<const PartGeometry*>(flat[i].part->data);
            out.push_back({record->modelHandle, geometry->vertexCount, geometry->textureHandle});
        }
    }
    return out;
}

// The normal and direction must not be parallel, or the cross product has length 0 and the
// division fails. With n = (0, 1, 0), d = (0, 0, 1) and width 0.2, left lies at x + 0.2 and right
// at x - 0.2, both raised by 0.1.
void EdgePoints(const Vec4& p, const Vec4& n, const Vec4& d, float width, Vec4* left, Vec4* right) {
    const Vec4 l(p.x + 0.1f * n.x, p.y + 0.1f * n.y, p.z + 0.1f * n.z, p.w + 0.1f * n.w);
    Vec4 c;
    c.Cross(n, d);
    const float length = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    const Vec4 s(c.x / length * width, c.y / length * width, c.z / length * width, 0.0f);
    *left = Vec4(l.x + s.x, l.y + s.y, l.z + s.z, l.w);
    *right = Vec4(l.x - s.x, l.y - s.y, l.z - s.z, l.w);
}

// The mood scales only the three colour channels; its w is unused. For example, 0x80FF0040 with
// mood (1, 0.5, 1) and alpha 0.5 gives about (0.502, 0.5, 0, 0.125).
void MarkColour(uint32_t word, const Vec4& mood, float alpha, float out[4]) {
    out[0] = static_cast<float>(word >> 24 & 0xFF) * mood.x / 255.0f;
    out[1] = static_cast<float>(word >> 16 & 0xFF) * mood.y / 255.0f;
    out[2] = static_cast<float>(word >> 8 & 0xFF) * mood.z / 255.0f;
    out[3] = static_cast<float>(word & 0xFF) / 255.0f * alpha;
}

SkidStrip::SkidStrip(const Vec4& normal, const float colour[4]) : normal_(normal) {
    for (int i = 0; i < 4; ++i) colour_[i] = colour[i];
}

// Returns the strip so that pairs can be chained; their order fixes the vertex order
// ExpectVertices checks.
SkidStrip& SkidStrip::Pair(const Vec4& a, const Vec4& b, float u) {
    vertices.push_back({a, normal_, u, 0.0f, {colour_[0], colour_[1], colour_[2], colour_[3]}});
    vertices.push_back({b, normal_, u, 1.0f, {colour_[0], colour_[1], colour_[2], colour_[3]}});
    return *this;
}

void ExpectVertices(const effects::SkidMarkTrail& trail, uint32_t first, const std::vector<ExpectedVertex>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
        // The trail's vertices are read as a ring: starting at kVertices - 2, four expected
        // vertices are compared with the last two and then with 0 and 1.
        const uint32_t at = static_cast<uint32_t>((first + i) % effects::SkidMarkTrail::kVertices);
        const effects::TrailVertex& got = trail.Vertex(at);
        const ExpectedVertex& want = expected[i];
        const float position[3] = {want.position.x, want.position.y, want.position.z};
        const float normal[3] = {want.normal.x, want.normal.y, want.normal.z};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(got.position[k], position[k], 1e-5f) << "vertex " << at << " axis " << k;
            EXPECT_NEAR(got.normal[k], normal[k], 1e-6f) << "vertex " << at;
        }
        EXPECT_NEAR(got.u, want.u, 1e-5f) << "vertex " << at;
        // Compared exactly, since SkidStrip writes v only as 0 or 1.
        EXPECT_EQ(got.v, want.v) << "vertex " << at;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got.colour[k], want.colour[k], 1e-6f) << "vertex " << at;
    }
}

}  // namespace effects_kit
