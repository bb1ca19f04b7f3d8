#pragma once
// LevelSetup (ServiceFactory LevelSetup): the selection of the level about to be played or being
// played: mission number and game mode, city and day or night, start position, time of day,
// weather and the free-ride choices. Builds the name of every file of the level and answers the
// small questions about the current mode. Process-wide; filled by the front end and by replay
// playback. The mission part of the selection comes from the "EMMS" chunk of the mission's
// ".mpc" file, read asynchronously after SelectMission and finished through the TaskList.
#include <cstddef>
#include <cstdint>

#include "core/ChunkFile.h"
#include "core/TaskList.h"
#include "core/Vec4.h"
#include "world/LevelSetupQueries.h"

// The first 40 bytes of the "EMMS" chunk.
struct MissionSettings {
    float startX;
    float startZ;
    int32_t cityId;      // 1-6
    int32_t moodNumber;  // MoodSettings file number
    uint32_t trafficMarker;
    uint8_t trafficPresent;  // non-zero: the traffic words below are the mission's
    uint8_t reserved21[3];
    int32_t trafficCount;
    int32_t trafficSwitch;
    float trafficInner;
    float trafficOuter;

    static constexpr uint32_t kTrafficMarker = 0x55264524u;
    static constexpr int32_t kDefaultTrafficCount = 7;
    static constexpr int32_t kDefaultTrafficSwitch = 1;
    static constexpr float kDefaultTrafficInner = 130.0f;
    static constexpr float kDefaultTrafficOuter = 135.0f;
    // The least traffic distance taken as stored. The inner one is also the radius round the
    // streaming focus within which the mission's objects come into play: one below a unit (-0, a
    // denormal, a negative) keeps them all out, the player and his car among them.
    static constexpr float kLeastTrafficDistance = 1.0f;
    // The words from trafficPresent on, handed to the traffic manager.
    static constexpr int kTrafficWords = 5;
};
static_assert(sizeof(MissionSettings) == 40);
static_assert(offsetof(MissionSettings, cityId) == 8 && offsetof(MissionSettings, moodNumber) == 12);
static_assert(offsetof(MissionSettings, trafficMarker) == 16 && offsetof(MissionSettings, trafficPresent) == 20);
static_assert(offsetof(MissionSettings, trafficCount) == 24 && offsetof(MissionSettings, trafficOuter) == 36);

// One row of a city's traffic model table; the table ends with model kEndOfModels.
struct TrafficModelWeight {
    int32_t model;
    float weight;
};

class LevelSetup;

// The embedded reader of the "EMMS" chunk: owns the chunk file and the chunk copy while the
// read is in flight, and finishes it as a deferred task.
class MissionSettingsReader : public DeferredTask {
public:
    explicit MissionSettingsReader(MissionSettings* target) : target_(target) {}
    ~MissionSettingsReader() override;
    // Opens path and starts reading its "EMMS" chunk 1; false (file closed) when it cannot.
    bool Start(const char* path);
    // False while the read is busy; then copies the record and applies the traffic defaults. A
    // float field that is no finite number is replaced (a debug line names the file and the field):
    // a traffic distance by its default, a start coordinate by 0.
    bool Run() override;
    bool IsBusy() const { return buffer_ != nullptr; }
    // Queued on the task list and not yet run to the end.
    bool queued = false;

private:
    void Release();

    ChunkFile file_;
    uint8_t* buffer_ = nullptr;
    MissionSettings* target_;
    char path_[64] = {};
};

class LevelSetup : public LevelSetupQueries {
public:
    static constexpr int kPathCapacity = 64;
    static constexpr int32_t kEndOfModels = 103;
    static constexpr int32_t kFreeRideFirst = 77;
    static constexpr int32_t kFreeRideLast = 84;

    LevelSetup();
    ~LevelSetup() override;

    // Writes the object's own address.
    virtual void SelfRef(LevelSetup** out) { *out = this; }
    // Stores the mission and its game mode and starts reading its settings; without a usable
    // ".mpc" falls back to free ride in Miami by day.
    virtual void SelectMission(int32_t mission);
    void SetStartIndex(int32_t index) override { startIndex_ = index; }
    void SetVehicleModel(int32_t model) override { vehicleModel_ = model; }
    void SetTimeOfDay(int32_t timeOfDay) override { timeOfDay_ = timeOfDay; }
    void SetWeather(int32_t weather) override { weather_ = weather; }
    void SetFreeRideFlag(uint8_t flag) override { freeRideFlag_ = flag; }
    int32_t GameMode() override { return gameMode_; }
    int32_t MissionNumber() override { return mission_; }
    // The stored city, a day city answered as its night one at night in free ride.
    int32_t CityId() override;
    // Path operations: write into out (kPathCapacity bytes) and answer it; "" for no city.
    virtual char* CityName(char* out);
    char* CityContainerPath(char* out) override;
    virtual char* VehiclesPath(char* out);
    virtual char* MissionDamPath(char* out);
    char* ModelPackagePath(char* out) override;
    virtual int32_t RotatingModelCount();
    virtual char* CarGlobalsPath(char* out);
    virtual int32_t MissionModelCount();
    virtual int32_t MissionModel(int32_t i);
    char* MissionMpcPath(char* out) override;
    int32_t VehicleModel() override { return vehicleModel_; }
    // (x, y, z, heading): the mission's start, or the free-ride row of the city.
    virtual void StartPosition(Vec4* out);
    int32_t StartIndex() override { return startIndex_; }
    int32_t DayNightIndex() override;
    int32_t GetTimeOfDay() override { return timeOfDay_; }
    uint8_t FreeRideFlag() override { return freeRideFlag_; }
    virtual int32_t MoodNumber();
    int32_t GetWeather() override { return weather_; }
    // Rain ramp over the first 1200 s of game time; 0 unless the weather is rain.
    virtual float RainAmount();
    bool IsFreeRideMode() override { return IsFreeRide(gameMode_); }
    virtual bool IsBoatModel(int32_t model);
    // The five words from the record's trafficPresent on.
    virtual void TrafficSettings(uint32_t out[MissionSettings::kTrafficWords]);
    virtual const TrafficModelWeight* CityTrafficModels();
    virtual bool IsMissionModel(int32_t model);
    virtual bool IsMode71To76() { return gameMode_ >= 71 && gameMode_ <= 76; }
    virtual bool IsMode24() { return gameMode_ == 24; }
    virtual bool IsMission24Or180() { return mission_ == 24 || mission_ == 180; }
    virtual bool IsMode14() { return gameMode_ == 14; }

    // Mission number -> game mode.
    static int32_t BaseMission(int32_t mission);
    static bool IsFreeRide(int32_t mode) { return mode >= kFreeRideFirst && mode <= kFreeRideLast; }
    // The mission model list of a game mode (ending with kEndOfModels), or null.
    static const int32_t* MissionModelList(int32_t mode);

    const MissionSettings& Settings() const { return settings_; }
    MissionSettings& Settings() { return settings_; }
    bool IsReadingSettings() const { return reader_.IsBusy(); }

private:
    int32_t mission_ = 0;
    int32_t gameMode_ = 0;
    MissionSettings settings_ = {};
    int32_t timeOfDay_ = 1;
    MissionSettingsReader reader_;
    int32_t startIndex_ = 0;
    int32_t vehicleModel_ = 0;
    // Police on until the front end says otherwise, as the missing-file fallback and its toggle start.
    uint8_t freeRideFlag_ = 1;
    int32_t weather_ = 0;
};
