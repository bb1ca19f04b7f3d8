#pragma once
// One of the world manager's 11 sector records: the static content of one streamed chunk
// ("GEBI" instances, "SCND" or "IRDT" scene, "JNR!" collision) and the per-instance state the
// drawing and damage code share.
#include <bitset>
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

struct PhysBody;
class RenderView;

// The contact that reached an instance, filled before damage is applied.
struct DamageRecord {
    const uint8_t* instance = nullptr;
    int32_t index = 0;
    Vec4 velocity;  // the other body's
    float impulse = 0.0f;
    PhysBody* dynamicBody = nullptr;
    uint8_t flags[2] = {0, 0};
};

class WorldSector {
public:
    static constexpr int kMaxInstances = 4096;
    static constexpr uint32_t kInstanceRecordSize = 32;
    enum Kind : int32_t { kFree = 0, kExterior = 1, kInterior = 2, kWholeCity = 3 };

    // Word i of the instance section (0 without one): 0 the count; 4-8 bound the ranges.
    int32_t InstanceWord(int i) const;
    int32_t InstanceCount() const { return InstanceWord(0); }
    // Index of an instance record, or -1 when the address is not one of this sector's records.
    int32_t IndexOf(const uint8_t* record) const;
    bool Hidden(int32_t i) const { return i >= 0 && i < kMaxInstances && hidden.test(size_t(i)); }
    bool Broken(int32_t i) const { return i >= 0 && i < kMaxInstances && broken.test(size_t(i)); }
    bool HasScene() const { return scene != nullptr || interior != nullptr; }
    bool IsReady() const { return instances != nullptr && HasScene(); }
    bool IsEmpty() const { return instances == nullptr && !HasScene() && collision == nullptr; }
    bool HasKey(int32_t k0, int32_t k1) const { return key[0] == k0 && key[1] == k1; }
    // (x, 0, z, 1) from the collision section, or zero without one.
    Vec4 Centre() const;
    // Every section reference, the instance array, the key and the kind back to free.
    void Clear();

    const uint8_t* instances = nullptr;      // "GEBI" section
    const uint8_t* instanceArray = nullptr;  // 32-byte instance records
    int32_t kind = kFree;
    const uint8_t* scene = nullptr;      // "SCND"
    const uint8_t* interior = nullptr;   // "IRDT"
    const uint8_t* collision = nullptr;  // "JNR!" sub-chunk
    uint32_t sceneSize = 0, interiorSize = 0, collisionSize = 0, instancesSize = 0;
    std::bitset<kMaxInstances> hidden, broken, animated;
    int32_t key[2] = {-1, -1};
    DamageRecord damage;
};
