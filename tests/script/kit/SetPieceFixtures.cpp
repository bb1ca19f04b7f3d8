/*
 * Appends set-piece nodes to a LELD being written and fills the lookup tables that a KitSetPieces
 * answers from. The node writers decide what the mission asks for; the model functions decide what
 * the ports reply. A test normally pairs the two, with shapes borrowed from KitShapes.
 */
#include "script/kit/SetPieceFixtures.h"

#include "physics/kit/PhysKit.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/SetPieceKit.h"

namespace testkit {

void KitCargoNode(LeldWriter& w, uint32_t wires, int32_t vehicleActor, int32_t zoneActor) {
    w.Node(126)
        .Wires("pWireCollection", wires)
        .Actor("pVehicle", vehicleActor)
        .Actor("pZone", zoneActor)
        .Float("pMass", 12.0f)
        .Float("pMinForce", 10.0f)
        .Float("pMaxForce", 30.0f)
        .Float("pHealth", 2.0f)
        .Float("pDelay", 1.0f);
}

void KitCraneModels(KitSetPieces& kit, KitShapes& shapes) {
    // Found through the second word of a prop record, so a record {model, 3, shape} gets this
    // shape.
    kit.propShapes[3] = shapes.Get(0);
    SetPieceModelNode part;
    part.model = 77;
    part.shape = shapes.Get(0);
    kit.modelNodes[20] = part;
}

void KitTrainNode(LeldWriter& w, const KitTrainProps& p, uint32_t wires) {
    auto& node = w.Node(123).Wires("pWireCollection", wires);
    // Zero omits the property altogether, so the loaded node meets a missing property and not a
    // stored 0.
    if (p.direction) node.Word("pDirection", uint32_t(p.direction));
    if (p.track) node.Word("pTrackSegment", uint32_t(p.track));
    node.Word("pNumberOfCars", uint32_t(p.cars))
        .Word("pNumPropModels", uint32_t(p.propModels))
        .Word("pWeapon1", uint32_t(p.weapon1))
        .Word("pMissionType", uint32_t(p.missionType))
        .Float("pInitialVelocity", p.initialVelocity)
        .Float("pAcceleration", p.acceleration)
        .Float("pStopDistance", p.stopDistance)
        .Float("pStartingPos", p.startingPos)
        .Float("pFailDistance", 100000.0f)
        .Word("pPersonalityIndex", uint32_t(p.personality))
        .Word("pMessage", 5);
    if (p.propsPerCar) node.Word("pPropsPerCar", uint32_t(p.propsPerCar));
    if (p.showIcon) node.Word("pShowIcon", 1);
}

void KitTrainModels(KitSetPieces& kit, KitShapes& shapes) {
    SetPieceModelNode loco, carriage;
    loco.model = 87;
    loco.shape = shapes.Get(0);
    carriage.model = 95;
    carriage.shape = shapes.Get(6);
    kit.modelNodes[87] = loco;
    kit.modelNodes[95] = carriage;
    kit.seats = {Vec4(-1, 0, 4, 1), Vec4(1, 0, 4, 1), Vec4(-1, 0, -4, 1), Vec4(1, 0, -4, 1)};
    // Start and direction keep their defaults, so the four segments run from the origin to z =
    // 400.
    for (int i = 0; i < 4; ++i) kit.paths[i].length = 400.0f;
}

}  // namespace testkit
