#pragma once
// World objects under the real world manager: one exterior sector (key (-4, -4)) whose scene
// quadtree holds the given instances in its root cell, registered and switched on with the
// manager in its slot for the scene's lifetime. A placed point looks for its object here.
#include <cstdint>
#include <vector>

#include "kit/city/SectorWriters.h"
#include "tests/world/SectorFakes.h"
#include "world/WorldManager.h"

namespace charkit {

class ObjectScene {
public:
    explicit ObjectScene(const std::vector<citykit::InstanceDesc>& instances);
    ~ObjectScene();
    ObjectScene(const ObjectScene&) = delete;
    ObjectScene& operator=(const ObjectScene&) = delete;

    // Marks instance i broken, as a smashed object is.
    void Break(int32_t i);

    WorldManager world;
    WorldSector* sector = nullptr;

private:
    BytesSection scene_;
    BytesSection instances_;
};

}  // namespace charkit
