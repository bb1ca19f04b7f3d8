#pragma once
// TerrainHeight (ServiceFactory 134): the ground under a point, from the terrain blocks listed
// in the TerrainBlockList: height, plane normal and surface code, -500 where no block answers.
// Stateless apart from the one result record every query shares; the world root creates it,
// installs it as the physics world's ground callback and deletes it at shut-down.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"

struct PhysGroundSample;

// One record shared by every ground query, valid until the next.
struct GroundQueryResult {
    float height;
    Vec4 normal;  // (a, b, c, 0) of the plane
    uint32_t surface;
    uint32_t extra;
};

class TerrainHeight : public RootObject {
public:
    static constexpr float kNoGround = -500.0f;

    ~TerrainHeight() override;

    // The first listed block (in slot order) that answers; -500, up and surface 0 otherwise.
    static const GroundQueryResult* QueryGround(const Vec4& point);
    static float GetGroundHeight(const Vec4& point);
    // Keeps this instance for the callback and sets the callback in the current physics world.
    void Install();
    // The physics world's ground callback: QueryGround copied into the physics record.
    static void GroundCallback(const Vec4* point, PhysGroundSample* out);
    // The installed instance, or null.
    static TerrainHeight* Installed();
};
