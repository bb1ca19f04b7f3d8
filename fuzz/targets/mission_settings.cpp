// Mission files (".mpc"). The input is "Missions\Mission01.mpc"; the level set-up selects
// mission 1, the settings task runs, and every name and answer the level start asks for is
// built from what was read.
// The input's last byte also chooses a file fault for the load (ChooseFileFault).
#include <cstring>
#include <string>

#include "core/Factory.h"
#include "core/TaskList.h"
#include "kit/FuzzKit.h"
#include "world/LevelSetup.h"

namespace {
FileServices g_services;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    CreateService<TaskList>(ServiceId::TaskList);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    ProgramFolder::Get().Write("Missions/Mission01.mpc", std::string(reinterpret_cast<const char*>(data), size));
    ChooseFileFault(data, size);
    TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    LevelSetup level;
    level.SetTimeOfDay(data && size ? data[0] % 4 : 1);
    level.SetVehicleModel(size > 1 ? data[1] : 0);
    level.SelectMission(1);
    RunTasks(*tasks);
    FUZZ_CHECK(tasks->IsEmpty());
    FUZZ_CHECK(!level.IsReadingSettings());
    FUZZ_CHECK(level.GameMode() == 1 || level.GameMode() == 77);
    char path[LevelSetup::kPathCapacity];
    for (char* (LevelSetup::*op)(char*) :
         {&LevelSetup::CityName, &LevelSetup::CityContainerPath, &LevelSetup::VehiclesPath, &LevelSetup::MissionDamPath,
          &LevelSetup::ModelPackagePath, &LevelSetup::CarGlobalsPath, &LevelSetup::MissionMpcPath}) {
        std::memset(path, 0x55, sizeof path);
        FUZZ_CHECK((level.*op)(path) == path);
        FUZZ_CHECK(std::memchr(path, 0, sizeof path) != nullptr);
    }
    Vec4 start;
    level.StartPosition(&start);
    uint32_t traffic[MissionSettings::kTrafficWords];
    level.TrafficSettings(traffic);
    const MissionSettings& s = level.Settings();
    // Read settings (mode 1) get the traffic defaults where the mission has no traffic block.
    if (level.GameMode() == 1 && (s.trafficMarker != MissionSettings::kTrafficMarker || s.trafficPresent == 0))
        FUZZ_CHECK(s.trafficCount == 7 && s.trafficSwitch == 1 && s.trafficInner == 130.0f && s.trafficOuter == 135.0f);
    level.CityTrafficModels();
    level.MoodNumber();
    level.DayNightIndex();
    level.IsMissionModel(33);
    return 0;
}
