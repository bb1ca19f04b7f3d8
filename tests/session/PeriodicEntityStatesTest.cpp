#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/PeriodicEntityStates.h"

namespace {
using Lines = std::vector<std::string>;

// A character whose state the test sets; it notes stamps and stops and leaves the service
// when stopped, as a mission character does.
class PeriodicCharacter : public PeriodicEntity {
public:
    PeriodicCharacter(std::string name, Lines* log, PeriodicEntityStates* states)
        : name_(std::move(name)), log_(log), states_(states) {}
    int32_t ControlState() override {
        ++asked;
        return state;
    }
    bool IsCharacterDead() override { return dead; }
    void StampCharacterTime() override { log_->push_back("stamp " + name_); }
    void Stop() override {
        log_->push_back("stop " + name_);
        states_->RemoveEntity(this);
    }
    int32_t state = 1;
    bool dead = false;
    int asked = 0;

private:
    std::string name_;
    Lines* log_;
    PeriodicEntityStates* states_;
};

struct PeriodicFixture : ::testing::Test {
    PeriodicFixture() {
        states.Init();
        states.AddEntity(&clock);
    }
    // Ticks until the next pass has run (the living clock entity is asked once per pass);
    // answers the ticks taken.
    int RunPass() {
        const int before = clock.asked;
        int ticks = 0;
        while (clock.asked == before && ticks < 200) {
            states.Update();
            ++ticks;
        }
        return ticks;
    }
    Lines log;
    PeriodicEntityStates states;
    PeriodicCharacter clock{"clock", &log, &states};  // alive: asked every pass, never counted
};

TEST_F(PeriodicFixture, PassesOncePerSecondStampAfterElevenCountsAndStopOneLater) {
    PeriodicCharacter walker("walker", &log, &states), driver("driver", &log, &states);
    walker.dead = driver.dead = true;
    driver.state = 4;  // died in a vehicle
    states.AddEntity(&walker);
    states.AddEntity(&driver);
    const int first = RunPass();
    EXPECT_GE(first, 120);
    EXPECT_LE(first, 121);
    EXPECT_EQ(RunPass(), 120);
    EXPECT_EQ(states.CountOf(&walker), 1);  // death seen in the first pass
    EXPECT_EQ(states.CountOf(&driver), -1);  // waits for on foot
    driver.state = 1;
    int passes = 2;
    while (log.empty() && passes < 30) {
        RunPass();
        ++passes;
    }
    // Death seen in pass 1, counts 1..11 in passes 2..12, stamped 12 passes after it was seen.
    EXPECT_EQ(passes, 13);
    EXPECT_EQ(log, (Lines{"stamp walker"}));
    EXPECT_EQ(states.CountOf(&driver), 10);
    log.clear();
    RunPass();
    EXPECT_EQ(log, (Lines{"stop walker"}));  // one pass after the stamp
    EXPECT_EQ(states.CountOf(&walker), -1);
    EXPECT_EQ(states.Count(), 2u);
}

TEST_F(PeriodicFixture, StopsEightPerPassAndTheNinthInTheNext) {
    std::vector<PeriodicCharacter> dead;
    dead.reserve(9);
    for (int i = 0; i < 9; ++i) {
        dead.emplace_back("c" + std::to_string(i), &log, &states);
        dead.back().dead = true;
        states.AddEntity(&dead.back());
    }
    for (int pass = 0; pass < 13; ++pass) RunPass();
    EXPECT_EQ(log.size(), 9u);  // all nine stamped in the same pass
    log.clear();
    RunPass();
    EXPECT_EQ(log, (Lines{"stop c0", "stop c1", "stop c2", "stop c3", "stop c4", "stop c5", "stop c6", "stop c7"}));
    log.clear();
    RunPass();
    EXPECT_EQ(log, (Lines{"stop c8"}));
    EXPECT_EQ(states.Count(), 1u);
}

TEST_F(PeriodicFixture, RemovingAnUnknownEntityChangesNothing) {
    PeriodicCharacter a("a", &log, &states), b("b", &log, &states), stranger("x", &log, &states);
    states.AddEntity(&a);
    states.AddEntity(&b);
    states.RemoveEntity(&stranger);
    EXPECT_EQ(states.Count(), 3u);
    states.RemoveEntity(&a);
    EXPECT_EQ(states.Count(), 2u);
    EXPECT_EQ(states.CountOf(&b), -1);
    EXPECT_EQ(states.CountOf(&a), -1);
}

}  // namespace
