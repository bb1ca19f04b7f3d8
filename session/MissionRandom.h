#pragma once
// The mission's random numbers (ServiceTable slot 107): a lagged-Fibonacci generator seeded
// with the random seed recorded in the replay buffer, so that a replay draws the same numbers.
// Created by the game mode; it lives across a mission restart.
#include <cstdint>

#include "core/Factory.h"

class LaggedFibRng;

class MissionRandom : public RootObject {
public:
    static MissionRandom* Instance();

    ~MissionRandom() override;
    // Creates the generator and seeds it with ReplayBuffer::GetRandomSeed (0 without a buffer).
    virtual void Init();
    virtual uint32_t NextWord();
    // True when the next word is negative as a signed number.
    virtual bool NextBool();
    virtual uint32_t NextWordB() { return NextWord(); }
    // The next word times 2^-32.
    virtual float NextFloat();

private:
    LaggedFibRng* generator_ = nullptr;
};
