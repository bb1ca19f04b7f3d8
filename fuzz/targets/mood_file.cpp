// Mood text files. The input is "Moods\Mood01.txt"; the mood loads it through the task list as
// the level start does and its clamped fields are checked.
// The input's last byte also chooses a file fault for the load (ChooseFileFault).
#include <string>

#include "core/Factory.h"
#include "core/TaskList.h"
#include "kit/FuzzKit.h"
#include "world/LevelSetup.h"
#include "world/MoodSettings.h"

namespace {
FileServices g_services;
void Ignore(const char*, std::int32_t length) { FUZZ_CHECK(length > 0); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    CreateService<TaskList>(ServiceId::TaskList);
    CreateService<LevelSetup>(ServiceId::LevelSetup);
    MoodSettings::SetRenderSettingSink(&Ignore);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    ProgramFolder::Get().Write("Moods/Mood01.txt", std::string(reinterpret_cast<const char*>(data), size));
    ChooseFileFault(data, size);
    TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    LevelSetup* level = ServiceTable::Get<LevelSetup>(ServiceId::LevelSetup);
    level->SetTimeOfDay(1);
    level->SetWeather(0);
    MoodSettings mood;
    mood.Load(1);
    RunTasks(*tasks);
    FUZZ_CHECK(tasks->IsEmpty());
    FUZZ_CHECK(mood.SeaColour() >= 0 && mood.SeaColour() <= 5);
    FUZZ_CHECK(mood.StreetLights() == 0 || mood.StreetLights() == 1);
    FUZZ_CHECK(mood.HeadLights() == 0 || mood.HeadLights() == 1);
    FUZZ_CHECK(mood.Rain() == 0 || mood.Rain() == 1);
    FUZZ_CHECK(std::string(mood.SkydomeName()).size() < MoodSettings::kNameCapacity);
    FUZZ_CHECK(std::string(mood.MusicName()).size() < MoodSettings::kNameCapacity);
    FUZZ_CHECK(level->GetTimeOfDay() >= 0 && level->GetTimeOfDay() <= 3);
    FUZZ_CHECK(level->GetWeather() >= 0 && level->GetWeather() <= 2);
    return 0;
}
