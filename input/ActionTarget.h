#pragma once
// Action targets: what a control scheme registers its records into, and what gameplay asks
// whether an action is active, was pressed and what its value is. Implemented by the plain
// ActionMap and by the recorded input channel map.
#include "core/RegistrationTable.h"
#include "core/RootObject.h"
#include "input/ActionRecord.h"

#include <cstdint>

class ActionTarget : public RootObject {
public:
    // Game-action ids are 0 ... kActionCount - 1.
    static constexpr int kActionCount = 64;

    virtual bool IsActive(int action) = 0;
    virtual bool IsPressed(int action) = 0;
    virtual float GetValue(int action) = 0;
    virtual int GetPlayer() = 0;
    virtual void Poll() = 0;
    // Creates the control scheme of that id and lets it register its records.
    virtual void Bind(int player, ObjectId scheme) = 0;
    // bits: how many bits a recording target keeps of the value.
    virtual void AddAxis(ActionRecordInterface* record, int action, int bits) = 0;
    virtual void AddAxisFromCode(int channel, int action, int bits) = 0;
    virtual void AddButton(ActionRecordInterface* record, int action, int bits) = 0;
    virtual void AddButtonFromCode(uint32_t code, int action, int bits) = 0;
};

// A control scheme or action set: made by id through the ObjectFactory, it builds its records,
// keeps them, and registers them with the target.
class ControlScheme : public RootObject {
public:
    virtual void Bind(ActionTarget* target, int player) = 0;
};
