/*
 * Takes the synthetic city's drivable car from its files to a vehicle body. The fixture writes the
 * city before it starts the file services, then adds the task list that finishes the sound bank's
 * load. One test follows the car's key through the sound bank and the model package into the body
 * factory, the other runs the level sound data through its check.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/VehicleBodyFactory.h"
#include "audio/LevelSoundData.h"
#include "audio/SoundBankLoader.h"
#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "dynamics/VehicleBody.h"
#include "kit/city/MiniCity.h"
#include "world/ModelBank.h"

namespace {

// The drivable car of the synthetic city, through the files WriteDrivable leaves.
class MiniCityCar : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        MiniCity::WriteDrivable(folder);
        StartServices();
        // Must exist before a sound bank is loaded, since the test runs this list until it is
        // empty before it looks anything up.
        tasks = CreateService<TaskList>(ServiceId::TaskList);
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::TaskList);
        FileServicesTest::TearDown();
    }
    TaskList* tasks = nullptr;
};

TEST_F(MiniCityCar, ItsRecordMakesABodyWithItsSoundsFromTheCityFiles) {
    // The city's vehicle sound list, loaded as the audio root does.
    auto* sounds = CreateService<SoundBankLoader>(ServiceId::SoundBankLoader);
    ASSERT_TRUE(sounds->Load("SOUNDS\\MIAMI.VSB"));
    while (!tasks->IsEmpty()) tasks->Run();
    const uint8_t* description = sounds->FindDescription(MiniCity::kCarModel);
    ASSERT_NE(description, nullptr);
    // The description is a plain byte pointer, so its leading key is copied out rather than read
    // through a cast that would assume alignment.
    int32_t key = 0;
    std::memcpy(&key, description, sizeof key);
    EXPECT_EQ(key, MiniCity::kCarModel);

    // The model package's chunk of the car holds its record first.
    const citykit::Bytes package = MiniCity::ModelsWithCar();
    ChunkFile file;
    ASSERT_TRUE(file.OpenFromMemory(package.data(), uint32_t(package.size()), false));
    // Stays -1 when no chunk has the car's id, and the assertion after the loop stops the test
    // before it is used as an index.
    int carChunk = -1;
    for (int i = 0; i < file.GetChunkCount(); ++i)
        if (file.GetChunkId(i) == uint32_t(MiniCity::kCarModel)) carChunk = i;
    ASSERT_GE(carChunk, 0);
    // The car's chunk is itself a chunk file, so a second reader opens its bytes. The package is
    // declared before both readers and outlives them.
    ChunkFile model;
    ASSERT_TRUE(model.OpenFromMemory(file.GetChunkData(carChunk), file.GetChunkSize(carChunk), false));
    ASSERT_EQ(model.GetChunkId(0), MakeTag("UPVH"));
    const citykit::Bytes record = MiniCity::CarRecord();
    ASSERT_EQ(model.GetChunkSize(0), record.size());
    EXPECT_EQ(std::memcmp(model.GetChunkData(0), record.data(), record.size()), 0);

    // The game's body factory takes it: a car body of four wheels.
    ModelBank bank;
    VehicleBodyFactory factory;
    VehicleBody* body = factory.CreateBody(MiniCity::kCarModel, model.GetChunkData(0), model.GetChunkSize(0), bank, -1);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(factory.ModelIdOf(body), MiniCity::kCarModel);
    factory.DestroyBody(body);
    ServiceTable::Destroy(ServiceId::SoundBankLoader);
}

TEST_F(MiniCityCar, ItsLevelSoundDataPassesTheAudioChecks) {
    const std::string data = MiniCity::LevelSoundData();
    // Words give the four-byte alignment that a string's buffer does not promise. The count rounds
    // up with room to spare, 10 bytes taking 3 words, while the view still gets the exact byte
    // size.
    std::vector<uint32_t> aligned(data.size() / 4 + 1);
    std::memcpy(aligned.data(), data.data(), data.size());
    EXPECT_TRUE(level_sound::Check(BlockView(reinterpret_cast<const uint8_t*>(aligned.data()), uint32_t(data.size()))));
}

}  // namespace
