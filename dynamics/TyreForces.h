#pragma once
// The car's tyre pass: surface grip, the level's road grip and the ray and wheel constants that
// CarDynamics::TyreForces (TyreForces.cpp) works with.
#include <cstdint>

// The level's road grip w (0 to 1) every car's grip formula uses; the vehicle manager sets it
// every tick.
void SetRoadGripLevel(float value);
float RoadGripLevel();
// Surface ids 0, 6 and 23 are never slowed on slopes.
bool IsGripNeutralSurface(int32_t id);
// The surface table's grip factor; 1.0 outside 0..57.
float SurfaceGripFactor(int32_t id);
// factor(surface) x (32400 - 7000 w) / 32768 + 0.1220703.
float WheelGrip(int32_t surface, float roadGrip);

// The drive's top-speed fade: 1 - r^64 with r the front wheel speed over the top speed (HP[160]
// mph driving forward, -HP[187] mph otherwise) clamped to [0, 1]; 1 while unlimited.
float TopSpeedFade(float frontSpeed, float driveDemand, bool unlimited, const float* hp);
// a / b; 0 for a zero or non-finite divisor or a non-finite quotient (handling blocks may come
// from untrusted overrides).
float SafeQuotient(float a, float b);

struct TyreConstants {
    static constexpr float kSlipLimit = 0.03f;
    static constexpr float kSlipGain = 8.0f;
    static constexpr float kBrakedSlipGain = 28.0f;
    static constexpr float kSlipForceScale = 25.0f;
    static constexpr float kSubStep = 0.04f;
    static constexpr float kAngleScale = 0.0015339808f;  // 4096ths of a turn to radians
    static constexpr float kNearZeroCompression = 1e-20f;
    static constexpr float kDriveBoost = 1.1108398f;
};
