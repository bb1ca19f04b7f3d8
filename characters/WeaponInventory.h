#pragma once
// A character's weapons: a list of at most 12 entries in a fixed block, kept sorted by the
// weapons' order (ascending), with the weapon in the character's hand (active) and the weapon to
// be drawn next (selected). Kinds are unique in an inventory. The inventory owns its weapons:
// removing one, clearing or destroying the inventory destroys them pool-aware. The rules word
// decides which weapons count as usable. New weapons come from the live WeaponManager.
// Embedded in the Character; main thread only.
#include <cstdint>

class Weapon;

class WeaponInventory {
public:
    static constexpr int kEntryCapacity = 12;
    // Rule bits: a weapon that can fire now is usable; one that cannot fire but can be reloaded
    // is usable; making a weapon active also reloads it; only one-handed carry classes (2, 3).
    static constexpr int32_t kRuleCanFire = 2;
    static constexpr int32_t kRuleCanReload = 4;
    static constexpr int32_t kRuleReloadOnCommit = 8;
    static constexpr int32_t kRuleOneHanded = 16;
    static constexpr int32_t kDefaultRules = kRuleCanFire | kRuleCanReload;  // 6
    // The rules while the player's vehicle control add-on is attached (30).
    static constexpr int32_t kVehicleRules = kRuleCanFire | kRuleCanReload | kRuleReloadOnCommit | kRuleOneHanded;

    WeaponInventory();
    // Destroys every weapon.
    ~WeaponInventory();
    WeaponInventory(const WeaponInventory&) = delete;
    WeaponInventory& operator=(const WeaponInventory&) = delete;

    // True when a weapon of the kind was carried (clips added to it; unlimited ignored). Else a
    // new weapon (clips added, then unlimited set) goes into the list after every weapon of a
    // lower or equal order, selected when the inventory was empty, and the answer is false.
    // When no weapon can be made (pool full, unknown kind, no manager) nothing is added, the
    // answer is false and a debug message says so.
    bool AddWeapon(int32_t kind, int32_t clips, bool unlimited);
    // AddWeapon (kind, 0, false), then that many rounds to the weapon of the kind, if any.
    void AddWeaponRounds(int32_t kind, int32_t rounds);

    // The active weapon destroyed; active and selected both become none.
    void RemoveActive();
    // The weapon of that kind destroyed (clearing the active or selected reference to it).
    void RemoveKind(int32_t kind);
    // Every weapon destroyed; active and selected become none.
    void RemoveAll();

    // -1 when empty. Without a selection the first weapon is selected untested; else the next
    // usable weapon after the selected one, wrapping, the selected one examined last. When none
    // is usable the selection stays. Answers the selected weapon's kind.
    int32_t SelectNextUsable();
    // From the highest order down, the first usable weapon that is not kind 8 is selected (true);
    // false with the selection unchanged when none qualifies.
    bool SelectBestUsable();
    // A selected weapon that is not active and is usable becomes active (reloaded under rule 8):
    // true; else false and nothing changes.
    bool CommitSelection();
    // Whether CommitSelection would act.
    bool NeedsCommit() const;
    bool IsUsable(const Weapon* weapon) const;

    Weapon* GetActive() const { return active_; }
    Weapon* GetSelected() const { return selected_; }
    // No active weapon; the weapon stays in the list.
    void ClearActive() { active_ = nullptr; }
    // -1 when there is none.
    int32_t GetActiveKind() const;
    int32_t GetCurrentKind() const;
    // WeaponCarry::kDefault (1) when there is none.
    int32_t GetActiveCarryClass() const;
    int32_t GetSelectedCarryClass() const;

    // Weapon::Fire / Weapon::Reload of the active weapon when there is one; true in every case.
    bool FireActive();
    bool ReloadActive();

    // The first weapon of the kind, or null; its reserve, 0 without one.
    Weapon* FindKind(int32_t kind) const;
    int32_t GetReserveOfKind(int32_t kind) const;

    int32_t GetRules() const { return rules_; }
    void SetRules(int32_t rules) { rules_ = rules; }

    // The weapons in list order.
    int32_t GetWeaponCount() const { return count_; }
    Weapon* GetWeaponAt(int32_t index) const;

private:
    static constexpr int8_t kNone = -1;
    struct Entry {
        int8_t previous;
        int8_t next;
        Weapon* weapon;
    };

    int8_t TakeEntry();
    void FreeEntry(int8_t entry);
    void Unlink(int8_t entry);
    void InsertSorted(int8_t entry);
    int8_t EntryOf(const Weapon* weapon) const;
    int8_t EntryOfKind(int32_t kind) const;
    void DestroyEntry(int8_t entry);

    Entry entries_[kEntryCapacity];
    int8_t freeHead_ = kNone;
    int8_t neverUsed_ = 0;  // the next entry never taken
    int32_t freeCount_ = 0;
    int32_t count_ = 0;
    int8_t first_ = kNone;
    int8_t last_ = kNone;
    Weapon* active_ = nullptr;
    Weapon* selected_ = nullptr;
    int32_t rules_ = kDefaultRules;
};
