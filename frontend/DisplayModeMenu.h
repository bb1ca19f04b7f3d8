#pragma once
// The full-screen display modes the options offer: built once from the first adapter that
// lists modes between 640 x 480 and 2048 x 1536, kept sorted by (width, height, refresh).
// Owned by the game options; "prev_res" / "next_res" step through it.
#include <cstdint>

#include "frontend/ProfileBlock.h"

class DisplayModeMenu {
public:
    static constexpr int kDefaultWidth = 640;
    static constexpr int kDefaultHeight = 480;
    static constexpr int kDefaultRefresh = 60;
    static constexpr int kDefaultFormat = 22;  // X8R8G8B8

    DisplayModeMenu() = default;
    ~DisplayModeMenu();
    DisplayModeMenu(const DisplayModeMenu&) = delete;
    DisplayModeMenu& operator=(const DisplayModeMenu&) = delete;

    // Enumerates the adapters through the process-wide adapter and mode lists; a failure
    // leaves the menu empty.
    void Build();
    // Inserts one mode in order (capacity permitting; Build sizes the array).
    void Insert(int32_t modeIndex, int32_t width, int32_t height, int32_t refresh, int32_t format);
    // Makes room for count entries, dropping any held.
    void Reserve(int count);

    // The first entry with equal size and refresh and an equal format (format 0: any); -1.
    int Find(int32_t width, int32_t height, int32_t refresh, int32_t format) const;
    // 640 x 480 at 60 Hz in format 22, else in any format, else entry 0; an empty menu gives
    // a zeroed entry.
    DisplayModeMenuEntry GetDefault() const;
    // Wrapping steps; an unlisted entry gives entry 0 (next) or the last (previous).
    DisplayModeMenuEntry GetNext(const DisplayModeMenuEntry& entry) const;
    DisplayModeMenuEntry GetPrevious(const DisplayModeMenuEntry& entry) const;
    // A found entry is replaced by the menu's own copy (its mode index); else the default.
    void Validate(DisplayModeMenuEntry* entry) const;
    // SetDisplayMode on the display device for a listed entry; false otherwise.
    bool Apply(const DisplayModeMenuEntry& entry) const;

    int Count() const { return count_; }
    const DisplayModeMenuEntry& Entry(int i) const { return entries_[i]; }

    // "%dx%d %dHz" and " 32bit" (formats 22, 35) or " 16bit" (23, 24).
    static void FormatText(char16_t* text, int32_t width, int32_t height, int32_t refresh, int32_t format);

private:
    int FindEntry(const DisplayModeMenuEntry& entry) const;

    DisplayModeMenuEntry* entries_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};
