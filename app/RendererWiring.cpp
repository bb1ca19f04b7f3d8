// Connects the renderer to the services above it: the display device hands out render packages
// to the world-data loaders as a chunk-handler provider, and the packages ask the level set-up
// for the time of day and the city.
#include "core/Factory.h"
#include "render/DisplayDevice.h"
#include "render/RenderPackage.h"
#include "world/LevelSetup.h"
#include "world/ProviderFaces.h"

VELKOR_REGISTER_PROVIDER_FACE(DisplayDevice, DisplayDevice);

namespace {
class LevelSetupPackageInfo : public PackageLevelInfo {
public:
    std::int32_t TimeOfDay() override {
        LevelSetup* level = Live();
        return level ? level->GetTimeOfDay() : 0;
    }
    std::int32_t CityId() override {
        LevelSetup* level = Live();
        return level ? level->CityId() : 0;
    }
    std::int32_t DayNightIndex() override {
        LevelSetup* level = Live();
        return level ? level->DayNightIndex() : 1;
    }

private:
    static LevelSetup* Live() { return ServiceTable::Get<LevelSetup>(ServiceId::LevelSetup); }
};

LevelSetupPackageInfo g_levelInfo;
const bool g_rendererWiringInstalled [[maybe_unused]] = (PackageLevelInfo::Install(&g_levelInfo), true);
}  // namespace
