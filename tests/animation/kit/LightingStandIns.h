#pragma once
// Stand-ins for what a character's drawing asks of the world: the level's time of day and
// day or night city (LevelSetup slot), an interior that lights chosen instances (slot 76) and
// the effects' night lighting. Each is in its slot (or installed) while alive.
#include <cstdint>

#include "audio/kit/MusicServices.h"
#include "world/InteriorLighting.h"
#include "world/NightLightingSource.h"

namespace animkit {

// The level set-up with a settable time of day and day or night city.
class KitLevel : public musickit::FakeLevel {
public:
    KitLevel();
    ~KitLevel() override;
    int32_t GetTimeOfDay() override { return timeOfDay; }
    int32_t DayNightIndex() override { return dayNight; }

    int32_t timeOfDay = 1;  // 3 night
    int32_t dayNight = 1;   // 2 a night city
};

// Lights every instance while lit is set, with the light below; counts the questions.
class KitInterior : public InteriorLighting {
public:
    KitInterior();
    ~KitInterior() override;
    bool LightInstance(const InstanceParams& instance, InteriorLight* out, float* weight) override;

    bool lit = false;
    InteriorLight light{{0.3f, 0.3f, 0.3f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f}, {0.9f, 0.8f, 0.7f, 1.0f}, 1};
    int asks = 0;
    Vec4 lastPosition{0, 0, 0, 1};
};

class KitNightLight : public NightLightingSource {
public:
    KitNightLight() { Install(this); }
    ~KitNightLight() override { Install(nullptr); }
    void QueryLighting(const Vec4& position, NightLighting* out) override;

    NightLighting light{{0.05f, 0.05f, 0.1f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.6f, 0.6f, 0.2f, 1.0f}};
    int asks = 0;
};

}  // namespace animkit
