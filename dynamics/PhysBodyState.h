#pragma once
// PhysBodyState: a capture of one rigid body (pose, linear velocity, angular momentum), the
// sections of the car state record built from a body, and their blends.
#include <cstddef>
#include <cstdint>

#include "core/Quat.h"
#include "core/Vec4.h"

struct PhysBody;

// Pose section of a car state record: format 1, length 36, position, 1.0, orientation.
struct CarPoseSection {
    uint8_t format;
    uint8_t length;
    uint16_t zero;
    float position[3];
    float one;
    float orientation[4];  // x, y, z, w
};
static_assert(sizeof(CarPoseSection) == 36);

// Velocity section: format 1, length 36, linear velocity, 0, angular velocity, 0.
struct CarVelocitySection {
    uint8_t format;
    uint8_t length;
    uint16_t zero;
    float linear[3];
    float zeroA;
    float angular[3];
    float zeroB;
};
static_assert(sizeof(CarVelocitySection) == 36);

struct alignas(16) PhysBodyState {
    Vec4 position;  // w = 0
    Quat orientation;
    Vec4 linearVelocity;   // world, w = 0
    Vec4 angularMomentum;  // world, w = 0

    // An articulation link's momentum is rebuilt from its angular velocity and body-space
    // moments; a free body's stored momentum is copied.
    void Capture(const PhysBody* body);
    // Pose together, then velocity, then momentum (each wakes the body).
    void Apply(PhysBody* body) const;
    // Positions and orientations blend directly; velocities blend direction and length apart.
    static PhysBodyState Interpolate(const PhysBodyState& a, const PhysBodyState& b, float t);

    // The record sections from a body and back onto it.
    static void CaptureFull(const PhysBody* body, CarPoseSection* pose);
    static void CaptureFromBody(const PhysBody* body, CarVelocitySection* velocity);
    static void ApplyPose(const CarPoseSection& pose, PhysBody* body);
    static void ApplyVelocity(const CarVelocitySection& velocity, PhysBody* body);
};
static_assert(sizeof(PhysBodyState) == 64 && alignof(PhysBodyState) == 16);
