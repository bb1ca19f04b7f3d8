#pragma once
// Fixed-block memory pools and the pool-aware destroy.
#include "core/RootObject.h"

// Destroys an object whether it lives in a pool or on the heap.
void DestroyPooled(RootObject* object);
