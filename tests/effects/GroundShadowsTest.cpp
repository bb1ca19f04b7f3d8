// Ground shadows by day: when they rebuild, what the three buffers receive from the casters
// around the camera, the shape cache, the ground fit and the patches' texture rows.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Factory.h"
#include "effects/EffectManager.h"
#include "effects/GroundShadows.h"
#include "effects/kit/EffectKit.h"
#include "effects/kit/LightKit.h"
#include "render/RenderBuffer.h"
#include "render/RenderView.h"

namespace {
using effects::EffectManager;
using effects::GroundShadows;
using effects::Marker;
using effects_kit::EffectStage;
using effects_kit::KitLightWorld;
using effects_kit::MarkerSet;
using effects_kit::RecordingView;

constexpr int kCasters = 14;

struct DayStage {
    DayStage() {
        buffers = CreateService<RenderBufferManager>(ServiceId::RenderBufferManager);
        world.light = Vec4(0.0f, -1.0f, 1.0f, 0.0f);  // the sun's light falls toward +z
    }
    ~DayStage() {
        stage.DestroyManager();
        ServiceTable::Destroy(ServiceId::RenderBufferManager);
    }
    GroundShadows* Start() {
        markers.Load();
        manager = stage.StartManager();
        view = stage.MakeView();
        return manager->Shadows();
    }
    void LookFrom(float x, float z) {
        Mat44 camera = Mat44::Identity();
        camera.SetRow(3, Vec4(x, 3.0f, z, 1.0f));
        view->SetCamera(camera);
    }
    // One frame: a tick, then the view's draw.
    void Frame() {
        manager->Update();
        manager->BeginViewLights(view);
        manager->Draw(view);
    }
    EffectStage stage;
    KitLightWorld world;
    MarkerSet markers;
    RecordingView recording;
    RenderBufferManager* buffers = nullptr;
    EffectManager* manager = nullptr;
    RenderView* view = nullptr;
};

Marker At(float x, float y, float z, int32_t kind) { return Marker{Vec4(x, y, z, 1.0f), kind}; }

TEST(GroundShadowsTest, NothingBeforeTheFirstDrawThenRebuildsEvery6667Units) {
    DayStage s;
    s.markers.Add(kCasters, 5.0f, 4.0f, 5.0f, 18);
    GroundShadows& shadows = *s.Start();
    EXPECT_TRUE(shadows.active);
    s.manager->Update();
    EXPECT_EQ(shadows.Rebuilds(), 0);
    s.LookFrom(0, 0);
    s.Frame();  // the draw makes the camera known
    EXPECT_EQ(shadows.Rebuilds(), 0);
    s.Frame();
    EXPECT_EQ(shadows.Rebuilds(), 1);
    EXPECT_EQ(shadows.Patches(0), 1);
    EXPECT_EQ(shadows.Patches(1), 1);
    // Buffers holding a patch draw their first item: 16 vertices a patch.
    EXPECT_EQ(s.recording.VerticesOf(shadows.Buffer(0)->ItemHandle(0)), 16u);
    EXPECT_EQ(s.recording.DrawsOf(shadows.Buffer(2)->ItemHandle(0)), 0);
    // Back and forth within 66.67 units: no rebuild; squared distance 4444.4443: a rebuild.
    for (float x : {66.0f, -30.0f, 40.0f}) {
        s.LookFrom(x, 0);
        s.Frame();
        s.Frame();
    }
    EXPECT_EQ(shadows.Rebuilds(), 1);
    s.LookFrom(40.0f, std::sqrt(4444.4443f - 1600.0f));
    s.Frame();
    s.Frame();
    EXPECT_EQ(shadows.Rebuilds(), 2);
}

// 300 casters in range: the first 256 returned count; at most 128 patches in buffers 0 and 1,
// which hold the same objects, and 64 of kind 29 in buffer 2.
TEST(GroundShadowsTest, ThreeHundredCastersFillTheBuffersToTheirCaps) {
    DayStage s;
    for (int i = 0; i < 300; ++i) {
        const int32_t kinds[] = {17, 18, 19, 20, 29};
        s.markers.Add(kCasters, float(i % 20) * 9.0f - 90.0f, 4.0f, float(i / 20) * 9.0f - 60.0f,
                      uint8_t(kinds[i % 5] == 29 && i % 2 ? 29 : kinds[i % 5]));
    }
    s.markers.Add(kCasters, 0.0f, 4.0f, 0.0f, 7);  // another kind casts nothing
    GroundShadows& shadows = *s.Start();
    s.LookFrom(0, 0);
    s.Frame();
    s.Frame();
    ASSERT_EQ(s.world.lastCollected.size(), 256u);
    int strips = 0, small = 0;
    for (const Marker& m : s.world.lastCollected) {
        strips += m.kind >= 17 && m.kind <= 20;
        small += m.kind == 29;
    }
    ASSERT_GT(strips, 128);
    ASSERT_GT(small, 0);
    EXPECT_EQ(shadows.Patches(0), 128);
    EXPECT_EQ(shadows.Patches(1), 128);
    EXPECT_EQ(shadows.Patches(2), small < 64 ? small : 64);
    for (int v = 0; v < 128 * 16; ++v)
        ASSERT_EQ(shadows.Vertex(0, v).position[0], shadows.Vertex(1, v).position[0]) << v;
    // 128 patches of 16 vertices fill both items of 1024.
    EXPECT_EQ(s.recording.VerticesOf(shadows.Buffer(0)->ItemHandle(1)), 1024u);
    EXPECT_EQ(s.recording.VerticesOf(shadows.Buffer(2)->ItemHandle(0)), uint32_t(shadows.Patches(2)) * 4u);
}

// A strip of kind 17: five rows from the ground point away from the light, 2 s long and s wide,
// s = 2 d x 0.3153 for d the height above the ground; texture rows 0.5, 0.25, 0, 0.75 by kind.
TEST(GroundShadowsTest, StripsSquaresAndTheirTextureRows) {
    DayStage s;
    s.world.serveObjects = true;
    s.world.objects = {At(0, 4, 0, 17), At(20, 4, 0, 18), At(40, 4, 0, 19), At(60, 4, 0, 20), At(80, 4, 0, 29)};
    GroundShadows& shadows = *s.Start();
    s.LookFrom(0, 0);
    s.Frame();
    s.Frame();
    ASSERT_EQ(shadows.Patches(0), 4);
    ASSERT_EQ(shadows.Patches(2), 1);
    const float size = 2.0f * 4.0f * 0.3153f;
    // Kind 17, patch 0: from the object's foot along S x N = -L (S = -(N x L)), width s.
    float minZ = 1e9f, maxZ = -1e9f, minX = 1e9f, maxX = -1e9f;
    for (int v = 0; v < 16; ++v) {
        const RingVertex& r = shadows.Vertex(0, v);
        minZ = std::fmin(minZ, r.position[2]);
        maxZ = std::fmax(maxZ, r.position[2]);
        minX = std::fmin(minX, r.position[0]);
        maxX = std::fmax(maxX, r.position[0]);
        EXPECT_EQ(r.position[1], 0.0f);
        EXPECT_EQ(r.colour[3], 1.0f);
    }
    EXPECT_NEAR(minZ, -2.0f * size, 1e-4f);
    EXPECT_NEAR(maxZ, 0.0f, 1e-5f);
    EXPECT_NEAR(maxX - minX, size, 1e-4f);
    const float rows[4] = {0.5f, 0.25f, 0.0f, 0.75f};
    for (int p = 0; p < 4; ++p) {
        for (int v = 0; v < 16; ++v) {
            const float tv = shadows.Vertex(0, p * 16 + v).v;
            EXPECT_TRUE(tv >= rows[p] && tv <= rows[p] + 0.25f) << p << " " << tv;
        }
    }
    // The strip's first row (at the object) has u' = 0, its last u' = 1.
    EXPECT_EQ(shadows.Vertex(0, 0).u, 0.0f);
    EXPECT_EQ(shadows.Vertex(0, 15).u, 1.0f);
    // A square of kind 18: side 2 s about the foot.
    EXPECT_NEAR(std::fabs(shadows.Vertex(0, 16).position[0] - 20.0f), size, 1e-4f);
    EXPECT_NEAR(std::fabs(shadows.Vertex(0, 16).position[2]), size, 1e-4f);
    // Kind 29: one quad, its along-axis halved, full texture.
    EXPECT_NEAR(std::fabs(shadows.Vertex(2, 0).position[2] - shadows.Vertex(2, 3).position[2]), size, 1e-4f);
    EXPECT_EQ(shadows.Vertex(2, 3).v, 1.0f);
}

// Without terrain a ray looks down 17 units beside the object; no hit, no patch.
TEST(GroundShadowsTest, NoTerrainTakesTheRayAndNoHitCastsNothing) {
    DayStage s;
    s.world.serveObjects = true;
    s.world.ground = KitLightWorld::Ground::None;
    s.world.objects = {At(0, 10, 0, 18), At(10, 10, 0, 29)};
    GroundShadows& shadows = *s.Start();
    s.LookFrom(0, 0);
    s.Frame();
    s.Frame();
    EXPECT_EQ(shadows.Patches(0), 0);
    EXPECT_EQ(shadows.Patches(2), 0);
    ASSERT_EQ(s.world.rays.size(), 2u);
    EXPECT_EQ(s.world.rays[0].length, 17.0f);
    EXPECT_EQ(s.world.rays[0].mask, 0x20);
    EXPECT_EQ(s.world.rays[0].direction.y, -1.0f);
    EXPECT_GT(s.world.rays[1].origin.z - 0.0f, s.world.rays[0].origin.z);  // the small ones further out
    EXPECT_LT(s.world.rays[1].origin.y, s.world.rays[0].origin.y);          // and lower
    // A hit within reach: the ground point is the hit.
    s.world.objects = {At(0, 10, 200, 18)};
    s.world.rayHits = true;
    s.world.rayHitHeight = 1.0f;
    s.LookFrom(0, 200);
    s.Frame();
    s.Frame();
    ASSERT_EQ(shadows.Patches(0), 1);
    EXPECT_NEAR(shadows.Vertex(0, 5).position[1], 1.0f, 1e-5f);
    EXPECT_NEAR(shadows.CacheRecord(2).ground.y, 1.0f, 1e-5f);
}

// The cache: a shape within sqrt(0.1) is reused; a new one takes the oldest stamp; when every
// record was stamped this second the object casts nothing.
TEST(GroundShadowsTest, TheShapeCacheReusesEvictsAndRefuses) {
    DayStage s;
    s.world.serveObjects = true;
    auto grid = [](int i, int32_t kind) { return At(float(i % 16) * 5.0f, 4, float(i / 16) * 5.0f, kind); };
    for (int i = 0; i < 128; ++i) s.world.objects.push_back(grid(i, 19));
    GroundShadows& shadows = *s.Start();
    s.world.seconds = 3.0f;
    s.LookFrom(0, 0);
    s.Frame();
    s.Frame();
    EXPECT_EQ(shadows.Patches(0), 128);
    // The next build, the same second: the first object moved by less than sqrt(0.1) keeps its
    // shape; 128 new ones fill the other records.
    s.world.objects = {At(0.2f, 4, 0.2f, 19)};
    for (int i = 128; i < 255; ++i) s.world.objects.push_back(grid(i, 19));
    s.world.objects.push_back(grid(255, 29));
    s.LookFrom(70, 0);
    s.Frame();
    s.Frame();
    EXPECT_EQ(shadows.Patches(0), 128);
    EXPECT_EQ(shadows.Patches(2), 1);
    int stamped = 0, moved = 0;
    for (int i = 0; i < 256; ++i) {
        stamped += shadows.CacheRecord(i).stamp == 3.0f;
        moved += shadows.CacheRecord(i).position.x == 0.2f;
    }
    EXPECT_EQ(stamped, 256);
    EXPECT_EQ(moved, 0);  // reused unchanged
    EXPECT_EQ(shadows.Vertex(0, 0).position[0], shadows.CacheRecord(0).points[0].x);
    // Every record is this second's: a new object casts nothing; a second later the oldest goes.
    s.world.objects = {At(150, 4, 0, 19)};
    s.LookFrom(140, 0);
    s.Frame();
    s.Frame();
    EXPECT_EQ(shadows.Patches(0), 0);
    s.world.seconds = 4.0f;
    s.LookFrom(210, 0);
    s.Frame();
    s.Frame();
    EXPECT_EQ(shadows.Patches(0), 1);
}

TEST(GroundShadowsTest, AtNightThereAreNoShadowsAndWithoutBuffersNothingDraws) {
    {
        EffectStage stage;
        stage.services.timeOfDay = 3;
        EXPECT_EQ(stage.StartManager()->Shadows(), nullptr);
    }
    EffectStage stage;
    KitLightWorld world;
    world.serveObjects = true;
    world.objects = {At(0, 4, 0, 18)};
    RecordingView recording;
    EffectManager* manager = stage.StartManager();  // no render-buffer manager
    RenderView* view = stage.MakeView();
    manager->Draw(view);
    manager->Update();
    manager->Draw(view);
    EXPECT_EQ(manager->Shadows()->Patches(0), 1);
    EXPECT_TRUE(recording.draws.empty());
}

}  // namespace
