#pragma once
// VehicleBody (ObjectFactory 285): one loaded vehicle model, shared and only read by every
// vehicle of that model. Init reads the model record (a block of the loaded vehicle package:
// header, node tree, wheel points, parts, vectors, 64-byte records, collision blob, extra data),
// rewrites its node model handles and collision-shape matrices in place once per record image,
// and keeps the wheel slots, kind and owner lists, points and handling values derived from it.
// The virtual table answers the tables a vehicle reads (test kits answer their own); the other
// accessors are plain reads of the body's data.
#include <cstdint>

#include "core/Matrix.h"
#include "core/RootObject.h"
#include "core/Vec4.h"

struct PdlBlob;
struct PhysShape;
struct VehicleModelHeader;
struct VehicleNodeRecord;
class HandlingHook;
class VehicleModelData;

// The model's fire point: whether it has one, the part that carries it, the point in the
// model frame.
struct VehicleFirePoint {
    uint8_t enabled;
    int32_t part;
    Vec4 point;
};

// A table answered by the body: its bytes and their number (null, 0 when absent).
struct VehicleBodyTable {
    const uint8_t* data;
    uint32_t size;
};

// DescribeNode's record.
struct VehicleNodeDescription {
    uint8_t found;
    int32_t part;  // of the node or of its nearest ancestor with one, -1 none
    int32_t node;
    Vec4 vector;
};

// An attachment record: the node of a kind-3 key-6 (or key-7) point.
struct VehicleAttachmentPoint {
    uint8_t present;
    int32_t part;
    int32_t node;
    Vec4 point;
};

struct VehicleWheelSlot {
    uint32_t present;
    Vec4 basePoint;
    float radius;
    float halfWidth;
    Vec4 suspensionOffset;
};

struct VehiclePartRecord {
    uint8_t flag;  // any extra-data entry of the part flagged
    Mat44 matrix;
};

class VehicleBody : public RootObject {
public:
    static constexpr int32_t kHandlingCount = 190;
    static constexpr int32_t kWheelSlots = 6;
    static constexpr int32_t kMaxVectors = 32;
    static constexpr int32_t kMaxParts = 20;
    static constexpr int32_t kMaxWheelPoints = 20;
    static constexpr int32_t kMaxRecords = 20;
    static constexpr int32_t kListRoom = 52;  // pairs, the end marker included
    static constexpr int32_t kMaxAttachments = 4;
    static constexpr float kDefaultRadius = 3.0f;

    VehicleBody();
    ~VehicleBody() override;
    VehicleBody(const VehicleBody&) = delete;
    VehicleBody& operator=(const VehicleBody&) = delete;

    // Reads the model record of size bytes (the bank's "UPVH" size). hook may be null (no
    // handling adjustment); containerId -1 keeps the node model handles. False for a record
    // older than version 5, a record that fails its checks (nothing in it written then) or a
    // model without a sound-list entry.
    bool Init(uint8_t* record, uint32_t size, HandlingHook* hook, int32_t containerId);
    // The vehicle model table's class of the model code (0 without the table).
    virtual int32_t GetVehicleClass();

    // ---- What a vehicle reads ----
    // The whole model record.
    virtual VehicleBodyTable ModelRecord();
    // The part table: 80 bytes per part, a 4x4 matrix first.
    virtual VehicleBodyTable NodeTransformTable();
    // The wheel-point table: 32 bytes per entry, a point then an axis.
    virtual VehicleBodyTable SecondNodeTable();
    // Kind list of kind 2, 8 or 31 (any other kind: kind 1): (node, extra count) pairs ended by -1.
    virtual VehicleBodyTable NodeList(int32_t kind);
    // Owner node of each part (A) and of each wheel point (B), 32-bit.
    virtual VehicleBodyTable EmbeddedBlockA();
    virtual VehicleBodyTable EmbeddedBlockB();
    virtual VehicleBodyTable VectorTable();
    // One byte per part: its part record's flag.
    virtual VehicleBodyTable PartGlassTable();
    // No anchor groups are kept by the body.
    virtual VehicleBodyTable PartAnchorGroups();
    // The extra data, absent below version 6.
    virtual VehicleBodyTable ExtraModelData();
    virtual const PdlBlob* CollisionBlob();
    virtual const PhysShape* RootCollisionObject();
    virtual const float* HandlingParams();

    virtual int32_t ModelCode();
    virtual int32_t ModelId();
    virtual int32_t DynamicsType();
    virtual float BoundingRadius();
    virtual float RideHeight();
    virtual bool IsSpecialModel();
    virtual bool HasWheel(int32_t wheel);
    // Base point + suspension offset, w = 1 (the body keeps one point: damaged reads the same).
    virtual void WheelPoint(Vec4* out, int32_t wheel, bool damaged);
    virtual float WheelRadius(int32_t wheel);
    // The model's fire point: the record of the node of kind 3 and key 7 (none when absent).
    virtual VehicleFirePoint FirePoint() {
        const VehicleAttachmentPoint& p = AttachmentPoint7();
        return VehicleFirePoint{p.present, p.present ? p.part : -1, p.point};
    }

    // ---- Accessors ----
    int32_t VehicleClass() const;
    uint32_t Version() const { return version_; }
    int32_t FindNodeA(int32_t kind, int32_t key) const;
    int32_t FindNodeB(int32_t kind, int32_t key) const;
    int32_t FindNodeC(int32_t kind, int32_t key) const;
    Vec4 WheelPointAt(int32_t wheel) const;
    float WheelHalfWidth(int32_t wheel) const;
    Vec4 WheelBottom(int32_t wheel) const;
    Vec4 WheelBottomCommon(int32_t wheel) const;
    const VehicleWheelSlot& WheelSlot(int32_t wheel) const { return wheels_[Clamp(wheel, kWheelSlots)]; }
    float CommonRadius() const { return commonRadius_; }
    Vec4 CameraPoint() const { return cameraPoint_; }
    // Keys 16 to 25 (others read key 16).
    Vec4 MarkerPoint(int32_t key) const;
    uint32_t AttachmentCount() const { return attachmentCount_; }
    const VehicleAttachmentPoint& AttachmentPoint(int32_t i) const { return attachments_[Clamp(i, kMaxAttachments)]; }
    const VehicleAttachmentPoint& AttachmentPoint7() const { return attachments_[kMaxAttachments]; }
    uint16_t SpecialNodeHandle() const { return specialHandle_; }
    int32_t ModelContainerId() const { return containerId_; }
    const VehiclePartRecord& PartRecord(int32_t i) const { return partRecords_[Clamp(i, kMaxParts)]; }
    const int32_t* PartIndexList() const { return partIndexList_; }
    uint32_t PartCount() const { return partCount_; }
    const int32_t* NodeListOfKind(int32_t kind) const { return lists_[ListOf(kind)]; }
    const int32_t* OwnerList(int32_t table) const;  // 0 vectors, 1 parts, 2 wheel points, 3 64-byte records
    VehicleModelData* ModelData() const { return modelData_; }
    // Fills out for a node inside the table and answers true.
    bool DescribeNode(int32_t node, VehicleNodeDescription* out) const;
    // The n-th node with a vector of that kind and key, described; -1 when none.
    int32_t FindNodeByType(int32_t kind, int32_t key, VehicleNodeDescription* out, int32_t n) const;
    // The vector of the first such node with a vector, w = 1; out untouched when none.
    void NodePosition(Vec4* out, int32_t kind, int32_t key) const;
    // The n-th such node with a part: its model handle, part matrix and collision shape.
    bool NodeTransform(int32_t kind, int32_t key, int32_t n, uint16_t* handle, Mat44* matrix,
                       const PhysShape** shape) const;
    float StaticCompression() const;
    void StaticCompressions(float out[6]) const;
    float HalfWidth() const;
    float LimitWheelDrop(float drop) const;
    static const float* DefaultHandlingFor(int32_t code);
    Vec4 LightColour(int32_t part) const;
    float PointHitScale() const;
    float ExtendedBoatRadius() const;
    const float* Handling() const { return handling_; }

    // Record images whose in-place rewrites are done, with the bodies over them.
    static int32_t RewrittenUsers(const uint8_t* record);

private:
    static int32_t Clamp(int32_t i, int32_t n) { return i >= 0 && i < n ? i : 0; }
    static int32_t ListOf(int32_t kind) { return kind == 2 ? 1 : kind == 8 ? 2 : kind == 31 ? 3 : 0; }
    const VehicleNodeRecord* Node(int32_t i) const;
    bool CheckRecord(uint32_t size) const;
    int32_t WalkKind(int32_t kind, int32_t* pairs) const;
    int32_t PartOrAncestorPart(int32_t node) const;
    Vec4 VectorOf(const VehicleNodeRecord& node) const;
    const PhysShape* ShapeOf(const VehicleNodeRecord& node) const;
    void TurnShapes();
    void MakePartsRelative();
    void ReadNodes();
    void ReadExtraData();
    void ReleaseImage();

    int32_t dynamicsType_ = 283;
    uint8_t* record_ = nullptr;
    uint32_t recordSize_ = 0;
    uint32_t version_ = 0;
    int32_t modelCode_ = 0;
    uint32_t nodeCount_ = 0;
    const VehicleModelHeader* header_ = nullptr;
    VehicleNodeRecord* nodes_ = nullptr;
    uint8_t* parts_ = nullptr;
    uint8_t* wheelPoints_ = nullptr;
    uint8_t* vectors_ = nullptr;
    uint8_t* records_ = nullptr;
    int32_t owners_[4][kMaxVectors] = {};
    int32_t lists_[4][2 * kListRoom] = {};
    PdlBlob* blob_ = nullptr;
    const PhysShape* rootShape_ = nullptr;
    uint8_t* extra_ = nullptr;
    uint32_t extraSize_ = 0;
    uint32_t partCount_ = 0;
    float radius_ = kDefaultRadius;
    int32_t partIndexList_[kMaxParts] = {};
    VehicleWheelSlot wheels_[kWheelSlots] = {};
    float commonRadius_ = 0.0f;
    Vec4 cameraPoint_{0, 0, 0, 0};
    Vec4 markers_[10] = {};
    int32_t containerId_ = -1;
    VehicleAttachmentPoint attachments_[kMaxAttachments + 1] = {};
    uint32_t attachmentCount_ = 0;
    uint16_t specialHandle_ = 0;
    VehiclePartRecord partRecords_[kMaxParts];
    uint8_t partFlags_[kMaxParts] = {};
    VehicleModelData* modelData_ = nullptr;
    const uint8_t* rewrittenImage_ = nullptr;
    float handling_[kHandlingCount];
};
