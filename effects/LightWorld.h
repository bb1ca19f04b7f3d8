#pragma once
// What the night lights and the ground shadows read of the world: the marker set (the "ATRD"
// world points of slot 74: street lights in group 11, shadow casters in group 14, the kind in
// the first carried byte), the ground and its normal under a point, a physics ray, the mood's
// kerb height and directional light, and the game time. The default reads the services; tests
// install stand-ins for the ground, the ray and the mood.
#include <cstdint>

#include "core/Vec4.h"

struct AtrdPoint;

namespace effects {

// One marker as the lights and shadows keep it: copied at a rebuild, so a later read never
// reaches into a section that streaming has freed since.
struct Marker {
    Vec4 position;  // w = 1
    int32_t kind;
};

class LightWorld {
public:
    static constexpr int kStreetLights = 11;
    static constexpr int kShadowCasters = 14;

    virtual ~LightWorld() = default;
    // Markers of the group within radius (x, z) of the point, at most max, copied into out.
    virtual int CollectNear(int group, const Vec4& point, float radius, Marker* out, int max);
    // Those between the two radii.
    virtual int CollectRing(int group, const Vec4& point, float inner, float outer, Marker* out, int max);
    // Ground height and normal under the point; the height is -500 where no terrain is.
    virtual void QueryGround(const Vec4& point, float* height, Vec4* normal);
    // A physics ray; true with the hit point and normal.
    virtual bool RayCast(const Vec4& origin, const Vec4& direction, float length, uint16_t mask, Vec4* point,
                         Vec4* normal);
    virtual float KerbHeight();
    // The mood's LIGHT_DIRECTIONAL_VECTOR as stored.
    virtual Vec4 LightDirection();
    // GameClock ticks / 120; 0 without a clock.
    virtual float Seconds();

    static LightWorld& Current();
    // Null goes back to the services. Not owned.
    static void Install(LightWorld* world);
};

}  // namespace effects
