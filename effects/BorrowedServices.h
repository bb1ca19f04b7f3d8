#pragma once
// What the effects read of other services while they build and run: the level's time of day and
// weather, the mood's colours, the ground height, the game speed and the interpolation fraction.
// The default reads the ServiceTable (LevelSetup, MoodSettings, TerrainHeight, the time-scale
// state, GameClock); tests install stand-ins.
#include <cstdint>

#include "core/Vec4.h"

namespace effects {

// The ground under a point.
struct GroundSample {
    float height = -500.0f;
    Vec4 normal{0.0f, 1.0f, 0.0f, 0.0f};
    uint32_t surface = 0;
};

class BorrowedServices {
public:
    virtual ~BorrowedServices() = default;
    // 3 is night; 0 without a level set-up.
    virtual int32_t TimeOfDay();
    // 2 is rain; 0 without a level set-up.
    virtual int32_t Weather();
    // PARTICLE_COLOUR (tint r, g, b and brightness); (1, 1, 1, 1) without a mood.
    virtual Vec4 ParticleColour();
    virtual Vec4 StreetlightColour();
    virtual Vec4 GreenStreetlightColour();
    // -500 where no terrain answers.
    virtual float GroundHeight(const Vec4& point);
    // Height, normal and surface index (TerrainHeight::QueryGround); -500 where none answers.
    virtual GroundSample Ground(const Vec4& point);
    // Whether a ray 50 units straight up from the point (category mask 0x20) hits something.
    virtual bool RoofAbove(const Vec4& point);
    // The time-scale state's speed; 1 without one.
    virtual float GameSpeed();
    // GameClock's interpolation fraction; 0 without a clock.
    virtual float Fraction();

    // The installed services (the ServiceTable reader when none is installed).
    static BorrowedServices& Current();
    // Null goes back to the ServiceTable reader. Not owned.
    static void Install(BorrowedServices* services);
};

}  // namespace effects
