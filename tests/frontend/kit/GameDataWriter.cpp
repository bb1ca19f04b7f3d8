#include "frontend/kit/GameDataWriter.h"

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "ai/PersonalityFile.h"
#include "ai/PersonalityLoader.h"
#include "ai/PursuitSystem.h"
#include "ai/kit/AcpWriter.h"
#include "audio/kit/SoundArchiveWriter.h"
#include "audio/kit/VsbWriter.h"
#include "characters/PedPopulation.h"
#include "frontend/GuiPage.h"
#include "frontend/HudRadar.h"
#include "frontend/LoadingScreen.h"
#include "frontend/OverlayTaskList.h"
#include "frontend/kit/FrontEndKit.h"
#include "frontend/kit/HudLayoutWriter.h"
#include "frontend/kit/MecWriter.h"
#include "frontend/kit/ProfileKit.h"
#include "kit/ChunkWriter.h"
#include "kit/FontWriter.h"
#include "kit/MdpcWriter.h"
#include "kit/KitTextures.h"
#include "kit/TempFolder.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "render/RenderPackageFormat.h"
#include "script/kit/LevelPlayerMission.h"
#include "traffic/TrafficManager.h"

namespace testkit {

static_assert(kAmbientPersonalityHolders == TrafficManager::kRecords + int32_t(PedPopulation::kPedestrianLimit));
static_assert(kAmbientPersonalityHolders <= Personality::kCapacity);

namespace {

constexpr const char* kLocale = "TERRITORY/AMERICAS/LOCALE/ENGLISH/";
// Mission 1's logic nodes by type code: the start relay (node 0), the traffic density, the
// pursuit set-up, the watch on the player's health and the mission's failure.
constexpr uint8_t kRelayNode = 1, kTrafficDensityNode = 104, kPursuitSetupNode = 102, kCharacterWatchNode = 19,
                  kMissionFailNode = 6;
// The car's body stands its ride height above the road.
constexpr float kCarRide = 0.6f;
// Just above the ground: the player drops onto it and lands before he walks.
constexpr float kPlayerDrop = 0.25f;

std::string GameDataUtf16(const std::u16string& text) {
    std::string bytes;
    for (char16_t unit : u"\xFEFF" + text) {
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    return bytes;
}

std::string GameDataString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The mission characters on foot the plan's mission 1 brings.
int32_t MissionOneWalkers(const GameDataPlan& plan) {
    if (plan.missionWalkers >= 0) return plan.missionWalkers;
    return plan.variant == GameDataVariant::kFullLoad ? MissionOneActors::kExtraWalkers : 0;
}

// An "MDPC" package of no models whose texture block holds `textures` textures of container
// `container` (side x side), each painted a colour of its own in turn, then one texture of each
// of `fixed` colours; texture i is set i's, its material materials[i] (plain past its end).
std::vector<uint8_t> KitTexturePackage(int32_t container, uint32_t textures, uint32_t side, KitColours& colours,
                                       const std::vector<uint32_t>& fixed = {}, const std::vector<uint32_t>& materials = {}) {
    std::vector<uint32_t> painted;
    for (uint32_t t = 0; t < textures; ++t) painted.push_back(colours.Next() & 0xFFFFFFu);
    painted.insert(painted.end(), fixed.begin(), fixed.end());
    return TexturePackage(container, painted, side, materials);
}

// A streamed overlay image file: an "IMAG" image holding a KitTexturePackage.
std::string OverlayImageFile(int32_t container, uint32_t textures, uint32_t side, KitColours& colours,
                             const std::vector<uint32_t>& fixed = {}, const std::vector<uint32_t>& materials = {}) {
    ChunkWriter inner;
    inner.Add("MDPC", KitTexturePackage(container, textures, side, colours, fixed, materials), kMdpcVersion);
    ChunkWriter file;
    file.AddContainer("IMAG", inner);
    return GameDataString(file.BuildStreamed());
}

MecPage GamePage(const char* name, const std::vector<const char*>& actions) {
    constexpr int32_t kUp = 0, kDown = 1, kAccept = 4;
    MecPage page{.name = name};
    std::vector<MecItem> items;
    for (size_t i = 0; i < actions.size(); ++i) {
        MecItem button = MecItem::Button(GamePageLayout::kButton[0], GamePageLayout::kButton[1] + GamePageLayout::kButtonStep * float(i))
                             .Action(kAccept, actions[i]);
        button.rect[2] = GamePageLayout::kButton[2], button.rect[3] = GamePageLayout::kButton[3];
        // Selected, normal and disabled each show their own texture.
        for (size_t g = 0; g < button.groups.size(); ++g) button.groups[g][0].sprite = GamePageLayout::kButtonSprite + int32_t(g);
        if (i + 1 < actions.size()) button.Link(kDown, 0, int32_t(i + 1));
        if (i > 0) button.Link(kUp, 0, int32_t(i - 1));
        items.push_back(button);
    }
    // Each page shows a panel beside its buttons with a line of text on it.
    MecItem panel = MecItem::Image(GamePageLayout::kPanelSprite, GamePageLayout::kPanel[0], GamePageLayout::kPanel[1]);
    panel.rect[2] = GamePageLayout::kPanel[2], panel.rect[3] = GamePageLayout::kPanel[3];
    items.push_back(panel);
    MecItem line = MecItem::Text(GamePageLayout::kLineText, GamePageLayout::kLine[0], GamePageLayout::kLine[1]);
    line.rect[2] = GamePageLayout::kLine[2], line.rect[3] = GamePageLayout::kLine[3];
    line.scaleX = line.scaleY = GamePageLayout::kLineScale;
    items.push_back(line);
    page.groups = {items};
    return page;
}

void WriteGamePageFile(const TempFolder& folder, const std::string& file, const std::vector<MecPage>& pages,
                       const std::string& texts, KitColours& colours) {
    MecWriter mec;
    mec.pages = pages;
    // The container number is the draw layer the page loads on.
    mec.package = KitTexturePackage(-1, GamePageLayout::kTextures, 16, colours);
    folder.Write("TERRITORY/AMERICAS/GUI/" + file + ".MEC", mec.BuildFileText());
    folder.Write(std::string(kLocale) + "GUI/" + file + ".TXT", texts);
}

std::u16string GameTextEntries() {
    return u"<LANGUAGE>English</LANGUAGE>\r\n<PLATFORM>PC</PLATFORM>\r\n"
           u"<ID name=\"entry\">1</ID>\r\n<TEXT lang=\"en\">%d</TEXT>\r\n";
}

std::string GameTexts() { return GameDataUtf16(GameTextEntries()); }

// The mood of the variant: by day (MiniCity's), or at night in the rain, with a night's light of
// its own: a dim blue moonlight and ambient, and a dark blue fog the sky takes (kNightFogColour),
// into which the ground fades from close by.
citykit::Bytes GameMood(GameDataVariant variant) {
    if (variant != GameDataVariant::kNightRain) return MiniCity::MoodFile();
    return citykit::MoodText({"SKYDOME_NAME: \"Dev:sky.vkc\"", "LIGHT_DIRECTIONAL_VECTOR: 0.5, -0.7, -0.5",
                              "LIGHT_DIRECTIONAL_COLOUR: 0.22, 0.24, 0.36", "LIGHT_AMBIENT_COLOUR: 0.2, 0.22, 0.3",
                              "FOG_COLOUR: 0.08, 0.1, 0.2", "FOG_NEARDISTANCE: 2", "FOG_FARDISTANCE: 400", "KERB_HEIGHT: 0.18",
                              "TIME_OF_DAY: NIGHT", "WEATHER: RAIN", "RAIN: 1"});
}

// The level's animation files, the HUD's texts and layout, and the personalities: seven for every
// level, one more for the mission (three with mission characters on foot). 1 walks waypoints (a
// walk to a car door), 3 is the police unit cars' drivers', 4 (foot units and the other
// officers), 5 (ambient pedestrians) and 6 (groups) wander the pavements' lanes, as spawning asks.
void WriteLevelExtras(const TempFolder& folder, bool walkers) {
    MiniCityLevelFiles::WriteAnimations(folder);
    folder.Write(kHudTextFile, GameTexts());
    // Follow-path parameters: arrive 1, then parameter 9 set: wander along lanes.
    const std::vector<uint32_t> laneWander = {AcpWriter::F(1.0f), 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const auto plain = [](AcpWriter& w, uint32_t instances = 1) {
        w.Personality(instances).Group().Entry(acp::kWander, 1.0f).Group().Entry(acp::kGoTo, 0.5f, {AcpWriter::F(2.0f), AcpWriter::F(4.0f)});
    };
    // Explicit entry sizes: the lane wanderers' follow-path entries carry all their parameters.
    AcpWriter level(true);
    plain(level);
    // Two: the player's walk to his car and a mission character's to its door at once.
    level.Personality(2).Group().Entry(acp::kWaypoint, 1.0f).Entry(acp::kAvoid, 0.5f);
    plain(level);
    // One for each unit car the pursuit can have out at once.
    plain(level, uint32_t(PursuitSide::kMaxCars));
    // As many instances as the population has of each at once; 5 also goes to every traffic
    // driver (kAmbientPersonalityHolders).
    level.Personality(12).Group().Entry(acp::kAttack, 1.0f).Group().Entry(acp::kFollowPath, 1.0f, laneWander);
    level.Personality(uint32_t(kAmbientPersonalityHolders))
        .Group()
        .Entry(acp::kFollowPath, 1.0f, laneWander)
        .Entry(acp::kSeparation, 0.5f);
    level.Personality(8).Group().Entry(acp::kFollowPath, 1.0f, laneWander).Entry(acp::kCohesion, 0.5f);
    folder.Write("Missions/Personalities/Default.acp", GameDataString(level.Bytes()));
    // The mission's own: 0 plain; with mission characters on foot, two more that wander the
    // pavements' lanes, one for each half of them (a personality holds 32 instances at most).
    AcpWriter mission(true);
    plain(mission);
    for (int32_t i = 0; walkers && i < 2; ++i)
        mission.Personality(32).Group().Entry(acp::kFollowPath, 1.0f, laneWander).Entry(acp::kSeparation, 0.5f);
    folder.Write("Missions/Personalities/Mission01.acp", GameDataString(mission.Bytes()));
    // A radar, a health bar and a speed text. The radar's rectangle only places the radar, which
    // draws itself in its own view there: the HUD's view, flushed after it, would cover it.
    HudRecordSpec radar = HudRecordSpec::Image(15, 0.7f, 0.1f, 96, 96);
    radar.visible = 0;
    folder.Write("OVERLAYS/TAKE_A_RIDE.BIN", HudLayoutWriter()
                                                 .Add(radar)
                                                 .Add(HudRecordSpec::Image(2, 0.05f, 0.9f, 128, 12))
                                                 .Add(HudRecordSpec::Text(13, 1, 0.8f, 0.9f))
                                                 .Bytes());
}

}  // namespace

bool ParseGameDataVariant(const std::string& name, GameDataVariant* out) {
    for (GameDataVariant v : {GameDataVariant::kDay, GameDataVariant::kNightRain, GameDataVariant::kFullLoad}) {
        if (name == GameDataVariantName(v)) {
            *out = v;
            return true;
        }
    }
    return false;
}

const char* GameDataVariantName(GameDataVariant variant) {
    switch (variant) {
        case GameDataVariant::kNightRain: return "night-rain";
        case GameDataVariant::kFullLoad: return "full-load";
        default: return "day";
    }
}

Vec4 MissionOneActors::CarAt() { return Vec4(MiniCity::kStartX, kCarRide, MiniCity::kStartZ, 1.0f); }

Vec4 MissionOneActors::PlayerAt() {
    // The car's +x side (the driver's door) faces -z when the car faces +x.
    const Vec4 car = CarAt();
    return Vec4(car.x, kPlayerDrop, car.z - kPlayerAside, 1.0f);
}

Vec4 MissionOneActors::DoorWalkerAt() {
    const Vec4 car = CarAt();
    return Vec4(car.x, kPlayerDrop, car.z + kDoorWalkerAway, 1.0f);
}

std::vector<uint8_t> MissionOneSection(const GameDataPlan& plan) {
    LevelPlayerMission m;
    // The car is a candidate for the player's entry (flag bit 16) from its start.
    const int32_t car = m.Vehicle(plan.carAt.value_or(MissionOneActors::CarAt()), MissionOneActors::kCarHeading,
                                  MissionOneActors::kCarModel, LevelPlayerMission::kStartedAtSpawn | 1u << 16);
    // Facing +z, towards the car's side, armed.
    const int32_t player = m.Walker(plan.playerAt.value_or(MissionOneActors::PlayerAt()), 0.0f,
                                    MiniCityLevelFiles::kPlayerModel, LevelPlayerMission::kPlayerRole);
    m.ActorProperties(player).Word("pWeapon", uint32_t(MissionOneActors::kPlayerWeapon));
    (void)car;
    if (plan.doorWalker) {
        // Role 6: an ambient pedestrian; facing -z, towards the car.
        const int32_t walker = m.Walker(MissionOneActors::DoorWalkerAt(), 3.1415927f, MiniCityLevelFiles::kPedestrianModel, 6);
        m.ActorProperties(walker).Word("pPersonalityIndex", MissionOneActors::kDoorWalkerPersonality);
    }
    const bool full = plan.variant == GameDataVariant::kFullLoad;
    const int32_t walkers = MissionOneWalkers(plan);
    const int32_t cars = plan.missionCars >= 0 ? plan.missionCars : full ? MissionOneActors::kExtraCars : 0;
    {
        // Mission characters on foot either side of the road near the start, and mission cars
        // parked in two rows south of it.
        for (int32_t i = 0; i < walkers; ++i) {
            const Vec4 at(MiniCity::kStartX - 30.0f + 2.5f * float(i / 4), kPlayerDrop, (i % 2 ? 10.0f : -10.0f) * (i % 4 < 2 ? 1.0f : 1.3f), 1.0f);
            // Roles 6-13 (categories 4-11): each category's list holds 32 characters.
            const int32_t walker = m.Walker(at, 1.5707964f, MiniCityLevelFiles::kPedestrianModel, 6 + i % 8);
            m.ActorProperties(walker).Word("pPersonalityIndex", uint32_t(MissionOneActors::kWalkerPersonality + i % 2));
        }
        for (int32_t i = 0; i < cars; ++i) {
            const Vec4 at(MiniCity::kStartX - 45.0f + 7.0f * float(i / 2), kCarRide, i % 2 ? -20.0f : -28.0f, 1.0f);
            m.Vehicle(at, MissionOneActors::kCarHeading, MissionOneActors::kCarModel);
        }
    }
    LeldWriter& w = m.logic;
    // The relay starts the other nodes but the failure, which the watch starts (wires of kind 1).
    w.Node(kRelayNode).Wires("pWireCollection", w.WireBlock({{1, MissionOneLogic::kTrafficDensity},
                                                                  {1, MissionOneLogic::kPursuitSetup},
                                                                  {1, MissionOneLogic::kDeathWatch}}));
    const int32_t most = int32_t(TrafficManager::kPerCategory);
    w.Node(kTrafficDensityNode)
        .Word("pDensity", uint32_t(full ? most : plan.trafficDensity))
        .Word("pParkedCarDensity", uint32_t(full ? most : plan.parkedDensity))
        .Word("pAttractorParkedCarDensity", uint32_t(full ? most : plan.attractorDensity))
        .Word("pFlags", 0);
    // The police (type 1) at a spawn rate of kPoliceChasers x 0.1: a unit car may come every
    // 1440 / rate ticks. The flags keep the player's target options 8 and 32 his registration gave.
    w.Node(kPursuitSetupNode)
        .Word("pChasers", uint32_t(MissionOneActors::kPoliceChasers))
        .Word("pType", 1)
        .Word("pFlags", 1u << 17 | 1u << 19);
    // The player's death fails the mission: the watch (kind 1, health at most 0) fires once and
    // stops; the failure shows its text kMissionFailText for kMissionFailDelay before the end.
    w.Node(kCharacterWatchNode)
        .Wires("pWireCollection", w.WireBlock({{1, MissionOneLogic::kFail}}))
        .Word("pWatchOver", 1)
        .Actor("pCharacter", player)
        .Float("pValue", 0.0f)
        .Word("pFlags", 1);
    w.Node(kMissionFailNode)
        .Word("pMessage", uint32_t(MissionOneLogic::kFailText))
        .Word("pFlags", 1)
        .Float("pFailDelay", MissionOneLogic::kFailDelay);
    m.worldSections = MiniCityGrid::EdgeWallSections();
    return m.Section();
}

static_assert(std::size(kGamePageFiles) == GameDataColours::kPageFiles);

namespace {

// What each page says: its title by the page's name, and each button's label by the action it
// posts.
struct KitWords {
    const char* key;
    const char16_t* words;
};
constexpr KitWords kPageTitles[] = {
    {"Lang_EU", u"Choose language"}, {"Lang_US", u"Language"},    {"Boot", u"Welcome"},
    {"Checking", u"Checking saves"}, {"NoSave", u"No saved game"}, {"LSD1", u"Load or save"},
    {"LSD2", u"Saved games"},        {"EnterName", u"Enter name"}, {"ASOffQ", u"Autosave off"},
    {"FeMain", u"Main menu"},        {"MAIN", u"Paused"},          {"Quit", u"Quit mission"},
    {MissionEndPages::kFailed, u"Mission failed"}, {MissionEndPages::kQuestion, u"Are you sure"},
    {"NAME", u"Your name"},          {"FILMDIRECTOR", u"Film director"}, {"NOCONT", u"No controller"},
};
constexpr KitWords kButtonLabels[] = {
    {"lang_eng", u"English"},      {"bu_continue", u"Continue"},     {"mu_no", u"Do not save"},
    {"mu_yes", u"Play on"},        {"NewGame", u"New game"},         {"fe_quitgame", u"Quit game"},
    {"pm_enter_quit", u"Quit"},    {"pm_yes", u"Yes, quit"},         {"bm_enter_restart", u"Restart"},
    {"bm_enter_quit", u"Quit"},    {"bm_yes", u"Yes"},               {"bm_dropback", u"Back"},
};

// A page or action the kit has no words for is a kit fault: it would show a blank.
template <size_t N>
std::u16string WordsOf(const KitWords (&table)[N], const std::string& key) {
    for (const KitWords& entry : table)
        if (key == entry.key) return entry.words;
    std::fprintf(stderr, "the kit writes no words for %s\n", key.c_str());
    std::abort();
}

// A text entry of a page file's text file (ids are five digits).
std::u16string TextEntry(const char* kind, int32_t id, const std::u16string& words) {
    char number[12];
    std::snprintf(number, sizeof number, "%05d", int(id));
    const std::u16string digits(number, number + 5);
    return u"<ID name=\"" + std::u16string(kind, kind + std::strlen(kind)) + digits + u"\">" + digits +
           u"</ID>\r\n<TEXT lang=\"en\">" + words + u"</TEXT>\r\n";
}
}  // namespace

void WriteGamePages(const TempFolder& folder, KitColours& colours) {
    // Each page's line shows its title (text kLineText + the page's place in its file), so two
    // pages of one file tell themselves apart on the screen; each button shows its label (text
    // kLabelText + kLabelsPerPage x the page's place + the button's) in each of its looks.
    const auto write = [&](const char* file, std::vector<MecPage> pages) {
        std::u16string entries = GameTextEntries();
        for (size_t i = 0; i < pages.size(); ++i) {
            const int32_t id = GamePageLayout::kLineText + int32_t(i);
            int32_t buttons = 0;
            for (MecItem& item : pages[i].groups[0]) {
                if (item.textId == GamePageLayout::kLineText && item.type == 2) item.textId = id;
                if (item.type != 3) continue;
                const int32_t label = GamePageLayout::kLabelText + GamePageLayout::kLabelsPerPage * int32_t(i) + buttons++;
                for (std::vector<MecItem>& look : item.groups) {
                    MecItem text = MecItem::Text(label, item.rect[0] + GamePageLayout::kLabelInset, item.rect[1]);
                    text.rect[2] = item.rect[2] - GamePageLayout::kLabelInset, text.rect[3] = item.rect[3];
                    look.push_back(text);
                }
                entries += TextEntry("label", label, WordsOf(kButtonLabels, item.actions[4]));
            }
            if (buttons > GamePageLayout::kLabelsPerPage) std::abort();
            entries += TextEntry("line", id, WordsOf(kPageTitles, pages[i].name));
        }
        WriteGamePageFile(folder, file, pages, GameDataUtf16(entries), colours);
    };
    write("LANGUAGE", {GamePage("Lang_EU", {"lang_eng"}), GamePage("Lang_US", {"lang_eng"})});
    write("BOOTUP", {GamePage("Boot", {"bu_continue"})});
    write("MUMAIN", {GamePage("Checking", {}), GamePage("NoSave", {"mu_no"}), GamePage("LSD1", {}), GamePage("LSD2", {}),
                     GamePage("EnterName", {}), GamePage("ASOffQ", {"mu_yes"})});
    write("FRONT", {GamePage("FeMain", {"NewGame", "fe_quitgame"})});
    // The pause page's quit button opens its question page, whose button confirms. The mission
    // end's pages share the file (page layer 2): the failed mission's restart and quit each open
    // their question, whose first button confirms the choice and second goes back.
    constexpr int32_t kAccept = 4, kGoToPage = 1, kQuitPage = 1, kEndQuestionPage = 3;
    MecPage pause = GamePage("MAIN", {"pm_enter_quit"});
    pause.groups[0][0].Link(kAccept, kGoToPage, kQuitPage);
    MecPage failed = GamePage(MissionEndPages::kFailed, {"bm_enter_restart", "bm_enter_quit"});
    for (MecItem& button : failed.groups[0])
        if (button.type == 3) button.Link(kAccept, kGoToPage, kEndQuestionPage);
    write("PAUSE",
          {pause, GamePage("Quit", {"pm_yes"}), failed, GamePage(MissionEndPages::kQuestion, {"bm_yes", "bm_dropback"})});
    for (const char* name : {"NAME", "FILMDIRECTOR", "NOCONT"}) write(name, {GamePage(name, {})});
}

uint32_t GamePageLayout::Colour(const std::string& file, int32_t sprite) {
    for (uint32_t f = 0; f < std::size(kGamePageFiles); ++f)
        if (file == kGamePageFiles[f]) return KitColour(GameDataColours::kFirstPage + f * kTextures + uint32_t(sprite));
    return 0;
}

uint32_t GameDataColours::LoadingImage() { return KitColour(kFirstPage + kPageFiles * GamePageLayout::kTextures); }

int WriteGameData(const TempFolder& folder, const GameDataPlan& plan) {
    KitColours colours;
    // The region and what its options offer.
    folder.Write("GAME.INI", "[AMERICAS]\r\n");
    folder.Write("TERRITORY/AMERICAS/GAMECONFIG.TXT", "LANGUAGE=ENG\r\nAUDIO=ENG\r\nDISPLAYASPECT=4:3\r\n");

    // The city with its street grid and traffic, the level's files and the mission's.
    MiniCityGrid::Write(folder);
    folder.Write("Moods/Mood05.txt", citykit::AsString(GameMood(plan.variant)));
    WriteLevelExtras(folder, MissionOneWalkers(plan) > 0);
    const std::vector<citykit::StepChunk> vehicleSet = {
        {"UPVH", MiniCity::TrafficCarRecord(MissionOneActors::kCarModel)},
        {"MDPC", MiniCity::CarRenderPackage(1), uint8_t(kMdpcVersion)},
        {"UPVH", MiniCity::TrafficCarRecord(MissionOneActors::kPoliceCarModel)},
        {"MDPC", MiniCity::CarRenderPackage(), uint8_t(kMdpcVersion)}};
    MiniCityLevelFiles::WriteMissionOne(folder, "Dev:sky.vkc", vehicleSet, MissionOneSection(plan));
    MiniCityLevelFiles::WriteDrawableSky(folder, "Dev:sky.vkc");
    MiniCityLevelFiles::WriteDrawableHud(folder);
    // The vehicle sounds of the car and of the traffic models: the engine's on-load and
    // off-load layers and its idle from the engine bank.
    soundkit::VehicleSoundsRecord car;
    const soundkit::EnvelopeRecord engineRange{3000.0f, 0.0f, 500.0f, 14000.0f, 18000.0f};
    car.layersA.bank = car.layersB.bank = car.idle.bank = uint8_t(kEngineBank);
    car.layersA.samples[0] = 0;
    car.layersB.samples[0] = 1;
    car.idle.sample = 2;
    car.layersA.envelopes[0] = car.layersB.envelopes[0] = car.idleEnvelope = engineRange;
    std::vector<soundkit::VehicleSoundsRecord> sounds;
    for (int32_t key : {MiniCity::kCarModel, int32_t(2), int32_t(10), MissionOneActors::kCarModel,
                        MissionOneActors::kPoliceCarModel}) {
        car.key = key;
        sounds.push_back(car);
    }
    folder.Write("SOUNDS/MIAMI.VSB", soundkit::WriteVsbFile(sounds, {uint8_t(kEngineBank)}));

    // Texts, font and sounds of the English locale.
    const std::string texts = GameTexts();
    folder.Write(std::string(kLocale) + "TEXT/GENERIC.TXT", texts);
    folder.Write(std::string(kLocale) + "TEXT/CONTROLS.TXT", texts);
    // Mission 1's own texts ("Lang:Missions\Mission01.txt"): the failure's; an id is five digits.
    char failId[8];
    std::snprintf(failId, sizeof failId, "%05d", int(MissionOneLogic::kFailText));
    const std::u16string fail = u"<ID name=\"fail\">" + std::u16string(failId, failId + std::strlen(failId)) +
                                u"</ID>\r\n<TEXT lang=\"en\">" + MissionOneLogic::kFailWords + u"</TEXT>\r\n";
    folder.Write(std::string(kLocale) + "MISSIONS/MISSION01.TXT", GameDataUtf16(GameTextEntries() + fail));
    FontWriter font = FontWriter::Latin();
    font.pageSide = 256;
    font.glyphColour = colours.Next();
    folder.Write(std::string(kLocale) + "FONTS/FONT.BNK", GameDataString(font.BuildFontFile()));
    // Four banks: the menu's short samples, the music's two loops and the engine's three loops.
    const soundkit::Sample beep{};
    soundkit::Sample loop;
    loop.loop = 0;
    loop.bytes = 22050 * 2;
    loop.fill = 0x21;
    soundkit::Sample engine = loop;
    engine.fill = 0x45;
    const std::vector<std::string> banks = {soundkit::WriteBank(soundkit::Bank{{beep, beep, beep}}),
                                            soundkit::WriteBank(soundkit::Bank{{loop}}),
                                            soundkit::WriteBank(soundkit::Bank{{loop}}),
                                            soundkit::WriteBank(soundkit::Bank{{engine, engine, engine}})};
    folder.Write(std::string(kLocale) + "SOUNDS/SOUND.GSD", soundkit::WriteArchive(soundkit::Archive{banks}));
    folder.Write("SOUNDS/MENU.DAT", MenuSoundFile(0, 0, 1, 2));
    folder.Write("SOUNDS/FEMUSIC.DAT", MusicBankFile(1, 2, 0, 0));

    // The pages and the overlays: the loading screen's image and its 16 icon frames, the white
    // flash's three sprites.
    WriteGamePages(folder, colours);
    folder.Write("OVERLAYS/LOADING.GFX",
                 OverlayImageFile(int32_t(LoadingScreen::kImageTexture >> 16), LoadingScreen::kIconFrames + 1, 16, colours));
    // The white flash's file keeps the HUD marker set loaded: its sprites then the markers.
    static_assert(int32_t(OverlayTaskList::kSpriteLayer) == MiniCity::kMarkerContainer);
    // The radar's pulse tints the map under it by its sprite's alpha: its texture is blended.
    std::vector<uint32_t> markers, materials(MiniCity::kMarkerTextures, kPlainMaterial);
    for (uint32_t n = 3; n < MiniCity::kMarkerTextures; ++n) markers.push_back(MiniCity::MarkerColour(n));
    static_assert(HudRadar::kPulseTexture == (uint32_t(MiniCity::kMarkerContainer) << 16 | MiniCity::kPulseMarker));
    materials[MiniCity::kPulseMarker] = kTranslucentMaterial;
    folder.Write("OVERLAYS/WHITE.GFX", OverlayImageFile(MiniCity::kMarkerContainer, 3, 16, colours, markers, materials));
    return int(colours.Count());
}

}  // namespace testkit
