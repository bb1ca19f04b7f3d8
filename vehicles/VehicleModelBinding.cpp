/*
 * Turns a body's raw tables into bounds-checked pointers, counts and indices that a vehicle can
 * read directly. Bind settles the node, part and attachment counts first, because every later
 * check measures against them: node arrays, kind lists, glass, anchor groups and finally the slot
 * cache. A table that fails costs only what depends on it, and binding carries on. Most results
 * point into the body's own memory instead of copying it, so those tables must stay in place while
 * the binding is used.
 */
#include "vehicles/VehicleModelBinding.h"

#include "dynamics/VehicleBody.h"
#include "physics/PhysShape.h"
#include "platform/Debug.h"

namespace {

// Stands in when the body has no handling values, so that Handling can index after Bind without a
// null test.
const float kNoHandling[VehicleBody::kHandlingCount] = {};
// Indexed by ListKind, so the order must match that enum: attachments, wheels, lights, hierarchy.
constexpr int32_t kListKinds[VehicleModelBinding::kListCount] = {1, 2, 8, 31};

// Tables are read in place through casts, hence the test before each cast. Null passes, so callers
// test for it separately.
bool Aligned(const void* p, size_t alignment) { return reinterpret_cast<uintptr_t>(p) % alignment == 0; }

// A list of pairs ended by -1 inside the table, with node indices inside the node table; for the
// hierarchy the walk's stack also stays between 1 and the deepest allowed.
bool CheckList(const VehicleBodyTable& table, int32_t nodeCount, bool hierarchy, VehicleNodeList* out) {
    *out = VehicleNodeList();
    // An absent table counts as a valid empty list and is not logged.
    if (!table.data) return true;
    if (!Aligned(table.data, 4)) return false;
    const int32_t* words = reinterpret_cast<const int32_t*>(table.data);
    const int32_t wordCount = static_cast<int32_t>(table.size / 4);
    int32_t depth = 1;
    for (int32_t w = 0; w < wordCount; w += 2) {
        if (words[w] == -1) {
            out->pairs = words;
            out->pairCount = w / 2;
            return true;
        }
        if (w + 1 >= wordCount || words[w] < 0 || words[w] >= nodeCount || words[w + 1] < 0) return false;
        // Each pair pushes one level and then pops its count. Counts 0, 1, 2 take the depth from 1
        // to 2, 2 and back to 1; a first count of 2 would leave 0 and is refused. The limit is
        // tested before the pop, since the push happens first.
        if (hierarchy) {
            if (++depth > VehicleModelBinding::kMaxDepth) return false;
            depth -= words[w + 1];
            if (depth < 1) return false;
        }
    }
    return false;  // no end marker
}

void Fail(const char* what, int32_t modelCode) {
    platform::DebugPrintf("Vehicle model %d: %s is malformed and left out\n", modelCode, what);
}

}  // namespace

const PhysShape* VehicleModelBinding::NodeShapes(const VehicleNodeRecord& node) const {
    return shapes ? PdlBlob::GetEntry(shapes, node.shapeIndex) : nullptr;
}

bool VehicleModelBinding::Bind(VehicleBody* source) {
    Clear();
    // Clear leaves these arrays at zero, which would name node 0 or group 0, so "none" has to be
    // written explicitly.
    for (int32_t& n : partNode) n = -1;
    for (int32_t& n : attachmentNode) n = -1;
    for (int32_t& g : partAnchorGroup) g = -1;
    for (uint8_t& g : partGlass) g = 0;
    handling = kNoHandling;
    if (!source) return false;
    const VehicleBodyTable record = source->ModelRecord();
    // The size test also keeps the subtraction for nodeRoom below from wrapping around.
    if (!record.data || record.size < sizeof(VehicleModelHeader) || !Aligned(record.data, 4)) {
        platform::DebugOutput("Vehicle model: model record missing or too short\n");
        return false;
    }
    body = source;
    header = reinterpret_cast<const VehicleModelHeader*>(record.data);
    modelCode = header->modelCode;
    // A 368-byte record has room for (368 - 48) / 32 = 10 nodes. A header claiming 11 gets a count
    // of 0, not 10, and then every node index fails its range check.
    const uint32_t nodeRoom = (record.size - sizeof(VehicleModelHeader)) / sizeof(VehicleNodeRecord);
    nodeCount = header->nodeCount <= nodeRoom ? header->nodeCount : 0;
    if (header->nodeCount > nodeRoom) Fail("the node table", modelCode);
    nodes = reinterpret_cast<const VehicleNodeRecord*>(record.data + sizeof(VehicleModelHeader));

    // Counts above the fixed array size are dropped to 0 rather than clamped: 21 parts bind as
    // none.
    partCount = header->partCount <= kMaxParts ? header->partCount : 0;
    if (header->partCount > kMaxParts) Fail("the part count", modelCode);
    attachmentCount = header->attachmentCount <= kMaxAttachments ? header->attachmentCount : 0;
    if (header->attachmentCount > kMaxAttachments) Fail("the attachment count", modelCode);

    const VehicleBodyTable restTable = source->NodeTransformTable();
    if (partCount > 0) {
        // Twenty parts need 20 x 80 = 1600 bytes. On failure partCount becomes 0, which also skips
        // the part node array, glass and anchor groups below, so this has to come before them.
        if (restTable.data && Aligned(restTable.data, 16) && restTable.size >= sizeof(VehiclePartRest) * partCount) {
            partRest = reinterpret_cast<const VehiclePartRest*>(restTable.data);
        } else {
            Fail("the part rest table", modelCode);
            partCount = 0;
        }
    }
    const VehicleBodyTable pivotTable = source->SecondNodeTable();
    if (attachmentCount > 0) {
        if (pivotTable.data && Aligned(pivotTable.data, 16) &&
            pivotTable.size >= sizeof(VehicleAttachmentRest) * attachmentCount) {
            attachmentRest = reinterpret_cast<const VehicleAttachmentRest*>(pivotTable.data);
        } else {
            Fail("the attachment rest table", modelCode);
            attachmentCount = 0;
        }
    }

    // A missing or short table leaves the whole array at -1, while a single index out of range
    // loses just its own entry. Either way the failure is logged once per table.
    auto readNodeArray = [&](const VehicleBodyTable& table, int32_t count, int32_t* out, const char* what) {
        if (count == 0) return;
        if (!table.data || !Aligned(table.data, 4) || table.size < 4u * count) {
            Fail(what, modelCode);
            return;
        }
        const int32_t* values = reinterpret_cast<const int32_t*>(table.data);
        bool bad = false;
        for (int32_t i = 0; i < count; ++i) {
            const bool inside = values[i] >= 0 && values[i] < nodeCount;
            out[i] = inside ? values[i] : -1;
            bad = bad || !inside;
        }
        if (bad) Fail(what, modelCode);
    };
    readNodeArray(source->EmbeddedBlockA(), partCount, partNode, "the part node array");
    readNodeArray(source->EmbeddedBlockB(), attachmentCount, attachmentNode, "the attachment node array");

    for (int32_t k = 0; k < kListCount; ++k) {
        if (!CheckList(source->NodeList(kListKinds[k]), nodeCount, k == kHierarchyList, &lists[k])) {
            lists[k] = VehicleNodeList();
            Fail("a node list", modelCode);
        }
    }

    shapes = source->CollisionBlob();
    rootShape = source->RootCollisionObject();
    if (const float* values = source->HandlingParams()) handling = values;
    radius = source->BoundingRadius();

    const VehicleBodyTable glass = source->PartGlassTable();
    if (partCount > 0 && (!glass.data || glass.size < static_cast<uint32_t>(partCount))) Fail("the glass table", modelCode);
    // A short glass table is still used as far as it goes: with 20 parts and 12 bytes, parts 12 to
    // 19 get 0.
    for (int32_t p = 0; p < partCount; ++p) partGlass[p] = glass.data && static_cast<uint32_t>(p) < glass.size ? glass.data[p] : 0;

    const VehicleBodyTable anchorBlock = source->ExtraModelData();
    if (anchorBlock.data) {
        if (!Aligned(anchorBlock.data, 4) || !anchors.Open(anchorBlock.data, anchorBlock.size)) Fail("the anchor data", modelCode);
    }
    // Group numbers are checked against the opened anchor data, so without it each part keeps -1.
    // A number out of range becomes -1 without a log line.
    if (anchors.IsOpen()) {
        const VehicleBodyTable groups = source->PartAnchorGroups();
        if (groups.data && Aligned(groups.data, 4) && groups.size >= 4u * partCount) {
            const int32_t* values = reinterpret_cast<const int32_t*>(groups.data);
            for (int32_t p = 0; p < partCount; ++p)
                partAnchorGroup[p] = values[p] >= 0 && static_cast<uint32_t>(values[p]) < anchors.GroupCount() ? values[p] : -1;
        } else if (partCount > 0) {
            Fail("the part anchor groups", modelCode);
        }
    }
    // Comes last because the walk reads the node table and the final attachmentCount, which a bad
    // rest table may have set to 0. Slots stay below kMaxAttachments, so they fit in int8_t.
    for (int32_t n = 0; n < nodeCount && n < kSlotNodes; ++n) nodeSlot[n] = static_cast<int8_t>(WalkAttachmentSlot(n));
    return true;
}

// If node 5 has no attachment, node 4 has subtree size 1 and node 3 has size 3, then 4 is passed
// over (1 <= 5 - 4) and 3 is the parent (3 > 5 - 3). Each step moves to a lower index, so the walk
// ends at node 0 at the latest, whatever the stored sizes say.
int32_t VehicleModelBinding::WalkAttachmentSlot(int32_t node) const {
    int32_t current = node;
    for (;;) {
        const VehicleNodeRecord* record = Node(current);
        if (!record) return -1;
        const int32_t a = AttachmentOf(*record);
        if (a >= 0) return a;
        if (current == 0) return -1;
        // The parent: the nearest preceding node whose subtree reaches this one.
        int32_t parent = current - 1;
        while (parent > 0 && nodes[parent].subtreeSize <= current - parent) --parent;
        current = parent;
    }
}
