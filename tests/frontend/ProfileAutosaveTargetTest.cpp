/*
 * Checks that an autosave target overwrites a profile file only while that file still matches the
 * listing entry handed over with it. The fixture puts a profile with a pinned write time on disk,
 * reads its entry back and offers the target a block of other bytes, so the file's contents show
 * whether a save took place. SetTarget comes first; then Begin and repeated Step calls compare
 * without writing, while SaveProfileNow compares and writes in one call. Step answers 0 while it
 * needs another call, 1 for a file that still matches, and 2 for a mismatch or when no target is
 * set.
 */
#include <gtest/gtest.h>

#include <sys/types.h>
#include <utime.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/Factory.h"
#include "frontend/ProfileAutosaveTarget.h"
#include "frontend/ProfileBlockSource.h"
#include "frontend/kit/SaveStorageFixture.h"
#include "platform/File.h"

namespace {

// Hands out whatever pointer the test stored and owns nothing, so the bytes must outlive it. Left
// at null, it plays a source that has no profile to save.
class FixedProfile : public ProfileBlockSource {
public:
    const void* GetProfileBlock() override { return block; }
    const void* block = nullptr;
};

class ProfileAutosaveTargetTest : public SaveStorageFixture {
protected:
    void SetUp() override {
        SaveStorageFixture::SetUp();
        // A second file in the save makes Entry search by name, and lets a test see that saving
        // leaves the neighbours in place.
        folder.Write("Saves/ProfileAnna/Extra", Bytes(10, 1));
        folder.Write("Saves/ProfileAnna/ProfileData", loaded);
        // Pinned before the entry is read, so the entry carries this old time and a real save,
        // stamped with the present, is sure to differ from it.
        SetWriteTime("Saves/ProfileAnna/ProfileData", kLoadTime);
        ASSERT_TRUE(Entry("ProfileAnna", "ProfileData", &entry));
        profile.block = block.data();
        target.SetProfileSource(&profile);
    }
    void TearDown() override {
        // A test that stopped early may leave a file fault armed; it is dropped before the base
        // class does its own tear-down.
        platform::headless::ResetFileFaults();
        SaveStorageFixture::TearDown();
    }

    void SetWriteTime(const char* file, time_t when) {
        struct utimbuf times = {when, when};
        // A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_EQ(utime(folder.At(file).c_str(), &times), 0);
    }
    // The storage's listing entry of a file.
    bool Entry(const char* save, const char* file, SaveDirEntry* out) {
        // On false, out must not be used: it may be untouched or hold another file's entry.
        if (!storage.SelectFolder(save)) return false;
        int handle = storage.FindFirstFile(out);
        bool found = false;
        while (handle >= 0 && !(found = std::strcmp(out->name, file) == 0)) storage.FindNextFile(handle, out);
        // The loop stops either at a match, with the search still open, or on a negative handle,
        // so the close stands outside it.
        storage.FindClose(handle);
        return found;
    }

    static constexpr time_t kLoadTime = 1078060455;  // 2004-02-29 13:14:15 UTC
    std::string loaded = Bytes(kProfileBlockSize, 3);
    // Same size as the loaded profile but other bytes: after a save only the contents and the
    // times can differ, never the size.
    std::string block = Bytes(kProfileBlockSize, 8);
    SaveDirEntry entry{};
    FixedProfile profile;
    // Declared after profile, so it is destroyed first and does not outlive the source it points
    // to.
    ProfileAutosaveTarget target{&storage};
};

TEST_F(ProfileAutosaveTargetTest, SetTargetRemembersTheFileOrTurnsAutosaveOff) {
    EXPECT_FALSE(target.IsSet());
    const char names[] = "ProfileAnna\0next";
    // The name's 11 letters and its terminator make 12, so the answer points at "next", the string
    // that follows.
    EXPECT_EQ(target.SetTarget(names, &entry), names + 12);
    EXPECT_TRUE(target.IsSet());
    EXPECT_STREQ(target.GetFolderName(), "ProfileAnna");
    EXPECT_EQ(std::memcmp(&target.Entry(), &entry, sizeof entry), 0);

    EXPECT_EQ(target.SetTarget(names, nullptr), names);
    EXPECT_FALSE(target.IsSet());
    EXPECT_EQ(target.SetTarget(nullptr, &entry), nullptr);
    EXPECT_FALSE(target.IsSet());
}

TEST_F(ProfileAutosaveTargetTest, WithoutATargetNothingIsWrittenAndTheAnswerIsTrue) {
    target.Begin();
    EXPECT_EQ(target.Step(), 2);
    // With autosave off there is nothing to do, which counts as success, although Step answers 2.
    EXPECT_TRUE(target.SaveProfileNow());
    EXPECT_EQ(storage.writes, 0);
    EXPECT_EQ(folder.Read("Saves/ProfileAnna/ProfileData"), loaded);
}

TEST_F(ProfileAutosaveTargetTest, AnUnchangedFileIsRewrittenAndRememberedAsWritten) {
    // The unused first byte of a time record plays no part in the comparison.
    entry.created.unused = 7;
    entry.modified.unused = 9;
    target.SetTarget("ProfileAnna", &entry);
    target.Begin();
    EXPECT_EQ(target.Step(), 0);
    EXPECT_EQ(target.Step(), 1);
    // Once reached, the answer holds on further calls.
    EXPECT_EQ(target.Step(), 1);

    storage.SelectFolder("Elsewhere");  // the target selects its own folder
    EXPECT_TRUE(target.SaveProfileNow());
    EXPECT_EQ(storage.writes, 1);
    EXPECT_EQ(folder.Read("Saves/ProfileAnna/ProfileData"), block);
    EXPECT_EQ(folder.List("Saves/ProfileAnna"), "Extra ProfileData");

    // The remembered times are the new file's, so a second save still finds it unchanged.
    SaveDirEntry now{};
    ASSERT_TRUE(Entry("ProfileAnna", "ProfileData", &now));
    // The pinned time lies in 2004, so the year alone shows that the entry is a new one.
    EXPECT_NE(now.modified.year, entry.modified.year);
    EXPECT_EQ(std::memcmp(&target.Entry(), &now, sizeof now), 0);
    EXPECT_STREQ(target.GetFolderName(), "ProfileAnna");
    EXPECT_TRUE(target.SaveProfileNow());
    EXPECT_EQ(storage.writes, 2);
}

TEST_F(ProfileAutosaveTargetTest, AFileTouchedSinceItWasLoadedIsLeftAlone) {
    struct Case {
        const char* name;
        std::function<void()> touch;
    };
    const Case cases[] = {
        {"another size",
         [&] {
             // The extra byte changes the size, and the time is then set back so that the size is
             // the only difference.
             folder.Write("Saves/ProfileAnna/ProfileData", loaded + "x");
             SetWriteTime("Saves/ProfileAnna/ProfileData", kLoadTime);
         }},
        {"another write time", [&] { SetWriteTime("Saves/ProfileAnna/ProfileData", kLoadTime + 1); }},
        {"deleted", [&] { std::remove(folder.At("Saves/ProfileAnna/ProfileData").c_str()); }},
        {"save deleted", [&] { ASSERT_TRUE(storage.DeleteFolder("ProfileAnna")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have changed or removed the file, so file, time and entry are all
        // made afresh.
        folder.Write("Saves/ProfileAnna/ProfileData", loaded);
        SetWriteTime("Saves/ProfileAnna/ProfileData", kLoadTime);
        ASSERT_TRUE(Entry("ProfileAnna", "ProfileData", &entry));
        target.SetTarget("ProfileAnna", &entry);
        target.Begin();
        ASSERT_EQ(target.Step(), 0);
        ASSERT_EQ(target.Step(), 1);  // untouched so far

        c.touch();
        // Read after the touch, so for the deleted files the later comparison also shows that no
        // save brought them back.
        const std::string touched = folder.Read("Saves/ProfileAnna/ProfileData");
        storage.Clear();
        target.Begin();
        int result = 0;
        while ((result = target.Step()) == 0) {
        }
        EXPECT_EQ(result, 2);
        EXPECT_FALSE(target.SaveProfileNow());
        EXPECT_EQ(storage.writes, 0);
        EXPECT_EQ(folder.Read("Saves/ProfileAnna/ProfileData"), touched);
        EXPECT_TRUE(target.IsSet());  // the target stays as it was
    }
}

TEST_F(ProfileAutosaveTargetTest, AMissingBlockOrAFailedWriteRefusesAndKeepsTheTarget) {
    struct Case {
        const char* name;
        std::function<void()> arm;
        // Writes asked of the storage, failed ones included: 0 when the target gives up before
        // reaching it.
        int writes;
        bool intact;  // the file still holds the loaded profile
    };
    FixedProfile none;
    const Case cases[] = {
        {"no block source", [&] { target.SetProfileSource(nullptr); }, 0, true},
        {"no block", [&] { target.SetProfileSource(&none); }, 0, true},
        {"disk full",
         [] { platform::headless::FailFileOp(platform::headless::FileOp::Write, platform::FileError::DiskFull); }, 1, true},
        {"write refused", [&] { storage.refuse = true; }, 1, true},
        // Last: the storage wrote the file before reporting the failure.
        {"write unsuccessful", [&] { storage.failLater = true; }, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also drops the refuse flag of one case, without which the next would never get its bytes
        // onto the disk.
        storage.Clear();
        // The first two cases replace the source, so it is put back each time.
        target.SetProfileSource(&profile);
        target.SetTarget("ProfileAnna", &entry);
        c.arm();
        EXPECT_FALSE(target.SaveProfileNow());
        EXPECT_EQ(storage.writes, c.writes);
        EXPECT_TRUE(target.IsSet());
        EXPECT_EQ(std::memcmp(&target.Entry(), &entry, sizeof entry), 0);
        EXPECT_EQ(folder.Read("Saves/ProfileAnna/ProfileData") == loaded, c.intact);
        platform::headless::ResetFileFaults();
    }
}

TEST(ProfileAutosaveTargetService, TheFactoryMakesItAndItUsesTheStorageService) {
    RootObject* object = ServiceFactory::Create(ServiceId::ProfileAutosaveTarget);
    ASSERT_NE(object, nullptr);
    auto* target = static_cast<ProfileAutosaveTarget*>(object);
    EXPECT_FALSE(target->IsSet());
    EXPECT_TRUE(target->SaveProfileNow());
    // Without a storage service a set target cannot be checked.
    SaveDirEntry entry{};
    std::strcpy(entry.name, "ProfileData");
    target->SetTarget("ProfileAnna", &entry);
    // Unlike the unset target above, which answers true, a set one that cannot be compared must
    // report that nothing was saved.
    EXPECT_FALSE(target->SaveProfileNow());
    delete object;
}

}  // namespace
