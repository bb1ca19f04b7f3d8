/*
 * Builds physics fixtures in memory and reduces a world to one number that tests can compare.
 * Shapes are collected by a builder, laid out as one blob and resolved before use; placements and
 * instances become an instance list whose pointers Finish renews after each change. The scripted
 * ground and the recording callbacks keep their state in function-local statics, since plain
 * function pointers carry no object, so that state outlives a test until it is reset. The hash
 * functions walk the world in a fixed order and replace addresses by offsets, indices or flags, so
 * that equal states in different blocks give equal hashes.
 */
#include "physics/kit/PhysKit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "physics/PhysArena.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysMatrixCache.h"
#include "platform/Memory.h"

// ---- Placements ----

Quat KitQuat(const Vec4& axis, float angle) {
    // A quaternion holds half the angle: a quarter turn about y gives (0, 0.7071, 0, 0.7071). The
    // axis must have unit length, as it is not normalised here; its w is ignored.
    const float s = std::sin(angle * 0.5f);
    return Quat(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

Mat44 KitPlace(float x, float y, float z, const Vec4& axis, float angle) {
    return Mat44::FromQuatTranslation(KitQuat(axis, angle), x, y, z);
}

PhysPart KitPart(uint8_t kind, float a, float b, float c, const Mat44& matrix, uint8_t surface, bool disabled) {
    PhysPart part;
    // Clears padding and unset fields too, so that parts built from the same arguments are equal
    // byte for byte.
    std::memset(&part, 0, sizeof part);
    part.dim[0] = a;
    part.dim[1] = b;
    part.dim[2] = c;
    std::memcpy(part.matrix, matrix.m, sizeof part.matrix);
    part.kind = kind;
    part.surface = surface;
    part.flags = disabled ? PhysPart::kDisabled : 0;
    return part;
}

namespace {
// The kit builds its fixtures for tests and benchmarks alike: a fixture it cannot build is a
// broken test set-up, so it stops with the reason.
void KitCheck(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "physics kit: %s\n", what);
    std::abort();
}
}  // namespace

// ---- Blobs ----

PdlBlob* KitBlob::Resolve() {
    PdlBlob* out = nullptr;
    // Any answer other than 1 stops the run. The size passed is the one SetSize may have changed,
    // not the size of the memory.
    KitCheck(PdlBlob::Resolve(Bytes(), size_, &out) == 1, "blob does not resolve");
    return out;
}

KitBlobBuilder& KitBlobBuilder::Shape(float boundRadius, uint32_t flags) {
    shapes_.push_back(ShapeDesc{boundRadius, flags, {}});
    return *this;
}

KitBlobBuilder& KitBlobBuilder::Part(const PhysPart& part) {
    // A part added before any shape opens one with the default radius and flags.
    if (shapes_.empty()) Shape();
    shapes_.back().parts.push_back(part);
    return *this;
}

KitBlob KitBlobBuilder::Build() const {
    // The first pass only measures: header, entries, all parts, then the 16-byte second area.
    // Offsets are kept rather than pointers, so they stay valid when the blob is returned by
    // value.
    const uint32_t entriesAt = sizeof(PdlBlob);
    uint32_t partsAt = entriesAt + static_cast<uint32_t>(sizeof(PhysShape) * shapes_.size());
    uint32_t totalParts = 0;
    for (const ShapeDesc& s : shapes_) totalParts += static_cast<uint32_t>(s.parts.size());
    const uint32_t secondAt = partsAt + totalParts * static_cast<uint32_t>(sizeof(PhysPart));
    KitBlob blob(secondAt + 16);
    PdlBlob* header = blob.Header();
    header->count = static_cast<uint32_t>(shapes_.size());
    header->reserved4 = 0x1234;
    header->entryOffset.value = static_cast<int32_t>(entriesAt);
    header->secondOffset.value = static_cast<int32_t>(secondAt);
    std::memcpy(header->tag, PdlBlob::kTag, sizeof header->tag);
    for (size_t i = 0; i < shapes_.size(); ++i) {
        const uint32_t at = entriesAt + static_cast<uint32_t>(i * sizeof(PhysShape));
        PhysShape* entry = blob.At<PhysShape>(at);
        entry->partCount = static_cast<int32_t>(shapes_[i].parts.size());
        // This offset counts from the entry itself, not from the start of the blob, hence the
        // subtraction. The header's offsets count from the header, which sits at 0.
        entry->partOffset.value = static_cast<int32_t>(partsAt - at);
        entry->boundRadius = shapes_[i].boundRadius;
        entry->flags = shapes_[i].flags;
        blob.entryAt.push_back(at);
        // Recorded before the loop below moves partsAt on, so it names the shape's first part. A
        // shape without parts gets the place where the next shape's parts begin.
        blob.partsAt.push_back(partsAt);
        for (const PhysPart& part : shapes_[i].parts) {
            std::memcpy(blob.At<PhysPart>(partsAt), &part, sizeof(PhysPart));
            partsAt += sizeof(PhysPart);
        }
    }
    return blob;
}

KitShapes::KitShapes()
    : blob(KitBlobBuilder()
               .Shape(1.8f)
               .Part(KitBox(1, 1, 1, Mat44::Identity(), 1))
               .Shape(3.5f)
               .Part(KitBox(3, 1, 1))
               .Part(KitBox(1, 1, 1, KitPlace(-1.5f, 0, 0), 2))
               .Part(KitSphere(1, KitPlace(1.5f, 0, 0), 3))
               .Shape(1.0f)
               .Part(KitSphere(1, Mat44::Identity(), 4))
               .Shape(1.5f)
               .Part(KitCylinder(1, 1, Mat44::Identity(), 5))
               .Shape(1.8f)
               .Part(KitBox(1, 1, 1, Mat44::Identity(), 19))
               .Shape(1.8f, 1)
               .Part(KitBox(1, 1, 1, Mat44::Identity(), 7))
               .Shape(57.0f)
               .Part(KitBox(40, 1, 40, Mat44::Identity(), 8))
               .Build()) {
    pdl = blob.Resolve();
}

// ---- Owners ----

PhysBodyHead KitStaticOwner(PhysShape* shape, const Mat44& matrix) {
    // Fields not set below stay zero. The bounds are computed once from this matrix, so a test
    // that moves the owner must compute them again.
    PhysBodyHead head{};
    head.kind = kPhysKindStatic;
    head.shape = shape;
    head.matrix = matrix;
    head.flags = kPhysDefaultFlags;
    PhysShape::ComputeBounds(shape, matrix, &head.boxMin, &head.boxMax);
    return head;
}

std::unique_ptr<PhysBody> KitDynamicOwner(PhysShape* shape, const Mat44& matrix) {
    auto body = std::make_unique<PhysBody>();
    // Zeroes the whole record, so mass, links and flags stay 0 unless the test sets them. Unlike
    // the static owner, this one does not get the default flags.
    std::memset(static_cast<void*>(body.get()), 0, sizeof(PhysBody));
    body->kind = kPhysKindDynamic;
    body->shape = shape;
    body->matrix = matrix;
    // Row 3 of the matrix holds the translation. Only the position is copied into the dynamic
    // state, not the rotation.
    body->dyn.position = Vec4(matrix.m[3][0], matrix.m[3][1], matrix.m[3][2], 0.0f);
    body->dyn.state = kPhysActive;
    PhysShape::ComputeBounds(shape, matrix, &body->boxMin, &body->boxMax);
    return body;
}

// ---- World ----

KitWorld::KitWorld(const KitCapacities& caps, Vec4 gravity, float step) {
    // The size must come from the same capacities, and the same final 0, that Create receives
    // below, or the block would not match what is laid out in it.
    size = PhysWorld::ComputeArenaSize(caps.bodies, caps.instanceLists, caps.chains, caps.linksPerChain,
                                       caps.childrenPerLink, 0);
    block = platform::AlignedAlloc(static_cast<size_t>(size), 64);
    PhysWorld::Create(block, size, caps.bodies, caps.instanceLists, &gravity, step, &world, caps.chains,
                      caps.linksPerChain, caps.childrenPerLink, 0);
}

KitWorld::~KitWorld() {
    // The world lives inside the block, so it has to be destroyed before the block is freed. The
    // pointer is still null if Create made no world.
    if (world != nullptr) PhysWorld::Destroy(world);
    platform::AlignedFree(block);
}

// ---- Instance lists ----

KitInstanceList::KitInstanceList() {
    // The root cell is 480 wide and each level halves it: 240 at level 1, 120 at level 2.
    list.rootCellSize = 480.0f;
    list.gridCount = 1;
    Finish();
}

uint16_t KitInstanceList::AddPlacement(const Vec4& position, const Quat& rotation) {
    PhysGeom g{};
    g.position[0] = position.x;
    g.position[1] = position.y;
    g.position[2] = position.z;
    g.rotation[0] = rotation.x;
    g.rotation[1] = rotation.y;
    g.rotation[2] = rotation.z;
    g.rotation[3] = rotation.w;
    placements.push_back(g);
    Finish();
    return static_cast<uint16_t>(placements.size() - 1);
}

uint16_t KitInstanceList::AddYawPlacement(const Vec4& position, float c, float s) {
    // A w of 1000 cannot occur in a unit quaternion, which sets the yaw form apart from the
    // quaternion form.
    const uint16_t i = AddPlacement(position, Quat(c, s, 0.0f, 1000.0f));
    return i;
}

int KitInstanceList::AddItem(uint16_t shapeId, uint16_t placement) {
    items.push_back(PhysQuadItem{shapeId, placement});
    Finish();
    return static_cast<int>(items.size() - 1);
}

void KitInstanceList::Exclude(int set, int32_t i) {
    // One bit per instance, 32 to a word: instance 37 is bit 5 of word 1. The word must already
    // exist, and Finish sizes the sets by the number of placements, so add the placements first.
    excluded[set][static_cast<size_t>(i) >> 5] |= 1u << (i & 31);
}

int KitInstanceList::AddNode(uint8_t level, uint16_t cellX, uint16_t cellZ, int firstItem, int itemCount) {
    PhysQuadNode node{};
    // The count takes the top 4 bits and the first item the low 12: 3 items from item 5 on give
    // 0x3005. So a node can name at most 15 items, starting no later than item 4095.
    node.items = static_cast<uint16_t>((itemCount << 12) | (firstItem & 0xFFF));
    node.level = level;
    node.cellX = cellX;
    node.cellZ = cellZ;
    nodes.push_back(node);
    Finish();
    return static_cast<int>(nodes.size() - 1);
}

void KitInstanceList::Link(int parent, int position, int child) {
    // Both nodes must have been added already. The array does not move here, so the list's
    // pointers need no refresh.
    nodes[static_cast<size_t>(parent)].children[position] = static_cast<uint16_t>(child);
}

void KitInstanceList::AddInstance(uint16_t shapeId, uint16_t placement, float halfExtent) {
    // Only stored. BuildTree looks the placement up later, so it must exist by then.
    instances_.push_back(Instance{shapeId, placement, halfExtent});
}

// Works in three passes: put each instance in a cell, number the cells breadth first while writing
// nodes and items, then link children to parents. The instances are kept, so the tree can be built
// again with another maxLevel.
void KitInstanceList::BuildTree(int maxLevel) {
    struct Key {
        int level, x, z;
        bool operator<(const Key& o) const {
            return level != o.level ? level < o.level : x != o.x ? x < o.x : z < o.z;
        }
    };
    std::map<Key, std::vector<int>> members;  // node -> instance indices
    // Positions outside the root cell are clamped to the border cells. At level 2 with origin 0,
    // cells are 120 wide: 250 falls in cell 2, -5 in cell 0 and 1000 in cell 3.
    auto cellOf = [&](int level, float v, float origin) {
        const float size = list.rootCellSize / static_cast<float>(1 << level);
        const int last = (1 << level) - 1;
        return std::clamp(static_cast<int>(std::floor((v - origin) / size)), 0, last);
    };
    // Makes the root even when there are no instances, so the tree has at least one node.
    members[Key{0, 0, 0}];
    for (size_t i = 0; i < instances_.size(); ++i) {
        const Instance& in = instances_[i];
        const PhysGeom& g = placements[in.placement];
        // The loop looks one level ahead, where 2 << level cells span the root. With maxLevel 4
        // and a half-extent of 50, level 1 offers 120 and level 2 offers 60, but level 3 only 30,
        // so the instance starts at level 2.
        int level = 0;
        while (level < maxLevel && list.rootCellSize / static_cast<float>(2 << level) * 0.5f >= in.halfExtent) ++level;
        for (;; --level) {
            const Key key{level, cellOf(level, g.position[0], list.originX), cellOf(level, g.position[2], list.originZ)};
            std::vector<int>& m = members[key];
            // Fifteen is the most that AddNode's 4-bit count can hold. A full node sends the
            // instance one level up, where its cell is worked out afresh; the climb ends at level
            // 0.
            if (m.size() < 15 || level == 0) {
                m.push_back(static_cast<int>(i));
                // Creates each ancestor up to the root, empty if need be. The breadth-first walk
                // reaches a cell only through its parent, so a gap would lose everything below it.
                for (Key up = key; up.level > 0;) {
                    up = Key{up.level - 1, up.x / 2, up.z / 2};
                    members[up];
                }
                break;
            }
        }
    }
    // Breadth first from the root; items of each node contiguous.
    nodes.clear();
    items.clear();
    std::map<Key, int> index;
    std::vector<Key> order{Key{0, 0, 0}};
    for (size_t k = 0; k < order.size(); ++k) {
        // A copy, not a reference: push_back below grows the same vector and may move its
        // elements.
        const Key key = order[k];
        index[key] = static_cast<int>(k);
        for (int pos = 0; pos < 4; ++pos) {
            // Bit 0 of the position picks the x half and bit 1 the z half: position 3 of cell (1,
            // 0) is cell (3, 1) one level down.
            const Key child{key.level + 1, key.x * 2 + (pos & 1), key.z * 2 + (pos >> 1)};
            if (members.count(child) != 0) order.push_back(child);
        }
    }
    for (const Key& key : order) {
        const std::vector<int>& m = members[key];
        const int first = static_cast<int>(items.size());
        // An empty node stores 0 as its first item, so the 12-bit limit matters only for nodes
        // that hold items.
        KitCheck((m.empty() ? 0 : first) <= 0xFFF, "too many items for one list");
        for (int i : m) items.push_back(PhysQuadItem{instances_[i].shapeId, instances_[i].placement});
        AddNode(static_cast<uint8_t>(key.level), static_cast<uint16_t>(key.x), static_cast<uint16_t>(key.z),
                m.empty() ? 0 : first, static_cast<int>(m.size()));
    }
    // Linking waits until all nodes exist, because children come after their parents in the order.
    // The indices match since the node array was emptied and refilled in that same order.
    for (const Key& key : order) {
        if (key.level == 0) continue;
        const Key parent{key.level - 1, key.x / 2, key.z / 2};
        Link(index[parent], (key.x & 1) + 2 * (key.z & 1), index[key]);
    }
    Finish();
}

void KitInstanceList::Finish() {
    // Gives at least one word, so the mask pointers are valid without placements; 32 placements
    // give 2 words. Resizing keeps the bits already set.
    const size_t words = placements.size() / 32 + 1;
    for (auto& bits : excluded) bits.resize(words, 0u);
    // Adding to a vector may move its storage, so the pointers are taken again each time.
    list.items = items.empty() ? nullptr : items.data();
    list.itemCount = static_cast<int32_t>(items.size());
    list.nodes = nodes.empty() ? nullptr : nodes.data();
    list.nodeCount = static_cast<int32_t>(nodes.size());
    for (int s = 0; s < 3; ++s) masks.excluded[s] = excluded[s].data();
    const int32_t n = static_cast<int32_t>(placements.size());
    // Every bound equals the number of placements, so all placements count as in range.
    for (int32_t& b : masks.bound) b = n;
    masks.end = n;
}

// ---- Ground ----

namespace {

enum class GroundKind { Flat, Slope, Ledge, None };
struct GroundScript {
    GroundKind kind = GroundKind::Flat;
    // Their meaning depends on the kind: the height for Flat; height and x and z gradients for
    // Slope; edge, low and high for Ledge.
    float a = 0.0f, b = 0.0f, c = 0.0f;
    int32_t surface = 0;
    int calls = 0;
    std::vector<Vec4> points;
};
GroundScript& Ground() {
    static GroundScript script;
    return script;
}

struct CallbackRecord {
    int32_t answer = 10;
    int32_t swapA = -1;
    int32_t swapB = -1;
    std::vector<KitCallbacks::PairCall> pairs;
    std::vector<KitCallbacks::ContactCall> contacts;
};
CallbackRecord& Calls() {
    static CallbackRecord record;
    return record;
}

}  // namespace

// Choosing a ground replaces the whole script, so the call count and the recorded points start
// again too. The shared sequence string is left alone.
void KitGround::Flat(float height, int32_t surface) { Ground() = GroundScript{GroundKind::Flat, height, 0, 0, surface, 0, {}}; }
void KitGround::Slope(float height0, float dx, float dz, int32_t surface) {
    Ground() = GroundScript{GroundKind::Slope, height0, dx, dz, surface, 0, {}};
}
void KitGround::Ledge(float edgeX, float low, float high, int32_t surface) {
    Ground() = GroundScript{GroundKind::Ledge, edgeX, low, high, surface, 0, {}};
}
void KitGround::NoGround() { Ground() = GroundScript{GroundKind::None, 0, 0, 0, 0, 0, {}}; }

void KitGround::Callback(const Vec4* point, PhysGroundSample* out) {
    GroundScript& g = Ground();
    ++g.calls;
    KitSequence() += 'G';
    g.points.push_back(*point);
    // An upward normal and the script's surface are the defaults; the cases below replace them
    // where they differ.
    out->normal = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
    out->surface = g.surface;
    switch (g.kind) {
        case GroundKind::Flat: out->height = g.a; break;
        case GroundKind::Slope: {
            out->height = g.a + g.b * point->x + g.c * point->z;
            // The plane's normal is (-dx, 1, -dz) scaled to unit length: a gradient of 0.75 along
            // x has length 1.25 and gives (-0.6, 0.8, 0).
            const float len = std::sqrt(g.b * g.b + 1.0f + g.c * g.c);
            out->normal = Vec4(-g.b / len, 1.0f / len, -g.c / len, 0.0f);
            break;
        }
        // With edge 2, low 0 and high 3, a query at x 2, y 3 finds 3; at x 2, y 2.9 or at x 1, y 5
        // it finds 0. Both limits are inclusive.
        case GroundKind::Ledge: out->height = point->x >= g.a && point->y >= g.c ? g.c : g.b; break;
        case GroundKind::None:
            out->height = -500.0f;
            out->surface = 0;
            break;
    }
}

int KitGround::Calls() { return Ground().calls; }
const std::vector<Vec4>& KitGround::Points() { return Ground().points; }
// Forgets the calls but keeps the chosen ground. The sequence string is shared, so the letters of
// the other callbacks go as well.
void KitGround::Reset() {
    KitSequence().clear();
    Ground().calls = 0;
    Ground().points.clear();
}

// ---- Callbacks ----

int32_t KitCallbacks::PairFilter(PhysBody* first, PhysBodyHead* second, PhysContactFrame* frame) {
    // Recorded before the swap below, so the record shows the surfaces the frame arrived with, or
    // -1 for both when there is no frame.
    Calls().pairs.push_back(PairCall{first, second, frame != nullptr, frame ? frame->surfaceA : -1,
                                     frame ? frame->surfaceB : -1});
    KitSequence() += frame != nullptr ? 'P' : 'p';
    if (frame != nullptr && Calls().swapA >= 0) frame->surfaceA = Calls().swapA;
    if (frame != nullptr && Calls().swapB >= 0) frame->surfaceB = Calls().swapB;
    return Calls().answer;
}

void KitCallbacks::Contact(PhysBody* first, PhysBodyHead* second, PhysContactFrame* frame, const Vec4* impulse) {
    // The frame and impulse are copied, so a test can read them after the callback has returned.
    // Without a frame the record keeps a zeroed one.
    ContactCall call{first, second, {}, *impulse};
    KitSequence() += frame != nullptr && frame->reserved == 1 ? 'R' : 'C';
    if (frame != nullptr) call.frame = *frame;
    Calls().contacts.push_back(call);
}

void KitCallbacks::SetPairAnswer(int32_t answer) { Calls().answer = answer; }
void KitCallbacks::SetSurfaceSwap(int32_t surfaceA, int32_t surfaceB) {
    Calls().swapA = surfaceA;
    Calls().swapB = surfaceB;
}
std::vector<KitCallbacks::PairCall>& KitCallbacks::PairCalls() { return Calls().pairs; }
std::vector<KitCallbacks::ContactCall>& KitCallbacks::ContactCalls() { return Calls().contacts; }
void KitCallbacks::Reset() {
    // Restores the default answer and swaps as well as dropping the records, whereas
    // KitGround::Reset keeps its script.
    Calls() = CallbackRecord{};
    KitSequence().clear();
}

std::string& KitSequence() {
    static std::string sequence;
    return sequence;
}

// ---- Bodies ----

PhysBody* KitCreateBody(PhysWorld* world, PhysShape* shape, const Vec4& at, const Quat& q) {
    PhysBody* body = nullptr;
    // CreateBody is expected to answer 2; any other answer stops the run.
    KitCheck(PhysWorld::CreateBody(world, shape, &at, &q, &body) == 2, "body not created");
    return body;
}

// ---- Hashing ----

void KitHasher::Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        // FNV-1a mixes the byte in before it multiplies, and the product wraps at 64 bits. The
        // order of calls therefore matters: the same values in another order give another hash.
        hash_ ^= p[i];
        hash_ *= 1099511628211ull;
    }
}

void KitHasher::Pointer(const void* p) {
    if (p != nullptr && arena_ != nullptr && arena_->Contains(p)) {
        // An address in the arena becomes its distance from the block's start; any other pointer
        // counts as -1, and null as 0.
        Int(static_cast<const char*>(p) - arena_->Block());
    } else {
        Int(p != nullptr ? -1 : 0);
    }
}

void KitHasher::Contact(const PhysContact& c) {
    // Hashed field by field rather than as one record, so padding bytes cannot make equal contacts
    // differ.
    Vector(c.leverA);
    Vector(c.leverB);
    Vector(c.normal);
    Float(c.depth);
    Int(c.valid);
    Int(c.surface[0]);
    Int(c.surface[1]);
    Bytes(c.friction, sizeof c.friction);
    Bytes(c.restitution, sizeof c.restitution);
    Bytes(c.tangential, sizeof c.tangential);
}

void KitHasher::BodyHead(const PhysBodyHead& b) {
    Int(b.kind);
    Int(b.id);
    Pointer(b.proxy);
    Pointer(b.shape);
    Matrix(b.matrix);
    Vector(b.boxMin);
    Vector(b.boxMax);
    Int(b.group);
    // Only whether the word is set counts, not its value.
    Int(b.filterWord != 0);
    Pointer(b.listener);
    Int(b.flags);
}

void KitHasher::DynState(const PhysDynState& s) {
    // Every value up to the partner pointers, then the scalars after them.
    Bytes(&s, offsetof(PhysDynState, supportCount) + sizeof s.supportCount);
    // Raw partner addresses would differ between runs, which is why the byte range above stops
    // before them. A pointer field added within that range would make the hash depend on
    // addresses.
    for (const PhysDynState* p : s.partners) Pointer(p);
    Int(s.missCount);
    Float(s.mass);
    Int(s.state);
}

uint64_t KitHashWorld(const PhysWorld* world) {
    KitHasher h(world->arena);
    h.Vector(world->gravity);
    h.BodyHead(world->worldBody);
    h.DynState(world->worldBody.dyn);
    h.Float(world->time);
    h.Float(world->stepSize);
    // Callbacks are code addresses, so only whether they are set goes into the hash.
    h.Int(world->pairFilter != nullptr);
    h.Int(world->contactCallback != nullptr);
    h.Int(world->groundCallback != nullptr);
    h.Int(world->surfaceCallback != nullptr);
    h.Bytes(world->groupTable, sizeof world->groupTable);
    h.BodyHead(world->queryBody);
    h.Bytes(&world->queryShape.shape, sizeof world->queryShape.shape);
    h.Bytes(&world->queryShape.part, sizeof world->queryShape.part);

    // The matrix cache is keyed by record addresses, so its slots differ from run to run: its
    // entries count as a set.
    const PhysMatrixCache* mc = world->matrixCache;
    uint64_t entries = 0;
    int64_t live = 0, used = 0;
    for (int i = 0; i < kPhysMatrixSlots; ++i) {
        if (mc->keys[i] == PhysMatrixCache::kEmpty) continue;
        KitHasher entry;
        entry.Matrix(mc->matrices[i]);
        entry.Int(PhysBitSet::Test(mc->used, i));
        // Adding the entries' hashes gives the same total in any slot order, and unlike XOR it
        // does not cancel two equal entries.
        entries += entry.Value();
        ++live;
        used += PhysBitSet::Test(mc->used, i);
    }
    h.Int(static_cast<int64_t>(entries));
    h.Int(live);
    h.Int(used);

    const PhysBodyPool* pool = world->bodyPool;
    h.Int(pool->capacity);
    h.Int(pool->list.liveCount);
    h.Int(pool->list.takenCount);
    h.Vector(pool->radialCentre);
    h.Float(pool->radialRadius);
    h.Float(pool->radialStrength);
    // Bodies are hashed in list order, so two worlds with the same bodies in a different order
    // hash differently.
    for (int32_t i = 0; i < pool->list.liveCount; ++i) {
        const PhysBody* body = pool->list.arrayStart[i];
        h.BodyHead(*body);
        h.DynState(body->dyn);
        h.Pointer(body->link);
    }

    const PhysBroadphase* bp = world->broadphase;
    for (int32_t i = 0; i < bp->slotCount; ++i) h.Int(bp->slots[i].list != nullptr);
    for (const PdlBlob* blob : bp->staticSlots) h.Int(blob != nullptr);
    h.Float(bp->originX);
    h.Float(bp->originZ);
    h.Float(bp->cellSize);
    h.Float(bp->localOriginX);
    h.Float(bp->localOriginZ);
    h.Float(bp->localCellSize);
    h.Int(bp->listChanges);
    h.Int(bp->usedCount);
    const PhysInstanceCache* ic = bp->instanceCache;
    for (int i = 0; i <= kPhysInstanceSlots; ++i) {
        // There is one more body than there are keys. That last one always counts, and testing for
        // it first keeps the key array from being read past its end.
        const bool live = i == kPhysInstanceSlots || ic->keys[i] != PhysInstanceCache::kEmpty;
        h.Int(live);
        if (live) h.BodyHead(ic->bodies[i]);
    }
    h.Bytes(ic->usedBits, sizeof ic->usedBits);

    const PhysChainPool* chains = world->chainPool;
    h.Int(chains->chainList.liveCount);
    h.Int(chains->linkList.liveCount);
    for (int32_t c = 0; c < chains->chainList.liveCount; ++c) {
        const auto* chain = static_cast<const PhysChain*>(PhysRecordList::Live(&chains->chainList, c));
        h.Pointer(chain);
        h.Int(chain->linkCount);
        h.Int(chain->recompute);
        h.Vector(chain->worldAnchor);
        for (int32_t i = 0; i < chain->linkCount; ++i) {
            h.Float(chain->angles[i]);
            h.Float(chain->rates[i]);
            h.Pointer(chain->links[i]);
            // The chain refers to bodies; the joint data sits in the link record each body points
            // to.
            const PhysLink* link = chain->links[i]->link;
            h.Pointer(link);
            h.Int(link->index);
            h.Pointer(link->parent);
            h.Int(link->jointType);
            h.Int(link->indexInParent);
            h.Int(link->childCount);
            h.Matrix(link->jointTransform);
            h.Matrix(link->jointMatrix);
            h.Bytes(&link->velocity, sizeof link->velocity);
            h.Bytes(&link->acceleration, sizeof link->acceleration);
            h.Float(link->jointAcceleration);
            // Gathers the scattered floats so that one call hashes them in a fixed order, without
            // the other fields between them.
            const float params[6] = {link->stiffness, link->damping,          link->minAngle,
                                     link->maxAngle,  link->limitRestitution, link->speedDrag};
            h.Bytes(params, sizeof params);
            h.Int(link->impulseBarrier);
        }
    }
    h.Int(static_cast<int64_t>(KitHashBroadphase(bp)));
    return h.Value();
}

namespace {

void HashCandidate(KitHasher& h, const PhysBroadphase* bp, const PhysCandidatePair& p) {
    h.Pointer(p.first);
    h.Int(p.kind);
    // Without a slot, the second side is hashed as a pointer. With one, it is an item of an
    // instance list outside the world's block, where Pointer would give -1 for every item, so the
    // slot and item indices are hashed instead.
    if (p.slot == nullptr) {
        h.Pointer(p.second);
        return;
    }
    h.Int(p.slot - bp->slots);
    h.Int(static_cast<const PhysQuadItem*>(p.second) - p.slot->list->items);
}

void HashCellSet(KitHasher& h, const PhysBroadphase* bp, const PhysCellSet& set) {
    h.Int(set.top);
    // A negative top means an empty set. Nothing else is hashed then, so leftovers in the arrays
    // have no effect.
    if (set.top < 0) return;
    // The arrays are used from 0 to top, so a top of 2 means 3 entries; what lies above is left
    // out.
    h.Bytes(set.parent, sizeof(int32_t) * size_t(set.top + 1));
    h.Bytes(set.nodeEnd, sizeof(int32_t) * size_t(set.top + 1));
    h.Bytes(set.pairEnd, sizeof(int32_t) * size_t(set.top + 1));
    h.Bytes(set.levelBox, sizeof(float) * 4 * size_t(set.top + 1));
    for (int32_t i = 0; i < set.nodeEnd[set.top]; ++i) {
        h.Int(set.nodes[i].slot - bp->slots);
        h.Int(set.nodes[i].node);
    }
    for (int32_t i = 0; i < PhysCellSet::PairCount(&set); ++i) {
        const PhysCandidatePair* p = PhysCellSet::Pair(&set, i);
        // An empty pair place is hashed as 0, so the position of the gaps counts too.
        h.Int(p != nullptr);
        if (p != nullptr) HashCandidate(h, bp, *p);
    }
}

void HashSweep(KitHasher& h, const PhysSweepList& list) {
    // Follows the links, so the order of the endpoints counts but not where they are stored.
    for (const PhysEndpoint* e = list.sortedHead; e != nullptr; e = e->next) {
        h.Float(e->value);
        h.Int(e->slot);
        h.Int(e->kind);
    }
    for (const PhysEndpoint* e = list.pendingHead; e != nullptr; e = e->next) {
        h.Float(e->value);
        h.Int(e->slot);
        h.Int(e->kind);
    }
}

}  // namespace

uint64_t KitHashBroadphase(const PhysBroadphase* bp) {
    KitHasher h(bp->arena);
    for (const PhysBodySlot* s = bp->usedSlots; s != nullptr; s = s->next) {
        h.Int(s - bp->bodySlots);
        h.Pointer(s->body);
        HashCellSet(h, bp, s->cellsA);
        HashCellSet(h, bp, s->cellsB);
    }
    // The free slots count in list order, since that order can affect which slot is used next.
    for (const PhysBodySlot* s = bp->freeSlots; s != nullptr; s = s->next) h.Int(s - bp->bodySlots);
    HashSweep(h, bp->sweepX);
    HashSweep(h, bp->sweepZ);
    const PhysPairTable& t = bp->pairs;
    // One entry for each unordered pair of different slots: 5 slots give 5 * 4 / 2 = 10. With 0 or
    // 1 slot there are no pairs.
    const int64_t entries = t.slotCount > 1 ? int64_t(t.slotCount) * (t.slotCount - 1) / 2 : 0;
    h.Bytes(t.overlap, sizeof(uint16_t) * size_t(entries));
    // Records are linked by index and 0 ends the list, so record 0 never appears as an active
    // pair.
    for (uint16_t r = t.activeHead; r != 0; r = t.records[r].next) {
        h.Int(r);
        h.Int(t.records[r].first);
        h.Int(t.records[r].second);
    }
    h.Int(t.freeHead);
    h.Int(t.activeCount);
    h.Int(bp->pendingMerge);
    h.Int(bp->candidateCount);
    for (int32_t i = 0; i < bp->candidateCount; ++i) HashCandidate(h, bp, bp->candidates[i]);
    h.Int(bp->cellBlocks.freeHead);
    h.Int(bp->cellBlocks.usedHead);
    h.Bytes(&bp->refused, sizeof bp->refused);
    return h.Value();
}
