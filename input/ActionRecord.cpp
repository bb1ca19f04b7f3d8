/*
 * Reads controls through the input manager and reduces them to one float per action.
 * BindingReader::Build looks up an action's codes once and Update re-reads those stored codes, so
 * a later change of bindings reaches only readers built afterwards. GetValue and IsActive work
 * from the stored values without asking the input manager. ActionRecordList owns the records and
 * deletes them in Clear.
 */
#include "input/ActionRecord.h"

#include "core/Factory.h"
#include "input/ControlBindingQueries.h"
#include "input/InputManager.h"
#include "platform/Debug.h"

ControlBindingQueries* ControlBindingQueries::Live() {
    return static_cast<ControlBindingQueries*>(ServiceTable::Get(ServiceId::ControlBindings));
}

float Combine(float a, float b) {
    bool aUp = a > 0.0f;
    bool bUp = b > 0.0f;
    // Zero counts as not up, so 0.5 with 0 gives 0.5. The sum of 0.3 and -1.0 is -0.7, while 0.3
    // and 0.8 give 0.8, and -0.2 and -0.6 give -0.6.
    if (aUp != bUp) return a + b;
    if (aUp) return a > b ? a : b;
    return a < b ? a : b;
}

float HalfAxisValue(float raw, bool positive) {
    // With the negative direction bound, raw -0.6 gives 0.6 and raw 0.6 gives 0.
    float v = positive ? raw : -raw;
    return v > 0.0f ? v : 0.0f;
}

void BindingReader::Build(BindingReader* out, int action) {
    *out = BindingReader{};
    // Set before the service lookup, so without bindings the reader stays in two-button form,
    // unbound and at 0.
    out->first = {kUnboundCode, 0, 0.0f};
    out->second = {kUnboundCode, 0, 0.0f};
    ControlBindingQueries* bindings = ControlBindingQueries::Live();
    if (!bindings) {
        platform::DebugPrintf("BindingReader: no control bindings for action %d\n", action);
        return;
    }
    out->first.code = bindings->GetKeyCode(action);
    out->second.code = bindings->GetControllerCode(action);
    out->first.value = InputManager::ButtonValueOf(0, out->first.code);
    if (bindings->GetControllerKind(action) == 0) {
        out->form = kTwoButtons;
        out->second.value = InputManager::ButtonValueOf(0, out->second.code);
    } else {
        out->form = kButtonAndHalfAxis;
        out->direction = bindings->GetAxisDirection(action);
        out->second.value = InputManager::AxisValueOf(0, static_cast<int>(out->second.code));
        // Stays 0 until the first Update, so before that only the button contributes to GetValue.
        out->halfAxis = 0.0f;
    }
}

void BindingReader::Update() {
    first.value = InputManager::ButtonValueOf(first.player, first.code);
    if (form == kTwoButtons) {
        second.value = InputManager::ButtonValueOf(second.player, second.code);
    } else {
        second.value = InputManager::AxisValueOf(second.player, static_cast<int>(second.code));
        halfAxis = HalfAxisValue(second.value, direction != 0);
    }
}

float BindingReader::GetValue() const {
    return Combine(first.value, form == kTwoButtons ? second.value : halfAxis);
}

bool BindingReader::IsActive() const {
    return first.value > 0.0f || (form == kTwoButtons ? second.value : halfAxis) > 0.0f;
}

ButtonCodeReader::ButtonCodeReader(int player, uint32_t code)
    : source_{code, player, InputManager::ButtonValueOf(player, code)} {}

void ButtonCodeReader::Update() { source_.value = InputManager::ButtonValueOf(source_.player, source_.code); }

AxisChannelReader::AxisChannelReader(int player, int channel)
    : source_{static_cast<uint32_t>(channel), player, InputManager::AxisValueOf(player, channel)} {}

void AxisChannelReader::Update() {
    source_.value = InputManager::AxisValueOf(source_.player, static_cast<int>(source_.code));
}

NullActionRecord* NullActionRecord::Create(ActionRecordList& list) { return list.Adopt(new NullActionRecord()); }

ActionRecord* ActionRecordList::Add(const BindingReader& reader) { return Adopt(new ActionRecord(reader)); }

// Ownership passes with every non-null record, even a refused one, which is deleted here. The
// caller must therefore go on with Adopt's result, not with its own pointer.
bool ActionRecordList::AdoptRecord(ActionRecordInterface* record) {
    if (!record) return false;
    if (count_ >= kCapacity) {
        platform::DebugPrintf("ActionRecordList: full (%d records), record dropped\n", kCapacity);
        delete record;
        return false;
    }
    records_[count_++] = record;
    return true;
}

void ActionRecordList::Clear() {
    for (int i = 0; i < count_; ++i) {
        delete records_[i];
        records_[i] = nullptr;
    }
    count_ = 0;
}
