#pragma once
// Rig data for the characters' worlds and benchmarks (no test framework): the bank of every rig
// clip at the bind pose (walks, runs and jogs moving their root), and a character model chunk
// of the player's model followed by the given pedestrian models (the female skeleton).
#include <cstdint>
#include <vector>

#include "animation/kit/Ab3Writer.h"

namespace charkit {

animkit::Ab3BankDesc BindPoseRigBank();
// An in-memory chunk image holding the one "UPXD" chunk.
std::vector<uint8_t> PopulationModelImage(uint32_t playerModel, const std::vector<uint32_t>& pedestrians);

}  // namespace charkit
