/*
 * Turns the selected mission number and the free-ride choices (vehicle, start index, time of day,
 * weather) into file paths, start positions, model lists and mood numbers for the level.
 * SelectMission comes first: it derives the game mode and starts a read of the mission's ".mpc",
 * which the task list finishes through MissionSettingsReader::Run. The reader writes straight into
 * settings_, so answers that depend on the city, start or traffic hold the earlier values until
 * that read is done. The other queries compute their result on each call from those fields and the
 * constant tables.
 */
#include "world/LevelSetup.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "platform/Debug.h"
#include "platform/Memory.h"
#include "world/MissionRecordSource.h"

VELKOR_REGISTER_SERVICE(LevelSetup, CreateOnHeap<LevelSetup>);

// The cast is unchecked, so whatever is registered in this slot must derive from
// LevelSetupQueries. A null slot stays null through the cast.
LevelSetupQueries* LevelSetupQueries::Live() {
    return static_cast<LevelSetupQueries*>(ServiceTable::Get(ServiceId::LevelSetup));
}
// The record store lives in the MissionStateStore slot. MissionModelCount and MissionModel both
// test the result for null, so they also work before a store exists.
MissionRecordSource* MissionRecordSource::Live() {
    return static_cast<MissionRecordSource*>(ServiceTable::Get(ServiceId::MissionStateStore));
}

namespace {

constexpr uint32_t kEmmsTag = MakeTag("EMMS");
constexpr int kEnd = LevelSetup::kEndOfModels;

// The free-ride start rows of one city: three boat rows, then rows 0-3 (row 3 of Miami has a
// second form for mode 78).
struct StartRow {
    float x, y, z, heading;
};
// StartPosition relies on this layout in all three city tables: entries 0-2 are the boat rows for
// start index 0-2, and entries 3-6 are the other rows for start index 0-3. Headings are in
// radians.
constexpr StartRow kMiamiRows[] = {
    {-532.5f, -2.2f, 1160.0f, -3.1415927f}, {-178.0f, -2.2f, -758.4f, 1.4137167f},
    {1243.25f, -2.2f, 0.0f, -3.1415927f},   {1988.15f, 1.0f, -1081.6f, -3.1415927f},
    {-836.5f, 1.0f, 1486.1f, -3.1415927f},  {-510.0f, 1.0f, -560.0f, 3.0473452f},
    {1308.4f, 1.0f, 6.0f, -3.1415927f},
};
constexpr StartRow kMiamiRow3Mode78 = {1318.7f, 1.0f, -79.2f, -2.670354f};
constexpr StartRow kNiceRows[] = {
    {-2530.8f, 0.25f, 692.71f, -3.1415927f}, {1250.66f, 0.25f, 271.88f, 0.81681406f},
    {2709.7f, 0.25f, 600.15f, -3.1101768f},  {-2878.26f, 1.0f, 681.531f, -3.1415927f},
    {-186.02f, 6.909f, -228.0f, -3.063053f}, {1720.473f, 80.492f, 451.865f, 3.063053f},
    {2756.24f, 73.0f, -377.717f, -1.8849558f},
};
constexpr StartRow kIstanbulRows[] = {
    {387.5f, -0.25f, -277.9f, -2.591814f},     {2048.25f, -0.25f, -460.73f, -2.7488937f},
    {-763.0f, -0.25f, 2217.6f, 0.7853982f},    {-701.541f, 13.0f, 883.47f, 2.4975662f},
    {1250.593f, 5.0f, 886.778f, 2.62323f},     {1337.864f, 16.0f, 1773.79f, 2.4818583f},
    {2121.0632f, 30.0f, -1125.1559f, 1.9477875f},
};

// These tables carry no length. The entry whose model is kEnd closes each one, so it must stay
// last; its weight of 0 is only filler.
constexpr TrafficModelWeight kMiamiTraffic[] = {
    {2, 1.0f},   {6, 0.3f},   {10, 0.6f},  {22, 0.3f},  {23, 0.4f},  {24, 0.8f},  {31, 0.2f},
    {32, 0.8f},  {33, 0.6f},  {34, 0.3f},  {35, 0.4f},  {36, 0.3f},  {37, 0.3f},  {38, 0.3f},
    {39, 0.4f},  {40, 1.0f},  {44, 0.2f},  {kEnd, 0.0f},
};
constexpr TrafficModelWeight kNiceTraffic[] = {
    {13, 0.3f}, {16, 0.4f}, {17, 0.7f}, {25, 0.6f}, {27, 0.4f}, {50, 0.6f}, {51, 0.3f}, {52, 0.6f},
    {53, 0.6f}, {55, 0.3f}, {56, 0.8f}, {58, 0.4f}, {59, 0.3f}, {60, 0.4f}, {61, 1.0f}, {62, 0.8f},
    {67, 0.2f}, {68, 0.2f}, {92, 0.8f}, {93, 0.6f}, {94, 0.3f}, {kEnd, 0.0f},
};
constexpr TrafficModelWeight kIstanbulTraffic[] = {
    {15, 0.3f}, {21, 1.0f}, {28, 0.6f}, {29, 0.8f}, {30, 0.8f}, {72, 0.3f}, {73, 0.4f},
    {74, 0.2f}, {75, 0.6f}, {76, 0.4f}, {77, 0.5f}, {81, 0.2f}, {82, 0.2f}, {kEnd, 0.0f},
};

// Mission model lists by game mode 1-48; null where a mode has none.
constexpr int32_t kList1[] = {33, 37, 44, 31, kEnd};
constexpr int32_t kList2[] = {33, 37, kEnd};
constexpr int32_t kList3[] = {33, 34, 37, kEnd};
constexpr int32_t kList4[] = {33, 34, 37, 44, 31, kEnd};
constexpr int32_t kList5[] = {33, 34, 37, kEnd};
constexpr int32_t kList6[] = {33, 35, kEnd};
constexpr int32_t kList7[] = {33, 38, 35, kEnd};
constexpr int32_t kList8[] = {33, 35, kEnd};
constexpr int32_t kList9[] = {33, 38, kEnd};
constexpr int32_t kList10[] = {40, 38, kEnd};
constexpr int32_t kList11[] = {55, 13, 51, 94, 68, 67, kEnd};
constexpr int32_t kList12[] = {13, 51, 60, 94, kEnd};
constexpr int32_t kList13[] = {13, 51, 60, 58, kEnd};
constexpr int32_t kList14[] = {94, kEnd};
constexpr int32_t kList15[] = {55, 60, 94, kEnd};
constexpr int32_t kList16[] = {55, 53, kEnd};
constexpr int32_t kList17[] = {53, kEnd};
constexpr int32_t kList18[] = {55, 16, 60, kEnd};
constexpr int32_t kList19[] = {93, kEnd};
constexpr int32_t kList21[] = {55, 54, kEnd};
constexpr int32_t kList22[] = {72, 81, 82, kEnd};
constexpr int32_t kList23[] = {34, kEnd};
constexpr int32_t kList24[] = {15, kEnd};
constexpr int32_t kList25[] = {72, kEnd};
constexpr int32_t kList26[] = {72, kEnd};
constexpr int32_t kList27[] = {72, 15, kEnd};
constexpr int32_t kList28[] = {77, 15, kEnd};
constexpr int32_t kList29[] = {72, kEnd};
constexpr int32_t kList30[] = {15, kEnd};
constexpr int32_t kList31[] = {74, 72, 73, 75, 76, 77, 82, 81, 15, kEnd};
constexpr int32_t kList32[] = {40, kEnd};
constexpr int32_t kList33[] = {34, kEnd};
constexpr int32_t kList34[] = {50, kEnd};
constexpr int32_t kList35[] = {13, kEnd};
constexpr int32_t kList36[] = {74, kEnd};
constexpr int32_t kList37[] = {72, kEnd};
constexpr int32_t kList39[] = {32, kEnd};
constexpr int32_t kList43[] = {25, kEnd};
constexpr int32_t kList44[] = {55, kEnd};
constexpr int32_t kList47[] = {30, kEnd};
constexpr int32_t kList48[] = {28, kEnd};
constexpr int32_t kEmptyList[] = {kEnd};

// The position in the table is the game mode, so an entry may not be dropped or moved. Modes 0,
// 20, 41 and 45 have no list, while 38, 40, 42 and 46 have one that ends at once; IsMissionModel
// answers false for both kinds.
constexpr const int32_t* kMissionModelLists[49] = {
    nullptr, kList1,  kList2,  kList3,     kList4,  kList5,     kList6,     kList7,     kList8,  kList9,
    kList10, kList11, kList12, kList13,    kList14, kList15,    kList16,    kList17,    kList18, kList19,
    nullptr, kList21, kList22, kList23,    kList24, kList25,    kList26,    kList27,    kList28, kList29,
    kList30, kList31, kList32, kList33,    kList34, kList35,    kList36,    kList37,    kEmptyList, kList39,
    kEmptyList, nullptr, kEmptyList, kList43, kList44, nullptr, kEmptyList, kList47, kList48,
};

// Mission numbers above 100 and the game mode each shares with a story mission.
struct ModeRange {
    int16_t first, last, mode;
};
// Both ends of a range are included. The rows are grouped by mode and not sorted by number, which
// is fine for the linear search in BaseMission; the ranges do not overlap, so their order does not
// change the result.
constexpr ModeRange kVariantModes[] = {
    {101, 102, 1},   {103, 103, 2},   {105, 105, 3},   {106, 107, 4},   {108, 109, 5},   {121, 121, 5},
    {110, 111, 6},   {112, 112, 7},   {122, 122, 7},   {113, 115, 8},   {116, 117, 9},   {118, 120, 10},
    {130, 131, 11},  {134, 134, 13},  {135, 135, 14},  {150, 150, 14},  {136, 136, 15},  {137, 139, 16},
    {149, 149, 16},  {140, 140, 17},  {151, 152, 17},  {141, 142, 18},  {143, 144, 19},  {146, 148, 21},
    {160, 162, 22},  {164, 165, 24},  {180, 180, 24},  {166, 168, 25},  {181, 181, 25},  {171, 172, 27},
    {173, 174, 28},  {175, 175, 29},  {182, 182, 29},  {176, 176, 30},  {177, 179, 31},
};

// Copies text into a buffer that must hold kPathCapacity bytes, cutting off anything longer, and
// returns the buffer so that the path getters can return the call directly.
char* Write(char* out, const char* text) {
    std::snprintf(out, LevelSetup::kPathCapacity, "%s", text);
    return out;
}

// The even ids are the night forms of the cities 1, 3 and 5. Any id outside 1-6 counts as day.
bool IsNightCity(int32_t city) { return city == 2 || city == 4 || city == 6; }

}  // namespace

// Missions with a mode of their own map to themselves, variants go through kVariantModes, and
// everything else becomes 77. For example 12 gives 12, 107 falls in the range 106-107 and gives 4,
// and 104 is in no range and gives 77.
int32_t LevelSetup::BaseMission(int32_t mission) {
    if (mission >= 1 && mission <= 31) return mission;
    if ((mission >= 32 && mission <= 40) || (mission >= 42 && mission <= 44) || (mission >= 46 && mission <= 48) ||
        (mission >= 50 && mission <= 67) || (mission >= 71 && mission <= 76) || mission == 78 || mission == 80 ||
        mission == 81 || mission == 83 || mission == 84 || mission == 100)
        return mission;
    for (const ModeRange& r : kVariantModes)
        if (mission >= r.first && mission <= r.last) return r.mode;
    return 77;
}

// Modes above 48, which include the free-ride modes 77-84, have no entry and give null, so a
// caller must test the result before walking it.
const int32_t* LevelSetup::MissionModelList(int32_t mode) {
    if (mode < 0 || mode >= int32_t(std::size(kMissionModelLists))) return nullptr;
    return kMissionModelLists[mode];
}

// ---- The settings reader ----

MissionSettingsReader::~MissionSettingsReader() { Release(); }

// The file is closed before the buffer goes, since the buffer is the target of the file's load.
// Clearing the pointer makes a second call harmless and tells Run that no read is pending.
void MissionSettingsReader::Release() {
    file_.Close();
    if (buffer_ != nullptr) platform::AlignedFree(buffer_);
    buffer_ = nullptr;
}

// Opens the file and starts loading its chunk 1, which must carry the EMMS tag; true means that
// Run has to be called until it answers true. An earlier read must be finished before this,
// because buffer_ is overwritten without being freed. The path is kept for the messages Run prints
// later.
bool MissionSettingsReader::Start(const char* path) {
    std::snprintf(path_, sizeof path_, "%s", path);
    if (!file_.Open(path)) return false;
    // Fewer than 40 bytes would leave part of the record unread: such a chunk counts as none.
    if (file_.GetChunkCount() <= 1 || file_.GetChunkId(1) != kEmmsTag ||
        file_.GetChunkSize(1) < sizeof(MissionSettings)) {
        file_.Close();
        return false;
    }
    // The buffer has the size of the whole chunk, which may be larger than the record, because the
    // load fills all of it. Run copies only the leading MissionSettings out of it.
    const uint32_t size = file_.ChunkSize(1);
    buffer_ = static_cast<uint8_t*>(platform::AlignedAlloc(size < 64 ? 64 : size, 64));
    if (buffer_ == nullptr || file_.LoadChunk(1, buffer_, true) == nullptr) {
        Release();
        return false;
    }
    return true;
}

// One polling step: false while the load is running, true once nothing is left to do. A failed
// load also ends in true and leaves the target as it was. Otherwise the record is copied and
// repaired before queued is cleared.
bool MissionSettingsReader::Run() {
    if (buffer_ == nullptr) {
        queued = false;
        return true;
    }
    if (file_.PollLoad() != 0) return false;
    if (file_.LoadFailed()) {
        platform::DebugOutput("LevelSetup: the mission settings could not be read\n");
    } else {
        std::memcpy(target_, buffer_, sizeof(MissionSettings));
        MissionSettings& s = *target_;
        // The traffic values count only when the marker matches and trafficPresent is set. If
        // either test fails all four take their defaults together, so file values and defaults are
        // never mixed here.
        if (s.trafficMarker != MissionSettings::kTrafficMarker || s.trafficPresent == 0) {
            s.trafficCount = MissionSettings::kDefaultTrafficCount;
            s.trafficSwitch = MissionSettings::kDefaultTrafficSwitch;
            s.trafficInner = MissionSettings::kDefaultTrafficInner;
            s.trafficOuter = MissionSettings::kDefaultTrafficOuter;
        }
        // A NaN start would hold the streaming focus nowhere and the load would never end.
        constexpr float kAny = -std::numeric_limits<float>::infinity();
        // Each row gives a field, the value that replaces it and the least value allowed. The
        // start coordinates may be negative, so their limit is minus infinity and only the finite
        // test can reject them.
        const struct {
            float* field;
            float replacement;
            float least;
            const char* name;
        } floats[] = {{&s.startX, 0.0f, kAny, "start position x"},
                      {&s.startZ, 0.0f, kAny, "start position z"},
                      {&s.trafficInner, MissionSettings::kDefaultTrafficInner, MissionSettings::kLeastTrafficDistance,
                       "traffic inner distance"},
                      {&s.trafficOuter, MissionSettings::kDefaultTrafficOuter, MissionSettings::kLeastTrafficDistance,
                       "traffic outer distance"}};
        for (const auto& f : floats) {
            // The finite test is needed beside the limit because plus infinity would pass any
            // lower bound. It also decides which of the two messages is printed.
            if (std::isfinite(*f.field) && *f.field >= f.least) continue;
            if (!std::isfinite(*f.field))
                platform::DebugPrintf("LevelSetup: %s: mission settings field \"%s\" is not a finite number, %g used\n",
                                      path_, f.name, double(f.replacement));
            else
                platform::DebugPrintf("LevelSetup: %s: mission settings field \"%s\" is %g, below %g, %g used\n", path_,
                                      f.name, double(*f.field), double(f.least), double(f.replacement));
            *f.field = f.replacement;
        }
    }
    Release();
    queued = false;
    return true;
}

// ---- LevelSetup ----

LevelSetup::LevelSetup() : reader_(&settings_) {}

// This body runs before reader_ is destroyed, so the task list has been told to drop the reader
// before the reader's own destructor closes the file and frees the buffer.
LevelSetup::~LevelSetup() {
    // A queued read must not outlive its reader in the task list.
    if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) tasks->Cancel(&reader_);
}

// Usually returns while the settings are still being read; it blocks only to finish an earlier
// read or when the task list cannot take the new one. mission_ has to be set before MissionMpcPath
// is called, as the path is built from it.
void LevelSetup::SelectMission(int32_t mission) {
    // A read still in flight is finished first: its file and buffer are reused below.
    while (reader_.IsBusy() && !reader_.Run()) {
    }
    mission_ = mission;
    gameMode_ = BaseMission(mission);
    char path[kPathCapacity];
    bool started = reader_.Start(MissionMpcPath(path));
    if (started && !reader_.queued) {
        TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
        if (tasks != nullptr && tasks->AddTask(&reader_)) {
            reader_.queued = true;
        } else {
            // Nobody would finish the read: finish it here.
            while (!reader_.Run()) {
            }
        }
    }
    // Without usable settings the level falls back to free ride in Miami: mode 77, city 1, first
    // start row. The city must be set by hand here because no read will fill it in.
    if (!started) {
        startIndex_ = 0;
        mission_ = 77;
        gameMode_ = 77;
        settings_.cityId = 1;
        freeRideFlag_ = 1;
    }
    // Time of day 3 in free ride selects the night form of the city, so 3 becomes 4. A read still
    // in flight will overwrite this with the file's id, which is why CityId makes the same change
    // again.
    if (timeOfDay_ == 3 && IsFreeRide(gameMode_) &&
        (settings_.cityId == 1 || settings_.cityId == 3 || settings_.cityId == 5))
        settings_.cityId += 1;
}

// Gives the city with the night change applied, whether or not settings_ already has it. Only odd
// ids are raised, so an id SelectMission has already moved from 3 to 4 stays 4.
int32_t LevelSetup::CityId() {
    const int32_t city = settings_.cityId;
    if (timeOfDay_ == 3 && IsFreeRide(gameMode_) && (city == 1 || city == 3 || city == 5)) return city + 1;
    return city;
}

// Missions 178 and 179 have their own container and are tested before the city. Day and night ids
// share a name, so the stored id serves here without going through CityId. An unknown city gives
// an empty string.
char* LevelSetup::CityName(char* out) {
    if (mission_ == 178 || mission_ == 179) return Write(out, "Train_Mi");
    switch (settings_.cityId) {
        case 1:
        case 2:
            return Write(out, "Miami");
        case 3:
        case 4:
            return Write(out, "Nice");
        case 5:
        case 6:
            return Write(out, "Istanbul");
        default:
            return Write(out, "");
    }
}

// Joins the city name with a day or night suffix: city 4 gives "Cities\Nice_Night_PC.vkc". An
// unknown city gives an empty path instead of a name with only the suffix.
char* LevelSetup::CityContainerPath(char* out) {
    char name[kPathCapacity];
    if (CityName(name)[0] == '\0') return Write(out, "");
    std::snprintf(out, kPathCapacity, "Cities\\%.40s%s_PC.vkc", name, IsNightCity(CityId()) ? "_Night" : "_Day");
    return out;
}

// Story modes use a file numbered by game mode, so variants share it: mission 107 has mode 4 and
// gives "Vehicles\Mission04.vvv". Free ride picks the file by city and kind of vehicle: mode 80
// with boat model 46 gives "Vehicles\Nice_boat.vvv".
char* LevelSetup::VehiclesPath(char* out) {
    if (!IsFreeRide(gameMode_)) {
        std::snprintf(out, kPathCapacity, "Vehicles\\Mission%.2d.vvv", gameMode_);
        return out;
    }
    const char* city = nullptr;
    if (gameMode_ == 77 || gameMode_ == 78) city = "Miami";
    if (gameMode_ == 80 || gameMode_ == 81) city = "Nice";
    if (gameMode_ == 83 || gameMode_ == 84) city = "Istanbul";
    if (city == nullptr) {
        Write(out, "");
    } else if (vehicleModel_ == 19) {
        std::snprintf(out, kPathCapacity, "Vehicles\\%s_artic_truck.vvv", city);
    } else if (IsBoatModel(vehicleModel_)) {
        std::snprintf(out, kPathCapacity, "Vehicles\\%s_boat.vvv", city);
    } else {
        std::snprintf(out, kPathCapacity, "Vehicles\\%s.vvv", city);
    }
    platform::ConsolePrintf("\nVVV file: %s", out);
    return out;
}

// Numbered by game mode, so a variant uses the file of its story mission: 107 gives
// "Missions\mission04.dam".
char* LevelSetup::MissionDamPath(char* out) {
    std::snprintf(out, kPathCapacity, "Missions\\mission%.2d.dam", gameMode_);
    return out;
}

// Numbered by the mission itself and not by its mode, so every variant has its own file: 107 gives
// "Missions\Mission107.mpc". The format pads to at least two digits and does not cut longer
// numbers.
char* LevelSetup::MissionMpcPath(char* out) {
    std::snprintf(out, kPathCapacity, "Missions\\Mission%.2d.mpc", mission_);
    return out;
}

char* LevelSetup::ModelPackagePath(char* out) {
    switch (CityId()) {
        case 1:
        case 2:
            return Write(out, "Vehicles\\Miami.vvs");
        case 3:
        case 4:
            return Write(out, "Vehicles\\Nice.vvs");
        case 5:
        case 6:
            return Write(out, "Vehicles\\Istanbul.vvs");
        default:
            return Write(out, "");
    }
}

char* LevelSetup::CarGlobalsPath(char* out) {
    switch (settings_.cityId) {
        case 1:
        case 2:
            return Write(out, "Vehicles\\Miami\\CarGlobalsMiami.vgt");
        case 3:
        case 4:
            return Write(out, "Vehicles\\Nice\\CarGlobalsNice.vgt");
        case 5:
        case 6:
            return Write(out, "Vehicles\\Istanbul\\CarGlobalsIstanbul.vgt");
        default:
            return Write(out, "");
    }
}

int32_t LevelSetup::RotatingModelCount() {
    switch (gameMode_) {
        case 0: case 2: case 3: case 7: case 10: case 11: case 18: case 19:
        case 22: case 23: case 24: case 25: case 27: case 28: case 30:
            return 0;
        case 9:
            return 1;
        case 12: case 15: case 34:
            return 2;
        case 14: case 16: case 20: case 26: case 77: case 78: case 80: case 81:
            return 3;
        default:
            return 4;
    }
}

// The first byte of the record is the count. With no record, free ride has one model, the chosen
// vehicle, and other modes have none; an empty record counts as none.
int32_t LevelSetup::MissionModelCount() {
    MissionRecordSource* store = MissionRecordSource::Live();
    uint32_t size = 0;
    const uint8_t* record = store ? store->FindRecord(kMissionModelRecordKey, &size) : nullptr;
    if (record != nullptr) return size >= 1 ? record[0] : 0;
    return IsFreeRide(gameMode_) ? 1 : 0;
}

// With no record every index gives the chosen vehicle. In a record the models are 32-bit words
// from offset 4 on, so index 2 takes bytes 12-15 and needs a size of at least 16. The count alone
// is not enough, as it may promise more words than the record holds.
int32_t LevelSetup::MissionModel(int32_t i) {
    MissionRecordSource* store = MissionRecordSource::Live();
    uint32_t size = 0;
    const uint8_t* record = store ? store->FindRecord(kMissionModelRecordKey, &size) : nullptr;
    if (record == nullptr) return vehicleModel_;
    // Only words the record holds are read; anything else is no model.
    if (i < 0 || size < 1 || i >= record[0] || 4u + 4u * uint32_t(i) + 4u > size) return -1;
    int32_t model;
    // Copied bytewise because the record is a plain byte pointer with no promise of alignment.
    std::memcpy(&model, record + 4 + 4 * i, sizeof model);
    return model;
}

// Missions start at the x and z of their settings with y 0 and w 1. In free ride w carries the
// heading instead, so a caller must know the mode to read it. A free-ride mode without a table
// leaves out untouched.
void LevelSetup::StartPosition(Vec4* out) {
    if (!IsFreeRide(gameMode_)) {
        *out = Vec4(settings_.startX, 0.0f, settings_.startZ, 1.0f);
        return;
    }
    const StartRow* rows = nullptr;
    if (gameMode_ == 77 || gameMode_ == 78) rows = kMiamiRows;
    if (gameMode_ == 80 || gameMode_ == 81) rows = kNiceRows;
    if (gameMode_ == 83 || gameMode_ == 84) rows = kIstanbulRows;
    if (rows == nullptr) return;
    // An index a replay may carry beyond the front end's 0-3 takes the first row.
    const int32_t index = (startIndex_ < 0 || startIndex_ > 3) ? 0 : startIndex_;
    // In mode 80 with index 1 a boat takes rows[1] and any other vehicle rows[4]. There are only
    // three boat rows, so index 3 leads to rows[6] for every vehicle.
    const StartRow* row = (index < 3 && IsBoatModel(vehicleModel_)) ? &rows[index] : &rows[3 + index];
    if (gameMode_ == 78 && index == 3 && row == &rows[6]) row = &kMiamiRow3Mode78;
    *out = Vec4(row->x, row->y, row->z, row->heading);
}

int32_t LevelSetup::DayNightIndex() { return IsNightCity(CityId()) ? 2 : 1; }

// Outside missions the number is base + step * k + time of day. City id 3 at time 2 gives 32 + 8 +
// 2 = 42, with weather 2 it gives 36 + 8 + 2 = 46, and with weather 1 it gives 56 + 4 + 2 = 62.
// For times 0-3 the blocks of four do not overlap, which is why weather 1 can use the smaller
// step.
int32_t LevelSetup::MoodNumber() {
    if (!IsFreeRide(gameMode_)) return settings_.moodNumber;
    int32_t base = 32;
    int32_t step = 8;
    if (weather_ == 1) {
        base = 56;
        step = 4;
    } else if (weather_ == 2) {
        base = 36;
    }
    const int32_t k = settings_.cityId == 3 ? 1 : settings_.cityId == 5 ? 2 : 0;
    return base + step * k + timeOfDay_;
}

// Rain exists only in weather 2 and grows with the clock's ticks until it is held at 1: 36000
// ticks give 300 / 1200 = 0.25, and 144000 reach the limit. Without a clock it is 0.
float LevelSetup::RainAmount() {
    if (weather_ != 2) return 0.0f;
    const GameClock* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    const float ticks = clock ? float(clock->Ticks()) : 0.0f;
    const float amount = (ticks / 120.0f) / 1200.0f;
    return amount < 1.0f ? amount : 1.0f;
}

bool LevelSetup::IsBoatModel(int32_t model) {
    return (model >= 45 && model <= 48) || (model >= 69 && model <= 71) || (model >= 83 && model <= 85) ||
           (model >= 89 && model <= 91);
}

// Copies a run of 32-bit words straight out of the record, starting at trafficPresent, so the
// traffic fields must stay adjacent and in order in MissionSettings. out needs room for
// kTrafficWords words.
void LevelSetup::TrafficSettings(uint32_t out[MissionSettings::kTrafficWords]) {
    std::memcpy(out, reinterpret_cast<const uint8_t*>(&settings_) + offsetof(MissionSettings, trafficPresent),
                MissionSettings::kTrafficWords * sizeof(uint32_t));
}

// The result ends at the entry with model kEndOfModels and is null for an unknown city.
const TrafficModelWeight* LevelSetup::CityTrafficModels() {
    switch (CityId()) {
        case 1:
        case 2:
            return kMiamiTraffic;
        case 3:
        case 4:
            return kNiceTraffic;
        case 5:
        case 6:
            return kIstanbulTraffic;
        default:
            return nullptr;
    }
}

// Looks the model up in the list of the current game mode, so a variant mission answers as its
// story mission does. In mode 2 models 33 and 37 give true.
bool LevelSetup::IsMissionModel(int32_t model) {
    const int32_t* list = MissionModelList(gameMode_);
    if (list == nullptr) return false;
    for (; *list != kEndOfModels; ++list)
        if (*list == model) return true;
    return false;
}
