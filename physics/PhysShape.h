#pragma once
// Collision shapes: compounds of boxes, upright cylinders and spheres, stored in collision blobs
// ("PDL001.002.003a"). A blob is validated once as a whole by PdlBlob::Resolve and then used in
// place; its stored offsets stay offsets. Bodies and static instances point at one shape entry.
// In a shape of several parts, part 0 only bounds the others.
#include <cstddef>
#include <cstdint>

#include "core/Matrix.h"
#include "core/Offset.h"
#include "core/Vec4.h"
#include "physics/PhysContact.h"

struct PhysGroundSearch;

// Part kinds.
inline constexpr uint8_t kPhysPartBox = 0;
inline constexpr uint8_t kPhysPartCylinder = 1;  // axis = the part's y row
inline constexpr uint8_t kPhysPartSphere = 2;

// One part record (96 bytes, stored).
struct PhysPart {
    float dim[3];            // box half-extents; cylinder radius, half-height; sphere radius
    uint32_t gameWord;       // the game's own word; the library never reads it
    float matrix[4][4];      // rows x, y, z axis and translation (w = 1), in the shape's frame
    uint8_t kind;            // kPhysPart*
    uint8_t surface;         // surface id for the surface callback
    uint8_t reserved82;      // not read
    uint8_t flags;           // bit 7: disabled for contact tests (rays and bounds still use it)
    uint32_t reserved84[3];  // not read

    static constexpr uint8_t kDisabled = 0x80;

    static int GetKind(const PhysPart* part) { return part->kind; }
    static int GetSurface(const PhysPart* part) { return part->surface; }
    static bool IsDisabled(const PhysPart* part) { return (part->flags & kDisabled) != 0; }
    // The game's word of the part; 0 for no part (a ground sample).
    static uint32_t GetGameWord(const PhysPart* part) { return part != nullptr ? part->gameWord : 0u; }
    // The three dimensions as (a, b, c, 0).
    static Vec4 Dimensions(const PhysPart* part) { return Vec4(part->dim[0], part->dim[1], part->dim[2], 0.0f); }
    // The part matrix as a Mat44.
    static Mat44 Matrix(const PhysPart* part);
    // Part matrix followed by the owner's matrix: the part placed in the world.
    static Mat44 WorldMatrix(const PhysPart* part, const Mat44& owner);
    // Grows [boxMin, boxMax] by the part's box under the owner's matrix.
    static void AddBounds(const PhysPart* part, const Mat44& owner, Vec4* boxMin, Vec4* boxMax);
    // Outward direction for a ray that starts at the part-local point p inside the part.
    static void InsideNormal(const PhysPart* part, const Vec4* p, Vec4* out);
    // Quick ground test of a bounding part: 5 when the ground lies above one of its sample
    // points (boxes and cylinders only), else 6.
    static int GroundNear(const Mat44& bodyMatrix, const PhysPart* part, PhysGroundCallback ground);
    // The part's deepest ground point against the search's best hit: 5 when the best is deeper
    // than 0 afterwards, else 6.
    static int FindGroundContact(const Mat44& bodyMatrix, const PhysPart* part, PhysGroundCallback ground,
                                 PhysGroundSearch* search);
};
static_assert(sizeof(PhysPart) == 96);
static_assert(offsetof(PhysPart, dim) == 0 && offsetof(PhysPart, gameWord) == 12 && offsetof(PhysPart, matrix) == 16);
static_assert(offsetof(PhysPart, kind) == 80 && offsetof(PhysPart, surface) == 81);
static_assert(offsetof(PhysPart, flags) == 83 && offsetof(PhysPart, reserved84) == 84);

// One shape entry (16 bytes, stored); also the layout of the world's query shape.
struct PhysShape {
    int32_t partCount;
    Offset32<PhysPart> partOffset;  // from this entry's first byte to its part array
    float boundRadius;   // radius about the shape origin that holds every part
    uint32_t flags;      // bit 0: skipped by rays whose mask has bit 0x80

    // Part i (no range check; the blob was validated when it was resolved).
    static PhysPart* GetPart(const PhysShape* shape, int32_t i);
    static void CopyPartMatrix(const PhysPart* part, Mat44* destination);
    // 1 and a row of part 0's matrix for elongated boxes and cylinders, else 0.
    static int GetMainAxis(const PhysShape* shape, Vec4* out);
    // First and one-past-last part that take part in contacts and resting bounds.
    static int32_t FirstRealPart(const PhysShape* shape) { return shape->partCount > 1 ? 1 : 0; }
    // Box of the shape's real parts under the owner's matrix (disabled parts included); a null
    // shape gives a zero box at the owner's translation; a shape with no part leaves the box.
    static void ComputeBounds(const PhysShape* shape, const Mat44& owner, Vec4* boxMin, Vec4* boxMax);
    // Box of part 0 alone (the envelope of moving bodies); a null or empty shape leaves the box.
    static void ComputeEnvelope(const PhysShape* shape, const Mat44& owner, Vec4* boxMin, Vec4* boxMax);
    // Distance along the unit direction to the nearest hit not beyond maxDistance, or
    // maxDistance when none; surface and normal of the hit; the part hit is left in
    // g_physLastRayPart. radius > 0 sweeps a sphere.
    static float RayTest(const PhysShape* shape, const Mat44& owner, const Vec4* origin, const Vec4* direction,
                         float maxDistance, int32_t* outSurface, Vec4* outNormal, float radius);
    // Contact between two placed parts, dispatched on their kinds (argument order as stored by
    // the callers: second matrix, first part, second part, first matrix).
    static int TestPartPair(const Mat44& secondMatrix, const PhysPart* first, const PhysPart* second,
                            const Mat44& firstMatrix, PhysContact* out);
};
static_assert(sizeof(PhysShape) == 16);
static_assert(offsetof(PhysShape, partOffset) == 4 && offsetof(PhysShape, boundRadius) == 8);
static_assert(offsetof(PhysShape, flags) == 12);

// Collision blob header (32 bytes, stored); the entries and part arrays follow.
struct PdlBlob {
    uint32_t count;         // entry count
    uint32_t reserved4;     // carried, not read
    Offset32<PhysShape> entryOffset;     // from the blob start to the entry array
    Offset32<const uint8_t> secondOffset;  // from the blob start to an area the library does not read
    char tag[16];           // "PDL001.002.003a" and a zero byte

    static constexpr char kTag[16] = "PDL001.002.003a";

    // Validates the whole blob of size bytes (tag, entry array, every part array, dimensions:
    // finite and not negative; a part of an unknown kind is kept and meets nothing). Returns 1 with out = blob when it may be used, 0 with out = null otherwise.
    // The blob is never written: a second call finds it as the first did.
    static int Resolve(void* data, uint32_t size, PdlBlob** out);
    // Entry i, or null when i is outside [0, count).
    static PhysShape* GetEntry(const PdlBlob* blob, int32_t i);
    static uint32_t GetCount(const PdlBlob* blob) { return blob->count; }
};
static_assert(sizeof(PdlBlob) == 32);
static_assert(offsetof(PdlBlob, entryOffset) == 8 && offsetof(PdlBlob, secondOffset) == 12);
static_assert(offsetof(PdlBlob, tag) == 16);

// The box every bounds computation starts from: min +1e6, max -1e6.
inline constexpr Vec4 kPhysEmptyBoxMin(1000000.0f, 1000000.0f, 1000000.0f, 0.0f);
inline constexpr Vec4 kPhysEmptyBoxMax(-1000000.0f, -1000000.0f, -1000000.0f, 0.0f);
