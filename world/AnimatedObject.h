#pragma once
// One moving world instance: its two motion channels (translation, rotation) stepped at 30 Hz,
// and the slot of the AnimatedObjectManager that owns it while it moves. The slot is also the
// proximity registry's tracked object and listener, so its kinematic body exists only while a
// streaming region is near.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "world/ProximityRegistry.h"

class AnimatedObjectManager;
class WorldSector;
struct AnimatedObjectDesc;
struct PhysBody;
struct PhysChain;

// One motion: a translation offset (channel A) or a rotation vector (axis times full angle,
// channel B) played over a period.
struct AnimChannel {
    static constexpr uint8_t kActive = 1;
    static constexpr uint8_t kForward = 2;
    static constexpr uint8_t kNegated = 4;
    static constexpr uint8_t kFinished = 8;
    static constexpr uint8_t kOnce = 0;
    static constexpr uint8_t kThereAndBack = 1;
    static constexpr uint8_t kLoop = 2;
    // One step at 30 Hz.
    static constexpr float kStepSeconds = 0.033333335f;

    Vec4 vector{0.0f, 0.0f, 0.0f, 0.0f};
    float t = 0.0f;
    float previousT = 0.0f;
    float period = 0.0f;  // mode 1: twice the description's period
    uint8_t mode = kOnce;
    uint8_t curve = 0;
    uint8_t flags = 0;

    bool Active() const { return (flags & kActive) != 0; }
    bool Forward() const { return (flags & kForward) != 0; }
    bool Negated() const { return (flags & kNegated) != 0; }
    bool Finished() const { return (flags & kFinished) != 0; }
    bool Ended() const { return !Active() || Finished(); }

    // The channel's value 0..1 at time t; t is wrapped (modes 1, 2) or clamped (mode 0) in place.
    // Inactive channels and unknown modes give 0.
    float Evaluate(float& time) const;
    // One 1/30 s step; a mode-0 channel that reaches its period finishes.
    float Step();
    // The value between the last two steps at draw fraction x (0..1), the channel unchanged.
    float ValueBetween(float x) const;
    // The value at the time before the last step.
    float ValueAtPrevious() const;
    // Clears finished; for an active channel a change of direction mirrors both times.
    void SetDirection(bool forward, bool negated);
    // t is 0, or t is the period and the channel runs backwards.
    bool AtRest() const { return t == 0.0f || (t == period && !Forward()); }
};

class AnimatedObject : public ProximityTracked, public ProximityListener {
public:
    enum State : uint8_t { kFree = 0, kWaiting = 1, kRunning = 2 };

    // The instance's x and z.
    void Position(float* x, float* z) override;
    float ExtraRadius() override { return 0.0f; }
    // Out of range: the body (with its chain) goes.
    void OnLeave(ProximityTracked* object) override;
    void OnEnter(ProximityTracked* object) override;

    AnimatedObjectManager* owner = nullptr;
    WorldSector* sector = nullptr;
    const uint8_t* record = nullptr;
    const AnimatedObjectDesc* desc = nullptr;
    uint16_t index = 0;
    uint8_t state = kFree;
    uint8_t registered = 0;
    Mat44 inverseHinge = Mat44::Identity();
    PhysBody* body = nullptr;
    PhysChain* chain = nullptr;  // set while hinged
    AnimChannel translation;     // channel A
    AnimChannel rotation;        // channel B
};
