/*
 * Takes a ChunkLoadJob through Setup, Start, Poll and Unload, using a small container file built
 * for each test. Fake providers lend the job fake handlers, and both append what they are asked to
 * one global list, so a test can compare a whole sequence of calls. Start only begins a load and
 * repeated polls carry it on; Unload is polled the same way. The headless platform layer lets a
 * test delay a read, make it fail or move the clock. Providers have to outlive the job, which
 * returns their handlers when it is destroyed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "core/ChunkLoadJob.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/kit/FileServices.h"
#include "kit/ChunkWriter.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/File.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes JobText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Everything the handlers and providers were asked, in order.
std::vector<std::string> g_calls;

// Copies the bytes during the load, so they can still be checked after the job has freed its
// buffer. assign replaces what was there, so a handler serving several chunks shows the last one.
class RecordingHandler : public ChunkHandler {
public:
    RecordingHandler(const char* tag, const char* name) : tag_(testkit::ChunkWriter::Tag(tag)), name_(name) {}

    void LoadKeyed(uint32_t key, ChunkFile& file, int index) override {
        g_calls.push_back(name_ + ".LoadKeyed(" + std::to_string(key) + "," + std::to_string(index) + ")");
        data.assign(file.GetChunkData(index), file.GetChunkData(index) + file.GetChunkSize(index));
    }
    void Load(ChunkFile& file, int index) override {
        g_calls.push_back(name_ + ".Load(" + std::to_string(index) + ")");
        data.assign(file.GetChunkData(index), file.GetChunkData(index) + file.GetChunkSize(index));
        pointer = file.GetChunkData(index);
        source = file.Name();
    }
    void Unload() override { g_calls.push_back(name_ + ".Unload"); }
    // Counts down on each call: readyAfter = 2 answers false, false, true, and the answer stays
    // true as the value goes negative. A test that wants a wait in a later phase has to set it
    // again.
    bool IsReady() override { return readyAfter-- <= 0; }
    uint32_t Tag() const override { return tag_; }

    Bytes data;
    const uint8_t* pointer = nullptr;
    std::string source;  // the name the handed file gave itself
    int readyAfter = 0;

private:
    uint32_t tag_;
    std::string name_;
};

// Lends out its own member handler and keeps ownership, so DestroyHandler only counts. Comparing
// handedOut with takenBack shows whether the job returned what it took.
class RecordingProvider : public ChunkHandlerProvider {
public:
    RecordingProvider(const char* tag, const char* name) : handler(tag, name), name_(name) {}
    ChunkHandler* CreateHandler() override {
        ++handedOut;
        return &handler;
    }
    void DestroyHandler(ChunkHandler* h) override {
        EXPECT_EQ(h, &handler);
        ++takenBack;
    }
    void Activate(ChunkHandler* h, int chunkIndex) override {
        EXPECT_EQ(h, &handler);
        g_calls.push_back(name_ + ".Activate(" + std::to_string(chunkIndex) + ")");
    }
    void Deactivate(ChunkHandler* h) override {
        EXPECT_EQ(h, &handler);
        g_calls.push_back(name_ + ".Deactivate");
    }

    RecordingHandler handler;
    int handedOut = 0;
    int takenBack = 0;

private:
    std::string name_;
};

// The providers are fixture members and the jobs are locals of a test body, so a job gives its
// handlers back before the providers are destroyed.
class ChunkLoadJobTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        g_calls.clear();
        // Chunk 1 of the container is a package of three inner chunks.
        testkit::ChunkWriter inner;
        // Indices follow the order of Add: MDPC is 0 and 3, SKIP is 1, OCGD is 2. The expected
        // call lists depend on it.
        inner.Add("MDPC", JobText("model"));
        inner.Add("SKIP", JobText("nobody's"));
        inner.Add("OCGD", JobText("occluders"));
        inner.Add("MDPC", JobText("second model"));
        // Tests start these chunks by number: HEAD 0, PACK 1, JUNK 2, OLDV 3, CUTI 4. New ones
        // belong at the end, and index 7 must stay unused.
        testkit::ChunkWriter outer;
        outer.Add("HEAD", JobText("header"));
        outer.AddContainer("PACK", inner);
        outer.Add("JUNK", JobText("not an image"));
        outer.Add("OLDV", inner.BuildImageV2());
        // An image cut inside its last inner chunk: only the buffer's padding would hold the rest.
        Bytes cut = inner.BuildImageV3();
        cut.resize(cut.size() - 3);
        outer.Add("CUTI", cut);
        folder.Write("level.chk", Str(outer.BuildStreamed()));
        folder.Write("packed.chk", Str(outer.BuildStreamed(true)));
        ASSERT_TRUE(file.Open("LEVEL.CHK"));
    }
    void TearDown() override {
        file.Close();
        FileServicesTest::TearDown();
    }
    static std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

    // A job set up with the model and occluder providers.
    std::unique_ptr<ChunkLoadJob> MakeJob() {
        auto job = std::make_unique<ChunkLoadJob>();
        // Setup receives a half-open range of provider pointers. The array is gone when MakeJob
        // returns, so Setup has to finish with it during the call.
        ChunkHandlerProvider* providers[] = {&models, &occluders};
        job->Setup(providers, providers + 2);
        return job;
    }
    // Polls until done; false when it failed or never ends (a failed job never answers true).
    static bool PollDone(ChunkLoadJob& job, int polls = 100) {
        for (int i = 0; i < polls && !job.HasFailed(); ++i)
            if (job.Poll()) return true;
        return false;
    }

    ChunkFile file;
    RecordingProvider models{"MDPC", "models"};
    RecordingProvider occluders{"OCGD", "occluders"};
};

}  // namespace

TEST_F(ChunkLoadJobTest, RegisteredThroughTheObjectFactory) {
    RootObject* object = ObjectFactory::Create(ObjectId::ChunkLoadJob);
    ASSERT_NE(object, nullptr);
    DestroyPooled(object);
}

TEST_F(ChunkLoadJobTest, HandsInnerChunksToTheirHandlersInDirectoryOrder) {
    auto job = MakeJob();
    // Setup already takes the handler, one from this provider, which both MDPC chunks will share.
    EXPECT_EQ(models.handedOut, 1);
    EXPECT_TRUE(job->Poll());  // idle
    void* buffer = job->Start(&file, 1, nullptr);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 64, 0u);
    EXPECT_TRUE(PollDone(*job));
    // Index 1 is absent because no provider has the tag SKIP; an unclaimed chunk is passed over
    // without failing the load.
    const std::vector<std::string> expected = {"models.Load(0)", "occluders.Load(2)", "models.Load(3)"};
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(models.handler.data, JobText("second model"));
    EXPECT_EQ(occluders.handler.data, JobText("occluders"));
    // A handler's lines can name the container and the chunk its bytes came from.
    EXPECT_EQ(occluders.handler.source, "LEVEL.CHK, chunk 1");
    // The handler's chunk stays in the job's buffer.
    EXPECT_GE(occluders.handler.pointer, static_cast<const uint8_t*>(buffer));
    EXPECT_EQ(job->GetChunkIndex(), 1);

    g_calls.clear();
    job->NotifyAttach();
    job->NotifyDetach();
    // Activate gets 1, the package's index in the outer container, not an inner index. There is
    // one call per loaded chunk, so the shared models handler is notified twice, and detaching
    // keeps the forward order, unlike Unload.
    const std::vector<std::string> notified = {"models.Activate(1)", "occluders.Activate(1)", "models.Activate(1)",
                                               "models.Deactivate", "occluders.Deactivate", "models.Deactivate"};
    EXPECT_EQ(g_calls, notified);
}

TEST_F(ChunkLoadJobTest, KeyedStartUsesTheKeyedLoad) {
    auto job = MakeJob();
    job->StartKeyed(41, &file, 1, nullptr);
    EXPECT_TRUE(PollDone(*job));
    const std::vector<std::string> expected = {"models.LoadKeyed(41,0)", "occluders.LoadKeyed(41,2)",
                                               "models.LoadKeyed(41,3)"};
    EXPECT_EQ(g_calls, expected);
    job->Unload();
    EXPECT_TRUE(PollDone(*job));
}

TEST_F(ChunkLoadJobTest, JobWithNoMatchingTagFinishesOnItsFirstPoll) {
    RecordingProvider fonts{"FBNK", "fonts"};
    ChunkLoadJob job;
    ChunkHandlerProvider* providers[] = {&fonts};
    job.Setup(providers, providers + 1);
    ASSERT_NE(job.Start(&file, 1, nullptr), nullptr);
    EXPECT_TRUE(job.Poll());
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ChunkLoadJobTest, PollWaitsForTheReadAndForEveryHandler) {
    auto job = MakeJob();
    platform::headless::SetTransferDelay(3);
    occluders.handler.readyAfter = 2;
    ASSERT_NE(job->Start(&file, 1, nullptr), nullptr);
    int polls = 0;
    while (!job->Poll()) {
        ASSERT_FALSE(job->HasFailed());
        ASSERT_LT(++polls, 100);
    }
    EXPECT_GE(polls, 3);
    // kIdle means that no work is under way, not that the job is empty: the loaded chunk is still
    // held.
    EXPECT_EQ(job->GetState(), ChunkLoadJob::kIdle);
    // Polling while a handler is not ready must not call Load again, so three claimed chunks give
    // three calls.
    EXPECT_EQ(g_calls.size(), 3u);
}

TEST_F(ChunkLoadJobTest, UnloadRunsLastToFirstAndFreesAnOwnedBuffer) {
    auto job = MakeJob();
    ASSERT_NE(job->Start(&file, 1, nullptr), nullptr);
    ASSERT_TRUE(PollDone(*job));
    g_calls.clear();
    // Set only now because the load has already run the countdown down; the 1 makes the first poll
    // after Unload wait.
    models.handler.readyAfter = 1;
    job->Unload();
    const std::vector<std::string> expected = {"models.Unload", "occluders.Unload", "models.Unload"};
    EXPECT_EQ(g_calls, expected);
    EXPECT_EQ(job->GetState(), ChunkLoadJob::kUnloading);
    // The buffer outlives the Unload calls until the handlers are ready, since they may still be
    // using bytes in it.
    EXPECT_NE(job->GetBuffer(), nullptr);
    EXPECT_FALSE(job->Poll());  // the model handler is not ready yet
    EXPECT_TRUE(job->Poll());
    EXPECT_EQ(job->GetBuffer(), nullptr);
    // The job can load again.
    ASSERT_NE(job->Start(&file, 1, nullptr), nullptr);
    EXPECT_TRUE(PollDone(*job));
    job->Unload();
    EXPECT_TRUE(PollDone(*job));
}

TEST_F(ChunkLoadJobTest, CallersBufferIsNeverFreed) {
    auto job = MakeJob();
    // A caller's buffer has to hold the whole outer chunk. The vector is declared after the job
    // and so destroyed before it, which is why the job is unloaded first.
    Bytes buffer(file.ChunkSize(1));
    EXPECT_EQ(job->Start(&file, 1, buffer.data()), buffer.data());
    ASSERT_TRUE(PollDone(*job));
    EXPECT_EQ(occluders.handler.data, JobText("occluders"));
    job->Unload();
    ASSERT_TRUE(PollDone(*job));
    EXPECT_EQ(job->GetBuffer(), buffer.data());
}

TEST_F(ChunkLoadJobTest, FailedLoadsStayFailedAndFreeTheirBuffer) {
    struct Case {
        const char* name;
        int chunk;
        bool failRead;
    };
    const Case cases[] = {
        {"not an image", 2, false},
        {"a version-2 image", 3, false},
        {"an image longer than its chunk", 4, false},
        {"a failed read", 1, true},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        auto job = MakeJob();
        // 1000 faults outlast the retries that fit into two seconds, so the read cannot recover
        // midway.
        if (c.failRead)
            platform::headless::FailTransfer(platform::headless::FileOp::Read, platform::FileError::IoError, 1000);
        platform::headless::ClearDebugLog();
        // The result is not checked, because these failures surface while polling; the bad index
        // further down is refused by Start itself.
        job->Start(&file, c.chunk, nullptr);
        // A failing read is given up once it has been retried for two seconds of the clock.
        for (int i = 0; i < 20; ++i) {
            EXPECT_FALSE(job->Poll()) << c.name;
            platform::headless::AdvanceClockMs(250);
        }
        EXPECT_TRUE(job->HasFailed()) << c.name;
        EXPECT_EQ(job->GetBuffer(), nullptr) << c.name;
        // No handler may see part of a bad image. The cut one still has its first inner chunks
        // whole, yet none is passed on.
        EXPECT_TRUE(g_calls.empty()) << c.name;
        const std::string said = platform::headless::DebugLog();
        const std::string failed = "ChunkLoadJob: LEVEL.CHK, chunk " + std::to_string(c.chunk) + ": ";
        EXPECT_NE(said.find(failed), std::string::npos) << c.name << ": " << said;
        platform::headless::ResetFileFaults();
        // Unloading a failed job brings it back to idle.
        job->Unload();
        EXPECT_TRUE(job->Poll()) << c.name;
        EXPECT_FALSE(job->HasFailed()) << c.name;
    }
    // A chunk index outside the container fails at once.
    auto job = MakeJob();
    EXPECT_EQ(job->Start(&file, 7, nullptr), nullptr);
    EXPECT_TRUE(job->HasFailed());
}

TEST_F(ChunkLoadJobTest, CompressedContainer) {
    ChunkFile packed;
    ASSERT_TRUE(packed.Open("PACKED.CHK"));
    ASSERT_TRUE(packed.IsCompressed());
    auto job = MakeJob();
    ASSERT_NE(job->Start(&packed, 1, nullptr), nullptr);
    EXPECT_TRUE(PollDone(*job));
    EXPECT_EQ(models.handler.data, JobText("second model"));
    EXPECT_EQ(occluders.handler.data, JobText("occluders"));
    job->Unload();
    EXPECT_TRUE(PollDone(*job));
}

TEST_F(ChunkLoadJobTest, HandlersGoBackToTheirProvidersWithTheJob) {
    RecordingProvider laterModels{"MDPC", "later"};
    {
        ChunkLoadJob job;
        ChunkHandlerProvider* providers[] = {&models, &occluders, &laterModels};
        job.Setup(providers, providers + 3);
        // The later provider of a tag takes it; the earlier handler goes back at once.
        EXPECT_EQ(models.takenBack, 1);
        ASSERT_NE(job.Start(&file, 1, nullptr), nullptr);
        EXPECT_TRUE(PollDone(job));
        EXPECT_EQ(laterModels.handler.data, JobText("second model"));
        EXPECT_TRUE(models.handler.data.empty());
    }
    // The job was never unloaded here; its destruction alone returns the handlers.
    EXPECT_EQ(occluders.takenBack, 1);
    EXPECT_EQ(laterModels.takenBack, 1);
}

TEST_F(ChunkLoadJobTest, StartIsRefusedWhileALoadIsHeld) {
    auto job = MakeJob();
    ASSERT_NE(job->Start(&file, 1, nullptr), nullptr);
    ASSERT_TRUE(PollDone(*job));
    // The job is idle by now, so the refusal comes from the load it still holds; Unload has to
    // finish before another Start.
    EXPECT_EQ(job->Start(&file, 1, nullptr), nullptr);
    job->Unload();
    EXPECT_TRUE(PollDone(*job));
}

TEST_F(ChunkLoadJobTest, ChunkDataResidentStartsAtOne) { EXPECT_EQ(ChunkDataResident, 1); }
