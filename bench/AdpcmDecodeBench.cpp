// Music ADPCM decoding of 2048-byte blocks (2041 stereo frames each), output bytes per second,
// beside a textbook reference decoder (index and step looked up per code, sign and magnitude
// handled apart, both clamps written out) working on the same blocks into the same memory. The
// counter "realtime" is output bytes per second over 176,400 (44.1 kHz 16-bit stereo).
// Targets: the decoder's time at most the reference's, and over 1000x real time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "audio/ImaAdpcm.h"
#include "audio/kit/MusicKit.h"

namespace {
constexpr std::uint32_t kBlock = 2048;
constexpr int kBlocks = 256;

const std::string& Blocks() {
    static const std::string blocks = [] {
        std::vector<std::int16_t> frames;
        std::uint32_t seed = 1;
        for (int i = 0; i < kBlocks * 2041; ++i) {
            seed = seed * 1664525u + 1013904223u;
            frames.push_back(static_cast<std::int16_t>((i * 37) % 30000 - 15000 + static_cast<int>(seed >> 22)));
            frames.push_back(static_cast<std::int16_t>((i * 11) % 20000 - 10000));
        }
        return musickit::EncodeAdpcm(frames, kBlock);
    }();
    return blocks;
}

void ReferenceBlock(const std::uint8_t* block, std::int16_t* out) {
    // The tables are data, shared; the decoding steps are the reference's own.
    const std::int16_t* steps = kAdpcmStepTable;
    static const int moves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    const std::uint32_t half = (kBlock - 8) / 2;
    for (int c = 0; c < 2; ++c) {
        std::int16_t first;
        std::memcpy(&first, block + c * 4, 2);
        int predictor = first;
        int index = block[c * 4 + 2] > 88 ? 88 : block[c * 4 + 2];
        out[c] = first;
        for (std::uint32_t k = 0; k < 2 * half; ++k) {
            const int byte = block[8 + c * half + k / 2];
            const int code = k % 2 ? byte >> 4 : byte & 15;
            const int step = steps[index];
            int magnitude = step >> 3;
            if (code & 4) magnitude += step;
            if (code & 2) magnitude += step >> 1;
            if (code & 1) magnitude += step >> 2;
            predictor = code & 8 ? predictor - magnitude : predictor + magnitude;
            if (predictor > 32767) predictor = 32767;
            if (predictor < -32768) predictor = -32768;
            index += moves[code & 7];
            if (index < 0) index = 0;
            if (index > 88) index = 88;
            out[(k + 1) * 2 + c] = static_cast<std::int16_t>(predictor);
        }
    }
}

template <bool kReference>
void Decode(benchmark::State& state) {
    const std::string& blocks = Blocks();
    const auto* in = reinterpret_cast<const std::uint8_t*>(blocks.data());
    std::vector<std::int16_t> out(static_cast<std::size_t>(kBlocks) * 2041 * 2);
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            if (kReference)
                ReferenceBlock(in + b * kBlock, out.data() + b * 2041 * 2);
            else
                DecodeAdpcmBlock(in + b * kBlock, kBlock, out.data() + b * 2041 * 2);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double bytes = static_cast<double>(out.size()) * 2.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["realtime"] =
        benchmark::Counter(bytes / 176400.0, benchmark::Counter::kIsIterationInvariantRate);
}

void AdpcmDecode(benchmark::State& state) { Decode<false>(state); }
void AdpcmReferenceDecode(benchmark::State& state) { Decode<true>(state); }
BENCHMARK(AdpcmDecode);
BENCHMARK(AdpcmReferenceDecode);

// Samples where the two decoders' outputs differ over all the blocks.
size_t DifferingSamples() {
    const auto* in = reinterpret_cast<const std::uint8_t*>(Blocks().data());
    const std::size_t samples = static_cast<std::size_t>(kBlocks) * 2041 * 2;
    std::vector<std::int16_t> ours(samples, 0), reference(samples, 0);
    for (int b = 0; b < kBlocks; ++b) {
        DecodeAdpcmBlock(in + b * kBlock, kBlock, ours.data() + b * 2041 * 2);
        ReferenceBlock(in + b * kBlock, reference.data() + b * 2041 * 2);
    }
    std::size_t differ = 0;
    for (std::size_t i = 0; i < samples; ++i) differ += ours[i] != reference[i];
    return differ;
}
}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("decoder against the reference", "AdpcmDecode", "AdpcmReferenceDecode", benchratio::AtMost(1.0),
                "the decoder takes longer than the textbook decoder over the same blocks into the same memory");
        if (r.Ran("AdpcmDecode"))
            benchratio::Judge("decoder against real time", r.Counter("AdpcmDecode", "realtime"), "%.0fx",
                              benchratio::AtLeast(1000.0), "the decoder keeps up with too little to spare");
        std::printf("samples: %zu of %d differ between the two decoders\n", DifferingSamples(), kBlocks * 2041 * 2);
    });
}
