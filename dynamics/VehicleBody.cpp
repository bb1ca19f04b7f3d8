/*
 * Turns a model record in memory into the tables, wheels, markers and shapes a vehicle asks for.
 * Init checks the record before writing to it, points the members into it, rewrites its handles
 * and collision matrices in place once per image, and then fills the fixed arrays the accessors
 * answer from. The record is not copied: it must stay in place and writable for as long as the
 * body is used. Bodies sharing one image are counted in a static map, so that the second one does
 * not rewrite it again.
 */
#include "dynamics/VehicleBody.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "core/Factory.h"
#include "dynamics/HandlingParams.h"
#include "dynamics/VehicleModelCodes.h"
#include "dynamics/VehicleModelData.h"
#include "dynamics/VehicleSoundList.h"
#include "physics/PhysShape.h"
#include "platform/Debug.h"
#include "vehicles/VehicleModelBinding.h"
#include "world/VehicleConfigBank.h"

VELKOR_REGISTER_OBJECT(VehicleBody, CreateOnHeap<VehicleBody>);

namespace {

// lists_[k] holds the walk for kListKinds[k], so the order here fixes the index of each list.
constexpr int32_t kListKinds[4] = {1, 2, 8, 31};
constexpr uint32_t kNodeTableOffset = 0x30;
// The tables follow the nodes without gaps, in the order wheel points, parts, vectors, records,
// then the collision blob and any extra data. CheckRecord and Init both add up these sizes and
// must stay in step.
constexpr uint32_t kNodeSize = 32, kWheelPointSize = 32, kPartSize = 80, kVectorSize = 16, kRecordSize = 64;
constexpr uint32_t kExtraEntrySize = 20;
constexpr uint32_t kExtraFlagByte = 11;
constexpr int32_t kMarkerFirst = 16, kMarkerLast = 25;

// Turning the shapes rewrites their parts in place: a part array that overlaps the entry table or
// another entry's parts would be turned twice or change the counts read afterwards.
bool BlobPartsApart(const PdlBlob* blob) {
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
    const PhysShape* entries = PdlBlob::GetEntry(blob, 0);
    if (!entries) return true;
    ranges.emplace_back(reinterpret_cast<uintptr_t>(entries), reinterpret_cast<uintptr_t>(entries + blob->count));
    for (uint32_t i = 0; i < blob->count; ++i) {
        const PhysShape& entry = entries[i];
        if (entry.partCount <= 0) continue;
        const PhysPart* first = PhysShape::GetPart(&entry, 0);
        ranges.emplace_back(reinterpret_cast<uintptr_t>(first), reinterpret_cast<uintptr_t>(first + entry.partCount));
    }
    // Once sorted by start, comparing neighbours is enough to find an overlap. Ranges that merely
    // touch are accepted; two entries sharing one part array are not.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t k = 1; k < ranges.size(); ++k)
        if (ranges[k].first < ranges[k - 1].second) return false;
    return true;
}

// Record images whose handles and shape matrices are rewritten, with the bodies reading them:
// a second Init over one image must not turn the shapes again.
std::map<const uint8_t*, int32_t>& RewrittenImages() {
    // The key is the image's address. Its entry goes with the last body, after which a record at
    // that address counts as fresh and is rewritten by the next Init. There is no lock here, so
    // bodies must not be set up or destroyed in parallel.
    static std::map<const uint8_t*, int32_t> images;
    return images;
}

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

Vec4 ReadVec4(const uint8_t* p) {
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Row by row x the fixed turn (rows (1,0,0,0), (0,0,-1,0), (0,1,0,0), (0,0,0,1)): (a, b, c, d)
// becomes (a, c, -b, d), so a point (x, y, z) goes to (x, z, -y).
void TurnPart(PhysPart* part) {
    for (auto& row : part->matrix) {
        // b is saved because row[1] is overwritten first. Turning twice does not restore the part:
        // (1, 2, 3) becomes (1, 3, -2) and then (1, -2, -3), which is why shapes and images are
        // tracked.
        const float b = row[1];
        row[1] = row[2];
        row[2] = -b;
    }
}

// Points are rows, so the part's own transform applies first and then the given one.
void MultiplyPartRight(PhysPart* part, const Mat44& by) {
    Mat44 m;
    std::memcpy(m.m, part->matrix, sizeof part->matrix);
    m.Multiply(m, by);
    std::memcpy(part->matrix, m.m, sizeof part->matrix);
}

bool IndexInside(int16_t index, uint32_t count, int32_t room) {
    // -1 means none. The index must fit both the record's table and the fixed array filled from
    // it: with 30 entries and room for 20, index 25 is refused.
    return index == -1 || (index >= 0 && static_cast<uint32_t>(index) < count && index < room);
}

// Points, matrices, masses and shape sizes reach the physics as they stand: one NaN or infinity
// spreads to the whole body within a few steps, and so does a wheel or part placed 1e23 away. No
// model value comes near 10,000 (metres, kilograms, inverse inertia).
constexpr float kLargestModelValue = 10000.0f;

bool AllModest(const float* values, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        float f;
        std::memcpy(&f, values + i, 4);
        // Written as a negated comparison so that NaN, which fails every comparison, is refused as
        // well.
        if (!(std::fabs(f) <= kLargestModelValue)) return false;
    }
    return true;
}

bool BlobPartsModest(const PdlBlob* blob) {
    for (uint32_t i = 0; i < blob->count; ++i) {
        const PhysShape* entry = PdlBlob::GetEntry(blob, static_cast<int32_t>(i));
        for (int32_t p = 0; p < entry->partCount; ++p) {
            const PhysPart* part = PhysShape::GetPart(entry, p);
            if (!AllModest(&part->matrix[0][0], 16) || !AllModest(part->dim, 3)) return false;
        }
    }
    return true;
}

void Refuse(int32_t code, const char* why) { platform::DebugPrintf("Vehicle body %d: model record refused: %s\n", code, why); }

}  // namespace

// Leaves a body that can be queried before Init: default handling for code -1, no attachments and
// lists that end at their first word.
VehicleBody::VehicleBody() {
    for (VehicleAttachmentPoint& a : attachments_) a.present = 0;
    for (VehiclePartRecord& p : partRecords_) {
        p.flag = 0;
        p.matrix = Mat44::Identity();
    }
    std::memcpy(handling_, ::DefaultHandlingParams(-1), sizeof handling_);
    for (auto& list : lists_) list[0] = -1;
}

// Gives up this body's claim on the image; the record's memory is not freed here.
VehicleBody::~VehicleBody() {
    delete modelData_;
    ReleaseImage();
}

void VehicleBody::ReleaseImage() {
    // Clearing rewrittenImage_ below makes a second call do nothing, so the count drops once per
    // successful claim.
    if (rewrittenImage_ == nullptr) return;
    auto& images = RewrittenImages();
    auto it = images.find(rewrittenImage_);
    if (it != images.end() && --it->second <= 0) images.erase(it);
    rewrittenImage_ = nullptr;
}

int32_t VehicleBody::RewrittenUsers(const uint8_t* record) {
    auto& images = RewrittenImages();
    auto it = images.find(record);
    return it == images.end() ? 0 : it->second;
}

const VehicleNodeRecord* VehicleBody::Node(int32_t i) const {
    // nodeCount_ is 0 until Init has accepted a record, so node lookups before that give null.
    return nodes_ && i >= 0 && static_cast<uint32_t>(i) < nodeCount_ ? &nodes_[i] : nullptr;
}

const PhysShape* VehicleBody::ShapeOf(const VehicleNodeRecord& node) const {
    return blob_ ? PdlBlob::GetEntry(blob_, node.shapeIndex) : nullptr;
}

Vec4 VehicleBody::VectorOf(const VehicleNodeRecord& node) const {
    // A node without a vector yields the origin, which callers cannot tell from a real zero
    // vector; FindNodeByType and NodePosition test vectorIndex themselves for that reason.
    if (node.vectorIndex < 0 || !vectors_) return Vec4(0, 0, 0, 0);
    return ReadVec4(vectors_ + kVectorSize * node.vectorIndex);
}

int32_t VehicleBody::PartOrAncestorPart(int32_t node) const {
    const VehicleNodeRecord* n = Node(node);
    if (!n) return -1;
    if (n->partIndex != -1) return n->partIndex;
    // Ancestors are the earlier nodes whose subtree reaches this one, nearest last.
    for (int32_t i = node - 1; i >= 0; --i) {
        // Nodes lie parent before children. For node 5, node 2 with subtree size 4 covers 2 to 5
        // and is an ancestor, while node 4 with size 1 is not.
        if (i + nodes_[i].subtreeSize > node && nodes_[i].partIndex != -1) return nodes_[i].partIndex;
    }
    return -1;
}

// The kind walk: appends to pairs (2 x kListRoom words) when given, answers the pair count.
int32_t VehicleBody::WalkKind(int32_t kind, int32_t* pairs) const {
    // Kind k is tested with flag bit k - 1. A set bit sends the walk into the node's children, a
    // clear one jumps over its subtree, so a subtree size of 0 would never end; CheckRecord rules
    // that out before the first walk.
    const uint32_t bit = 1u << (kind - 1);
    const uint32_t end = nodes_[0].subtreeSize;
    int32_t count = 0;
    for (uint32_t i = 0; i < end;) {
        const VehicleNodeRecord& node = nodes_[i];
        const bool hasWheelPoint = node.attachmentIndex != -1;
        const bool descend = (node.flags & bit) != 0;
        const bool append = node.kind == kind || (hasWheelPoint && (kind == 31 || descend));
        if (append) {
            // The last pair is kept free for the end mark. count still rises past the room, which
            // is how CheckRecord notices a list that is too long.
            if (pairs && count < kListRoom - 1) {
                pairs[2 * count] = static_cast<int32_t>(i);
                pairs[2 * count + 1] = 0;
            }
            ++count;
        }
        int32_t add;
        if (descend) {
            add = node.descendCount;
            ++i;
        } else {
            // The second word of the latest pair gathers the counts of the nodes passed since it
            // was added. An appended node with descendCount 2 followed by a skipped one with
            // skipCount 3 and an unlisted wheel point gives 2 + (3 - 1) = 4. Nodes before the
            // first pair add nothing.
            add = node.skipCount - (hasWheelPoint && !append ? 1 : 0);
            i += node.subtreeSize;
        }
        if (pairs && count > 0 && count < kListRoom) pairs[2 * count - 1] += add;
    }
    return count;
}

bool VehicleBody::CheckRecord(uint32_t size) const {
    const VehicleModelHeader& h = *header_;
    // The sums are made in 64 bits, so large counts cannot wrap round and slip under the size
    // test. That test has to come first, since the loops after it read the tables.
    const uint64_t nodesEnd = kNodeTableOffset + uint64_t{kNodeSize} * h.nodeCount;
    const uint64_t blobOffset = nodesEnd + uint64_t{kWheelPointSize} * h.attachmentCount +
                                uint64_t{kPartSize} * h.partCount + uint64_t{kVectorSize} * h.vectorCount +
                                uint64_t{kRecordSize} * h.recordCount;
    if (blobOffset + h.blobSize > size) return Refuse(modelCode_, "tables past the record"), false;
    if (h.nodeCount == 0) return Refuse(modelCode_, "no nodes"), false;
    if (h.partCount > kMaxParts) return Refuse(modelCode_, "more than 20 parts"), false;
    int32_t keySix = 0;
    for (uint32_t i = 0; i < h.nodeCount; ++i) {
        const VehicleNodeRecord& n = nodes_[i];
        // A subtree must hold at least its own node and end within the table; the walks and the
        // ancestor search rely on both.
        if (n.subtreeSize == 0 || i + n.subtreeSize > h.nodeCount) return Refuse(modelCode_, "bad subtree size"), false;
        if (!IndexInside(n.vectorIndex, h.vectorCount, kMaxVectors) ||
            !IndexInside(n.attachmentIndex, h.attachmentCount, kMaxWheelPoints) ||
            !IndexInside(n.partIndex, h.partCount, kMaxParts) || !IndexInside(n.recordIndex, h.recordCount, kMaxRecords))
            return Refuse(modelCode_, "node index outside its table"), false;
        // ReadNodes gives each of these nodes the next attachment slot without a check of its own,
        // so the limit is enforced here.
        if (n.kind == 3 && n.type == 6) ++keySix;
    }
    if (keySix > kMaxAttachments) return Refuse(modelCode_, "more than four attachment points"), false;
    for (int32_t kind : kListKinds)
        if (WalkKind(kind, nullptr) > kListRoom - 1) return Refuse(modelCode_, "kind list too long"), false;
    // Wheel points, parts and vectors lie one after the other from the end of the node table.
    const uint64_t floatTables = (blobOffset - uint64_t{kRecordSize} * h.recordCount - nodesEnd) / 4;
    if (!AllModest(reinterpret_cast<const float*>(record_ + nodesEnd), floatTables))
        return Refuse(modelCode_, "a point or part not finite or beyond 10,000"), false;
    PdlBlob* blob = nullptr;
    // Resolves into a local pointer, so blob_ stays null until the whole record has passed.
    if (!PdlBlob::Resolve(record_ + blobOffset, h.blobSize, &blob)) return Refuse(modelCode_, "collision blob"), false;
    if (!BlobPartsApart(blob)) return Refuse(modelCode_, "collision parts overlap"), false;
    if (!BlobPartsModest(blob)) return Refuse(modelCode_, "collision part not finite or beyond 10,000"), false;
    if (version_ >= 6) {
        const uint64_t extraSize = size - (blobOffset + h.blobSize);
        if (extraSize == 0) return true;
        const uint8_t* extra = record_ + blobOffset + h.blobSize;
        if (extraSize < 8) return Refuse(modelCode_, "extra data too short"), false;
        const uint32_t total = ReadU32(extra), n = ReadU32(extra + 4);
        // The entries start at the next multiple of 16 after the group starts: n = 2 ends at 16
        // and stays there, n = 3 ends at 20 and moves to 32.
        const uint64_t entries = (8 + 4 * uint64_t{n} + 15) & ~uint64_t{15};
        if (entries + uint64_t{kExtraEntrySize} * total > extraSize) return Refuse(modelCode_, "extra data past the record"), false;
        uint32_t previous = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t first = ReadU32(extra + 8 + 4 * i);
            // Ascending starts no greater than total keep the group loops in ReadExtraData inside
            // the entries.
            if (first < previous || first > total) return Refuse(modelCode_, "extra data not ascending"), false;
            previous = first;
        }
    }
    return true;
}

// May be called again: it drops the earlier model data and image claim first. A refused record
// leaves the node, part and shape pointers null, though the model code and handling may already be
// set. A refusal at the sound step comes later: the tables stay set and the image stays counted
// until the next Init or the destructor.
bool VehicleBody::Init(uint8_t* record, uint32_t size, HandlingHook* hook, int32_t containerId) {
    delete modelData_;
    modelData_ = nullptr;
    ReleaseImage();
    // 1.
    record_ = record;
    recordSize_ = size;
    header_ = nullptr;
    nodes_ = nullptr;
    parts_ = wheelPoints_ = vectors_ = records_ = extra_ = nullptr;
    blob_ = nullptr;
    rootShape_ = nullptr;
    extraSize_ = 0;
    nodeCount_ = 0;
    partCount_ = 0;
    version_ = 0;
    modelCode_ = 0;
    containerId_ = -1;
    for (auto& list : lists_) list[0] = -1;
    commonRadius_ = 0.0f;
    cameraPoint_ = Vec4(0, 0, 0, 0);
    for (Vec4& m : markers_) m = Vec4(0, 0, 0, 0);
    specialHandle_ = 0;
    attachmentCount_ = 0;
    for (VehicleAttachmentPoint& a : attachments_) a.present = 0;
    for (uint8_t& f : partFlags_) f = 0;
    // The header and nodes are read through struct pointers, hence the alignment of 4. The size
    // test also covers the header words read just below.
    if (record == nullptr || size < sizeof(VehicleModelHeader) || reinterpret_cast<uintptr_t>(record) % 4 != 0) {
        platform::DebugOutput("Vehicle body: model record missing, short or misaligned\n");
        return false;
    }
    version_ = ReadU32(record + 0x0C);
    modelCode_ = static_cast<int32_t>(ReadU32(record + 0x14));
    dynamicsType_ = ModelCodeToDynamicsType(modelCode_);
    // 2.
    const VehicleConfigBank* bank = ServiceTable::Get<VehicleConfigBank>(ServiceId::VehicleConfigBank);
    // Needs the model code, and must run before the wheel drop, which is computed from two of the
    // handling values.
    BuildHandlingParams(handling_, modelCode_, bank, hook);
    // 3.
    const float drop = dynamicsType_ == kDynamicsCar ? -(handling_[3] * handling_[25]) : 0.0f;
    for (VehicleWheelSlot& w : wheels_) {
        w = VehicleWheelSlot{};
        w.suspensionOffset = Vec4(0, drop, 0, 0);
    }
    std::memset(owners_, 0, sizeof owners_);
    radius_ = kDefaultRadius;
    // 4.
    if (version_ < 5) return false;
    // Every check before the first write into the record.
    header_ = reinterpret_cast<const VehicleModelHeader*>(record);
    // CheckRecord reads through these two members, so they are set first and cleared again on
    // refusal, which makes the accessors answer as if there were no record.
    nodes_ = reinterpret_cast<VehicleNodeRecord*>(record + kNodeTableOffset);
    if (!CheckRecord(size)) {
        header_ = nullptr;
        nodes_ = nullptr;
        return false;
    }
    // 5.
    nodeCount_ = header_->nodeCount;
    // Steps through the tables in the order CheckRecord added them up.
    uint8_t* at = record + kNodeTableOffset + kNodeSize * nodeCount_;
    wheelPoints_ = at;
    at += kWheelPointSize * header_->attachmentCount;
    parts_ = at;
    at += kPartSize * header_->partCount;
    vectors_ = at;
    at += kVectorSize * header_->vectorCount;
    records_ = at;
    at += kRecordSize * header_->recordCount;
    PdlBlob::Resolve(at, header_->blobSize, &blob_);
    at += header_->blobSize;
    if (version_ >= 6 && at < record + size) {
        extra_ = at;
        extraSize_ = static_cast<uint32_t>(record + size - at);
    }
    rootShape_ = PdlBlob::GetEntry(blob_, nodes_[0].shapeIndex);

    auto& images = RewrittenImages();
    // Must be asked before the count below is raised, or the image would look already rewritten
    // and its shapes would never be turned.
    const bool rewrite = images.find(record) == images.end();
    rewrittenImage_ = record;
    ++images[record];
    // 6.
    if (containerId != -1) {
        containerId_ = containerId;
        // The low ten bits stay and the container goes above them: container 5 and handle 0x0012
        // give 0x1412. The 16-bit cast leaves six bits for the container. A second body on the
        // image finds the handles as the first one set them.
        if (rewrite)
            for (uint32_t i = 0; i < nodeCount_; ++i)
                nodes_[i].modelHandle = static_cast<uint16_t>((static_cast<uint32_t>(containerId) << 10) | (nodes_[i].modelHandle & 0x3FFu));
    }
    partCount_ = header_->partCount;
    // 7.
    if (rewrite) TurnShapes();
    // The radius is the length of the first part's dimensions: (1, 0.5, 2) gives about 2.29.
    // Without a part the default radius stays.
    if (rootShape_ && rootShape_->partCount > 0) {
        const PhysPart* first = PhysShape::GetPart(rootShape_, 0);
        radius_ = std::sqrt(first->dim[0] * first->dim[0] + first->dim[1] * first->dim[1] + first->dim[2] * first->dim[2]);
    }
    // 8.
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t p = 0; p < 32; ++p) {
            lists_[k][2 * p] = -1;
            lists_[k][2 * p + 1] = 0;
        }
        // The list was cleared just above because the walk writes just the pairs it finds.
        // CheckRecord has limited count, so the end mark fits.
        const int32_t count = WalkKind(kListKinds[k], lists_[k]);
        lists_[k][2 * count] = -1;
    }
    // 9.
    ReadNodes();
    // 10.
    for (uint32_t p = 0; p < static_cast<uint32_t>(kMaxParts); ++p) partIndexList_[p] = p < partCount_ ? static_cast<int32_t>(p) : 0;
    // 11 is the last step of BuildHandlingParams. 12.
    if (rewrite && (modelCode_ == 20 || modelCode_ == 60 || modelCode_ == 88)) MakePartsRelative();
    // 13.
    ReadExtraData();
    // 14.
    modelData_ = static_cast<VehicleModelData*>(ObjectFactory::Create(ObjectId::VehicleModelData));
    if (modelData_ != nullptr && modelData_->Init(modelCode_)) return true;
    // Remembers that the factory delivered an object, as the pointer is cleared next. With no
    // sound list or a silent one the body is accepted with modelData_ null, so its readers must
    // expect that.
    const bool created = modelData_ != nullptr;
    delete modelData_;
    modelData_ = nullptr;
    // Without a sound list, or with one that holds nothing at all (its loader said why), the
    // vehicles are kept and make no sound. A list that lacks only this model refuses the body.
    const VehicleSoundList* sounds = VehicleSoundList::Live();
    if (created && (!sounds || sounds->Silent())) return true;
    if (sounds) platform::DebugPrintf("Vehicle body %d: no sound description in %s\n", modelCode_, sounds->SourceName());
    return false;
}

// Turns the root shape and the shapes of nodes that have a part. Several nodes may name one shape,
// so the turned ones are remembered and skipped.
void VehicleBody::TurnShapes() {
    std::vector<const PhysShape*> turned;
    auto turn = [&](const PhysShape* shape) {
        if (!shape) return;
        for (const PhysShape* s : turned)
            if (s == shape) return;
        turned.push_back(shape);
        for (int32_t p = 0; p < shape->partCount; ++p) TurnPart(PhysShape::GetPart(shape, p));
    };
    turn(rootShape_);
    for (uint32_t i = 0; i < nodeCount_; ++i)
        if (nodes_[i].partIndex != -1) turn(ShapeOf(nodes_[i]));
}

// Rewrites the shapes of certain nodes so that they are placed relative to their part instead of
// the model: without rotation, a part at x = 2 and a shape at x = 2.5 give 0.5. It runs after
// TurnShapes and multiplies the turned matrices; the other order would give a different result.
void VehicleBody::MakePartsRelative() {
    std::vector<const PhysShape*> moved;
    auto relativeTo = [&](uint16_t number) {
        // The kind-1 walk: descend where bit 0 is set, else skip the subtree.
        for (uint32_t i = 0; i < nodeCount_;) {
            const VehicleNodeRecord& node = nodes_[i];
            if (node.type == number && node.partIndex != -1 && node.partIndex < kMaxParts) {
                const PhysShape* shape = ShapeOf(node);
                bool done = shape == nullptr;
                for (const PhysShape* s : moved) done = done || s == shape;
                // Shapes shared by two of the node types are moved once. The first node that
                // matches ends the search, even when nothing is left to do.
                if (done) return;
                moved.push_back(shape);
                Mat44 part, inverse;
                std::memcpy(part.m, parts_ + kPartSize * node.partIndex, sizeof part.m);
                inverse.RigidInverse(part);
                for (int32_t p = 0; p < shape->partCount; ++p) MultiplyPartRight(PhysShape::GetPart(shape, p), inverse);
                return;
            }
            i += (node.flags & 1u) ? 1 : node.subtreeSize;
        }
    };
    for (uint16_t number = 66; number <= 69; ++number) relativeTo(number);
    // For model 20, type 45 is treated the same way, but just when the model has no node of kind 1
    // and type 86.
    if (modelCode_ == 20 && FindNodeC(1, 86) == -1) relativeTo(45);
}

void VehicleBody::ReadNodes() {
    // The position in this table is the wheel slot: type 27 goes to slot 2. Slot 0 takes wheel
    // nodes whose type is none of the others, which is why the search starts at 1.
    static constexpr int32_t kWheelKeys[6] = {0, 30, 27, 29, 43, 42};
    attachmentCount_ = 0;
    for (VehicleAttachmentPoint& a : attachments_) a = VehicleAttachmentPoint{};
    for (uint32_t i = 0; i < nodeCount_; ++i) {
        const VehicleNodeRecord& node = nodes_[i];
        const int16_t indices[4] = {node.vectorIndex, node.partIndex, node.attachmentIndex, node.recordIndex};
        // Builds the way back from table entry to node, in the order vector, part, wheel point,
        // record. If two nodes share an entry the later one wins. CheckRecord has kept the indices
        // within the arrays.
        for (int32_t t = 0; t < 4; ++t)
            if (indices[t] != -1) owners_[t][indices[t]] = static_cast<int32_t>(i);
        const PhysShape* shape = ShapeOf(node);
        const PhysPart* firstPart = shape && shape->partCount > 0 ? PhysShape::GetPart(shape, 0) : nullptr;
        if (node.kind == 2 && node.attachmentIndex != -1) {
            int32_t slot = 0;
            for (int32_t s = 1; s < kWheelSlots; ++s)
                if (node.type == kWheelKeys[s]) slot = s;
            VehicleWheelSlot& w = wheels_[slot];
            w.present = 1;
            w.basePoint = ReadVec4(wheelPoints_ + kWheelPointSize * node.attachmentIndex);
            w.radius = firstPart ? firstPart->dim[0] : 0.0f;
            w.halfWidth = firstPart ? firstPart->dim[1] : 0.0f;
            // Moves the point outwards by half the wheel's width: x = -0.8 with half width 0.1
            // becomes -0.9. Wheels between -0.2 and 0.2 are near the centre line and stay.
            if (w.basePoint.x < -0.2f) w.basePoint.x -= w.halfWidth;
            else if (w.basePoint.x >= 0.2f) w.basePoint.x += w.halfWidth;
        }
        // The shared radius that WheelBottomCommon uses, and with it the tyre pass for damaged
        // wheels.
        if (node.kind == 8 && node.type == 72 && firstPart) commonRadius_ = firstPart->dim[0];
        if (node.kind == 3 && node.type >= kMarkerFirst && node.type <= kMarkerLast) markers_[node.type - kMarkerFirst] = VectorOf(node);
        if (node.kind == 3 && node.type == 8) cameraPoint_ = VectorOf(node);
        // Read after Init has put the container into the handles, so the stored copy includes it.
        if (node.kind == 1 && node.type == 38) specialHandle_ = node.modelHandle;
        if (node.kind == 3 && (node.type == 6 || node.type == 7)) {
            // Type 6 nodes fill the slots from 0 and are counted; type 7 has the extra slot behind
            // them and is not counted.
            VehicleAttachmentPoint& a = node.type == 6 ? attachments_[attachmentCount_++] : attachments_[kMaxAttachments];
            a.present = 1;
            a.node = static_cast<int32_t>(i);
            a.point = VectorOf(node);
            a.part = PartOrAncestorPart(static_cast<int32_t>(i));
        }
    }
}

void VehicleBody::ReadExtraData() {
    for (uint32_t p = 0; p < static_cast<uint32_t>(kMaxParts); ++p) partRecords_[p].flag = partFlags_[p] = 0;
    if (!extra_) return;
    const uint32_t total = ReadU32(extra_), n = ReadU32(extra_ + 4);
    const uint8_t* entries = extra_ + ((8 + 4 * n + 15) & ~15u);
    for (uint32_t p = 0; p < partCount_ && p < n; ++p) {
        const uint32_t first = ReadU32(extra_ + 8 + 4 * p);
        // A group ends where the next begins, the last one at total. Starts 0, 3, 3 with total 5
        // give part 0 entries 0 to 2, part 1 none and part 2 entries 3 and 4. Parts beyond the
        // groups keep flag 0.
        const uint32_t end = p + 1 < n ? ReadU32(extra_ + 12 + 4 * p) : total;
        for (uint32_t e = first; e < end; ++e)
            if (entries[kExtraEntrySize * e + kExtraFlagByte] != 0) partRecords_[p].flag = partFlags_[p] = 1;
    }
}

// ---- What a vehicle reads ----

int32_t VehicleBody::GetVehicleClass() {
    // Asks the installed model table and answers 0 without one. VehicleClass works the class out
    // from the model code and version instead.
    VehicleModelTable* table = ServiceTable::Get<VehicleModelTable>(ServiceId::VehicleModelTable);
    return table ? table->ModelClass(modelCode_) : 0;
}

// Like the other table getters this returns a view into memory the body does not copy, so the
// result is valid no longer than the record.
VehicleBodyTable VehicleBody::ModelRecord() { return VehicleBodyTable{record_, record_ ? recordSize_ : 0}; }

VehicleBodyTable VehicleBody::NodeTransformTable() {
    return parts_ ? VehicleBodyTable{parts_, kPartSize * partCount_} : VehicleBodyTable{nullptr, 0};
}

VehicleBodyTable VehicleBody::SecondNodeTable() {
    return wheelPoints_ ? VehicleBodyTable{wheelPoints_, kWheelPointSize * header_->attachmentCount} : VehicleBodyTable{nullptr, 0};
}

VehicleBodyTable VehicleBody::NodeList(int32_t kind) {
    const int32_t* list = lists_[ListOf(kind)];
    // The size counts the end mark but not a second word after it: two pairs and the mark are 5
    // words, 20 bytes.
    uint32_t words = 1;
    while (list[words - 1] != -1 && words < 2 * kListRoom) words += 2;
    return VehicleBodyTable{reinterpret_cast<const uint8_t*>(list), 4 * words};
}

const int32_t* VehicleBody::OwnerList(int32_t table) const { return owners_[table >= 0 && table < 4 ? table : 0]; }

VehicleBodyTable VehicleBody::EmbeddedBlockA() {
    // One word per part, naming the node that owns it.
    return VehicleBodyTable{reinterpret_cast<const uint8_t*>(owners_[1]), 4 * partCount_};
}

VehicleBodyTable VehicleBody::EmbeddedBlockB() {
    // The record may list more wheel points than the array has room for, so the size is cut to
    // what is stored.
    const uint32_t n = header_ ? std::min<uint32_t>(header_->attachmentCount, kMaxWheelPoints) : 0;
    return VehicleBodyTable{reinterpret_cast<const uint8_t*>(owners_[2]), 4 * n};
}

VehicleBodyTable VehicleBody::VectorTable() {
    return vectors_ ? VehicleBodyTable{vectors_, kVectorSize * header_->vectorCount} : VehicleBodyTable{nullptr, 0};
}

VehicleBodyTable VehicleBody::PartGlassTable() {
    return header_ ? VehicleBodyTable{partFlags_, partCount_} : VehicleBodyTable{nullptr, 0};
}

// The extra data's entry groups are the parts in order.
VehicleBodyTable VehicleBody::PartAnchorGroups() {
    return extra_ ? VehicleBodyTable{reinterpret_cast<const uint8_t*>(partIndexList_), 4 * partCount_} : VehicleBodyTable{nullptr, 0};
}

VehicleBodyTable VehicleBody::ExtraModelData() { return VehicleBodyTable{extra_, extraSize_}; }
const PdlBlob* VehicleBody::CollisionBlob() { return blob_; }
const PhysShape* VehicleBody::RootCollisionObject() { return rootShape_; }
const float* VehicleBody::HandlingParams() { return handling_; }
int32_t VehicleBody::ModelCode() { return modelCode_; }
int32_t VehicleBody::ModelId() { return modelCode_; }
int32_t VehicleBody::DynamicsType() { return dynamicsType_; }
float VehicleBody::BoundingRadius() { return radius_; }
bool VehicleBody::IsSpecialModel() { return ::IsSpecialModel(modelCode_); }
bool VehicleBody::HasWheel(int32_t wheel) { return wheel >= 0 && wheel < kWheelSlots && wheels_[wheel].present != 0; }
void VehicleBody::WheelPoint(Vec4* out, int32_t wheel, bool) { *out = WheelPointAt(wheel); }
float VehicleBody::WheelRadius(int32_t wheel) { return WheelSlot(wheel).radius; }

float VehicleBody::RideHeight() {
    // Uses the first fitted wheel in slot order: a wheel bottom at -0.7 and a static compression
    // of 0.1 put the body 0.6 above the ground. Models without wheels get a fixed height.
    for (int32_t i = 0; i < kWheelSlots; ++i)
        if (wheels_[i].present) return -StaticCompression() - WheelBottom(i).y;
    return modelCode_ == 86 ? 1.53f : 0.5f;
}

// ---- Accessors ----

int32_t VehicleBody::VehicleClass() const { return ModelCodeToVehicleClass(modelCode_, version_); }

int32_t VehicleBody::FindNodeA(int32_t kind, int32_t key) const {
    // The three finders answer in different index spaces: A gives a wheel point index, B a part
    // index and C a node index. They must not be mixed; -1 means none in each.
    if (!header_) return -1;
    const uint32_t n = std::min<uint32_t>(header_->attachmentCount, kMaxWheelPoints);
    for (uint32_t i = 0; i < n; ++i) {
        const VehicleNodeRecord* node = Node(owners_[2][i]);
        if (node && node->kind == kind && node->type == key) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t VehicleBody::FindNodeB(int32_t kind, int32_t key) const {
    if (!header_) return -1;
    for (uint32_t i = 0; i < partCount_; ++i) {
        const VehicleNodeRecord* node = Node(owners_[1][i]);
        if (node && node->kind == kind && node->type == key) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t VehicleBody::FindNodeC(int32_t kind, int32_t key) const {
    for (uint32_t i = 0; i < nodeCount_; ++i)
        if (nodes_[i].kind == kind && nodes_[i].type == key) return static_cast<int32_t>(i);
    return -1;
}

Vec4 VehicleBody::WheelPointAt(int32_t wheel) const {
    // The suspension offset is included, so for cars this is the lowered wheel position and not
    // the point stored in the record.
    const VehicleWheelSlot& w = WheelSlot(wheel);
    return Vec4(w.basePoint.x + w.suspensionOffset.x, w.basePoint.y + w.suspensionOffset.y,
                w.basePoint.z + w.suspensionOffset.z, 1.0f);
}

float VehicleBody::WheelHalfWidth(int32_t wheel) const { return WheelSlot(wheel).halfWidth; }

// The lowest point of the wheel, from which the tyre pass starts its rays and measures
// compression.
Vec4 VehicleBody::WheelBottom(int32_t wheel) const {
    Vec4 p = WheelPointAt(wheel);
    p.y -= WheelSlot(wheel).radius;
    return p;
}

Vec4 VehicleBody::WheelBottomCommon(int32_t wheel) const {
    Vec4 p = WheelPointAt(wheel);
    p.y -= commonRadius_;
    return p;
}

Vec4 VehicleBody::MarkerPoint(int32_t key) const {
    // A key outside the marker range gives the first marker's point.
    return markers_[key >= kMarkerFirst && key <= kMarkerLast ? key - kMarkerFirst : 0];
}

bool VehicleBody::DescribeNode(int32_t node, VehicleNodeDescription* out) const {
    // On false the output is left untouched. The part may belong to an ancestor when the node has
    // none of its own.
    const VehicleNodeRecord* n = Node(node);
    if (!n) return false;
    out->found = 1;
    out->part = PartOrAncestorPart(node);
    out->node = node;
    out->vector = VectorOf(*n);
    return true;
}

int32_t VehicleBody::FindNodeByType(int32_t kind, int32_t key, VehicleNodeDescription* out, int32_t n) const {
    for (uint32_t i = 0; i < nodeCount_; ++i) {
        const VehicleNodeRecord& node = nodes_[i];
        if (node.kind != kind || node.type != key || node.vectorIndex == -1) continue;
        // n counts matches from 0, so n = 1 finds the second. Nodes without a vector were skipped
        // above and do not count.
        if (n-- == 0) {
            DescribeNode(static_cast<int32_t>(i), out);
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void VehicleBody::NodePosition(Vec4* out, int32_t kind, int32_t key) const {
    // If no node with a vector matches, out keeps its value, so callers should fill it beforehand.
    for (uint32_t i = 0; i < nodeCount_; ++i) {
        const VehicleNodeRecord& node = nodes_[i];
        if (node.kind == kind && node.type == key && node.vectorIndex != -1) {
            *out = VectorOf(node);
            out->w = 1.0f;
            return;
        }
    }
}

bool VehicleBody::NodeTransform(int32_t kind, int32_t key, int32_t n, uint16_t* handle, Mat44* matrix,
                                const PhysShape** shape) const {
    for (uint32_t i = 0; i < nodeCount_; ++i) {
        const VehicleNodeRecord& node = nodes_[i];
        if (node.kind != kind || node.type != key || node.partIndex == -1) continue;
        if (n-- == 0) {
            *handle = node.modelHandle;
            // Copies the first 64 of the part's 80 bytes, its matrix. Nothing is written to the
            // three outputs unless a match is found, and the shape may be null even then.
            std::memcpy(matrix->m, parts_ + kPartSize * node.partIndex, sizeof matrix->m);
            *shape = ShapeOf(node);
            return true;
        }
    }
    return false;
}

float VehicleBody::StaticCompression() const { return ::StaticCompression(handling_); }

void VehicleBody::StaticCompressions(float out[6]) const {
    for (int32_t i = 0; i < 6; ++i) out[i] = StaticCompression();
}

float VehicleBody::HalfWidth() const {
    if (!rootShape_ || rootShape_->partCount < 1) return 0.0f;
    const PhysPart* part = PhysShape::GetPart(rootShape_, 0);
    // The dimensions are turned into model axes by the part's matrix, which can make them
    // negative, hence the absolute values. Extents of 0.9 across and 2.2 along give 0.75 * 0.9 =
    // 0.675.
    const Vec4 extent = Mat44::TransformNormal(PhysPart::Matrix(part), PhysPart::Dimensions(part));
    return 0.75f * std::min(std::fabs(extent.x), std::fabs(extent.z));
}

// The leading :: picks the free function; without it the name would find this member itself. The
// same holds for the other forwarding methods here.
float VehicleBody::LimitWheelDrop(float drop) const { return ::LimitWheelDrop(handling_, dynamicsType_, drop); }
const float* VehicleBody::DefaultHandlingFor(int32_t code) { return ::DefaultHandlingParams(code); }
Vec4 VehicleBody::LightColour(int32_t part) const { return ::LightColour(modelCode_, part); }
float VehicleBody::PointHitScale() const { return ::PointHitScale(modelCode_); }
float VehicleBody::ExtendedBoatRadius() const { return ::ExtendedBoatRadius(modelCode_, radius_); }
