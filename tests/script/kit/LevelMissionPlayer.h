#pragma once
// A player seated in a level mission's car with a control state machine for his control
// context, as the game's player has (the nodes' player queries read the context as that machine).
#include "session/kit/SeatedPlayer.h"

namespace testkit {

using LevelMissionPlayer = SeatedPlayerWith<KitQuietMachine>;

}  // namespace testkit
