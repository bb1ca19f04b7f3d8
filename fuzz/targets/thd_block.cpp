// Terrain-height blocks. The input is one "GRTD" chunk as the city data holds it. The block is
// attached; an attached block is looked up over a grid across its extent and beyond, from three
// heights, as the ground queries of vehicles and cameras do. The block is never written.
#include <cmath>
#include <cstring>

#include "core/Offset.h"
#include "kit/FuzzKit.h"
#include "platform/Memory.h"
#include "world/ThdBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    auto* copy = static_cast<std::uint8_t*>(platform::AlignedAlloc(size ? size : 1, 64));
    if (size) std::memcpy(copy, data, size);
    const BlockView view(copy, size);
    ThdBlock block;
    const int result = block.Attach(view);
    FUZZ_CHECK(result == 0 || result == 2 || result == 3 || result == 5);
    FUZZ_CHECK(block.IsAttached() == (result == 0 || result == 5));
    if (block.IsAttached()) {
        float originX, originZ;
        std::memcpy(&originX, copy + 24, 4);
        std::memcpy(&originZ, copy + 32, 4);
        const float width = std::isfinite(block.Width()) ? block.Width() : 0.0f;
        const float depth = std::isfinite(block.Depth()) ? block.Depth() : 0.0f;
        for (int i = -1; i <= 9; ++i) {
            for (int j = -1; j <= 9; ++j) {
                const float x = originX + width * (float(i) / 8.0f);
                const float z = originZ + depth * (float(j) / 8.0f);
                for (float y : {-100.0f, 0.0f, 100.0f}) {
                    float height = 0.0f;
                    const ThdPlane* plane = nullptr;
                    const int found = block.Lookup(x, y, z, &height, &plane);
                    FUZZ_CHECK(found == ThdBlock::kFound || found == ThdBlock::kNone);
                    if (found == ThdBlock::kNone) FUZZ_CHECK(height == ThdBlock::kNoGround);
                    if (plane != nullptr) FUZZ_CHECK(view.PositionOf(plane) >= 0 && view.PositionOf(plane + 1) <= int64_t(size));
                    if (found == ThdBlock::kFound) FUZZ_CHECK(plane != nullptr);
                }
            }
        }
    }
    platform::AlignedFree(copy);
    return 0;
}
