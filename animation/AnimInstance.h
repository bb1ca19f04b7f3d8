#pragma once
// One animation of the loaded bank and the handles through which it reaches its tracks. The
// keyframes stay in the bank buffer (AnimBank); an AnimTrack points at one track there and an
// AnimInstance lists its bone tracks and its root-motion track. Instances live in memory pool
// 0 and belong to the AnimRegistry.
#include <cstddef>
#include <cstdint>

#include "core/RootObject.h"

class BlendMacro;

// A stored track header (".AB3"), 8 bytes, then R rotation times, R x 3 rotation words, P
// position times and P x 3 position words. The bank replaces the name offset by the name's
// hash when it loads.
struct Ab3Track {
    uint16_t rotationKeyCount;  // R
    uint16_t positionKeyCount;  // P
    uint32_t name;              // string offset in the file, its HashName once loaded
};
static_assert(sizeof(Ab3Track) == 8 && offsetof(Ab3Track, positionKeyCount) == 2 && offsetof(Ab3Track, name) == 4);

// The bytes a track takes: 8 + 8 x (R + P).
constexpr uint64_t Ab3TrackSize(uint32_t rotationKeys, uint32_t positionKeys) {
    return 8 + 8 * (uint64_t(rotationKeys) + positionKeys);
}

// The keys of one kind of a track: count ascending times (1/256 of the time unit) directly
// followed by count x 3 signed words.
struct KeyBlock {
    uint32_t count = 0;
    const uint16_t* times = nullptr;
    const int16_t* values = nullptr;
};

// A handle on one track of the bank buffer; empty for an absent root-motion track.
struct AnimTrack {
    uint32_t reserved = 0;
    const Ab3Track* header = nullptr;

    bool IsEmpty() const { return header == nullptr; }
    void Reset() { header = nullptr; }
    KeyBlock RotationKeys() const;
    KeyBlock PositionKeys() const;
    // The bone the track animates (its name hash); 0 for an empty handle.
    uint32_t NameHash() const { return header ? header->name : 0; }
    // The later of the last rotation and the last position key time; 0 for an empty handle.
    uint32_t LastKeyTime() const;
};

// The bone tracks of an animation (at most 22) and its length in time units: the largest
// final key time of its tracks / 256.
class AnimTrackList {
public:
    static constexpr int kCapacity = 22;

    // Appends and raises the length; false (debug message) when the list is full.
    bool Add(AnimTrack* handle);
    int32_t Count() const { return count_; }
    float Length() const { return length_; }
    // Null out of range.
    AnimTrack* Get(int32_t i) const { return i >= 0 && i < count_ ? tracks_[i] : nullptr; }
    // Resets every handle and empties the list.
    void Clear();

private:
    AnimTrack* tracks_[kCapacity] = {};
    int32_t count_ = 0;
    float length_ = 0.0f;
};

// One animation (ObjectFactory AnimInstance, pool 0). Bound by AnimBank::CreateNextInstance.
class AnimInstance : public RootObject {
public:
    // Records whose flags have neither bit set end with a root-motion track.
    static constexpr uint32_t kNoRootMotionMask = 9;

    AnimInstance() = default;
    // Resets the track handles and the root-motion handle.
    ~AnimInstance() override;
    AnimInstance(const AnimInstance&) = delete;
    AnimInstance& operator=(const AnimInstance&) = delete;

    bool HasRootMotion() const { return !rootMotion.IsEmpty(); }

    float blendIn = 0.0f;          // default blend-in time
    float blendOut = 0.0f;         // default blend-out time
    uint32_t thirdValue = 0;       // kept for its users, not read here
    uint32_t flags = 0;
    const BlendMacro* macro = nullptr;   // the blend macro of the same name hash when bound, or null
    uint32_t nameHash = 0;
    AnimTrack rootMotion;          // empty when the record has no root-motion track
    AnimTrackList tracks;          // the bone tracks, bone order
};
