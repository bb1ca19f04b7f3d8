#pragma once
// Action records: the small interface through which action maps and channel maps read one game
// action, the rule that combines two sources of one action, the binding reader that follows an
// action's bound controls, and the readers of one raw control code or axis channel.
#include "input/ControlCodes.h"

#include <cstdint>

// Every action record, binding reader, input action and filtered action.
class ActionRecordInterface {
public:
    virtual ~ActionRecordInterface() = default;
    virtual float GetValue() const = 0;
    // Reads the sources again.
    virtual void Update() = 0;
    // Needed only by records registered as buttons.
    virtual bool IsActive() const { return false; }
};

// Two sources of one action: opposite signs add up, two positives give the larger, two
// non-positives the one furthest below zero.
float Combine(float a, float b);

// One control read through the input manager.
struct ControlSource {
    uint32_t code;  // control code, or axis channel
    int player;     // always 0
    float value;
};

// A snapshot of one action's first binding half, read from the input manager on every update.
struct BindingReader {
    enum Form : uint8_t { kTwoButtons = 0, kButtonAndHalfAxis = 1 };

    ControlSource first;   // button
    ControlSource second;  // second button, or axis channel with its raw value
    uint32_t direction;    // half-axis form: non-zero follows the positive direction
    float halfAxis;        // half-axis form: the axis magnitude in the bound direction
    void (*release)(BindingReader* reader);  // run by the owner after copying; empty here
    uint8_t form;

    // Reads the action's binding from the control bindings and takes the first values.
    static void Build(BindingReader* out, int action);
    void Update();
    float GetValue() const;
    bool IsActive() const;
};

// Half of an axis: the magnitude in the bound direction, never negative.
float HalfAxisValue(float raw, bool positive);

// The record around one binding reader.
class ActionRecord : public ActionRecordInterface {
public:
    explicit ActionRecord(const BindingReader& reader) : reader_(reader) {}
    float GetValue() const override { return reader_.GetValue(); }
    void Update() override { reader_.Update(); }
    bool IsActive() const override { return reader_.IsActive(); }
    const BindingReader& Reader() const { return reader_; }

private:
    BindingReader reader_;
};

// Follows one control code: 1.0 while down. Takes its first value when created.
class ButtonCodeReader : public ActionRecordInterface {
public:
    ButtonCodeReader(int player, uint32_t code);
    float GetValue() const override { return source_.value; }
    void Update() override;
    bool IsActive() const override { return source_.value > 0.0f; }

private:
    ControlSource source_;
};

// Follows one axis channel. Takes its first value when created.
class AxisChannelReader : public ActionRecordInterface {
public:
    AxisChannelReader(int player, int channel);
    float GetValue() const override { return source_.value; }
    void Update() override;
    bool IsActive() const override { return source_.value > 0.0f; }

private:
    ControlSource source_;
};

class ActionRecordList;

// Reads 0.0 always.
class NullActionRecord : public ActionRecordInterface {
public:
    float GetValue() const override { return 0.0f; }
    void Update() override {}
    bool IsActive() const override { return false; }

    // Appends a new null record to an owned list.
    static NullActionRecord* Create(ActionRecordList& list);
};

// Records owned by a control scheme (or readers owned by an action map), destroyed with it.
// Holds at most one record per game action; a full list refuses with a debug message.
class ActionRecordList {
public:
    static constexpr int kCapacity = 64;

    ActionRecordList() = default;
    ActionRecordList(const ActionRecordList&) = delete;
    ActionRecordList& operator=(const ActionRecordList&) = delete;
    ~ActionRecordList() { Clear(); }

    // A new ActionRecord holding a copy of the reader, or null when the list is full.
    ActionRecord* Add(const BindingReader& reader);
    // Takes ownership of a record made elsewhere; destroys it and answers null when full.
    template <class T>
    T* Adopt(T* record) {
        return AdoptRecord(record) ? record : nullptr;
    }
    // Destroys every owned record.
    void Clear();
    int Count() const { return count_; }
    ActionRecordInterface* At(int i) const { return records_[i]; }

private:
    bool AdoptRecord(ActionRecordInterface* record);

    ActionRecordInterface* records_[kCapacity] = {};
    int count_ = 0;
};
