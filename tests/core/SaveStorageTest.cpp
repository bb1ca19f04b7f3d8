/*
 * Exercises the save storage service against real files in a temporary game folder, comparing what
 * the service answers with what is on disk afterwards. Tests plant or inspect files through the
 * inherited folder helper, which takes forward-slash paths relative to the game folder, and drive
 * the service through storage. Two pieces of service state carry over between calls: the selected
 * save, which the file operations work in, and the last error, 0 after a success and 21 after a
 * failure. A save therefore has to be selected before its files are read, written or listed, and
 * the error has to be checked before the next operation replaces it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/PlatformInfo.h"
#include "core/SaveStorage.h"
#include "core/kit/FileServices.h"
#include "platform/File.h"

namespace {

using platform::FileError;
using platform::headless::FileOp;

// Fills n bytes with a repeatable pattern, so the expected contents can be rebuilt from the length
// and seed. With seed 7 the bytes start 7, 138, 13 (269 cut to eight bits). As 131 is odd, the
// pattern runs through 256 different values before repeating, and two different seeds below 256
// differ at every position, so a mix of old and new data cannot pass as either.
std::string SaveBytes(std::size_t n, unsigned seed) {
    std::string bytes(n, 0);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + seed) & 0xff);
    return bytes;
}

class SaveStorageTest : public FileServicesTest {
protected:
    // The base set-up and StartServices come before Init, because Init fails without the platform
    // information (see InitNeedsPlatformInfo). A failed ASSERT here makes GoogleTest skip the test
    // body but still run TearDown.
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        storage = CreateService<SaveStorage>(ServiceId::SaveStorage);
        ASSERT_NE(storage, nullptr);
        ASSERT_TRUE(storage->Init(1));
    }
    // Undoes SetUp in reverse: the storage service goes while the base fixture is still up.
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::SaveStorage);
        FileServicesTest::TearDown();
    }

    // Selects the save and then writes one file in it; if the name is refused, the write is not
    // attempted. False can therefore mean either step failed. After a success the save stays
    // selected, and later ReadFile and Files calls in the tests rely on that.
    bool Write(const char* save, const char* file, const std::string& bytes) {
        return storage->SelectFolder(save) &&
               storage->WriteFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    // Names reported by a whole walk with the given first / next operations.
    template <class First, class Next>
    std::string Walk(First first, Next next, std::vector<SaveDirEntry>* records = nullptr) {
        SaveDirEntry record;
        // A negative handle means there is nothing to walk. An empty folder and a refused one both
        // give an empty string here, so tests that must tell them apart check the handle or the
        // error themselves.
        int handle = first(&record);
        std::string names;
        if (handle < 0) return names;
        do {
            // Names are joined by single spaces in the order reported, so comparing the result
            // with a literal such as "Extra ProfileData" checks the order as well as the set.
            names += (names.empty() ? "" : " ") + std::string(record.name);
            // The same record is refilled by each step, so a copy is kept for the caller.
            if (records) records->push_back(record);
        } while (next(handle, &record));
        // The next operation takes the handle by reference and must set it to -1 when the entries
        // run out, so a finished walk needs no FindClose.
        EXPECT_EQ(handle, -1);
        return names;
    }
    std::string Saves(std::vector<SaveDirEntry>* records = nullptr) {
        return Walk([&](SaveDirEntry* r) { return storage->FindFirstSave(r); },
                    [&](int& h, SaveDirEntry* r) { return storage->FindNextSave(h, r); }, records);
    }
    // Lists the save selected at the time of the call, unlike Saves, which does not depend on the
    // selection.
    std::string Files(std::vector<SaveDirEntry>* records = nullptr) {
        return Walk([&](SaveDirEntry* r) { return storage->FindFirstFile(r); },
                    [&](int& h, SaveDirEntry* r) { return storage->FindNextFile(h, r); }, records);
    }

    // Not deleted through this pointer: TearDown destroys the service by its id in the service
    // table.
    SaveStorage* storage = nullptr;
};

TEST_F(SaveStorageTest, WritingCreatesTheSavesFolderAndTheSave) {
    // SetUp has already run Init, so this shows that the folder is made by the first write and not
    // by initialising.
    EXPECT_FALSE(folder.Exists("Saves"));
    std::string replay = SaveBytes(51200, 7);
    ASSERT_TRUE(Write("ReplayAnna", "ReplayData", replay));
    EXPECT_TRUE(storage->IsOk());
    EXPECT_EQ(storage->LastError(), 0);
    EXPECT_EQ(folder.Read("Saves/ReplayAnna/ReplayData"), replay);
    // Nothing but the save itself is left in its folder.
    EXPECT_EQ(folder.List("Saves/ReplayAnna"), "ReplayData");
    // The service reports its path with backslashes, although the helper reaches the same folder
    // with forward slashes.
    EXPECT_EQ(std::string(storage->CurrentFolder()), folder.GamePath() + "Saves\\ReplayAnna");
}

TEST_F(SaveStorageTest, OverwritingALongerFileLeavesExactlyTheNewLength) {
    ASSERT_TRUE(Write("ProfileBob", "ProfileData", SaveBytes(5000, 1)));
    // The second write is 1784 bytes shorter than the first, so any tail of the old file left
    // behind would make the comparison below fail.
    std::string profile = SaveBytes(3216, 2);
    ASSERT_TRUE(Write("ProfileBob", "ProfileData", profile));
    EXPECT_EQ(folder.Read("Saves/ProfileBob/ProfileData"), profile);
}

TEST_F(SaveStorageTest, ReadingNeedsExactlyTheAskedSize) {
    folder.Write("Saves/ProfileBob/ProfileData", SaveBytes(3000, 3));
    ASSERT_TRUE(storage->SelectFolder("ProfileBob"));
    std::vector<char> buffer(3216, 0);
    // The file holds 3000 bytes and 3216 are asked for, so the read comes up 216 short and counts
    // as a failure.
    EXPECT_FALSE(storage->ReadFile("ProfileData", buffer.data(), 3216));
    EXPECT_EQ(storage->LastError(), 21);
    EXPECT_FALSE(storage->IsOk());

    // From a longer file the first n bytes are read: success is n bytes read, not the length.
    std::string longer = SaveBytes(3216, 6) + SaveBytes(784, 7);
    folder.Write("Saves/ProfileBob/ProfileData", longer);
    EXPECT_TRUE(storage->ReadFile("ProfileData", buffer.data(), 3216));
    EXPECT_EQ(storage->LastError(), 0);
    EXPECT_EQ(std::string(buffer.data(), 3216), longer.substr(0, 3216));

    std::string profile = SaveBytes(3216, 4);
    folder.Write("Saves/ProfileBob/ProfileData", profile);
    // File names are matched without regard to case: the file on disk is ProfileData.
    EXPECT_TRUE(storage->ReadFile("PROFILEDATA", buffer.data(), 3216));
    EXPECT_EQ(storage->LastError(), 0);
    EXPECT_EQ(std::string(buffer.data(), 3216), profile);

    EXPECT_FALSE(storage->ReadFile("ReplayData", buffer.data(), 3216));
    EXPECT_EQ(storage->LastError(), 21);

    // The file is now exactly 3216 bytes long, so the shortened transfer is what makes this read
    // fail, not the file's size.
    platform::headless::ShortenTransfer(FileOp::Read, 100);
    EXPECT_FALSE(storage->ReadFile("ProfileData", buffer.data(), 3216));
}

TEST_F(SaveStorageTest, AFailedWriteLeavesThePreviousSaveIntact) {
    std::string old = SaveBytes(3216, 5);
    ASSERT_TRUE(Write("ProfileBob", "ProfileData", old));
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each one sets a
        // single fault for the write that follows.
        void (*arm)();
    };
    const Case cases[] = {
        {"write error", [] { platform::headless::FailFileOp(FileOp::Write, FileError::DiskFull); }},
        {"short write", [] { platform::headless::ShortenTransfer(FileOp::Write, 1000); }},
        {"open error", [] { platform::headless::FailFileOp(FileOp::Open, FileError::AccessDenied); }},
    };
    for (const Case& c : cases) {
        c.arm();
        // The new data uses seed 6 against the old data's seed 5, so even one replaced byte would
        // show in the comparison with old.
        EXPECT_FALSE(Write("ProfileBob", "ProfileData", SaveBytes(3216, 6))) << c.name;
        EXPECT_EQ(storage->LastError(), 21) << c.name;
        EXPECT_EQ(folder.Read("Saves/ProfileBob/ProfileData"), old) << c.name;
        // A listing with one name shows that the failed attempt left no temporary file beside the
        // save.
        EXPECT_EQ(folder.List("Saves/ProfileBob"), "ProfileData") << c.name;
        // Clears the fault so that it cannot reach the next case or the successful write after the
        // loop.
        platform::headless::ResetFileFaults();
    }
    // A success clears the error again.
    EXPECT_TRUE(Write("ProfileBob", "ProfileData", SaveBytes(3216, 6)));
    EXPECT_EQ(storage->LastError(), 0);
}

TEST_F(SaveStorageTest, OnlyPlainSaveNamesAreAccepted) {
    // The length limit is tested from both sides: 31 characters are accepted here and 32 are
    // refused below.
    const std::string longest(31, 'n');
    for (const std::string& name : {std::string("ProfileBob"), std::string("Replay_01"), std::string("Profil? Zoe"),
                                    std::string("a.b"), longest}) {
        EXPECT_TRUE(IsValidSaveName(name.c_str())) << name;
        EXPECT_TRUE(storage->SelectFolder(name.c_str())) << name;
    }
    // A single dot inside a name is fine ("a.b" above), but two in a row are refused even in the
    // middle. Separators, a drive colon, a control character and a byte above 0x7F are refused
    // too.
    const std::string refused[] = {"",       "..",   ".",        "a..b", "..\\x",  "a\\b",          "a/b",
                                   "C:x",    "\\x",  "/x",        "x\x01", "caf\xe9", std::string(32, 'n')};
    for (const std::string& name : refused) {
        // A valid save is selected anew for each name; otherwise the check for an empty current
        // folder would already hold before the refusal.
        ASSERT_TRUE(storage->SelectFolder("ProfileBob"));
        EXPECT_FALSE(storage->SelectFolder(name.c_str())) << name;
        EXPECT_EQ(storage->LastError(), 21) << name;
        // The earlier save is no longer current, so nothing can be written over it.
        EXPECT_STREQ(storage->CurrentFolder(), "") << name;
        EXPECT_FALSE(storage->WriteFile("ProfileData", "x", 1)) << name;
        EXPECT_FALSE(storage->DeleteFolder(name.c_str())) << name;
    }
    EXPECT_FALSE(storage->SelectFolder(nullptr));
    // Many valid names have been selected by now, yet no folder exists: selecting creates nothing
    // on disk, and the refused writes did not either.
    EXPECT_FALSE(folder.Exists("Saves"));

    // With a valid save selected, the failures below can come only from the file names.
    ASSERT_TRUE(storage->SelectFolder("ProfileBob"));
    for (const char* file : {"..\\..\\GAME.INI", "x\\y", "", ".."}) {
        EXPECT_FALSE(storage->WriteFile(file, "x", 1)) << file;
        char buffer[1];
        EXPECT_FALSE(storage->ReadFile(file, buffer, 1)) << file;
    }
    // From Saves\ProfileBob, two steps up lead to the game folder itself, so that is where a file
    // written through the first name would appear.
    EXPECT_FALSE(folder.Exists("GAME.INI"));
}

TEST_F(SaveStorageTest, ListingSavesReportsFoldersOnlyAndSkipsDotEntries) {
    folder.MakeFolder("Saves");
    EXPECT_EQ(Saves(), "");
    folder.MakeFolder("Saves/ReplayZed");
    folder.MakeFolder("Saves/profileAnna");
    folder.Write("Saves/stray.txt", "x");
    std::vector<SaveDirEntry> records;
    // The order ignores case: by character code "ReplayZed" would come before "profileAnna". The
    // file stray.txt is left out.
    EXPECT_EQ(Saves(&records), "profileAnna ReplayZed");
    EXPECT_EQ(records[0].attributes & platform::kAttributeFolder, platform::kAttributeFolder);

    // Closing a walk early.
    SaveDirEntry record;
    int handle = storage->FindFirstSave(&record);
    ASSERT_GE(handle, 0);
    storage->FindClose(handle);
    EXPECT_EQ(handle, -1);
    // FindClose has already set the handle to -1, so closing again must be harmless, and stepping
    // on from it must report no entry.
    storage->FindClose(handle);
    EXPECT_FALSE(storage->FindNextSave(handle, &record));
}

TEST_F(SaveStorageTest, ListingFilesOfTheCurrentSave) {
    SaveDirEntry record;
    EXPECT_EQ(storage->FindFirstFile(&record), -1);  // no save selected yet
    folder.Write("Saves/ProfileBob/ProfileData", SaveBytes(3216, 1));
    folder.Write("Saves/ProfileBob/Extra", SaveBytes(10, 1));
    folder.MakeFolder("Saves/ProfileBob/Sub");
    folder.MakeFolder("Saves/Empty");
    // A known write time: 2004-02-29 13:14:15 UTC.
    struct utimbuf times = {1078060455, 1078060455};
    // The time is set after the file is written, as a later write would change it again.
    ASSERT_EQ(utime(folder.At("Saves/ProfileBob/ProfileData").c_str(), &times), 0);

    ASSERT_TRUE(storage->SelectFolder("ProfileBob"));
    std::vector<SaveDirEntry> records;
    // The sub-folder is not reported. Extra sorts first, which puts ProfileData at index 1 below.
    EXPECT_EQ(Files(&records), "Extra ProfileData");
    ASSERT_EQ(records.size(), 2u);
    const SaveDirEntry& profile = records[1];
    EXPECT_STREQ(profile.nameCopy, "ProfileData");
    EXPECT_EQ(profile.wideName[0], u'P');
    EXPECT_EQ(profile.wideName[10], u'a');
    // "ProfileData" has 11 letters, at indexes 0 to 10, so the terminator is at 11.
    EXPECT_EQ(profile.wideName[11], 0);
    EXPECT_EQ(profile.size, 3216u);
    EXPECT_EQ(profile.attributes, platform::kAttributeNormal);
    EXPECT_EQ(profile.modified.year, 2004);
    EXPECT_EQ(profile.modified.month, 2);
    EXPECT_EQ(profile.modified.day, 29);
    EXPECT_EQ(profile.modified.hour, 13);
    EXPECT_EQ(profile.modified.minute, 14);
    EXPECT_EQ(profile.modified.second, 15);
    EXPECT_EQ(profile.modified.unused, 0);
    // utime sets the access and modification times, not a creation time, so just a lower bound can
    // be checked here.
    EXPECT_GE(profile.created.year, 2004);

    ASSERT_TRUE(storage->SelectFolder("Empty"));
    EXPECT_EQ(storage->FindFirstFile(&record), -1);
    // Selecting a save that does not exist succeeds, and listing it gives the same -1 as an empty
    // one.
    ASSERT_TRUE(storage->SelectFolder("Missing"));
    EXPECT_EQ(storage->FindFirstFile(&record), -1);
}

TEST_F(SaveStorageTest, LongNamesAreCutInTheShortCopies) {
    // 7 + 33 gives 40 characters, more than SelectFolder accepts, so the folder is made through
    // the helper. The listing still reports the full name, while both short copies keep 31
    // characters and a terminator at index 31.
    std::string name = "Profile" + std::string(33, 'x');
    folder.MakeFolder("Saves/" + name);
    std::vector<SaveDirEntry> records;
    EXPECT_EQ(Saves(&records), name);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::string(records[0].nameCopy), name.substr(0, 31));
    EXPECT_EQ(records[0].wideName[30], u'x');
    EXPECT_EQ(records[0].wideName[31], 0);
}

TEST_F(SaveStorageTest, DeletingASave) {
    ASSERT_TRUE(Write("ReplayZed", "ReplayData", SaveBytes(100, 1)));
    ASSERT_TRUE(Write("ReplayZed", "Other", SaveBytes(10, 1)));
    EXPECT_TRUE(storage->DeleteFolder("ReplayZed"));
    EXPECT_EQ(storage->LastError(), 0);
    EXPECT_FALSE(folder.Exists("Saves/ReplayZed"));

    // A sub-folder stops the removal after the files beside it are gone.
    ASSERT_TRUE(Write("ProfileBob", "ProfileData", SaveBytes(3216, 1)));
    folder.MakeFolder("Saves/ProfileBob/Sub");
    folder.Write("Saves/ProfileBob/Sub/Inner", "keep");
    EXPECT_FALSE(storage->DeleteFolder("ProfileBob"));
    EXPECT_EQ(storage->LastError(), 21);
    // A failed delete is not undone: ProfileData is already gone and only the sub-folder remains.
    EXPECT_EQ(folder.List("Saves/ProfileBob"), "Sub");
    EXPECT_EQ(folder.Read("Saves/ProfileBob/Sub/Inner"), "keep");

    EXPECT_FALSE(storage->DeleteFolder("Missing"));
    EXPECT_EQ(storage->LastError(), 21);
}

// Links anywhere below the program folder, and a FIFO: every operation answers 21 and nothing
// outside the save area is read, written or deleted.
TEST_F(SaveStorageTest, NothingIsReachedThroughALinkOrAFifo) {
    const std::string outsideProfile = SaveBytes(3216, 9);
    struct Case {
        const char* name;
        // The folder is passed in because a lambda without captures cannot reach the fixture. The
        // return type must be void for the ASSERT macros used inside.
        void (*plant)(const TempFolder& f);
    };
    const Case cases[] = {
        {"Saves a link", [](const TempFolder& f) { ASSERT_EQ(symlink(f.At("Outside").c_str(), f.At("Saves").c_str()), 0); }},
        {"saves a link", [](const TempFolder& f) { ASSERT_EQ(symlink(f.At("Outside").c_str(), f.At("saves").c_str()), 0); }},
        {"the save a link", [](const TempFolder& f) {
             // Saves has to be a real folder here, so that the link sits one level lower than in
             // the first two cases.
             f.MakeFolder("Saves");
             ASSERT_EQ(symlink(f.At("Outside/PROF_X").c_str(), f.At("Saves/PROF_X").c_str()), 0);
         }},
    };
    std::vector<char> buffer(3216, 0);
    SaveDirEntry record;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link itself and does not follow it, so clearing "Saves" is right
        // whether the previous case left a link or a folder. Outside is rebuilt so that each case
        // starts from known contents.
        for (const char* planted : {"Outside", "Saves", "saves"}) std::filesystem::remove_all(folder.At(planted));
        folder.Write("Outside/PROF_X/ProfileData", outsideProfile);
        folder.Write("Outside/PROF_X/ReplayData", "replay");
        c.plant(folder);

        EXPECT_EQ(storage->FindFirstSave(&record), -1);
        // Selecting succeeds even with a link in the path, so the refusals have to come from the
        // operations that follow.
        ASSERT_TRUE(storage->SelectFolder("PROF_X"));
        EXPECT_EQ(storage->FindFirstFile(&record), -1);
        EXPECT_FALSE(storage->ReadFile("ProfileData", buffer.data(), 3216));
        EXPECT_EQ(storage->LastError(), 21);
        EXPECT_FALSE(storage->WriteFile("ProfileData", SaveBytes(3216, 1).data(), 3216));
        EXPECT_EQ(storage->LastError(), 21);
        EXPECT_FALSE(storage->DeleteFolder("PROF_X"));
        EXPECT_EQ(storage->LastError(), 21);
        EXPECT_EQ(folder.List("Outside/PROF_X"), "ProfileData ReplayData");
        EXPECT_EQ(folder.Read("Outside/PROF_X/ProfileData"), outsideProfile);
    }
    // The last case left a folder with a link in it; removing it lets the next write create a real
    // one.
    std::filesystem::remove_all(folder.At("Saves"));

    // A link planted at the temporary name of the next write, and one in place of the save file.
    ASSERT_TRUE(Write("PROF_W", "ProfileData", SaveBytes(3216, 2)));
    // A write goes first to the file's name with ".tmp" added, so this link would lead the new
    // data to the outside file if it were followed.
    ASSERT_EQ(symlink(folder.At("Outside/PROF_X/ProfileData").c_str(), folder.At("Saves/PROF_W/ProfileData.tmp").c_str()), 0);
    EXPECT_FALSE(Write("PROF_W", "ProfileData", SaveBytes(3216, 3)));
    EXPECT_EQ(storage->LastError(), 21);
    EXPECT_EQ(folder.Read("Saves/PROF_W/ProfileData"), SaveBytes(3216, 2));
    EXPECT_EQ(folder.Read("Outside/PROF_X/ProfileData"), outsideProfile);
    ASSERT_EQ(symlink(folder.At("Outside/PROF_X/ProfileData").c_str(), folder.At("Saves/PROF_W/ReplayData").c_str()), 0);
    EXPECT_FALSE(storage->ReadFile("ReplayData", buffer.data(), 3216));
    EXPECT_EQ(storage->LastError(), 21);
    // The link named ReplayData is in the folder but is not reported as a file.
    EXPECT_EQ(Files(), "ProfileData");
    // Deleting the save takes the links away as entries, never what they name.
    EXPECT_TRUE(storage->DeleteFolder("PROF_W"));
    EXPECT_FALSE(folder.Exists("Saves/PROF_W"));
    EXPECT_EQ(folder.List("Outside/PROF_X"), "ProfileData ReplayData");
    EXPECT_EQ(folder.Read("Outside/PROF_X/ProfileData"), outsideProfile);

    // A temporary file left by an interrupted write does not stop the next one.
    folder.Write("Saves/PROF_V/ProfileData.tmp", "half");
    EXPECT_TRUE(Write("PROF_V", "ProfileData", SaveBytes(3216, 4)));
    EXPECT_EQ(folder.List("Saves/PROF_V"), "ProfileData");

    // A FIFO answers at once (bounded: a reader stuck on it is freed by opening its other end).
    ASSERT_EQ(mkfifo(folder.At("Saves/PROF_V/ReplayData").c_str(), 0644), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so the read runs on its
    // own thread where the wait can be limited.
    auto read = std::async(std::launch::async, [&] { return storage->ReadFile("ReplayData", buffer.data(), 3216); });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "reading a FIFO blocked";
        // O_NONBLOCK makes this open fail at once if no reader is waiting, hence the check below.
        // If one is, opening and closing the write end lets it finish; without that, get would
        // wait forever.
        const int end = open(folder.At("Saves/PROF_V/ReplayData").c_str(), O_WRONLY | O_NONBLOCK);
        if (end >= 0) close(end);
    }
    // get waits for the thread to finish, so LastError must be read after it.
    EXPECT_FALSE(read.get());
    EXPECT_EQ(storage->LastError(), 21);
}

// A save folder holding links, a FIFO or a sub-folder beside its files: every entry that is not a
// folder goes (a link as itself), then the folder, which a sub-folder keeps (error 21). Nothing a
// link names, outside the save area, is touched.
TEST_F(SaveStorageTest, DeletingASaveRemovesLinksAndFifosAsEntries) {
    struct Case {
        const char* name;
        // Also decides the expected outcome: with a sub-folder the delete fails with 21 and keeps
        // the folder, without one it succeeds.
        bool subFolder;
        void (*plant)(const TempFolder& f);
    };
    const Case cases[] = {
        {"a link to a file outside", false,
         [](const TempFolder& f) { ASSERT_EQ(symlink(f.At("Outside/Keep").c_str(), f.At("Saves/PROF_D/ReplayData").c_str()), 0); }},
        {"a link to a folder outside", false,
         [](const TempFolder& f) { ASSERT_EQ(symlink(f.At("Outside").c_str(), f.At("Saves/PROF_D/Across").c_str()), 0); }},
        {"a link naming nothing", false,
         [](const TempFolder& f) { ASSERT_EQ(symlink(f.At("Nowhere").c_str(), f.At("Saves/PROF_D/Gone").c_str()), 0); }},
        {"a FIFO", false, [](const TempFolder& f) { ASSERT_EQ(mkfifo(f.At("Saves/PROF_D/Pipe").c_str(), 0644), 0); }},
        {"a link, a FIFO and a sub-folder", true,
         [](const TempFolder& f) {
             ASSERT_EQ(symlink(f.At("Outside/Keep").c_str(), f.At("Saves/PROF_D/ReplayData").c_str()), 0);
             ASSERT_EQ(mkfifo(f.At("Saves/PROF_D/Pipe").c_str(), 0644), 0);
             f.Write("Saves/PROF_D/Sub/Inner", "inner");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder.At("Saves"));
        std::filesystem::remove_all(folder.At("Outside"));
        folder.Write("Outside/Keep", "outside");
        // The write creates the real save folder that the plant functions then put their entries
        // into.
        ASSERT_TRUE(Write("PROF_D", "ProfileData", SaveBytes(3216, 5)));
        c.plant(folder);
        EXPECT_EQ(storage->DeleteFolder("PROF_D"), !c.subFolder);
        EXPECT_EQ(storage->LastError(), c.subFolder ? 21 : 0);
        if (c.subFolder) {
            // ProfileData, the link and the FIFO are gone although the delete as a whole failed.
            EXPECT_EQ(folder.List("Saves/PROF_D"), "Sub");
            EXPECT_EQ(folder.Read("Saves/PROF_D/Sub/Inner"), "inner");
        } else {
            EXPECT_FALSE(folder.Exists("Saves/PROF_D"));
        }
        EXPECT_EQ(folder.List("Outside"), "Keep");
        EXPECT_EQ(folder.Read("Outside/Keep"), "outside");
    }
}

TEST_F(SaveStorageTest, FixedAnswersOfTheMemoryUnit) {
    EXPECT_TRUE(storage->IsInitialised());
    EXPECT_FALSE(storage->IsBusy());
    EXPECT_TRUE(storage->IsComplete());
    EXPECT_TRUE(storage->IsUnitPresent());
    EXPECT_FALSE(storage->IsUnitChanged());
    EXPECT_TRUE(storage->IsUnitFormatted());
    EXPECT_EQ(storage->GetProgress(), 0.0f);
    EXPECT_EQ(storage->BlockSize(), 1024);
    EXPECT_EQ(storage->FreeBlocks(), 50001);
    EXPECT_EQ(storage->RoundToBlocks(0), 0);
    EXPECT_EQ(storage->RoundToBlocks(1), 1024);
    EXPECT_EQ(storage->RoundToBlocks(1024), 1024);
    // Sizes are rounded up to whole blocks: three blocks hold 3072 bytes, too few for 3216, so the
    // answer is four, 4096.
    EXPECT_EQ(storage->RoundToBlocks(3216), 4096);
    storage->Update();
    storage->Refresh();
    storage->SelectUnit(0);
    EXPECT_FALSE(storage->CopyFile("a", "b"));
    EXPECT_EQ(storage->LastError(), 21);
    EXPECT_TRUE(storage->SelectFolder("ProfileBob"));
    EXPECT_EQ(storage->LastError(), 21);  // selecting reports no error of its own
    EXPECT_FALSE(storage->FormatUnit());
    // TearDown still destroys the service afterwards, so destroying has to work after an explicit
    // Shutdown.
    storage->Shutdown();
    EXPECT_FALSE(storage->IsInitialised());
}

// Uses plain TEST instead of the fixture, so StartServices has not run. The same Init(1) succeeds
// in SetUp, where it has.
TEST(SaveStorageService, InitNeedsPlatformInfo) {
    SaveStorage storage;
    EXPECT_FALSE(storage.Init(1));
    EXPECT_FALSE(storage.IsInitialised());
}

}  // namespace
