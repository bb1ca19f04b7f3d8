/*
 * Drives the game options through messages and direct calls against headless sound, display and
 * platform services, and checks the profile block they hold. The main fixture starts those
 * services in order, creates the options last and resets them, so a test begins with known
 * settings and a matching backup. Tests then edit the live block, post a message or call Apply,
 * and read the outcome from the block, the backup or the services that took the settings over. A
 * second fixture adds save storage to follow an accepted change into the profile file. The last
 * tests check gameplay ranges and block validation without any services.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/MusicStream.h"
#include "audio/SoundBankArchive.h"
#include "audio/SoundEngine.h"
#include "audio/kit/SoundKit.h"
#include "cameras/CameraSubjects.h"
#include "core/ControlBindingDefaults.h"
#include "core/Factory.h"
#include "core/PlatformInfo.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/GameOptions.h"
#include "frontend/ProfileAutosaveTarget.h"
#include "frontend/kit/ProfileKit.h"
#include "frontend/kit/SaveStorageFixture.h"
#include "input/InputManager.h"
#include "platform/Display.h"
#include "render/DisplayDevice.h"
#include "render/kit/HeadlessDisplay.h"

namespace {

using S = ServiceId;
using testkit::ProfileBlockWriter;

// A stand-in for the menu sounds' slot that counts plays.
struct OptionsSoundProbe : RootObject {
    // Static because the face below has only a captureless function to count with. It outlives a
    // test, so SetUp sets it back to zero.
    static inline int plays = 0;
};
// The function ignores both arguments, so tests learn how many sounds were played but not which
// ones.
const MenuSoundFace kOptionsSoundFace{[](RootObject*, int32_t) { ++OptionsSoundProbe::plays; }};

// Comparing the block as raw bytes covers every field at once, including ones a test does not
// name.
std::string OptionsBytes(const ProfileBlock& block) { return std::string(reinterpret_cast<const char*>(&block), sizeof block); }

// Ownership is mixed here: the raw service pointers belong to the service table and end with
// ServiceTable::Destroy, while the sound bed and the archive belong to the fixture's unique_ptrs.
class OptionsServicesTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        // The live rows are a global that Apply writes to. Restoring the factory rows here and in
        // TearDown keeps a key bound by one test out of the next.
        std::memcpy(g_liveBindingRows, kFactoryBindingRows, sizeof g_liveBindingRows);
        savedSoundFace = LevelFaces<MenuSoundFace>::Get(S::FrontEndSounds);
        LevelFaces<MenuSoundFace>::Set(S::FrontEndSounds, &kOptionsSoundFace);
        OptionsSoundProbe::plays = 0;
    }
    // Kept apart from SetUp so that a test can choose the region and the sound devices. The files
    // are written before the services start, since the region comes from GAME.INI.
    void Start(const std::string& region = "[EUROPE]", std::vector<std::string> devices = {"A"}) {
        folder.Write("GAME.INI", region + "\r\n");
        folder.Write(soundkit::ArchivePath("ENGLISH"),
                     soundkit::WriteArchive(soundkit::Archive{{soundkit::WriteBank(soundkit::Bank{{soundkit::Sample{}}})}}));
        StartServices();
        StartMessageBus();
        std::vector<platform::headless::ScriptedSoundDevice> scripted;
        // The second argument counts from 1, while the block's deviceIndex counts from 0: of the
        // devices A and B, B gets 2 here and is index 1 in the block.
        for (size_t i = 0; i < devices.size(); ++i) scripted.push_back(soundkit::HardwareDevice(devices[i], int(i) + 1));
        bed = std::make_unique<soundkit::SoundBed>(scripted);
        tasks = CreateService<TaskList>(S::TaskList);
        archive = std::make_unique<SoundBankArchive>();
        // The slot only borrows the archive, so TearDown must clear this slot rather than destroy
        // what is in it.
        ServiceTable::Set(S::SoundBankArchive, archive.get());
        archive->Open("AUDIO:SOUNDS\\SOUND.GSD");
        music = CreateService<MusicStream>(S::MusicStream);
        device = display.Start();
        sounds = new OptionsSoundProbe();
        ServiceTable::Set(S::FrontEndSounds, sounds);
        options = CreateService<GameOptions>(S::GameOptions);
        ASSERT_NE(options, nullptr);
        options->ResetToDefaults();
    }
    // Undoes Start in reverse order, so the options go before the services they use. It must also
    // work when only SetUp has run, because some tests call it before their first Start; that is
    // why the archive is checked for null.
    void TearDown() override {
        ServiceTable::Destroy(S::GameOptions);
        ServiceTable::Destroy(S::FrontEndSounds);
        display.Stop();
        ServiceTable::Destroy(S::MusicStream);
        if (archive) archive->Close();
        // The slot is emptied before the unique_ptr frees the archive, so the table never holds a
        // pointer to a deleted object.
        ServiceTable::Clear(S::SoundBankArchive);
        archive.reset();
        ServiceTable::Destroy(S::TaskList);
        bed.reset();
        LevelFaces<MenuSoundFace>::Set(S::FrontEndSounds, savedSoundFace);
        std::memcpy(g_liveBindingRows, kFactoryBindingRows, sizeof g_liveBindingRows);
        StopServices();
        FileServicesTest::TearDown();
    }
    void Post(const char* text) { bus->Post(text); }
    // Collects the platform values that the default block depends on, so the expected bytes follow
    // the region the test started with.
    testkit::ProfilePlatformValues Platform() const {
        testkit::ProfilePlatformValues p;
        p.soundMode = info->GetSoundMode();
        p.region = info->GetRegion();
        p.vibration = info->GetVibrationFlag();
        return p;
    }

    const MenuSoundFace* savedSoundFace = nullptr;
    std::unique_ptr<soundkit::SoundBed> bed;
    TaskList* tasks = nullptr;
    std::unique_ptr<SoundBankArchive> archive;
    MusicStream* music = nullptr;
    render_kit::HeadlessDisplay display;
    DisplayDevice* device = nullptr;
    OptionsSoundProbe* sounds = nullptr;
    GameOptions* options = nullptr;
};

TEST_F(OptionsServicesTest, DefaultsMatchTheRawBlockByRegionAndKeepTheEaxByte) {
    for (const char* region : {"[EUROPE]", "[ASIA]", "[JAPAN]"}) {
        SCOPED_TRACE(region);
        // The region is fixed when the services start, so each one needs a fresh fixture. The last
        // TearDown is left to the test framework.
        TearDown();
        SetUp();
        Start(region);
        ProfileBlock block;
        // Zeroing gives a known value to any byte MakeDefaults does not write. The eax byte is
        // then set to 1, and the writer is told to expect 1, so the match shows that the defaults
        // left it alone.
        std::memset(&block, 0, sizeof block);
        block.eax = 1;
        GameOptions::MakeDefaults(&block);
        EXPECT_EQ(OptionsBytes(block), ProfileBlockWriter(Platform(), 1).Bytes());
    }
}

TEST_F(OptionsServicesTest, ResetToDefaultsStoresTheDefaultModeAndCommits) {
    Start();
    const ProfileBlock& block = options->Block();
    EXPECT_EQ(block.displayMode.width, 640);
    EXPECT_EQ(block.displayMode.height, 480);
    EXPECT_EQ(block.displayMode.refresh, 60);
    EXPECT_EQ(block.displayMode.format, 22);
    EXPECT_EQ(OptionsBytes(block), OptionsBytes(options->Backup()));
    EXPECT_TRUE(GameOptions::IsValidProfile(&block, sizeof block));
}

// One message with its setup: before puts the live block into a starting state, after judges the
// result, and sounds is the number of menu sounds the message should play.
struct OptionsMessageCase {
    const char* message;
    std::function<void(ProfileBlock&)> before;
    std::function<bool(const ProfileBlock&)> after;
    int sounds;
};

TEST_F(OptionsServicesTest, SettingsMessagesChangeTheLiveBlock) {
    // The rows cover the edges of each setting. Volumes clamp: 3 goes down to 0 and 98 up to 100.
    // Draw distance and filter wrap: 0 goes down to 2 and 2 goes up to 0. An unlisted sample rate
    // of 12345 steps to 44100. Motion blur at 0.8 and sensitivity at 100 stay put yet still play
    // the sound, while brake_toggle changes its flag silently.
    const OptionsMessageCase cases[] = {
        {"voldown", [](ProfileBlock& b) { b.effectsVolume = 3; }, [](const ProfileBlock& b) { return b.effectsVolume == 0; }, 1},
        {"volup", [](ProfileBlock& b) { b.effectsVolume = 98; }, [](const ProfileBlock& b) { return b.effectsVolume == 100; }, 1},
        {"musicdown", [](ProfileBlock& b) { b.musicVolume = 60; }, [](const ProfileBlock& b) { return b.musicVolume == 55; }, 1},
        {"tc_motionblur_up", [](ProfileBlock& b) { b.motionBlur = 0.8f; }, [](const ProfileBlock& b) { return b.motionBlur == 0.8f; }, 1},
        {"drawdist_down", [](ProfileBlock& b) { b.drawDistance = 0; }, [](const ProfileBlock& b) { return b.drawDistance == 2; }, 1},
        {"filter_up", [](ProfileBlock& b) { b.filterLevel = 2; }, [](const ProfileBlock& b) { return b.filterLevel == 0; }, 1},
        {"next_soundfreq", [](ProfileBlock& b) { b.sampleRate = 44100; }, [](const ProfileBlock& b) { return b.sampleRate == 48000; }, 1},
        {"prev_soundfreq", [](ProfileBlock& b) { b.sampleRate = 12345; }, [](const ProfileBlock& b) { return b.sampleRate == 44100; }, 1},
        {"increaseturn", [](ProfileBlock& b) { b.gameplay.sensitivity = 100; }, [](const ProfileBlock& b) { return b.gameplay.sensitivity == 100; }, 1},
        {"tommy_toggle", [](ProfileBlock&) {}, [](const ProfileBlock& b) { return b.gameplay.cheats[5].on == 1; }, 1},
        {"ctrl_toggle", [](ProfileBlock& b) { b.controlSetting = 1; }, [](const ProfileBlock& b) { return b.controlSetting == 0; }, 1},
        {"brake_toggle", [](ProfileBlock& b) { b.gameplay.brake = 1; }, [](const ProfileBlock& b) { return b.gameplay.brake == 0; }, 0},
        {"no_such_message", [](ProfileBlock&) {}, [](const ProfileBlock&) { return true; }, 0},
    };
    Start();
    // All cases share one block with no reset between them, so a row must set the start value it
    // depends on. The tommy_toggle row sets none and relies on cheat 5 still being off from the
    // defaults.
    for (const OptionsMessageCase& c : cases) {
        SCOPED_TRACE(c.message);
        c.before(options->Block());
        // A copy of the backup from before the message. The bytes must be the same afterwards,
        // because a settings message edits only the live block and the backup waits for a commit.
        const ProfileBlock backup = options->Backup();
        OptionsSoundProbe::plays = 0;
        Post(c.message);
        EXPECT_TRUE(c.after(options->Block()));
        EXPECT_EQ(OptionsSoundProbe::plays, c.sounds);
        EXPECT_EQ(OptionsBytes(options->Backup()), OptionsBytes(backup));
        // Validity is checked after every message, so whatever value the setup put in, the message
        // must leave a block that could be saved.
        EXPECT_TRUE(GameOptions::IsValidProfile(&options->Block(), kProfileBlockSize));
    }
}

TEST_F(OptionsServicesTest, GammaDownClampsAndSetsTheRampAtOnce) {
    Start();
    // Going down from 0.55 ends at 0.5, the value the expected ramp is built from. The ramp is
    // already on the display although nothing was accepted or applied.
    options->Block().brightness = 0.55f;
    Post("gamma_down");
    EXPECT_FLOAT_EQ(options->Block().brightness, 0.5f);
    platform::GammaRamp expected{};
    DisplayDevice::BuildGammaRamp(0.5f, &expected);
    // Stops the test if no ramp was ever set, since the comparison below would then mean nothing.
    ASSERT_TRUE(platform::headless::HasGammaRamp());
    EXPECT_EQ(std::memcmp(&platform::headless::LastGammaRamp(), &expected, sizeof expected), 0);
    EXPECT_EQ(OptionsSoundProbe::plays, 1);
}

TEST_F(OptionsServicesTest, SoundDriverStepsThroughTheDevicesAndNone) {
    Start("[EUROPE]", {"A", "B"});
    // Index 1 is B, the last device. The step after it is -1, meaning no device, with the name
    // \"-\"; stepping back from there returns to B. Index and name must change together, because
    // Apply looks a device up by its name.
    options->Block().deviceIndex = 1;
    Post("Next_SoundDriver");
    EXPECT_EQ(options->Block().deviceIndex, -1);
    EXPECT_EQ(std::u16string(options->Block().deviceName), u"-");
    Post("Prev_SoundDriver");
    EXPECT_EQ(options->Block().deviceIndex, 1);
    EXPECT_EQ(std::u16string(options->Block().deviceName), u"B");
}

TEST_F(OptionsServicesTest, PreviousTextLanguageFollowsTheSteppingOrder) {
    Start();
    info->ApplyGameConfig("LANGUAGE=ENG LANGUAGE=FRE LANGUAGE=GER LANGUAGE=SPA LANGUAGE=ITA LANGUAGE=JAP LANGUAGE=CHI "
                          "LANGUAGE=TAI LANGUAGE=KOR LANGUAGE=POR", 200);
    // All ten languages are allowed above, so nothing is skipped. From 9 the steps give 7, 8 and
    // 6, which shows that the order is a list of its own and not the numeric one. Each step
    // reaches the platform at once, without an accept.
    options->Block().textLanguage = 9;
    for (int32_t expected : {7, 8, 6}) {
        Post("prevlangtext");
        EXPECT_EQ(options->Block().textLanguage, expected);
        EXPECT_EQ(info->GetTextLanguage(), expected);
    }
    // Only English allowed: stepping lands on it.
    EXPECT_EQ(GameOptions::NextLanguage(0, false), 0);
}

TEST_F(OptionsServicesTest, LockedAcceptAppliesButKeepsTheBackupAndTheMission) {
    Start();
    options->SetLocked(true);
    const ProfileBlock backup = options->Backup();
    // Accepting while locked still applies the block, so volume 40 arrives in the engine as level
    // 0.4, but it does not commit: the backup keeps its old bytes.
    options->Block().effectsVolume = 40;
    Post("settings_accept");
    EXPECT_FLOAT_EQ(bed->engine->Level(0), 0.4f);
    EXPECT_EQ(OptionsBytes(options->Backup()), OptionsBytes(backup));
    // While locked, both calls leave the default values 1 and 0 in place. The same call with 9
    // succeeds after unlocking, so it was the lock and not the number that held it back.
    options->SetHighestMission(9);
    options->ReportStoryProgress(5);
    EXPECT_EQ(options->Block().highestMission, 1u);
    EXPECT_EQ(options->Block().storyProgress, 0u);
    options->SetLocked(false);
    options->SetHighestMission(9);
    EXPECT_EQ(options->Block().highestMission, 9u);
}

TEST_F(OptionsServicesTest, GroupResetsKeepTheLanguagesOfTheBackup) {
    Start();
    info->ApplyGameConfig("LANGUAGE=FRE AUDIO=FRE", 21);
    // Language 1 goes into the live block only, so the backup still holds 0 from the reset in
    // Start. The audio reset takes both languages from the backup and tells the platform, while
    // the music volume goes from 5 to its default of 60.
    options->Block().textLanguage = 1;
    options->Block().audioLanguage = 1;
    options->Block().musicVolume = 5;
    options->ResetAudioSettings();
    EXPECT_EQ(options->Block().textLanguage, 0);
    EXPECT_EQ(options->Block().audioLanguage, 0);
    EXPECT_EQ(options->Block().musicVolume, 60);
    EXPECT_EQ(info->GetTextLanguage(), 0);
}

TEST_F(OptionsServicesTest, ApplyFindsTheStoredDeviceByName) {
    struct Case {
        int32_t stored;
        std::u16string name;
        int32_t expected;
    };
    // The devices are A, C and B at indices 0, 1 and 2. A stored index 1 with the name B ends at
    // 2, because the name wins over the index. Index 1 with the name C already agrees. No device
    // is called \"lost\", so the first one is taken.
    for (const Case& c : {Case{1, u"B", 2}, Case{1, u"C", 1}, Case{2, u"lost", 0}}) {
        TearDown();
        SetUp();
        Start("[EUROPE]", {"A", "C", "B"});
        // Taken after Start, because each restart replaces the options object and with it the
        // block.
        ProfileBlock& block = options->Block();
        block.deviceIndex = c.stored;
        // Clearing the whole array first leaves the new name terminated and removes the rest of a
        // longer old one. The copy below counts bytes, two for each character.
        std::memset(block.deviceName, 0, sizeof block.deviceName);
        std::memcpy(block.deviceName, c.name.data(), c.name.size() * 2);
        block.sampleRate = 22050;
        options->Apply(true);
        EXPECT_EQ(block.deviceIndex, c.expected);
        EXPECT_EQ(bed->engine->SampleRate(), 22050u);
        ASSERT_NE(bed->engine->CurrentDevice(), nullptr);
        // Apply also writes the chosen device's name back, so after the \"lost\" case the block
        // names device 0.
        EXPECT_EQ(soundkit::Narrow(bed->engine->GetDeviceName(c.expected)),
                  soundkit::Narrow(options->Block().deviceName));
    }
}

TEST_F(OptionsServicesTest, ApplyReachesVolumesModeBindingsAndVibration) {
    Start();
    // The fixture has no input manager, so this test creates its own and must shut it down and
    // destroy it before TearDown stops the other services.
    auto* input = CreateService<InputManager>(S::InputManager);
    ASSERT_NE(input, nullptr);
    input->Init();
    ProfileBlock& block = options->Block();
    block.effectsVolume = 30;
    block.musicVolume = 20;
    block.overallVolume = 90;
    block.vibration = 0;
    block.displayMode.width = 720;  // not listed
    block.bindings[48].first.keyCode = 0x10;
    options->Apply(true);
    // The effects volume feeds two engine categories, 0 and 1, so 30 gives level 0.3 in both.
    // Music goes to category 2 and to the stream, and the overall volume goes to category 3.
    EXPECT_FLOAT_EQ(bed->engine->Level(0), 0.3f);
    EXPECT_FLOAT_EQ(bed->engine->Level(1), 0.3f);
    EXPECT_FLOAT_EQ(bed->engine->Level(2), 0.2f);
    EXPECT_FLOAT_EQ(bed->engine->Level(3), 0.9f);
    EXPECT_FLOAT_EQ(music->Volume(), 0.2f);
    // The unlisted width is corrected in the block itself, not only on the device, so the viewport
    // and the stored settings agree.
    EXPECT_EQ(block.displayMode.width, 640);
    EXPECT_EQ(block.displayMode.refresh, 60);
    EXPECT_EQ(device->GetViewport().width, 640u);
    EXPECT_EQ(g_liveBindingRows[48].first.keyCode, 0x10);
    EXPECT_EQ(info->GetVibrationFlag(), 0);
    // The rumble strength is checked only when the input manager reports itself enabled; the
    // platform flag above is checked in either case.
    if (input->IsEnabled()) {
        EXPECT_FLOAT_EQ(input->Joysticks().Strength(), 0.0f);
    }
    input->Shutdown();
    ServiceTable::Destroy(S::InputManager);
}

// The platform in the options' slot: notes each setter Apply calls, with what the other steps
// had done by then.
class ApplyOrderPlatform : public PlatformInfo {
public:
    // Must be set before any setter runs, because Note calls it every time and calling an empty
    // std::function throws.
    std::function<std::string()> snapshot;
    std::vector<std::string> log;
    bool SetAudioLanguage(int32_t language) override { return Note("audio " + std::to_string(language)); }
    bool SetTextLanguage(int32_t language) override { return Note("text " + std::to_string(language)); }
    bool SetPlatformWordA(int32_t) override { return Note("wordA"); }
    bool SetPlatformWordB(int32_t) override { return Note("wordB"); }
    // Unlike the other setters here, this one also passes its value on to the base class; they
    // only log the call.
    bool SetDisplayAspect(int32_t value) override {
        PlatformInfo::SetDisplayAspect(value);
        return Note("aspect");
    }
    bool SetSoundMode(int32_t) override { return Note("soundmode"); }
    void SetVibrationFlag(uint8_t) override { Note("vibration"); }

private:
    // Stores the state at the moment of the call. An entry therefore shows which effects of the
    // other steps were already in place, which the order of the calls alone would not.
    bool Note(const std::string& what) {
        log.push_back(what + " |" + snapshot());
        return true;
    }
};

struct ApplyOrderPages : RootObject {
    static inline std::vector<std::string>* log = nullptr;
};
// Writes into the platform's own log, so the text reload takes its place among the setter calls.
// It adds no snapshot, hence the bare entry in the expected list.
const GuiPageControlFace kApplyOrderPages{[](RootObject*) { ApplyOrderPages::log->push_back("reload texts"); }, nullptr};

TEST_F(OptionsServicesTest, ApplyRunsItsTwelveStepsInOrder) {
    Start();
    ApplyOrderPlatform platform;
    // A stack object borrows the slot for this test. The fixture's own platform goes back at the
    // end, before this one leaves scope and before TearDown stops the services.
    ServiceTable::Set(S::PlatformInfo, &platform);
    ApplyOrderPages pages;
    ServiceTable::Set(S::GuiPageManager, &pages);
    const GuiPageControlFace* savedPages = LevelFaces<GuiPageControlFace>::Get(S::GuiPageManager);
    LevelFaces<GuiPageControlFace>::Set(S::GuiPageManager, &kApplyOrderPages);
    ApplyOrderPages::log = &platform.log;

    ProfileBlock& block = options->Block();
    // Makes the backup and the live block disagree: 1 is committed, then 4 is put into the live
    // block. The logged \"audio 1\" and the final block value of 1 show that the backup's language
    // wins.
    options->Block().audioLanguage = 1;
    options->Commit();  // the backup's languages: audio 1
    block.audioLanguage = 4;
    block.displayMode.width = 720;  // not listed: the default mode
    block.brightness = 2.0f;
    block.deviceIndex = 5;  // no such device: the first
    block.effectsVolume = 30;
    block.bindings[48].first.keyCode = 0x10;
    // The ramp that brightness 2.0 should produce, built beforehand so the snapshot can tell
    // whether the brightness step has run.
    platform::GammaRamp ramp{};
    DisplayDevice::BuildGammaRamp(2.0f, &ramp);
    // Mode width, brightness, device index, effects level, live row 48 and the backup's volume.
    platform.snapshot = [&] {
        const bool bright = platform::headless::HasGammaRamp() &&
                            std::memcmp(&platform::headless::LastGammaRamp(), &ramp, sizeof ramp) == 0;
        // Adding 0.5 rounds to the nearest percent. A level such as 0.3 may come out just under 30
        // when multiplied, and the cast alone would cut it to 29.
        return " w" + std::to_string(block.displayMode.width) + (bright ? " bright" : " dim") + " d" +
               std::to_string(block.deviceIndex) + " v" + std::to_string(int(bed->engine->Level(0) * 100.0f + 0.5f)) +
               (g_liveBindingRows[48].first.keyCode == 0x10 ? " rows" : " -") + " b" +
               std::to_string(options->Backup().effectsVolume);
    };
    const int oldLevel = int(bed->engine->Level(0) * 100.0f + 0.5f);
    options->Apply(false);
    // Three states between the steps. At first the backup already holds 30 while the engine keeps
    // its old level. Next the mode and brightness have changed. Then the device has gone from 5 to
    // 0. The rows still read \"-\" at the last entry, so the bindings are copied after the
    // vibration flag.
    const std::string before = " w720 dim d5 v" + std::to_string(oldLevel) + " - b30";
    const std::string displayed = " w640 bright d5 v" + std::to_string(oldLevel) + " - b30";
    const std::string sounded = " w640 bright d0 v" + std::to_string(oldLevel) + " - b30";
    EXPECT_EQ(platform.log, (std::vector<std::string>{
                                "audio 1 |" + before,       // 1: languages from the backup; 2: backup = block
                                "text 0 |" + before,        // 3
                                "reload texts",             // 3
                                "wordA |" + displayed,      // 4, 5 done; 6
                                "wordB |" + displayed,      // 6
                                "aspect |" + displayed,     // 6
                                "soundmode |" + sounded,    // 7 done; 8
                                "vibration | w640 bright d0 v30 - b30",  // 9, 10 done; 11
                            }));
    EXPECT_EQ(g_liveBindingRows[48].first.keyCode, 0x10);  // 12
    EXPECT_EQ(block.audioLanguage, 1);

    LevelFaces<GuiPageControlFace>::Set(S::GuiPageManager, savedPages);
    // Cleared rather than destroyed, because the pages object is on this test's stack.
    ServiceTable::Clear(S::GuiPageManager);
    ServiceTable::Set(S::PlatformInfo, info);
}

TEST_F(OptionsServicesTest, NoSoundDeviceTurnsTheSoundOff) {
    Start("[EUROPE]", {});
    // With an empty device list Apply stores -1, the same index that stepping past the last device
    // gives.
    options->Apply(true);
    EXPECT_EQ(options->Block().deviceIndex, -1);
    EXPECT_EQ(bed->engine->CurrentDevice(), nullptr);
}

TEST_F(OptionsServicesTest, OneObjectAnswersEveryOptionsQuery) {
    Start();
    RootObject* slot = ServiceTable::Get(S::GameOptions);
    EXPECT_FLOAT_EQ(MusicOptions::Live()->GetMusicVolume(), 0.6f);
    GameplayOptions* gameplay = GameOptionsQueries::Live()->GetGameplayOptions();
    // The block is saved as raw bytes, so the place of the gameplay group at byte 364 is part of
    // the profile format and must not move.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(gameplay) - reinterpret_cast<const uint8_t*>(&options->Block()), 364);
    // Holds only while the MusicOptions part starts at the same address as the object in the slot,
    // so the order of the base classes matters.
    EXPECT_EQ(static_cast<void*>(MusicOptions::Live()), static_cast<void*>(slot));
    EXPECT_EQ(GetCameraLensSettings(), static_cast<CameraLensSettings*>(options));
    EXPECT_FLOAT_EQ(GetCameraLensSettings()->MotionBlurLevel(), 0.6f);
    // Destroyed early to show that the camera settings stop being offered along with the object.
    // The pointer is then nulled so nothing uses it by mistake.
    ServiceTable::Destroy(S::GameOptions);
    EXPECT_EQ(GetCameraLensSettings(), nullptr);
    options = nullptr;
}

// Builds a selected profile with an existing file and an autosave target aimed at it. The target
// is in its slot before the options are created, and it is destroyed after them.
class OptionsAutosaveTest : public SaveStorageFixture {
protected:
    void SetUp() override {
        SaveStorageFixture::SetUp();
        StartMessageBus();
        // The file has the size of a real block but only filler bytes, so a later match with the
        // options must come from a rewrite.
        folder.Write("Saves/ProfileAnna/ProfileData", std::string(kProfileBlockSize, 'p'));
        target = new ProfileAutosaveTarget(&storage);
        ServiceTable::Set(S::ProfileAutosaveTarget, target);
        options = CreateService<GameOptions>(S::GameOptions);
        ASSERT_TRUE(storage.SelectFolder("ProfileAnna"));
        // Walks the selected folder until the entry for the profile data is found and leaves it in
        // the fixture for SetTarget. With a valid handle only that name ends the loop, so the file
        // written above has to exist.
        int handle = storage.FindFirstFile(&entry);
        while (handle >= 0 && std::strcmp(entry.name, "ProfileData") != 0) storage.FindNextFile(handle, &entry);
        storage.FindClose(handle);
        target->SetTarget("ProfileAnna", &entry);
    }
    void TearDown() override {
        ServiceTable::Destroy(S::GameOptions);
        ServiceTable::Destroy(S::ProfileAutosaveTarget);
        std::memcpy(g_liveBindingRows, kFactoryBindingRows, sizeof g_liveBindingRows);
        SaveStorageFixture::TearDown();
    }
    ProfileAutosaveTarget* target = nullptr;
    GameOptions* options = nullptr;
    SaveDirEntry entry{};
};

TEST_F(OptionsAutosaveTest, AcceptRewritesTheProfileOrPostsTheFailure) {
    options->Block().musicVolume = 35;
    bus->Post("settings_accept");
    EXPECT_EQ(folder.Read("Saves/ProfileAnna/ProfileData"), OptionsBytes(options->Block()));
    EXPECT_EQ(recorder.Count("autosave_failed"), 0);
    // Makes the storage turn the save down, so the second accept takes the failure path and posts
    // its message exactly once.
    storage.refuse = true;
    bus->Post("settings_accept");
    EXPECT_EQ(recorder.Count("autosave_failed"), 1);
    // Destroyed, the options are no longer the target's block source.
    ServiceTable::Destroy(S::GameOptions);
    options = nullptr;
    // Storage works again, so the refusal below can only come from the missing block source.
    storage.refuse = false;
    EXPECT_FALSE(target->SaveProfileNow());
}

TEST(OptionsGameplayTest, CheatsWeaponsVehiclesAndLevelsStayInTheirRanges) {
    GameplayOptions g;
    std::memset(&g, 0, sizeof g);
    reinterpret_cast<uint8_t*>(&g)[63] = 1;
    EXPECT_FALSE(g.IsCheatOn(10));
    EXPECT_TRUE(g.IsVehicleUnlocked(35));
    EXPECT_FALSE(g.IsVehicleUnlocked(37));
    EXPECT_TRUE(g.IsVehicleUnlocked(99));
    g.ClearCheat(49);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&g)[141], 0);
    // Cheat 5 is on before the level checks. The answers for 7 and for 10 are still false, so
    // those range limits hold whatever the cheat does.
    g.SetCheat(5);
    EXPECT_TRUE(g.IsLevelCompleted(6, 9));
    EXPECT_FALSE(g.IsLevelCompleted(7, 0));
    EXPECT_FALSE(g.IsLevelCompleted(1, 10));
    EXPECT_FALSE(g.IsWeaponAvailable(13));
    g.Init();
    EXPECT_TRUE(g.IsWeaponAvailable(0));
    EXPECT_FALSE(g.IsWeaponAvailable(1));
    EXPECT_EQ(g.weaponWords[0], 999);
    // RangeError returns null for a block within its ranges, as Init leaves it. A sensitivity of
    // 100 is still valid in the message test above, so 101 is the first value past the limit.
    EXPECT_EQ(g.RangeError(), nullptr);
    g.sensitivity = 101;
    EXPECT_NE(g.RangeError(), nullptr);
}

// Each case breaks one field of an otherwise valid block, so a refusal has a single cause.
TEST(OptionsProfileCheckTest, RefusesBlocksOutsideTheRanges) {
    struct Case {
        const char* what;
        std::function<void(ProfileBlockWriter&)> change;
    };
    const Case cases[] = {
        {"volume 101", [](ProfileBlockWriter& w) { w.I32(ProfileBlockWriter::kEffectsVolume, 101); }},
        {"rate 12000", [](ProfileBlockWriter& w) { w.I32(ProfileBlockWriter::kSampleRate, 12000); }},
        {"brightness NaN", [](ProfileBlockWriter& w) { w.F32(ProfileBlockWriter::kBrightness, std::nanf("")); }},
        {"language 10", [](ProfileBlockWriter& w) { w.I32(ProfileBlockWriter::kTextLanguage, 10); }},
        {"progress 83", [](ProfileBlockWriter& w) { w.I32(ProfileBlockWriter::kStoryProgress, 83); }},
        {"offset x 151", [](ProfileBlockWriter& w) { w.I32(ProfileBlockWriter::kOffsetX, 151); }},
        {"row action", [](ProfileBlockWriter& w) { w.I32(ProfileBlockWriter::kBindings + 4, 99); }},
        {"row key", [](ProfileBlockWriter& w) { w.I32(ProfileBlockWriter::kBindings + 52 + 12, 0x1234); }},
        {"sensitivity", [](ProfileBlockWriter& w) { w.I32(ProfileBlockWriter::kGameplay + 8, -5); }},
        {"unterminated name", [](ProfileBlockWriter& w) {
             // Puts a nonzero byte into each of the 64 two-byte characters, which leaves no room
             // for a terminator.
             for (uint32_t i = 0; i < 64; ++i) w.U8(ProfileBlockWriter::kDeviceName + i * 2, 'x');
         }},
    };
    // The untouched block must pass first, or the refusals below would prove nothing. One byte
    // less than the full size is already refused.
    ProfileBlockWriter good;
    EXPECT_TRUE(GameOptions::IsValidProfile(good.Bytes().data(), kProfileBlockSize));
    EXPECT_FALSE(GameOptions::IsValidProfile(good.Bytes().data(), kProfileBlockSize - 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh writer for each case keeps an earlier change from causing a later refusal.
        ProfileBlockWriter w;
        c.change(w);
        EXPECT_FALSE(GameOptions::IsValidProfile(w.Bytes().data(), kProfileBlockSize));
    }
}

}  // namespace
