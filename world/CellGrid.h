#pragma once
// WorldCellGrid (ServiceFactory 86): the city's 480-unit streaming cells that carry a "GWRD"
// chunk of water codes, one 4-bit code per 7.5-unit sub-cell (0 = no water). It answers
// whether a point is over water, how much (codes blended between neighbouring sub-cells) and
// the water colour there. Cell (ix, iz) is entry ix x side + iz (z rising), unlike the
// streaming grid's i + j x side. WaterRegionCell (ObjectFactory 149) holds one chunk.
#include <cstdint>
#include <vector>

#include "core/Vec4.h"
#include "world/ActivationList.h"
#include "world/FactoryProvider.h"
#include "world/SectionHandler.h"

class WaterRegionCell : public OneSectionHandler {
public:
    static constexpr ObjectId kObjectId = ObjectId::WorldChunkHandler149;
    static constexpr uint32_t kCodesOffset = 9;
    static constexpr uint32_t kChunkSize = kCodesOffset + 2048;
    static constexpr float kCellSize = 480.0f;
    static constexpr float kSubCellSize = 7.5f;

    // A chunk too short for its flagged quadrants' codes is skipped (logged).
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override;

    // The code of sub-cell (sx, sz): false when not loaded or outside 0..63.
    virtual bool CodeAt(int sx, int sz, int* code) const;

    bool Loaded() const { return loaded_ != 0; }
    float MinX() const { return minX_; }
    float MinZ() const { return minZ_; }

private:
    uint8_t loaded_ = 0;
    uint8_t flags_ = 0;
    float minX_ = 0.0f, minZ_ = 0.0f;
};

class WorldCellGrid : public FactoryProvider<WaterRegionCell> {
public:
    static constexpr int kListSize = 25;
    static constexpr float kCellSize = 480.0f;
    static constexpr int kSubCells = 64;

    void Activate(ChunkHandler* handler, int argument) override { AddEntry(handler, uint32_t(argument)); }
    void Deactivate(ChunkHandler* handler) override { RemoveEntry(handler); }
    bool AddEntry(ChunkHandler* handler, uint32_t key);
    bool RemoveEntry(ChunkHandler* handler);

    virtual bool HasWater(float x, float z) const;
    virtual float WaterAmount(float x, float z) const;
    // Weighted colours of the samples, accumulated from zero.
    virtual void WaterColour(Vec4* out, float x, float z) const;
    // The grid is sized from the streaming service's cell count on first use. A cell outside
    // the grid is refused (logged).
    virtual bool SetCell(WaterRegionCell* handler, float x, float z);
    // Clears the entry when it holds this handler.
    virtual void ClearCell(WaterRegionCell* handler, float x, float z);

    // Sizes the grid from a cell count (the streaming service's, or a test's).
    void Allocate(int32_t count);
    bool Allocated() const { return !cells_.empty(); }
    int32_t Side() const { return side_; }
    float HalfExtent() const { return halfExtent_; }
    WaterRegionCell* CellAt(int ix, int iz) const;
    const ActivationList<ChunkHandler, kListSize>& List() const { return list_; }

private:
    // Code of global sub-cell (gx, gz) (0 for an empty cell or no answer).
    int GlobalCode(int gx, int gz) const;
    // The global sub-cell holding a clamped point.
    void SubCellOf(float x, float z, int* gx, int* gz) const;
    // Edge-band clamping of the blending queries: false when the point is not interpolated.
    bool ClampForBlend(float* x, float* z) const;
    // The four samples and their weights around an interpolated point.
    void Samples(float x, float z, int codes[4], float weights[4]) const;
    int CellIndex(float x, float z) const;

    std::vector<WaterRegionCell*> cells_;
    int32_t side_ = 0;
    float halfExtent_ = 0.0f;
    ActivationList<ChunkHandler, kListSize> list_;
};
