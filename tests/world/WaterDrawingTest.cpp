// The scene's water target hands a model's current vertices to its render buffer before drawing.
#include <gtest/gtest.h>

#include "core/TaskList.h"
#include "render/DisplayFixture.h"
#include "render/PackageStream.h"
#include "render/RenderBuffer.h"
#include "world/WaterDrawing.h"

namespace {

class WaterDrawingTest : public display_test::DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        device = RunningDevice();
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        CreateService<RenderBufferManager>(ServiceId::RenderBufferManager);
    }
    void TearDown() override {
        buffer.Release();
        ServiceTable::Destroy(ServiceId::RenderBufferManager);
        while (!tasks->IsEmpty()) tasks->Run();
        ServiceTable::Destroy(ServiceId::TaskList);
        DisplayFixture::TearDown();
    }

    DisplayDevice* device = nullptr;
    TaskList* tasks = nullptr;
    WaterBuffer buffer;
};

TEST_F(WaterDrawingTest, EachDrawWritesTheModelsCurrentVerticesIntoItsStream) {
    ASSERT_TRUE(buffer.Create(48, 2, 6, nullptr));
    ASSERT_NE(buffer.Render(), nullptr);
    for (int i = 0; i < 6; ++i) buffer.Model(1)[i].position[0] = float(10 + i);
    buffer.SetCount(1, 4);
    const Mat44 identity = Mat44::Identity();
    WaterDrawTarget::Current().DrawModel(nullptr, buffer, 1, identity);

    const PackageStream* stream = buffer.Render()->Package()->Stream();
    const uint16_t handle = buffer.Render()->ItemHandle(1);
    EXPECT_EQ(buffer.Render()->ItemValue(1), 4u);
    EXPECT_EQ(stream->ElementCount(handle), 4u);
    const auto* out = reinterpret_cast<const StreamElement*>(stream->Slot()->memory);
    // Model 1 starts after model 0's six reserved elements.
    EXPECT_EQ(out[6].words[0], 10.0f);
    EXPECT_EQ(out[9].words[0], 13.0f);

    // The next frame's vertices replace the old ones; a count past the capacity is cut to it and
    // an unknown model does nothing.
    buffer.Model(1)[0].position[0] = 99.0f;
    buffer.SetCount(1, 50);
    WaterDrawTarget::Current().DrawModel(nullptr, buffer, 1, identity);
    EXPECT_EQ(out[6].words[0], 99.0f);
    EXPECT_EQ(buffer.Render()->ItemValue(1), 6u);
    WaterDrawTarget::Current().DrawModel(nullptr, buffer, 2, identity);
    WaterDrawTarget::Current().DrawModel(nullptr, buffer, -1, identity);
    EXPECT_EQ(buffer.Render()->ItemValue(0), 0u);
}

}  // namespace
