// Vehicle configuration records as a vehicle applies them. The input is a 32-bit record size and
// the record's bytes, then the vehicle model's thirteen tables as the vehicle_model target reads
// them. A vehicle set up from the model and the record (with deformation stores for its marks)
// writes its replay record and applies that back. Nothing may be read outside the record, and
// what the vehicle writes must fit the size it states. 16 bytes after the tables choose part states
// (FuzzWalkPartStates), after which the vehicle's record is written and applied once more.
#include <cstring>
#include <string>
#include <vector>

#include "kit/FuzzKit.h"
#include "kit/VehicleFuzzBody.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"

namespace {

void CheckVehicle(CoreVehicle& vehicle) {
    FUZZ_CHECK(vehicle.damage >= 0.0f && vehicle.damage <= 1.0f);
    FUZZ_CHECK(vehicle.damageOffset >= 0.0f && vehicle.damageOffset <= 1.0f);
    FUZZ_CHECK(vehicle.colourIndex == 255 || vehicle.colourIndex < 8);
    for (int32_t i = 0; i < vehicle.model.partCount; ++i) FUZZ_CHECK(vehicle.parts[i].glassState <= 2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CreateFuzzPhysWorld();
    BeginInput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const uint32_t recordSize = input.U32();
    // The record sits in its own allocation so that a read past it is caught.
    const std::string recordBytes = input.Bytes(recordSize > 4096 ? 4096 : recordSize);
    std::vector<uint8_t> record(recordBytes.begin(), recordBytes.end());
    FuzzVehicleBody body;
    body.Read(input);

    FuzzRingBuffer buffer;
    VehicleManager manager;
    CoreVehicle vehicle;
    // Set up with the record as the game creates a vehicle from a configuration.
    FuzzBindVehicle(vehicle, body, manager, buffer, record.empty() ? nullptr : record.data(),
                    static_cast<int32_t>(record.size()));
    if (vehicle.model.nodes != nullptr) CountAccepted();
    CheckVehicle(vehicle);
    const int32_t replaySize = vehicle.ReplayRecordSize();
    FUZZ_CHECK(replaySize == 32 || replaySize == 60 || replaySize == 68 || replaySize == 96);
    std::vector<uint8_t> replay(static_cast<size_t>(replaySize));
    vehicle.WriteReplayRecord(replay.data());

    // The vehicle's own record (snapshot header, no dynamics) applies back.
    int32_t sizes[2] = {};
    vehicle.GetRecordSize(sizes);
    std::vector<uint8_t> own(static_cast<size_t>(sizes[0]));
    vehicle.WriteRecord(own.data());
    vehicle.ApplyConfiguration(own.data(), static_cast<int32_t>(own.size()));
    CheckVehicle(vehicle);
    FUZZ_CHECK(vehicle.ReplayRecordSize() <= 96);

    // Part states chosen by 16 bytes after the tables, then the record written and applied again.
    const uint64_t states = input.U32() | uint64_t{input.U32()} << 32;
    const uint64_t how = input.U32() | uint64_t{input.U32()} << 32;
    FuzzWalkPartStates(vehicle, states, how);
    vehicle.GetRecordSize(sizes);
    own.assign(static_cast<size_t>(sizes[0]), 0);
    vehicle.WriteRecord(own.data());
    vehicle.ApplyConfiguration(own.data(), static_cast<int32_t>(own.size()));
    CheckVehicle(vehicle);

    vehicle.TeardownParts();
    if (vehicle.deformData) vehicle.ReleaseDeformData();
    manager.ReleaseDeformStores();
    return 0;
}
