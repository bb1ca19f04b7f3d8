/*
 * Makes animation instances from a memory pool and reads stored tracks in place. A track handle
 * only points at a track in the bank's buffer, and the key blocks it returns point there too, so
 * no keys are copied. The track list collects such handles and keeps the length of the longest.
 */
#include "animation/AnimInstance.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"

#include <new>

namespace {
constexpr int kInstancePool = 0;

RootObject* CreateAnimInstance() {
    void* block = MemoryPools::Alloc(kInstancePool);
    return block != nullptr ? new (block) AnimInstance() : nullptr;
}
}  // namespace

VELKOR_REGISTER_OBJECT(AnimInstance, &CreateAnimInstance);
VELKOR_DECLARE_POOLED(AnimInstance, kInstancePool);

KeyBlock AnimTrack::RotationKeys() const {
    if (header == nullptr) return {};
    const auto* times = reinterpret_cast<const uint16_t*>(header + 1);
    return {header->rotationKeyCount, times, reinterpret_cast<const int16_t*>(times + header->rotationKeyCount)};
}

KeyBlock AnimTrack::PositionKeys() const {
    if (header == nullptr) return {};
    const uint32_t r = header->rotationKeyCount;
    // With 5 rotation keys the position times start 40 bytes behind the header: 10 bytes of
    // rotation times, then 30 of rotation values.
    const auto* times = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(header + 1) + 8 * r);
    return {header->positionKeyCount, times, reinterpret_cast<const int16_t*>(times + header->positionKeyCount)};
}

uint32_t AnimTrack::LastKeyTime() const {
    const KeyBlock rotation = RotationKeys();
    const KeyBlock position = PositionKeys();
    // Times do not fall within a checked bank, so the last key holds the greatest time.
    const uint32_t lastRotation = rotation.count > 0 ? rotation.times[rotation.count - 1] : 0;
    const uint32_t lastPosition = position.count > 0 ? position.times[position.count - 1] : 0;
    return lastRotation > lastPosition ? lastRotation : lastPosition;
}

bool AnimTrackList::Add(AnimTrack* handle) {
    if (count_ >= kCapacity) {
        platform::DebugPrintf("AnimTrackList: more than %d bone tracks, track dropped\n", kCapacity);
        return false;
    }
    tracks_[count_++] = handle;
    // 256 time units make 1.0, so a last key at 640 gives 2.5; a null handle takes a slot with
    // length 0.
    const float length = float(handle != nullptr ? handle->LastKeyTime() : 0) * (1.0f / 256.0f);
    if (length > length_) length_ = length;
    return true;
}

// Resets the handles themselves, not just the list, so the array they live in must still exist,
// also when the destructor calls this.
void AnimTrackList::Clear() {
    for (int32_t i = 0; i < count_; ++i)
        if (tracks_[i] != nullptr) tracks_[i]->Reset();
    count_ = 0;
    length_ = 0.0f;
}

AnimInstance::~AnimInstance() {
    tracks.Clear();
    rootMotion.Reset();
}
