/*
 * Runs the main menu as a state with child states of its own. OnEnter builds the services the menu
 * needs and the choice lists, Update drives the movie player, the key map and the child machine,
 * and OnLeave takes it down again. In between, the GUI pages talk to it through text messages:
 * OnMessage offers each one to the key map, then Command, ChoiceQuery and OptionQuery, until one
 * accepts it. Commands change the choice members or start movies and missions; queries answer
 * through the front-end context. City, vehicle and free-ride mode depend on each other, so they
 * are changed through CheckCity and StepVehicle.
 */
#include "frontend/FrontEndState.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "audio/SoundEngine.h"
#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "core/MemoryPools.h"
#include "core/PlatformInfo.h"
#include "core/Random.h"
#include "core/TaskList.h"
#include "core/WholeNumber.h"
#include "frontend/FrontEndContext.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/GameOptions.h"
#include "frontend/GuiPageManager.h"
#include "frontend/MovieStates.h"
#include "frontend/MusicBank.h"
#include "frontend/StorySequencer.h"
#include "input/InputManager.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "render/DeviceSettings.h"
#include "render/DisplayDevice.h"
#include "world/LevelSetup.h"
#include "world/StreamScheduler.h"

VELKOR_REGISTER_SERVICE(FrontEndState173, CreateOnHeap<FrontEndState>);

namespace {

using S = ServiceId;

// One selectable vehicle: car is the number in its movie's file name, vehicle the model number
// given to the level.
struct FrontEndStateCar {
    uint8_t car;
    uint8_t vehicle;
};

// The order is the order in which the menu steps through the vehicles, and the first row is what
// CheckCity selects. The row {12, 6} becomes the movie "FMV\MIAMI_CAR12.XMV" and vehicle 6.
constexpr FrontEndStateCar kFrontEndMiamiCars[] = {
    {12, 6},  {23, 45}, {9, 31},  {17, 44}, {1, 22},  {16, 34}, {4, 33},  {8, 35},  {14, 2},
    {15, 38}, {6, 40},  {2, 32},  {11, 24}, {13, 37}, {3, 23},  {5, 10},  {19, 36}, {20, 39},
    {18, 64}, {27, 19}, {24, 47}, {25, 46}, {22, 80}, {21, 66}, {7, 43}};
constexpr FrontEndStateCar kFrontEndNiceCars[] = {
    {21, 50}, {26, 69}, {2, 67},  {24, 68}, {19, 93}, {6, 25},  {11, 13}, {4, 16},  {8, 17},
    {16, 61}, {7, 92},  {20, 62}, {12, 94}, {1, 55},  {3, 27},  {10, 51}, {22, 52}, {23, 53},
    {18, 59}, {17, 60}, {14, 58}, {13, 19}, {27, 71}, {28, 70}, {5, 65},  {25, 42}, {9, 54}};
constexpr FrontEndStateCar kFrontEndIstanbulCars[] = {
    {1, 29},  {19, 85}, {16, 81}, {15, 82}, {11, 21}, {10, 30}, {5, 72},  {9, 75},  {2, 28}, {3, 74},
    {14, 77}, {13, 73}, {6, 15},  {12, 76}, {18, 19}, {21, 84}, {20, 83}, {8, 79},  {4, 78}, {17, 41}};

struct FrontEndStateCarList {
    const char* prefix;
    const FrontEndStateCar* cars;
    int count;
};
// Indexed by city number, as are the city name tables and the columns of the mission table below;
// a new order here must be made in those as well.
constexpr FrontEndStateCarList kFrontEndCarLists[FrontEndState::kCities] = {
    {"MIAMI", kFrontEndMiamiCars, int(std::size(kFrontEndMiamiCars))},
    {"NICE", kFrontEndNiceCars, int(std::size(kFrontEndNiceCars))},
    {"ISTAN", kFrontEndIstanbulCars, int(std::size(kFrontEndIstanbulCars))}};

// These three tables are joined into one file name by MoodMovieName, so the underscores at the
// ends are part of the name.
constexpr const char* kFrontEndMoodCity[] = {"MIAMI_", "NICE_", "ISTAN_"};
constexpr const char* kFrontEndMoodTime[] = {"DAWN_", "DAY_", "DUSK_", "NIGHT_"};
constexpr const char* kFrontEndMoodWeather[] = {"DRY", "OVR", "WET"};
// The driving-game movies use other city names than the mood movies, with no underscore: the third
// city is "BUL" here and "ISTAN_" above.
constexpr const char* kFrontEndGameCity[] = {"MIAMI", "NICE", "BUL"};
constexpr const char* kFrontEndGameNames[] = {"CHASE", "GETAWAY", "TRAILBLZ", "SURVIVAL", "CHECKPNT", "GATERACE"};
// The words the "stat_dg" query uses for the games, in the same order as the file names above and
// the rows below.
constexpr const char* kFrontEndGameWords[] = {"chase", "getaway", "trail", "survival", "check", "gate"};
// First mission number of each game (row) in each city (column); the level is added to it. Game 1
// in city 2 at level 3 gives 46 + 3 = 49, and the next row starts at 50, so a level count larger
// than the gap would run into another game's missions.
constexpr int32_t kFrontEndGameBase[FrontEndState::kDrivingGames][FrontEndState::kCities] = {
    {32, 34, 36}, {38, 42, 46}, {50, 52, 54}, {56, 57, 58}, {59, 62, 65}, {71, 73, 75}};

struct FrontEndStateScene {
    const char* key;
    int32_t mission;
};
// Ties a cut-scene key to the mission whose availability unlocks it. Several scenes may share a
// mission, as "5a" and "5b" share 4. No key is longer than three characters, and the "stat_sc"
// query relies on that limit.
constexpr FrontEndStateScene kFrontEndScenes[] = {
    {"01", 2},   {"5a", 4},   {"5b", 4},   {"07", 5},   {"09", 7},   {"10b", 8},  {"11", 9},
    {"13a", 10}, {"13b", 11}, {"14", 13},  {"15", 14},  {"16", 15},  {"17a", 16}, {"17b", 17},
    {"18a", 18}, {"18b", 19}, {"19", 21},  {"20", 22},  {"21", 22},  {"22", 24},  {"24", 25},
    {"25a", 27}, {"25b", 28}, {"27", 30},  {"28", 31},  {"30", 32},  {"31", 32}};

// The three extras trailers: the first has language variants (text languages 1-4).
constexpr const char* kFrontEndTrailerOne[] = {"FMV\\TRAILER1.XMV", "FMV\\TRAILER1_FRE.XMV", "FMV\\TRAILER1_GER.XMV",
                                               "FMV\\TRAILER1_SPA.XMV", "FMV\\TRAILER1_ITA.XMV"};
constexpr const char* kFrontEndTrailerTwo = "FMV\\TRAILER2.XMV";
// The colon would be refused by IsSafeMovieName, but that check covers the "movie=" command alone;
// this constant goes straight to PlayFullScreen.
constexpr const char* kFrontEndTerritoryTrailer = "TERR:FMV\\TRAILER3.XMV";

// Option queries answering "state 0 when on, else 1" from one byte of the block.
struct FrontEndStateFlag {
    const char* query;
    // Counted from the start of ProfileBlock, hence the two offsets added up for the fields inside
    // gameplay. OptionQuery tests this single byte, so an option wider than a byte would need its
    // own branch there.
    size_t offset;
};
constexpr FrontEndStateFlag kFrontEndFlags[] = {
    {"Stat_Vert", offsetof(ProfileBlock, gameplay) + offsetof(GameplayOptions, invertLook)},
    {"Stat_MPH", offsetof(ProfileBlock, gameplay) + offsetof(GameplayOptions, milesPerHour)},
    {"Stat_Brake", offsetof(ProfileBlock, gameplay) + offsetof(GameplayOptions, brake)},
    {"Stat_Weapon", offsetof(ProfileBlock, gameplay) + offsetof(GameplayOptions, weaponSetting)},
    {"stat_autoaim", offsetof(ProfileBlock, gameplay) + offsetof(GameplayOptions, autoAim)},
    {"Stat_TC_Pressure_Slomo", offsetof(ProfileBlock, pressureSlowMotion)},
    {"stat_tc_single_press", offsetof(ProfileBlock, singlePressSlowMotion)},
    {"stat_shadows", offsetof(ProfileBlock, shadows)},
    {"stat_synceveryframe", offsetof(ProfileBlock, syncEveryFrame)},
    {"stat_particle", offsetof(ProfileBlock, particles)},
    {"stat_advshaders", offsetof(ProfileBlock, advancedShaders)},
    {"stat_fulljointphysics", offsetof(ProfileBlock, gameplay) + offsetof(GameplayOptions, fullJointPhysics)},
};

// The position is the language number kept in the profile block. The names are also parts of the
// queries, such as "Stat_FrenchText", so they are not free to be reworded.
constexpr const char* kFrontEndLanguages[GameOptions::kLanguageCount] = {
    "English", "French", "German", "Spanish", "Italian", "Japanese", "Chinese", "Taiwanese", "Korean", "Portuguese"};
// The position is the cheat number passed to IsCheatUnlocked and IsCheatOn.
constexpr const char* kFrontEndCheatQueries[] = {"allmissions_onoff", "weapons_onoff",    "ammo_onoff",   "invincibility_onoff",
                                                 "immunity_onoff",    "tommy_onoff",      "vehicle_onoff"};
// The position becomes restoreKind_, which the switch under "restore_accept" and the
// "stat_restoretitle" queries read; the three must stay in step.
constexpr const char* kFrontEndRestoreEnter[] = {"restore_enter_game",       "restore_enter_cheats",     "restore_enter_controls",
                                                 "restore_enter_controller", "restore_enter_sound",      "restore_enter_scard",
                                                 "restore_enter_appearance", "restore_enter_vcard"};

GameOptions* FrontEndOptions() { return ServiceTable::Get<GameOptions>(S::GameOptions); }
GuiPageManager* FrontEndPages() { return ServiceTable::Get<GuiPageManager>(S::GuiPageManager); }
MessageBus* FrontEndBus() { return ServiceTable::Get<MessageBus>(S::MessageBus); }
InputManager* FrontEndInput() { return ServiceTable::Get<InputManager>(S::InputManager); }

void FrontEndClick() { frontend_faces::Call(S::FrontEndSounds, &MenuSoundFace::play, 0); }

// Answers the query being handled: 0 enabled, 1 dimmed, 2 disabled. Without a context the answer
// is dropped.
void FrontEndSetState(int32_t state) {
    if (FrontEndContext* context = GetFrontEndContext()) context->SetState(state);
}

void FrontEndSetValue(uint32_t value) {
    if (FrontEndContext* context = GetFrontEndContext()) context->SetReplyValue(value);
}

void FrontEndSetMovie(const char* name) {
    if (MenuMoviePlayer* movie = GetMenuMoviePlayer()) movie->SetMovie(name);
}

bool FrontEndIs(const char* command, const char* word) { return strcasecmp(command, word) == 0; }

// The text after prefix: in the command itself, else the argument; null when prefix differs.
const char* FrontEndSuffix(const char* command, const char* argument, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (strncasecmp(command, prefix, n) != 0) return nullptr;
    // "miami_sp3" gives "3", and so does "miami_sp" with the argument "3". A matching prefix with
    // nothing behind it gives an empty string instead of null, so callers can tell it from another
    // command.
    if (command[n]) return command + n;
    return argument ? argument : "";
}

// The number after prefix, or -1 when there is none.
int32_t FrontEndNumber(const char* command, const char* argument, const char* prefix) {
    const char* digits = FrontEndSuffix(command, argument, prefix);
    if (!digits || !*digits) return -1;
    char* end = nullptr;
    const long value = std::strtol(digits, &end, 10);
    // The whole rest must be a number: "3x" and "" give -1. Leading blanks are skipped by strtol,
    // which is how "miami_sp 2" works, and a number too large for long comes back as the largest
    // or smallest long and fails the range test.
    if (end == digits || *end || value < 0 || value > 100000) return -1;
    return int32_t(value);
}

// Steps a choice round its ends. With a count of 4, 4 becomes 0 and -1 becomes 3; the remainder of
// a negative value is negative in C++, hence the added count. A count of 0 answers 0 instead of
// dividing by it.
int32_t FrontEndWrap(int32_t value, int32_t count) {
    if (count <= 0) return 0;
    value %= count;
    return value < 0 ? value + count : value;
}

// Copies at most capacity - 1 units and ends the text itself; null gives an empty text. The
// capacity must be at least 1.
void FrontEndCopyWide(char16_t* out, int capacity, const char16_t* text) {
    int i = 0;
    for (; text && i < capacity - 1 && text[i]; ++i) out[i] = text[i];
    out[i] = 0;
}

void FrontEndWiden(char16_t* out, int capacity, const char* text) {
    int i = 0;
    // Without the unsigned cast a byte above 127 could be sign-extended into a code unit such as
    // 0xFFE9.
    for (; i < capacity - 1 && text[i]; ++i) out[i] = char16_t(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

}  // namespace

FrontEndState::FrontEndState(KeyMapProbe* keyMapProbe) : keyMap_(keyMapProbe) {}

// Covers a state destroyed without OnLeave, which otherwise does this and clears the flag.
FrontEndState::~FrontEndState() {
    if (MessageBus* bus = FrontEndBus(); bus && subscribed_) bus->Unsubscribe(this);
}

// Sets up the menu in dependency order: child states first, then choices, movie player, pages and
// music, then the message subscription. The child machine starts last, when what its states may
// use has been created. OnLeave undoes this.
void FrontEndState::OnEnter() {
    for (ServiceId child : {S::FrontEndEntryState, S::TitleMenuState, S::FrontEndState177, S::FrontEndState178})
        CreateState(child);
    // Read again in OnLeave, where the length of the visit seeds the game's random numbers.
    entryTime_ = platform::PerformanceCounter();
    frontend_faces::LoadingScreenShow();
    GameOptions* options = FrontEndOptions();
    if (auto* engine = ServiceTable::Get<SoundEngine>(S::SoundEngine)) {
        engine->SetGlobalPitch(1.0f);
        // The stored volume is a percentage and the engine takes a fraction: 80 becomes 0.8.
        if (options) engine->SetCategoryVolume(3, float(options->Block().overallVolume) * 0.01f);
    }
    ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
    if (options) options->SetLocked(false);
    // Must come before CheckCity, which points current_ at the first entry of the city's list and
    // would find the lists empty.
    BuildVehicleLists();
    controlInCar_ = 1;
    customSoundtrackShown_ = 1;
    CheckCity();
    if (options) {
        screenOffsetX_ = options->GetScreenOffsetX();
        screenOffsetY_ = options->GetScreenOffsetY();
    }
    // The player of the last visit still being released (its task queued): the task is taken
    // back and the player released here, so that the task cannot take down the new one.
    if (MenuMoviePlayer* old = GetMenuMoviePlayer()) {
        auto* tasks = ServiceTable::Get<TaskList>(S::TaskList);
        // The task is destroyed here only if Cancel reports that it was taken off the list;
        // otherwise the pointer is left alone and just forgotten below.
        if (releaseTask_ && tasks && tasks->Cancel(releaseTask_) > 0) DestroyPooled(releaseTask_);
        // Shutdown works in steps and answers true when it is finished. The cap keeps a player
        // that does not finish from holding up the menu; it is destroyed after the loop either
        // way.
        for (int step = 0; step < kReleaseSteps && !old->Shutdown(); ++step) {}
        ServiceTable::Destroy(S::MenuMoviePlayer);
    }
    // Cleared on every path, so that the next visit cannot cancel a task from two visits ago.
    releaseTask_ = nullptr;
    if (auto* movie = CreateService<MenuMoviePlayer>(S::MenuMoviePlayer)) movie->Init();
    if (GuiPageManager* pages = FrontEndPages()) {
        pages->LoadPage("GUI\\FRONT", kMenuLayer);
        pages->LoadPage("GUI\\MUMAIN", kMemoryUnitLayer);
        pages->LoadPage("GUI\\NOCONT", kNoControllerLayer);
    }
    if (auto* music = CreateService<MusicBank>(S::MusicBank)) music->Load("SOUNDS\\FEMUSIC.DAT");
    // The flag keeps the state from subscribing twice and tells OnLeave and the destructor whether
    // there is something to undo.
    if (MessageBus* bus = FrontEndBus(); bus && !subscribed_) subscribed_ = bus->Subscribe(this);
    keyMap_.Start(0);
    controllerIndex_ = 0;
    controllerBackup_ = 0;
    restoreKind_ = 0;
    // A zero answer from ChooseMultisample counts as available. The result is kept for the whole
    // visit and decides how the antialias queries answer.
    antialiasAvailable_ = !DeviceSettings::Instance().ChooseMultisample() ? 1 : 0;
    m_machine.EnterFirst();
}

// Takes the menu down while the loading screen covers it. The child machine is detached before the
// music bank and the pages go, and the child states are destroyed at the very end, in the reverse
// order of their creation.
void FrontEndState::OnLeave() {
    if (auto* device = ServiceTable::Get<DisplayDevice>(S::DisplayDevice)) {
        for (const char* setting : {"ENABLE_COLOUR_CLEAR: 0", "TWO_FRAME_HACKOMATIC"})
            device->ApplyRenderSetting(setting, int32_t(std::strlen(setting)));
    }
    m_machine.Detach();
    ServiceTable::Destroy(S::MusicBank);
    frontend_faces::LoadingScreenShow();
    if (GuiPageManager* pages = FrontEndPages()) {
        pages->UnloadPage(kNoControllerLayer);
        pages->UnloadPage(kMemoryUnitLayer);
        pages->UnloadPage(kMenuLayer);
    }
    // The movie player is not destroyed on the spot: a task on the list releases it, and
    // releaseTask_ remembers that task so that a quick return to the menu can take it back in
    // OnEnter.
    if (GetMenuMoviePlayer()) {
        auto* release = static_cast<MenuMovieReleaseTask*>(ObjectFactory::Create(ObjectId::MenuMovieReleaseTask));
        auto* tasks = ServiceTable::Get<TaskList>(S::TaskList);
        if (release && tasks && tasks->AddOwnedTask(release)) {
            releaseTask_ = release;
        } else {
            // Without the task list the player is shut down here; it never outlives the menu.
            if (release) DestroyPooled(release);
            ServiceTable::Destroy(S::MenuMoviePlayer);
        }
    }
    // After this no menu command can reach the state while its lists are being emptied.
    if (MessageBus* bus = FrontEndBus(); bus && subscribed_) bus->Unsubscribe(this);
    subscribed_ = false;
    ClearVehicleLists();
    const int64_t frequency = platform::PerformanceFrequency();
    const int64_t ticks = platform::PerformanceCounter() - entryTime_;
    const double seconds = frequency > 0 ? double(ticks) / double(frequency) : 0.0;
    // The seed depends on how long the player stayed: 10 seconds give 123450. A frequency of 0 or
    // a value that does not fit gives 0, and the cast keeps the low 32 bits of a very long visit.
    SeedGameRand(uint32_t(WholePartOr<int64_t>(seconds * 12345.0, 0)));
    for (ServiceId child : {S::FrontEndState178, S::FrontEndState177, S::TitleMenuState, S::FrontEndEntryState})
        DestroyState(child);
}

// The movie player and the key map are advanced before the child states, so these see the results
// of the same frame.
void FrontEndState::Update() {
    if (MenuMoviePlayer* movie = GetMenuMoviePlayer()) movie->Update();
    keyMap_.Update();
    StateHost::Update();
}

// ---- Choices ----------------------------------------------------------------------------

void FrontEndState::BuildVehicleLists() {
    // Expands the constant tables into lists_, whose entries carry the finished movie names. They
    // are fixed for the visit; whether a vehicle is unlocked is asked later, in StepVehicle.
    for (int city = 0; city < kCities; ++city) {
        const FrontEndStateCarList& source = kFrontEndCarLists[city];
        VehicleList& list = lists_[city];
        list.count = source.count;
        for (int i = 0; i < source.count; ++i) {
            // Two digits with a leading zero: car 1 of the first list becomes
            // "FMV\MIAMI_CAR01.XMV". The name must fit kMovieNameLength or it is cut short.
            std::snprintf(list.entries[i].movie, kMovieNameLength, "FMV\\%s_CAR%02d.XMV", source.prefix, source.cars[i].car);
            list.entries[i].vehicle = source.cars[i].vehicle;
        }
    }
    current_ = &lists_[city_ >= 0 && city_ < kCities ? city_ : 0].entries[0];
}

void FrontEndState::ClearVehicleLists() {
    for (VehicleList& list : lists_) list.count = 0;
    // current_ points into lists_, so it goes with them; IsBoat and PlayCurrentVehicle accept
    // null.
    current_ = nullptr;
}

// Brings the city and what hangs on it back to a valid state. A locked or out-of-range city falls
// back to Miami, then the start point and the vehicle return to the first choice, since both
// belong to the city. Calling it therefore discards the vehicle picked before.
void FrontEndState::CheckCity() {
    GameOptions* options = FrontEndOptions();
    // Without options no mode counts as available, which leaves Miami as the one city to choose.
    const auto available = [options](int32_t mode) { return options && options->IsModeAvailable(mode); };
    if ((city_ == kNice && !available(3)) || (city_ == kIstanbul && !available(5))) city_ = kMiami;
    if (city_ < 0 || city_ >= kCities) city_ = kMiami;
    // Shared with the streaming code, so it must follow each change of city_.
    StreamCurrentCity = city_;
    startPoint_ = 0;
    current_ = lists_[city_].count > 0 ? &lists_[city_].entries[0] : nullptr;
    DeriveFreeRideMode();
}

void FrontEndState::DeriveFreeRideMode() {
    const int32_t city = city_ >= 0 && city_ < kCities ? city_ : 0;
    // Three mission numbers are set aside per city, and vehicle 19, which is in each of the three
    // lists, takes the second. City 1 gives 80, or 81 with vehicle 19; city 2 gives 83 or 84.
    freeRideMode_ = 77 + 3 * city + (current_ && current_->vehicle == 19 ? 1 : 0);
}

bool FrontEndState::IsBoat() const {
    if (!current_) return false;
    const int32_t v = current_->vehicle;
    // The ranges are inclusive model numbers. The menu's own boats are 45 to 47, 69 to 71 and 83
    // to 85. The answer decides how many start points there are and which start-point queries
    // apply.
    return (v >= 45 && v <= 48) || (v >= 69 && v <= 71) || (v >= 83 && v <= 85) || (v >= 89 && v <= 91);
}

// Out-of-range choices fall back to the first game or city, which keeps the table access in
// bounds; the level is added unchecked and relies on the wrap in "nextsubgame".
int32_t FrontEndState::DrivingGameMission() const {
    const int32_t game = drivingGame_ >= 0 && drivingGame_ < kDrivingGames ? drivingGame_ : 0;
    const int32_t city = city_ >= 0 && city_ < kCities ? city_ : 0;
    return kFrontEndGameBase[game][city] + drivingGameLevel_;
}

// City 1, time 2 and weather 2 give "FMV\NICE_DUSK_WET.XMV". An index outside its table falls back
// to the first name.
void FrontEndState::MoodMovieName(char* out, int capacity) const {
    const int32_t city = city_ >= 0 && city_ < kCities ? city_ : 0;
    const int32_t time = timeOfDay_ >= 1 && timeOfDay_ <= 3 ? timeOfDay_ : 0;
    const int32_t weather = weather_ == 1 || weather_ == 2 ? weather_ : 0;
    std::snprintf(out, size_t(capacity), "FMV\\%s%s%s.XMV", kFrontEndMoodCity[city], kFrontEndMoodTime[time],
                  kFrontEndMoodWeather[weather]);
}

// City 2 and game 3 give "FMV\BULSURVIVAL.XMV". The level plays no part, so stepping through
// levels does not change the movie.
void FrontEndState::DrivingGameMovieName(char* out, int capacity) const {
    const int32_t city = city_ >= 0 && city_ < kCities ? city_ : 0;
    const int32_t game = drivingGame_ >= 0 && drivingGame_ < kDrivingGames ? drivingGame_ : 0;
    std::snprintf(out, size_t(capacity), "FMV\\%s%s.XMV", kFrontEndGameCity[city], kFrontEndGameNames[game]);
}

// Turns the argument of "cut" into a movie path: "13a" becomes "FMV\SC13a.XMV", and "recap" in
// either case selects the story's recap movie. False means that out must not be used.
bool FrontEndState::CutMovieName(const char* argument, char* out, int capacity) {
    if (!argument || !*argument) return false;
    const size_t length = std::strlen(argument);
    if (length > size_t(kCutArgumentLength)) return false;
    // One file name: no folders, devices or parent steps.
    if (std::strpbrk(argument, "\\/:") || std::strstr(argument, "..")) return false;
    const int written = strcasecmp(argument, "recap") == 0
                            ? std::snprintf(out, size_t(capacity), "%s", StorySequencer::kRecapMovie)
                            : std::snprintf(out, size_t(capacity), "FMV\\SC%s.XMV", argument);
    // snprintf answers the length it wanted to write, so a value of capacity or more means the
    // name was cut off, and it is refused.
    return written > 0 && written < capacity;
}

// Unlike a cut-scene name, a menu movie may contain folders: "FMV\CREDITS.XMV" passes. A leading
// slash, a colon or ".." is refused, which keeps the path relative, and so is an empty or overlong
// name.
bool FrontEndState::IsSafeMovieName(const char* name) {
    if (!name || !*name) return false;
    if (std::strlen(name) > size_t(kMovieArgumentLength)) return false;
    if (name[0] == '\\' || name[0] == '/' || std::strchr(name, ':')) return false;
    return std::strstr(name, "..") == nullptr;
}

// Answers -1 for an unknown key, not 0, because 0 is accepted as a mission number by the caller.
int32_t FrontEndState::SceneMission(const char* key) {
    if (!key) return -1;
    for (const FrontEndStateScene& scene : kFrontEndScenes)
        if (strcasecmp(scene.key, key) == 0) return scene.mission;
    return -1;
}

void FrontEndState::GammaText(float brightness, char16_t* out, int capacity) {
    char text[32];
    // Three significant digits with trailing zeros dropped: 1.25 shows as "1.25" and 1.0 as "1".
    std::snprintf(text, sizeof text, "%.3g", double(brightness));
    const size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '.' && length + 1 < sizeof text) {
        text[length] = '0';
        text[length + 1] = 0;
    }
    FrontEndWiden(out, capacity, text);
}

// Moves round the cities, leaving the third out until mode 5 is available. The second is not
// tested here: a step to a locked Nice is turned back to Miami by CheckCity, so with nothing
// unlocked either direction ends in Miami.
void FrontEndState::StepCity(const char* command, bool forward) {
    GameOptions* options = FrontEndOptions();
    const bool third = options && options->IsModeAvailable(5);
    if (forward) city_ = city_ == kMiami ? kNice : city_ == kNice ? (third ? kIstanbul : kMiami) : kMiami;
    else city_ = city_ == kMiami ? (third ? kIstanbul : kNice) : city_ == kIstanbul ? kNice : kMiami;
    FrontEndClick();
    CheckCity();
    // The same step serves two pages, and the prefix of the command tells them apart: "fe_" shows
    // the mood movie of the city, "dg_" the driving-game movie.
    if (strncasecmp(command, "fe_", 3) == 0) PlayMoodMovie();
    else PlayDrivingGameMovie();
}

// Moves to the next unlocked vehicle in the city's list, going round the ends.
void FrontEndState::StepVehicle(bool forward) {
    const VehicleList& list = lists_[city_ >= 0 && city_ < kCities ? city_ : 0];
    if (list.count > 0 && current_) {
        GameOptions* options = FrontEndOptions();
        // The position is recovered from the pointer. This needs current_ to lie in the list of
        // the present city, which CheckCity ensures after a change; another position is treated as
        // the first.
        int index = int(current_ - list.entries);
        if (index < 0 || index >= list.count) index = 0;
        // A list with no vehicle available keeps the current one.
        for (int step = 0; step < list.count; ++step) {
            index = FrontEndWrap(index + (forward ? 1 : -1), list.count);
            // Without options nothing is held back. The loop runs count times, so its last step
            // comes back to the vehicle it started from.
            if (!options || options->GetGameplayOptions()->IsVehicleUnlocked(list.entries[index].vehicle)) {
                current_ = &list.entries[index];
                break;
            }
        }
        PlayCurrentVehicle();
    }
    FrontEndClick();
}

// The mode is derived again because stepping on to or away from vehicle 19 changes the mission
// number, even when there is no movie player.
void FrontEndState::PlayCurrentVehicle() {
    if (current_) FrontEndSetMovie(current_->movie);
    DeriveFreeRideMode();
}

void FrontEndState::PlayMoodMovie() {
    char name[kMovieNameLength];
    MoodMovieName(name, sizeof name);
    FrontEndSetMovie(name);
}

void FrontEndState::PlayDrivingGameMovie() {
    char name[kMovieNameLength];
    DrivingGameMovieName(name, sizeof name);
    FrontEndSetMovie(name);
}

// Hands a movie to the cue state and makes the owner switch to it. The name is set before the
// switch is requested, so the cue state has it on entry. The owner's machine is used, not this
// state's own, so the whole menu is left.
void FrontEndState::PlayFullScreen(const char* name) {
    if (auto* cue = ServiceTable::Get<MovieCueState>(S::MovieCueState)) {
        cue->SetType(3);
        cue->SetName(name);
    }
    if (StateHost* owner = GetOwner()) owner->SetNext(S::MovieCueState);
}

void FrontEndState::RunMission(int32_t mission) {
    if (StorySequencer* story = StorySequencer::Live()) {
        // Clears the saved snapshot first, so that the chosen mission does not start with the
        // story's old one.
        story->ClearSnapshot();
        story->RunMission(mission);
    }
}

// Steps through the connected controllers and selects the new one at once. With none connected the
// index stays as it was.
void FrontEndState::StepController(bool forward) {
    InputManager* input = FrontEndInput();
    const int count = input ? input->ControllerCount() : 0;
    if (count <= 0) return;
    controllerIndex_ = FrontEndWrap(controllerIndex_ + (forward ? 1 : -1), count);
    input->SelectController(controllerIndex_);
}

// Moves the picture by one step on one axis; the other delta is 0 and matches neither test. The
// limits are compared with the offset before the step. The options receive the result even when a
// limit stopped the move.
void FrontEndState::StepScreenOffset(int32_t dx, int32_t dy) {
    if (dx < 0 && screenOffsetX_ >= -(kOffsetXLimit - 1)) screenOffsetX_ += dx;
    if (dx > 0 && screenOffsetX_ < kOffsetXLimit) screenOffsetX_ += dx;
    if (dy < 0 && screenOffsetY_ >= -(kOffsetYLimit - 1)) screenOffsetY_ += dy;
    if (dy > 0 && screenOffsetY_ < kOffsetYLimit) screenOffsetY_ += dy;
    FrontEndClick();
    if (GameOptions* options = FrontEndOptions()) options->SetScreenOffsets(screenOffsetX_, screenOffsetY_);
}

void FrontEndState::ReplyWide(const char16_t* text) {
    // The copy lives in a member, so a caller may pass a buffer of its own stack frame, as the
    // gamma and display-mode queries do. A longer text is cut to fit.
    FrontEndCopyWide(replyText_, int(std::size(replyText_)), text);
    if (FrontEndContext* context = GetFrontEndContext()) context->SetReplyWideText(replyText_);
}

// ---- Messages ---------------------------------------------------------------------------

void FrontEndState::OnMessage(const char* command, const char* argument) {
    // The handlers run in a fixed order and the first that answers true ends the search, so a name
    // known to two of them belongs to the earlier one. A message nobody knows is ignored.
    if (!command) return;
    if (keyMap_.OnMessage(command, argument)) return;
    if (Command(command, argument)) return;
    if (ChoiceQuery(command, argument)) return;
    OptionQuery(command);
}

// Carries out the commands that change something. True means that the name was recognised, even if
// the service it needed was missing and nothing happened, so the message is not taken for a query
// afterwards.
bool FrontEndState::Command(const char* command, const char* argument) {
    GameOptions* options = FrontEndOptions();
    GuiPageManager* pages = FrontEndPages();
    if (FrontEndIs(command, "fe_prevcity") || FrontEndIs(command, "dg_prevcity")) {
        StepCity(command, false);
    } else if (FrontEndIs(command, "fe_nextcity") || FrontEndIs(command, "dg_nextcity")) {
        StepCity(command, true);
    } else if (FrontEndIs(command, "nexttime") || FrontEndIs(command, "prevtime")) {
        // Four times of day, so a step forward from 3 returns to 0.
        timeOfDay_ = FrontEndWrap(timeOfDay_ + (FrontEndIs(command, "nexttime") ? 1 : -1), 4);
        FrontEndClick();
        PlayMoodMovie();
    } else if (FrontEndIs(command, "nextweather") || FrontEndIs(command, "prevweather")) {
        weather_ = FrontEndWrap(weather_ + (FrontEndIs(command, "nextweather") ? 1 : -1), 3);
        FrontEndClick();
        PlayMoodMovie();
    } else if (FrontEndIs(command, "fe_setupmood")) {
        // Opening the page drops a city that is not available and resets start point and vehicle
        // before the movie is picked.
        CheckCity();
        PlayMoodMovie();
    } else if (FrontEndIs(command, "fe_playweather") || FrontEndIs(command, "fe_playmood")) {
        PlayMoodMovie();
    } else if (FrontEndIs(command, "fe_enter_sp_screen")) {
        startPoint_ = 0;
    } else if (FrontEndIs(command, "nextstartpoint") || FrontEndIs(command, "prevstartpoint")) {
        // Boats have three start points, other vehicles four. The wrap also brings in a start
        // point left over from a larger range: 3 with a boat, one step forward, is 4 % 3 = 1.
        startPoint_ = FrontEndWrap(startPoint_ + (FrontEndIs(command, "nextstartpoint") ? 1 : -1), IsBoat() ? 3 : 4);
        FrontEndClick();
    } else if (FrontEndIs(command, "fe_playvehicle")) {
        PlayCurrentVehicle();
    } else if (FrontEndIs(command, "fe_nextvehicle") || FrontEndIs(command, "fe_prevvehicle")) {
        StepVehicle(FrontEndIs(command, "fe_nextvehicle"));
    } else if (FrontEndIs(command, "cops_toggle")) {
        policeOn_ = policeOn_ ? 0 : 1;
        FrontEndClick();
    } else if (FrontEndIs(command, "startgame")) {
        // The choices go into LevelSetup before the mission is started below. With no current
        // vehicle the model is 0.
        if (auto* level = ServiceTable::Get<LevelSetup>(S::LevelSetup)) {
            level->SetStartIndex(startPoint_);
            level->SetTimeOfDay(timeOfDay_);
            level->SetWeather(weather_);
            level->SetVehicleModel(current_ ? current_->vehicle : 0);
            level->SetFreeRideFlag(policeOn_);
        }
        // The free-ride mode is itself a mission number, kept up to date by DeriveFreeRideMode.
        RunMission(freeRideMode_);
    } else if (FrontEndIs(command, "fe_setupdg")) {
        CheckCity();
    } else if (FrontEndIs(command, "fe_playdg")) {
        PlayDrivingGameMovie();
    } else if (FrontEndIs(command, "nextdg") || FrontEndIs(command, "prevdg")) {
        drivingGame_ = FrontEndWrap(drivingGame_ + (FrontEndIs(command, "nextdg") ? 1 : -1), kDrivingGames);
        FrontEndClick();
        // The games have different numbers of levels, so the old level might not exist in the new
        // game.
        drivingGameLevel_ = 0;
        PlayDrivingGameMovie();
    } else if (FrontEndIs(command, "nextsubgame") || FrontEndIs(command, "prevsubgame")) {
        const int32_t game = drivingGame_ >= 0 && drivingGame_ < kDrivingGames ? drivingGame_ : 0;
        // The number of levels depends on the game, and this wrap is what keeps DrivingGameMission
        // within the game's own numbers.
        drivingGameLevel_ = FrontEndWrap(drivingGameLevel_ + (FrontEndIs(command, "nextsubgame") ? 1 : -1), levelCounts_[game]);
        FrontEndClick();
    } else if (FrontEndIs(command, "fe_dgstart")) {
        RunMission(DrivingGameMission());
    } else if (FrontEndIs(command, "newgame") || FrontEndIs(command, "continuegame")) {
        if (StorySequencer* story = StorySequencer::Live()) {
            // Both ways into the story drop the snapshot, as RunMission does for single missions.
            story->ClearSnapshot();
            if (FrontEndIs(command, "newgame")) story->NewGame();
            else story->Continue();
        }
    } else if (const char* file = FrontEndSuffix(command, argument, "runmission=mission")) {
        char* end = nullptr;
        const long mission = std::strtol(file, &end, 10);
        // The digits must be followed by exactly ".mps", in either case:
        // "runmission=mission12.mps" starts mission 12, while "mission12" alone or a number of
        // 1000 or more is ignored.
        if (end != file && strcasecmp(end, ".mps") == 0 && mission >= 0 && mission < 1000) RunMission(int32_t(mission));
    } else if (FrontEndIs(command, "cut")) {
        char name[MovieCueState::kNameCapacity];
        if (CutMovieName(argument, name, int(sizeof name))) PlayFullScreen(name);
        else platform::DebugPrintf("FrontEndState: no cut-scene movie for \"%.32s\"\n", argument ? argument : "");
    } else if (FrontEndIs(command, "extra_makingof")) {
        PlayFullScreen("FMV\\THEMAKINGOF.XMV");
    } else if (FrontEndIs(command, "extra_credits")) {
        PlayFullScreen("FMV\\CREDITS.XMV");
    } else if (FrontEndIs(command, "extra_trailer1")) {
        const int32_t language = options ? options->GetTextLanguage() : 0;
        // Languages 1 to 4 have their own file; the others share the first.
        PlayFullScreen(kFrontEndTrailerOne[language >= 1 && language <= 4 ? language : 0]);
    } else if (FrontEndIs(command, "extra_trailer2")) {
        PlayFullScreen(kFrontEndTrailerTwo);
    } else if (FrontEndIs(command, "extra_trailer3")) {
        PlayFullScreen(kFrontEndTerritoryTrailer);
    } else if (FrontEndIs(command, "loadsave") || FrontEndIs(command, "loadreplay")) {
        // A switch inside this state's own child machine: the menu, its pages and its music stay
        // loaded.
        SetNext(FrontEndIs(command, "loadsave") ? S::FrontEndState178 : S::FrontEndState177);
    } else if (FrontEndIs(command, "autosave_failed")) {
        if (pages) pages->SelectScreenPage(kMenuLayer, "as_failed");
    } else if (FrontEndIs(command, "exitmenu")) {
        // Asks for confirmation only from the title menu; in the other child states the command is
        // accepted without effect.
        if (pages && CurrentId() == S::TitleMenuState) pages->GoToScreenPage(kMenuLayer, "QuitCon");
    } else if (FrontEndIs(command, "mouseclick_dropback") || FrontEndIs(command, "settings_accept")) {
        if (pages) pages->ScreenGoBack(kMenuLayer);
    } else if (const char* name = FrontEndSuffix(command, argument, "movie=")) {
        // A command without a name arrives here as an empty string and is refused by the check, so
        // name is not null.
        if (IsSafeMovieName(name)) FrontEndSetMovie(name);
        else platform::DebugPrintf("FrontEndState: refused menu movie \"%.64s\"\n", name);
    } else if (FrontEndIs(command, "toggle_ctrl_incar")) {
        controlInCar_ = controlInCar_ ? 0 : 1;
    } else if (FrontEndIs(command, "prev_controller") || FrontEndIs(command, "next_controller")) {
        StepController(FrontEndIs(command, "next_controller"));
    } else if (FrontEndIs(command, "joystick_backup")) {
        controllerBackup_ = controllerIndex_;
    } else if (FrontEndIs(command, "settings_restore_no_dropback")) {
        controllerIndex_ = controllerBackup_;
    } else if (FrontEndIs(command, "settings_restore")) {
        if (pages) pages->ScreenGoBack(kMenuLayer);
        controllerIndex_ = controllerBackup_;
    } else if (FrontEndIs(command, "start_screenadjust")) {
        if (options) {
            // Starts from the stored offsets, so the arrows move on from what the options hold.
            screenOffsetX_ = options->GetScreenOffsetX();
            screenOffsetY_ = options->GetScreenOffsetY();
        }
    } else if (FrontEndIs(command, "scrn_left") || FrontEndIs(command, "scrn_right")) {
        StepScreenOffset(FrontEndIs(command, "scrn_left") ? -kOffsetXStep : kOffsetXStep, 0);
    } else if (FrontEndIs(command, "scrn_up") || FrontEndIs(command, "scrn_down")) {
        StepScreenOffset(0, FrontEndIs(command, "scrn_up") ? -kOffsetYStep : kOffsetYStep);
    } else if (FrontEndIs(command, "fe_quitgame")) {
        if (MessageBus* bus = FrontEndBus()) bus->Post("quit");
    } else if (FrontEndIs(command, "restore_accept")) {
        if (options) {
            // The page sent a "restore_enter_" command beforehand, and its position in
            // kFrontEndRestoreEnter is the case taken here. If none came during this visit the
            // kind is 0, the gameplay settings.
            switch (restoreKind_) {
            case 0: options->ResetGameplaySettings(); break;
            case 1: options->ResetCheats(); break;
            case 2: options->ResetControllerSettings(); break;
            case 3: options->ResetKeyMap(); break;
            case 4: options->ResetAudioSettings(); break;
            case 5: options->ResetSoundDevice(); break;
            case 6: options->ResetDisplaySettings(); break;
            case 7: options->ResetGraphicsSettings(); break;
            default: break;
            }
        }
        // The page goes back even when the options are missing, so the player is not left on the
        // question.
        if (pages) pages->ScreenGoBack(kMenuLayer);
    } else {
        for (int32_t i = 0; i < int32_t(std::size(kFrontEndRestoreEnter)); ++i)
            if (FrontEndIs(command, kFrontEndRestoreEnter[i])) {
                restoreKind_ = i;
                return true;
            }
        // The start-point choices: "miami_sp 2", "boat_nice_sp3", ...
        for (const char* prefix : {"miami_sp", "nice_sp", "istan_sp", "boat_miami_sp", "boat_nice_sp", "boat_istan_sp"}) {
            const int32_t n = FrontEndNumber(command, argument, prefix);
            if (n >= 1) {
                // The pages count start points from 1 and the member from 0: "miami_sp 2" stores
                // 1. The city in the name is not compared with the current one.
                startPoint_ = n - 1;
                FrontEndClick();
                return true;
            }
            // The prefix matched but the number was missing, malformed or 0: the command counts as
            // handled and the choice stays.
            if (FrontEndSuffix(command, argument, prefix)) return true;
        }
        return false;
    }
    return true;
}

// Answers queries about the menu's own choices and about what is unlocked. Many branches set state
// 2 when something is locked and otherwise leave the context's state untouched, so the pages see
// whatever it held before the query.
bool FrontEndState::ChoiceQuery(const char* command, const char* argument) {
    GameOptions* options = FrontEndOptions();
    // Missing options count as locked, for missions and cheats alike.
    const auto missionAvailable = [options](uint32_t n) { return options && options->IsMissionAvailable(n); };
    const auto cheatUnlocked = [options](int32_t i) { return options && options->IsCheatUnlocked(i); };
    // Worked out before the comparisons, as several branches use it; without platform information
    // the Americas apply.
    const int32_t region = [] {
        const auto* platform = ServiceTable::Get<PlatformInfo>(S::PlatformInfo);
        return platform ? platform->GetRegion() : int32_t(Region::Americas);
    }();
    static constexpr const char* kTimes[] = {"stat_dawn", "stat_day", "stat_dusk", "stat_night"};
    for (int32_t i = 0; i < 4; ++i)
        if (FrontEndIs(command, kTimes[i])) {
            // The chosen time is enabled and the other three are disabled.
            FrontEndSetState(timeOfDay_ == i ? 0 : 2);
            return true;
        }
    if (FrontEndIs(command, "stat_city")) {
        // The city number doubles as the state, so the page tells the three cities apart by 0, 1
        // and 2. The weather query below does the same.
        FrontEndSetState(city_);
    } else if (FrontEndIs(command, "stat_weather")) {
        FrontEndSetState(weather_);
    } else if (FrontEndIs(command, "reqvehicletext")) {
        if (FrontEndContext* context = GetFrontEndContext()) context->SetReplyText("");
    } else if (FrontEndIs(command, "stat_cops")) {
        FrontEndSetState(policeOn_ ? 0 : 1);
    } else if (FrontEndIs(command, "stat_undernice") || FrontEndIs(command, "stat_underinst")) {
        // The city is reached through story missions: 11 opens the one item, 22 the other.
        if (!missionAvailable(FrontEndIs(command, "stat_undernice") ? 11 : 22)) FrontEndSetState(2);
    } else if (const char* word = FrontEndSuffix(command, argument, "stat_dg")) {
        while (*word == ' ') ++word;
        // The word may follow directly or after blanks, as in "stat_dg trail". An out-of-range
        // game becomes -1 here instead of 0, so that no word is reported as chosen.
        const int32_t game = drivingGame_ >= 0 && drivingGame_ < kDrivingGames ? drivingGame_ : -1;
        FrontEndSetState(game >= 0 && strcasecmp(word, kFrontEndGameWords[game]) == 0 ? 0 : 2);
    } else if (FrontEndIs(command, "stat_subgame")) {
        // Three levels can be told apart by the state; from level 2 on the answer stays 2.
        FrontEndSetState(drivingGameLevel_ <= 0 ? 0 : drivingGameLevel_ == 1 ? 1 : 2);
    } else if (const char* key = FrontEndSuffix(command, argument, "stat_sc")) {
        // "stat_sc13b" looks up mission 11. Keys longer than the table's longest are not looked
        // up, and an unknown key leaves the state alone.
        const int32_t mission = std::strlen(key) <= 3 ? SceneMission(key) : -1;
        if (mission >= 0 && !missionAvailable(uint32_t(mission))) FrontEndSetState(2);
    } else if (FrontEndIs(command, "stat_recap")) {
        if (!missionAvailable(32)) FrontEndSetState(2);
    } else if (FrontEndIs(command, "stat_trailer1") || FrontEndIs(command, "stat_trailer2")) {
        if (region == int32_t(Region::Japan)) FrontEndSetState(2);
    } else if (FrontEndIs(command, "stat_ctrl_incar") || FrontEndIs(command, "stat_incar")) {
        FrontEndSetState(controlInCar_ == 1 ? 0 : 1);
    } else if (FrontEndIs(command, "stat_incara") || FrontEndIs(command, "stat_incarb")) {
        const bool configB = options && options->GetControlSetting() != 0;
        const bool pageB = FrontEndIs(command, "stat_incarb");
        // There is one page for each of the two control settings. The page that does not match the
        // current setting is disabled; the matching one shows whether control in the car is on.
        FrontEndSetState(configB != pageB ? 2 : controlInCar_ == 1 ? 0 : 1);
    } else if (FrontEndIs(command, "txt_controller")) {
        InputManager* input = FrontEndInput();
        // The index must be 0 to 7 for a name to be asked for; otherwise, or when there is no
        // name, the page shows a dash.
        const char16_t* name = input && controllerIndex_ >= 0 && controllerIndex_ <= 7
                                   ? input->GetControllerName(controllerIndex_)
                                   : nullptr;
        ReplyWide(name ? name : u"-");
    } else if (FrontEndIs(command, "stat_controllercount_arrow")) {
        InputManager* input = FrontEndInput();
        // The arrows make sense only with something to step to, so they need two controllers.
        FrontEndSetState(input && input->ControllerCount() >= 2 ? 0 : 2);
    } else if (FrontEndIs(command, "stat_no_ctrl_detected")) {
        InputManager* input = FrontEndInput();
        // The notice is disabled as soon as one controller is present.
        if (input && input->ControllerCount() >= 1) FrontEndSetState(2);
    } else if (FrontEndIs(command, "stat_cheats")) {
        if (!options || !options->IsAnyCheatUnlocked()) FrontEndSetState(2);
    } else if (FrontEndIs(command, "stat_language_settings")) {
        if (region == int32_t(Region::Asia)) FrontEndSetState(2);
    } else {
        // -1 means another query or no number behind the prefix, and the search goes on; 0 is a
        // valid number here.
        if (const int32_t mission = FrontEndNumber(command, argument, "stat_mis"); mission >= 0) {
            if (!missionAvailable(uint32_t(mission))) FrontEndSetState(2);
            return true;
        }
        if (const int32_t cheat = FrontEndNumber(command, argument, "stat_cheat"); cheat >= 0) {
            if (!cheatUnlocked(cheat)) FrontEndSetState(2);
            return true;
        }
        for (int32_t i = 0; i < int32_t(std::size(kFrontEndCheatQueries)); ++i)
            if (FrontEndIs(command, kFrontEndCheatQueries[i])) {
                if (!cheatUnlocked(i)) FrontEndSetState(2);
                else FrontEndSetState(options->GetGameplayOptions()->IsCheatOn(i) ? 0 : 1);
                return true;
            }
        // "stat_miami_sp 2", "stat_nice_boat_sp3", ...
        static constexpr struct {
            const char* prefix;
            int32_t city;
            bool boat;
        } kPoints[] = {{"stat_miami_sp", kMiami, false},     {"stat_nice_sp", kNice, false},
                       {"stat_istan_sp", kIstanbul, false},  {"stat_miami_boat_sp", kMiami, true},
                       {"stat_nice_boat_sp", kNice, true},   {"stat_istan_boat_sp", kIstanbul, true}};
        for (const auto& point : kPoints) {
            const int32_t n = FrontEndNumber(command, argument, point.prefix);
            if (n < 0) continue;
            // A start point of another city, or of the other kind of vehicle, is disabled. With a
            // boat in Nice and startPoint_ 2, "stat_nice_boat_sp3" answers 0 and
            // "stat_nice_boat_sp1" answers 1.
            if (city_ != point.city || IsBoat() != point.boat) FrontEndSetState(2);
            else FrontEndSetState(n - 1 == startPoint_ ? 0 : 1);
            return true;
        }
        return false;
    }
    return true;
}

// Last in the chain: answers queries about the stored options and changes none of them. Without
// options it reports the query as unknown.
bool FrontEndState::OptionQuery(const char* command) {
    GameOptions* options = FrontEndOptions();
    if (!options) return false;
    const ProfileBlock& block = options->Block();
    for (const FrontEndStateFlag& flag : kFrontEndFlags)
        if (FrontEndIs(command, flag.query)) {
            FrontEndSetState(reinterpret_cast<const uint8_t*>(&block)[flag.offset] != 0 ? 0 : 1);
            return true;
        }
    for (int32_t i = 0; i < GameOptions::kLanguageCount; ++i) {
        // Both names are built for each language and compared whole. The longest,
        // "Stat_PortugueseAudio", has 20 characters and fits.
        char audio[32], text[32];
        std::snprintf(audio, sizeof audio, "Stat_%sAudio", kFrontEndLanguages[i]);
        std::snprintf(text, sizeof text, "Stat_%sText", kFrontEndLanguages[i]);
        if (FrontEndIs(command, audio) || FrontEndIs(command, text)) {
            const int32_t language = FrontEndIs(command, audio) ? block.audioLanguage : block.textLanguage;
            FrontEndSetState(language != i ? 1 : 0);
            return true;
        }
    }
    JukeboxSelection jukebox{};
    if (FrontEndIs(command, "Stat_Vib")) {
        // Vibration is a fraction, shown on the page as on or off with the border at one half.
        FrontEndSetState(options->GetVibration() > 0.5f ? 0 : 1);
    } else if (FrontEndIs(command, "Stat_Config")) {
        FrontEndSetState(block.controlSetting != 0 ? 1 : 0);
    } else if (FrontEndIs(command, "Val_Turn")) {
        FrontEndSetValue(uint32_t(block.gameplay.sensitivity));
    } else if (FrontEndIs(command, "Stat_Sub")) {
        FrontEndSetState(options->GetSubtitles() ? 0 : 1);
    } else if (FrontEndIs(command, "Val_Volume")) {
        FrontEndSetValue(uint32_t(block.effectsVolume));
    } else if (FrontEndIs(command, "Val_Music")) {
        FrontEndSetValue(uint32_t(block.musicVolume));
    } else if (FrontEndIs(command, "val_overallvol")) {
        FrontEndSetValue(uint32_t(block.overallVolume));
    } else if (FrontEndIs(command, "val_mixer")) {
        FrontEndSetValue(block.sampleRate);
    } else if (FrontEndIs(command, "Stat_Sd")) {
        FrontEndSetState(block.soundMode == 0 ? 0 : block.soundMode == 1 ? 1 : 2);
    } else if (FrontEndIs(command, "Stat_Jukebox")) {
        FrontEndSetState(options->GetJukeboxSelection(&jukebox) ? 0 : 1);
    } else if (FrontEndIs(command, "Stat_Custom")) {
        // Works as a one-time signal. With no selection the item is disabled and the flag armed;
        // the first query after a selection appears answers 1 and clears the flag, and later ones
        // leave the state alone until the selection goes or the menu is entered again.
        if (!options->GetJukeboxSelection(&jukebox)) {
            FrontEndSetState(2);
            customSoundtrackShown_ = 1;
        } else if (customSoundtrackShown_) {
            FrontEndSetState(1);
            customSoundtrackShown_ = 0;
        }
    } else if (FrontEndIs(command, "Txt_Soundtrack")) {
        if (options->GetJukeboxSelection(&jukebox)) ReplyWide(jukebox.texts[0]);
    } else if (FrontEndIs(command, "Txt_SoundDriver")) {
        if (const char16_t* name = options->GetSoundDeviceName()) ReplyWide(name);
    } else if (FrontEndIs(command, "stat_sd_nosound")) {
        // A negative device index stands for no sound: this item is then enabled, and the driver's
        // name in the next branch is disabled.
        FrontEndSetState(block.deviceIndex < 0 ? 0 : 2);
    } else if (FrontEndIs(command, "stat_sounddriver_txt")) {
        if (block.deviceIndex < 0) FrontEndSetState(2);
    } else if (FrontEndIs(command, "stat_sd_count_arrow")) {
        auto* engine = ServiceTable::Get<SoundEngine>(S::SoundEngine);
        FrontEndSetState(engine && engine->GetDeviceCount() > 1 ? 0 : 2);
    } else if (FrontEndIs(command, "stat_eax")) {
        FrontEndSetState(options->IsEaxOn() ? 0 : 1);
    } else if (FrontEndIs(command, "Stat_Aspect")) {
        FrontEndSetState(block.displayAspect == 2 ? 2 : 0);
    } else if (FrontEndIs(command, "Val_TC_MotionBlur")) {
        // Turns the fraction into a whole number for the page: 0.5 gives 5.025 and so 5, 1.0 gives
        // 10. The factor is a little above 10 so that a product just below a whole number does not
        // lose a step. A value that does not fit gives 0.
        FrontEndSetValue(uint32_t(WholePartOr<int32_t>(block.motionBlur * 10.05f, 0)));
    } else if (FrontEndIs(command, "txt_gamma")) {
        char16_t text[16];
        GammaText(block.brightness, text, int(std::size(text)));
        ReplyWide(text);
    } else if (FrontEndIs(command, "txt_displayres")) {
        char16_t text[DisplayModeMenuEntry::kTextLength + 1];
        // Copies the full fixed length and adds the end mark itself, so the stored text need not
        // have one.
        for (int i = 0; i < DisplayModeMenuEntry::kTextLength; ++i) text[i] = block.displayMode.text[i];
        text[DisplayModeMenuEntry::kTextLength] = 0;
        ReplyWide(text);
    } else if (FrontEndIs(command, "stat_drawdist_low") || FrontEndIs(command, "stat_drawdist_medium") ||
               FrontEndIs(command, "stat_drawdist_high")) {
        // The three queries act as radio buttons: the name is turned into the level it stands for,
        // and the one that matches the stored level is enabled. The filter queries below work the
        // same way.
        const int32_t want = FrontEndIs(command, "stat_drawdist_low") ? 0 : FrontEndIs(command, "stat_drawdist_medium") ? 1 : 2;
        FrontEndSetState(block.drawDistance == want ? 0 : 2);
    } else if (FrontEndIs(command, "stat_filter_none") || FrontEndIs(command, "stat_filter_bi") ||
               FrontEndIs(command, "stat_filter_tri")) {
        const int32_t want = FrontEndIs(command, "stat_filter_none") ? 0 : FrontEndIs(command, "stat_filter_bi") ? 1 : 2;
        FrontEndSetState(block.filterLevel == want ? 0 : 2);
    } else if (FrontEndIs(command, "stat_enable_antialias")) {
        if (!antialiasAvailable_) FrontEndSetState(2);
    } else if (FrontEndIs(command, "stat_antialias")) {
        // Missing support outranks the stored setting, so an option saved as on still shows as
        // disabled.
        FrontEndSetState(!antialiasAvailable_ ? 2 : block.antialias ? 0 : 1);
    } else {
        for (int32_t n = 1; n <= 4; ++n) {
            char query[32];
            std::snprintf(query, sizeof query, "stat_restoretitle%d", n);
            if (!FrontEndIs(command, query)) continue;
            // Each title serves two neighbouring restore kinds: title 2 answers 0 for kind 2, 1
            // for kind 3 and 2 for the rest. Four titles thus cover the eight entries of
            // kFrontEndRestoreEnter.
            FrontEndSetState(restoreKind_ == 2 * n - 2 ? 0 : restoreKind_ == 2 * n - 1 ? 1 : 2);
            return true;
        }
        return false;
    }
    return true;
}
