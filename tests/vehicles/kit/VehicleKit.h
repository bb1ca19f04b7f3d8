#pragma once
// Vehicle test kit: the writer of model records (KitRecordWriter, presets in KitBodyRecords),
// a model builder writing the tables a VehicleBody answers (model record through the writer,
// rest records, pivots and axes, node lists, node arrays, shapes through the physics kit,
// glass bytes, handling values, damage-mark anchors), presets, a scripted DynamicsModel with
// a real body in a KitWorld, an effect port that records spawns, and a binder that runs the
// body-reading set-up and sets what the vehicle's configuration would.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Matrix.h"
#include "dynamics/DynamicsModel.h"
#include "dynamics/VehicleBody.h"
#include "physics/kit/PhysKit.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleEffectPort.h"
#include "vehicles/VehicleModelBinding.h"

// 16-byte aligned bytes that tests may change to make a table bad.
class KitBytes {
public:
    void Resize(size_t n) {
        words_.assign((n + 15) / 16, Vec4(0, 0, 0, 0));
        size_ = static_cast<uint32_t>(n);
    }
    uint8_t* Data() { return words_.empty() ? nullptr : reinterpret_cast<uint8_t*>(words_.data()); }
    uint32_t Size() const { return size_; }
    void SetSize(uint32_t n) { size_ = n; }
    template <class T>
    T* At(size_t offset) { return reinterpret_cast<T*>(Data() + offset); }
    VehicleBodyTable Table() { return VehicleBodyTable{Data(), size_}; }
    bool absent = false;

private:
    std::vector<Vec4> words_;
    uint32_t size_ = 0;
};

struct KitAnchor {
    Vec4 pointA;
    Vec4 pointB;
    uint8_t normalA[3];
    uint8_t glass;
    uint8_t normalB[3];
    uint16_t blend;
};

// Packs a point the way anchor records hold it.
uint32_t KitPackAnchorPoint(const Vec4& p);

// ---- Model records ----

// A node of a written model record. Nodes are written in the order added, which must be the
// tree's depth-first order (parents first); masks and subtree sizes come from the parents.
struct KitRecordNode {
    uint16_t kind = 0;
    uint16_t key = 0;
    int parent = -1;
    uint16_t shape = 0xffff;
    int16_t vector = -1;
    int16_t wheelPoint = -1;
    int16_t part = -1;
    int16_t record = -1;
    uint16_t handle = 0;
    uint16_t descend = 0;  // the kind walk's count when descending here
    int32_t skip = -1;     // when skipping; -1 writes the subtree size
    int32_t mask = -1;     // kinds below; -1 computes it from the children
};

struct KitPartEntry {
    Mat44 matrix = Mat44::Identity();
    Vec4 inverseInertia{1, 1, 1, 0};
    float mass = 20.0f;
};

struct KitWheelPoint {
    Vec4 point;
    Vec4 axis;
};

// The one writer of model records: header, nodes, wheel points, parts, vectors, 64-byte records,
// a collision blob from KitBlobBuilder and the extra data. Shapes are given in the game frame;
// the root node's shape and the shapes of nodes with a part are stored pre-turned ((x, y, z)
// stored as (x, -z, y)) so that the body's turn gives them back.
class KitRecordWriter {
public:
    int AddNode(const KitRecordNode& node) {
        nodes.push_back(node);
        return static_cast<int>(nodes.size()) - 1;
    }
    int AddShape(const std::vector<PhysPart>& parts) {
        shapes.push_back(parts);
        return static_cast<int>(shapes.size()) - 1;
    }
    KitBytes Write() const;
    // The byte offsets of the tables in a written record.
    struct Layout {
        uint32_t nodes, wheelPoints, parts, vectors, records, blob, extra, size;
    };
    Layout Offsets() const;

    uint32_t version = 6;
    int32_t modelCode = 6;
    std::vector<KitRecordNode> nodes;
    std::vector<KitWheelPoint> wheelPoints;
    std::vector<KitPartEntry> parts;
    std::vector<Vec4> vectors;
    uint16_t recordCount = 0;
    std::vector<std::vector<PhysPart>> shapes;
    bool preTurn = true;
    std::vector<uint8_t> extra;  // written for version 6 or more

private:
    std::vector<uint8_t> BlobBytes() const;
};

// Extra data: the total, n, each group's first entry, padding to 16, 20-byte entries. Each
// entry is given as its 20 bytes.
std::vector<uint8_t> KitExtraData(const std::vector<std::vector<std::array<uint8_t, 20>>>& groups);
// Entries whose only content is the flag byte (byte 11), per part.
std::vector<uint8_t> KitExtraFlags(const std::vector<std::vector<uint8_t>>& flagsPerPart);

// Model-record presets.
struct KitBodyRecords {
    // A car of code 6: root (kind 1 key 1, part 0, root shape), four wheels (keys 30, 27, 29, 43
    // at x = -0.8, 0.8, -0.8, 0.8), camera point (kind 3 key 8), two attachment points (kind 3
    // key 6, the second under the door), key-7 point, marker 16, light 72, special node 38, a
    // door (kind 1 key 35, part 1) and extra data for both parts.
    enum Node { kRoot, kWheel30, kWheel27, kWheel29, kWheel43, kCamera, kPoint6, kPoint7, kMarker16, kLight72,
                kSpecial38, kDoor, kDoorPoint6, kCarNodes };
    static KitRecordWriter Car4();
    // Car4 with wheels keys 42 and 28 added (slots 5 and 0).
    static KitRecordWriter Car6();
    // A code with nodes of keys 66-69 under the root, each with a part placed away from the
    // origin and a shape of its own (code 20, 60 or 88).
    static KitRecordWriter WithParts66To69(int32_t code);
    // Car4 as a version-4 record (no tables read).
    static KitRecordWriter Version4();
    // The shapes the presets use.
    static constexpr float kWheelRadius = 0.35f;
    static constexpr float kWheelHalfWidth = 0.12f;
};

class KitModel;

class KitModelBuilder {
public:
    KitModelBuilder();
    // Adds a node under parent (-1 for a root) and answers its index. shape 0xffff for none.
    int AddNode(uint16_t kind, uint16_t type, uint32_t flags, int parent, uint16_t shape = 0xffff,
                int16_t attachment = -1, int16_t part = -1);
    // Adds a shape set to the collision blob and answers its index.
    int AddShape(const std::vector<PhysPart>& parts);
    KitModelBuilder& RootShape(int shape) {
        rootShape_ = shape;
        return *this;
    }
    KitModelBuilder& ModelCode(int32_t code) {
        modelCode_ = code;
        return *this;
    }
    KitModelBuilder& PartRest(int part, const Mat44& rest, const Vec4& inverseInertia = Vec4(1, 1, 1, 0), float mass = 20.0f);
    KitModelBuilder& Pivot(int attachment, const Vec4& pivot, const Vec4& axis);
    KitModelBuilder& Glass(int part, uint8_t value);
    // The node's render model handle (container << 10 | model).
    KitModelBuilder& ModelHandle(int node, uint16_t handle);
    KitModelBuilder& Handling(int index, float value);
    KitModelBuilder& Radius(float r) {
        radius_ = r;
        return *this;
    }
    // Anchor groups: the anchors of each group in order; group g belongs to the part whose
    // AnchorGroup was set to g.
    KitModelBuilder& AnchorGroup(int part, int group);
    KitModelBuilder& Anchors(const std::vector<std::vector<KitAnchor>>& groups);
    std::unique_ptr<KitModel> Build() const;

    struct Node {
        VehicleNodeRecord record;
        int parent;
    };
    std::vector<Node> nodes;

private:
    KitBlobBuilder blob_;
    std::vector<std::vector<PhysPart>> shapes_;
    int shapeCount_ = 0;
    int rootShape_ = -1;
    int32_t modelCode_ = 2;
    float radius_ = 2.5f;
    std::vector<Mat44> partRest_;
    std::vector<Vec4> partInertia_;
    std::vector<float> partMass_;
    std::vector<Vec4> pivots_;
    std::vector<Vec4> axes_;
    std::vector<uint8_t> glass_;
    std::vector<int32_t> anchorGroups_;
    std::vector<std::vector<KitAnchor>> anchors_;
    bool hasAnchors_ = false;
    float handling_[VehicleBody::kHandlingCount] = {};
};

// A built model: the tables as bytes, answered as a VehicleBody.
class KitModel : public VehicleBody {
public:
    VehicleBodyTable ModelRecord() override { return Answer(record); }
    VehicleBodyTable NodeTransformTable() override { return Answer(rest); }
    VehicleBodyTable SecondNodeTable() override { return Answer(pivots); }
    VehicleBodyTable NodeList(int32_t kind) override;
    VehicleBodyTable EmbeddedBlockA() override { return Answer(partNodes); }
    VehicleBodyTable EmbeddedBlockB() override { return Answer(attachmentNodes); }
    VehicleBodyTable VectorTable() override { return VehicleBodyTable{nullptr, 0}; }
    VehicleBodyTable PartGlassTable() override { return Answer(glass); }
    VehicleBodyTable PartAnchorGroups() override { return Answer(anchorGroups); }
    VehicleBodyTable ExtraModelData() override { return Answer(anchors); }
    const PdlBlob* CollisionBlob() override { return pdl; }
    const PhysShape* RootCollisionObject() override { return rootShape >= 0 && pdl ? PdlBlob::GetEntry(pdl, rootShape) : nullptr; }
    const float* HandlingParams() override { return handling; }
    int32_t ModelCode() override { return modelCode; }
    int32_t ModelId() override { return modelCode; }
    int32_t DynamicsType() override { return dynamicsType; }
    float BoundingRadius() override { return radius; }
    float RideHeight() override { return 0.5f; }
    bool IsSpecialModel() override;
    bool HasWheel(int32_t wheel) override { return wheel >= 0 && wheel < 4; }
    void WheelPoint(Vec4* out, int32_t wheel, bool damaged) override;
    float WheelRadius(int32_t) override { return 0.35f; }

    VehicleNodeRecord* Node(int i) { return record.At<VehicleNodeRecord>(48 + 32 * i); }
    VehicleModelHeader* Header() { return record.At<VehicleModelHeader>(0); }

    KitBytes record, rest, pivots, partNodes, attachmentNodes, glass, anchorGroups, anchors;
    KitBytes lists[4];  // kinds 1, 2, 8, 31
    KitBlob blob{0};
    PdlBlob* pdl = nullptr;
    int rootShape = -1;
    int32_t modelCode = 2;
    int32_t dynamicsType = 283;
    float radius = 2.5f;
    float handling[kHandlingCount] = {};

private:
    static VehicleBodyTable Answer(KitBytes& b) { return b.absent ? VehicleBodyTable{nullptr, 0} : b.Table(); }
};

// The standard car: body shell (part 0), left and right doors (types 35, 36), bonnet (type 4),
// boot (type 5), a wheel node with an attachment, a type-60 node under the bonnet and a light.
// Root shape: a bounding box and two boxes; model code 2 (crushable).
struct KitCar {
    enum Node { kShell, kLeftDoor, kRightDoor, kBonnet, kBoot, kWheel, kType60, kLight, kNodeCount };
    enum Attachment { kLeftDoorA, kRightDoorA, kBonnetA, kBootA, kWheelA, kType60A };
    static KitModelBuilder Builder();
    static std::unique_ptr<KitModel> Build() { return Builder().Build(); }
    // The car on a root shape of n boxes (KitBoxes, the largest 1.5 wide) and that model code:
    // 17 shapes for a body that is never copied, 6 on a crushable code for the crush.
    static KitModelBuilder WithRootShapes(int n, int32_t code);
};

// A root shape of n unit boxes (part 0 the bounding box when n > 1).
std::vector<PhysPart> KitBoxes(int n, float largestHalfX = 1.0f);

// A scripted dynamics model; with a world it owns a real body.
class KitDynamics : public DynamicsModel {
public:
    explicit KitDynamics(PhysWorld* world = nullptr, const Vec4& at = Vec4(0, 1, 0, 1));
    ~KitDynamics() override;

    PhysBody* GetPhysBody() override { return body; }
    void GetRenderMatrix(Mat44* out, float) override { GetMatrix(out); }
    void GetMatrix(Mat44* out) override;
    void GetPosition(Vec4* out) override;
    float GetHeading() override { return heading; }
    float GetScalarState() override { return scalar; }
    void GetVelocity(Vec4* out) override { *out = Vec4(0, 0, 0, 0); }
    int32_t GetBodyState() override { return mode; }
    bool IsInSpecialState() override { return false; }
    bool Disable() override;
    bool Activate() override;
    bool SetDriven() override;
    void SetTuningValueA(float v) override { Log("A", v); }
    void SetTuningValueB(float v) override { Log("B", v); }
    void SetBodyParam(uint8_t v) override { Log("param", v); }
    void SetBodyParams(const void*) override { calls += "params;"; }
    void SetBodyFlag(uint8_t v) override { Log("bodyflag", v); }
    void SetEventFlag(uint8_t v) override { Log("eventflag", v); }
    float GetSteeringAngle() override { return steering; }
    float GetFrontSpin() override { return frontSpin; }
    float GetRearSpin() override { return rearSpin; }
    void GetWheelValues(float out[6]) override;
    void GetWheelCompressions(float out[6]) override;
    void GetWheelMatrices(Mat44 out[6], uint8_t flags[6]) override;
    void UpdateEffects(int32_t, const Mat44* renderMatrix) override {
        ++wheelPasses;
        if (renderMatrix) lastWheelPass = *renderMatrix;
    }
    void GetStatus(void*) override {}
    int32_t StateRecordSize() override { return 0; }
    void WriteStateRecord(void*, const void*) override {}
    void OnVehicleState(int32_t v) override { Log("state", static_cast<float>(v)); }
    DynamicsSnapshot* GetSnapshotInterface() override { return &snapshot; }
    void SetController(void*) override {}
    void DetachController() override {}
    void SetControls(const DriveControls&) override {}
    void Step() override {}

    struct Snapshot : DynamicsSnapshot {
        int32_t GetSnapshotSize() override { return 12; }
        void WriteSnapshot(void*) override { ++writes; }
        void ReadSnapshot(const void*) override { ++reads; }
        int writes = 0;
        int reads = 0;
    } snapshot;

    void Log(const char* what, float v);
    PhysBody* body = nullptr;
    Mat44 pose = Mat44::Identity();
    float heading = 0.0f;
    float scalar = 0.0f;
    int32_t mode = kModeActive;
    float steering = 0.0f, frontSpin = 0.0f, rearSpin = 0.0f;
    float wheelValues[6] = {};
    float compressions[6] = {};
    Mat44 wheelMatrices[6];
    uint8_t wheelFlags[6] = {};
    int wheelPasses = 0;
    Mat44 lastWheelPass = Mat44::Identity();
    // Bodies to detach before the model's Disable, Activate and SetDriven answer: the owning
    // vehicle's loose parts.
    VehicleEntityBase* owner = nullptr;
    std::string calls;
};

// Records what the vehicle spawns into the debris ring and which smoke sets it releases.
class KitEffects : public VehicleEffectPort, public DebrisRing {
public:
    DebrisRing* GetDebrisRing() override { return hasRing ? this : nullptr; }
    void ReleaseVehicleSmokeSet(VehicleSmokeSet** slot) override {
        released.push_back(*slot);
        *slot = nullptr;
    }
    void Spawn(const Vec4& point, const Vec4& direction, float speed, int32_t count, uint8_t jitter) override;
    void SetTint(float r, float g, float b) override { tint = Vec4(r, g, b, 0); }
    struct SpawnCall {
        Vec4 point, direction;
        float speed;
        int32_t count;
        uint8_t jitter;
    };
    bool hasRing = true;
    std::vector<SpawnCall> spawns;
    std::vector<void*> released;
    Vec4 tint{0, 0, 0, 0};
};

// Binds the vehicle to the model and the dynamics through the vehicle's own common set-up,
// then sets what the manager would (the collision entry of owner kind 4) and runs the
// per-tick matrix update twice.
void KitBind(CoreVehicle& vehicle, KitDynamics& dynamics, KitModel& model, VehicleManager* manager = nullptr,
             VehicleEffectPort* effects = nullptr);
