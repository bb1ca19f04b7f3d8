// Render views: viewport fractions, camera and projection, light lock and shadow axes, fog
// set-up, and sprite batches written into the shared sprite buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DisplayFixture.h"
#include "render/DrawList.h"
#include "render/RenderView.h"
#include "render/WorldRenderer.h"

namespace display_test {
namespace {

using namespace platform;

// Checks what a render view derives from its settings, then the vertices it writes for sprites.
// Settings go in through the view's setters and are read back from the view and from its
// ViewRenderer, which receives projection, light and fog. Sprite batches go into one buffer shared
// by the views: each batch writes at a static cursor and marks a byte range as pending, and the
// next DrawFrame uploads the range and rewinds the cursor. The bit-pattern helper here lets depth
// terms be compared exactly, without a tolerance.
std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// One view is carried through the projection, light and fog sections, so the order of the calls
// matters, above all for the stored shadow direction.
TEST(RenderViewSettings, ViewportsCameraLightsAndFog) {
    RenderView view;
    // Viewport fractions of the render target.
    struct ViewportCase {
        // Size and origin are fractions of the target: 0.5 of 640 x 480 gives 320 x 240 pixels,
        // and an origin of 0.5, 0.5 starts at 320, 240.
        float targetW, targetH, sizeW, sizeH, originX, originY;
        platform::Viewport expected;
    };
    const ViewportCase viewports[] = {
        {640, 480, 0.5f, 1.0f, 0.0f, 0.0f, {0, 0, 320, 480, 0, 1}},
        {640, 480, 0.5f, 0.5f, 0.5f, 0.5f, {320, 240, 320, 240, 0, 1}},
        {1280, 960, 1.0f, 1.0f, 0.0f, 0.0f, {0, 0, 1280, 960, 0, 1}},
    };
    for (const ViewportCase& c : viewports) {
        RenderView fresh;
        fresh.SetRenderTargetSize(c.targetW, c.targetH);
        // Checked before any fraction is set: giving the target size alone already makes the
        // viewport span all of it.
        EXPECT_EQ(fresh.RequestedViewport().width, c.targetW == 640 ? 640u : 1280u) << "rescaled with the target";
        fresh.SetViewportSize(c.sizeW, c.sizeH);
        fresh.SetViewportOrigin(c.originX, c.originY);
        const platform::Viewport& v = fresh.RequestedViewport();
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
        EXPECT_EQ(v.width, c.expected.width);
        EXPECT_EQ(v.height, c.expected.height);
    }

    // Projection: fov pi/2 and aspect 4/3.
    view.SetFieldOfView(1.5707964f);
    view.SetAspectRatio(4.0f / 3.0f);
    Mat44 camera = Mat44::Translation(10.0f, 2.0f, -5.0f);
    view.SetCamera(camera);
    const Mat44& p = view.ProjectionMatrix();
    // The field of view is horizontal: 1 / tan(pi/4) = 1 scales x, and the aspect ratio then makes
    // the y scale 4/3.
    EXPECT_NEAR(p.m[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(p.m[1][1], 1.3333333f, 1e-5f);
    // Compared bit for bit. The pattern for m[3][2] has the same mantissa with an exponent two
    // lower, so it is a quarter of this one, which puts depth 0 at a distance of 0.25.
    EXPECT_EQ(Bits(p.m[2][2]), 0xBF800106u);
    // Makes w equal to -z, so the camera looks down its negative z axis.
    EXPECT_EQ(p.m[2][3], -1.0f);
    EXPECT_EQ(Bits(p.m[3][2]), 0xBE800106u);
    EXPECT_EQ(p.m[3][3], 0.0f);
    EXPECT_TRUE(view.CameraSet());
    // The view matrix is the inverse of the camera, so a camera at x 10, z -5 gives a translation
    // of -10 and 5.
    EXPECT_EQ(view.ViewMatrix().m[3][0], -10.0f);
    EXPECT_EQ(view.ViewMatrix().m[3][2], 5.0f);
    EXPECT_EQ(view.GetViewRenderer().Projection().m[1][1], p.m[1][1]);
    // A point straight ahead lands in the middle of the target.
    float x = 0, y = 0;
    // The point shares the camera's x and y and lies ten units in front of it, from z -5 to z -15.
    // The result is a fraction of the target, not pixels.
    view.ProjectToScreen(Vec4(10.0f, 2.0f, -15.0f, 1.0f), &x, &y);
    EXPECT_NEAR(x, 0.5f, 1e-5f);
    EXPECT_NEAR(y, 0.5f, 1e-5f);

    // The light lock holds until it is cleared.
    const DirectionalLight light{Vec4(0.0f, -1.0f, 0.0f, 0.0f), Vec4(0.5f, 0.4f, 0.3f, 0.0f)};
    // A new view starts locked, so the first light below is ignored and the colour stays 0.
    EXPECT_EQ(view.LightLock(), 3u);
    view.SetDirectionalLight(light, nullptr);
    EXPECT_EQ(view.LightColour().x, 0.0f);
    view.SetLightLock(0);
    view.SetDirectionalLight(light, nullptr);
    EXPECT_EQ(view.LightColour().x, 0.5f);
    // The light was passed with w 0; the renderer's copies of the colour and the shadow direction
    // carry w 1.
    EXPECT_EQ(view.GetViewRenderer().LightColour().w, 1.0f);
    // Without a shadow vector, the light's own direction is stored as the shadow direction.
    EXPECT_EQ(view.ShadowDirection().y, -1.0f);
    EXPECT_EQ(view.GetViewRenderer().ShadowDirection().w, 1.0f);
    // With a shadow direction, the axes come from the one stored before: -(0, -1, 0) is +y.
    const Vec4 shadow(-3.0f, 0.5f, 0.5f, 0.0f);
    view.SetDirectionalLight(light, &shadow);
    // In the mask x is 4, y is 2 and z is 1; the value repeats the bit when that component is
    // negative. Here +y gives mask 2 and value 0.
    EXPECT_EQ(view.ShadowAxisMask(), 2u);
    EXPECT_EQ(view.ShadowAxisValue(), 0u);
    view.SetDirectionalLight(light, &shadow);  // now -(-3, .5, .5): +x
    // The negated vector is (3, -0.5, -0.5). Just its largest component counts, so the small
    // negative ones add no bits.
    EXPECT_EQ(view.ShadowAxisMask(), 4u);
    EXPECT_EQ(view.ShadowAxisValue(), 0u);
    const Vec4 down(0.0f, 0.0f, 2.0f, 0.0f);
    // This call still works from the stored (-3, 0.5, 0.5) and merely stores the new vector, hence
    // the second call.
    view.SetDirectionalLight(light, &down);
    view.SetDirectionalLight(light, &down);  // -(0, 0, 2): z negative
    EXPECT_EQ(view.ShadowAxisMask(), 1u);
    EXPECT_EQ(view.ShadowAxisValue(), 1u);

    // Fog: the default block gives (-0.04, 8.0, 0, 70.0) and grey 0x99.
    float constant[4];
    std::uint32_t colour = 0;
    view.GetViewRenderer().FogFromView(constant, &colour);
    EXPECT_FLOAT_EQ(constant[0], -0.04f);
    EXPECT_FLOAT_EQ(constant[1], 8.0f);
    EXPECT_FLOAT_EQ(constant[2], 0.0f);
    EXPECT_FLOAT_EQ(constant[3], 70.0f);
    EXPECT_EQ(colour, 0xFF999999u);
    view.SetFog({10.0f, 0.0f, 110.0f, 40.0f, 1.0f, 0.0f, 2.0f, 1.0f});
    view.GetViewRenderer().FogFromView(constant, &colour);
    // With start 10 and end 110 the constants are -1/100 and 110/100; the 40 gives 1 - 0.4 = 0.6.
    // The blue value of 2 clamps to 0xFF.
    EXPECT_FLOAT_EQ(constant[0], -0.01f);
    EXPECT_FLOAT_EQ(constant[1], 1.1f);
    EXPECT_FLOAT_EQ(constant[2], 0.6f);
    EXPECT_EQ(colour, 0xFFFF00FFu);
    // From the debug variables (start 30, end 500, density 30, colour 255) only with the override.
    InitDebugVariables();
    EXPECT_FALSE(ViewRenderer::FogFromSettings(false, constant, &colour));
    ASSERT_TRUE(ViewRenderer::FogFromSettings(true, constant, &colour));
    // End over range, 500 / (500 - 30); the density of 30 is a percentage and gives 1 - 0.3 = 0.7.
    EXPECT_FLOAT_EQ(constant[1], 500.0f / 470.0f);
    EXPECT_FLOAT_EQ(constant[2], 0.7f);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
}

class SpriteBatches : public DisplayFixture {
protected:
    // Finds the shared sprite buffer by its size, skipping unused slots. This works as long as no
    // other slot has exactly that size; null means the buffer does not exist.
    const BufferSlot* SpriteSlot() {
        for (int i = 0; i < WorldRenderer::kBufferSlots; ++i) {
            const BufferSlot& slot = WorldRenderer::Instance().Slot(i);
            if (slot.type && slot.size == RenderView::kSpriteBufferBytes) return &slot;
        }
        return nullptr;
    }
};

TEST_F(SpriteBatches, ASpriteBecomesSixVerticesInClipSpaceAndItsBytesArePending) {
    DisplayDevice* device = RunningDevice();
    RenderView* view = nullptr;
    device->CreateView(&view, nullptr);
    ASSERT_NE(view, nullptr);
    const BufferSlot* slot = SpriteSlot();
    ASSERT_NE(slot, nullptr);
    // The cursor is static and shared by all views, so the byte offsets expected below hold only
    // if it starts at 0.
    ASSERT_EQ(RenderView::SpriteCursor(), 0);

    SpriteBatch batch{};
    batch.texture = 0xFFFE0000u;
    batch.count = 1;
    // Colour first, with red deliberately above 1, then two 0 to 1 rectangles that cover the whole
    // target and the whole texture.
    batch.sprites[0] = Sprite{1.5f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    view->DrawSpriteBatch(batch);
    EXPECT_EQ(RenderView::SpriteCursor(), 6);
    ASSERT_EQ(slot->rangeCount, 1u);
    EXPECT_EQ(slot->ranges[0].start, 0u);
    EXPECT_EQ(slot->ranges[0].length, 6u * 20u);
    EXPECT_TRUE(slot->dirty);
    struct Vertex {
        float x, y;
        std::uint32_t colour;
        float u, v;
    };
    Vertex vertices[6];
    std::memcpy(vertices, slot->memory, sizeof vertices);
    // Two triangles that share the edge from bottom left to top right. The y axis flips: the top
    // of the sprite is +1 in clip space but 0 in v.
    const float expected[6][4] = {{-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(vertices[i].x, expected[i][0]) << i;
        EXPECT_EQ(vertices[i].y, expected[i][1]) << i;
        EXPECT_EQ(vertices[i].u, expected[i][2]) << i;
        EXPECT_EQ(vertices[i].v, expected[i][3]) << i;
        // Blue 0.5 becomes 0x7F because 127.5 is cut down to 127.
        EXPECT_EQ(vertices[i].colour, 0xFFFF007Fu) << "red clamps to 1";
    }
    // The batch is queued in the transparent list and the view is pending.
    EXPECT_TRUE(view->GetViewRenderer().IsPending());
    EXPECT_EQ(view->GetViewRenderer().List(2)->EntriesRequested(), 1u);

    // The next frame uploads the range, then the cursor starts again at 0.
    device->DrawFrame();
    EXPECT_EQ(slot->rangeCount, 0u);
    EXPECT_FALSE(slot->dirty);
    float uploaded[2];
    // Skips five vertices of 20 bytes to read the sixth, so the check covers the end of the
    // uploaded range.
    std::memcpy(uploaded, headless::VertexBufferBytes(slot->buffer).data() + 5 * 20, sizeof uploaded);
    EXPECT_EQ(uploaded[0], 1.0f);
    EXPECT_EQ(uploaded[1], -1.0f);
    EXPECT_EQ(RenderView::SpriteCursor(), 0);

    // A batch past the buffer's end is dropped, with a message.
    batch.count = SpriteBatch::kCapacity;
    // Full batches fill the buffer exactly, which needs its sprite count to be a multiple of the
    // batch capacity.
    for (std::uint32_t i = 0; i < RenderView::kSpriteBufferSprites / SpriteBatch::kCapacity; ++i) {
        view->DrawSpriteBatch(batch);
    }
    EXPECT_EQ(RenderView::SpriteCursor(), static_cast<std::int32_t>(RenderView::kSpriteBufferSprites * 6));
    // Cleared first so that the message found below can come only from the batch that does not
    // fit.
    headless::ClearDebugLog();
    view->DrawSpriteBatch(batch);
    // The batch is dropped whole and the cursor stays where it was.
    EXPECT_EQ(RenderView::SpriteCursor(), static_cast<std::int32_t>(RenderView::kSpriteBufferSprites * 6));
    EXPECT_NE(headless::DebugLog().find("sprite buffer full"), std::string::npos);
    device->ReleaseView(&view);
    EXPECT_EQ(SpriteSlot(), nullptr) << "the last view releases the sprite buffer";
}

}  // namespace
}  // namespace display_test
