// Application::PrintText: one centred line in the default font on the first view.
#include <cstring>

#include "app/Application.h"
#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "core/TaskList.h"
#include "kit/FontWriter.h"
#include "kit/TempFolder.h"
#include "platform/File.h"
#include "render/DisplayFixture.h"
#include "render/FontBank.h"
#include "render/FontManager.h"
#include "render/RenderView.h"
#include "render/WorldRenderer.h"

namespace {

using namespace display_test;

class PrintTextTest : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        // Set ahead of PlatformInfo, whose program folder is handed to the file system below; that
        // is how the font in the temporary folder is found.
        platform::headless::SetProgramPath((folder.GamePath() + "velkor").c_str());
        folder.Write("font.bnk", testkit::FontWriter::Latin().BuildFontFileText());
        auto* info = CreateService<PlatformInfo>(ServiceId::PlatformInfo);
        info->Init(0, nullptr);
        auto* files = CreateService<FileSystem>(ServiceId::FileSystem);
        ASSERT_TRUE(files->Init(2, info->GetProgramFolder()));
        CreateService<TaskList>(ServiceId::TaskList);
    }
    void TearDown() override {
        // Services go in the reverse order of their creation. The font manager comes first because
        // the test body creates it after SetUp has made the others.
        ServiceTable::Destroy(ServiceId::FontManager);
        ServiceTable::Destroy(ServiceId::TaskList);
        ServiceTable::Destroy(ServiceId::FileSystem);
        ServiceTable::Destroy(ServiceId::PlatformInfo);
        platform::headless::SetProgramPath(nullptr);
        DisplayFixture::TearDown();
    }
    TempFolder folder;
};

// The x of a sprite vertex in clip space, back in fractions of the screen.
float SpriteX(const std::uint8_t* memory, int sprite) {
    float clipX;
    // A sprite takes six vertices, so sprite 1 starts 6 * kSpriteVertexBytes into the buffer. The
    // x is the first float of a vertex, and memcpy reads it whatever the alignment of the bytes.
    std::memcpy(&clipX, memory + static_cast<std::size_t>(sprite) * 6 * RenderView::kSpriteVertexBytes, 4);
    // Clip space runs from -1 to 1 across the screen, so -1 gives 0, 0 gives 0.5 and 1 gives 1.
    return (clipX + 1.0f) * 0.5f;
}

TEST_F(PrintTextTest, CentresTheLineIn448PixelsFrom96) {
    Application application;
    application.PrintText(u"AA");  // no font manager yet: nothing
    DisplayDevice* device = RunningDevice();
    application.PrintText(u"AA");  // no view yet
    RenderView* view = nullptr;
    device->CreateView(&view, nullptr);
    ASSERT_NE(view, nullptr);
    auto* fonts = CreateService<FontManager>(ServiceId::FontManager);
    ASSERT_TRUE(fonts->Init("FONT.BNK"));
    ASSERT_EQ(fonts->DefaultSlot(), 0);
    // The two early calls must have left no sprites behind, or the count and the sprite indices
    // below would be shifted.
    ASSERT_EQ(RenderView::SpriteCursor(), 0);

    application.PrintText(u"AA");
    const FontBank* bank = fonts->Bank(0);
    EXPECT_EQ(bank->PositionX(), 96);
    EXPECT_EQ(bank->PositionY(), 192);
    // 96 + 448 = 544 leaves 96 of the 640 pixels on the right as well, so a line centred in the
    // wrap width is also centred on the screen.
    EXPECT_EQ(bank->WrapWidth(), 448);
    // The cursor counts vertices, not sprites.
    ASSERT_EQ(RenderView::SpriteCursor(), 2 * 6) << "two glyph sprites";
    const std::uint8_t* memory = nullptr;
    // The sprite buffer is recognised by its size among the renderer's slots; if several matched,
    // the last would be used.
    for (int i = 0; i < WorldRenderer::kBufferSlots; ++i) {
        const BufferSlot& slot = WorldRenderer::Instance().Slot(i);
        if (slot.type && slot.size == RenderView::kSpriteBufferBytes) memory = slot.memory;
    }
    ASSERT_NE(memory, nullptr);
    // "AA" is 20 pixels wide: it starts at 96 + (448 - 20) / 2, plus the glyph's x offset of 1.
    EXPECT_NEAR(SpriteX(memory, 0), (96.0f + 214.0f + 1.0f) / 640.0f, 1e-6f);
    // The second glyph lies 10 pixels further on: 96 + 214 + 11 = 321, and 321 / 640 is about
    // 0.5016.
    EXPECT_NEAR(SpriteX(memory, 1), (96.0f + 214.0f + 11.0f) / 640.0f, 1e-6f);
    device->ReleaseView(&view);
}

}  // namespace
