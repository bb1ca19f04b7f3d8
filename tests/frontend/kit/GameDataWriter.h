#pragma once
// The test city as the game's data: every file the real program reads to boot, show its menus
// and play MiniCity's mission 1, laid out as the README's "What the program reads" gives them
// (GAME.INI, TERRITORY\AMERICAS\GAMECONFIG.TXT, the English texts, font bank and sound bank, the
// menu sounds and front-end music, the GUI pages, the overlays, the city and mission 1's files).
// Mission 1's own records make the player on foot beside his car and set the traffic counts;
// nothing else is made by whoever plays it. Every texture written has a colour of its own
// (KitColour), none black or white. The kit program `velkor_testdata` writes it into a folder;
// the end-to-end tests and the whole-game benchmark write it into theirs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Vec4.h"

class TempFolder;

namespace testkit {

enum class GameDataVariant {
    kDay,        // Miami by day, dry
    kNightRain,  // the same city at night in the rain (weather 2)
    kFullLoad,   // every traffic category asked for in full, the population filled by walking mission characters
};

// The night mood's fog colour (0.08, 0.1, 0.2), which the sky box past the fog's end takes.
inline constexpr uint32_t kNightFogColour = 0x141933;

// The level personality the population gives its own pedestrians (ambient and at placed points)
// and every traffic driver but the special ones: the kit writes as many instances of it as can
// hold one at once, the traffic's driver records (12) and the population's pedestrians (8).
inline constexpr int32_t kAmbientPersonality = 5;
inline constexpr int32_t kAmbientPersonalityHolders = 12 + 8;

// "day", "night-rain", "full-load"; false for any other name.
bool ParseGameDataVariant(const std::string& name, GameDataVariant* out);
const char* GameDataVariantName(GameDataVariant variant);

struct GameDataPlan {
    GameDataVariant variant = GameDataVariant::kDay;
    // What mission 1's traffic density node asks for in the ambient category ("pDensity"); the
    // attractor categories get attractorDensity ("pAttractorParkedCarDensity") and the parked
    // one parkedDensity. kFullLoad raises all three to the traffic manager's per-category limit.
    int32_t trafficDensity = 7;
    int32_t attractorDensity = 2;
    int32_t parkedDensity = 1;
    // A pedestrian mission character whose personality walks waypoints (the level's personality
    // 1, Default.acp's) stands kDoorWalkerAway from the car on its passenger side, right after
    // the player.
    bool doorWalker = false;
    // Mission characters on foot (wandering the pavements) and parked mission cars in mission
    // 1's records after the player (MissionOneActors); -1: the variant's own (kExtraWalkers and
    // kExtraCars with kFullLoad, none otherwise).
    int32_t missionWalkers = -1;
    int32_t missionCars = -1;
    // When set: mission 1's records (and the objects' own data) place the player, or his car,
    // there instead of at MissionOneActors' places.
    std::optional<Vec4> playerAt, carAt;
};

// Mission 1's actors, in its "EMOB" order: the player's car, then the player (role 1) standing
// beside its driver's door, armed by his template ("pWeapon"); with kFullLoad (or the plan's own
// counts), kExtraWalkers mission characters on foot and kExtraCars parked mission cars follow.
// kFullLoad parks none: traffic and a pursuit unit fill the vehicle pool with the player's car.
// Every mission character in play, like every traffic driver and police officer, is ticked
// through a control machine, and the control list holds 40: the walkers are what is left of it
// after the player's and those of the most drivers and officers the vehicle pool can seat (13
// cars besides the player's: at most 5 unit cars of two officers and 8 traffic drivers). With the
// population's own 8 pedestrians the load the game holds at once stays below its 64 characters.
struct MissionOneActors {
    static constexpr int32_t kCar = 0;
    static constexpr int32_t kPlayer = 1;
    static constexpr int32_t kControlMachines = 40;
    static constexpr int32_t kMostDriversAndOfficers = 5 * 2 + 8;
    static constexpr int32_t kExtraWalkers = kControlMachines - 1 - kMostDriversAndOfficers;
    // Live at once near the start with kFullLoad: the player, the walkers and the population's
    // own 8 pedestrians (the traffic drivers come on top).
    static constexpr int32_t kHeldCharacters = 1 + kExtraWalkers + 8;
    static constexpr int32_t kExtraCars = 0;
    // The extra walkers' actors follow the player's (a plan without doorWalker); each wanders the
    // pavements' lanes with the mission's personality kWalkerPersonality or the one after it, in
    // turn ("pPersonalityIndex" without the top bit counts from the mission's first).
    static constexpr int32_t kFirstWalker = 2;
    static constexpr uint32_t kWalkerPersonality = 1;
    // The car's model: the first of mission 1's mission models, in the mission's vehicle set.
    static constexpr int32_t kCarModel = 33;
    // The police's car in Miami, in the mission's vehicle set beside the player's (with its
    // sounds); the mission's pursuit set-up node gives the police a spawn rate of
    // kPoliceChasers x 0.1.
    static constexpr int32_t kPoliceCarModel = 9;
    static constexpr int32_t kPoliceChasers = 30;
    // The car stands on the road at the mission's start facing +x; the player stands
    // kPlayerAside to its driver's side facing it.
    static constexpr float kCarHeading = 1.5707964f;
    static constexpr float kPlayerAside = 5.0f;
    // The player template's "pWeapon": 1, weapon kind 0 (the pistol), given when he is made.
    static constexpr int32_t kPlayerWeapon = 1;
    // With the plan's doorWalker: that character's actor, facing the car from its passenger side.
    static constexpr int32_t kDoorWalker = 2;
    // "pPersonalityIndex" with the top bit set names a level personality, not one of the mission's.
    static constexpr uint32_t kDoorWalkerPersonality = 0x80000001u;
    static constexpr float kDoorWalkerAway = 10.0f;
    static Vec4 CarAt();
    static Vec4 PlayerAt();
    static Vec4 DoorWalkerAt();
};

// The sound archive's bank of the cars' engine loops (on load, off load, idle), which the city's
// vehicle sound descriptions name.
inline constexpr int32_t kEngineBank = 3;

// Mission 1's logic besides its actors: node i is the "LEND" record i. The relay starts the
// traffic density, the pursuit set-up and the watch on the player's health; his death (health
// at most 0) starts the failure, which shows kFailText of "Missions\Mission01.txt" (kFailWords)
// for kFailDelay seconds before the mission ends.
struct MissionOneLogic {
    static constexpr uint16_t kRelay = 0, kTrafficDensity = 1, kPursuitSetup = 2, kDeathWatch = 3, kFail = 4;
    static constexpr int32_t kFailText = 10;
    static constexpr float kFailDelay = 3.0f;
    static constexpr const char16_t* kFailWords = u"Wasted. The mission has failed.";
};

// The mission-end menu's pages in the pause's page file: the failed mission's page (its buttons
// restart, then quit, each asking kQuestion) and the question (yes, then back).
struct MissionEndPages {
    static constexpr const char* kFailed = "MissFailed";
    static constexpr const char* kQuestion = "EndSure";
};

// Mission 1's "EM__" section for the plan.
std::vector<uint8_t> MissionOneSection(const GameDataPlan& plan);

// Writes the whole data folder. Answers the number of textures painted (each a colour of its own).
int WriteGameData(const TempFolder& folder, const GameDataPlan& plan = {});

// Where every page puts its panel and its line of text (rectangles x, y, width, height in
// fractions of the screen), and the textures of each page file: sprite id i shows texture i.
struct GamePageLayout {
    static constexpr int32_t kPanelSprite = 0;
    // A button's selected, normal and disabled looks: sprites kButtonSprite + 0, 1, 2.
    static constexpr int32_t kButtonSprite = 1;
    static constexpr uint32_t kTextures = 4;
    // The first button's rectangle; each next one kButtonStep lower.
    static constexpr float kButton[4] = {0.1f, 0.1f, 0.2f, 0.1f};
    static constexpr float kButtonStep = 0.1f;
    static constexpr float kPanel[4] = {0.5f, 0.1f, 0.4f, 0.3f};
    // The line (text id kLineText + the page's place in its file: the page's title) lies on the panel.
    static constexpr int32_t kLineText = 2;
    // Each button's label: text id kLabelText + kLabelsPerPage x the page's place in its file +
    // the button's place on the page, written kLabelInset into the button's rectangle.
    static constexpr int32_t kLabelText = 100, kLabelsPerPage = 10;
    static constexpr float kLabelInset = 0.01f;
    static constexpr float kLine[4] = {0.55f, 0.2f, 0.3f, 0.1f};
    static constexpr float kLineScale = 2.0f;
    // The colour of a sprite of a page file ("FRONT" for "GUI\\FRONT"), 0 for none.
    static uint32_t Colour(const std::string& file, int32_t sprite);
};

// The colours WriteGameData paints in order: the font's glyphs, the textures of the page files,
// then the loading screen's image, its icon frames and the white flash's sprites (the HUD marker
// set after them in the white flash's file takes fixed colours, MiniCity::MarkerColour).
struct GameDataColours {
    static constexpr uint32_t kFont = 0;
    static constexpr uint32_t kFirstPage = 1;
    static constexpr uint32_t kPageFiles = 8;
    static uint32_t LoadingImage();
};

class KitColours;

// The page files ("TERRITORY\AMERICAS\GUI\<name>.MEC" and the locale's "GUI\<name>.TXT") in
// the order WriteGamePages writes (and paints) them.
inline constexpr const char* kGamePageFiles[] = {"LANGUAGE", "BOOTUP", "MUMAIN", "FRONT",
                                                 "PAUSE",    "NAME",   "FILMDIRECTOR", "NOCONT"};

// The pages the boot, the front end and the pause ask for, each a button per action the game
// takes there (Enter posts the button's action, Down moves to the next button) labelled with
// what it does, and a panel with the page's title; every page file's textures painted from
// colours in turn.
void WriteGamePages(const TempFolder& folder, KitColours& colours);

}  // namespace testkit
