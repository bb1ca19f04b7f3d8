/*
 * Drives the save writer, reader and folder deleter through their Step calls, against a storage
 * that counts operations and can be told to refuse, fail or stay unfinished. Step gives 0 while
 * work goes on, 1 for success, 2 for failure and, from the reader, 3 for no such file. The three
 * machines share one storage, so its counters show when an operation ran and that it ran once. The
 * fixture selects a profile folder holding one file before each test, and a machine is reset
 * before it is driven again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "frontend/SaveStorageSteps.h"
#include "frontend/kit/SaveStorageFixture.h"
#include "platform/File.h"

namespace {

class SaveStorageStepsTest : public SaveStorageFixture {
protected:
    void SetUp() override {
        SaveStorageFixture::SetUp();
        folder.Write("Saves/ProfileAnna/ProfileData", profile);
        ASSERT_TRUE(storage.SelectFolder("ProfileAnna"));
        writer.SetFolder("ProfileAnna");
        deleter.SetFolder("ProfileAnna");
    }
    // The disk-full fault is set through the platform layer, outside the fixture's members.
    // Resetting it here covers a test that returns early on a failed ASSERT, before its own reset.
    void TearDown() override {
        platform::headless::ResetFileFaults();
        SaveStorageFixture::TearDown();
    }

    // Operations counted by the storage so far.
    int Operations() const { return storage.reads + storage.writes + storage.deletes; }

    // Drives a machine once per tick; the results of every call, and the call (1-based) on
    // which its storage operation ran (0 when it never ran).
    std::vector<int> Drive(const std::function<int()>& step, int calls, int* operationCall) {
        // The counters are compared around each single step, so the operation is pinned to one
        // call. Only the first such call is kept; a repeated operation shows up in the storage
        // counters instead.
        std::vector<int> results;
        *operationCall = 0;
        for (int call = 1; call <= calls; ++call) {
            const int before = Operations();
            results.push_back(step());
            if (Operations() != before && *operationCall == 0) *operationCall = call;
        }
        return results;
    }

    // Both have the length the tests ask for but different contents, so a finished write can be
    // told from the file that was there before.
    std::string profile = Bytes(3216, 3);
    std::string written = Bytes(3216, 9);
    std::vector<char> buffer = std::vector<char>(3216, 0);
    SaveFileWriter writer{&storage};
    SaveFileReader reader{&storage};
    SaveFolderDeleter deleter{&storage};
};

TEST_F(SaveStorageStepsTest, EachMachineRunsItsOperationOnTheTwelfthCallAndReportsSuccessOnTheFourteenth) {
    struct Case {
        const char* name;
        std::function<int()> step;
        std::function<bool()> done;  // the operation's effect is there
    };
    const Case cases[] = {
        {"writer", [&] { return writer.Step("ProfileData", written.data(), 3216); },
         [&] { return folder.Read("Saves/ProfileAnna/ProfileData") == written; }},
        {"reader", [&] { return reader.Step("ProfileData", buffer.data(), 3216); },
         [&] { return std::string(buffer.data(), buffer.size()) == profile; }},
        {"deleter", [&] { return deleter.Step(); }, [&] { return !folder.Exists("Saves/ProfileAnna"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the file for each case: the writer has just replaced it with other bytes, and
        // the reader is compared with the original profile.
        folder.Write("Saves/ProfileAnna/ProfileData", profile);
        std::fill(buffer.begin(), buffer.end(), 0);
        writer.Reset();
        reader.Reset();
        deleter.Reset();
        int operationCall = 0;
        std::vector<int> results;
        // These eleven calls bypass Drive, so its call 1 below is the machine's call 12.
        for (int call = 1; call <= 11; ++call) results.push_back(c.step());
        EXPECT_FALSE(c.done());
        std::vector<int> rest = Drive(c.step, 5, &operationCall);
        results.insert(results.end(), rest.begin(), rest.end());
        EXPECT_EQ(operationCall, 1);  // the first call after the eleven idle ones
        EXPECT_TRUE(c.done());
        // Eleven idle calls plus five driven ones make 16 results. Call 12 runs the operation and
        // still gives 0, as does call 13; call 14 gives 1, and calls 15 and 16 repeat it.
        const std::vector<int> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
        EXPECT_EQ(results, expected);
    }
    // The counters run on through all three cases, so 1 each also proves that the calls after
    // success did not start the operation again.
    EXPECT_EQ(storage.writes, 1);
    EXPECT_EQ(storage.reads, 1);
    EXPECT_EQ(storage.deletes, 1);
}

TEST_F(SaveStorageStepsTest, RefusedOrUnsuccessfulOperationsFailAndStayFailed) {
    struct Case {
        const char* name;
        std::function<void()> arm;
        int writer;   // result of each machine on its 12th call and after it
        int reader;
        int deleter;
        int atCall;   // the call that first reports the failure
    };
    // A refusal shows on call 12, the call that makes the request. A failure after an accepted
    // request shows one call later, on 13. Error 20 changes only the reader's answer, from 2 to 3.
    const Case cases[] = {
        {"refused", [&] { storage.refuse = true; }, 2, 2, 2, 12},
        {"refused, no such file", [&] { storage.refuse = true; storage.error = 20; }, 2, 3, 2, 12},
        {"unsuccessful", [&] { storage.failLater = true; }, 2, 2, 2, 13},
        {"disk full", [] { platform::headless::FailFileOp(platform::headless::FileOp::Write, platform::FileError::DiskFull); },
         2, 1, 1, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write("Saves/ProfileAnna/ProfileData", profile);
        // Flags armed by the previous case must be gone before the idle calls, and the folder is
        // selected again afterwards.
        storage.Clear();
        ASSERT_TRUE(storage.SelectFolder("ProfileAnna"));
        writer.Reset();
        reader.Reset();
        deleter.Reset();
        for (int call = 1; call < 12; ++call) {
            ASSERT_EQ(reader.Step("ProfileData", buffer.data(), 3216), 0);
            ASSERT_EQ(writer.Step("ProfileData", written.data(), 3216), 0);
            ASSERT_EQ(deleter.Step(), 0);
        }
        // Armed between calls 11 and 12, so the fault meets the very call that runs the operation.
        c.arm();
        std::vector<int> got[3];
        // Within a tick the reader steps before the deleter. In the disk-full case both succeed,
        // so the file must be read before its folder goes.
        for (int call = 12; call <= 16; ++call) {
            got[0].push_back(writer.Step("ProfileData", written.data(), 3216));
            got[1].push_back(reader.Step("ProfileData", buffer.data(), 3216));
            got[2].push_back(deleter.Step());
        }
        const int expected[3] = {c.writer, c.reader, c.deleter};
        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE(m);
            for (int call = 12; call <= 16; ++call) {
                // A machine that succeeds ignores atCall and reports on call 14. In the disk-full
                // row the writer gives 2 from call 12, while the reader gives 0 on 12 and 13, then
                // 1.
                const int want = call < c.atCall ? 0 : (expected[m] == 1 && call < 14 ? 0 : expected[m]);
                EXPECT_EQ(got[m][call - 12], want) << "call " << call;
            }
        }
        platform::headless::ResetFileFaults();
    }
}

TEST_F(SaveStorageStepsTest, AnUnfinishedOperationKeepsTheMachineWorking) {
    writer.Reset();
    for (int call = 1; call <= 11; ++call) ASSERT_EQ(writer.Step("ProfileData", written.data(), 3216), 0);
    // Set before call 12, so the operation starts but is never seen as finished during the nine
    // calls that follow.
    storage.unfinished = true;
    for (int call = 12; call <= 20; ++call) EXPECT_EQ(writer.Step("ProfileData", written.data(), 3216), 0);
    storage.unfinished = false;
    // Call 21 is the first to find the operation finished and still gives 0; call 22 reports it.
    // That is the same one-call gap as between calls 13 and 14 of an undisturbed run.
    EXPECT_EQ(writer.Step("ProfileData", written.data(), 3216), 0);
    EXPECT_EQ(writer.Step("ProfileData", written.data(), 3216), 1);
    EXPECT_EQ(storage.writes, 1);
}

TEST_F(SaveStorageStepsTest, AReaderOfAFileOfAnotherSizeReportsNoSuchFileAtOnceAndReadsNothing) {
    struct Case {
        const char* name;
        const char* file;
        std::uint32_t size;
    };
    const Case cases[] = {
        {"size differs", "ProfileData", 3000},
        {"no such file", "ReplayData", 3216},
        {"name differs in case", "PROFILEDATA", 3216},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reader.Reset();
        EXPECT_FALSE(reader.FileExists(c.file, c.size));
        // Here 3 comes from the first call, without the eleven idle ones. Fifteen calls go past 12
        // and 14, where an operation would otherwise run and report.
        for (int call = 1; call <= 15; ++call) EXPECT_EQ(reader.Step(c.file, buffer.data(), c.size), 3);
        EXPECT_EQ(storage.reads, 0);
    }
    EXPECT_TRUE(reader.FileExists("ProfileData", 3216));
}

TEST_F(SaveStorageStepsTest, TheWriterSelectsItsFolderAndCreatesIt) {
    EXPECT_TRUE(writer.SetFolder("ProfileBob"));
    EXPECT_STREQ(writer.Folder(), "ProfileBob");
    writer.Reset();
    int result = 0;
    // The loop ends only on a non-zero result, so a machine that never finishes would hang the
    // test.
    while ((result = writer.Step("ProfileData", written.data(), 3216)) == 0) {
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(folder.Read("Saves/ProfileBob/ProfileData"), written);
    EXPECT_EQ(folder.Read("Saves/ProfileAnna/ProfileData"), profile);

    // A name the storage refuses leaves no folder current, so the write fails.
    EXPECT_FALSE(writer.SetFolder("../Evil"));
    writer.Reset();
    while ((result = writer.Step("ProfileData", written.data(), 3216)) == 0) {
    }
    EXPECT_EQ(result, 2);
}

}  // namespace
