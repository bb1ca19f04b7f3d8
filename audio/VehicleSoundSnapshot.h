#pragma once
// VehicleSoundSnapshot: the 152-byte record a vehicle fills for its sounds through
// VehicleEntityBase::GetStatus (the dynamics model writes its part, the vehicle the rest). The
// dynamics layer declares the same bytes as VehicleStatus, named for the fields it writes; the
// offsets both sides share are checked against it below.
#include <cstddef>
#include <cstdint>

#include "core/Vec4.h"
#include "dynamics/DynamicsRecords.h"

struct VehicleSoundSnapshot {
    static constexpr std::uint32_t kSize = 152;  // bytes the vehicle writes
    static constexpr int kWheels = 6;

    struct WheelFlags {
        std::uint8_t a;  // alternative surface sound; a change plays the wheel-event sound
        std::uint8_t b;  // mutes the wheel's surface sound
    };

    Vec4 position;
    Vec4 velocity;
    float engineSpeed;
    float load;  // 0..1
    float shift;
    float skidSpeed;  // used by its absolute value
    float rolling[2];
    float bumps[4];  // values 0 and 1, then 2 and 3
    float unread[2];
    float damageLevel;
    std::int32_t wheelSurfaces[kWheels];  // surface material, -1 off the ground
    float travel;  // 0..1
    float swing;   // 0..1
    float damagePitch;
    std::uint8_t engineRunning;
    std::uint8_t idleOn;
    std::uint8_t inactive;
    std::uint8_t event1;
    std::uint8_t event2;
    std::uint8_t engineDead;
    std::uint8_t damageFull;
    std::uint8_t unusedFlag;
    float strain;
    float speedFactor;
    float trigger;
    WheelFlags wheelFlags[kWheels];
};
static_assert(offsetof(VehicleSoundSnapshot, damageLevel) == 80);
static_assert(offsetof(VehicleSoundSnapshot, wheelSurfaces) == 84);
static_assert(offsetof(VehicleSoundSnapshot, damagePitch) == 116);
static_assert(offsetof(VehicleSoundSnapshot, engineRunning) == 120);
static_assert(offsetof(VehicleSoundSnapshot, strain) == 128);
static_assert(offsetof(VehicleSoundSnapshot, wheelFlags) == 140);
static_assert(offsetof(VehicleSoundSnapshot, wheelFlags) + sizeof(VehicleSoundSnapshot::wheelFlags) ==
              VehicleSoundSnapshot::kSize);
// The same bytes as the dynamics models' status record.
static_assert(offsetof(VehicleSoundSnapshot, engineSpeed) == offsetof(VehicleStatus, engineRevs));
static_assert(offsetof(VehicleSoundSnapshot, load) == offsetof(VehicleStatus, engineLoad));
static_assert(offsetof(VehicleSoundSnapshot, wheelSurfaces) == offsetof(VehicleStatus, wheelSurfaces));
static_assert(offsetof(VehicleSoundSnapshot, engineRunning) == offsetof(VehicleStatus, engineRunning));
static_assert(offsetof(VehicleSoundSnapshot, wheelFlags) == offsetof(VehicleStatus, extra));
static_assert(sizeof(VehicleSoundSnapshot) == sizeof(VehicleStatus));
