#pragma once
// The per-level table of animations (ServiceFactory AnimRegistry): one AnimInstance per
// animation of the city's bank, sorted by name hash and found by binary search. It owns the
// instances, the bank buffer and the bank's track-handle arrays; LoadBank fills it once per
// level and everything that plays an animation only reads it afterwards. Main thread only.
#include <cstdint>

#include "core/Factory.h"

class AnimInstance;
struct AnimTrack;

// The additive four-lane name hash of animation, track, bone, attach-point, model and macro
// names: byte i of the text is added (mod 256, no carry) into byte lane i mod 4. "" gives 0; a
// four-character name gives its own bytes as a little-endian word. Case-sensitive.
uint32_t HashName(const char* text);

class AnimRegistry : public RootObject {
public:
    static constexpr int kCapacity = 410;

    AnimRegistry() = default;
    // Destroys every instance (pool-aware), frees the bank buffer and the track arrays.
    ~AnimRegistry() override;
    AnimRegistry(const AnimRegistry&) = delete;
    AnimRegistry& operator=(const AnimRegistry&) = delete;

    // The instance with that name hash, or null.
    AnimInstance* Find(const uint32_t* hash) const;
    AnimInstance* Find(uint32_t hash) const { return Find(&hash); }
    // Appends (the table is sorted again by LoadBank); false, with a debug message, when the
    // table is full or the instance is null.
    bool AddInstance(AnimInstance* instance);
    // The loaded bank's memory (aligned, freed with platform::AlignedFree); room for one.
    bool AddBankBuffer(uint8_t* buffer);
    // A bank's track-handle array (allocated with new[]); up to kCapacity.
    bool AddTrackArray(AnimTrack* array);
    // Loads the bank file through the AnimBank service; false when it cannot be loaded or a
    // record repeats a registered name (the records before it stay registered).
    bool LoadBank(const char* path);
    bool Contains(const uint32_t* hash) const { return Find(hash) != nullptr; }

    int Count() const { return count_; }
    AnimInstance* At(int i) const { return i >= 0 && i < count_ ? instances_[i] : nullptr; }

private:
    void SortByHash();

    AnimInstance* instances_[kCapacity] = {};
    int count_ = 0;
    uint8_t* bankBuffer_ = nullptr;
    int bankBufferCount_ = 0;
    AnimTrack* trackArrays_[kCapacity] = {};
    int trackArrayCount_ = 0;
};
