/*
 * Owns a character's weapons in a doubly linked list, sorted by order and threaded by index
 * through a fixed array of entries. Choosing a weapon takes two steps: the Select calls move
 * selected_, and CommitSelection makes it active_, the one that fires and reloads. Both point at
 * weapons the list owns, so the Remove calls clear them before a weapon is destroyed.
 */
#include "characters/WeaponInventory.h"

#include "characters/Weapon.h"
#include "characters/WeaponManager.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"

WeaponInventory::WeaponInventory() {
    for (Entry& entry : entries_) entry = {kNone, kNone, nullptr};
}

WeaponInventory::~WeaponInventory() { RemoveAll(); }

// Reuses freed entries before touching new ones; kNone means the array is full. The links of a
// reused entry are stale until InsertSorted writes them.
int8_t WeaponInventory::TakeEntry() {
    if (freeCount_ > 0) {
        const int8_t entry = freeHead_;
        freeHead_ = entries_[entry].next;
        --freeCount_;
        return entry;
    }
    if (neverUsed_ < kEntryCapacity) return neverUsed_++;
    return kNone;
}

void WeaponInventory::FreeEntry(int8_t entry) {
    // The free list is singly linked through next, so the entry must already be out of the weapon
    // list.
    entries_[entry] = {kNone, freeHead_, nullptr};
    freeHead_ = entry;
    ++freeCount_;
}

// Mends the neighbours, or first_ and last_ at the ends, but leaves the entry's own links as they
// were.
void WeaponInventory::Unlink(int8_t entry) {
    const Entry& e = entries_[entry];
    if (e.previous != kNone) entries_[e.previous].next = e.next;
    else first_ = e.next;
    if (e.next != kNone) entries_[e.next].previous = e.previous;
    else last_ = e.previous;
    --count_;
}

// After every entry of a lower or equal order: an upper-bound search over the linked run, halving
// the run that remains at each step.
void WeaponInventory::InsertSorted(int8_t entry) {
    // The entry's weapon must be set before the call, since its order decides the place.
    const uint8_t order = entries_[entry].weapon->GetOrder();
    int8_t position = first_;
    int32_t run = count_;
    while (run > 0) {
        const int32_t half = run / 2;
        int8_t middle = position;
        for (int32_t i = 0; i < half; ++i) middle = entries_[middle].next;
        // Equal orders move the search onward, so a new weapon lands behind its equals. Inserting
        // 3 into 1, 3, 3, 5: the middle is the second 3, the search goes on at 5 with a run of 1,
        // and stops there, so the new entry goes just before 5.
        if (entries_[middle].weapon->GetOrder() <= order) {
            position = entries_[middle].next;
            run -= half + 1;
        } else {
            run = half;
        }
    }
    // No position means every order was lower or equal, or the list is empty: the entry becomes
    // the new tail.
    const int8_t previous = position != kNone ? entries_[position].previous : last_;
    entries_[entry].previous = previous;
    entries_[entry].next = position;
    if (previous != kNone) entries_[previous].next = entry;
    else first_ = entry;
    if (position != kNone) entries_[position].previous = entry;
    else last_ = entry;
    ++count_;
}

int8_t WeaponInventory::EntryOf(const Weapon* weapon) const {
    for (int8_t e = first_; e != kNone; e = entries_[e].next)
        if (entries_[e].weapon == weapon) return e;
    return kNone;
}

int8_t WeaponInventory::EntryOfKind(int32_t kind) const {
    for (int8_t e = first_; e != kNone; e = entries_[e].next)
        if (entries_[e].weapon->GetKind() == kind) return e;
    return kNone;
}

void WeaponInventory::DestroyEntry(int8_t entry) {
    // Read first, because FreeEntry clears the pointer. Callers drop active_ and selected_
    // beforehand where they point at this weapon.
    Weapon* weapon = entries_[entry].weapon;
    Unlink(entry);
    FreeEntry(entry);
    DestroyPooled(weapon);
}

bool WeaponInventory::AddWeapon(int32_t kind, int32_t clips, bool unlimited) {
    // A kind already carried only gains clips; its unlimited setting stays as it is, whatever the
    // argument says.
    if (Weapon* carried = FindKind(kind)) {
        carried->AddClips(clips);
        return true;
    }
    WeaponManager* manager = WeaponManager::Live();
    Weapon* weapon = manager != nullptr ? manager->CreateWeapon(kind) : nullptr;
    if (weapon == nullptr) {
        platform::DebugPrintf("WeaponInventory::AddWeapon: no weapon of kind %d added\n", int(kind));
        return false;
    }
    const int8_t entry = TakeEntry();
    if (entry == kNone) {
        platform::DebugPrintf("WeaponInventory::AddWeapon: list full, kind %d not added\n", int(kind));
        // The weapon isn't in the list yet, so nothing else would release it.
        DestroyPooled(weapon);
        return false;
    }
    weapon->AddClips(clips);
    // Comes after AddClips, which does nothing on an unlimited weapon; switching on then replaces
    // the reserve with 999.
    weapon->SetUnlimited(unlimited);
    // The first weapon is selected but not active: it still needs CommitSelection.
    if (count_ == 0) selected_ = weapon;
    entries_[entry].weapon = weapon;
    InsertSorted(entry);
    return false;
}

void WeaponInventory::AddWeaponRounds(int32_t kind, int32_t rounds) {
    // Zero clips make sure the kind is carried without adding reserve. The lookup that follows is
    // still needed, as creation can fail or the list can be full.
    AddWeapon(kind, 0, false);
    if (Weapon* weapon = FindKind(kind)) weapon->AddRounds(rounds);
}

void WeaponInventory::RemoveActive() {
    if (active_ == nullptr) return;
    const int8_t entry = EntryOf(active_);
    active_ = nullptr;
    // The selection goes too, even when it was a different weapon, so the next SelectNextUsable
    // starts from the first entry.
    selected_ = nullptr;
    if (entry != kNone) DestroyEntry(entry);
}

void WeaponInventory::RemoveKind(int32_t kind) {
    const int8_t entry = EntryOfKind(kind);
    if (entry == kNone) return;
    if (entries_[entry].weapon == active_) active_ = nullptr;
    if (entries_[entry].weapon == selected_) selected_ = nullptr;
    DestroyEntry(entry);
}

void WeaponInventory::RemoveAll() {
    active_ = nullptr;
    selected_ = nullptr;
    while (first_ != kNone) DestroyEntry(first_);
}

int32_t WeaponInventory::SelectNextUsable() {
    if (count_ == 0) return WeaponKind::kNone;
    const int8_t start = selected_ != nullptr ? EntryOf(selected_) : kNone;
    if (start == kNone) {
        // With nothing selected, the first weapon is taken without asking IsUsable; NeedsCommit
        // still checks it before it can become active.
        selected_ = entries_[first_].weapon;
        return selected_->GetKind();
    }
    int8_t entry = start;
    // Goes round the list once, wrapping from tail to head, and ends on the starting weapon
    // itself. With three weapons and the second selected, the tries are third, first, second. If
    // none is usable the selection stays.
    for (int32_t i = 0; i < count_; ++i) {
        entry = entries_[entry].next != kNone ? entries_[entry].next : first_;
        if (IsUsable(entries_[entry].weapon)) {
            selected_ = entries_[entry].weapon;
            break;
        }
    }
    return selected_->GetKind();
}

bool WeaponInventory::SelectBestUsable() {
    // Walks back from the tail, so the highest order wins. The selection is untouched when nothing
    // qualifies.
    for (int8_t e = last_; e != kNone; e = entries_[e].previous) {
        Weapon* weapon = entries_[e].weapon;
        if (weapon->GetKind() != WeaponKind::kGrenadeLauncher && IsUsable(weapon)) {
            selected_ = weapon;
            return true;
        }
    }
    return false;
}

bool WeaponInventory::NeedsCommit() const {
    // Usability is asked again here because rounds, cool-down and rules may have changed since the
    // selection.
    return selected_ != nullptr && selected_ != active_ && IsUsable(selected_);
}

bool WeaponInventory::CommitSelection() {
    if (!NeedsCommit()) return false;
    active_ = selected_;
    if ((rules_ & kRuleReloadOnCommit) != 0) active_->Reload();
    return true;
}

// The fire and reload rules are alternatives, and with neither set no weapon is usable. The
// one-handed rule can only reject. A weapon that is cooling down fails CanFire, so it passes only
// through the reload rule, with reserve left and a clip that isn't full.
bool WeaponInventory::IsUsable(const Weapon* weapon) const {
    if (weapon == nullptr) return false;
    bool ok = (rules_ & kRuleCanFire) != 0 && weapon->CanFire();
    if ((rules_ & kRuleCanReload) != 0 && !ok) ok = weapon->CanReload();
    if ((rules_ & kRuleOneHanded) != 0) {
        const int32_t carry = weapon->GetCarryClass();
        if (carry != WeaponCarry::kSingleLeft && carry != WeaponCarry::kSingleRight) return false;
    }
    return ok;
}

int32_t WeaponInventory::GetActiveKind() const {
    return active_ != nullptr ? active_->GetKind() : WeaponKind::kNone;
}

int32_t WeaponInventory::GetCurrentKind() const {
    return selected_ != nullptr ? selected_->GetKind() : WeaponKind::kNone;
}

int32_t WeaponInventory::GetActiveCarryClass() const {
    return active_ != nullptr ? active_->GetCarryClass() : WeaponCarry::kDefault;
}

int32_t WeaponInventory::GetSelectedCarryClass() const {
    return selected_ != nullptr ? selected_->GetCarryClass() : WeaponCarry::kDefault;
}

bool WeaponInventory::FireActive() {
    if (active_ != nullptr) active_->Fire();
    return true;
}

bool WeaponInventory::ReloadActive() {
    if (active_ != nullptr) active_->Reload();
    return true;
}

Weapon* WeaponInventory::FindKind(int32_t kind) const {
    const int8_t entry = EntryOfKind(kind);
    return entry != kNone ? entries_[entry].weapon : nullptr;
}

int32_t WeaponInventory::GetReserveOfKind(int32_t kind) const {
    const Weapon* weapon = FindKind(kind);
    return weapon != nullptr ? weapon->GetReserve() : 0;
}

// The index counts along the sorted list, not the array, so adding or removing a weapon can shift
// it.
Weapon* WeaponInventory::GetWeaponAt(int32_t index) const {
    if (index < 0 || index >= count_) return nullptr;
    int8_t entry = first_;
    while (index-- > 0) entry = entries_[entry].next;
    return entries_[entry].weapon;
}
