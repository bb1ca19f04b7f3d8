#pragma once
// The streamed synthetic city written to the test folder with its level set-up, task list and
// game clock in their slots: the base of the tests that stream it or load its level.
#include <gtest/gtest.h>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "kit/city/MiniCity.h"
#include "platform/File.h"
#include "world/LevelSetup.h"
#include "world/MoodSettings.h"
#include "world/StreamScheduler.h"

class StreamedCityTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        MiniCity::WriteStreamed(folder);
        StartServices();
        MoodSettings::SetRenderSettingSink(&IgnoreSetting);
        ServiceTable::Set(ServiceId::GameClock, &clock);
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        level = CreateService<LevelSetup>(ServiceId::LevelSetup);
        level->SelectMission(MiniCity::kMission);
        tasks->Run();
        StreamUrgentLoadFailed = false;
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::LevelSetup);
        ServiceTable::Destroy(ServiceId::TaskList);
        ServiceTable::Clear(ServiceId::GameClock);
        MoodSettings::SetRenderSettingSink(nullptr);
        platform::headless::ResetFileFaults();
        FileServicesTest::TearDown();
    }
    static void IgnoreSetting(const char*, int32_t) {}

    GameClock clock;
    TaskList* tasks = nullptr;
    LevelSetup* level = nullptr;
};
