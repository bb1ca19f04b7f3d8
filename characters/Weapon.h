#pragma once
// One weapon that one character carries (ObjectFactory Weapon, a block of memory pool 17): the
// rounds in its clip, the reserve outside it and the cool-down between two shots. The
// WeaponManager makes it from its type and the character's WeaponInventory owns it and destroys
// it pool-aware. The owner calls TickCooldown once per tick, asks CanFire before Fire and
// CanReload before Reload. Main thread only.
#include <cstdint>

#include "core/RootObject.h"

// How a weapon is held: the animation lookup's carry classes.
struct WeaponCarry {
    static constexpr int32_t kInvalid = 0;
    static constexpr int32_t kDefault = 1;  // also: no weapon
    static constexpr int32_t kSingleLeft = 2;
    static constexpr int32_t kSingleRight = 3;
    static constexpr int32_t kDual = 4;
    static constexpr int32_t kTwoHander = 5;
    static constexpr int32_t kRifle = 6;
    static constexpr int32_t kPhone = 7;
    static constexpr int32_t kGLauncher = 8;
};

// The weapon kinds that have a type (0-9 and 12); a kind names the same weapon everywhere.
struct WeaponKind {
    static constexpr int32_t kNone = -1;
    static constexpr int32_t kPistol = 0;  // the player's own: unlimited, reserve 999
    static constexpr int32_t kGrenadeLauncher = 8;  // never chosen as the best weapon
    static constexpr int32_t kPhone = 12;
};

// The operations of a weapon, in their slot order.
class WeaponInterface : public RootObject {
public:
    ~WeaponInterface() override = default;
    virtual void Init(int32_t kind, int32_t clipSize, int32_t maxAmmo, int32_t carryClass, uint8_t order,
                      float fireIntervalSeconds, uint8_t flag) = 0;
    // Starts the cool-down in every case; true when a round left the clip.
    virtual bool Fire() = 0;
    // Fills the clip (from the reserve unless unlimited); false when nothing could be loaded.
    virtual bool Reload() = 0;
    // A round in the clip and no cool-down.
    virtual bool CanFire() const = 0;
    // A reserve and a clip that is not full.
    virtual bool CanReload() const = 0;
    virtual bool IsCooledDown() const = 0;
    // count x clip size more reserve; nothing while unlimited.
    virtual void AddClips(int32_t count) = 0;
    // count more reserve; nothing while unlimited.
    virtual void AddRounds(int32_t count) = 0;
    // On: unlimited with a reserve of 999; off keeps the reserve.
    virtual void SetUnlimited(bool on) = 0;
    virtual uint8_t GetFlag() const = 0;
    virtual uint32_t GetRoundsInClip() const = 0;
    virtual int32_t GetReserve() const = 0;
    // The place in a character's weapon list (ascending).
    virtual uint8_t GetOrder() const = 0;
    virtual int32_t GetKind() const = 0;
    virtual int32_t GetCarryClass() const = 0;
    // The type's maximum ammunition, stored and never enforced; its callers read it as a fire
    // rate in rounds per minute (cool-down 7200 / value ticks).
    virtual int32_t GetMaxAmmo() const = 0;
    virtual bool IsUnlimited() const = 0;
    // One tick off the cool-down while it runs.
    virtual void TickCooldown() = 0;
};

class Weapon final : public WeaponInterface {
public:
    static constexpr int kPool = 17;
    static constexpr int32_t kUnlimitedReserve = 999;
    static constexpr float kTicksPerSecond = 120.0f;

    void Init(int32_t kind, int32_t clipSize, int32_t maxAmmo, int32_t carryClass, uint8_t order,
              float fireIntervalSeconds, uint8_t flag) override;
    bool Fire() override;
    bool Reload() override;
    bool CanFire() const override { return roundsInClip_ > 0 && cooldown_ == 0; }
    bool CanReload() const override { return reserve_ > 0 && roundsInClip_ != uint32_t(clipSize_); }
    bool IsCooledDown() const override { return cooldown_ == 0; }
    void AddClips(int32_t count) override;
    void AddRounds(int32_t count) override;
    void SetUnlimited(bool on) override;
    uint8_t GetFlag() const override { return flag_; }
    uint32_t GetRoundsInClip() const override { return roundsInClip_; }
    int32_t GetReserve() const override { return reserve_; }
    uint8_t GetOrder() const override { return order_; }
    int32_t GetKind() const override { return kind_; }
    int32_t GetCarryClass() const override { return carryClass_; }
    int32_t GetMaxAmmo() const override { return maxAmmo_; }
    bool IsUnlimited() const override { return unlimited_; }
    void TickCooldown() override {
        if (cooldown_ > 0) --cooldown_;
    }

    int32_t GetClipSize() const { return clipSize_; }
    int32_t GetFireInterval() const { return fireInterval_; }
    int32_t GetCooldown() const { return cooldown_; }

private:
    int32_t kind_ = WeaponKind::kNone;
    int32_t clipSize_ = 0;
    int32_t maxAmmo_ = 0;
    int32_t reserve_ = 0;
    int32_t carryClass_ = WeaponCarry::kInvalid;
    uint32_t roundsInClip_ = 0;
    bool unlimited_ = false;
    uint8_t order_ = 0;
    int32_t fireInterval_ = 0;  // ticks
    int32_t cooldown_ = 0;      // ticks left
    uint8_t flag_ = 0;
};
