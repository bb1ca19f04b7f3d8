#pragma once
// The drive signals of the game's pooled vehicles: each core vehicle the vehicle manager makes
// reads its braking, reversing and stuck state from its own dynamics model (each model's own
// rule) through one entry of this fixed table, taken when the vehicle is made and given back
// when it goes.
#include <cstdint>

#include "vehicles/VehicleServices.h"

class CoreVehicle;
class VehicleEntityBase;

class ModelDriveSignals : public VehicleDriveSignals {
public:
    bool IsBraking() override;
    bool IsReversing() override;
    bool IsStuck() override;

    CoreVehicle* vehicle = nullptr;
};

class PooledDriveSignals {
public:
    static constexpr int32_t kCapacity = 48;

    // Gives the vehicle an entry; false (vehicle unchanged) when all are taken.
    bool Attach(CoreVehicle* vehicle);
    // Takes the vehicle's entry back, when it has one.
    void Detach(const VehicleEntityBase* vehicle);
    int32_t InUse() const;

private:
    ModelDriveSignals entries_[kCapacity];
};
