#pragma once
// A test that plays the test city through the game's own start-up from the data folder the kit
// program writes (GameDataWriter) into the test's folder; the mood's render settings are ignored.
#include <cstdint>

#include "core/kit/FileServices.h"
#include "frontend/kit/GameDataWriter.h"
#include "world/MoodSettings.h"

class GameDataTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        testkit::WriteGameData(folder, data);
        MoodSettings::SetRenderSettingSink(&IgnoreSetting);
    }
    void TearDown() override {
        MoodSettings::SetRenderSettingSink(nullptr);
        FileServicesTest::TearDown();
    }
    static void IgnoreSetting(const char*, int32_t) {}

    testkit::GameDataPlan data;
};

// The same on the folder of one variant of the test city.
template <testkit::GameDataVariant kVariant>
class GameDataVariantTest : public GameDataTest {
protected:
    void SetUp() override {
        data.variant = kVariant;
        GameDataTest::SetUp();
    }
};
