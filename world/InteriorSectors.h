#pragma once
// Interior sectors: rooms made of oriented boxes and joined by portals. Each drawn frame the
// rooms the camera can see are found by walking through the portals with narrowing view
// windows, and their instances are drawn with the room's light; bit 0 of the visible-room mask
// (room 0 is the outside) tells the world manager whether the exterior shows. Also the
// point-in-room test, the per-tick interior state (debris of containers 59 and 30 dropped when
// the interior or its companion goes) and the interior object query.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "world/SectorDrawing.h"
#include "world/SectorTables.h"
#include "world/ViewWindow.h"

class SectorRenderSink;
class SectorServices;
class WorldSector;

class InteriorSectors {
public:
    static constexpr int32_t kMaxDepth = 20;
    // Portal steps per frame; a section whose portals form cycles would otherwise explode long
    // before the depth limit.
    static constexpr int32_t kWalkBudget = 4096;
    static constexpr int32_t kInteriorContainer = 59;
    static constexpr int32_t kCompanionContainer = 30;

    // The first room numbered above `after` with a box holding the point; 0 when none.
    static int32_t FindRoom(const WorldSector& sector, const Vec4& point, int32_t after);
    // True when the point lies in the box (clamping it to the box leaves it unchanged).
    static bool InBox(const IrdtBox& box, const Vec4& point);

    void Draw(WorldSector& sector, WorldDrawPass& pass, SectorRenderSink& sink, SectorServices& services);
    void UpdateState(WorldSector& sector, SectorServices& services);
    // On hide: drops the debris of whichever of the two was last seen set, and clears both.
    void EndState(WorldSector& sector, SectorServices& services);
    // The mask of the sector's last draw; 1 (the outside) before one or for a refused section.
    uint32_t VisibleRoomMask(const WorldSector& sector) const;
    int32_t Query(const WorldSector& sector, const Vec4& centre, float radius, SectorQueryHit* out, int32_t count,
                  int32_t capacity, int32_t mode, SectorServices& services) const;

    bool Visited(int32_t room) const { return room >= 0 && room < SectorTables::kMaxRooms && visited_[room]; }
    float Distance(int32_t room) const { return distance_[room]; }
    uint32_t SeedMask() const { return seedMask_; }
    int32_t WalkSteps() const { return steps_; }

private:
    void MarkRoom(int32_t room, const ViewWindow& window);
    void DrawRoom(int32_t room, const Mat44& light, uint32_t flags, bool interiorActive, bool companionLoaded);

    const WorldSector* sector_ = nullptr;
    WorldDrawPass* pass_ = nullptr;
    SectorRenderSink* sink_ = nullptr;
    bool visited_[SectorTables::kMaxRooms] = {};
    float distance_[SectorTables::kMaxRooms] = {};
    int32_t depth_ = 0;
    int32_t steps_ = 0;
    bool budgetLogged_ = false;
    uint32_t seedMask_ = 0;
};
