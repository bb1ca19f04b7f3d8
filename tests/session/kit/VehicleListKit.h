#pragma once
// Vehicles for the session's vehicle lists: kit camera vehicles on kit models of chosen model
// codes (so of chosen VehicleModelTable types), with their length and speed set, and the model
// table in its slot for the kit's lifetime. A scripted provider stands in for the traffic and
// pursuit lists.
#include <memory>
#include <string>
#include <vector>

#include "cameras/kit/CameraSubjectKit.h"
#include "session/VehicleProvider.h"
#include "world/VehicleConfigBank.h"

// Model codes of each type the tests use.
constexpr int32_t kKitCarCode = 10;    // type 1
constexpr int32_t kKitBoatCode = 45;   // type 5
constexpr int32_t kKitBikeCode = 31;   // type 6

class KitVehicleFleet {
public:
    KitVehicleFleet();
    ~KitVehicleFleet();
    KitVehicleFleet(const KitVehicleFleet&) = delete;
    KitVehicleFleet& operator=(const KitVehicleFleet&) = delete;

    // A vehicle of the model code at the position facing the heading, length and speed set.
    KitCameraVehicle* Make(int32_t code, const Vec4& position, float heading = 0.0f, float length = 4.0f,
                           float speed = 0.0f, int32_t dynamicsType = 283);

    KitCameraModels models;
    VehicleModelTable table;
    std::vector<std::unique_ptr<KitCameraVehicle>> vehicles;
};

// A list whose vehicles, values and notices the test scripts; notices are logged in order.
class KitVehicleList : public VehicleProvider {
public:
    explicit KitVehicleList(const char* name_ = "list") : name(name_) {}
    uint32_t Count() override { return static_cast<uint32_t>(vehicles.size()); }
    VehicleEntityBase* Get(uint32_t index) override { return index < vehicles.size() ? vehicles[index] : nullptr; }
    VehicleHolder* FindByKey(VehicleEntityBase* vehicle) override;
    void Release(void* word) override;
    void Remove(void* address) override;

    const char* name;
    std::vector<VehicleEntityBase*> vehicles;
    std::vector<VehicleHolder*> values;  // per vehicle; missing entries read null
    std::vector<std::string>* log = nullptr;
};

class KitHolder : public VehicleHolder {
public:
    bool IsActive() override { return active; }
    bool active = true;
};
