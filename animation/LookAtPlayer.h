#pragma once
// The look-at player: turns the head (bone 21) towards a target with a LookAimBlend on
// "male_look". Rolls, falls, crashes, shooting and death suppress the look; it comes back when
// the last of them has ended if it was showing before.
#include <cstdint>

#include "core/Vec4.h"

class AnimLayerStack;
class LookAimBlend;
class Skeleton;

class LookAtPlayer {
public:
    static constexpr uint32_t kHeadBone = 21;
    static constexpr float kCone = 0.5f;
    static constexpr const char* kBaseName = "male_look";

    LookAtPlayer() = default;
    ~LookAtPlayer() { Release(); }
    LookAtPlayer(const LookAtPlayer&) = delete;
    LookAtPlayer& operator=(const LookAtPlayer&) = delete;

    void Init(AnimLayerStack* stack, const Skeleton* skeleton);
    void Start();
    void SetLookTarget(const Vec4& target);
    void StopLook();
    // A requested move; suppressing actions fade the look.
    void Notify(uint32_t action);
    void OnEvent(uint32_t action);
    void Update();
    void Release();

    static bool Suppresses(uint32_t action);
    bool Active() const { return active_ != 0; }
    int Suppressing() const { return count_; }
    LookAimBlend* Blend() const { return blend_; }

private:
    AnimLayerStack* stack_ = nullptr;
    const Skeleton* skeleton_ = nullptr;
    LookAimBlend* blend_ = nullptr;
    uint8_t active_ = 0;
    uint8_t wasVisible_ = 0;
    int count_ = 0;
};
