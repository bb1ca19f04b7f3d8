/*
 * Keeps one weapon's ammunition, split between clip and reserve, and times its shots in whole
 * ticks. Init fills the clip and leaves the reserve empty except for the pistol, Fire takes rounds
 * from the clip, and Reload moves reserve into it. The reserve stays fixed while the weapon is
 * unlimited.
 */
#include "characters/Weapon.h"

#include <cstdint>
#include <new>

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/WholeNumber.h"

namespace {

RootObject* CreateWeapon() {
    void* block = MemoryPools::Alloc(Weapon::kPool);
    return block != nullptr ? new (block) Weapon() : nullptr;
}

// Reserve arithmetic saturates: counts come from mission data and script properties.
int32_t AddSaturated(int32_t reserve, int64_t more) {
    // Summed in 64 bits so the clamp sees the true value: 2147483640 plus 100 gives INT32_MAX
    // instead of overflowing.
    const int64_t sum = int64_t(reserve) + more;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return int32_t(sum);
}

}  // namespace

VELKOR_REGISTER_OBJECT(Weapon, &CreateWeapon);
VELKOR_DECLARE_POOLED(Weapon, Weapon::kPool);

void Weapon::Init(int32_t kind, int32_t clipSize, int32_t maxAmmo, int32_t carryClass, uint8_t order,
                  float fireIntervalSeconds, uint8_t flag) {
    kind_ = kind;
    clipSize_ = clipSize;
    maxAmmo_ = maxAmmo;
    carryClass_ = carryClass;
    order_ = order;
    flag_ = flag;
    roundsInClip_ = uint32_t(clipSize);
    reserve_ = 0;
    unlimited_ = false;
    cooldown_ = 0;
    // At 120 ticks per second, 0.25 s becomes 30 ticks.
    fireInterval_ = WholePartOr<int32_t>(fireIntervalSeconds * kTicksPerSecond, 0);
    if (kind == WeaponKind::kPistol) {
        unlimited_ = true;
        reserve_ = kUnlimitedReserve;
    }
}

bool Weapon::Fire() {
    // A running cool-down isn't tested here: a call during it still takes a round and starts the
    // interval afresh.
    cooldown_ = fireInterval_;
    if (roundsInClip_ == 0) return false;
    --roundsInClip_;
    return true;
}

bool Weapon::Reload() {
    if (unlimited_) {
        roundsInClip_ = uint32_t(clipSize_);
        return true;
    }
    if (!CanReload()) return false;
    const int64_t missing = int64_t(clipSize_) - int64_t(roundsInClip_);
    // With a clip of 12 holding 5, 7 are missing: a reserve of 20 ends as 12 and 13, a reserve of
    // 4 as 9 and 0.
    if (reserve_ >= missing) {
        reserve_ -= int32_t(missing);
        roundsInClip_ = uint32_t(clipSize_);
    } else {
        roundsInClip_ += uint32_t(reserve_);
        reserve_ = 0;
    }
    return true;
}

void Weapon::AddClips(int32_t count) {
    if (!unlimited_) reserve_ = AddSaturated(reserve_, int64_t(count) * clipSize_);
}

void Weapon::AddRounds(int32_t count) {
    if (!unlimited_) reserve_ = AddSaturated(reserve_, count);
}

void Weapon::SetUnlimited(bool on) {
    unlimited_ = on;
    if (on) reserve_ = kUnlimitedReserve;
}
