// The night's light effects: the street-light list built from the world's markers, its ground
// pools and flares, QueryLighting on it, the flare maths, light quads, beams and the vehicles'
// light port.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Matrix.h"
#include "effects/EffectManager.h"
#include "effects/EffectPorts.h"
#include "effects/NightLights.h"
#include "effects/kit/EffectKit.h"
#include "effects/kit/LightKit.h"
#include "render/PackageStream.h"
#include "render/RenderView.h"
#include "vehicles/VehicleRenderer.h"

namespace {
using effects::EffectManager;
using effects::FlareHolder;
using effects::NightLightList;
using effects_kit::EffectStage;
using effects_kit::KitLightWorld;
using effects_kit::MarkerSet;
using effects_kit::RecordingView;

constexpr int kLights = 11;

Vec4 P(const RingVertex& v) { return Vec4(v.position[0], v.position[1], v.position[2], 1.0f); }

// A camera at (x, y, z) looking along -z (its third row, the backward axis, is +z).
void PlaceCamera(RenderView* view, float x, float y, float z, float fov = 1.5707964f) {
    Mat44 camera = Mat44::Identity();
    camera.SetRow(3, Vec4(x, y, z, 1.0f));
    view->SetCamera(camera);
    view->SetFieldOfView(fov);
}

struct NightStage {
    NightStage() {
        stage.services.timeOfDay = 3;
        world.kerb = 0.0f;
    }
    EffectManager* Start() {
        markers.Load();
        manager = stage.StartManager();
        view = stage.MakeView();
        return manager;
    }
    void Frame() {
        manager->BeginViewLights(view);
        manager->Draw(view);
    }
    EffectStage stage;
    KitLightWorld world;
    MarkerSet markers;
    RecordingView recording;
    EffectManager* manager = nullptr;
    RenderView* view = nullptr;
};

TEST(NightLightsTest, TheListRebuildsOnTheFirstDrawAndAfterTenUnits) {
    NightStage s;
    s.markers.Add(kLights, 10.0f, 8.0f, 0.0f, 1);
    s.markers.Add(kLights, 300.0f, 8.0f, 0.0f, 1);
    s.markers.Add(kLights, 500.0f, 8.0f, 0.0f, 1);  // beyond 400
    s.Start();
    NightLightList& list = *s.manager->NightLights();
    EXPECT_EQ(list.rebuilds, 0);
    PlaceCamera(s.view, 0, 2, 0);
    s.Frame();
    EXPECT_EQ(list.rebuilds, 1);
    EXPECT_EQ(list.nearCount, 1);
    EXPECT_EQ(list.farCount, 1);
    PlaceCamera(s.view, 9.9f, 2, 0);
    s.Frame();
    EXPECT_EQ(list.rebuilds, 1);
    PlaceCamera(s.view, 6.0f, 2, 8.0f);  // 10 units from the last build
    s.Frame();
    EXPECT_EQ(list.rebuilds, 2);
}

TEST(NightLightsTest, NearAndFarListsKeepTheirCapacitiesAndRadii) {
    NightStage s;
    for (int i = 0; i < 140; ++i) s.markers.Add(kLights, 100.0f + 0.5f * i, 8.0f, 0.0f, 1);  // within 200
    s.markers.Add(kLights, 0.0f, 8.0f, 200.0f, 1);   // near: exactly 200
    s.markers.Add(kLights, 0.0f, 8.0f, -200.1f, 1);  // far: just past 200.05
    for (int i = 0; i < 200; ++i) s.markers.Add(kLights, -250.0f - 0.5f * i, 8.0f, 0.0f, 1);
    s.markers.Add(kLights, 0.0f, 8.0f, 401.0f, 1);  // none
    s.Start();
    PlaceCamera(s.view, 0, 2, 0);
    s.Frame();
    const NightLightList& list = *s.manager->NightLights();
    EXPECT_EQ(list.nearCount, 128);
    EXPECT_EQ(list.farCount, 192);
    for (int i = 0; i < list.farCount; ++i) {
        const float r = std::hypot(list.farLights[i].position.x, list.farLights[i].position.z);
        EXPECT_GT(r, 200.05f);
        EXPECT_LE(r, 400.0f);
    }
}

// Ground pools: alpha max(1 - H / 30, 0) x 0.375, half-axes H x 1.732051, colour G for kind 28,
// S otherwise, none for kinds 32 and 33; on a slope the pool lies in the ground's plane.
TEST(NightLightsTest, GroundPoolsUnderTheNearLights) {
    NightStage s;
    s.markers.Add(kLights, 0.0f, 15.0f, -20.0f, 1);
    s.markers.Add(kLights, 40.0f, 15.0f, -20.0f, 28);
    s.markers.Add(kLights, 80.0f, 30.0f, -20.0f, 5);
    s.markers.Add(kLights, 120.0f, 15.0f, -20.0f, 32);
    s.markers.Add(kLights, 160.0f, 15.0f, -20.0f, 33);
    s.Start();
    PlaceCamera(s.view, 0, 2, 0);
    s.Frame();
    const NightLightList& list = *s.manager->NightLights();
    ASSERT_EQ(list.nearCount, 5);
    ASSERT_EQ(list.pools.Count(), 3u);
    const Vec4 S = s.stage.services.streetlight, G = s.stage.services.greenStreetlight;
    int seen = 0;
    for (uint32_t q = 0; q < list.pools.Count(); ++q) {
        const RingQuad& quad = list.pools.Quad(q);
        const Vec4 a = P(quad.vertices[0]), d = P(quad.vertices[3]);
        const float cx = (a.x + d.x) * 0.5f;
        // Corner 0 is centre + t1 + t2: t1 = n x (1, 0, 0) = (0, 0, -1), t2 = n x t1 = (-1, 0, 0).
        if (std::fabs(cx - 0.0f) < 0.1f) {
            // Packed marker positions are exact to 1/64 in height, not quite in x and z.
            EXPECT_NEAR(a.x, -15.0f * 1.732051f, 0.02f);
            EXPECT_NEAR(a.z, -20.0f - 15.0f * 1.732051f, 0.02f);
            EXPECT_NEAR(d.x - a.x, 2.0f * 15.0f * 1.732051f, 1e-4f);
            EXPECT_NEAR(a.y, 0.0f, 1e-5f);
            EXPECT_NEAR(quad.vertices[0].colour[0], S.x * 0.1875f, 1e-6f);
            EXPECT_NEAR(quad.vertices[0].colour[3], S.w * 0.1875f, 1e-6f);
            EXPECT_EQ(quad.vertices[0].u, 1.0f);
            EXPECT_EQ(quad.vertices[3].v, 0.0f);
            ++seen;
        } else if (std::fabs(cx - 40.0f) < 0.1f) {
            EXPECT_NEAR(quad.vertices[1].colour[1], G.y * 0.1875f, 1e-6f);
            ++seen;
        } else if (std::fabs(cx - 80.0f) < 0.1f) {
            EXPECT_EQ(quad.vertices[2].colour[3], 0.0f);  // 30 above the ground
            ++seen;
        }
    }
    EXPECT_EQ(seen, 3);
    // The pools are one render-buffer item of four vertices a pool.
    EXPECT_EQ(s.recording.VerticesOf(list.pools.Handle()), 12u);
    EXPECT_EQ(list.pools.Package()->Stream()->ElementCount(list.pools.Handle()), 12u);

    // On a slope the pool's normal is the ground's and its corners lie in the ground plane.
    s.world.ground = KitLightWorld::Ground::Slope;
    PlaceCamera(s.view, 0, 2, 50.0f);
    s.Frame();
    const RingQuad& quad = list.pools.Quad(0);
    EXPECT_NEAR(quad.vertices[0].normal[0], -0.5f / std::sqrt(1.25f), 1e-5f);
    for (const RingVertex& v : quad.vertices) EXPECT_NEAR(v.position[1], 0.5f * v.position[0], 1e-3f);
}

// Flares near then far: 28 (1.0, 0.75, G), 32 (0.25, 0.5, S), 33 none, others (1.0, 0.75, S).
TEST(NightLightsTest, StreetLightFlaresByKindNearThenFar) {
    NightStage s;
    s.markers.Add(kLights, 0.0f, 2.0f, -300.0f, 1);  // far
    s.markers.Add(kLights, 0.0f, 2.0f, -50.0f, 28);
    s.markers.Add(kLights, 0.0f, 2.0f, -50.0f, 32);
    s.markers.Add(kLights, 0.0f, 2.0f, -50.0f, 33);
    s.Start();
    PlaceCamera(s.view, 0, 2, 0);
    s.Frame();
    const FlareHolder& flares = *s.manager->GetFlareHolder();
    ASSERT_EQ(flares.count, 3u);
    const Vec4 S = s.stage.services.streetlight, G = s.stage.services.greenStreetlight;
    // Same distance: the kind-32 flare is a quarter of the size of the kind-28 one.
    float size[2] = {};
    for (uint32_t q = 0; q < 2; ++q) {
        const RingQuad& quad = flares.ring.Quad(q);
        size[quad.vertices[0].colour[1] == G.y ? 0 : 1] = P(quad.vertices[1]).y - P(quad.vertices[0]).y;
    }
    EXPECT_NEAR(size[1] / size[0], 0.25f, 1e-5f);
    const RingQuad& far = flares.ring.Quad(2);  // the far light last
    EXPECT_EQ(far.vertices[0].colour[0], S.x);
    // Pulled toward the camera by its offset (0.75).
    EXPECT_NEAR((P(far.vertices[0]).z + P(far.vertices[3]).z) * 0.5f, -300.0f + 0.75f, 0.02f);
    EXPECT_EQ(s.recording.VerticesOf(flares.ring.Handle()), 12u);
}

void NightQuery(EffectManager* m, const Vec4& at, Vec4* ambient, Vec4 light[2]) {
    Mat44 t = Mat44::Identity();
    t.SetRow(3, at);
    int32_t flag = 9;
    m->QueryLighting(t, &flag, ambient, light);
    EXPECT_EQ(flag, 0);
}

// QueryLighting walks the list's copies, so it still answers once streaming dropped the section.
TEST(NightLightsTest, QueryLightingOnTheBuiltList) {
    NightStage s;
    s.markers.Add(kLights, 0.0f, 15.0f, 0.0f, 1);
    s.markers.Add(kLights, 100.0f, 15.0f, 0.0f, 28);
    s.markers.Add(kLights, 50.0f, 0.0f, 0.0f, 1);  // a light at the query point
    s.Start();
    PlaceCamera(s.view, 0, 2, 0);
    s.Frame();
    s.markers.Unload();
    const Vec4 S = s.stage.services.streetlight, G = s.stage.services.greenStreetlight;
    Vec4 ambient, light[2];
    NightQuery(s.manager, Vec4(0, 0, 0, 1), &ambient, light);
    EXPECT_FLOAT_EQ(light[0].y, -1.0f);
    EXPECT_FLOAT_EQ(light[1].x, S.x * 0.75f);
    EXPECT_FLOAT_EQ(light[1].z, S.z * 0.75f);
    EXPECT_EQ(light[1].w, 1.0f);
    NightQuery(s.manager, Vec4(100, 0, 0, 1), &ambient, light);
    EXPECT_FLOAT_EQ(light[1].x, G.x * 0.75f);
    EXPECT_FLOAT_EQ(light[1].y, std::fmin(G.y * 1.5f, 1.0f) * 0.75f);
    // Only the light at the point is near it: skipped, nothing else within 30.
    Vec4 atLight(0, 0, 0, 0);
    const NightLightList& list = *s.manager->NightLights();
    for (int i = 0; i < list.nearCount; ++i)
        if (list.nearLights[i].position.x > 40.0f && list.nearLights[i].position.x < 60.0f)
            atLight = list.nearLights[i].position;
    ASSERT_EQ(atLight.w, 1.0f);
    for (const Vec4& at : {atLight, Vec4(0, 0, 40, 1)}) {
        NightQuery(s.manager, at, &ambient, light);
        EXPECT_EQ(ambient.x, 0.125f);
        EXPECT_EQ(light[0].y, -1.0f);
        EXPECT_EQ(light[1].x, 0.0f);
        EXPECT_EQ(light[1].w, 1.0f);
    }
    // The installed night lighting (interiors, vehicles, debris) answers the same.
    effects::EffectPortSet ports;
    ports.Install();
    NightLighting night;
    NightLightingSource::Installed().QueryLighting(Vec4(0, 0, 0, 1), &night);
    EXPECT_FLOAT_EQ(night.colour.x, S.x * 0.75f);
    ports.Uninstall();
}

struct FlareStage {
    FlareStage() {
        view = stage.MakeView();
        holder.Begin(true);
        PlaceCamera(view, 0, 0, 0, 1.5707964f);  // sin f = 1
        holder.BeginView(view);
    }
    // Size factor and fade of the last flare drawn (added with size 2 and colour alpha 1).
    void Last(float* size, float* fade) const {
        const RingQuad& q = holder.ring.Quad(holder.ring.Count() - 1);
        *size = (P(q.vertices[1]).y - P(q.vertices[0]).y) * 0.5f;
        *fade = q.vertices[0].colour[3];
    }
    EffectStage stage;
    RenderView* view = nullptr;
    FlareHolder holder;
};

TEST(NightLightsTest, FlareSizeAndFadeByDistanceAndFacing) {
    FlareStage f;
    const Vec4 white(1, 1, 1, 1);
    float size = 0, fade = 0;
    // Omni at the camera: the camera's own axes stand in for t' and R; nothing is NaN.
    f.holder.AddFlare(Vec4(0, 0, 0, 1), 2.0f, 0.75f, white);
    ASSERT_EQ(f.holder.count, 1u);
    f.Last(&size, &fade);
    EXPECT_FLOAT_EQ(size, 7.0f);
    EXPECT_FLOAT_EQ(fade, 0.5f);
    for (const RingVertex& v : f.holder.ring.Quad(0).vertices)
        for (float c : v.position) EXPECT_FALSE(std::isnan(c));
    // Omni far enough that 1 - D / 150 <= 0: 3 (0.42857143 x 7), fade 1.
    f.holder.AddFlare(Vec4(0, 0, -110, 1), 2.0f, 0.0f, white);
    f.Last(&size, &fade);
    EXPECT_NEAR(size, 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(fade, 1.0f);
    // Directional at 15 facing the camera: 2.5, fade 0.5.
    f.holder.AddDirectionalFlare(Vec4(0, 0, -15, 1), Vec4(0, 0, 1, 0), 2.0f, 0.0f, white);
    f.Last(&size, &fade);
    EXPECT_FLOAT_EQ(size, 2.5f);
    EXPECT_FLOAT_EQ(fade, 0.5f);
    // Facing away, or outside 0.9 x cos(f / 2) of the view axis: nothing.
    f.holder.AddDirectionalFlare(Vec4(0, 0, -15, 1), Vec4(0, 0, -1, 0), 2.0f, 0.0f, white);
    f.holder.AddFlare(Vec4(15, 0, -5, 1), 2.0f, 0.0f, white);
    EXPECT_EQ(f.holder.count, 3u);
    // Upright, turned to the camera: the quad's normal is t'.
    const RingQuad& q = f.holder.ring.Quad(2);
    EXPECT_FLOAT_EQ(q.vertices[0].normal[2], 1.0f);
    EXPECT_FLOAT_EQ(P(q.vertices[0]).x - P(q.vertices[2]).x, 2.0f * 2.5f);
}

TEST(NightLightsTest, AFramesSixtyFifthFlareIsDroppedAndTheNextViewStartsEmpty) {
    FlareStage f;
    for (int i = 0; i < 70; ++i) f.holder.AddFlare(Vec4(0, 0, -10.0f - i, 1), 1.0f, 0.0f, Vec4(1, 1, 1, 1));
    EXPECT_EQ(f.holder.count, 64u);
    EXPECT_EQ(f.holder.ring.Count(), 64u);
    f.holder.BeginView(f.view);
    EXPECT_EQ(f.holder.count, 0u);
    EXPECT_EQ(f.holder.ring.Count(), 0u);
}

effects::LightQuadRecord Quad(bool second) {
    effects::LightQuadRecord r{};
    r.u = Vec4(1, 0, 0, 0);
    r.normal = Vec4(0, 1, 0, 0);
    r.v = Vec4(0, 0, 1, 0);
    r.centre = Vec4(5, 0, 5, 1);
    r.uLength = 2.0f;
    r.vLength = 3.0f;
    r.alpha = 0.6f;
    r.secondRing = second ? 1 : 0;
    return r;
}

TEST(NightLightsTest, LightQuadsAndBeamsPerFrame) {
    NightStage s;
    s.Start();
    PlaceCamera(s.view, 0, 2, 0);
    s.manager->BeginViewLights(s.view);
    effects::LightQuadBatch& quads = *s.manager->LightQuads();
    for (int i = 0; i < 11; ++i) s.manager->AddCorona(Quad(false));
    for (int i = 0; i < 15; ++i) s.manager->AddCorona(Quad(true));
    EXPECT_EQ(quads.rings[0].Count(), 10u);
    EXPECT_EQ(quads.rings[1].Count(), 14u);
    const RingQuad& q = quads.rings[0].Quad(0);
    EXPECT_FLOAT_EQ(P(q.vertices[0]).x, 7.0f);  // centre + U' + V'
    EXPECT_FLOAT_EQ(P(q.vertices[0]).z, 8.0f);
    EXPECT_FLOAT_EQ(P(q.vertices[3]).x, 3.0f);  // centre - U' - V'
    EXPECT_FLOAT_EQ(q.vertices[0].colour[3], 0.6f);
    EXPECT_EQ(q.vertices[2].u, 1.0f);
    EXPECT_EQ(q.vertices[2].v, 1.0f);

    effects::LightBeamRecord beam{};
    beam.u = Vec4(1, 0, 0, 0);
    beam.normal = Vec4(0, 1, 0, 0);
    beam.v = Vec4(0, 0, 1, 0);
    beam.origin = Vec4(0, 1, 0, 1);
    beam.uLength = 0.5f;
    beam.vLength = 20.0f;
    beam.sides[0] = 1;
    s.manager->AddLightBeam(beam);
    const RingQuad& b = s.manager->Beams()->ring.Quad(0);
    EXPECT_FLOAT_EQ(P(b.vertices[0]).x, 2.0f);  // U x 4
    EXPECT_FLOAT_EQ(P(b.vertices[0]).z, 20.0f);
    EXPECT_FLOAT_EQ(P(b.vertices[3]).z, 0.0f);
    EXPECT_EQ(b.vertices[0].colour[0], 0.5f);  // the + side lit grey
    EXPECT_EQ(b.vertices[2].colour[3], 0.5f);
    EXPECT_EQ(b.vertices[1].colour[3], 0.0f);  // the - side dark
    EXPECT_EQ(b.vertices[3].colour[0], 0.0f);

    s.manager->Draw(s.view);
    EXPECT_EQ(s.recording.VerticesOf(quads.rings[0].Handle()), 40u);
    EXPECT_EQ(s.recording.VerticesOf(quads.rings[1].Handle()), 56u);
    EXPECT_EQ(s.recording.VerticesOf(s.manager->Beams()->ring.Handle()), 4u);
    s.manager->BeginViewLights(s.view);
    EXPECT_EQ(quads.rings[0].Count(), 0u);
    EXPECT_EQ(quads.rings[1].Count(), 0u);
    EXPECT_EQ(s.manager->Beams()->ring.Count(), 0u);
}

TEST(NightLightsTest, ByDayThereAreNoBeamsButQuadsAndFlares) {
    EffectStage stage;
    KitLightWorld world;
    EffectManager* manager = stage.StartManager();
    ASSERT_EQ(manager->Beams(), nullptr);
    manager->AddLightBeam(effects::LightBeamRecord{});  // nothing, no fault
    ASSERT_NE(manager->LightQuads(), nullptr);
    EXPECT_TRUE(manager->LightQuads()->ringsMade);
    EXPECT_TRUE(manager->GetFlareHolder()->ring.Made());
    EXPECT_FALSE(manager->GetFlareHolder()->night);
}

TEST(NightLightsTest, RefusedPackagesLeaveTheRingsUnmade) {
    EffectStage stage;
    stage.services.timeOfDay = 3;
    KitLightWorld world;
    stage.HideDevice();
    EffectManager* manager = stage.StartManager();
    RenderView* view = nullptr;
    EXPECT_FALSE(manager->NightLights()->ringMade);
    EXPECT_FALSE(manager->Beams()->ringMade);
    EXPECT_FALSE(manager->LightQuads()->ringsMade);
    manager->AddCorona(Quad(false));
    manager->BeginViewLights(view);
    manager->Draw(view);
    EXPECT_EQ(manager->LightQuads()->rings[0].Count(), 0u);
}

// The manager's VehicleLightEffects, installed with the effect ports: the beam, quad and flare
// rings fill, the headlight flare with its direction.
TEST(NightLightsTest, TheVehiclePortFillsTheRings) {
    NightStage s;
    s.Start();
    effects::EffectPortSet ports;
    ports.Install();
    VehicleLightEffects* port = VehicleLightEffects::Current();
    ASSERT_EQ(port, &ports.lights);
    PlaceCamera(s.view, 0, 1, 0);
    s.manager->BeginViewLights(s.view);
    port->AddLightBeam(Vec4(0, 0.5f, -5, 1), Vec4(0, 0, -1, 0), 20.0f, 1.4f, 1u, 0.0f);
    port->AddCorona(Vec4(0, 0.05f, -5, 1), Mat44::Identity(), 1.0f, 2.0f, 0.8f);
    // Headlights facing the camera and facing away.
    port->AddDirectionalFlare(Vec4(0, 1, -15, 1), 1.5f, 1.0f, Vec4(0, 0, 1, 0));
    port->AddDirectionalFlare(Vec4(0, 1, -15, 1), 1.5f, 1.0f, Vec4(0, 0, -1, 0));
    port->AddFlare(Vec4(0, 1, -15, 1), 0.25f, 0.75f, Vec4(1, 1, 1, 0.5f));
    EXPECT_EQ(s.manager->Beams()->ring.Count(), 1u);
    const RingQuad& beam = s.manager->Beams()->ring.Quad(0);
    EXPECT_NEAR(P(beam.vertices[3]).z - P(beam.vertices[1]).z, 20.0f, 1e-4f);  // along -z
    EXPECT_NEAR(std::fabs(P(beam.vertices[2]).x - P(beam.vertices[3]).x), 2.0f * 1.4f, 1e-4f);
    EXPECT_EQ(s.manager->LightQuads()->rings[0].Count(), 1u);
    EXPECT_FLOAT_EQ(s.manager->LightQuads()->rings[0].Quad(0).vertices[0].colour[3], 0.8f);
    const FlareHolder& flares = *s.manager->GetFlareHolder();
    ASSERT_EQ(flares.count, 2u);  // the one facing away is not drawn
    EXPECT_FLOAT_EQ(flares.ring.Quad(0).vertices[0].colour[3], 0.5f);  // 15 away: fade 0.5
    EXPECT_FLOAT_EQ(flares.ring.Quad(1).vertices[0].colour[3], 0.25f);  // omni: 0.5 x its alpha
    float ground = 0.0f;
    s.world.groundHeight = 2.5f;
    EXPECT_TRUE(port->GroundHeight(Vec4(0, 9, 0, 1), &ground));
    EXPECT_EQ(ground, 2.5f);
    ports.Uninstall();
    EXPECT_NE(VehicleLightEffects::Current(), &ports.lights);
}

}  // namespace
