#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/TextManager.h"
#include "core/kit/FileServices.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/LoadingScreen.h"
#include "kit/ChunkWriter.h"
#include "kit/FontWriter.h"
#include "render/DisplayDevice.h"
#include "render/FontBank.h"
#include "render/FontManager.h"
#include "render/kit/HeadlessDisplay.h"

namespace {

using S = ServiceId;

// The text manager of the menu's first bank (handle 5): text 3 reads "Loading".
class LoadingScreenTexts : public TextManager {
public:
    const char16_t* GetText(int slot, int number) const override {
        ++asked;
        return slot == 5 && number == 3 ? u"Loading" : u"";
    }
    mutable int asked = 0;
};

struct LoadingScreenBanks : RootObject {};
// Index 0 yields handle 5, the only slot GetText knows; another index yields -1, hence an empty
// string that fails the comparison.
const TextBanksFace kLoadingScreenBanks{nullptr, nullptr, nullptr,
                                        [](RootObject*, int32_t index) -> int32_t { return index == 0 ? 5 : -1; }};

class LoadingScreenTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        tasks = CreateService<TaskList>(S::TaskList);
        device = display.Start();
        ASSERT_NE(device, nullptr);
        folder.Write("font.bnk", testkit::FontWriter::Latin().BuildFontFileText());
        fonts = CreateService<FontManager>(S::FontManager);
        ASSERT_EQ(fonts->LoadFont("FONT.BNK"), 0);
        Drain();
        texts = new LoadingScreenTexts();
        ServiceTable::Set(S::TextManager, texts);
        ServiceTable::Set(S::TextBanks, &banks);
        savedBanks = LevelFaces<TextBanksFace>::Get(S::TextBanks);
        LevelFaces<TextBanksFace>::Set(S::TextBanks, &kLoadingScreenBanks);
    }
    // The face table outlives the fixture, so the saved entry goes back. The banks object is a
    // fixture member and is only cleared from its slot, while the text manager came from new and
    // is destroyed through its slot.
    void TearDown() override {
        LevelFaces<TextBanksFace>::Set(S::TextBanks, savedBanks);
        ServiceTable::Clear(S::TextBanks);
        ServiceTable::Destroy(S::TextManager);
        ServiceTable::Destroy(S::FontManager);
        display.Stop();
        ServiceTable::Destroy(S::TaskList);
        StopServices();
        FileServicesTest::TearDown();
    }
    // The cap of 1000 passes keeps a task that never finishes from hanging the test.
    void Drain() {
        for (int i = 0; i < 1000 && !tasks->IsEmpty(); ++i) tasks->Run();
    }

    TaskList* tasks = nullptr;
    render_kit::HeadlessDisplay display;
    DisplayDevice* device = nullptr;
    FontManager* fonts = nullptr;
    LoadingScreenTexts* texts = nullptr;
    LoadingScreenBanks banks;
    const TextBanksFace* savedBanks = nullptr;
};

TEST_F(LoadingScreenTest, EachFrameWritesTextThreeOfTheMenuBankInTheDefaultFont) {
    testkit::ChunkWriter inner;
    inner.Add("ZZZZ", std::vector<uint8_t>{1, 2, 3, 4});
    testkit::ChunkWriter file;
    file.AddContainer("IMAG", inner);
    const std::vector<uint8_t> image = file.BuildStreamed();
    folder.Write("OVERLAYS/LOADING.GFX", std::string(image.begin(), image.end()));
    LoadingScreen screen;
    screen.ShowImage("OVERLAYS\\LOADING.GFX");
    for (int i = 0; i < 1000 && !screen.IsLoaded(); ++i) tasks->Run();
    ASSERT_TRUE(screen.IsLoaded());
    screen.Show();
    RenderView* view = nullptr;
    device->CreateView(&view, nullptr);
    ASSERT_NE(view, nullptr);
    FontBank* bank = fonts->Bank(0);
    ASSERT_NE(bank, nullptr);
    // With "-" printed before each Draw, the second frame cannot pass on text left by the first.
    for (int frame = 0; frame < 2; ++frame) {
        fonts->PrintNarrow(view, screen.Style(), "-", {});  // forget the last text
        screen.Draw(view);
        EXPECT_EQ(std::u16string(bank->FormatBuffer()), u"Loading") << frame;
    }
    // A caption fetched once and kept would leave the count at 1.
    EXPECT_GE(texts->asked, 2);
    device->ReleaseView(&view);
    screen.Hide();
}

}  // namespace
