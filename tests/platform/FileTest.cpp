/*
 * Runs the platform file layer against real files in a temporary folder. The tests set up and
 * inspect files under their real names through the folder helper, and reach the same files through
 * the platform calls in the game's form, with backslashes and any case. Reads and writes are
 * started with a Begin call and then polled until they finish. Injected faults and delays are
 * shared by the whole process, so the fixture clears them around each test and checks that no file
 * was left open. Later tests place symbolic links, a FIFO and a device in the way to pin down what
 * the layer refuses to touch.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kit/TempFolder.h"
#include "platform/File.h"

namespace {

using platform::FileError;
using platform::FileHandle;
using platform::FileMode;
using platform::TransferStatus;
using platform::headless::FileOp;

class PlatformFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // folder to work in.
        ASSERT_FALSE(folder.Path().empty());
        platform::headless::ResetFileFaults();
    }
    void TearDown() override {
        platform::headless::ResetFileFaults();
        // A test that forgets to close a handle fails here, even if all its own checks passed.
        EXPECT_EQ(platform::headless::OpenFileCount(), 0);
    }
    // The game's form of a path inside the folder.
    std::string Game(const std::string& relative) const { return folder.GamePath() + relative; }

    // Polls until the transfer ends (bounded).
    TransferStatus Finish(FileHandle file, std::uint32_t* moved, FileError* error) {
        // The limit turns a transfer that never ends into a failed expectation, since the caller
        // sees Pending, instead of a hung test run.
        for (int i = 0; i < 100; ++i) {
            TransferStatus status = platform::PollTransfer(file, moved, error);
            if (status != TransferStatus::Pending) return status;
        }
        return TransferStatus::Pending;
    }

    // gtest builds a new fixture object for each test, so each one gets its own folder.
    TempFolder folder;
};

TEST_F(PlatformFileTest, GamePathsMatchEachComponentWithoutRegardToCase) {
    folder.Write("Territory/Europe/GameConfig.txt", "config");
    // Starting from an error value proves that a successful open writes None and does not just
    // leave the variable alone.
    FileError error = FileError::IoError;
    // Upper-cased as path resolution hands it over, and with the real case kept.
    for (const std::string& path : {Game("TERRITORY\\EUROPE\\GAMECONFIG.TXT"), Game("territory\\europe\\gameconfig.txt"),
                                    Game("Territory/Europe/GameConfig.txt"), Game("TERRITORY\\\\EUROPE\\GAMECONFIG.TXT")}) {
        // The third path shows that forward slashes work as well, and the last has a doubled
        // separator that counts as one.
        FileHandle file = platform::OpenFile(path.c_str(), FileMode::Read, &error);
        ASSERT_NE(file, platform::kInvalidFile) << path;
        EXPECT_EQ(error, FileError::None);
        std::uint64_t size = 0;
        EXPECT_TRUE(platform::GetFileSize(file, &size));
        EXPECT_EQ(size, 6u);
        EXPECT_TRUE(platform::CloseFile(file));
    }
    char real[512];
    // MapPath gives back the names as they are stored on disk, not as the caller spelled them.
    ASSERT_TRUE(platform::MapPath(Game("TERRITORY\\EUROPE\\GAMECONFIG.TXT").c_str(), real, sizeof real));
    EXPECT_EQ(std::string(real), folder.At("Territory/Europe/GameConfig.txt"));

    // An exact name wins over one that differs only in case.
    folder.Write("Both/a.txt", "lower");
    // This needs a file system that tells case apart. On one that does not, the second write would
    // land in the first file and the checks below could not hold.
    folder.Write("Both/A.TXT", "upper");
    ASSERT_TRUE(platform::MapPath(Game("BOTH\\a.txt").c_str(), real, sizeof real));
    EXPECT_EQ(std::string(real), folder.At("Both/a.txt"));
    ASSERT_TRUE(platform::MapPath(Game("BOTH\\A.TXT").c_str(), real, sizeof real));
    EXPECT_EQ(std::string(real), folder.At("Both/A.TXT"));
}

TEST_F(PlatformFileTest, OpenFailures) {
    FileError error = FileError::None;
    EXPECT_EQ(platform::OpenFile(Game("MISSING.BIN").c_str(), FileMode::Read, &error), platform::kInvalidFile);
    EXPECT_EQ(error, FileError::NotFound);
    folder.MakeFolder("Sub");
    // The folder is found despite the different case, but opening it as a file is refused. The
    // answer is therefore AccessDenied and not NotFound.
    EXPECT_EQ(platform::OpenFile(Game("SUB").c_str(), FileMode::Read, &error), platform::kInvalidFile);
    EXPECT_EQ(error, FileError::AccessDenied);
    EXPECT_EQ(platform::OpenFile("", FileMode::Read, &error), platform::kInvalidFile);
    EXPECT_EQ(error, FileError::BadPath);
    // An overlong name is rejected as a bad path, not reported as a missing file.
    EXPECT_EQ(platform::OpenFile(std::string(300, 'a').c_str(), FileMode::Read, &error), platform::kInvalidFile);
    EXPECT_EQ(error, FileError::BadPath);

    folder.Write("data.bin", "x");
    // The fault covers the next two opens. The third open of the same path works, so the fault
    // runs out by itself.
    platform::headless::FailFileOp(FileOp::Open, FileError::TooMany, 2);
    EXPECT_EQ(platform::OpenFile(Game("DATA.BIN").c_str(), FileMode::Read, &error), platform::kInvalidFile);
    EXPECT_EQ(error, FileError::TooMany);
    EXPECT_EQ(platform::OpenFile(Game("DATA.BIN").c_str(), FileMode::Read, &error), platform::kInvalidFile);
    FileHandle file = platform::OpenFile(Game("DATA.BIN").c_str(), FileMode::Read, &error);
    EXPECT_NE(file, platform::kInvalidFile);
    platform::CloseFile(file);
    // A closed handle is no longer valid, and closing it again reports false.
    EXPECT_FALSE(platform::CloseFile(file));
}

TEST_F(PlatformFileTest, AsynchronousReadsAtOffsets) {
    folder.Write("data.bin", "0123456789");
    FileHandle file = platform::OpenFile(Game("DATA.BIN").c_str(), FileMode::Read);
    ASSERT_NE(file, platform::kInvalidFile);
    char buffer[16];
    std::uint32_t moved = 0;
    FileError error;

    // The filler makes it visible whether a transfer has touched the buffer yet.
    std::memset(buffer, '#', sizeof buffer);
    // A delay of 2 means two polls answer Pending and the third completes.
    platform::headless::SetTransferDelay(2);
    ASSERT_EQ(platform::BeginRead(file, 4, buffer, 4), FileError::None);
    // One transfer per file at a time.
    EXPECT_EQ(platform::BeginRead(file, 0, buffer, 4), FileError::IoError);
    EXPECT_EQ(platform::PollTransfer(file, &moved, &error), TransferStatus::Pending);
    EXPECT_EQ(buffer[0], '#');  // nothing moves before the completion
    EXPECT_EQ(platform::PollTransfer(file, &moved, &error), TransferStatus::Pending);
    EXPECT_EQ(platform::PollTransfer(file, &moved, &error), TransferStatus::Done);
    EXPECT_EQ(moved, 4u);
    EXPECT_EQ(std::string(buffer, 4), "4567");
    platform::headless::SetTransferDelay(0);

    // Across the end: fewer bytes. At the end: end of file.
    ASSERT_EQ(platform::BeginRead(file, 8, buffer, 16), FileError::None);
    EXPECT_EQ(Finish(file, &moved, &error), TransferStatus::Done);
    EXPECT_EQ(moved, 2u);
    // Offset 10 is exactly the file size. No byte can move, and the status becomes EndOfFile
    // instead of a Done with zero bytes.
    ASSERT_EQ(platform::BeginRead(file, 10, buffer, 16), FileError::None);
    EXPECT_EQ(Finish(file, &moved, &error), TransferStatus::EndOfFile);
    EXPECT_EQ(moved, 0u);

    // Injected faults: at hand-over, at completion, and a short transfer.
    platform::headless::FailFileOp(FileOp::Read, FileError::NoAccess);
    // A fault at hand-over is returned by BeginRead itself and leaves nothing in flight, so the
    // next BeginRead is accepted without a poll in between.
    EXPECT_EQ(platform::BeginRead(file, 0, buffer, 4), FileError::NoAccess);
    platform::headless::FailTransfer(FileOp::Read, FileError::IoError);
    // A fault at completion is invisible here. BeginRead reports success and the error appears
    // only when the transfer is polled.
    ASSERT_EQ(platform::BeginRead(file, 0, buffer, 4), FileError::None);
    EXPECT_EQ(Finish(file, &moved, &error), TransferStatus::Error);
    EXPECT_EQ(error, FileError::IoError);
    platform::headless::ShortenTransfer(FileOp::Read, 3);
    ASSERT_EQ(platform::BeginRead(file, 0, buffer, 8), FileError::None);
    EXPECT_EQ(Finish(file, &moved, &error), TransferStatus::Done);
    // Eight bytes were asked for and available, yet the status is Done with 3 moved. Callers have
    // to look at the moved count and not at the status alone.
    EXPECT_EQ(moved, 3u);
    // The five are the reads at offsets 4, 8 and 10, the one that failed on completion and the
    // shortened one. The overlapping read and the one refused at hand-over never started and are
    // not counted.
    EXPECT_EQ(platform::headless::TransfersStarted(), 5);

    // Nothing in flight: polling reports an error rather than waiting.
    EXPECT_EQ(platform::PollTransfer(file, &moved, &error), TransferStatus::Error);
    platform::CloseFile(file);
}

TEST_F(PlatformFileTest, WritesSizesAndReplacement) {
    FileHandle file = platform::OpenFile(Game("NEW.BIN").c_str(), FileMode::Write);
    ASSERT_NE(file, platform::kInvalidFile);
    std::uint32_t moved = 0;
    FileError error;
    // Writing at offset 4 of an empty file leaves a gap in front, which the next write fills. The
    // contents become "wxyzabcd", and setting the end to 6 cuts them to the "wxyzab" read back
    // below.
    ASSERT_EQ(platform::BeginWrite(file, 4, "abcd", 4), FileError::None);
    EXPECT_EQ(Finish(file, &moved, &error), TransferStatus::Done);
    EXPECT_EQ(moved, 4u);
    // WriteAt finishes before it returns and reports the moved count directly, so there is nothing
    // to poll.
    EXPECT_EQ(platform::WriteAt(file, 0, "wxyz", 4, &moved), FileError::None);
    EXPECT_EQ(platform::SetFileEnd(file, 6), FileError::None);
    EXPECT_EQ(platform::FlushFile(file), FileError::None);
    std::uint64_t size = 0;
    EXPECT_TRUE(platform::GetFileSize(file, &size));
    EXPECT_EQ(size, 6u);
    platform::headless::FailFileOp(FileOp::Write, FileError::DiskFull);
    // The failed write reports zero bytes moved and leaves the contents as they were, as the read
    // after closing confirms.
    EXPECT_EQ(platform::WriteAt(file, 0, "!", 1, &moved), FileError::DiskFull);
    EXPECT_EQ(moved, 0u);
    platform::CloseFile(file);
    EXPECT_EQ(folder.Read("NEW.BIN"), std::string("wxyzab"));

    // Opening for writing truncates.
    folder.Write("old.bin", "old contents");
    // The upper-case path finds the existing old.bin and empties that file, so no second file with
    // another spelling appears.
    file = platform::OpenFile(Game("OLD.BIN").c_str(), FileMode::Write);
    ASSERT_NE(file, platform::kInvalidFile);
    platform::CloseFile(file);
    EXPECT_EQ(folder.Read("old.bin"), "");

    folder.Write("target.bin", "target");
    folder.Write("source.bin", "source");
    // The target is overwritten under its own lower-case name, and the source is gone afterwards
    // because it was moved, not copied.
    EXPECT_EQ(platform::ReplaceFile(Game("SOURCE.BIN").c_str(), Game("TARGET.BIN").c_str()), FileError::None);
    EXPECT_EQ(folder.Read("target.bin"), "source");
    EXPECT_FALSE(folder.Exists("source.bin"));
    EXPECT_EQ(platform::DeleteFile(Game("TARGET.BIN").c_str()), FileError::None);
    EXPECT_EQ(platform::DeleteFile(Game("TARGET.BIN").c_str()), FileError::NotFound);
}

TEST_F(PlatformFileTest, FoldersAndListings) {
    EXPECT_EQ(platform::CreateFolder(Game("Saves").c_str()), FileError::None);
    // Names that differ only in case count as the same folder, so this is Exists and not a second
    // folder.
    EXPECT_EQ(platform::CreateFolder(Game("SAVES").c_str()), FileError::Exists);
    // Only the last component is created. A missing parent is an error.
    EXPECT_EQ(platform::CreateFolder(Game("NOPE\\INNER").c_str()), FileError::NotFound);
    folder.Write("Saves/beta.bin", "12345");
    folder.Write("Saves/Alpha.bin", "1");
    folder.MakeFolder("Saves/gamma");
    folder.Write("Saves/odd\\name", "x");  // cannot be named in the game's form

    platform::FolderEntry entry;
    // FindFirst already fills in the first entry, so its name has to be taken before the loop
    // calls FindNext.
    platform::FindHandle search = platform::FindFirst(Game("SAVES").c_str(), &entry);
    ASSERT_NE(search, platform::kInvalidFind);
    std::string names = entry.name;
    EXPECT_EQ(entry.attributes, platform::kAttributeNormal);
    EXPECT_EQ(entry.size, 1u);
    EXPECT_GE(entry.modified.year, 2020);
    EXPECT_GE(entry.modified.month, 1);
    while (platform::FindNext(search, &entry)) {
        names += " " + std::string(entry.name);
        if (std::string(entry.name) == "gamma") {
            EXPECT_EQ(entry.attributes, platform::kAttributeFolder);
        }
    }
    // Asking again after the end still answers false, and so does asking after the search is
    // closed.
    EXPECT_FALSE(platform::FindNext(search, &entry));
    platform::FindClose(search);
    // Entries come sorted by name: beta.bin was written first but is listed second.
    EXPECT_EQ(names, "Alpha.bin beta.bin gamma");
    EXPECT_FALSE(platform::FindNext(search, &entry));

    // An empty folder gives no search handle at all, just like a missing one, so there is nothing
    // to close in either case.
    EXPECT_EQ(platform::FindFirst(Game("SAVES\\GAMMA").c_str(), &entry), platform::kInvalidFind);
    EXPECT_EQ(platform::FindFirst(Game("MISSING").c_str(), &entry), platform::kInvalidFind);
    // A folder must be empty before it can be deleted. Saves still holds files, while gamma has
    // none.
    EXPECT_EQ(platform::DeleteFolder(Game("SAVES").c_str()), FileError::NotEmpty);
    EXPECT_EQ(platform::DeleteFolder(Game("SAVES\\GAMMA").c_str()), FileError::None);
    EXPECT_FALSE(folder.Exists("Saves/gamma"));
}

// A save folder that is a link, and links inside a folder: listings leave them out and deletes
// never reach what they name.
TEST_F(PlatformFileTest, LinksAreNeitherListedNorDeletedThrough) {
    folder.Write("Elsewhere/a.bin", "1");
    folder.Write("Elsewhere/b.bin", "2");
    folder.Write("Saves/PROF_Real/own.bin", "3");
    // Three kinds of link are set up: a linked folder beside a real one, and inside the real one a
    // link to a file and a link to a folder.
    ASSERT_EQ(symlink(folder.At("Elsewhere").c_str(), folder.At("Saves/PROF_Link").c_str()), 0);
    ASSERT_EQ(symlink(folder.At("Elsewhere/a.bin").c_str(), folder.At("Saves/PROF_Real/link.bin").c_str()), 0);
    ASSERT_EQ(symlink(folder.At("Elsewhere").c_str(), folder.At("Saves/PROF_Real/folder").c_str()), 0);

    platform::FolderEntry entry;
    // Listing the link itself is refused too, not just leaving it out of its parent's listing.
    EXPECT_EQ(platform::FindFirst(Game("SAVES\\PROF_LINK").c_str(), &entry), platform::kInvalidFind);
    std::string names;
    platform::FindHandle search = platform::FindFirst(Game("SAVES").c_str(), &entry);
    ASSERT_NE(search, platform::kInvalidFind);
    // FindFirst has filled the entry before the loop starts, so the body must run once before the
    // first FindNext.
    do names += std::string(entry.name) + " "; while (platform::FindNext(search, &entry));
    platform::FindClose(search);
    EXPECT_EQ(names, "PROF_Real ");
    search = platform::FindFirst(Game("SAVES\\PROF_REAL").c_str(), &entry);
    ASSERT_NE(search, platform::kInvalidFind);
    EXPECT_STREQ(entry.name, "own.bin");
    EXPECT_FALSE(platform::FindNext(search, &entry));
    platform::FindClose(search);

    // The three refusals cover a file reached through a linked folder, the linked folder itself
    // and a link to a file.
    EXPECT_EQ(platform::DeleteFile(Game("SAVES\\PROF_LINK\\A.BIN").c_str()), FileError::AccessDenied);
    EXPECT_EQ(platform::DeleteFolder(Game("SAVES\\PROF_LINK").c_str()), FileError::AccessDenied);
    EXPECT_EQ(platform::DeleteFile(Game("SAVES\\PROF_REAL\\LINK.BIN").c_str()), FileError::AccessDenied);
    EXPECT_TRUE(folder.Exists("Elsewhere/a.bin"));
    EXPECT_TRUE(folder.Exists("Elsewhere/b.bin"));
    EXPECT_TRUE(folder.Exists("Saves/PROF_Real/link.bin"));
    // An ordinary file that sits next to links can still be deleted.
    EXPECT_EQ(platform::DeleteFile(Game("SAVES\\PROF_REAL\\OWN.BIN").c_str()), FileError::None);
}

// Beneath a root (which may itself be a link), a link at any level of the path stops every
// operation before it reaches what the link names.
TEST_F(PlatformFileTest, PathsBeneathARootNeverPassThroughALink) {
    folder.Write("Outside/Deep/file.bin", "outside");
    folder.Write("Game/Saves/Own/file.bin", "own");
    // Install is a link to Game and serves as the root, so it is allowed. The other three links
    // lie below the root: Away directly in Saves, Own/Deep one level further down, and link.bin as
    // the last component.
    ASSERT_EQ(symlink(folder.At("Game").c_str(), folder.At("Install").c_str()), 0);
    ASSERT_EQ(symlink(folder.At("Outside").c_str(), folder.At("Game/Saves/Away").c_str()), 0);
    ASSERT_EQ(symlink(folder.At("Outside/Deep").c_str(), folder.At("Game/Saves/Own/Deep").c_str()), 0);
    ASSERT_EQ(symlink(folder.At("Outside/Deep/file.bin").c_str(), folder.At("Game/Saves/Own/link.bin").c_str()), 0);
    const std::string root = Game("Install\\");

    // The root is followed; paths below it are matched without regard to case.
    FileError error = FileError::IoError;
    FileHandle file = platform::OpenFileBeneath(root.c_str(), "SAVES\\OWN\\FILE.BIN", FileMode::Read, &error);
    ASSERT_NE(file, platform::kInvalidFile);
    EXPECT_EQ(error, FileError::None);
    platform::CloseFile(file);

    for (const char* inside : {"SAVES\\AWAY\\DEEP\\FILE.BIN", "SAVES\\OWN\\DEEP\\FILE.BIN", "SAVES\\OWN\\LINK.BIN"}) {
        SCOPED_TRACE(inside);
        for (FileMode mode : {FileMode::Read, FileMode::Write, FileMode::CreateNew}) {
            EXPECT_EQ(platform::OpenFileBeneath(root.c_str(), inside, mode, &error), platform::kInvalidFile);
            // CreateNew on link.bin answers Exists because the name is already taken, by the link
            // itself. Where a folder on the way is a link, the answer is AccessDenied in every
            // mode.
            EXPECT_EQ(error, mode == FileMode::CreateNew && std::strstr(inside, "LINK") ? FileError::Exists
                                                                                      : FileError::AccessDenied);
        }
        EXPECT_EQ(platform::DeleteFileBeneath(root.c_str(), inside), FileError::AccessDenied);
        // Renaming onto link.bin puts the file in the link's place without following it, so that
        // succeeds. The other two targets would have to pass through a linked folder and are
        // refused.
        EXPECT_EQ(platform::ReplaceFileBeneath(root.c_str(), "SAVES\\OWN\\FILE.BIN", inside), std::strstr(inside, "LINK") ? FileError::None : FileError::AccessDenied);
        // The successful replace has moved file.bin away, so it is written again to keep the
        // source present for any further round.
        if (std::strstr(inside, "LINK")) folder.Write("Game/Saves/Own/file.bin", "own");
    }
    // The link itself was replaced by the renamed file, not followed.
    EXPECT_EQ(folder.Read("Game/Saves/Own/link.bin"), "own");
    platform::FolderEntry entry;
    for (const char* inside : {"SAVES\\AWAY", "SAVES\\OWN\\DEEP", "SAVES\\AWAY\\DEEP"}) {
        // FindFirstBeneath has no error to inspect, so a link looks the same as a missing folder
        // here.
        EXPECT_EQ(platform::FindFirstBeneath(root.c_str(), inside, &entry), platform::kInvalidFind) << inside;
        EXPECT_EQ(platform::DeleteFolderBeneath(root.c_str(), inside), FileError::AccessDenied) << inside;
        EXPECT_EQ(platform::CreateFolderBeneath(root.c_str(), (std::string(inside) + "\\NEW").c_str()), FileError::AccessDenied) << inside;
    }
    // An empty path and the components "." and ".." are rejected as malformed, even where a single
    // dot would change nothing.
    for (const char* inside : {"", "..\\Outside\\Deep\\file.bin", "SAVES\\.\\OWN"}) {
        EXPECT_EQ(platform::OpenFileBeneath(root.c_str(), inside, FileMode::Read, &error), platform::kInvalidFile) << inside;
        EXPECT_EQ(error, FileError::BadPath) << inside;
    }
    // The folder behind the links still lists just its one file with its first contents, so none
    // of the attempts above added, removed or rewrote anything there.
    EXPECT_EQ(folder.List("Outside/Deep"), "file.bin");
    EXPECT_EQ(folder.Read("Outside/Deep/file.bin"), "outside");
    EXPECT_FALSE(folder.Exists("Outside/NEW"));
    EXPECT_FALSE(folder.Exists("Outside/Deep/NEW"));
}

// Only plain files open for reading, beneath a root or not: a FIFO or a device answers at once.
TEST_F(PlatformFileTest, OnlyPlainFilesOpen) {
    folder.MakeFolder("Data");
    // Opening a FIFO for reading normally blocks until a writer appears. With no writer here, a
    // plain blocking open would hang the test.
    ASSERT_EQ(mkfifo(folder.At("Data/pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", folder.At("Data/device").c_str()), 0);
    FileError error = FileError::None;
    for (const char* name : {"DATA\\PIPE", "DATA\\DEVICE", "DATA"}) {
        SCOPED_TRACE(name);
        // Write mode must be refused as well, even though it would otherwise create or truncate a
        // file.
        for (FileMode mode : {FileMode::Read, FileMode::Write}) {
            EXPECT_EQ(platform::OpenFile(Game(name).c_str(), mode, &error), platform::kInvalidFile);
            EXPECT_EQ(error, FileError::AccessDenied);
            EXPECT_EQ(platform::OpenFileBeneath(folder.GamePath().c_str(), name, mode, &error), platform::kInvalidFile);
            EXPECT_EQ(error, FileError::AccessDenied);
        }
    }
}

TEST(PlatformProgramPath, RealPathAndTestOverride) {
    char path[platform::kMaxPath];
    // Null removes any override, so the next call reports the path of the running test program.
    platform::headless::SetProgramPath(nullptr);
    ASSERT_TRUE(platform::GetProgramPath(path, sizeof path));
    // The real path comes back in the game's form: it starts with a backslash and holds no forward
    // slash.
    EXPECT_EQ(path[0], '\\');
    EXPECT_EQ(std::strchr(path, '/'), nullptr);
    platform::headless::SetProgramPath("\\games\\velkor\\velkor");
    ASSERT_TRUE(platform::GetProgramPath(path, sizeof path));
    EXPECT_STREQ(path, "\\games\\velkor\\velkor");
    // A buffer too small for the path makes the call fail, so a cut-off path is not passed off as
    // a good one.
    EXPECT_FALSE(platform::GetProgramPath(path, 5));
    // The override belongs to the process and not to this test, so it is removed again.
    platform::headless::SetProgramPath(nullptr);
}

}  // namespace
