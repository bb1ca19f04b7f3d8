/*
 * Binding creates a control scheme from its id and hands it this target, and the scheme's button
 * and axis registrations then fill two lists side by side. The public log holds plain values for
 * comparison, the private list holds the records themselves. Looking up an action searches the log
 * and takes the record at the same index, so the two lists must grow together.
 */
#pragma once
// An action target that logs what a control scheme registers, in order, and answers the
// registered records' values unfiltered, for the control scheme and action set tests.
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "input/ActionTarget.h"

#include <vector>

struct Registration {
    int action;
    bool axis;
    int bits;
    bool operator==(const Registration&) const = default;
};

class LoggingTarget : public ActionTarget {
public:
    ~LoggingTarget() override {
        if (scheme_) DestroyPooled(scheme_);
    }
    bool IsActive(int action) override { return GetValue(action) != 0.0f; }
    bool IsPressed(int) override { return false; }
    float GetValue(int action) override {
        ActionRecordInterface* record = RecordOf(action);
        return record ? record->GetValue() : 0.0f;
    }
    int GetPlayer() override { return 0; }
    void Poll() override {
        for (ActionRecordInterface* record : records_) record->Update();
    }
    void Bind(int player, ObjectId scheme) override {
        // The cast is unchecked, so the id has to name a control scheme class. When nothing is
        // created the log stays empty.
        scheme_ = static_cast<ControlScheme*>(ObjectFactory::Create(scheme));
        if (scheme_) scheme_->Bind(this, player);
    }
    void AddAxis(ActionRecordInterface* record, int action, int bits) override { Add(record, action, true, bits); }
    void AddAxisFromCode(int, int, int) override {}
    void AddButton(ActionRecordInterface* record, int action, int bits) override { Add(record, action, false, bits); }
    void AddButtonFromCode(uint32_t, int, int) override {}

    // The first registration of an action wins. A later one for the same action is still polled
    // and counted in TotalBits.
    ActionRecordInterface* RecordOf(int action) {
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].action == action) return records_[i];
        return nullptr;
    }
    int TotalBits() const {
        int bits = 0;
        for (const Registration& r : log) bits += r.bits;
        return bits;
    }

    std::vector<Registration> log;

private:
    void Add(ActionRecordInterface* record, int action, bool axis, int bits) {
        // A null record enters neither list, which keeps their indices equal.
        if (!record) return;
        log.push_back({action, axis, bits});
        records_.push_back(record);
    }

    ControlScheme* scheme_ = nullptr;
    std::vector<ActionRecordInterface*> records_;
};
