/*
 * Feeds hand-made blips to HudRadar and checks what it stores, how it maps world positions to
 * radar coordinates and what it draws. Setup gives a radar its rectangle first; AddBlip then files
 * a blip by its kind, as the view centre, a fixed entry or a list entry that may also get a wedge,
 * and Draw turns the result into models and wedge triangles. Several tests read the outcome back
 * from the radar and need no display. The last two start a headless one and look at the queued
 * draws or at the recorded device calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "HudFixture.h"
#include "core/ScalarMath.h"
#include "render/PackageStream.h"
#include "render/RenderBuffer.h"
#include "kit/DrawTrace.h"
#include "render/DisplayDevice.h"
#include "render/RenderView.h"
#include "render/kit/HeadlessDisplay.h"
#include "session/RumbleEffects.h"

namespace {

// Counts the rumble requests, so that the pulse test can tell a fresh start from a repeated
// request. lastPlayer begins at -1 because 0 is a real player and could not otherwise be told from
// "not called".
class HudCountingRumble : public RumbleEffects {
public:
    void PulseRumble(int32_t player) override {
        ++pulses;
        lastPlayer = player;
    }
    int pulses = 0;
    int32_t lastPlayer = -1;
};

// Each render-buffer draw with the vertices the shared descriptor held when it was queued.
class HudWedgeSink : public RenderBufferDrawSink {
public:
    struct Drawn {
        uint16_t handle;
        uint32_t value, texture;
        StreamElement vertices[3];
    };
    // The sink is installed for exactly its own lifetime, so draws queued after its scope ends no
    // longer reach it.
    HudWedgeSink() { Install(this); }
    ~HudWedgeSink() override { Install(nullptr); }
    void QueueRenderBufferDraw(RenderView&, const RenderBufferDraw& draw) override {
        Drawn d{draw.modelHandle, draw.value, draw.texture, {}};
        // The vertices are copied here because the descriptor is shared between draws; the test
        // compares both wedges only after Draw has returned, when a pointer into it could show
        // just the latest contents.
        for (int k = 0; k < 3; ++k) d.vertices[k] = RenderBuffer::GetDescriptor()[k];
        draws.push_back(d);
    }
    std::vector<Drawn> draws;
};

// Position and size are fractions of the display: on 640 x 480, x 0.7 is pixel 448 and a height of
// 0.2 is 96 pixels.
HudElement HudRectangle(float x, float y, float width, float height) {
    HudElement e;
    e.elementClass = HudElement::kImage;
    e.type = 15;
    e.sprite.x = x, e.sprite.y = y, e.sprite.width = width, e.sprite.height = height;
    return e;
}

using HudRadarTest = HudServicesTest;

TEST_F(HudRadarTest, ListAndWedgesHaveFixedCapacities) {
    HudRadar radar;
    const HudElement rect = HudRectangle(0.7f, 0.1f, 0.2f, 0.2f);
    radar.Setup(0, &rect);
    // A kind 2 blip goes to the fixed entry named by its last field, here 0, and takes no room in
    // the list, which is why ListCount is still 16 below.
    radar.AddBlip(HudBlip{2, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0});
    // One blip more than the list holds. x runs 0, 10, ... 160, so index 15 must keep 150 and the
    // seventeenth blip, at 160, is dropped rather than overwriting an earlier one. The wedges stop
    // sooner, at four.
    for (int i = 0; i < 17; ++i) radar.AddBlip(HudBlip{5, float(10 * i), 0.0f, 100.0f, 1.0f, 0.0f, 0});
    EXPECT_EQ(radar.ListCount(), 16);
    EXPECT_EQ(radar.WedgeCount(), 4);
    HudBlip entry;
    ASSERT_TRUE(radar.GetEntry(15, &entry));
    EXPECT_FLOAT_EQ(entry.x, 150.0f);
    ASSERT_TRUE(radar.GetEntry(16, &entry));  // the fixed entry 0 after the list
    EXPECT_EQ(entry.kind, 2u);
    EXPECT_FALSE(radar.GetEntry(17, &entry));  // fixed entry 1 is not set
    EXPECT_FALSE(radar.GetEntry(-1, &entry));
    // The first wedge: from the player at the origin toward (0, 100) in radar coordinates
    // (0, 0.2): half-width 0.04 clamped to 0.05, across the direction.
    const HudWedge& w = radar.Wedge(0);
    // The half-width is a fifth of the wedge's length, with a floor of 0.05: a length of 0.2 gives
    // 0.04, which is raised. Points 0 and 1 are the base at the player, point 2 is the tip at the
    // target.
    EXPECT_NEAR(w.x[0], 0.05f, 2e-3f);
    EXPECT_NEAR(w.x[1], -0.05f, 2e-3f);
    EXPECT_NEAR(w.y[2], 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(w.alpha[2], 0.4f);
    // Kind 2 with an index beyond 3, and unknown kinds, are ignored.
    radar.AddBlip(HudBlip{2, 5.0f, 0.0f, 5.0f, 1.0f, 0.0f, 7});
    radar.AddBlip(HudBlip{9, 5.0f, 0.0f, 5.0f, 1.0f, 0.0f, 0});
    // The 9 is a marker: a request of kind 2 must leave the caller's word as it was, whereas the
    // next test asks with kind 1 and gets the view.
    HudBlip asked{2, 0, 0, 0, 0, 0, 9};
    radar.GetView(&asked);
    EXPECT_EQ(asked.word, 9u);  // untouched
    radar.ClearBlips();
    EXPECT_EQ(radar.ListCount(), 0);
    EXPECT_EQ(radar.WedgeCount(), 0);
    // With an empty list, index 0 would fall through to fixed entry 0, so this also proves that
    // ClearBlips unset the kind 2 entry.
    EXPECT_FALSE(radar.GetEntry(0, &entry));
}

TEST_F(HudRadarTest, ViewCentreClampsToTheCityAndHeadingsTakeTheShorterArc) {
    setup->city = 4;
    HudRadar radar;
    const HudElement rect = HudRectangle(0.7f, 0.1f, 0.2f, 0.2f);
    radar.Setup(0, &rect);
    EXPECT_EQ(radar.CityCode(), 3);
    const struct {
        // Input position, then the expected centre. The centre is held to x from -3280 to 3350 and
        // z from -1510 to 1415, each axis on its own: (10, -1600) keeps its x and only z moves, to
        // -1510.
        float x, z, cx, cz;
    } cases[] = {{-5000.0f, 0.0f, -3280.0f, 0.0f}, {5000.0f, 2000.0f, 3350.0f, 1415.0f},
                 {10.0f, -1600.0f, 10.0f, -1510.0f}, {100.0f, 200.0f, 100.0f, 200.0f}};
    for (const auto& c : cases) {
        // A later kind 1 blip replaces the earlier view, so no clear is needed between cases. The
        // height 5 and the 0 before the heading are not kept: the view reports y 0 and w 1. The
        // heading -0.5 is wrapped to a positive angle, about 5.78.
        radar.AddBlip(HudBlip{1, c.x, 5.0f, c.z, 0.0f, -0.5f, 0});
        HudBlip view{1};
        radar.GetView(&view);
        EXPECT_FLOAT_EQ(view.x, c.cx);
        EXPECT_FLOAT_EQ(view.z, c.cz);
        EXPECT_FLOAT_EQ(view.y, 0.0f);
        EXPECT_FLOAT_EQ(view.w, 1.0f);
        EXPECT_NEAR(view.heading, kTwoPi - 0.5f, 1e-5f);
    }
    // From 6.2 to 0.1 the short way crosses zero and is about 0.183 long; half of it gives 6.2916,
    // which wraps to about 0.0084. Plain averaging would give 3.15, pointing the opposite way.
    EXPECT_NEAR(HudRadar::InterpolateHeading(6.2f, 0.1f, 0.5f), std::fmod(6.2f + 0.5f * (0.1f + kTwoPi - 6.2f), kTwoPi),
                1e-5f);
    // The same arc backwards passes below zero, to about -0.083, and must come back as 6.2 rather
    // than as a negative angle.
    EXPECT_NEAR(HudRadar::InterpolateHeading(0.1f, 6.2f, 1.0f), 6.2f, 1e-5f);
    EXPECT_NEAR(HudRadar::InterpolateHeading(1.0f, 2.0f, 0.5f), 1.5f, 1e-6f);
}

TEST_F(HudRadarTest, WideDisplayNarrowsTheRectangleAndAnEdgeLosesTheFrame) {
    info->SetDisplayAspect(2);
    HudRadar radar;
    const HudElement rect = HudRectangle(0.6f, 0.1f, 0.2f, 0.2f);
    radar.Setup(0, &rect);
    // The width shrinks to three quarters, 0.2 to 0.15, and x moves by the 0.05 lost, so the right
    // edge stays at 0.8.
    EXPECT_FLOAT_EQ(radar.X(), 0.65f);
    EXPECT_FLOAT_EQ(radar.Width(), 0.15f);
    EXPECT_TRUE(radar.FrameValid());
    info->SetDisplayAspect(0);
    HudRadar edge;
    // 0.8 + 0.2 reaches the display's right edge exactly, and that is already enough to lose the
    // frame.
    const HudElement touching = HudRectangle(0.8f, 0.1f, 0.2f, 0.2f);
    edge.Setup(0, &touching);
    EXPECT_FALSE(edge.FrameValid());
    const HudElement negative = HudRectangle(-0.1f, 0.1f, 0.2f, 0.2f);
    edge.Setup(0, &negative);
    EXPECT_FALSE(edge.FrameValid());
    // Nothing is asserted here: Draw has to return normally with neither a valid frame nor a view.
    edge.Draw(nullptr);
    // The corner's size is 4 pixels of the rectangle: 4 / (640 x 0.2).
    const HudElement inner = HudRectangle(0.1f, 0.1f, 0.2f, 0.25f);
    // The third Setup on the same radar makes the frame valid again, so the verdict belongs to the
    // latest rectangle. The corner is 4 / 128 = 0.03125 wide and 4 / 120, about 0.0333, high.
    edge.Setup(0, &inner);
    EXPECT_TRUE(edge.FrameValid());
    EXPECT_FLOAT_EQ(edge.FrameBatch().sprites[0].width, 4.0f / (640.0f * 0.2f));
    EXPECT_FLOAT_EQ(edge.FrameBatch().sprites[0].height, 4.0f / (480.0f * 0.25f));
    EXPECT_EQ(edge.FrameBatch().count, 8u);
}

TEST_F(HudRadarTest, PulseBlinksRedAndBlueThenFadesFromWhite) {
    auto* rumble = new HudCountingRumble();
    ServiceTable::Set(ServiceId::RumbleEffects, rumble);
    HudRadar radar;
    const HudElement rect = HudRectangle(0.7f, 0.1f, 0.2f, 0.2f);
    radar.Setup(0, &rect);
    static const int kPulseTable[16] = {255, 240, 170, 120, 80, 55, 38, 23, 13, 10, 0, 0, 0, 0, 0, 0};
    radar.SetPulse(true);
    radar.SetPulse(true);  // asked again before a pulse step: still one rumble
    // A pulse step takes four Pulse calls. Three are made here and the fourth follows the loop;
    // the repeated SetPulse(true) in between must neither restart that count nor rumble again.
    for (int i = 0; i < 3; ++i) {
        radar.Pulse(false);
        radar.SetPulse(true);
    }
    radar.Pulse(false);  // the first step after switching on: unchanged
    EXPECT_EQ(rumble->pulses, 1);
    EXPECT_EQ(rumble->lastPlayer, 0);
    EXPECT_FLOAT_EQ(radar.PulseColour()[3], 0.0f);
    for (int step = 2; step <= 20; ++step) {
        for (int i = 0; i < 4; ++i) radar.Pulse(false);
        const float* c = radar.PulseColour();
        // Red and blue read the same table half a cycle apart. At step 2 red is entry 2, 170, and
        // blue is entry 10, 0; at step 10 they have swapped.
        EXPECT_FLOAT_EQ(c[0], kPulseTable[step % 16] / 255.0f) << step;
        EXPECT_FLOAT_EQ(c[1], 0.0f);
        // step - 8 is negative for the first steps and % keeps the sign, so 16 is added before the
        // second %: -6 becomes 10.
        EXPECT_FLOAT_EQ(c[2], kPulseTable[(((step - 8) % 16) + 16) % 16] / 255.0f) << step;
        EXPECT_FLOAT_EQ(c[3], 0.4f);
    }
    radar.Pulse(true);  // the map shown: no colour
    EXPECT_FLOAT_EQ(radar.PulseColour()[0], 0.0f);

    radar.SetPulse(false);
    // 48 pulse steps (192 ticks) of white, from full to the last step that reads past the table.
    std::vector<float> steps;
    for (int tick = 1; tick <= 192; ++tick) {
        radar.Pulse(false);
        // The colour is sampled once per pulse step, on its fourth tick, which makes 192 / 4 = 48
        // samples.
        if (tick % 4 != 0) continue;
        EXPECT_FLOAT_EQ(radar.PulseColour()[0], 1.0f) << tick;
        steps.push_back(radar.PulseColour()[3]);
    }
    ASSERT_EQ(steps.size(), 48u);
    EXPECT_FLOAT_EQ(steps[0], 1.0f);
    EXPECT_FLOAT_EQ(steps[1], (255.0f + 255.0f + 255.0f + 255.0f) / 4.0f / 255.0f);
    // The alpha is a mean of four table readings, which smooths the fade: three of 255 and one of
    // 240 give about 0.985. At sample 44 a single 10 is left among zeros, about 0.0098.
    EXPECT_FLOAT_EQ(steps[6], (255.0f + 255.0f + 255.0f + 240.0f) / 4.0f / 255.0f);
    EXPECT_FLOAT_EQ(steps[44], 10.0f / 4.0f / 255.0f);
    EXPECT_FLOAT_EQ(steps[47], 0.0f);
    // One step beyond the fade the alpha stays at zero and the counter is back at 0, the state
    // from which switching on rumbles again.
    for (int i = 0; i < 4; ++i) radar.Pulse(false);
    EXPECT_FLOAT_EQ(radar.PulseColour()[3], 0.0f);
    EXPECT_EQ(radar.FadeCounter(), 0);
    radar.SetPulse(true);  // switched on again: a second rumble
    EXPECT_EQ(rumble->pulses, 2);
    // The last use of rumble comes before this, because the service table gives the object up
    // here.
    ServiceTable::Destroy(ServiceId::RumbleEffects);
}

TEST_F(HudRadarTest, DrawSubmitsTheMapThePlayerAndTheBlipsByKind) {
    HudRadar radar;
    const HudElement rect = HudRectangle(0.7f, 0.1f, 0.2f, 0.2f);
    radar.Setup(0, &rect);
    radar.AddBlip(HudBlip{2, 100.0f, 0.0f, 50.0f, 1.0f, 1.0f, 0});
    radar.AddBlip(HudBlip{3, 10.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0});
    radar.AddBlip(HudBlip{3, 10.0f, 0.0f, 0.0f, 1.0f, 0.0f, 2});
    radar.AddBlip(HudBlip{4, 10.0f, 0.0f, 0.0f, 1.0f, 0.0f, 2});
    radar.AddBlip(HudBlip{5, 10.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1});
    radar.AddBlip(HudBlip{5, 10.0f, 0.0f, 0.0f, 1.0f, 0.0f, 3});  // not drawn
    // Draw keeps its own record of the models, so they can be checked without a view or a display.
    radar.Draw(nullptr);
    ASSERT_EQ(radar.DrawnCount(), 8);
    // Models 0, 1 and 2 come first, then 7 for the kind 2 blip, then the four list blips that are
    // drawn; the fifth, kind 5 with 3 in its last field, adds nothing.
    const int models[8] = {0, 1, 2, 7, 8, 8, 9, 6};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(radar.Drawn(i).model, models[i]) << i;
    EXPECT_FLOAT_EQ(radar.Drawn(1).a, 0.6f);
    // World units are scaled by 0.002 and x is negated: (100, 50) becomes (-0.2, 0.1).
    EXPECT_FLOAT_EQ(radar.Drawn(3).x, -0.2f);
    EXPECT_FLOAT_EQ(radar.Drawn(3).z, 0.1f);
    EXPECT_FLOAT_EQ(radar.Drawn(5).a, 0.5f);
    EXPECT_FLOAT_EQ(radar.Drawn(6).g, 0.0f);
    EXPECT_FLOAT_EQ(radar.Drawn(7).g, 0.2f);
}

TEST_F(HudRadarTest, PointerWedgesAreDrawnFromTheirBufferAndOutliveTheBufferManager) {
    render_kit::HeadlessDisplay display;
    ASSERT_NE(display.Start(), nullptr);
    // The display and the buffer manager have to exist before Setup, which is where the radar gets
    // its wedge buffer.
    CreateService<RenderBufferManager>(ServiceId::RenderBufferManager);
    const HudElement rect = HudRectangle(0.7f, 0.1f, 0.2f, 0.2f);
    auto late = std::make_unique<HudRadar>();
    late->Setup(0, &rect);
    {
        // The sink is declared before the radar and so outlives it. late stays outside this scope
        // because it must survive the buffer manager.
        HudWedgeSink sink;
        HudRadar radar;
        radar.Setup(0, &rect);
        ASSERT_NE(radar.WedgeBuffer(), nullptr);
        // A wedge starts at the player, so the kind 2 blip has to be there for the expected base
        // points around the origin.
        radar.AddBlip(HudBlip{2, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0});
        radar.AddBlip(HudBlip{5, 0.0f, 0.0f, 100.0f, 1.0f, 0.0f, 0});   // radar (0, 0.2)
        radar.AddBlip(HudBlip{5, -200.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0});  // radar (0.4, 0)
        radar.AddBlip(HudBlip{5, 50.0f, 0.0f, 50.0f, 1.0f, 0.0f, 1});   // an icon without a wedge
        radar.Draw(radar.View());
        ASSERT_EQ(sink.draws.size(), 2u);
        // Half-widths 0.05 (0.04 clamped) and 0.08, across the direction from the player.
        const struct {
            // The second wedge runs along x, so its base spreads along z. Its length of 0.4 gives
            // a half-width of 0.08, above the 0.05 floor and therefore unchanged.
            float x[3], z[3];
        } expected[2] = {{{0.05f, -0.05f, 0.0f}, {0.0f, 0.0f, 0.2f}}, {{0.0f, 0.0f, 0.4f}, {-0.08f, 0.08f, 0.0f}}};
        for (int i = 0; i < 2; ++i) {
            const HudWedgeSink::Drawn& d = sink.draws[size_t(i)];
            EXPECT_EQ(d.handle, radar.WedgeBuffer()->ItemHandle(i));
            EXPECT_EQ(d.texture, HudRadar::kWedgeTexture);
            EXPECT_EQ(d.value, 3u);
            for (int k = 0; k < 3; ++k) {
                // Words 0 to 2 are the position and 8 to 11 the colour: 250, 231 and 160 out of
                // 255, with an alpha of 0.5 at the base and 0.4 at the tip.
                const float* v = d.vertices[k].words;
                EXPECT_NEAR(v[0], expected[i].x[k], 2e-3f) << i << k;
                EXPECT_FLOAT_EQ(v[1], 0.0f);
                EXPECT_NEAR(v[2], expected[i].z[k], 2e-3f) << i << k;
                EXPECT_FLOAT_EQ(v[8], 0.98039216f);
                EXPECT_FLOAT_EQ(v[9], 0.90588236f);
                EXPECT_FLOAT_EQ(v[10], 0.627451f);
                EXPECT_FLOAT_EQ(v[11], k == 2 ? 0.4f : 0.5f);
            }
        }
        sink.draws.clear();
        radar.ClearBlips();
        radar.Draw(radar.View());
        EXPECT_TRUE(sink.draws.empty());
    }
    // The level's buffer manager goes before a radar still standing: its buffer goes with it.
    ServiceTable::Destroy(ServiceId::RenderBufferManager);
    Drain();
    // A wedge is asked for although its buffer is gone. Draw and the destructor must both cope
    // with that, and the radar is destroyed while the display is still running.
    late->AddBlip(HudBlip{5, 0.0f, 0.0f, 100.0f, 1.0f, 0.0f, 0});
    late->Draw(late->View());
    late.reset();
    display.Stop();
}

// The radar draws over the world's picture: its view's flush first clears the depth and stencil
// inside the radar's viewport (and there only), so nothing of the world right at the camera
// hides the map; the world's view clears nothing of its own.
TEST_F(HudRadarTest, ItsViewClearsDepthInsideItsViewportBeforeDrawing) {
    const testkit::DisplayTraceOn trace;
    render_kit::HeadlessDisplay display;
    DisplayDevice* device = display.Start();
    ASSERT_NE(device, nullptr);
    HudRadar radar;
    const HudElement rect = HudRectangle(0.7f, 0.1f, 0.2f, 0.2f);
    radar.Setup(0, &rect);
    ASSERT_NE(radar.View(), nullptr);
    EXPECT_TRUE(radar.View()->GetViewRenderer().ClearsDepth());
    radar.AddBlip(HudBlip{2, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0});
    radar.Attach(true);
    // The world's view, flushed before the radar's, with something queued.
    RenderView* world = nullptr;
    device->CreateView(&world, nullptr);
    ASSERT_NE(world, nullptr);
    EXPECT_FALSE(world->GetViewRenderer().ClearsDepth());
    // What the radar queues at the end of this frame is flushed in the next one, so a first frame
    // is needed; its trace is then dropped and only the second is examined.
    device->DrawFrame();  // the radar draws into its view at the frame's end
    platform::headless::ClearDisplayTrace();
    SpriteBatch whole{};
    whole.count = 1;
    whole.sprites[0] = Sprite{1, 1, 1, 1, 0.0f, 0.0f, 1.0f, 1.0f, 0, 0, 1, 1};
    // The world's view gets a full-screen sprite so that it has something to flush and its
    // viewport can appear in the trace.
    world->DrawSpriteBatch(whole);
    device->DrawFrame();
    // The trace cut at each viewport set: the clears under each viewport.
    struct Under {
        std::uint32_t x, y, width, height;
        std::vector<std::uint32_t> clears;  // flags
    };
    // Clears are grouped under the viewport in force when they were made; those before the first
    // viewport are left out.
    std::vector<Under> viewports;
    for (const auto& r : platform::headless::DisplayTrace()) {
        if (r.call == platform::headless::DisplayCall::SetViewport)
            viewports.push_back({r.args[0], r.args[1], r.args[2], r.args[3], {}});
        else if (!viewports.empty() && r.call == platform::headless::DisplayCall::Clear)
            viewports.back().clears.push_back(r.args[1]);
    }
    int radarFlushes = 0, depthClearsElsewhere = 0;
    for (const Under& u : viewports) {
        // 0.7, 0.1, 0.2 x 0.2 of 640 x 480.
        if (u.x == 448 && u.y == 48 && u.width == 128 && u.height == 96) {
            ++radarFlushes;
            // Comparing whole vectors demands exactly one clear with exactly these flags; a second
            // clear or an added colour flag would fail.
            EXPECT_EQ(u.clears, std::vector<std::uint32_t>{platform::kClearDepth | platform::kClearStencil})
                << "depth and stencil, not colour, once";
        } else {
            for (std::uint32_t flags : u.clears) depthClearsElsewhere += flags == (platform::kClearDepth | platform::kClearStencil);
        }
    }
    EXPECT_EQ(radarFlushes, 1);
    EXPECT_EQ(depthClearsElsewhere, 0) << "only the frame's own clear outside the radar";
    radar.Attach(false);
    device->ReleaseView(&world);
    display.Stop();
}

}  // namespace
