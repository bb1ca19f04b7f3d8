#pragma once
// What the world manager asks of sector content it does not own: the quadtree drawing, level of
// detail and object query of exterior sectors, the room and portal code of interiors, entry into
// the physics and animated-object worlds, and damage to instances.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

class RenderView;
class WorldSector;
struct DamageRecord;

// The frame's drawing globals, set by WorldManager::Update for every sector drawn.
struct WorldDrawPass {
    Mat44 camera;
    RenderView* view = nullptr;
    Vec4 shadowOffset;
    Vec4 planes[3];        // c1 points away from the view; c2, c3 bound the side wedge
    Vec4 childOrderFrom;   // horizontal back vector b the quadtree walk orders children by
    float distanceFactor = 0.0f;  // 1.04 / field of view
    float lodScale = 1.0f;        // w
    bool interiorMode = false;
    float interiorRadius = 0.0f, interiorX = 0.0f, interiorZ = 0.0f;
    int32_t drawnCount = 0;
};

class SectorDrawing {
public:
    virtual ~SectorDrawing() = default;
    virtual void ResetInstanceState(WorldSector& sector) = 0;
    // Applies the band table of the sector's kind (already set).
    virtual void ApplyLodTable(WorldSector& sector) = 0;
    virtual void Show(WorldSector& sector) = 0;
    virtual void Hide(WorldSector& sector) = 0;
    // Exterior and whole-city sectors through their quadtree, interiors through their portals.
    virtual void Draw(WorldSector& sector, WorldDrawPass& pass) = 0;
    virtual void FlushBatch(WorldDrawPass& pass) = 0;
    // New scale w from the frame's drawn count.
    virtual float AdaptLodScale(float w, int32_t drawn) = 0;
    virtual int32_t QueryObjects(WorldSector& sector, const Vec4& centre, float radius, const uint8_t** out,
                                 int32_t count, int32_t capacity, int32_t mode) = 0;
    // Interior rooms: the room holding a point (negative when none), per-tick state, last mask.
    virtual int32_t FindRoom(WorldSector& interior, const Vec4& point, int32_t start) = 0;
    virtual void UpdateInteriorState(WorldSector& interior) = 0;
    virtual uint32_t VisibleRoomMask(const WorldSector& interior) = 0;
    // Root cell of an exterior quadtree: cell x, z, cell size and origin; false without one.
    virtual bool RootCell(const WorldSector& sector, float* x, float* z, float* size, float* ox, float* oz) = 0;
    // 9 ignore or 10 collide.
    virtual int32_t ApplyDamage(WorldSector& sector, DamageRecord& record) = 0;
    // Sphere query of the collision section's placement tree: 16-bit instance indices.
    virtual int32_t QueryPlacements(WorldSector& sector, const Vec4& centre, float radius, uint16_t* out,
                                    int32_t capacity) = 0;
};
