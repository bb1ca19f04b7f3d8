#pragma once
// AnimationLookup (ServiceFactory 161): which animation a character plays for an action in its
// situation (skeleton gender, condition, drive, carry), read from "ANIMS\ANIMATIONLOOKUP.TXT"
// when the animation system starts. Four tables, kept in key order: normal, overlay, aiming
// and input-driven animations. Action, condition, carry and drive numbers are the positions of
// their names in the keyword tables below, and the numbers the character code passes.
#include <cstddef>
#include <cstdint>

#include "core/RootObject.h"

// What a look-up answers: the animation name and its flags (at byte 68).
struct AnimLookupEntry {
    char name[64];
    uint32_t reserved;
    uint32_t flags;
};
static_assert(sizeof(AnimLookupEntry) == 72 && offsetof(AnimLookupEntry, flags) == 68);

enum AnimFlag : uint32_t {
    kAnimFlagDefault = 0x0001,
    kAnimFlagRepeat = 0x0002,
    kAnimFlagReverse = 0x0004,
    kAnimFlagPingPong = 0x0008,
    kAnimFlagOverlay = 0x0010,
    kAnimFlagAdditive = 0x0020,
    kAnimFlagAiming = 0x0040,
    kAnimFlagInputDriven = 0x0080,
    kAnimFlagDeleteOldLayer = 0x0100,
    kAnimFlagCodeControlled = 0x0200,
    kAnimFlagContinouslyBlended = 0x0400,
    kAnimFlagIdle = 0x0800,
    kAnimFlagPlayUntilEnd = 0x1000,
    kAnimFlagNeverDynamicBlend = 0x2000,
    kAnimFlagAddNewLayer = 0x4000,
    kAnimFlagNoBlending = 0x8000,
};

class AnimationLookup : public RootObject {
public:
    enum Kind : int { kNormal = 0, kOverlay = 1, kAiming = 2, kInputDriven = 3, kKindCount = 4 };
    static constexpr int kCapacity[kKindCount] = {815, 146, 15, 30};
    static constexpr int kNameLength = 63;
    static constexpr int kActionCount = 245, kConditionCount = 10, kCarryCount = 9, kDriveCount = 18;
    static constexpr uint32_t kDefaultCondition = 1, kDefaultCarry = 1, kDefaultDrive = 0;

    AnimationLookup();
    ~AnimationLookup() override;

    // Empties the tables, resets the parser and parses "ANIMS\ANIMATIONLOOKUP.TXT"; false when
    // the file cannot be read (the tables stay empty).
    virtual bool Load();
    // The same over text in hand.
    void Parse(const char* text, std::size_t size);
    // The entry for the situation, relaxing gender, then carry, then condition to their
    // defaults when missing; null when none is found or the entry found is "BLOCK".
    virtual const AnimLookupEntry* Find(int kind, uint32_t condition, uint32_t drive, uint32_t carry, uint32_t action,
                                        uint32_t gender) const;

    int Count(int kind) const;
    // Action bits 0-11, carry 12-16, drive 17-21, condition 22-26, gender 27-31.
    static uint32_t MakeKey(uint32_t action, uint32_t carry, uint32_t drive, uint32_t condition, uint32_t gender);

    // The keyword tables, indexed by number.
    static const char* const kActionNames[kActionCount];
    static const char* const kConditionNames[kConditionCount];
    static const char* const kCarryNames[kCarryCount];
    static const char* const kDriveNames[kDriveCount];
    static const char* const kFlagNames[16];

private:
    struct Table;
    struct Parser;
    const AnimLookupEntry* Lookup(int kind, uint32_t key) const;

    Table* tables_;
};
