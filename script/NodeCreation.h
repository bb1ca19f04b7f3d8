#pragma once
// Creating the vehicle-centred node classes: small ones take a block of the node pool (14),
// served by the heap outside a run (no pool, or it is used up).
#include <new>

#include "core/MemoryPools.h"
#include "script/ScriptNode.h"

template <class T>
RootObject* CreateScriptNodeInPool() {
    if (void* block = MemoryPools::Alloc(kScriptNodePool)) return new (block) T();
    return new T();
}
