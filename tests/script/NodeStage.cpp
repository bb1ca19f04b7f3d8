/*
 * Builds a small mission around one script node and reports what that node does as short text.
 * Make puts the node at index 0 and wires it to three recording nodes, which write their starts
 * and stops into the same stage log that the port and the actors use. Fired takes the recorders'
 * lines out of that log and turns them into words; Calls drops them and returns the rest. The
 * recorders' numbering and log pointer are file-wide, so SetUp must come before Make.
 */
#include "NodeStage.h"

#include "core/ImplementationSwitch.h"
#include "script/kit/ScriptKit.h"

namespace {

std::vector<std::string>* g_stageLines = nullptr;
int g_stageMade = 0;

RootObject* CreateStageRecorder() { return new testkit::RecordingNode("r" + std::to_string(g_stageMade++), g_stageLines); }

}  // namespace

void NodeStageTest::SetUp() {
    savedPlayMode_ = ImplementationSwitch::Current(GetGlobalSwitchId());
    ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
    g_stageLines = &stage.lines;
    g_stageMade = 0;
    actors = std::make_unique<testkit::StageActors>(&stage);
    port = std::make_unique<testkit::StagePort>(&stage);
    recording = std::make_unique<testkit::BorrowedNodeClass>(ObjectId::ScriptNode, &CreateStageRecorder);
}

void NodeStageTest::TearDown() {
    // The run goes first, while the recorder class, the port, the actors and the log pointer its
    // nodes may use still exist.
    run.reset();
    recording.reset();
    port.reset();
    actors.reset();
    g_stageLines = nullptr;
    ImplementationSwitch::Select(GetGlobalSwitchId(), savedPlayMode_);
}

ScriptNode* NodeStageTest::Make(uint8_t code, const Fill& fill, int actorCount) {
    testkit::LeldWriter w;
    for (int i = 0; i < actorCount; ++i) w.Actor(2, uint32_t(i));
    const uint32_t wires = w.WireBlock({{1, 1}, {3, 2}, {11, 3}});
    testkit::PropertyBlock& block = w.Node(code);
    fill(w, block, wires);
    for (int i = 0; i < 3; ++i) w.Node(7);
    // One run at a time: the old one's services go before the new one makes its own.
    run.reset();
    // Numbering restarts with each run, so nodes 1, 2 and 3 become r0, r1 and r2, the names Fired
    // looks for.
    g_stageMade = 0;
    run = std::make_unique<testkit::ScriptRun>(w.Build());
    node = run->Node(0);
    stage.Clear();
    return node;
}

std::string NodeStageTest::Fired() {
    std::string out;
    std::vector<std::string> kept;
    for (const std::string& line : stage.lines) {
        const char* word = line == "r0 start" ? "On" : line == "r1 start" ? "Off" : line == "r2 start" ? "True"
                           : line == "r2 stop"  ? "False" : nullptr;
        // Other recorder lines, an "r" and a digit with a space later on, are dropped; "radar on"
        // stays because its second letter is no digit.
        if (word) out += out.empty() ? word : std::string(" ") + word;
        else if (line.rfind('r', 0) != 0 || line.find(' ') == std::string::npos || line[1] < '0' || line[1] > '9')
            kept.push_back(line);
    }
    stage.lines = kept;
    return out;
}

std::vector<std::string> NodeStageTest::Calls() {
    Fired();
    std::vector<std::string> out = stage.lines;
    stage.Clear();
    return out;
}

void NodeStageTest::Tick(int n) {
    for (int i = 0; i < n; ++i) run->Tick();
}

int NodeStageTest::TicksUntilFired(int limit) {
    for (int t = 1; t <= limit; ++t) {
        Tick();
        if (!Fired().empty()) return t;
    }
    return 0;
}
