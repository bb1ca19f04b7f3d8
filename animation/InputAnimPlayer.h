#pragma once
// The input-driven player: animations whose phase the game sets directly (at most 4), each in
// a layer of its own with a hand-driven clock: overlays, or whole-pose clips.
#include <cstdint>

class AnimLayerStack;
class Skeleton;

class InputAnimPlayer {
public:
    static constexpr int kCapacity = 4;
    static constexpr float kStartValue = 0.5f;

    void Init(AnimLayerStack* stack, const Skeleton* skeleton);
    // Pops every entry's layer and forgets them.
    void Release();
    void Request(uint32_t condition, uint32_t action, uint32_t carry, uint32_t drive);
    void SetValue(uint32_t action, float value);
    // Each entry's newest node holds the entry's value as its phase.
    void Update();
    // Ends the action's entry: a whole-pose clip plays on from where it was held.
    void Remove(uint32_t action);
    void OnEvent(uint32_t action) { Remove(action); }

    int Count() const { return count_; }
    bool Listed(uint32_t action) const { return Find(action) >= 0; }
    int32_t LayerOf(uint32_t action) const;

private:
    struct Entry {
        uint32_t action;
        int32_t layer;
        float value;
        uint8_t handDriven;
    };
    int Find(uint32_t action) const;

    AnimLayerStack* stack_ = nullptr;
    const Skeleton* skeleton_ = nullptr;
    Entry entries_[kCapacity] = {};
    int count_ = 0;
};
