#pragma once
// What mission entities ask of the characters layer: the on-foot character they place, arm,
// hurt and save, the pedestrian population that makes and takes back those characters, and the
// control update list that ticks their control state machines. The characters layer implements
// the character face and registers the two service faces through LevelFaces (slots
// PedPopulation and ControlUpdateList); without a face the session makes no characters.
#include <cstdint>

#include "core/Factory.h"
#include "core/Quat.h"
#include "core/Vec4.h"

class AiPositionedObject;
class Character;
class ControlledCharacter;
class ControlStateMachine;
class HittableCharacter;

// The on-foot character as mission entities reach it.
class MissionCharacterFace {
public:
    static constexpr int32_t kWeaponKinds = 9;

    virtual ~MissionCharacterFace() = default;

    // The same character through the faces the control and impact code take.
    virtual ControlledCharacter* GetControlled() = 0;
    virtual HittableCharacter* GetHittable() = 0;

    virtual bool IsDead() = 0;
    // Records the current game time in the character.
    virtual void MarkDeathTime() = 0;
    // 0 the player, 1 to 12 the other categories.
    virtual int32_t GetCategory() = 0;

    // Health 0..1.
    virtual float GetHealth() = 0;
    virtual void SetHealth(float health) = 0;
    // The factor each hit's damage is multiplied by (0..1).
    virtual void SetVulnerability(float factor) = 0;
    // While set, a hit counts a tenth of its strength.
    virtual void SetReducedDamage(uint8_t on) = 0;
    // Changes how the character's move requests are adjusted.
    virtual void SetFlagB(uint8_t on) = 0;
    // Set by the behaviour code once it gave the character reaction behaviour 172.
    virtual bool HasReacted() = 0;

    // The weapon of that kind, or that many clips more of it; unlimited gives it unlimited
    // ammunition.
    virtual void AddWeapon(int32_t kind, int32_t clips, uint8_t unlimited) = 0;
    // The weapon when missing (no clips), then that many rounds to each weapon of the kind.
    virtual void AddAmmo(int32_t kind, int32_t rounds) = 0;
    // True when the inventory has an active weapon.
    virtual bool HasWeapon() = 0;
    // The character's ammunition query of a kind 0-8; 0 without one.
    virtual int32_t GetAmmo(int32_t kind) = 0;
    // The active weapon's kind and its state value; -1 and 0 without an active weapon.
    virtual int32_t GetActiveKind() = 0;
    virtual int32_t GetActiveStateValue() = 0;
    // The inventory's selection as saved weapons are restored.
    virtual int32_t GetCurrentKind() = 0;
    virtual void SelectNextUsable() = 0;
    virtual void CommitSelection() = 0;
    // Clears the active weapon and the selection and destroys every weapon pool-aware.
    virtual void RemoveAllWeapons() = 0;

    // Sets the transform when a saved position is restored (matrix, 1, 0).
    virtual void PlaceCharacter(const Mat44& matrix, int32_t a, int32_t b) = 0;
    // The state record: 20 or 28 bytes, alignment 4; the writer fills at most that many.
    virtual void GetStateRecordSize(int32_t* size, int32_t* alignment) = 0;
    virtual void WriteStateRecord(uint8_t* out) = 0;

    // The same character as the collision registry's colliders name it; null when the
    // implementation has no such object.
    virtual Character* GetCharacterObject() { return nullptr; }
};

// PedPopulation (slot PedPopulation). Every spawn answers null when no character is free.
struct MissionPopulationFace {
    // A character model id from the model set (at most `count` tried).
    uint32_t (*pickModel)(RootObject* population, const void* modelSet, int32_t count);
    MissionCharacterFace* (*spawnAtPosition)(RootObject* population, uint32_t model, const Vec4& position,
                                             float heading, int32_t a, int32_t b, int32_t category);
    // Seated in the source vehicle at the node position (the player's start in a vehicle).
    MissionCharacterFace* (*spawnCharacter)(RootObject* population, uint32_t model, AiPositionedObject* source,
                                            const Vec4& position, int32_t a, int32_t modelClass, int32_t action,
                                            int32_t category);
    // On foot as the character description (size bytes) says.
    MissionCharacterFace* (*spawnFromData)(RootObject* population, const void* description, uint32_t size,
                                           uint32_t model, int32_t category);
    // The same, seated in the seat's vehicle (a null seat places it on foot).
    MissionCharacterFace* (*spawnInSeat)(RootObject* population, const void* description, uint32_t size,
                                         uint32_t model, AiPositionedObject* seat, int32_t category);
    void (*release)(RootObject* population, MissionCharacterFace* character);
};

// PedPopulation: the check a mission character's state record passes before the population makes
// the character from it. Null when the record is whole and places him in the city (its position,
// or its seat offset, inside StoredFloatRange::kStoredLimit); else what is wrong, naming the field.
struct CharacterRecordCheckFace {
    const char* (*fault)(RootObject* population, const void* record, uint32_t size);
};

// ControlUpdateList (slot ControlUpdateList): the machines ticked once per world tick. add answers
// false when the full list refused the machine.
struct ControlUpdateFace {
    bool (*add)(RootObject* list, ControlStateMachine* context);
    void (*remove)(RootObject* list, ControlStateMachine* context);
};
