// Mission 1 of each variant of the test city, started and played through the real start-up as a
// newcomer plays it (the walk, the drive, out again): the debug output stays empty (nothing that
// reads as a failure: every file the game asks for on a normal start is in the kit's folder), and
// standard output carries none of the printf-style diagnostics, which the windowed program does
// not show: without --report-player a run writes nothing there before its end.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "platform/Debug.h"

namespace {

using Variants = ::testing::Types<
    std::integral_constant<testkit::GameDataVariant, testkit::GameDataVariant::kDay>,
    std::integral_constant<testkit::GameDataVariant, testkit::GameDataVariant::kNightRain>,
    std::integral_constant<testkit::GameDataVariant, testkit::GameDataVariant::kFullLoad>>;

template <typename Variant>
class NormalStart : public GameDataVariantTest<Variant::value> {};
TYPED_TEST_SUITE(NormalStart, Variants);

TYPED_TEST(NormalStart, WritesNoDebugLineAndNoDiagnosticToStandardOutput) {
    platform::headless::ClearDebugLog();
    testkit::MissionOnePlan plan;
    plan.folder = &this->folder;
    // Long enough for the police to send out their unit cars.
    plan.driveTicks = 3000;
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated) << run.log;
    EXPECT_EQ(run.log, "");
    EXPECT_EQ(platform::headless::StdoutLog(), "");
    // The diagnostics are still there for whoever reads them.
    EXPECT_NE(platform::headless::ConsoleLog().find("physics size: "), std::string::npos);
    EXPECT_NE(platform::headless::ConsoleLog().find("player pos "), std::string::npos);
}

}  // namespace
