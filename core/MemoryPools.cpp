#include "core/MemoryPools.h"

void DestroyPooled(RootObject* object) { delete object; }
