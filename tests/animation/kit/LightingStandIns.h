#pragma once
// Stand-ins for what a character's drawing asks of the world: the level's time of day and
// day or night city (LevelSetup slot), an interior that lights chosen instances (slot 76) and
// the effects' night lighting. Each is in its slot (or installed) while alive.
#include <cstdint>

#include "world/InteriorLighting.h"
#include "world/LevelSetupQueries.h"
#include "world/NightLightingSource.h"

namespace animkit {

class KitLevel : public LevelSetupQueries {
public:
    KitLevel();
    ~KitLevel() override;
    void SetStartIndex(int32_t) override {}
    void SetVehicleModel(int32_t) override {}
    void SetTimeOfDay(int32_t value) override { timeOfDay = value; }
    void SetWeather(int32_t) override {}
    void SetFreeRideFlag(uint8_t) override {}
    int32_t GameMode() override { return 0; }
    int32_t MissionNumber() override { return 0; }
    int32_t VehicleModel() override { return 0; }
    int32_t StartIndex() override { return 0; }
    int32_t GetTimeOfDay() override { return timeOfDay; }
    uint8_t FreeRideFlag() override { return 0; }
    int32_t GetWeather() override { return 0; }
    bool IsFreeRideMode() override { return false; }
    int32_t DayNightIndex() override { return dayNight; }
    int32_t CityId() override { return dayNight == 2 ? 4 : 3; }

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
    void QueryLightingFwd(const Vec4& position, NightLighting* out) override;

    NightLighting light{{0.05f, 0.05f, 0.1f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.6f, 0.6f, 0.2f, 1.0f}};
    int asks = 0;
};

}  // namespace animkit
