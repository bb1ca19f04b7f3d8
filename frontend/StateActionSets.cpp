/*
 * Registers four action sets, each of which binds a fixed list of button actions to a target when
 * Bind is called. The records come from the set's own list, and the integer argument of Bind is
 * ignored, so the actions are the same for any value.
 */
#include "frontend/StateActionSets.h"

#include <initializer_list>

#include "core/Factory.h"
#include "input/ActionRecord.h"

VELKOR_REGISTER_OBJECT(MapMenuActionSet, CreateOnHeap<MapMenuActionSet>);
VELKOR_REGISTER_OBJECT(FrontEndActionSet, CreateOnHeap<FrontEndActionSet>);
VELKOR_REGISTER_OBJECT(MovieActionSet, CreateOnHeap<MovieActionSet>);
VELKOR_REGISTER_OBJECT(PlayInputActionSet, CreateOnHeap<PlayInputActionSet>);

namespace {
constexpr int kFlags = 32;
constexpr int kControllerRemoved = 1;

void BindAll(ActionTarget* target, ActionRecordList& records, std::initializer_list<int> actions) {
    for (int action : actions) BindButtonAction(target, records, action, kFlags);
}

// Adds the action with a NullActionRecord instead of going through BindButtonAction.
void BindNull(ActionTarget* target, ActionRecordList& records, int action) {
    target->AddButton(NullActionRecord::Create(records), action, kFlags);
}
}  // namespace

void MapMenuActionSet::Bind(ActionTarget* target, int) {
    BindAll(target, records_, {9, 11, 15, 17, 12, 18, 13, 10, 14, 16, 19});
    BindNull(target, records_, kControllerRemoved);
}

void FrontEndActionSet::Bind(ActionTarget* target, int) { BindAll(target, records_, {2, 3, 4, 5, 6, 7, 8}); }

void MovieActionSet::Bind(ActionTarget* target, int) { BindAll(target, records_, {33}); }

void PlayInputActionSet::Bind(ActionTarget* target, int) {
    // Actions 0 and 1 here must match kPauseAction and kControllerRemovedAction of PlayInputState.
    BindAll(target, records_, {0});
    BindNull(target, records_, kControllerRemoved);
}
