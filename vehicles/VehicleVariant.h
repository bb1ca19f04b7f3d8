#pragma once
// VehicleVariant: the common base of the five vehicle classes that add behaviour to a plain
// CoreVehicle (tractor unit, semi-trailer, ramp semi-trailer, deck truck, lift truck). A variant
// owns no driving, damage, lights or drawing of its own: at set-up it takes a core vehicle from
// the simulation-object pools, sets it up with the same arguments and from then on passes every
// operation its class does not change to the same operation of that core. A variant whose core
// could not be taken stays inert and answers neutral values.
//
// Creation: each class registers one create function under its ObjectFactory ids and its pool
// types (TractorUnit 287/289, SemiTrailer 288/290, RampSemiTrailer 291/292, DeckTruck 295/296,
// LiftTruck 297). CreateVehicleOfClass makes any of them, or a core vehicle, from the pools.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleShapeSet.h"

struct PhysBody;
struct PhysShape;

// Creates the vehicle object of a vehicle class (280, 281, 293, 294 or a variant id) in the
// simulation-object pools; null when the pools refuse it (no pools, pool full, or a variant
// while the core-vehicle pool is full).
VehicleEntityBase* CreateVehicleOfClass(int32_t vehicleClass);
// The vehicle class that a model code selects (record version as stored), then created as above.
VehicleEntityBase* CreateVehicleForModel(int32_t modelCode, uint32_t recordVersion);

class VehicleVariant : public VehicleEntityBase {
public:
    // Vehicle event kinds the variants answer.
    static constexpr int32_t kEventTrailerQuery = 1;
    static constexpr int32_t kEventTractorQuery = 2;
    static constexpr int32_t kEventUncouple = 3;
    static constexpr int32_t kEventPartnerQuery = 5;  // payload: VehicleEntityBase** or null
    static constexpr int32_t kEventPartOut = 7;
    static constexpr int32_t kEventPartIn = 8;

    VehicleVariant() = default;
    // Gives the core vehicle back to its pool (or the heap) after the class's own step.
    ~VehicleVariant() override;
    VehicleVariant(const VehicleVariant&) = delete;
    VehicleVariant& operator=(const VehicleVariant&) = delete;

    // The registry id of the class (287, 288, 291, 295 or 297).
    virtual int32_t VariantClass() const = 0;
    CoreVehicle* Core() const { return core; }

    // ---- Set-up: take a core, set it up alike, then the class's post-set-up ----
    void Setup(const void* configuration, DynamicsModel* model, VehicleBody* source) override;
    void SetupFromBody(DynamicsModel* model, VehicleBody* source) override;
    void SetupSized(const void* configuration, int32_t size, DynamicsModel* model, VehicleBody* source) override;
    bool ConfigurationFits(const void* configuration, int32_t size) override {
        return CoreVehicle::RecordFits(configuration, size);
    }

    // ---- Primary operations, forwarded ----
    void SetDriveControls(const DriveControls& controls) override;
    uint8_t GetOverrideFlag() override { return 0; }
    void SetOverrideControls(uint8_t flag, const DriveControls* controls) override;
    float GetHornValue() override;
    void HitWithState(const void* configuration) override;
    void Tick(int32_t ignored) override;
    void SecondPass() override;
    void Render(RenderView* view) override;
    int32_t GetDrawnDetail() override;
    bool DisableDynamics() override;
    bool ActivateDynamics() override;
    bool SetDynamicsDriven() override;
    void HandleEvent(VehicleEvent* event) override;
    void GetBody(VehicleBody** out) override;
    void GetDynamics(DynamicsModel** out) override;
    void GetStatus(void* out) override;
    void SetController(void* controller, uint8_t flag) override;
    void GetController(void** out) override;
    bool AddListener(void* listener, int32_t value) override;
    bool RemoveListener(void* listener) override;
    int32_t GetListeners(void** out, int32_t capacity) override;
    void SetLightsSuppressed(uint8_t value) override;
    float GetDamageOrFull() override;
    int32_t GetCondition() override;
    void SetFullDamage() override;
    VehiclePart* GetPart(int32_t index) override;
    VehicleAttachment* GetAttachment(int32_t index) override;
    uint8_t GetWheelFlagA(int32_t wheel) override;
    uint8_t GetWheelFlagB(int32_t wheel) override;
    void GetWheelPoint(Vec4* out, int32_t wheel) override;
    void SetAttachmentMatrix(int32_t index, const Mat44& matrix, uint8_t atRest, uint8_t driven) override;
    void DetachPart(int32_t partIndex, int32_t newState) override;
    void GetNodeMatrix(int32_t node, Mat44* out) override;
    float GetAttachmentOpening(int32_t part, int32_t attachmentId, uint8_t* locked) override;
    bool TestAttachmentClearance(int32_t attachmentId, float fraction) override;
    void SweepTest(float scale, VehicleSweepResult* result, int32_t flags) override;
    bool IsStopped() override;
    bool IsWrecked() override;
    bool ApplyPointHit(const Vec4& point, const Vec4& normal, float strength) override;
    void Explode() override;
    void SetControl(int32_t channel, int32_t value, int32_t forced) override;
    void SetStatusSuppressed(uint8_t value) override;
    void SetParkedFlag(uint8_t value) override;
    uint8_t GetParkedFlag() override;
    void SetDynamicsParamA(float value) override;
    void SetDynamicsParamB(float value) override;
    float GetWidth() override;
    void GetSize(Vec4* out) override;
    float GetExtraFloat() override;
    bool AddUser() override;
    int32_t ReleaseUser() override;
    bool Claim() override { return core && core->Claim(); }
    void Release() override {
        if (core) core->Release();
    }
    bool IsClaimed() override { return core && core->IsClaimed(); }
    VehicleShapeSet* GetShapeSet() override;
    void SetShapeSet(VehicleShapeSet* set) override;
    bool ReleaseDeformRing(const Vec4& point) override;
    int32_t DeformRingCount() override;
    DeformDataBlock* DeformDataIfRecyclable() override;
    int32_t DeformVertexCount() override;
    void ReleaseDeformData() override;
    bool DropLooseParts(bool reattach) override;
    PhysChain* GetArticulation() override;
    int32_t CollectBodies(PhysBody* first, PhysBody** out, int32_t capacity) override;
    void SetAttachedObject(VehicleEntityBase* object) override;
    bool GetBoundsExtension(Vec4* out) override;
    void WriteReplayRecord(void* out) override;
    int32_t ReplayRecordSize() override;
    int32_t GetEntityClass() override;
    int32_t SoundModelBit() override { return core ? core->SoundModelBit() : -1; }
    uint32_t SoundEventFlags() override { return core ? core->SoundEventFlags() : 0u; }

    // ---- PositionedObject: forwarded, except the owner (the variant itself) ----
    void GetPosition(Vec4* out) override;
    void GetMatrix(Mat44* out) override;
    float GetHeading() override;
    float GetScalarState() override;
    void GetVelocity(Vec4* out) override;
    float GetRange() override;
    float GetRadius() override;
    float GetLength() override;
    float GetHeight() override;
    VehicleEntityBase* GetVehicle() override { return this; }

    // ---- BodyControl ----
    void SetOwnerKind(int32_t kind) override;
    int32_t GetOwnerKind() override;
    void SetRecycleFlag(int32_t value) override;
    int32_t GetRecycleFlag() override;
    void SetCollisionGroup(int32_t group) override;
    int32_t GetCollisionGroup() override;
    void SetCollisionFlags(uint32_t flags) override;
    uint32_t GetCollisionFlags() override;
    void SetBodyParam(uint8_t value) override;
    void SetBodyParams(const void* record) override;
    void SetBodyFlag(uint8_t value) override;
    void SetPartsQuery(uint8_t value) override;

    // ---- ContactListener, VehicleAppearance, RecordWriter, VehicleState, StateSnapshot ----
    void OnContact(const VehicleContact& contact) override;
    void ResetColour() override;
    void SetColour(int32_t index) override;
    void SetAppearanceValue0(float value) override;
    void SetAppearanceValue1(float value) override;
    void SetAppearanceValue2(float value) override;
    void GetRecordSize(int32_t* out) override;
    void WriteRecord(void* out) override;
    int32_t GetState() override;
    void SetState(int32_t value) override;
    int32_t GetSnapshotSize() override;
    void WriteSnapshot(void* out) override;
    void ReadSnapshot(const void* in) override;

    // ---- Shared helpers of the classes ----
    // a x b, a applied first (row vectors).
    static Mat44 Mul(const Mat44& a, const Mat44& b);
    static Mat44 RigidInverseOf(const Mat44& m);
    // The physics body of the core vehicle's dynamics model, or null.
    PhysBody* CorePhysBody();
    // The first model node of that kind and type: its index, part index or attachment index
    // (-1 when there is no such node or it has none).
    int32_t FindNodeIndex(uint16_t kind, uint16_t type) const;
    int32_t FindPartIndex(uint16_t kind, uint16_t type) const;
    int32_t FindAttachmentIndex(uint16_t kind, uint16_t type) const;
    // The collision shape of the first node of that kind and type, or null.
    const PhysShape* FindNodeShape(uint16_t kind, uint16_t type) const;
    // The vector of the first node of that kind and type whose vector index is set (w = 1);
    // false and out unchanged when there is none or the vector table lacks it.
    bool NodePosition(Vec4* out, uint16_t kind, uint16_t type) const;
    // Event 4 to the core: show (1) or hide (0) a part.
    void SendPartVisibility(int32_t part, int32_t flag);
    // ContainsVehicle's box test: the other vehicle's body position inside the first box of the
    // shape placed on this vehicle's physics body, faces included.
    bool BoxHoldsVehicle(const PhysShape* shape, VehicleEntityBase* vehicle);

    // ---- Shape table ----
    // Entries indexed by first state + 2 x second state: the collision data for that state and
    // the set used for it (an embedded set, or the core's own for the set-up shape).
    struct ShapeTable {
        const PhysShape* data[4] = {};
        VehicleShapeSet* sets[4] = {};
        VehicleShapeSet embedded[3];
        void Clear() {
            for (int32_t i = 0; i < 4; ++i) data[i] = nullptr, sets[i] = nullptr;
        }
    };
    // Builds embedded set e from entry i's data (when any) and stores it as entry i's set.
    void BuildShapeEntry(ShapeTable& table, int32_t i, int32_t e);
    // SetShapeSet on the core with entry i's set when entry i has data.
    void SelectShape(const ShapeTable& table, int32_t i);

    CoreVehicle* core = nullptr;
    OwnerLink ownerLink;
    void* previousListener = nullptr;

protected:
    // The class's own set-up steps, after the core's set-up.
    virtual void PostSetup() = 0;
    // Takes a core vehicle (the pools when they exist, else the heap); false when none.
    bool TakeCore();
    // ownerLink points at this vehicle's contact listener.
    void LinkOwner() { ownerLink.Set(static_cast<ContactListener*>(this), this, this); }
    // Remembers the body's listener and installs ownerLink in its place.
    void TakeOverListener(PhysBody* body);
};
