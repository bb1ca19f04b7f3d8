#pragma once
// Creates the services that must exist before a level's files load and before the world
// session starts (ServiceFactory 56): render-buffer manager, game clock (zeroed), stream
// scheduler with the stream focus set, level load sequencer, mood settings, animation system
// and the mission state store; its destruction tears most of them down again. The stream focus
// set outlives it: the game state that ends the level destroys that before it stops the load
// sequencer. The mission root state creates it on entry (after the rumble effects), calls
// Start and destroys it when it leaves. Main thread only.
#include <cstdint>

#include "core/Factory.h"

class LevelBootstrap : public RootObject, public OneMethodInterface {
public:
    // Streaming cells the scheduler gets.
    static constexpr int kCellSlots = 7;

    // Destroys the mission state store, animation system, mood settings and load sequencer,
    // stops and destroys the stream scheduler, then the game clock and the render-buffer manager.
    ~LevelBootstrap() override;
    // Creates the services in their slots in the order above; writes itself into out.
    virtual LevelBootstrap* Start(LevelBootstrap** out);
};
