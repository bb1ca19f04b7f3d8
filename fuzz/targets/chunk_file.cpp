// Chunk containers. The input is one container. As an image it is opened from memory (kept in
// place and copied) and its directory walked, nested containers included. As a file in the
// data tree it is opened streamed; every chunk is loaded into a buffer of the size the reader
// asks for (compressed chunks are decoded in place) and opened as the image the chunk load
// job hands to its handlers.
#include <cstring>
#include <string>

#include "core/ChunkFile.h"
#include "kit/FuzzKit.h"
#include "platform/File.h"
#include "platform/Memory.h"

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

// What the chunk load job does with every chunk of a streamed container.
void LoadStreamed(ChunkFile& file, bool imageAccepted, const ChunkFile& fromMemory) {
    for (int i = 0; i < file.GetChunkCount(); ++i) {
        std::uint32_t need = file.ChunkSize(i);
        if (need > kMaxBuffer) continue;
        auto* buffer = static_cast<std::uint8_t*>(platform::AlignedAlloc(need ? need : 1, 64));
        FUZZ_CHECK(buffer != nullptr);
        if (file.LoadChunk(i, buffer, false) != nullptr) {
            while (file.PollLoad() != 0) {
            }
            if (!file.LoadFailed()) {
                Touch(buffer, need);
                // A plain chunk holds the container's bytes as they are.
                if (!file.IsCompressed() && imageAccepted && i < fromMemory.GetChunkCount()) {
                    std::uint32_t bytes = file.GetChunkSize(i);
                    FUZZ_CHECK(bytes <= need && bytes == fromMemory.GetChunkSize(i));
                    FUZZ_CHECK(std::memcmp(buffer, fromMemory.GetChunkData(i), bytes) == 0);
                }
                ChunkFile inner;
                if (inner.OpenFromMemory(buffer, need, true) && inner.GetVersion() == 3) Walk(inner, 1);
            }
        }
        platform::AlignedFree(buffer);
    }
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
        LoadStreamed(streamed, accepted, copied);
    }
    streamed.Close();
    copied.Close();
    platform::AlignedFree(image);
    FUZZ_CHECK(platform::headless::OpenFileCount() == 0);
    return 0;
}
