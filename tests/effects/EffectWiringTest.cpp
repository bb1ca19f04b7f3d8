// The trails and the debris ring as the running game reaches them: a headless frame without a
// model source draws both, and vehicles and the impact resolver spawn into the manager's ring.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Factory.h"
#include "core/Matrix.h"
#include "core/Random.h"
#include "effects/EffectManager.h"
#include "effects/EffectPorts.h"
#include "effects/kit/EffectKit.h"
#include "effects/kit/WeatherKit.h"
#include "render/DrawRecord.h"
#include "render/RenderView.h"
#include "session/ImpactFaces.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VehicleRenderer.h"

namespace {
using effects::EffectManager;
using effects_kit::EffectStage;
using effects_kit::GeometrySubmissions;

TEST(EffectWiringTest, AHeadlessFrameWithoutAModelSourceDrawsTrailsAndChunks) {
    // The trail's holder outlives the stage, whose manager empties its slot when destroyed.
    effects_kit::KitOwner owner;
    ::SkidMarkTrail* trail = nullptr;
    EffectStage stage;
    effects_kit::KitGround ground(stage.services);
    SetModelSource(nullptr);
    RenderView* view = stage.MakeView();
    EffectManager* manager = stage.StartManager();
    manager->AcquireSkidMarkTrail(&owner, &trail);
    ASSERT_NE(trail, nullptr);
    trail->SetAlpha(1.0f);
    trail->Start();
    trail->AddPoint(Vec4(0, 0, 0, 1), Vec4(0, 1, 0, 0), Vec4(0, 0, 0, 0), Vec4(1, 0, 0, 0));
    trail->AddPoint(Vec4(0, 0, 10, 1), Vec4(0, 1, 0, 0), Vec4(0, 0, 0, 0), Vec4(0, 0, 1, 0));
    manager->GetDebrisRing()->Spawn(Vec4(0, 5, 0, 1), Vec4(0, 0, 0, 0), 1.0f, 3, 0);
    manager->Update();
    manager->BeginViewLights(view);
    manager->Draw(view);
    const auto drawn = GeometrySubmissions(view);
    bool trailDrawn = false, chunksDrawn = false;
    for (const auto& d : drawn) {
        if (d.handle == static_cast<effects::SkidMarkTrail*>(trail)->id) {
            trailDrawn = true;
            EXPECT_EQ(d.vertices, 4u);  // the second point slid the newest pair
            EXPECT_EQ(d.texture, 0x1F000Du);
        }
        if (d.handle == effects::DebrisRing::kContainer << 10) {
            chunksDrawn = true;
            EXPECT_EQ(d.vertices, 18u);
        }
    }
    EXPECT_TRUE(trailDrawn);
    EXPECT_TRUE(chunksDrawn);
}

TEST(EffectWiringTest, VehiclesAndTheImpactResolverSpawnIntoTheManagersRing) {
    EffectStage stage;
    effects::EffectPortSet ports;
    EXPECT_EQ(ports.vehicles.GetDebrisRing(), nullptr);  // no level
    EffectManager* manager = stage.StartManager();
    ::DebrisRing* ring = ports.vehicles.GetDebrisRing();
    ASSERT_EQ(ring, static_cast<::DebrisRing*>(manager->GetDebrisRing()));

    CoreVehicle vehicle;
    vehicle.AttachServices(nullptr, &ports.vehicles);
    vehicle.SpawnDebris(Vec4(1, 2, 3, 1), Vec4(0, 1, 0, 0), 4);
    EXPECT_EQ(manager->GetDebrisRing()->Cursor(), 4);
    // A contact's glass: 5 + 20 x amount chunks, tinted by the vehicle's colour x 0.75.
    vehicle.SetScaledColour(1.0f, 0.5f, 0.0f);
    vehicle.SpawnGlassDebris(Vec4(1, 2, 3, 1), Vec4(0, 1, 0, 0), 0.5f);
    EXPECT_EQ(manager->GetDebrisRing()->Cursor(), 4 + 15);
    EXPECT_EQ(manager->GetDebrisRing()->At(19).tint[0], static_cast<uint16_t>(0.75f * 65536.0f));
    EXPECT_EQ(manager->GetDebrisRing()->LiveCount(), 19);

    const ImpactEffectFace* impact = LevelFaces<ImpactEffectFace>::Get(ServiceId::EffectManager);
    ASSERT_NE(impact, nullptr);
    EXPECT_EQ(impact->getDebrisRing(manager), ring);
    stage.DestroyManager();
    EXPECT_EQ(ports.vehicles.GetDebrisRing(), nullptr);
}

TEST(EffectWiringTest, TheRenderMovesTheSmokeSetItselfToTheFirePoint) {
    EffectStage stage;
    effects::EffectPortSet ports;
    stage.StartManager();
    ::VehicleSmokeSet* held = nullptr;
    ports.vehicles.AcquireVehicleSmokeSet(nullptr, &held);
    ASSERT_NE(held, nullptr);
    // What the vehicle's draw passes: its own cell's content, the set.
    VehicleLightEffects::Current()->MoveSmokeSet(held, Vec4(4, 5, 6, 1));
    const auto* set = static_cast<effects::VehicleSmokeSet*>(held);
    EXPECT_EQ(set->selector, 1);
    EXPECT_FLOAT_EQ(set->emitters[2].a.y, 5.0f - 0.2f);  // the flame sits just under the point
    EXPECT_FLOAT_EQ(set->emitters[2].a.x, 4.0f);
    ports.vehicles.ReleaseVehicleSmokeSet(&held);
}

TEST(EffectWiringTest, TheInstalledPortsReachTheManagerAndTheVehicleManagersEndClearsIt) {
    EffectStage stage;
    effects::EffectPortSet ports;
    ports.Install();
    EXPECT_EQ(VehicleEffectPort::Installed(), &ports.vehicles);
    EXPECT_EQ(ports.vehicles.DustPuffs(), static_cast<VehicleDustPuffs*>(&ports.vehicles));
    EXPECT_EQ(ports.vehicles.Bursts(), static_cast<VehicleBursts*>(&ports.vehicles));
    EffectManager* manager = stage.StartManager();
    struct StandIn : RootObject {} standIn;
    ServiceTable::Set(ServiceId::VehicleManager, &standIn);
    manager->Update();
    EXPECT_EQ(manager->VehicleManagerRef(), &standIn);
    ServiceTable::Clear(ServiceId::VehicleManager);
    // What the vehicle manager's destructor calls through its world port.
    WorldVehiclePort world;
    world.ClearVehicleManager();
    EXPECT_EQ(manager->VehicleManagerRef(), nullptr);
    ports.Uninstall();
    EXPECT_EQ(VehicleEffectPort::Installed(), nullptr);
}

// A scripted rainy level with a skidding wheel and a blast of chunks, run twice: the same
// trail vertices, chunk matrices and rain records.
uint64_t ScriptedWeatherHash() {
    // The trail's holder outlives the stage, whose manager empties its slot when destroyed.
    effects_kit::KitOwner owner;
    ::SkidMarkTrail* trail = nullptr;
    EffectStage stage;
    effects_kit::KitGround ground(stage.services);
    ground.shape = effects_kit::KitGround::Shape::kSlope;
    stage.services.weather = 2;
    SeedGameRand(7);
    RenderView* view = stage.MakeView();
    EffectManager* manager = stage.StartManager();
    manager->AcquireSkidMarkTrail(&owner, &trail);
    trail->SetAlpha(0.8f);
    trail->Start();
    manager->GetDebrisRing()->Spawn(Vec4(0, 20, 0, 1), Vec4(0, 0.1f, 0, 0), 1.0f, 30, 1);
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    };
    for (int tick = 0; tick < 300; ++tick) {
        const float t = static_cast<float>(tick) * 0.05f;
        trail->AddPoint(Vec4(t * 10.0f, 0, std::sin(t) * 4.0f, 1), Vec4(0, 1, 0, 0), Vec4(0, 0, 0, 0),
                        Vec4(1.0f, 0.0f, std::cos(t) * 0.4f, 0.0f));
        manager->Update();
        Mat44 camera = Mat44::Identity();
        camera.SetRow(3, Vec4(t, 3, 0, 1));
        view->SetCamera(camera);
        manager->Draw(view);
        effects_kit::NewViewFrame(view);
    }
    const auto* skid = static_cast<effects::SkidMarkTrail*>(trail);
    for (uint32_t i = 0; i < effects::SkidMarkTrail::kVertices; ++i) mix(&skid->Vertex(i), sizeof(effects::TrailVertex));
    for (int slot = 0; slot < effects::DebrisRing::kChunks; ++slot)
        mix(&manager->GetDebrisRing()->At(slot), sizeof(effects::DebrisRing::Chunk));
    for (const auto& r : EffectStage::Records()) mix(r.words, sizeof r.words);
    return hash;
}

TEST(EffectWiringTest, AScriptedRainyLevelRunsTheSameTwice) {
    const uint64_t first = ScriptedWeatherHash();
    EXPECT_EQ(ScriptedWeatherHash(), first);
}

}  // namespace
