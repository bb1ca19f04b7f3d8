// Reading a pad recording's control stream: a 60 s car recording (1,500 samples of the car
// scheme's seven channels, 38 bits each) loaded through the file system into a RecordingFile
// and read at the car widths, beside the replay's BitReader over the same words in place. Each
// benchmark reports "ns/read"; afterwards both readers' values are compared and the ratio of
// RecordingFile to BitReader is printed (it should stay within 1.5x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "core/TaskList.h"
#include "input/InputStreamBits.h"
#include "kit/TempFolder.h"
#include "platform/File.h"
#include "session/RecordingFile.h"
#include "session/kit/PadRecordingWriter.h"

namespace {

constexpr int kSamples = 60 * 25;

// The recording, loaded once for the whole run.
struct Loaded {
    TempFolder folder;
    std::unique_ptr<RecordingFile> file;
    std::vector<int> widths;

    Loaded() {
        testkit::PadRecordingWriter writer;
        for (int i = 0; i < kSamples; ++i) {
            testkit::PadControls c;
            c.steer = std::sin(float(i) * 0.05f);
            c.accelerate = float(i % 50) / 50.0f;
            c.brake = i % 200 < 20 ? 1.0f : 0.0f;
            c.handbrake = i % 300 == 0 ? 1.0f : 0.0f;
            writer.Sample(c);
        }
        folder.Write("Missions/Recordings/BENCH.PAD", writer.Write());
        platform::headless::SetProgramPath((folder.GamePath() + "velkor").c_str());
        auto* info = CreateService<PlatformInfo>(ServiceId::PlatformInfo);
        info->Init(0, nullptr);
        auto* files = CreateService<FileSystem>(ServiceId::FileSystem);
        files->Init(2, info->GetProgramFolder());
        const int handle = FileSystem::Open("Missions\\Recordings\\BENCH.PAD", 0);
        if (handle >= 0) {
            file = std::make_unique<RecordingFile>(handle);
            file->FinishLoad();
        }
        for (const testkit::PadChannel& c : testkit::PadCarChannels()) widths.push_back(c.bits);
    }
    bool Ready() const { return file && file->IsReady(); }
    // A BitReader over the stream's words where they lie.
    void InitReader(BitReader* reader) const {
        const uint8_t* stream = file->Image().Data() + LoadU32(file->Image().Data() + RecordingFile::kTableOffset);
        reader->Init(stream, RecordingFile::kFirstSampleWord, 0, LoadU32(stream), LoadU32(stream + 4));
    }
};

Loaded& Recording() {
    static Loaded loaded;
    return loaded;
}

void Report(benchmark::State& state, uint64_t reads) {
    state.counters["ns/read"] = benchmark::Counter(double(state.iterations()) * double(reads),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(reads));
}

void BM_RecordingFileReadBits(benchmark::State& state) {
    Loaded& r = Recording();
    if (!r.Ready()) {
        state.SkipWithError("the recording did not load");
        return;
    }
    uint32_t sum = 0;
    for (auto _ : state) {
        r.file->Rewind();
        for (int s = 0; s < kSamples; ++s)
            for (int w : r.widths) sum += r.file->ReadBits(w);
        benchmark::DoNotOptimize(sum);
    }
    Report(state, uint64_t(kSamples) * r.widths.size());
}
BENCHMARK(BM_RecordingFileReadBits)->Unit(benchmark::kMicrosecond);

void BM_BitReaderReadBits(benchmark::State& state) {
    Loaded& r = Recording();
    if (!r.Ready()) {
        state.SkipWithError("the recording did not load");
        return;
    }
    BitReader reader;
    uint32_t sum = 0;
    for (auto _ : state) {
        r.InitReader(&reader);
        for (int s = 0; s < kSamples; ++s)
            for (int w : r.widths) sum += reader.ReadBits(w);
        benchmark::DoNotOptimize(sum);
    }
    Report(state, uint64_t(kSamples) * r.widths.size());
}
BENCHMARK(BM_BitReaderReadBits)->Unit(benchmark::kMicrosecond);

// Both readers once more, outside the timing: every value must agree.
void CompareReaders() {
    Loaded& r = Recording();
    if (!r.Ready()) return;
    r.file->Rewind();
    BitReader reader;
    r.InitReader(&reader);
    int differ = 0;
    for (int s = 0; s < kSamples; ++s)
        for (int w : r.widths) differ += r.file->ReadBits(w) != reader.ReadBits(w);
    std::printf("values that differ between the readers: %d of %zu\n", differ, kSamples * r.widths.size());
}

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("RecordingFile against BitReader", "BM_RecordingFileReadBits", "BM_BitReaderReadBits",
                benchratio::AtMost(1.5),
                "RecordingFile checks each read against the stream's end and keeps its position in the loaded file; "
                "BitReader reads the words in place");
        CompareReaders();
    });
}
