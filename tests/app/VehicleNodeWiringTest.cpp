// The vehicle-centred script nodes' ports as the game's start-up installs them: the HUD's
// ammunition and target arrow, the thrown charges on the debris manager, the rear gunner's
// camera, character variants and seat offsets, and the traffic manager's route list.
#include <gtest/gtest.h>

#include <memory>

#include "app/GameBootstrap.h"
#include "app/VehicleNodeWiring.h"
#include "core/ImplementationSwitch.h"
#include "cameras/CameraView.h"
#include "cameras/PlacedCameras.h"
#include "characters/Character.h"
#include "characters/kit/ObjectScene.h"
#include "app/kit/BootstrappedHud.h"
#include "app/kit/BootstrappedPopulation.h"
#include "frontend/HudFixture.h"
#include "frontend/HudOverlay.h"
#include "frontend/kit/HudKit.h"
#include "kit/FontWriter.h"
#include "platform/Display.h"
#include "render/DisplayDevice.h"
#include "render/DisplayManager.h"
#include "render/FontBank.h"
#include "render/FontManager.h"
#include "render/RendererGlobals.h"
#include "physics/kit/PhysKit.h"
#include "render/RenderView.h"
#include "script/VehicleNodePorts.h"
#include "script/kit/VehicleNodeKit.h"
#include "session/ImpactFaces.h"
#include "session/WorldSession.h"
#include "session/kit/ViewKit.h"
#include "traffic/TrafficAccess.h"
#include "traffic/kit/RoadNetWriter.h"
#include "traffic/kit/TrafficManagerKit.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/kit/VariantKit.h"
#include "world/AnimatedObjectManager.h"
#include "world/DebrisManager.h"
#include "world/ThrownCharges.h"

namespace {

using testkit::HudLayoutWriter;
using testkit::HudRecordSpec;

// The start-up's own wiring.
VehicleNodeWiring* GameVehicleNodes() { return static_cast<VehicleNodeWiring*>(GetVehicleNodePorts()); }

// A loaded and started HUD in its slot, with the target marker (element 17).
class VehicleNodeWiringHudTest : public HudServicesTest {
protected:
    void SetUp() override {
        HudServicesTest::SetUp();
        bootstrap.Start();
        hud = new HudManager();
        LoadLayout(*hud, HudLayoutWriter().Add(HudRecordSpec::Image(17, 0, 0, 64, 48, 7)).Bytes());
        hud->Start();
        hud->SetVisible(true);
        ServiceTable::Set(ServiceId::HudManager, hud);
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::HudManager);
        bootstrap.Stop();
        HudServicesTest::TearDown();
    }
    GameBootstrap bootstrap;
    HudManager* hud = nullptr;
};

// The window gunner's ammunition reaches overlay 0; counts are shown within 0..999 and switching
// the display off keeps what it showed.
TEST_F(VehicleNodeWiringHudTest, AmmunitionReachesOverlayZero) {
    struct Case {
        bool on;
        int32_t kind, rounds, total;
        bool shown;
        int32_t wantKind, wantRounds, wantTotal;
    };
    const Case cases[] = {
        {true, 3, 15, 45, true, 3, 15, 45},     {true, 5, 32, 999, true, 5, 32, 999},
        {false, 7, 1, 1, false, 5, 32, 999},    {true, 1, -4, 5000, true, 1, 0, 999},
        {true, 8, 1, 1, true, 8, 1, 1},
    };
    VehicleNodePorts* ports = GetVehicleNodePorts();
    HudOverlay* overlay = hud->Overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->AmmoShown());
    for (const Case& c : cases) {
        ports->SetAmmoDisplay(c.on, c.kind, c.rounds, c.total);
        EXPECT_EQ(overlay->AmmoShown(), c.shown) << c.kind;
        EXPECT_EQ(overlay->AmmoKind(), c.wantKind) << c.kind;
        EXPECT_EQ(overlay->AmmoRounds(), c.wantRounds) << c.kind;
        EXPECT_EQ(overlay->AmmoTotal(), c.wantTotal) << c.kind;
    }
}

// The shot line's arrow draws in the view it is given while the arrow flag is on; the gallery's
// score switches the flag off and every target arrow with it.
TEST_F(VehicleNodeWiringHudTest, TargetArrowFollowsTheShotLineWhileSwitchedOn) {
    testkit::ScriptedHudWorld world;
    world.viewMode = 3;
    RenderView view;
    view.SetFieldOfView(1.0f);  // identity camera: looking along -z from the origin
    VehicleNodePorts* ports = GetVehicleNodePorts();
    const Vec4 origin(0, 0, 0, 1), slightlyRight(0.05f, 0.0f, -1.0f, 0.0f);

    ports->UpdateTargetArrow(nullptr, origin, slightlyRight);  // no view: nothing
    EXPECT_FALSE(hud->MarkerEased());
    ports->UpdateTargetArrow(&view, origin, slightlyRight);
    ASSERT_TRUE(hud->MarkerEased());
    // The point 20 along the line: x / z = 0.05.
    const float t = CosApprox(0.5f) / SinApprox(0.5f);
    EXPECT_NEAR(hud->MarkerX(), 0.05f * t, 1e-4f);

    ports->SetTargetArrow(false);
    EXPECT_FALSE(hud->TargetArrowOn());
    ports->UpdateTargetArrow(&view, origin, slightlyRight);
    EXPECT_FALSE(hud->MarkerEased());
    testkit::RecordingSpriteTarget target;
    hud->DrawTargetMarkerInto(target, Mat44::Identity(), 1.0f, Vec4(1, 0, -20, 1), nullptr, false);
    EXPECT_TRUE(target.drawn.empty());

    ports->SetTargetArrow(true);
    ports->UpdateTargetArrow(&view, origin, slightlyRight);
    EXPECT_TRUE(hud->MarkerEased());
}

// Texts of the nodes are printed in the default font into the HUD's own view, except during
// replay playback.
class VehicleNodeWiringTextTest : public appkit::BootstrappedHud {};

TEST_F(VehicleNodeWiringTextTest, StringsPrintInTheHudsView) {
    VehicleNodePorts* ports = GetVehicleNodePorts();
    ASSERT_NE(hud->View(), nullptr);
    const uint32_t savedMode = ImplementationSwitch::Current(GetGlobalSwitchId());
    ImplementationSwitch::Select(GetGlobalSwitchId(), 0);  // live play
    ServiceTable::Destroy(ServiceId::FontManager);  // the loading state's, without the font file
    const int32_t before = RenderView::SpriteCursor();
    ports->DrawString("AA", 0.1125f, 0.2f, 2, 1.0f);  // no font manager: nothing
    EXPECT_EQ(RenderView::SpriteCursor(), before);
    auto* fonts = CreateService<FontManager>(ServiceId::FontManager);
    ASSERT_TRUE(fonts->Init("FONT.BNK"));
    ports->DrawString("AA", 0.1125f, 0.2f, 2, 1.0f);
    EXPECT_EQ(RenderView::SpriteCursor(), before + 2 * 6) << "two glyph sprites";
    EXPECT_EQ(fonts->Bank(0)->PositionX(), 72);  // 0.1125 of 640
    EXPECT_EQ(fonts->Bank(0)->PositionY(), 96);  // 0.2 of 480
    ports->DrawString("A", 0.1125f, 0.2f, 0, 0.4f);
    EXPECT_EQ(RenderView::SpriteCursor(), before + 3 * 6);
    ports->DrawString(nullptr, 0.1f, 0.2f, 0, 1.0f);
    ports->DrawText(TextRef{}, 0.1f, 0.2f, 0, 1.0f);  // no text
    EXPECT_EQ(RenderView::SpriteCursor(), before + 3 * 6);

    // Replay playback, then no mode chosen (whatever an earlier test in this process left).
    for (uint32_t mode : {1u, ImplementationSwitch::kNone}) {
        ImplementationSwitch::Select(GetGlobalSwitchId(), mode);
        ports->DrawString("AA", 0.1125f, 0.2f, 2, 1.0f);
        EXPECT_EQ(RenderView::SpriteCursor(), before + 3 * 6) << mode;
    }
    ImplementationSwitch::Select(GetGlobalSwitchId(), savedMode);
}

// Charges thrown at the debris manager's slot (the impact resolver's bombs) are carried by that
// manager, counted, placed and triggered through the ports, ticked in its step and given back
// when it goes; a new manager starts empty.
TEST(VehicleNodeWiringCharges, ThrownChargesRideOnTheDebrisManager) {
    GameBootstrap bootstrap;
    bootstrap.Start();
    KitWorld physics;
    VehicleNodePorts* ports = GetVehicleNodePorts();
    EXPECT_EQ(ports->CountProximityCharges(), 0);  // no debris manager
    EXPECT_FALSE(bool(Faced<ChargeThrowFace>(ServiceId::DebrisManager)));

    auto* debris = CreateService<DebrisManager>(ServiceId::DebrisManager);
    debris->Init();
    const auto thrower = Faced<ChargeThrowFace>(ServiceId::DebrisManager);
    ASSERT_TRUE(bool(thrower));
    ProximityChargeParams params;
    params.speed = 1.0f;
    params.blastStrength = 20.0f;
    params.triggerRadius = 10.0f;
    params.blastRadius = 10.0f;
    params.fuseTicks = 300;
    thrower.face->throwProximityCharge(thrower.service, Vec4(4, 2, -3, 1), Vec4(0, 0, 1, 0), params);
    thrower.face->throwProximityCharge(thrower.service, Vec4(-6, 2, 5, 1), Vec4(1, 0, 0, 0), params);
    EXPECT_EQ(ports->CountProximityCharges(), 2);
    const Vec4 second = ports->ProximityChargePosition(1);
    EXPECT_NEAR(second.x, -6.0f, 0.5f);
    EXPECT_NEAR(second.z, 5.0f, 0.5f);
    const Vec4 none = ports->ProximityChargePosition(4);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.w, 1.0f);

    ThrownCharges* charges = GameVehicleNodes()->Charges();
    ASSERT_NE(charges, nullptr);
    ports->TriggerProximityCharge(0);
    EXPECT_EQ(charges->Proximity(0).triggered, 1);
    debris->Tick();  // the debris step: no streaming region is near, so the charges go
    EXPECT_EQ(ports->CountProximityCharges(), 0);
    thrower.face->throwProximityCharge(thrower.service, Vec4(4, 2, -3, 1), Vec4(0, 0, 1, 0), params);
    EXPECT_EQ(ports->CountProximityCharges(), 1);

    ServiceTable::Destroy(ServiceId::DebrisManager);  // gives every body back
    EXPECT_EQ(ports->CountProximityCharges(), 0);
    debris = CreateService<DebrisManager>(ServiceId::DebrisManager);
    debris->Init();
    EXPECT_EQ(ports->CountProximityCharges(), 0);
    ServiceTable::Destroy(ServiceId::DebrisManager);
    bootstrap.Stop();
    EXPECT_FALSE(bool(Faced<ChargeThrowFace>(ServiceId::DebrisManager)));
}

// The rear gunner's camera is a static look camera of its own on level 3, kept across
// placements and handed back with a null eye; one replaced by another camera is not touched.
TEST(VehicleNodeWiringCamera, GunnerCameraLooksFromTheEyeOnLevelThree) {
    GameBootstrap bootstrap;
    bootstrap.Start();
    {
        VehicleNodePorts* ports = GetVehicleNodePorts();
        const Vec4 eye(1, 2, 3, 1), target(1, 2, 0, 1);
        ports->PlaceGunnerCamera(&eye, target);  // no world session: nothing
        viewkit::SessionNeighbours neighbours;
        auto* session = CreateService<WorldSession>(ServiceId::WorldSession);
        ASSERT_NE(session, nullptr);
        session->Start();
        ports->PlaceGunnerCamera(&eye, target);
        ASSERT_TRUE(session->IsCameraLevelSet(3));
        auto* camera = static_cast<StaticLookCamera*>(session->GetCameraLevel(2)->Override());
        ASSERT_NE(camera, nullptr);
        EXPECT_FLOAT_EQ(camera->currentMatrix.TranslationRow().z, 3.0f);
        const Vec4 moved(1, 2, 5, 1);
        ports->PlaceGunnerCamera(&moved, target);
        EXPECT_EQ(session->GetCameraLevel(2)->Override(), camera);
        EXPECT_FLOAT_EQ(camera->currentMatrix.TranslationRow().z, 5.0f);
        EXPECT_FLOAT_EQ(camera->previousMatrix.TranslationRow().z, 3.0f);
        ports->PlaceGunnerCamera(nullptr, target);
        EXPECT_FALSE(session->IsCameraLevelSet(3));

        // Another camera takes level 3 after ours: a new placement makes a new camera.
        ports->PlaceGunnerCamera(&eye, target);
        auto* other = static_cast<StaticLookCamera*>(ObjectFactory::Create(ObjectId::StaticLookCamera));
        session->SetCameraLevel(3, other);
        ports->PlaceGunnerCamera(&moved, target);
        CameraInterface* now = session->GetCameraLevel(2)->Override();
        EXPECT_NE(now, other);
        ports->PlaceGunnerCamera(nullptr, target);
        ServiceTable::Destroy(ServiceId::WorldSession);
    }
    bootstrap.Stop();
}

// The gallery's targets: an animated object of the cone cell plays forward to raise and back to
// lower, only inside the cell's animated ranges.
class VehicleNodeWiringAnimations : public AnimatedObjectManager {
public:
    void StartInstance(WorldSector* sector, int32_t index, bool forward, bool negated, float speed,
                       int32_t mode) override {
        starts.push_back({sector, index, forward, negated, speed, mode});
    }
    struct Start {
        WorldSector* sector;
        int32_t index;
        bool forward, negated;
        float speed;
        int32_t mode;
    };
    std::vector<Start> starts;
};

TEST(VehicleNodeWiringAnimated, GalleryTargetsPlayTheConeCellsAnimatedObjects) {
    GameBootstrap bootstrap;
    bootstrap.Start();
    VehicleNodePorts* ports = GetVehicleNodePorts();
    EXPECT_FALSE(ports->PlayAnimatedObject(0, true));  // no world
    {
        std::vector<citykit::InstanceDesc> objects = {
            {1.0f, 0.0f, 1.0f, 0x0401}, {2.0f, 0.0f, 1.0f, 0x0401}, {3.0f, 0.0f, 1.0f, 0x0401}};
        charkit::ObjectScene scene(objects);
        ASSERT_NE(scene.sector, nullptr);
        EXPECT_FALSE(ports->PlayAnimatedObject(1, true));  // no animated-object manager
        auto* animations = new VehicleNodeWiringAnimations();
        ServiceTable::Set(ServiceId::AnimatedObjectManager, animations);
        struct Case {
            uintptr_t index;
            bool forward, played;
        };
        for (const Case& c : {Case{1, true, true}, Case{2, false, true}, Case{3, true, false},
                              Case{uintptr_t(1) << 40, true, false}}) {
            const size_t before = animations->starts.size();
            EXPECT_EQ(ports->PlayAnimatedObject(c.index, c.forward), c.played) << c.index;
            ASSERT_EQ(animations->starts.size(), before + (c.played ? 1u : 0u)) << c.index;
            if (!c.played) continue;
            const VehicleNodeWiringAnimations::Start& s = animations->starts.back();
            EXPECT_EQ(s.sector, scene.sector);
            EXPECT_EQ(uintptr_t(s.index), c.index);
            EXPECT_EQ(s.forward, c.forward);
            EXPECT_FALSE(s.negated);
            EXPECT_FLOAT_EQ(s.speed, 1.0f);
            EXPECT_EQ(s.mode, -1);
        }
        ServiceTable::Destroy(ServiceId::AnimatedObjectManager);
    }
    bootstrap.Stop();
}

// Variant (drive mode), seat offset, standing upright and the button press on a real character.
class VehicleNodeWiringCharacterTest : public appkit::BootstrappedPopulation {};

TEST_F(VehicleNodeWiringCharacterTest, VariantsAndSeatOffsetsReachTheCharacter) {
    KitVariantScene scene;
    KitVariantModel model = KitVariantModels::Plain(6);
    CoreVehicle car;
    testkit::PlaceCoreCar(scene, car, model, Vec4(150, 1, 0, 1));
    VehicleNodePorts* ports = GetVehicleNodePorts();
    Character* rider = ports->SpawnGunman(&car, Vec4(0.5f, 0.6f, -1.0f, 1), 0x10, 7);
    ASSERT_NE(rider, nullptr);

    for (int32_t variant : {9, 16, 0}) {
        ports->SetVariant(rider, variant);
        EXPECT_EQ(ports->GetVariant(rider), variant);
        EXPECT_EQ(rider->GetDriveMode(), variant);
    }
    const Vec4 seat = ports->GetSeatOffset(rider);
    EXPECT_FLOAT_EQ(seat.x, 0.5f);
    EXPECT_FLOAT_EQ(seat.z, -1.0f);
    ports->SetSeatOffset(rider, Vec4(0.5f, 1.2f, -1.0f, 1));
    EXPECT_FLOAT_EQ(ports->GetSeatOffset(rider).y, 1.2f);
    Vec4 at;
    rider->GetPosition(&at);
    EXPECT_NEAR(at.y, 2.2f, 0.3f);  // placed on the car at once

    ports->PressButton(rider);
    EXPECT_TRUE(rider->IsAttached());
    ports->StandUpright(rider);
    EXPECT_FALSE(rider->IsAttached());

    // Null characters answer neutrally.
    EXPECT_EQ(ports->GetVariant(nullptr), 0);
    EXPECT_EQ(ports->GetSeatOffset(nullptr).w, 1.0f);
    ports->SetVariant(nullptr, 3);
    ports->PressButton(nullptr);
    ports->ReleaseCharacter(rider);
}

// The route node's twelve points become the traffic manager's route list of nearest lanes;
// stopping clears it; without a traffic manager the port says so.
TEST(VehicleNodeWiringTraffic, RoutePointsBecomeTheRouteListOfLanes) {
    GameBootstrap bootstrap;
    bootstrap.Start();
    VehicleNodePorts* ports = GetVehicleNodePorts();
    const Vec4 points[14] = {
        Vec4(10, 0, -2, 1),  Vec4(40, 0, 2, 1),   Vec4(60, 0, -2, 1),  Vec4(80, 0, -2, 1), Vec4(100, 0, 2, 1),
        Vec4(120, 0, -2, 1), Vec4(140, 0, -2, 1), Vec4(160, 0, 2, 1),  Vec4(180, 0, -2, 1), Vec4(200, 0, -2, 1),
        Vec4(220, 0, 2, 1),  Vec4(240, 0, -2, 1), Vec4(260, 0, -2, 1), Vec4(280, 0, 2, 1),
    };
    EXPECT_FALSE(ports->SetTrafficRoute(points, 12));
    {
        TestRoadNet road(WriteStraightRoad(), true);
        KitTrafficHost host;
        const int32_t counts[9] = {};
        TrafficManager* manager = TrafficManagerCreate(1, counts, 130.0f, 135.0f, 60.0f, 68.0f);
        ASSERT_NE(manager, nullptr);
        struct Case {
            int32_t count;
            uint32_t lanes;
        };
        for (const Case& c : {Case{12, 12u}, Case{0, 0u}, Case{3, 3u}, Case{14, 12u}, Case{-1, 0u}}) {
            EXPECT_TRUE(ports->SetTrafficRoute(c.count > 0 ? points : nullptr, c.count));
            EXPECT_EQ(TrafficRouteListCount(), c.lanes) << c.count;
        }
        ports->SetTrafficRoute(points, 2);
        ASSERT_EQ(TrafficRouteListCount(), 2u);
        // Either direction: the nearest lane of each point, the one beside it differing by side.
        EXPECT_NE(TrafficRouteListLane(0), nullptr);
        EXPECT_NE(TrafficRouteListLane(0), TrafficRouteListLane(1));
        EXPECT_EQ(TrafficRouteListLane(2), nullptr);
        TrafficManagerDestroy(&manager);
    }
    EXPECT_EQ(TrafficRouteListCount(), 0u);
    bootstrap.Stop();
}

}  // namespace
