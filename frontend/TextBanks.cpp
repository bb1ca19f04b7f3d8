/*
 * Keeps two text files loaded through the text manager and hands out their texts by bank and id.
 * Load stores the path beside the handle, because a language change releases the handle and loads
 * the same path again. A handle of -1 marks a bank without a file, and lookups on it give null.
 */
#include "frontend/TextBanks.h"

#include <cstdio>

#include "core/Factory.h"
#include "core/PlatformInfo.h"
#include "core/TextManager.h"
#include "frontend/FrontEndFaces.h"

namespace {

TextManager* Texts() { return ServiceTable::Get<TextManager>(ServiceId::TextManager); }

}  // namespace

TextBanks::TextBanks() {
    if (const auto* platform = ServiceTable::Get<PlatformInfo>(ServiceId::PlatformInfo))
        language_ = platform->GetTextLanguage();
}

TextBanks::~TextBanks() {
    TextManager* texts = Texts();
    // Handles belong to this object and are given back here, if the text manager still exists.
    for (Entry& entry : entries_)
        if (entry.handle != -1 && texts) texts->Release(entry.handle);
}

void TextBanks::Load(int32_t index, const char* path) {
    if (index < 0 || index >= kBanks || !path) return;
    Entry& entry = entries_[index];
    // A path longer than 259 characters is cut to fit the entry.
    std::snprintf(entry.path, sizeof entry.path, "%s", path);
    TextManager* texts = Texts();
    entry.handle = texts ? texts->Load(entry.path) : -1;
}

const char16_t* TextBanks::GetText(int32_t index, int32_t id) const {
    const TextManager* texts = Texts();
    const int32_t handle = GetHandle(index);
    return texts && handle >= 0 ? texts->GetText(handle, id) : nullptr;
}

void TextBanks::ReloadIfLanguageChanged() {
    const int32_t language = frontend_faces::Ask<GameOptionsFace>(language_, ServiceId::GameOptions,
                                                                  &GameOptionsFace::textLanguage);
    // Polling is cheap: with an unchanged language nothing is released.
    if (language == language_) return;
    language_ = language;
    TextManager* texts = Texts();
    if (!texts) return;
    for (Entry& entry : entries_) {
        // Banks without a handle are passed over, so a load that failed is not tried again here.
        if (entry.handle == -1) continue;
        texts->Release(entry.handle);
        entry.handle = texts->Load(entry.path);
    }
}

namespace {

TextBanks* Banks(RootObject* o) { return static_cast<TextBanks*>(o); }

const TextBanksFace kTextBanksFace{
    [](RootObject* o, int32_t index, const char* path) { Banks(o)->Load(index, path); },
    [](RootObject* o) { Banks(o)->ReloadIfLanguageChanged(); },
    [](RootObject* o, int32_t index, int32_t id) { return Banks(o)->GetText(index, id); },
    [](RootObject* o, int32_t index) { return Banks(o)->GetHandle(index); }};

}  // namespace

VELKOR_REGISTER_SERVICE(TextBanks, CreateOnHeap<TextBanks>);
// Registers the function table during static initialisation, so that other code can reach the
// banks without this class.
static const bool g_textBanksFace [[maybe_unused]] =
    (LevelFaces<TextBanksFace>::Set(ServiceId::TextBanks, &kTextBanksFace), true);
