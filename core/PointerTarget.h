#pragma once
// The cursor side of pointer dispatch, declared here so that the mouse state below the input
// subsystem can be the dispatcher's target without knowing the dispatcher. The application
// attaches the mouse state to the dispatcher.
#include "core/RootObject.h"

// The installed target (the mouse state): told when the cursor should show or hide.
class PointerTarget : public OneMethodInterface {
public:
    virtual void SetCursorVisible(const void* caller, bool visible) = 0;
};

// Where a PointerTarget is installed (the pointer dispatcher); null removes it.
class PointerTargetHost {
public:
    virtual ~PointerTargetHost() = default;
    virtual void SetTarget(PointerTarget* target) = 0;
};
