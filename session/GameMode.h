#pragma once
// The play session's mission-support services (ObjectFactory 165): the game mode creates them
// into their ServiceTable slots when the world session starts, ticks the pad-recording players
// and the periodic entity states every tick, and destroys them with itself. A mission restart
// keeps them, so the mission random sequence and the timer run on. Main thread only.
#include <cstdint>

#include "core/Factory.h"

class VehicleCandidateList;

// The pad-recording player list (ServiceFactory 116) as the game mode ticks it, registered
// through LevelFaces for its id: every player's Tick, in list order.
struct PadRecordingPlayersFace {
    void (*tickAll)(RootObject* list);
};

class GameMode : public RootObject {
public:
    // Destroys the services in the order: mission random, state-block pool, drive-target
    // factory, periodic entity states, point flags, display list, timer, pad-recording players,
    // contact listeners, then the vehicle candidate list.
    ~GameMode() override;
    // Creates (and starts, where they have a start) the vehicle candidates, point flags,
    // pad-recording players, mission timer, display list, contact listeners, periodic entity
    // states, drive-target factory, state-block pool and mission random, in this order; writes
    // the game mode into out.
    virtual GameMode* Init(GameMode** out);
    // Once per game tick: pad-recording players, contact listeners, periodic entity states.
    virtual void Update();

    VehicleCandidateList* Candidates() const { return candidates_; }

private:
    VehicleCandidateList* candidates_ = nullptr;
};
