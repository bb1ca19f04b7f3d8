// Localised text files. The input is one text file of the current language's folder, loaded
// by the TextManager as a menu or mission loads its texts; the TaskList finishes the read, then
// every entry is fetched and measured as the font layer would before drawing it.
// The input's last byte also chooses a file fault for the load (ChooseFileFault).
#include <string>

#include "core/Factory.h"
#include "core/LocalisedTextFile.h"
#include "core/TaskList.h"
#include "core/TextManager.h"
#include "kit/FuzzKit.h"
#include "platform/File.h"

namespace {

FileServices g_services;
TaskList* g_tasks = nullptr;
TextManager* g_texts = nullptr;
// Entry numbers have five digits.
constexpr int kMaxCount = 100000;

// Units up to the terminating zero; the sanitizer sees any read past the text's buffer.
std::size_t Length(const char16_t* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    g_tasks = CreateService<TaskList>(ServiceId::TaskList);
    g_texts = CreateService<TextManager>(ServiceId::TextManager);
    FUZZ_CHECK(g_tasks != nullptr && g_texts != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    ProgramFolder::Get().Write("TERRITORY/AMERICAS/LOCALE/ENGLISH/FUZZ.TXT",
                               std::string(reinterpret_cast<const char*>(data), size));
    const bool faulted = ChooseFileFault(data, size);
    int slot = g_texts->Load("LANG:FUZZ.TXT");
    FUZZ_CHECK(slot == 0 || (faulted && slot < 0));
    if (slot < 0) {
        FUZZ_CHECK(platform::headless::OpenFileCount() == 0);
        return 0;
    }
    RunTasks(*g_tasks);
    FUZZ_CHECK(g_tasks->IsEmpty());
    int count = g_texts->GetCount(slot);
    FUZZ_CHECK(count >= 0 && count <= kMaxCount);
    for (int number = -1; number <= count; ++number) {
        const char16_t* text = g_texts->GetText(slot, number);
        FUZZ_CHECK(text != nullptr);
        Length(text);
    }
    g_texts->Release(slot);
    FUZZ_CHECK(g_texts->GetCount(slot) == 0);
    FUZZ_CHECK(platform::headless::OpenFileCount() == 0);
    return 0;
}
