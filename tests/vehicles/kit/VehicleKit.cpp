/*
 * Builds vehicle models as raw byte tables and puts a scripted dynamics model under them, so that
 * vehicle code can run in tests without game data. A model starts in a builder whose setters
 * collect nodes, shapes and per-part values in any order; Build then fixes the part and attachment
 * counts, fills the tables and passes the same data through the record writer, so that the record
 * and the separate tables agree. Indexes tie it all together: a node names its parent, shape, part
 * and attachment by number, and the presets rely on nodes being added in the order of their enums.
 * KitBind comes last and joins a finished model and a dynamics object to a vehicle.
 */
#include "vehicles/kit/VehicleKit.h"

#include <cstring>

#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "vehicles/VehicleClassifiers.h"

namespace {

// Lengthens v to at least n entries and never shortens it, so setters can be called for indexes in
// any order. Entries skipped on the way get fill: setting index 3 of an empty list leaves 0 to 2
// at the default.
template <class T>
void Grow(std::vector<T>& v, size_t n, const T& fill) {
    if (v.size() < n) v.resize(n, fill);
}

void WriteInts(KitBytes& bytes, const std::vector<int32_t>& values) {
    bytes.Resize(values.size() * 4);
    // Data() is null for an empty table, so the copy is left out.
    if (!values.empty()) std::memcpy(bytes.Data(), values.data(), values.size() * 4);
}

uint32_t PackSigned(float value, float scale, int bits) {
    // Half a step is added away from zero because the cast cuts towards zero. With a scale of
    // 0.005859375, 1.2 gives 204.8 and is stored as 205, and -0.3 gives -51.2 and is stored as
    // -51.
    int32_t n = static_cast<int32_t>(value / scale + (value >= 0 ? 0.5f : -0.5f));
    // Keeps the low bits of the two's complement form, so -51 in 10 bits becomes 973. Nothing is
    // clamped: the value must fit the signed range of the field.
    return static_cast<uint32_t>(n) & ((1u << bits) - 1u);
}

}  // namespace

// x takes bits 0 to 9, y bits 10 to 19 and z bits 20 to 31. The fields hold about -3 to 2.99 for x
// and y and -15 to 14.99 for z; a point outside wraps round to the other side.
uint32_t KitPackAnchorPoint(const Vec4& p) {
    return PackSigned(p.x, 0.005859375f, 10) | (PackSigned(p.y, 0.005859375f, 10) << 10) |
           (PackSigned(p.z, 0.00732421875f, 12) << 20);
}

// ---- Model records ----

namespace {

// The inverse of the body's turn: a row (a, b, c, d) stored as (a, -c, b, d).
PhysPart PreTurned(PhysPart part) {
    // All rows are turned, the position row included: a part at (0, 0.5, 0.3) is stored at (0,
    // -0.3, 0.5). The part is a copy, so the writer's own shapes keep the game frame and can be
    // written again.
    for (auto& row : part.matrix) {
        const float b = row[1];
        row[1] = -row[2];
        row[2] = b;
    }
    return part;
}

template <class T>
void Put(std::vector<uint8_t>& out, size_t at, const T& value) {
    // The type of value decides how many bytes are written, which is why callers cast to the
    // field's width. Copying bytes also lets a field sit at any offset; out must already reach
    // past it.
    std::memcpy(out.data() + at, &value, sizeof value);
}

}  // namespace

std::vector<uint8_t> KitRecordWriter::BlobBytes() const {
    std::vector<bool> turned(shapes.size(), false);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const KitRecordNode& n = nodes[i];
        // The turn belongs to the shape, not to the node: a shape used by a node with a part is
        // stored turned for every other node that shares it. The range check also passes over
        // 0xffff, the mark for no shape.
        if ((i == 0 || n.part != -1) && n.shape < shapes.size()) turned[n.shape] = preTurn;
    }
    KitBlobBuilder builder;
    for (size_t s = 0; s < shapes.size(); ++s) {
        builder.Shape(5.0f);
        for (const PhysPart& p : shapes[s]) builder.Part(turned[s] ? PreTurned(p) : p);
    }
    KitBlob blob = builder.Build();
    return std::vector<uint8_t>(blob.Bytes(), blob.Bytes() + blob.Size());
}

// Each table starts where the one before it ends, after a 48-byte header. For Car4, with 13 nodes,
// 4 wheel points, 2 parts, 5 vectors and 1 record, the starts are 48, 464, 592, 752 and 832, and
// the blob is at 896.
KitRecordWriter::Layout KitRecordWriter::Offsets() const {
    Layout l{};
    l.nodes = 0x30;
    l.wheelPoints = l.nodes + 32 * static_cast<uint32_t>(nodes.size());
    l.parts = l.wheelPoints + 32 * static_cast<uint32_t>(wheelPoints.size());
    l.vectors = l.parts + 80 * static_cast<uint32_t>(parts.size());
    l.records = l.vectors + 16 * static_cast<uint32_t>(vectors.size());
    l.blob = l.records + 64u * recordCount;
    l.extra = l.blob + static_cast<uint32_t>(BlobBytes().size());
    // Below version 6 the extra data takes no room, so extra equals size. Write tests the same
    // condition before copying; the two must stay in step or the copy would run past the buffer.
    l.size = l.extra + (version >= 6 ? static_cast<uint32_t>(extra.size()) : 0);
    return l;
}

KitBytes KitRecordWriter::Write() const {
    const Layout l = Offsets();
    const std::vector<uint8_t> blob = BlobBytes();
    // Starts as zeros, so header and node fields that are not put below read as 0, and so do the
    // 64-byte records, for which only room is made.
    std::vector<uint8_t> out(l.size, 0);
    std::memcpy(out.data(), "UPVH", 4);
    Put(out, 0x0C, version);
    Put(out, 0x10, static_cast<uint32_t>(nodes.size()));
    Put(out, 0x14, modelCode);
    Put(out, 0x18, static_cast<uint32_t>(blob.size()));
    Put(out, 0x20, static_cast<uint16_t>(vectors.size()));
    Put(out, 0x22, static_cast<uint16_t>(wheelPoints.size()));
    Put(out, 0x24, static_cast<uint16_t>(parts.size()));
    Put(out, 0x26, recordCount);
    const size_t count = nodes.size();
    // A subtree size counts the node itself, so a leaf has 1.
    std::vector<uint16_t> subtree(count, 1);
    std::vector<uint32_t> mask(count, 0);
    // Going backwards finishes each node before it is added to its parent, which holds only if
    // parents were added first. A node's own kind goes into its parent's mask, not its own. In
    // Car4 the door ends with size 2 and mask 0x4 (kind 3), the root with size 13 and mask 0x87
    // (kinds 1, 2, 3 and 8).
    for (size_t i = count; i-- > 0;) {
        const int parent = nodes[i].parent;
        if (parent < 0) continue;
        subtree[parent] = static_cast<uint16_t>(subtree[parent] + subtree[i]);
        mask[parent] |= mask[i] | (nodes[i].kind >= 1 && nodes[i].kind <= 32 ? 1u << (nodes[i].kind - 1) : 0u);
    }
    for (size_t i = 0; i < count; ++i) {
        const KitRecordNode& n = nodes[i];
        const size_t at = l.nodes + 32 * i;
        Put(out, at + 0x00, n.kind);
        Put(out, at + 0x02, n.key);
        Put(out, at + 0x04, n.mask >= 0 ? static_cast<uint32_t>(n.mask) : mask[i]);
        Put(out, at + 0x0C, subtree[i]);
        Put(out, at + 0x0E, n.descend);
        // In depth-first order, index plus subtree size is the first node outside the subtree, so
        // the default skip steps over all descendants. A test can set its own value to make a bad
        // record.
        Put(out, at + 0x10, static_cast<uint16_t>(n.skip >= 0 ? n.skip : subtree[i]));
        Put(out, at + 0x12, n.handle);
        Put(out, at + 0x14, n.shape);
        Put(out, at + 0x16, n.vector);
        Put(out, at + 0x18, n.wheelPoint);
        Put(out, at + 0x1A, n.part);
        Put(out, at + 0x1C, n.record);
    }
    for (size_t i = 0; i < wheelPoints.size(); ++i) {
        Put(out, l.wheelPoints + 32 * i, wheelPoints[i].point);
        Put(out, l.wheelPoints + 32 * i + 16, wheelPoints[i].axis);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        Put(out, l.parts + 80 * i, parts[i].matrix);
        // The mass fills the fourth float after the inverse inertia, which brings an entry to 64 +
        // 16 = 80 bytes.
        const float tail[4] = {parts[i].inverseInertia.x, parts[i].inverseInertia.y, parts[i].inverseInertia.z, parts[i].mass};
        Put(out, l.parts + 80 * i + 64, tail);
    }
    for (size_t i = 0; i < vectors.size(); ++i) Put(out, l.vectors + 16 * i, vectors[i]);
    if (!blob.empty()) std::memcpy(out.data() + l.blob, blob.data(), blob.size());
    if (version >= 6 && !extra.empty()) std::memcpy(out.data() + l.extra, extra.data(), extra.size());
    // Moved into KitBytes because its storage is 16-byte aligned, which a byte vector does not
    // promise.
    KitBytes bytes;
    bytes.Resize(out.size());
    std::memcpy(bytes.Data(), out.data(), out.size());
    return bytes;
}

std::vector<uint8_t> KitExtraData(const std::vector<std::vector<std::array<uint8_t, 20>>>& groups) {
    uint32_t total = 0;
    for (const auto& g : groups) total += static_cast<uint32_t>(g.size());
    const uint32_t n = static_cast<uint32_t>(groups.size());
    // Entries start at a multiple of 16: no padding when n mod 4 is 2.
    const uint32_t first = (8 + 4 * n + 15) & ~15u;
    std::vector<uint8_t> out(first + 20 * total, 0);
    Put(out, 0, total);
    Put(out, 4, n);
    uint32_t at = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // The index counts entries, not bytes. An empty group gets the same index as the group
        // after it, so its length, the difference of the two, is 0. Groups of 2 and 3 entries give
        // indexes 0 and 2, and 16 + 100 = 116 bytes.
        Put(out, 8 + 4 * i, at);
        for (const auto& entry : groups[i]) {
            std::memcpy(out.data() + first + 20 * at, entry.data(), 20);
            ++at;
        }
    }
    return out;
}

std::vector<uint8_t> KitExtraFlags(const std::vector<std::vector<uint8_t>>& flagsPerPart) {
    std::vector<std::vector<std::array<uint8_t, 20>>> groups;
    for (const auto& flags : flagsPerPart) {
        // A part without flags still gets its group, since the position of a group is the part's
        // number.
        groups.emplace_back();
        for (uint8_t f : flags) {
            std::array<uint8_t, 20> entry{};
            entry[11] = f;
            groups.back().push_back(entry);
        }
    }
    return KitExtraData(groups);
}

KitRecordWriter KitBodyRecords::Car4() {
    KitRecordWriter w;
    w.modelCode = 6;
    const int root = w.AddShape({KitBox(1.0f, 0.8f, 2.2f), KitBox(1.0f, 0.4f, 2.2f, KitPlace(0, -0.3f, 0))});
    const int wheel = w.AddShape({KitCylinder(kWheelRadius, kWheelHalfWidth)});
    const int light = w.AddShape({KitSphere(0.4f)});
    // The box is placed in the vehicle's frame, at the same spot as the matrix of part 1 below;
    // move both together.
    const int door = w.AddShape({KitBox(0.05f, 0.5f, 0.6f, KitPlace(-0.95f, 0.5f, 0.3f))});
    w.vectors = {Vec4(0, 1.2f, -4, 0), Vec4(-0.9f, 0.5f, 0.8f, 0), Vec4(0, 0.2f, -2.3f, 0), Vec4(0, 1.0f, 2.3f, 0),
                 Vec4(-0.95f, 0.6f, 0.5f, 0)};
    w.wheelPoints = {{Vec4(-0.8f, 0.3f, 1.3f, 1), Vec4(1, 0, 0, 0)},
                     {Vec4(0.8f, 0.3f, 1.3f, 1), Vec4(1, 0, 0, 0)},
                     {Vec4(-0.8f, 0.3f, -1.3f, 1), Vec4(1, 0, 0, 0)},
                     {Vec4(0.8f, 0.3f, -1.3f, 1), Vec4(1, 0, 0, 0)}};
    w.parts = {KitPartEntry{}, KitPartEntry{KitPlace(-0.95f, 0.5f, 0.3f), Vec4(1, 1, 1, 0), 25.0f}};
    w.recordCount = 1;
    // From here on the order of the AddNode calls must match enum Node, because kRoot, kDoor and
    // kWheel30 are used as indexes into the list.
    w.AddNode({.kind = 1, .key = 1, .parent = -1, .shape = static_cast<uint16_t>(root), .part = 0, .handle = 0x0401});
    const uint16_t keys[4] = {30, 27, 29, 43};
    // Wheel i uses wheel point i, so the order of keys and of wheelPoints must change together.
    for (int16_t i = 0; i < 4; ++i)
        w.AddNode({.kind = 2, .key = keys[i], .parent = kRoot, .shape = static_cast<uint16_t>(wheel), .wheelPoint = i,
                   .handle = static_cast<uint16_t>(0x0410 + i)});
    w.AddNode({.kind = 3, .key = 8, .parent = kRoot, .vector = 0});
    w.AddNode({.kind = 3, .key = 6, .parent = kRoot, .vector = 1});
    w.AddNode({.kind = 3, .key = 7, .parent = kRoot, .vector = 2});
    // Names record 0, the only one that recordCount makes room for; its bytes stay zero.
    w.AddNode({.kind = 3, .key = 16, .parent = kRoot, .vector = 3, .record = 0});
    w.AddNode({.kind = 8, .key = 72, .parent = kRoot, .shape = static_cast<uint16_t>(light)});
    w.AddNode({.kind = 1, .key = 38, .parent = kRoot, .handle = 0x0C2A});
    w.AddNode({.kind = 1, .key = 35, .parent = kRoot, .shape = static_cast<uint16_t>(door), .part = 1, .handle = 0x0405});
    // Must come straight after the door to lie within its subtree. Presets that extend this one
    // may append children of the root, but another child of the door has to go in here.
    w.AddNode({.kind = 3, .key = 6, .parent = kDoor, .vector = 4});
    // One list per entry of parts: two plain entries for part 0, three for part 1 with the middle
    // one flagged.
    w.extra = KitExtraFlags({{0, 0}, {0, 1, 0}});
    return w;
}

KitRecordWriter KitBodyRecords::Car6() {
    KitRecordWriter w = Car4();
    // The wheels added here share the shape of the first four, and their points take indexes 4 and
    // 5 after the existing ones.
    const uint16_t wheel = w.nodes[kWheel30].shape;
    w.wheelPoints.push_back({Vec4(-0.1f, 0.3f, -2.0f, 1), Vec4(1, 0, 0, 0)});
    w.wheelPoints.push_back({Vec4(0.25f, 0.3f, -2.0f, 1), Vec4(1, 0, 0, 0)});
    w.AddNode({.kind = 2, .key = 42, .parent = kRoot, .shape = wheel, .wheelPoint = 4});
    w.AddNode({.kind = 2, .key = 28, .parent = kRoot, .shape = wheel, .wheelPoint = 5});
    return w;
}

KitRecordWriter KitBodyRecords::WithParts66To69(int32_t code) {
    KitRecordWriter w = Car4();
    w.modelCode = code;
    // Car4's parts 0 and 1 come first with no entries, so that the lists pushed in the loop line
    // up with parts 2 to 5. The result replaces Car4's extra data.
    std::vector<std::vector<uint8_t>> flags = {{}, {}};
    for (int16_t k = 0; k < 4; ++k) {
        const Vec4 at(0.5f * k, 1.0f, -1.0f + k, 1);
        const int shape = w.AddShape({KitBox(0.2f, 0.1f, 0.3f, KitPlace(at.x, at.y, at.z)), KitSphere(0.1f, KitPlace(at.x + 0.1f, at.y, at.z))});
        // The part is turned by 0.5 * k about +y while its shape is only moved, so k = 0 is the
        // one part without a turn. For k = 1, part 3 stands at (0.5, 1, 0) with a turn of 0.5.
        w.parts.push_back(KitPartEntry{KitPlace(at.x, at.y, at.z, Vec4(0, 1, 0, 0), 0.5f * k)});
        w.AddNode({.kind = 1, .key = static_cast<uint16_t>(66 + k), .parent = KitBodyRecords::kRoot,
                   .shape = static_cast<uint16_t>(shape), .part = static_cast<int16_t>(2 + k)});
        flags.push_back({});
    }
    w.extra = KitExtraFlags(flags);
    return w;
}

KitRecordWriter KitBodyRecords::Version4() {
    KitRecordWriter w = Car4();
    // The extra data stays in the writer, but Write leaves it out for this version, so the record
    // ends with the blob.
    w.version = 4;
    return w;
}

KitModelBuilder::KitModelBuilder() { handling_[38] = 0.5f, handling_[39] = 0.25f; }

KitModelBuilder& KitModelBuilder::ModelHandle(int node, uint16_t handle) {
    // at() throws for an index that was never added; a negative one turns into a huge size_t and
    // throws as well.
    nodes.at(static_cast<size_t>(node)).record.modelHandle = handle;
    return *this;
}

// The answered index is what later calls pass as parent, so a parent always has to be added before
// its children; Build relies on this for depths and subtree sizes. The vector index is fixed at
// -1, as these models have no vector table.
int KitModelBuilder::AddNode(uint16_t kind, uint16_t type, uint32_t flags, int parent, uint16_t shape,
                             int16_t attachment, int16_t part) {
    Node n{};
    n.record.kind = kind;
    n.record.type = type;
    n.record.flags = flags;
    n.record.shapeIndex = shape;
    n.record.vectorIndex = -1;
    n.record.attachmentIndex = attachment;
    n.record.partIndex = part;
    n.parent = parent;
    nodes.push_back(n);
    return static_cast<int>(nodes.size()) - 1;
}

// Keeps the parts twice, in the blob the model answers and in the list the record writer uses.
// Both grow together, so one index is valid in both.
int KitModelBuilder::AddShape(const std::vector<PhysPart>& parts) {
    blob_.Shape(5.0f);
    for (const PhysPart& p : parts) blob_.Part(p);
    shapes_.push_back(parts);
    return shapeCount_++;
}

KitModelBuilder& KitModelBuilder::PartRest(int part, const Mat44& rest, const Vec4& inverseInertia, float mass) {
    // The three lists grow together. Calling this for part 3 first leaves parts 0 to 2 with an
    // identity rest, inverse inertia (1, 1, 1) and mass 20, the same values Build gives parts
    // beyond the lists.
    Grow(partRest_, part + 1, Mat44::Identity());
    Grow(partInertia_, part + 1, Vec4(1, 1, 1, 0));
    Grow(partMass_, part + 1, 20.0f);
    partRest_[part] = rest;
    partInertia_[part] = inverseInertia;
    partMass_[part] = mass;
    return *this;
}

KitModelBuilder& KitModelBuilder::Pivot(int attachment, const Vec4& pivot, const Vec4& axis) {
    // Skipped attachments get a pivot at the origin and the axis +y, as in Build.
    Grow(pivots_, attachment + 1, Vec4(0, 0, 0, 1));
    Grow(axes_, attachment + 1, Vec4(0, 1, 0, 0));
    pivots_[attachment] = pivot;
    axes_[attachment] = axis;
    return *this;
}

KitModelBuilder& KitModelBuilder::Glass(int part, uint8_t value) {
    Grow(glass_, part + 1, uint8_t{0});
    glass_[part] = value;
    return *this;
}

KitModelBuilder& KitModelBuilder::Handling(int index, float value) {
    // The index is not checked; it must be below VehicleBody::kHandlingCount.
    handling_[index] = value;
    return *this;
}

KitModelBuilder& KitModelBuilder::AnchorGroup(int part, int group) {
    // -1 stands for a part without anchors, so skipped parts do not fall into group 0.
    Grow(anchorGroups_, part + 1, -1);
    anchorGroups_[part] = group;
    return *this;
}

KitModelBuilder& KitModelBuilder::Anchors(const std::vector<std::vector<KitAnchor>>& groups) {
    anchors_ = groups;
    // Set even for an empty list: that gives a table with zero groups, whereas never calling this
    // gives an absent table.
    hasAnchors_ = true;
    return *this;
}

// Leaves the builder unchanged, so one builder can give several independent models or be altered
// between builds.
std::unique_ptr<KitModel> KitModelBuilder::Build() const {
    auto model = std::make_unique<KitModel>();
    int partCount = 0, attachmentCount = 0;
    // Only nodes decide the counts. Values set for a part or attachment beyond the highest one a
    // node names are dropped.
    for (const Node& n : nodes) {
        if (n.record.partIndex + 1 > partCount) partCount = n.record.partIndex + 1;
        if (n.record.attachmentIndex + 1 > attachmentCount) attachmentCount = n.record.attachmentIndex + 1;
    }
    // Depths and the depth-first order (nodes are added parents first).
    const int count = static_cast<int>(nodes.size());
    std::vector<int> depth(count, 0), order;
    std::vector<std::vector<int>> children(count);
    for (int i = 0; i < count; ++i) {
        if (nodes[i].parent >= 0) {
            depth[i] = depth[nodes[i].parent] + 1;
            children[nodes[i].parent].push_back(i);
        }
    }
    std::vector<int> stack;
    // The stack gives back the last entry first, so roots, and children below, are pushed in
    // reverse to come out in the order added. KitCar comes out as 0, 1, 2, 3, 6, 4, 5, 7, with
    // node 6 directly after its parent 3.
    for (int i = count - 1; i >= 0; --i)
        if (nodes[i].parent < 0) stack.push_back(i);
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        order.push_back(n);
        for (auto it = children[n].rbegin(); it != children[n].rend(); ++it) stack.push_back(*it);
    }

    model->rest.Resize(80 * partCount);
    for (int p = 0; p < partCount; ++p) {
        VehiclePartRest r{};
        r.rest = p < static_cast<int>(partRest_.size()) ? partRest_[p] : Mat44::Identity();
        const Vec4 inertia = p < static_cast<int>(partInertia_.size()) ? partInertia_[p] : Vec4(1, 1, 1, 0);
        r.inverseInertia[0] = inertia.x;
        r.inverseInertia[1] = inertia.y;
        r.inverseInertia[2] = inertia.z;
        r.mass = p < static_cast<int>(partMass_.size()) ? partMass_[p] : 20.0f;
        std::memcpy(model->rest.Data() + 80 * p, &r, sizeof r);
    }
    model->pivots.Resize(32 * attachmentCount);
    for (int a = 0; a < attachmentCount; ++a) {
        VehicleAttachmentRest r{a < static_cast<int>(pivots_.size()) ? pivots_[a] : Vec4(0, 0, 0, 1),
                                a < static_cast<int>(axes_.size()) ? axes_[a] : Vec4(0, 1, 0, 0)};
        std::memcpy(model->pivots.Data() + 32 * a, &r, sizeof r);
    }
    // Maps from part and attachment back to node. An index no node uses stays -1; if two nodes
    // name the same one, the later node wins.
    std::vector<int32_t> partNodes(partCount, -1), attachmentNodes(attachmentCount, -1);
    for (int i = 0; i < count; ++i) {
        if (nodes[i].record.partIndex >= 0) partNodes[nodes[i].record.partIndex] = i;
        if (nodes[i].record.attachmentIndex >= 0) attachmentNodes[nodes[i].record.attachmentIndex] = i;
    }
    WriteInts(model->partNodes, partNodes);
    WriteInts(model->attachmentNodes, attachmentNodes);

    // This order has to match the slots NodeList answers from: lists[0] to lists[2], with the
    // hierarchy in lists[3].
    const uint16_t kinds[3] = {1, 2, 8};
    for (int k = 0; k < 3; ++k) {
        std::vector<int32_t> pairs;
        for (int i = 0; i < count; ++i)
            if (nodes[i].record.kind == kinds[k]) pairs.insert(pairs.end(), {i, 0});
        // A single -1 ends the pairs, so a kind without nodes still gives a readable list of one
        // value.
        pairs.push_back(-1);
        WriteInts(model->lists[k], pairs);
    }
    std::vector<int32_t> hierarchy;
    for (size_t i = 0; i < order.size(); ++i) {
        const int n = order[i];
        // The number of levels to close after a node before the next one: 0 when the next is its
        // child, 1 for a sibling. In KitCar, node 6 at depth 2 is followed by node 4 at depth 1
        // and gets 2 - 1 + 1 = 2. The last node closes all its levels, so node 7 at depth 1 gets
        // 2.
        const int pop = i + 1 < order.size() ? depth[n] - depth[order[i + 1]] + 1 : depth[n] + 1;
        hierarchy.insert(hierarchy.end(), {n, pop});
    }
    hierarchy.push_back(-1);
    WriteInts(model->lists[3], hierarchy);

    model->glass.Resize(partCount);
    // Parts without a set value keep the 0 that Resize wrote.
    for (int p = 0; p < partCount && p < static_cast<int>(glass_.size()); ++p) model->glass.Data()[p] = glass_[p];

    std::vector<int32_t> groups(partCount, -1);
    for (int p = 0; p < partCount && p < static_cast<int>(anchorGroups_.size()); ++p) groups[p] = anchorGroups_[p];
    WriteInts(model->anchorGroups, groups);
    if (hasAnchors_) {
        uint32_t total = 0;
        for (const auto& g : anchors_) total += static_cast<uint32_t>(g.size());
        const uint32_t g = static_cast<uint32_t>(anchors_.size());
        const uint32_t first = AnchorData::RecordsOffset(g);
        model->anchors.Resize(first + 20 * total);
        uint8_t* d = model->anchors.Data();
        std::memcpy(d, &total, 4);
        std::memcpy(d + 4, &g, 4);
        uint32_t at = 0;
        for (uint32_t i = 0; i < g; ++i) {
            // As in KitExtraData, a group's start is counted in records; the records themselves
            // begin at first.
            std::memcpy(d + 8 + 4 * i, &at, 4);
            for (const KitAnchor& a : anchors_[i]) {
                AnchorRecord r{};
                r.pointA = KitPackAnchorPoint(a.pointA);
                r.pointB = KitPackAnchorPoint(a.pointB);
                std::memcpy(r.normalA, a.normalA, 3);
                r.glass = a.glass;
                std::memcpy(r.normalB, a.normalB, 3);
                r.blend = a.blend;
                std::memcpy(d + first + 20 * at, &r, sizeof r);
                ++at;
            }
        }
    } else {
        // Makes ExtraModelData answer a null table, and leaves the record below without extra
        // data.
        model->anchors.absent = true;
    }

    // The record the vehicle reads, written as a body would find it (shapes as given).
    KitRecordWriter writer;
    writer.modelCode = modelCode_;
    // The shapes go into the record exactly as the builder got them, matching the blob the model
    // answers itself.
    writer.preTurn = false;
    writer.shapes = shapes_;
    for (int i = 0; i < count; ++i) {
        const VehicleNodeRecord& r = nodes[i].record;
        writer.AddNode({.kind = r.kind, .key = r.type, .parent = nodes[i].parent, .shape = r.shapeIndex,
                        .vector = r.vectorIndex, .wheelPoint = r.attachmentIndex, .part = r.partIndex,
                        .record = -1, .handle = r.modelHandle, .descend = 0, .skip = -1, .mask = static_cast<int32_t>(r.flags)});
    }
    // Read back from the finished tables rather than from the setters' lists, so the defaults
    // filled in above reach the record too. This is why the record is written after them.
    for (int a = 0; a < attachmentCount; ++a) writer.wheelPoints.push_back({model->pivots.At<Vec4>(32 * a)[0], model->pivots.At<Vec4>(32 * a)[1]});
    for (int p = 0; p < partCount; ++p) {
        const VehiclePartRest* r = model->rest.At<VehiclePartRest>(80 * p);
        writer.parts.push_back({r->rest, Vec4(r->inverseInertia[0], r->inverseInertia[1], r->inverseInertia[2], 0), r->mass});
    }
    if (!model->anchors.absent) writer.extra.assign(model->anchors.Data(), model->anchors.Data() + model->anchors.Size());
    model->record = writer.Write();

    // Without shapes pdl stays null, and RootCollisionObject then answers null whatever rootShape
    // says.
    if (shapeCount_ > 0) {
        model->blob = blob_.Build();
        // Resolved on the model's own blob after the assignment, so pdl belongs to the object that
        // keeps the bytes.
        model->pdl = model->blob.Resolve();
    }
    model->rootShape = rootShape_;
    model->modelCode = modelCode_;
    model->radius = radius_;
    std::memcpy(model->handling, handling_, sizeof handling_);
    return model;
}

VehicleBodyTable KitModel::NodeList(int32_t kind) {
    switch (kind) {
        case 1: return Answer(lists[0]);
        case 2: return Answer(lists[1]);
        case 8: return Answer(lists[2]);
        case 31: return Answer(lists[3]);
        // Other kinds have no list and get a null table, not an empty one.
        default: return VehicleBodyTable{nullptr, 0};
    }
}

bool KitModel::IsSpecialModel() { return IsSpecialModelCode(modelCode); }

void KitModel::WheelPoint(Vec4* out, int32_t wheel, bool damaged) {
    *out = Vec4(wheel % 2 ? 0.8f : -0.8f, damaged ? 0.1f : 0.3f, wheel < 2 ? 1.3f : -1.3f, 1.0f);
}

std::vector<PhysPart> KitBoxes(int n, float largestHalfX) {
    std::vector<PhysPart> parts;
    if (n > 1) parts.push_back(KitBox(2.0f, 1.0f, 3.0f));
    // Starts at 1 when the bounding box was added and at 0 otherwise. The wide box is then box 1,
    // or the only box when n is 1: with n = 3 and 1.5 the half-widths are 2.0, 1.5 and 0.5. n = 0
    // gives an empty shape.
    for (int i = parts.size(); i < n; ++i) {
        const float hx = i == 1 || n == 1 ? largestHalfX : 0.5f;
        parts.push_back(KitBox(hx, 0.4f, 0.6f, KitPlace(0, 0.2f * i, -1.0f + 0.1f * i)));
    }
    return parts;
}

KitModelBuilder KitCar::Builder() {
    KitModelBuilder b;
    const int root = b.AddShape({KitBox(1.0f, 0.8f, 2.2f), KitBox(1.0f, 0.4f, 2.2f, KitPlace(0, -0.3f, 0)),
                                 KitBox(0.8f, 0.4f, 1.0f, KitPlace(0, 0.5f, -0.3f))});
    // One shape serves both doors; it is centred on its own origin, and the part rests below put
    // it on either side.
    const int door = b.AddShape({KitBox(0.05f, 0.5f, 0.6f)});
    const int bonnet = b.AddShape({KitBox(0.9f, 0.3f, 0.6f), KitBox(0.9f, 0.05f, 0.6f), KitBox(0.5f, 0.05f, 0.3f)});
    const int boot = b.AddShape({KitBox(0.9f, 0.05f, 0.5f)});
    const int type60 = b.AddShape({KitBox(0.2f, 0.05f, 0.2f)});
    b.RootShape(root);
    // The calls follow enum Node, and the attachment numbers follow enum Attachment. Attachments
    // and parts are numbered apart: the left door has attachment 0 but part 1. The shell names no
    // shape, since its shape is the root shape.
    b.AddNode(1, 1, 0x1, -1, 0xffff, -1, 0);
    b.AddNode(1, 35, 0x3, 0, static_cast<uint16_t>(door), 0, 1);
    b.AddNode(1, 36, 0x3, 0, static_cast<uint16_t>(door), 1, 2);
    b.AddNode(1, 4, 0x3, 0, static_cast<uint16_t>(bonnet), 2, 3);
    b.AddNode(1, 5, 0x3, 0, static_cast<uint16_t>(boot), 3, 4);
    b.AddNode(2, 27, 0, 0, 0xffff, 4, -1);
    b.AddNode(1, 60, 0x1, KitCar::kBonnet, static_cast<uint16_t>(type60), 5, 5);
    b.AddNode(8, 9, 0, 0);
    b.PartRest(0, Mat44::Identity())
        .PartRest(1, KitPlace(-0.95f, 0.5f, 0.3f))
        .PartRest(2, KitPlace(0.95f, 0.5f, 0.3f))
        .PartRest(3, KitPlace(0, 0.7f, 1.6f))
        .PartRest(4, KitPlace(0, 0.7f, -1.8f))
        .PartRest(5, KitPlace(0, 0.8f, 1.6f));
    b.Pivot(0, Vec4(-0.95f, 0.5f, 0.9f, 1), Vec4(0, 1, 0, 0))
        .Pivot(1, Vec4(0.95f, 0.5f, 0.9f, 1), Vec4(0, 1, 0, 0))
        .Pivot(2, Vec4(0, 0.7f, 2.2f, 1), Vec4(1, 0, 0, 0))
        .Pivot(3, Vec4(0, 0.9f, -1.3f, 1), Vec4(-1, 0, 0, 0))
        .Pivot(4, Vec4(0.8f, 0.3f, 1.3f, 1), Vec4(1, 0, 0, 0))
        .Pivot(5, Vec4(0, 0.8f, 1.6f, 1), Vec4(1, 0, 0, 0));
    b.Glass(1, 1).Glass(2, 1).Glass(0, 1);
    b.ModelCode(2);
    return b;
}

KitModelBuilder KitCar::WithRootShapes(int n, int32_t code) {
    KitModelBuilder b = Builder();
    // The new shape is added behind the car's five, as index 5, so the indexes held by the nodes
    // stay valid; the old root shape merely goes unused.
    b.RootShape(b.AddShape(KitBoxes(n, 1.5f))).ModelCode(code);
    return b;
}

// ---- Dynamics ----

KitDynamics::KitDynamics(PhysWorld* world, const Vec4& at) {
    pose = Mat44::Translation(at.x, at.y, at.z);
    for (Mat44& m : wheelMatrices) m = Mat44::Identity();
    // Without a world body stays null, and pose alone tells where the vehicle is.
    if (world) body = KitCreateBody(world, nullptr, at);
}

// The body ends with this object, so pointers taken from GetPhysBody must not be used after it.
KitDynamics::~KitDynamics() { PhysWorld::DestroyBody(body); }

// A body takes precedence over pose: writing pose moves the vehicle only in a model made without a
// world.
void KitDynamics::GetMatrix(Mat44* out) { *out = body ? *PhysBody::GetMatrix(body) : pose; }

void KitDynamics::GetPosition(Vec4* out) {
    Mat44 m;
    GetMatrix(&m);
    *out = m.Row(3);
}

bool KitDynamics::Disable() {
    // Logged before the check, so calls shows refused requests too; mode tells whether one went
    // through.
    calls += "disable;";
    // An articulated owner must let go of its loose parts before the mode changes. If it cannot,
    // the call fails and mode keeps its value. Activate and SetDriven follow the same rule.
    if (owner && owner->GetArticulation() && !owner->DropLooseParts(false)) return false;
    mode = kModeDisabled;
    return true;
}
bool KitDynamics::Activate() {
    calls += "activate;";
    if (owner && owner->GetArticulation() && !owner->DropLooseParts(false)) return false;
    mode = kModeActive;
    return true;
}
bool KitDynamics::SetDriven() {
    calls += "driven;";
    if (owner && owner->GetArticulation() && !owner->DropLooseParts(false)) return false;
    mode = kModeDriven;
    return true;
}

void KitDynamics::GetWheelValues(float out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = wheelValues[i];
}
void KitDynamics::GetWheelCompressions(float out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = compressions[i];
}
void KitDynamics::GetWheelMatrices(Mat44 out[6], uint8_t flags[6]) {
    for (int i = 0; i < 6; ++i) {
        flags[i] = wheelFlags[i];
        // The matrix of a wheel whose flag is 0 is left as the caller had it, so flags must be
        // read first.
        if (wheelFlags[i]) out[i] = wheelMatrices[i];
    }
}

// Appends one entry such as "A=0.500000;". std::to_string writes six decimals, so whole numbers
// from byte and state setters also end in ".000000".
void KitDynamics::Log(const char* what, float v) {
    calls += what;
    calls += '=';
    calls += std::to_string(v);
    calls += ';';
}

void KitEffects::Spawn(const Vec4& point, const Vec4& direction, float speed, int32_t count, uint8_t jitter) {
    spawns.push_back(SpawnCall{point, direction, speed, count, jitter});
}

void KitBind(CoreVehicle& vehicle, KitDynamics& dynamics, KitModel& model, VehicleManager* manager,
             VehicleEffectPort* effects) {
    vehicle.AttachServices(manager, effects);
    vehicle.SetupCommon(&dynamics, &model);
    // The collision entry of owner kind 4, as the manager's SetOwnerKind gives it after set-up.
    vehicle.SetCollisionGroup(5);
    vehicle.SetCollisionFlags(0x4f);
    vehicle.setupWord = -1;
    // Set after SetupCommon, so a mode change during set-up does not ask the vehicle to drop
    // parts. It is a plain pointer: no mode call may reach the dynamics model once the vehicle is
    // gone.
    dynamics.owner = &vehicle;
    vehicle.UpdateSteerState();
    vehicle.UpdateSteerState();
}
