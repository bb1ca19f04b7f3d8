/*
 * Builds, steps and tears down the single physics world and supplies its contact coefficients.
 * Create sizes one block, places the world inside it, then applies the group modes and registers
 * SurfaceResponse. From then on Step advances the world by the stored step size, and the callback
 * turns surface ids into rows of a constant table. The world pointer and the block pointer are set
 * and cleared together, so a failed Create leaves both null.
 */
#include "physics/PhysicsWorldSetup.h"

#include <array>
#include <cstdint>

#include "core/Factory.h"
#include "core/Vec4.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"
#include "platform/Memory.h"

VELKOR_REGISTER_SERVICE(PhysicsWorldSetup, CreateOnHeap<PhysicsWorldSetup>);

namespace {

// Rows that omit the colour get 0x80 in all four channels.
constexpr PhysSurfaceEntry Surface(float restitution, float friction, float tangential, float carFactor,
                                   uint8_t c0 = 0x80, uint8_t c1 = 0x80, uint8_t c2 = 0x80, uint8_t c3 = 0x80) {
    return PhysSurfaceEntry{restitution, friction, tangential, carFactor, {c0, c1, c2, c3}};
}

// The row index is the surface id, so inserting or reordering rows changes what existing ids mean.
constexpr PhysSurfaceEntry kSurfaces[29] = {
    Surface(0.55f, 0.84f, 1.0f, 1.0f),
    Surface(0.55f, 0.84f, 1.0f, 1.0f),
    Surface(0.01f, 0.9f, 1.0f, 0.5f, 0x60, 0x70, 0xC8, 0xC8),
    Surface(0.55f, 0.84f, 1.1f, 0.5f, 0x60, 0x00, 0x20, 0x20),
    Surface(0.4f, 0.2f, 1.0f, 0.1f),
    Surface(0.2f, 0.9f, 1.0f, 0.5f),
    Surface(0.55f, 0.84f, 1.0f, 1.0f, 0x60, 0x40, 0x40, 0x30),
    Surface(0.25f, 0.7f, 1.0f, 1.0f),
    Surface(0.2f, 0.9f, 1.0f, 0.5f),
    Surface(0.55f, 0.84f, 1.0f, 1.0f),
    Surface(0.1f, 0.8f, 1.0f, 0.3f),
    Surface(0.65f, 0.35f, 1.0f, 1.0f),
    Surface(0.8f, 0.9f, 1.0f, 1.0f),
    Surface(0.2f, 0.8f, 1.0f, 1.0f),
    Surface(0.55f, 0.84f, 1.0f, 1.0f),
    Surface(0.2f, 0.9f, 1.1f, 1.0f),
    Surface(0.6f, 0.9f, 1.0f, 1.0f),
    Surface(0.55f, 0.84f, 0.8f, 1.0f),
    Surface(0.55f, 0.84f, 1.0f, 1.0f),
    Surface(0.0f, 0.0f, 0.0f, 0.0f),
    Surface(0.4f, 0.3f, 1.0f, 1.0f),
    Surface(0.95f, 0.3f, 0.1f, 1.0f),
    Surface(0.2f, 0.7f, 1.0f, 0.5f),
    Surface(0.55f, 0.84f, 1.0f, 1.0f),
    Surface(0.65f, 0.84f, 1.0f, 1.0f),
    Surface(0.65f, 0.84f, 1.0f, 1.0f),
    Surface(0.1f, 0.9f, 1.0f, 1.0f),
    Surface(0.55f, 0.84f, 1.0f, 1.0f),
    Surface(0.01f, 0.35f, 1.0f, 1.0f),
};

// Group pairs in the order they are set; each call sets both orders.
struct GroupMode {
    int32_t a, b, mode;
};
// Holds each unordered pair of groups 0 to 6 exactly once (7 * 8 / 2 = 28 entries), so no entry
// overrides another.
constexpr GroupMode kGroupModes[] = {
    {0, 0, 0}, {0, 1, 2}, {0, 2, 2}, {0, 3, 2}, {0, 4, 0}, {0, 5, 2}, {0, 6, 2},  //
    {1, 1, 2}, {1, 2, 2}, {1, 3, 2}, {1, 4, 2}, {1, 5, 2}, {1, 6, 2},             //
    {2, 2, 0}, {2, 3, 0}, {2, 4, 0}, {2, 5, 0}, {2, 6, 0},                        //
    {3, 3, 0}, {3, 4, 0}, {3, 5, 0}, {3, 6, 0},                                   //
    {5, 4, 2}, {5, 5, 2}, {5, 6, 0}, {4, 4, 0}, {4, 6, 0}, {6, 6, 2},
};

constexpr std::array<PhysSurfaceEntry, kPhysSurfaceCount> BuildSurfaceTable() {
    std::array<PhysSurfaceEntry, kPhysSurfaceCount> table{};
    // Id 31, for example, takes row 31 % 29 = 2.
    for (int i = 0; i < kPhysSurfaceCount; ++i) table[i] = kSurfaces[i % 29];
    return table;
}

}  // namespace

// Built from constant expressions, so it is filled before any dynamic initialisation runs. The
// extern declaration in the header gives this const object external linkage.
const std::array<PhysSurfaceEntry, kPhysSurfaceCount> kPhysSurfaceTable = BuildSurfaceTable();

PhysicsWorldSetup::~PhysicsWorldSetup() {
    // The world lives inside the block, so it must be destroyed before the block is freed.
    if (world_ != nullptr) PhysWorld::Destroy(world_);
    world_ = nullptr;
    platform::AlignedFree(allocation_);
    allocation_ = nullptr;
}

PhysWorld* PhysicsWorldSetup::GetWorld() { return world_; }

void PhysicsWorldSetup::Create(float stepSize) {
    // Tests the block, not a flag, so Create can be tried again after a failure.
    if (allocation_ != nullptr) {
        platform::DebugPrintf("physics: world set up twice\n");
        return;
    }
    stepSize_ = stepSize;
    const Vec4 gravity(0.0f, -10.0f, 0.0f, 0.0f);
    const int32_t size =
        PhysWorld::ComputeArenaSize(kBodies, kInstanceLists, kChains, kLinksPerChain, kChildrenPerLink, 0);
    // Must come before the cast to size_t below, which would turn a negative size into a huge one.
    if (size <= 0) {
        platform::DebugPrintf("physics: world size %i refused\n", size);
        return;
    }
    allocation_ = platform::AlignedAlloc(static_cast<size_t>(size) + 16, 16);
    if (allocation_ == nullptr) {
        platform::DebugPrintf("physics: no memory for the world (%i bytes)\n", size + 16);
        return;
    }
    // The arena starts 16 bytes past the allocation rounded down to 16, so size bytes follow it.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(allocation_) & ~uintptr_t{15}) + 16;
    PhysWorld::Create(reinterpret_cast<void*>(at), size, kBodies, kInstanceLists, &gravity, stepSize, &world_, kChains,
                      kLinksPerChain, kChildrenPerLink, 0);
    if (world_ == nullptr) {
        platform::DebugPrintf("physics: world creation failed\n");
        platform::AlignedFree(allocation_);
        // Clearing this keeps the destructor from freeing the block a second time.
        allocation_ = nullptr;
        return;
    }
    for (const GroupMode& g : kGroupModes) PhysWorld::SetGroupPairMode(world_, g.a, g.b, g.mode);
    PhysWorld::SetSurfaceCallback(world_, &SurfaceResponse);
}

void PhysicsWorldSetup::Step() {
    if (world_ == nullptr) return;
    PhysWorld::Step(world_, stepSize_);
}

// Static, so its address can be passed as a plain function pointer.
void PhysicsWorldSetup::SurfaceResponse(int32_t surface, float out[3]) {
    if (surface < 0 || surface >= kPhysSurfaceCount) {
        out[0] = 0.77f;
        out[1] = 0.5f;
        out[2] = 1.0f;
        return;
    }
    const PhysSurfaceEntry& e = kPhysSurfaceTable[surface];
    // Friction goes first, although the table rows list restitution first: id 4 gives 0.2, 0.4,
    // 1.0.
    out[0] = e.friction;
    out[1] = e.restitution;
    out[2] = e.tangential;
}
