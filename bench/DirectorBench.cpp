// The film director's per-frame and per-question costs over a full cut of 145 keyframes.
// - DirectorTimeline::Draw (headless: the sprites go to a sink) beside writing the very sprites
//   one Draw hands out into SpriteBatch records for the same sink: at most 2x.
// - KeyframeList::KeyframeAt (scans from the last record) beside std::upper_bound over the
//   start ticks: under 1 us a lookup.
// The one-run comparison printed after the timings states both figures.
// The reference once called the sink on the object itself: the compiler inlined it and kept its
// running sum in a register, so Draw (through the interface, its sum a store and reload per
// sprite) seemed several times as slow. Both now go through the interface.
#include <benchmark/benchmark.h>

#include <algorithm>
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
        list.BindEmpty(section_.data(), static_cast<uint32_t>(section_.size()), "the benchmark's director section");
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


}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter&) {
        double draw = 0, write = 0, at = 0, bound = 0;
        benchratio::BestPerCall(2000, [](int) { DrawTimeline(); }, [](int) { WriteSprites(); }, &draw, &write);
        const std::vector<int32_t>& times = TheCut().times;
        benchratio::BestPerCall(
            200000, [](int i) { benchmark::DoNotOptimize(TheCut().list.KeyframeAt(LookupTick(i))); },
            [&](int i) { benchmark::DoNotOptimize(std::upper_bound(times.begin(), times.end(), LookupTick(i))); },
            &at, &bound);
        std::printf("timeline Draw of %d keyframes (%zu sprites): %.2f us, sprite records %.2f us, best of ten "
                    "batches: %.2fx",
                    kKeyframes, TheCut().sprites.size(), draw * 1e6, write * 1e6, draw / write);
        benchratio::Verdict(draw / write, benchratio::AtMost(2.0),
                            "Draw walks the keyframes in view and lays out each segment, icon and sprite (place, "
                            "size, colour) before handing it out; the records side only writes what Draw handed out");
        std::printf("KeyframeAt: %.1f ns, std::upper_bound %.1f ns (%.1fx)", at * 1e9, bound * 1e9, at / bound);
        benchratio::Verdict(at * 1e9, benchratio::AtMost(1000.0, " ns"),
                            "KeyframeAt scans from the last record it answered, where upper_bound halves the range");
    });
}
