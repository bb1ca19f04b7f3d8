#pragma once
// Loads one region of the city container into a slot's buffer and switches it on and off.
#include "core/RootObject.h"

class RegionLoader : public RootObject {
public:
    // False when the load is refused at once.
    virtual bool Load(int region) = 0;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    virtual void Unload() = 0;
    virtual bool IsUnloadDone() = 0;
};
