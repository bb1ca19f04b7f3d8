#pragma once
// The overlay player: overlay and additive animations over the main move, each in a layer of
// its own or blended into the layer of the newest one (at most 8 running). Finished ones are
// dropped each tick.
#include <cstdint>

class AnimLayerStack;
class Skeleton;

class OverlayPlayer {
public:
    static constexpr int kCapacity = 8;

    void Init(AnimLayerStack* stack, const Skeleton* skeleton);
    // Forgets every entry (their layers stay with the stack).
    void Clear() { count_ = 0; }
    // The layer the overlay went to, or -1 (idle, no entry, list full, no free slot).
    int32_t Request(uint32_t condition, uint32_t action, uint32_t carry, uint32_t drive);
    // Pops the layer of every entry of the action.
    void Remove(uint32_t action);
    // Drops the entries whose layer holds no node that has not faded out.
    void Prune();
    // Pops every entry's layer and forgets them.
    void Release();

    int Count() const { return count_; }
    int32_t LayerOf(int i) const { return entries_[i].layer; }

private:
    struct Entry {
        uint32_t action;
        int32_t layer;
    };
    void Drop(int i);

    AnimLayerStack* stack_ = nullptr;
    const Skeleton* skeleton_ = nullptr;
    Entry entries_[kCapacity] = {};
    int count_ = 0;
};
