// Pad recordings: variant choice and file names, start and stop with the character's services,
// the player's sampling, attach and detach, focus snapshots, and the player list.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "input/InputStream.h"
#include "platform/File.h"
#include "session/PadRecording.h"
#include "session/RecordingFile.h"
#include "session/TrackedObjectRegistry.h"
#include "session/kit/PadRecordingKit.h"
#include "session/kit/PadRecordingWriter.h"

namespace {

namespace hl = platform::headless;
using namespace testkit;

// Bits that one car sample and one bike sample take in the stream. The tests measure consumption
// by subtracting these from BitsLeft, and InitialisationReadsACarThenABikeSample checks them
// against the player's own maps.
constexpr int kCarBits = 38;
constexpr int kBikeBits = 43;

class PadRecordingTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        tasks = new TaskList();
        ServiceTable::Set(ServiceId::TaskList, tasks);
        list = CreateService<PadRecordingPlayerList>(ServiceId::PadRecordingPlayerList);
        tracked = CreateService<TrackedObjectRegistry>(ServiceId::TrackedObjectRegistry);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(tracked, nullptr);
    }
    void TearDown() override {
        // Recordings go first, while the player list, the registry and the task list that their
        // players rely on still exist. The services then go in the reverse order of their
        // creation.
        recordings.clear();
        ServiceTable::Destroy(ServiceId::TrackedObjectRegistry);
        ServiceTable::Destroy(ServiceId::PadRecordingPlayerList);
        ServiceTable::Destroy(ServiceId::TaskList);
        FileServicesTest::TearDown();
    }
    void Write(const std::string& name, const std::string& bytes) { folder.Write("Missions/Recordings/" + name, bytes); }
    // A recording made and initialised as its script node does, loaded through the task list.
    PadRecording* Make(const char* name, int variants = 1, bool focus = false, PadRecordingVehicle* actor = nullptr) {
        // The vector holds unique_ptrs, so the pointer returned below stays good when later calls
        // make the vector grow. It ends when TearDown clears the vector.
        recordings.push_back(std::make_unique<PadRecording>());
        recordings.back()->Init(actor, name, variants, focus);
        tasks->Run();
        return recordings.back().get();
    }
    int Count(const std::string& line) const {
        int n = 0;
        for (const std::string& l : log) n += l == line ? 1 : 0;
        return n;
    }

    // These three belong to the service table, so the fixture does not delete them itself. They
    // are good from SetUp until TearDown.
    TaskList* tasks = nullptr;
    PadRecordingPlayerList* list = nullptr;
    TrackedObjectRegistry* tracked = nullptr;
    // Declared before ports and character, which are built with its address, so it is constructed
    // before them and outlives them.
    std::vector<std::string> log;
    KitPadPorts ports{&log};
    KitPadCharacter character{&log};
    std::vector<std::unique_ptr<PadRecording>> recordings;
};

TEST(PadRecordingNames, VariantNamesAndPlainNames) {
    // Variant n becomes the two digits n + 1, placed before the first dot. A stem ending in 00 or
    // 01 has those digits replaced, so X00 with variant 1 gives X02. The ending 12 is kept and
    // gets two more digits, so CHASE12 with variant 0 gives CHASE1201.
    struct Row {
        const char* name;
        int32_t variant;
        const char* expected;
    } rows[] = {
        {"X01.PAD", 0, "X01.PAD"}, {"X01.PAD", 2, "X03.PAD"}, {"X00.PAD", 1, "X02.PAD"},
        {"X.PAD", 1, "X02.PAD"},   {"X", 0, "X01"},           {"CHASE12.PAD", 0, "CHASE1201.PAD"},
        {"A01.B.C", 4, "A05.B.C"}, {"01.PAD", 9, "10.PAD"},
    };
    for (const Row& r : rows) {
        char out[64];
        ASSERT_TRUE(PadRecording::VariantName(r.name, r.variant, out, sizeof out)) << r.name;
        EXPECT_STREQ(out, r.expected) << r.name << " variant " << r.variant;
    }
    // X.PAD itself would just fill these 6 bytes with its terminator, but with digits it becomes
    // X01.PAD and needs 8. The call has to report that instead of cutting the name short.
    char tiny[6];
    EXPECT_FALSE(PadRecording::VariantName("X.PAD", 0, tiny, sizeof tiny));
    // The names are joined to the recordings folder, so separators, a drive colon and two dots in
    // a row are refused wherever they stand, and so is an empty name.
    for (const char* bad : {"..\\X.PAD", "A..B", "SUB\\X.PAD", "SUB/X.PAD", "C:X.PAD", ""})
        EXPECT_FALSE(PadRecording::IsPlainName(bad)) << bad;
    EXPECT_FALSE(PadRecording::IsPlainName(nullptr));
    EXPECT_TRUE(PadRecording::IsPlainName("X01.PAD"));
}

TEST(PadRecordingNames, EveryVariantOnceBeforeAnyRepeats) {
    // Pick: n = word mod a, the (n + 1)-th clear variant from variant 1 on.
    uint32_t mask = 0;
    EXPECT_EQ(PadRecording::PickVariant(3, 0, &mask), 1);
    EXPECT_EQ(PadRecording::PickVariant(3, 0, &mask), 2);
    // Counting starts at variant 1 and comes to 0 last. The two calls above took 1 and 2, so 0 is
    // the only one left whatever the word is, and taking it fills the mask, which is then cleared.
    EXPECT_EQ(PadRecording::PickVariant(3, 7, &mask), 0);
    EXPECT_EQ(mask, 0u) << "a full mask starts again";
    mask = 0;
    EXPECT_EQ(PadRecording::PickVariant(3, 2, &mask), 0);
    // On an empty mask word 31 would reach variant 0, the last in the order. Bit 0 is still set
    // from the call before, so the choice falls on 1.
    EXPECT_EQ(PadRecording::PickVariant(32, 31, &mask), 1);
    for (uint32_t seed : {0u, 1u, 77u, 123456789u, 0xFFFFFFFFu}) {
        std::set<int32_t> firstThree;
        for (uint32_t attempt = 0; attempt < 3; ++attempt) {
            const int32_t v = PadRecording::ChooseVariant(3, seed, attempt);
            ASSERT_GE(v, 0);
            ASSERT_LT(v, 3);
            firstThree.insert(v);
        }
        EXPECT_EQ(firstThree.size(), 3u) << "seed " << seed;
        // Attempts 0 to 2 have used up all three variants and a new round begins, so only the
        // range can be checked here.
        const int32_t fourth = PadRecording::ChooseVariant(3, seed, 3);
        EXPECT_TRUE(fourth >= 0 && fourth < 3);
        // A replay of an attempt (same seed and retry count) plays the same variant.
        EXPECT_EQ(PadRecording::ChooseVariant(3, seed, 2), PadRecording::ChooseVariant(3, seed, 2));
    }
}

TEST_F(PadRecordingTest, InitOpensTheVariantsFileOrNothing) {
    const std::string file = PadRecordingWriter().Samples(2, {}).Write();
    for (const char* name : {"X01.PAD", "X02.PAD", "X03.PAD", "Y.PAD", "Y01.PAD", "Z00.PAD"}) Write(name, file);
    PadRecording* three = Make("X01.PAD", 3);
    const std::string path = three->Path();
    EXPECT_TRUE(path == "Missions\\Recordings\\X01.PAD" || path == "Missions\\Recordings\\X02.PAD" ||
                path == "Missions\\Recordings\\X03.PAD")
        << path;
    ASSERT_NE(three->Recording(), nullptr);
    EXPECT_TRUE(three->Recording()->IsReady());
    // No replay buffer: seed 0 and no earlier attempt; the digits go before the extension.
    const std::string y = "Missions\\Recordings\\Y0" + std::to_string(PadRecording::ChooseVariant(2, 0, 0) + 1) + ".PAD";
    EXPECT_EQ(Make("Y.PAD", 2)->Path(), y);
    // One variant: the name unchanged, even with a stem ending in 00.
    EXPECT_STREQ(Make("Z00.PAD", 1)->Path(), "Missions\\Recordings\\Z00.PAD");
    EXPECT_STREQ(Make("Z00.PAD", 0)->Path(), "Missions\\Recordings\\Z00.PAD") << "0 variants count as 1";
    // Missing files and names that would leave the folder open nothing.
    for (const char* name : {"NONE.PAD", "..\\X01.PAD", "SUB\\X01.PAD", "C:X01.PAD"}) {
        PadRecording* r = Make(name);
        EXPECT_EQ(r->Recording(), nullptr) << name;
        // Start has to cope with a recording that has no file, since the caller gets no error from
        // Init in this case, only a null Recording().
        r->Start(&character);
        EXPECT_EQ(r->Player(), nullptr) << name;
    }
    EXPECT_TRUE(log.empty()) << "a recording without a file starts nothing";
    // Initialised again, a recording gives up its first file for the new one.
    PadRecording* again = Make("X01.PAD");
    again->Init(nullptr, "Y01.PAD", 1, false);
    tasks->Run();
    EXPECT_STREQ(again->Path(), "Missions\\Recordings\\Y01.PAD");
    EXPECT_NE(again->Recording(), nullptr);
    // The recordings made above are still alive, so a loaded recording does not keep its file
    // open.
    EXPECT_EQ(hl::OpenFileCount(), 0);
}

TEST_F(PadRecordingTest, StartAndStopReachTheCharactersServicesInOrder) {
    // The entry's bytes 34 12 00 00 form the little-endian word 0x1234, which is 4660, the last
    // number in the traffic.Start line expected below.
    Write("R.PAD", PadRecordingWriter().Rate(25).Samples(4, {}).Entry({0x34, 0x12, 0, 0}).Write());
    KitPadVehicleActor actor(&log);
    KitWaveClock water(&log);
    // The wave clock is a local of this test and is used during Start alone, so it leaves the
    // table straight afterwards. No entry for the water appears when stopping.
    ServiceTable::Set(ServiceId::WorldChunkHandler84, &water);
    PadRecording* r = Make("R.PAD", 1, true, &actor);
    r->Start(&character);
    ServiceTable::Clear(ServiceId::WorldChunkHandler84);
    ASSERT_NE(r->Player(), nullptr);
    EXPECT_EQ(list->Count(), 1);
    const std::vector<std::string> started = {"vehicle.UseConfiguration", "group.Refresh", "traffic.Start 53 4660",
                                              "context.AddListener", "water.SetWaveTime 0",
                                              "focus.SetSecondTarget set"};
    EXPECT_EQ(log, started);
    EXPECT_EQ(ports.secondTarget, &character.context);
    log.clear();
    r->Stop();
    EXPECT_EQ(r->Player(), nullptr);
    EXPECT_EQ(list->Count(), 0);
    // Stop undoes the focus and the listener in the reverse order of Start. The vehicle, group,
    // traffic and water calls have no counterpart here.
    const std::vector<std::string> stopped = {"focus.SetSecondTarget none", "context.RemoveListener"};
    EXPECT_EQ(log, stopped);
    EXPECT_TRUE(character.context.listeners.empty());

    // Without the focus flag, actor or group: only the player and its listener.
    log.clear();
    character.hasGroup = false;
    PadRecording* plain = Make("R.PAD");
    plain->Start(&character);
    ASSERT_NE(plain->Player(), nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"context.AddListener"});
    // R.PAD still holds its entry, but a player started this way has a limit of 0 and applies
    // none.
    EXPECT_EQ(plain->Player()->EntryLimit(), 0u);
}

TEST_F(PadRecordingTest, StartOnAFileStillLoadingFinishesTheLoadFirst) {
    Write("R.PAD", PadRecordingWriter().Samples(4, {}).Write());
    hl::SetTransferDelay(1000);
    // Made by hand because Make would run the task list before the Loading state can be seen. The
    // long transfer delay keeps the load pending until Start needs the data.
    auto r = std::make_unique<PadRecording>();
    r->Init(nullptr, "R.PAD", 1, false);
    ASSERT_NE(r->Recording(), nullptr);
    EXPECT_EQ(r->Recording()->State(), RecordingFile::LoadState::Loading);
    r->Start(&character);
    EXPECT_TRUE(r->Recording()->IsReady());
    EXPECT_NE(r->Player(), nullptr);
    // Start has also used up the load's task, so a later Run finds nothing left to do for a
    // recording that is already playing.
    EXPECT_TRUE(tasks->IsEmpty());
    // A file that proves bad starts nothing.
    Write("BAD.PAD", "\x01\x02");
    hl::SetTransferDelay(0);
    auto bad = std::make_unique<PadRecording>();
    bad->Init(nullptr, "BAD.PAD", 1, false);
    bad->Start(&character);
    EXPECT_EQ(bad->Player(), nullptr);
    // A file that opens but fails to load keeps its RecordingFile, marked as missing, whereas a
    // name that opens nothing leaves Recording() null. Code that starts a recording has to expect
    // both.
    EXPECT_TRUE(bad->Recording()->IsMissing());
}

TEST_F(PadRecordingTest, InitialisationReadsACarThenABikeSample) {
    PadControls car;
    car.accelerate = 1.0f;
    car.steer = -0.5f;
    PadControls bike;
    bike.aim = 1.0f;
    bike.brake = 1.0f;
    Write("R.PAD", PadRecordingWriter().Sample(car).Sample(bike, true).Samples(2, {}).Write());
    PadRecording* r = Make("R.PAD");
    r->Start(&character);
    PadRecordingPlayer* player = r->Player();
    ASSERT_NE(player, nullptr);
    // Start has consumed the first car and the first bike sample, 38 + 43 = 81 bits. The two car
    // samples after them remain, 2 x 38 = 76 bits.
    EXPECT_EQ(r->Recording()->BitsLeft(), uint64_t{2 * kCarBits});
    EXPECT_FLOAT_EQ(player->CarMap()->GetValue(34), 1.0f);
    EXPECT_NEAR(player->CarMap()->GetValue(30), -0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(player->BikeMap()->GetValue(31), 1.0f);
    EXPECT_FLOAT_EQ(player->BikeMap()->GetValue(35), 1.0f);
    // The same number 34 reads 1 in the car map, so a 0 here shows that the two samples did not
    // end up in each other's maps.
    EXPECT_FLOAT_EQ(player->BikeMap()->GetValue(34), 0.0f);
    // The widths the writer uses are the schemes' own.
    EXPECT_EQ(player->CarMap()->BitsPerSample(), kCarBits);
    EXPECT_EQ(player->BikeMap()->BitsPerSample(), kBikeBits);
}

TEST_F(PadRecordingTest, DrivenItSamplesTwentyFiveTimesASecondOnFootNever) {
    // The samples hold default controls because only the number of bits consumed is checked. Sixty
    // at the end are plenty for the 26 that this test reads after Start.
    Write("R.PAD", PadRecordingWriter().Samples(2, {}, false).Samples(2, {}, true).Samples(60, {}).Write());
    PadRecording* r = Make("R.PAD");
    r->Start(&character);
    PadRecordingPlayer* player = r->Player();
    ASSERT_NE(player, nullptr);
    RecordingFile* file = r->Recording();
    // On foot: nothing is consumed.
    const uint64_t before = file->BitsLeft();
    for (int i = 0; i < 240; ++i) list->Tick();
    EXPECT_EQ(file->BitsLeft(), before);

    KitPadVehicle car(283);
    character.context.Enter(&car.vehicle);
    ASSERT_TRUE(player->IsAttached());
    std::vector<int> sampled;
    for (int tick = 1; tick <= 120; ++tick) {
        const uint64_t left = file->BitsLeft();
        list->Tick();
        if (file->BitsLeft() != left) sampled.push_back(tick);
    }
    ASSERT_EQ(sampled.size(), 25u);
    // 120 ticks for 25 samples make 4.8 ticks each, and a sample falls on the first tick at or
    // after its due time: 4.8, 9.6, 14.4, 19.2 and 24 give ticks 5, 10, 15, 20 and 24. The
    // fraction has to be carried over, since a fixed wait of 5 ticks would give only 24 samples.
    const std::vector<int> first = {5, 10, 15, 20, 24};
    EXPECT_EQ(std::vector<int>(sampled.begin(), sampled.begin() + 5), first);
    EXPECT_EQ(car.vehicle.sent.size(), 120u) << "the behaviour drives every tick";
    // Leaving stops the stream where it was; entering again goes on from there.
    character.context.Leave();
    const uint64_t stopped = file->BitsLeft();
    for (int i = 0; i < 60; ++i) list->Tick();
    EXPECT_EQ(file->BitsLeft(), stopped);
    character.context.Enter(&car.vehicle);
    for (int i = 0; i < 5; ++i) list->Tick();
    // Five ticks cover one period of 4.8, so one sample is due. Had the 60 ticks on foot counted
    // towards the timer, more than one would have been read to catch up.
    EXPECT_EQ(file->BitsLeft(), stopped - kCarBits);
    // The car is a local, while the recording and its player live until TearDown, so the player
    // has to let go of the vehicle before it goes out of scope.
    character.context.Leave();
}

TEST_F(PadRecordingTest, ABikeReadsTheBikeSchemeACarTheCarScheme) {
    PadControls bike;
    bike.aim = -1.0f;
    bike.accelerate = 1.0f;
    PadControls car;
    car.accelerate = 1.0f;
    // Start uses up the first car and bike samples. The motorbike then reads the aimed bike sample
    // and the car the last one. Samples carry different widths in one stream, so reading with the
    // wrong scheme would also put whatever follows out of step.
    Write("R.PAD", PadRecordingWriter().Samples(1, {}).Samples(1, {}, true).Sample(bike, true).Sample(car).Write());
    PadRecording* r = Make("R.PAD");
    r->Start(&character);
    KitPadVehicle motorbike(277);
    character.context.Enter(&motorbike.vehicle);
    PadRecordingPlayer* player = r->Player();
    EXPECT_TRUE(player->IsBike());
    const uint64_t left = r->Recording()->BitsLeft();
    for (int i = 0; i < 5; ++i) list->Tick();
    EXPECT_EQ(r->Recording()->BitsLeft(), left - kBikeBits);
    EXPECT_FLOAT_EQ(motorbike.vehicle.sent.back().values[4], -1.0f) << "the bike's aim channel drives";
    EXPECT_FLOAT_EQ(motorbike.vehicle.sent.back().values[0], 1.0f);
    character.context.Leave();

    KitPadVehicle carVehicle(283);
    character.context.Enter(&carVehicle.vehicle);
    EXPECT_FALSE(player->IsBike());
    for (int i = 0; i < 5; ++i) list->Tick();
    // Changing vehicle does not rewind or skip: the car goes on at the bit where the motorbike
    // stopped, 43 bits in, and takes 38 more.
    EXPECT_EQ(r->Recording()->BitsLeft(), left - kBikeBits - kCarBits);
    EXPECT_FLOAT_EQ(carVehicle.vehicle.sent.back().values[0], 1.0f);
    character.context.Leave();
}

TEST_F(PadRecordingTest, AttachDrivesTheBodyAndDetachUndoesIt) {
    Write("R.PAD", PadRecordingWriter().Samples(8, {}).Write());
    KitPadVehicle car(283);
    // Already seated when the player starts: it attaches at once.
    character.context.vehicle = &car.vehicle;
    // The fields are set directly and no event is sent, so Start has to look at the context itself
    // to notice that the character is already seated.
    character.context.state = DrivenControlContext::kSeated;
    PadRecording* r = Make("R.PAD");
    r->Start(&character);
    PadRecordingPlayer* player = r->Player();
    ASSERT_TRUE(player->IsAttached());
    // Attaching shows in the body's calls, the owner kind, the parts query and the registry's
    // count of AI vehicles. After detaching, the body has been told to activate, and the query and
    // the count are back at 0, so a vehicle left behind is no longer tracked.
    EXPECT_EQ(car.dynamics.calls, "driven;");
    EXPECT_EQ(car.vehicle.GetOwnerKind(), 2);
    EXPECT_EQ(car.vehicle.partsQuery, 1);
    EXPECT_EQ(tracked->CountInCategories(TrackedObjectRegistry::kAiVehicle), 1);
    // Events with an argument are not the character's own entering and leaving.
    character.context.Tell(2, 1);
    EXPECT_TRUE(player->IsAttached());
    character.context.Leave();
    EXPECT_FALSE(player->IsAttached());
    EXPECT_EQ(car.dynamics.calls, "driven;activate;");
    EXPECT_EQ(car.vehicle.partsQuery, 0);
    EXPECT_EQ(tracked->CountInCategories(TrackedObjectRegistry::kAiVehicle), 0);
    const size_t sent = car.vehicle.sent.size();
    list->Tick();
    EXPECT_EQ(car.vehicle.sent.size(), sent) << "detached, the tick does nothing";
    // Stopping while seated lets the vehicle go too.
    character.context.Enter(&car.vehicle);
    // The same player attaches again on a second entry, so detaching must leave it listening to
    // the context.
    EXPECT_EQ(car.dynamics.calls, "driven;activate;driven;");
    r->Stop();
    EXPECT_EQ(car.dynamics.calls, "driven;activate;driven;activate;");
    EXPECT_EQ(tracked->CountInCategories(TrackedObjectRegistry::kAiVehicle), 0);
}

// The context going (its character out of play) lets go of the vehicle while it still exists
// and clears the focus; the player stays stopped, and its owner's stop asks nothing of the
// context that went.
TEST_F(PadRecordingTest, TheContextGoingLetsGoOfTheVehicleForGood) {
    Write("R.PAD", PadRecordingWriter().Rate(25).Samples(8, {}).Write());
    KitPadVehicle car(283);
    character.context.vehicle = &car.vehicle;
    character.context.state = DrivenControlContext::kSeated;
    PadRecording* r = Make("R.PAD", 1, true);
    r->Start(&character);
    PadRecordingPlayer* player = r->Player();
    ASSERT_TRUE(player->IsAttached());
    log.clear();
    character.context.Tell(PadRecordingPlayer::kEventReleased, 0);
    EXPECT_FALSE(player->IsAttached());
    EXPECT_EQ(car.dynamics.calls, "driven;activate;");
    EXPECT_EQ(car.vehicle.partsQuery, 0);
    EXPECT_EQ(tracked->CountInCategories(TrackedObjectRegistry::kAiVehicle), 0);
    // An ordinary Stop also logs context.RemoveListener. That line is absent here because the
    // player leaves the listeners of a departing context alone.
    EXPECT_EQ(log, std::vector<std::string>{"focus.SetSecondTarget none"});
    EXPECT_EQ(ports.secondTarget, nullptr);
    // The departed context's listeners are not the player's to clear; a seat event reaching
    // it late attaches nothing.
    character.context.listeners.clear();
    player->OnControlEvent(PadRecordingPlayer::kEventSeated, 0, &character.context, 0);
    EXPECT_FALSE(player->IsAttached());
    const size_t sent = car.vehicle.sent.size();
    list->Tick();
    EXPECT_EQ(car.vehicle.sent.size(), sent);
    log.clear();
    r->Stop();
    // Stop still takes the player off the list, but logs nothing: the focus was cleared on
    // release, and the context must not be called once it has gone.
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(log, std::vector<std::string>{});
    EXPECT_EQ(car.dynamics.calls, "driven;activate;");
}

TEST_F(PadRecordingTest, FocusSnapshotsAtTheEntryRate) {
    // At 10 a second an entry is due every 12 ticks, so 120 ticks hold ten periods, yet 9
    // snapshots are applied: one period passes without any. At 60 a second the five snapshots run
    // out long before the ticks do, so their number decides and not the rate.
    struct Row {
        const char* what;
        uint16_t rate;
        bool focus;
        int snapshots;  // entries 2 ... N - 1
        int expected;   // applied within 120 ticks
    } rows[] = {
        {"10 a second", 10, true, 20, 9},
        {"all of them", 60, true, 5, 5},
        {"rate 0: none", 0, true, 5, 0},
        {"not the focus", 10, false, 5, 0},
    };
    for (const Row& row : rows) {
        PadRecordingWriter writer;
        // The first entry is the word that Start hands to the traffic, as the start and stop test
        // shows, so the snapshots begin at entry 2.
        writer.Rate(row.rate).Samples(30, {}).Entry({1, 0, 0, 0});
        for (int i = 0; i < row.snapshots; ++i) writer.Entry(std::vector<uint8_t>(12, static_cast<uint8_t>(i)));
        Write("R.PAD", writer.Write());
        PadRecording* r = Make("R.PAD", 1, row.focus);
        KitPadVehicle car(283);
        // Has to match the 12 bytes written for each snapshot entry, because the vehicle decides
        // how many bytes a snapshot takes.
        car.dynamics.snapshots.size = 12;
        r->Start(&character);
        character.context.Enter(&car.vehicle);
        for (int i = 0; i < 120; ++i) list->Tick();
        EXPECT_EQ(static_cast<int>(car.dynamics.snapshots.read.size()), row.expected) << row.what;
        // The car is local to one turn of the loop while the character stays for the next, so the
        // vehicle is left and the player stopped before the turn ends.
        character.context.Leave();
        r->Stop();
    }
}

TEST_F(PadRecordingTest, ASnapshotThatRunsPastTheFileIsNotApplied) {
    // Entry 2 holds 4 bytes where the vehicle's snapshot takes 12; entry 3 is whole.
    PadRecordingWriter writer;
    // Entry 2 has the full 12 bytes that the vehicle takes, and entry 3 has 4. At rate 120 one
    // entry is due per tick, so the 10 ticks below are enough to reach both.
    writer.Rate(120).Samples(4, {}).Entry({1, 0, 0, 0}).Entry(std::vector<uint8_t>(12, 7)).Entry({9, 9, 9, 9});
    const std::string whole = writer.Write();
    // Entry 3 placed on the file's last word.
    const uint32_t last = static_cast<uint32_t>(whole.size() - 4);
    // The first Write serves to learn the file's size. From an offset of size - 4 a 12-byte
    // snapshot would end 8 bytes past the file.
    Write("R.PAD", writer.EntryOffset(3, last).Write());
    PadRecording* r = Make("R.PAD", 1, true);
    // Loading accepts the file because the offset itself lies inside it. Whether a snapshot fits
    // depends on the vehicle's size, so that is settled when the entry is applied.
    ASSERT_TRUE(r->Recording()->IsReady());
    KitPadVehicle car(283);
    car.dynamics.snapshots.size = 12;
    r->Start(&character);
    character.context.Enter(&car.vehicle);
    for (int i = 0; i < 10; ++i) list->Tick();
    EXPECT_EQ(static_cast<int>(car.dynamics.snapshots.read.size()), 1) << "entry 2 applied, entry 3 skipped";
    // The index stands at 3 after a single applied snapshot, so it must not be taken as a count of
    // snapshots.
    EXPECT_EQ(r->Player()->EntryIndex(), 3u);
    character.context.Leave();
}

TEST_F(PadRecordingTest, SnapshotsGoToTheVehicleInEntryOrder) {
    // The size is left at the kit's default here, which 88 bytes match. One pattern counts up from
    // 0 and the other down from 200, and they differ at every position, so swapped entries cannot
    // pass.
    std::vector<uint8_t> first(88), second(88);
    for (int i = 0; i < 88; ++i) {
        first[i] = static_cast<uint8_t>(i);
        second[i] = static_cast<uint8_t>(200 - i);
    }
    Write("R.PAD", PadRecordingWriter().Rate(60).Samples(10, {}).Entry({1, 0, 0, 0}).Entry(first).Entry(second).Write());
    PadRecording* r = Make("R.PAD", 1, true);
    KitPadVehicle car(283);
    r->Start(&character);
    character.context.Enter(&car.vehicle);
    for (int i = 0; i < 60; ++i) list->Tick();
    ASSERT_EQ(car.dynamics.snapshots.read.size(), 2u);
    EXPECT_EQ(car.dynamics.snapshots.read[0], first);
    EXPECT_EQ(car.dynamics.snapshots.read[1], second);
    // At 60 a second both snapshots are applied within the first few ticks. The index then rests
    // at the limit for the remaining ones and nothing is read past the last entry.
    EXPECT_EQ(r->Player()->EntryIndex(), r->Player()->EntryLimit());
    character.context.Leave();
}

TEST_F(PadRecordingTest, AThirtyThirdPlayerIsRefused) {
    Write("R.PAD", PadRecordingWriter().Samples(2, {}).Write());
    for (int i = 0; i < PadRecordingPlayerList::kCapacity; ++i) {
        PadRecording* r = Make("R.PAD");
        r->Start(&character);
        ASSERT_NE(r->Player(), nullptr);
    }
    EXPECT_TRUE(list->IsFull());
    PadRecording* extra = Make("R.PAD");
    extra->Start(&character);
    // A full list makes Start give up the new player and leave Player() null, without disturbing
    // the ones already listed.
    EXPECT_EQ(extra->Player(), nullptr);
    EXPECT_EQ(list->Count(), PadRecordingPlayerList::kCapacity);
    EXPECT_FALSE(list->Add(nullptr));
    // Players leave the list when they go; a place frees up.
    recordings.front()->Stop();
    EXPECT_EQ(list->Count(), PadRecordingPlayerList::kCapacity - 1);
    // The refusal leaves the recording usable: the same object starts once a place is free, with
    // no new Init.
    extra->Start(&character);
    EXPECT_NE(extra->Player(), nullptr);
}

}  // namespace
