#pragma once
// Damageable instance parts: world instances whose model has a part-damage type take damage from
// impacts, remember small hits, and then swing on a hinge, drop off as a loose physics piece, or
// shatter into pieces and fragments the debris manager takes over. Damage walks the instance's
// part chain so that parts modelled as several instances break together. The world manager's
// contacts and the impact resolver reach it through the sector services' ApplyDamage.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "world/SectorTables.h"

class AnimatedObjectManager;
class DebrisManager;
class GepdChunkHandler;
class GepdProvider;
class WorldPartDamageRandom;
class WorldSector;
struct DamageRecord;
struct HrdtSubTableHead;
struct PdlBlob;
struct PhysBody;
struct PhysShape;

// A part-damage type: an "HRDT" sub-table read as its damage fields, its 80-byte pieces and its
// collision blob (already checked by the package handler).
class PartDamageType {
public:
    static constexpr uint32_t kPieceSize = 80;
    static constexpr int32_t kMaxPieces = 64;

    // False when the sub-table's pieces or blob do not check out.
    bool Read(const GepdChunkHandler& holder, const HrdtSubTableHead* head);

    int32_t PieceCount() const { return pieceCount_; }
    uint16_t ModelHandle() const { return handle_; }
    float BreakThreshold() const { return breakThreshold_; }
    float DamageThreshold() const { return damageThreshold_; }
    uint16_t PieceModel(int32_t k) const;
    int16_t PieceShapeIndex(int32_t k) const;
    uint8_t PieceFlags(int32_t k) const;
    // The piece's frame relative to the instance.
    Mat44 PieceFrame(int32_t k) const;
    // The piece's shape in the blob, or null (index -1 or outside the blob).
    PhysShape* PieceShape(int32_t k) const;
    // The piece's physical properties: moments (x, y, z, 0) and mass; false without them.
    bool PieceProperties(int32_t k, Vec4* inertia, float* mass) const;

private:
    const GepdChunkHandler* holder_ = nullptr;
    const HrdtSubTableHead* head_ = nullptr;
    const uint8_t* pieces_ = nullptr;
    PdlBlob* blob_ = nullptr;
    int32_t pieceCount_ = 0;
    uint16_t handle_ = 0;
    float breakThreshold_ = 0.0f;
    float damageThreshold_ = 0.0f;
};

// Where part-damage types come from; the default asks the "GEPD" provider (ServiceFactory 82).
class PartDamageTypes {
public:
    virtual ~PartDamageTypes() = default;
    virtual bool Find(uint16_t modelHandle, PartDamageType* out);
};

// The provider's packages in list order.
class GepdPartDamageTypes : public PartDamageTypes {
public:
    explicit GepdPartDamageTypes(const GepdProvider* provider) : provider_(provider) {}
    bool Find(uint16_t modelHandle, PartDamageType* out) override;

private:
    const GepdProvider* provider_;
};

class DamageableParts {
public:
    static constexpr int32_t kBroke = 9;
    static constexpr int32_t kNothing = 10;
    static constexpr float kAccumulateLimit = 0.2f;
    static constexpr float kMemoryScale = 32767.0f;
    static constexpr uint32_t kMemoryMax = 65535;
    static constexpr int32_t kPieceGroup = 3;
    static constexpr uint16_t kShatterRayMask = 0x17F;
    static constexpr float kShatterRayLength = 0.3f;

    DamageableParts();

    // 9: the part broke (or was broken already); 10: nothing happened.
    int32_t ApplyDamage(WorldSector& sector, const DamageRecord& record);

    // Not owned; null restores the defaults (the live services and the world's generator).
    void SetTypes(PartDamageTypes* types) { types_ = types ? types : &defaultTypes_; }
    void SetDebris(DebrisManager* debris) { debris_ = debris; }
    void SetAnimated(AnimatedObjectManager* animated) { animated_ = animated; }
    void SetRandom(WorldPartDamageRandom* random) { random_ = random; }

    // The one the sector services use by default.
    static DamageableParts& World();

private:
    int32_t DamagePart(WorldSector& sector);
    void Remember(WorldSector& sector, int32_t index, float* damage, float breakThreshold);
    int32_t KnockLoose(WorldSector& sector, const PartDamageType& type);
    int32_t SwingOrDrop(WorldSector& sector, const PartDamageType& type);
    int32_t Shatter(WorldSector& sector, const PartDamageType& type, bool broken);
    DebrisManager* Debris() const;
    // The one set, else the live animated-object manager; null when there is none.
    AnimatedObjectManager* Animated() const;
    WorldPartDamageRandom& Random() const;

    PartDamageTypes defaultTypes_;
    PartDamageTypes* types_;
    DebrisManager* debris_ = nullptr;  // null: the one in its service slot
    AnimatedObjectManager* animated_ = nullptr;  // null: the manager in its service slot
    WorldPartDamageRandom* random_ = nullptr;
};
