#pragma once
// The level's weapon service (ServiceFactory WeaponManager, kept in its slot): the table of the
// eleven weapon types with the five distance bands of their damage, and the maker of the Weapon
// objects of the characters' inventories (memory pool 17, 64 blocks: at most 64 weapons in a
// level). The world root creates it and calls Init at level start, after the pedestrian
// population is gone it destroys it, which releases the pool. The impact resolver reaches it
// through its WeaponDataFace (range and damage of a kind). Main thread only.
#include <cstdint>

#include "core/RootObject.h"

class Weapon;

// One entry of the weapon-type table.
struct WeaponType {
    int32_t kind;
    int32_t clipSize;
    int32_t maxAmmo;
    int32_t carryClass;  // WeaponCarry
    uint8_t order;       // place in a character's weapon list
    float range;         // world units
    float fireIntervalSeconds;
    uint8_t flag;        // copied into each weapon
    float damage[5];     // one hit, by distance band
};

class WeaponManager : public RootObject {
public:
    static constexpr int kTypeCount = 11;
    static constexpr int kBandCount = 5;
    static constexpr uint32_t kPoolBlocks = 64;
    // Upper limits of the distance bands; a distance at or beyond the last does no damage.
    static constexpr float kBandLimits[kBandCount] = {10.0f, 50.0f, 100.0f, 150.0f, 200.0f};
    // The table, in table order (the position is not the kind: kind 12 is entry 10).
    static const WeaponType kTypes[kTypeCount];

    WeaponManager();
    // Releases pool 17 when Init made it; the weapons must be gone by then.
    ~WeaponManager() override;

    // Writes the table and the band limits and creates pool 17 (64 blocks).
    virtual void Init();
    // A loaded weapon of the first entry with that kind (ObjectFactory Weapon); null for a kind
    // that no entry has and when all 64 blocks are in use (both with a debug message).
    virtual Weapon* CreateWeapon(int32_t kind);
    // The kind's range; 0.0 for a kind that no entry has.
    virtual float GetRange(int32_t kind) const;
    // The damage of one hit at that distance: the first band whose limit is above it; 0.0 for an
    // unknown kind or a distance of 200 or more.
    virtual float GetDamage(int32_t kind, float distance) const;

    // The first entry with that kind, or null.
    const WeaponType* FindType(int32_t kind) const;
    // Entries written by Init (0 before it).
    int TypeCount() const { return typeCount_; }
    // Entry i in table order (i below TypeCount).
    const WeaponType& TypeAt(int i) const { return types_[i]; }

    // The live manager in its slot, or null (a stand-in in the slot answers null).
    static WeaponManager* Live();

private:
    WeaponType types_[kTypeCount] = {};
    int typeCount_ = 0;
    float bandLimits_[kBandCount] = {};
    bool poolMade_ = false;
};
