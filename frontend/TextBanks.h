#pragma once
// TextBanks (ServiceFactory TextBanks): the generic (0) and controls (1) text files, loaded by
// the root loading state and loaded again when the options' text language changes.
#include <cstdint>

#include "core/RootObject.h"

class TextBanks : public RootObject {
public:
    static constexpr int kBanks = 2;
    static constexpr int kPathCapacity = 260;

    // The platform's text language; no handles.
    TextBanks();
    ~TextBanks() override;

    void Load(int32_t index, const char* path);
    // The text manager's text id of bank index, or null.
    const char16_t* GetText(int32_t index, int32_t id) const;
    int32_t GetHandle(int32_t index) const { return index >= 0 && index < kBanks ? entries_[index].handle : -1; }
    // Reloads both files when the options' text language differs from the one they were
    // loaded in.
    void ReloadIfLanguageChanged();
    int32_t Language() const { return language_; }

private:
    struct Entry {
        char path[kPathCapacity];
        int32_t handle;
    };
    int32_t language_ = 0;
    Entry entries_[kBanks] = {{{}, -1}, {{}, -1}};
};
