// Texture images. The input is one image file as content stores it. It is decoded; an accepted
// image's levels must lie inside the input, one after another, each of the size its format and
// edge give.
#include <cstring>

#include "kit/FuzzKit.h"
#include "platform/Display.h"
#include "platform/Memory.h"
#include "render/TextureImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    // An exact-size copy, so the sanitizer catches any byte past the end.
    auto* bytes = static_cast<std::uint8_t*>(platform::AlignedAlloc(size ? size : 1, 16));
    FUZZ_CHECK(bytes != nullptr);
    if (size) std::memcpy(bytes, data, size);
    TextureImage image{};
    if (DecodeTextureImage(bytes, size, &image)) {
        FUZZ_CHECK(image.levels >= 1 && image.levels <= TextureImage::kMaxLevels);
        const std::uint8_t* expected = bytes + dds::kDataOffset;
        for (std::uint32_t level = 0; level < image.levels; ++level) {
            const std::uint32_t w = image.width >> level ? image.width >> level : 1;
            const std::uint32_t h = image.height >> level ? image.height >> level : 1;
            FUZZ_CHECK(image.levelData[level] == expected);
            FUZZ_CHECK(image.levelSize[level] == platform::TextureLevelSize(image.format, w, h));
            expected += image.levelSize[level];
            FUZZ_CHECK(expected <= bytes + size);
            volatile std::uint8_t last = image.levelData[level][image.levelSize[level] - 1];
            (void)last;
        }
    }
    platform::AlignedFree(bytes);
    return 0;
}
