/*
 * Makes vehicle objects from the pools and lets a variant act as a vehicle by passing its
 * operations on to one core vehicle. The core pointer is the shared state: it stays null until one
 * of the three set-up calls succeeds in TakeCore, and PostSetup runs only after the core itself is
 * set up. The forwarders test that pointer and fall back to zero, false, null or doing nothing.
 * The helpers read the core's model nodes, physics body and shape sets on behalf of the derived
 * classes.
 */
#include "vehicles/VehicleVariant.h"

#include <cstring>

#include "core/Factory.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/VehicleModelCodes.h"
#include "physics/PhysBody.h"
#include "physics/PhysShape.h"
#include "platform/Debug.h"
#include "vehicles/SimObjectPool.h"

// A negative PoolOf means that no pool serves the class, so it is reported here before Create is
// tried. Create can still return null, and the cast keeps a null pointer null, so callers must
// test the result.
VehicleEntityBase* CreateVehicleOfClass(int32_t vehicleClass) {
    if (SimObjectPool::PoolOf(vehicleClass) < 0) {
        platform::DebugPrintf("vehicles: no vehicle class %d\n", vehicleClass);
        return nullptr;
    }
    // Every type placed in the vehicle pools is a VehicleEntityBase.
    return static_cast<VehicleEntityBase*>(SimObjectPool::Create(vehicleClass));
}

// The class that the code maps to passes through the same pool check, so a code whose class has no
// pool gives null and a debug line.
VehicleEntityBase* CreateVehicleForModel(int32_t modelCode, uint32_t recordVersion) {
    return CreateVehicleOfClass(ModelCodeToVehicleClass(modelCode, recordVersion));
}

// Derived destructors have already run by now, so a class that still needs the core must use it in
// its own destructor.
VehicleVariant::~VehicleVariant() {
    if (core) {
        CoreVehicle* c = core;
        // Cleared before the core is destroyed, so a call that comes back to this variant
        // meanwhile takes the path without a core instead of reaching a half-destroyed object.
        core = nullptr;
        DestroySimObject(c);
    }
    ownerLink.Set(nullptr);
}

// A core already held is kept, so a repeated set-up sets up the same core again and does not take
// a second one from the pool.
bool VehicleVariant::TakeCore() {
    if (core) return true;
    // The heap is used only when the pools do not exist at all. If they exist but refuse, the
    // result is null and there is no second try through the factory.
    RootObject* made = SimObjectPool::Exists() ? SimObjectPool::Create(static_cast<int32_t>(ObjectId::CoreVehicle281))
                                               : ObjectFactory::Create(ObjectId::CoreVehicle281);
    if (!made) {
        platform::DebugPrintf("vehicles: variant %d found no core vehicle\n", VariantClass());
        return false;
    }
    // The cast is unchecked and relies on the id requested above creating a CoreVehicle.
    core = static_cast<CoreVehicle*>(made);
    return true;
}

// Without a core both the set-up and PostSetup are skipped, so PostSetup may count on a core that
// is present and already set up.
void VehicleVariant::Setup(const void* configuration, DynamicsModel* model, VehicleBody* source) {
    if (!TakeCore()) return;
    core->Setup(configuration, model, source);
    PostSetup();
}

// The size goes to the core as given; whether a record fits is a separate question, answered by
// ConfigurationFits.
void VehicleVariant::SetupSized(const void* configuration, int32_t size, DynamicsModel* model, VehicleBody* source) {
    if (!TakeCore()) return;
    core->SetupSized(configuration, size, model, source);
    PostSetup();
}

void VehicleVariant::SetupFromBody(DynamicsModel* model, VehicleBody* source) {
    if (!TakeCore()) return;
    core->SetupFromBody(model, source);
    PostSetup();
}

// The old listener must be read before SetListener replaces it. There is one slot for it, so a
// second call on the same body would remember ownerLink itself and lose the original. The body
// receives the address of a member, which LinkOwner points at this vehicle.
void VehicleVariant::TakeOverListener(PhysBody* body) {
    if (!body) return;
    previousListener = PhysBody::GetListener(body);
    PhysBody::SetListener(body, &ownerLink);
}

// ---- Helpers ----

Mat44 VehicleVariant::Mul(const Mat44& a, const Mat44& b) {
    Mat44 out;
    out.Multiply(a, b);
    return out;
}

// Holds only for matrices made of rotation and translation; with scale in the matrix the result
// would not be its inverse.
Mat44 VehicleVariant::RigidInverseOf(const Mat44& m) {
    Mat44 out;
    out.RigidInverse(m);
    return out;
}

PhysBody* VehicleVariant::CorePhysBody() {
    if (!core) return nullptr;
    // Starts as null so that the test below also works if the core leaves it unwritten.
    DynamicsModel* model = nullptr;
    core->GetDynamics(&model);
    return model ? model->GetPhysBody() : nullptr;
}

// Scans in node order, so when several nodes share the kind and type the lowest index wins.
// Without a core or without nodes the answer is -1.
int32_t VehicleVariant::FindNodeIndex(uint16_t kind, uint16_t type) const {
    if (!core) return -1;
    const VehicleModelBinding& m = core->model;
    for (int32_t n = 0; n < m.nodeCount; ++n)
        if (m.nodes[n].kind == kind && m.nodes[n].type == type) return n;
    return -1;
}

// The index is tested before use because -1 would read in front of the node array. A result of 0
// or more also proves that core is set, so it needs no test of its own.
int32_t VehicleVariant::FindPartIndex(uint16_t kind, uint16_t type) const {
    const int32_t n = FindNodeIndex(kind, type);
    return n < 0 ? -1 : core->model.PartOf(core->model.nodes[n]);
}

int32_t VehicleVariant::FindAttachmentIndex(uint16_t kind, uint16_t type) const {
    const int32_t n = FindNodeIndex(kind, type);
    return n < 0 ? -1 : core->model.AttachmentOf(core->model.nodes[n]);
}

// BoxHoldsVehicle accepts the null given for a missing node and answers false, so the two can be
// chained without a check between them.
const PhysShape* VehicleVariant::FindNodeShape(uint16_t kind, uint16_t type) const {
    const int32_t n = FindNodeIndex(kind, type);
    return n < 0 ? nullptr : core->model.NodeShapes(core->model.nodes[n]);
}

// Does its own scan instead of using FindNodeIndex, because a matching node without a vector must
// not end the search.
bool VehicleVariant::NodePosition(Vec4* out, uint16_t kind, uint16_t type) const {
    if (!core || !core->body) return false;
    const VehicleModelBinding& m = core->model;
    const VehicleBodyTable vectors = core->body->VectorTable();
    for (int32_t n = 0; n < m.nodeCount; ++n) {
        const VehicleNodeRecord& node = m.nodes[n];
        if (node.kind != kind || node.type != type || node.vectorIndex == -1) continue;
        // Vectors are 16 bytes apart: index 3 starts at byte 48 and needs a table of at least 64
        // bytes. The 16-bit cast limits the offset to 16 x 65535 = 1048560, so adding 16 in the
        // test below cannot wrap.
        const uint32_t at = 16u * static_cast<uint16_t>(node.vectorIndex);
        // An index outside the table ends the search with false; later matching nodes are not
        // tried.
        if (!vectors.data || at + 16u > vectors.size) return false;
        float v[4];
        // Copied bytewise, so the table needs no float alignment. The fourth float is read but
        // replaced by w = 1.
        std::memcpy(v, vectors.data + at, sizeof v);
        out->Set(v[0], v[1], v[2], 1.0f);
        return true;
    }
    return false;
}

// A negative part is dropped, so the result of FindPartIndex can be passed in untested.
void VehicleVariant::SendPartVisibility(int32_t part, int32_t flag) {
    if (!core || part < 0) return;
    PartVisibilityEvent payload{part, flag};
    // Event and payload live on this stack frame and are valid only until HandleEvent returns.
    VehicleEvent event{kEventPartVisibility, &payload, 0};
    core->HandleEvent(&event);
}

// Only the other body's position is tested, not its size: a vehicle whose position lies in the box
// counts as held even if its ends stick out. Missing bodies, an empty shape or a null vehicle give
// false.
bool VehicleVariant::BoxHoldsVehicle(const PhysShape* shape, VehicleEntityBase* vehicle) {
    PhysBody* own = CorePhysBody();
    if (!own || !shape || shape->partCount < 1 || !vehicle) return false;
    DynamicsModel* otherModel = nullptr;
    vehicle->GetDynamics(&otherModel);
    PhysBody* other = otherModel ? otherModel->GetPhysBody() : nullptr;
    if (!other) return false;
    const PhysPart* box = PhysShape::GetPart(shape, 0);
    // The part's matrix comes first, taking box space to body space, and the body's matrix then
    // takes it to world space. The inverse brings the other position back into the box's own axes,
    // where a rotated box needs only one range test per axis.
    const Mat44 placed = Mul(PhysPart::Matrix(box), *PhysBody::GetMatrix(own));
    const Vec4 p = Mat44::TransformPoint(RigidInverseOf(placed), *PhysBody::GetPosition(other));
    const float e[3] = {box->dim[0], box->dim[1], box->dim[2]};
    const float q[3] = {p.x, p.y, p.z};
    // The dimensions act as half extents around the box centre: with 1.5 on an axis, 1.5 and -1.5
    // are inside and 1.6 is outside.
    for (int32_t i = 0; i < 3; ++i)
        if (q[i] < -e[i] || q[i] > e[i]) return false;
    return true;
}

// Neither index is checked: i must be 0 to 3 and e 0 to 2. First state 1 with second state 1 gives
// i = 1 + 2 = 3. The stored pointer leads into this same table, so a copied table would still
// point at the embedded sets of the original.
void VehicleVariant::BuildShapeEntry(ShapeTable& table, int32_t i, int32_t e) {
    if (!table.data[i]) return;
    table.embedded[e].CopyFrom(table.data[i]);
    table.sets[i] = &table.embedded[e];
}

// An entry without data leaves the current shape in use. Only the data is tested, so the entry's
// set must be filled in before it can be selected.
void VehicleVariant::SelectShape(const ShapeTable& table, int32_t i) {
    if (!core || i < 0 || i > 3 || !table.data[i]) return;
    core->SetShapeSet(table.sets[i]);
}

// ---- Forwarding ----

void VehicleVariant::SetDriveControls(const DriveControls& controls) {
    if (core) core->SetDriveControls(controls);
}
void VehicleVariant::SetOverrideControls(uint8_t flag, const DriveControls* controls) {
    if (core) core->SetOverrideControls(flag, controls);
}
float VehicleVariant::GetHornValue() { return core ? core->GetHornValue() : 0.0f; }
void VehicleVariant::HitWithState(const void* configuration) {
    if (core) core->HitWithState(configuration);
}
void VehicleVariant::Tick(int32_t ignored) {
    if (core) core->Tick(ignored);
}
void VehicleVariant::SecondPass() {
    if (core) core->SecondPass();
}
void VehicleVariant::Render(RenderView* view) {
    if (core) core->Render(view);
}
int32_t VehicleVariant::GetDrawnDetail() { return core ? core->GetDrawnDetail() : 0; }
// Without a core the answer is false, the same as a refusal by the core, so callers cannot tell
// the two apart.
bool VehicleVariant::DisableDynamics() { return core && core->DisableDynamics(); }
bool VehicleVariant::ActivateDynamics() { return core && core->ActivateDynamics(); }
bool VehicleVariant::SetDynamicsDriven() { return core && core->SetDynamicsDriven(); }
void VehicleVariant::HandleEvent(VehicleEvent* event) {
    if (core) core->HandleEvent(event);
}
// The output is written on both paths, so the caller may pass an uninitialised pointer and test it
// afterwards.
void VehicleVariant::GetBody(VehicleBody** out) {
    if (core) core->GetBody(out);
    else *out = nullptr;
}
void VehicleVariant::GetDynamics(DynamicsModel** out) {
    if (core) core->GetDynamics(out);
    else *out = nullptr;
}
// Unlike GetBody, this leaves the output untouched when there is no core.
void VehicleVariant::GetStatus(void* out) {
    if (core) core->GetStatus(out);
}
void VehicleVariant::SetController(void* controller, uint8_t flag) {
    if (core) core->SetController(controller, flag);
}
void VehicleVariant::GetController(void** out) {
    if (core) core->GetController(out);
    else *out = nullptr;
}
bool VehicleVariant::AddListener(void* listener, int32_t value) { return core && core->AddListener(listener, value); }
bool VehicleVariant::RemoveListener(void* listener) { return core && core->RemoveListener(listener); }
// A count of 0 without a core means that nothing was written to the array.
int32_t VehicleVariant::GetListeners(void** out, int32_t capacity) { return core ? core->GetListeners(out, capacity) : 0; }
void VehicleVariant::SetLightsSuppressed(uint8_t value) {
    if (core) core->SetLightsSuppressed(value);
}
float VehicleVariant::GetDamageOrFull() { return core ? core->GetDamageOrFull() : 0.0f; }
int32_t VehicleVariant::GetCondition() { return core ? core->GetCondition() : 0; }
void VehicleVariant::SetFullDamage() {
    if (core) core->SetFullDamage();
}
VehiclePart* VehicleVariant::GetPart(int32_t index) { return core ? core->GetPart(index) : nullptr; }
VehicleAttachment* VehicleVariant::GetAttachment(int32_t index) { return core ? core->GetAttachment(index) : nullptr; }
uint8_t VehicleVariant::GetWheelFlagA(int32_t wheel) { return core ? core->GetWheelFlagA(wheel) : 0; }
uint8_t VehicleVariant::GetWheelFlagB(int32_t wheel) { return core ? core->GetWheelFlagB(wheel) : 0; }
// The fallback is a point at the origin, hence w = 1.
void VehicleVariant::GetWheelPoint(Vec4* out, int32_t wheel) {
    if (core) core->GetWheelPoint(out, wheel);
    else out->Set(0.0f, 0.0f, 0.0f, 1.0f);
}
void VehicleVariant::SetAttachmentMatrix(int32_t index, const Mat44& matrix, uint8_t atRest, uint8_t driven) {
    if (core) core->SetAttachmentMatrix(index, matrix, atRest, driven);
}
void VehicleVariant::DetachPart(int32_t partIndex, int32_t newState) {
    if (core) core->DetachPart(partIndex, newState);
}
void VehicleVariant::GetNodeMatrix(int32_t node, Mat44* out) {
    if (core) core->GetNodeMatrix(node, out);
    else *out = Mat44::Identity();
}
// Without a core the opening is 0 and the locked flag is not written.
float VehicleVariant::GetAttachmentOpening(int32_t part, int32_t attachmentId, uint8_t* locked) {
    return core ? core->GetAttachmentOpening(part, attachmentId, locked) : 0.0f;
}
bool VehicleVariant::TestAttachmentClearance(int32_t attachmentId, float fraction) {
    return core && core->TestAttachmentClearance(attachmentId, fraction);
}
// Only the hit count is reset without a core; the other result fields keep their old contents, so
// the count must be read first.
void VehicleVariant::SweepTest(float scale, VehicleSweepResult* result, int32_t flags) {
    if (core) core->SweepTest(scale, result, flags);
    else result->hitCount = 0;
}
// Without a core a variant is neither stopped nor wrecked, so a false here does not prove that it
// moves.
bool VehicleVariant::IsStopped() { return core && core->IsStopped(); }
bool VehicleVariant::IsWrecked() { return core && core->IsWrecked(); }
bool VehicleVariant::ApplyPointHit(const Vec4& point, const Vec4& normal, float strength) {
    return core && core->ApplyPointHit(point, normal, strength);
}
void VehicleVariant::Explode() {
    if (core) core->Explode();
}
void VehicleVariant::SetControl(int32_t channel, int32_t value, int32_t forced) {
    if (core) core->SetControl(channel, value, forced);
}
void VehicleVariant::SetStatusSuppressed(uint8_t value) {
    if (core) core->SetStatusSuppressed(value);
}
void VehicleVariant::SetParkedFlag(uint8_t value) {
    if (core) core->SetParkedFlag(value);
}
uint8_t VehicleVariant::GetParkedFlag() { return core ? core->GetParkedFlag() : 0; }
void VehicleVariant::SetDynamicsParamA(float value) {
    if (core) core->SetDynamicsParamA(value);
}
void VehicleVariant::SetDynamicsParamB(float value) {
    if (core) core->SetDynamicsParamB(value);
}
float VehicleVariant::GetWidth() { return core ? core->GetWidth() : 0.0f; }
// A size is not a point, so the fallback has w = 0, unlike the one in GetPosition.
void VehicleVariant::GetSize(Vec4* out) {
    if (core) core->GetSize(out);
    else out->Set(0.0f, 0.0f, 0.0f, 0.0f);
}
float VehicleVariant::GetExtraFloat() { return core ? core->GetExtraFloat() : 0.0f; }
// Users are counted by the core; the variant keeps no count of its own.
bool VehicleVariant::AddUser() { return core && core->AddUser(); }
int32_t VehicleVariant::ReleaseUser() { return core ? core->ReleaseUser() : 0; }
VehicleShapeSet* VehicleVariant::GetShapeSet() { return core ? core->GetShapeSet() : nullptr; }
// SelectShape calls the core directly, so a class that overrides this does not see the shape
// changes made through the table.
void VehicleVariant::SetShapeSet(VehicleShapeSet* set) {
    if (core) core->SetShapeSet(set);
}
bool VehicleVariant::ReleaseDeformRing(const Vec4& point) { return core && core->ReleaseDeformRing(point); }
int32_t VehicleVariant::DeformRingCount() { return core ? core->DeformRingCount() : 0; }
DeformDataBlock* VehicleVariant::DeformDataIfRecyclable() { return core ? core->DeformDataIfRecyclable() : nullptr; }
int32_t VehicleVariant::DeformVertexCount() { return core ? core->DeformVertexCount() : 0; }
void VehicleVariant::ReleaseDeformData() {
    if (core) core->ReleaseDeformData();
}
bool VehicleVariant::DropLooseParts(bool reattach) { return core && core->DropLooseParts(reattach); }
PhysChain* VehicleVariant::GetArticulation() { return core ? core->GetArticulation() : nullptr; }
int32_t VehicleVariant::CollectBodies(PhysBody* first, PhysBody** out, int32_t capacity) {
    return core ? core->CollectBodies(first, out, capacity) : 0;
}
void VehicleVariant::SetAttachedObject(VehicleEntityBase* object) {
    if (core) core->SetAttachedObject(object);
}
// Not forwarded: the answer is a zero extension and false, whether or not there is a core.
bool VehicleVariant::GetBoundsExtension(Vec4* out) {
    out->Set(0.0f, 0.0f, 0.0f, 0.0f);
    return false;
}
void VehicleVariant::WriteReplayRecord(void* out) {
    if (core) core->WriteReplayRecord(out);
}
// The size is 0 without a core, which agrees with WriteReplayRecord writing nothing then.
int32_t VehicleVariant::ReplayRecordSize() { return core ? core->ReplayRecordSize() : 0; }
// Gives the core's class, not the variant's; VariantClass tells the variants apart.
int32_t VehicleVariant::GetEntityClass() { return core ? core->GetEntityClass() : 0; }

void VehicleVariant::GetPosition(Vec4* out) {
    if (core) core->GetPosition(out);
    else out->Set(0.0f, 0.0f, 0.0f, 1.0f);
}
// Without a core the identity agrees with the origin that GetPosition gives.
void VehicleVariant::GetMatrix(Mat44* out) {
    if (core) core->GetMatrix(out);
    else *out = Mat44::Identity();
}
float VehicleVariant::GetHeading() { return core ? core->GetHeading() : 0.0f; }
float VehicleVariant::GetScalarState() { return core ? core->GetScalarState() : 0.0f; }
void VehicleVariant::GetVelocity(Vec4* out) {
    if (core) core->GetVelocity(out);
    else out->Set(0.0f, 0.0f, 0.0f, 0.0f);
}
float VehicleVariant::GetRange() { return core ? core->GetRange() : 0.0f; }
float VehicleVariant::GetRadius() { return core ? core->GetRadius() : 0.0f; }
float VehicleVariant::GetLength() { return core ? core->GetLength() : 0.0f; }
float VehicleVariant::GetHeight() { return core ? core->GetHeight() : 0.0f; }

// This and the setters below keep nothing in the variant: a value set before a core has been taken
// is dropped, not applied later.
void VehicleVariant::SetOwnerKind(int32_t kind) {
    if (core) core->SetOwnerKind(kind);
}
int32_t VehicleVariant::GetOwnerKind() { return core ? core->GetOwnerKind() : 0; }
void VehicleVariant::SetRecycleFlag(int32_t value) {
    if (core) core->SetRecycleFlag(value);
}
int32_t VehicleVariant::GetRecycleFlag() { return core ? core->GetRecycleFlag() : 0; }
void VehicleVariant::SetCollisionGroup(int32_t group) {
    if (core) core->SetCollisionGroup(group);
}
int32_t VehicleVariant::GetCollisionGroup() { return core ? core->GetCollisionGroup() : 0; }
void VehicleVariant::SetCollisionFlags(uint32_t flags) {
    if (core) core->SetCollisionFlags(flags);
}
uint32_t VehicleVariant::GetCollisionFlags() { return core ? core->GetCollisionFlags() : 0; }
void VehicleVariant::SetBodyParam(uint8_t value) {
    if (core) core->SetBodyParam(value);
}
void VehicleVariant::SetBodyParams(const void* record) {
    if (core) core->SetBodyParams(record);
}
void VehicleVariant::SetBodyFlag(uint8_t value) {
    if (core) core->SetBodyFlag(value);
}
void VehicleVariant::SetPartsQuery(uint8_t value) {
    if (core) core->SetPartsQuery(value);
}

// LinkOwner makes this object the target of ownerLink, so this is the contact entry point that a
// class overrides to act before or after the core.
void VehicleVariant::OnContact(const VehicleContact& contact) {
    if (core) core->OnContact(contact);
}
void VehicleVariant::ResetColour() {
    if (core) core->ResetColour();
}
void VehicleVariant::SetColour(int32_t index) {
    if (core) core->SetColour(index);
}
void VehicleVariant::SetAppearanceValue0(float value) {
    if (core) core->SetAppearanceValue0(value);
}
void VehicleVariant::SetAppearanceValue1(float value) {
    if (core) core->SetAppearanceValue1(value);
}
void VehicleVariant::SetAppearanceValue2(float value) {
    if (core) core->SetAppearanceValue2(value);
}
// Zero without a core matches WriteRecord, which then writes nothing.
void VehicleVariant::GetRecordSize(int32_t* out) {
    if (core) core->GetRecordSize(out);
    else *out = 0;
}
void VehicleVariant::WriteRecord(void* out) {
    if (core) core->WriteRecord(out);
}
int32_t VehicleVariant::GetState() { return core ? core->GetState() : 0; }
void VehicleVariant::SetState(int32_t value) {
    if (core) core->SetState(value);
}
// Size, writing and reading all go to the core, so the snapshot holds no state of the variant. A
// class that adds some must change all three together to keep size and layout in step.
int32_t VehicleVariant::GetSnapshotSize() { return core ? core->GetSnapshotSize() : 0; }
void VehicleVariant::WriteSnapshot(void* out) {
    if (core) core->WriteSnapshot(out);
}
void VehicleVariant::ReadSnapshot(const void* in) {
    if (core) core->ReadSnapshot(in);
}
