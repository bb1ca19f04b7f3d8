/*
 * Runs the platform settings object against files written into a scratch game folder. A region tag
 * at the start of Game.ini picks a territory folder, and the GameConfig.txt there opens languages
 * and display aspects beyond the defaults, which in turn decide what the language setters accept.
 * Most tests write their files first, then start the services, then load the configuration,
 * because the region has to be known before the configuration can be found. The rest cover stored
 * values, the local time record and creation through the service table.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "core/kit/FileServices.h"
#include "platform/Clock.h"
#include "platform/File.h"

namespace {

// Fixture that adds configuration helpers to the shared file services. Files a test needs must be
// written before LoadConfig, which starts the services and reads the configuration in one go.
class PlatformInfoTest : public FileServicesTest {
protected:
    // Where "TERR:GAMECONFIG.TXT" lands for region AMERICAS, in the case a data copy may have.
    void WriteConfig(const std::string& text) { folder.Write("Territory/Americas/GameConfig.txt", text); }

    // Startup comes first because it settles the region that the configuration path depends on. A
    // test that calls this again stops the services in between.
    void LoadConfig() {
        StartServices();
        info->LoadConfig();
    }
};

TEST_F(PlatformInfoTest, InitFindsTheProgramFolderAndName) {
    StartServices();
    EXPECT_EQ(std::string(info->GetProgramFolder()), folder.GamePath());
    EXPECT_STREQ(info->GetProgramName(), "velkor");
    EXPECT_TRUE(info->IsInitialised());
    info->Shutdown();
    EXPECT_FALSE(info->IsInitialised());
}

// The tag counts only from the very first byte: a leading space in front of [EUROPE] already gives
// Americas, as do a missing file, an unknown name and a tag without its closing bracket. Letter
// case does not matter, and text after the bracket is ignored.
TEST_F(PlatformInfoTest, RegionComesFromTheStartOfGameIni) {
    struct Case {
        const char* text;  // null: no file
        Region region;
    };
    const Case cases[] = {
        {"[europe]", Region::Europe},
        {" [EUROPE]", Region::Americas},
        {nullptr, Region::Americas},
        {"[EUROPE]\r\n", Region::Europe},
        {"[Asia]", Region::Asia},
        {"[JAPAN]", Region::Japan},
        {"[AMERICAS]", Region::Americas},
        {"[EUROPA]", Region::Americas},
        {"[EURO", Region::Americas},
        {"", Region::Americas},
    };
    for (const Case& c : cases) {
        if (c.text) folder.Write("Game.ini", c.text);
        // A new object for each row keeps the region of one row from showing up in the next.
        PlatformInfo platformInfo;
        platformInfo.Init(0, nullptr);
        EXPECT_EQ(platformInfo.GetRegion(), static_cast<std::int32_t>(c.region)) << (c.text ? c.text : "(missing)");
        EXPECT_TRUE(platformInfo.IsInitialised());
        // Without this the row with no file would still find the text of the row before it.
        std::remove(folder.At("Game.ini").c_str());
    }
}

// Entry 0 of each list is allowed whatever the file says, so every expected string starts with 1.
// Keys must be upper case while codes may be in either case: LANGUAGE=fre opens French,
// language=GER opens nothing. Only the first three letters of a code count, so FRENCH works as
// FRE.
TEST_F(PlatformInfoTest, ConfigurationAllowsLanguagesAndAspects) {
    struct Case {
        std::string text;
        const char* text_allowed;   // one character per language, '1' allowed
        const char* audio_allowed;
        const char* aspect_allowed;
    };
    // An unknown code is passed over and the scan goes on: after LANGUAGE=XYZ, the POR and kor
    // that follow still open text language 9 and audio language 8. The last row gives its length,
    // 12 + 1 + 12 = 25, because a plain C string would end at the embedded 0 and never carry the
    // second key.
    const Case cases[] = {
        {"LANGUAGE=ENG\r\nLANGUAGE=FRE\r\nAUDIO=ENG\r\nDISPLAYASPECT=16:9\r\n", "1100000000", "1000000000", "101"},
        {"LANGUAGE=fre", "1100000000", "1000000000", "100"},
        {"LANGUAGE=FRENCH", "1100000000", "1000000000", "100"},
        {"AUDIO=GER", "1000000000", "1010000000", "100"},
        {"language=GER", "1000000000", "1000000000", "100"},
        {"LANGUAGE=XYZ LANGUAGE=POR AUDIO=kor", "1000000001", "1000000010", "100"},
        {"DISPLAYASPECT=letterbox DISPLAYASPECT=4:3", "1000000000", "1000000000", "110"},
        {"DISPLAYASPECT=16:", "1000000000", "1000000000", "100"},
        {std::string("LANGUAGE=SPA\0LANGUAGE=ITA", 25), "1001000000", "1000000000", "100"},  // text ends at a 0
    };
    for (const Case& c : cases) {
        WriteConfig(c.text);
        LoadConfig();
        std::string text, audio, aspect;
        for (int i = 0; i < kLanguageCount; ++i) {
            text += info->IsTextLanguageAllowed(i) ? '1' : '0';
            audio += info->IsAudioLanguageAllowed(i) ? '1' : '0';
        }
        for (int i = 0; i < kDisplayAspectCount; ++i) aspect += info->IsDisplayAspectAllowed(i) ? '1' : '0';
        EXPECT_EQ(text, c.text_allowed) << c.text;
        EXPECT_EQ(audio, c.audio_allowed) << c.text;
        EXPECT_EQ(aspect, c.aspect_allowed) << c.text;
        // Each row needs a fresh start: the AUDIO=GER row expects French text closed again
        // although the rows before it opened it.
        StopServices();
    }
}

TEST_F(PlatformInfoTest, KeyInTheLastBytesOfAFileOfExactlyOneSector) {
    // Ends exactly at byte 2048: found, and nothing past the end is read (the buffer is exact).
    std::string whole = std::string(2048 - 12, ' ') + "LANGUAGE=SPA";
    ASSERT_EQ(whole.size(), 2048u);
    WriteConfig(whole);
    LoadConfig();
    EXPECT_TRUE(info->IsTextLanguageAllowed(3));
    StopServices();

    // A key whose code is cut by the end of the file allows nothing.
    std::string cut = std::string(2048 - 11, ' ') + "LANGUAGE=IT";
    // LANGUAGE=IT is 11 characters, so the padding again makes exactly 2048 bytes and the third
    // letter of ITA would lie beyond the end.
    WriteConfig(cut);
    LoadConfig();
    EXPECT_FALSE(info->IsTextLanguageAllowed(4));
    StopServices();

    // The same cut for an aspect: DISPLAYASPECT=16: is 17 characters, and without the 9 it must
    // not count as aspect 2.
    std::string aspect = std::string(2048 - 17, ' ') + "DISPLAYASPECT=16:";
    WriteConfig(aspect);
    LoadConfig();
    EXPECT_FALSE(info->IsDisplayAspectAllowed(2));
}

// Both territories have a configuration, so German staying closed shows that the Americas file was
// not read as well. The open file count then checks that every handle was given back.
TEST_F(PlatformInfoTest, ConfigurationReadsFromTheRegionsFolder) {
    folder.Write("GAME.INI", "[JAPAN]");
    folder.Write("TERRITORY/JAPAN/GAMECONFIG.TXT", "LANGUAGE=JAP AUDIO=JAP");
    WriteConfig("LANGUAGE=GER");
    LoadConfig();
    EXPECT_TRUE(info->IsTextLanguageAllowed(5));
    EXPECT_TRUE(info->IsAudioLanguageAllowed(5));
    EXPECT_FALSE(info->IsTextLanguageAllowed(2));
    EXPECT_EQ(platform::headless::OpenFileCount(), 0);
}

// With no file, only entry 0 of each list is open.
TEST_F(PlatformInfoTest, MissingConfigurationLeavesTheDefaults) {
    LoadConfig();
    EXPECT_TRUE(info->IsTextLanguageAllowed(0));
    EXPECT_TRUE(info->IsAudioLanguageAllowed(0));
    EXPECT_TRUE(info->IsDisplayAspectAllowed(0));
    for (int i = 1; i < kLanguageCount; ++i) EXPECT_FALSE(info->IsTextLanguageAllowed(i));
    EXPECT_FALSE(info->IsDisplayAspectAllowed(1));
    EXPECT_EQ(info->GetSoundMode(), 2);
    EXPECT_EQ(info->GetPlatformWordA(), 0);
}

TEST_F(PlatformInfoTest, FailedConfigurationReadChangesNothing) {
    WriteConfig("LANGUAGE=FRE");
    StartServices();
    // Armed after startup so that the failure is aimed at the configuration read. The file does
    // allow French, so only the failed read can keep language 1 closed.
    platform::headless::FailTransfer(platform::headless::FileOp::Read, platform::FileError::IoError, 1000);
    info->LoadConfig();
    EXPECT_FALSE(info->IsTextLanguageAllowed(1));
}

// Text and audio have separate flags: German is allowed for audio only, so index 2 fails for text
// and works for audio. A refused setter returns false and leaves the current language as it was,
// and an index outside 0 to 9 is refused like a closed one.
TEST_F(PlatformInfoTest, LanguageSettersFollowTheAllowedFlags) {
    WriteConfig("LANGUAGE=FRE AUDIO=GER");
    LoadConfig();
    EXPECT_FALSE(info->SetTextLanguage(2));
    EXPECT_EQ(info->GetTextLanguage(), 0);
    EXPECT_TRUE(info->SetTextLanguage(1));
    EXPECT_EQ(info->GetTextLanguage(), 1);
    EXPECT_STREQ(info->TextLanguageName(), "FRENCH");
    EXPECT_FALSE(info->SetAudioLanguage(1));
    EXPECT_TRUE(info->SetAudioLanguage(2));
    EXPECT_STREQ(info->AudioLanguageName(), "GERMAN");
    EXPECT_FALSE(info->IsTextLanguageAllowed(10));
    EXPECT_FALSE(info->SetTextLanguage(-1));
}

// Several setters accept only the value already in force: sound mode takes 2 and refuses 0, word A
// takes 0 and refuses 5, and a refusal leaves the getter's answer alone. Name lookups with an
// index outside their table fall back to the first name, so LanguageName(10) is ENGLISH and
// RegionName(4) is AMERICAS.
TEST_F(PlatformInfoTest, FixedAnswersAndStoredValues) {
    StartServices();
    info->LoadConfig();
    EXPECT_TRUE(info->SetSoundMode(2));
    EXPECT_FALSE(info->SetSoundMode(0));
    EXPECT_EQ(info->GetSoundMode(), 2);
    EXPECT_TRUE(info->SetDisplayAspect(7));  // stored whatever the allowed flags say
    EXPECT_EQ(info->GetDisplayAspect(), 7);
    EXPECT_TRUE(info->SetPlatformWordA(0));
    EXPECT_FALSE(info->SetPlatformWordA(5));
    EXPECT_EQ(info->GetPlatformWordA(), 0);
    EXPECT_FALSE(info->SetPlatformWordB(5));
    EXPECT_EQ(info->GetPlatformWordB(), 0);
    EXPECT_FALSE(info->SetPlatformWordC(1));
    EXPECT_TRUE(info->AcceptPlatformValue(123));
    EXPECT_EQ(info->GetVibrationFlag(), 1);
    info->SetVibrationFlag(0);
    EXPECT_EQ(info->GetVibrationFlag(), 0);
    info->SetPlatformWordD(42);
    EXPECT_EQ(info->GetPlatformWordD(), 42);
    EXPECT_EQ(info->GetPlatformWordE(), 0);
    EXPECT_EQ(info->ScreenWidth(), 640);
    EXPECT_EQ(info->ScreenHeight(), 480);
    EXPECT_STREQ(info->GetSpareText(), "");
    EXPECT_STREQ(LanguageName(9), "PORTUGUESE");
    EXPECT_STREQ(LanguageName(10), "ENGLISH");
    EXPECT_STREQ(LanguageName(-1), "ENGLISH");
    EXPECT_STREQ(RegionName(2), "ASIA");
    EXPECT_STREQ(RegionName(4), "AMERICAS");
    EXPECT_STREQ(info->RegionName(), "AMERICAS");
}

TEST_F(PlatformInfoTest, LocalTimeRecordFromTheClock) {
    StartServices();
    platform::headless::UseRealClock(false);
    // One second before the new year, so the 1500 ms step carries through every field, from second
    // to year. The clock's month runs from 1, the record's from 0, so January reads as 0, while
    // the day still starts at 1.
    platform::headless::SetLocalTime(platform::LocalTime{2005, 12, 31, 23, 59, 59, 0});
    platform::headless::AdvanceClockMs(1500);
    LocalTimeRecord record;
    EXPECT_TRUE(info->GetLocalTime(&record));
    EXPECT_EQ(record.year, 2006);
    EXPECT_EQ(record.month, 0);
    EXPECT_EQ(record.day, 1);
    EXPECT_EQ(record.hour, 0);
    EXPECT_EQ(record.minute, 0);
    EXPECT_EQ(record.second, 0);
    platform::headless::UseRealClock(false);
}

// Creation alone does not initialise the object: sound mode is still 1 here, against 2 once the
// services have started.
TEST(PlatformInfoService, RegisteredInItsSlot) {
    PlatformInfo* info = CreateService<PlatformInfo>(ServiceId::PlatformInfo);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::PlatformInfo), info);
    EXPECT_EQ(info->GetSoundMode(), 1);
    EXPECT_FALSE(info->IsInitialised());
    // Empties the slot so that later tests do not find this instance.
    ServiceTable::Destroy(ServiceId::PlatformInfo);
}

}  // namespace
