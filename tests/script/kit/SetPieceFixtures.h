#pragma once
// The set pieces' mission nodes and models as their tests and the recorded scenes set them up:
//   KitCargoNode: a fragile cargo node (code 126) on a vehicle and a zone actor;
//   KitCraneModels: the crane's container part and prop shapes;
//   KitTrainProps, KitTrainNode: a train chase node (code 123) with the properties tests vary;
//   KitTrainModels: the locomotive, carriage, seats and rail paths of the train.
#include <cstdint>

class KitShapes;

namespace testkit {

class KitSetPieces;
class LeldWriter;

// Mass 12, contact forces 10 to 30, health 2, one second of delay outside the zone.
void KitCargoNode(LeldWriter& w, uint32_t wires, int32_t vehicleActor, int32_t zoneActor);
// Model 20's (1, 86) part (model 77) and the prop shape of object type 3, both shape 0.
void KitCraneModels(KitSetPieces& kit, KitShapes& shapes);

struct KitTrainProps {
    int32_t direction = 1;  // the stored enum; 0: absent
    int32_t track = 0;      // 0: absent (the short route)
    int32_t cars = 5;
    int32_t propModels = 0;
    int32_t weapon1 = 0;
    int32_t missionType = 3;
    float initialVelocity = 0.0f;
    float acceleration = 0.0f;
    float stopDistance = 100.0f;
    float startingPos = 0.0f;
    int32_t personality = 0;
    int32_t propsPerCar = 0;
    bool showIcon = false;
};
void KitTrainNode(LeldWriter& w, const KitTrainProps& p, uint32_t wires);
// Locomotive 87 (shape 0), carriage 95 (shape 6), four seats at (+-1, 0, +-4), paths 400 long.
void KitTrainModels(KitSetPieces& kit, KitShapes& shapes);

}  // namespace testkit
