#pragma once
// Hands the parts that come off vehicles to the world's debris manager: the vehicle's piece
// record (model, colour, glass look) becomes the debris part record. With no debris manager in
// its slot the body is destroyed, since the vehicle forgets it either way.
#include "vehicles/VehicleServices.h"

class DebrisManager;

class VehicleDebrisPort : public VehicleDebrisSink {
public:
    // Not owned; null: the one in its service slot.
    explicit VehicleDebrisPort(DebrisManager* debris = nullptr) : debris_(debris) {}
    void AdoptVehiclePart(PhysBody* body, const Mat44& rest, const VehiclePieceRecord& piece, bool deformable) override;

private:
    DebrisManager* debris_;
};
