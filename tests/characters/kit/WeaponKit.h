#pragma once
// Services the character tests run with, each lent to its slot for the kit's lifetime and the slot's
// previous holder put back afterwards: the live WeaponManager (Init run, so pool 17 exists), and a
// real ReplayBuffer whose gameplay options the test sets (cheats, weapon and vehicle unlock bytes).
#include <cstdint>

#include "core/Factory.h"

struct GameplayOptions;
class ReplayBuffer;
class WeaponManager;

namespace testkit {

class KitWeaponManager {
public:
    KitWeaponManager();
    ~KitWeaponManager();
    KitWeaponManager(const KitWeaponManager&) = delete;
    KitWeaponManager& operator=(const KitWeaponManager&) = delete;

    WeaponManager* Get() const { return manager_; }

private:
    WeaponManager* manager_ = nullptr;
    RootObject* saved_ = nullptr;
};

class KitReplay {
public:
    // Every cheat off and only weapon kind 0 unlocked, as the options' defaults.
    KitReplay();
    ~KitReplay();
    KitReplay(const KitReplay&) = delete;
    KitReplay& operator=(const KitReplay&) = delete;

    void SetCheat(int index, bool on);
    void UnlockWeapon(int32_t kind, bool on);
    // The unlock byte of the vehicle menus' code at that position (0-14).
    void UnlockVehicleByte(int index, bool on);
    // Any byte of the 148-byte options block.
    void SetOptionByte(int offset, uint8_t value);

    ReplayBuffer* Buffer() const { return replay_; }
    GameplayOptions& Options() const;

private:
    ReplayBuffer* replay_ = nullptr;
    RootObject* saved_ = nullptr;
};

}  // namespace testkit
