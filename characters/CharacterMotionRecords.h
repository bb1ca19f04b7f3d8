#pragma once
// The motion records the characters' motion steps leave for the behaviour manager: one list for
// every character, room for one record per pooled character. The behaviour manager drains it
// once per update (move input, then the action request, for each record with input).
#include <cstdint>

#include "characters/CharacterActionInterface.h"
#include "core/Vec4.h"

class Character;

struct MotionRecord {
    Character* owner = nullptr;
    CharacterActionInterface* actions = nullptr;
    uint8_t hasInput = 0;
    Vec4 moveInput{0.0f, 0.0f, 0.0f, 0.0f};  // local displacement per tick
    ActionRequest request{};
};

class MotionRecordList {
public:
    static constexpr int32_t kCapacity = 64;

    // False, with the record dropped, when the list is full: each character steps at most once
    // between drains, so a fuller list means a caller stepped twice.
    bool Append(const MotionRecord& record);
    int32_t Count() const { return count_; }
    const MotionRecord& At(int32_t i) const { return records_[i]; }
    void Clear() { count_ = 0; }
    // Drops the character's records, keeping the others in order (it is being destroyed).
    void Remove(const Character* character);

    // The list every character appends to.
    static MotionRecordList& Shared();

private:
    MotionRecord records_[kCapacity];
    int32_t count_ = 0;
};
