#pragma once
// The overlay layout of the level's game mode: up to 63 elements (images and texts) read from
// one layout file, with 16 group visibility bytes. The HudManager loads it on the TaskList when
// the level loads and draws it; the overlay and the script nodes show, hide and fill its
// elements by type. The file is untrusted: a wrong magic, 64 or more elements, records that do
// not lie in the bytes read or a record of an unknown class leave the layout empty.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/TaskList.h"
#include "render/RenderView.h"
#include "render/TextStyle.h"

// The stored file header and element record (little-endian).
struct HudLayoutHeader {
    uint32_t magic;
    uint32_t count;
    uint32_t firstRecord;  // offset of the first record from the start of the file
};
static_assert(sizeof(HudLayoutHeader) == 12);

struct HudLayoutRecord {
    uint8_t classGroupVisible;  // bits 0-2 class, 3-6 group, 7 visible at start
    uint8_t alignment;          // texts
    uint8_t textFlags;          // texts
    uint8_t ownerImage;         // bits 0-2 owner, 3-7 image index (images)
    int16_t type;
    uint16_t textId;  // texts: entry of the overlay text file
    float x, y;
    float width;   // layout pixels; texts: the size
    float height;  // layout pixels
    uint32_t clip[2];   // texts, copied unchanged
    float values[4];    // images: u, v of two corners; texts: colour
};
static_assert(sizeof(HudLayoutRecord) == 48);
static_assert(offsetof(HudLayoutRecord, type) == 4);
static_assert(offsetof(HudLayoutRecord, textId) == 6);
static_assert(offsetof(HudLayoutRecord, x) == 8);
static_assert(offsetof(HudLayoutRecord, width) == 16);
static_assert(offsetof(HudLayoutRecord, clip) == 24);
static_assert(offsetof(HudLayoutRecord, values) == 32);

inline constexpr uint32_t kHudLayoutMagic = 0xF1A690B9u;
inline constexpr uint32_t kHudImageTextures = 0x3C0000u;
inline constexpr const char* kHudTextPath = "LANG:TEXT\\OVERLAYS.TXT";

struct HudElement {
    static constexpr uint8_t kImage = 1;
    static constexpr uint8_t kText = 2;
    static constexpr int kTextCapacity = 64;

    // Images: the sprite (colour, place and size in screen fractions, texture rectangle), its
    // size in layout pixels (a 640 x 480 screen) and its image index.
    Sprite sprite{};
    float pixelWidth = 0.0f, pixelHeight = 0.0f;
    int32_t imageIndex = 0;
    // Texts: the style, the entry, four format values. The first value can be a text instead,
    // held here so that it outlives the caller's (a restart reloads the mission's texts).
    TextStyle style{};
    int32_t textId = 0;
    int32_t format[4] = {};
    bool formatIsText = false;
    char16_t text[kTextCapacity] = {};

    uint8_t visible = 0;
    uint8_t elementClass = 0;
    uint8_t group = 0;
    uint8_t owner = 0;
    int16_t type = 0;
    uint16_t word = 0;

    uint32_t Texture() const { return kHudImageTextures + uint32_t(imageIndex); }
    // Keeps a bounded copy of text (null: the first format value is a number again).
    void SetText(const char16_t* value);
};

// The layout file of a game mode and mission number.
const char* HudLayoutFile(int32_t gameMode, int32_t mission);

class HudLayout : public DeferredTask {
public:
    static constexpr int kCapacity = 64;
    static constexpr int kGroups = 16;
    enum LoadState : int32_t { kReadNotStarted = 0, kReading = 1, kDone = 2 };

    HudLayout() = default;
    ~HudLayout() override { Release(); }
    HudLayout(const HudLayout&) = delete;
    HudLayout& operator=(const HudLayout&) = delete;

    // Opens the overlay texts and the layout file and queues the read on the TaskList; stops
    // (nothing loaded) when either cannot be opened. Every refusal is one line naming the file.
    void Load(const char* path);
    // Leaves the TaskList, closes the file, releases the texts; empty.
    void Release();
    // DeferredTask: the read, then the parse; true when finished.
    bool Run() override;

    // Parses a whole file image; false (and empty) when the file is refused.
    bool Parse(const uint8_t* bytes, size_t size);

    // The first element of the type and owner (any owner for -1) in file order, or null.
    HudElement* FindElement(int32_t type, int32_t owner);
    int32_t Count() const { return count_; }
    HudElement& Element(int32_t i) { return elements_[i]; }
    bool GroupVisible(int32_t group) const { return group >= 0 && group < kGroups && groups_[group] != 0; }
    void SetGroupVisible(int32_t group, bool visible) {
        if (group >= 0 && group < kGroups) groups_[group] = visible ? 1 : 0;
    }
    int32_t TextHandle() const { return textHandle_; }
    LoadState State() const { return state_; }
    bool Loading() const { return loading_; }

private:
    bool loading_ = false;
    LoadState state_ = kReadNotStarted;
    int file_ = -1;
    std::vector<uint8_t> buffer_;
    uint32_t fileSize_ = 0;  // the file's true length: the read fills whole sectors
    char path_[64] = "a layout image";
    HudElement elements_[kCapacity];
    int32_t textHandle_ = -1;
    int32_t count_ = 0;
    uint8_t groups_[kGroups] = {};
};
