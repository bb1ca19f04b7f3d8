// The front end's two 8-byte sound files. The input is written as "SOUNDS\MENU.DAT" and as
// "SOUNDS\FEMUSIC.DAT" (its last byte may choose a file fault); both are read on the task list,
// then every menu sound and the music are played and the voices ticked until one-shots end.
#include <cstring>
#include <string>

#include "audio/SoundEngine.h"
#include "audio/SoundLog.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "frontend/FrontEndSounds.h"
#include "frontend/MusicBank.h"
#include "kit/FuzzKit.h"
#include "platform/Sound.h"

namespace {

// One bank of four 0.01 s mono samples, loaded as every bank number.
std::string MenuFuzzBank() {
    std::string bytes;
    auto put = [&](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
    const BankHeader header{4, sizeof(BankHeader) + 4 * sizeof(BankSampleEntry), 0};
    put(&header, sizeof header);
    for (std::uint32_t i = 0; i < 4; ++i) {
        const BankSampleEntry entry{i * 441, 441, 22050, 0, 100, -1, 0};
        put(&entry, sizeof entry);
    }
    bytes.append(4 * 441, '\x10');
    return bytes;
}

struct MenuFuzzServices {
    FileServices files;
    TaskList* tasks = nullptr;
    SoundEngine* engine = nullptr;
    std::string bank = MenuFuzzBank();
    MenuFuzzServices() {
        files.Start();
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        platform::headless::ResetSound({platform::headless::StandardSoundDevice()});
        SetSoundLogPath((ProgramFolder::Get().GamePath() + "DSLOG.TXT").c_str());
        engine = new SoundEngine();
        FUZZ_CHECK(engine->Init());
        ServiceTable::Set(ServiceId::SoundEngine, engine);
        for (int b = 0; b < 128; ++b)
            engine->LoadBank(b, reinterpret_cast<const std::uint8_t*>(bank.data()), std::uint32_t(bank.size()));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    static MenuFuzzServices services;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ProgramFolder::Get().Write("SOUNDS/MENU.DAT", bytes);
    ProgramFolder::Get().Write("SOUNDS/FEMUSIC.DAT", bytes);
    ChooseFileFault(data, size);
    {
        FrontEndSounds sounds;
        MusicBank music;
        sounds.Load("SOUNDS\\MENU.DAT");
        music.Load("SOUNDS\\FEMUSIC.DAT");
        RunTasks(*services.tasks);
        if (sounds.Bank() >= 0) CountAccepted();
        for (int round = 0; round < 3; ++round) {
            for (int sound = -1; sound <= 3; ++sound) sounds.Play(sound);
            music.Play();
            for (int tick = 0; tick < 4; ++tick) {
                platform::headless::AdvanceSoundClock(20);
                services.engine->Tick();
            }
        }
        int held = 0;
        for (int i = 0; i < FrontEndSounds::kHandles; ++i) held += sounds.Handle(i).voice != nullptr;
        FUZZ_CHECK(held <= FrontEndSounds::kHandles);
    }
    FUZZ_CHECK(services.tasks->IsEmpty());
    for (int i = 0; i < kSoundVoiceCount; ++i) FUZZ_CHECK(services.engine->Voice(i)->IsFree());
    return 0;
}
