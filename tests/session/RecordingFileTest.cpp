// RecordingFile: asynchronous load through the TaskList, the one check of the file, entry
// access and the bit reader of the control stream.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "platform/Debug.h"
#include "platform/File.h"
#include "session/RecordingFile.h"
#include "session/kit/PadRecordingWriter.h"

namespace {

namespace hl = platform::headless;
using testkit::PadRecordingWriter;

// A task that counts its runs: queued behind a load, it shows whether the list went on.
class CountingTask : public DeferredTask {
public:
    bool Run() override {
        ++runs;
        return true;
    }
    int runs = 0;
};

std::string RecordingWords(std::initializer_list<uint32_t> words) {
    std::string out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((w >> (8 * i)) & 0xFF));
    return out;
}

// Typed from the file's tables: rate 25, three entries at 20, 36 and 40; entry 0 has W = 4,
// E = 0 and the sample words 0xAABBCCDD, 0x11223344; entry 1 one word, entry 2 two words.
std::string RawFixture() {
    std::string f;
    f += RecordingWords({0x01020304});           // 0: unused
    f += RecordingWords({25u | (3u << 16)});     // 4: rate 25, 6: N = 3
    f += RecordingWords({20, 36, 40});           // 8: entry table
    f += RecordingWords({4, 0});                 // 20: W, E
    f += RecordingWords({0xAABBCCDD, 0x11223344});  // 28: samples
    f += RecordingWords({0x7E57AB1E});           // 36: entry 1
    f += RecordingWords({0x5EED0001, 0x5EED0002});  // 40: entry 2
    return f;
}

class RecordingFileTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        tasks = new TaskList();
        ServiceTable::Set(ServiceId::TaskList, tasks);
    }
    void TearDown() override {
        file.reset();
        ServiceTable::Destroy(ServiceId::TaskList);
        FileServicesTest::TearDown();
    }
    // Writes the bytes, opens them and starts the load.
    void Open(const std::string& bytes) {
        folder.Write("Missions/Recordings/R.PAD", bytes);
        if (!files) StartServices();
        const int handle = FileSystem::Open("Missions\\Recordings\\R.PAD", 0);
        ASSERT_GE(handle, 0);
        file = std::make_unique<RecordingFile>(handle, "Missions\\Recordings\\R.PAD");
    }
    // Opens and finishes the load through the task list.
    void Load(const std::string& bytes) {
        Open(bytes);
        for (int i = 0; i < 100 && file->State() == RecordingFile::LoadState::Loading; ++i) tasks->Run();
    }

    TaskList* tasks = nullptr;
    std::unique_ptr<RecordingFile> file;
};

TEST_F(RecordingFileTest, RawFileLoadsWithItsOffsetsKeptAndEntriesByIndex) {
    const std::string raw = RawFixture();
    Load(raw);
    ASSERT_TRUE(file->IsReady());
    EXPECT_EQ(hl::OpenFileCount(), 0) << "the handle is closed once loaded";
    EXPECT_EQ(file->GetEntryRate(), 25);
    EXPECT_EQ(file->GetEntryCount(), 3);
    // Nothing of the image is rewritten: the table words still hold offsets, the word at 0 and
    // the rate stay as stored.
    ASSERT_GE(file->Image().Size(), raw.size());
    EXPECT_EQ(std::memcmp(file->Image().Data(), raw.data(), raw.size()), 0);
    // GetDataEntry (i) is entry i + 1, at the table's offset; past the table there is none.
    EXPECT_EQ(file->GetDataEntry(0), file->Image().Data() + 36);
    EXPECT_EQ(file->GetDataEntry(1), file->Image().Data() + 40);
    EXPECT_EQ(file->GetDataEntry(2), nullptr);
    EXPECT_EQ(file->GetDataEntry(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(file->GetDataEntryBytes(1), raw.size() - 40);
    EXPECT_EQ(file->GetDataEntryBytes(2), 0u);
    // Two 24-bit reads: the top 24 bits of word 1, then its low 8 and the top 16 of word 2.
    EXPECT_EQ(file->CursorOffset(), 28u);
    EXPECT_EQ(file->ReadBits(24), 0xAABBCCu);
    EXPECT_EQ(file->ReadBits(24), 0xDD1122u);
    EXPECT_EQ(file->BitPosition(), 16u);
    EXPECT_EQ(file->CursorOffset(), 32u);
}

TEST_F(RecordingFileTest, ReadsStopAtTheEndPointWithoutMoving) {
    Load(RawFixture());
    ASSERT_TRUE(file->IsReady());
    EXPECT_EQ(file->ReadBits(0), 0u);
    EXPECT_EQ(file->ReadBits(33), 0u);
    EXPECT_EQ(file->ReadBits(-1), 0u);
    EXPECT_EQ(file->ReadBits(32), 0xAABBCCDDu);
    EXPECT_EQ(file->ReadBits(20), 0x11223u);
    // 12 bits are left: a 13-bit read would cross the end point and does nothing.
    EXPECT_EQ(file->ReadBits(13), 0u);
    EXPECT_EQ(file->BitsLeft(), 12u);
    EXPECT_EQ(file->BitPosition(), 20u);
    EXPECT_EQ(file->ReadBits(12), 0x344u);
    // The last bit of the last sample word put the cursor on the end point (W = 4, E = 0).
    EXPECT_EQ(file->CursorOffset(), 20u + 4 * 4);
    EXPECT_EQ(file->BitPosition(), 0u);
    for (int n : {1, 8, 32}) EXPECT_EQ(file->ReadBits(n), 0u);
    EXPECT_EQ(file->CursorOffset(), 36u);
    file->Rewind();
    EXPECT_EQ(file->ReadBits(32), 0xAABBCCDDu);

    // An end bit inside word W: E bits of it are samples.
    Load(PadRecordingWriter().Code(0x5, 3).Code(0xFFFFFFFF, 32).Write());
    ASSERT_TRUE(file->IsReady());
    EXPECT_EQ(file->BitsLeft(), 35u);
    EXPECT_EQ(file->ReadBits(3), 0x5u);
    EXPECT_EQ(file->ReadBits(32), 0xFFFFFFFFu);
    EXPECT_EQ(file->ReadBits(1), 0u);
}

TEST_F(RecordingFileTest, HeldReadHoldsTheTaskList) {
    hl::SetTransferDelay(5);
    Open(RawFixture());
    CountingTask behind;
    tasks->AddTask(&behind);
    tasks->Run();
    EXPECT_EQ(file->State(), RecordingFile::LoadState::Loading);
    EXPECT_EQ(behind.runs, 0) << "the task queued behind the load waits";
    EXPECT_EQ(file->ReadBits(8), 0u) << "nothing is read before the load ends";
    for (int i = 0; i < 10 && behind.runs == 0; ++i) tasks->Run();
    EXPECT_TRUE(file->IsReady());
    EXPECT_EQ(behind.runs, 1);
    EXPECT_TRUE(tasks->IsEmpty());
}

TEST_F(RecordingFileTest, DestroyingALoadingRecordingClosesTheHandleAndCancelsItsTask) {
    hl::SetTransferDelay(50);
    Open(RawFixture());
    EXPECT_EQ(hl::OpenFileCount(), 1);
    EXPECT_EQ(tasks->Count(), 1);
    file.reset();
    EXPECT_EQ(hl::OpenFileCount(), 0);
    EXPECT_TRUE(tasks->IsEmpty());
    tasks->Run();  // nothing left to run on a freed recording
}

TEST_F(RecordingFileTest, FinishLoadCompletesAPendingLoadAtOnce) {
    hl::SetTransferDelay(20);
    Open(RawFixture());
    ASSERT_EQ(file->State(), RecordingFile::LoadState::Loading);
    EXPECT_TRUE(file->FinishLoad());
    EXPECT_TRUE(tasks->IsEmpty()) << "the task leaves the list";
    EXPECT_EQ(file->ReadBits(8), 0xAAu);
    EXPECT_TRUE(file->FinishLoad());
    EXPECT_EQ(file->ReadBits(8), 0xBBu) << "a second finish changes nothing";
}

TEST_F(RecordingFileTest, ABadFileIsMissing) {
    const std::string good = PadRecordingWriter().Rate(25).Samples(3, {}).Entry({1, 2, 3, 4}).Write();
    struct Row {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"empty", ""},
        {"header only, N = 0", RecordingWords({0, 25})},
        {"huge N", PadRecordingWriter().EntryCount(0xFFFF).Samples(2, {}).Write()},
        {"table cut short", good.substr(0, 10)},
        {"entry 0 at offset 0", PadRecordingWriter().EntryOffset(0, 0).Write()},
        {"entry past the end", PadRecordingWriter().Entry({1}).EntryOffset(1, 0x10000).Write()},
        {"negative offset", PadRecordingWriter().Entry({1}).EntryOffset(1, 0xFFFFFFF0u).Write()},
        {"misaligned entry", PadRecordingWriter().Entry({1, 2, 3, 4, 5}).EntryOffset(1, 17).Write()},
        {"E = 32", PadRecordingWriter().Samples(2, {}).EndPoint(4, 32).Write()},
        {"W before the samples", PadRecordingWriter().Samples(2, {}).EndPoint(1, 0).Write()},
        {"end point past the file", PadRecordingWriter().Samples(2, {}).EndPoint(5000, 0).Write()},
        {"end bit in a missing word", PadRecordingWriter().Code(1, 32).EndPoint(3, 1).Write()},
        {"truncated", good.substr(0, good.size() - 8)},
    };
    for (const Row& r : rows) {
        platform::headless::ClearDebugLog();
        Load(r.bytes);
        EXPECT_TRUE(file->IsMissing()) << r.what;
        // The line that refuses it says which file.
        EXPECT_EQ(platform::headless::DebugLog().rfind("RecordingFile: Missions\\Recordings\\R.PAD: ", 0), 0u)
            << r.what << ": " << platform::headless::DebugLog();
        EXPECT_EQ(file->GetEntryCount(), 0) << r.what;
        EXPECT_EQ(file->GetDataEntry(0), nullptr) << r.what;
        EXPECT_EQ(file->ReadBits(8), 0u) << r.what;
        EXPECT_EQ(hl::OpenFileCount(), 0) << r.what;
    }
    Load(good);
    EXPECT_TRUE(file->IsReady()) << "the rows are bad for their own reason";
}

TEST_F(RecordingFileTest, AReadErrorMakesTheFileMissing) {
    Open(RawFixture());
    file.reset();
    hl::FailTransfer(hl::FileOp::Read, platform::FileError::IoError, 1000);
    Open(RawFixture());
    EXPECT_FALSE(file->FinishLoad());
    EXPECT_TRUE(file->IsMissing());
    EXPECT_EQ(hl::OpenFileCount(), 0);
}

}  // namespace
