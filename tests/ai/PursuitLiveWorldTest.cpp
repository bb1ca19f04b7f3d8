#include <gtest/gtest.h>

#include "ai/PursuitLiveWorld.h"
#include "characters/PedPopulation.h"
#include "characters/kit/PopulationWorld.h"

namespace {

class PursuitLiveWorldTest : public charkit::PopulationWorld {};

// The spawn step's pursuit level is the population's foot-unit allowance: at level 2 its spawn
// decisions bring armed officers on foot (handed to the pursuit) until there are two; back at
// level 0 an officer gone is not replaced.
TEST_F(PursuitLiveWorldTest, ThePursuitLevelIsThePopulationsFootUnitAllowance) {
    ASSERT_EQ(PedPopulation::Live(), population);
    PursuitLiveWorld world;
    // Each decision at a point of its own along the street, 60 apart.
    auto decide = [&](int times) {
        for (int i = 0; i < times; ++i) {
            ports->t = 0.1f + 0.2f * float(population->TypeCount(PedPopulation::kFootUnit) +
                                            population->TypeCount(PedPopulation::kAmbient));
            population->SpawnDecision();
        }
    };
    world.SetPopulationPursuitLevel(2);
    decide(400);
    EXPECT_EQ(population->TypeCount(PedPopulation::kFootUnit), 2u);
    EXPECT_EQ(ports->Count("pursuit add 0"), 2);
    Character* const* officers = nullptr;
    EXPECT_EQ(population->GetCategoryList(1, &officers), 2) << "category 1";

    // The level falls back: no officer more.
    world.SetPopulationPursuitLevel(0);
    population->Release(officers[1]);
    decide(400);
    EXPECT_EQ(population->TypeCount(PedPopulation::kFootUnit), 1u);
}

}  // namespace
