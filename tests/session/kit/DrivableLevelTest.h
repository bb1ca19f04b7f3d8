#pragma once
// A test that plays MiniCity's drivable city through the game's own start-up: the city is
// written to the test's folder and the mood's render settings are ignored. The process entry
// starts the file services itself.
#include <cstdint>

#include "core/kit/FileServices.h"
#include "kit/city/MiniCity.h"
#include "world/MoodSettings.h"

class DrivableLevelTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        MiniCity::WriteDrivable(folder);
        MoodSettings::SetRenderSettingSink(&IgnoreSetting);
    }
    void TearDown() override {
        MoodSettings::SetRenderSettingSink(nullptr);
        FileServicesTest::TearDown();
    }
    static void IgnoreSetting(const char*, int32_t) {}
};
