// The desktop display's programs on OpenGL: fog, texture stages, the half-pixel convention,
// surfaces, fences, and the effects' GLSL programs, with expected pixels worked out from the
// formulas (Xvfb with Mesa's software OpenGL). Run only with VELKOR_DESKTOP_TESTS=1.
#include <cmath>

#include "GlDrawFixture.h"
#include "render/PackageStream.h"
#include "render/WorldRenderer.h"
#include "render/effects/EffectLibrary.h"

namespace {

using namespace gl_draw;
using platform::EffectHandle;

// Clamps to 0..1 before scaling, because a sum such as 0.2 + 1.0 in the "add" case has to saturate
// at 255 as the frame does. It rounds to the nearest step: 0.25 gives 63.75, so 64.
int Channel(float value) { return static_cast<int>(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f)); }

// Render states take 32-bit integers, so a float state travels as its bit pattern: 10.0f goes in
// as 0x41200000, not as 10. The memcpy reads the pattern without breaking the aliasing rules.
std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Helpers that put a whole-screen quad on the device and look at the outcome. A test sets its
// states, calls FullScreen for the vertices, then ClearTo, Draw and Present, and only then reads
// pixels with Pixel.
class GlProgramTest : public GlDrawTest {
protected:
    // Makes a one-level texture from texels written 0xAARRGGBB, row by row. The pointer also goes
    // into m_textures, so the tests use it without releasing it. On failure it records the failure
    // and returns null, so the caller goes on with a null texture.
    platform::GpuTexture* Texture(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& texels,
                                  std::uint32_t usage = 0, std::uint32_t pool = platform::kPoolManaged) {
        platform::GpuTexture* texture = nullptr;
        EXPECT_EQ(platform::CreateTexture(m_device, width, height, 1, usage, df::kA8R8G8B8, pool, &texture), kDisplayOk);
        if (!texture) return nullptr;
        m_textures.push_back(texture);
        // Render targets are asked for with an empty list: they get their contents later from a
        // fill or a copy.
        if (!texels.empty()) {
            EXPECT_EQ(platform::WriteTextureLevel(texture, 0, 0, texels.data(), static_cast<std::uint32_t>(texels.size() * 4)),
                      kDisplayOk);
        }
        return texture;
    }
    // Left at its default, u keeps the coordinates Rectangle gave the corners. A u of -0.5 or more
    // gives all four corners the same (u, v), so every pixel samples one point. Only u is tested,
    // which lets the cube test pass v = -1.
    void FullScreen(std::uint32_t colour, float u = -1.0f, float v = -1.0f) {
        std::vector<Vertex> quad(4);
        Rectangle(quad.data(), -1, 1, 1, -1, colour);
        if (u >= -0.5f) {
            for (Vertex& corner : quad) corner.u = u, corner.v = v;
        }
        Vertices(quad);
    }
    // Two strip triangles use the four vertices from 0 on. A failed ASSERT leaves only this
    // helper, not the test that called it, so the pixel checks after it still run.
    void Draw() { ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk) << hl::DebugLog(); }
    // Searches the whole debug log for two phrases, so any log line holding "GL error" or "does
    // not" fails the test, whichever call wrote it. Tests call it last to cover all their work.
    void ExpectNoGlError() {
        EXPECT_EQ(hl::DebugLog().find("GL error"), std::string::npos) << hl::DebugLog();
        EXPECT_EQ(hl::DebugLog().find("does not"), std::string::npos) << hl::DebugLog();
    }
};

TEST_F(GlProgramTest, LinearFogOfTheRenderStatesAtTwoDepths) {
    // Fog from 0 to 10 over the clip w; a red quad fogged towards blue.
    platform::SetRenderState(m_device, platform::rs::FogEnable, 1);
    // Pure blue against the pure red quad keeps the two apart: the red channel reads the fog
    // factor f and the blue channel reads 1 - f.
    platform::SetRenderState(m_device, platform::rs::FogColour, 0xFF0000FFu);
    platform::SetRenderState(m_device, platform::rs::FogVertexMode, 3);
    platform::SetRenderState(m_device, platform::rs::FogStart, Bits(0.0f));
    platform::SetRenderState(m_device, platform::rs::FogEnd, Bits(10.0f));
    FullScreen(0xFFFF0000u);
    for (float depth : {2.5f, 7.5f}) {
        // x and y scaled by w keep the quad on the whole screen.
        const float registers[16] = {depth, 0, 0, 0, 0, depth, 0, 0, 0, 0, 1, 0, 0, 0, 0, depth};
        ASSERT_EQ(platform::SetVertexConstants(m_device, 0, registers, 4), kDisplayOk);
        ClearTo(0xFF000000u);
        Draw();
        Present();
        // The linear factor is (end - w) / (end - start). At w = 2.5 it is 0.75, giving red 191
        // and blue 64; at 7.5 it is 0.25, giving 64 and 191.
        const float f = (10.0f - depth) / 10.0f;
        EXPECT_TRUE(Near(Pixel(32, 32), Rgb{Channel(f), 0, Channel(1.0f - f)}, 2))
            << depth << ": " << testing::PrintToString(Pixel(32, 32));
    }
    // Exponential table fog: e^(-depth x density).
    platform::SetRenderState(m_device, platform::rs::FogVertexMode, 0);
    // The vertex mode was put back to 0 just before, so that the table mode alone decides the fog
    // here.
    platform::SetRenderState(m_device, platform::rs::FogTableMode, 1);
    platform::SetRenderState(m_device, platform::rs::FogDensity, Bits(0.2f));
    ClearTo(0xFF000000u);
    Draw();
    Present();
    // The vertex constants still hold the loop's last depth, 7.5, so the exponent is -1.5 and f is
    // about 0.223: red 57, blue 198. Changing the loop's depths means changing this number too.
    const float f = std::exp(-7.5f * 0.2f);
    EXPECT_TRUE(Near(Pixel(32, 32), Rgb{Channel(f), 0, Channel(1.0f - f)}, 2)) << testing::PrintToString(Pixel(32, 32));
    platform::SetRenderState(m_device, platform::rs::FogEnable, 0);
    ExpectNoGlError();
}

TEST_F(GlProgramTest, TextureStagesCombineTheirArgumentsByTheirOperations) {
    // Texture (0.8, 0.4, 0.2, 0.5) over diffuse (0.5, 0.5, 1.0, 1.0); texture factor (0, 1, 0, 0.25).
    platform::GpuTexture* texture = Texture(1, 1, {0x80CC6633u});
    // The texture stays bound to stage 0 for the whole test; the cases below change only how its
    // colour is combined.
    platform::SetTexture(m_device, 0, texture);
    platform::SetRenderState(m_device, platform::rs::TextureFactor, 0x4000FF00u);
    FullScreen(0xFF8080FFu, 0.5f, 0.5f);
    // The texture's bytes are exact fifths (0xCC is 204 / 255 = 0.8), but 0x80 is 128 / 255, about
    // 0.502, so the diffuse is written as that fraction to keep rounding out of the expected
    // values.
    const float t[3] = {0.8f, 0.4f, 0.2f}, d[3] = {128 / 255.0f, 128 / 255.0f, 1.0f}, k[3] = {0.0f, 1.0f, 0.0f};
    // One colour operation of stage 0 with its two arguments. The expected values are left
    // unclamped, since Channel clamps them: "add" reaches 1.2 in blue and is compared as 255.
    struct Case {
        const char* name;
        std::uint32_t op, arg1, arg2;
        float expected[3];
    };
    // For example, modulate gives green 0.4 x 0.502 = 0.201, which is 51. The blend takes the
    // texture's alpha as 0.5 although 0x80 is 0.502; that shifts a channel by well under one step,
    // inside the tolerance of 2.
    const Case cases[] = {
        {"modulate", platform::TexOpModulate, platform::TexArgTexture, platform::TexArgCurrent, {t[0] * d[0], t[1] * d[1], t[2] * d[2]}},
        {"select texture", platform::TexOpSelectArg1, platform::TexArgTexture, platform::TexArgCurrent, {t[0], t[1], t[2]}},
        {"select diffuse", platform::TexOpSelectArg2, platform::TexArgTexture, platform::TexArgDiffuse, {d[0], d[1], d[2]}},
        {"add", 7, platform::TexArgTexture, platform::TexArgDiffuse, {t[0] + d[0], t[1] + d[1], t[2] + d[2]}},
        {"factor", platform::TexOpSelectArg1, 3, platform::TexArgCurrent, {k[0], k[1], k[2]}},
        {"blend by texture alpha", 13, platform::TexArgTexture, platform::TexArgDiffuse,
         {0.5f * t[0] + 0.5f * d[0], 0.5f * t[1] + 0.5f * d[1], 0.5f * t[2] + 0.5f * d[2]}},
        {"complement", platform::TexOpSelectArg1, platform::TexArgTexture | 0x10, platform::TexArgCurrent,
         {1 - t[0], 1 - t[1], 1 - t[2]}},
    };
    // Stage states persist from one case to the next, so each case sets the operation and both
    // arguments, including an argument its operation ignores.
    for (const Case& c : cases) {
        platform::SetTextureStageState(m_device, 0, platform::tss::ColourOp, c.op);
        platform::SetTextureStageState(m_device, 0, platform::tss::ColourArg1, c.arg1);
        platform::SetTextureStageState(m_device, 0, platform::tss::ColourArg2, c.arg2);
        ClearTo(0xFF000000u);
        Draw();
        Present();
        const Rgb expected{Channel(c.expected[0]), Channel(c.expected[1]), Channel(c.expected[2])};
        EXPECT_TRUE(Near(Pixel(32, 32), expected, 2)) << c.name << ": " << testing::PrintToString(Pixel(32, 32));
    }
    // The alpha operation feeds the alpha test: the texture's 0.5 fails "greater than 200", the
    // diffuse 1.0 passes it.
    platform::SetTextureStageState(m_device, 0, platform::tss::ColourOp, platform::TexOpSelectArg2);
    // Alpha is compared on the 0..255 scale: the texture's 0x80 is 128, below the reference of
    // 200, while the diffuse alpha is 255.
    platform::SetRenderState(m_device, platform::rs::AlphaTestEnable, 1);
    platform::SetRenderState(m_device, platform::rs::AlphaFunc, platform::CmpGreater);
    platform::SetRenderState(m_device, platform::rs::AlphaRef, 200);
    for (auto [alphaOp, drawn] : {std::pair{platform::TexOpSelectArg1, false}, {platform::TexOpSelectArg2, true}}) {
        platform::SetTextureStageState(m_device, 0, platform::tss::AlphaOp, alphaOp);
        platform::SetTextureStageState(m_device, 0, platform::tss::AlphaArg2, platform::TexArgDiffuse);
        ClearTo(0xFF000000u);
        Draw();
        Present();
        // The colour operation now selects the diffuse colour, which is not black. A black centre
        // can therefore only be the clear showing through, meaning that the alpha test rejected
        // the quad.
        EXPECT_EQ(Pixel(32, 32) == (Rgb{0, 0, 0}), !drawn) << alphaOp;
    }
    // The test has to be off again before the two-stage draw, whose alpha is not meant to decide
    // whether its pixels appear.
    platform::SetRenderState(m_device, platform::rs::AlphaTestEnable, 0);
    // A second stage modulates with the first's result.
    platform::SetTextureStageState(m_device, 0, platform::tss::ColourOp, platform::TexOpSelectArg1);
    // Stage 0 hands on the plain texture colour, so that the result below is the product of the
    // two textures with no diffuse in it.
    platform::SetTextureStageState(m_device, 0, platform::tss::ColourArg1, platform::TexArgTexture);
    platform::SetTexture(m_device, 1, Texture(1, 1, {0xFF808080u}));
    platform::SetTextureStageState(m_device, 1, platform::tss::ColourOp, platform::TexOpModulate);
    platform::SetTextureStageState(m_device, 1, platform::tss::ColourArg1, platform::TexArgTexture);
    // The current argument in stage 1 is what stage 0 produced; this is the link between the two
    // stages that the draw checks.
    platform::SetTextureStageState(m_device, 1, platform::tss::ColourArg2, platform::TexArgCurrent);
    platform::SetTextureStageState(m_device, 1, platform::tss::AlphaOp, platform::TexOpSelectArg2);
    ClearTo(0xFF000000u);
    Draw();
    Present();
    // The stages multiply (0.8, 0.4, 0.2) by 0.502, so the expected pixel is about (102, 51, 26).
    // Without the second stage it would be (204, 102, 51).
    const float grey = 128 / 255.0f;
    EXPECT_TRUE(Near(Pixel(32, 32), Rgb{Channel(t[0] * grey), Channel(t[1] * grey), Channel(t[2] * grey)}, 2))
        << testing::PrintToString(Pixel(32, 32));
    platform::SetTexture(m_device, 1, nullptr);
    platform::SetTexture(m_device, 0, nullptr);
    ExpectNoGlError();
}

TEST_F(GlProgramTest, PixelCentresFallOnWholeScreenCoordinates) {
    // 64 texels of alternating red and blue over 64 pixels, linearly filtered, with the quad's
    // edges half a pixel up and left as the game places screen-space quads: each pixel samples
    // its texel's centre, so no pixel mixes two texels.
    std::vector<std::uint32_t> texels(kSize);
    // Neighbouring texels share no channel, so a sampling position that is off by part of a texel
    // shows up as a purple mix instead of passing unnoticed.
    for (int i = 0; i < kSize; ++i) texels[i] = i % 2 ? 0xFF0000FFu : 0xFFFF0000u;
    platform::SetTexture(m_device, 0, Texture(kSize, 1, texels));
    for (std::uint32_t state : {platform::kSamplerMagFilter, platform::kSamplerMinFilter})
        platform::SetSamplerState(m_device, 0, state, platform::kFilterLinear);
    // The screen is 2 clip units wide, so one pixel is 2 / kSize and half a pixel is 1 / kSize:
    // 1/64 for 64 pixels.
    const float half = 1.0f / kSize;
    std::vector<Vertex> quad(4);
    // Left and right both move by -half, top and bottom both by +half, so the quad keeps its size.
    // Unshifted, each sample would land on the border between two texels and linear filtering
    // would return half red and half blue.
    Rectangle(quad.data(), -1 - half, 1 + half, 1 - half, -1 + half, 0xFFFFFFFFu);
    Vertices(quad);
    ClearTo(0xFF000000u);
    Draw();
    Present();
    // (Within 1/128 of a texel: centres sit just inside the top-left rule.)
    for (int x : {0, 1, 2, 31, 32, 62, 63})
        EXPECT_TRUE(Near(Pixel(x, 32), x % 2 ? (Rgb{0, 0, 255}) : (Rgb{255, 0, 0}), 3))
            << x << ": " << testing::PrintToString(Pixel(x, 32));
    platform::SetTexture(m_device, 0, nullptr);
}

TEST_F(GlProgramTest, SurfacesFillCopyAndFaceACubeThatSamplesByDirection) {
    // A render target filled green reads back green when drawn.
    platform::GpuTexture* target = Texture(16, 16, {}, platform::kUsageRenderTarget, platform::kPoolDefault);
    platform::GpuSurface* surface = nullptr;
    ASSERT_EQ(platform::GetTextureSurface(target, 0, 0, &surface), kDisplayOk);
    ASSERT_EQ(platform::FillSurface(surface, 0xFF00FF00u), kDisplayOk) << hl::DebugLog();
    // GetTextureSurface hands out a reference that the caller must release. The texture stays
    // usable afterwards, as the draw below shows.
    platform::Release(surface);
    FullScreen(0xFFFFFFFFu);
    platform::SetTexture(m_device, 0, target);
    ClearTo(0xFF000000u);
    Draw();
    Present();
    EXPECT_EQ(Pixel(32, 32), (Rgb{0, 255, 0}));

    // The frame copied into the target, then the target copied into a second one, draws back.
    std::vector<Vertex> halves(8);
    Rectangle(&halves[0], -1, 1, 0, -1, 0xFFFF0000u);
    Rectangle(&halves[4], 0, 1, 1, -1, 0xFF0000FFu);
    Vertices(halves);
    // Unbinding the green target leaves the halves in their vertex colours alone, and keeps the
    // texture from being bound as a source while the frame is copied into it.
    platform::SetTexture(m_device, 0, nullptr);
    ClearTo(0xFF000000u);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 4, 2), kDisplayOk);
    // The copy is taken before Present, while the halves are still in the back buffer. It also
    // shrinks the frame to the target's 16 x 16.
    ASSERT_EQ(platform::CopyBackBufferToTexture(m_device, target), kDisplayOk);
    platform::GpuTexture* second = Texture(16, 16, {}, platform::kUsageRenderTarget, platform::kPoolDefault);
    platform::GpuSurface* from = nullptr;
    platform::GpuSurface* to = nullptr;
    ASSERT_EQ(platform::GetTextureSurface(target, 0, 0, &from), kDisplayOk);
    ASSERT_EQ(platform::GetTextureSurface(second, 0, 0, &to), kDisplayOk);
    ASSERT_EQ(platform::CopySurface(to, from), kDisplayOk) << hl::DebugLog();
    platform::Release(from);
    platform::Release(to);
    FullScreen(0xFFFFFFFFu);
    platform::SetTexture(m_device, 0, second);
    // Clearing to green, a colour neither half holds, means a quad that is not drawn cannot be
    // mistaken for a correct copy. The probes at 16 and 48 sit in the middle of the halves, away
    // from the seam that scaling may blur.
    ClearTo(0xFF00FF00u);
    Draw();
    Present();
    EXPECT_EQ(Pixel(16, 32), (Rgb{255, 0, 0}));
    EXPECT_EQ(Pixel(48, 32), (Rgb{0, 0, 255}));

    // Six 1 x 1 textures copied into the faces of a cube (as the renderer fills its cubes); the
    // direction (1, 0.1, 0) reads face 0 (+x), (0.1, -1, 0) face 3 (-y).
    platform::GpuTexture* cube = nullptr;
    ASSERT_EQ(platform::CreateCubeTexture(m_device, 1, 1, 0, df::kA8R8G8B8, platform::kPoolManaged, &cube), kDisplayOk);
    m_textures.push_back(cube);
    // The six colours all differ, so sampling the wrong face, or a copy that landed on the wrong
    // face, gives a wrong colour.
    const std::uint32_t faces[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    for (std::uint32_t face = 0; face < 6; ++face) {
        platform::GpuTexture* source = Texture(1, 1, {faces[face]});
        ASSERT_EQ(platform::GetTextureSurface(source, 0, 0, &from), kDisplayOk);
        ASSERT_EQ(platform::GetTextureSurface(cube, face, 0, &to), kDisplayOk);
        ASSERT_EQ(platform::CopySurface(to, from), kDisplayOk);
        // Both surface references are taken anew for each face and released in the same round;
        // only the textures stay in m_textures.
        platform::Release(from);
        platform::Release(to);
    }
    platform::SetTexture(m_device, 0, cube);
    // The component with the largest size picks the face and its sign picks the side: (1, 0.1) is
    // +x, red, and (0.1, -1) is -y, face 3, yellow. Each round gives all corners the same
    // direction, so the whole quad shows one face.
    for (auto [u, v, expected] : {std::tuple{1.0f, 0.1f, Rgb{255, 0, 0}}, {0.1f, -1.0f, Rgb{255, 255, 0}}}) {
        FullScreen(0xFFFFFFFFu, u, v);
        ClearTo(0xFF000000u);
        Draw();
        Present();
        EXPECT_EQ(Pixel(32, 32), expected) << u << ", " << v;
    }
    platform::SetTexture(m_device, 0, nullptr);

    // Depth-stencil surfaces: made, filled and copied on GL.
    platform::GpuSurface* depth[2] = {};
    // Iterating by reference to pointer lets the call write each new surface straight into the
    // array.
    for (platform::GpuSurface*& made : depth)
        ASSERT_EQ(platform::CreateDepthStencilSurface(m_device, 16, 16, df::kD24S8, &made), kDisplayOk);
    // For the depth surfaces the calls' results and the GL log are the check; their contents are
    // not read back.
    EXPECT_EQ(platform::FillSurface(depth[0], 0), kDisplayOk);
    EXPECT_EQ(platform::CopySurface(depth[1], depth[0]), kDisplayOk);
    for (platform::GpuSurface* made : depth) platform::Release(made);
    ExpectNoGlError();
}

TEST_F(GlProgramTest, EventQueriesAreReachedOnceTheWorkBeforeThemIsDone) {
    platform::GpuQuery* query = nullptr;
    ASSERT_EQ(platform::CreateEventQuery(m_device, &query), kDisplayOk);
    // A query that was never issued has no work to wait for, yet must answer "not yet" and not
    // "reached".
    EXPECT_EQ(platform::GetQueryData(query), platform::kDisplayNotYet) << "never issued";
    FullScreen(0xFFFFFFFFu);
    ClearTo(0xFF000000u);
    Draw();
    // Issued after the draw, so that the draw is part of the work the query waits for. No Present
    // follows: polling alone has to see the query through.
    ASSERT_EQ(platform::IssueQuery(query), kDisplayOk);
    platform::DisplayResult reached = platform::kDisplayNotYet;
    // The wait is bounded: at most 2000 polls with a pause of a millisecond after each unfinished
    // one, so a fence that never signals fails the test after a few seconds instead of hanging it.
    for (int poll = 0; poll < 2000 && reached == platform::kDisplayNotYet; ++poll) {
        reached = platform::GetQueryData(query);
        if (reached == platform::kDisplayNotYet) SDL_Delay(1);
    }
    EXPECT_EQ(reached, kDisplayOk);
    EXPECT_EQ(platform::GetQueryData(query), kDisplayOk) << "stays reached";
    platform::Release(query);
    ExpectNoGlError();
}

// ---- Effects ----------------------------------------------------------------------------------

// Position, normal, texture coordinates, a colour (a skinned model's bone indices, bytes in
// memory order), four weights.
struct ModelVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    // Effects read this either as a colour or as four bone numbers. A bone number goes into the
    // first byte in memory, which is the lowest byte of the value on a little-endian machine, so
    // the value 1 means bone 1.
    std::uint32_t colour;
    float weights[4];
};
// The offsets must follow ModelVertex exactly: 12 bytes of position, 12 of normal, 8 of texture
// coordinates, 4 of colour and 16 of weights, 52 in all. Changing a field means changing the
// offsets after it and, for a new element, the count of 5 passed in SetUp.
constexpr platform::VertexElement kModelElements[] = {
    {0, 0, platform::VertexType::Float3, platform::VertexUsage::Position, 0},
    {0, 12, platform::VertexType::Float3, platform::VertexUsage::Normal, 0},
    {0, 24, platform::VertexType::Float2, platform::VertexUsage::TexCoord, 0},
    {0, 32, platform::VertexType::Colour, platform::VertexUsage::Colour, 0},
    {0, 36, platform::VertexType::Float4, platform::VertexUsage::BlendWeight, 0},
};

// Adds the effects to the quad tests. A test gets an effect from Effect, gives its parameters
// neutral values with Plain and overrides what it examines, then lays down vertices with
// ModelRectangle and draws through DrawWith. All effects made by Effect share m_pool.
class GlEffectTest : public GlProgramTest {
protected:
    void SetUp() override {
        GlProgramTest::SetUp();
        // Without a started display there is no device to create anything on. The members then
        // stay null, which is why TearDown tests each before using it.
        if (!Started()) return;
        ASSERT_EQ(platform::CreateEffectPool(&m_pool), kDisplayOk);
        ASSERT_EQ(platform::CreateVertexDeclaration(m_device, kModelElements, 5, &m_modelDeclaration), kDisplayOk);
    }
    void TearDown() override {
        // Effects go before the pool they were created in. The declaration is unbound before it is
        // released, and the base's TearDown comes last because these calls still need the device.
        for (platform::GpuEffect* effect : m_effects) platform::Release(effect);
        if (m_pool) platform::Release(m_pool);
        if (m_device) platform::SetVertexDeclaration(m_device, nullptr);
        if (m_modelDeclaration) platform::Release(m_modelDeclaration);
        GlProgramTest::TearDown();
    }
    // Creates the library's effect with this number and selects its first technique that
    // validates. The effect is kept in m_effects, which releases it in TearDown and lets the mode
    // change test walk all effects around a reset. If creation fails it returns null, so callers
    // assert on the result.
    platform::GpuEffect* Effect(int id) {
        platform::GpuEffect* effect = nullptr;
        EXPECT_EQ(platform::CreateEffect(m_device, EffectLibrary::Standard().Find(id), m_pool, platform::kEffectNoPreshader,
                                         &effect),
                  kDisplayOk)
            << id;
        if (!effect) return nullptr;
        m_effects.push_back(effect);
        EffectHandle technique = 0;
        // Starting from handle 0 searches from the first technique. If none validates, the effect
        // comes back without a technique having been selected here.
        if (platform::FindNextValidTechnique(effect, 0, &technique) == kDisplayOk) platform::SetTechnique(effect, technique);
        return effect;
    }
    // A handle of 0 means the effect has no parameter of that name, which catches a misspelt name
    // at once. As in Draw, the ASSERT ends only this helper. The count is in floats, so a matrix
    // is 16 values.
    void Set(platform::GpuEffect* effect, const char* name, std::vector<float> values) {
        const EffectHandle handle = platform::GetParameterByName(effect, name);
        ASSERT_NE(handle, 0u) << name;
        ASSERT_EQ(platform::SetEffectFloatArray(effect, handle, values.data(), static_cast<std::uint32_t>(values.size())),
                  kDisplayOk)
            << name;
    }
    // Identity view and world, white light of `ambient`, no directional light, brightness 0.5
    // (a gain of 1), no fog, a white texture.
    void Plain(platform::GpuEffect* effect, float ambient = 1.0f) {
        const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Set(effect, "s_WorldToScreen", identity);
        Set(effect, "g_ObjectToWorld", identity);
        Set(effect, "g_fAlpha", {1.0f});
        Set(effect, "g_fBrightness", {0.5f});
        Set(effect, "s_LightAmbientColour", {ambient, ambient, ambient, 1.0f});
        Set(effect, "s_LightDirectionalColour", {0, 0, 0, 0});
        Set(effect, "s_LightDirectionalDirection", {0, 0, 1, 0});
        // The fog factor is distance x first + second, so 0 and 1 give a factor of 1 at every
        // distance, which is no fog. The fog test replaces these two values.
        Set(effect, "s_FogParams", {0.0f, 1.0f, 0.0f, 70.0f});
        // Created once and then reused by further calls; m_textures holds it for release.
        if (!m_white) m_white = Texture(1, 1, {0xFFFFFFFFu});
        // "t_2x" scales by 0.75 + 0.5 x noise: mid grey noise leaves the colour as it is.
        if (const EffectHandle noise = platform::GetParameterByName(effect, "g_TextureNoise")) {
            // Only effects that have the noise parameter get it. 0x80 is 0.502, so the scale comes
            // to 0.75 + 0.251 = 1.001, too little to move a channel by a whole step.
            if (!m_grey) m_grey = Texture(1, 1, {0xFF808080u});
            ASSERT_EQ(platform::SetEffectTexture(effect, noise, m_grey), kDisplayOk);
        }
        ASSERT_EQ(platform::SetEffectTexture(effect, platform::GetParameterByName(effect, "g_TextureDiffuse"), m_white),
                  kDisplayOk);
    }
    // A rectangle facing the viewer (normal towards -z) at depth 0.5 in a vertex colour that
    // multiplies what a model effect draws (white leaves it), all its weight on the colour's
    // first byte: the bone of a skinned model.
    void ModelRectangle(float left, float top, float right, float bottom, std::uint32_t colour = 0xFFFFFFFFu) {
        // Corners run top left, top right, bottom left, bottom right, the order in which a strip
        // of two triangles covers the rectangle. DrawWith relies on it.
        std::vector<ModelVertex> vertices = {
            {left, top, 0.5f, 0, 0, -1, 0, 0, colour, {1, 0, 0, 0}},
            {right, top, 0.5f, 0, 0, -1, 1, 0, colour, {1, 0, 0, 0}},
            {left, bottom, 0.5f, 0, 0, -1, 0, 1, colour, {1, 0, 0, 0}},
            {right, bottom, 0.5f, 0, 0, -1, 1, 1, colour, {1, 0, 0, 0}},
        };
        // Each call makes a fresh buffer and hands it to m_vertexBuffers, so a test may call this
        // in a loop without overwriting vertices an earlier draw used.
        platform::GpuVertexBuffer* buffer = nullptr;
        const std::uint32_t length = static_cast<std::uint32_t>(vertices.size() * sizeof(ModelVertex));
        ASSERT_EQ(platform::CreateVertexBuffer(m_device, length, 0, platform::kPoolManaged, &buffer), kDisplayOk);
        m_vertexBuffers.push_back(buffer);
        void* data = nullptr;
        ASSERT_EQ(platform::LockVertexBuffer(buffer, 0, 0, 0, &data), kDisplayOk);
        std::memcpy(data, vertices.data(), length);
        ASSERT_EQ(platform::UnlockVertexBuffer(buffer), kDisplayOk);
        platform::SetStreamSource(m_device, 0, buffer, 0, sizeof(ModelVertex));
        // The model declaration stays bound after this call. A test that then draws with
        // FullScreen must first set m_declaration again, as the shadow volume test does, since the
        // two vertex layouts differ.
        platform::SetVertexDeclaration(m_device, m_modelDeclaration);
    }
    // One pass of the effect's current technique around one strip of two triangles.
    void DrawWith(platform::GpuEffect* effect) {
        // The pass count is received but not used: this always draws pass 0. The draw has to sit
        // between the begin and the end of the pass, and the ends mirror the begins in reverse.
        std::uint32_t passes = 0;
        ASSERT_EQ(platform::BeginEffect(effect, &passes, platform::kEffectDoNotSaveState), kDisplayOk);
        ASSERT_EQ(platform::BeginEffectPass(effect, 0), kDisplayOk);
        EXPECT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk) << hl::DebugLog();
        platform::EndEffectPass(effect);
        platform::EndEffect(effect);
    }

    // Created in SetUp and released after the last effect.
    platform::GpuEffectPool* m_pool = nullptr;
    platform::GpuVertexDeclaration* m_modelDeclaration = nullptr;
    // Both one-texel textures are only cached here; m_textures owns them, so setting a pointer to
    // null loses nothing and makes the next Plain create another.
    platform::GpuTexture* m_white = nullptr;
    platform::GpuTexture* m_grey = nullptr;
    // Every effect a test creates belongs here, including one it makes directly with CreateEffect,
    // or TearDown will not release it.
    std::vector<platform::GpuEffect*> m_effects;
};

TEST_F(GlEffectTest, EveryEffectCompilesLinksAndValidatesEachTechnique) {
    // The library's numbers have gaps: a number with no description is skipped, not counted as a
    // failure.
    for (int id = 0; id < EffectLibrary::kEffects; ++id) {
        const platform::EffectDesc* desc = EffectLibrary::Standard().Find(id);
        if (!desc) continue;
        platform::GpuEffect* effect = Effect(id);
        ASSERT_NE(effect, nullptr) << id;
        // Technique handles count from 1 while the description's array counts from 0, hence t + 1
        // next to techniques[t]. Every technique is validated, not just the one Effect selected.
        for (std::uint32_t t = 0; t < desc->techniqueCount; ++t)
            EXPECT_EQ(platform::ValidateTechnique(effect, t + 1), kDisplayOk) << desc->name << " " << desc->techniques[t].name;
    }
    ExpectNoGlError();
}

TEST_F(GlEffectTest, ALitFlatQuadTakesItsColourFromItsLightsAndMaterial) {
    platform::GpuEffect* effect = Effect(1);
    ASSERT_NE(effect, nullptr);
    // Ambient 0.25 is the base to which the two lights below are added.
    Plain(effect, 0.25f);
    // Directional (0.5, 0.25, 0) straight onto the quad, an instance light (0, 0.125, 0.25) at
    // 60 degrees: cos 0.5. Brightness 0.6509804 doubles to a gain of 1.3019608.
    Set(effect, "s_LightDirectionalColour", {0.5f, 0.25f, 0.0f, 1.0f});
    Set(effect, "s_LightDirectionalDirection", {0, 0, 1, 0});
    // The vector has length 1 (0.75 + 0.25 under the root). Its z of 0.5 is the cosine against the
    // quad's normal, so this light counts for half of its colour.
    Set(effect, "g_LightInstanceDirection", {0.0f, std::sqrt(3.0f) / 2.0f, 0.5f});
    Set(effect, "g_LightInstanceColour", {0.0f, 0.125f, 0.25f, 1.0f});
    Set(effect, "g_fBrightness", {166.0f / 255.0f});
    platform::SetTexture(m_device, 0, nullptr);
    // Only the cached pointer is dropped; the white texture itself stays in m_textures. The
    // material takes its place in the effect below.
    m_white = nullptr;
    platform::GpuTexture* material = Texture(1, 1, {0xFFC08040u});
    platform::SetEffectTexture(effect, platform::GetParameterByName(effect, "g_TextureDiffuse"), material);
    ModelRectangle(-1, 1, 1, -1);
    ClearTo(0xFF000000u);
    DrawWith(effect);
    Present();
    const float gain = 2.0f * 166.0f / 255.0f;
    // Ambient, then directional, then half of the instance light: (0.75, 0.5625, 0.375). Times the
    // texel and the gain of 1.302 this gives about (187, 94, 31).
    const float light[3] = {0.25f + 0.5f, 0.25f + 0.25f + 0.125f * 0.5f, 0.25f + 0.25f * 0.5f};
    const float texel[3] = {0xC0 / 255.0f, 0x80 / 255.0f, 0x40 / 255.0f};
    const Rgb expected{Channel(texel[0] * light[0] * gain), Channel(texel[1] * light[1] * gain),
                       Channel(texel[2] * light[2] * gain)};
    EXPECT_TRUE(Near(Pixel(32, 32), expected, 2)) << testing::PrintToString(Pixel(32, 32)) << " expected "
                                                  << testing::PrintToString(expected);
    ExpectNoGlError();
}

// The geometry packages' effect (skid marks, light quads, flares, beams, ground pools) draws its
// texture in its vertex colour whatever the scene's light: under a night's faint light a lit
// model's quad is all but black, the light's quad keeps its own colour.
TEST_F(GlEffectTest, GeometryPackagesTakeTheirVertexColourNotTheScenesLight) {
    platform::GpuTexture* material = Texture(1, 1, {0xFFC08040u});
    // Texel times vertex colour with no light and no gain in it: 192 x 128 / 255 = 96, and
    // likewise 64 and 32.
    const Rgb own{Channel(0xC0 / 255.0f * 0x80 / 255.0f), Channel(0x80 / 255.0f * 0x80 / 255.0f),
                  Channel(0x40 / 255.0f * 0x80 / 255.0f)};
    // Both effects get the same parameters, texture and quad, so a difference in the picture can
    // only come from the effect itself.
    for (int id : {10, 1}) {
        platform::GpuEffect* effect = Effect(id);
        ASSERT_NE(effect, nullptr);
        Plain(effect, 0.05f);
        // This would be a gain of 1.3, yet the expected colour for effect 10 leaves it out: its
        // result must not depend on brightness either.
        Set(effect, "g_fBrightness", {166.0f / 255.0f});
        platform::SetEffectTexture(effect, platform::GetParameterByName(effect, "g_TextureDiffuse"), material);
        ModelRectangle(-1, 1, 1, -1, 0xFF808080u);
        ClearTo(0xFF000000u);
        DrawWith(effect);
        Present();
        // Effect 1 takes the ambient 0.05 times 1.3, so it draws about (6, 4, 2) where effect 10
        // draws (96, 64, 32). The wide tolerance of 16 demands a clear difference, not one of
        // rounding.
        if (id == 10)
            EXPECT_TRUE(Near(Pixel(32, 32), own, 2)) << testing::PrintToString(Pixel(32, 32));
        else
            EXPECT_FALSE(Near(Pixel(32, 32), own, 16)) << "a lit model under the night's light";
    }
    ExpectNoGlError();
}

TEST_F(GlEffectTest, DistanceFogOfTheViewAtTwoCameraPositions) {
    platform::GpuEffect* effect = Effect(1);
    ASSERT_NE(effect, nullptr);
    Plain(effect);
    // Fog from 0 to 4 units, towards black; every corner of the quad is sqrt(2 + (0.5 + c)^2)
    // from a camera at (0, 0, -c), and the factor is linear between corners.
    Set(effect, "s_FogParams", {-1.0f / 4.0f, 4.0f / 4.0f, 0.0f, 70.0f});
    // The effect supplies the factor from its own parameters; the render states switch fog on and
    // supply its colour.
    platform::SetRenderState(m_device, platform::rs::FogEnable, 1);
    platform::SetRenderState(m_device, platform::rs::FogColour, 0xFF000000u);
    ModelRectangle(-1, 1, 1, -1);
    for (float camera : {0.5f, 2.5f}) {
        Set(effect, "s_CamPos", {0.0f, 0.0f, -camera, 1.0f});
        // Blue can be told from any grey the fog produces, so a missing quad fails the check.
        ClearTo(0xFF0000FFu);
        DrawWith(effect);
        Present();
        // The distance is the corners', not the centre's, because the factor is computed at the
        // corners. For the camera at 0.5 it is 1.732, giving grey 145; worked out at the centre, 1
        // unit away, it would be 191. At 2.5 it is 3.317, giving 44.
        const float distance = std::sqrt(2.0f + (0.5f + camera) * (0.5f + camera));
        const int grey = Channel(1.0f - distance / 4.0f);
        EXPECT_TRUE(Near(Pixel(32, 32), Rgb{grey, grey, grey}, 2)) << camera << ": " << testing::PrintToString(Pixel(32, 32));
    }
    platform::SetRenderState(m_device, platform::rs::FogEnable, 0);
}

TEST_F(GlEffectTest, ASkinnedQuadMovesByItsBonesMatrix) {
    platform::GpuEffect* effect = Effect(34);
    ASSERT_NE(effect, nullptr);
    Plain(effect);
    // Bone 0 the identity, bone 1 a move of 1 to the right (row vectors: the move in the last
    // row), set as the renderer does: each transposed, the first three rows kept.
    float bones[2][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    ASSERT_EQ(platform::SetEffectMatrixArray(effect, platform::GetParameterBySemantic(effect, "WORLDMATRIXARRAY"),
                                             &bones[0][0], 2),
              kDisplayOk);
    // The bone is passed where ModelRectangle takes its colour: 0 or 1 in the first byte. White is
    // expected although the vertex colour is then almost zero, so this effect must use those bytes
    // as indices and not as a tint.
    for (auto [bone, left, right] : {std::tuple{std::uint8_t{0}, Rgb{255, 255, 255}, Rgb{0, 0, 0}},
                                     {std::uint8_t{1}, Rgb{0, 0, 0}, Rgb{255, 255, 255}}}) {
        // The quad covers the left half, -1 to 0. Bone 0 leaves it there and bone 1 moves it to 0
        // to 1, so the two probes swap colours.
        ModelRectangle(-1, 1, 0, -1, bone);
        ClearTo(0xFF000000u);
        DrawWith(effect);
        Present();
        EXPECT_EQ(Pixel(16, 32), left) << "bone " << int(bone);
        EXPECT_EQ(Pixel(48, 32), right) << "bone " << int(bone);
    }
    ExpectNoGlError();
}

TEST_F(GlEffectTest, AShadowVolumeMarksTheStencilWhereItsExtrudedFacesReach) {
    platform::GpuEffect* effect = Effect(43);
    ASSERT_NE(effect, nullptr);
    Plain(effect);
    // Light travelling along +x meets a quad whose normal faces +x from behind: the quad is
    // turned away from the light and moves g_fExtrusion along it.
    Set(effect, "s_LightDirectionalDirection", {1, 0, 0, 0});
    // The probes tell a moved quad from an unmoved one: without the move, pixels 4 and 12 would be
    // marked and 40 would not.
    Set(effect, "g_fExtrusion", {0.5f});
    // Written out by hand because ModelRectangle fixes the normal to -z, while this quad needs +x,
    // the light's own direction.
    std::vector<ModelVertex> vertices = {
        {-1, 1, 0.5f, 1, 0, 0, 0, 0, 0, {1, 0, 0, 0}},
        {0, 1, 0.5f, 1, 0, 0, 1, 0, 0, {1, 0, 0, 0}},
        {-1, -1, 0.5f, 1, 0, 0, 0, 1, 0, {1, 0, 0, 0}},
        {0, -1, 0.5f, 1, 0, 0, 1, 1, 0, {1, 0, 0, 0}},
    };
    platform::GpuVertexBuffer* buffer = nullptr;
    ASSERT_EQ(platform::CreateVertexBuffer(m_device, sizeof(ModelVertex) * 4, 0, platform::kPoolManaged, &buffer), kDisplayOk);
    m_vertexBuffers.push_back(buffer);
    void* data = nullptr;
    ASSERT_EQ(platform::LockVertexBuffer(buffer, 0, 0, 0, &data), kDisplayOk);
    std::memcpy(data, vertices.data(), sizeof(ModelVertex) * 4);
    platform::UnlockVertexBuffer(buffer);
    platform::SetStreamSource(m_device, 0, buffer, 0, sizeof(ModelVertex));
    platform::SetVertexDeclaration(m_device, m_modelDeclaration);
    // The stencil must start at 0, because the volume increments it and the second draw looks for
    // exactly 1.
    ASSERT_EQ(platform::Clear(m_device, 0, nullptr, platform::kClearTarget | platform::kClearStencil, 0xFF000000u, 1.0f, 0),
              kDisplayOk);
    platform::SetRenderState(m_device, platform::rs::StencilEnable, 1);
    platform::SetRenderState(m_device, platform::rs::StencilFunc, platform::CmpAlways);
    // The quad's two triangles cover each pixel once, so a single increment leaves 1 inside the
    // moved quad and 0 outside.
    platform::SetRenderState(m_device, platform::rs::StencilPass, platform::StencilIncr);
    // With colour writes off, the volume changes only the stencil and the frame stays black until
    // the second draw.
    platform::SetRenderState(m_device, platform::rs::ColourWriteEnable, 0);
    // Culling is off so that the volume's faces count whichever way they are wound.
    platform::SetRenderState(m_device, platform::rs::CullMode, platform::CullNone);
    DrawWith(effect);
    // Where the stencil holds 1, white.
    platform::SetRenderState(m_device, platform::rs::ColourWriteEnable, 0xF);
    // The second draw is an ordinary full-screen quad that passes only where the stencil equals
    // the reference. Keeping the stencil on a pass stops this draw from altering the mask it
    // reads.
    platform::SetRenderState(m_device, platform::rs::StencilFunc, platform::CmpEqual);
    platform::SetRenderState(m_device, platform::rs::StencilRef, 1);
    platform::SetRenderState(m_device, platform::rs::StencilPass, platform::StencilKeep);
    // FullScreen writes the fixture's own vertices, so its declaration has to replace the model
    // one before drawing.
    platform::SetVertexDeclaration(m_device, m_declaration);
    FullScreen(0xFFFFFFFFu);
    Draw();
    Present();
    // Stencil and culling are put back so that they do not reach what is drawn later on this
    // device.
    platform::SetRenderState(m_device, platform::rs::StencilEnable, 0);
    platform::SetRenderState(m_device, platform::rs::CullMode, platform::CullCounterClockwise);
    // Independently: the quad spans x -1..0 and moves 0.5 along +x, so -0.5..0.5 is covered;
    // pixel x has its centre at clip x = (x + 0.5) / 32 - 1 less half a pixel.
    for (auto [x, marked] : {std::pair{4, false}, {12, false}, {20, true}, {40, true}, {52, false}, {60, false}})
        EXPECT_EQ(Pixel(x, 32), marked ? (Rgb{255, 255, 255}) : (Rgb{0, 0, 0})) << x;
    ExpectNoGlError();
}

TEST_F(GlEffectTest, AnAdditiveSpriteAndAnAlphaTestedEdge) {
    platform::GpuEffect* effect = Effect(41);
    ASSERT_NE(effect, nullptr);
    // Left texel alpha 255, right 0: the alpha test at "greater than 128" keeps the left half.
    platform::GpuTexture* edge = Texture(2, 1, {0xFF00FF00u, 0x0000FF00u});
    ASSERT_EQ(platform::SetEffectTexture(effect, platform::GetParameterByName(effect, "g_TextureDiffuse"), edge), kDisplayOk);
    FullScreen(0xFFFFFFFFu);
    // The faint blue background marks where nothing was drawn, and is what the additive draw below
    // adds to.
    ClearTo(0xFF000040u);
    platform::SetRenderState(m_device, platform::rs::AlphaTestEnable, 1);
    platform::SetRenderState(m_device, platform::rs::AlphaFunc, platform::CmpGreater);
    platform::SetRenderState(m_device, platform::rs::AlphaRef, 128);
    DrawWith(effect);
    Present();
    EXPECT_EQ(Pixel(16, 32), (Rgb{0, 255, 0}));
    EXPECT_EQ(Pixel(48, 32), (Rgb{0, 0, 0x40}));
    platform::SetRenderState(m_device, platform::rs::AlphaTestEnable, 0);
    // Additive: one plus one over the blue clear.
    platform::SetRenderState(m_device, platform::rs::AlphaBlendEnable, 1);
    platform::SetRenderState(m_device, platform::rs::SrcBlend, platform::BlendOne);
    platform::SetRenderState(m_device, platform::rs::DestBlend, platform::BlendOne);
    ClearTo(0xFF000040u);
    DrawWith(effect);
    Present();
    EXPECT_EQ(Pixel(16, 32), (Rgb{0, 255, 0x40}));
    platform::SetRenderState(m_device, platform::rs::AlphaBlendEnable, 0);
    ExpectNoGlError();
}

TEST_F(GlEffectTest, ATechniqueWithoutAProgramIsInvalidAndSelectionFindsNone) {
    // A description built by hand with two techniques, for a name that has no GLSL file. Creating
    // the effect still succeeds; the absence only shows when a technique is validated.
    const platform::EffectTechniqueDesc techniques[] = {{"t_2x", 1, 0x20, 0x20}, {"t_11", 1, 0x11, 0x11}};
    const platform::EffectParamDesc params[] = {{"g_fAlpha", nullptr, platform::EffectParamType::Float, 1, false}};
    const platform::EffectDesc desc{"effect99", techniques, 2, params, 1};
    platform::GpuEffect* effect = nullptr;
    ASSERT_EQ(platform::CreateEffect(m_device, &desc, m_pool, 0, &effect), kDisplayOk);
    m_effects.push_back(effect);
    // Handles 1 and 2 are the two techniques in the order of the array. With both invalid, the
    // search has nothing left to return.
    EXPECT_EQ(platform::ValidateTechnique(effect, 1), platform::kDisplayFail);
    EXPECT_EQ(platform::ValidateTechnique(effect, 2), platform::kDisplayFail);
    EffectHandle next = 0;
    EXPECT_EQ(platform::FindNextValidTechnique(effect, 0, &next), platform::kDisplayFail);
    EXPECT_NE(hl::DebugLog().find("no GLSL file effect99.glsl"), std::string::npos) << hl::DebugLog();
    // Drawing in it anyway is refused before GL.
    platform::SetTechnique(effect, 1);
    ModelRectangle(-1, 1, 1, -1);
    std::uint32_t passes = 0;
    // Beginning the effect and its pass both succeed; the refusal comes from the draw call. The
    // pass and effect are still ended as usual.
    ASSERT_EQ(platform::BeginEffect(effect, &passes, 0), kDisplayOk);
    ASSERT_EQ(platform::BeginEffectPass(effect, 0), kDisplayOk);
    EXPECT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), platform::kDisplayInvalidCall);
    platform::EndEffectPass(effect);
    platform::EndEffect(effect);
}

TEST_F(GlEffectTest, AModeChangeAndAMultisampleToggleKeepEveryResourceAndTheFrame) {
    platform::GpuEffect* effect = Effect(1);
    ASSERT_NE(effect, nullptr);
    // Ambient 0.5 with a gain of 1 on white gives 128, the grey expected on the left half.
    Plain(effect, 0.5f);
    ModelRectangle(-1, 1, 0, -1);
    // Draws the same vertices and effect each time without setting them up again, so whatever a
    // reset loses shows in the returned pixels: the first on the quad, the second on the cleared
    // right half.
    auto frame = [&] {
        ClearTo(0xFF000040u);
        DrawWith(effect);
        Present();
        return std::pair{Pixel(16, 32), Pixel(48, 32)};
    };
    const auto before = frame();
    EXPECT_TRUE(Near(before.first, Rgb{128, 128, 128}, 2)) << testing::PrintToString(before.first);
    // Remembered to compare at the end: the resets must keep the same GL context, since objects
    // made in one context do not carry over to an unrelated new one.
    void* context = SDL_GL_GetCurrentContext();
    platform::PresentParameters parameters = hl::DevicePresentParameters();
    // Three resets in a row, each starting from the state the one before left: full screen, then a
    // window with 4 samples, then a window without multisampling.
    for (auto [windowed, samples] : {std::pair{0u, 0u}, {1u, 4u}, {1u, 0u}}) {
        parameters.windowed = windowed;
        parameters.multisampleType = samples;
        // As the renderer does: effects let go of their device objects around the reset.
        for (platform::GpuEffect* held : m_effects) platform::EffectOnLostDevice(held);
        ASSERT_EQ(platform::Reset(m_device, &parameters), kDisplayOk) << hl::DebugLog();
        for (platform::GpuEffect* held : m_effects) platform::EffectOnResetDevice(held);
        // The viewport is set anew after every reset to cover the whole frame.
        const platform::Viewport whole{0, 0, kSize, kSize, 0.0f, 1.0f};
        platform::SetViewport(m_device, &whole);
        // Full screen scales the frame over the screen with its aspect kept; the window's buffers
        // follow a change of its size at the first swap.
        frame();
        // This second frame is the one compared. It must match the first picture exactly, with no
        // tolerance; both probes lie far from the quad's edge at the centre, where multisampling
        // could change a pixel.
        const auto after = frame();
        EXPECT_EQ(after.first, before.first) << "windowed " << windowed << ", samples " << samples;
        EXPECT_EQ(after.second, before.second) << "windowed " << windowed << ", samples " << samples;
    }
    EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
    ExpectNoGlError();
}

// The billboard declaration of the particle stores (80-byte vertices).
constexpr platform::VertexElement kBillboardElements[] = {
    {0, 0, platform::VertexType::Float3, platform::VertexUsage::Position, 1},
    {0, 12, platform::VertexType::Float3, platform::VertexUsage::TexCoord, 1},
    {0, 24, platform::VertexType::Float3, platform::VertexUsage::TexCoord, 2},
    {0, 36, platform::VertexType::Colour, platform::VertexUsage::Colour, 0},
    {0, 40, platform::VertexType::Colour, platform::VertexUsage::Colour, 1},
    {0, 44, platform::VertexType::Float2, platform::VertexUsage::Position, 2},
    {0, 52, platform::VertexType::Float2, platform::VertexUsage::TexCoord, 3},
    {0, 60, platform::VertexType::Float2, platform::VertexUsage::TexCoord, 0},
    {0, 68, platform::VertexType::Float3, platform::VertexUsage::Position, 0}};

TEST_F(GlEffectTest, AParticleRecordMovesGrowsAndFadesByTheBatchTime) {
    // Plain is not used here: the test sets the parameters this effect needs itself.
    platform::GpuEffect* effect = Effect(44);
    ASSERT_NE(effect, nullptr);
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Set(effect, "s_WorldToScreen", identity);
    Set(effect, "g_ObjectToWorld", identity);
    Set(effect, "s_CameraToScreen", identity);
    platform::SetRenderState(m_device, platform::rs::CullMode, 1);
    m_white = Texture(1, 1, {0xFFFFFFFFu});
    ASSERT_EQ(platform::SetEffectTexture(effect, platform::GetParameterByName(effect, "g_TextureDiffuse"), m_white),
              kDisplayOk);
    Set(effect, "g_Compression", {1, 1, 1, 1});
    // Born at step 10, dies at 30: starts at x = -0.5 moving 0.05 a step with an acceleration of
    // 0.002, 0.2 wide growing to 0.6, red turning blue.
    BillboardItem item{};
    item.position[2] = 0.5f;
    item.position[0] = -0.5f;
    item.vector1[0] = 0.05f;
    item.vector2[0] = 0.002f;
    item.startWidth = item.startHeight = 0.2f;
    item.endWidth = item.endHeight = 0.6f;
    item.colour[0] = item.colour[3] = 1.0f;
    item.colour2[2] = item.colour2[3] = 1.0f;
    item.startTime = 10.0f;
    item.endTime = 30.0f;
    // One item becomes two separate triangles, so six vertices of 80 bytes: 480 in all.
    std::vector<std::uint8_t> memory(6 * sizeof(BillboardVertex));
    // A slot over plain memory makes the table write its vertices into the vector, from where they
    // are copied into a real vertex buffer below. The vector must outlive the write.
    BufferSlot slot{};
    slot.type = kBufferSlotMemory;
    slot.size = static_cast<std::uint32_t>(memory.size());
    slot.memory = memory.data();
    DynamicModelTable table;
    ASSERT_TRUE(table.RegisterModel({DynamicModelTable::kModeBillboards, 1, 0x1F0000}, 0));
    table.SetSlot(&slot);
    // The vertices are written once. All later movement, growth and fading comes from the effect
    // and the time it is given, not from new vertices.
    table.WriteItems(0, 1, 0, &item);

    platform::GpuVertexBuffer* buffer = nullptr;
    ASSERT_EQ(platform::CreateVertexBuffer(m_device, slot.size, 0, platform::kPoolManaged, &buffer), kDisplayOk);
    m_vertexBuffers.push_back(buffer);
    void* data = nullptr;
    ASSERT_EQ(platform::LockVertexBuffer(buffer, 0, 0, 0, &data), kDisplayOk);
    std::memcpy(data, memory.data(), memory.size());
    ASSERT_EQ(platform::UnlockVertexBuffer(buffer), kDisplayOk);
    platform::GpuVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(platform::CreateVertexDeclaration(m_device, kBillboardElements, 9, &declaration), kDisplayOk);
    platform::SetStreamSource(m_device, 0, buffer, 0, sizeof(BillboardVertex));
    platform::SetVertexDeclaration(m_device, declaration);

    // Only the time in the first component differs between calls. It cannot use DrawWith, which
    // draws a strip; the record is a list of two triangles.
    auto draw = [&](float time) {
        Set(effect, "g_TimeAndConstants", {time, 0.0f, 1.0f, 0.5f});
        ClearTo(0xFF000000u);
        std::uint32_t passes = 0;
        ASSERT_EQ(platform::BeginEffect(effect, &passes, platform::kEffectDoNotSaveState), kDisplayOk);
        ASSERT_EQ(platform::BeginEffectPass(effect, 0), kDisplayOk);
        EXPECT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleList, 0, 2), kDisplayOk) << hl::DebugLog();
        platform::EndEffectPass(effect);
        platform::EndEffect(effect);
        Present();
    };
    // Turns a clip x into a pixel column: -0.5 gives 16 and 0.1 gives 35.2, cut to 35.
    auto column = [](float x) { return static_cast<int>((x + 1.0f) * 0.5f * kSize); };
    // Step 10: at -0.5, 0.2 wide, red.
    draw(10.0f);
    EXPECT_TRUE(Near(Pixel(column(-0.5f), 32), Rgb{255, 0, 0}, 2)) << testing::PrintToString(Pixel(column(-0.5f), 32));
    // A width of 0.2 is 6.4 pixels, so the edge is about 3 pixels from the centre and 6 is
    // outside.
    EXPECT_EQ(Pixel(column(-0.5f) + 6, 32), (Rgb{0, 0, 0}));
    // Step 20 (a = 10): x = -0.5 + 0.5 + 0.1 = 0.1, 0.4 wide, half way to blue.
    draw(20.0f);
    // The particle has left its starting place: its left edge is now at -0.1, near pixel 29.
    EXPECT_EQ(Pixel(column(-0.5f), 32), (Rgb{0, 0, 0}));
    EXPECT_TRUE(Near(Pixel(column(0.1f), 32), Rgb{128, 0, 128}, 3)) << testing::PrintToString(Pixel(column(0.1f), 32));
    // 0.4 is 12.8 pixels, about 6 to each side, so 5 is inside and 8 outside. With the starting
    // width this probe would be black.
    EXPECT_TRUE(Near(Pixel(column(0.1f) + 5, 32), Rgb{128, 0, 128}, 3)) << "0.4 wide";
    EXPECT_EQ(Pixel(column(0.1f) + 8, 32), (Rgb{0, 0, 0}));
    // Before its birth and from its death on nothing is drawn.
    for (float time : {9.0f, 30.0f, 45.0f}) {
        // 30 is exactly the end time, so the death step itself must already draw nothing. If it
        // were drawn there it would reach from x = 0.6 past the right edge, far wider than the
        // scan's 4-pixel step.
        draw(time);
        for (int x = 0; x < kSize; x += 4) EXPECT_EQ(Pixel(x, 32), (Rgb{0, 0, 0})) << time << " at " << x;
    }
    // This declaration belongs to the test and not to the fixture, so it is unbound and released
    // here.
    platform::SetVertexDeclaration(m_device, nullptr);
    platform::Release(declaration);
    ExpectNoGlError();
}

}  // namespace
