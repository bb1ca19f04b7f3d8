#pragma once
// A vehicle occupant's control machine as the population orders a driver out: the control
// layer implements it for its seated characters. Main thread only.
#include <cstdint>

class Character;

class OccupantExitMachine {
public:
    virtual ~OccupantExitMachine() = default;
    // Orders the occupant out (exit kind and value as the control machine takes them).
    virtual void RequestExit(int32_t kind, int32_t value) = 0;
    // The occupant, or null.
    virtual Character* GetCharacter() = 0;
};
