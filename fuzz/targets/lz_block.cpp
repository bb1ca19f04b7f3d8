// LZ blocks. The input is a 16-bit destination size (little-endian) and then one block. The
// block is decoded one-shot, in two steps (safe end first, as a stream arrives), through the
// windows from a buffer of its own, and in place at the tail of a chunk buffer as a compressed
// streamed chunk is. Whatever succeeds must give the one-shot result.
#include <cstring>
#include <vector>

#include "core/ChunkFile.h"
#include "core/LzBlock.h"
#include "core/Offset.h"
#include "kit/FuzzKit.h"
#include "platform/Memory.h"

namespace {

struct Result {
    bool ok = false;
    std::vector<std::uint8_t> bytes;
};

// A heap block of exactly n bytes (at least one), so the sanitizer catches any byte past it.
struct Buffer {
    explicit Buffer(std::size_t n) : size(n), data(static_cast<std::uint8_t*>(platform::AlignedAlloc(n ? n : 1, 64))) {
        FUZZ_CHECK(data != nullptr);
    }
    ~Buffer() { platform::AlignedFree(data); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    std::size_t size;
    std::uint8_t* data;
};

Result Keep(bool ok, const std::uint8_t* out, std::uint32_t length, std::uint32_t capacity) {
    FUZZ_CHECK(!ok || length <= capacity);
    Result result;
    result.ok = ok;
    if (ok) result.bytes.assign(out, out + length);
    return result;
}

void CheckSame(const Result& result, const Result& oneShot) {
    if (!result.ok) return;
    FUZZ_CHECK(oneShot.ok);
    FUZZ_CHECK(result.bytes == oneShot.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    FuzzInput input(data, size);
    const std::uint32_t destinationSize = input.U16();
    const std::vector<std::uint8_t> bytes = [&] {
        std::string rest = input.Rest();
        return std::vector<std::uint8_t>(rest.begin(), rest.end());
    }();
    // The length the block's header gives, as a chunk reader takes it; else the whole rest.
    std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
    if (bytes.size() >= LzBlockDecoder::kHeaderSize) {
        std::uint32_t stored = LoadU32(bytes.data() + 8);
        if (stored >= LzBlockDecoder::kHeaderSize && stored <= bytes.size()) length = stored;
    }
    Buffer block(length);
    if (length) std::memcpy(block.data, bytes.data(), length);

    Result oneShot;
    {
        Buffer out(destinationSize);
        LzBlockDecoder decoder;
        std::uint32_t produced = 0;
        if (decoder.Init(block.data, length, out.data, destinationSize, &produced)) decoder.Decode(true);
        FUZZ_CHECK(produced == decoder.OutputLength());
        oneShot = Keep(!decoder.Failed(), out.data, produced, destinationSize);
    }
    {
        Buffer out(destinationSize);
        LzBlockDecoder decoder;
        std::uint32_t produced = 0;
        if (decoder.Init(block.data, length, out.data, destinationSize, &produced)) {
            FUZZ_CHECK(decoder.Decode(false) <= length);
            FUZZ_CHECK(decoder.Decode(true) <= length);
        }
        Result stepped = Keep(!decoder.Failed(), out.data, produced, destinationSize);
        FUZZ_CHECK(stepped.ok == oneShot.ok);
        CheckSame(stepped, oneShot);
    }
    {
        Buffer out(destinationSize);
        std::uint32_t produced = 0;
        bool ok = LzBlockDecoder::DecodeWindowed(block.data, length, out.data, destinationSize, &produced);
        Result windowed = Keep(ok, out.data, produced, destinationSize);
        FUZZ_CHECK(windowed.ok == oneShot.ok);
        CheckSame(windowed, oneShot);
    }
    {
        // The stored sectors are read to the tail of a buffer that holds at least them and
        // at least the decoded size; the rest of the last sector is zero.
        const std::uint32_t stored = static_cast<std::uint32_t>(RoundUpPow2(length, ChunkFile::kSectorSize));
        const std::uint32_t total = stored > destinationSize ? stored : destinationSize;
        Buffer buffer(total);
        std::memset(buffer.data, 0xA5, total - stored);
        std::memset(buffer.data + total - stored, 0, stored);
        if (length) std::memcpy(buffer.data + total - stored, block.data, length);
        std::uint32_t produced = 0;
        bool ok = LzBlockDecoder::DecodeWindowed(buffer.data + total - stored, length, buffer.data, destinationSize,
                                                 &produced);
        CheckSame(Keep(ok, buffer.data, produced, destinationSize), oneShot);
    }
    return 0;
}
