/*
 * Reads fields out of raw section bytes with bounds checks, and answers index, range and centre
 * questions from those reads. A missing or short section reads as zero, so a sector without an
 * instance section has a count of 0 and no valid index.
 */
#include "world/WorldSector.h"

#include <cstring>

namespace {
// memcpy lets the offset be unaligned.
int32_t WordAt(const uint8_t* base, uint32_t size, uint32_t offset) {
    int32_t v = 0;
    if (base != nullptr && offset + 4 <= size) std::memcpy(&v, base + offset, 4);
    return v;
}
float FloatAt(const uint8_t* base, uint32_t size, uint32_t offset) {
    float v = 0.0f;
    if (base != nullptr && offset + 4 <= size) std::memcpy(&v, base + offset, 4);
    return v;
}
}  // namespace

int32_t WorldSector::InstanceWord(int i) const { return WordAt(instances, instancesSize, uint32_t(i) * 4); }

// An address inside a record rounds down: 70 bytes into the array gives index 2, provided the
// count is at least 3.
int32_t WorldSector::IndexOf(const uint8_t* record) const {
    if (instanceArray == nullptr || record < instanceArray) return -1;
    const uintptr_t index = uintptr_t(record - instanceArray) / kInstanceRecordSize;
    // Below the count: an index equal to it would read one record past the array.
    if (index >= uintptr_t(uint32_t(InstanceCount()))) return -1;
    return int32_t(index);
}

bool WorldSector::InRanges(int32_t i) const {
    return (i >= InstanceWord(4) && i < InstanceWord(5)) || (i >= InstanceWord(6) && i < InstanceWord(7)) ||
           (i >= InstanceWord(8) && i < InstanceCount());
}

Vec4 WorldSector::Centre() const {
    if (collision == nullptr) return Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    return Vec4(FloatAt(collision, collisionSize, 20), 0.0f, FloatAt(collision, collisionSize, 24), 1.0f);
}

void InstanceBits::reset() {
    for (uint32_t& w : words) w = 0;
}

void WorldSector::SetCategoryScale(int index, float value) {
    if (index >= 0 && index < kCategoryScales) categoryScales[index] = value;
}

// The bit sets, level-of-detail table and damage memory survive this;
// WorldSectorDrawing::ResetInstanceState resets the bits and the memory.
void WorldSector::Clear() {
    if (IsEmpty()) return;
    instances = instanceArray = scene = interior = collision = nullptr;
    sceneSize = interiorSize = collisionSize = instancesSize = 0;
    source.Set(nullptr);
    key[0] = key[1] = -1;
    kind = kFree;
    checked = valid = listValid = false;
    visibleRoomMask = 1;
}
