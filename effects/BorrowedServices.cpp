#include "effects/BorrowedServices.h"

#include "cameras/TimeScaleControl.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "world/LevelSetupQueries.h"
#include "world/MoodSettings.h"
#include "world/TerrainHeight.h"

namespace effects {
namespace {

BorrowedServices* g_installed = nullptr;

LevelSetupQueries* Level() { return ServiceTable::Get<LevelSetupQueries>(ServiceId::LevelSetup); }
MoodSettings* Mood() { return ServiceTable::Get<MoodSettings>(ServiceId::MoodSettings); }

}  // namespace

int32_t BorrowedServices::TimeOfDay() {
    LevelSetupQueries* level = Level();
    return level ? level->GetTimeOfDay() : 0;
}
int32_t BorrowedServices::Weather() {
    LevelSetupQueries* level = Level();
    return level ? level->GetWeather() : 0;
}
Vec4 BorrowedServices::ParticleColour() {
    MoodSettings* mood = Mood();
    return mood ? *mood->ParticleColour() : Vec4(1.0f, 1.0f, 1.0f, 1.0f);
}
Vec4 BorrowedServices::StreetlightColour() {
    MoodSettings* mood = Mood();
    return mood ? *mood->StreetlightColour() : Vec4(0.0f, 0.0f, 0.0f, 0.0f);
}
Vec4 BorrowedServices::GreenStreetlightColour() {
    MoodSettings* mood = Mood();
    return mood ? *mood->GreenStreetlightColour() : Vec4(0.0f, 0.0f, 0.0f, 0.0f);
}
float BorrowedServices::GroundHeight(const Vec4& point) { return TerrainHeight::GetGroundHeight(point); }
float BorrowedServices::GameSpeed() {
    TimeScaleControl* control = TimeScaleControl::Installed();
    return control ? control->GetSpeed() : 1.0f;
}
float BorrowedServices::Fraction() {
    auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    return clock ? clock->Interpolation() : 0.0f;
}

BorrowedServices& BorrowedServices::Current() {
    static BorrowedServices fromTable;
    return g_installed ? *g_installed : fromTable;
}
void BorrowedServices::Install(BorrowedServices* services) { g_installed = services; }

}  // namespace effects
