#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Factory.h"
#include "kit/ChunkWriter.h"
#include "kit/city/SectionWriters.h"
#include "platform/Debug.h"
#include "world/InteriorLighting.h"
#include "world/LevelSetup.h"
#include "world/NightLightingSource.h"
#include "world/SectionServices.h"
#include "world/WorldFakes.h"

namespace {

using citykit::Bytes;

constexpr float kLightScale = 1.0234f * 0.31f;

// Three rooms: room 0 the outside, room 1 a box of half size 2 around (0, 0, 0), room 2 a box
// of half size 2 around (20, 0, 0); probe grids of 2 x 2 x 2 for rooms 1 and 2. Room 1's
// probes give a light straight up of colour (1.2, 0.3, 0).
class InteriorLightingTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::ClearDebugLog();
        ServiceTable::Set(ServiceId::WorldManager, &world);
        const std::vector<citykit::IrdtRoom> rooms = {
            {{citykit::BoxVolume(0, 50, 0, 1, 1, 1)}},
            {{citykit::BoxVolume(0, 0, 0, 2, 2, 2)}},
            {{citykit::BoxVolume(20, 0, 0, 2, 2, 2)}},
        };
        citykit::IshmGrid lit;
        lit.coefficients[0] = {1.0f, 1.0f, 1.0f, 0.0f};
        lit.coefficients[2] = {1.2f / kLightScale, 0.3f / kLightScale, 0.0f, 0.0f};
        citykit::IshmGrid dim;
        dim.coefficients[0] = {0.5f, 0.5f, 0.5f, 0.0f};
        testkit::ChunkWriter w;
        w.Add("IRDT", citykit::IrdtSection(rooms), 2);
        w.Add("ISHM", citykit::IshmChunk({{}, {lit}, {dim}}), 0);
        w.Add("ISHM", citykit::IshmChunk({{}, {lit}, {dim}}), 1);
        std::vector<citykit::IshmGrid> many(31, dim);
        w.Add("ISHM", citykit::IshmChunk({{}, many, {dim}}), 0);
        w.Add("ISHM", citykit::IshmChunk({{}, {lit}, {dim}}, 2), 0);
        image = std::make_unique<ImageFile>(w.BuildImageV3());
        ASSERT_TRUE(image->opened);
        lighting.SetOrigin(Vec4(0, 0, 0, 1), 100.0f);
        irdt.service->CreateHandler()->Load(image->file, 0);
        ASSERT_NE(lighting.InteriorData(), nullptr);
    }
    void TearDown() override { ServiceTable::Clear(ServiceId::WorldManager); }
    void LoadProbes(int chunk) {
        lighting.CreateHandler()->Load(image->file, chunk);
        lighting.SetOrigin(Vec4(0, 0, 0, 1), 100.0f);
    }
    static InstanceParams At(float x, float y, float z) {
        InstanceParams p{};
        p.worldMatrix = Mat44::Translation(x, y, z);
        p.Init();
        return p;
    }

    FakeSectorRegistry world;
    OwnedService<InteriorLighting> owned{ServiceId::InteriorLighting};
    InteriorLighting& lighting = *owned.service;
    OwnedService<IrdtService> irdt{ServiceId::WorldChunkHandler75};
    std::unique_ptr<ImageFile> image;
};

TEST_F(InteriorLightingTest, ProbesLightInstancesInTheirRoom) {
    LoadProbes(1);
    ASSERT_EQ(lighting.RoomCount(), 3);
    EXPECT_EQ(lighting.GridCount(1), 1);
    InteriorLight light;
    float weight = -1.0f;
    ASSERT_TRUE(lighting.LightInstance(At(0.1f, 0.0f, 0.1f), &light, &weight));
    EXPECT_FLOAT_EQ(weight, 1.0f);
    // Light colour (1.2, 0.3, 0) is held to 0.6 in its largest channel.
    EXPECT_NEAR(light.colour.x, 0.6f, 1e-5f);
    EXPECT_NEAR(light.colour.y, 0.15f, 1e-5f);
    EXPECT_NEAR(light.colour.z, 0.0f, 1e-6f);
    EXPECT_NEAR(light.direction.y, 1.0f, 1e-6f);
    // Ambient: (constant x 0.886 - 0.2 x colour) x 0.31, per channel, before the limit.
    EXPECT_NEAR(light.ambient.z, 0.886f * 0.31f, 1e-5f);
    EXPECT_EQ(light.day, 1);
    // Outside every room within reach: nothing.
    EXPECT_FALSE(lighting.LightInstance(At(10.0f, 0.0f, 0.0f), &light, &weight));
    EXPECT_EQ(weight, 0.0f);
    // 0.76 outside room 1: weight 0 from it.
    EXPECT_FALSE(lighting.LightInstance(At(2.76f, 0.0f, 0.0f), &light, &weight));
    EXPECT_EQ(weight, 0.0f);
    EXPECT_TRUE(lighting.LightInstance(At(2.5f, 0.0f, 0.0f), &light, &weight));
    EXPECT_NEAR(weight, 0.4f - 0.5f / 1.9f, 1e-5f);
    // Beyond the interior radius.
    lighting.SetOrigin(Vec4(100, 0, 0, 1), 10.0f);
    EXPECT_FALSE(lighting.LightInstance(At(0.0f, 0.0f, 0.0f), &light, &weight));
}

TEST_F(InteriorLightingTest, InstancesInOneSixteenthCellShareAnEntry) {
    LoadProbes(1);
    InteriorLight a, b;
    float wa = 0, wb = 0;
    ASSERT_TRUE(lighting.LightInstance(At(0.51f, 0.2f, -0.3f), &a, &wa));
    EXPECT_EQ(lighting.Misses(), 1);
    EXPECT_EQ(lighting.UsedEntries(), 1);
    ASSERT_TRUE(lighting.LightInstance(At(0.55f, 0.21f, -0.31f), &b, &wb));
    EXPECT_EQ(lighting.Hits(), 1);
    EXPECT_EQ(wb, wa);
    EXPECT_EQ(b.colour.x, a.colour.x);
    lighting.LightInstance(At(0.60f, 0.2f, -0.3f), &b, &wb);  // the next sixteenth
    EXPECT_EQ(lighting.Misses(), 2);

    // After the probes are unloaded: false and weight 0 until a section is set again.
    lighting.CreateHandler()->Unload();
    EXPECT_EQ(lighting.InteriorData(), nullptr);
    float w = 1.0f;
    EXPECT_FALSE(lighting.LightInstance(At(0.51f, 0.2f, -0.3f), &a, &w));
    EXPECT_EQ(w, 0.0f);
    Vec4 origin;
    float radius = 1.0f;
    lighting.GetOrigin(&origin, &radius);
    EXPECT_EQ(radius, 0.0f);
}

TEST_F(InteriorLightingTest, RoomMaskMarksTheOutsideNearBoundaries) {
    LoadProbes(1);
    EXPECT_EQ(lighting.RoomMask(Vec4(0, 0, 0, 1), 0.5f), 1u << 1);
    EXPECT_EQ(lighting.RoomMask(Vec4(1.8f, 0, 0, 1), 0.5f), (1u << 1) | 1u);  // 0.2 deep
    EXPECT_EQ(lighting.RoomMask(Vec4(2.0f, 0, 0, 1), 0.5f), (1u << 1) | 1u);  // on the boundary: inside
    EXPECT_EQ(lighting.RoomMask(Vec4(2.6f, 0, 0, 1), 0.5f), 1u);              // outside beyond the tolerance
    EXPECT_EQ(lighting.RoomMask(Vec4(19.0f, 0, 0, 1), 0.5f), 1u << 2);
    InteriorLighting::RoomHit best, second;
    EXPECT_EQ(lighting.FindRooms(Vec4(2.0f, 0, 0, 1), &best, nullptr), 1);
    EXPECT_EQ(best.distance, 0.0f);
    EXPECT_EQ(lighting.FindRooms(Vec4(10.0f, 0, 0, 1), &best, &second), 0);  // 6 units or more away
    lighting.SetInteriorData(BlockView());
    EXPECT_EQ(lighting.RoomMask(Vec4(0, 0, 0, 1), 0.5f), 1u);
}

TEST_F(InteriorLightingTest, ChunkChecksAndTables) {
    LoadProbes(2);  // version 1: ignored
    EXPECT_EQ(lighting.RoomCount(), 0);
    LoadProbes(3);  // a room of 31 grids refuses the chunk
    EXPECT_EQ(lighting.RoomCount(), 0);
    EXPECT_NE(platform::headless::DebugLog().find("30 grids"), std::string::npos);
    LoadProbes(4);  // the room block's count differs: read anyway
    EXPECT_EQ(lighting.RoomCount(), 3);
    const float* room = lighting.RoomTransform(1);
    EXPECT_FLOAT_EQ(room[0], 1.0f + 4.0f / 16.0f);  // its first row dropped
    EXPECT_FLOAT_EQ(room[11], 1.0f + 15.0f / 16.0f);
    EXPECT_FLOAT_EQ(room[12], 0.0f);
    EXPECT_FLOAT_EQ(lighting.RoomTransform(2)[1], 0.5f);  // only the two records counted
    EXPECT_FLOAT_EQ(lighting.RoomTransform(0)[1], 0.5f);  // the default record
    EXPECT_FLOAT_EQ(lighting.RoomTransform(3)[9], 0.5f);
    float a, b;
    InteriorLighting::TurnFor(26, &a, &b);
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(b, 0.0f);
    InteriorLighting::TurnFor(12, &a, &b);
    EXPECT_FLOAT_EQ(a, 0.995396f);
    EXPECT_FLOAT_EQ(b, -0.095846f);
    EXPECT_FLOAT_EQ(lighting.Heading(0).x, -1.0f);  // no pending interior: type 0
}

// A probe chunk refused says which file it came from, and why.
TEST_F(InteriorLightingTest, ARefusedProbeChunkSaysWhichFile) {
    citykit::IshmGrid dim;
    Bytes headerCut = citykit::IshmChunk({{}, {dim}, {dim}});
    headerCut.resize(24);
    const struct {
        const char* name;
        Bytes chunk;
        const char* line;
    } rows[] = {
        {"no probe block", Bytes(16, 0xFF), "ISHM chunk of INTERIOR.VKC: no probe block\n"},
        {"header cut", headerCut, "ISHM chunk of INTERIOR.VKC: probe block header past the chunk\n"},
        {"31 grids", citykit::IshmChunk({{}, std::vector<citykit::IshmGrid>(31, dim), {dim}}),
         "ISHM chunk of INTERIOR.VKC: a room of more than 30 grids\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        testkit::ChunkWriter w;
        w.Add("ISHM", r.chunk, 0);
        ImageFile probes(w.BuildImageV3());
        ASSERT_TRUE(probes.opened);
        probes.file.SetName("INTERIOR.VKC");
        platform::headless::ClearDebugLog();
        lighting.CreateHandler()->Load(probes.file, 0);
        EXPECT_EQ(lighting.RoomCount(), 0);
        EXPECT_EQ(platform::headless::DebugLog(), r.line);
    }
}

// Night lighting with set answers, recording where it was asked.
class RecordingNightLighting : public NightLightingSource {
public:
    RecordingNightLighting() { NightLightingSource::Install(this); }
    ~RecordingNightLighting() override { NightLightingSource::Install(nullptr); }
    void QueryLighting(const Vec4& position, NightLighting* out) override {
        asked.push_back(position);
        *out = answer;
    }
    NightLighting answer;
    std::vector<Vec4> asked;
};

// Room 1's probe light at interior weight w, from the fixture's coefficients: the samples are
// taken with weight w, so constant and linear terms scale by w; the light points straight up.
InteriorLight ProbeLightOfRoom1(float w) {
    InteriorLight l;
    l.colour = Vec4(1.2f * w, 0.3f * w, 0.0f, 0.0f);
    l.ambient = Vec4((0.886f * w - 0.2f * l.colour.x) * 0.31f, (0.886f * w - 0.2f * l.colour.y) * 0.31f,
                     0.886f * w * 0.31f, 0.0f);
    l.direction = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
    return l;
}

// w x probe + (1 - w) x night, the direction made unit length again.
InteriorLight Blended(const InteriorLight& probe, const NightLighting& night, float w) {
    auto mix = [w](const Vec4& a, const Vec4& b) {
        return Vec4(w * a.x + (1 - w) * b.x, w * a.y + (1 - w) * b.y, w * a.z + (1 - w) * b.z, w * a.w + (1 - w) * b.w);
    };
    InteriorLight l = probe;
    l.ambient = mix(probe.ambient, night.ambient);
    l.colour = mix(probe.colour, night.colour);
    const Vec4 d = mix(probe.direction, night.direction);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    l.direction = Vec4(d.x / length, d.y / length, d.z / length, 0.0f);
    return l;
}

void ExpectLight(const InteriorLight& got, const InteriorLight& want, const char* what) {
    const Vec4* g[] = {&got.ambient, &got.direction, &got.colour};
    const Vec4* e[] = {&want.ambient, &want.direction, &want.colour};
    for (int v = 0; v < 3; ++v) {
        EXPECT_NEAR(g[v]->x, e[v]->x, 1e-5f) << what << " vector " << v;
        EXPECT_NEAR(g[v]->y, e[v]->y, 1e-5f) << what << " vector " << v;
        EXPECT_NEAR(g[v]->z, e[v]->z, 1e-5f) << what << " vector " << v;
        EXPECT_NEAR(g[v]->w, e[v]->w, 1e-5f) << what << " vector " << v;
    }
}

bool SameLight(const InteriorLight& a, const InteriorLight& b) {
    return std::memcmp(&a.ambient, &b.ambient, sizeof(Vec4)) == 0 &&
           std::memcmp(&a.direction, &b.direction, sizeof(Vec4)) == 0 &&
           std::memcmp(&a.colour, &b.colour, sizeof(Vec4)) == 0 && a.day == b.day;
}

TEST_F(InteriorLightingTest, AtNightPartlyCoveredInstancesBlendInTheNightLighting) {
    OwnedService<LevelSetup> level(ServiceId::LevelSetup);
    RecordingNightLighting recorder;
    NightLighting lamps;
    lamps.ambient = Vec4(0.05f, 0.1f, 0.2f, 0.5f);
    lamps.direction = Vec4(0.6f, -0.8f, 0.0f, 0.0f);
    lamps.colour = Vec4(0.4f, 0.3f, 0.1f, 1.0f);
    // Nearly opposite the probe light: at weight 0.5 the two cancel but for a sliver along x,
    // which must not become the light's direction.
    NightLighting below = lamps;
    below.direction = Vec4(2e-6f, -1.0f, 0.0f, 0.0f);

    // x = 2.285 lies 0.285 outside room 1: weight 0.4 - 0.285 / 1.9 = 0.25. x = 1.81 lies 0.19
    // inside: 0.5. x = 0.1: 1.
    enum Time { kDay, kNight };
    enum Expect { kProbeOnly, kBlended, kStraightUp };
    struct Case {
        const char* what;
        Time time;
        float x;
        float weight;
        bool installed;
        NightLighting answer;  // what the installed night lighting answers
        Expect expect;
    } cases[] = {
        {"day, weight 0.25", kDay, 2.285f, 0.25f, true, lamps, kProbeOnly},
        {"night, weight 1", kNight, 0.1f, 1.0f, true, lamps, kProbeOnly},
        {"night, weight 0.25", kNight, 2.285f, 0.25f, true, lamps, kBlended},
        {"night, weight 0.25, nothing installed", kNight, 2.285f, 0.25f, false, lamps, kBlended},
        {"night, weight 0.5, opposite directions", kNight, 1.81f, 0.5f, true, below, kStraightUp},
    };
    for (const Case& c : cases) {
        level.service->SetTimeOfDay(c.time == kNight ? 3 : 1);
        LoadProbes(1);
        NightLightingSource::Install(c.installed ? &recorder : nullptr);
        recorder.answer = c.answer;
        recorder.asked.clear();

        InteriorLight miss, hit;
        float missWeight = 0.0f, hitWeight = 0.0f;
        ASSERT_TRUE(lighting.LightInstance(At(c.x, 0.0f, 0.0f), &miss, &missWeight)) << c.what;
        ASSERT_TRUE(lighting.LightInstance(At(c.x, 0.0f, 0.0f), &hit, &hitWeight)) << c.what;
        EXPECT_EQ(lighting.Misses(), 1) << c.what;
        EXPECT_EQ(lighting.Hits(), 1) << c.what;
        EXPECT_NEAR(missWeight, c.weight, 1e-5f) << c.what;
        EXPECT_EQ(hitWeight, missWeight) << c.what;
        EXPECT_TRUE(SameLight(hit, miss)) << c.what << ": the cached answer differs";
        EXPECT_EQ(miss.day, c.time == kNight ? 0 : 1) << c.what;

        // Without an installed source the blend takes what the effects give where no night
        // light reaches: grey 0.125, straight down, black.
        const NightLighting night = c.installed ? c.answer : NightLighting{};
        const InteriorLight probe = ProbeLightOfRoom1(missWeight);
        if (c.weight == 1.0f) {
            EXPECT_NEAR(miss.colour.x, 0.6f, 1e-5f) << c.what;  // the limited probe light as it stands
            EXPECT_NEAR(miss.colour.y, 0.15f, 1e-5f) << c.what;
            EXPECT_NEAR(miss.direction.y, 1.0f, 1e-6f) << c.what;
        } else if (c.expect == kProbeOnly) {
            ExpectLight(miss, probe, c.what);
        } else if (c.expect == kBlended) {
            ExpectLight(miss, Blended(probe, night, missWeight), c.what);
            EXPECT_NEAR(std::sqrt(miss.direction.LengthSquaredXyz()), 1.0f, 1e-6f) << c.what;
        } else {
            InteriorLight want = Blended(probe, night, missWeight);
            want.direction = Vec4(0.0f, 1.0f, 0.0f, 0.0f);  // as for probes without a direction
            ExpectLight(miss, want, c.what);
        }
        // The night lighting is asked at the instance on every blended answer, cached or not.
        const size_t asks = c.installed && c.expect != kProbeOnly ? 2u : 0u;
        ASSERT_EQ(recorder.asked.size(), asks) << c.what;
        for (const Vec4& at : recorder.asked) {
            EXPECT_EQ(at.x, c.x) << c.what;
            EXPECT_EQ(at.y, 0.0f) << c.what;
            EXPECT_EQ(at.z, 0.0f) << c.what;
            EXPECT_EQ(at.w, 1.0f) << c.what;
        }
    }
}

TEST_F(InteriorLightingTest, CachedAnswersTakeTheNightLightingOfTheirTime) {
    OwnedService<LevelSetup> level(ServiceId::LevelSetup);
    level.service->SetTimeOfDay(3);
    LoadProbes(1);
    RecordingNightLighting recorder;
    InteriorLight first, second;
    float w = 0.0f;
    ASSERT_TRUE(lighting.LightInstance(At(2.285f, 0.0f, 0.0f), &first, &w));
    recorder.answer.colour = Vec4(0.5f, 0.5f, 0.5f, 1.0f);  // a lamp came within reach
    ASSERT_TRUE(lighting.LightInstance(At(2.285f, 0.0f, 0.0f), &second, &w));
    EXPECT_EQ(lighting.Hits(), 1);
    const InteriorLight probe = ProbeLightOfRoom1(w);
    ExpectLight(first, Blended(probe, NightLighting{}, w), "before");
    ExpectLight(second, Blended(probe, recorder.answer, w), "after");
}

TEST(InteriorProbeLight, FlatCoefficientsLightFromAbove) {
    Vec4 c[4] = {Vec4(1, 1, 1, 0), Vec4(0, 0, 0, 0), Vec4(0, 0, 0, 0), Vec4(0, 0, 0, 0)};
    Vec4 ambient, colour, direction;
    InteriorLighting::ExtractProbeLight(c, &ambient, &colour, &direction);
    EXPECT_EQ(direction.y, 1.0f);
    EXPECT_EQ(colour.x, 0.0f);
    EXPECT_FLOAT_EQ(ambient.x, 0.886f * 0.31f);
    c[1] = Vec4(0, 2, 0, 0);  // green along x
    InteriorLighting::ExtractProbeLight(c, &ambient, &colour, &direction);
    EXPECT_FLOAT_EQ(direction.x, 1.0f);
    EXPECT_FLOAT_EQ(colour.y, 2.0f * kLightScale);
}

}  // namespace
