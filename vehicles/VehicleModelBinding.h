#pragma once
// What a vehicle reads of its model's VehicleBody, checked once when the vehicle is bound to
// the body: the model record (48-byte header, 32-byte node records), the per-part rest
// records, the attachment pivots and axes, the node lists, the part and attachment node
// arrays, collision shapes, handling values, glass bytes and damage-mark anchors. Model data
// is untrusted: a table that fails its check is absent (count 0, index -1, no anchors) and the
// failure is logged; everything handed out afterwards is in bounds.
#include <cstddef>
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "vehicles/VehicleAnchors.h"

class VehicleBody;
struct PdlBlob;
struct PhysShape;

// Model record header (48 bytes, stored). The tables follow it in this order: nodes, wheel
// points (what a vehicle calls attachments), parts, vectors, 64-byte records, collision blob,
// extra data.
struct VehicleModelHeader {
    uint32_t tag;  // "UPVH", not read
    uint32_t reserved4[2];
    uint32_t version;    // 0x0C: tables from 5, extra data from 6
    uint32_t nodeCount;  // 0x10
    int32_t modelCode;   // 0x14
    uint32_t blobSize;   // 0x18
    uint32_t reserved28;
    uint16_t vectorCount;      // 0x20
    uint16_t attachmentCount;  // 0x22: wheel-point entries
    uint16_t partCount;        // 0x24
    uint16_t recordCount;      // 0x26: 64-byte records
    uint32_t reserved40[2];
};
static_assert(sizeof(VehicleModelHeader) == 48);
static_assert(offsetof(VehicleModelHeader, version) == 12 && offsetof(VehicleModelHeader, nodeCount) == 16);
static_assert(offsetof(VehicleModelHeader, modelCode) == 20 && offsetof(VehicleModelHeader, blobSize) == 24);
static_assert(offsetof(VehicleModelHeader, vectorCount) == 32 && offsetof(VehicleModelHeader, recordCount) == 38);
static_assert(offsetof(VehicleModelHeader, attachmentCount) == 34 && offsetof(VehicleModelHeader, partCount) == 36);

// Node record (32 bytes, stored); the node table is a tree flattened depth first.
struct VehicleNodeRecord {
    uint16_t kind;  // 1 attachment or part, 2 wheel, 3 point, 8 light, 31 hierarchy
    uint16_t type;  // key: the part number within the kind
    uint32_t flags;  // kinds present below: bit (kind - 1); 0 for a leaf
    uint32_t reserved8;
    uint16_t subtreeSize;  // records of the subtree, itself included
    uint16_t descendCount;  // added to a kind list's last pair when its walk descends here
    uint16_t skipCount;     // added when the walk skips this subtree
    uint16_t modelHandle;   // render model: container << 10 | model
    uint16_t shapeIndex;
    int16_t vectorIndex;  // also the light slot
    int16_t attachmentIndex;  // wheel-point entry
    int16_t partIndex;
    int16_t recordIndex;  // 64-byte record
    uint16_t reserved30;
};
static_assert(sizeof(VehicleNodeRecord) == 32);
static_assert(offsetof(VehicleNodeRecord, flags) == 4 && offsetof(VehicleNodeRecord, subtreeSize) == 12);
static_assert(offsetof(VehicleNodeRecord, skipCount) == 16 && offsetof(VehicleNodeRecord, modelHandle) == 18);
static_assert(offsetof(VehicleNodeRecord, shapeIndex) == 20 && offsetof(VehicleNodeRecord, vectorIndex) == 22);
static_assert(offsetof(VehicleNodeRecord, attachmentIndex) == 24 && offsetof(VehicleNodeRecord, partIndex) == 26);
static_assert(offsetof(VehicleNodeRecord, recordIndex) == 28);

// Per-part record of the rest table (80 bytes, stored).
struct VehiclePartRest {
    Mat44 rest;
    float inverseInertia[3];
    float mass;
};
static_assert(sizeof(VehiclePartRest) == 80);

// Per-attachment rest record (32 bytes, stored).
struct VehicleAttachmentRest {
    Vec4 pivot;
    Vec4 axis;
};
static_assert(sizeof(VehicleAttachmentRest) == 32);

// A node list: (node index, count) pairs.
struct VehicleNodeList {
    const int32_t* pairs = nullptr;
    int32_t pairCount = 0;
    int32_t Node(int32_t i) const { return pairs[2 * i]; }
    int32_t Count(int32_t i) const { return pairs[2 * i + 1]; }
};

class VehicleModelBinding {
public:
    static constexpr int32_t kMaxParts = 20;
    static constexpr int32_t kMaxAttachments = 20;
    // Deepest matrix stack the hierarchy walk may build.
    static constexpr int32_t kMaxDepth = 32;
    enum ListKind { kAttachmentList, kWheelList, kLightList, kHierarchyList, kListCount };

    // Reads and checks every table of the body; false when the model record itself is unusable
    // (nothing is bound then). Failing tables are logged and left absent.
    bool Bind(VehicleBody* body);
    void Clear() { *this = VehicleModelBinding(); }

    VehicleBody* body = nullptr;
    const VehicleModelHeader* header = nullptr;
    const VehicleNodeRecord* nodes = nullptr;
    int32_t nodeCount = 0;
    int32_t partCount = 0;
    int32_t attachmentCount = 0;
    int32_t modelCode = 0;
    const VehiclePartRest* partRest = nullptr;  // partCount records, or null
    const VehicleAttachmentRest* attachmentRest = nullptr;  // attachmentCount records, or null
    VehicleNodeList lists[kListCount];
    int32_t partNode[kMaxParts];
    int32_t attachmentNode[kMaxAttachments];
    const PdlBlob* shapes = nullptr;
    const PhysShape* rootShape = nullptr;
    const float* handling = nullptr;  // 190 values (zeros when the body has none)
    float radius = 0.0f;
    AnchorData anchors;
    int32_t partAnchorGroup[kMaxParts];  // -1 none
    uint8_t partGlass[kMaxParts];
    // The attachment slot each of the first nodes takes its matrix from (its own, else its
    // nearest ancestor's; -1 for none), worked out at binding: drawing asks it of every part
    // every frame.
    static constexpr int32_t kSlotNodes = 48;
    int8_t nodeSlot[kSlotNodes] = {};

    const VehicleNodeRecord* Node(int32_t index) const {
        return index >= 0 && index < nodeCount ? &nodes[index] : nullptr;
    }
    // The node's attachment and part index when inside the bound counts, else -1.
    int32_t AttachmentOf(const VehicleNodeRecord& node) const {
        return node.attachmentIndex >= 0 && node.attachmentIndex < attachmentCount ? node.attachmentIndex : -1;
    }
    int32_t PartOf(const VehicleNodeRecord& node) const {
        return node.partIndex >= 0 && node.partIndex < partCount ? node.partIndex : -1;
    }
    // The node's collision-shape set, null when the index names none.
    const PhysShape* NodeShapes(const VehicleNodeRecord& node) const;
    const Mat44* PartRestMatrix(int32_t part) const {
        return partRest && part >= 0 && part < partCount ? &partRest[part].rest : nullptr;
    }
    const VehicleAttachmentRest* AttachmentRestOf(int32_t attachment) const {
        return attachmentRest && attachment >= 0 && attachment < attachmentCount ? &attachmentRest[attachment] : nullptr;
    }
    // The node of that part or attachment index, null when none.
    const VehicleNodeRecord* PartNode(int32_t part) const {
        return part >= 0 && part < partCount ? Node(partNode[part]) : nullptr;
    }
    const VehicleNodeRecord* AttachmentNode(int32_t attachment) const {
        return attachment >= 0 && attachment < attachmentCount ? Node(attachmentNode[attachment]) : nullptr;
    }
    float Handling(int32_t i) const { return handling[i]; }
    // The attachment slot of a node: the table's for the first nodes, else walked up.
    int32_t AttachmentSlot(int32_t node) const {
        return node >= 0 && node < kSlotNodes && node < nodeCount ? nodeSlot[node] : WalkAttachmentSlot(node);
    }
    // The node's attachment if it has one, else its parent's (the nearest preceding node whose
    // subtree reaches it; node 0 has none), and so on up; -1 when none is found.
    int32_t WalkAttachmentSlot(int32_t node) const;
};
