#pragma once
// One of the world manager's 11 sector records: the static content of one streamed chunk
// ("GEBI" instances, "SCND" or "IRDT" scene, "JNR!" collision) and the per-instance state the
// drawing and damage code share: three instance bit sets, the level-of-detail table, the
// interior state and the damage memory.
#include <cstdint>

#include "core/ChunkFile.h"
#include "core/Matrix.h"
#include "core/Vec4.h"
#include "physics/PhysQuadtree.h"

struct PhysBody;
class RenderView;

// The contact that reached an instance, filled before damage is applied.
struct DamageRecord {
    const uint8_t* instance = nullptr;  // carried along
    int32_t index = 0;
    Vec4 velocity;  // the impact vector: the other body's velocity
    float impulse = 0.0f;  // the damage amount
    PhysBody* dynamicBody = nullptr;  // the struck body, or null
    uint8_t flags[2] = {0, 0};  // 0: force (break without the damage test), 1: accumulate
};

// One bit per instance index; the words are what the physics world reads as exclusion masks.
struct InstanceBits {
    static constexpr int kBits = 4096;
    uint32_t words[kBits / 32] = {};

    bool test(size_t i) const { return i < size_t(kBits) && ((words[i >> 5] >> (i & 31)) & 1u) != 0; }
    void set(size_t i, bool on = true) {
        if (i >= size_t(kBits)) return;
        if (on)
            words[i >> 5] |= 1u << (i & 31);
        else
            words[i >> 5] &= ~(1u << (i & 31));
    }
    void reset();
};

// A level-of-detail band: the flags drawn below the limit, and the width of the cross-fade into
// the next band below the limit.
struct LodBand {
    uint32_t flags = 0;
    float limit = 0.0f;
    float fade = 0.0f;
};

class WorldSector {
public:
    static constexpr int kMaxInstances = 4096;
    static constexpr uint32_t kInstanceRecordSize = 32;
    static constexpr int kCategoryScales = 16;
    static constexpr int kBands = 5;
    static constexpr int kDamageMemory = 10;
    enum Kind : int32_t { kFree = 0, kExterior = 1, kInterior = 2, kWholeCity = 3 };

    // Word i of the instance section (0 without one): 0 the count; 4-8 bound the ranges.
    int32_t InstanceWord(int i) const;
    int32_t InstanceCount() const { return InstanceWord(0); }
    // Index of an instance record, or -1 when the address is not one of this sector's records.
    int32_t IndexOf(const uint8_t* record) const;
    bool Hidden(int32_t i) const { return i >= 0 && hidden.test(size_t(i)); }
    bool Broken(int32_t i) const { return i >= 0 && broken.test(size_t(i)); }
    bool Animated(int32_t i) const { return i >= 0 && animated.test(size_t(i)); }
    // In one of the three instance ranges [w4, w5), [w6, w7), [w8, count).
    bool InRanges(int32_t i) const;
    // Drawn only with all three bits clear.
    bool Drawable(int32_t i) const { return !Hidden(i) && !Broken(i) && !Animated(i); }
    bool HasScene() const { return scene != nullptr || interior != nullptr; }
    bool IsReady() const { return instances != nullptr && HasScene(); }
    bool IsEmpty() const { return instances == nullptr && !HasScene() && collision == nullptr; }
    bool HasKey(int32_t k0, int32_t k1) const { return key[0] == k0 && key[1] == k1; }
    // (x, 0, z, 1) from the collision section, or zero without one.
    Vec4 Centre() const;
    // Every section reference, the instance array, the key and the kind back to free.
    void Clear();
    // Ignored for index 16 and above.
    void SetCategoryScale(int index, float value);

    const uint8_t* instances = nullptr;      // "GEBI" section
    const uint8_t* instanceArray = nullptr;  // 32-byte instance records
    int32_t kind = kFree;
    const uint8_t* scene = nullptr;      // "SCND"
    const uint8_t* interior = nullptr;   // "IRDT"
    const uint8_t* collision = nullptr;  // "JNR!" record A
    uint32_t sceneSize = 0, interiorSize = 0, collisionSize = 0, instancesSize = 0;
    ChunkSourceName source;  // the file its last registered section came from
    InstanceBits hidden, broken, animated;
    const uint8_t* flagBlockInstances = nullptr;  // the instance section the bit sets belong to
    int32_t key[2] = {-1, -1};
    uint8_t interiorActive = 0, companionLoaded = 0;  // last seen, interiors only
    uint32_t visibleRoomMask = 1;                     // rooms drawn by the last draw, interiors only
    float categoryScales[kCategoryScales] = {};
    LodBand bands[kBands];
    uint32_t beyondFlags = 0;
    float beyondWords[2] = {0.0f, 0.0f};
    struct DamageEntry {
        int16_t index;
        uint16_t damage;  // accumulated damage x 32767
    };
    DamageEntry damageMemory[kDamageMemory] = {};
    uint8_t damageWrite = 0;
    DamageRecord damage;

    // Drawing state: whether the sections passed their checks when the sector became ready,
    // and the collision section's instance list while the sector is in the physics world.
    mutable bool checked = false;
    mutable bool valid = false;
    bool listValid = false;
    bool inPhysics = false;
    PhysInstanceList collisionList = {};
    PhysInstanceMasks masks = {};
};
