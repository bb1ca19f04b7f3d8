#include "world/WorldSector.h"

#include <cstring>

namespace {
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

int32_t WorldSector::IndexOf(const uint8_t* record) const {
    if (instanceArray == nullptr || record < instanceArray) return -1;
    const uintptr_t index = uintptr_t(record - instanceArray) / kInstanceRecordSize;
    // Below the count: an index equal to it would read one record past the array.
    if (index >= uintptr_t(uint32_t(InstanceCount()))) return -1;
    return int32_t(index);
}

Vec4 WorldSector::Centre() const {
    if (collision == nullptr) return Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    return Vec4(FloatAt(collision, collisionSize, 20), 0.0f, FloatAt(collision, collisionSize, 24), 1.0f);
}

void WorldSector::Clear() {
    instances = instanceArray = scene = interior = collision = nullptr;
    sceneSize = interiorSize = collisionSize = instancesSize = 0;
    key[0] = key[1] = -1;
    kind = kFree;
}
