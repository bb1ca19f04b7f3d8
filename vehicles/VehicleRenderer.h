#pragma once
// Vehicle drawing: where CoreVehicle::Render queues a vehicle. VehicleDrawView is the part of a
// render view the vehicle uses (camera, field of view, frustum test, spot lights, part
// submission); RenderViewDrawPort answers it from a RenderView and its scene renderer.
// VehicleLightEffects takes the beams, flares and coronas the effect manager draws.
// PartInstanceBatch queues part instances so that the renderer receives arrays of 16.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "render/SceneRenderer.h"
#include "vehicles/RenderBufferRings.h"
#include "vehicles/VehicleEffectPort.h"

class RenderView;

class VehicleDrawView {
public:
    virtual ~VehicleDrawView() = default;
    virtual const Mat44& CameraMatrix() = 0;
    virtual float FieldOfView() = 0;
    // The box against the frustum and occluders (no area test, area mask 1).
    virtual bool IsVisible(const Vec4 corners[8]) = 0;
    // A spot light record into the view: position, aim (unit) and cone angle (radians).
    virtual void AddSpotLight(const Vec4& position, const Vec4& direction, float cone) = 0;
    virtual void SubmitPartInstance(const PartInstance& instance) = 0;
    // noRange: the lit form with the colour block.
    virtual void SubmitPartArray(const PartInstance* records, uint32_t count, const ColourBlock& colours,
                                 bool noRange) = 0;
    // Where the damage-mark rings draw; null when they are not drawn.
    virtual RingDrawView* Rings() { return nullptr; }
};

// A RenderView and its scene renderer behind the vehicle's draw view. Spot lights go in as
// view records of 16 floats: position, aim, (cone, 0, 0, 0), (0, 0, 0, 1).
class RenderViewDrawPort : public VehicleDrawView {
public:
    explicit RenderViewDrawPort(RenderView& view) : view_(view), scene_(view), rings_(view) {}
    const Mat44& CameraMatrix() override;
    float FieldOfView() override;
    bool IsVisible(const Vec4 corners[8]) override { return scene_.IsVisible(corners, true, false, 1); }
    void AddSpotLight(const Vec4& position, const Vec4& direction, float cone) override;
    void SubmitPartInstance(const PartInstance& instance) override { scene_.SubmitPartInstance(instance); }
    void SubmitPartArray(const PartInstance* records, uint32_t count, const ColourBlock& colours, bool noRange) override;
    RingDrawView* Rings() override { return &rings_; }

private:
    RenderView& view_;
    SceneRenderer scene_;
    RenderBufferRingView rings_;
};

// The effect manager's part of vehicle drawing; the default draws nothing.
class VehicleLightEffects {
public:
    virtual ~VehicleLightEffects() = default;
    // From origin along the unit direction; lights: bit 0 the first headlight works, bit 1 the
    // second; drop: how far the ground falls 11 units ahead (0 when level or unknown).
    virtual void AddLightBeam(const Vec4&, const Vec4&, float /*length*/, float /*width*/, uint32_t /*lights*/,
                              float /*drop*/) {}
    // A flare seen from in front of direction (unit): the headlights.
    virtual void AddDirectionalFlare(const Vec4&, float /*size*/, float /*intensity*/, const Vec4& /*direction*/) {}
    // A flare seen from everywhere: the siren lights. colour: r, g, b and alpha.
    virtual void AddFlare(const Vec4&, float /*size*/, float /*strength*/, const Vec4& /*colour*/) {}
    virtual void AddCorona(const Vec4&, const Mat44& /*frame*/, float /*halfWidth*/, float /*halfLength*/,
                           float /*intensity*/) {}
    // Moves a vehicle's smoke set (the set itself, not a handle to it) to a world point.
    virtual void MoveSmokeSet(VehicleSmokeSet* set, const Vec4& point);
    // The ground height under a point for the beam's bend; false when none.
    virtual bool GroundHeight(const Vec4&, float*) { return false; }
    // The effects in use (never null); null restores the default.
    static VehicleLightEffects* Current();
    static void Install(VehicleLightEffects* effects);
};

class PartInstanceBatch {
public:
    static constexpr uint32_t kCapacity = 16;

    PartInstanceBatch(VehicleDrawView* view, bool noRange) : view_(view), noRange_(noRange) {}
    ~PartInstanceBatch() { Flush(); }
    PartInstanceBatch(const PartInstanceBatch&) = delete;
    PartInstanceBatch& operator=(const PartInstanceBatch&) = delete;

    // Submits the 16 queued records first when the batch is full.
    void Add(const PartInstance& record) { Next() = record; }
    // The next slot, to be filled in place; the 16 queued records are submitted first when the
    // batch is full. A slot handed out earlier keeps its record until it is handed out again.
    PartInstance& Next() {
        if (count_ == kCapacity) Flush();
        return records_[count_++];
    }
    void Flush();
    uint32_t Count() const { return count_; }
    ColourBlock colours{};

private:
    VehicleDrawView* view_;
    bool noRange_;
    uint32_t count_ = 0;
    PartInstance records_[kCapacity];
};

// Level-of-detail table: screen-size thresholds (25, 50, 75, 100 x pi) and render flags.
inline constexpr float kVehicleLodThresholds[4] = {78.53982f, 157.0796f, 235.6195f, 314.1593f};
inline constexpr int32_t kVehicleLodFlags[4] = {2, 4, 8, 1};
// 3 / threshold: the smallest screen size of each level.
inline constexpr float kVehicleLodScreenSizes[4] = {0.038197186f, 0.019098593f, 0.012732395f, 0.0095492966f};
inline constexpr float kVehicleMinScreenSize = 0.012732395f;  // with body or event flag

// The level for a screen size: 0-3, or -1 when too small to draw.
int32_t VehicleDetailLevel(float screenSize);
