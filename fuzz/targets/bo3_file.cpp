// Vehicle configuration files (".BO3"). The input is the file of the current city (its last byte
// also chooses a file fault); the bank loads it as the level load sequencer does, every model id
// is looked up, and every record found is applied as a handling override the way a vehicle body
// builds its block: the record's readable bytes stay inside the record area and the buffer.
#include <string>

#include "core/Factory.h"
#include "dynamics/HandlingParams.h"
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
    ChooseFileFault(data, size);
    static VehicleConfigBank bank;
    bank.LoadCityConfig();
    const std::uint8_t* begin = bank.Buffer();
    const std::uint8_t* end = begin + VehicleConfigBank::kBufferSize;
    int records = 0;
    for (std::uint32_t id = 0; id < 110; ++id) {
        const std::uint8_t* record = bank.FindRecord(id);
        records += record != nullptr;
        FUZZ_CHECK(record == nullptr || (record >= begin && record < end));
        std::size_t available = 1;
        const std::uint8_t* found = FindHandlingRecord(bank, static_cast<std::int32_t>(id), &available);
        FUZZ_CHECK(found == record);
        FUZZ_CHECK(found != nullptr ? available <= VehicleConfigBank::kRecordAreaSize && found + available <= end
                                    : available == 0);
        float block[kHandlingParamCount];
        BuildHandlingParams(block, static_cast<std::int32_t>(id), &bank, nullptr);
    }
    if (records > 0) CountAccepted();
    FUZZ_CHECK(bank.FindRecord(0xFFFFFFFFu) == nullptr);
    std::size_t available = 1;
    FUZZ_CHECK(FindHandlingRecord(bank, -1, &available) == nullptr && available == 0);
    return 0;
}
