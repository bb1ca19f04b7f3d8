#pragma once
// Writer of menu page files: the "RMDL" chunk of menu screens (versions 304-308, every field
// and every stored record size overridable) and the streamed "CHNK" page file that holds it.
// The page's text file: Utf16File(TextEntries(...)) of core/kit/TextFiles.h.
//
//   testkit::MecPage page{.name = "MAIN"};
//   page.groups = {{testkit::MecItem::Button(0.1f, 0.2f).Down(1), testkit::MecItem::Image(3)}};
//   testkit::MecWriter mec;
//   mec.pages = {page};
//   folder.Write("TERRITORY/AMERICAS/GUI/MAIN.MEC", mec.BuildFileText());
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

inline constexpr const char* kMecNoAction = "<NoAction>";

struct MecLink {
    uint8_t kind = 2;  // 0 select item, 1 go to page, else none
    int32_t target = -1;
};

struct MecItem {
    uint8_t type = 1;  // 1 image, 2 text, 3 button, 4 movie; any other value is a bare type byte
    float rect[4] = {0.1f, 0.1f, 0.2f, 0.1f};
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t sprite = 0;
    int32_t textId = 0;
    int32_t alignment = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    std::string argumentQuery = kMecNoAction;
    std::string textQuery = kMecNoAction;
    // Buttons: each group is one appearance group of images and texts.
    std::vector<std::vector<MecItem>> groups{};
    uint8_t pointerSelectable = 1;
    MecLink links[5];
    std::string actions[5] = {kMecNoAction, kMecNoAction, kMecNoAction, kMecNoAction, kMecNoAction};
    std::string stateQuery = kMecNoAction;
    std::string command9 = kMecNoAction;
    std::string command10 = kMecNoAction;

    static MecItem Image(int32_t sprite, float x = 0.1f, float y = 0.1f);
    static MecItem Text(int32_t textId, float x = 0.1f, float y = 0.1f);
    static MecItem Movie(float x = 0.1f, float y = 0.1f);
    // A button at (x, y) whose groups 0-2 (selected, normal, disabled) each show one image of
    // sprite 100 + group.
    static MecItem Button(float x, float y);
    static MecItem Raw(uint8_t type);
    MecItem& Link(int direction, uint8_t kind, int32_t target);
    MecItem& Action(int direction, const std::string& text);
};

struct MecPage {
    std::string name = "NONE";
    int32_t background = -1;
    int32_t defaultItem = 0;
    uint8_t transient = 0;
    std::string entryAction = kMecNoAction;
    std::string backAction = kMecNoAction;
    uint8_t root = 0;
    std::vector<std::vector<MecItem>> groups{};
};

class MecWriter {
public:
    uint32_t version = 308;
    // The stored record sizes s0-s6; empty: the full records (84, 32, 84, 20, 324) for
    // versions from 305 and the fixed old sizes (8, 8, 32, 276, 20, 660) for 304.
    std::vector<uint32_t> sizes;
    // Written as the page count instead of pages.size() when set.
    int64_t pageCountOverride = -1;
    std::vector<MecPage> pages;
    // When not empty: the textures the pages' sprite ids name, an "MDPC" render package the
    // display device takes from the page file (the sprite id indexes its textures).
    std::vector<uint8_t> package;

    std::vector<uint8_t> BuildRmdl() const;
    // A streamed container whose chunk 0 is an image holding "RMDL", then the package as an
    // "MDPC" chunk when there is one (and extra, when given, as a chunk "TEXB" a display device
    // would take).
    std::string BuildFileText(const std::vector<uint8_t>& extra = {}) const;
    std::vector<uint32_t> StoredSizes() const;
};

}  // namespace testkit
