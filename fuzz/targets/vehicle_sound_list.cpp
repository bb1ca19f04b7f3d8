// City vehicle sound files (".VSB"). The input goes through the sound bank loader's read and
// check; every description found for a range of keys is read whole, and destroying the loader
// releases exactly the banks it acquired.
// The input's last byte also chooses a file fault for the load (ChooseFileFault).
#include <string>

#include "audio/SoundBankLoader.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "kit/FuzzKit.h"
#include "platform/File.h"

namespace {
FileServices g_services;
TaskList* g_tasks = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    g_tasks = CreateService<TaskList>(ServiceId::TaskList);
    FUZZ_CHECK(g_tasks != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    ProgramFolder::Get().Write("SOUNDS/FUZZ.VSB", std::string(reinterpret_cast<const char*>(data), size));
    const bool faulted = ChooseFileFault(data, size);
    {
        SoundBankLoader loader;
        FUZZ_CHECK(loader.Load("SOUNDS\\FUZZ.VSB") || faulted);
        RunTasks(*g_tasks);
        FUZZ_CHECK(g_tasks->IsEmpty() && loader.FileHandle() == -1);
        unsigned sum = 0;
        for (std::int32_t key = -2; key < 300; ++key) {
            const std::uint8_t* d = loader.FindDescription(key);
            if (!d) continue;
            for (std::uint32_t i = 0; i < vsb::kDescriptionSize; ++i) sum += d[i];
        }
        (void)sum;
    }
    FUZZ_CHECK(platform::headless::OpenFileCount() == 0);
    return 0;
}
