/*
 * Checks how LevelSetup turns a mission number into a game mode, file names, a start position,
 * traffic, mood and model lists. The usual path is to write a mission file into the test folder,
 * call SelectMission, which queues the record read on the task list, and drain that list before
 * looking at anything the record supplies. What depends only on the mission number or on a setter
 * can be checked without draining. A file that is absent or malformed queues nothing and turns the
 * selection into free ride, mode 77 with city 1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "input/ReplayBuffer.h"
#include "kit/city/CityWriters.h"
#include "platform/Debug.h"
#include "world/LevelSetup.h"
#include "world/MissionRecordSource.h"

namespace {

class LevelSetupTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        // The task list is made before LevelSetup because a selection leaves its record read there
        // for Run to carry out.
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        setup = CreateService<LevelSetup>(ServiceId::LevelSetup);
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to use a
        // null setup.
        ASSERT_NE(setup, nullptr);
    }
    // Runs what a test left queued while LevelSetup still exists, then destroys LevelSetup before
    // the list its reads wait on. The base class goes last, as its SetUp came first.
    void TearDown() override {
        tasks->Run();
        ServiceTable::Destroy(ServiceId::LevelSetup);
        ServiceTable::Destroy(ServiceId::TaskList);
        ServiceTable::Destroy(ServiceId::GameClock);
        FileServicesTest::TearDown();
    }
    void WriteMission(int mission, const citykit::Bytes& file) {
        char name[64];
        // The precision in %.2d is a minimum of two digits: 5 gives Mission05.mpc and 101 gives
        // Mission101.mpc, matching the names LevelSetup builds. Tests that loop write the same
        // mission repeatedly and rely on the newest content being read.
        std::snprintf(name, sizeof name, "Missions/Mission%.2d.mpc", mission);
        folder.Write(name, citykit::AsString(file));
    }
    // Stops after 1000 runs, so a task that never finishes fails the test instead of hanging it.
    // The ASSERT returns from Drain only; the calling test carries on after a failure.
    void Drain() {
        for (int i = 0; i < 1000 && !tasks->IsEmpty(); ++i) tasks->Run();
        ASSERT_TRUE(tasks->IsEmpty());
    }
    // Calls a path method through a member pointer with a local buffer. The result is copied into
    // a std::string before the buffer goes out of scope; handing back the char* itself would leave
    // it dangling.
    std::string Path(char* (LevelSetup::*op)(char*)) {
        char out[LevelSetup::kPathCapacity];
        return (setup->*op)(out);
    }
    TaskList* tasks = nullptr;
    LevelSetup* setup = nullptr;
};

// Each row pairs a mission with its mode. Some missions share a lower mode (178 and 179 both give
// 31), some keep their own number (20, 78, 100), and zero, negatives and numbers such as 41 or 163
// give 77. Neighbours can differ: 77 and 79 give 77 while 78 stays 78, so rows cannot be merged
// into ranges unchecked.
TEST(LevelSetupModes, BaseMissionTable) {
    const struct {
        int mission, mode;
    } rows[] = {{1, 1},    {101, 1},  {102, 1},  {104, 77}, {121, 5},  {145, 77}, {150, 14}, {178, 31},
                {179, 31}, {180, 24}, {181, 25}, {182, 29}, {183, 77}, {41, 77},  {45, 77},  {49, 77},
                {68, 77},  {77, 77},  {79, 77},  {82, 77},  {78, 78},  {84, 84},  {100, 100}, {0, 77},
                {-5, 77},  {20, 20},  {31, 31},  {163, 77}, {170, 77}, {71, 71},  {67, 67},  {85, 77}};
    for (const auto& r : rows) EXPECT_EQ(LevelSetup::BaseMission(r.mission), r.mode) << r.mission;
}

TEST_F(LevelSetupTest, MissionFilesAreNamedFromMissionAndMode) {
    citykit::MissionDesc m;
    m.cityId = 1;
    WriteMission(101, citykit::MissionFile(citykit::EmmsRecord(m)));
    setup->SelectMission(101);
    EXPECT_EQ(setup->GameMode(), 1);
    // Mission 101 has mode 1: the vehicle and .dam names use the mode, the .mpc name the mission
    // number. None of them needs the record, so they are checked before Drain; the city names
    // below wait for its cityId.
    EXPECT_EQ(Path(&LevelSetup::VehiclesPath), "Vehicles\\Mission01.vvv");
    EXPECT_EQ(Path(&LevelSetup::MissionDamPath), "Missions\\mission01.dam");
    EXPECT_EQ(Path(&LevelSetup::MissionMpcPath), "Missions\\Mission101.mpc");
    Drain();
    EXPECT_EQ(Path(&LevelSetup::CityContainerPath), "Cities\\Miami_Day_PC.vkc");
    EXPECT_EQ(Path(&LevelSetup::ModelPackagePath), "Vehicles\\Miami.vvs");
}

// City 5 has its own name, Train_Mi, but takes its car globals from the Istanbul folder, so that
// path cannot be derived from CityName.
TEST_F(LevelSetupTest, TrainMissionsUseTheTrainCity) {
    citykit::MissionDesc m;
    m.cityId = 5;
    WriteMission(178, citykit::MissionFile(citykit::EmmsRecord(m)));
    setup->SelectMission(178);
    Drain();
    EXPECT_EQ(Path(&LevelSetup::CityName), "Train_Mi");
    EXPECT_EQ(Path(&LevelSetup::CityContainerPath), "Cities\\Train_Mi_Day_PC.vkc");
    EXPECT_EQ(Path(&LevelSetup::CarGlobalsPath), "Vehicles\\Istanbul\\CarGlobalsIstanbul.vgt");
}

TEST_F(LevelSetupTest, FreeRideAtNightInNice) {
    citykit::MissionDesc m;
    m.cityId = 3;
    WriteMission(80, citykit::MissionFile(citykit::EmmsRecord(m)));
    // Both setters run before the selection, so the later checks also show that neither
    // SelectMission nor the record read resets the time of day or the vehicle model.
    setup->SetTimeOfDay(3);
    setup->SetVehicleModel(19);
    setup->SelectMission(80);
    Drain();
    EXPECT_EQ(setup->GameMode(), 80);
    EXPECT_EQ(setup->Settings().cityId, 3);  // the record read replaced what SelectMission stored
    // The stored cityId and CityId() number the cities differently: the stored 3 comes out as 4
    // here. The two must not be compared or swapped.
    EXPECT_EQ(setup->CityId(), 4);
    // Time of day 3 becomes index 2, which picks the Night container.
    EXPECT_EQ(setup->DayNightIndex(), 2);
    EXPECT_EQ(Path(&LevelSetup::CityContainerPath), "Cities\\Nice_Night_PC.vkc");
    EXPECT_EQ(Path(&LevelSetup::CarGlobalsPath), "Vehicles\\Nice\\CarGlobalsNice.vgt");
    platform::headless::ClearDebugLog();
    EXPECT_EQ(Path(&LevelSetup::VehiclesPath), "Vehicles\\Nice_artic_truck.vvv");
    EXPECT_NE(platform::headless::ConsoleLog().find("\nVVV file: Vehicles\\Nice_artic_truck.vvv"), std::string::npos);
    setup->SetVehicleModel(70);
    EXPECT_EQ(Path(&LevelSetup::VehiclesPath), "Vehicles\\Nice_boat.vvv");
    // Starts at 9 so that an x or w left unwritten would fail. In free ride the position comes
    // from a table row picked by start index and by boat or road model, and w comes with it,
    // unlike the 1 an ordinary mission gives.
    Vec4 start(9, 9, 9, 9);
    setup->SetStartIndex(1);
    setup->StartPosition(&start);
    EXPECT_FLOAT_EQ(start.x, 1250.66f);
    EXPECT_FLOAT_EQ(start.w, 0.81681406f);
    setup->SetStartIndex(3);  // boats start from the road row 3
    setup->StartPosition(&start);
    EXPECT_FLOAT_EQ(start.x, 2756.24f);
    setup->SetStartIndex(9);  // beyond the front end's rows: row 0 (a boat row here)
    setup->StartPosition(&start);
    EXPECT_FLOAT_EQ(start.x, -2530.8f);
    // Model 5 is no boat. With the start index still 9 the fallback is row 0 again, but of the
    // road rows, hence a different x.
    setup->SetVehicleModel(5);
    setup->StartPosition(&start);
    EXPECT_FLOAT_EQ(start.x, -2878.26f);
}

TEST_F(LevelSetupTest, MissingOrForeignSettingsFallBackToFreeRideInMiami) {
    citykit::MissionDesc m;
    m.cityId = 5;
    // Differs from the 5.0 stored before each selection, so a fallback that copied part of a bad
    // record would show in startX.
    m.startX = 11.0f;
    WriteMission(2, citykit::MissionFile(citykit::EmmsRecord(m), "XXXX"));
    WriteMission(3, citykit::MissionFile(citykit::Bytes(36, 1)));  // an "EMMS" too short for the record
    citykit::Bytes cut = citykit::MissionFile(citykit::EmmsRecord(m));
    cut.pop_back();  // the record's last byte would be read as zero
    WriteMission(5, cut);
    // Mission 4 has no file. Each pass first sets startX, the start index and the free ride flag
    // to values the fallback does not produce, because the pass before has already left the
    // fallback state behind.
    for (int mission : {2, 3, 4, 5}) {
        setup->Settings().startX = 5.0f;
        setup->SetStartIndex(2);
        setup->SetFreeRideFlag(0);
        setup->SelectMission(mission);
        // SelectMission itself recognises an unusable file, so no read is queued and the state
        // below is settled without Drain.
        EXPECT_TRUE(tasks->IsEmpty()) << mission;
        EXPECT_EQ(setup->MissionNumber(), 77);
        EXPECT_EQ(setup->GameMode(), 77);
        EXPECT_EQ(setup->Settings().cityId, 1);
        EXPECT_EQ(setup->StartIndex(), 0);
        EXPECT_EQ(setup->FreeRideFlag(), 1);
        EXPECT_EQ(setup->Settings().startX, 5.0f);  // the record is left alone
    }
}

// Only marker and present byte together keep the stored 12, 0, 90 and 95. With either one absent
// the words become 7, 1, 130 and 135.
TEST_F(LevelSetupTest, TrafficDefaultsReplaceAbsentTrafficBlocks) {
    const struct {
        bool marker;
        uint8_t present;
        bool defaults;
    } rows[] = {{true, 1, false}, {false, 1, true}, {true, 0, true}};
    for (const auto& r : rows) {
        citykit::MissionDesc m;
        m.trafficMarker = r.marker;
        m.trafficPresent = r.present;
        WriteMission(5, citykit::MissionFile(citykit::EmmsRecord(m)));
        setup->SelectMission(5);
        Drain();
        uint32_t words[5];
        setup->TrafficSettings(words);
        // Words 3 and 4 hold float bits in integers, so they are copied out. A numeric conversion
        // would read the bits of 90.0f as 1119092736.
        float inner, outer;
        std::memcpy(&inner, &words[3], 4);
        std::memcpy(&outer, &words[4], 4);
        // The low byte is handed out as stored even when defaults replace the rest: the second row
        // gives 1 together with the defaults.
        EXPECT_EQ(words[0] & 0xFF, r.present);
        EXPECT_EQ(int32_t(words[1]), r.defaults ? 7 : 12);
        EXPECT_EQ(int32_t(words[2]), r.defaults ? 1 : 0);
        EXPECT_EQ(inner, r.defaults ? 130.0f : 90.0f);
        EXPECT_EQ(outer, r.defaults ? 135.0f : 95.0f);
    }
}

// Each float field of the settings record (by its stored offset) holding a NaN or an infinity is
// replaced, with a line naming the file and the field: the start by 0, a traffic distance by its
// default. The other fields keep what was stored.
TEST_F(LevelSetupTest, NonFiniteSettingsFloatsAreReplacedAndNamed) {
    // The rows stand in the same order as the stored and expected arrays below, which share their
    // index. A new field needs the same place in all three, and the loop bound of 4 raised.
    const struct {
        uint32_t offset;
        const char* field;
        float replacement;
    } fields[] = {{0, "start position x", 0.0f},
                  {4, "start position z", 0.0f},
                  {32, "traffic inner distance", 130.0f},
                  {36, "traffic outer distance", 135.0f}};
    const uint32_t values[] = {0x7FC00000u, 0xFFFFFFFFu, 0x7F800000u, 0xFF800000u};  // NaNs, +inf, -inf
    for (const auto& f : fields) {
        for (uint32_t bits : values) {
            SCOPED_TRACE(std::string(f.field) + " " + std::to_string(bits));
            citykit::MissionDesc m;
            m.startX = 10.0f;
            m.startZ = 20.0f;
            citykit::Bytes emms = citykit::EmmsRecord(m);
            // Patches the raw bits in at the field's offset. The record is built anew on each
            // pass, so just one field is bad at a time.
            std::memcpy(emms.data() + f.offset, &bits, 4);
            WriteMission(5, citykit::MissionFile(emms));
            // Earlier passes log the same file and field, so without clearing, an old line could
            // satisfy the search.
            platform::headless::ClearDebugLog();
            setup->SelectMission(5);
            Drain();
            const std::string said = platform::headless::DebugLog();
            EXPECT_NE(said.find("Missions\\Mission05.mpc: mission settings field \"" + std::string(f.field) + "\" is not a finite"),
                      std::string::npos)
                << said;
            const MissionSettings& got = setup->Settings();
            const float stored[] = {got.startX, got.startZ, got.trafficInner, got.trafficOuter};
            // 90 and 95 are what a default MissionDesc stores. With the bad value at offset 4 the
            // four results have to be 10, 0, 90 and 95.
            const float expected[] = {10.0f, 20.0f, 90.0f, 95.0f};
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(stored[i], fields[i].offset == f.offset ? f.replacement : expected[i]) << fields[i].field;
        }
    }
}

// A traffic distance below one unit (the inner one is the radius within which the mission's
// objects come into play) takes its default with a line naming the file, the field and the value;
// one unit and more is kept. The traffic words handed out carry what the record then holds.
TEST_F(LevelSetupTest, TrafficDistancesBelowAUnitTakeTheirDefaults) {
    const struct {
        uint32_t bits;
        const char* line;  // null: kept
    } values[] = {
        {0x80000000u, "is -0, below 1, 130 used"},          // -0
        {0x00000001u, "is 1.4013e-45, below 1, 130 used"},  // the least denormal
        {0xFF61B1E6u, "is -3e+38, below 1, 130 used"},
        {0x3F7FFFFFu, "is 1, below 1, 130 used"},  // just under one (printed rounded)
        {0x7FC00000u, "is not a finite number, 130 used"},
        {0x7F800000u, "is not a finite number, 130 used"},
        {0xFF800000u, "is not a finite number, 130 used"},
        {0x3F800000u, nullptr},  // 1
        {0x43160000u, nullptr},  // 150
    };
    for (const auto& v : values) {
        for (uint32_t offset : {32u, 36u}) {
            SCOPED_TRACE(std::to_string(v.bits) + " at " + std::to_string(offset));
            const bool inner = offset == 32;
            const char* field = inner ? "traffic inner distance" : "traffic outer distance";
            // The default description's traffic block counts as present, as the kept 90 and 95 in
            // the test above show. Were it absent, 130 and 135 would appear whatever the bits.
            citykit::Bytes emms = citykit::EmmsRecord(citykit::MissionDesc{});
            std::memcpy(emms.data() + offset, &v.bits, 4);
            WriteMission(5, citykit::MissionFile(emms));
            platform::headless::ClearDebugLog();
            setup->SelectMission(5);
            Drain();
            const std::string said = platform::headless::DebugLog();
            uint32_t words[5];
            setup->TrafficSettings(words);
            float stored;
            std::memcpy(&stored, &v.bits, 4);
            float got;
            std::memcpy(&got, &words[inner ? 3 : 4], 4);
            // A kept value has to come back unchanged and without any field line in the log. The
            // stored float is compared only here, as a NaN never equals itself.
            if (!v.line) {
                EXPECT_EQ(got, stored);
                EXPECT_EQ(said.find("mission settings field"), std::string::npos) << said;
                continue;
            }
            std::string line = "LevelSetup: Missions\\Mission05.mpc: mission settings field \"" + std::string(field) + "\" " + v.line;
            // The table spells out the inner default. The text ends in "130 used", eight
            // characters, so replacing three characters from size - 8 turns it into "135 used" for
            // the outer distance.
            if (!inner) line.replace(line.size() - 8, 3, "135");
            EXPECT_NE(said.find(line), std::string::npos) << said;
            EXPECT_EQ(got, inner ? 130.0f : 135.0f);
        }
    }
}

TEST_F(LevelSetupTest, RecordChangesOnlyWhenTheTaskRuns) {
    citykit::MissionDesc a;
    a.startX = 10.0f;
    a.startZ = 20.0f;
    a.mood = 7;
    citykit::MissionDesc b = a;
    b.startX = 30.0f;
    b.mood = 9;
    WriteMission(6, citykit::MissionFile(citykit::EmmsRecord(a)));
    WriteMission(7, citykit::MissionFile(citykit::EmmsRecord(b)));
    setup->SelectMission(6);
    Drain();
    setup->SelectMission(7);
    // Mission 7 is selected but its read has not run, so start and mood are still those of mission
    // 6. Code running between the selection and the task sees the old record.
    EXPECT_EQ(setup->Settings().startX, 10.0f);
    EXPECT_EQ(setup->MoodNumber(), 7);
    // A second selection while the read is pending ends it first and then reads its own.
    setup->SelectMission(6);
    setup->SelectMission(7);
    Drain();
    Vec4 start;
    // Outside free ride the record supplies x and z, while y comes out as 0 and w as 1. z is 20
    // for both missions because b was copied from a.
    setup->StartPosition(&start);
    EXPECT_EQ(start.x, 30.0f);
    EXPECT_EQ(start.y, 0.0f);
    EXPECT_EQ(start.z, 20.0f);
    EXPECT_EQ(start.w, 1.0f);
    EXPECT_EQ(setup->MoodNumber(), 9);
}

TEST_F(LevelSetupTest, MoodNumberAndRainInFreeRide) {
    citykit::MissionDesc m;
    m.cityId = 5;
    WriteMission(83, citykit::MissionFile(citykit::EmmsRecord(m)));
    setup->SelectMission(83);
    Drain();
    // In free ride the mood number follows the weather and time setters. With time 2, weather 2, 1
    // and 0 give 54, 66 and 50.
    setup->SetWeather(2);
    setup->SetTimeOfDay(2);
    EXPECT_EQ(setup->MoodNumber(), 54);
    setup->SetWeather(1);
    EXPECT_EQ(setup->MoodNumber(), 56 + 4 * 2 + 2);
    setup->SetWeather(0);
    EXPECT_EQ(setup->MoodNumber(), 32 + 8 * 2 + 2);
    EXPECT_EQ(setup->RainAmount(), 0.0f);
    setup->SetWeather(2);
    GameClock* clock = CreateService<GameClock>(ServiceId::GameClock);
    ASSERT_NE(clock, nullptr);
    // Rain grows with the ticks and is held at 1 from 144000 on: 72000 / 144000 = 0.5, and 500000
    // gives 1 instead of about 3.47.
    clock->SetTicks(72000);
    EXPECT_FLOAT_EQ(setup->RainAmount(), 0.5f);
    clock->SetTicks(144000);
    EXPECT_EQ(setup->RainAmount(), 1.0f);
    clock->SetTicks(500000);
    EXPECT_EQ(setup->RainAmount(), 1.0f);
}

// A store with one settable record. Another key or an empty buffer gives null and leaves size
// unwritten. The pointer returned goes into bytes, so it holds only until that vector changes or
// the store is destroyed.
class Record129 : public MissionRecordSource {
public:
    const uint8_t* FindRecord(int32_t key, uint32_t* size) override {
        if (key != kMissionModelRecordKey || bytes.empty()) return nullptr;
        *size = uint32_t(bytes.size());
        return bytes.data();
    }
    citykit::Bytes bytes;
};

TEST_F(LevelSetupTest, MissionModelsComeFromRecord129OrTheFreeRideModel) {
    setup->SelectMission(77);  // no file: free ride
    setup->SetVehicleModel(31);
    EXPECT_EQ(setup->MissionModelCount(), 1);
    EXPECT_EQ(setup->MissionModel(0), 31);
    // Handed to the ServiceTable. The fixture's TearDown does not cover this service, so the test
    // calls Destroy itself at its end.
    auto* store = new Record129;
    ServiceTable::Set(ServiceId::MissionStateStore, store);
    store->bytes = citykit::Bytes(4, 0);
    store->bytes[0] = 3;  // claims three models but holds one
    citykit::PutU32(store->bytes, 4, 44);
    EXPECT_EQ(setup->MissionModelCount(), 3);
    EXPECT_EQ(setup->MissionModel(0), 44);
    // The count is passed on as stored, but an index beyond the bytes held gives -1. A loop up to
    // MissionModelCount has to expect that.
    EXPECT_EQ(setup->MissionModel(1), -1);
    ServiceTable::Destroy(ServiceId::MissionStateStore);
}

TEST_F(LevelSetupTest, ModeTables) {
    // No city has been chosen yet, so there is no table. Callers need a null check before walking
    // the result.
    EXPECT_EQ(setup->CityTrafficModels(), nullptr);
    setup->Settings().cityId = 2;
    const TrafficModelWeight* t = setup->CityTrafficModels();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0].model, 2);
    // The table carries no length; an entry with model kEndOfModels closes it. Counting 17 entries
    // makes index 16 the last real one.
    int n = 0;
    while (t[n].model != LevelSetup::kEndOfModels) ++n;
    EXPECT_EQ(n, 17);
    EXPECT_EQ(t[16].model, 44);
    EXPECT_FLOAT_EQ(t[16].weight, 0.2f);
    setup->SelectMission(131);  // mode 11
    EXPECT_EQ(setup->GameMode(), 77);  // no file: free ride
    const int32_t* list = LevelSetup::MissionModelList(11);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[5], 67);
    EXPECT_EQ(list[6], LevelSetup::kEndOfModels);
    // No list and an empty list are different answers: modes 20 and 49 give null, while mode 38
    // gives a list whose first entry is already the end marker.
    EXPECT_EQ(LevelSetup::MissionModelList(20), nullptr);
    EXPECT_EQ(LevelSetup::MissionModelList(49), nullptr);
    ASSERT_NE(LevelSetup::MissionModelList(38), nullptr);
    EXPECT_EQ(LevelSetup::MissionModelList(38)[0], LevelSetup::kEndOfModels);
    EXPECT_TRUE(setup->IsBoatModel(91));
    EXPECT_FALSE(setup->IsBoatModel(49));
    EXPECT_EQ(setup->RotatingModelCount(), 3);  // mode 77
}

// The static Live() and the out parameter of SelfRef both have to lead to the very object the
// fixture created.
TEST_F(LevelSetupTest, ServesTheReplayBuffer) {
    EXPECT_EQ(LevelSetupQueries::Live(), setup);
    LevelSetup* self = nullptr;
    setup->SelfRef(&self);
    EXPECT_EQ(self, setup);
}

}  // namespace
