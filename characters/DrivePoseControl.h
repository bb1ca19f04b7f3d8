#pragma once
// CharacterDriveControl (ObjectFactory 313): keeps a seated driver's pose in step with the
// vehicle on every fourth tick: a car driver's steering animation follows the wheels and
// switches between driving and reversing; a motorbike rider leans, pulls wheelies and stoppies.
// The driving control state creates it when the character takes the driver's seat and stops
// and destroys it when the character leaves. Main thread.
#include <cstdint>

#include "core/RootObject.h"

class Character;
class CharacterActionInterface;
class VehicleEntityBase;

class CharacterDriveControl : public RootObject {
public:
    static constexpr int32_t kActDrive = 76, kActReverse = 77;
    static constexpr int32_t kActSteerSlow = 146, kActSteerFast = 147, kActStoppie = 148, kActWheelie = 149;
    static constexpr int32_t kPassengerHardCoded = 16;

    virtual void Init(VehicleEntityBase* vehicle, Character* character);
    // Once a tick.
    virtual void Update();
    // Stops the seven seated actions when active.
    virtual void Stop();

    bool IsActive() const { return active_ != 0; }
    float SmoothedLean() const { return smoothedLean_; }

private:
    void StartCar(int32_t stopped, int32_t started, float phase);
    void BikePose(const float pose[4]);

    CharacterActionInterface* actions_ = nullptr;
    Character* character_ = nullptr;
    VehicleEntityBase* vehicle_ = nullptr;
    int32_t counter_ = 0;
    float smoothedLean_ = 0.0f;
    uint8_t active_ = 0;
};
