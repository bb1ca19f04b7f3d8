// The words the kit's page files show, read as the game reads them from the kit's folder: every
// page's texts and every button's label in each look resolve through the page file's own text
// file to a word a player reads, not the page's internal name; two buttons of a page say
// different things, and two pages of a file show different titles.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/TextManager.h"
#include "frontend/GuiPage.h"
#include "frontend/GuiPageManager.h"
#include "frontend/kit/GameDataTest.h"
#include "platform/Clock.h"

namespace {

using S = ServiceId;

class GamePageWords : public GameDataTest {
protected:
    void SetUp() override {
        GameDataTest::SetUp();
        StartServices();
        StartMessageBus();
        tasks = CreateService<TaskList>(S::TaskList);
        texts = CreateService<TextManager>(S::TextManager);
        pages = CreateService<GuiPageManager>(S::GuiPageManager);
        ASSERT_NE(pages, nullptr);
    }
    void TearDown() override {
        ServiceTable::Destroy(S::GuiPageManager);
        ServiceTable::Destroy(S::TextManager);
        ServiceTable::Destroy(S::TaskList);
        StopServices();
        GameDataTest::TearDown();
    }
    bool Settle() {
        for (int i = 0; i < 200; ++i) {
            tasks->Run();
            if (tasks->IsEmpty() && pages->PendingCount() == 0) return true;
            platform::headless::AdvanceClockMs(8);
        }
        return false;
    }

    TaskList* tasks = nullptr;
    TextManager* texts = nullptr;
    GuiPageManager* pages = nullptr;
};

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

// The item as one of the screen's items of its kind, null when it is of another kind.
template <class Item>
const Item* Among(const std::vector<Item>& all, const MenuItem* item) {
    for (const Item& candidate : all)
        if (&candidate == item) return &candidate;
    return nullptr;
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST_F(GamePageWords, EveryPageShowsWordsForItsTitleAndEachButton) {
    constexpr int32_t kLayer = 5;
    int checkedPages = 0, checkedButtons = 0;
    for (const char* file : testkit::kGamePageFiles) {
        pages->LoadPage(("GUI\\" + std::string(file)).c_str(), kLayer);
        ASSERT_TRUE(Settle()) << file;
        MenuScreen* screen = pages->Screen(kLayer);
        ASSERT_NE(screen, nullptr) << file;
        ASSERT_GT(screen->PageCount(), 0) << file;
        const int32_t bank = pages->TextFileOf(kLayer);
        ASSERT_GE(bank, 0) << file;
        std::set<std::string> titles;
        for (int32_t p = 0; p < screen->PageCount(); ++p) {
            const MenuPage& page = *screen->Page(p);
            const std::string name = page.record.name, where = std::string(file) + " page " + name;
            // The word a text item shows: set, and not the page's own name.
            const auto shown = [&](const MenuTextItem& item, const std::string& what) {
                const std::string word = Narrow(texts->GetText(bank, item.body.textId));
                EXPECT_FALSE(word.empty()) << where << ": " << what << " (text " << item.body.textId << ") shows nothing";
                EXPECT_NE(Lower(word), Lower(name)) << where << ": " << what << " shows the page's name";
                return word;
            };
            int shownTexts = 0;
            std::set<std::string> labels;
            int buttons = 0;
            for (int32_t i = 0; i < page.itemCount; ++i) {
                if (const auto* text = Among(screen->Texts(), page.items[i])) {
                    titles.insert(shown(*text, "its title"));
                    ++shownTexts;
                }
                const auto* button = Among(screen->Buttons(), page.items[i]);
                if (!button) continue;
                ++buttons;
                std::string normal;
                for (int32_t look : {kMenuItemSelected, kMenuItemNormal}) {
                    const MenuTextItem* label = nullptr;
                    for (int32_t k = 0; k < button->groupSizes[look] && !label; ++k)
                        label = Among(screen->Texts(), button->groups[look][k]);
                    const std::string what = "button " + std::to_string(i) + " (" + button->tail.actions[4] + ")";
                    EXPECT_NE(label, nullptr) << where << ": " << what << " has no label in look " << look;
                    if (label) normal = shown(*label, what);
                }
                labels.insert(normal);
            }
            EXPECT_EQ(shownTexts, 1) << where;
            EXPECT_EQ(int(labels.size()), buttons) << where << ": two buttons say the same";
            checkedButtons += buttons;
            ++checkedPages;
        }
        EXPECT_EQ(int(titles.size()), screen->PageCount()) << file << ": two pages show the same title";
        pages->UnloadPage(kLayer);
        ASSERT_TRUE(Settle()) << file;
    }
    EXPECT_EQ(checkedPages, 17);
    EXPECT_EQ(checkedButtons, 13);
}

}  // namespace
