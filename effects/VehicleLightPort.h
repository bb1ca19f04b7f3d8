#pragma once
// The vehicles' light effects answered by the live effect manager: headlight beams into the beam
// batch, ground glows into the light quads, headlight and siren flares into the flare holder.
// Between levels (no manager) everything is dropped; ground heights come from the terrain.
#include "vehicles/VehicleRenderer.h"

namespace effects {

class VehicleLightPort final : public VehicleLightEffects {
public:
    // A headlight flare's pull toward the camera, in front of the lamp's glass.
    static constexpr float kHeadlightOffset = 0.5f;
    // The beam's half-width per unit of headlight spacing (the batch widens it four times).
    static constexpr float kBeamWidthScale = 0.25f;
    static constexpr float kBeamProbe = 11.0f;

    void AddLightBeam(const Vec4& origin, const Vec4& direction, float length, float width, uint32_t lights,
                      float drop) override;
    void AddDirectionalFlare(const Vec4& at, float size, float intensity, const Vec4& direction) override;
    void AddFlare(const Vec4& at, float size, float strength, const Vec4& colour) override;
    void AddCorona(const Vec4& centre, const Mat44& frame, float halfWidth, float halfLength,
                   float intensity) override;
    bool GroundHeight(const Vec4& point, float* height) override;
};

}  // namespace effects
