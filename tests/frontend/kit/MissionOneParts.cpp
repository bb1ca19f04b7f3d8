/*
 * On its first update the load state writes the level's files, then every update goes on to the
 * base class's loading.
 */
#include "frontend/kit/MissionOneParts.h"

#include "core/Factory.h"
#include "kit/city/MiniCity.h"
#include "world/LevelSetup.h"
#include "world/MoodSettings.h"

namespace testkit {

void MissionOneLevelLoad::Update() {
    if (!m_written) {
        // Set before the checks, so a missing service or folder is not tried again.
        m_written = true;
        auto* level = ServiceTable::Get<LevelSetup>(ServiceId::LevelSetup);
        auto* mood = ServiceTable::Get<MoodSettings>(ServiceId::MoodSettings);
        if (level && mood && folder) {
            MiniCityLevelFiles::Write(*folder, *level, mood->SkydomeName(), true, true);
            MiniCityLevelFiles::WriteDrawableSky(*folder, mood->SkydomeName());
        }
    }
    LevelLoadState::Update();
}

}  // namespace testkit
