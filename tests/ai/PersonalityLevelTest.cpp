// The level's personalities: the load sequencer's Prepare creates the loader, which reads
// Default.acp and the mission's file and builds them in one TaskList step; a loader destroyed
// while its reads are pending takes its step off the list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ai/PersonalityLoader.h"
#include "ai/kit/AcpWriter.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "platform/File.h"
#include "world/LevelLoadSequencer.h"

namespace {

// Returns the image as a string for the folder's Write. It is built from iterators because the
// bytes contain zeros, and a C-string constructor would stop at the first one.
std::string AcpText(int personalities) {
    AcpWriter w;
    for (int i = 0; i < personalities; ++i) w.Personality(2).Group().Entry(3, 1.0f);
    const std::vector<uint8_t> bytes = w.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

class PersonalityLevelTest : public FileServicesTest {
public:
    // Both files are in place before the services start. The task list is created last and kept in
    // a member, since the tests run it by hand to move the reads along.
    void SetUp() override {
        FileServicesTest::SetUp();
        folder.Write("Missions/Personalities/Default.acp", AcpText(5));
        folder.Write("Missions/Personalities/Mission00.acp", AcpText(3));
        StartServices();
        tasks = CreateService<TaskList>(ServiceId::TaskList);
    }
    // The loader goes before the task list because destroying it may have to take a pending step
    // off that list.
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::LevelLoadSequencer);
        ServiceTable::Destroy(ServiceId::PersonalityLoader);
        ServiceTable::Destroy(ServiceId::AudioRoot);
        ServiceTable::Destroy(ServiceId::TaskList);
        platform::headless::ResetFileFaults();
        FileServicesTest::TearDown();
    }
    TaskList* tasks = nullptr;
};

}  // namespace

TEST_F(PersonalityLevelTest, PrepareLoadsBothFilesInOneTaskListStep) {
    // The delay keeps the reads pending when Prepare returns, so the loader can be seen not yet
    // loaded.
    platform::headless::SetTransferDelay(3);
    auto* seq = CreateService<LevelLoadSequencer>(ServiceId::LevelLoadSequencer);
    seq->Prepare();
    PersonalityLoader* loader = PersonalityLoader::Live();
    ASSERT_NE(loader, nullptr);
    EXPECT_FALSE(loader->Loaded());
    // The bound turns a load that never finishes into a failure instead of a hang.
    for (int i = 0; i < 50 && !loader->Loaded(); ++i) tasks->Run();
    ASSERT_TRUE(loader->Loaded());
    EXPECT_EQ(loader->Count(), 8);
    EXPECT_EQ(loader->MissionBase(), 5);
    EXPECT_EQ(loader->Slot(7).count, 2);
}

TEST_F(PersonalityLevelTest, MissingMissionFileLeavesTheDefaultsAndDestroyedMidReadCancels) {
    std::filesystem::remove(folder.At("Missions/Personalities/Mission00.acp"));
    auto* seq = CreateService<LevelLoadSequencer>(ServiceId::LevelLoadSequencer);
    seq->Prepare();
    PersonalityLoader* loader = PersonalityLoader::Live();
    ASSERT_NE(loader, nullptr);
    for (int i = 0; i < 50 && !loader->Loaded(); ++i) tasks->Run();
    // Without the mission file the loader still finishes, and the mission base is 5, just past the
    // defaults.
    EXPECT_EQ(loader->Count(), 5);
    EXPECT_EQ(loader->MissionBase(), 5);

    ServiceTable::Destroy(ServiceId::LevelLoadSequencer);
    platform::headless::SetTransferDelay(40);
    seq = CreateService<LevelLoadSequencer>(ServiceId::LevelLoadSequencer);
    seq->Prepare();
    ASSERT_NE(PersonalityLoader::Live(), nullptr);
    ServiceTable::Destroy(ServiceId::PersonalityLoader);
    // Nothing ran the list between Prepare and the destroy, so the step was still pending; a step
    // left behind would run here on a destroyed loader.
    for (int i = 0; i < 60; ++i) tasks->Run();  // the step is gone with the loader
    SUCCEED();
}
