/*
 * Registers the create function that builds GameClock on the heap.
 */
#include "core/GameClock.h"

#include "core/Factory.h"

VELKOR_REGISTER_SERVICE(GameClock, CreateOnHeap<GameClock>);

GameClock::~GameClock() = default;
