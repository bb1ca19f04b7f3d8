/*
 * Registers both track models with the object factory, created on the heap.
 */
#include "dynamics/LoopTrackDynamics.h"

#include "core/Factory.h"

VELKOR_REGISTER_OBJECT(LoopTrackDynamics, CreateOnHeap<LoopTrackDynamics>);
VELKOR_REGISTER_OBJECT(PathTrackDynamics, CreateOnHeap<PathTrackDynamics>);
