#pragma once
// WaterSurface (ServiceFactory 84, ServiceTable slot WorldChunkHandler84): the moving sea
// surface. The world root creates it; boats, cameras, characters and the shot resolver ask it
// where the waves lie and whether a point is over open water. Only the queries are declared here.
#include "core/RootObject.h"
#include "core/Vec4.h"

class WaterSurface : public RootObject {
public:
    // True when there is water under the point's x, z; the point's y then becomes the height of
    // the wave surface there.
    virtual bool WaveHeightAt(Vec4* point) = 0;
    // False inside the calm zone, otherwise whether the water cell under (x, z) is water.
    virtual bool IsOverWater(float x, float z) = 0;
    // The wave clock restarts t seconds before the current game time.
    virtual void SetWaveTime(float t) = 0;
};
