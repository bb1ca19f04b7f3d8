#pragma once
// The aim player: runs the GunAimBlend on the gun hand while the character shoots ("eAct_Shoot"
// has an aiming entry), and after each shot ramps the ahead phase over 62 ticks.
#include <cstdint>

#include "core/Vec4.h"

class AimBlend;
class AnimLayerStack;
class AttachPoint;
class GunAimBlend;
class Skeleton;
struct AnimLookupEntry;

class AimPlayer {
public:
    static constexpr float kRampStep = 0.015625f;
    static constexpr int kRampTicks = 62;
    static constexpr float kCone = 0.17f;

    AimPlayer() = default;
    ~AimPlayer() { Release(); }
    AimPlayer(const AimPlayer&) = delete;
    AimPlayer& operator=(const AimPlayer&) = delete;

    void Init(AnimLayerStack* stack, const Skeleton* skeleton, const AttachPoint* gunHand);
    // 0, or -1 (not "eAct_Shoot", no aiming entry, no gun hand).
    int32_t Request(uint32_t condition, uint32_t action, uint32_t carry, uint32_t drive);
    void Start(const AnimLookupEntry* entry, uint32_t action);
    void SetAimTarget(const Vec4& target);
    void StartRamp();
    void Update();
    void OnEvent(uint32_t action);
    // Stops and destroys the blend.
    void Release();

    bool Active() const { return active_ != 0; }
    float Ramp() const { return ramp_; }
    GunAimBlend* Blend() const { return blend_; }

private:
    AnimLayerStack* stack_ = nullptr;
    const Skeleton* skeleton_ = nullptr;
    const AttachPoint* gunHand_ = nullptr;
    uint8_t active_ = 0;
    uint32_t action_ = 0;
    const char* playing_ = nullptr;  // the entry's animation name last started
    GunAimBlend* blend_ = nullptr;
    float ramp_ = 0.0f;
    uint8_t running_ = 0;
    int count_ = 0;
};
