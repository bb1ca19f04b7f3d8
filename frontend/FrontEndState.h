#pragma once
// FrontEndState (ServiceFactory FrontEndState173), the main menu under the game flow: loads the
// menu pages and music, keeps the player's choices (city, time, weather, start point, vehicle,
// driving game and level, police), answers the pages' commands and queries through the
// FrontEndContext, starts every kind of mission through the StorySequencer and hosts the
// key-map screen. Its children: the entry state, the title menu and the replay and profile
// load screens.
#include <cstdint>

#include "core/GameStateMachine.h"
#include "core/MessageBus.h"
#include "frontend/KeyMapHostState.h"

class GameOptions;
class MenuMovieReleaseTask;

class FrontEndState : public StateHost, public MessageListener {
public:
    static constexpr int kCities = 3;
    static constexpr int kDrivingGames = 6;
    static constexpr int kMaxVehicles = 27;
    static constexpr int kMovieNameLength = 32;
    static constexpr int32_t kMenuLayer = 1;
    static constexpr int32_t kMemoryUnitLayer = 6;
    static constexpr int32_t kNoControllerLayer = 8;
    static constexpr int32_t kOffsetXLimit = 150, kOffsetXStep = 5;
    static constexpr int32_t kOffsetYLimit = 40, kOffsetYStep = 2;
    // Longest argument of "Cut" and longest name of "Movie=".
    static constexpr int kCutArgumentLength = 16;
    static constexpr int kMovieArgumentLength = 63;
    // Steps a menu movie left from the last visit gets to stop before it is destroyed.
    static constexpr int kReleaseSteps = 16;
    enum City : int32_t { kMiami = 0, kNice = 1, kIstanbul = 2 };

    struct VehicleEntry {
        char movie[kMovieNameLength];
        int32_t vehicle;
    };
    struct VehicleList {
        VehicleEntry entries[kMaxVehicles];
        int32_t count;
    };

    explicit FrontEndState(KeyMapProbe* keyMapProbe = nullptr);
    ~FrontEndState() override;

    void OnEnter() override;
    void OnLeave() override;
    void Update() override;
    // Commands change the choices; queries answer through the FrontEndContext.
    void OnMessage(const char* command, const char* argument) override;

    // The city and mode checks, the vehicle derivations and the movie names.
    void CheckCity();
    void DeriveFreeRideMode();
    bool IsBoat() const;
    int32_t DrivingGameMission() const;
    void MoodMovieName(char* out, int capacity) const;
    void DrivingGameMovieName(char* out, int capacity) const;
    // "FMV\RECAP.XMV" or "FMV\SC<argument>.XMV"; false for an empty, long or path-like argument.
    static bool CutMovieName(const char* argument, char* out, int capacity);
    // A relative game path of at most kMovieArgumentLength characters without "..".
    static bool IsSafeMovieName(const char* name);
    // The mission key of "stat_sc" (e.g. "5a"), -1 when it has none.
    static int32_t SceneMission(const char* key);
    // The text "txt_gamma" shows for brightness, 16-bit.
    static void GammaText(float brightness, char16_t* out, int capacity);

    int32_t FreeRideMode() const { return freeRideMode_; }
    int32_t StartPoint() const { return startPoint_; }
    bool PoliceOn() const { return policeOn_ != 0; }
    int32_t GetCity() const { return city_; }
    int32_t TimeOfDay() const { return timeOfDay_; }
    int32_t Weather() const { return weather_; }
    int32_t DrivingGame() const { return drivingGame_; }
    int32_t DrivingGameLevel() const { return drivingGameLevel_; }
    int32_t ScreenOffsetX() const { return screenOffsetX_; }
    int32_t ScreenOffsetY() const { return screenOffsetY_; }
    int32_t ControllerIndex() const { return controllerIndex_; }
    int32_t RestoreKind() const { return restoreKind_; }
    bool AntialiasAvailable() const { return antialiasAvailable_ != 0; }
    bool ControlInCar() const { return controlInCar_ != 0; }
    const VehicleList& Vehicles(int city) const { return lists_[city]; }
    const VehicleEntry* CurrentVehicle() const { return current_; }
    KeyMapHost& KeyMap() { return keyMap_; }

    void SetCity(int32_t city) { city_ = city; }
    void SetTimeOfDay(int32_t time) { timeOfDay_ = time; }
    void SetWeather(int32_t weather) { weather_ = weather; }
    void SetDrivingGame(int32_t game) { drivingGame_ = game; }
    void SetDrivingGameLevel(int32_t level) { drivingGameLevel_ = level; }
    void SetAntialiasAvailable(bool available) { antialiasAvailable_ = available ? 1 : 0; }
    // Fills the three vehicle lists (on entry); the current entry becomes the city's first.
    void BuildVehicleLists();
    void ClearVehicleLists();

private:
    bool Command(const char* command, const char* argument);
    bool ChoiceQuery(const char* command, const char* argument);
    bool OptionQuery(const char* command);
    void StepCity(const char* command, bool forward);
    void StepVehicle(bool forward);
    void PlayMoodMovie();
    void PlayDrivingGameMovie();
    void PlayCurrentVehicle();
    void PlayFullScreen(const char* name);
    void RunMission(int32_t mission);
    void StepController(bool forward);
    void StepScreenOffset(int32_t dx, int32_t dy);
    void ReplyWide(const char16_t* text);

    int32_t freeRideMode_ = 77;
    int32_t startPoint_ = 0;
    uint8_t policeOn_ = 1;
    int32_t city_ = kMiami;
    int32_t timeOfDay_ = 1;
    int32_t weather_ = 0;
    int32_t drivingGame_ = 0;
    int32_t screenOffsetX_ = 0;
    int32_t screenOffsetY_ = 0;
    int32_t drivingGameLevel_ = 0;
    int32_t levelCounts_[kDrivingGames] = {2, 3, 2, 1, 3, 2};
    int32_t controllerIndex_ = 0;
    int32_t controllerBackup_ = 0;
    uint8_t antialiasAvailable_ = 0;
    uint8_t customSoundtrackShown_ = 0;
    uint8_t controlInCar_ = 1;
    int64_t entryTime_ = 0;
    VehicleList lists_[kCities] = {};
    const VehicleEntry* current_ = nullptr;
    KeyMapHost keyMap_;
    int32_t restoreKind_ = 0;

    // The release queued on leaving; only valid while the player it releases is in its slot.
    MenuMovieReleaseTask* releaseTask_ = nullptr;
    bool subscribed_ = false;
    char16_t replyText_[64] = {};
};
