/*
 * Registers the spare slot table as a service created on the heap.
 */
#include "audio/SpareVoiceSlots.h"

#include "core/Factory.h"

VELKOR_REGISTER_SERVICE(LevelSoundManager144, CreateOnHeap<SpareVoiceSlots>);
