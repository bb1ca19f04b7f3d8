#pragma once
// The lighting setters of a render view that the mood needs. The renderer's view implements
// them; the application hands MoodSettings::ApplyLighting the view through this face.
#include <cstdint>

#include "core/Vec4.h"

class LightingView {
public:
    virtual ~LightingView() = default;
    virtual void SetLightMode(uint32_t mode) = 0;
    virtual void SetAmbientColour(const Vec4& colour) = 0;
    // The directional light's direction and the shadow direction.
    virtual void SetDirectionalLight(const Vec4& direction, const Vec4& shadow) = 0;
    // Near distance, near value, far distance, far value, then the fog colour (r, g, b, a).
    virtual void SetFog(const float fog[8]) = 0;
};
