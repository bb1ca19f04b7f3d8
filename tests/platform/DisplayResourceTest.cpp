// The headless display's resources: buffer locks and their trace, texture levels and surfaces,
// declarations and programs, binding, queries, failure injection and the reset rule for
// default-pool objects.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Display.h"
#include "kit/DrawTrace.h"

namespace {

using namespace platform;
using headless::DisplayCall;

// Gives each test a reset display with a 640 by 480 device. The trace member is built before SetUp
// runs, so the calls made there are already traced.
class HeadlessResources : public ::testing::Test {
protected:
    // These tests read the display trace or the effect log.
    const testkit::DisplayTraceOn trace_;

    void SetUp() override {
        headless::ResetDisplay(headless::StandardDisplayScript());
        m_system = CreateDisplaySystem(32);
        m_params.backBufferWidth = 640;
        m_params.backBufferHeight = 480;
        // A fatal failure here makes the framework skip the test body, so tests may use the device
        // without checking it.
        ASSERT_EQ(CreateDevice(m_system, 0, DeviceType::Hardware, 1, 0, &m_params, &m_device), kDisplayOk);
    }
    // The device and system are not released here. The one test that counts all live objects
    // releases both itself.
    void TearDown() override { headless::ResetDisplay(headless::StandardDisplayScript()); }

    // Needs at least one traced call, and should be read right after the call of interest, since
    // any later traced call becomes the last.
    const headless::DisplayCallRecord& Last() const { return headless::DisplayTrace().back(); }

    DisplaySystem* m_system = nullptr;
    GpuDevice* m_device = nullptr;
    PresentParameters m_params{};
};

// Locks are checked from both sides: the trace shows what was asked for and the buffer's bytes
// show what was written.
TEST_F(HeadlessResources, BufferLocksWriteBytesAndTraceModeOffsetAndSize) {
    GpuVertexBuffer* buffer = nullptr;
    ASSERT_EQ(CreateVertexBuffer(m_device, 64, kUsageWriteOnly | kUsageDynamic, kPoolDefault, &buffer), kDisplayOk);
    void* data = nullptr;
    ASSERT_EQ(LockVertexBuffer(buffer, 16, 8, kLockNoOverwrite, &data), kDisplayOk);
    EXPECT_EQ(Last().args[0], 16u);
    EXPECT_EQ(Last().args[1], 8u);
    EXPECT_EQ(Last().args[2], kLockNoOverwrite);
    std::memset(data, 0xAB, 8);
    // A second lock before the unlock is refused.
    void* again = nullptr;
    // Failure codes are negative, so a result below 0 accepts any refusal without tying the test
    // to one code.
    EXPECT_LT(LockVertexBuffer(buffer, 0, 0, kLockNone, &again), 0);
    EXPECT_EQ(UnlockVertexBuffer(buffer), kDisplayOk);
    const auto& bytes = headless::VertexBufferBytes(buffer);
    ASSERT_EQ(bytes.size(), 64u);
    // The lock covered bytes 16 to 23. Looking at 15 and 24 as well shows that the write landed at
    // the offset and did not spill over either end.
    EXPECT_EQ(bytes[15], 0);
    EXPECT_EQ(bytes[16], 0xAB);
    EXPECT_EQ(bytes[23], 0xAB);
    EXPECT_EQ(bytes[24], 0);
    // Out of range, and discard on a static buffer, are refused.
    EXPECT_LT(LockVertexBuffer(buffer, 60, 8, kLockNone, &data), 0);
    GpuIndexBuffer* indices = nullptr;
    ASSERT_EQ(CreateIndexBuffer(m_device, 12, kUsageWriteOnly, display_format::kIndex16, kPoolManaged, &indices),
              kDisplayOk);
    EXPECT_LT(LockIndexBuffer(indices, 0, 0, kLockDiscard, &data), 0);
    // The same buffer takes a plain lock, so it was the discard flag that was refused above.
    EXPECT_EQ(LockIndexBuffer(indices, 0, 0, kLockNone, &data), kDisplayOk);
    EXPECT_EQ(UnlockIndexBuffer(indices), kDisplayOk);
    // Vertex and index buffers are counted apart: both kinds are alive here, yet this count is 1.
    EXPECT_EQ(headless::LiveVertexBuffers(), 1);
    Release(buffer);
    Release(indices);
    EXPECT_EQ(headless::LiveVertexBuffers(), 0);
    EXPECT_EQ(headless::LiveIndexBuffers(), 0);
}

TEST_F(HeadlessResources, TexturesKeepLevelsAndSurfacesCopyAndFill) {
    struct Case {
        std::uint32_t format, width, height, level0;
    };
    // For 8 by 4 texels, one, two and four bytes each give 32, 64 and 128. The Dxt formats store 4
    // by 4 blocks, two of them here, at 8 bytes for kDxt1 and 16 for kDxt5. A 2 by 2 kDxt3 level
    // still takes a whole block of 16.
    const Case cases[] = {{display_format::kA8, 8, 4, 32},          {display_format::kL8, 8, 4, 32},
                          {display_format::kR5G6B5, 8, 4, 64},
                          {display_format::kA8R8G8B8, 8, 4, 128},   {display_format::kDxt1, 8, 4, 16},
                          {display_format::kDxt5, 8, 4, 32},        {display_format::kDxt3, 2, 2, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(TextureLevelSize(c.format, c.width, c.height), c.level0) << c.format;
    }
    GpuTexture* texture = nullptr;
    // Asking for 0 levels gives the full chain down to 1 by 1.
    ASSERT_EQ(CreateTexture(m_device, 8, 4, 0, 0, display_format::kA8R8G8B8, kPoolManaged, &texture), kDisplayOk);
    TextureDesc desc{};
    ASSERT_EQ(GetTextureDesc(texture, &desc), kDisplayOk);
    EXPECT_EQ(desc.levels, 4u);  // 8x4, 4x2, 2x1, 1x1
    std::uint8_t level1[4 * 2 * 4];
    for (std::uint32_t i = 0; i < sizeof level1; ++i) level1[i] = static_cast<std::uint8_t>(i);
    // Level 1 is 4 by 2 texels of 4 bytes, 32 in all. A write of 31 bytes is refused rather than
    // filling part of the level.
    EXPECT_LT(WriteTextureLevel(texture, 0, 1, level1, sizeof level1 - 1), 0);
    ASSERT_EQ(WriteTextureLevel(texture, 0, 1, level1, sizeof level1), kDisplayOk);
    EXPECT_EQ(headless::TextureLevelBytes(texture, 0, 1)[31], 31);

    GpuTexture* other = nullptr;
    // Its single level has the size and format of level 1 above, which is what lets the surface
    // copy succeed.
    ASSERT_EQ(CreateTexture(m_device, 4, 2, 1, 0, display_format::kA8R8G8B8, kPoolManaged, &other), kDisplayOk);
    GpuSurface* from = nullptr;
    GpuSurface* to = nullptr;
    ASSERT_EQ(GetTextureSurface(texture, 0, 1, &from), kDisplayOk);
    ASSERT_EQ(GetTextureSurface(other, 0, 0, &to), kDisplayOk);
    ASSERT_EQ(CopySurface(to, from), kDisplayOk);
    // Read through the texture although the copy went to the surface: a surface is a view of its
    // level, not a separate store.
    EXPECT_EQ(headless::TextureLevelBytes(other, 0, 0)[5], 5);
    ASSERT_EQ(FillSurface(to, 0), kDisplayOk);
    EXPECT_EQ(headless::TextureLevelBytes(other, 0, 0)[5], 0);
    GpuSurface* whole = nullptr;
    ASSERT_EQ(GetTextureSurface(texture, 0, 0, &whole), kDisplayOk);
    EXPECT_LT(CopySurface(to, whole), 0) << "sizes differ";

    GpuTexture* cube = nullptr;
    ASSERT_EQ(CreateCubeTexture(m_device, 4, 1, 0, display_format::kL8, kPoolManaged, &cube), kDisplayOk);
    // A cube has faces 0 to 5. Face 5 holds 4 * 4 = 16 one-byte texels, while asking for face 6
    // gives an empty result instead of failing.
    EXPECT_EQ(headless::TextureLevelBytes(cube, 5, 0).size(), 16u);
    EXPECT_TRUE(headless::TextureLevelBytes(cube, 6, 0).empty());
    // Format 999 is refused and the output pointer is set to null. That pointer held the 4 by 2
    // texture, which is never released and so is the one still counted at the end.
    EXPECT_LT(CreateTexture(m_device, 4, 4, 1, 0, 999, kPoolManaged, &other), 0);
    EXPECT_EQ(other, nullptr);

    for (GpuSurface* surface : {from, to, whole}) Release(surface);
    Release(texture);
    Release(cube);
    EXPECT_EQ(headless::LiveTextures(), 1);
}

// A one-byte texture filled with an ARGB colour keeps the channel it stands for.
TEST_F(HeadlessResources, OneByteTexturesFillFromTheirChannel) {
    struct Case {
        std::uint32_t format, colour;
        std::uint8_t texel;
    };
    // kA8 keeps the top byte, so 0x80FFFFFF gives 0x80. kL8 keeps a weighted brightness: pure blue
    // gives 28, neither the blue byte 255 nor the plain average 85.
    const Case cases[] = {{display_format::kA8, 0x80FFFFFFu, 0x80},
                          {display_format::kA8, 0xFF000000u, 0xFF},
                          {display_format::kL8, 0xFFFFFFFFu, 0xFF},
                          {display_format::kL8, 0xFF0000FFu, 28}};
    for (const Case& c : cases) {
        GpuTexture* texture = nullptr;
        ASSERT_EQ(CreateTexture(m_device, 4, 2, 1, 0, c.format, kPoolManaged, &texture), kDisplayOk) << c.format;
        GpuSurface* surface = nullptr;
        ASSERT_EQ(GetTextureSurface(texture, 0, 0, &surface), kDisplayOk);
        ASSERT_EQ(FillSurface(surface, c.colour), kDisplayOk);
        const std::vector<std::uint8_t>& bytes = headless::TextureLevelBytes(texture, 0, 0);
        // 4 by 2 texels of one byte. The loop checks them all, so a fill that stops early is
        // caught.
        ASSERT_EQ(bytes.size(), 8u);
        for (std::uint8_t b : bytes) EXPECT_EQ(b, c.texel) << c.format << " " << std::hex << c.colour;
        Release(surface);
        Release(texture);
    }
}

// Holds one default-pool texture, one query and one managed texture, then releases them step by
// step to show which of them block a reset.
TEST_F(HeadlessResources, ResetIsRefusedWhileADefaultPoolObjectLives) {
    GpuTexture* target = nullptr;
    ASSERT_EQ(CreateTexture(m_device, 16, 16, 1, kUsageRenderTarget, display_format::kX8R8G8B8, kPoolDefault,
                            &target),
              kDisplayOk);
    GpuTexture* managed = nullptr;
    ASSERT_EQ(CreateTexture(m_device, 16, 16, 1, 0, display_format::kL8, kPoolManaged, &managed), kDisplayOk);
    GpuSurface* managedSurface = nullptr;
    ASSERT_EQ(GetTextureSurface(managed, 0, 0, &managedSurface), kDisplayOk);
    GpuQuery* query = nullptr;
    ASSERT_EQ(CreateEventQuery(m_device, &query), kDisplayOk);
    // The render target and the query count. The managed texture and its surface do not.
    EXPECT_EQ(headless::LiveDefaultPoolObjects(), 2);
    // A query has no answer before it is issued. In the headless model it is then reached at once,
    // with no waiting.
    EXPECT_EQ(GetQueryData(query), kDisplayNotYet);
    EXPECT_EQ(IssueQuery(query), kDisplayOk);
    EXPECT_EQ(GetQueryData(query), kDisplayOk);

    EXPECT_LT(Reset(m_device, &m_params), 0);
    Release(target);
    // Only the query is left in the count now, and it blocks the reset on its own.
    EXPECT_LT(Reset(m_device, &m_params), 0);
    Release(query);
    EXPECT_EQ(Reset(m_device, &m_params), kDisplayOk) << "managed objects and their surfaces survive";
    Release(managedSurface);
    Release(managed);
}

TEST_F(HeadlessResources, DeclarationsProgramsBindingAndInjectedFailures) {
    // The offsets follow from the sizes: a Float2 takes 8 bytes and a colour 4, so the elements
    // begin at 0, 8 and 12.
    const VertexElement sprite[] = {{0, 0, VertexType::Float2, VertexUsage::Position, 0},
                                    {0, 8, VertexType::Colour, VertexUsage::Colour, 0},
                                    {0, 12, VertexType::Float2, VertexUsage::TexCoord, 0}};
    GpuVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(CreateVertexDeclaration(m_device, sprite, 3, &declaration), kDisplayOk);
    EXPECT_EQ(headless::DeclarationElements(declaration).size(), 3u);
    GpuVertexProgram* program = nullptr;
    ASSERT_EQ(CreateVertexProgram(m_device, 9, &program), kDisplayOk);
    EXPECT_EQ(SetVertexProgram(m_device, program), kDisplayOk);
    EXPECT_EQ(headless::ProgramId(headless::BoundVertexProgram()), 9u);
    EXPECT_EQ(SetVertexDeclaration(m_device, declaration), kDisplayOk);
    EXPECT_EQ(headless::BoundDeclaration(), declaration);
    const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two constants of four floats fill registers 12 and 13, so the last component of 13 is the
    // eighth value, 8.
    EXPECT_EQ(SetVertexConstants(m_device, 12, constants, 2), kDisplayOk);
    EXPECT_EQ(headless::VertexConstant(13)[3], 8.0f);
    // Two constants from 255 would need register 256, so the range is checked and not just its
    // start.
    EXPECT_LT(SetVertexConstants(m_device, 255, constants, 2), 0);

    GpuTexture* texture = nullptr;
    // Applies to the next creation only. The identical call after it succeeds, so the failure came
    // from the injection and not from the arguments.
    headless::FailDisplayCall(DisplayCall::CreateTexture, kDisplayOutOfVideoMemory);
    EXPECT_EQ(CreateTexture(m_device, 4, 4, 1, 0, display_format::kL8, kPoolManaged, &texture),
              kDisplayOutOfVideoMemory);
    EXPECT_EQ(texture, nullptr);
    ASSERT_EQ(CreateTexture(m_device, 4, 4, 1, 0, display_format::kL8, kPoolManaged, &texture), kDisplayOk);
    EXPECT_EQ(SetTexture(m_device, 2, texture), kDisplayOk);
    EXPECT_EQ(headless::BoundTexture(2), texture);
    EXPECT_EQ(SetTexture(m_device, 2, nullptr), kDisplayOk);
    EXPECT_EQ(headless::BoundTexture(2), nullptr);

    // The declaration and program are still bound when released. The final count of 0 shows that a
    // binding keeps nothing alive once the device and system are gone too.
    Release(declaration);
    Release(program);
    Release(texture);
    Release(m_device);
    Release(m_system);
    EXPECT_EQ(headless::LiveDisplayObjects(), 0);
}

}  // namespace
