#pragma once
// A kit car bound to a physics world whose tyres can burst: point hits need the model's anchors
// open (one in the middle of each door), a debris sink and the flat-tyre node.
#include <memory>

#include "vehicles/CoreVehicle.h"
#include "vehicles/kit/VehicleKit.h"
#include "vehicles/kit/VehicleServiceFakes.h"

namespace testkit {

inline KitAnchor TyreCarDoorAnchor() {
    KitAnchor anchor{};
    anchor.pointA = anchor.pointB = Vec4(0, 0, 0, 1);
    anchor.normalA[0] = anchor.normalB[0] = 128;
    anchor.normalA[1] = anchor.normalB[1] = 255;
    anchor.normalA[2] = anchor.normalB[2] = 128;
    return anchor;
}

struct TyreCar {
    TyreCar(PhysWorld* world, VehicleManager* manager)
        : model(KitCar::Builder()
                    .AnchorGroup(1, 0)
                    .AnchorGroup(2, 1)
                    .Anchors({{TyreCarDoorAnchor()}, {TyreCarDoorAnchor()}})
                    .Build()),
          dynamics(world) {
        KitBind(car, dynamics, *model, manager);
        car.debris = &debris;
        car.flatTyreNode = KitCar::kLight;
    }
    std::unique_ptr<KitModel> model;
    KitDynamics dynamics;
    CoreVehicle car;
    KitDebris debris;
};

}  // namespace testkit
