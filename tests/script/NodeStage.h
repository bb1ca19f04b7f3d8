#pragma once
// The driver of the node tests: a mission of stage actors, the node under test as node 0 and
// three recording nodes as its wire targets, so that each firing shows as one word:
//   On (FireOn), Off (FireOff), True (FireTrue), False (FireFalse).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/ScriptNode.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptActorKit.h"
#include "script/kit/ScriptKit.h"

class NodeStageTest : public ::testing::Test {
protected:
    using Fill = std::function<void(testkit::LeldWriter&, testkit::PropertyBlock&, uint32_t wires)>;

    void SetUp() override;
    void TearDown() override;
    // Node 0 of the code filled by fill (wires = the block index to give "pWireCollection"),
    // after `actors` stage actors; the run started.
    ScriptNode* Make(uint8_t code, const Fill& fill, int actors = 2);
    testkit::StageActor* Actor(uint32_t i) const { return testkit::StageActors::At(i); }
    // The firings since the last call, space-separated.
    std::string Fired();
    // Port and actor lines since the last call (firings and updates left out).
    std::vector<std::string> Calls();
    void Tick(int n = 1);
    // Ticks until a firing shows (at most limit); the tick count, 0 when none.
    int TicksUntilFired(int limit);

    testkit::StageLog stage;
    std::unique_ptr<testkit::StageActors> actors;
    std::unique_ptr<testkit::StagePort> port;
    std::unique_ptr<testkit::BorrowedNodeClass> recording;
    std::unique_ptr<testkit::ScriptRun> run;
    ScriptNode* node = nullptr;

private:
    uint32_t savedPlayMode_ = 0;
};
