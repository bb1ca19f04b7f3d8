// The memory-unit screens' save list. The input's first byte chooses the screen's prefix (plain,
// none, one the 8-bit form changes, a long one) and the next its chosen entry; the rest is up to
// 24 lines ('\n' separated), each a save folder put into "Saves" as a shared save copied in
// would. The screen lists them; every "mu_file" N on every page, saving and deleting, must act on
// the listed folder (or start a new name past the list), and deleting the chosen entry must
// remove that folder and no other.
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "core/Factory.h"
#include "core/MessageBus.h"
#include "core/SaveStorage.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/MemoryUnitSaveList.h"
#include "frontend/MemoryUnitScreens.h"
#include "frontend/TextBanks.h"
#include "kit/FuzzKit.h"
#include "platform/File.h"

namespace {

constexpr int kMaxFolders = 24;
const char16_t* const kPrefixes[] = {u"PROF_", u"", u"Pr\u00E9_", u"ProfileFolderPrefix_"};
const char16_t* g_prefix = kPrefixes[0];
FileServices g_services;
MessageBus* g_bus = nullptr;
SaveStorage* g_storage = nullptr;
ProfileSaveScreen* g_screen = nullptr;

const TextBanksFace kSaveListTexts{nullptr, nullptr,
                                   [](RootObject*, int32_t, int32_t) -> const char16_t* { return g_prefix; }, nullptr};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The save folders on the host, by exact name.
std::set<std::string> HostSaves() {
    std::set<std::string> names;
    std::error_code error;
    const std::filesystem::path saves = std::filesystem::path(ProgramFolder::Get().Path()) / "Saves";
    for (const auto& entry : std::filesystem::directory_iterator(saves, error))
        if (entry.is_directory()) names.insert(entry.path().filename().string());
    return names;
}

void Post(const std::string& text) { g_bus->Post(text.c_str()); }

bool Shows(const char* page) { return std::string(g_screen->StatusName()) == page; }

// Every number on every page of the list in the current mode.
void ChooseEveryEntry(const std::set<std::string>& host) {
    const int count = g_screen->Count();
    char prefix[64];
    WideToNarrow(prefix, g_prefix, sizeof prefix);
    for (int page = 0; page <= SaveList::kCapacity; ++page) {
        for (int n = 0; n <= 11; ++n) {
            Post("mu_file" + std::to_string(n));
            const int index = n + g_screen->Offset() - 1;
            if (Shows("LODyesno")) {
                FUZZ_CHECK(n >= 1 && n <= 10 && index < count);
                const SaveListEntry& entry = SaveList::At(index);
                FUZZ_CHECK(std::string(g_screen->Folder()) == entry.folder);
                FUZZ_CHECK(host.count(entry.folder) == 1);
                char name[40];
                WideToNarrow(name, entry.name, sizeof name);
                FUZZ_CHECK(std::string(prefix) + name == entry.folder);
                FUZZ_CHECK(std::string(entry.folder).size() <= std::size_t(kMaxSaveNameLength));
                Post("mu_no");
            } else if (Shows("EnterName")) {
                FUZZ_CHECK(n >= 1 && n <= 10 && index >= count && count < SaveList::kCapacity);
                Post("mu_cancel");
            }
            FUZZ_CHECK(Shows("LSD2"));
        }
        const int offset = g_screen->Offset();
        Post("mu_pagedown");
        if (g_screen->Offset() == offset) break;
    }
    Post("mu_cancel");
    FUZZ_CHECK(Shows("LSD1"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    g_bus = CreateService<MessageBus>(ServiceId::MessageBus);
    FUZZ_CHECK(g_bus != nullptr);
    g_bus->Init();
    g_storage = CreateService<SaveStorage>(ServiceId::SaveStorage);
    FUZZ_CHECK(g_storage && g_storage->Init(1));
    CreateService<TextBanks>(ServiceId::TextBanks);
    LevelFaces<TextBanksFace>::Set(ServiceId::TextBanks, &kSaveListTexts);
    g_screen = new ProfileSaveScreen();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    ProgramFolder& folder = ProgramFolder::Get();
    folder.Remove("Saves");
    FuzzInput input(data, size);
    g_prefix = kPrefixes[input.Byte() % std::size(kPrefixes)];
    const std::uint8_t chosen = input.Byte();
    std::set<std::string> lowered;
    for (int line = 0; line < kMaxFolders && input.Left() > 0; ++line) {
        std::string name;
        for (char c : input.Until('\n'))
            if (c != '/' && c != 0) name += c;
        // The game's storage ignores case: two folders that differ only by it cannot be made there.
        if (name.empty() || name.size() > 255 || name == "." || name == ".." || !lowered.insert(Lower(name)).second)
            continue;
        folder.Write("Saves/" + name + "/ProfileData", "profile");
    }
    const std::set<std::string> host = HostSaves();

    g_screen->Begin();
    for (int tick = 0; tick < 10 && !Shows("LSD1"); ++tick) g_screen->Update();
    FUZZ_CHECK(Shows("LSD1"));
    const int count = g_screen->Count();
    FUZZ_CHECK(count >= 0 && count <= SaveList::kCapacity && count <= int(host.size()));
    for (const char* mode : {"mu_save", "mu_delete"}) {
        Post(mode);
        if (Shows("LSD2")) ChooseEveryEntry(host);
        else FUZZ_CHECK(count == 0 && Shows("EmptyCard"));
        if (Shows("EmptyCard")) Post("mu_continue");
    }

    if (count > 0) {
        const int index = chosen % count;
        Post("mu_delete");
        // The page offset stays where the walk above left it: scroll either way to the entry.
        while (g_screen->Offset() > index) Post("mu_pageup");
        while (g_screen->Offset() + MemoryUnitScreen::kShownEntries <= index) Post("mu_pagedown");
        Post("mu_file" + std::to_string(index - g_screen->Offset() + 1));
        FUZZ_CHECK(Shows("LODyesno"));
        const std::string target = SaveList::At(index).folder;
        Post("mu_yes");
        for (int tick = 0; tick < 200 && Shows("LSDing"); ++tick) g_screen->Update();
        std::set<std::string> expected = host;
        if (Shows("LSDok")) expected.erase(target);
        FUZZ_CHECK(HostSaves() == expected);
    }
    g_screen->End();
    FUZZ_CHECK(platform::headless::OpenFileCount() == 0);
    return 0;
}
