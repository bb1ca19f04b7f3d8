/*
 * Swaps a fresh service object into its slot on construction and undoes that on destruction; the
 * replay setters write straight into the option block the buffer holds.
 */
#include "characters/kit/WeaponKit.h"

#include <cstring>

#include "characters/WeaponManager.h"
#include "input/ReplayBuffer.h"

namespace testkit {

KitWeaponManager::KitWeaponManager() {
    saved_ = ServiceTable::Get(ServiceId::WeaponManager);
    manager_ = new WeaponManager();
    ServiceTable::Set(ServiceId::WeaponManager, manager_);
    // Runs after the slot is filled, so a lookup of the manager during Init finds this one.
    manager_->Init();
}

KitWeaponManager::~KitWeaponManager() {
    // If something else has since taken the slot, it stays there and only the kit's own manager is
    // deleted.
    if (ServiceTable::Get(ServiceId::WeaponManager) == manager_) ServiceTable::Set(ServiceId::WeaponManager, saved_);
    delete manager_;
}

KitReplay::KitReplay() {
    saved_ = ServiceTable::Get(ServiceId::ReplayBuffer);
    replay_ = new ReplayBuffer();
    ServiceTable::Set(ServiceId::ReplayBuffer, replay_);
    GameplayOptions& options = Options();
    std::memset(&options, 0, sizeof(GameplayOptions));
    options.weaponUnlocked[0] = 1;
}

KitReplay::~KitReplay() {
    if (ServiceTable::Get(ServiceId::ReplayBuffer) == replay_) ServiceTable::Set(ServiceId::ReplayBuffer, saved_);
    delete replay_;
}

GameplayOptions& KitReplay::Options() const { return *replay_->GetOptions(); }

void KitReplay::SetCheat(int index, bool on) { Options().cheats[index].on = on ? 1 : 0; }
void KitReplay::UnlockWeapon(int32_t kind, bool on) { Options().weaponUnlocked[kind] = on ? 1 : 0; }
void KitReplay::UnlockVehicleByte(int index, bool on) { Options().vehicleUnlocked[index] = on ? 1 : 0; }
// The offset counts bytes from the block's start, so 0 to 147 are valid.
void KitReplay::SetOptionByte(int offset, uint8_t value) { reinterpret_cast<uint8_t*>(&Options())[offset] = value; }

}  // namespace testkit
