/*
 * Keeps up to three cars fixed to places on a moving truck. Setup names the actors and clears all
 * progress, LoadCar gives a car the next free place, and Update then rewrites the position,
 * orientation and velocity of the loaded cars from the truck's body. CheckVehicle and
 * IsAtLoadingPoint answer questions about loading without moving anything.
 */
#include "script/CarTransporter.h"

#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "script/VehicleActors.h"
#include "script/VehicleNodePorts.h"
#include "vehicles/VehicleVariant.h"
#include "world/TerrainHeight.h"

VELKOR_REGISTER_SERVICE(CarTransporter, CreateOnHeap<CarTransporter>);

namespace {

// The forward axis (third rotation row) of a body.
Vec4 CarTransporterForward(PhysBody* body) { return Mat34::FromQuat(*PhysBody::GetOrientation(body)).Row(2); }

}  // namespace

void CarTransporter::Setup(MissionEntityTemplate* truck, MissionEntityTemplate* car1, MissionEntityTemplate* car2,
                           MissionEntityTemplate* car3) {
    truck_ = truck;
    cars_[0] = car1;
    cars_[1] = car2;
    cars_[2] = car3;
    // A missing third car is allowed; CheckVehicle judges cars that are not yet loaded differently
    // in that case.
    thirdGiven_ = car3 != nullptr;
    armed_ = true;
    loadedCount_ = 0;
    for (int i = 0; i < kCars; ++i) {
        place_[i] = kNoPlace;
        loaded_[i] = takenOver_[i] = playerOut_[i] = reversed_[i] = false;
    }
    wrongCar_ = false;
}

VehicleEntityBase* CarTransporter::CarVehicle(uint32_t i) const { return i < kCars ? ActorVehicle(cars_[i]) : nullptr; }
VehicleEntityBase* CarTransporter::TruckVehicle() const { return ActorVehicle(truck_); }

// Place 1 is level with the truck's own position along its forward axis, place 0 lies one spacing
// ahead of it and place 2 one spacing behind.
Vec4 CarTransporter::PlacePoint(const Vec4& position, const Vec4& forward, uint32_t place) {
    const float d = kPlaceSpacing * float(place) - kPlaceSpacing;
    return Vec4(position.x - forward.x * d, (position.y + kPlaceRise) - forward.y * d, position.z - forward.z * d, 0.0f);
}

void CarTransporter::LoadCar(uint32_t i) {
    if (loadedCount_ >= kCars || i >= kCars) return;
    loaded_[i] = true;
    // Places follow the order of loading, not the car's index: if car 2 is loaded first, it gets
    // place 0. The place is taken even when the car has no vehicle yet.
    place_[i] = loadedCount_++;
    VehicleEntityBase* car = CarVehicle(i);
    if (!car) return;
    car->DisableDynamics();
    car->SetOwnerKind(kCarOwnerKind);
    PhysBody* truckBody = VehiclePhysBody(TruckVehicle());
    PhysBody* carBody = VehiclePhysBody(car);
    // A negative dot product means the car faces against the truck. Update then keeps it that way
    // round, where otherwise it would flip to match the truck.
    if (truckBody && carBody && Vec4::DotXyz(CarTransporterForward(truckBody), CarTransporterForward(carBody)) < 0.0f)
        reversed_[i] = true;
}

bool CarTransporter::IsAtLoadingPoint(const Vec4& position) {
    PhysBody* body = VehiclePhysBody(TruckVehicle());
    if (!body) return false;
    // The count of loaded cars is also the next place to fill, so this is the point where the next
    // car belongs.
    const Vec4 point = PlacePoint(*PhysBody::GetPosition(body), CarTransporterForward(body), loadedCount_);
    Vec4 d;
    d.SubXyz(position, point);
    return d.LengthXyz() < (loadedCount_ == 0 ? kFirstReach : kLaterReach);
}

void CarTransporter::Update() {
    VehicleNodePorts* ports = GetVehicleNodePorts();
    if (VehicleEntityBase* truck = TruckVehicle()) {
        truck->SetOwnerKind(kTruckOwnerKind);
        VehicleEntityBase* partner = nullptr;
        // The truck answers by writing through the pointer to partner, which stays null if there
        // is no answer.
        VehicleEvent query{VehicleVariant::kEventPartnerQuery, &partner, 0};
        truck->HandleEvent(&query);
        if (partner && partner->GetOwnerKind() != kTruckOwnerKind) partner->SetOwnerKind(kTruckOwnerKind);
    }
    for (uint32_t i = 0; i < kCars; ++i) {
        VehicleEntityBase* car = CarVehicle(i);
        if (!loaded_[i] || !car) continue;
        if (car->GetOwnerKind() != kCarOwnerKind) car->SetOwnerKind(kCarOwnerKind);
        if (takenOver_[i]) continue;
        // The flag is set at the end of this loop and tested here, so the takeover happens one
        // update after player state 1 is first seen. After that takenOver_ skips both steps.
        if (playerOut_[i]) {
            ports->MergeLinks(ActorEntity(truck_), ActorEntity(cars_[i]));
            car->DisableDynamics();
            car->SetAppearanceValue0(0.0f);
            car->SetAppearanceValue1(0.0f);
            takenOver_[i] = true;
        }
        if (ports->PlayerStateKind() == 1) playerOut_[i] = true;
    }
    PhysBody* truckBody = VehiclePhysBody(TruckVehicle());
    if (!truckBody) return;
    const Mat34 rotation = Mat34::FromQuat(*PhysBody::GetOrientation(truckBody));
    const Vec4 position = *PhysBody::GetPosition(truckBody);
    Vec4 velocity;
    PhysBody::GetLinearVelocity(truckBody, &velocity);
    velocity.w = 0.0f;
    const Vec4 forward = rotation.Row(2);
    for (uint32_t i = 0; i < kCars; ++i) {
        if (!loaded_[i]) continue;
        Vec4 target = PlacePoint(position, forward, place_[i]);
        Mat34 turned = rotation;
        if (reversed_[i]) {
            // Half a turn about the vertical axis, exact.
            for (int r = 0; r < 3; ++r) {
                // A forward row of (0, 0, 1) becomes (0, 0, -1), while an up row of (0, 1, 0) is
                // unchanged.
                turned.m[r][0] = -rotation.m[r][0];
                turned.m[r][2] = -rotation.m[r][2];
            }
        }
        Quat q;
        q.SetFromMat34(turned);
        PhysBody* carBody = VehiclePhysBody(CarVehicle(i));
        if (!carBody) continue;
        PhysBody::SetOrientation(carBody, &q);
        PhysBody::SetPosition(carBody, &target);
        // The car gets the truck's velocity as well, so that its body moves along with the truck
        // and does not keep a speed of its own.
        PhysBody::SetLinearVelocity(carBody, &velocity);
    }
}

// Answers 0 when the vehicle is not in the truck, 1 when it may be there and 2 when it may not. A
// named car that is not yet loaded gets 2 if a third car was given and 1 if not; only a vehicle
// that is none of the cars sets wrongCar_.
int32_t CarTransporter::CheckVehicle(VehicleEntityBase* vehicle) {
    int32_t found = -1;
    for (uint32_t i = 0; i < kCars && found < 0; ++i)
        if (VehicleEntityBase* car = CarVehicle(i); car && car == vehicle) found = int32_t(i);
    VehicleEntityBase* truck = TruckVehicle();
    if (!truck || truck == vehicle || !vehicle) return 0;
    if (!truck->ContainsVehicle(vehicle)) return 0;
    if (found < 0) {
        wrongCar_ = true;
        return 2;
    }
    if (loaded_[found]) return 1;
    return thirdGiven_ ? 2 : 1;
}

// Reading clears the flag, so each wrong car is reported to one caller.
bool CarTransporter::TakeWrongCar() {
    const bool was = wrongCar_;
    wrongCar_ = false;
    return was;
}

void CarTransporter::PlaceBehindTruck(Character* character) {
    VehicleEntityBase* truck = TruckVehicle();
    if (!truck) return;
    Mat44 m;
    truck->GetMatrix(&m);
    const float truckY = m.m[3][1];
    m.m[3][0] -= m.m[2][0] * kBehindDistance;
    m.m[3][2] -= m.m[2][2] * kBehindDistance;
    // Sampled after the shift in x and z, so the height belongs to the spot behind the truck and
    // not to the truck's own.
    const float ground = TerrainHeight::GetGroundHeight(m.TranslationRow());
    // No terrain block answers -500: keep the truck's height rather than drop the player there.
    m.m[3][1] = ground <= TerrainHeight::kNoGround ? truckY : ground;
    GetVehicleNodePorts()->SetTransformOverride(character, m);
}
