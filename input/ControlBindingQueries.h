#pragma once
// What the binding readers ask of the control bindings service (ServiceTable slot
// ControlBindings) about one game action. An action has two binding halves: the first (A, the
// negative half) and the second (B, the positive half). Each holds a keyboard code, a controller
// kind (0 button, 1 axis), a controller code (a control code, or an axis channel for kind 1)
// and an axis direction (non-zero = positive). An action without a row answers the fallback row.
// The control bindings service derives from this.
#include "core/RootObject.h"

#include <cstdint>

class ControlBindingQueries : public RootObject {
public:
    // First half.
    virtual uint32_t GetKeyCode(int action) = 0;
    virtual int GetControllerKind(int action) = 0;
    virtual uint32_t GetControllerCode(int action) = 0;
    virtual uint8_t GetAxisDirection(int action) = 0;
    // Second half.
    virtual uint32_t GetSecondKeyCode(int action) = 0;
    virtual uint32_t GetSecondControllerCode(int action) = 0;
    virtual uint8_t GetSecondAxisDirection(int action) = 0;
    // 0 two button halves; 1 only the second uses an axis; 2 only the first; 4 both the same
    // channel, first negative and second positive; 5 the same channel the other way round;
    // 3 any other pair of axes.
    virtual int GetBindingShape(int action) = 0;

    // The live control bindings, or null.
    static ControlBindingQueries* Live();
};
