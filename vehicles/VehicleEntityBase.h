#pragma once
// VehicleEntityBase: the abstract base of every vehicle object (the core vehicle and the
// variants that wrap one). The primary operations are its own virtual functions, in one order
// for every class; the eight further interfaces follow as bases in a fixed order. Optional
// features answer neutral values here so that callers ask any vehicle without knowing its
// class. Destroying through any interface runs the whole object's destructor; pooled objects
// go through DestroySimObject.
#include <cstdint>

#include "core/Matrix.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "dynamics/DynamicsModel.h"
#include "vehicles/VehicleInterfaces.h"

struct PhysBody;
struct PhysChain;
struct PhysShape;
class DeformDataBlock;
class DynamicsModel;
class RenderView;
class VehicleBody;
class VehiclePart;
struct VehicleAttachment;
struct VehicleShapeSet;

// An event handed to HandleEvent: a kind, a payload and the answer the handler writes.
struct VehicleEvent {
    int32_t kind;
    const void* payload;
    int32_t answer;
};

// A box query's answer as SweepTest fills it.
struct VehicleSweepResult {
    int32_t hitCount;
    Vec4 point;
    Vec4 normal;
    PhysBody* body;
};

class VehicleEntityBase : public RootObject,
                          public PositionedObject,
                          public BodyControl,
                          public ContactListener,
                          public VehicleAppearance,
                          public RecordWriter,
                          public VehicleState,
                          public RecycleFlagSource,
                          public StateSnapshot,
                          public ContactOwner {
public:
    ~VehicleEntityBase() override = default;

    // ---- As the owner the world's pair filter asks ----
    // The vehicle's state (VehicleState::GetState).
    int32_t OwnerState() override { return GetState(); }
    // The body's centre: a contact above the body's origin is above the footing.
    float OwnerHeight() override { return 0.0f; }
    // The dynamics body's world matrix; the identity without a body.
    void OwnerFrame(Mat44* out) override;

    // ---- Primary operations every class supplies ----
    virtual void SetDriveControls(const DriveControls& controls) = 0;
    virtual uint8_t GetOverrideFlag() = 0;
    virtual void SetOverrideControls(uint8_t flag, const DriveControls* controls) = 0;
    virtual float GetHornValue() = 0;
    virtual void Setup(const void* configuration, DynamicsModel* dynamics, VehicleBody* body) = 0;
    virtual void SetupFromBody(DynamicsModel* dynamics, VehicleBody* body) = 0;
    // Setup over size bytes of configuration; classes that read the configuration read nothing
    // outside them (this default is for those that read none).
    virtual void SetupSized(const void* configuration, int32_t size, DynamicsModel* dynamics, VehicleBody* body) {
        (void)size;
        Setup(configuration, dynamics, body);
    }
    // False when size bytes cannot hold the configuration's layout (a saved or mission record cut
    // short): the vehicle is then not made. Classes that read no configuration take any.
    virtual bool ConfigurationFits(const void* configuration, int32_t size) {
        (void)configuration;
        (void)size;
        return true;
    }
    virtual void HitWithState(const void* configuration) = 0;
    virtual void Tick(int32_t ignored) = 0;
    virtual void SecondPass() = 0;
    virtual void Render(RenderView* view) = 0;
    virtual int32_t GetDrawnDetail() = 0;
    virtual bool DisableDynamics() = 0;
    virtual bool ActivateDynamics() = 0;
    virtual bool SetDynamicsDriven() = 0;
    virtual void HandleEvent(VehicleEvent* event) = 0;
    virtual void GetBody(VehicleBody** out) = 0;
    virtual void GetDynamics(DynamicsModel** out) = 0;
    virtual void GetStatus(void* out) = 0;
    virtual void SetController(void* controller, uint8_t flag) = 0;
    virtual void GetController(void** out) = 0;
    virtual bool AddListener(void* listener, int32_t value) = 0;
    virtual bool RemoveListener(void* listener) = 0;
    virtual int32_t GetListeners(void** out, int32_t capacity) = 0;
    virtual void SetLightsSuppressed(uint8_t value) = 0;
    virtual float GetDamageOrFull() = 0;
    virtual int32_t GetCondition() = 0;
    virtual void SetFullDamage() = 0;
    virtual VehiclePart* GetPart(int32_t index) = 0;
    virtual VehicleAttachment* GetAttachment(int32_t index) = 0;
    virtual uint8_t GetWheelFlagA(int32_t wheel) = 0;
    virtual uint8_t GetWheelFlagB(int32_t wheel) = 0;
    virtual void GetWheelPoint(Vec4* out, int32_t wheel) = 0;
    virtual void SetAttachmentMatrix(int32_t index, const Mat44& matrix, uint8_t atRest, uint8_t driven) = 0;
    virtual void DetachPart(int32_t partIndex, int32_t newState) = 0;
    virtual void GetNodeMatrix(int32_t node, Mat44* out) = 0;
    virtual float GetAttachmentOpening(int32_t part, int32_t attachmentId, uint8_t* locked) = 0;
    virtual bool TestAttachmentClearance(int32_t attachmentId, float fraction) = 0;
    virtual void SweepTest(float scale, VehicleSweepResult* result, int32_t flags) = 0;
    virtual bool IsStopped() = 0;
    virtual bool IsWrecked() = 0;
    virtual bool ApplyPointHit(const Vec4& point, const Vec4& normal, float strength) = 0;
    virtual void Explode() = 0;
    virtual void SetControl(int32_t channel, int32_t value, int32_t forced) = 0;
    virtual void SetStatusSuppressed(uint8_t value) = 0;
    // Marks a parked traffic car; entities without a core keep no mark.
    virtual void SetParkedFlag(uint8_t value) { (void)value; }
    virtual uint8_t GetParkedFlag() { return 0; }
    virtual void SetDynamicsParamA(float value) = 0;
    virtual void SetDynamicsParamB(float value) = 0;
    float GetWidth() override = 0;
    virtual void GetSize(Vec4* out) = 0;
    virtual float GetExtraFloat() = 0;

    // ---- Primary operations with neutral defaults ----
    virtual bool AddUser() { return false; }
    virtual int32_t ReleaseUser() { return 0; }
    // The drive interface's claim: one holder at a time (a path follower set up to claim the
    // vehicle); a second claim is refused until Release. Entities without a core refuse.
    virtual bool Claim() { return false; }
    virtual void Release() {}
    virtual bool IsClaimed() { return false; }
    virtual VehicleShapeSet* GetShapeSet() { return nullptr; }
    virtual void SetShapeSet(VehicleShapeSet*) {}
    virtual bool ReleaseDeformRing(const Vec4&) { return false; }
    virtual int32_t DeformRingCount() { return 0; }
    virtual DeformDataBlock* DeformDataIfRecyclable() { return nullptr; }
    virtual int32_t DeformVertexCount() { return 0; }
    virtual void ReleaseDeformData() {}
    virtual bool DropLooseParts(bool) { return false; }
    virtual PhysChain* GetArticulation() { return nullptr; }
    virtual int32_t CollectBodies(PhysBody*, PhysBody**, int32_t) { return 0; }
    virtual void SetAttachedObject(VehicleEntityBase*) {}
    virtual bool GetBoundsExtension(Vec4*) { return false; }
    virtual void WriteReplayRecord(void*) {}
    virtual int32_t ReplayRecordSize() { return 0; }
    virtual int32_t GetEntityClass() { return 0; }

    // ---- Variant operations ----
    virtual bool ContainsVehicle(VehicleEntityBase*) { return false; }
    virtual float GetPartPositionA() { return 0.0f; }
    virtual float GetPartPositionB() { return 0.0f; }
    virtual void GetAuxMatrix(Mat44*) {}
    virtual void SetAuxState(uint8_t) {}
    virtual void ResetColourPassThrough(int32_t) {}
    virtual void Couple(VehicleEntityBase*) {}
    virtual void Uncouple() {}
    virtual void TowedDriveControls(DriveControls*) {}
    virtual void FilterTractorControls(DriveControls*) {}
    virtual void RefreshCouplingCooldown() {}
    virtual bool IsReadyToCouple() { return false; }
    virtual bool IsCoupled() { return false; }
    virtual void AcceptTractor(VehicleEntityBase*) {}
    virtual void ReleaseTractor() {}
    virtual PhysBody* GetTrailerBody() { return nullptr; }
    virtual const Vec4* GetCouplingPoint();
    virtual void SetCouplingListener(void*) {}
    virtual void ClearCouplingListener() {}

    // ---- Sound queries (the player's vehicle event sound) ----
    // The model's bit (0-63) in the sound data's vehicle model masks; -1: none matches.
    virtual int32_t SoundModelBit() { return -1; }
    // Sound-event flags; bit 0 asks for the vehicle event sound.
    virtual uint32_t SoundEventFlags() { return 0; }
};
