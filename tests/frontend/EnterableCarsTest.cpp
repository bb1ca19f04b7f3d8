// Every car of the test city a player can get into is followed by the chase camera as closely as
// the mission's own car: the camera reads its distance and eye height from the model's marker 17,
// and a model without one is watched from the camera's far default (100 out, 50 up).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/VehicleBodyFactory.h"
#include "app/VehicleCameraModels.h"
#include "audio/SoundBankLoader.h"
#include "cameras/ChaseCamera.h"
#include "cameras/CameraSubjects.h"
#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/Vec4.h"
#include "dynamics/VehicleBody.h"
#include "frontend/kit/GameDataTest.h"
#include "kit/city/MiniCity.h"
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

}  // namespace enterable_cars
