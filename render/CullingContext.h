#pragma once
// The culling tests scene submission asks of a view; the view's CullVolumes answer them.
#include <cstdint>

#include "core/Vec4.h"

class CullingContext {
public:
    virtual ~CullingContext() = default;
    // True when the box may be inside the view volume.
    virtual bool FrustumTest(const Vec4 corners[8]) const = 0;
    virtual bool OccluderHidden(const Vec4 corners[8]) const = 0;
    virtual bool AreaHidden(const Vec4 corners[8], std::uint32_t areaMask) const = 0;
};
