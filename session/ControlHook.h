#pragma once
// The player's control hook as the session's services see it: the control context behind it
// names the vehicle and the on-foot character currently under that control. The characters
// layer implements the context.
class Character;
class VehicleEntityBase;

class ControlSubjects {
public:
    virtual ~ControlSubjects() = default;
    // The vehicle currently controlled, or null.
    virtual VehicleEntityBase* GetVehicle() = 0;
    // The on-foot character, or null.
    virtual Character* GetCharacter() = 0;
};

class ControlHook {
public:
    virtual ~ControlHook() = default;
    // The hook's control context, or null.
    virtual ControlSubjects* GetControlContext() = 0;
};
