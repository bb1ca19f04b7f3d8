#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ai/PursuitSystem.h"
#include "ai/kit/PursuitKit.h"
#include "app/GameBootstrap.h"
#include "script/MissionSections.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptKit.h"

namespace {

using testkit::LeldWriter;
using testkit::PropertyBlock;

// A pursuit set-up node (code 102, type 1: side 0) whose "pChasers" gives a spawn rate of a tenth
// of it, started in a mission over the game's own script wiring and pursuit system. A rate whose
// spawn interval (1440 / rate) is no whole tick count leaves the side spawning as it did.
TEST(PursuitChasers, ARateWithoutAWholeIntervalLeavesTheSideAsItWas) {
    GameBootstrap bootstrap;
    bootstrap.Start();
    KitPursuitWorld world;
    auto pursuit = std::make_unique<PursuitSystem>(&world);
    ServiceTable::Set(ServiceId::PursuitSystem, static_cast<VehicleProvider*>(pursuit.get()));
    const struct {
        const char* what;
        void (*chasers)(PropertyBlock&);
        bool applies;
    } cases[] = {
        {"-1", [](PropertyBlock& b) { b.Word("pChasers", uint32_t(-1)); }, false},
        {"-5", [](PropertyBlock& b) { b.Word("pChasers", uint32_t(-5)); }, false},
        {"-11", [](PropertyBlock& b) { b.Word("pChasers", uint32_t(-11)); }, false},
        // One byte over the untouched -2: 0xFFFFFF05, a rate of -25.1.
        {"a 1-byte record", [](PropertyBlock& b) { b.Raw(0, "pChasers", {0x05}); }, false},
        {"4", [](PropertyBlock& b) { b.Word("pChasers", 4); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pursuit->SetSpawnRate(0.2f, 0);
        PursuitSide& side = *pursuit->Side(0);
        side.spawnTimer = 77;
        LeldWriter w;
        c.chasers(w.Node(102).Word("pType", 1).Word("pArmour", uint32_t(-2)));
        testkit::ScriptRun run(w.Build());
        ASSERT_NE(run.Node(0), nullptr);
        run.Node(0)->Start();
        if (c.applies) {
            EXPECT_FLOAT_EQ(side.spawnRate, 0.4f);
            EXPECT_EQ(side.spawnInterval, 3600u);  // 1440 / 0.4f
            EXPECT_EQ(side.spawnTimer, side.spawnInterval);
        } else {
            EXPECT_FLOAT_EQ(side.spawnRate, 0.2f);
            EXPECT_EQ(side.spawnInterval, 7200u);
            EXPECT_EQ(side.spawnTimer, 77u);
        }
    }
    ServiceTable::Set(ServiceId::PursuitSystem, nullptr);
    bootstrap.Stop();
}

}  // namespace
