#pragma once
// The car transporter (ServiceFactory 120): a truck carrying up to three cars. Nodes arm it with
// a truck and its cars (Setup) and load each car as it reaches the next place; the player's exit
// action asks CheckVehicle and PlaceBehindTruck; the vehicle manager makes it at level start,
// disarms it, and calls Update once per tick while it is armed. Place p lies 4.25 x p - 4.25
// behind the truck body's origin along its forward axis and 0.3 above it.
#include <cstdint>

#include "vehicles/VehicleManager.h"

class Character;
class MissionEntityTemplate;
class VehicleEntityBase;

class CarTransporter : public VehicleHelperService {
public:
    static constexpr int kCars = 3;
    static constexpr uint32_t kNoPlace = 99;
    static constexpr float kPlaceSpacing = 4.25f;
    static constexpr float kPlaceRise = 0.3f;
    static constexpr float kFirstReach = 5.0f;
    static constexpr float kLaterReach = 2.0f;
    static constexpr float kBehindDistance = 12.0f;
    // Owner kinds (collision classes) of the truck and of the cars it carries.
    static constexpr int32_t kTruckOwnerKind = 4;
    static constexpr int32_t kCarOwnerKind = 6;

    void Deactivate() override { armed_ = false; }
    void DeactivateAgain() { armed_ = false; }
    virtual void Setup(MissionEntityTemplate* truck, MissionEntityTemplate* car1, MissionEntityTemplate* car2,
                       MissionEntityTemplate* car3);
    // Ignored from the fourth on; a car without a vehicle still takes its place.
    virtual void LoadCar(uint32_t i);
    virtual bool IsCarLoaded(uint32_t i) const { return i < kCars && loaded_[i]; }
    virtual bool IsAtLoadingPoint(const Vec4& position);
    void Update() override;
    bool IsActive() override { return armed_; }
    // 0: not on the truck (or no truck); 1: a listed car that may stay; 2: a stranger, or an
    // unloaded car while three were given.
    virtual int32_t CheckVehicle(VehicleEntityBase* vehicle);
    // The wrong-car flag, cleared.
    virtual bool TakeWrongCar();
    // 12 behind the truck on the ground (the truck's height where no terrain covers the point).
    virtual void PlaceBehindTruck(Character* character);

    uint32_t LoadedCount() const { return loadedCount_; }
    uint32_t PlaceOf(uint32_t i) const { return i < kCars ? place_[i] : kNoPlace; }
    bool IsReversed(uint32_t i) const { return i < kCars && reversed_[i]; }
    bool IsTakenOver(uint32_t i) const { return i < kCars && takenOver_[i]; }

private:
    VehicleEntityBase* CarVehicle(uint32_t i) const;
    VehicleEntityBase* TruckVehicle() const;
    // P + (0, 0.3, 0) - F x (4.25 p - 4.25) of the truck body.
    static Vec4 PlacePoint(const Vec4& position, const Vec4& forward, uint32_t place);

    bool armed_ = false;
    MissionEntityTemplate* truck_ = nullptr;
    MissionEntityTemplate* cars_[kCars] = {};
    bool loaded_[kCars] = {};
    bool takenOver_[kCars] = {};
    bool playerOut_[kCars] = {};
    bool reversed_[kCars] = {};
    uint32_t place_[kCars] = {kNoPlace, kNoPlace, kNoPlace};
    uint32_t loadedCount_ = 0;
    bool wrongCar_ = false;
    bool thirdGiven_ = false;
};
