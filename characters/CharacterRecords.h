#pragma once
// The records a Character embeds and hands out: the target records its target finder fills,
// the aim block, the motion block of its motion step, the ground probe result and the motion
// record it leaves for the behaviour manager. Plain data with their defaults; the Character
// and the code that steps it fill them.
#include <cstdint>

#include "core/Vec4.h"

class Character;
class CharacterActionInterface;
struct PhysBody;

// One target of a character: where to aim and at whom.
struct TargetRecord {
    Vec4 aimDirection{0.0f, 0.0f, 0.0f, 0.0f};  // normalised, from the aim origin to the aim point
    Vec4 aimPoint{0.0f, 0.0f, 0.0f, 0.0f};      // the target's position raised by 0.3
    uint8_t valid = 0;
    Character* object = nullptr;
};

// The aim block: the direction in world space and the pitch it was made from.
struct AimDirection {
    static constexpr float kMinPitch = -0.7f;
    static constexpr float kMaxPitch = 0.8f;
    static constexpr float kRestPitch = 0.2f;

    Vec4 direction{0.0f, 0.0f, 1.0f, 0.0f};
    float pitch = kRestPitch;
    float appliedPitch = kRestPitch;  // pitch plus recoil, clamped like the pitch

    // Direction (0, 0, 1, 0), pitch and applied pitch 0.2.
    void Reset() { *this = AimDirection(); }
    // pitch += value / 512, kept within -0.7 .. 0.8.
    void AddPitch(float value) { pitch = ClampPitch(pitch + value / 512.0f); }
    static float ClampPitch(float p) { return p < kMinPitch ? kMinPitch : (p > kMaxPitch ? kMaxPitch : p); }
};

// The motion block: what the motion step keeps between steps (speeds per second).
struct CharacterMotion {
    static constexpr float kDefaultMaxSpeed = 2.0f;
    static constexpr float kDefaultAcceleration = 2.0f;
    static constexpr uint32_t kIdleGait = 2;

    Character* owner = nullptr;
    CharacterActionInterface* ownerActions = nullptr;
    Vec4 velocity{0.0f, 0.0f, 0.0f, 0.0f};
    float speed = 0.0f;
    float baseMaxSpeed = kDefaultMaxSpeed;
    float baseAcceleration = kDefaultAcceleration;
    float maxSpeed = kDefaultMaxSpeed;
    float acceleration = kDefaultAcceleration;
    float maxSpeedRequest = 0.0f;  // the highest asked for since the last step; 0 = none
    float accelerationRequest = 0.0f;
    uint32_t gaitAction = kIdleGait;
    int32_t gaitTimer = 0;
    Vec4 lastPosition{0.0f, 0.0f, 0.0f, 1.0f};
};

// What a ground probe found under a character.
struct GroundProbeResult {
    uint8_t hit = 0;
    float groundHeight = 0.0f;
    Vec4 normal{0.0f, 1.0f, 0.0f, 0.0f};  // w spare
    Vec4 groundVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 groundSpin{0.0f, 0.0f, 0.0f, 0.0f};
    PhysBody* groundBody = nullptr;
    float waterDistance = 0.0f;
    Vec4 contactPoint{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t surface = 0;
};

// A wall contact of this tick: where the probe stood, the normal and the point touched.
struct WallContactRecord {
    Vec4 probePosition{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 normal{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 point{0.0f, 0.0f, 0.0f, 1.0f};
};

// The ground plane kept between collision checks: normal, a spare float and the distance.
struct GroundPlane {
    float normal[3] = {0.0f, 1.0f, 0.0f};
    float spare = 0.0f;
    float distance = 0.0f;
};
