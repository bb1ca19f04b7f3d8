// Sound archives ("SOUND.GSD"). The input is the archive file of the audio language's folder:
// it is opened, every bank id acquired, the loads run on the task list and the banks played and
// ticked; a device change reloads them, then everything is released and the archive closed.
// The input's last byte also chooses a file fault for the load (ChooseFileFault).
#include <string>

#include "audio/SoundBankArchive.h"
#include "audio/SoundEngine.h"
#include "audio/SoundLog.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "kit/FuzzKit.h"
#include "platform/File.h"
#include "platform/Sound.h"

namespace {
FileServices g_services;
TaskList* g_tasks = nullptr;
SoundEngine* g_engine = nullptr;

void RunTasks() {
    RunTasks(*g_tasks, 100000);
    FUZZ_CHECK(g_tasks->IsEmpty());
}

void PlayAndTick() {
    for (int bank = 0; bank < kSoundBankCount; ++bank)
        if (SoundVoice* v = g_engine->PlaySample(bank, 0)) v->Play(1.0f, 1.0f);
    for (int tick = 0; tick < 3; ++tick) {
        platform::headless::AdvanceSoundClock(20);
        g_engine->Tick();
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    g_tasks = CreateService<TaskList>(ServiceId::TaskList);
    FUZZ_CHECK(g_tasks != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    // One engine for 64 inputs (per-input leak checks off: sound_archive.options).
    g_engine = BatchSoundEngine(64);
    ProgramFolder::Get().Write("TERRITORY/AMERICAS/LOCALE/ENGLISH/SOUNDS/SOUND.GSD",
                               std::string(reinterpret_cast<const char*>(data), size));
    ChooseFileFault(data, size);
    SoundBankArchive archive;
    const bool open = archive.Open("AUDIO:SOUNDS\\SOUND.GSD");
    FUZZ_CHECK(open == archive.IsOpen());
    FUZZ_CHECK(archive.BankCount() <= kMaxArchiveBanks);
    for (int id = 0; id < kArchiveBankIds; ++id) FUZZ_CHECK(archive.AddRef(id));
    archive.Update();
    RunTasks();
    PlayAndTick();
    // Another rate reopens the device and reloads every loaded bank.
    archive.SelectDevice(0, g_engine->SampleRate() == 44100 ? 22050 : 44100, true);
    RunTasks();
    PlayAndTick();
    for (int id = 0; id < kArchiveBankIds; ++id) archive.Release(id);
    archive.Update();
    for (int bank = 0; bank < kSoundBankCount; ++bank) FUZZ_CHECK(g_engine->Bank(bank).sampleCount == 0);
    archive.Close();
    FUZZ_CHECK(platform::headless::OpenFileCount() == 0);
    return 0;
}
