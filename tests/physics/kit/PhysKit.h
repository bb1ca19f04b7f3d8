#pragma once
// Physics test kit: collision blobs and instance lists built in memory, placements, a world in
// its own block, scripted ground callbacks that count their calls, recording pair-filter and
// contact callbacks, and a hash of the whole world state for determinism tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vec4.h"
#include "physics/PhysBody.h"
#include "physics/PhysBroadphase.h"
#include "physics/PhysContact.h"
#include "physics/PhysShape.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/PhysWorld.h"

// ---- Placements ----

// Rotation about a unit axis by an angle (radians), then the translation.
Mat44 KitPlace(float x, float y, float z, const Vec4& axis = Vec4(0, 1, 0, 0), float angle = 0.0f);
Quat KitQuat(const Vec4& axis, float angle);
// A part record of the given kind with its matrix (in the shape's frame).
PhysPart KitPart(uint8_t kind, float a, float b, float c, const Mat44& matrix = Mat44::Identity(),
                 uint8_t surface = 0, bool disabled = false);
inline PhysPart KitBox(float hx, float hy, float hz, const Mat44& m = Mat44::Identity(), uint8_t surface = 0) {
    return KitPart(kPhysPartBox, hx, hy, hz, m, surface);
}
inline PhysPart KitCylinder(float radius, float halfHeight, const Mat44& m = Mat44::Identity(), uint8_t surface = 0) {
    return KitPart(kPhysPartCylinder, radius, halfHeight, 0.0f, m, surface);
}
inline PhysPart KitSphere(float radius, const Mat44& m = Mat44::Identity(), uint8_t surface = 0) {
    return KitPart(kPhysPartSphere, radius, 0.0f, 0.0f, m, surface);
}

// ---- Collision blobs ----

// A built blob in 16-byte aligned memory; bytes may be changed to make it bad.
class KitBlob {
public:
    explicit KitBlob(uint32_t size) : words_((size + 15) / 16), size_(size) {}
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(words_.data()); }
    PdlBlob* Header() { return reinterpret_cast<PdlBlob*>(Bytes()); }
    uint32_t Size() const { return size_; }
    void SetSize(uint32_t size) { size_ = size; }
    template <class T>
    T* At(uint32_t offset) { return reinterpret_cast<T*>(Bytes() + offset); }
    // Offsets of each entry and of each entry's part array, as built.
    std::vector<uint32_t> entryAt;
    std::vector<uint32_t> partsAt;
    // Resolves the blob, asserting success; answers the blob.
    PdlBlob* Resolve();

private:
    std::vector<Vec4> words_;
    uint32_t size_;
};

class KitBlobBuilder {
public:
    // Starts a new shape entry; the parts added next belong to it.
    KitBlobBuilder& Shape(float boundRadius = 10.0f, uint32_t flags = 0);
    KitBlobBuilder& Part(const PhysPart& part);
    // Entries at offset 32, then every shape's parts in order, then a 16-byte second area.
    KitBlob Build() const;

private:
    struct ShapeDesc {
        float boundRadius;
        uint32_t flags;
        std::vector<PhysPart> parts;
    };
    std::vector<ShapeDesc> shapes_;
};

// A resolved blob of standard shapes: 0 a unit box (half-extents 1), 1 a compound (bounding box
// 3 x 1 x 1 over a box at x -1.5 and a sphere at x +1.5), 2 a unit sphere, 3 an upright cylinder
// (radius 1, half-height 1), 4 a unit box of surface 19, 5 a unit box of surface 7 whose flag
// bit 0 is set (skipped by rays with mask bit 0x80), 6 a flat box 80 x 2 x 80 of surface 8.
class KitShapes {
public:
    KitShapes();
    PhysShape* Get(int i) { return PdlBlob::GetEntry(pdl, i); }
    KitBlob blob;
    PdlBlob* pdl = nullptr;
};

// ---- Owners ----

// A static collision owner (like a static-instance pseudo-body).
PhysBodyHead KitStaticOwner(PhysShape* shape, const Mat44& matrix);
// A dynamic body record (not from a pool) with its position taken from the matrix.
std::unique_ptr<PhysBody> KitDynamicOwner(PhysShape* shape, const Mat44& matrix);

// ---- World ----

struct KitCapacities {
    int32_t bodies = 80;
    int32_t instanceLists = 9;
    int32_t chains = 20;
    int32_t linksPerChain = 10;
    int32_t childrenPerLink = 8;
};

// A world in its own block, destroyed and freed with the object.
class KitWorld {
public:
    explicit KitWorld(const KitCapacities& caps = KitCapacities(), Vec4 gravity = Vec4(0, -10, 0, 0),
                      float step = 1.0f / 120.0f);
    ~KitWorld();
    KitWorld(const KitWorld&) = delete;
    KitWorld& operator=(const KitWorld&) = delete;
    PhysWorld* world = nullptr;
    void* block = nullptr;
    int32_t size = 0;
};

// ---- Instance lists ----

// An instance list with its items, placement records and masks.
class KitInstanceList {
public:
    KitInstanceList();
    // Adds a placement (quaternion form) and answers its index.
    uint16_t AddPlacement(const Vec4& position, const Quat& rotation);
    // Adds a placement in the yaw form (c, s) and answers its index.
    uint16_t AddYawPlacement(const Vec4& position, float c, float s);
    // Adds an item and answers its index in the item array.
    int AddItem(uint16_t shapeId, uint16_t placement);
    // Switches instance i off in exclusion set 0, 1 or 2.
    void Exclude(int set, int32_t i);
    // Adds a node holding items [firstItem, firstItem + itemCount) and answers its index.
    int AddNode(uint8_t level, uint16_t cellX, uint16_t cellZ, int firstItem = 0, int itemCount = 0);
    // Makes node child the child of node parent at position 0 to 3.
    void Link(int parent, int position, int child);
    // Remembers an instance for BuildTree: its placement's position, the half-extent it needs.
    void AddInstance(uint16_t shapeId, uint16_t placement, float halfExtent);
    // Replaces nodes and items by a loose quadtree over the instances: each goes to the deepest
    // level (at most maxLevel) whose half cell holds its half-extent, one level up when that
    // node already holds 15 items; every node down to it is made. Nodes in breadth-first order.
    void BuildTree(int maxLevel);
    // Refreshes the list, masks and pointers after additions.
    void Finish();
    const PhysQuadItem* Item(int i) const { return &items[i]; }

    PhysInstanceList list{};
    PhysInstanceMasks masks{};
    std::vector<PhysQuadNode> nodes;
    std::vector<PhysQuadItem> items;
    std::vector<PhysGeom> placements;
    std::vector<uint32_t> excluded[3];

private:
    struct Instance {
        uint16_t shapeId;
        uint16_t placement;
        float halfExtent;
    };
    std::vector<Instance> instances_;
};

// ---- Scripted ground ----

// One ground at a time answers the ground callback: flat, a slope, a ledge or no ground.
struct KitGround {
    static void Flat(float height, int32_t surface = 0);
    // height = height0 + dx * x + dz * z.
    static void Slope(float height0, float dx, float dz, int32_t surface = 0);
    // A shelf at the high height over x >= edge, above ground at the low height: a query at or
    // above the shelf there finds the shelf, one below it (or at x < edge) the low ground.
    static void Ledge(float edgeX, float low, float high, int32_t surface = 0);
    // What the terrain answers where no block covers the point: -500, up, surface 0.
    static void NoGround();
    static void Callback(const Vec4* point, PhysGroundSample* out);
    // Calls since the last Reset and the points they asked about.
    static int Calls();
    static const std::vector<Vec4>& Points();
    static void Reset();
};

// ---- Recording callbacks ----

struct KitCallbacks {
    struct PairCall {
        PhysBody* first;
        PhysBodyHead* second;
        bool hadFrame;
        int32_t surfaceA;
        int32_t surfaceB;
    };
    struct ContactCall {
        PhysBody* first;
        PhysBodyHead* second;
        PhysContactFrame frame;
        Vec4 impulse;
    };
    static int32_t PairFilter(PhysBody* first, PhysBodyHead* second, PhysContactFrame* frame);
    static void Contact(PhysBody* first, PhysBodyHead* second, PhysContactFrame* frame, const Vec4* impulse);
    // What the pair filter answers (10 at reset).
    static void SetPairAnswer(int32_t answer);
    // Surface ids the pair filter writes into the frames it sees (-1: leave that side; both -1
    // at reset).
    static void SetSurfaceSwap(int32_t surfaceA, int32_t surfaceB);
    static std::vector<PairCall>& PairCalls();
    static std::vector<ContactCall>& ContactCalls();
    static void Reset();
};

// Every kit callback in the order called, one letter each: 'p' pair filter without a frame,
// 'P' with one, 'C' contact callback, 'R' contact callback for a radial impulse, 'G' ground.
// KitCallbacks::Reset and KitGround::Reset clear it.
std::string& KitSequence();

// ---- Bodies and chains ----

// A pool body of the world at the position; asserts that it was created.
PhysBody* KitCreateBody(PhysWorld* world, PhysShape* shape, const Vec4& at, const Quat& q = Quat::Identity());

// ---- Hashing ----

// FNV-1a over values; pointers into the world's block count by their offset, others by
// whether they are set, so two runs in different blocks hash alike.
class KitHasher {
public:
    explicit KitHasher(const PhysArena* arena = nullptr) : arena_(arena) {}
    void Bytes(const void* data, size_t n);
    void Float(float v) { Bytes(&v, sizeof v); }
    void Int(int64_t v) { Bytes(&v, sizeof v); }
    void Vector(const Vec4& v) { Bytes(&v, sizeof v); }
    void Matrix(const Mat44& m) { Bytes(m.m, sizeof m.m); }
    void Pointer(const void* p);
    void Contact(const PhysContact& c);
    void BodyHead(const PhysBodyHead& b);
    void DynState(const PhysDynState& s);
    uint64_t Value() const { return hash_; }

private:
    const PhysArena* arena_;
    uint64_t hash_ = 1469598103934665603ull;
};

// Hash of the whole world state reachable from the world header.
uint64_t KitHashWorld(const PhysWorld* world);
// Hash of the broadphase's body part: slots, cell sets, sweep lists, pair table, candidates.
uint64_t KitHashBroadphase(const PhysBroadphase* broadphase);
