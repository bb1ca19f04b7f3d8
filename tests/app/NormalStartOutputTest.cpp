// Mission 1 of each variant of the test city, started and played through the real start-up as a
// newcomer plays it (the walk, the drive, out again): the debug output stays empty (nothing that
// reads as a failure: every file the game asks for on a normal start is in the kit's folder), and
// standard output carries none of the printf-style diagnostics, which the windowed program does
// not show: without --report-player a run writes nothing there before its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>

#include "ai/CBehaviourManager.h"
#include "characters/PedPopulation.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/GameDataWriter.h"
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

// The full load with the traffic out in full: every traffic driver and every pedestrian of the
// population's own holds an instance of the ambient personality at once, none is refused one, and
// each instance lent is held by a character the population still has (none lost with a character
// gone back to its pool). The play goes on until more hold it than the population's 8 pedestrians
// and 8 drivers (at most 3000 ticks once the traffic is out).
using FullLoadStart = GameDataVariantTest<testkit::GameDataVariant::kFullLoad>;

TEST_F(FullLoadStart, EveryTrafficDriverAndPedestrianFindsAnAmbientPersonality) {
    platform::headless::ClearDebugLog();
    int most = 0, lost = 0;
    const auto count = [&] {
        CBehaviourManager* manager = CBehaviourManager::Live();
        PedPopulation* population = PedPopulation::Live();
        if (!manager || !population) return;
        int n = 0;
        for (int32_t i = 0; i < manager->RecordCount(); ++i) {
            const AiCharacterRecord& r = manager->RecordAt(i);
            lost += population->FindCharacter(r.character) == nullptr;
            n += r.personality == testkit::kAmbientPersonality;
        }
        most = std::max(most, n);
    };
    const auto refused = [] {
        return platform::headless::DebugLog().find("NO MORE PERSONALITIES LEFT") != std::string::npos;
    };
    constexpr int kJudgedLoad = 8 + 8;
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.ambientTraffic = true;
    plan.driveTicks = 60;
    plan.everyTick = count;
    plan.beforeWalk = [&](int) { return most <= kJudgedLoad && !refused(); };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated) << run.log;
    EXPECT_GT(most, kJudgedLoad) << "the load never came";
    EXPECT_LE(most, testkit::kAmbientPersonalityHolders);
    EXPECT_FALSE(refused()) << run.log;
    EXPECT_EQ(lost, 0) << "ticks summed with an instance lent to a character the population no longer has";
}

}  // namespace
