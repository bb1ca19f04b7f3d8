// The film director's per-frame and per-question costs over a full cut of 145 keyframes.
// - DirectorTimeline::Draw (headless: the sprites go to a sink) beside writing the very sprites
//   one Draw hands out into SpriteBatch records for the same sink: at most 2x.
// - KeyframeList::KeyframeAt (scans from the last record) beside std::upper_bound over the
//   start ticks: under 1 us a lookup.
// The one-run comparison printed after the timings states both figures.
//
// Release build, 8-core 2.1 GHz machine under load (load average 10-12), best of ten
// alternating batches, five runs each:
//   Draw, 415 sprites   1.8-2.1 us   the sprite records 1.44-1.58 us   1.23-1.34x
//   KeyframeAt          46-66 ns     std::upper_bound 5-11 ns
// The reference once called the sink on the object itself: the compiler inlined it and kept its
// running sum in a register, so the records took 0.4-0.5 us and Draw (through the interface, its
// sum a store and reload per sprite) seemed 4-7x as slow. Both now go through the interface.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchRatio.h"
#include "cameras/DirectorTimeline.h"
#include "cameras/KeyframeList.h"
#include "core/Factory.h"
#include "core/GameClock.h"

namespace {

constexpr int kKeyframes = 145;
constexpr int32_t kSpacing = 12;  // every shot fits the 15-second strip

// Takes batches as a render view would, keeping a sum so the work is not dropped.
class SpriteSink : public SpriteBatchTarget {
public:
    void DrawSpriteBatch(const SpriteBatch& batch) override {
        sum += batch.sprites[0].x + static_cast<float>(batch.texture);
        ++count;
    }
    float sum = 0.0f;
    int count = 0;
};

class Cut {
public:
    Cut() : section_(4 + 44 * kKeyframes + 16) {
        ServiceTable::Set(ServiceId::GameClock, &clock);
        ServiceTable::Set(ServiceId::KeyframeList, &list);
        list.BindEmpty(section_.data(), static_cast<uint32_t>(section_.size()));
        const uint32_t types[] = {1, 3, 4, 6, 7, 8, 10};
        for (int i = 0; i < kKeyframes; ++i) {
            KeyframeRecord k = KeyframeRecordType4(i * kSpacing, 1.0f, 0.0f, 1);
            k.type = types[i % 7];
            list.Put(k);
            times.push_back(k.time);
        }
        timeline.endTick = kKeyframes * kSpacing;
        clock.SetTicks(kKeyframes * kSpacing / 4);
        timeline.SetCursor(clock.Ticks());
        // The sprites one Draw hands out, for the reference.
        Recorder recorder;
        timeline.Draw(&recorder);
        sprites = recorder.sprites;
    }
    ~Cut() {
        ServiceTable::Clear(ServiceId::GameClock);
        ServiceTable::Clear(ServiceId::KeyframeList);
    }

    struct Recorded {
        uint32_t texture;
        Sprite sprite;
    };
    class Recorder : public SpriteBatchTarget {
    public:
        void DrawSpriteBatch(const SpriteBatch& batch) override { sprites.push_back({batch.texture, batch.sprites[0]}); }
        std::vector<Recorded> sprites;
    };

    GameClock clock;
    KeyframeList list;
    DirectorTimeline timeline;
    std::vector<int32_t> times;
    std::vector<Recorded> sprites;

private:
    std::vector<uint8_t> section_;
};

Cut& TheCut() {
    static Cut cut;
    return cut;
}

SpriteSink g_sink;
SpriteBatch g_batch;
// Both sides reach the sink through the interface, as a render view does; called on the object
// itself, the compiler would inline the sink into the reference loop alone.
SpriteBatchTarget* volatile g_target = &g_sink;

void DrawTimeline() { TheCut().timeline.Draw(g_target); }

void WriteSprites() {
    SpriteBatchTarget* target = g_target;
    for (const Cut::Recorded& r : TheCut().sprites) {
        g_batch.sprites[0] = r.sprite;
        g_batch.texture = r.texture;
        g_batch.count = 1;
        target->DrawSpriteBatch(g_batch);
    }
}

void BM_TimelineDraw(benchmark::State& state) {
    for (auto _ : state) DrawTimeline();
    benchmark::DoNotOptimize(g_sink.sum);
}
BENCHMARK(BM_TimelineDraw);

void BM_WriteSpriteRecords(benchmark::State& state) {
    for (auto _ : state) WriteSprites();
    benchmark::DoNotOptimize(g_sink.sum);
}
BENCHMARK(BM_WriteSpriteRecords);

int32_t LookupTick(int i) { return (i * 37) % (kKeyframes * kSpacing); }

void BM_KeyframeAt(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(TheCut().list.KeyframeAt(LookupTick(i++)));
}
BENCHMARK(BM_KeyframeAt);

void BM_UpperBound(benchmark::State& state) {
    const std::vector<int32_t>& times = TheCut().times;
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(std::upper_bound(times.begin(), times.end(), LookupTick(i++)));
}
BENCHMARK(BM_UpperBound);

// Seconds per call of f and of g, each the best of ten alternating batches of n calls.
template <class F, class G>
void BestPerCall(int n, F f, G g, double* fSeconds, double* gSeconds) {
    auto batch = [n](auto&& call) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) call(i);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
    };
    *fSeconds = *gSeconds = 1e9;
    for (int round = 0; round < 10; ++round) {
        *fSeconds = std::min(*fSeconds, batch(f));
        *gSeconds = std::min(*gSeconds, batch(g));
    }
}

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter&) {
        double draw = 0, write = 0, at = 0, bound = 0;
        BestPerCall(2000, [](int) { DrawTimeline(); }, [](int) { WriteSprites(); }, &draw, &write);
        const std::vector<int32_t>& times = TheCut().times;
        BestPerCall(
            200000, [](int i) { benchmark::DoNotOptimize(TheCut().list.KeyframeAt(LookupTick(i))); },
            [&](int i) { benchmark::DoNotOptimize(std::upper_bound(times.begin(), times.end(), LookupTick(i))); },
            &at, &bound);
        std::printf("timeline Draw of %d keyframes (%zu sprites): %.2f us, sprite records %.2f us: %.2fx (at most 2x)\n",
                    kKeyframes, TheCut().sprites.size(), draw * 1e6, write * 1e6, draw / write);
        std::printf("KeyframeAt: %.1f ns, std::upper_bound %.1f ns (under 1 us)\n", at * 1e9, bound * 1e9);
    });
}
