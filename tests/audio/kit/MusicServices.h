/*
 * Tests change the public fields and the next query returns the new value, since the getters read
 * the fields on the spot. One flag, jukebox, drives both the enabled query and the result of the
 * selection query. The level ignores its setters and answers only game mode, mission and city from
 * fields; its other answers are fixed.
 */
#pragma once
// Stand-ins for what the music manager reads of the game options and the level set-up, put
// into their ServiceTable slots for a test's lifetime.
#include <cstdint>

#include "audio/MusicOptions.h"
#include "world/LevelSetupQueries.h"

namespace musickit {

class FakeOptions : public MusicOptions {
public:
    float GetSfxVolume() const override { return sfx; }
    float GetMusicVolume() const override { return music; }
    // Copies the selection out even when it returns false, so out must point to valid storage in
    // either case.
    bool GetJukeboxSelection(JukeboxSelection* out) const override {
        *out = selection;
        return jukebox;
    }
    bool IsJukeboxEnabled() const override { return jukebox; }
    GameplayOptions* GetGameplayOptions() override { return &gameplay; }

    float sfx = 1.0f;
    float music = 0.6f;
    bool jukebox = false;
    JukeboxSelection selection{};
    GameplayOptions gameplay{};
};

class FakeLevel : public LevelSetupQueries {
public:
    void SetStartIndex(int32_t) override {}
    void SetVehicleModel(int32_t) override {}
    void SetTimeOfDay(int32_t) override {}
    void SetWeather(int32_t) override {}
    void SetFreeRideFlag(uint8_t) override {}
    int32_t GameMode() override { return gameMode; }
    int32_t MissionNumber() override { return mission; }
    int32_t VehicleModel() override { return 0; }
    int32_t StartIndex() override { return 0; }
    int32_t GetTimeOfDay() override { return 1; }
    uint8_t FreeRideFlag() override { return 0; }
    int32_t GetWeather() override { return 0; }
    bool IsFreeRideMode() override { return false; }
    int32_t CityId() override { return city; }

    int32_t gameMode = 0;
    int32_t mission = 0;
    int32_t city = 1;
};

// Both stand-ins in their slots while alive.
class MusicServices {
public:
    MusicServices();
    ~MusicServices();
    // The slots hold the addresses of this object's members, so a copy's destructor would clear
    // slots that still serve the original.
    MusicServices(const MusicServices&) = delete;
    MusicServices& operator=(const MusicServices&) = delete;

    FakeOptions options;
    FakeLevel level;
};

}  // namespace musickit
