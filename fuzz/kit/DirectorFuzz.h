#pragma once
// The film director stood up over the replay buffer's director section for the fuzz targets:
// a game clock, message bus, keyframe list, timeline, camera stack and director, with stand-ins
// for the tracked objects (a player, its car and an AI car, none of them with a body to film),
// the world session (it advances the clock), the time scale, the GUI and the replies. After
// every step the list must keep its shape: 1..capacity records, rising times from 0.
#include <cstdint>

class FuzzInput;
class DirectorFuzzRig;

// Runs the director over the bound replay buffer's section: false when Attach refused it.
// Otherwise the input drives up to maxSteps commands, questions, removals, cut-scene messages
// and ticks; then ticks more ticks play the cut. The replay lasts endTick ticks, or, for 0, as
// long as the input's first 16 bits say (1 to 2000).
bool RunDirectorOverReplay(FuzzInput& input, int maxSteps, int ticks, uint32_t endTick = 0);

// The seed writer's spelling of a step: the byte that picks the command (its index in the
// target's table), or -1 for a command the target does not send.
int DirectorFuzzCommandIndex(const char* command);
