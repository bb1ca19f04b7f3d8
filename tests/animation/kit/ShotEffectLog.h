#pragma once
// A ShotEffectPort that logs what a shot asks for: bursts and puffs started (position and
// direction) and shells ejected (kind, muzzle transform, flag). Installs itself while alive;
// the pools can be made to run dry.
#include <cstdint>
#include <vector>

#include "animation/ShotEffectPort.h"

namespace animkit {

struct ShotEffectEvent {
    enum Kind { kBurst, kPuff, kShell } kind;
    Vec4 position{0, 0, 0, 1};
    float direction[3] = {};  // burst: the aim direction; puff: the first argument triple
    int32_t shellKind = -1;
    Mat34 muzzle{};
    uint8_t flags = 0;
};

class ShotEffectLog : public ShotEffectPort {
public:
    ShotEffectLog() { SetShotEffectPort(this); }
    ~ShotEffectLog() override { SetShotEffectPort(nullptr); }
    ShotEffectLog(const ShotEffectLog&) = delete;
    ShotEffectLog& operator=(const ShotEffectLog&) = delete;

    MuzzleBurst* AcquireMuzzleBurst() override { return burstsDry ? nullptr : &burst_; }
    MuzzlePuff* AcquireMuzzlePuff() override { return puffsDry ? nullptr : &puff_; }
    void EjectShell(int32_t kind, const Mat34& muzzle, uint8_t flags) override;

    int Count(ShotEffectEvent::Kind kind) const;
    // The last event of the kind, or null.
    const ShotEffectEvent* Last(ShotEffectEvent::Kind kind) const;

    std::vector<ShotEffectEvent> events;
    bool burstsDry = false;
    bool puffsDry = false;

private:
    struct Burst : MuzzleBurst {
        explicit Burst(std::vector<ShotEffectEvent>* l) : log(l) {}
        std::vector<ShotEffectEvent>* log;
        void Start(float x, float y, float z, float a, float b, float c) override;
    };
    struct Puff : MuzzlePuff {
        explicit Puff(std::vector<ShotEffectEvent>* l) : log(l) {}
        std::vector<ShotEffectEvent>* log;
        void Start(float x, float y, float z, float dx, float dy, float dz) override;
    };
    Burst burst_{&events};
    Puff puff_{&events};
};

}  // namespace animkit
