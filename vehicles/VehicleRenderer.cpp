/*
 * Connects vehicle drawing to the render view, its scene renderer and the installed light effects.
 * Part records collect in a batch, which passes them to the draw view when full, flushed or
 * destroyed. Until other effects are installed, a default supplies terrain heights only.
 */
#include "vehicles/VehicleRenderer.h"

#include "render/RenderView.h"
#include "world/TerrainHeight.h"

namespace {

// Ground heights from the terrain, nothing drawn.
class TerrainOnlyEffects : public VehicleLightEffects {
public:
    // Leaves *height untouched when it returns false.
    bool GroundHeight(const Vec4& point, float* height) override {
        const GroundQueryResult* ground = TerrainHeight::QueryGround(point);
        if (!ground || ground->height == TerrainHeight::kNoGround) return false;
        *height = ground->height;
        return true;
    }
};

TerrainOnlyEffects g_defaultEffects;
VehicleLightEffects* g_effects = &g_defaultEffects;

}  // namespace

void VehicleLightEffects::MoveSmokeSet(VehicleSmokeSet* set, const Vec4& point) {
    if (set) set->SetPosition(point);
}

VehicleLightEffects* VehicleLightEffects::Current() { return g_effects; }

// Only the pointer is kept, so the installed object must outlive its use or be replaced first.
void VehicleLightEffects::Install(VehicleLightEffects* effects) { g_effects = effects ? effects : &g_defaultEffects; }

const Mat44& RenderViewDrawPort::CameraMatrix() { return view_.GetCameraMatrix(); }

float RenderViewDrawPort::FieldOfView() { return view_.GetFieldOfView(); }

void RenderViewDrawPort::AddSpotLight(const Vec4& position, const Vec4& direction, float cone) {
    const float record[16] = {position.x,  position.y,  position.z,  1.0f, direction.x, direction.y, direction.z, 0.0f,
                              cone,        0.0f,        0.0f,        0.0f, 0.0f,        0.0f,        0.0f,        1.0f};
    view_.AddViewRecord(record);
}

void RenderViewDrawPort::SubmitPartArray(const PartInstance* records, uint32_t count, const ColourBlock& colours,
                                         bool noRange) {
    PartArray array{};
    array.records = records;
    array.count = count;
    array.colours = colours;
    if (noRange) scene_.SubmitPartArrayNoRange(array);
    else scene_.SubmitPartArray(array);
}

void PartInstanceBatch::Flush() {
    // Keeps the destructor from submitting an empty array.
    if (count_ == 0) return;
    if (view_) view_->SubmitPartArray(records_, count_, colours, noRange_);
    // Reset even without a view, which discards the records; Next relies on it to put a 17th
    // record in slot 0.
    count_ = 0;
}
