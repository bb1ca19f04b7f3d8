/*
 * Keeps one button slot and one axis slot per game action, each pointing at a live input record,
 * and answers queries from the values those records last read. Bind creates a scheme by id, lets
 * it fill the slots through the Add methods, then polls once so that the values are current. The
 * slots own nothing: the scheme or the two reader lists do. Queries never refresh a record, so
 * Poll must run regularly.
 */
#include "input/ActionMap.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"

VELKOR_REGISTER_OBJECT(ActionMap, CreateOnHeap<ActionMap>);

ActionMap::ActionMap() = default;

ActionMap::~ActionMap() {
    // The slots are emptied first because the scheme and the lists delete the records they point
    // at.
    for (ButtonEntry& b : buttons_) b = ButtonEntry{};
    for (ActionRecordInterface*& a : axes_) a = nullptr;
    if (scheme_) DestroyPooled(scheme_);
    scheme_ = nullptr;
    axisReaders_.Clear();
    buttonReaders_.Clear();
}

bool ActionMap::ValidAction(int action, const char* operation) {
    if (action >= 0 && action < kActionCount) return true;
    platform::DebugPrintf("ActionMap::%s: action %d out of range\n", operation, action);
    return false;
}

void ActionMap::Bind(int player, ObjectId scheme) {
    player_ = player;
    if (scheme_) {
        platform::DebugOutput("ActionMap::Bind: map already bound\n");
    } else {
        scheme_ = static_cast<ControlScheme*>(ObjectFactory::Create(scheme));
        if (scheme_) scheme_->Bind(this, player);
    }
    Poll();
}

void ActionMap::AddButton(ActionRecordInterface* record, int action, int) {
    if (!record || !ValidAction(action, "AddButton")) return;
    buttons_[action] = ButtonEntry{record, record->IsActive()};
}

void ActionMap::AddAxis(ActionRecordInterface* record, int action, int) {
    if (!record || !ValidAction(action, "AddAxis")) return;
    axes_[action] = record;
}

void ActionMap::AddButtonFromCode(uint32_t code, int action, int bits) {
    if (!ValidAction(action, "AddButtonFromCode")) return;
    if (auto* reader = buttonReaders_.Adopt(new ButtonCodeReader(player_, code))) AddButton(reader, action, bits);
}

void ActionMap::AddAxisFromCode(int channel, int action, int bits) {
    if (!ValidAction(action, "AddAxisFromCode")) return;
    if (auto* reader = axisReaders_.Adopt(new AxisChannelReader(player_, channel))) AddAxis(reader, action, bits);
}

void ActionMap::Poll() {
    for (ButtonEntry& entry : buttons_) {
        if (!entry.record) continue;
        // Read before the update: IsPressed lags one poll behind.
        entry.pressed = entry.record->IsActive();
        // Example: a button that goes down between polls 1 and 2 gives GetValue 1.0 after poll 2,
        // but IsPressed turns true only at poll 3.
        entry.record->Update();
    }
    for (ActionRecordInterface* record : axes_) {
        if (record) record->Update();
    }
}

bool ActionMap::IsPressed(int action) { return action >= 0 && action < kActionCount && buttons_[action].pressed; }

float ActionMap::GetValue(int action) {
    if (action < 0 || action >= kActionCount) return 0.0f;
    // An axis hides a button registered under the same action.
    if (axes_[action]) return axes_[action]->GetValue();
    if (buttons_[action].record) return buttons_[action].record->GetValue();
    return 0.0f;
}

// A negative axis value counts as active here, unlike in the readers' own IsActive.
bool ActionMap::IsActive(int action) { return GetValue(action) != 0.0f; }
