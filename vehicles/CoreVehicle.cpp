/*
 * Handles the vehicle object's creation and destruction, and passes motion, collision and snapshot
 * calls on to the linked DynamicsModel. The forwarders test that link first, so an unbound vehicle
 * answers false or zero, or ignores the call. Collision group and flags go to the main physics
 * body and then to the bodies of the detachable parts. The part records sit in storage inside the
 * object and exist only once EnsureParts has run.
 */
#include "vehicles/CoreVehicle.h"

#include <new>

#include "core/Factory.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "platform/Debug.h"
#include "vehicles/DeformDataBlock.h"
#include "vehicles/SimObjectPool.h"
#include "vehicles/VehicleEffectPort.h"

namespace {

RootObject* CreateCoreVehicleOnHeap() { return new CoreVehicle(); }

// Both tables are indexed by owner kind and must stay the same length as the bound checked in
// SetOwnerKind.
constexpr int32_t kOwnerKindGroups[8] = {1, 1, 1, 5, 5, 4, 6, 1};
constexpr uint32_t kOwnerKindFlags[8] = {0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f, 0x4f};
constexpr int32_t kModelAlwaysKindZero = 54;

}  // namespace

VELKOR_REGISTER_OBJECT(CoreVehicle, CreateCoreVehicleOnHeap);
VELKOR_REGISTER_OBJECT(CoreVehicle281, CreateCoreVehicleOnHeap);
VELKOR_REGISTER_OBJECT(CoreVehicle293, CreateCoreVehicleOnHeap);
VELKOR_REGISTER_OBJECT(CoreVehicle294, CreateCoreVehicleOnHeap);
VELKOR_REGISTER_SIM_OBJECT(CoreVehicle, CoreVehicle);
VELKOR_REGISTER_SIM_OBJECT(CoreVehicle, CoreVehicle281);
VELKOR_REGISTER_SIM_OBJECT(CoreVehicle, CoreVehicle293);
VELKOR_REGISTER_SIM_OBJECT(CoreVehicle, CoreVehicle294);
// Type 279 is placed in the core pool only; nothing creates it on the heap.
static const bool g_coreVehicle279 [[maybe_unused]] =
    (SimObjectPool::RegisterType(static_cast<ObjectId>(279), sizeof(CoreVehicle), &ConstructSimObjectAt<CoreVehicle>), true);

// Leaves the matrices in entries untouched; the zero counts are what mark the history as empty.
// The steps have no initialiser of their own, so the constructor relies on this call.
void TrailHistory::Reset() {
    stepLength = 0.25f;
    scale = 1.0f;
    head = 0;
    count = 0;
    secondHead = 0;
    secondCount = 0;
    for (int32_t& s : steps) s = 0;
}

CoreVehicle::CoreVehicle() {
    for (Mat44& m : partMatrices) m = Mat44::Identity();
    trailHistory.Reset();
    // Points into this same object until SetShapeSet chooses another set.
    activeShapeSet = &shapeSet;
}

CoreVehicle::~CoreVehicle() {
    // Needs the effects pointer, so it has to run before that is cleared below.
    if (ownedEffect && effects) effects->ReleaseVehicleSmokeSet(&ownedEffect);
    ownedEffect = nullptr;
    if (parts) {
        TeardownParts();
        // The records were built by placement new inside partStorage, so they are destroyed by
        // hand and no memory is freed. TeardownParts comes first because it works on records that
        // are still alive.
        for (int32_t i = 0; i < kMaxParts; ++i) parts[i].~VehiclePart();
        parts = nullptr;
    }
    if (deformData) ReleaseDeformData();
    positionSource = nullptr;
    dynamics = nullptr;
    controller = nullptr;
    manager = nullptr;
    effects = nullptr;
    body = nullptr;
}

// ---- Forwarders and getters ----

bool CoreVehicle::DisableDynamics() { return dynamics ? dynamics->Disable() : false; }
bool CoreVehicle::ActivateDynamics() { return dynamics ? dynamics->Activate() : false; }
bool CoreVehicle::SetDynamicsDriven() { return dynamics ? dynamics->SetDriven() : false; }
void CoreVehicle::SetDynamicsParamA(float value) {
    if (dynamics) dynamics->SetTuningValueA(value);
}
void CoreVehicle::SetDynamicsParamB(float value) {
    if (dynamics) dynamics->SetTuningValueB(value);
}

// Null until EnsureParts has run, even for a valid index.
VehiclePart* CoreVehicle::GetPart(int32_t index) {
    if (!parts || index < 0 || index >= kMaxParts) return nullptr;
    return &parts[index];
}

VehicleAttachment* CoreVehicle::GetAttachment(int32_t index) {
    return index >= 0 && index < kMaxAttachments ? &attachments[index] : nullptr;
}

uint8_t CoreVehicle::GetWheelFlagA(int32_t wheel) { return wheel >= 0 && wheel < 6 ? wheelHits[wheel].flagA : 0; }
uint8_t CoreVehicle::GetWheelFlagB(int32_t wheel) { return wheel >= 0 && wheel < 6 ? wheelHits[wheel].flagB : 0; }

void CoreVehicle::GetWheelPoint(Vec4* out, int32_t wheel) {
    // Without a body or a valid wheel, out keeps its old contents, unlike GetVelocity, which
    // writes zeros when it has no dynamics.
    if (!body || wheel < 0 || wheel >= 6) return;
    body->WheelPoint(out, wheel, wheelHits[wheel].flagA != 0);
}

float CoreVehicle::GetHeading() { return dynamics ? dynamics->GetHeading() : 0.0f; }
float CoreVehicle::GetScalarState() { return dynamics ? dynamics->GetScalarState() : 0.0f; }
void CoreVehicle::GetVelocity(Vec4* out) {
    if (dynamics) dynamics->GetVelocity(out);
    else out->Set(0, 0, 0, 0);
}

bool CoreVehicle::GetBoundsExtension(Vec4* out) {
    out->Set(0.0f, 0.0f, 0.0f, 0.0f);
    return false;
}

void CoreVehicle::SetShapeSet(VehicleShapeSet* set) {
    // Only the pointer is kept, so the set must outlive its use here. It is recorded even when
    // there is no physics body yet to receive the shape.
    activeShapeSet = set;
    PhysBody* physBody = dynamics ? dynamics->GetPhysBody() : nullptr;
    if (physBody && set) PhysBody::SetShape(physBody, set->Effective());
}

int32_t CoreVehicle::GetSnapshotSize() {
    DynamicsSnapshot* s = dynamics ? dynamics->GetSnapshotInterface() : nullptr;
    return s ? s->GetSnapshotSize() : 0;
}
void CoreVehicle::WriteSnapshot(void* out) {
    if (DynamicsSnapshot* s = dynamics ? dynamics->GetSnapshotInterface() : nullptr) s->WriteSnapshot(out);
}
void CoreVehicle::ReadSnapshot(const void* in) {
    if (DynamicsSnapshot* s = dynamics ? dynamics->GetSnapshotInterface() : nullptr) s->ReadSnapshot(in);
}

// ---- BodyControl ----

void CoreVehicle::SetOwnerKind(int32_t kind) {
    // Repeating the current kind does nothing, so it does not pass the group and flags to part
    // bodies made since the last change.
    if (kind == ownerKind) return;
    ownerKind = kind;
    // This model uses entry 0 whatever the kind: kind 5 gives it group 1 instead of 4, though
    // ownerKind still stores 5. For other models a kind outside 0..7 is stored too, but leaves the
    // collision settings as they were.
    int32_t entry = model.modelCode == kModelAlwaysKindZero ? 0 : kind;
    if (entry < 0 || entry >= 8) {
        platform::DebugPrintf("CoreVehicle: owner kind %d has no collision entry\n", kind);
        return;
    }
    SetCollisionGroup(kOwnerKindGroups[entry]);
    SetCollisionFlags(kOwnerKindFlags[entry]);
}

void CoreVehicle::SetCollisionGroup(int32_t group) {
    if (PhysBody* physBody = dynamics ? dynamics->GetPhysBody() : nullptr) PhysBody::SetCollisionGroup(physBody, group);
    if (!parts) return;
    // Parts never take group 4: owner kind 5 puts the main body in group 4 and its parts in 5.
    const int32_t partGroup = group == 4 ? 5 : group;
    for (int32_t i = 0; i < kMaxParts; ++i)
        if (parts[i].body) PhysBody::SetCollisionGroup(parts[i].body, partGroup);
}

int32_t CoreVehicle::GetCollisionGroup() {
    PhysBody* physBody = dynamics ? dynamics->GetPhysBody() : nullptr;
    return physBody ? PhysBody::GetCollisionGroup(physBody) : 0;
}

void CoreVehicle::SetCollisionFlags(uint32_t flags) {
    // Bit 0x40 is masked off for the main body, and 0x02 as well for the parts, so the table's
    // 0x4f arrives as 0x0f here and 0x0d below.
    if (PhysBody* physBody = dynamics ? dynamics->GetPhysBody() : nullptr) PhysBody::SetFlags(physBody, flags & ~0x40u);
    if (!parts) return;
    for (int32_t i = 0; i < kMaxParts; ++i)
        if (parts[i].body) PhysBody::SetFlags(parts[i].body, flags & ~0x42u);
}

uint32_t CoreVehicle::GetCollisionFlags() {
    PhysBody* physBody = dynamics ? dynamics->GetPhysBody() : nullptr;
    return physBody ? PhysBody::GetFlags(physBody) : 0;
}

void CoreVehicle::SetBodyParam(uint8_t value) {
    if (dynamics) dynamics->SetBodyParam(value);
}
void CoreVehicle::SetBodyParams(const void* record) {
    if (dynamics) dynamics->SetBodyParams(record);
}
void CoreVehicle::SetBodyFlag(uint8_t value) {
    if (dynamics) dynamics->SetBodyFlag(value);
    // Kept even without dynamics, when there is nothing to forward it to.
    bodyFlag = value;
}

// ---- Part records ----

VehiclePart* CoreVehicle::EnsureParts() {
    // Later calls return the existing records unchanged, so this does not reset part state.
    if (parts) return parts;
    VehiclePart* records = reinterpret_cast<VehiclePart*>(partStorage);
    for (int32_t i = 0; i < kMaxParts; ++i) new (&records[i]) VehiclePart();
    // Set only after all the records are constructed, since other methods take a non-null parts to
    // mean that every record is usable.
    parts = records;
    return parts;
}
