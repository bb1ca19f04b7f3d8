// Decoding an 8 MB LZ block (one-shot and windowed, as streamed chunks are decoded) beside a
// memcpy of the same bytes and LZ4's decompression of the same data, in one run. Each
// benchmark reports "MB/s" of decoded output; after the runs every side's output is compared
// with the input byte for byte and the ratios to LZ4 and to the memcpy are printed.
//
// Still differs: the two formats are not the same (each side's own encoder compresses the data,
// their "ratio" counters), so the decoders do not replay the same matches.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "BenchRatio.h"
#include "core/LzBlock.h"
#include "kit/LzEncoder.h"

#if VELKOR_HAVE_LZ4
#include <lz4.h>
#endif

namespace {

// Generates 8,388,608 bytes of mixed input once, compresses them once, and times several ways of
// getting the bytes back. Data and Block keep their results in function statics, so all benchmarks
// and the final comparison work on identical bytes. Each benchmark writes to its own output
// buffer, the decoders check the decoded length on each pass, and all of them hand their totals to
// Report. The LZ4 code is compiled only when VELKOR_HAVE_LZ4 is set. After the ratios are printed,
// CompareOutputs decodes again and checks the contents, which the timed loops don't do.
constexpr std::size_t kSize = 8u << 20;

// Bytes shaped like chunk data: vertex records with quantised coordinates, index runs, names,
// zero padding and stretches of noise (already-compressed textures), in random order.
const std::vector<uint8_t>& Data() {
    static const std::vector<uint8_t> data = [] {
        // The fixed seed makes the generator give the same sequence on each run, so sizes and
        // ratios can be compared between runs.
        std::mt19937 rng(4);
        std::vector<uint8_t> out;
        out.reserve(kSize + 4096);
        static const char* const kNames[] = {"lamp_post_01", "kerb_corner", "palm_tree_b", "window_frame",
                                             "billboard", "road_marking_dash"};
        while (out.size() < kSize) {
            const uint32_t kind = rng() % 5;
            // Between 64 and 575; each kind below scales it to its own length.
            const uint32_t count = 64 + rng() % 512;
            if (kind == 0) {
                for (uint32_t i = 0; i < count; ++i) {
                    // Braces evaluate their elements left to right, so the two draws from rng
                    // happen in a fixed order. The coordinates take few distinct values (x is 0 to
                    // 15.75 in steps of 0.25), which gives an encoder byte patterns that repeat.
                    float v[4] = {float(int(rng() % 64)) * 0.25f, float(int(rng() % 8)), float(i % 32) * 0.5f, 1.0f};
                    const uint8_t* b = reinterpret_cast<const uint8_t*>(v);
                    out.insert(out.end(), b, b + sizeof v);
                }
            } else if (kind == 1) {
                uint16_t index = uint16_t(rng());
                // The index rises by 1, or by 2 about one time in three, and wraps from 65535 to 0
                // through the cast. It is stored low byte first.
                for (uint32_t i = 0; i < count; ++i, index = uint16_t(index + 1 + (rng() % 3 == 0))) {
                    out.push_back(uint8_t(index));
                    out.push_back(uint8_t(index >> 8));
                }
            } else if (kind == 2) {
                for (uint32_t i = 0; i < count / 8; ++i) {
                    const char* name = kNames[rng() % 6];
                    // The extra byte is the terminating zero, so names are separated as C strings.
                    out.insert(out.end(), name, name + std::strlen(name) + 1);
                }
            } else if (kind == 3) {
                out.insert(out.end(), count * 2, 0);
            } else {
                for (uint32_t i = 0; i < count / 4; ++i) out.push_back(uint8_t(rng()));
            }
        }
        // The loop stops only after the size reaches kSize, so the last stretch can run over: 575
        // vertex records of 16 bytes are 9,200 bytes. Trimming may cut that stretch in the middle
        // of a record.
        out.resize(kSize);
        return out;
    }();
    return data;
}

const std::vector<uint8_t>& Block() {
    static const std::vector<uint8_t> block = testkit::EncodeLzBlock(Data());
    return block;
}

// Bytes of out that differ from the input, counting a length difference as differing bytes.
size_t DifferingBytes(const uint8_t* out, size_t length) {
    const std::vector<uint8_t>& data = Data();
    // Subtracts the smaller from the larger because the sizes are unsigned and would wrap
    // otherwise. An output 8 bytes short starts the count at 8.
    size_t differ = length > data.size() ? length - data.size() : data.size() - length;
    // Compares just the part both buffers have, so a wrong length can't lead to a read past the
    // end of the input.
    for (size_t i = 0; i < std::min(length, data.size()); ++i) differ += out[i] != data[i];
    return differ;
}

// Each decoder once more, outside the timing, for the comparison.
void CompareOutputs() {
    std::vector<uint8_t> out(kSize, 0);
    uint32_t length = 0;
    LzBlockDecoder decoder;
    const std::vector<uint8_t>& block = Block();
    // Decode runs only if Init accepts the block. If length is still 0 afterwards, all 8,388,608
    // bytes are reported as different.
    if (decoder.Init(block.data(), uint32_t(block.size()), out.data(), uint32_t(kSize), &length)) decoder.Decode(true);
    std::printf("one-shot: %zu of %zu bytes differ from the input\n", DifferingBytes(out.data(), length), kSize);
    // Wipes the previous decoder's output, which would otherwise pass for correct bytes wherever
    // the next decoder wrote nothing.
    std::fill(out.begin(), out.end(), 0);
    length = 0;
    LzBlockDecoder::DecodeWindowed(block.data(), uint32_t(block.size()), out.data(), uint32_t(kSize), &length);
    std::printf("windowed: %zu of %zu bytes differ from the input\n", DifferingBytes(out.data(), length), kSize);
#if VELKOR_HAVE_LZ4
    std::vector<char> compressed(static_cast<std::size_t>(LZ4_compressBound(int(kSize))));
    const int compressedSize = LZ4_compress_default(reinterpret_cast<const char*>(Data().data()), compressed.data(),
                                                    int(kSize), int(compressed.size()));
    std::fill(out.begin(), out.end(), 0);
    const int got = LZ4_decompress_safe(compressed.data(), reinterpret_cast<char*>(out.data()), compressedSize, int(kSize));
    // LZ4 reports an error as a negative number. It is turned into length 0, so a failed decode
    // counts as every byte differing.
    std::printf("LZ4: %zu of %zu bytes differ from the input\n", DifferingBytes(out.data(), got < 0 ? 0 : size_t(got)),
                kSize);
#endif
}

// Counts decoded output, not compressed input, so the benchmarks can be compared whatever their
// formats achieve. MB here means 1e6 bytes: one pass is about 8.39 MB, and at 2 ms per pass the
// counter shows about 4,194 MB/s.
void Report(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
    state.counters["MB/s"] =
        benchmark::Counter(double(state.iterations()) * double(kSize) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<uint8_t>& data = Data();
    std::vector<uint8_t> out(kSize);
    for (auto _ : state) {
        std::memcpy(out.data(), data.data(), kSize);
        // Makes the compiler treat memory as observed here, so writes to the output aren't put off
        // or merged across iterations.
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_LzBlockOneShot(benchmark::State& state) {
    const std::vector<uint8_t>& block = Block();
    std::vector<uint8_t> out(kSize);
    LzBlockDecoder decoder;
    for (auto _ : state) {
        // Starts at 0 on each pass so that a good length from an earlier pass can't hide a later
        // failure.
        uint32_t length = 0;
        if (decoder.Init(block.data(), uint32_t(block.size()), out.data(), uint32_t(kSize), &length))
            decoder.Decode(true);
        // One test for both a refused Init that leaves length at 0 and a decode that stops short.
        if (length != kSize) state.SkipWithError("decoded length differs");
        benchmark::ClobberMemory();
    }
    // Compressed size over original size, so smaller is better: a 4 MiB block would show 0.5.
    state.counters["ratio"] = double(block.size()) / double(kSize);
    Report(state);
}
BENCHMARK(BM_LzBlockOneShot)->Unit(benchmark::kMillisecond);

void BM_LzBlockWindowed(benchmark::State& state) {
    const std::vector<uint8_t>& block = Block();
    std::vector<uint8_t> out(kSize);
    for (auto _ : state) {
        uint32_t length = 0;
        // A static call that needs no decoder object. The length is looked at only if the call
        // itself succeeded.
        if (!LzBlockDecoder::DecodeWindowed(block.data(), uint32_t(block.size()), out.data(), uint32_t(kSize),
                                            &length) ||
            length != kSize)
            state.SkipWithError("windowed decoding failed");
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_LzBlockWindowed)->Unit(benchmark::kMillisecond);

#if VELKOR_HAVE_LZ4
void BM_Lz4Decompress(benchmark::State& state) {
    const std::vector<uint8_t>& data = Data();
    // compressBound gives the worst-case size, so compression can't run out of room. It happens
    // before the loop and isn't timed.
    std::vector<char> compressed(static_cast<std::size_t>(LZ4_compressBound(int(kSize))));
    const int compressedSize = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), compressed.data(),
                                                    int(kSize), int(compressed.size()));
    std::vector<char> out(kSize);
    for (auto _ : state) {
        // The return value is the decoded size or a negative error, so this one comparison catches
        // both a failure and a short result.
        if (LZ4_decompress_safe(compressed.data(), out.data(), compressedSize, int(kSize)) != int(kSize))
            state.SkipWithError("LZ4 decompression failed");
        benchmark::ClobberMemory();
    }
    state.counters["ratio"] = double(compressedSize) / double(kSize);
    Report(state);
}
BENCHMARK(BM_Lz4Decompress)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        const char* const differs =
            "the formats differ (each encoder's own matches, see the ratio counters) and ours decodes a byte-wise "
            "token stream where LZ4 copies in wide words";
        r.Ratio("one-shot LZ block against LZ4", "BM_LzBlockOneShot", "BM_Lz4Decompress", benchratio::AtMost(2.0),
                differs);
        // The limits are time ratios: 2.0 lets our decoder take twice as long as LZ4. The
        // std::string is needed because two C strings can't be joined with +.
        r.Ratio("windowed LZ block against LZ4", "BM_LzBlockWindowed", "BM_Lz4Decompress", benchratio::AtMost(2.0),
                std::string(differs) + "; the windowed decoder also moves its window between chunks");
        r.Ratio("one-shot LZ block against memcpy", "BM_LzBlockOneShot", "BM_Memcpy", benchratio::AtMost(10.0),
                "decoding reads tokens and copies matches out of the output already written; memcpy streams");
        // Runs last, so its extra decoding and printing stay out of the measured times.
        CompareOutputs();
    });
}
