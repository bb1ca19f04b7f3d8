#pragma once
// The game's owner of the one physics world (service 52). The level load sequencer creates it
// at level start and calls Create with 1/120 s; the world root calls Step once per game tick.
// Create sets the game's capacities, gravity, collision-group modes and the surface callback;
// the contact, pair-filter and ground callbacks are installed by their owners. Destroying the
// service destroys the world and frees its block.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/RootObject.h"

struct PhysWorld;

// One row of the surface table (20 bytes, read-only data).
struct PhysSurfaceEntry {
    float restitution;  // returned as the second coefficient
    float friction;     // returned as the first coefficient
    float tangential;   // returned as the third coefficient
    float carFactor;    // read by the car dynamics
    uint8_t colour[4];  // skid-trail colour, one channel per byte
};
static_assert(sizeof(PhysSurfaceEntry) == 20);
static_assert(offsetof(PhysSurfaceEntry, carFactor) == 12 && offsetof(PhysSurfaceEntry, colour) == 16);

inline constexpr int kPhysSurfaceCount = 58;
// Entries 29 to 57 repeat entries 0 to 28.
extern const std::array<PhysSurfaceEntry, kPhysSurfaceCount> kPhysSurfaceTable;

class PhysicsWorldSetup : public RootObject {
public:
    // The game's world capacities.
    static constexpr int32_t kBodies = 80;
    static constexpr int32_t kInstanceLists = 9;
    static constexpr int32_t kChains = 20;
    static constexpr int32_t kLinksPerChain = 10;
    static constexpr int32_t kChildrenPerLink = 8;

    // Destroys the world, then frees its block.
    ~PhysicsWorldSetup() override;
    // The world, null before Create (or after a Create that failed).
    virtual PhysWorld* GetWorld();
    // Builds the world with the game's capacities, gravity (0, -10, 0), the collision-group
    // modes and the surface callback. A failed allocation or a world that does not fit its
    // block leaves the world null, with a debug message. A second call is refused.
    virtual void Create(float stepSize);
    // One world step of the step size (one sub-step); nothing without a world.
    virtual void Step();

    // The surface callback: friction, restitution and tangential factor of a surface id;
    // (0.77, 0.5, 1.0) for an id outside the table.
    static void SurfaceResponse(int32_t surface, float out[3]);

private:
    PhysWorld* world_ = nullptr;
    void* allocation_ = nullptr;
    float stepSize_ = 0.0f;
};
