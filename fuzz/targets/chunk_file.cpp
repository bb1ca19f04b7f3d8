// Chunk containers. The input is one container. As an image it is opened from memory (kept in
// place and copied) and its directory walked, nested containers included. As a file in the
// data tree it is opened streamed and every chunk goes through a real ChunkLoadJob: started,
// polled until it is loaded, its inner chunks handed to handlers registered for their tags
// (the road network's "GERD" handler among them), attached, detached and unloaded again.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "core/ChunkHandler.h"
#include "core/ChunkLoadJob.h"
#include "kit/FuzzKit.h"
#include "platform/File.h"
#include "platform/Memory.h"
#include "traffic/RoadNet.h"
#include "traffic/RoadNetChunkHandler.h"

namespace {

FileServices g_services;
constexpr int kMaxDepth = 3;
// Larger buffers are not asked for by any real level; the fuzzer need not allocate them.
constexpr std::uint32_t kMaxBuffer = 64u << 20;

// Reads every byte handed out, so that the sanitizer sees any that lies outside its block.
unsigned Touch(const std::uint8_t* bytes, std::uint64_t n) {
    unsigned sum = 0;
    for (std::uint64_t i = 0; i < n; ++i) sum += bytes[i];
    return sum;
}

void Walk(const ChunkFile& file, int depth) {
    int count = file.GetChunkCount();
    FUZZ_CHECK(count >= 0 && count <= ChunkFile::kMaxChunks);
    FUZZ_CHECK(file.GetChunkData(-1) == nullptr && file.GetChunkData(count) == nullptr);
    FUZZ_CHECK(file.GetChunkId(count) == 0 && file.GetChunkSize(-1) == 0 && file.ChunkSize(count) == 0);
    FUZZ_CHECK(file.GetChunkView(count).Empty());
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* data = file.GetChunkData(i);
        FUZZ_CHECK(data != nullptr);
        BlockView view = file.GetChunkView(i);
        FUZZ_CHECK(view.Data() == data && view.Size() == file.GetChunkSize(i));
        FUZZ_CHECK(file.ChunkSize(i) == file.GetChunkSize(i));
        file.GetChunkId(i);
        file.GetChunkVersion(i);
        Touch(data, view.Size());
        std::uint32_t magic = 0;
        if (depth < kMaxDepth && view.Read(0, &magic) && magic == ChunkFile::kMagic) {
            ChunkFile inner;
            if (inner.OpenFromMemory(view.Data(), static_cast<std::uint32_t>(view.Size()), true)) Walk(inner, depth + 1);
        }
    }
}

// A handler that reads every byte it is handed and walks nested containers; it stays busy
// for a few polls after each load and unload, as streaming handlers do.
class TouchHandler : public ChunkHandler {
public:
    TouchHandler(std::uint32_t tag, int busyPolls) : tag_(tag), busyPolls_(busyPolls) {}
    void Load(ChunkFile& file, int index) override {
        BlockView view = file.GetChunkView(index);
        FUZZ_CHECK(file.GetChunkId(index) == tag_);
        FUZZ_CHECK(view.Data() != nullptr || view.Size() == 0);
        Touch(view.Data(), view.Size());
        std::uint32_t magic = 0;
        if (view.Read(0, &magic) && magic == ChunkFile::kMagic) {
            ChunkFile inner;
            if (inner.OpenFromMemory(view.Data(), static_cast<std::uint32_t>(view.Size()), true)) Walk(inner, 2);
        }
        ++loads;
        busy_ = busyPolls_;
    }
    void Unload() override {
        ++unloads;
        busy_ = busyPolls_;
    }
    bool IsReady() override { return busy_ == 0 || --busy_ == 0; }
    std::uint32_t Tag() const override { return tag_; }
    int loads = 0;
    int unloads = 0;

private:
    std::uint32_t tag_;
    int busyPolls_;
    int busy_ = 0;
};

// Hands out one handler it keeps.
class Provider : public ChunkHandlerProvider {
public:
    explicit Provider(ChunkHandler* handler) : handler_(handler) {}
    ChunkHandler* CreateHandler() override { return handler_; }
    void DestroyHandler(ChunkHandler* handler) override { FUZZ_CHECK(handler == handler_); }

private:
    ChunkHandler* handler_;
};

// Polls until the job answers idle; a job that never does is a finding.
bool PollJob(ChunkLoadJob& job) {
    for (int i = 0; i < 100000; ++i) {
        if (job.Poll()) return true;
        if (job.HasFailed()) return false;
    }
    FUZZ_CHECK(!"a chunk load job never finished");
    return false;
}

// Every chunk of a streamed container through a chunk load job whose handlers cover the tags
// of its inner chunks (as the in-memory image shows them) and "GERD".
void LoadStreamed(ChunkFile& file, const ChunkFile* image, int busyPolls) {
    std::vector<std::uint32_t> tags{MakeTag("GERD")};
    for (int i = 0; image != nullptr && i < image->GetChunkCount(); ++i) {
        BlockView view = image->GetChunkView(i);
        ChunkFile inner;
        if (!inner.OpenFromMemory(view.Data(), static_cast<std::uint32_t>(view.Size()), true)) continue;
        for (int k = 0; k < inner.GetChunkCount() && tags.size() < ChunkLoadJob::kMaxHandlers; ++k) {
            const std::uint32_t tag = inner.GetChunkId(k);
            bool known = false;
            for (std::uint32_t t : tags) known = known || t == tag;
            if (!known) tags.push_back(tag);
        }
    }
    RoadNetChunkHandler roads;
    std::vector<std::unique_ptr<TouchHandler>> handlers;
    std::vector<std::unique_ptr<Provider>> providers;
    std::vector<ChunkHandlerProvider*> list;
    providers.push_back(std::make_unique<Provider>(roads.GetChunkHandler()));
    list.push_back(providers.back().get());
    for (std::size_t i = 1; i < tags.size(); ++i) {
        handlers.push_back(std::make_unique<TouchHandler>(tags[i], busyPolls));
        providers.push_back(std::make_unique<Provider>(handlers.back().get()));
        list.push_back(providers.back().get());
    }
    {
        ChunkLoadJob job;
        job.Setup(list.data(), list.data() + list.size());
        for (int i = 0; i < file.GetChunkCount(); ++i) {
            if (file.ChunkSize(i) > kMaxBuffer) continue;
            if (job.Start(&file, i, nullptr) == nullptr) {
                FUZZ_CHECK(job.GetState() == ChunkLoadJob::kIdle || job.HasFailed());
                continue;
            }
            if (PollJob(job)) {
                FUZZ_CHECK(job.GetState() == ChunkLoadJob::kIdle && job.GetChunkIndex() == i);
                job.NotifyAttach();
                RoadNet_SetCurrent(roads.GetRoadNet());
                job.NotifyDetach();
            }
            job.Unload();
            FUZZ_CHECK(PollJob(job));
            FUZZ_CHECK(roads.GetRoadNet() == nullptr);
            for (const auto& h : handlers) FUZZ_CHECK(h->loads == h->unloads);
        }
    }
    RoadNet_SetCurrent(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_services.Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    // A copy of exactly the input's size, aligned as chunk buffers are.
    auto* image = static_cast<std::uint8_t*>(platform::AlignedAlloc(size ? size : 1, 64));
    if (size) std::memcpy(image, data, size);
    ChunkFile copied;
    bool accepted = copied.OpenFromMemory(image, static_cast<std::uint32_t>(size), false);
    if (accepted) Walk(copied, 0);
    {
        ChunkFile kept;
        if (kept.OpenFromMemory(image, static_cast<std::uint32_t>(size), true)) {
            FUZZ_CHECK(accepted);
            Walk(kept, 0);
        } else {
            FUZZ_CHECK(!accepted);
        }
    }

    ProgramFolder::Get().Write("DATA/FUZZ.CHK", std::string(reinterpret_cast<const char*>(data), size));
    ChunkFile streamed;
    if (streamed.Open("DATA\\FUZZ.CHK")) {
        FUZZ_CHECK(streamed.GetVersion() == 3);
        LoadStreamed(streamed, accepted ? &copied : nullptr, size > 0 ? data[size - 1] % 3 : 0);
    }
    streamed.Close();
    copied.Close();
    platform::AlignedFree(image);
    FUZZ_CHECK(platform::headless::OpenFileCount() == 0);
    return 0;
}
