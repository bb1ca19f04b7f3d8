#pragma once
// The world services the sectors call besides the renderer: the animated-object manager (sector
// switch-on and off, descriptions), the damageable instance parts, the debris manager, the
// interior lighting and the streaming scheduler's interior flags. The defaults stand in while a
// service is absent: the live animated-object manager's sectors and descriptions (none without
// one), damage through DamageableParts::World and the live debris manager,
// the live interior lighting and the interior flags of the live streaming scheduler.
#include <cstdint>

#include "core/Matrix.h"

class WorldSector;
struct DamageRecord;
struct ExtendedInstance;

class SectorServices {
public:
    virtual ~SectorServices() = default;
    virtual void AddSector(WorldSector& sector);
    virtual void RemoveSector(WorldSector& sector);
    // 9 ignore or 10 collide; by default the world's damageable parts and debris manager.
    virtual int32_t ApplyDamage(WorldSector& sector, DamageRecord& record);
    virtual void RemovePiecesOfContainer(int32_t container);
    virtual void RemoveFragmentsOfContainer(int32_t container);
    // Mode of the model's animated-object description, -1 without one.
    virtual int32_t AnimatedDescMode(uint16_t handle);
    // Interior lighting: lights the instance's colour block; false leaves it unlit.
    virtual bool LightInstance(ExtendedInstance& instance, float* weight);
    // The lighting matrix of a room (valid until the next call); null for the default record.
    virtual const Mat44* RoomTransform(int32_t room);
    virtual void InteriorFlags(bool* interiorActive, bool* companionLoaded);

private:
    Mat44 room_;
};
