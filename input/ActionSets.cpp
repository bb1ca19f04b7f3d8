/*
 * Binds small groups of actions by passing each set's own record list to the shared helpers, which
 * build the records, store them there and register them with the target; the player argument is
 * ignored.
 */
#include "input/ActionSets.h"

#include "core/Factory.h"
#include "input/ControlSchemes.h"

VELKOR_REGISTER_OBJECT(SwitchActionSet, CreateOnHeap<SwitchActionSet>);
// Both ids create the same class, so the two sets behave alike.
VELKOR_REGISTER_OBJECT(SwitchActionSet214, CreateOnHeap<SwitchActionSet>);
VELKOR_REGISTER_OBJECT(ScriptButtonActionSet, CreateOnHeap<ScriptButtonActionSet>);
VELKOR_REGISTER_OBJECT(ScriptAimActionSet, CreateOnHeap<ScriptAimActionSet>);
VELKOR_REGISTER_OBJECT(BoatAimActionSet, CreateOnHeap<BoatAimActionSet>);
VELKOR_REGISTER_OBJECT(CraneActionSet, CreateOnHeap<CraneActionSet>);

void SwitchActionSet::Bind(ActionTarget* target, int) { BindButtonAction(target, records_, GameAction::kSwitch, 1); }

void ScriptButtonActionSet::Bind(ActionTarget* target, int) {
    BindButtonAction(target, records_, GameAction::kScriptButton, 1);
}

void AimActionSet::Bind(ActionTarget* target, int) {
    BindButtonAction(target, records_, GameAction::kSwitch, 1);
    BindAimAxis(target, records_);
}

void CraneActionSet::Bind(ActionTarget* target, int) {
    // The upper bound is inclusive, which gives five records.
    for (int action = 55; action <= 59; ++action) BindButtonAction(target, records_, action, 1);
}
