#pragma once
// What the replay buffer needs of the level selection (ServiceTable slot LevelSetup): the
// free-ride choices it records and restores, and the mode it was recorded in. LevelSetup
// implements it; the replay tests stand in for it.
#include <cstdint>

#include "core/RootObject.h"

class LevelSetupQueries : public RootObject {
public:
    virtual void SetStartIndex(int32_t index) = 0;
    virtual void SetVehicleModel(int32_t model) = 0;
    virtual void SetTimeOfDay(int32_t timeOfDay) = 0;
    virtual void SetWeather(int32_t weather) = 0;
    virtual void SetFreeRideFlag(uint8_t flag) = 0;
    virtual int32_t GameMode() = 0;
    virtual int32_t MissionNumber() = 0;
    virtual int32_t VehicleModel() = 0;
    virtual int32_t StartIndex() = 0;
    virtual int32_t GetTimeOfDay() = 0;
    virtual uint8_t FreeRideFlag() = 0;
    virtual int32_t GetWeather() = 0;
    virtual bool IsFreeRideMode() = 0;
    // 2 at night; 1 where no level set-up answers.
    virtual int32_t DayNightIndex() { return 1; }
    // The city of the level (1-6, odd by day, even by night); 0 where no level set-up answers.
    virtual int32_t CityId() { return 0; }
    // The city container and the vehicle model package (at most 64 bytes with the zero); ""
    // where no level set-up answers.
    virtual char* CityContainerPath(char* out) {
        out[0] = '\0';
        return out;
    }
    virtual char* ModelPackagePath(char* out) {
        out[0] = '\0';
        return out;
    }
    // The mission file (at most 64 bytes with the zero); "" where no level set-up answers.
    virtual char* MissionMpcPath(char* out) {
        out[0] = '\0';
        return out;
    }

    // The live service in its slot, or null.
    static LevelSetupQueries* Live();
};
