// Drawing through the display interface on the desktop backend's OpenGL, read back from the
// presented window (Xvfb with Mesa's software OpenGL). Run only with VELKOR_DESKTOP_TESTS=1.
#include "GlDrawFixture.h"

namespace {

using namespace gl_draw;

// The draw's numbers are base vertex 2, lowest index 0, 4 vertices, start index 3 and 2 triangles.
// Index 0 at position 3 therefore fetches vertex 0 + 2 = 2, the rectangle's first corner, and
// index 3 fetches vertex 5, the last one in the buffer.
TEST_F(GlDrawTest, IndexedDrawWithBaseVertexAndStartIndexFillsTheScreenInItsColour) {
    // Two unused vertices before the rectangle; three unused indices before its six.
    std::vector<Vertex> vertices(6);
    Rectangle(&vertices[2], -1, 1, 1, -1, 0xFF102030u);
    Vertices(vertices);
    // The leading sevens lie outside the declared range 0 to 3, so a draw that ignored the start
    // index could not pass.
    Indices({7, 7, 7, 0, 1, 2, 2, 1, 3});
    ClearTo(0xFF000000u);
    ASSERT_EQ(platform::DrawIndexedPrimitive(m_device, platform::PrimTriangleList, 2, 0, 4, 3, 2), kDisplayOk)
        << hl::DebugLog();
    Present();
    // Colour bytes B, G, R, A: 0x10 red, 0x20 green, 0x30 blue.
    for (auto [x, y] : {std::pair{1, 1}, {62, 1}, {1, 62}, {62, 62}, {32, 32}}) EXPECT_EQ(Pixel(x, y), (Rgb{0x10, 0x20, 0x30}));

    // An index outside the draw's vertex range, and vertices past the buffer, are refused.
    EXPECT_EQ(platform::DrawIndexedPrimitive(m_device, platform::PrimTriangleList, 2, 0, 3, 3, 2),
              platform::kDisplayInvalidCall);
    // Base 3 with 4 vertices needs vertices 3 to 6, but the buffer ends at 5.
    EXPECT_EQ(platform::DrawIndexedPrimitive(m_device, platform::PrimTriangleList, 3, 0, 4, 3, 2),
              platform::kDisplayInvalidCall);
    // Two triangles from index 4 need indices 4 to 9; the buffer holds nine, 0 to 8.
    EXPECT_EQ(platform::DrawIndexedPrimitive(m_device, platform::PrimTriangleList, 2, 0, 4, 4, 2),
              platform::kDisplayInvalidCall);
    // One triangle from vertex 4 would read vertices 4, 5 and 6, one more than there is.
    EXPECT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleList, 4, 1), platform::kDisplayInvalidCall);
    // This message belongs to the first refused draw: it declares 3 vertices, so indices 0 to 2
    // are allowed, while its list contains a 3.
    EXPECT_NE(hl::DebugLog().find("outside the draw's vertex range"), std::string::npos);
}

// Two triangles cover the same lower left half of the screen in opposite windings, so whichever
// colour appears tells which winding survived. The strips and lines follow with the cull mode set
// back.
TEST_F(GlDrawTest, CullingKeepsClockwiseFacesAndStripsAndLinesDraw) {
    // Bottom left, top left, bottom right: clockwise on the screen.
    std::vector<Vertex> vertices = {{-1, -1, 0.5f, 0xFFFF0000u, 0, 0}, {-1, 1, 0.5f, 0xFFFF0000u, 0, 0},
                                    {1, -1, 0.5f, 0xFFFF0000u, 0, 0},  {-1, -1, 0.5f, 0xFF00FF00u, 0, 0},
                                    {1, -1, 0.5f, 0xFF00FF00u, 0, 0},  {-1, 1, 0.5f, 0xFF00FF00u, 0, 0}};
    Vertices(vertices);
    // One draw of a single triangle. The expected colour is black where the face is culled, since
    // the screen is cleared before each case.
    struct Case {
        std::uint32_t cull;
        std::uint32_t first;  // 0 the clockwise triangle (red), 3 the counter-clockwise one (green)
        Rgb expected;
    };
    const Case cases[] = {
        {platform::CullCounterClockwise, 0, {255, 0, 0}}, {platform::CullCounterClockwise, 3, {0, 0, 0}},
        {platform::CullClockwise, 0, {0, 0, 0}},          {platform::CullClockwise, 3, {0, 255, 0}},
        {platform::CullNone, 3, {0, 255, 0}},
    };
    for (const Case& c : cases) {
        // Without a clear in each round, the colour of the previous case would stay where a culled
        // triangle draws nothing.
        ClearTo(0xFF000000u);
        ASSERT_EQ(platform::SetRenderState(m_device, platform::rs::CullMode, c.cull), kDisplayOk);
        ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleList, c.first, 1), kDisplayOk);
        Present();
        // Column 4, row 60 lies near the bottom left corner, inside both triangles; column 60, row
        // 4 lies beyond their slanted edge and has to stay black.
        EXPECT_EQ(Pixel(4, 60), c.expected) << "cull " << c.cull << " first " << c.first;
        EXPECT_EQ(Pixel(60, 4), (Rgb{0, 0, 0}));
    }
    // Rectangle lists its corners clockwise, so the strip below survives this mode.
    platform::SetRenderState(m_device, platform::rs::CullMode, platform::CullCounterClockwise);

    // A strip of the right half; a line list and a line strip across the middle row.
    std::vector<Vertex> strip(4);
    // From clip x 0 to 1, columns 32 to 63: column 48 is inside it and column 16 outside.
    Rectangle(strip.data(), 0, 1, 1, -1, 0xFF0000FFu);
    // Through the centres of row 31 (whole screen coordinates).
    std::vector<Vertex> lines = {{-1, 1.0f / 32, 0.5f, 0xFFFFFFFFu, 0, 0}, {1, 1.0f / 32, 0.5f, 0xFFFFFFFFu, 0, 0}};
    Vertices(strip);
    ClearTo(0xFF000000u);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk);
    // Stream 0 now holds the line's two ends, so the strip had to be drawn before this. Clip y
    // 1/32 falls on row (1 - 1/32) * 32 = 31.
    Vertices(lines);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimLineList, 0, 1), kDisplayOk);
    Present();
    EXPECT_EQ(Pixel(48, 10), (Rgb{0, 0, 255}));
    EXPECT_EQ(Pixel(16, 10), (Rgb{0, 0, 0}));
    // Column 10 is left of the strip, so this white can come from the line only.
    EXPECT_EQ(Pixel(10, 31), (Rgb{255, 255, 255}));
    // Starting from black again removes the line list's pixels; otherwise the line strip, drawn
    // from the same two vertices, would pass without drawing anything.
    ClearTo(0xFF000000u);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimLineStrip, 0, 1), kDisplayOk);
    Present();
    EXPECT_EQ(Pixel(50, 31), (Rgb{255, 255, 255}));
    EXPECT_EQ(Pixel(50, 20), (Rgb{0, 0, 0}));
}

// One dynamic buffer is changed between draws of the same frame, and each draw has to show the
// vertices as they stood when it was issued. A slot is four vertices: slot 0 starts at vertex 0,
// slot 1 at vertex 4.
TEST_F(GlDrawTest, LockModesReachTheDrawsTheyPrecede) {
    // Slot 0: the whole screen; slot 1: the left half.
    std::vector<Vertex> whole(4), left(4);
    Rectangle(whole.data(), -1, 1, 1, -1, 0xFFFF0000u);
    Rectangle(left.data(), -1, 1, 0, -1, 0xFF00FF00u);
    // The extra four vertices leave slot 1 allocated but unwritten; the buffer holds eight in all.
    platform::GpuVertexBuffer* buffer = Vertices(whole, platform::kUsageDynamic | platform::kUsageWriteOnly, 4 * sizeof(Vertex));
    ASSERT_NE(buffer, nullptr);
    ClearTo(0xFF000000u);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk);
    // Appended without overwriting what the first draw reads.
    Write(buffer, 4, left, platform::kLockNoOverwrite);
    // The strip starts at vertex 4 and so reads slot 1 only, covering the left half of the red
    // rectangle.
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 4, 2), kDisplayOk);
    Present();
    // Red on the right shows that the first draw kept its vertices, green on the left that the
    // appended ones arrived.
    EXPECT_EQ(Pixel(48, 32), (Rgb{255, 0, 0}));
    EXPECT_EQ(Pixel(16, 32), (Rgb{0, 255, 0}));

    // Discarded: fresh storage of the whole buffer, and a plain lock rewrites one slot in place.
    Rectangle(whole.data(), -1, 1, 1, -1, 0xFF0000FFu);
    // After a discard the old contents can no longer be relied on, so slot 1 is written again
    // below before it is drawn.
    Write(buffer, 0, whole, platform::kLockDiscard);
    Rectangle(left.data(), -1, 1, 0, -1, 0xFFFFFF00u);
    // A plain lock of slot 1 must leave slot 0 as just written: the blue on the right half depends
    // on it.
    Write(buffer, 4, left, platform::kLockNone);
    ClearTo(0xFF000000u);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 4, 2), kDisplayOk);
    Present();
    EXPECT_EQ(Pixel(48, 32), (Rgb{0, 0, 255}));
    EXPECT_EQ(Pixel(16, 32), (Rgb{255, 255, 0}));

    // A lock past the end is refused before anything reaches GL.
    void* data = nullptr;
    // Vertices 7 and 8 are asked for, but the buffer ends after vertex 7.
    EXPECT_EQ(platform::LockVertexBuffer(buffer, 7 * sizeof(Vertex), 2 * sizeof(Vertex), platform::kLockNoOverwrite, &data),
              platform::kDisplayInvalidCall);
}

// One 2 x 2 texture per format, drawn over the screen, point sampled: each quarter reads back the
// texel the format defines.
struct FormatCase {
    // Put into the failure trace, as the formats share one loop.
    const char* name;
    std::uint32_t format;
    // The texture's data as it is uploaded: rows from the top for the plain formats, one whole 4 x
    // 4 block for the compressed ones.
    std::vector<std::uint8_t> bytes;
    Rgb texels[4];  // top left, top right, bottom left, bottom right
};

// The block holds two 5-6-5 colours, low byte first, then two bits for each texel. Colour 0 has to
// be the larger number, 0xF800 against 0x001F, since the other order selects the mode with only
// three colours. The 2 x 2 texture uses just the block's top left corner.
std::vector<std::uint8_t> Dxt1Block() {
    // Colour 0 red (0xF800), colour 1 blue (0x001F): four-colour mode; indices 0 1 / 2 3.
    return {0x00, 0xF8, 0x1F, 0x00, 0x04, 0x0E, 0x00, 0x00};
}

std::vector<FormatCase> FormatCases() {
    // The last two are mixed by thirds from the block's end colours: two thirds red and one third
    // blue give (170, 0, 85), the reverse gives (85, 0, 170).
    const Rgb dxt[4] = {{255, 0, 0}, {0, 0, 255}, {170, 0, 85}, {85, 0, 170}};
    // Both formats put eight bytes of alpha before the colour block. DXT3 stores alpha for each
    // texel, here full; DXT5 stores two end values and indices, and zero indices pick the first
    // end value, 255.
    std::vector<std::uint8_t> dxt3(8, 0xFF), dxt5 = {0xFF, 0x00, 0, 0, 0, 0, 0, 0};
    for (std::uint8_t b : Dxt1Block()) {
        dxt3.push_back(b);
        dxt5.push_back(b);
    }
    // Pixels of several bytes are stored lowest byte first, so 0x30, 0x20, 0x10, 0x00 is the
    // X8R8G8B8 value 0x00102030, red 0x10. L8 repeats its one value in all three channels.
    return {
        {"L8", df::kL8, {0x10, 0x80, 0xC0, 0xFF}, {{16, 16, 16}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}}},
        // 5-6-5 bits widen as n / 31 (n / 63) of 255: 16 -> 132, 32 -> 130.
        {"R5G6B5", df::kR5G6B5, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84},
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {132, 130, 132}}},
        {"X8R8G8B8", df::kX8R8G8B8, {0x30, 0x20, 0x10, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00},
         {{0x10, 0x20, 0x30}, {0, 0, 255}, {0, 255, 0}, {3, 2, 1}}},
        {"A8R8G8B8", df::kA8R8G8B8, {0x30, 0x20, 0x10, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x01, 0x02, 0x03, 0xFF},
         {{0x10, 0x20, 0x30}, {0, 0, 255}, {0, 255, 0}, {3, 2, 1}}},
        {"DXT1", df::kDxt1, Dxt1Block(), {dxt[0], dxt[1], dxt[2], dxt[3]}},
        {"DXT3", df::kDxt3, dxt3, {dxt[0], dxt[1], dxt[2], dxt[3]}},
        {"DXT5", df::kDxt5, dxt5, {dxt[0], dxt[1], dxt[2], dxt[3]}},
    };
}

// The quad is white, so the vertex colour leaves the texel unchanged. One buffer serves the whole
// loop; only the texture bound to stage 0 changes.
TEST_F(GlDrawTest, EveryTextureFormatReadsBackItsTexels) {
    std::vector<Vertex> quad(4);
    Rectangle(quad.data(), -1, 1, 1, -1, 0xFFFFFFFFu);
    Vertices(quad);
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.name);
        platform::GpuTexture* texture = nullptr;
        ASSERT_EQ(platform::CreateTexture(m_device, 2, 2, 1, 0, c.format, platform::kPoolManaged, &texture), kDisplayOk)
            << hl::DebugLog();
        // Kept before the upload is checked, so that an ASSERT failing below still leaves the
        // texture to TearDown.
        m_textures.push_back(texture);
        ASSERT_EQ(platform::WriteTextureLevel(texture, 0, 0, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())),
                  kDisplayOk)
            << hl::DebugLog();
        ASSERT_EQ(platform::SetTexture(m_device, 0, texture), kDisplayOk);
        ClearTo(0xFF000000u);
        ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk) << hl::DebugLog();
        Present();
        // Each texel covers 32 x 32 pixels, so 16 and 48 are the middles of the quarters, far from
        // the edges between texels.
        const std::pair<int, int> at[4] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(Near(Pixel(at[i].first, at[i].second), c.texels[i]))
                << "texel " << i << ": " << testing::PrintToString(Pixel(at[i].first, at[i].second));
    }
}

// An alpha-only texture reads as black with its texel as alpha: blended over white, each
// quarter darkens by its coverage.
TEST_F(GlDrawTest, AlphaOnlyTextureReadsAsAlpha) {
    // The vertices are white too, so black in the result can only come from how the format reads
    // its missing colour.
    std::vector<Vertex> quad(4);
    Rectangle(quad.data(), -1, 1, 1, -1, 0xFFFFFFFFu);
    Vertices(quad);
    platform::GpuTexture* texture = nullptr;
    ASSERT_EQ(platform::CreateTexture(m_device, 2, 2, 1, 0, df::kA8, platform::kPoolManaged, &texture), kDisplayOk)
        << hl::DebugLog();
    m_textures.push_back(texture);
    // In the same order as the expected colours below: 0 leaves the white, and 0xFF covers it
    // fully.
    const std::uint8_t coverage[4] = {0x00, 0x80, 0xC0, 0xFF};
    ASSERT_EQ(platform::WriteTextureLevel(texture, 0, 0, coverage, sizeof coverage), kDisplayOk) << hl::DebugLog();
    ASSERT_EQ(platform::SetTexture(m_device, 0, texture), kDisplayOk);
    ClearTo(0xFFFFFFFFu);
    platform::SetRenderState(m_device, platform::rs::AlphaBlendEnable, 1);
    // The result is texel * alpha + white * (1 - alpha). With a black texel only the second part
    // remains: 0x80 is 128, and 255 - 128 = 127.
    platform::SetRenderState(m_device, platform::rs::SrcBlend, platform::BlendSrcAlpha);
    platform::SetRenderState(m_device, platform::rs::DestBlend, platform::BlendInvSrcAlpha);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk) << hl::DebugLog();
    Present();
    platform::SetRenderState(m_device, platform::rs::AlphaBlendEnable, 0);
    const std::pair<int, int> at[4] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
    const Rgb expected[4] = {{255, 255, 255}, {127, 127, 127}, {63, 63, 63}, {0, 0, 0}};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Near(Pixel(at[i].first, at[i].second), expected[i]))
            << "texel " << i << ": " << testing::PrintToString(Pixel(at[i].first, at[i].second));
}

// Runs through blending, alpha test, colour mask and mip choice with one texture. Each part
// switches its own state off again, because the next one depends on the defaults.
TEST_F(GlDrawTest, MipLevelsAndAlphaBlendReadBack) {
    std::vector<Vertex> quad(4);
    Rectangle(quad.data(), -1, 1, 1, -1, 0xFFFFFFFFu);
    Vertices(quad);
    platform::GpuTexture* texture = nullptr;
    // A level count of 0 asks for the full chain: 2 x 2 and 1 x 1, hence the two levels checked
    // below.
    ASSERT_EQ(platform::CreateTexture(m_device, 2, 2, 0, 0, df::kA8R8G8B8, platform::kPoolManaged, &texture), kDisplayOk);
    m_textures.push_back(texture);
    platform::TextureDesc desc{};
    ASSERT_EQ(platform::GetTextureDesc(texture, &desc), kDisplayOk);
    ASSERT_EQ(desc.levels, 2u);
    // Level 0 red at half alpha; level 1 green.
    const std::uint8_t level0[16] = {0, 0, 255, 128, 0, 0, 255, 128, 0, 0, 255, 128, 0, 0, 255, 128};
    // The levels differ in colour, so the pixel read back tells which one was sampled.
    const std::uint8_t level1[4] = {0, 255, 0, 255};
    ASSERT_EQ(platform::WriteTextureLevel(texture, 0, 0, level0, sizeof level0), kDisplayOk);
    ASSERT_EQ(platform::WriteTextureLevel(texture, 0, 1, level1, sizeof level1), kDisplayOk);
    ASSERT_EQ(platform::SetTexture(m_device, 0, texture), kDisplayOk);

    // Over white: red x 128/255 + white x (1 - 128/255).
    ClearTo(0xFFFFFFFFu);
    platform::SetRenderState(m_device, platform::rs::AlphaBlendEnable, 1);
    platform::SetRenderState(m_device, platform::rs::SrcBlend, platform::BlendSrcAlpha);
    platform::SetRenderState(m_device, platform::rs::DestBlend, platform::BlendInvSrcAlpha);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk);
    Present();
    // Red gets 128 + 127 = 255; green and blue get only the white's share, 127.
    EXPECT_TRUE(Near(Pixel(32, 32), Rgb{255, 127, 127})) << testing::PrintToString(Pixel(32, 32));

    // Additive: one plus one.
    ClearTo(0xFF000040u);
    platform::SetRenderState(m_device, platform::rs::SrcBlend, platform::BlendOne);
    platform::SetRenderState(m_device, platform::rs::DestBlend, platform::BlendOne);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk);
    Present();
    // With both factors one, alpha no longer weighs the source: full red is added to the blue 0x40
    // of the clear.
    EXPECT_EQ(Pixel(32, 32), (Rgb{255, 0, 0x40}));
    platform::SetRenderState(m_device, platform::rs::AlphaBlendEnable, 0);

    // Alpha test: 128 fails a greater-than-200 test, passes greater-than-100.
    platform::SetRenderState(m_device, platform::rs::AlphaTestEnable, 1);
    platform::SetRenderState(m_device, platform::rs::AlphaFunc, platform::CmpGreater);
    // Blending is off by now, so a texel that passes is written as full red in spite of its half
    // alpha, and one that fails leaves the black clear.
    for (auto [reference, expected] : {std::pair{200u, Rgb{0, 0, 0}}, {100u, Rgb{255, 0, 0}}}) {
        ClearTo(0xFF000000u);
        platform::SetRenderState(m_device, platform::rs::AlphaRef, reference);
        ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk);
        Present();
        EXPECT_EQ(Pixel(32, 32), expected) << "reference " << reference;
    }
    platform::SetRenderState(m_device, platform::rs::AlphaTestEnable, 0);

    // Colour mask: only green is written.
    ClearTo(0xFF000000u);
    // The clear above runs while all channels can still be written, and so removes the red of the
    // last draw; with the mask already set, that red could remain.
    platform::SetRenderState(m_device, platform::rs::ColourWriteEnable, platform::kWriteGreen);
    ClearTo(0xFF000000u);
    std::vector<Vertex> white(4);
    Rectangle(white.data(), -1, 1, 1, -1, 0xFFFFFFFFu);
    // Without a texture the white vertex colour is drawn alone. It carries all three channels, so
    // the mask is what leaves only green.
    platform::SetTexture(m_device, 0, nullptr);
    Vertices(white);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk);
    Present();
    EXPECT_EQ(Pixel(32, 32), (Rgb{0, 255, 0}));
    // All four channel bits, so that the draws below write red and blue again.
    platform::SetRenderState(m_device, platform::rs::ColourWriteEnable, 0xF);

    // A one-pixel viewport minifies the texture to level 1.
    ClearTo(0xFF000000u);
    platform::SetTexture(m_device, 0, texture);
    // The quad shrinks to a single pixel, which takes in 2 texels each way: log2(2) = 1 selects
    // level 1. Level 0 would show red.
    const platform::Viewport pixel{0, 0, 1, 1, 0.0f, 1.0f};
    ASSERT_EQ(platform::SetViewport(m_device, &pixel), kDisplayOk);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk);
    Present();
    EXPECT_EQ(Pixel(0, 0), (Rgb{0, 255, 0}));
}

// GL keeps its rows from the bottom up while the display interface counts from the top, so two
// different halves are needed: a picture of one colour would look the same upside down.
TEST_F(GlDrawTest, BackBufferCopiesIntoATextureTheRightWayUp) {
    // The top half red, the bottom half blue.
    std::vector<Vertex> halves(8);
    Rectangle(&halves[0], -1, 1, 1, 0, 0xFFFF0000u);
    Rectangle(&halves[4], -1, 0, 1, -1, 0xFF0000FFu);
    Vertices(halves);
    ClearTo(0xFF000000u);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 4, 2), kDisplayOk);
    platform::GpuTexture* copy = nullptr;
    // The copy is 16 x 16 and the back buffer 64 x 64, so the picture is scaled down on its way.
    ASSERT_EQ(platform::CreateTexture(m_device, 16, 16, 1, platform::kUsageRenderTarget, df::kA8R8G8B8,
                                      platform::kPoolDefault, &copy),
              kDisplayOk);
    m_textures.push_back(copy);
    // Taken before any Present: the source is the back buffer as drawn so far.
    ASSERT_EQ(platform::CopyBackBufferToTexture(m_device, copy), kDisplayOk) << hl::DebugLog();

    // Drawn again over the screen through a white quad, the copy shows the same picture.
    std::vector<Vertex> quad(4);
    Rectangle(quad.data(), -1, 1, 1, -1, 0xFFFFFFFFu);
    Vertices(quad);
    ASSERT_EQ(platform::SetTexture(m_device, 0, copy), kDisplayOk);
    // Green occurs in neither half, so a quad that failed to draw could not be mistaken for the
    // copied picture.
    ClearTo(0xFF00FF00u);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk);
    Present();
    // Rows 8 and 56 are the middles of the halves, away from the edge at row 32, where scaling may
    // mix the colours.
    EXPECT_EQ(Pixel(32, 8), (Rgb{255, 0, 0}));
    EXPECT_EQ(Pixel(32, 56), (Rgb{0, 0, 255}));

    // A compressed texture cannot take the copy.
    platform::GpuTexture* compressed = nullptr;
    ASSERT_EQ(platform::CreateTexture(m_device, 16, 16, 1, 0, df::kDxt1, platform::kPoolManaged, &compressed), kDisplayOk);
    m_textures.push_back(compressed);
    EXPECT_EQ(platform::CopyBackBufferToTexture(m_device, compressed), platform::kDisplayInvalidCall);
}

// Three rectangles share one buffer, starting at vertices 0, 4 and 8. The depth part uses the
// first two, the stencil part the last two.
TEST_F(GlDrawTest, DepthAndStencilStatesDecideWhatIsDrawn) {
    std::vector<Vertex> vertices(12);
    Rectangle(&vertices[0], -1, 1, 1, -1, 0xFFFF0000u);  // red, near
    Rectangle(&vertices[4], -1, 1, 1, -1, 0xFF00FF00u);  // green, far
    Rectangle(&vertices[8], -1, 1, 0, -1, 0xFF0000FFu);  // blue, left half
    // Rectangle gave them all depth 0.5. Green moves back to 0.8 and red forward to 0.2; blue
    // keeps 0.5.
    for (int i = 4; i < 8; ++i) vertices[i].z = 0.8f;
    for (int i = 0; i < 4; ++i) vertices[i].z = 0.2f;
    Vertices(vertices);
    // Depth starts at 1, the farthest, and stencil at 0, so that the marks written later stand
    // out. The ASSERT inside leaves only the lambda, not the test.
    auto clearAll = [&] {
        ASSERT_EQ(platform::Clear(m_device, 0, nullptr,
                                  platform::kClearTarget | platform::kClearDepth | platform::kClearStencil, 0xFF000000u,
                                  1.0f, 0),
                  kDisplayOk);
    };
    // Depth 0..1 as given: the far quad drawn after the near one stays hidden, and shows with
    // the test off.
    platform::SetRenderState(m_device, platform::rs::ZEnable, 1);
    // Red passes with 0.2 against the cleared 1 and stores 0.2; green then fails, as 0.8 is not
    // less than or equal to 0.2.
    platform::SetRenderState(m_device, platform::rs::ZFunc, platform::CmpLessEqual);
    clearAll();
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 0, 2), kDisplayOk);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 4, 2), kDisplayOk);
    Present();
    EXPECT_EQ(Pixel(32, 32), (Rgb{255, 0, 0}));
    // No clear comes between: 0.8 > 0.2 passes only against the depth the red rectangle left
    // behind.
    platform::SetRenderState(m_device, platform::rs::ZFunc, platform::CmpGreater);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 4, 2), kDisplayOk);
    Present();
    EXPECT_EQ(Pixel(32, 32), (Rgb{0, 255, 0}));
    // Off for the stencil part, so that the stencil value alone decides there.
    platform::SetRenderState(m_device, platform::rs::ZEnable, 0);

    // Stencil: the left half marks 1 without showing; green then shows only where 1 is.
    clearAll();
    platform::SetRenderState(m_device, platform::rs::StencilEnable, 1);
    platform::SetRenderState(m_device, platform::rs::StencilFunc, platform::CmpAlways);
    // A passing pixel stores the reference value, 1, in the stencil buffer.
    platform::SetRenderState(m_device, platform::rs::StencilPass, platform::StencilReplace);
    platform::SetRenderState(m_device, platform::rs::StencilRef, 1);
    // With no channel writable the blue rectangle leaves its marks and no colour.
    platform::SetRenderState(m_device, platform::rs::ColourWriteEnable, 0);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 8, 2), kDisplayOk);
    platform::SetRenderState(m_device, platform::rs::ColourWriteEnable, 0xF);
    // Now only pixels whose stored value equals the reference 1 are drawn, and keeping the value
    // leaves the marks untouched.
    platform::SetRenderState(m_device, platform::rs::StencilFunc, platform::CmpEqual);
    platform::SetRenderState(m_device, platform::rs::StencilPass, platform::StencilKeep);
    ASSERT_EQ(platform::DrawPrimitive(m_device, platform::PrimTriangleStrip, 4, 2), kDisplayOk);
    Present();
    // The green rectangle spans the whole screen, but column 48 was never marked and still holds
    // the cleared 0.
    EXPECT_EQ(Pixel(16, 32), (Rgb{0, 255, 0}));
    EXPECT_EQ(Pixel(48, 32), (Rgb{0, 0, 0}));
    platform::SetRenderState(m_device, platform::rs::StencilEnable, 0);

    // A state already set is not sent again: GL keeps what was put there behind its back.
    platform::SetRenderState(m_device, platform::rs::AlphaBlendEnable, 1);
    EXPECT_TRUE(m_gl.IsEnabled(GL_BLEND));
    // Goes straight to GL, so the device still takes blending to be on.
    m_gl.Disable(GL_BLEND);
    platform::SetRenderState(m_device, platform::rs::AlphaBlendEnable, 1);
    // Had the repeated call reached GL, blending would be on again here.
    EXPECT_FALSE(m_gl.IsEnabled(GL_BLEND));
    platform::SetRenderState(m_device, platform::rs::AlphaBlendEnable, 0);
}

// Compares the identifier's text with what GL itself reports, allowing for fields of fixed size
// that may cut a long name short.
TEST_F(GlDrawTest, TheAdapterIdentifierNamesTheGlDriverWithinItsFields) {
    platform::AdapterIdentifier identifier;
    // Filled with a byte that is not zero, so that a terminator found below must have been written
    // by the call.
    std::memset(&identifier, 'x', sizeof identifier);
    ASSERT_EQ(platform::GetAdapterIdentifier(m_system, 0, 0, &identifier), kDisplayOk);
    for (const auto& [field, size] : {std::pair<const char*, std::size_t>{identifier.driver, sizeof identifier.driver},
                                      {identifier.description, sizeof identifier.description},
                                      {identifier.deviceName, sizeof identifier.deviceName}}) {
        // The search is bounded by the field's size and comes before strlen, which would run past
        // a field without a terminator.
        ASSERT_NE(std::memchr(field, 0, size), nullptr) << "a field ends inside itself";
        EXPECT_GT(std::strlen(field), 0u);
    }
    EXPECT_STRNE(identifier.driver, "headless");
    EXPECT_STRNE(identifier.deviceName, "HEADLESS");
    const std::string driver = identifier.driver;
    // GL returns its strings as unsigned bytes, hence the cast before they are copied.
    const auto text = [this](GLenum name) { return std::string(reinterpret_cast<const char*>(m_gl.GetString(name))); };
    EXPECT_NE(driver.find(text(GL_VENDOR)), std::string::npos) << driver;
    // Only the first three characters of the version are looked for, as in "4.5"; the driver field
    // need not carry the rest.
    EXPECT_NE(driver.find(text(GL_VERSION).substr(0, 3)), std::string::npos) << driver;
    // The last byte of the field is kept for the terminator, so a longer renderer name is expected
    // cut to one less than the size; a shorter one has to match whole.
    EXPECT_EQ(std::string(identifier.description), text(GL_RENDERER).substr(0, sizeof identifier.description - 1));
}

}  // namespace
