// Every car of the test city a player can get into is followed by the chase camera as closely as
// the mission's own car: the camera reads its distance and eye height from the model's marker 17,
// and a model without one is watched from the camera's far default (100 out, 50 up). And E beside
// a standing car seats him, through the game's own start-up and keys alone: a traffic car with its
// driver at the wheel from the door on its right, and that car again after he left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/GameBootstrap.h"
#include "app/VehicleBodyFactory.h"
#include "app/VehicleCameraModels.h"
#include "audio/SoundBankLoader.h"
#include "cameras/ChaseCamera.h"
#include "cameras/CameraSubjects.h"
#include "core/ChunkFile.h"
#include "core/ControlBindingDefaults.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/Vec4.h"
#include "dynamics/VehicleBody.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "input/ControlSchemes.h"
#include "kit/city/MiniCity.h"
#include "platform/Input.h"
#include "session/ControlStateMachine.h"
#include "session/MissionCharacter.h"
#include "vehicles/VehicleInterfaces.h"
#include "world/ModelBank.h"

namespace enterable_cars {

// A "UPVH" record found in the folder, copied out of its file on 16-byte alignment (the body
// reads and rewrites it in place).
struct FoundRecord {
    std::string file;
    std::vector<Vec4> storage;
    uint32_t size = 0;
};

// Every "UPVH" record in the chunk image, and in the images nested in its chunks.
void CollectRecords(const uint8_t* data, uint32_t size, const std::string& file, int depth,
                    std::vector<FoundRecord>* out) {
    ChunkFile chunks;
    if (depth > 3 || !chunks.OpenFromMemory(data, size, true)) return;
    for (int i = 0; i < chunks.GetChunkCount(); ++i) {
        const uint8_t* chunk = chunks.GetChunkData(i);
        const uint32_t bytes = chunks.GetChunkSize(i);
        if (!chunk || bytes == 0) continue;
        if (chunks.GetChunkId(i) != MakeTag("UPVH")) {
            std::vector<Vec4> nested((bytes + 15) / 16);
            std::memcpy(nested.data(), chunk, bytes);
            CollectRecords(reinterpret_cast<const uint8_t*>(nested.data()), bytes, file, depth + 1, out);
            continue;
        }
        FoundRecord record;
        record.file = file;
        record.size = bytes;
        record.storage.resize((bytes + 15) / 16);
        std::memcpy(record.storage.data(), chunk, bytes);
        out->push_back(std::move(record));
    }
}

class EnterableCars : public GameDataTest {
protected:
    void SetUp() override {
        GameDataTest::SetUp();
        StartServices();
        // A body takes its sound description from the city's list, loaded as the audio root does.
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        auto* sounds = CreateService<SoundBankLoader>(ServiceId::SoundBankLoader);
        ASSERT_TRUE(sounds->Load("SOUNDS\\MIAMI.VSB"));
        while (!tasks->IsEmpty()) tasks->Run();
        SetCameraVehicleModels(&models);
    }
    void TearDown() override {
        SetCameraVehicleModels(nullptr);
        ServiceTable::Destroy(ServiceId::SoundBankLoader);
        ServiceTable::Destroy(ServiceId::TaskList);
        GameDataTest::TearDown();
    }
    TaskList* tasks = nullptr;
    VehicleCameraModels models;
};

// Each car body the game makes from the folder's records that has a driver's seat (node (3, 10),
// where the player sits once E got him in): its marker 17 and its chase profile, read through the
// chunk reader, the body factory and the chase camera's own rule.
TEST_F(EnterableCars, EveryCarAPlayerCanEnterIsChasedFromTheMissionCarsDistance) {
    std::vector<FoundRecord> records;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = std::filesystem::relative(entry.path(), folder.Path()).string();
        const std::string bytes = folder.Read(relative);
        std::vector<Vec4> aligned((bytes.size() + 15) / 16);
        std::memcpy(aligned.data(), bytes.data(), bytes.size());
        CollectRecords(reinterpret_cast<const uint8_t*>(aligned.data()), uint32_t(bytes.size()), relative, 0, &records);
    }
    ModelBank bank;
    VehicleBodyFactory factory;
    factory.MakePools();
    std::map<int32_t, ChaseProfile> chased;
    std::map<int32_t, std::string> fileOf;
    std::set<int32_t> withoutMarker;
    for (FoundRecord& record : records) {
        int32_t model = -1;
        if (record.size >= 0x18) std::memcpy(&model, reinterpret_cast<const uint8_t*>(record.storage.data()) + 0x14, 4);
        VehicleBody* body =
            factory.CreateBody(model, reinterpret_cast<const uint8_t*>(record.storage.data()), record.size, bank, -1);
        if (!body) continue;
        VehicleNodeDescription node;
        if (body->FindNodeByType(3, 10, &node, 0) >= 0) {
            if (body->FindNodeByType(3, 17, &node, 0) < 0) withoutMarker.insert(model);
            chased[model] = ChaseProfileOf(body);
            fileOf[model] = record.file;
        }
        factory.DestroyBody(body);
    }
    factory.DestroyPools();
    // The mission's car and police car, the traffic's models and the drivable city's own car.
    for (int32_t model : {testkit::MissionOneActors::kCarModel, testkit::MissionOneActors::kPoliceCarModel, int32_t(2),
                          int32_t(10), MiniCity::kCarModel})
        EXPECT_TRUE(chased.count(model)) << "model " << model << " is not an enterable car of the folder";
    ASSERT_TRUE(chased.count(testkit::MissionOneActors::kCarModel));
    const ChaseProfile mission = chased[testkit::MissionOneActors::kCarModel];
    EXPECT_LT(mission.distance, 10.0f) << "the mission car is chased from close behind";
    for (const auto& [model, profile] : chased) {
        SCOPED_TRACE("model " + std::to_string(model) + " in " + fileOf[model]);
        EXPECT_FALSE(withoutMarker.count(model)) << "no marker 17";
        EXPECT_FLOAT_EQ(profile.distance, mission.distance);
        EXPECT_FLOAT_EQ(profile.eyeHeight, mission.eyeHeight);
    }
}

constexpr int kEntryTicksPerSecond = int(GameBootstrap::kGameTickRate);
constexpr int kEntryEnterAction = 43;
// Where he stands to press E: this far out from the car's centre, beside its front door.
constexpr float kEntryDoorOut = 1.8f;

// What one entry gave: a car found, whether its driver still sat at the wheel when E went down,
// how near its door he came, and whether E seated him in its driver's seat for good.
struct EntryTry {
    bool found = false;
    bool driven = false;
    float reached = 1e9f;
    bool seated = false;
};

class EntryRoute {
public:
    explicit EntryRoute(const testkit::MissionOneRoute& game) : game_(game) {}

    // A traffic car standing with its driver at the wheel (at a signal, or queued): to its
    // right-hand door and E. One that drives off, or whose driver gets out, before he gets there
    // is left for the next that stands.
    EntryTry TrafficCarWithItsDriver() {
        EntryTry t;
        for (int n = 0; n < 180 * kEntryTicksPerSecond && !t.driven && game_.inGameplay(); ++n) {
            if (VehicleEntityBase* car = StandingDrivenCar()) {
                t = EnterFrom(car, -1.0f);
                taken_ = car;
            } else {
                Step();
            }
        }
        return t;
    }

    // Out of the car he took with the leave key, and E again where he stands.
    EntryTry AgainAfterLeaving() {
        EntryTry t;
        if (!taken_) return t;
        Press(testkit::MissionOneKey(GameAction::kLeaveVehicle));
        for (int n = 0; n < 10 * kEntryTicksPerSecond && !OnFoot() && game_.inGameplay(); ++n) Step();
        for (int n = 0; n < kEntryTicksPerSecond; ++n) Step();
        t.found = OnFoot();
        Vec4 c;
        taken_->GetPosition(&c);
        t.reached = testkit::MissionOneFlatDistance(game_.PlayerAt(), c);
        Press(testkit::MissionOneKey(kEntryEnterAction));
        t.seated = WaitSeated(taken_);
        return t;
    }

private:
    void Step() { game_.step(); }
    void Hold(uint32_t key, bool down) {
        if (down_[key & 0xFF] == down) return;
        down_[key & 0xFF] = down;
        platform::headless::PushKeyEvent(key, down);
    }
    void Press(uint32_t key) {
        Hold(key, true);
        for (int n = 0; n < 6; ++n) Step();
        Hold(key, false);
    }
    ControlStateMachine* Context() const { return game_.player->GetControlContext(); }
    bool OnFoot() const { return Context() && Context()->GetStateKind() == ControlStateMachine::kOnFoot; }
    bool SeatedIn(VehicleEntityBase* car) const {
        return Context() && Context()->GetStateKind() == ControlStateMachine::kInVehicle && Context()->GetVehicle() == car;
    }
    bool WaitSeated(VehicleEntityBase* car) {
        for (int n = 0; n < 10 * kEntryTicksPerSecond && game_.inGameplay(); ++n) {
            Step();
            if (SeatedIn(car)) {
                // Seated for good: not straight out again.
                for (int k = 0; k < kEntryTicksPerSecond; ++k) Step();
                return SeatedIn(car);
            }
        }
        return false;
    }
    static float Speed(VehicleEntityBase* car) {
        Vec4 v;
        car->GetVelocity(&v);
        return std::hypot(v.x, v.z);
    }
    // The nearest traffic car within 60 of him that stands with someone at its wheel.
    VehicleEntityBase* StandingDrivenCar() const {
        auto* vehicles = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
        VehicleEntityBase* best = nullptr;
        float bestDistance = 60.0f;
        for (int32_t i = 0; vehicles && i < vehicles->VehicleCount(); ++i) {
            VehicleEntityBase* car = vehicles->Vehicle(i);
            void* driver = nullptr;
            if (car) car->GetController(&driver);
            if (!car || car == game_.car || !driver || Speed(car) > 0.2f) continue;
            Vec4 p;
            car->GetPosition(&p);
            const float d = testkit::MissionOneFlatDistance(game_.PlayerAt(), p);
            if (d < bestDistance) bestDistance = d, best = car;
        }
        return best;
    }
    // W and the arrows take him beside the car, on its left (side 1) or right (-1), facing the
    // point; near, W/S and A/D; there, E. Given up when the car drives off or its driver leaves.
    EntryTry EnterFrom(VehicleEntityBase* car, float side) {
        EntryTry t;
        t.found = true;
        const uint32_t ahead = testkit::MissionOneKey(GameAction::kMoveX, true), back = testkit::MissionOneKey(GameAction::kMoveX),
                       toRight = testkit::MissionOneKey(GameAction::kMoveY, true), toLeft = testkit::MissionOneKey(GameAction::kMoveY),
                       turnLeft = testkit::MissionOneKey(GameAction::kLookX), turnRight = testkit::MissionOneKey(GameAction::kLookX, true);
        auto release = [&] {
            for (uint32_t key : {ahead, back, toRight, toLeft, turnLeft, turnRight}) Hold(key, false);
        };
        for (int n = 0; n < 30 * kEntryTicksPerSecond && game_.inGameplay(); ++n) {
            void* driver = nullptr;
            car->GetController(&driver);
            if (Speed(car) > 1.0f || !driver) break;
            Vec4 c;
            Mat44 cm, m;
            car->GetPosition(&c);
            car->GetMatrix(&cm);
            const float rowLength = std::max(1e-4f, std::hypot(cm.m[0][0], cm.m[0][2]));
            const float tx = c.x + cm.m[0][0] * kEntryDoorOut * side / rowLength;
            const float tz = c.z + cm.m[0][2] * kEntryDoorOut * side / rowLength;
            const Vec4 at = game_.PlayerAt();
            const float dx = tx - at.x, dz = tz - at.z, distance = std::hypot(dx, dz);
            t.reached = std::min(t.reached, distance);
            if (distance < 0.8f) {
                release();
                for (int k = 0; k < 10; ++k) Step();
                car->GetController(&driver);
                if (!driver) break;
                t.driven = true;
                Press(testkit::MissionOneKey(kEntryEnterAction));
                t.seated = WaitSeated(car);
                return t;
            }
            game_.player->Positioned()->GetMatrix(&m);
            const float forwardLength = std::max(1e-4f, std::hypot(m.m[2][0], m.m[2][2]));
            const float sideLength = std::max(1e-4f, std::hypot(m.m[0][0], m.m[0][2]));
            const float forwards = (m.m[2][0] * dx + m.m[2][2] * dz) / forwardLength;
            const float sideways = -(m.m[0][0] * dx + m.m[0][2] * dz) / sideLength;
            const bool far = distance > 4.0f;
            const float angle = std::atan2(sideways, forwards);
            Hold(turnLeft, far && angle < -0.2f), Hold(turnRight, far && angle > 0.2f);
            Hold(ahead, far ? std::fabs(angle) < 0.4f : forwards > 0.25f);
            Hold(back, !far && forwards < -0.25f);
            Hold(toRight, !far && sideways > 0.25f);
            Hold(toLeft, !far && sideways < -0.25f);
            Step();
        }
        release();
        return t;
    }

    const testkit::MissionOneRoute& game_;
    VehicleEntityBase* taken_ = nullptr;
    bool down_[256] = {};
};

// A traffic car standing with its driver, then the same car again once he has left it.
using EnterStandingCars = GameDataVariantTest<testkit::GameDataVariant::kDay>;

TEST_F(EnterStandingCars, ESeatsHimInATrafficCarFromItsRightDoorAndAgainAfterHeLeftIt) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.ambientTraffic = true;
    EntryTry traffic, again;
    plan.route = [&](const testkit::MissionOneRoute& route) {
        EntryRoute entries(route);
        traffic = entries.TrafficCarWithItsDriver();
        if (traffic.seated) again = entries.AgainAfterLeaving();
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    ASSERT_TRUE(run.inGameplay) << run.log;
    ASSERT_TRUE(traffic.driven) << "no traffic car stood with its driver until he reached it";
    ASSERT_TRUE(traffic.seated) << "E at a traffic car's right door (" << traffic.reached
                                << " from it), its driver at the wheel, did not seat him";
    EXPECT_TRUE(again.found) << "not on foot after the leave key";
    EXPECT_TRUE(again.seated) << "E " << again.reached << " from the car he left did not seat him";
}

}  // namespace enterable_cars
