/*
 * Drives the profile and replay save screens by posting the messages their pages send, then checks
 * the status page, the files on disk and the live options or replay block. MemoryUnitTest
 * registers the services the screens look up, and Open() puts one screen up with a scripted
 * keyboard. From there a test alternates Post(), which gives an answer, with UntilStatusChanges(),
 * which runs Update() until the timed work moves to another page. Storage counters and fault
 * switches show how often files were touched and what a refused read leads to. The later tests run
 * the host states instead, which create their screen themselves and report the next state to a
 * recording owner.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ControlBindingDefaults.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/TextManager.h"
#include "core/kit/TextFiles.h"
#include "frontend/FrontEndContext.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/GameOptions.h"
#include "frontend/GuiPage.h"
#include "frontend/GuiPageManager.h"
#include "frontend/MemoryUnitAutosave.h"
#include "frontend/MemoryUnitSaveList.h"
#include "frontend/MemoryUnitScreens.h"
#include "frontend/MemoryUnitStates.h"
#include "frontend/ProfileAutosaveTarget.h"
#include "frontend/TextBanks.h"
#include "frontend/kit/MecWriter.h"
#include "frontend/kit/ProfileKit.h"
#include "frontend/kit/SaveStorageFixture.h"
#include "input/ReplayKit.h"
#include "platform/Clock.h"
#include "platform/File.h"

namespace {

using S = ServiceId;
using Status = MemoryUnitScreen::Status;

// The prefix lookup answers index 0 only: id 0 gives the profile prefix and id 1 the replay
// prefix. A folder name is this prefix plus the entry's name, so "Anna" is kept in "PROF_Anna".
const TextBanksFace kMemoryUnitPrefixes{nullptr, nullptr,
                                        [](RootObject*, int32_t index, int32_t id) -> const char16_t* {
                                            if (index != 0) return nullptr;
                                            return id == 0 ? u"PROF_" : id == 1 ? u"REPL_" : nullptr;
                                        },
                                        nullptr};

// The keyboard of the name entry: the keys held now and at the poll before.
class MemoryUnitKeys : public KeyboardTextSource {
public:
    bool IsDown(uint32_t code) override { return Has(now, code); }
    bool WasDown(uint32_t code) override { return Has(before, code); }
    bool GetKeyName(uint32_t code, char16_t* text, int max) override {
        for (const auto& [key, name] : names)
            if (key == code) {
                // Leaves room for the terminating zero written below: with max 16 at most 15
                // characters are copied. max must be at least 1, because max - 1 becomes an
                // unsigned length.
                std::u16string cut = name.substr(0, std::size_t(max - 1));
                std::copy(cut.begin(), cut.end(), text);
                text[cut.size()] = 0;
                return true;
            }
        // A code without a name leaves the caller's buffer untouched.
        return false;
    }
    bool IsCapsLockOn() override { return capsLock; }

    // One poll with these keys down.
    void Hold(std::vector<uint32_t> keys) {
        // The old set must move to before first. A key held in two successive calls then reads as
        // down in both polls, while a newly pressed one is down now and was not before.
        before = now;
        now = std::move(keys);
    }

    std::vector<uint32_t> now, before;
    std::vector<std::pair<uint32_t, std::u16string>> names;
    bool capsLock = false;

private:
    static bool Has(const std::vector<uint32_t>& keys, uint32_t code) {
        return std::find(keys.begin(), keys.end(), code) != keys.end();
    }
};

// The story sequencer that the replay selects its mission on: notes whether the options were
// locked by then.
class MemoryUnitStory : public TestStorySequencer {
public:
    void SelectMission(int32_t mission) override {
        auto* options = ServiceTable::Get<GameOptions>(ServiceId::GameOptions);
        // Read before the call is passed on, so the flag shows the lock at the moment of
        // selection. Missing options count as not locked.
        lockedAtSelect = options && options->IsLocked();
        TestStorySequencer::SelectMission(mission);
    }
    bool lockedAtSelect = false;
};

// Codes as the name entry reads them: the tests expect kKeyA to type "a" and kKey1 to type "1".
constexpr uint32_t kKeyA = 30, kKeyK = 37, kKeyO = 24, kKey1 = 2, kKeyN = 49;

// Holds at most one screen at a time, together with the services it works on. The raw pointers
// below are borrowed from the service table and are good from SetUp until the destroy loop in
// TearDown.
class MemoryUnitTest : public SaveStorageFixture {
protected:
    void SetUp() override {
        SaveStorageFixture::SetUp();
        StartMessageBus();
        // The storage object belongs to the base fixture and the table gets just its address,
        // which is why TearDown clears this entry and does not destroy it.
        ServiceTable::Set(S::SaveStorage, &storage);
        // Kept so that TearDown can put back the face that was set before this test.
        savedPrefixes = LevelFaces<TextBanksFace>::Get(S::TextBanks);
        CreateService<TextBanks>(S::TextBanks);
        LevelFaces<TextBanksFace>::Set(S::TextBanks, &kMemoryUnitPrefixes);
        context = CreateService<FrontEndContext>(S::FrontEndContext);
        // The options make themselves the target's profile source.
        target = new ProfileAutosaveTarget(&storage);
        ServiceTable::Set(S::ProfileAutosaveTarget, target);
        options = CreateService<GameOptions>(S::GameOptions);
        replays.SelectRecording();
        // The level setup and the story are handed to the service table, which takes them down in
        // TearDown's loop; the fixture does not delete them.
        level = new TestLevelSetup();
        ServiceTable::Set(S::LevelSetup, level);
        story = new MemoryUnitStory();
        ServiceTable::Set(S::StorySequencer, story);
        replay = CreateService<ReplayBuffer>(S::ReplayBuffer);
    }
    void TearDown() override {
        // The screen goes first, while the services it was using still exist.
        screen.reset();
        // The exact reverse of the order in SetUp, so a service goes before the ones that were
        // there when it was created.
        for (ServiceId id : {S::ReplayBuffer, S::StorySequencer, S::LevelSetup, S::GameOptions, S::ProfileAutosaveTarget,
                             S::FrontEndContext, S::TextBanks})
            ServiceTable::Destroy(id);
        LevelFaces<TextBanksFace>::Set(S::TextBanks, savedPrefixes);
        ServiceTable::Clear(S::SaveStorage);
        // A test that prepares a replay leaves the viewport switch on playback, so recording is
        // selected again for the next test.
        replays.SelectRecording();
        // The live binding rows are global and would carry over to other tests, so the factory
        // rows are copied back whatever the test did.
        std::memcpy(g_liveBindingRows, kFactoryBindingRows, sizeof g_liveBindingRows);
        SaveStorageFixture::TearDown();
    }

    template <class T>
    T& Open() {
        // The new screen is built before the assignment destroys the one opened earlier. The
        // reference is taken before the move and stays good until the next Open or TearDown. The
        // key source is set before Begin, so the screen starts with the scripted keyboard.
        auto made = std::make_unique<T>();
        T& typed = *made;
        screen = std::move(made);
        screen->TextEntry().SetSource(&keys);
        screen->Begin();
        return typed;
    }
    // Updates until the status page changes (at most limit ticks); the ticks it took.
    int UntilStatusChanges(int limit = 400) {
        // The status is taken on entry, so a page change that a Post has already made does not
        // count as the change waited for.
        const Status before = screen->GetStatus();
        for (int tick = 1; tick <= limit; ++tick) {
            running = screen->Update();
            // The tick that makes the change is counted, so a change on the first Update gives 1.
            // A screen that finishes also ends the wait, even if its status stayed the same.
            if (screen->GetStatus() != before || !running) return tick;
        }
        // Reached when the limit runs out; no real tick count is negative, so a test comparing the
        // result fails.
        return -1;
    }
    void Post(const char* text) { bus->Post(text); }
    // Posts each text in turn.
    void Posts(std::initializer_list<const char*> texts) {
        for (const char* text : texts) Post(text);
    }
    // The preset comes back when nobody answers. The tests see 0, 1 and 2 as real states, so 7
    // stands for "no reply".
    int32_t QueryState(const char* query, int32_t preset = 7) { return context->SendQueryWithState(preset, query); }
    std::u16string QueryText(const char* query) {
        const FrontEndReplyText* reply = context->SendQuery(query);
        return reply && reply->wide ? std::u16string(reply->wide) : u"<none>";
    }
    // Types the keys one poll each, then Enter.
    void Type(std::initializer_list<std::vector<uint32_t>> polls) {
        for (const auto& poll : polls) {
            keys.Hold(poll);
            screen->Update();
            // Every key is released for one poll, so that the same letter twice in a row counts as
            // two presses.
            keys.Hold({});
            screen->Update();
        }
        keys.Hold({KeyboardTextEntry::kEnter});
        screen->Update();
        // Enter is released without another Update. No extra tick is spent, so a tick count taken
        // after Type starts right behind the accepted name. The next Type moves this empty set to
        // before, which makes its first key a fresh press.
        keys.Hold({});
    }
    // Writes straight to the folder and not through the storage, so storage.writes counts the
    // screens' own writes alone.
    void WriteProfile(const std::string& name, const std::string& bytes) {
        folder.Write("Saves/PROF_" + name + "/ProfileData", bytes);
    }
    // The block's raw bytes, which is also the form a saved ProfileData file must match byte for
    // byte.
    std::string LiveBlock() const {
        return std::string(reinterpret_cast<const char*>(&options->Block()), kProfileBlockSize);
    }
    // A replay block the buffer itself recorded.
    std::string RecordedReplay(int32_t mission = 12) {
        ReplayServices::SelectRecording();
        // The mission has to be chosen before the recording begins, since it becomes part of the
        // block.
        level->Select(mission, 5);
        EXPECT_TRUE(replay->BeginRecording("state", 6));
        SeedDirectorSection(replay);
        uint32_t size = 0;
        const uint8_t* raw = replay->GetRawBlock(&size);
        // A copy, so recording again in the same buffer does not change what an earlier call
        // returned.
        return std::string(reinterpret_cast<const char*>(raw), size);
    }

    const TextBanksFace* savedPrefixes = nullptr;
    FrontEndContext* context = nullptr;
    GameOptions* options = nullptr;
    ProfileAutosaveTarget* target = nullptr;
    ReplayServices replays;
    TestLevelSetup* level = nullptr;
    MemoryUnitStory* story = nullptr;
    ReplayBuffer* replay = nullptr;
    MemoryUnitKeys keys;
    std::unique_ptr<MemoryUnitScreen> screen;
    bool running = true;
};

TEST_F(MemoryUnitTest, TheListHoldsThePrefixedSavesThatBuildTheirFolderAgain) {
    // The longest name that is still listed, as a folder name may have 31 characters.
    const std::string longest(26, 'L');  // "PROF_" + 26 = 31 characters
    const std::string listed[] = {"Anna", "b_2", longest};
    for (const std::string& name : listed) WriteProfile(name, "x");
    // None of these is listed: no name after the prefix, a hyphen, a space, the replay prefix, no
    // prefix at all, and a prefix in the wrong case.
    for (const char* other : {"PROF_", "PROF_bad-name", "PROF_two words", "REPL_Anna", "Anna", "prof_anna"})
        folder.Write(std::string("Saves/") + other + "/ProfileData", "x");
    // One character longer than a listed entry: never listed, so never taken for it.
    folder.Write("Saves/PROF_" + longest + "X/ProfileData", "x");

    ASSERT_EQ(SaveList::Enumerate(storage, u"PROF_"), 3);
    std::vector<std::string> folders;
    for (int i = 0; i < 3; ++i) {
        folders.push_back(SaveList::At(i).folder);
        std::u16string name(SaveList::At(i).name);
        // An entry's name is its folder without the prefix, and joining the two must give the
        // folder again.
        EXPECT_EQ("PROF_" + std::string(name.begin(), name.end()), folders.back());
    }
    // The order of the listing is not relied on, so the names are sorted. Plain character order
    // puts capitals first: Anna, then the row of L, then b_2.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"PROF_Anna", "PROF_" + longest, "PROF_b_2"}));
    // Case is ignored, but the whole name must match: "Ann" does not find "Anna".
    EXPECT_EQ(SaveList::Find(u"ANNA", 3), SaveList::Find(u"Anna", 3));
    EXPECT_EQ(SaveList::Find(u"Ann", 3), -1);
    // A prefix whose 8-bit form differs from its text lists nothing it could not build again.
    folder.Write("Saves/Pr\xE9_Anna/ProfileData", "x");
    EXPECT_EQ(SaveList::Enumerate(storage, u"Pr\u00E9_"), 0);
}

TEST_F(MemoryUnitTest, TwelveSavesScrollOneAtATimeAndTheNumberedEntryIsOffsetPlusNumber) {
    // Two more than the ten entries a page shows, so the largest offset is 12 - 10 = 2.
    for (int i = 0; i < 12; ++i) WriteProfile("P" + std::to_string(10 + i), "x");
    ProfileScreen& profiles = Open<ProfileScreen>();
    EXPECT_STREQ(profiles.StatusName(), "Checking");
    EXPECT_EQ(UntilStatusChanges(), MemoryUnitScreen::kCheckingTicks);
    EXPECT_STREQ(profiles.StatusName(), "LSD1");
    EXPECT_EQ(profiles.Count(), 12);

    Post("mu_load");
    EXPECT_STREQ(profiles.StatusName(), "LSD2");
    // State 2 marks a direction with nothing further to show, and 0 one that can still scroll.
    EXPECT_EQ(QueryState("mustat_pageup"), 2);
    // Three more than needed are not an error: the offset stops at 2.
    for (int i = 0; i < 5; ++i) Post("mu_pagedown");
    EXPECT_EQ(profiles.Offset(), 2);
    EXPECT_EQ(QueryState("mustat_pagedown"), 2);
    EXPECT_EQ(QueryState("mustat_pageup"), 0);

    struct Reply {
        const char* query;
        int32_t state;  // 7: no reply
    } replies[] = {{"mustat_datatype", 0}, {"mustat_replay", 2}, {"mustat_profile", 7}, {"mustat_title", 0},
                   {"mustat_load", 0},     {"mustat_save", 7},   {"mustat_del", 7},     {"mustat_file10", 7},
                   {"mustat_file 10", 7},  {"mustat_file11", 7}, {"mustat_file0", 7},   {"mu_unknown", 7}};
    for (const Reply& r : replies) EXPECT_EQ(QueryState(r.query), r.state) << r.query;
    // Entry 3 at offset 2 is index 2 + 3 - 1 = 4, and the text query and the selection below must
    // agree on it.
    EXPECT_EQ(QueryText("mutxt_file3"), SaveList::At(4).name);
    EXPECT_EQ(QueryText("mutxt_file11"), u"<none>");

    Post("mu_file3");
    // Loading in this screen asks on a page of its own; its overwrite question uses LODyesno.
    EXPECT_STREQ(profiles.StatusName(), "LODOyesno");
    EXPECT_STREQ(profiles.Folder(), SaveList::At(4).folder);
    EXPECT_EQ(std::u16string(profiles.Name()), SaveList::At(4).name);
    EXPECT_EQ(QueryText("txt_entryname"), SaveList::At(4).name);
    Post("mu_no");
    Post("mu_cancel");  // ten entries still shown from offset 2
    EXPECT_EQ(profiles.Offset(), 2);
    EXPECT_EQ(profiles.Mode(), 0);

    // Saving shows the free slot after the list.
    Post("mu_save");
    EXPECT_EQ(profiles.Mode(), 2);
    EXPECT_EQ(QueryState("mustat_title"), 1);
    // The free slot makes thirteen rows, so from offset 2 there is one more step down.
    EXPECT_EQ(QueryState("mustat_pagedown"), 0);
    Post("mu_pagedown");
    Post("mu_pagedown");
    // The second message has no effect, because 13 - 10 = 3 is the end.
    EXPECT_EQ(profiles.Offset(), 3);
    // Index 3 + 10 - 1 = 12 is one past the last save, and while saving it can still be chosen.
    EXPECT_EQ(QueryState("mustat_file10"), 7);  // the free slot
    Post("mu_cancel");
    // Without the free slot the largest offset is 2 again, so the offset is pulled back from 3.
    EXPECT_EQ(profiles.Offset(), 2);
}

TEST_F(MemoryUnitTest, NumbersOutsideOneToTenAreIgnored) {
    for (int i = 0; i < 3; ++i) WriteProfile("P" + std::to_string(i), "x");
    ProfileSaveScreen& saves = Open<ProfileSaveScreen>();
    UntilStatusChanges();
    Post("mu_delete");
    ASSERT_STREQ(saves.StatusName(), "LSD2");
    // Below and above the range, no number, a minus sign, a trailing letter, and a value too large
    // for 32 bits: all must leave the list page and the chosen folder as they were.
    for (const char* text : {"mu_file0", "mu_file11", "mu_file", "mu_file-1", "mu_file2x", "mu_file99999999999"}) {
        Post(text);
        EXPECT_STREQ(saves.StatusName(), "LSD2") << text;
        EXPECT_STREQ(saves.Folder(), "") << text;
    }
    EXPECT_EQ(QueryState("mustat_file3"), 7);
    // With three saves entry 4 is empty, and deleting offers no free slot, so it is marked as not
    // available.
    EXPECT_EQ(QueryState("mustat_file4"), 2);
    EXPECT_EQ(QueryState("mustat_pagedown"), 2);
    // A space before the number is accepted, unlike the trailing letter above.
    Post("mu_file 3");
    EXPECT_STREQ(saves.StatusName(), "LODyesno");
    Post("mu_no");
    Post("mu_file4");  // past the list while deleting
    EXPECT_STREQ(saves.StatusName(), "LSD2");
}

TEST_F(MemoryUnitTest, ALoadedProfileIsTakenAndBecomesTheAutosaveTarget) {
    // The writer starts from a block that the loader accepts; the one changed field shows that the
    // file's values arrived.
    testkit::ProfileBlockWriter file;
    file.I32(testkit::ProfileBlockWriter::kMusicVolume, 35);
    WriteProfile("Anna", file.Bytes());
    ProfileScreen& profiles = Open<ProfileScreen>();
    UntilStatusChanges();
    Posts({"mu_load", "mu_file1", "mu_yes"});
    EXPECT_STREQ(profiles.StatusName(), "LSDing");
    EXPECT_EQ(UntilStatusChanges(), 121);  // read on the 12th tick, reported after 120
    EXPECT_STREQ(profiles.StatusName(), "LSDok");
    EXPECT_EQ(storage.reads, 1);
    EXPECT_EQ(options->Block().musicVolume, 35);
    ASSERT_TRUE(target->IsSet());
    EXPECT_STREQ(target->GetFolderName(), "PROF_Anna");
    // The target remembers the file inside the folder as well, not just the folder's name.
    EXPECT_STREQ(target->Entry().name, "ProfileData");
    Post("mu_continue");
    EXPECT_STREQ(profiles.StatusName(), "Checking");
}

TEST_F(MemoryUnitTest, AProfileThatFailsShowsItsPageAndTheLiveProfileStays) {
    testkit::ProfileBlockWriter good;
    testkit::ProfileBlockWriter bad;
    // One field out of range is enough to have the whole block refused.
    bad.I32(testkit::ProfileBlockWriter::kEffectsVolume, 101);
    struct Case {
        const char* what;
        std::string bytes;
        std::function<void()> arrange;
        const char* page;
        int ticks;  // until the page shows
        int reads;
    } cases[] = {
        {"out of range", bad.Bytes(), [] {}, "Corrupt", 120, 1},
        {"short file", good.Bytes().substr(1), [] {}, "Corrupt", 1, 0},
        {"read refused", good.Bytes(), [&] { storage.refuse = true; }, "LSDfailed", 12, 1},
        {"read refused as damaged", good.Bytes(), [&] { storage.refuse = true, storage.error = 20; }, "Corrupt", 12, 1},
        {"read completes unsuccessfully", good.Bytes(), [&] { storage.failLater = true; }, "LSDfailed", 13, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the fault switches and the counters of the previous case, so that reads can be
        // compared case by case.
        storage.Clear();
        WriteProfile("Anna", c.bytes);
        // Opening the screen backs up the live profile, here with 44. The 66 set afterwards must
        // be gone after a failure, even when nothing was read.
        options->Block().musicVolume = 44;
        ProfileScreen& profiles = Open<ProfileScreen>();
        options->Block().musicVolume = 66;  // changed after the backup
        UntilStatusChanges();
        Posts({"mu_load", "mu_file1", "mu_yes"});
        // The fault is switched on after the question is answered, so the listing has run normally
        // and the fault hits the load.
        c.arrange();
        EXPECT_EQ(UntilStatusChanges(), c.ticks);
        EXPECT_STREQ(profiles.StatusName(), c.page);
        EXPECT_EQ(storage.reads, c.reads);
        EXPECT_EQ(options->Block().musicVolume, 44);  // the backup
        EXPECT_FALSE(target->IsSet());
        storage.Clear();
    }
}

TEST_F(MemoryUnitTest, ANewSaveTakesATypedNameThatNoSaveHasInAnyCase) {
    WriteProfile("Anna", testkit::ProfileBlockWriter().Bytes());
    ProfileScreen& profiles = Open<ProfileScreen>();
    UntilStatusChanges();
    // With one save, entry 2 is the free slot and leads to the name entry.
    Posts({"mu_save", "mu_file2"});
    ASSERT_STREQ(profiles.StatusName(), "EnterName");
    // Gives "anna", which clashes with "Anna" because names are compared without case.
    Type({{kKeyA}, {kKeyN}, {kKeyN}, {kKeyA}});
    EXPECT_STREQ(profiles.StatusName(), "FileExists");
    EXPECT_EQ(std::u16string(profiles.Name()), u"anna");
    Post("mu_continue");
    EXPECT_STREQ(profiles.StatusName(), "EnterName");
    // The refused text is still in the entry: backspace turns "anna" into "ann", and shift with O
    // makes it "annO".
    Type({{KeyboardTextEntry::kBackspace}, {KeyboardTextEntry::kLeftShift, kKeyO}});
    EXPECT_STREQ(profiles.StatusName(), "LSDing");
    EXPECT_STREQ(profiles.Folder(), "PROF_annO");
    // Changed after the name was accepted and still expected in the file, so the block is taken
    // when the write runs.
    options->Block().musicVolume = 12;
    const std::string written = LiveBlock();
    EXPECT_EQ(UntilStatusChanges(), 121);
    EXPECT_STREQ(profiles.StatusName(), "LSDok");
    EXPECT_EQ(folder.Read("Saves/PROF_annO/ProfileData"), written);
    EXPECT_STREQ(target->GetFolderName(), "PROF_annO");
    Post("mu_continue");
    // Continuing goes back to Checking, which lists the folders again; that is where the second
    // save is counted.
    UntilStatusChanges();
    EXPECT_EQ(profiles.Count(), 2);

    // Overwriting goes through the list and its question.
    Posts({"mu_save", "mu_file1"});
    EXPECT_STREQ(profiles.StatusName(), "LODyesno");
    Post("mu_yes");
    EXPECT_EQ(UntilStatusChanges(), 121);
    EXPECT_EQ(storage.writes, 2);
}

TEST_F(MemoryUnitTest, ANameTooLongForItsFolderIsRefusedNotCut) {
    // 5 + 26 characters fill a folder name: the new name would be cut onto this save.
    const std::string kept(26, 'k');
    WriteProfile(kept, "old");
    // A prefix of 20 characters leaves 31 - 20 = 11 for the name, so the existing save is listed
    // as eleven k. The plus sign turns the lambda into the plain function pointer that the face
    // holds.
    auto* longPrefix = +[](RootObject*, int32_t, int32_t) -> const char16_t* { return u"PROF_kkkkkkkkkkkkkkk"; };
    const TextBanksFace face{nullptr, nullptr, longPrefix, nullptr};
    LevelFaces<TextBanksFace>::Set(S::TextBanks, &face);
    ProfileSaveScreen& saves = Open<ProfileSaveScreen>();
    UntilStatusChanges();
    ASSERT_EQ(saves.Count(), 1);
    EXPECT_EQ(std::u16string(SaveList::At(0).name), std::u16string(11, u'k'));
    Posts({"mu_save", "mu_file2"});
    // Twelve letters: cut to 31 characters the folder would be the listed save's.
    Type({{kKeyK}, {kKeyK}, {kKeyK}, {kKeyK}, {kKeyK}, {kKeyK}, {kKeyK}, {kKeyK}, {kKeyK}, {kKeyK},
          {kKeyK}, {kKeyK}});
    // 20 + 12 = 32 characters do not fit, and the refusal comes as soon as the name is entered,
    // before any write.
    EXPECT_STREQ(saves.StatusName(), "LSDfailed");
    EXPECT_EQ(storage.writes, 0);
    EXPECT_EQ(folder.Read("Saves/PROF_" + kept + "/ProfileData"), "old");
    // The face is a local variable, so the table must stop pointing at it before the test body
    // ends.
    LevelFaces<TextBanksFace>::Set(S::TextBanks, &kMemoryUnitPrefixes);
}

// The listed save folder turns into a link to another folder before the delete: nothing in that
// folder goes, and the screen shows the failure page.
TEST_F(MemoryUnitTest, DeletingASaveFolderThatIsALinkLeavesWhatItNames) {
    WriteProfile("Link", "x");
    folder.Write("Elsewhere/ProfileData", "1");
    folder.Write("Elsewhere/Other", "2");
    ProfileScreen& profiles = Open<ProfileScreen>();
    UntilStatusChanges();
    ASSERT_EQ(profiles.Count(), 1);
    // The swap happens after the listing, so the screen still holds the entry of the real folder
    // it found.
    std::filesystem::remove_all(folder.At("Saves/PROF_Link"));
    ASSERT_EQ(symlink(folder.At("Elsewhere").c_str(), folder.At("Saves/PROF_Link").c_str()), 0);
    Posts({"mu_delete", "mu_file1", "mu_yes"});
    EXPECT_STREQ(profiles.StatusName(), "LSDing");
    UntilStatusChanges();
    EXPECT_STREQ(profiles.StatusName(), "LSDfailed");
    EXPECT_EQ(folder.Read("Elsewhere/ProfileData"), "1");
    EXPECT_EQ(folder.Read("Elsewhere/Other"), "2");
}

TEST_F(MemoryUnitTest, DeletingRemovesOnlyTheListedFolder) {
    const std::string longest(26, 'L');
    WriteProfile(longest, "x");
    // 32 characters with the prefix: too long to be listed, and cut to 31 it would be the very
    // folder that is deleted.
    WriteProfile(longest + "X", "y");
    ProfileScreen& profiles = Open<ProfileScreen>();
    UntilStatusChanges();
    ASSERT_EQ(profiles.Count(), 1);
    Posts({"mu_delete", "mu_file1", "mu_yes"});
    EXPECT_STREQ(profiles.StatusName(), "LSDing");
    EXPECT_EQ(UntilStatusChanges(), 120);
    EXPECT_STREQ(profiles.StatusName(), "LSDok");
    EXPECT_FALSE(folder.Exists("Saves/PROF_" + longest));
    EXPECT_EQ(folder.Read("Saves/PROF_" + longest + "X/ProfileData"), "y");
    Post("mu_continue");
    UntilStatusChanges(400);
    EXPECT_EQ(profiles.Count(), 0);
    // With nothing left to choose from, the list page is replaced by EmptyCard.
    Post("mu_delete");
    EXPECT_STREQ(profiles.StatusName(), "EmptyCard");
    Posts({"mu_cancel", "mu_exit"});
    EXPECT_FALSE(profiles.Update());
}

TEST_F(MemoryUnitTest, TheBootScreenCanGoOnWithoutAProfile) {
    BootProfileScreen& boot = Open<BootProfileScreen>();
    EXPECT_EQ(UntilStatusChanges(), 3);  // listed on the second tick, no wait at boot
    EXPECT_STREQ(boot.StatusName(), "NoSave");
    // Saying no leads to a second question. No there starts over with Checking, while yes, further
    // down, ends the screen without a profile.
    Post("mu_no");
    EXPECT_STREQ(boot.StatusName(), "ASOffQ");
    Post("mu_no");
    EXPECT_STREQ(boot.StatusName(), "Checking");
    UntilStatusChanges();
    Post("mu_yes");
    EXPECT_STREQ(boot.StatusName(), "EnterName");
    Post("mu_cancel");
    EXPECT_STREQ(boot.StatusName(), "NoSave");
    Posts({"mu_no", "mu_yes"});
    EXPECT_FALSE(boot.Update());
    EXPECT_FALSE(target->IsSet());
    // Neither path through the questions may touch a file.
    EXPECT_EQ(storage.writes + storage.reads, 0);
}

TEST_F(MemoryUnitTest, TheBootScreenFinishesAfterALoadedProfile) {
    WriteProfile("Anna", testkit::ProfileBlockWriter().Bytes());
    BootProfileScreen& boot = Open<BootProfileScreen>();
    UntilStatusChanges();
    Posts({"mu_load", "mu_file1"});
    EXPECT_STREQ(boot.StatusName(), "LODyesno");
    Post("mu_yes");
    UntilStatusChanges();
    EXPECT_STREQ(boot.StatusName(), "LSDok");
    Post("mu_continue");
    // At boot a loaded profile ends the screen, where ProfileScreen goes back to Checking.
    EXPECT_FALSE(boot.Update());
    EXPECT_TRUE(target->IsSet());
}

TEST_F(MemoryUnitTest, AReplaySavedIsLoadedBackAndPreparedForPlayback) {
    const std::string recorded = RecordedReplay();
    ReplaySaveScreen& saves = Open<ReplaySaveScreen>();
    EXPECT_EQ(UntilStatusChanges(), MemoryUnitScreen::kCheckingTicks);
    EXPECT_EQ(QueryState("mustat_datatype"), 1);
    EXPECT_EQ(QueryState("mustat_profile"), 2);
    // The save screen marks loading as not available, and the load screen below does the same for
    // saving.
    EXPECT_EQ(QueryState("mustat_load"), 2);
    EXPECT_EQ(QueryState("mustat_title"), 1);
    // The card is empty, so entry 1 is already the free slot.
    Posts({"mu_save", "mu_file1"});
    Type({{kKey1}});
    EXPECT_STREQ(saves.StatusName(), "LSDing");
    EXPECT_EQ(UntilStatusChanges(), 120);
    EXPECT_STREQ(saves.StatusName(), "LSDok");
    EXPECT_EQ(folder.Read("Saves/REPL_1/ReplayData"), recorded);
    saves.End();
    EXPECT_EQ(recorder.Count("mu_byebye"), 1);

    ReplayServices::SelectRecording();
    ASSERT_TRUE(replay->BeginRecording("other", 6));  // the live block differs from the file now
    ReplayLoadScreen& loads = Open<ReplayLoadScreen>();
    UntilStatusChanges();
    EXPECT_EQ(QueryState("mustat_save"), 2);
    Posts({"mu_load", "mu_file1"});
    EXPECT_STREQ(loads.StatusName(), "LODyesno");
    Post("mu_yes");
    EXPECT_EQ(UntilStatusChanges(), 120);
    EXPECT_STREQ(loads.StatusName(), "LSDok");
    uint32_t size = 0;
    // The length is written out because the two constructor arguments may be evaluated in either
    // order, so size could still be 0 when it is read.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(replay->GetRawBlock(&size)), 51200), recorded);
    // Loading fills the buffer and no more; the options are locked once the player continues and
    // the replay is prepared.
    EXPECT_FALSE(options->IsLocked());
    Post("mu_continue");
    EXPECT_FALSE(loads.Update());
    EXPECT_TRUE(options->IsLocked());
    // Mission 12 is the one that RecordedReplay put into the block. The options must already be
    // locked when it is selected.
    EXPECT_EQ(story->selected, (std::vector<int32_t>{12}));
    EXPECT_TRUE(story->lockedAtSelect);
    EXPECT_EQ(ImplementationSwitch::Current(GetViewportSwitchSlot()), ReplayBuffer::kPlaybackImplementation);
}

TEST_F(MemoryUnitTest, AReplayThatFailsShowsItsPageAndTheBufferStays) {
    const std::string other = RecordedReplay(12);
    std::string broken = other;
    broken[54] = broken[55] = 0;  // mission 0
    // Recorded last, so the buffer holds mission 13 while the files hold 12 or 0. A failed load
    // that still touched the buffer would show.
    const std::string live = RecordedReplay(13);
    struct Case {
        const char* what;
        std::string bytes;
        std::function<void()> arrange;
        const char* page;
    } cases[] = {
        {"refused block", broken, [] {}, "Corrupt"},
        {"short file", other.substr(1), [] {}, "Corrupt"},
        {"read refused", other, [&] { storage.refuse = true; }, "LSDfailed"},
        {"read refused as damaged", other, [&] { storage.refuse = true, storage.error = 20; }, "Corrupt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.Write("Saves/REPL_one/ReplayData", c.bytes);
        ReplayLoadScreen& loads = Open<ReplayLoadScreen>();
        UntilStatusChanges();
        Posts({"mu_load", "mu_file1", "mu_yes"});
        c.arrange();
        UntilStatusChanges();
        EXPECT_STREQ(loads.StatusName(), c.page);
        uint32_t size = 0;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(replay->GetRawBlock(&size)), 51200), live);
        // The fault has to go before mu_continue, as the screen then starts checking the card
        // again.
        storage.Clear();
        Post("mu_continue");
        EXPECT_STREQ(loads.StatusName(), "Checking");
    }
}

TEST_F(MemoryUnitTest, TheReplayLoadScreenLeavesFromAnEmptyCard) {
    ReplayLoadScreen& loads = Open<ReplayLoadScreen>();
    EXPECT_EQ(UntilStatusChanges(), MemoryUnitScreen::kCheckingTicks);
    // With nothing to load there is no list to offer, so the screen goes straight to this page and
    // cancel ends it.
    EXPECT_STREQ(loads.StatusName(), "EmptyCard");
    Post("mu_cancel");
    EXPECT_FALSE(loads.Update());
}

TEST_F(MemoryUnitTest, TheAutosaveScreenAsksOnlyWhenTheSaveFails) {
    AutosaveScreen autosave;
    autosave.Begin();  // no target: nothing to do
    EXPECT_FALSE(autosave.Update());
    EXPECT_STREQ(autosave.PageName(), "");
    autosave.End();

    WriteProfile("Anna", testkit::ProfileBlockWriter().Bytes());
    ASSERT_TRUE(storage.SelectFolder("PROF_Anna"));
    SaveDirEntry entry{};
    // Reads the directory entry of the file as it is now. The target keeps it to recognise the
    // file later.
    int handle = storage.FindFirstFile(&entry);
    storage.FindClose(handle);
    target->SetTarget("PROF_Anna", &entry);
    autosave.Begin();  // unchanged: written at once
    EXPECT_FALSE(autosave.Update());
    EXPECT_EQ(storage.writes, 1);
    autosave.End();

    // The file no longer matches the remembered entry, so the autosave must not overwrite it and
    // asks instead.
    folder.Write("Saves/PROF_Anna/ProfileData", "touched");
    autosave.Begin();
    EXPECT_STREQ(autosave.PageName(), "ASfailed");
    EXPECT_TRUE(autosave.Update());
    Post("mu_retry");
    EXPECT_STREQ(autosave.PageName(), "ASing");
    // The ASing page stays for the whole delay, and the next Update after it makes the new
    // attempt, which fails for the same reason.
    for (int i = 0; i < AutosaveScreen::kRetryTicks; ++i) EXPECT_TRUE(autosave.Update());
    EXPECT_STREQ(autosave.PageName(), "ASing");
    autosave.Update();
    EXPECT_STREQ(autosave.PageName(), "ASfailed");
    // Cancel asks for confirmation. No returns to the failure page with the target kept, and yes
    // drops the target, which ends the screen.
    Posts({"mu_cancel", "mu_no"});
    EXPECT_STREQ(autosave.PageName(), "ASfailed");
    Posts({"mu_cancel", "mu_yes"});
    EXPECT_FALSE(target->IsSet());
    EXPECT_FALSE(autosave.Update());
    // Still the one write from the unchanged file: neither the failed save nor the retry wrote
    // anything.
    EXPECT_EQ(storage.writes, 1);
    autosave.End();
}

// The flow above a host: notes what it is asked to select.
class MemoryUnitOwner : public StateHost {
public:
    // Going back is noted as a word and the other choices as numbers in one list, so tests can
    // check both what was selected and that it happened once.
    void ResetNext() override { selected.push_back("back"); }
    void SetNext(ServiceId id) override { selected.push_back(std::to_string(int(id))); }
    std::vector<std::string> selected;
};

TEST_F(MemoryUnitTest, HostsRunTheirScreenAndLeaveWhenItIsDone) {
    struct Case {
        ServiceId state;
        ServiceId screen;
        int ticks;  // until the first page that takes the exit
        const char* exit;
        std::string next;
    } cases[] = {
        {S::FrontEndState177, S::ReplayLoadScreen, 40, "mu_cancel", "back"},
        {S::FrontEndState178, S::ProfileScreen, 40, "mu_exit", "back"},
        {S::FrontEndState200, S::ProfileSaveScreen, 3, "mu_exit", "back"},
        {S::FrontEndState198, S::ReplaySaveScreen, 40, "mu_exit", "back"},
        {S::FrontEndState199, S::ReplaySaveScreen, 40, "mu_exit", "back"},
        {S::FrontEndState201, S::AutosaveScreen, 0, "", std::to_string(int(S::MissionEndMenuState))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        MemoryUnitOwner owner;
        auto* state = CreateService<GameState>(c.state);
        ASSERT_NE(state, nullptr);
        state->SetOwner(&owner);
        state->OnEnter();
        ASSERT_NE(ServiceTable::Get(c.screen), nullptr);
        for (int i = 0; i < c.ticks; ++i) state->Update();
        // While its screen is running, a host must not select anything.
        EXPECT_TRUE(owner.selected.empty());
        if (*c.exit) Post(c.exit);
        state->Update();
        EXPECT_EQ(owner.selected, std::vector<std::string>{c.next});
        state->OnLeave();
        ServiceTable::Destroy(c.state);
        // The host owns its screen's lifetime: OnEnter registers it, and after leaving and
        // destroying the host it must be gone.
        EXPECT_EQ(ServiceTable::Get(c.screen), nullptr);
    }
    // One for each of the two hosts that run ReplaySaveScreen; the other screens do not post it.
    EXPECT_EQ(recorder.Count("mu_byebye"), 2);
}

TEST_F(MemoryUnitTest, TheBootHostWaitsForTheBootPageThenReturnsToTheSequencer) {
    MemoryUnitOwner owner;
    auto* boot = CreateService<BootProfileState>(S::FrontEndState172);
    boot->SetOwner(&owner);
    boot->OnEnter();
    Post("bu_continue");  // before the page is shown: ignored
    boot->Update();
    boot->Update();
    // Step 2 is where the host listens for bu_continue; the same message before the two updates
    // had no effect.
    EXPECT_EQ(boot->GetStep(), 2);
    Post("bu_continue");
    EXPECT_EQ(boot->GetStep(), 3);
    EXPECT_STREQ(boot->Screen()->StatusName(), "Checking");
    // The same three ticks that the boot screen needs when it is run on its own.
    for (int i = 0; i < 3; ++i) boot->Update();
    EXPECT_STREQ(boot->Screen()->StatusName(), "NoSave");
    Posts({"mu_no", "mu_yes"});
    boot->Update();
    EXPECT_EQ(owner.selected, std::vector<std::string>{std::to_string(int(S::BootSequencer))});
    boot->OnLeave();
    ServiceTable::Destroy(S::FrontEndState172);
    EXPECT_EQ(ServiceTable::Get(S::BootProfileScreen), nullptr);
}

// The status pages through the real page manager: "GUI\MUMAIN" on layer 6, the name entry's
// "GUI\NAME" on layer 7, the boot page "GUI\BOOTUP" on layer 5.
TEST_F(MemoryUnitTest, TheBootFlowShowsItsPagesOnTheirLayers) {
    auto* tasks = CreateService<TaskList>(S::TaskList);
    CreateService<TextManager>(S::TextManager);
    auto* pages = CreateService<GuiPageManager>(S::GuiPageManager);
    // Builds one page file with a one-button page per name, and the English text file of the same
    // name that goes with it.
    auto write = [&](const std::string& file, std::vector<std::string> names) {
        testkit::MecWriter mec;
        for (const std::string& name : names) {
            testkit::MecPage page{.name = name};
            page.groups = {{testkit::MecItem::Button(0.1f, 0.1f)}};
            mec.pages.push_back(page);
        }
        folder.Write("TERRITORY/AMERICAS/GUI/" + file + ".MEC", mec.BuildFileText());
        folder.Write("TERRITORY/AMERICAS/LOCALE/ENGLISH/GUI/" + file + ".TXT", Utf16File(TextEntries({{u"1", u"x"}})));
    };
    write("MUMAIN", {"Checking", "NoSave", "LSD1", "LSD2", "EnterName", "ASOffQ"});
    write("BOOTUP", {"Boot"});
    write("NAME", {"Name"});
    // Loaded by the test and not by the boot host, so it must still be there when the host has
    // finished.
    pages->LoadPage("GUI\\NAME", MemoryUnitScreen::kNameLayer);
    auto settle = [&] {
        // Loading and unloading run as tasks, so they are stepped until none is left, with the
        // clock moving 8 ms a pass. The limit of 200 keeps a task that does not finish from
        // hanging the test.
        for (int i = 0; i < 200 && !(tasks->IsEmpty() && pages->PendingCount() == 0); ++i) {
            tasks->Run();
            platform::headless::AdvanceClockMs(8);
        }
    };
    // Stored page names keep 7 characters.
    auto shown = [&] { return std::string(pages->CurrentScreen(MemoryUnitScreen::kStatusLayer)); };
    MemoryUnitOwner owner;
    auto* boot = CreateService<BootProfileState>(S::FrontEndState172);
    boot->SetOwner(&owner);
    boot->OnEnter();
    boot->Update();
    // The name page from above and the two that the host asked for.
    EXPECT_EQ(pages->PageCount(), 3);
    settle();
    boot->Update();
    EXPECT_EQ(pages->ShownLayer(), BootProfileState::kBootLayer);
    Post("bu_continue");
    EXPECT_EQ(pages->ShownLayer(), MemoryUnitScreen::kStatusLayer);
    EXPECT_EQ(shown(), "Checkin");
    for (int i = 0; i < 3; ++i) boot->Update();
    EXPECT_EQ(shown(), "NoSave");
    Post("mu_yes");
    EXPECT_EQ(pages->ShownLayer(), MemoryUnitScreen::kNameLayer);
    // The name entry has its own layer on top, while the status layer below still moves to its own
    // page for this step.
    EXPECT_EQ(shown(), "EnterNa");
    Post("mu_cancel");
    EXPECT_EQ(pages->ShownLayer(), MemoryUnitScreen::kStatusLayer);
    EXPECT_EQ(shown(), "NoSave");
    Posts({"mu_no", "mu_yes"});
    boot->Update();
    // No layer is shown any more, but taking the pages down still needs the tasks. The selection
    // is therefore checked after settle and one more update.
    EXPECT_EQ(pages->ShownLayer(), 0);
    settle();
    boot->Update();
    EXPECT_EQ(owner.selected, std::vector<std::string>{std::to_string(int(S::BootSequencer))});
    EXPECT_EQ(pages->PageCount(), 1);  // the name page stays with the game flow
    boot->OnLeave();
    // These services are not in TearDown's list, so the test destroys them itself: the host first,
    // then the others in reverse order of creation.
    ServiceTable::Destroy(S::FrontEndState172);
    ServiceTable::Destroy(S::GuiPageManager);
    ServiceTable::Destroy(S::TextManager);
    ServiceTable::Destroy(S::TaskList);
}

}  // namespace
