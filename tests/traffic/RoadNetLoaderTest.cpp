/*
 * Checks how the road network loader turns a city number into a developer file, and what it leaves
 * behind when a load succeeds or fails. The loading tests share one fixture: files go into its
 * folder first, then the services start, then RoadNet_Load fills the shared network and makes it
 * current. RoadNet_Free undoes both, so one test can load several times in a row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/FileSystem.h"
#include "core/kit/FileServices.h"
#include "platform/Debug.h"
#include "platform/File.h"
#include "traffic/RoadNetLoader.h"
#include "traffic/kit/RoadNetWriter.h"

namespace {

class RoadNetLoadTest : public FileServicesTest {
protected:
    // Runs even after a failed ASSERT has left a network loaded, and also on an empty one. The
    // network goes before the base class takes the file services down, and no current network
    // reaches the next test.
    void TearDown() override {
        RoadNet_Free(&loaded);
        RoadNet_SetCurrent(nullptr);
        FileServicesTest::TearDown();
    }
    RoadNet loaded;
};

// The prefix matches in any letter case and becomes DEV\, while the rest keeps its case. A single
// dot is accepted, as in x.bin; "..", slashes, a second colon and an empty rest are refused.
TEST(RoadNetDevPath, DevNamesStayInsideTheDevFolder) {
    struct Row {
        const char* name;
        const char* path;  // null: refused
    } rows[] = {
        {"Dev:AIExportMiami", "DEV\\AIExportMiami"},
        {"dev:AIExportNice", "DEV\\AIExportNice"},
        {"DEV:x.bin", "DEV\\x.bin"},
        {"Dev:..\\GAME.INI", nullptr},
        {"Dev:..", nullptr},
        {"Dev:a/b", nullptr},
        {"Dev:C:x", nullptr},
        {"Dev:\\abs", nullptr},
        {"Dev:", nullptr},
        {"De", nullptr},
        {"LANG:AIExportMiami", nullptr},
    };
    for (const Row& r : rows) {
        char out[64];
        const bool ok = RoadNet_DevPath(r.name, out, sizeof out);
        EXPECT_EQ(ok, r.path != nullptr) << r.name;
        if (r.path) {
            EXPECT_STREQ(out, r.path) << r.name;
        }
    }
    // The full path takes 17 characters and a terminator, 18 bytes, so a buffer of 8 must be
    // refused and not filled with a shortened path.
    char tiny[8];
    EXPECT_FALSE(RoadNet_DevPath("Dev:AIExportMiami", tiny, sizeof tiny));
}

TEST_F(RoadNetLoadTest, TheCityChoosesTheDeveloperFile) {
    WriteCityRoadFiles(folder);
    StartServices();
    struct Row {
        int city;
        // Cities 0 and 1 have files of their own; other numbers, even -1, fall to the third file,
        // marked 12.
        float mark;
    } rows[] = {{0, 10.0f}, {1, 11.0f}, {2, 12.0f}, {5, 12.0f}, {-1, 12.0f}};
    for (const Row& r : rows) {
        ASSERT_TRUE(RoadNet_Load(r.city, &loaded)) << r.city;
        EXPECT_EQ(loaded.ParkedOffsetBase(), r.mark) << r.city;
        ASSERT_NE(RoadNet_Current(), nullptr);
        // Equal addresses, not just equal bytes: the current network uses the very block that was
        // loaded.
        EXPECT_EQ(RoadNet_Current()->Block().Data(), loaded.Block().Data());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(loaded.Block().Data()) % 32, 0u);
        RoadNet_Free(&loaded);
        EXPECT_TRUE(loaded.IsEmpty());
        EXPECT_EQ(RoadNet_Current(), nullptr);
    }
}

TEST_F(RoadNetLoadTest, BlockIsTheFileRoundedToSectorsWithAZeroTail) {
    const std::string road = FileBytes(MarkedRoad(3.0f));
    ASSERT_LT(road.size(), 2048u);
    folder.Write("DEV/AIEXPORTNICE", road);
    folder.Write("DEV/AIEXPORTMIAMI", std::string(1, '\0'));
    StartServices();
    ASSERT_TRUE(RoadNet_Load(1, &loaded));
    ASSERT_EQ(loaded.Block().Size(), 2048u);
    EXPECT_EQ(std::memcmp(loaded.Block().Data(), road.data(), road.size()), 0);
    for (uint32_t i = uint32_t(road.size()); i < 2048; ++i) ASSERT_EQ(loaded.Block().Data()[i], 0) << i;
    RoadNet_Free(&loaded);
    // A file of one byte is read into a block of 2048: here an empty but sound network.
    ASSERT_TRUE(RoadNet_Load(0, &loaded));
    EXPECT_EQ(loaded.Block().Size(), 2048u);
    EXPECT_TRUE(loaded.Sections().empty());
    for (uint32_t i = 0; i < 2048; ++i) ASSERT_EQ(loaded.Block().Data()[i], 0) << i;
}

TEST_F(RoadNetLoadTest, FailuresLeaveNoNetwork) {
    std::vector<uint8_t> bad = WriteJunction();
    // Just the count in the header changes, so the file opens and reads well and is refused for
    // its content.
    reinterpret_cast<RoadNetHeader*>(bad.data())->lanes.count = 5000;
    folder.Write("DEV/AIEXPORTMIAMI", FileBytes(bad));
    folder.Write("DEV/AIEXPORTNICE", "");
    folder.Write("DEV/AIEXPORTISTANBUL", FileBytes(MarkedRoad(1.0f)));
    StartServices();
    struct Row {
        const char* what;
        int city;
        const char* message;
    } rows[] = {
        {"refused block", 0, "RoadNet: block of Dev:AIExportMiami refused: "},
        {"empty file", 1, "RoadNet: Dev:AIExportNice is empty\n"},
    };
    for (const Row& r : rows) {
        platform::headless::ClearDebugLog();
        EXPECT_FALSE(RoadNet_Load(r.city, &loaded)) << r.what;
        EXPECT_TRUE(loaded.IsEmpty()) << r.what;
        EXPECT_EQ(RoadNet_Current(), nullptr) << r.what;
        EXPECT_NE(platform::headless::DebugLog().find(r.message), std::string::npos) << r.what;
    }
    // After the faults are reset the same file loads, so a broken read leaves nothing that blocks
    // a later load.
    platform::headless::FailTransfer(platform::headless::FileOp::Read, platform::FileError::IoError, 100);
    EXPECT_FALSE(RoadNet_Load(2, &loaded));
    EXPECT_EQ(RoadNet_Current(), nullptr);
    platform::headless::ResetFileFaults();
    ASSERT_TRUE(RoadNet_Load(2, &loaded));
}

TEST_F(RoadNetLoadTest, MissingFileIsAFailedOpen) {
    StartServices();
    platform::headless::ClearDebugLog();
    EXPECT_FALSE(RoadNet_Load(7, &loaded));
    EXPECT_NE(platform::headless::DebugLog().find("RoadNet: cannot open Dev:AIExportIstanbul\n"), std::string::npos);
}

}  // namespace
