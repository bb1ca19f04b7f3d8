/*
 * Builds a physics world full of turned boxes, with a set of rays to cast into it. City draws the
 * boxes from one number sequence, writes their shapes into a blob, creates the world in an aligned
 * block and cuts the boxes into strips by z. List::Build turns each strip into quadtree nodes,
 * items and placements, and the world is then given pointers to them. The City therefore owns the
 * memory behind its world, and its lists must stay unchanged while the world lives.
 */
#pragma once
// The ray benchmarks' synthetic static city: 20,000 box instances of eight shapes in five
// instance lists (loose quadtrees) over a flat ground, and 4,096 slightly downward 50 m rays.
// Built once per process by TheCity; a city with streets left free is built on request.
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "core/Matrix.h"
#include "physics/PhysBroadphase.h"
#include "physics/PhysContact.h"
#include "physics/PhysQuery.h"
#include "physics/PhysShape.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/PhysWorld.h"
#include "platform/Memory.h"

namespace raybench {

constexpr int kInstances = 20000;
constexpr int kLists = 5;
constexpr int kShapes = 8;
constexpr int kRays = 4096;

struct Sequence {
    uint32_t state = 777u;
    float Next(float lo, float hi) {
        // Unsigned wraparound is the modulus here. The low 8 bits are dropped, and the 24 left fit
        // a float exactly, so the fraction stays below 1.
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    }
};

inline void FlatGround(const Vec4*, PhysGroundSample* out) {
    out->normal = Vec4(0, 1, 0, 0);
    out->height = 0.0f;
    out->surface = 0;
}

struct Instance {
    float x, y, z, c, s;
    int shape;
};

// Box shape k: half-extents from the table below.
inline void ShapeExtents(int k, float out[3]) {
    // Shapes run from 1.0 x 1.0 x 2.5 for k = 0 to 2.4 x 8.0 x 1.45 for k = 7, growing taller and
    // wider in x but thinner in z.
    out[0] = 1.0f + 0.2f * float(k);
    out[1] = 1.0f + 1.0f * float(k);
    out[2] = 2.5f - 0.15f * float(k);
}

// One instance list with its quadtree, items and placements.
struct List {
    std::vector<PhysQuadNode> nodes;
    std::vector<PhysQuadItem> items;
    std::vector<PhysGeom> placements;
    PhysInstanceList list{};
    PhysInstanceMasks masks{};

    // Appends to the vectors, so call it once per List. Centres must not lie below the origin,
    // since the cell index is cut towards zero.
    void Build(const std::vector<Instance>& in, float originX, float originZ, float root, int maxLevel) {
        struct Key {
            int l, x, z;
            bool operator<(const Key& o) const { return l != o.l ? l < o.l : x != o.x ? x < o.x : z < o.z; }
        };
        std::map<Key, std::vector<int>> members;
        // Makes the root exist even when the input is empty.
        members[Key{0, 0, 0}];
        for (size_t i = 0; i < in.size(); ++i) {
            PhysGeom g{};
            g.position[0] = in[i].x;
            g.position[1] = in[i].y;
            g.position[2] = in[i].z;
            g.rotation[0] = in[i].c;
            g.rotation[1] = in[i].s;
            g.rotation[3] = 1000.0f;
            // One placement per instance in input order, so an instance's index is also its
            // placement's index.
            placements.push_back(g);
            float e[3];
            ShapeExtents(in[i].shape, e);
            // Radius of the box's footprint about its centre, which holds for any turn about y.
            const float half = std::sqrt(e[0] * e[0] + e[2] * e[2]);
            // Finds the deepest level whose half cell still covers that radius, so a box overhangs
            // its cell by at most half a cell. With a root of 1024 and radii below 2.81, each box
            // reaches level 7, where cells are 8 wide.
            int level = 0;
            while (level < maxLevel && root / float(2 << level) * 0.5f >= half) ++level;
            const float size = root / float(1 << level);
            // A cell that already has 15 members passes the box to its parent by halving the
            // indices, as from (5, 3) to (2, 1); the count gets only four bits in the node.
            Key k{level, int((in[i].x - originX) / size), int((in[i].z - originZ) / size)};
            while (members[k].size() >= 15 && k.l > 0) k = Key{k.l - 1, k.x / 2, k.z / 2};
            members[k].push_back(int(i));
            // Creates the missing ancestors, empty if need be, because the walk below reaches a
            // cell only through its parent.
            for (Key up = k; up.l > 0;) {
                up = Key{up.l - 1, up.x / 2, up.z / 2};
                members[up];
            }
        }
        std::vector<Key> order{Key{0, 0, 0}};
        std::map<Key, int> index;
        // Breadth-first walk over a vector that grows as it runs, hence the index instead of an
        // iterator. The root gets index 0.
        for (size_t n = 0; n < order.size(); ++n) {
            index[order[n]] = int(n);
            for (int p = 0; p < 4; ++p) {
                const Key c{order[n].l + 1, order[n].x * 2 + (p & 1), order[n].z * 2 + (p >> 1)};
                if (members.count(c)) order.push_back(c);
            }
        }
        for (const Key& k : order) {
            PhysQuadNode node{};
            const std::vector<int>& m = members[k];
            node.items = uint16_t((m.size() << 12) | (m.empty() ? 0 : items.size()));
            node.level = uint8_t(k.l);
            node.cellX = uint16_t(k.x);
            node.cellZ = uint16_t(k.z);
            // A node's items are appended together, so they lie side by side in the array.
            for (int i : m) items.push_back(PhysQuadItem{uint16_t(0x1000 + in[size_t(i)].shape), uint16_t(i)});
            nodes.push_back(node);
        }
        // Uses the same slot numbering as p above: cell (5, 2) goes into slot 1 of parent (2, 1).
        // Unset slots stay 0, which cannot be a child because 0 is the root.
        for (const Key& k : order)
            if (k.l > 0) nodes[size_t(index[Key{k.l - 1, k.x / 2, k.z / 2}])].children[(k.x & 1) + 2 * (k.z & 1)] =
                    uint16_t(index[k]);
        // Taken only now, when the vectors have stopped growing; a later push_back could leave
        // these pointers dangling.
        list.nodes = nodes.data();
        list.items = items.data();
        list.nodeCount = int32_t(nodes.size());
        list.itemCount = int32_t(items.size());
        list.rootCellSize = root;
        list.originX = originX;
        list.originZ = originZ;
        list.gridCount = 1;
        masks.end = int32_t(placements.size());
        for (int32_t& b : masks.bound) b = masks.end;
    }
};

struct City {
    std::vector<Instance> instances;
    std::vector<uint8_t> blob;
    PdlBlob* pdl = nullptr;
    List lists[kLists];
    void* block = nullptr;
    PhysWorld* world = nullptr;
    std::vector<PhysRay> rays;

    // streetEvery > 0: every streetEvery-th pair of lot columns and rows (0 and 1, then
    // streetEvery and streetEvery + 1, ...) stays empty, leaving streets along x = z = 3 + 6
    // streetEvery k about 10 m clear; the other lots are as in the full city.
    explicit City(int streetEvery = 0) {
        Sequence seq;
        const int side = 142;  // 142 x 142 > 20,000 lots, 6 m apart
        auto street = [&](int lot) { return streetEvery > 0 && lot % streetEvery < 2; };
        for (int i = 0; i < kInstances; ++i) {
            const float a = seq.Next(0.0f, 6.2831853f);
            const Instance lot{6.0f * float(i % side) + seq.Next(-1, 1), seq.Next(0, 2),
                               6.0f * float(i / side) + seq.Next(-1, 1), std::cos(a), std::sin(a),
                               int(seq.Next(0, kShapes - 0.01f))};
            // Tested after all of the lot's numbers are drawn, so leaving a street free does not
            // shift the draws for later lots or for the rays.
            if (!street(i % side) && !street(i / side)) instances.push_back(lot);
        }
        // The blob: kShapes one-part boxes.
        const size_t entries = sizeof(PdlBlob), parts = entries + 16 * kShapes;
        // Layout: header, eight entries 16 bytes apart, eight parts, then 16 zero bytes that
        // secondOffset points to.
        blob.assign(parts + sizeof(PhysPart) * kShapes + 16, 0);
        auto* h = reinterpret_cast<PdlBlob*>(blob.data());
        h->count = kShapes;
        h->entryOffset.value = int32_t(entries);
        h->secondOffset.value = int32_t(parts + sizeof(PhysPart) * kShapes);
        std::memcpy(h->tag, PdlBlob::kTag, sizeof h->tag);
        const Mat44 identity = Mat44::Identity();
        for (int k = 0; k < kShapes; ++k) {
            auto* e = reinterpret_cast<PhysShape*>(blob.data() + entries + 16 * size_t(k));
            auto* p = reinterpret_cast<PhysPart*>(blob.data() + parts + sizeof(PhysPart) * size_t(k));
            e->partCount = 1;
            // Measured from the entry itself, not from the start of the blob: for k = 0 it is 8 *
            // 16 = 128.
            e->partOffset.value = int32_t(reinterpret_cast<uint8_t*>(p) - reinterpret_cast<uint8_t*>(e));
            // Covers the farthest corner of the largest box, about 8.48 from its centre for k = 7.
            e->boundRadius = 10.0f;
            ShapeExtents(k, p->dim);
            std::memcpy(p->matrix, identity.m, sizeof p->matrix);
            p->kind = kPhysPartBox;
        }
        PdlBlob::Resolve(blob.data(), uint32_t(blob.size()), &pdl);
        // The counts must match those passed to Create below, since this sizes the block it builds
        // the world in.
        const int32_t size = PhysWorld::ComputeArenaSize(80, 9, 1, 1, 1, 0);
        block = platform::AlignedAlloc(size_t(size), 64);
        const Vec4 gravity(0, -10, 0, 0);
        PhysWorld::Create(block, size, 80, 9, &gravity, 1.0f / 120.0f, &world, 1, 1, 1, 0);
        PhysWorld::SetStaticGeometry(world, pdl, 1);
        PhysWorld::SetGroundCallback(world, &FlatGround);
        // Five strips along z, each its own list.
        const float stripDepth = 6.0f * float(kInstances / 142 + 1) / kLists;
        // A strip is 6 * 141 / 5 = 169.2 deep. Centres just below z = 0 are cut to strip 0, and
        // the last strip also takes whatever lies beyond it.
        for (int l = 0; l < kLists; ++l) {
            std::vector<Instance> strip;
            for (const Instance& in : instances)
                if (int(in.z / stripDepth) == l || (l == kLists - 1 && int(in.z / stripDepth) >= kLists))
                    strip.push_back(in);
            // The origin sits 16 below the strip's start, keeping every cell index positive. Build
            // copies what it needs, so the local strip may go.
            lists[l].Build(strip, -16.0f, stripDepth * float(l) - 16.0f, 1024.0f, 7);
            PhysWorld::AddGeometryInstances(world, &lists[l].list, lists[l].placements.data(), &lists[l].masks);
        }
        for (int i = 0; i < kRays; ++i) {
            PhysRay r{};
            const float a = seq.Next(0.0f, 6.2831853f);
            r.origin = Vec4(seq.Next(0, 840), 1.5f, seq.Next(0, 840), 0);
            const float dy = -0.05f;
            // Scales the direction to unit length. Starting at height 1.5, a ray comes down to
            // height 0 after about 30 of its 50 m.
            const float n = std::sqrt(1.0f + dy * dy);
            r.direction = Vec4(std::cos(a) / n, dy / n, std::sin(a) / n, 0);
            r.length = 50.0f;
            r.mask = 0x7F;
            rays.push_back(r);
        }
    }
    ~City() {
        // The world lives inside the block, so it is destroyed before the block is freed; the
        // lists and blob are released after both.
        PhysWorld::Destroy(world);
        platform::AlignedFree(block);
    }
};

inline City& TheCity() {
    // Built on the first call and shared by every source file that includes this header, as the
    // function is inline.
    static City city;
    return city;
}

}  // namespace raybench
