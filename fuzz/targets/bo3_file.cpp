// Vehicle configuration files (".BO3"). The input is the file of the current city; the bank
// loads it as the level load sequencer does and every model id is looked up.
#include <string>

#include "core/Factory.h"
#include "kit/FuzzKit.h"
#include "world/LevelSetup.h"
#include "world/VehicleConfigBank.h"

namespace {
FileServices g_services;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    CreateService<LevelSetup>(ServiceId::LevelSetup)->Settings().cityId = 3;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    ProgramFolder::Get().Write("Configs/Vehicles/BigVO3/nice.BO3", std::string(reinterpret_cast<const char*>(data), size));
    static VehicleConfigBank bank;
    bank.LoadCityConfig();
    for (std::uint32_t id = 0; id < 110; ++id) {
        const std::uint8_t* record = bank.FindRecord(id);
        FUZZ_CHECK(record == nullptr ||
                   (record >= bank.Buffer() && record < bank.Buffer() + VehicleConfigBank::kBufferSize));
    }
    FUZZ_CHECK(bank.FindRecord(0xFFFFFFFFu) == nullptr);
    return 0;
}
