#pragma once
// The two pool disciplines of the effect manager. Nothing is allocated after the pools are
// filled: an acquire hands out a spare, reuses a finished instance, takes one from a weaker
// owner (owner pools), or fails.
//
// Owner pools: the caller gives a handle slot (a cell in its own record) and an owner (a
// vehicle's rank source, or null); the pool writes the instance into the slot and may later
// empty it when another owner takes the instance away. Release gives it back.
// Simple pools: one-shots that the caller starts at once and never gives back.
//
// T provides Finished() and ResetForAcquire().
#include <cstdint>

#include "platform/Debug.h"

class RecycleFlagSource;

namespace effects {

// The rank an owner pool compares (a vehicle's recycle flag, 4 after set-up).
using EffectOwner = RecycleFlagSource;
int32_t OwnerRank(EffectOwner* owner);

template <class T, class Handle, int N>
class OwnerPool {
public:
    static constexpr int kCapacity = N;
    struct Record {
        EffectOwner* owner = nullptr;
        Handle** slot = nullptr;
        T* instance = nullptr;
    };

    ~OwnerPool() { Destroy(); }

    // Pushes a built instance on the spare stack (at level set-up).
    void AddSpare(T* instance) {
        if (spareCount_ < N) spares_[spareCount_++] = instance;
        else delete instance;
    }

    void Acquire(EffectOwner* owner, Handle** slot) {
        if (!slot) return;
        if (spareCount_ > 0) {
            T* instance = spares_[--spareCount_];
            spares_[spareCount_] = nullptr;
            records_[count_++] = {owner, slot, instance};
            Hand(instance, slot);
            return;
        }
        Record* taken = nullptr;
        for (int i = 0; i < count_ && !taken; ++i)
            if (records_[i].instance->Finished()) taken = &records_[i];
        if (!taken && owner)
            for (int i = 0; i < count_ && !taken; ++i) {
                if (!records_[i].owner) continue;
                if (OwnerRank(records_[i].owner) > OwnerRank(owner)) taken = &records_[i];
            }
        if (!taken) {
            *slot = nullptr;
            return;
        }
        // The robbed holder finds its slot empty on its next use.
        if (taken->slot && taken->slot != slot) *taken->slot = nullptr;
        taken->owner = owner;
        taken->slot = slot;
        Hand(taken->instance, slot);
    }

    // Gives back the instance held in *slot; a null or unknown slot changes nothing.
    void Release(Handle** slot) {
        if (!slot || !*slot) return;
        for (int i = count_ - 1; i >= 0; --i) {
            if (records_[i].slot != slot) continue;
            T* instance = records_[i].instance;
            records_[i] = records_[count_ - 1];
            records_[--count_] = Record{};
            if (spareCount_ < N) spares_[spareCount_++] = instance;
            *slot = nullptr;
            return;
        }
        platform::DebugOutput("EffectPools: release of an effect the pool does not hold\n");
        *slot = nullptr;
    }

    template <class F>
    void ForEachActive(F f) {
        for (int i = 0; i < count_; ++i) f(*records_[i].instance);
    }
    template <class F>
    void ForEachInstance(F f) {
        for (int i = 0; i < count_; ++i) f(*records_[i].instance);
        for (int i = 0; i < spareCount_; ++i) f(*spares_[i]);
    }

    // Deletes every instance, emptying the holders' slots.
    void Destroy() {
        while (count_ > 0) {
            Record& r = records_[--count_];
            if (r.slot) *r.slot = nullptr;
            delete r.instance;
            r = Record{};
        }
        while (spareCount_ > 0) {
            delete spares_[--spareCount_];
            spares_[spareCount_] = nullptr;
        }
    }

    int ActiveCount() const { return count_; }
    int SpareCount() const { return spareCount_; }
    const Record& ActiveRecord(int i) const { return records_[i]; }

private:
    static void Hand(T* instance, Handle** slot) {
        *slot = instance;
        instance->ResetForAcquire();
    }

    Record records_[N];
    int count_ = 0;
    T* spares_[N] = {};
    int spareCount_ = 0;
};

template <class T, int N>
class SimplePool {
public:
    static constexpr int kCapacity = N;

    ~SimplePool() { Destroy(); }

    void AddSpare(T* instance) {
        if (spareCount_ < N) spares_[spareCount_++] = instance;
        else delete instance;
    }

    // A spare (moved to the active array), else the highest-index finished active one; reset
    // either way. Null when all are running.
    T* Acquire() {
        if (spareCount_ > 0) {
            T* instance = spares_[--spareCount_];
            spares_[spareCount_] = nullptr;
            active_[activeCount_++] = instance;
            instance->ResetForAcquire();
            return instance;
        }
        for (int i = activeCount_ - 1; i >= 0; --i)
            if (active_[i]->Finished()) {
                active_[i]->ResetForAcquire();
                return active_[i];
            }
        return nullptr;
    }

    // A spare found running moves to the end of the active array; the top of the stack fills
    // its place.
    void Sweep() {
        for (int i = spareCount_ - 1; i >= 0; --i) {
            if (spares_[i]->Finished()) continue;
            if (activeCount_ < N) active_[activeCount_++] = spares_[i];
            spares_[i] = spares_[--spareCount_];
            spares_[spareCount_] = nullptr;
        }
    }

    template <class F>
    void ForEachActive(F f) {
        for (int i = 0; i < activeCount_; ++i) f(*active_[i]);
    }
    template <class F>
    void ForEachInstance(F f) {
        for (int i = 0; i < activeCount_; ++i) f(*active_[i]);
        for (int i = 0; i < spareCount_; ++i) f(*spares_[i]);
    }

    void Destroy() {
        while (activeCount_ > 0) {
            delete active_[--activeCount_];
            active_[activeCount_] = nullptr;
        }
        while (spareCount_ > 0) {
            delete spares_[--spareCount_];
            spares_[spareCount_] = nullptr;
        }
    }

    int ActiveCount() const { return activeCount_; }
    int SpareCount() const { return spareCount_; }
    T* Active(int i) const { return active_[i]; }
    T* Spare(int i) const { return spares_[i]; }

private:
    T* active_[N] = {};
    int activeCount_ = 0;
    T* spares_[N] = {};
    int spareCount_ = 0;
};

}  // namespace effects
