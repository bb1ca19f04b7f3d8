/*
 * Writes small mood and city files, loads them the way a level does and checks that the mood's sea
 * colour decides both the colours the water system answers and the variant its model is drawn
 * with. The first two tests read the mood before they load the city. LoadCity runs the load job to
 * its end, queries and draws the water while the chunk is still loaded, then unloads it. The last
 * test damages the water chunk and compares the debug log with the expected line.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/ChunkFile.h"
#include "core/ChunkLoadJob.h"
#include "core/Factory.h"
#include "core/Matrix.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "kit/ChunkWriter.h"
#include "kit/city/CityWriters.h"
#include "kit/city/WaterWriters.h"
#include "platform/Debug.h"
#include "world/LevelSetup.h"
#include "world/MoodSettings.h"
#include "world/WaterSystem.h"
#include "world/WorldDataContainer.h"
#include "world/WaterFakes.h"

namespace {

// The level's mood read from its "Moods/MoodNN.txt" and the city's "GWTR" chunk dispatched by
// the world-data container's load-class-0 job, as a level loads them; the palette row shows in
// the colours the water system answers and the texture variant its water models are drawn with.
class WaterSeaColourTest : public FileServicesTest {
protected:
    // Palette p, code k: (p, k / 10, 0.5, 1); the chunk holds `palettes` rows of 3 codes and one
    // water model at the origin.
    static citykit::Bytes City(uint8_t palettes) {
        citykit::GwtrDesc d;
        d.height = 1.5f;
        d.models = {{0, 0, 0, 1, 0x0C01}};
        d.coloursPerPalette = 3;
        d.palettes = palettes;
        // Colours go in row by row, so palette p, code k lands at index 3p + k. Red then names the
        // row and green the code: index 7 is (2, 0.1, 0.5, 1).
        for (int p = 0; p < palettes; ++p)
            for (int k = 0; k < 3; ++k) d.colours.push_back({float(p), float(k) / 10.0f, 0.5f, 1.0f});
        testkit::ChunkWriter inner;
        inner.Add("GWTR", citykit::GwtrChunk(d), WaterSystem::kVersion);
        testkit::ChunkWriter outer;
        // HEAD takes index 0, which puts the container with the water at index 1, the number the
        // tests pass to Start.
        outer.Add("HEAD", citykit::Bytes(16, 0));
        outer.AddContainer("SECT", inner);
        return outer.BuildStreamed();
    }

    void SetUp() override {
        FileServicesTest::SetUp();
        platform::headless::ClearDebugLog();
        // The names are written in lower case but opened in upper case, so the tests rely on a
        // lookup that ignores case.
        folder.Write("four.vkc", citykit::AsString(City(4)));
        folder.Write("two.vkc", citykit::AsString(City(2)));
        StartServices();
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        level = CreateService<LevelSetup>(ServiceId::LevelSetup);
        mood = CreateService<MoodSettings>(ServiceId::MoodSettings);
        ThreeMethodInterface* face = nullptr;
        container.CreateServices(&face);
        water = ServiceTable::Get<WaterSystem>(ServiceId::WaterSystem);
        ASSERT_NE(water, nullptr);
    }
    // Queued tasks get a turn while their services still exist; the services then go in the
    // reverse order of their creation.
    void TearDown() override {
        tasks->Run();
        ServiceTable::Destroy(ServiceId::MoodSettings);
        ServiceTable::Destroy(ServiceId::LevelSetup);
        ServiceTable::Destroy(ServiceId::TaskList);
        FileServicesTest::TearDown();
    }

    // Values read by LoadCity before it unloads the chunk. The -1 defaults match no real row or
    // variant, so a load that stops early cannot pass as row 0.
    struct WaterColours {
        int row = -1;
        Vec4 codes[3];
        size_t drawn = 0;
        int variant = -1;
    };

    // Mood n with the given lines, read to the end.
    void LoadMood(int n, const std::vector<std::string>& lines) {
        char name[32];
        std::snprintf(name, sizeof name, "Moods/Mood%02d.txt", n);
        folder.Write(name, citykit::AsString(citykit::MoodText(lines)));
        mood->Load(n);
        // The bound of 1000 runs keeps a stuck read from hanging the test. ASSERT leaves only this
        // helper, so the calling test goes on after a failure here.
        for (int i = 0; i < 1000 && !tasks->IsEmpty(); ++i) tasks->Run();
        ASSERT_FALSE(mood->IsReading());
    }
    // Loads the city's water through a class-0 job, then unloads it when the job goes.
    void LoadCity(const char* name, WaterColours* seen) {
        ChunkFile file;
        ASSERT_TRUE(file.Open(name));
        ChunkLoadJob* job = nullptr;
        container.CreateLoader(&job, 0);
        ASSERT_NE(job, nullptr);
        ASSERT_NE(job->Start(&file, 1, nullptr), nullptr);
        bool done = false;
        for (int i = 0; i < 200 && !done; ++i) done = job->Poll();
        ASSERT_TRUE(done);
        ASSERT_FLOAT_EQ(water->WaterHeight(), 1.5f);  // the chunk reached the water system
        // Row and colours are read before Unload, because without a loaded chunk ColourForCode
        // leaves its output unchanged.
        seen->row = water->PaletteRow();
        for (int k = 0; k < 3; ++k) water->ColourForCode(k, &seen->codes[k]);
        // Installs itself as the current draw target until this function returns, so the Draw
        // below is recorded.
        RecordingWaterTarget target;
        Mat44 camera = Mat44::Identity();
        camera.SetRow(3, Vec4(0, 20, 50, 1));
        water->Draw(camera, nullptr);
        seen->drawn = target.instances.size();
        // -1 keeps a frame that drew nothing apart from one drawn with variant 0.
        seen->variant = target.instances.empty() ? -1 : int(target.instances[0].textureVariant);
        job->NotifyAttach();
        job->Unload();
        for (int i = 0; i < 200 && !job->Poll(); ++i) {
        }
        container.DestroyLoader(&job);
        file.Close();
    }

    TaskList* tasks = nullptr;
    LevelSetup* level = nullptr;
    MoodSettings* mood = nullptr;
    WorldDataContainer container;
    WaterSystem* water = nullptr;
};

// Settings 1 to 4 give rows 0 to 3; the other values tried, and a mood without the setting, give
// row 0. With SEA_COLOUR 3 the row is 2, so code 1 must answer red 2 and green 0.1, and the model
// must be drawn with variant 2.
TEST_F(WaterSeaColourTest, TheMoodsSeaColourPicksThePaletteRowTheWaterAnswersAndDraws) {
    struct Case {
        const char* line;  // "" for a mood without the setting
        int row;
    } cases[] = {
        {"SEA_COLOUR: 0", 0}, {"SEA_COLOUR: 5", 0}, {"SEA_COLOUR: 1", 0}, {"SEA_COLOUR: 2", 1},
        {"SEA_COLOUR: 3", 2}, {"SEA_COLOUR: 4", 3}, {"SEA_COLOUR: 9", 0}, {"SEA_COLOUR: -3", 0},
        {"", 0},
    };
    // Incremented before use: the nine cases get moods 11 to 19, a file of their own each.
    int n = 10;
    for (const Case& c : cases) {
        std::vector<std::string> lines = {"KERB_HEIGHT: 0.2"};
        if (c.line[0] != '\0') lines.push_back(c.line);
        LoadMood(++n, lines);
        WaterColours seen;
        LoadCity("FOUR.VKC", &seen);
        EXPECT_EQ(seen.row, c.row) << c.line;
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(seen.codes[k].x, float(c.row)) << c.line << " code " << k;
            EXPECT_FLOAT_EQ(seen.codes[k].y, float(k) / 10.0f) << c.line << " code " << k;
        }
        ASSERT_EQ(seen.drawn, 1u) << c.line;
        EXPECT_EQ(seen.variant, c.row) << c.line;
    }
}

TEST_F(WaterSeaColourTest, ARowPastTheChunksPalettesFallsBackToRowZero) {
    LoadMood(20, {"SEA_COLOUR: 4"});
    WaterColours seen;
    LoadCity("TWO.VKC", &seen);
    EXPECT_EQ(seen.row, 0);
    EXPECT_FLOAT_EQ(seen.codes[2].x, 0.0f);
    EXPECT_FLOAT_EQ(seen.codes[2].y, 0.2f);
    EXPECT_EQ(seen.variant, 0);
    EXPECT_NE(platform::headless::DebugLog().find("past the chunk's palettes"), std::string::npos);
    LoadMood(21, {"SEA_COLOUR: 2"});  // row 1 of 2: taken
    LoadCity("TWO.VKC", &seen);
    EXPECT_EQ(seen.row, 1);
    EXPECT_FLOAT_EQ(seen.codes[0].x, 1.0f);
    EXPECT_EQ(seen.variant, 1);
}

// A damaged "GWTR" chunk of a city file, loaded through the class-0 job as a level loads it: what
// is left out is said in one line naming the file, the chunk of the file and the table.
TEST_F(WaterSeaColourTest, ALeftOutWaterTableSaysWhichFileAndChunk) {
    citykit::GwtrDesc whole;
    whole.height = 1.5f;
    whole.models = {{0, 0, 0, 1, 0x0C01}};
    whole.coloursPerPalette = 3;
    whole.palettes = 1;
    whole.colours = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    citykit::GwtrDesc oneLine = whole;
    oneLine.lines = {citykit::StraightShore(0, 40, 10, 3)};
    struct Case {
        const char* name;
        citykit::Bytes chunk;
        uint8_t version;
        const char* line;
    };
    citykit::Bytes cut = citykit::GwtrChunk(whole);
    // 20 bytes end inside the tables: the header takes 16 and a model record 32.
    cut.resize(20);
    citykit::Bytes cutLine = citykit::GwtrChunk(oneLine);
    cutLine.resize(cutLine.size() - 4);
    const Case cases[] = {
        {"tables cut", cut, WaterSystem::kVersion, "GWTR chunk of DAMAGED.VKC, chunk 1: tables past the chunk, skipped\n"},
        {"another version", citykit::GwtrChunk(whole), 4, "GWTR chunk of DAMAGED.VKC, chunk 1: version 4 is not 5, skipped\n"},
        {"shore line cut", cutLine, WaterSystem::kVersion,
         "GWTR chunk of DAMAGED.VKC, chunk 1: shore line 0 past the chunk, lines after it unused\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ChunkWriter inner;
        inner.Add("GWTR", c.chunk, c.version);
        testkit::ChunkWriter outer;
        outer.Add("HEAD", citykit::Bytes(16, 0));
        outer.AddContainer("SECT", inner);
        folder.Write("damaged.vkc", citykit::AsString(outer.BuildStreamed()));
        ChunkFile file;
        ASSERT_TRUE(file.Open("DAMAGED.VKC"));
        ChunkLoadJob* job = nullptr;
        container.CreateLoader(&job, 0);
        ASSERT_NE(job, nullptr);
        // Cleared after opening the file, so the comparison below sees the job's output alone and
        // fails on any extra line.
        platform::headless::ClearDebugLog();
        ASSERT_NE(job->Start(&file, 1, nullptr), nullptr);
        bool done = false;
        for (int i = 0; i < 200 && !done; ++i) done = job->Poll();
        // A skipped chunk does not fail the job; it still runs to completion.
        ASSERT_TRUE(done);
        EXPECT_EQ(platform::headless::DebugLog(), c.line);
        job->Unload();
        for (int i = 0; i < 200 && !job->Poll(); ++i) {
        }
        container.DestroyLoader(&job);
    }
}

}  // namespace
