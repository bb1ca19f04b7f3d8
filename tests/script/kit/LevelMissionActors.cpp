/*
 * Builds the object records and vehicle files for a level mission, and finds the resulting actors
 * once the level is running. The writing half turns plain vehicle and rider descriptions into one
 * objects section, and puts a model file and a sound file in a temporary folder. The reading half
 * goes from an actor index to its template, its vehicle, the car and the car's dynamics. Each of
 * these steps answers null when the one before it did, so a test can ask before an actor or
 * vehicle exists.
 */
#include "script/kit/LevelMissionActors.h"

#include <cmath>
#include <cstring>

#include "audio/kit/VsbWriter.h"
#include "dynamics/CarDynamics.h"
#include "dynamics/DynamicsModelBase.h"
#include "render/RenderPackageFormat.h"
#include "script/MissionSections.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionVehicle.h"
#include "kit/ChunkWriter.h"
#include "kit/TempFolder.h"
#include "kit/city/CityWriters.h"
#include "kit/city/MiniCity.h"
#include "kit/city/StreamWriters.h"

namespace testkit {
namespace {

void LevelMissionPut32(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(word >> (8 * i)));
}

void LevelMissionPutFloat(std::vector<uint8_t>& out, float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    LevelMissionPut32(out, word);
}

}  // namespace

// The record is 76 bytes long: a 12-byte head, 28 bytes of car state (4 + 6 * 4) and a 36-byte
// pose (4 + 8 * 4). The lengths and offsets in the head are constants, so a field added here means
// changing them too.
std::vector<uint8_t> LevelMissionCarRecord(const LevelMissionVehicle& vehicle) {
    std::vector<uint8_t> out;
    // Head: kind 4, length 12, the car state's header length plus 12, the car state at 12, the
    // vehicle's own sections at 76 (none: the record ends there), a zero word.
    out.push_back(4);
    out.push_back(12);
    // 40 is also where the pose begins, counted from the start of the record.
    out.push_back(28 + 12);
    out.push_back(0);
    out.push_back(12);
    out.push_back(0);
    out.push_back(76);
    out.push_back(0);
    LevelMissionPut32(out, 0);
    // Car state header: format 1, length 28, no velocity, six wheel compressions of 0.
    out.push_back(1);
    out.push_back(28);
    out.push_back(0);
    out.push_back(0);
    for (int wheel = 0; wheel < 6; ++wheel) LevelMissionPutFloat(out, 0.0f);
    // Pose: format 1, length 36, position, 1, the heading's quaternion (x, y, z, w).
    out.push_back(1);
    out.push_back(36);
    out.push_back(0);
    out.push_back(0);
    LevelMissionPutFloat(out, vehicle.x);
    LevelMissionPutFloat(out, vehicle.y);
    LevelMissionPutFloat(out, vehicle.z);
    LevelMissionPutFloat(out, 1.0f);
    LevelMissionPutFloat(out, 0.0f);
    // A turn about the y axis by half the heading: a quarter turn gives y = w = 0.707, and a
    // heading of 0 gives y = 0 and w = 1.
    LevelMissionPutFloat(out, std::sin(vehicle.heading * 0.5f));
    LevelMissionPutFloat(out, 0.0f);
    LevelMissionPutFloat(out, std::cos(vehicle.heading * 0.5f));
    return out;
}

std::vector<uint8_t> LevelMissionRiderRecord(const LevelMissionRider& rider) {
    std::vector<uint8_t> out = {1, 0, 1, 12};
    for (float f : rider.seat) LevelMissionPutFloat(out, f);
    LevelMissionPut32(out, 0);
    return out;
}

// Vehicles come first and riders after them, so a vehicle's index in its list is also its index
// among the objects. Riders rely on this, since their entry ends with that index.
std::vector<uint8_t> LevelMissionObjects(const std::vector<LevelMissionVehicle>& vehicles,
                                         const std::vector<LevelMissionRider>& riders) {
    std::vector<uint8_t> out;
    LevelMissionPut32(out, uint32_t(vehicles.size() + riders.size()));
    for (const LevelMissionVehicle& v : vehicles) {
        LevelMissionPut32(out, 1);
        const std::vector<uint8_t> record = LevelMissionCarRecord(v);
        // The record size takes the low 24 bits and a 4 the top byte; a car's 76 bytes give
        // 0x0400004C.
        LevelMissionPut32(out, uint32_t(record.size()) | (4u << 24));
        out.insert(out.end(), record.begin(), record.end());
        LevelMissionPutFloat(out, v.x);
        LevelMissionPutFloat(out, v.y);
        LevelMissionPutFloat(out, v.z);
        LevelMissionPut32(out, uint32_t(v.model));
    }
    for (const LevelMissionRider& r : riders) {
        LevelMissionPut32(out, 2);
        const std::vector<uint8_t> record = LevelMissionRiderRecord(r);
        LevelMissionPut32(out, uint32_t(record.size()) | (4u << 24));
        out.insert(out.end(), record.begin(), record.end());
        // A rider has no position of its own and takes that of its vehicle. An index outside the
        // list throws here and doesn't write a bad entry.
        const LevelMissionVehicle& v = vehicles.at(r.vehicle);
        LevelMissionPutFloat(out, v.x);
        LevelMissionPutFloat(out, v.y);
        LevelMissionPutFloat(out, v.z);
        LevelMissionPut32(out, r.model);
        LevelMissionPut32(out, r.vehicle);
    }
    return out;
}

// Writes the three models to both files under the same numbers. Nothing removes duplicates, so a
// model equal to 2 or to kCarModel would be written twice.
void WriteLevelMissionModel(const TempFolder& folder, int32_t model) {
    // Model 2 (a drivable traffic car), the car's and the extra one.
    const std::vector<std::pair<int32_t, citykit::Bytes>> models = {{2, MiniCity::TrafficCarRecord(2)},
                                                                    {MiniCity::kCarModel, MiniCity::CarRecord()},
                                                                    {model, MiniCity::TrafficCarRecord(model)}};
    ChunkWriter w;
    for (const auto& [code, record] : models) {
        ChunkWriter inner;
        inner.Add("UPVH", record);
        if (code == 10) inner.Add("PADD", citykit::Bytes(3000, 0x33));
        if (code == 27) inner.Add("UPVH", citykit::UpvhRecord(28)).Add("UPVH", citykit::UpvhRecord(29));
        ChunkLayout chunk;
        chunk.tag = uint32_t(code);
        chunk.alignLog2 = 4;
        chunk.data = inner.BuildImageV3();
        w.Add(std::move(chunk));
    }
    // A second pass over the same list keeps the render packages in the order of the vehicle
    // chunks. Only the car's package has real content; the others are 48 filler bytes, different
    // for each model.
    for (size_t i = 0; i < models.size(); ++i) {
        if (models[i].first == MiniCity::kCarModel)
            w.Add("MDPC", MiniCity::CarRenderPackage(), kMdpcVersion);
        else
            w.Add("MDPC", citykit::Bytes(48, uint8_t(0x40 + i)));
    }
    folder.Write("Vehicles/Miami.vvs", citykit::AsString(w.BuildStreamed()));
    soundkit::VehicleSoundsRecord car, traffic, extra;
    car.key = MiniCity::kCarModel;
    traffic.key = 2;
    extra.key = model;
    folder.Write("SOUNDS/MIAMI.VSB", soundkit::WriteVsbFile({car, traffic, extra}, {}));
}

MissionEntityTemplate* LevelMissionActor(uint32_t index) {
    auto* actors = ServiceTable::Get<ActorTable>(ServiceId::ActorTable);
    // Covers both a missing table and an index past its end, so callers need no check of their
    // own.
    return actors && index < actors->Count() ? actors->GetAt(index) : nullptr;
}

MissionVehicleBase* LevelMissionActorVehicle(uint32_t index) {
    MissionEntityTemplate* actor = LevelMissionActor(index);
    return actor ? AsMissionVehicle(actor->Entity()) : nullptr;
}

VehicleEntityBase* LevelMissionActorCar(uint32_t index) {
    MissionVehicleBase* vehicle = LevelMissionActorVehicle(index);
    return vehicle ? vehicle->GetVehicle() : nullptr;
}

CarDynamics* LevelMissionCarDynamics(VehicleEntityBase* car) {
    // Stays null when there is no car or when the call doesn't fill it in, and the result is then
    // null too. The casts below aren't checked at run time, so this may be used only on vehicles
    // whose dynamics are car dynamics.
    DynamicsModel* dynamics = nullptr;
    if (car) car->GetDynamics(&dynamics);
    // The level's car models make car dynamics models.
    return dynamics ? static_cast<CarDynamics*>(static_cast<DynamicsModelBase*>(dynamics)) : nullptr;
}

}  // namespace testkit
