// The pedestrian population's officers on foot, through the population ports the game installs:
// each one the population spawns at the pursuit's level is the police side's adopted unit from
// that tick, and leaves the side when the population gives it back. (Mission 1 of the test city
// never asks for officers on foot: its pursuit's unit cars always cover the player's demand.)
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/PursuitLiveWorld.h"
#include "ai/PursuitSystem.h"
#include "ai/kit/PursuitKit.h"
#include "app/PopulationWiring.h"
#include "characters/PedPopulation.h"
#include "characters/kit/PopulationWorld.h"
#include "core/Factory.h"

namespace {

// The game's population ports, with the kit street's pavement in place of traffic's lanes.
class StreetPopulationWiring : public PopulationWiring {
public:
    explicit StreetPopulationWiring(charkit::KitPopulationPorts* street) : street_(street) {}
    bool PickLanePoint(bool normal, int32_t band, int32_t kind, LaggedFibRng* rng, const void** lane,
                       float* t) override {
        return street_->PickLanePoint(normal, band, kind, rng, lane, t);
    }
    Vec4 LanePositionAt(const void* lane, float t) override { return street_->LanePositionAt(lane, t); }
    const void* FindNearestLane(const Vec4& at, int32_t a, int32_t b, int32_t c) override {
        return street_->FindNearestLane(at, a, b, c);
    }

private:
    charkit::KitPopulationPorts* street_;
};

class FootUnitAdoptionTest : public charkit::PopulationWorld {
protected:
    void SetUp() override {
        PopulationWorld::SetUp();
        if (HasFatalFailure()) return;
        pursuit = std::make_unique<PursuitSystem>(&pursuitWorld);
        pursuit->SetCountdown(1000000);
        ServiceTable::Set(ServiceId::PursuitSystem, static_cast<VehicleProvider*>(pursuit.get()));
        wiring = std::make_unique<StreetPopulationWiring>(ports.get());
        wiring->Install();
    }
    void TearDown() override {
        if (wiring) wiring->Uninstall();
        if (ServiceTable::Get(ServiceId::PursuitSystem) == static_cast<VehicleProvider*>(pursuit.get()))
            ServiceTable::Set(ServiceId::PursuitSystem, nullptr);
        pursuit.reset();
        PopulationWorld::TearDown();
    }
    // Decisions at points of their own along the street, as the foot units and pedestrians grow.
    void Decide(int times) {
        for (int i = 0; i < times; ++i) {
            ports->t = 0.1f + 0.2f * float(population->TypeCount(PedPopulation::kFootUnit) +
                                            population->TypeCount(PedPopulation::kAmbient));
            population->SpawnDecision();
        }
    }
    std::vector<Character*> Adopted() const {
        std::vector<Character*> out;
        const PursuitSide& police = *pursuit->Side(0);
        for (int32_t i = 0; i < police.adoptedCount; ++i) out.push_back(police.adoptedUnits[i]->character);
        return out;
    }

    KitPursuitWorld pursuitWorld;
    std::unique_ptr<PursuitSystem> pursuit;
    std::unique_ptr<StreetPopulationWiring> wiring;
};

TEST_F(FootUnitAdoptionTest, ThePopulationsOfficersOnFootAreThePoliceSidesAdoptedUnitsUntilGivenBack) {
    PursuitLiveWorld level;
    level.SetPopulationPursuitLevel(2);
    Decide(400);
    Character* const* officers = nullptr;
    ASSERT_EQ(population->GetCategoryList(1, &officers), 2);
    EXPECT_EQ(Adopted(), (std::vector<Character*>{officers[0], officers[1]}));
    EXPECT_EQ(pursuit->Side(1)->adoptedCount, 0);
    EXPECT_EQ(pursuit->UnitCount(), 2);

    // Given back by the population: the side lets go of that one only.
    Character* kept = officers[0];
    population->Release(officers[1]);
    EXPECT_EQ(Adopted(), std::vector<Character*>{kept});

    // The level falls to 0: no officer replaces it; the last one given back leaves none.
    level.SetPopulationPursuitLevel(0);
    Decide(400);
    EXPECT_EQ(Adopted(), std::vector<Character*>{kept});
    population->Release(kept);
    EXPECT_TRUE(Adopted().empty());
}

}  // namespace
