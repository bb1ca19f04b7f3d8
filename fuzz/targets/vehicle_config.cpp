// Vehicle configuration records as a vehicle applies them. The input is a 32-bit record size and
// the record's bytes, then the vehicle model's thirteen tables as the vehicle_model target reads
// them. A vehicle bound to the model (with deformation stores for its marks) applies the record,
// writes its replay record and applies that back. Nothing may be read outside the record, and
// what the vehicle writes must fit the size it states.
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
    FuzzBindVehicle(vehicle, body, manager, buffer);
    vehicle.size = Vec4(2.0f, 1.5f, 4.5f, 0.0f);

    vehicle.ApplyConfiguration(record.empty() ? nullptr : record.data(), static_cast<int32_t>(record.size()));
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

    vehicle.TeardownParts();
    if (vehicle.deformData) vehicle.ReleaseDeformData();
    manager.ReleaseDeformStores();
    return 0;
}
