#pragma once
// The world manager's sector content: exterior and whole-city sectors drawn through their
// quadtree with five level-of-detail bands into 64-entry render batches, interiors through their
// rooms and portals (InteriorSectors), the object queries, switching sectors into and out of the
// physics world, and the global scale w steered by the drawn count.
#include <cstdint>

#include "core/InstanceParams.h"
#include "world/InteriorSectors.h"
#include "world/SectorDrawing.h"
#include "world/SectorLod.h"
#include "world/SectorRenderSink.h"
#include "world/SectorServices.h"

class WorldSectorDrawing : public SectorDrawing {
public:
    static constexpr int kBatchEntries = 64;
    static constexpr float kWholeCityNearCell = 480.0f;

    WorldSectorDrawing();

    // Not owned; null restores the renderer's and the defaults.
    void SetSink(SectorRenderSink* sink) { sink_ = sink ? sink : &rendererSink_; }
    void SetServices(SectorServices* services) { services_ = services ? services : &defaultServices_; }
    // The game options' draw distance 0-2 (1 by default), read when a table is applied.
    void SetDrawDistance(int32_t drawDistance) { drawDistance_ = drawDistance; }

    void ResetInstanceState(WorldSector& sector) override;
    void ApplyLodTable(WorldSector& sector) override;
    void Show(WorldSector& sector) override;
    void Hide(WorldSector& sector) override;
    void Draw(WorldSector& sector, WorldDrawPass& pass) override;
    void FlushBatch(WorldDrawPass& pass) override;
    float AdaptLodScale(float w, int32_t drawn) override { return SectorLod::AdaptLodScale(w, drawn); }
    int32_t QueryObjects(WorldSector& sector, const Vec4& centre, float radius, SectorQueryHit* out, int32_t count,
                         int32_t capacity, int32_t mode) override;
    int32_t FindRoom(WorldSector& interior, const Vec4& point, int32_t start) override;
    void UpdateInteriorState(WorldSector& interior) override;
    uint32_t VisibleRoomMask(const WorldSector& interior) override;
    bool RootCell(const WorldSector& sector, float* x, float* z, float* size, float* ox, float* oz) override;
    int32_t ApplyDamage(WorldSector& sector, DamageRecord& record) override;
    int32_t QueryPlacements(WorldSector& sector, const Vec4& centre, float radius, uint16_t* out,
                            int32_t capacity) override;

    // Checks the sector's sections once after it became ready; false: it is neither drawn nor
    // queried.
    static bool Usable(const WorldSector& sector);
    // The visibility and draw state of a quadtree cell.
    bool CellLod(const WorldSector& sector, const WorldDrawPass& pass, int32_t node, LodDrawState* state) const;

    int32_t PendingEntries() const { return pending_; }
    const uint8_t* ChildOrder() const { return childOrder_; }
    InteriorSectors& Interiors() { return interiors_; }

private:
    void DrawNode(WorldSector& sector, WorldDrawPass& pass, int32_t node, bool override);
    void Append(WorldDrawPass& pass, const InstanceParams& entry);
    void QueryNode(const WorldSector& sector, int32_t node);
    bool Qualifies(const WorldSector& sector, int32_t u) const;

    RendererSectorSink rendererSink_;
    SectorServices defaultServices_;
    SectorRenderSink* sink_;
    SectorServices* services_;
    InteriorSectors interiors_;
    InstanceParams batch_[kBatchEntries];
    int32_t pending_ = 0;
    uint8_t childOrder_[4] = {0, 1, 2, 3};
    int32_t drawDistance_ = 1;
    Vec4 cameraRelative_;

    // The query walk's state.
    struct Query {
        Vec4 centre;
        float radius = 0.0f;
        SectorQueryHit* out = nullptr;
        int32_t count = 0;
        int32_t capacity = 0;
        int32_t mode = 0;
    } query_;
};
