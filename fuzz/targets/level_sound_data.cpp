// Level sound data ("GAMEDATA.DAT"). The input goes through the audio root's load, with the
// surface tables and reverb selector reading what the check let through; the root is ticked
// through every phase, stopped and shut down.
// The input's last byte also chooses a file fault for the load (ChooseFileFault).
#include <cstring>
#include <string>

#include "audio/AudioRoot.h"
#include "audio/ReverbSelector.h"
#include "audio/SurfaceTables.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "kit/FuzzKit.h"
#include "platform/File.h"

namespace {
FileServices g_services;
TaskList* g_tasks = nullptr;

class Inside : public ListenerInterior {
public:
    std::int32_t EnteredInterior() override { return interior; }
    bool InsideZone(const Vec4&) override { return true; }
    std::int32_t interior = 0;
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    g_tasks = CreateService<TaskList>(ServiceId::TaskList);
    FUZZ_CHECK(g_tasks != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    ProgramFolder::Get().Write("SOUNDS/GAMEDATA.DAT", std::string(reinterpret_cast<const char*>(data), size));
    ChooseFileFault(data, size);
    {
        AudioRoot root;
        root.Init("SOUNDS\\GAMEDATA.DAT");
        RunTasks(*g_tasks);
        FUZZ_CHECK(g_tasks->IsEmpty() && root.IsEnabled());
        auto* surfaces = ServiceTable::Get<SurfaceTables>(ServiceId::LevelSoundManager147);
        FUZZ_CHECK(surfaces != nullptr);
        unsigned sum = surfaces->BankA() + surfaces->BankB();
        for (std::uint32_t i = 0; i < surfaces->CountA() && i < 4096; ++i) sum += surfaces->EntryA(i).sample;
        for (std::uint32_t i = 0; i < surfaces->CountB() && i < 4096; ++i) sum += surfaces->EntryB(i).sample;
        (void)sum;
        Inside where;
        if (auto* reverb = ServiceTable::Get<ReverbSelector>(ServiceId::LevelSoundManager149)) {
            reverb->SetInteriorSource(&where);
        }
        for (int tick = 0; tick < 40; ++tick) {
            where.interior = tick;
            root.Update();
        }
        FUZZ_CHECK(root.StopAll());
        root.Shutdown();
        FUZZ_CHECK(ServiceTable::Get(ServiceId::LevelSoundManager147) == nullptr);
    }
    FUZZ_CHECK(platform::headless::OpenFileCount() == 0);
    return 0;
}
