/*
 * Exercises DiskFile, the handle functions of FileSystem and FileReadJob on real files in the
 * test's folder. Read and Write queue a request and answer whether it was accepted; the work moves
 * on when IsIdle or Wait is called, so tests can poll by hand and look in between. Transfers
 * advance the position by whole 2048-byte sectors, while FileSize keeps the true byte length. The
 * headless platform layer injects faults, delays and short transfers and controls the clock, which
 * makes retry times exact. Outcomes are read back from HasFailed, the pending count and the
 * recorded "filesys_error" posts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/DiskFile.h"
#include "core/Factory.h"
#include "core/FileReadJob.h"
#include "core/FileSystem.h"
#include "core/kit/FileServices.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/File.h"

namespace {

using platform::FileError;
using platform::headless::FileOp;

// Byte i of the fixture file.
char Pattern(std::size_t i) { return static_cast<char>('A' + i % 23); }

// The letters repeat every 23 bytes, which does not divide a sector: byte 0 is 'A', byte 2048 is
// 'B' and byte 4096 is 'C'. Data from the wrong sector therefore fails the comparison.
std::string PatternBytes(std::size_t n) {
    std::string bytes(n, 0);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = Pattern(i);
    return bytes;
}

// A 5000-byte data file "DATA\LEVEL.BIN" under the program folder.
class DiskFileTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        folder.Write("Data/Level.bin", PatternBytes(5000));
        StartServices();
        StartMessageBus();
    }

    // Pumps through the file until idle (bounded so a fault shows as a failure, not a hang).
    bool Drain(DiskFile& file, int polls = 1000) {
        // IsIdle is more than a query: a call also moves the pending request on. The loop never
        // advances the clock, so it cannot get a request past a retry pause; tests of retries step
        // the clock themselves.
        for (int i = 0; i < polls; ++i) {
            if (file.IsIdle()) return true;
        }
        return false;
    }

    std::vector<char> Buffer(std::size_t n, char fill) { return std::vector<char>(n, fill); }
};

TEST_F(DiskFileTest, SizeIsRoundedAndReadsMoveWholeSectors) {
    DiskFile file;
    ASSERT_TRUE(file.Open("DATA\\LEVEL.BIN", DiskFile::kOpenRead));
    // 5000 bytes need three sectors, 3 * 2048 = 6144.
    EXPECT_EQ(file.Size(), 6144);
    EXPECT_EQ(file.FileSize(), 5000u);

    std::vector<char> buffer = Buffer(2048, '#');
    // The buffer must have room for the rounded size: asking for 100 bytes stores 2048.
    ASSERT_TRUE(file.Read(buffer.data(), 100));
    ASSERT_TRUE(Drain(file));
    EXPECT_EQ(file.Seek(0, DiskFile::kSeekCurrent), 2048);
    // The whole sector came in, not only the 100 bytes asked for.
    EXPECT_EQ(std::string(buffer.data(), 2048), PatternBytes(2048));

    // 4096 + 4096 exceeds 6144; 4096 + 2048 fits.
    ASSERT_EQ(file.Seek(4096, DiskFile::kSeekStart), 4096);
    EXPECT_FALSE(file.Read(buffer.data(), 2049));
    EXPECT_EQ(files->PendingCount(), 0);
    std::fill(buffer.begin(), buffer.end(), '#');
    ASSERT_TRUE(file.Read(buffer.data(), 2048));
    ASSERT_TRUE(Drain(file));
    // The last sector holds 5000 - 4096 = 904 bytes of data, which leaves 2048 - 904 = 1144 to be
    // zeroed.
    EXPECT_EQ(std::string(buffer.data(), 904), PatternBytes(5000).substr(4096));
    // Past the end of the file the sector reads as zeros, not as stale bytes.
    EXPECT_EQ(std::string(buffer.data() + 904, 1144), std::string(1144, '\0'));
    EXPECT_EQ(file.Seek(0, DiskFile::kSeekCurrent), 6144);
    EXPECT_FALSE(file.HasFailed());
}

TEST_F(DiskFileTest, SeekBasesAndClamping) {
    DiskFile file;
    EXPECT_EQ(file.Seek(0, DiskFile::kSeekStart), -1);
    ASSERT_TRUE(file.Open("data\\level.bin", DiskFile::kOpenRead));
    struct Case {
        std::int32_t offset;
        std::uint32_t whence;
        std::int32_t expected;
    };
    // The rows run in order on one open file, and the kSeekCurrent rows build on the position left
    // by the row before: 2048 + 100 = 2148, then 2148 - 3000 is negative and clamps to 0. From the
    // end the offset is subtracted, so 10 gives 6134, while -10 would give 6154 and clamps to
    // 6144.
    const Case cases[] = {
        {0, DiskFile::kSeekFromEnd, 6144},
        {-5, DiskFile::kSeekStart, 0},
        {2048, DiskFile::kSeekStart, 2048},
        {100, DiskFile::kSeekCurrent, 2148},
        {-3000, DiskFile::kSeekCurrent, 0},
        {7000, DiskFile::kSeekStart, 6144},
        {10, DiskFile::kSeekFromEnd | DiskFile::kSeekMoveSystemPointer, 6134},
        {-10, DiskFile::kSeekFromEnd, 6144},
        {0, 3, -1},
        {0, 0x7fffffff, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file.Seek(c.offset, c.whence), c.expected) << c.offset << " " << c.whence;
    }
    // A refused seek leaves the position where it was.
    EXPECT_EQ(file.Seek(0, DiskFile::kSeekCurrent), 6144);
}

TEST_F(DiskFileTest, OpenFlagsAndRefusals) {
    DiskFile file;
    EXPECT_FALSE(file.Open("DATA\\LEVEL.BIN", 0));
    EXPECT_FALSE(file.Open("DATA\\MISSING.BIN", DiskFile::kOpenRead));
    EXPECT_FALSE(file.Open("..\\outside.bin", DiskFile::kOpenRead));
    EXPECT_FALSE(file.Open("DATA", DiskFile::kOpenRead));
    // The refused opens leave the object as if never opened: no size, nothing to close, and idle.
    EXPECT_EQ(file.Size(), -1);
    EXPECT_FALSE(file.Close());
    EXPECT_TRUE(file.IsIdle());

    char buffer[2048];
    // With both flags given the file opens for reading, so the Write below is refused and the
    // uninitialised buffer is never read.
    ASSERT_TRUE(file.Open("DATA\\LEVEL.BIN", DiskFile::kOpenRead | DiskFile::kOpenWrite));
    EXPECT_FALSE(file.Open("DATA\\LEVEL.BIN", DiskFile::kOpenRead));
    EXPECT_FALSE(file.Write(buffer, 10));
    EXPECT_TRUE(file.Close());

    ASSERT_TRUE(file.Open("DATA\\NEW.BIN", DiskFile::kOpenWrite));
    EXPECT_EQ(file.Size(), 0);
    EXPECT_FALSE(file.Read(buffer, 10));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(platform::headless::OpenFileCount(), 0);
}

TEST_F(DiskFileTest, FailedOpenUsesNoHandleNumber) {
    int first = FileSystem::Open("DATA\\LEVEL.BIN", 0);
    ASSERT_GE(first, 0);
    EXPECT_EQ(FileSystem::Open("DATA\\MISSING.BIN", 0), -1);
    // Without a count the fault hits one Open only, so the Open after the refused one succeeds.
    platform::headless::FailFileOp(FileOp::Open, FileError::AccessDenied);
    EXPECT_EQ(FileSystem::Open("DATA\\LEVEL.BIN", 0), -1);
    int next = FileSystem::Open("DATA\\LEVEL.BIN", 0);
    // Two opens failed since first was handed out, and neither used up a number.
    EXPECT_EQ(next, first + 1);
    EXPECT_EQ(FileSystem::Size(next), 6144);
    // Handles are never reused.
    FileSystem::Close(first);
    int after = FileSystem::Open("DATA\\LEVEL.BIN", 0);
    EXPECT_EQ(after, next + 1);
    FileSystem::Close(next);
    FileSystem::Close(after);
}

TEST_F(DiskFileTest, TransientNoAccessOnIssueKeepsTheRequestQueued) {
    DiskFile file;
    ASSERT_TRUE(file.Open("DATA\\LEVEL.BIN", DiskFile::kOpenRead));
    std::vector<char> buffer = Buffer(2048, 0);
    // These refusals come when the read is handed over, before a transfer starts. They take up two
    // polls, and the third issues and finishes the read. No clock step is needed and nothing is
    // posted, unlike with a transfer error.
    platform::headless::FailFileOp(FileOp::Read, FileError::NoAccess, 2);
    ASSERT_TRUE(file.Read(buffer.data(), 2048));
    EXPECT_FALSE(file.IsIdle());
    EXPECT_EQ(files->PendingCount(), 1);
    EXPECT_EQ(platform::headless::TransfersStarted(), 0);
    EXPECT_FALSE(file.IsIdle());
    EXPECT_EQ(files->PendingCount(), 1);
    EXPECT_TRUE(file.IsIdle());
    EXPECT_EQ(files->PendingCount(), 0);
    EXPECT_EQ(std::string(buffer.data(), 2048), PatternBytes(2048));
    EXPECT_FALSE(file.HasFailed());
    EXPECT_EQ(recorder.Count("filesys_error"), 0);
}

TEST_F(DiskFileTest, TransferErrorsAreRetriedAfterAPauseAndPostedEachTime) {
    DiskFile file;
    ASSERT_TRUE(file.Open("DATA\\LEVEL.BIN", DiskFile::kOpenRead));
    std::vector<char> buffer = Buffer(2048, 0);
    // This fault strikes after the transfer has started, so TransfersStarted counts the failed
    // attempts too: two that fail and a third that succeeds.
    platform::headless::FailTransfer(FileOp::Read, FileError::IoError, 2);
    ASSERT_TRUE(file.Read(buffer.data(), 2048));
    EXPECT_FALSE(file.IsIdle());
    EXPECT_EQ(platform::headless::TransfersStarted(), 1);
    // No attempt in a tight loop: the clock has to move on first.
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(file.IsIdle());
    EXPECT_TRUE(file.IsRetrying());
    EXPECT_EQ(platform::headless::TransfersStarted(), 1);
    // One millisecond short of the pause must start nothing and the next one must, which pins the
    // pause to exactly kRetryDelayMs.
    platform::headless::AdvanceClockMs(DiskFile::kRetryDelayMs - 1);
    EXPECT_FALSE(file.IsIdle());
    EXPECT_EQ(platform::headless::TransfersStarted(), 1);
    platform::headless::AdvanceClockMs(1);
    EXPECT_FALSE(file.IsIdle());  // second attempt, fails too
    EXPECT_EQ(platform::headless::TransfersStarted(), 2);
    platform::headless::AdvanceClockMs(DiskFile::kRetryDelayMs);
    EXPECT_TRUE(file.IsIdle());  // the fault has passed
    EXPECT_FALSE(file.HasFailed());
    EXPECT_EQ(std::string(buffer.data(), 2048), PatternBytes(2048));
    EXPECT_EQ(recorder.Count("filesys_error"), 2);
    // Three attempts were made, but the position moves once, by the sector that arrived.
    EXPECT_EQ(file.Position(), 2048u);
}

TEST_F(DiskFileTest, PersistentErrorsEndInAFailedRequestAfterTwoSeconds) {
    struct Case {
        const char* name;
        void (*arm)();
        int posts;  // one per error: at 0, 250, ... 2000 ms
    };
    // The kind of error decides whether it is posted: an IoError at completion or hand-over is,
    // giving 2000 / 250 + 1 = 9 posts, while NoAccess is retried silently. All three end in a
    // failed request once kGiveUpMs has passed.
    const Case cases[] = {
        {"completion", [] { platform::headless::FailTransfer(FileOp::Read, FileError::IoError, 100000); }, 9},
        {"hand-over", [] { platform::headless::FailFileOp(FileOp::Read, FileError::IoError, 100000); }, 9},
        {"no access", [] { platform::headless::FailFileOp(FileOp::Read, FileError::NoAccess, 100000); }, 0},
    };
    for (const Case& c : cases) {
        recorder.commands.clear();
        platform::headless::ResetFileFaults();
        int h = FileSystem::Open("DATA\\LEVEL.BIN", 0);
        ASSERT_GE(h, 0);
        std::vector<char> buffer = Buffer(2048, 0);
        c.arm();
        ASSERT_TRUE(FileSystem::Read(h, buffer.data(), 2048)) << c.name;
        std::uint32_t start = platform::TickCount();
        // The test does not advance the clock here, so the time measured below has to pass inside
        // Wait.
        FileSystem::Wait(h);  // returns: the request is given up, not retried for ever
        EXPECT_GE(platform::TickCount() - start, DiskFile::kGiveUpMs) << c.name;
        EXPECT_TRUE(FileSystem::HasFailed(h)) << c.name;
        EXPECT_EQ(recorder.Count("filesys_error"), c.posts) << c.name;
        EXPECT_EQ(files->PendingCount(), 0) << c.name;
        EXPECT_FALSE(files->IsBusyFlag()) << c.name;
        // The position stays; the next request starts clean.
        EXPECT_EQ(FileSystem::Seek(h, 0), 0);
        platform::headless::ResetFileFaults();
        ASSERT_TRUE(FileSystem::Read(h, buffer.data(), 2048));
        FileSystem::Wait(h);
        // The failure mark belongs to the last request; a new one that succeeds clears it.
        EXPECT_FALSE(FileSystem::HasFailed(h)) << c.name;
        EXPECT_EQ(buffer[1], Pattern(1));
        EXPECT_TRUE(FileSystem::Close(h));
    }
}

TEST_F(DiskFileTest, PendingTransferCompletesAfterItsPolls) {
    DiskFile file;
    ASSERT_TRUE(file.Open("DATA\\LEVEL.BIN", DiskFile::kOpenRead));
    std::vector<char> buffer = Buffer(4096, 0);
    platform::headless::SetTransferDelay(3);
    ASSERT_TRUE(file.Read(buffer.data(), 4096));
    // A delay of 3 costs three busy answers; the fourth poll finds the transfer complete.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(file.IsIdle()) << i;
    EXPECT_TRUE(file.IsIdle());
    EXPECT_EQ(std::string(buffer.data(), 4096), PatternBytes(4096));
}

TEST_F(DiskFileTest, ShortTransfersAreContinued) {
    DiskFile file;
    ASSERT_TRUE(file.Open("DATA\\LEVEL.BIN", DiskFile::kOpenRead));
    std::vector<char> buffer = Buffer(4096, 0);
    // The first two transfers stop at 1000 bytes each and the third brings the remaining 2096,
    // which makes 4096.
    platform::headless::ShortenTransfer(FileOp::Read, 1000, 2);
    ASSERT_TRUE(file.Read(buffer.data(), 4096));
    ASSERT_TRUE(Drain(file));
    EXPECT_EQ(platform::headless::TransfersStarted(), 3);
    EXPECT_EQ(std::string(buffer.data(), 4096), PatternBytes(4096));
    EXPECT_EQ(file.Position(), 4096u);
}

TEST_F(DiskFileTest, WriteReadsOnlyTheCallersBytesAndEndsAtTheTrueLength) {
    DiskFile file;
    ASSERT_TRUE(file.Open("Data\\Save.bin", DiskFile::kOpenWrite));
    // Exactly 100 bytes on the heap: reading a whole sector from it would be caught.
    std::unique_ptr<char[]> small(new char[100]);
    std::memcpy(small.get(), PatternBytes(100).data(), 100);
    ASSERT_TRUE(file.Write(small.get(), 100));
    ASSERT_TRUE(Drain(file));
    // Position and Size move to the sector boundary although only 100 bytes reach the disk. The
    // next write therefore starts at 2048, not at 100.
    EXPECT_EQ(file.Position(), 2048u);
    EXPECT_EQ(file.Size(), 2048);
    EXPECT_EQ(file.FileSize(), 100u);
    EXPECT_EQ(folder.Read("Data/SAVE.BIN"), PatternBytes(100));

    // A second write after the first sector: the gap is zeros, the file ends at 2048 + 3000.
    std::unique_ptr<char[]> larger(new char[3000]);
    std::memcpy(larger.get(), PatternBytes(3000).data(), 3000);
    // The first transfer ends after 700 bytes, so the remaining 2300 must go out from the right
    // place in both buffer and file.
    platform::headless::ShortenTransfer(FileOp::Write, 700, 1);
    ASSERT_TRUE(file.Write(larger.get(), 3000));
    ASSERT_TRUE(Drain(file));
    EXPECT_EQ(file.FileSize(), 5048u);
    EXPECT_EQ(file.Size(), 6144);
    EXPECT_TRUE(file.Close());
    std::string disk = folder.Read("Data/SAVE.BIN");
    ASSERT_EQ(disk.size(), 5048u);
    EXPECT_EQ(disk.substr(0, 100), PatternBytes(100));
    EXPECT_EQ(disk.substr(100, 1948), std::string(1948, '\0'));
    EXPECT_EQ(disk.substr(2048), PatternBytes(3000));
}

TEST_F(DiskFileTest, WriteOverALongerFileKeepsItsLength) {
    DiskFile file;
    ASSERT_TRUE(file.Open("DATA\\LEVEL.BIN", DiskFile::kOpenWrite));  // truncates
    std::string block = PatternBytes(4096);
    ASSERT_TRUE(file.Write(block.data(), 4096));
    ASSERT_TRUE(Drain(file));
    ASSERT_EQ(file.Seek(0, DiskFile::kSeekStart), 0);
    // Two bytes written at the start must not cut the file back to length 2. Only those bytes and
    // the second sector are compared below; the rest of the first sector is left open.
    ASSERT_TRUE(file.Write("xy", 2));
    ASSERT_TRUE(Drain(file));
    EXPECT_EQ(file.FileSize(), 4096u);
    EXPECT_TRUE(file.Close());
    std::string disk = folder.Read("Data/Level.bin");
    ASSERT_EQ(disk.size(), 4096u);
    EXPECT_EQ(disk.substr(0, 2), "xy");
    EXPECT_EQ(disk.substr(2048), block.substr(2048));
}

TEST_F(DiskFileTest, PersistentWriteErrorFailsTheRequest) {
    DiskFile file;
    ASSERT_TRUE(file.Open("DATA\\OUT.BIN", DiskFile::kOpenWrite));
    platform::headless::FailTransfer(FileOp::Write, FileError::DiskFull, 1000);
    ASSERT_TRUE(file.Write("abc", 3));
    // Close waits until the request is given up, which takes the same nine posted errors as a
    // failing read. HasFailed still answers for that request after the file is closed.
    EXPECT_TRUE(file.Close());  // returns although the write never succeeds
    EXPECT_TRUE(file.HasFailed());
    EXPECT_EQ(recorder.Count("filesys_error"), 9);
}

TEST_F(DiskFileTest, CloseAndDestructionWaitForThePendingRequest) {
    // Declared outside the inner scope because the DiskFile destructor finishes the pending read,
    // which still writes into this memory.
    std::vector<char> buffer = Buffer(2048, 0);
    platform::headless::SetTransferDelay(5);
    {
        DiskFile file;
        ASSERT_TRUE(file.Open("DATA\\LEVEL.BIN", DiskFile::kOpenRead));
        ASSERT_TRUE(file.Read(buffer.data(), 2048));
        EXPECT_EQ(platform::headless::OpenFileCount(), 1);
    }
    EXPECT_EQ(platform::headless::OpenFileCount(), 0);
    EXPECT_EQ(files->PendingCount(), 0);
    EXPECT_EQ(buffer[0], Pattern(0));
}

TEST_F(DiskFileTest, SecondRequestWhilePendingIsRefused) {
    DiskFile file;
    ASSERT_TRUE(file.Open("DATA\\LEVEL.BIN", DiskFile::kOpenRead));
    std::vector<char> buffer = Buffer(4096, 0);
    platform::headless::SetTransferDelay(2);
    ASSERT_TRUE(file.Read(buffer.data(), 2048));
    // A DiskFile takes one request at a time; the second is refused, not queued behind the first.
    EXPECT_FALSE(file.Read(buffer.data() + 2048, 2048));
    EXPECT_EQ(files->PendingCount(), 1);
    ASSERT_TRUE(Drain(file));
}

TEST_F(DiskFileTest, ReadJobSeeksReadsAndReportsDone) {
    int h = FileSystem::Open("DATA\\LEVEL.BIN", 0);
    ASSERT_GE(h, 0);
    std::vector<char> buffer = Buffer(2048, 0);
    FileReadJob job;
    EXPECT_EQ(job.Poll(), 0);  // idle

    // Immediate completion: Start answers 0 and the job is idle again.
    EXPECT_EQ(job.Start(h, 2048, 2048, buffer.data()), 0);
    // handle, not state, shows that the job is free: it is back at -1 while state still says
    // kIssued.
    EXPECT_EQ(job.handle, -1);
    EXPECT_EQ(job.state, FileReadJob::kIssued);
    EXPECT_FALSE(job.Failed());
    EXPECT_EQ(std::string(buffer.data(), 2048), PatternBytes(4096).substr(2048));

    // A slow read: busy until the file is idle, then done; the next Start resets it.
    platform::headless::SetTransferDelay(2);
    // Start polls once itself and uses up the first of the two busy answers; the next Poll takes
    // the second, and the one after it finds the read done.
    EXPECT_EQ(job.Start(h, 4096, 2048, buffer.data()), 1);
    EXPECT_EQ(job.state, FileReadJob::kIssued);
    EXPECT_EQ(job.Poll(), 1);
    EXPECT_EQ(job.Poll(), 0);
    EXPECT_EQ(job.Poll(), 0);
    EXPECT_EQ(buffer[0], Pattern(4096));
    // Only the first 904 bytes of this sector hold data. Byte 1000 was a letter from the previous
    // read, so a zero here proves it was overwritten.
    EXPECT_EQ(buffer[1000], 0);

    // A read the file refuses (past its rounded size) ends at once as failed.
    platform::headless::SetTransferDelay(0);
    // 4096 + 4096 = 8192 lies beyond 6144. Start answers 0 just as for a finished read, so a
    // caller has to ask Failed() to tell the two apart.
    EXPECT_EQ(job.Start(h, 4096, 4096, buffer.data()), 0);
    EXPECT_TRUE(job.Failed());
    FileSystem::Close(h);
}

TEST(DiskFileObject, CreatedByTheObjectFactory) {
    RootObject* object = ObjectFactory::Create(ObjectId::DiskFile);
    ASSERT_NE(object, nullptr);
    // This test has no fixture and starts no services: an object fresh from the factory must
    // already behave as an unopened file.
    EXPECT_EQ(static_cast<DiskFile*>(object)->Size(), -1);
    delete object;
}

}  // namespace
