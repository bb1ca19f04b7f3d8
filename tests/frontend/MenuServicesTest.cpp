/*
 * Checks the services behind the menus: menu sounds, front-end music, text banks and the loading
 * screen. Files are written into a temporary folder, a Load call queues the reading on the shared
 * task list, and a test has to run that list before the parsed result can be seen. Sound tests
 * then count busy voices in the engine or look at the handles that hold them, and the refusal
 * tests read the debug log. Services and faces are global, so each test that replaces one puts it
 * back or destroys it before it ends.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/SoundBankArchive.h"
#include "audio/SoundEngine.h"
#include "audio/kit/SoundKit.h"
#include "core/Factory.h"
#include "core/PlatformInfo.h"
#include "core/TaskList.h"
#include "core/TextManager.h"
#include "core/kit/FileServices.h"
#include "core/kit/TextFiles.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/FrontEndSounds.h"
#include "frontend/LoadingScreen.h"
#include "frontend/MusicBank.h"
#include "frontend/TextBanks.h"
#include "frontend/kit/ProfileKit.h"
#include "kit/ChunkWriter.h"
#include "platform/Debug.h"
#include "render/DisplayDevice.h"
#include "render/kit/HeadlessDisplay.h"

namespace {

using S = ServiceId;

// Gives a view into the string, not a copy, so the string must stay alive and unchanged while the
// bytes are read.
const uint8_t* MenuBytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

class MenuServicesTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        tasks = CreateService<TaskList>(S::TaskList);
        soundkit::Sample shortSample;  // 0.1 s
        // Bank 3 holds samples 0 to 2 and bank 4 samples 0 and 1. The tests rely on this: files
        // naming these banks can play, while bank 5 is absent and serves as the one that is not
        // taken.
        ASSERT_TRUE(bed.Load(3, soundkit::Bank{{shortSample, shortSample, shortSample}}));
        ASSERT_TRUE(bed.Load(4, soundkit::Bank{{shortSample, shortSample}}));
    }
    void TearDown() override {
        ServiceTable::Destroy(S::TaskList);
        StopServices();
        FileServicesTest::TearDown();
    }
    // Runs queued work until the list is empty. The limit of 1000 runs keeps a task that never
    // ends from hanging the test; the checks that follow would then fail instead.
    void Drain() {
        for (int i = 0; i < 1000 && !tasks->IsEmpty(); ++i) tasks->Run();
    }
    // Counts busy voices over the whole engine, so it also notices sounds that no handle or music
    // bank points to.
    int Playing() {
        int n = 0;
        for (int i = 0; i < kSoundVoiceCount; ++i)
            if (!bed.engine->Voice(i)->IsFree()) ++n;
        return n;
    }

    soundkit::SoundBed bed;
    TaskList* tasks = nullptr;
};

TEST_F(MenuServicesTest, MenuSoundFileIsReadOnTheTaskListAndASilentSampleStaysSilent) {
    // The file names bank 3 and three sounds: sample 0, sample 1 and -1 for silence.
    folder.Write("SOUNDS/MENU.DAT", testkit::MenuSoundFile(3, 0, 1, -1));
    FrontEndSounds sounds;
    EXPECT_GT(sounds.Load("SOUNDS\\MENU.DAT"), 0);
    sounds.Play(0);
    EXPECT_EQ(Playing(), 0);  // not parsed yet
    Drain();
    EXPECT_EQ(sounds.Bank(), 3);
    // Sound 2 is the -1 entry and starts nothing. Below, sound 1 starts one voice and index 3 lies
    // past the three entries, so the total stays at 1.
    sounds.Play(2);
    EXPECT_EQ(Playing(), 0);
    sounds.Play(1);
    sounds.Play(3);
    EXPECT_EQ(Playing(), 1);
    // A file that does not open is reported at once, without running the task list, and the bank
    // of the earlier file is dropped with it.
    EXPECT_EQ(sounds.Load("SOUNDS\\MISSING.DAT"), -1);
    EXPECT_EQ(sounds.Bank(), -1);
}

// A menu sound file that leaves the menus silent says so in one line naming the file and why.
TEST_F(MenuServicesTest, ARefusedMenuSoundFileSaysWhy) {
    const std::string whole = testkit::MenuSoundFile(3, 0, 1, 2);
    struct Case {
        const char* what;
        std::string bytes;  // empty: no file, unless the case is named "empty"
        bool folder;        // a folder in the file's place
        const char* line;
    };
    // The damaged magic row swaps the first four bytes and keeps the rest, so the magic alone is
    // the reason for the refusal.
    const Case cases[] = {
        {"missing", "", false, "SOUNDS\\MENU.DAT refused: it does not open"},
        {"a folder", "", true, "SOUNDS\\MENU.DAT refused: it does not open"},
        {"damaged magic", "01SX" + whole.substr(4), false, "SOUNDS\\MENU.DAT refused: no \"01SM\" magic"},
        {"empty", "", false, "SOUNDS\\MENU.DAT refused: it is empty"},
        {"bank the archive does not take", testkit::MenuSoundFile(5, 0, 1, 2), false,
         "SOUNDS\\MENU.DAT: bank 5 not taken from the sound archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the folder, so a file or folder left by the case before cannot
        // be opened by mistake.
        std::filesystem::remove_all(folder.At("SOUNDS"));
        if (c.folder) folder.MakeFolder("SOUNDS/MENU.DAT");
        if (!c.bytes.empty() || std::string(c.what) == "empty") folder.Write("SOUNDS/MENU.DAT", c.bytes);
        // Cleared after the files are set up and before Load, so the log holds only what loading
        // and parsing say.
        platform::headless::ClearDebugLog();
        FrontEndSounds sounds;
        sounds.Load("SOUNDS\\MENU.DAT");
        Drain();
        const std::string said = platform::headless::DebugLog();
        EXPECT_NE(said.find(c.line), std::string::npos) << said;
        // Counting line ends makes a second message fail the test even when the expected one is
        // present.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

// Every damaged form of the front-end music file leaves the front end silent (both banks -1,
// nothing played) and says so in one line naming the file and why.
TEST_F(MenuServicesTest, ARefusedMusicFileSaysWhyAndStaysSilent) {
    const std::string whole = testkit::MusicBankFile(3, 4, 2, 1);
    // What stands at the music file's path. Fifo and DeviceLink are there because opening a FIFO
    // for reading normally blocks until a writer comes, and /dev/zero never reaches an end; both
    // must be refused as not opening rather than read.
    enum class Form { Bytes, Missing, Folder, Fifo, DeviceLink };
    struct Case {
        const char* what;
        Form form;
        std::string bytes;
        const char* line;
        // True where the file itself is well formed and only its bank is not taken. The bank
        // numbers may then remain, so the checks for -1 are skipped.
        bool banksKept;
    };
    const Case cases[] = {
        {"missing", Form::Missing, "", "SOUNDS\\FEMUSIC.DAT refused: it does not open", false},
        {"a folder", Form::Folder, "", "SOUNDS\\FEMUSIC.DAT refused: it does not open", false},
        {"a FIFO", Form::Fifo, "", "SOUNDS\\FEMUSIC.DAT refused: it does not open", false},
        {"a link to /dev/zero", Form::DeviceLink, "", "SOUNDS\\FEMUSIC.DAT refused: it does not open", false},
        {"empty", Form::Bytes, "", "SOUNDS\\FEMUSIC.DAT refused: it is empty", false},
        {"cut to its magic and bank A", Form::Bytes, whole.substr(0, 5),
         "SOUNDS\\FEMUSIC.DAT refused: shorter than its 8 bytes", false},
        {"cut to 7 bytes", Form::Bytes, whole.substr(0, 7), "SOUNDS\\FEMUSIC.DAT refused: shorter than its 8 bytes",
         false},
        {"damaged magic", Form::Bytes, "01MX" + whole.substr(4), "SOUNDS\\FEMUSIC.DAT refused: no \"01MM\" magic", false},
        {"junk", Form::Bytes, std::string(3000, '\xA5'), "SOUNDS\\FEMUSIC.DAT refused: no \"01MM\" magic", false},
        {"menu sounds in its place", Form::Bytes, testkit::MenuSoundFile(3, 0, 1, 2),
         "SOUNDS\\FEMUSIC.DAT refused: no \"01MM\" magic", false},
        // (This fixture has no sound archive: no bank is taken.)
        {"a bank the archive does not take", Form::Bytes, testkit::MusicBankFile(5, -1, 2, 1),
         "SOUNDS\\FEMUSIC.DAT: bank 5 not taken from the sound archive", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder.At("SOUNDS"));
        // The parent folder has to exist first, because mkfifo and symlink do not create it.
        folder.MakeFolder("SOUNDS");
        const std::string real = folder.At("SOUNDS/FEMUSIC.DAT");
        switch (c.form) {
            case Form::Bytes: folder.Write("SOUNDS/FEMUSIC.DAT", c.bytes); break;
            case Form::Missing: break;
            case Form::Folder: folder.MakeFolder("SOUNDS/FEMUSIC.DAT"); break;
            case Form::Fifo: ASSERT_EQ(mkfifo(real.c_str(), 0644), 0); break;
            case Form::DeviceLink: ASSERT_EQ(symlink("/dev/zero", real.c_str()), 0); break;
        }
        platform::headless::ClearDebugLog();
        {
            MusicBank music;
            music.Load("SOUNDS\\FEMUSIC.DAT");
            Drain();
            // Play runs before the log is read, so the count of one line also proves that playing
            // a refused file adds no message of its own.
            music.Play();
            const std::string said = platform::headless::DebugLog();
            // The rows leave out the prefix common to all music messages; it is added here.
            EXPECT_NE(said.find("Front-end music " + std::string(c.line)), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            if (!c.banksKept) {
                EXPECT_EQ(music.BankA(), -1);
                EXPECT_EQ(music.BankB(), -1);
                EXPECT_EQ(music.VoiceA(), nullptr);
            }
        }
        EXPECT_EQ(Playing(), 0);
    }
    // A link to the whole file is a plain file: it is taken, and nothing is refused.
    std::filesystem::remove_all(folder.At("SOUNDS"));
    folder.Write("SOUNDS/REAL.DAT", whole);
    ASSERT_EQ(symlink(folder.At("SOUNDS/REAL.DAT").c_str(), folder.At("SOUNDS/FEMUSIC.DAT").c_str()), 0);
    platform::headless::ClearDebugLog();
    MusicBank music;
    music.Load("SOUNDS\\FEMUSIC.DAT");
    Drain();
    EXPECT_EQ(music.BankA(), 3);
    // Looks for the word "refused" instead of expecting an empty log, since a line about a bank
    // that is not taken would not mean that the file was refused.
    EXPECT_EQ(platform::headless::DebugLog().find("refused"), std::string::npos) << platform::headless::DebugLog();
}

TEST_F(MenuServicesTest, ForeignMagicPlaysNothingAndASixthSoundIsDropped) {
    FrontEndSounds sounds;
    const std::string wrong = testkit::MenuSoundFile(3, 0, 1, 2, "01SX");
    // Parse is called directly, so neither a file nor the task list is involved and the result can
    // be checked at once.
    sounds.Parse(MenuBytes(wrong), uint32_t(wrong.size()));
    sounds.Play(0);
    EXPECT_EQ(Playing(), 0);
    const std::string file = testkit::MenuSoundFile(3, 0, 1, 2);
    sounds.Parse(MenuBytes(file), uint32_t(file.size()));
    // Asks for sounds 0, 1, 2, 0, 1, 2. A repeated sound takes a handle of its own, and once all
    // handles hold a voice a further call is dropped instead of cutting off an earlier sound.
    for (int i = 0; i < 6; ++i) sounds.Play(i % 3);
    EXPECT_EQ(Playing(), FrontEndSounds::kHandles);
    // Voices that ended free their handles.
    bed.Tick(20);
    EXPECT_EQ(Playing(), 0);
    for (int i = 0; i < FrontEndSounds::kHandles; ++i) EXPECT_EQ(sounds.Handle(i).voice, nullptr);
    sounds.Play(0);
    EXPECT_EQ(Playing(), 1);
}

TEST_F(MenuServicesTest, SoundHandlePlaysOnlyWhenEmptyAndReleaseClearsIt) {
    SoundHandle handle;
    SoundHandle::Play(&handle, 3, 0, 1.0f, 1.0f);
    SoundVoice* first = handle.voice;
    ASSERT_NE(first, nullptr);
    // The handle still holds a voice, so asking for another sample changes nothing: the first
    // voice stays.
    SoundHandle::Play(&handle, 3, 1, 1.0f, 1.0f);
    EXPECT_EQ(handle.voice, first);
    // Release hands back the voice it held and empties the handle, so a second call has nothing
    // left and returns null.
    EXPECT_EQ(SoundHandle::Release(&handle), first);
    EXPECT_EQ(handle.voice, nullptr);
    EXPECT_EQ(SoundHandle::Release(&handle), nullptr);
}

TEST_F(MenuServicesTest, MusicBankStartsAgainOnceVoiceAEnded) {
    // Bank A is 3 and bank B is 4. Voice A plays sample 2, the last one in bank 3.
    folder.Write("SOUNDS/FEMUSIC.DAT", testkit::MusicBankFile(3, 4, 2, 1));
    // Held by pointer so that the test can destroy it midway and check that its voices stop with
    // it.
    auto music = std::make_unique<MusicBank>();
    music->Load("SOUNDS\\FEMUSIC.DAT");
    // The file is still waiting on the task list, so this call has no banks to play from and must
    // leave voice A empty.
    music->Play();
    EXPECT_EQ(music->VoiceA(), nullptr);
    Drain();
    EXPECT_EQ(music->BankA(), 3);
    EXPECT_EQ(music->BankB(), 4);
    music->Play();
    SoundVoice* a = music->VoiceA();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(music->VoiceB(), nullptr);
    EXPECT_EQ(a->Sample(), 2);
    // While voice A is still sounding, Play keeps it. Only after the ticks below have ended it
    // does the next Play start the music again.
    music->Play();
    EXPECT_EQ(music->VoiceA(), a);
    bed.Tick(20);
    EXPECT_EQ(music->VoiceA(), nullptr);
    music->Play();
    EXPECT_NE(music->VoiceA(), nullptr);
    music.reset();
    EXPECT_EQ(Playing(), 0);

    // With a foreign magic the banks stay unset, although the numbers behind it are the same valid
    // ones as above.
    MusicBank foreign;
    const std::string wrong = testkit::MusicBankFile(3, 4, 2, 1, "01MX");
    foreign.Parse(MenuBytes(wrong), uint32_t(wrong.size()));
    foreign.Play();
    EXPECT_EQ(foreign.VoiceA(), nullptr);
}

// Counts the loads and releases of the text files.
class MenuCountingTexts : public TextManager {
public:
    int Load(const char* path) override {
        // The path is noted before the real load, so a load counts even if it fails, and it is
        // kept as the caller wrote it, with its LANG: prefix.
        loads.push_back(path);
        return TextManager::Load(path);
    }
    void Release(int slot) override {
        ++releases;
        TextManager::Release(slot);
    }
    std::vector<std::string> loads;
    int releases = 0;
};

// Stands in for the game options. The language is static so that the captureless function in the
// face below can read it without looking at the object it is given.
struct MenuLanguageProbe : RootObject {
    static inline int32_t language = 0;
};
// The entries are matched by position, and the sixth of the eleven is the one that returns the
// language. The others are null, so code run by this test may use no other option.
const GameOptionsFace kMenuLanguageFace{nullptr, nullptr, nullptr, nullptr, nullptr,
                                        [](RootObject*) { return MenuLanguageProbe::language; },
                                        nullptr, nullptr, nullptr, nullptr, nullptr};

TEST_F(MenuServicesTest, ANewTextLanguageReloadsBothBanksAndTheSameOneNothing) {
    for (const char* name : {"GENERIC", "CONTROLS"})
        folder.Write(std::string("TERRITORY/AMERICAS/LOCALE/ENGLISH/TEXT/") + name + ".TXT",
                     Utf16File(TextEntries({{u"1", u"one"}})));
    auto* texts = new MenuCountingTexts();
    // The table takes over both new objects; they are freed by the Destroy calls at the end and
    // must not be deleted here.
    ServiceTable::Set(S::TextManager, texts);
    ServiceTable::Set(S::GameOptions, new MenuLanguageProbe());
    // The face outlives this test, so the previous one is kept and set again afterwards.
    const GameOptionsFace* saved = LevelFaces<GameOptionsFace>::Get(S::GameOptions);
    LevelFaces<GameOptionsFace>::Set(S::GameOptions, &kMenuLanguageFace);
    {
        // Lives in its own block so that the banks are gone before the text manager and the
        // options they use are destroyed.
        TextBanks banks;
        banks.Load(0, "LANG:TEXT\\GENERIC.TXT");
        banks.Load(1, "LANG:TEXT\\CONTROLS.TXT");
        Drain();
        // First the options report the language the banks were loaded with, so the loads stay at
        // 2. One higher counts as a change: both banks are released and loaded again, which makes
        // 2 releases and 4 loads. The last call sees the new language already in use and leaves it
        // at 4.
        MenuLanguageProbe::language = banks.Language();
        banks.ReloadIfLanguageChanged();
        EXPECT_EQ(texts->loads.size(), 2u);
        MenuLanguageProbe::language = banks.Language() + 1;
        banks.ReloadIfLanguageChanged();
        Drain();
        EXPECT_EQ(texts->releases, 2);
        EXPECT_EQ(texts->loads, (std::vector<std::string>{"LANG:TEXT\\GENERIC.TXT", "LANG:TEXT\\CONTROLS.TXT",
                                                          "LANG:TEXT\\GENERIC.TXT", "LANG:TEXT\\CONTROLS.TXT"}));
        banks.ReloadIfLanguageChanged();
        EXPECT_EQ(texts->loads.size(), 4u);
    }
    LevelFaces<GameOptionsFace>::Set(S::GameOptions, saved);
    ServiceTable::Destroy(S::GameOptions);
    ServiceTable::Destroy(S::TextManager);
}

TEST_F(MenuServicesTest, TheLoadingScreenDrawsItsImageAndACyclingIcon) {
    render_kit::HeadlessDisplay display;
    DisplayDevice* device = display.Start();
    ASSERT_NE(device, nullptr);
    // Builds a small streamed image file: an IMAG container around one chunk of four bytes. The
    // test needs it to load, not to show a real picture.
    testkit::ChunkWriter inner;
    inner.Add("ZZZZ", std::vector<uint8_t>{1, 2, 3, 4});
    testkit::ChunkWriter file;
    file.AddContainer("IMAG", inner);
    const std::vector<uint8_t> image = file.BuildStreamed();
    folder.Write("OVERLAYS/LOADING.GFX", std::string(image.begin(), image.end()));
    {
        // The screen is destroyed at the end of this block, while the display is still running.
        LoadingScreen screen;
        screen.ShowImage("OVERLAYS\\MISSING.GFX");
        EXPECT_FALSE(screen.IsLoaded());
        screen.ShowImage("OVERLAYS\\LOADING.GFX");
        // Stops as soon as the image has loaded instead of emptying the task list; the limit again
        // prevents a hang.
        for (int i = 0; i < 1000 && !screen.IsLoaded(); ++i) tasks->Run();
        ASSERT_TRUE(screen.IsLoaded());
        screen.Show();
        EXPECT_TRUE(screen.IsShown());
        RenderView* view = nullptr;
        device->CreateView(&view, nullptr);
        ASSERT_NE(view, nullptr);
        std::vector<uint32_t> icons;
        // Each draw moves the icon on before using it, so draw n shows texture 0x380001 + n % 16.
        // Draw 1 gives 0x380002, draw 15 gives 0x380010, draw 16 wraps to 0x380001 and draw 17
        // starts the round again.
        for (int n = 1; n <= 17; ++n) {
            screen.Draw(view);
            icons.push_back(screen.IconBatch().texture);
        }
        EXPECT_EQ(icons[0], 0x380002u);
        EXPECT_EQ(icons[14], 0x380010u);
        EXPECT_EQ(icons[15], 0x380001u);  // frame 16 wraps
        EXPECT_EQ(icons[16], 0x380002u);
        EXPECT_EQ(screen.ImageBatch().texture, 0x380000u);
        // Positions are fractions of a 640 by 480 screen: 192 across is 0.3 and 400 down is about
        // 0.83.
        EXPECT_FLOAT_EQ(screen.ImageBatch().sprites[0].x, 192.0f / 640.0f);
        EXPECT_FLOAT_EQ(screen.IconBatch().sprites[0].y, 400.0f / 480.0f);
        const TextStyle style = screen.Style();
        EXPECT_EQ(style.alignment, 2);
        EXPECT_FLOAT_EQ(style.scaleX, 0.8f);
        EXPECT_FLOAT_EQ(style.y, 400.0f / 480.0f);
        // The test created the view and has to release it before the display stops.
        device->ReleaseView(&view);
        screen.Hide();
        EXPECT_FALSE(screen.IsShown());
    }
    display.Stop();
}

}  // namespace
