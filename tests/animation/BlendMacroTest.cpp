/*
 * Checks how blend macro text turns into settings, and how a list file of macro paths is loaded
 * through the task list. The parsing tests go through Parsed and need no files or services. The
 * list tests write files into the fixture's folder, call Load and then run the task list by hand,
 * because Load only queues the reading. The last tests pin two text helpers: HashName, whose
 * values Find takes, and IsDataPath.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/BlendMacro.h"
#include "animation/BlendMacroText.h"
#include "animation/kit/TextWriters.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/File.h"

namespace {

// The settings come back by value and so outlive the local macro. The macro's own NameHash() is
// handed out separately because it differs from the settings' nameHash when no NAME was read.
BlendMacroSettings Parsed(const std::string& text, uint32_t* nameHash = nullptr) {
    BlendMacro macro;
    macro.Parse(text.data(), uint32_t(text.size()));
    if (nameHash != nullptr) *nameHash = macro.NameHash();
    return macro.Settings();
}

TEST(BlendMacroTest, KeywordsSetTimesAndFlags) {
    struct Case {
        const char* text;
        uint32_t flags;
        float blendIn, blendOut, fadeUp;
    };
    // Times the text does not set stay at -1, and the flags start at 0x60. DYNAMICBLENDIN TRUE
    // trades 0x40 for 0x08 (0x28), DYNAMICBLENDOUT trades 0x20 for 0x10 (0x50), and STATICBLENDIN
    // FALSE just clears 0x40. ZEROBLENDOK adds 0x4000, and a later value such as yes takes it away
    // again.
    const Case cases[] = {
        {"", 0x60, -1.0f, -1.0f, -1.0f},
        {"BLENDIN 0.25 BLENDOUT 0.5", 0x60, 0.25f, 0.5f, -1.0f},
        {"DYNAMICBLENDIN TRUE", 0x28, -1.0f, -1.0f, -1.0f},
        {"DYNAMICBLENDIN FALSE", 0x60, -1.0f, -1.0f, -1.0f},
        {"DYNAMICBLENDOUT true", 0x50, -1.0f, -1.0f, -1.0f},
        {"NODYNAMICBLENDIN TRUE NODYNAMICBLENDOUT FALSE", 0x1060, -1.0f, -1.0f, -1.0f},
        {"STATICBLENDIN FALSE", 0x20, -1.0f, -1.0f, -1.0f},
        {"BLENDTYPE OVERLAP", 0xE0, -1.0f, -1.0f, -1.0f},
        {"BLENDTYPE midanimation", 0x60, -1.0f, -1.0f, -1.0f},
        {"BLENDTYPE EndAnimation", 0x160, -1.0f, -1.0f, -1.0f},
        {"ZEROBLENDOK true", 0x4060, -1.0f, -1.0f, -1.0f},
        {"ZEROBLENDOK true ZEROBLENDOK yes", 0x60, -1.0f, -1.0f, -1.0f},
        // "FADEUP" is a prefix of "FADEUPTIME", which wins: TRUE converts to 0.0, no flag.
        {"FADEUP TRUE", 0x60, -1.0f, -1.0f, 0.0f},
        {"BLENDIN 0.25 END BLENDOUT 0.5", 0x60, 0.25f, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        const BlendMacroSettings s = Parsed(c.text);
        EXPECT_EQ(s.flags, c.flags) << c.text;
        EXPECT_FLOAT_EQ(s.blendIn, c.blendIn) << c.text;
        EXPECT_FLOAT_EQ(s.blendOut, c.blendOut) << c.text;
        EXPECT_FLOAT_EQ(s.fadeUpTime, c.fadeUp) << c.text;
        EXPECT_FLOAT_EQ(s.fadeDownTime, -1.0f) << c.text;
        EXPECT_FLOAT_EQ(s.dynamicBlendTime, -1.0f) << c.text;
    }
    const BlendMacroSettings s = Parsed("SLOT# 3\nDYNAMICBLENDTIME 0.125\nFADEDOWN 2");
    EXPECT_EQ(s.slot, 3);
    EXPECT_FLOAT_EQ(s.dynamicBlendTime, 0.125f);
    EXPECT_FLOAT_EQ(s.fadeDownTime, 2.0f);
}

TEST(BlendMacroTest, NameAndEvents) {
    uint32_t key = 1;
    BlendMacroSettings s = Parsed("", &key);
    EXPECT_EQ(key, 0u);
    // Without NAME the key is 0, yet both hashes in the settings hold a default. The first byte
    // goes to the lowest lane, so 4E 4F 4E A3 packs to 0xA34E4F4E.
    EXPECT_EQ(s.nameHash, HashName("\x4E\x4F\x4E\xA3"));
    EXPECT_EQ(s.secondaryNameHash, 0xA34E4F4Eu);

    s = Parsed("EVENT 0.5 4");
    ASSERT_EQ(s.eventCount, 1u);
    EXPECT_FLOAT_EQ(s.eventTimes[0], 0.5f);
    EXPECT_EQ(s.eventMasks[0], 4);

    // An event before NAME is lost.
    s = Parsed("EVENT 0.1 1 NAME WALK EVENT 0.75 8", &key);
    EXPECT_EQ(key, HashName("WALK"));
    EXPECT_EQ(s.nameHash, HashName("WALK"));
    ASSERT_EQ(s.eventCount, 1u);
    EXPECT_FLOAT_EQ(s.eventTimes[0], 0.75f);
    EXPECT_EQ(s.eventMasks[0], 8);

    // A fifth event finds no room and is dropped; the keywords after it still work.
    s = Parsed("EVENT 0.1 1 EVENT 0.2 2 EVENT 0.3 3 EVENT 0.4 4 EVENT 0.5 5 SLOT# 2");
    ASSERT_EQ(s.eventCount, 4u);
    EXPECT_FLOAT_EQ(s.eventTimes[3], 0.4f);
    EXPECT_EQ(s.eventMasks[3], 4);
    EXPECT_EQ(s.slot, 2);
}

TEST(BlendMacroTest, UnrecognizedKeywordIsPrintedAndIgnored) {
    // Emptied first, so the message found below can only come from this parse.
    platform::headless::ClearDebugLog();
    const BlendMacroSettings s = Parsed("WOBBLE BLENDIN 0.5");
    EXPECT_NE(platform::headless::ConsoleLog().find("Unrecognized Keyword! WOBBLE\n"), std::string::npos);
    // Only the unknown word is skipped; had it taken the next token as its value, BLENDIN would be
    // lost.
    EXPECT_FLOAT_EQ(s.blendIn, 0.5f);
}

class BlendMacroListTest : public FileServicesTest {
protected:
    // The task list is created before the macro list, which queues its reading there, and TearDown
    // destroys them in the opposite order.
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        list = CreateService<BlendMacroList>(ServiceId::BlendMacroList);
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::BlendMacroList);
        ServiceTable::Destroy(ServiceId::TaskList);
        FileServicesTest::TearDown();
    }
    // BLENDIN 0.25 tells a macro that was really read from one left at the default of -1.
    void WriteMacro(const std::string& file, const std::string& name) {
        folder.Write("ANIMS/MACROS/" + file, animkit::KeywordText({{"NAME", name}, {"BLENDIN", "0.25"}}));
    }
    // The limit turns a task that never ends into a failed check instead of a hang. At one token a
    // pass, 141 path entries need 282 passes, well below 2000.
    void Drain() {
        for (int n = 0; n < 2000 && !tasks->IsEmpty(); ++n) tasks->Run();
    }
    TaskList* tasks = nullptr;
    BlendMacroList* list = nullptr;
};

TEST_F(BlendMacroListTest, ListIsReadOneTokenAPassAndStopsAtEnd) {
    WriteMacro("A.TXT", "ANIM_A");
    WriteMacro("B.TXT", "ANIM_B");
    // B.TXT exists on disk, so its absence below comes from END stopping the read, not from a
    // missing file.
    folder.Write("ANIMS/MACROLIST.TXT", "MACROFILE ANIMS\\MACROS\\A.TXT\r\nEND\r\nMACROFILE ANIMS\\MACROS\\B.TXT\r\n");
    ASSERT_TRUE(list->Load("ANIMS\\MACROLIST.TXT"));
    EXPECT_EQ(tasks->Count(), 1);
    tasks->Run();  // "MACROFILE"
    EXPECT_EQ(list->Count(), 0);
    tasks->Run();  // the path: the macro file is read at once
    EXPECT_EQ(list->Count(), 1);
    tasks->Run();  // "END"
    // Reading END does not yet remove the task; that takes one more pass.
    EXPECT_FALSE(tasks->IsEmpty());
    tasks->Run();
    EXPECT_TRUE(tasks->IsEmpty());
    EXPECT_TRUE(list->Finished());
    ASSERT_NE(list->Find(HashName("ANIM_A")), nullptr);
    EXPECT_FLOAT_EQ(list->Find(HashName("ANIM_A"))->Settings().blendIn, 0.25f);
    EXPECT_EQ(list->Find(HashName("ANIM_B")), nullptr);
}

TEST_F(BlendMacroListTest, MissingFilesAndPathsOutsideTheDataKeepDefaults) {
    folder.Write("SECRET.TXT", "NAME STOLEN");
    WriteMacro("GOOD.TXT", "GOOD");
    folder.Write("ANIMS/MACROLIST.TXT", animkit::MacroListText({"ANIMS\\MACROS\\NONE.TXT", "ANIMS\\..\\SECRET.TXT",
                                                                "\\SECRET.TXT", "ANIMS\\MACROS\\GOOD.TXT"}));
    ASSERT_TRUE(list->Load("ANIMS\\MACROLIST.TXT"));
    Drain();
    // A listed path takes up a slot even when its file is not read, which is why GOOD sits at
    // index 3.
    ASSERT_EQ(list->Count(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->At(i)->NameHash(), 0u) << i;
        EXPECT_EQ(list->At(i)->Settings().flags, 0x60u) << i;
    }
    EXPECT_EQ(list->Find(HashName("STOLEN")), nullptr);
    EXPECT_EQ(list->Find(HashName("GOOD")), list->At(3));
    // Name hash 0 finds the first macro without a name.
    EXPECT_EQ(list->Find(0), list->At(0));
}

TEST_F(BlendMacroListTest, MissingListQueuesNothing) {
    EXPECT_FALSE(list->Load("ANIMS\\MACROLIST.TXT"));
    EXPECT_TRUE(tasks->IsEmpty());
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(BlendMacroListTest, TheHundredAndFortyFirstMacroIsDropped) {
    std::vector<std::string> paths;
    for (int i = 0; i < 141; ++i) {
        // The names have at most four characters, so no hash lane is added to twice and no two
        // macros share a hash.
        WriteMacro("M" + std::to_string(i) + ".TXT", "M" + std::to_string(i));
        paths.push_back("ANIMS\\MACROS\\M" + std::to_string(i) + ".TXT");
    }
    folder.Write("ANIMS/MACROLIST.TXT", animkit::MacroListText(paths, false));
    ASSERT_TRUE(list->Load("ANIMS\\MACROLIST.TXT"));
    Drain();
    EXPECT_EQ(list->Count(), BlendMacroList::kCapacity);
    EXPECT_NE(list->Find(HashName("M139")), nullptr);
    EXPECT_EQ(list->Find(HashName("M140")), nullptr);
}

TEST_F(BlendMacroListTest, DestroyedMidReadItLeavesTheTaskList) {
    WriteMacro("A.TXT", "ANIM_A");
    folder.Write("ANIMS/MACROLIST.TXT", animkit::MacroListText({"ANIMS\\MACROS\\A.TXT"}));
    // Holds the transfer back, so that the list is destroyed while its task is still queued. The
    // delay belongs to the platform, not the fixture, and is set back to 0 at the end for the
    // tests that follow.
    platform::headless::SetTransferDelay(50);
    ASSERT_TRUE(list->Load("ANIMS\\MACROLIST.TXT"));
    tasks->Run();
    tasks->Run();
    EXPECT_EQ(tasks->Count(), 1);
    ServiceTable::Destroy(ServiceId::BlendMacroList);
    list = nullptr;
    EXPECT_TRUE(tasks->IsEmpty());
    // One more pass after the destruction must not call into the list that is gone.
    tasks->Run();
    platform::headless::SetTransferDelay(0);
}

TEST_F(BlendMacroListTest, AFailedReadFinishesWithNoMacros) {
    WriteMacro("A.TXT", "ANIM_A");
    folder.Write("ANIMS/MACROLIST.TXT", animkit::MacroListText({"ANIMS\\MACROS\\A.TXT"}));
    platform::headless::FailFileOp(platform::headless::FileOp::Read, platform::FileError::IoError, 1000);
    ASSERT_TRUE(list->Load("ANIMS\\MACROLIST.TXT"));
    // The read is retried until it is given up.
    for (int n = 0; n < 400 && !tasks->IsEmpty(); ++n) {
        tasks->Run();
        // 400 passes of 20 ms give the retries up to 8 seconds of platform time to run out.
        platform::headless::AdvanceClockMs(20);
    }
    EXPECT_TRUE(tasks->IsEmpty());
    EXPECT_EQ(list->Count(), 0);
    EXPECT_TRUE(list->Finished());
}

}  // namespace

namespace {

TEST(AnimTextTest, NameHashAddsIntoFourLanesWithoutCarry) {
    EXPECT_EQ(HashName(""), 0u);
    EXPECT_EQ(HashName("ABCD"), 0x44434241u);
    // The fifth character adds into lane 0 again: 'A' + 'E' = 0x86; 0xFF + 0x02 wraps to 0x01.
    EXPECT_EQ(HashName("ABCDE"), 0x44434286u);
    // If lane 0 carried into lane 1, the result would be 0x01010201.
    EXPECT_EQ(HashName("\xFF\x01\x01\x01\x02"), 0x01010101u);
    EXPECT_NE(HashName("walk"), HashName("WALK"));
}

TEST(AnimTextTest, DataPathsStayInsideTheDataFolder) {
    // Two dots in a row are refused wherever they stand, so A..TXT fails although it names no
    // parent folder. A leading slash of either kind, a colon and an empty path are refused too.
    const struct {
        const char* path;
        bool valid;
    } cases[] = {{"ANIMS\\MACROS\\A.TXT", true}, {"ANIMS\\..\\A.TXT", false}, {"\\A.TXT", false},
                 {"/A.TXT", false},              {"C:\\A.TXT", false},        {"LANG:A.TXT", false},
                 {"", false},                    {"A..TXT", false}};
    for (const auto& c : cases) EXPECT_EQ(IsDataPath(c.path), c.valid) << c.path;
}

}  // namespace
