/*
 * Plays the effect pools for wheel models through two shared templates, one taking an effect and
 * one giving it back. Each call goes through a pool's free count, the caller's slot and the common
 * log, so a test can read the order of events afterwards. The requesting owner is noted even when
 * the pool turns out to be dry.
 */
#include "dynamics/kit/EffectKit.h"

namespace {

template <class Effect, class Base>
void Take(std::deque<Effect>& store, int32_t& free, Base** slot, char letter, std::string& log, int32_t& outstanding) {
    // A dry pool leaves the caller's slot as it was and logs only the dash.
    if (free <= 0) {
        log += '-';
        return;
    }
    --free;
    ++outstanding;
    // Each acquisition adds a new effect, and a deque keeps earlier ones in place, so held
    // pointers survive. Released effects stay stored: with size 1, take, give, take leaves two in
    // the store and none free.
    store.emplace_back();
    *slot = &store.back();
    log += letter;
}

template <class Base>
void Give(Base** slot, int32_t& free, char letter, std::string& log, int32_t& outstanding) {
    // A null slot is no release: it is neither logged nor counted, so releasing twice through one
    // slot is harmless to the counts.
    if (*slot == nullptr) return;
    *slot = nullptr;
    ++free;
    --outstanding;
    log += letter;
}

}  // namespace

KitEffectManager::KitEffectManager(int32_t size)
    : freeToggle(size), freeSets(size), freeTrails(size), freeEmitters(size), freePuffs(size), freeBursts(size) {
    SetDynamicsEffects(this);
}

KitEffectManager::~KitEffectManager() {
    // Another manager may have been installed since, and that one must not be removed.
    if (DynamicsEffects() == this) SetDynamicsEffects(nullptr);
}

void KitEffectManager::AcquireWheelToggleEmitter(void* owner, WheelEmitter** slot) {
    owners.push_back(owner);
    Take(toggles, freeToggle, slot, 'T', log, outstanding_);
}
void KitEffectManager::AcquireWheelEmitterSet(void* owner, WheelEmitterSet** slot) {
    owners.push_back(owner);
    Take(sets, freeSets, slot, 'S', log, outstanding_);
}
void KitEffectManager::AcquireSkidMarkTrail(void* owner, SkidMarkTrail** slot) {
    owners.push_back(owner);
    Take(trails, freeTrails, slot, 'K', log, outstanding_);
}
void KitEffectManager::AcquireWheelEmitter(void* owner, WheelEmitter** slot) {
    owners.push_back(owner);
    Take(emitters, freeEmitters, slot, 'E', log, outstanding_);
}
// One-shot effects go back to their pool by themselves; they are not counted as held.
void KitEffectManager::AcquireDustPuff(void* owner, OneShotEmitterEffect** slot) {
    owners.push_back(owner);
    int32_t ignored = 0;
    Take(puffs, freePuffs, slot, 'P', log, ignored);
}
void KitEffectManager::AcquireGroundBurst(void* owner, OneShotEmitterEffect** slot) {
    owners.push_back(owner);
    int32_t ignored = 0;
    Take(bursts, freeBursts, slot, 'B', log, ignored);
}
void KitEffectManager::ReleaseWheelToggleEmitter(WheelEmitter** slot) { Give(slot, freeToggle, 't', log, outstanding_); }
void KitEffectManager::ReleaseWheelEmitterSet(WheelEmitterSet** slot) { Give(slot, freeSets, 's', log, outstanding_); }
void KitEffectManager::ReleaseSkidMarkTrail(SkidMarkTrail** slot) { Give(slot, freeTrails, 'k', log, outstanding_); }
void KitEffectManager::ReleaseWheelEmitter(WheelEmitter** slot) { Give(slot, freeEmitters, 'e', log, outstanding_); }
