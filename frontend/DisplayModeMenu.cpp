/*
 * Collects the modes of one adapter into a sorted array and answers searches and steps over it.
 * Build sizes the array, then feeds Insert, which places each mode and writes its label. The
 * lookups rest on Find, so an entry is recognised by size, refresh and format, while its mode
 * index only travels along.
 */
#include "frontend/DisplayModeMenu.h"

#include <cstdio>
#include <cstring>

#include "core/Factory.h"
#include "render/DeviceSettings.h"
#include "render/DisplayDevice.h"

namespace {

// Equal modes do not precede each other, so Insert puts a newcomer in front of its equals: the
// same size and refresh added in format 22 and then 23 leaves 23 first.
bool Precedes(const DisplayModeMenuEntry& held, int32_t width, int32_t height, int32_t refresh) {
    if (held.width != width) return held.width < width;
    if (held.height != height) return held.height < height;
    return held.refresh < refresh;
}

}  // namespace

DisplayModeMenu::~DisplayModeMenu() { delete[] entries_; }

void DisplayModeMenu::Reserve(int count) {
    delete[] entries_;
    entries_ = count > 0 ? new DisplayModeMenuEntry[count]() : nullptr;
    capacity_ = count > 0 ? count : 0;
    count_ = 0;
}

void DisplayModeMenu::Build() {
    Reserve(0);
    AdapterList& adapters = AdapterList::Instance();
    DisplayModeList& modes = DisplayModeList::Instance();
    uint32_t adapterCount = 0;
    if (adapters.GetCount(&adapterCount) < 0) return;
    for (uint32_t adapter = 0; adapter < adapterCount; ++adapter) {
        uint32_t modeCount = 0;
        if (modes.Build(adapter, 640, 480, 2048, 1536) < 0 || modes.GetCount(&modeCount) < 0) continue;
        // The mode count is an upper limit; modes that fail to read just leave spare capacity.
        Reserve(int(modeCount));
        for (uint32_t j = 0; j < modeCount; ++j) {
            platform::DisplayMode mode{};
            if (modes.GetMode(adapter, j, &mode) < 0) continue;
            Insert(int32_t(j), int32_t(mode.width), int32_t(mode.height), int32_t(mode.refreshRate), int32_t(mode.format));
        }
        // Stops at the first adapter that gave a mode, so the mode indices in the menu all come
        // from one adapter's list.
        if (count_ > 0) return;
        Reserve(0);
    }
}

void DisplayModeMenu::Insert(int32_t modeIndex, int32_t width, int32_t height, int32_t refresh, int32_t format) {
    if (count_ >= capacity_) return;
    int at = 0;
    while (at < count_ && Precedes(entries_[at], width, height, refresh)) ++at;
    // Opens a gap by moving the tail up one slot, which the capacity check above guarantees; at
    // the end of the list it moves nothing.
    std::memmove(entries_ + at + 1, entries_ + at, sizeof(DisplayModeMenuEntry) * size_t(count_ - at));
    DisplayModeMenuEntry& entry = entries_[at];
    entry = DisplayModeMenuEntry{};
    entry.modeIndex = modeIndex;
    entry.width = width;
    entry.height = height;
    entry.refresh = refresh;
    entry.format = format;
    FormatText(entry.text, width, height, refresh, format);
    ++count_;
}

void DisplayModeMenu::FormatText(char16_t* text, int32_t width, int32_t height, int32_t refresh, int32_t format) {
    char narrow[64];
    const char* depth = format == 22 || format == 35 ? " 32bit" : format == 23 || format == 24 ? " 16bit" : "";
    std::snprintf(narrow, sizeof narrow, "%dx%d %dHz%s", width, height, refresh, depth);
    int i = 0;
    for (; i < DisplayModeMenuEntry::kTextLength - 1 && narrow[i]; ++i) text[i] = char16_t(uint8_t(narrow[i]));
    text[i] = 0;
}

int DisplayModeMenu::Find(int32_t width, int32_t height, int32_t refresh, int32_t format) const {
    for (int i = 0; i < count_; ++i) {
        const DisplayModeMenuEntry& e = entries_[i];
        if (e.width == width && e.height == height && e.refresh == refresh && (format == 0 || e.format == format))
            return i;
    }
    return -1;
}

int DisplayModeMenu::FindEntry(const DisplayModeMenuEntry& entry) const {
    return Find(entry.width, entry.height, entry.refresh, entry.format);
}

DisplayModeMenuEntry DisplayModeMenu::GetDefault() const {
    if (count_ == 0) return DisplayModeMenuEntry{};
    int i = Find(kDefaultWidth, kDefaultHeight, kDefaultRefresh, kDefaultFormat);
    if (i < 0) i = Find(kDefaultWidth, kDefaultHeight, kDefaultRefresh, 0);
    return entries_[i < 0 ? 0 : i];
}

DisplayModeMenuEntry DisplayModeMenu::GetNext(const DisplayModeMenuEntry& entry) const {
    if (count_ == 0) return DisplayModeMenuEntry{};
    const int i = FindEntry(entry);
    // An unlisted entry and the last one both lead to 0: with three entries, index 2 gives 0 and
    // index 0 gives 1.
    return entries_[i < 0 || i + 1 >= count_ ? 0 : i + 1];
}

DisplayModeMenuEntry DisplayModeMenu::GetPrevious(const DisplayModeMenuEntry& entry) const {
    if (count_ == 0) return DisplayModeMenuEntry{};
    const int i = FindEntry(entry);
    // The test i <= 0 covers both the unlisted -1 and the first entry, which wrap to the last.
    return entries_[i <= 0 ? count_ - 1 : i - 1];
}

void DisplayModeMenu::Validate(DisplayModeMenuEntry* entry) const {
    // The search ignores the mode index, so a stored entry with an outdated index is still found
    // and then takes the current one. Apply passes on the index it is given, so a stored entry
    // should come through here first.
    const int i = FindEntry(*entry);
    *entry = i >= 0 ? entries_[i] : GetDefault();
}

bool DisplayModeMenu::Apply(const DisplayModeMenuEntry& entry) const {
    if (FindEntry(entry) < 0) return false;
    if (auto* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice))
        device->SetDisplayMode(uint32_t(entry.width), uint32_t(entry.height), entry.modeIndex);
    // True says that the entry is listed, even when there is no display device to switch.
    return true;
}
