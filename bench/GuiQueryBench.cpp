// One drawn menu page of 50 buttons, each asking its state through the front-end context (the
// query posted on the message bus with the options, the key-map screen and a front-end answerer
// subscribed), beside the same 50 answers looked up in a std::unordered_map. Reports us per frame
// (target under 50 us).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchRatio.h"
#include "core/Factory.h"
#include "core/MessageBus.h"
#include "frontend/ControlBindings.h"
#include "frontend/FrontEndContext.h"
#include "frontend/GameOptions.h"
#include "frontend/GuiPage.h"
#include "frontend/KeyMapScreen.h"
#include "frontend/kit/MecWriter.h"
#include "render/RenderView.h"

namespace {

// Loads one menu page built in memory, then times drawing it, where each button asks for its state
// by message, against finding the same answers in a hash map. One lazily built scene holds the
// page, the subscribers and the map, and the registered benchmarks and main's own measurement
// share it. Its constructor brings up the bus and the services and subscribes the listeners before
// it loads the page, so the answers are in place by the first Frame.
constexpr int kGuiBenchButtons = 50;

class GuiBenchSprites : public SpriteBatchTarget {
public:
    // The running total goes through DoNotOptimize so that the compiler can't drop the sum as
    // unused.
    void DrawSpriteBatch(const SpriteBatch& batch) override { benchmark::DoNotOptimize(count += batch.count); }
    uint32_t count = 0;
};

// The front end's answer to "stat_row N": row N's state.
class GuiBenchFrontEnd : public MessageListener {
public:
    void OnMessage(const char* command, const char* argument) override {
        // Commands other than stat_row are ignored here. Row 7 gives 7 % 3 = 1, the same value the
        // scene's constructor stores in answers for that row.
        if (std::strcmp(command, "stat_row") == 0) GetFrontEndContext()->SetState(std::atoi(argument) % 3);
    }
};

// Wraps the key-map screen as a bus listener by passing each message on unchanged. The screen is
// borrowed, so it has to outlive the wrapper.
class GuiBenchKeyMap : public MessageListener {
public:
    explicit GuiBenchKeyMap(KeyMapScreen* screen) : screen_(screen) {}
    void OnMessage(const char* command, const char* argument) override { screen_->OnMessage(command, argument); }

private:
    KeyMapScreen* screen_;
};

struct GuiBenchScene {
    MenuScreen screen;
    GuiBenchSprites sprites;
    GuiBenchFrontEnd frontEnd;
    ControlBindings* bindings = nullptr;
    KeyMapScreen* keyMap = nullptr;
    GuiBenchKeyMap* keyMapListener = nullptr;
    std::vector<std::string> queries;
    std::unordered_map<std::string, int32_t> answers;

    GuiBenchScene() {
        auto* bus = CreateService<MessageBus>(ServiceId::MessageBus);
        bus->Init();
        CreateService<FrontEndContext>(ServiceId::FrontEndContext);
        CreateService<GameOptions>(ServiceId::GameOptions);
        bindings = CreateService<ControlBindings>(ServiceId::ControlBindings);
        keyMap = new KeyMapScreen(bindings);
        keyMapListener = new GuiBenchKeyMap(keyMap);
        bus->Subscribe(keyMapListener);
        // The bus gets the address of a member, so the scene has to stay at one address while
        // subscribed; the static in TheGuiBenchScene keeps it there.
        bus->Subscribe(&frontEnd);
        testkit::MecWriter mec;
        testkit::MecPage page{.name = "ROWS"};
        page.groups.emplace_back();
        for (int i = 0; i < kGuiBenchButtons; ++i) {
            testkit::MecItem button = testkit::MecItem::Button(0.1f, 0.01f * float(i));
            button.stateQuery = "stat_row " + std::to_string(i);
            page.groups[0].push_back(button);
            queries.push_back(button.stateQuery);
            answers[button.stateQuery] = i % 3;
        }
        mec.pages = {page};
        const std::vector<uint8_t> bytes = mec.BuildRmdl();
        // Without a page there is nothing to measure, so a failed load ends the process.
        if (!screen.LoadBytes(61, bytes.data(), uint32_t(bytes.size()))) std::abort();
    }
    void Frame() { screen.Draw(&sprites, nullptr); }
    void MapFrame() {
        int32_t sum = 0;
        // The result of find is used unchecked because the constructor put every entry of queries
        // into answers as well.
        for (const std::string& query : queries) sum += answers.find(query)->second;
        benchmark::DoNotOptimize(sum);
        sprites.count += kGuiBenchButtons;
    }
};

GuiBenchScene& TheGuiBenchScene() {
    static GuiBenchScene scene;
    return scene;
}

void BM_GuiPageFrame(benchmark::State& state) {
    for (auto _ : state) TheGuiBenchScene().Frame();
}
BENCHMARK(BM_GuiPageFrame);

void BM_UnorderedMapAnswers(benchmark::State& state) {
    for (auto _ : state) TheGuiBenchScene().MapFrame();
}
BENCHMARK(BM_UnorderedMapAnswers);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter&) {
        GuiBenchScene& scene = TheGuiBenchScene();
        double frame = 0, map = 0;
        // The times come back in seconds, hence the factor 1e6 below: 0.00003 prints as 30.00 us.
        // Only the page frame is held to the limit; the map time is just printed.
        benchratio::BestPerCall(2000, [&](int) { scene.Frame(); }, [&](int) { scene.MapFrame(); }, &frame, &map);
        std::printf("menu page of %d queried buttons: %.2f us per frame (unordered_map answers %.2f us, %.1fx), best "
                    "of ten batches",
                    kGuiBenchButtons, frame * 1e6, map * 1e6, frame / map);
        benchratio::Verdict(frame * 1e6, benchratio::AtMost(50.0, " us"),
                            "each button's query is posted on the message bus and offered to every subscriber (the "
                            "options, the key-map screen, the front-end answerer) in turn");
    });
}
