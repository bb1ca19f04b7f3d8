#pragma once
// StreamFocus: the stream scheduler's focus region as the cameras and the traffic see it. The
// StreamScheduler (ServiceFactory 162) implements it; callers find it in that ServiceTable slot.
#include "core/RootObject.h"

class StreamFocus : public RootObject {
public:
    // The focus region's centre (x, z); false (outputs untouched) while there is none.
    virtual bool GetFocusPosition(float* x, float* z) const = 0;
};
