/*
 * Finds the nearest vehicle a character could take, in one pass over a VehicleSequence. The loop
 * filters by height, reach and speed and keeps the closest vehicle so far; a test that depends on
 * the vehicle type is then applied to that one winner. The type comes from the body's model code,
 * looked up in the model table.
 */
#include "session/VehicleProvider.h"

#include <cfloat>

#include "core/Factory.h"
#include "dynamics/VehicleBody.h"
#include "vehicles/VehicleEntityBase.h"
#include "world/VehicleConfigBank.h"

namespace {

constexpr int32_t kBoatType = 5;
// A boat 18 units long is considered up to 10 units away, whatever reach the caller passed.
constexpr float kBoatReachPerLength = 0.5555556f;
constexpr float kBoardingDistanceSquared = 64.0f;
// A cosine: 0.9 is about 26 degrees, so a character closer than that to the vehicle's row 2 axis
// is refused. Taking the absolute value makes both ends of the axis count alike.
constexpr float kTwoWheelerAxisLimit = 0.9f;

bool IsTwoWheeler(int32_t type) { return type >= 6 && type <= 8; }

// A boat's boarding node (kind 3, key 10) in the world; the vehicle's origin when the model
// has none.
Vec4 BoardingPoint(VehicleEntityBase* vehicle) {
    Vec4 node(0, 0, 0, 1);
    VehicleBody* body = nullptr;
    vehicle->GetBody(&body);
    if (body) body->NodePosition(&node, 3, 10);
    Mat44 m;
    vehicle->GetMatrix(&m);
    Vec4 world = m.Row(3);
    // Local to world: row 3 is the origin, and rows 0 to 2 are the axes scaled by the node's x, y
    // and z. A zero node therefore leaves the origin.
    for (int r = 0; r < 3; ++r) world.AddXyzInPlace(m.Row(r).ScaleXyz(r == 0 ? node.x : (r == 1 ? node.y : node.z)));
    world.w = 1.0f;
    return world;
}

bool PassesFinalCheck(VehicleEntityBase* vehicle, int32_t type, AiPositionedObject* character) {
    Vec4 at;
    character->GetPosition(&at);
    if (type == kBoatType) {
        Vec4 d;
        d.SubXyz(BoardingPoint(vehicle), at);
        return d.LengthSquaredXyz() < kBoardingDistanceSquared;
    }
    if (IsTwoWheeler(type)) {
        Mat44 vm, cm;
        vehicle->GetMatrix(&vm);
        character->GetMatrix(&cm);
        Vec4 position, a, b, toCharacter;
        vehicle->GetPosition(&position);
        a.Normalise(vm.Row(2));
        toCharacter.Sub(cm.Row(3), position);
        b.Normalise(toCharacter);
        const float dot = Vec4::Dot(a, b);
        return (dot < 0.0f ? -dot : dot) <= kTwoWheelerAxisLimit;
    }
    return true;
}

}  // namespace

int32_t VehicleTypeOf(VehicleEntityBase* vehicle) {
    VehicleModelTable* table = ServiceTable::Get<VehicleModelTable>(ServiceId::VehicleModelTable);
    VehicleBody* body = nullptr;
    vehicle->GetBody(&body);
    return table && body ? table->TypeOf(body->ModelCode()) : 0;
}

VehicleEntityBase* FindNearestVehicle(VehicleSequence& vehicles, AiPositionedObject* character, float reach,
                                      float maximumSpeed) {
    if (!character) return nullptr;
    Vec4 at;
    character->GetPosition(&at);
    float best = FLT_MAX;
    VehicleEntityBase* candidate = nullptr;
    int32_t candidateType = 0;
    const uint32_t count = vehicles.Count();
    for (uint32_t i = 0; i < count; ++i) {
        VehicleEntityBase* vehicle = vehicles.Get(i);
        if (!vehicle) continue;
        const int32_t type = VehicleTypeOf(vehicle);
        const bool boat = type == kBoatType;
        float vehicleReach = reach;
        if (boat) {
            Vec4 size;
            vehicle->GetSize(&size);
            vehicleReach = size.z * kBoatReachPerLength;
        }
        Vec4 position, delta;
        vehicle->GetPosition(&position);
        delta.SubXyz(position, at);
        // A height difference of exactly 1 still passes; boats skip this test and the speed limit
        // below.
        if (!boat && (delta.y > 1.0f || delta.y < -1.0f)) continue;
        const float distanceSquared = delta.LengthSquaredXyz();
        // The comparison is strict, so of two vehicles equally far away the one with the lower
        // index wins.
        if (!(distanceSquared < vehicleReach * vehicleReach && distanceSquared < best)) continue;
        if (!boat && !(vehicle->GetScalarState() < maximumSpeed)) continue;
        candidate = vehicle;
        candidateType = type;
        best = distanceSquared;
    }
    // Only the nearest is tested: if it fails, the answer is null even when a vehicle further away
    // would pass.
    if (candidate && !PassesFinalCheck(candidate, candidateType, character)) return nullptr;
    return candidate;
}
