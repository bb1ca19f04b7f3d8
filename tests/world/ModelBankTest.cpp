/*
 * Drives ModelBank from two sides: requests (Load, Replace, Drop, LoadNow), which reach the stream
 * scheduler, and arrivals, where a record becomes a body the bank lists. Many tests deliver
 * arrivals by hand through the fixture and set the time themselves instead of waiting for real
 * streaming. A model asked for with Load stays pending until its time has come and Update runs,
 * and even an arrived model does not count as loaded while it is pending, unusable or marked
 * outgoing. The later tests send real chunks through a load job or a handler.
 */
#include "world/ModelBank.h"

#include <gtest/gtest.h>

#include "core/ChunkLoadJob.h"
#include "core/MemoryPools.h"
#include "core/kit/FileServices.h"
#include "kit/ChunkWriter.h"
#include "kit/city/StreamWriters.h"
#include "tests/world/RegionFakes.h"
#include "tests/world/StreamFakes.h"
#include "world/StreamScheduler.h"
#include "world/UpvhChunkHandler.h"

namespace {

using citykit::Bytes;

class ModelBankTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        // Package index: 2 -> 0, 10 -> 1, 27 -> 2 (with records 27, 28, 29), 33 -> 3, 40 -> 4.
        folder.Write("Models.vvs",
                     citykit::AsString(citykit::ModelPackage({{2, {}, 0}, {10, {}, 0}, {27, {27, 28, 29}, 0}, {33, {}, 0}, {40, {}, 0}})));
        StartServices();
        // The file was written as Models.vvs, so opening it relies on a lookup that ignores case.
        ASSERT_TRUE(package.Open("MODELS.VVS"));
        bank.AttachPackage(&package);
        scheduler.ConfigureWith(&source, "city.vkc", 7, 4);
        // The scheduler is a fixture member, so TearDown only clears the table entry and leaves
        // the object's lifetime to the fixture.
        ServiceTable::Set(ServiceId::StreamScheduler, &scheduler);
        // One record serves every model the fixture adds: the bank lists them under the id passed
        // as argument, not the 0 written here.
        record = citykit::UpvhRecord(0);
    }
    void TearDown() override {
        ServiceTable::Clear(ServiceId::StreamScheduler);
        package.Close();
        FileServicesTest::TearDown();
    }
    // A model arriving through a streamed load with key 20.
    void Arrive(int32_t model) { bank.AddModelKeyed(model, record.data(), uint32_t(record.size()), 20); }
    // A model loaded with the level.
    void Resident(int32_t model) { bank.AddModel(model, record.data(), uint32_t(record.size())); }

    // Members are destroyed in reverse order, so the bank goes first, while the package, bodies
    // and scheduler it works with still exist. Keep it below them.
    StreamWorld world;
    FakeSource source;
    StreamScheduler scheduler;
    CountingBodies bodies;
    ChunkFile package;
    ModelBank bank;
    Bytes record;
    bool noRequest = false;
};

TEST_F(ModelBankTest, PackageListsItsModelChunks) {
    EXPECT_EQ(bank.ModelCount(), 5);
    int32_t ids[8] = {};
    // The result is the number of ids written, limited by the capacity given: 3 of the 5 fit, in
    // package order, so ids[2] is 27.
    EXPECT_EQ(bank.ListModels(ids, 3), 3);
    EXPECT_EQ(ids[2], 27);
    EXPECT_EQ(bank.ListModels(ids, 8), 5);
    EXPECT_TRUE(bank.HasModel(40));
    EXPECT_FALSE(bank.HasModel(28));  // only inside model 27's chunk
    EXPECT_EQ(bank.PackageIndex(33), 3);
    bank.AttachPackage(nullptr);
    EXPECT_EQ(bank.ListModels(ids, 8), 0);
    EXPECT_EQ(bodies.pools, 1);
}

TEST_F(ModelBankTest, RequestsAnswerTheExpectedReadyTime) {
    world.SetSeconds(10.0f);
    // Asked at 10 s, Load answers 10.5, and the pending entry lasts ten seconds beyond that, to
    // 20.5. The scheduler is given the package index, 1, not the model id.
    EXPECT_FLOAT_EQ(bank.Load(10, &noRequest), 10.5f);
    EXPECT_FALSE(noRequest);
    EXPECT_FLOAT_EQ(bank.PendingTime(10), 20.5f);
    EXPECT_EQ(scheduler.KeyedRequest(0).index, 1);

    Arrive(2);
    Arrive(33);
    EXPECT_FLOAT_EQ(bank.Replace(2, 27, &noRequest, false), 10.625f);
    EXPECT_FALSE(noRequest);
    EXPECT_FLOAT_EQ(bank.PendingTime(27), 20.625f);
    EXPECT_FALSE(bank.IsLoaded(2));
    // With true as last argument the answer is 3.75 s earlier than the 10.625 above, which puts it
    // before the present time. The pending time still lies ten seconds after the answer: 6.875 +
    // 10 = 16.875.
    EXPECT_FLOAT_EQ(bank.Replace(33, 40, &noRequest, true), 6.875f);
    EXPECT_FLOAT_EQ(bank.PendingTime(40), 16.875f);
}

TEST_F(ModelBankTest, RequestsThatCannotBeMadeSetTheFlagAndChangeNothing) {
    world.SetSeconds(10.0f);
    // Prepares the table below: 10 is pending and 2 is resident, while 28 has no chunk of its own
    // and 50 was never added.
    bank.Load(10, &noRequest);
    Resident(2);
    const struct {
        const char* what;
        float (*call)(ModelBank&, bool*);
    } cases[] = {
        {"load of a pending model", [](ModelBank& b, bool* f) { return b.Load(10, f); }},
        {"load of a usable model", [](ModelBank& b, bool* f) { return b.Load(2, f); }},
        {"load of a model not in the package", [](ModelBank& b, bool* f) { return b.Load(28, f); }},
        {"replace of a resident model", [](ModelBank& b, bool* f) { return b.Replace(2, 33, f, false); }},
        {"replace by a pending model", [](ModelBank& b, bool* f) { return b.Replace(10, 10, f, false); }},
        {"replace of an unknown model", [](ModelBank& b, bool* f) { return b.Replace(50, 33, f, false); }},
    };
    for (const auto& c : cases) {
        // Reset for each case, since a true left by the case before would hide a refusal that
        // fails to set the flag. A refusal also answers 0 and leaves the one pending entry at
        // 20.5.
        noRequest = false;
        EXPECT_EQ(c.call(bank, &noRequest), 0.0f) << c.what;
        EXPECT_TRUE(noRequest) << c.what;
        EXPECT_EQ(bank.PendingCount(), 1) << c.what;
        EXPECT_FLOAT_EQ(bank.PendingTime(10), 20.5f) << c.what;
    }
    bank.Drop(28, &noRequest);
    EXPECT_TRUE(noRequest);
    bank.LoadNow(2, &noRequest);
    EXPECT_TRUE(noRequest);
}

TEST_F(ModelBankTest, DroppedWhileReadingArrivesUnusableAndLoadRestoresItWithoutARead) {
    world.SetSeconds(10.0f);
    bank.Load(27, &noRequest);
    bank.Drop(27, &noRequest);
    EXPECT_FALSE(noRequest);
    EXPECT_TRUE(bank.IsCancelled(27));
    EXPECT_FALSE(bank.IsPending(27));
    // Dropping does not remove the request; its deadline becomes kCancelled and the record can
    // still arrive. The bank then lists the model with a body but marks it unusable, so GetBody
    // does not hand it out.
    EXPECT_EQ(scheduler.KeyDeadline(0), StreamScheduler::kCancelled);
    Arrive(27);
    ASSERT_NE(bank.Find(27), nullptr);
    EXPECT_FALSE(bank.Find(27)->usable);
    EXPECT_FALSE(bank.IsLoaded(27));
    EXPECT_EQ(bank.GetBody(27), nullptr);

    const int created = bodies.created;
    VehicleBody* body = bank.Find(27)->body;
    // The body is already there, so Load makes it usable again and creates none. The model still
    // counts as loaded only after an Update at 20.5, when the new pending entry ends.
    bank.Load(27, &noRequest);
    EXPECT_FALSE(noRequest);
    EXPECT_FALSE(bank.IsCancelled(27));
    EXPECT_TRUE(bank.Find(27)->usable);
    world.SetSeconds(20.5f);
    bank.Update();
    EXPECT_TRUE(bank.IsLoaded(27));
    EXPECT_EQ(bank.GetBody(27), body);
    EXPECT_EQ(bodies.created, created);
}

TEST_F(ModelBankTest, GetBodyFallsBackInIdOrder) {
    Arrive(33);
    Arrive(10);
    Arrive(27);
    VehicleBody* b10 = bank.Find(10)->body;
    VehicleBody* b27 = bank.Find(27)->body;
    EXPECT_EQ(bank.ModelIdOfBody(b27), 27);
    // The fallback is the lowest id not outgoing, whatever the order of arrival: without 27 it is
    // 10, without 10 as well it is 33, and with all three outgoing there is no body.
    bank.MarkOutgoing(27);
    EXPECT_FALSE(bank.IsLoaded(27));
    EXPECT_EQ(bank.GetBody(27), b10);
    bank.MarkOutgoing(10);
    EXPECT_EQ(CountingBodies::Of(bank.GetBody(10))->model, 33);
    bank.MarkOutgoing(33);
    EXPECT_EQ(bank.GetBody(27), nullptr);
    bank.ClearOutgoing(27);
    // Model 40 was never added and still gets a body, so a result from GetBody does not prove that
    // the requested model is present.
    EXPECT_EQ(bank.GetBody(40), b27);
    // A model loaded with the level is never outgoing.
    Resident(2);
    bank.MarkOutgoing(2);
    EXPECT_TRUE(bank.IsLoaded(2));
    EXPECT_EQ(bank.GetBody(40), bank.Find(2)->body);
}

TEST_F(ModelBankTest, UpdateForgetsPendingEntriesWhenTheirTimeComes) {
    world.SetSeconds(10.0f);
    bank.Load(10, &noRequest);
    Arrive(10);
    EXPECT_FALSE(bank.IsLoaded(10));  // still pending
    // The entry ends at 10.5 + 10 = 20.5. An Update at 20.4 keeps it; one at exactly 20.5 removes
    // it.
    world.SetSeconds(20.4f);
    bank.Update();
    EXPECT_TRUE(bank.IsPending(10));
    world.SetSeconds(20.5f);
    bank.Update();
    EXPECT_FALSE(bank.IsPending(10));
    EXPECT_TRUE(bank.IsLoaded(10));
}

TEST_F(ModelBankTest, LoadNowAsksWithNoLeadAndClearsTheRequest) {
    world.SetSeconds(10.0f);
    bank.LoadNow(40, &noRequest);
    EXPECT_FALSE(noRequest);
    EXPECT_EQ(scheduler.KeyedRequest(0).index, 4);
    // The deadline is the present time, without the half second in Load's answer. No pending entry
    // remains either, so the model counts as loaded on arrival, before any Update.
    EXPECT_FLOAT_EQ(scheduler.KeyDeadline(0), 10.0f);
    Arrive(40);
    EXPECT_TRUE(bank.IsLoaded(40));
    bank.LoadNow(40, &noRequest);
    EXPECT_TRUE(noRequest);
}

TEST_F(ModelBankTest, FullListsRefuseAndSaySo) {
    // Fills ids from 50 upwards. 98 and 99 have to lie outside that range, so the test works only
    // while kMaxModels is at most 48.
    for (int32_t m = 50; m < 50 + ModelBank::kMaxModels; ++m) Arrive(m);
    EXPECT_FALSE(bank.Overflowed());
    Arrive(99);
    EXPECT_TRUE(bank.Overflowed());
    EXPECT_EQ(bank.ListedCount(), ModelBank::kMaxModels);
    EXPECT_EQ(bank.Find(99), nullptr);
    // The full list is noticed before a body is made, so a refused model leaves nothing to free.
    EXPECT_EQ(bodies.created, ModelBank::kMaxModels);
    bodies.refuse = true;
    // Releasing 50 opens a place, so 98 is turned away only for want of a body. The one destroyed
    // body is that of 50.
    bank.ReleaseModel(50);
    Arrive(98);
    EXPECT_EQ(bank.Find(98), nullptr);  // no body: not listed
    EXPECT_EQ(bodies.destroyed, 1);
}

// Three "UPVH" records in one chunk: three bodies, all freed when the chunk unloads.
TEST_F(ModelBankTest, UnloadingAChunkFreesEveryBodyItMade) {
    ChunkHandlerProvider* providers[] = {&bank};
    auto* job = static_cast<ChunkLoadJob*>(ObjectFactory::Create(ObjectId::ChunkLoadJob));
    ASSERT_NE(job, nullptr);
    job->Setup(providers, providers + 1);
    EXPECT_EQ(bank.HandlerCount(), 1);
    // Chunk 2 belongs to model 27 and holds records 27, 28 and 29. Key 21 travels with the load to
    // the bodies, and the models are listed as streamed.
    job->StartKeyed(21, &package, 2, nullptr);
    bool done = false;
    for (int n = 0; n < 200 && !done; ++n) done = job->Poll();
    ASSERT_TRUE(done);
    EXPECT_EQ(bank.ListedCount(), 3);
    EXPECT_EQ(CountingBodies::Of(bank.Find(28)->body)->key, 21);
    EXPECT_TRUE(bank.Find(29)->streamed);
    // Unloading may take several polls, so the loop runs until Poll reports the end before the
    // bodies are counted and the job is destroyed.
    job->Unload();
    for (int n = 0; n < 200 && !job->Poll(); ++n) {
    }
    EXPECT_EQ(bank.ListedCount(), 0);
    EXPECT_EQ(bodies.destroyed, 3);
    // Setup made the job's handler in the bank; destroying the job gives it back, so HandlerCount
    // returns to 0.
    DestroyPooled(static_cast<RootObject*>(job));
    EXPECT_EQ(bank.HandlerCount(), 0);
}

TEST_F(ModelBankTest, HandlerStackRefusesPastItsCapacityAndSkipsShortRecords) {
    UpvhChunkHandler handler(&bank);
    testkit::ChunkWriter w;
    w.Add("UPVH", citykit::UpvhRecord(60));
    w.Add("UPVH", citykit::UpvhRecord(61, 20));  // too short for the id
    // Model 60 already takes one place, so at least the last of these finds the stack full. The
    // 20-byte record before them ends exactly where the id at 0x14 would begin.
    for (int n = 0; n < UpvhChunkHandler::kStackCapacity; ++n) w.Add("UPVH", citykit::UpvhRecord(70));
    Bytes image = w.BuildImageV3();
    ChunkFile file;
    ASSERT_TRUE(file.OpenFromMemory(image.data(), uint32_t(image.size()), true));
    for (int i = 0; i < file.GetChunkCount(); ++i) handler.Load(file, i);
    EXPECT_EQ(handler.Depth(), UpvhChunkHandler::kStackCapacity);
    EXPECT_NE(bank.Find(60), nullptr);
    EXPECT_EQ(bank.Find(61), nullptr);
    // There are as many unloads as loads, though refused loads pushed nothing. The surplus calls
    // meet an empty stack and have to leave the depth at 0.
    for (int i = 0; i < file.GetChunkCount(); ++i) handler.Unload();
    EXPECT_EQ(handler.Depth(), 0);
    EXPECT_EQ(bank.Find(60), nullptr);
    EXPECT_EQ(bank.ListedCount(), 0);
}

// The stored record, byte by byte: model id at 0x14, version at 0x0C.
TEST_F(ModelBankTest, RawRecordGivesItsModelId) {
    // The id is little-endian: 2A 00 00 00 is 42. The EE bytes just before it would give a
    // different id if the offset slipped.
    const uint8_t raw[24] = {0x55, 0x50, 0x56, 0x48, 0, 0, 0, 0, 0, 0, 0, 0,
                             0x03, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0x2A, 0x00, 0x00, 0x00};
    testkit::ChunkWriter w;
    w.Add("UPVH", Bytes(raw, raw + sizeof raw));
    Bytes image = w.BuildImageV3();
    ChunkFile file;
    ASSERT_TRUE(file.OpenFromMemory(image.data(), uint32_t(image.size()), true));
    UpvhChunkHandler handler(&bank);
    handler.LoadKeyed(22, file, 0);
    EXPECT_EQ(handler.Top(), 42);
    ASSERT_NE(bank.Find(42), nullptr);
    EXPECT_EQ(CountingBodies::Of(bank.Find(42)->body)->key, 22);
    EXPECT_EQ(CountingBodies::Of(bank.Find(42)->body)->size, 24u);
}

}  // namespace
