#pragma once
// Level points for characters: one "ATRD" section (version 6) over (-100, -100) .. (100, 100)
// holding the given points in their groups (8 ladder tops, 9 ladder bottoms, 12 doors), loaded
// and activated in an AtrdProvider made into its slot for the scene's lifetime.
#include <cstdint>
#include <vector>

#include "core/ChunkFile.h"
#include "kit/city/SectionWriters.h"

class AtrdChunkHandler;
class AtrdProvider;

namespace charkit {

struct ScenePoint {
    int group;
    citykit::AtrdStoredPoint point;
};

// A point at (x, y, z) facing (dx, dy, dz).
ScenePoint MakePoint(int group, float x, float y, float z, float dx, float dy, float dz);

class PointScene {
public:
    explicit PointScene(const std::vector<ScenePoint>& points);
    ~PointScene();
    PointScene(const PointScene&) = delete;
    PointScene& operator=(const PointScene&) = delete;

    AtrdProvider* provider = nullptr;
    AtrdChunkHandler* handler = nullptr;

private:
    std::vector<uint8_t> image_;
    ChunkFile file_;
};

}  // namespace charkit
