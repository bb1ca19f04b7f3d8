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

// One object found by a query: the instance record and a value (half the cell size of the
// quadtree node that holds it; -1 in interiors).
struct SectorQueryHit {
    const uint8_t* instance = nullptr;
    float value = 0.0f;
};

// The frame's drawing globals, set by WorldManager::Update for every sector drawn.
struct WorldDrawPass {
    Mat44 camera = Mat44::Identity();
    RenderView* view = nullptr;
    Vec4 shadowOffset{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 planes[3] = {};      // c1 points away from the view; c2, c3 bound the side wedge
    Vec4 childOrderFrom{0.0f, 0.0f, 0.0f, 0.0f};  // horizontal back vector b the quadtree walk orders children by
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
    // Appends to out from count on, up to capacity; answers the new count.
    virtual int32_t QueryObjects(WorldSector& sector, const Vec4& centre, float radius, SectorQueryHit* out,
                                 int32_t count, int32_t capacity, int32_t mode) = 0;
    // Interior rooms: the first room after `start` holding a point (0, the outside, when none),
    // per-tick state, the visible-room mask of the last draw.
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
