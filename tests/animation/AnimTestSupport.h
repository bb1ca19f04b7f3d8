#pragma once
// Shared pieces of the animation tests: little-endian byte building for raw fixtures and a
// chunk held in an in-memory image for as long as a handler points into it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "animation/kit/UpcbWriter.h"
#include "core/ChunkFile.h"
#include "core/Matrix.h"

namespace animtest {

using Bytes = std::vector<uint8_t>;

// One chunk in an image that stays as long as this object.
class HeldChunk {
public:
    HeldChunk(const std::string& tag, const Bytes& bytes) : image_(animkit::ChunkImage({{tag, bytes}})) {
        opened_ = file_.OpenFromMemory(image_.data(), uint32_t(image_.size()), true);
    }
    bool Opened() const { return opened_; }
    ChunkFile& File() { return file_; }
    uint8_t* Data() { return const_cast<uint8_t*>(file_.GetChunkData(0)); }

private:
    Bytes image_;
    ChunkFile file_;
    bool opened_ = false;
};

inline float MaxDifference(const Mat44& a, const Mat44& b) {
    float worst = 0.0f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const float d = a.m[r][c] > b.m[r][c] ? a.m[r][c] - b.m[r][c] : b.m[r][c] - a.m[r][c];
            if (!(d <= worst)) worst = d;
        }
    return worst;
}

}  // namespace animtest
