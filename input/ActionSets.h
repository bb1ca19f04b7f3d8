#pragma once
// The small action sets that mission-script nodes and the boat weapon mode bind through the input
// recorder: one or a few one-bit buttons, and for aiming the 5-bit axis of action 31. Made by
// ObjectFactory id like the control schemes; each keeps its records until it is destroyed.
#include "input/ControlSchemes.h"

// Action 32 as a one-bit button (ObjectFactory SwitchActionSet and SwitchActionSet214).
class SwitchActionSet final : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};

// Action 33 as a one-bit button (ObjectFactory ScriptButtonActionSet).
class ScriptButtonActionSet final : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};

// Action 32 as a one-bit button and action 31 as the 5-bit aim axis.
class AimActionSet : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};
// The script nodes' aiming set (ObjectFactory ScriptAimActionSet).
class ScriptAimActionSet final : public AimActionSet {};
// The boat weapon mode's aiming set (ObjectFactory BoatAimActionSet).
class BoatAimActionSet final : public AimActionSet {};

// Actions 55-59 as one-bit buttons: the crane's column-minus, column-plus, row-minus, row-plus
// and lift (ObjectFactory CraneActionSet).
class CraneActionSet final : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};
