// Mission 1 on the desktop backend: the radar in the HUD's corner draws the city map the kit
// writes (map layers and marker models, each a colour of its own), judged by the pixels of its
// rectangle: the player's arrow at its middle in the drive, and a police blip while the police
// pursue him under the radar's pulse, which stays inside the radar.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "kit/ChunkWriter.h"
#include "render/DisplayDevice.h"
#include "render/DisplayManager.h"
#include "render/RenderView.h"
#include "render/RendererGlobals.h"
#include "render/SceneRenderer.h"
#include "render/kit/PackageKit.h"
#include "DesktopFixture.h"
#include "ai/PursuitSystem.h"
#include "frontend/HudManager.h"
#include "frontend/HudRadar.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/PixelChecker.h"
#include "kit/city/LevelStepWriters.h"
#include "kit/city/MiniCity.h"
#include "platform/Window.h"
#include "platform/desktop/GlFunctions.h"
#include "PresentedPicture.h"
#include "StartUpFixture.h"

namespace {

using citykit::RadarMap;
using testkit::Frame;
using testkit::PixelChecker;

// The radar list's entries of the player's pursuers (the police's units).
constexpr uint32_t kPoliceEntry = 3;

// The radar's rectangle on the 640 x 480 picture, inside its frame.
constexpr testkit::PixelRect kRadar{452, 52, 88, 88};

HudRadar* Radar() {
    HudManager* hud = HudManager::Of(ServiceTable::Get(ServiceId::HudManager));
    return hud ? hud->GetRadar(0) : nullptr;
}

// A model's colour c as the radar draws it: scaled by its tint (r, g, b) and the renderer's gain of
// 2 x 166 / 255, then with the pulse (alpha 0.4 while pursued, else none) over it.
uint32_t Expected(uint32_t c, const float tint[3], const float* pulse) {
    uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
        const float channel = std::fmin(255.0f, float((c >> (16 - 8 * k)) & 0xFF) * tint[k] * 2.0f * 166.0f / 255.0f);
        const float a = pulse ? pulse[3] : 0.0f;
        const float blended = channel * (1.0f - a) + (pulse ? pulse[k] : 0.0f) * 255.0f * a;
        out = out << 8 | uint32_t(std::fmin(255.0f, std::fmax(0.0f, blended)) + 0.5f);
    }
    return out;
}

// The pixels of the radar's rectangle near the colour: how many, and their centre.
struct Found {
    long count = 0;
    float x = 0.0f, y = 0.0f;
};

Found FindInRadar(const Frame& frame, uint32_t colour, int tolerance, const testkit::PixelRect& radar = kRadar) {
    Found f;
    for (int y = radar.y; y < radar.y + radar.height; ++y)
        for (int x = radar.x; x < radar.x + radar.width; ++x)
            if (testkit::NearColour(frame.At(x, y), colour, tolerance)) ++f.count, f.x += float(x), f.y += float(y);
    if (f.count > 0) f.x /= float(f.count), f.y /= float(f.count);
    return f;
}

// The player's arrow: a patch of its model's colour (drawn white-lit, under the pulse when one
// shows) at the middle of the radar, where the view centre on the player puts it.
void JudgeArrow(PixelChecker& check, const Frame& frame, const float* pulse) {
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const Found arrow = FindInRadar(frame, Expected(RadarMap::Colour(RadarMap::kArrow), white, pulse), 20);
    char seen[96];
    std::snprintf(seen, sizeof seen, "%ld pixels about (%.0f, %.0f)", arrow.count, arrow.x, arrow.y);
    const float mx = float(kRadar.x) + float(kRadar.width) / 2.0f, my = float(kRadar.y) + float(kRadar.height) / 2.0f;
    check.Expect("the player's arrow in the radar", arrow.count >= 12, seen);
    check.Expect("the player's arrow at the radar's middle",
                 arrow.count > 0 && std::fabs(arrow.x - mx) < 12.0f && std::fabs(arrow.y - my) < 12.0f, seen);
    check.ShowsColours("the city's land or streets around the arrow", {kRadar.x + 24, kRadar.y + 24, 40, 40},
                       {Expected(RadarMap::Colour(RadarMap::kLand), white, pulse),
                        Expected(RadarMap::Colour(RadarMap::kStreets), white, pulse),
                        Expected(RadarMap::Colour(RadarMap::kArrow), white, pulse)},
                       0.5, 28);
}

using RadarPixels = StartUpFixture;

// A frame with the radar's rectangle of one colour fails the arrow's criteria.
TEST(RadarPixelCriteria, AnEmptyRadarFails) {
    for (uint32_t colour : {0x000000u, RadarMap::Colour(RadarMap::kLand)}) {
        Frame frame{640, 480, std::vector<uint32_t>(640 * 480, colour)};
        PixelChecker check(frame, "empty radar");
        JudgeArrow(check, frame, nullptr);
        EXPECT_FALSE(check.Passed()) << check.Report();
    }
}

// The chase at the pursuit's first strong pulse: the pulse covers the radar's rectangle and nothing
// more, so the chase is still seen around it, the car in the middle of the picture and no black
// area over the scene. The police meet him on the causeway, the sea all round below the horizon;
// their unit car stops in his way as the pursuit begins and, the throttle still held, he runs into
// it within half a second: the chase is judged before that.
void JudgePulsedChase(PixelChecker& check, const Frame& chase) {
    check.NotOneColour("the chase is drawn");
    // The pulse tints the radar's whole rectangle (its frame too) and nothing beside it: the rows
    // above and below it and the columns either side show the sky as the rest of the top does.
    check.DiffersFrom("the radar under its pulse", {452, 52, 88, 88}, MiniCity::kFogColour, 0.95);
    for (const testkit::PixelRect beside : {testkit::PixelRect{448, 40, 96, 6}, testkit::PixelRect{448, 146, 96, 6},
                                            testkit::PixelRect{440, 48, 6, 96}, testkit::PixelRect{546, 48, 6, 96}})
        check.ShowsColours("the sky beside the radar", beside, {MiniCity::kFogColour}, 0.95);
    check.DiffersFrom("the scene, not the pulse, along the picture's left edge", {0, 0, 8, 160}, 0x000000, 0.95);
    check.ShowsColours("the car over the middle below the horizon", {280, 200, 80, 60}, {MiniCity::kCarColour}, 0.5, 96);
    // Outside the radar's rectangle (448, 48, 96 x 96): no pure-black area.
    std::size_t black = 0, outside = 0;
    for (int y = 0; y < chase.height; ++y)
        for (int x = 0; x < chase.width; ++x) {
            if (x >= 448 && x < 544 && y >= 48 && y < 144) continue;
            ++outside;
            black += chase.pixels[static_cast<std::size_t>(y) * chase.width + x] == 0 ? 1 : 0;
        }
    check.Expect("no pure-black area over the scene", black * 200 <= outside,
                 std::to_string(black) + " of " + std::to_string(outside) + " pixels black");
}

// In the drive the radar shows the map about the player's arrow; speeding in a unit's sight makes
// the player pursued, and the radar pulses red and blue, inside its rectangle alone (the chase
// judged at the pulse's first strong tint); meanwhile a blip of the police in its colour shows in
// the radar too (judged every few frames until it does).
TEST_F(RadarPixels, ShowsThePlayersArrowAndWhilePursuedAPoliceBlipUnderAPulseInsideIt) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 3600;
    plan.quitMidMission = true;
    int pursuedTicks = 0;
    bool arrowSeen = false, blipSeen = false;
    std::string arrowReport = "never judged", blipReport = "never pursued with a blip drawn";
    plan.everyTick = [&] {
        PursuitSystem* pursuit = PursuitSystem::Live();
        const PursuitRecord* player = pursuit && pursuit->HasPlayerRecord() ? pursuit->Record(0) : nullptr;
        if (player && player->side[0].pursued) ++pursuedTicks;
    };
    // The chase is judged once the pulse has been strong (its red or its blue at half strength or
    // more: the map under it visibly tinted) for the last three ticks.
    int strongTicks = 0;
    bool pulsing = false;
    Frame chase;
    plan.driveUntil = [&] { return arrowSeen && blipSeen && pursuedTicks > 90 && !chase.pixels.empty(); };
    plan.afterTick = [&](int) {
        HudRadar* radar = Radar();
        const float* pulse = radar ? radar->PulseColour() : nullptr;
        const bool strong = radar && pursuedTicks > 0 && radar->PulseOn() && pulse[3] > 0.0f &&
                            std::fmax(pulse[0], pulse[2]) >= 0.5f;
        strongTicks = strong ? strongTicks + 1 : 0;
    };
    plan.afterFrame = [&](int tick) {
        HudRadar* radar = Radar();
        if (chase.pixels.empty() && strongTicks >= 3) {
            pulsing = true;
            chase = PresentedPicture(platform::MainWindow(), 640, 480);
        }
        if (tick < 30 || tick % 5 != 0 || !radar || !radar->Attached()) return;
        const Frame frame = PresentedPicture(platform::MainWindow(), 640, 480);
        const float* pulse = radar->PulseColour();
        if (!arrowSeen && !radar->PulseOn() && pulse[3] <= 0.0f) {
            PixelChecker check(frame, "radar arrow");
            JudgeArrow(check, frame, nullptr);
            arrowSeen = check.Passed();
            arrowReport = check.Report() + check.KeepIfFailed();
        }
        if (blipSeen || pursuedTicks == 0 || !radar->PulseOn()) return;
        // The police blips the radar drew this frame (a model drawn where a police entry of its
        // list lies), each in its model's colour scaled by its tint.
        auto police = [&](const HudRadarModel& m) {
            for (int32_t k = 0; k < radar->ListCount(); ++k) {
                HudBlip entry;
                if (radar->GetEntry(k, &entry) && entry.kind == kPoliceEntry &&
                    std::fabs(-HudRadar::kMapScale * entry.x - m.x) < 1e-4f && std::fabs(HudRadar::kMapScale * entry.z - m.z) < 1e-4f)
                    return true;
            }
            return false;
        };
        for (int i = 0; i < radar->DrawnCount() && !blipSeen; ++i) {
            const HudRadarModel& m = radar->Drawn(i);
            if ((m.model != RadarMap::kBlip && m.model != 9 && m.model != 4) || m.a < 1.0f || !police(m)) continue;
            const float tint[3] = {m.r, m.g, m.b};
            const uint32_t colour = Expected(RadarMap::Colour(uint32_t(m.model)), tint, pulse);
            const Found blip = FindInRadar(frame, colour, 24);
            PixelChecker check(frame, "radar police blip");
            char seen[128];
            std::snprintf(seen, sizeof seen, "%ld pixels of #%06X (model %d)", blip.count, unsigned(colour), int(m.model));
            check.Expect("a police blip in the radar", blip.count >= 8, seen);
            blipSeen = check.Passed();
            blipReport = check.Report() + check.KeepIfFailed();
        }
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated);
    EXPECT_TRUE(arrowSeen) << arrowReport;
    ASSERT_GT(pursuedTicks, 0) << "the police never pursued the player";
    EXPECT_TRUE(blipSeen) << blipReport;
    ASSERT_TRUE(pulsing) << "the radar never pulsed while he was pursued";
    PixelChecker check(chase, "pursued");
    JudgePulsedChase(check, chase);
    EXPECT_TRUE(check.Passed()) << check.Report() << check.KeepIfFailed();
}

// The radar over a world with something right at the camera (a wall filling the near plane, as
// in a crash): the world's depth there hides nothing of the radar, whose arrow and map show in
// its rectangle while the wall shows around it.
class RadarOverTheWorld : public DesktopFixture {
protected:
    static constexpr std::int32_t kWallContainer = 1;
    static constexpr std::uint32_t kWallColour = 0xFF00FF;

    void SetUp() override {
        DesktopFixture::SetUp();
        if (!Started()) return;
        platform::RegisterWindowClass({0, &Procedure, platform::ProcessInstance(), "RadarWorldWnd"});
        window_ = platform::CreateWindow({0, "RadarWorldWnd", "radar over the world", platform::kStylePopup, 0, 0, 640,
                                          480, platform::kNoWindow, platform::ProcessInstance()});
        platform::ShowWindow(window_, platform::kShowNormal);
        platform::SetMainWindow(window_);
        SynchronousLoading = 0;
        SynchronousUnloading = 0;
        manager_ = CreateService<DisplayManager>(ServiceId::DisplayManager);
        manager_->Init();
        device_ = manager_->CreateDevice();
        ASSERT_NE(device_, nullptr) << platform::headless::DebugLog();
        Load(citykit::RadarMap::Package(), &mapImage_, &mapFile_, &map_);
        testkit::MdpcLayout wall = render_kit::RectanglePackage(
            kWallContainer, render_kit::ModelGeometry::Rectangle(-0.99f, 0.99f, 0.99f, -0.99f, 0.001f), 0xFF);
        wall.textureBlock = render_kit::ColouredTextureBlock({kWallColour});
        Load(testkit::WriteMdpc(wall).bytes, &wallImage_, &wallFile_, &wall_);
    }
    void TearDown() override {
        if (device_) {
            if (map_) device_->DestroyHandler(map_);
            if (wall_) device_->DestroyHandler(wall_);
            if (world_) device_->ReleaseView(&world_);
        }
        if (manager_) ServiceTable::Destroy(ServiceId::DisplayManager);
        platform::desktop::Stop();
    }
    // The picture the device drew into its back buffer, before gamma (it is presented when the
    // next frame starts); rows count from the bottom in GL.
    Frame BackBuffer() {
        platform::desktop::GlFunctions gl;
        Frame frame{640, 480, std::vector<uint32_t>(640 * 480, 0)};
        if (!platform::desktop::LoadGlFunctions(&gl)) return frame;
        GLint backBuffer = 0;
        gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &backBuffer);
        std::vector<unsigned char> rgba(640 * 480 * 4);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(backBuffer));
        gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
        gl.ReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const unsigned char* p = &rgba[(static_cast<std::size_t>(479 - y) * 640 + x) * 4];
                frame.pixels[static_cast<std::size_t>(y) * 640 + x] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            }
        return frame;
    }
    static std::intptr_t Procedure(platform::WindowId, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }
    void Load(const std::vector<std::uint8_t>& mdpc, std::vector<std::uint8_t>* image, ChunkFile* file,
              ChunkHandler** package) {
        testkit::ChunkWriter writer;
        writer.Add("MDPC", mdpc, 6);
        *image = writer.BuildImageV3();
        ASSERT_TRUE(file->OpenFromMemory(image->data(), static_cast<std::uint32_t>(image->size()), true));
        *package = device_->CreateHandler();
        ASSERT_NE(*package, nullptr);
        (*package)->Load(*file, 0);
        ASSERT_TRUE((*package)->IsReady());
    }
    // The wall in the world's view: identity matrices put its vertices in clip space, at depth
    // 0.001, just beyond the near plane.
    void SubmitWall() {
        const Mat44 identity = Mat44::Identity();
        world_->GetViewRenderer().SetMatrices(identity, identity, identity, identity);
        world_->SetAmbientColour(Vec4(1.0f, 1.0f, 1.0f, 1.0f));
        InstanceParams instance{};
        instance.Init();
        instance.worldMatrix = identity;
        instance.modelHandle = kWallContainer << 10;
        instance.flags = 0x01;
        instance.alpha = 1.0f;
        SceneRenderer(*world_, nullptr).SubmitInstance(instance);
    }

    platform::WindowId window_ = platform::kNoWindow;
    DisplayManager* manager_ = nullptr;
    DisplayDevice* device_ = nullptr;
    RenderView* world_ = nullptr;
    std::vector<std::uint8_t> mapImage_, wallImage_;
    ChunkFile mapFile_, wallFile_;
    ChunkHandler* map_ = nullptr;
    ChunkHandler* wall_ = nullptr;
};

TEST_F(RadarOverTheWorld, AWallAtTheCameraHidesNothingOfTheRadar) {
    HudElement rectangle;
    rectangle.elementClass = HudElement::kImage;
    rectangle.type = 15;
    rectangle.sprite.x = 0.7f, rectangle.sprite.y = 0.1f, rectangle.sprite.width = 0.2f, rectangle.sprite.height = 0.2f;
    HudRadar radar;
    radar.Setup(0, &rectangle);
    ASSERT_NE(radar.View(), nullptr);
    radar.AddBlip(HudBlip{1, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0});
    radar.AddBlip(HudBlip{2, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0});
    radar.Attach(true);
    // Made after the radar's, the world's view flushes before it.
    device_->CreateView(&world_, nullptr);
    ASSERT_NE(world_, nullptr);
    ASSERT_GT(world_->Index(), radar.View()->Index());
    // The radar queues at the end of each frame; the second frame draws it.
    for (int frame = 0; frame < 2; ++frame) {
        SubmitWall();
        device_->DrawFrame();
    }
    radar.Attach(false);
    const std::string log = platform::headless::DebugLog();
    EXPECT_EQ(log.find("GL error"), std::string::npos) << log;
    const Frame picture = BackBuffer();
    // The radar's rectangle, 0.7, 0.1, 0.2 x 0.2 of the picture, inside its 4-pixel frame.
    const testkit::PixelRect inside{452, 52, 120, 88};
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const Found arrow = FindInRadar(picture, Expected(RadarMap::Colour(RadarMap::kArrow), white, nullptr), 20, inside);
    const Found wallOutside = FindInRadar(picture, kWallColour, 40, {40, 200, 100, 100});
    PixelChecker check(picture, "radar over a wall at the camera");
    char seen[160];
    std::snprintf(seen, sizeof seen, "arrow: %ld pixels about (%.0f, %.0f); wall: %ld of 10000 pixels away from the radar",
                  arrow.count, arrow.x, arrow.y, wallOutside.count);
    check.Expect("the wall fills the world's picture", wallOutside.count == 100 * 100, seen);
    check.Expect("the player's arrow at the radar's middle",
                 arrow.count >= 12 && std::fabs(arrow.x - 512.0f) < 12.0f && std::fabs(arrow.y - 96.0f) < 12.0f, seen);
    // The kit's city lies west of the player's place: its land and streets left of the arrow.
    check.ShowsColours("the city's land and streets beside the arrow", {458, 84, 40, 16},
                       {Expected(RadarMap::Colour(RadarMap::kLand), white, nullptr),
                        Expected(RadarMap::Colour(RadarMap::kStreets), white, nullptr)},
                       0.9, 28);
    EXPECT_TRUE(check.Passed()) << check.Report() << check.KeepIfFailed();
}

}  // namespace
