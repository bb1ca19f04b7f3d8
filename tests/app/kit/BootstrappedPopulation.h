#pragma once
// A real pedestrian population under the game's own start-up wiring: the bootstrap starts
// before the population world and stops after it, so the wiring's ports see live characters.
#include "app/GameBootstrap.h"
#include "characters/kit/PopulationWorld.h"

namespace appkit {

class BootstrappedPopulation : public charkit::PopulationWorld {
protected:
    void SetUp() override {
        bootstrap.Start();
        charkit::PopulationWorld::SetUp();
    }
    void TearDown() override {
        charkit::PopulationWorld::TearDown();
        bootstrap.Stop();
    }
    GameBootstrap bootstrap;
};

}  // namespace appkit
