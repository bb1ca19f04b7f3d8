#pragma once
// WaterSystem (ServiceFactory 85): the city's water from its "GWTR" chunk: the sea height, the
// colour of each water code in up to four sea-colour palettes, render-resource ids, the water
// model instances and the shore lines. It answers heights and colours, and draws the backdrop,
// the water models and the shore waves when the water surface asks it to.
#include <cstdint>

#include "core/ChunkHandler.h"
#include "core/Offset.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "world/ShoreWaves.h"
#include "world/WaterModelSet.h"

struct Mat44;
class RenderView;
class WaterSystem;

class WaterChunkHandler : public ChunkHandler {
public:
    explicit WaterChunkHandler(WaterSystem* owner) : owner_(owner) {}
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override;

private:
    WaterSystem* owner_;
};

class WaterSystem : public RootObject, public ChunkHandlerProvider {
public:
    static constexpr uint8_t kVersion = 5;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kModelRecordSize = 32;
    static constexpr float kNoWaterHeight = -10.0f;
    static constexpr uint32_t kNoResource = 0xFFFF0000u;

    WaterSystem();
    ~WaterSystem() override;

    ChunkHandler* CreateHandler() override { return &handler_; }
    void DestroyHandler(ChunkHandler*) override {}

    // Takes a version-5 chunk whose tables all lie inside it (else logged and skipped).
    virtual void Load(ChunkFile& file, int index);
    // Forgets the tables and releases the buffers; the height and the palette row stay.
    virtual void Unload();
    virtual void Draw(const Mat44& camera, RenderView* view);
    virtual void Prepare();
    // Leaves out unchanged with no colours; codes at or past the palette's size take its last.
    virtual void ColourForCode(int code, Vec4* out) const;
    // Linear blend of the colours of floor(x) and ceil(x); below 0 the colour of code 0.
    virtual void ColourAt(float x, Vec4* out) const;
    virtual float WaterHeight() const { return height_; }
    // The index-th resource id, or 0xffff0000 past the table.
    virtual void ResourceId(uint32_t* out, int index) const;
    virtual void FadeShoreLevel(float target);

    int PaletteRow() const { return paletteRow_; }
    ShoreWaves& Shore() { return shore_; }
    WaterModelSet& Models() { return models_; }

    // "SEA_COLOUR" 1-4 select rows 0-3, anything else row 0.
    static int PaletteRowFor(int32_t seaColour);

private:
    WaterChunkHandler handler_{this};
    float height_ = kNoWaterHeight;
    WaterModelSet models_;
    BlockView colours_;  // palettes x colours-per-palette Vec4s
    uint8_t coloursPerPalette_ = 0;
    uint8_t palettes_ = 0;
    BlockView resources_;  // 32-bit ids
    uint8_t resourceCount_ = 0;
    int paletteRow_ = 0;
    ShoreWaves shore_;
};
