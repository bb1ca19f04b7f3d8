/*
 * Tests the audio root from opening a level's sound file to shutdown, along with the vehicle sound
 * loader, the reverb selector, the surface tables and the spare voice slots. The fixture swaps six
 * sound managers for recorders that write into one shared log, and puts a counting archive, a
 * recording engine and recording music in the service table. A test writes its files, calls Start,
 * lets Init queue the load and Drain run it to the end; Load does these steps together. After
 * that, Update steps the root through phases 0 to 4, and the log shows in which order the managers
 * were reached.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioRoot.h"
#include "audio/LevelSoundData.h"
#include "audio/LevelSoundService.h"
#include "audio/MusicManager.h"
#include "audio/ReverbSelector.h"
#include "audio/SoundBankArchive.h"
#include "audio/SoundBankLoader.h"
#include "audio/SoundEngine.h"
#include "audio/SpareVoiceSlots.h"
#include "audio/SurfaceTables.h"
#include "audio/kit/LevelSoundWriter.h"
#include "audio/kit/MusicServices.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "platform/Debug.h"
#include "world/LevelSetupQueries.h"

namespace {

using soundkit::LevelSound;
using soundkit::Vsb;

// The manager recorders are made by factory functions without captures, which cannot carry a
// pointer to the fixture, so they find its log here. It is set in SetUp and null again after
// TearDown; Note drops its text while it is null.
std::vector<std::string>* g_log = nullptr;
void Note(const std::string& text) {
    if (g_log) g_log->push_back(text);
}

// Counts references for each bank instead of loading anything, and AddRef reports success each
// time. The id indexes the arrays unchecked, so a test must use bank numbers from 0 to 255.
class RootCountingArchive : public SoundBankArchive {
public:
    bool AddRef(int id) override {
        ++added[id];
        return true;
    }
    void Release(int id) override { ++released[id]; }
    void Update() override { Note("archive update"); }
    int added[256] = {};
    int released[256] = {};
};

// Keeps the arguments of each call in order, so the size of a list tells how often the root spoke
// to the engine and back() what it said last. The listener's velocity is not kept.
class RecordingEngine : public SoundEngine {
public:
    void SetGlobalPitch(float scale) override { pitches.push_back(scale); }
    void SetListener(const Mat44* matrix, const Vec4*) override { listeners.push_back(*matrix); }
    bool SetReverb(int preset, float level) override {
        reverbs.push_back({preset, level});
        return true;
    }
    void ReleaseAll() override { Note("release all"); }
    std::vector<float> pitches;
    std::vector<Mat44> listeners;
    std::vector<std::pair<int, float>> reverbs;
};

class RecordingMusic : public MusicManager {
public:
    // Logs only whether there was data, as the pointer's value differs from run to run.
    void Load(const void* data) override { Note(std::string("music load ") + (data ? "data" : "none")); }
    void Update(std::int32_t phase) override { Note("music " + std::to_string(phase)); }
    void StopMusic() override { Note("music stop"); }
    void Shutdown() override { Note("music shutdown"); }
};

// The service number is a template argument, so each manager has its own type and its lines name
// it: "145 1" is manager 145 ticked on phase 1. The constructor and destructor write too, which
// makes the order of creation and destruction visible.
template <int Id>
class RecordingManager : public LevelSoundService {
public:
    RecordingManager() { Note("make " + std::to_string(Id)); }
    ~RecordingManager() override { Note("destroy " + std::to_string(Id)); }
    void Load(const void* data) override { Note(std::to_string(Id) + " load " + (data ? "data" : "none")); }
    void Update(const Vec4&, std::int32_t phase) override {
        Note(std::to_string(Id) + " " + std::to_string(phase));
    }
    void Stop() override { Note(std::to_string(Id) + " stop"); }
    void Shutdown() override { Note(std::to_string(Id) + " shutdown"); }
};


// The interior number and the zone answer are set apart from each other, so a test can have an
// interior entered while the listener stands outside its zone.
class FixedInterior : public ListenerInterior {
public:
    std::int32_t EnteredInterior() override { return interior; }
    bool InsideZone(const Vec4&) override { return inside; }
    std::int32_t interior = 0;
    bool inside = true;
};

// SetUp saves the creators in this order and TearDown puts saved[i] back under kManagerIds[i], so
// both must walk the same list. 147 and 149 are not in it because the tests read the real surface
// tables and reverb selector there.
const ServiceId kManagerIds[] = {ServiceId::LevelSoundManager142, ServiceId::LevelSoundManager143,
                                 ServiceId::LevelSoundManager145, ServiceId::LevelSoundManager146,
                                 ServiceId::LevelSoundManager148, ServiceId::LevelSoundManager150};

class AudioRootTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        g_log = &log;
        // Read before the recorders are registered below, which overwrites these entries;
        // afterwards the real creators could not be restored for other tests.
        for (ServiceId id : kManagerIds) saved.push_back(ServiceFactory::Entry(static_cast<int>(id)).create);
        ServiceFactory::Register([]() -> RootObject* { return new RecordingManager<142>; }, ServiceId::LevelSoundManager142);
        ServiceFactory::Register([]() -> RootObject* { return new RecordingManager<143>; }, ServiceId::LevelSoundManager143);
        ServiceFactory::Register([]() -> RootObject* { return new RecordingManager<145>; }, ServiceId::LevelSoundManager145);
        ServiceFactory::Register([]() -> RootObject* { return new RecordingManager<146>; }, ServiceId::LevelSoundManager146);
        ServiceFactory::Register([]() -> RootObject* { return new RecordingManager<148>; }, ServiceId::LevelSoundManager148);
        ServiceFactory::Register([]() -> RootObject* { return new RecordingManager<150>; }, ServiceId::LevelSoundManager150);
    }
    void TearDown() override {
        // The root goes first, while the services it works with are still in the table and g_log
        // still points at a live log.
        root.reset();
        for (std::size_t i = 0; i < saved.size(); ++i) ServiceFactory::Register(saved[i], kManagerIds[i]);
        // The archive, engine, music and setup are members of the fixture, so their entries are
        // only cleared. The task list came from CreateService and is destroyed instead, unless a
        // test has already done so and set tasks to null.
        ServiceTable::Clear(ServiceId::SoundBankArchive);
        ServiceTable::Clear(ServiceId::SoundEngine);
        ServiceTable::Clear(ServiceId::MusicManager);
        ServiceTable::Clear(ServiceId::LevelSetup);
        if (tasks) ServiceTable::Destroy(ServiceId::TaskList);
        g_log = nullptr;
        FileServicesTest::TearDown();
    }
    void Start() {
        StartServices();
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        ServiceTable::Set(ServiceId::SoundBankArchive, &archive);
        ServiceTable::Set(ServiceId::SoundEngine, &engine);
        ServiceTable::Set(ServiceId::MusicManager, &music);
        ServiceTable::Set(ServiceId::LevelSetup, &setup);
    }
    void Drain() {
        // The limit of 1000 runs lets a task that never finishes show up as a failed check rather
        // than a hang.
        for (int i = 0; i < 1000 && !tasks->IsEmpty(); ++i) tasks->Run();
    }
    // A root made, initialised and loaded on the files written so far.
    void Load() {
        Start();
        root = std::make_unique<AudioRoot>();
        root->Init("SOUNDS\\GAMEDATA.DAT");
        Drain();
    }
    // A small valid level that differs from an empty one in each part the tests look at: banks 4
    // and 9, one surface entry, and preset 3 at level 0.5 as the default reverb.
    static LevelSound Level() {
        LevelSound level;
        level.banks = {4, 9};
        level.surfacesA = {soundkit::WriteSurface({})};
        level.reverb = soundkit::WriteReverb(3, 0.5f);
        return level;
    }
    SoundBankLoader* Loader() { return ServiceTable::Get<SoundBankLoader>(ServiceId::SoundBankLoader); }

    std::vector<std::string> log;
    std::vector<CreateFunction> saved;
    TaskList* tasks = nullptr;
    RootCountingArchive archive;
    RecordingEngine engine;
    RecordingMusic music;
    musickit::FakeLevel setup;
    std::unique_ptr<AudioRoot> root;
};

TEST_F(AudioRootTest, LoadAcquiresTheListedBanksOnceAndShutdownReleasesThem) {
    folder.Write("SOUNDS/GAMEDATA.DAT", WriteLevelSound(Level()));
    Vsb vsb;
    vsb.keys = {-1, 12};
    vsb.banks = {20, 21, 22};
    folder.Write("SOUNDS/MIAMI.VSB", WriteVsb(vsb));
    Load();
    ASSERT_TRUE(root->IsEnabled());
    ASSERT_NE(root->Data(), nullptr);
    // Banks 4 and 9 come from the level file and 20 to 22 from the vehicle file; the root's load
    // has to take both lists, each bank once.
    for (int id : {4, 9, 20, 21, 22}) EXPECT_EQ(archive.added[id], 1) << id;
    // Neither list names bank 0, so a count here would mean that padding had been read as a bank
    // id.
    EXPECT_EQ(archive.added[0], 0);
    EXPECT_EQ(Loader()->DescriptionCount(), 2u);
    EXPECT_EQ(VehicleSoundList::Live(), Loader());

    root->Shutdown();
    for (int id : {4, 9, 20, 21, 22}) EXPECT_EQ(archive.released[id], 1) << id;
    EXPECT_FALSE(root->IsEnabled());
    EXPECT_EQ(root->Data(), nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::SoundBankLoader), nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::LevelSoundManager147), nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::LevelSoundManager144), nullptr);
}

TEST_F(AudioRootTest, MissingOrUnreadableDataLeavesTheRootEnabledAndTheManagersEmpty) {
    struct Case {
        const char* name;
        std::string file;  // empty: no file
    };
    LevelSound noMagic = Level();
    noMagic.magic = "23SG";
    LevelSound badBanks = Level();
    // The header is indexed by byte offset: 52 is the bank count, 24 the offset of surface table
    // A, 68 the reverb offset and 36 the positional count. The raw fixture further down shows the
    // same layout.
    badBanks.header[52] = 1000000;
    LevelSound badSurfaces = Level();
    // Chosen to overflow: a 24-byte surface entry at 0xFFFFFFF0 ends at 8 in 32-bit arithmetic,
    // which a careless bounds check would take for inside the file.
    badSurfaces.header[24] = 0xFFFFFFF0u;
    LevelSound badReverb = Level();
    badReverb.header[68] = 100000;
    LevelSound badPositional = Level();
    badPositional.header[36] = 1000000;
    LevelSound badCharacter = Level();
    badCharacter.character = soundkit::EmptyCharacterSection();
    badCharacter.character->replace(8, 4, std::string("\xC8\0\0\0", 4));  // 200 vehicle entries: past the end
    // Files cut short: the sector read fills the rest with zeros, which must not pass for data.
    const std::string whole = WriteLevelSound(Level());
    // The header is 80 bytes long, so 79 cuts its last field, while dropping one byte from the
    // whole file leaves the header intact and only the last section short.
    for (const Case& c : {Case{"no file", ""}, Case{"no magic", WriteLevelSound(noMagic)},
                          Case{"bank count", WriteLevelSound(badBanks)},
                          Case{"surface offset", WriteLevelSound(badSurfaces)},
                          Case{"reverb offset", WriteLevelSound(badReverb)},
                          Case{"character", WriteLevelSound(badCharacter)},
                          Case{"positional count", WriteLevelSound(badPositional)},
                          Case{"cut inside its header", whole.substr(0, 79)},
                          Case{"cut inside its last section", whole.substr(0, whole.size() - 1)}}) {
        SCOPED_TRACE(c.name);
        // The case without a file has to come first: each later pass overwrites the file of the
        // one before it.
        if (!c.file.empty()) folder.Write("SOUNDS/GAMEDATA.DAT", c.file);
        Load();
        EXPECT_TRUE(root->IsEnabled());
        EXPECT_EQ(root->Data(), nullptr);
        EXPECT_EQ(archive.added[4], 0);
        // The managers are not skipped when the data is refused. They get a null pointer, and so
        // does the music, and each must cope with it.
        EXPECT_NE(std::find(log.begin(), log.end(), "145 load none"), log.end());
        EXPECT_NE(std::find(log.begin(), log.end(), "music load none"), log.end());
        auto* surfaces = ServiceTable::Get<SurfaceTables>(ServiceId::LevelSoundManager147);
        EXPECT_FALSE(surfaces->IsLoaded());
        EXPECT_EQ(surfaces->BankA(), SurfaceTables::kNoBank);
        ASSERT_FALSE(engine.reverbs.empty());
        // With no reverb section the last preset sent is -1, the same one that Shutdown sends.
        EXPECT_EQ(engine.reverbs.back().first, -1);
        root->Shutdown();
        root.reset();
        log.clear();
        engine.reverbs.clear();
        // Load calls Start again in the next pass, so this pass's task list and file services have
        // to be gone by then. The null pointer also keeps TearDown from destroying the list twice.
        ServiceTable::Destroy(ServiceId::TaskList);
        tasks = nullptr;
        StopServices();
    }
}

TEST_F(AudioRootTest, CityChoosesTheVehicleSoundFile) {
    Start();
    // Cities go in pairs, 1 and 2, 3 and 4, 5 and 6; numbers outside 1 to 6, such as 0 and 7, fall
    // back to the Miami file.
    for (auto [city, path] : std::vector<std::pair<int, std::string>>{{1, "SOUNDS\\MIAMI.VSB"},
                                                                       {2, "SOUNDS\\MIAMI.VSB"},
                                                                       {3, "SOUNDS\\NICE.VSB"},
                                                                       {4, "SOUNDS\\NICE.VSB"},
                                                                       {5, "SOUNDS\\ISTANBUL.VSB"},
                                                                       {6, "SOUNDS\\ISTANBUL.VSB"},
                                                                       {0, "SOUNDS\\MIAMI.VSB"},
                                                                       {7, "SOUNDS\\MIAMI.VSB"}}) {
        EXPECT_EQ(AudioRoot::VehicleSoundPath(city), path) << city;
    }
    // Only the Nice file exists: city 3 finds its descriptions, city 1 none.
    Vsb vsb;
    vsb.keys = {5};
    folder.Write("SOUNDS/NICE.VSB", WriteVsb(vsb));
    for (int city : {3, 1}) {
        setup.city = city;
        root = std::make_unique<AudioRoot>();
        // There is no level file in this test, so the count below also shows that the vehicle
        // descriptions load without one.
        root->Init("SOUNDS\\GAMEDATA.DAT");
        Drain();
        EXPECT_EQ(Loader()->DescriptionCount(), city == 3 ? 1u : 0u) << city;
        root->Shutdown();
        root.reset();
    }
}

TEST_F(AudioRootTest, ManagersAreMadeLoadedTickedStoppedAndShutInOrder) {
    folder.Write("SOUNDS/GAMEDATA.DAT", WriteLevelSound(Level()));
    Start();
    root = std::make_unique<AudioRoot>();
    root->Init("SOUNDS\\GAMEDATA.DAT");
    // Init makes the managers at once, before its queued task has read anything; their Load calls
    // come only when the task finishes.
    EXPECT_EQ(log, (std::vector<std::string>{"make 145", "make 143", "make 146", "make 142", "make 148", "make 150"}));
    // While the load is pending StopAll answers false and Update does not advance the phase.
    EXPECT_FALSE(root->StopAll());
    root->Update();
    EXPECT_EQ(root->Phase(), 0);
    log.clear();
    Drain();
    // The load order is not the order of creation: 143 comes last and the music sits between 146
    // and 148. Manager 142 is made and ticked but gets no load, stop or shutdown call.
    EXPECT_EQ(log, (std::vector<std::string>{"145 load data", "146 load data", "music load data", "148 load data",
                                             "150 load data", "143 load data"}));
    log.clear();
    root->CommitBanks();
    EXPECT_EQ(log, std::vector<std::string>{"archive update"});
    log.clear();
    std::vector<int> phases;
    for (int i = 0; i < 6; ++i) {
        root->Update();
        phases.push_back(root->Phase());
    }
    // The phase advances before the managers are ticked, so the first update after the load runs
    // phase 1, and the fifth wraps to 0.
    EXPECT_EQ(phases, (std::vector<int>{1, 2, 3, 4, 0, 1}));
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 7),
              (std::vector<std::string>{"145 1", "143 1", "146 1", "142 1", "148 1", "150 1", "music 1"}));
    // Six updates pass phase 0 once, so the engine hears one pitch and one listener position.
    EXPECT_EQ(engine.pitches.size(), 1u);
    EXPECT_EQ(engine.listeners.size(), 1u);

    log.clear();
    EXPECT_TRUE(root->StopAll());
    // Exactly the load order reversed, with the engine's own voices released last.
    EXPECT_EQ(log, (std::vector<std::string>{"143 stop", "150 stop", "148 stop", "music stop", "146 stop", "145 stop",
                                             "release all"}));
    log.clear();
    root->Shutdown();
    // Every shutdown comes before the first destruction, so no manager is shut while another is
    // already gone. Shutdowns reverse the load order and destructions reverse the order of
    // creation.
    EXPECT_EQ(log, (std::vector<std::string>{"143 shutdown", "150 shutdown", "148 shutdown", "music shutdown",
                                             "146 shutdown", "145 shutdown", "destroy 150", "destroy 148",
                                             "destroy 142", "destroy 146", "destroy 143", "destroy 145"}));
    EXPECT_EQ(engine.reverbs.back(), (std::pair<int, float>{-1, 0.0f}));
    for (ServiceId id : kManagerIds) EXPECT_EQ(ServiceTable::Get(id), nullptr);
    // A root that has been shut still accepts these calls: StopAll answers false, as it did before
    // the load finished.
    root->Update();
    EXPECT_FALSE(root->StopAll());
}

TEST_F(AudioRootTest, GameSpeedPitchAndListenerReachTheEngineOnPhaseZero) {
    Load();
    // The distance from 1 is halved: 0.5 gives 0.75, 2.0 gives 1.5 and 0.9 gives 0.95. Scales very
    // close to 1 pass unchanged, so 1.05 stays 1.05, while 1.1 is far enough away to be halved to
    // 1.05.
    for (auto [scale, pitch] : std::vector<std::pair<float, float>>{
             {0.5f, 0.75f}, {2.0f, 1.5f}, {1.05f, 1.05f}, {0.9f, 0.95f}, {1.1f, 1.05f}, {1.0f, 1.0f}}) {
        EXPECT_FLOAT_EQ(AudioRoot::GlobalPitchFor(scale), pitch) << scale;
    }
    root->SetPitchScale(0.5f);
    const Mat44 where = Mat44::Translation(1.0f, 2.0f, 3.0f);
    root->SetListener(where, Vec4(0.0f, 0.0f, 1.0f, 1.0f));
    // Five updates run phases 1, 2, 3, 4 and 0, so exactly the last one sends the pitch and the
    // listener.
    for (int i = 0; i < 5; ++i) root->Update();
    ASSERT_EQ(engine.pitches.size(), 1u);
    EXPECT_FLOAT_EQ(engine.pitches[0], 0.75f);
    ASSERT_EQ(engine.listeners.size(), 1u);
    EXPECT_EQ(engine.listeners[0].TranslationRow().z, 3.0f);
    engine.SetListenerCountdown(7);
    root->ForceListenerUpdate();
    EXPECT_EQ(engine.ListenerCountdown(), 0);
    root->Shutdown();
    // The last pitch sent on shutdown equals the scale as it was set, 0.5, not the 0.75 derived
    // from it on phase 0.
    EXPECT_FLOAT_EQ(engine.pitches.back(), 0.5f);
}

TEST_F(AudioRootTest, NothingIsStoredBeforeTheLoadFinishes) {
    Start();
    root = std::make_unique<AudioRoot>();
    // No Drain follows, so the load stays queued and the setters below must leave the starting
    // values: pitch scale 1, the listener at the origin and an untouched countdown of 7.
    root->Init("SOUNDS\\GAMEDATA.DAT");
    root->SetPitchScale(2.0f);
    root->SetListener(Mat44::Translation(5.0f, 0.0f, 0.0f), Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    engine.SetListenerCountdown(7);
    root->ForceListenerUpdate();
    EXPECT_EQ(engine.ListenerCountdown(), 7);
    EXPECT_EQ(root->PitchScale(), 1.0f);
    EXPECT_EQ(root->ListenerMatrix().TranslationRow().x, 0.0f);
    EXPECT_EQ(root->ListenerVelocity().w, 1.0f);
}

TEST_F(AudioRootTest, VehicleSoundDescriptions) {
    struct Case {
        const char* name;
        Vsb vsb;
        std::uint32_t count;
        int banks;
        std::string line;  // the one line a refusal says, naming the file and why
    };
    Vsb good;
    // A key of -1 marks a default description. There are two of them here, so the test can tell
    // which one an unknown key gets.
    good.keys = {7, -1, 12, -1};
    good.banks = {30};
    Vsb noMagic = good;
    noMagic.magic = "18SV";
    Vsb longTable = good;
    // A description takes 288 bytes, so ten need 2880, more than the 2048-byte sector that holds
    // the whole file.
    longTable.count = 10;  // past the file's last sector
    Vsb badList = good;
    badList.listOffset = 10000;
    // A list that starts where the file ends: its count byte would be a zero of the last sector.
    Vsb listAtEnd = good;
    // The offset lies inside the padded sector yet at the end of the stored bytes, so only a check
    // against the file's true length refuses it.
    listAtEnd.listOffset = std::uint32_t(WriteVsb(good).size());
    // A bank list whose count byte is the last of the file's sector: its ids run past it.
    Vsb empty = good;
    empty.keys = {};
    const char* silent = "; the vehicles make no sound\n";
    Vsb endList = good;
    endList.listOffset = 2047;
    std::string cut = WriteVsb(endList);
    // Filled up to exactly one sector, with the count at its last byte: it claims five ids at 2048
    // to 2052, none of which are in the file.
    cut.resize(2048, '\0');
    cut[2047] = 5;
    const std::string table = "Vehicle sound file SOUNDS\\X.VSB refused: the description table (header fields at 4 and 8) "
                              "runs past the file" + std::string(silent);
    const std::string list =
        "Vehicle sound file SOUNDS\\X.VSB refused: the bank list (header field at 12) runs past the file" + std::string(silent);
    for (const Case& c :
         {Case{"good", good, 4, 1, ""},
          Case{"no magic", noMagic, 0, 0, "Vehicle sound file SOUNDS\\X.VSB refused: no \"81SV\" magic" + std::string(silent)},
          Case{"no descriptions", empty, 0, 1,
               "Vehicle sound file SOUNDS\\X.VSB holds no descriptions: the vehicles make no sound\n"},
          Case{"table past the end", longTable, 0, 0, table}, Case{"list offset", badList, 0, 0, list},
          Case{"list at the end", listAtEnd, 0, 0, list}}) {
        SCOPED_TRACE(c.name);
        SoundBankLoader loader;
        folder.Write("SOUNDS/X.VSB", WriteVsb(c.vsb));
        if (!tasks) Start();
        platform::headless::ClearDebugLog();
        // Load returns true for the refused files as well, since it only opens the file and queues
        // the read; the contents are judged by the task that Drain runs.
        ASSERT_TRUE(loader.Load("SOUNDS\\X.VSB"));
        Drain();
        EXPECT_EQ(platform::headless::DebugLog(), c.line);
        // The file is closed by the time the task ends, whether its contents were accepted or
        // refused.
        EXPECT_EQ(loader.FileHandle(), -1);
        EXPECT_EQ(loader.DescriptionCount(), c.count);
        EXPECT_EQ(loader.BankCount(), c.banks);
        EXPECT_EQ(archive.added[30], c.banks);
        // Silence depends on the descriptions alone: the file with none still takes its bank but
        // counts as silent.
        EXPECT_EQ(loader.Silent(), c.count == 0);
        if (c.count) {
            const std::uint8_t* found = loader.FindDescription(12);
            ASSERT_NE(found, nullptr);
            // The key is stored at byte 4 of a description.
            EXPECT_EQ(found[4], 12);
            // Unknown keys get the first default, the second position in the table.
            const std::uint8_t* fallback = loader.FindDescription(99);
            // One description is 288 bytes: key 12 is at position 2, so the default at position 1
            // lies just before it. The other default, at position 3, is not used.
            EXPECT_EQ(fallback, found - 288);
        } else {
            EXPECT_EQ(loader.FindDescription(12), nullptr);
        }
        archive.added[30] = 0;
    }
    // Nothing in the loop shuts a loader down; each gives its banks back when it goes out of
    // scope. The added count is reset on every pass, but this one adds up over all of them.
    EXPECT_EQ(archive.released[30], 2);  // the good file and the one without descriptions
    {
        SoundBankLoader loader;
        folder.Write("SOUNDS/Y.VSB", cut);
        platform::headless::ClearDebugLog();
        ASSERT_TRUE(loader.Load("SOUNDS\\Y.VSB"));
        Drain();
        EXPECT_EQ(loader.BankCount(), 0);
        EXPECT_EQ(platform::headless::DebugLog(),
                  "Vehicle sound file SOUNDS\\Y.VSB refused: the bank list (header field at 12) runs past the file" +
                      std::string(silent));
    }
    // Cut inside its header, empty, a folder: each one line naming the file.
    const struct {
        const char* name;
        std::string bytes;
        bool folder;
        const char* why;
    } short_cases[] = {
        {"cut in its header", WriteVsb(good).substr(0, 11), false, "shorter than its 16-byte header"},
        {"empty", "", false, "it is empty or its read failed"},
        {"a folder", "", true, "it does not open (missing, or not a plain file)"},
    };
    for (const auto& c : short_cases) {
        SCOPED_TRACE(c.name);
        // The path holds a file or a folder from the pass before, and neither could be replaced by
        // the other while it is there.
        std::filesystem::remove_all(folder.At("SOUNDS/W.VSB"));
        if (c.folder)
            folder.MakeFolder("SOUNDS/W.VSB");
        else
            folder.Write("SOUNDS/W.VSB", c.bytes);
        platform::headless::ClearDebugLog();
        SoundBankLoader loader;
        loader.Load("SOUNDS\\W.VSB");
        Drain();
        EXPECT_EQ(loader.DescriptionCount(), 0u);
        EXPECT_TRUE(loader.Silent());
        EXPECT_EQ(platform::headless::DebugLog(), "Vehicle sound file SOUNDS\\W.VSB refused: " + std::string(c.why) + silent);
    }
    {
        SoundBankLoader loader;
        Vsb keyed;
        // No key is -1, so there is no default to fall back on and an unknown key finds null.
        keyed.keys = {3, 4};
        folder.Write("SOUNDS/Z.VSB", WriteVsb(keyed));
        ASSERT_TRUE(loader.Load("SOUNDS\\Z.VSB"));
        Drain();
        EXPECT_EQ(loader.FindDescription(5), nullptr);
        EXPECT_NE(loader.FindDescription(4), nullptr);
        platform::headless::ClearDebugLog();
        // A file that does not open fails at once, before the loader gives up what it already
        // holds, so the descriptions from Z.VSB stay usable.
        EXPECT_FALSE(loader.Load("SOUNDS\\MISSING.VSB"));
        EXPECT_EQ(loader.FileHandle(), -1);
        EXPECT_FALSE(loader.Silent());  // it keeps the descriptions it had
        EXPECT_EQ(platform::headless::DebugLog(),
                  "Vehicle sound file SOUNDS\\MISSING.VSB refused: it does not open (missing, or not a plain file)\n");
    }
}

// Without a queue slot nothing would ever run the read to its end: the load is refused and the
// file it opened is closed again, and a later try, once there is room, loads as usual.
TEST_F(AudioRootTest, ALoadThatCannotQueueItselfFailsAndClosesItsFile) {
    folder.Write("SOUNDS/GAMEDATA.DAT", WriteLevelSound(Level()));
    Vsb vsb;
    vsb.keys = {7};
    folder.Write("SOUNDS/MIAMI.VSB", WriteVsb(vsb));
    // One task object fills every slot, since the list accepts the same pointer more than once. It
    // is declared outside the loop so that it outlives the lists pointing at it.
    DeferredTask filler;
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full task list" : "no task list");
        Start();
        if (!full) {
            ServiceTable::Destroy(ServiceId::TaskList);
            tasks = nullptr;
        } else {
            for (int i = 0; i < TaskList::kCapacity; ++i) ASSERT_TRUE(tasks->AddTask(&filler));
        }
        {
            SoundBankLoader loader;
            EXPECT_FALSE(loader.Load("SOUNDS\\MIAMI.VSB"));
            EXPECT_EQ(loader.FileHandle(), -1);
        }
        root = std::make_unique<AudioRoot>();
        EXPECT_FALSE(root->Init("SOUNDS\\GAMEDATA.DAT"));
        EXPECT_EQ(root->DataFile(), -1);
        // A refused Init must leave nothing behind: no managers, no loader and no surface tables.
        // That is what lets the same root call Init again below without a Shutdown in between.
        EXPECT_TRUE(log.empty()) << "no manager made";
        EXPECT_EQ(Loader(), nullptr);
        EXPECT_EQ(ServiceTable::Get(ServiceId::LevelSoundManager147), nullptr);
        // Room again: the same root and a loader queue themselves and load.
        if (full) {
            // Running the fillers to their end frees their slots; in the other pass a new list
            // gives the room.
            Drain();
        } else {
            tasks = CreateService<TaskList>(ServiceId::TaskList);
        }
        {
            SoundBankLoader loader;
            ASSERT_TRUE(loader.Load("SOUNDS\\MIAMI.VSB"));
            EXPECT_NE(loader.FileHandle(), -1);
            Drain();
            EXPECT_EQ(loader.DescriptionCount(), 1u);
        }
        ASSERT_TRUE(root->Init("SOUNDS\\GAMEDATA.DAT"));
        Drain();
        EXPECT_TRUE(root->IsEnabled());
        EXPECT_NE(root->Data(), nullptr);
        EXPECT_EQ(Loader()->DescriptionCount(), 1u);
        root->Shutdown();
        root.reset();
        log.clear();
        ServiceTable::Destroy(ServiceId::TaskList);
        tasks = nullptr;
        StopServices();
    }
}

TEST_F(AudioRootTest, ReverbFollowsTheInteriorTheListenerStandsIn) {
    folder.Write("SOUNDS/GAMEDATA.DAT", WriteLevelSound(Level()));
    Load();
    auto* reverb = ServiceTable::Get<ReverbSelector>(ServiceId::LevelSoundManager149);
    FixedInterior where;
    reverb->SetInteriorSource(&where);
    // Loading already sent the level's own default, preset 3 at 0.5, so the first update outside
    // an interior has nothing new to send.
    ASSERT_EQ(engine.reverbs, (std::vector<std::pair<int, float>>{{3, 0.5f}}));
    const Vec4 at(0.0f, 0.0f, 0.0f, 1.0f);
    reverb->Update(at, 0);
    EXPECT_EQ(engine.reverbs.size(), 1u);
    where.interior = 20;
    reverb->Update(at, 1);
    EXPECT_EQ(engine.reverbs.size(), 1u);  // phase 0 only
    reverb->Update(at, 0);
    // Interior 20 uses preset 1 at full level; leaving it has to bring back the level's default,
    // not silence.
    EXPECT_EQ(engine.reverbs.back(), (std::pair<int, float>{1, 1.0f}));
    where.interior = 0;
    reverb->Update(at, 0);
    EXPECT_EQ(engine.reverbs.back(), (std::pair<int, float>{3, 0.5f}));
    where.interior = 27;
    where.inside = false;
    reverb->Update(at, 0);
    // Interior 27 would pick preset 14, but the listener is outside its zone. The three sends so
    // far are the load, interior 20 and the return to the default.
    EXPECT_EQ(engine.reverbs.size(), 3u);  // outside the zone: the default stays

    for (auto [interior, preset, level] : std::vector<std::tuple<int, int, float>>{
             {26, 3, 0.5f}, {30, 3, 0.5f}, {27, 14, 1.0f}, {22, 12, 1.0f}, {15, 11, 1.0f}, {4, 0, 1.0f},
             {29, 1, 1.0f}, {32, 11, 1.0f}, {1, 11, 1.0f}}) {
        // Both values go in holding the default and are overwritten only if the interior has a
        // preset of its own; 26 and 30 leave them at 3 and 0.5.
        std::int32_t p = 3;
        float l = 0.5f;
        ReverbSelector::ChooseForInterior(interior, &p, &l);
        EXPECT_EQ(p, preset) << interior;
        EXPECT_EQ(l, level) << interior;
    }
    // Numbers outside 1-32 keep the default.
    where.inside = true;
    where.interior = 33;
    reverb->Update(at, 0);
    EXPECT_EQ(engine.reverbs.size(), 3u);
    // Shut down here because the selector still points at the local interior source, which is gone
    // by the time TearDown runs.
    ASSERT_NO_FATAL_FAILURE(root->Shutdown());
}

TEST_F(AudioRootTest, ReverbLevelsAThousandthApartSendNothing) {
    Start();
    FixedInterior where;
    where.interior = 4;  // preset 0 at 1.0
    // The level's own preset is 0 too, so only the level can cause a send. From 0.9995 to 1.0 is a
    // step of 0.0005 and is ignored; from 0.998 it is 0.002 and is sent.
    for (auto [level, sends] : std::vector<std::pair<float, bool>>{{0.9995f, false}, {0.998f, true}}) {
        LevelSound data = Level();
        data.reverb = soundkit::WriteReverb(0, level);
        const std::string bytes = WriteLevelSound(data);
        // The section data holds 64-bit masks, so it is copied into 8-byte words; dividing by 8
        // and adding 1 leaves room for any remainder.
        std::vector<std::uint64_t> aligned(bytes.size() / 8 + 1);
        std::memcpy(aligned.data(), bytes.data(), bytes.size());
        ReverbSelector reverb;
        reverb.SetInteriorSource(&where);
        reverb.Load(aligned.data());
        // Load has sent the default by now, and only what Update sends is to be counted.
        engine.reverbs.clear();
        reverb.Update(Vec4(0.0f, 0.0f, 0.0f, 1.0f), 0);
        EXPECT_EQ(engine.reverbs.size(), sends ? 1u : 0u) << level;
        // An ignored change must leave the applied level as it was. If it moved without a send,
        // small steps could add up and never reach the engine.
        EXPECT_EQ(reverb.AppliedLevel(), sends ? 1.0f : level);
    }
}

TEST(LevelSoundDataTest, RawFixtureFromTheStoredLayout) {
    // Header: every count 0 but surface table A (1 entry at 80), B (1 at 104), two banks at
    // 128, reverb at 136; the other offsets point at the reverb section, harmless with count 0.
    const std::uint8_t bytes[] = {
        '3', '2', 'S', 'G', 0, 0, 0, 0, 136, 0, 0, 0,  // impacts
        0, 0, 0, 0, 136, 0, 0, 0,                       // contacts
        1, 0, 0, 0, 80, 0, 0, 0,                        // surface A
        1, 0, 0, 0, 104, 0, 0, 0,                       // surface B
        0, 0, 0, 0, 136, 0, 0, 0,                       // positional
        0, 0, 0, 0, 136, 0, 0, 0,                       // object kinds
        2, 0, 0, 0, 128, 0, 0, 0,                       // banks
        0, 0, 0, 0,                                     // music
        0, 0, 0, 0,                                     // ambience: none
        136, 0, 0, 0,                                   // reverb
        0, 0, 0, 0, 0, 0, 0, 0,                         // radio, character: none
        // surface A at 80: mask bit 5 and bit 63, bank 17, samples 2/3, volumes 80/-1, kinds 0x06,
        // rain sample 9, pitches 1.0 and 0.5
        0x20, 0, 0, 0, 0, 0, 0, 0x80, 17, 2, 80, 3, 0xFF, 0x06, 9, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x3F,
        // surface B at 104: bank 18
        1, 0, 0, 0, 0, 0, 0, 0, 18, 4, 100, 5, 50, 0, 6, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F,
        // banks at 128
        11, 12, 0, 0, 0, 0, 0, 0,
        // reverb at 136: preset 2, level 0.25
        2, 0, 0, 0, 0, 0, 0x80, 0x3E};
    // 80 bytes of header, two surface entries of 24, 8 bytes of banks and 8 of reverb.
    static_assert(sizeof bytes == 144);
    alignas(8) std::uint8_t data[sizeof bytes];
    std::memcpy(data, bytes, sizeof bytes);
    ASSERT_TRUE(level_sound::Check(BlockView(data, sizeof data)));
    SurfaceTables tables;
    tables.Load(data);
    EXPECT_EQ(tables.BankA(), 17);
    EXPECT_EQ(tables.BankB(), 18);
    const level_sound::SurfaceEntry a = tables.EntryA(0);
    // The mask is little-endian: 0x20 in byte 0 is bit 5, and 0x80 in byte 7 is bit 63.
    EXPECT_EQ(a.materialMask, (1ull << 5) | (1ull << 63));
    EXPECT_EQ(a.sample, 2);
    EXPECT_EQ(a.volume, 80);
    EXPECT_EQ(a.altSample, 3);
    // Volumes are signed bytes, so the stored 0xFF reads as -1 and not as 255.
    EXPECT_EQ(a.altVolume, -1);
    EXPECT_EQ(a.vehicleKindMask, 6);
    EXPECT_EQ(a.rainSample, 9);
    EXPECT_EQ(a.pitch, 1.0f);
    EXPECT_EQ(a.altPitch, 0.5f);
    EXPECT_EQ(tables.EntryB(0).altPitch, 1.0f);

    // The writer lays out the same values.
    LevelSound level;
    soundkit::SurfaceRecord s;
    s.mask = (1ull << 5) | (1ull << 63);
    s.bank = 17;
    s.sample = 2;
    s.volume = 80;
    s.altSample = 3;
    s.altVolume = -1;
    s.vehicleKinds = 6;
    s.rainSample = 9;
    // The main pitch is left at the record's default, which has to be 1.0 for the bytes to match.
    s.altPitch = 0.5f;
    level.surfacesA = {soundkit::WriteSurface(s)};
    EXPECT_EQ(soundkit::WriteSurface(s), std::string(reinterpret_cast<const char*>(bytes) + 80, 24));

    // Short by a byte: the reverb section no longer fits.
    EXPECT_FALSE(level_sound::Check(BlockView(data, sizeof data - 1)));
}

TEST(LevelSoundDataTest, SpareSlotsStartEmpty) {
    SpareVoiceSlots slots;
    for (int i = 0; i < SpareVoiceSlots::kSlotCount; ++i) EXPECT_EQ(slots.At(i).voice, nullptr);
    // A slot has a pointer in it, so its size depends on the build: 24 bytes with 8-byte pointers
    // and 16 with 4-byte ones.
    EXPECT_EQ(sizeof(SpareVoiceSlots::Slot), sizeof(void*) == 8 ? 24u : 16u);
}

}  // namespace
