/*
 * Creates and owns one physics body and answers pose, motion and status queries from it. InitAt
 * must succeed before the pose and velocity getters are used, since they pass body_ on unchecked.
 * Speed is not measured from the body: it is the stored speed_, from which the default engine
 * revolutions follow. Changes of body mode first go through OwnerConsents, which may ask the
 * owning vehicle.
 */
#include "dynamics/DynamicsModelBase.h"

#include <cstring>

#include "core/ScalarMath.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"

DynamicsModelBase::~DynamicsModelBase() {
    if (body_ != nullptr) PhysWorld::DestroyBody(body_);
}

void DynamicsModelBase::GetPosition(Vec4* out) {
    const Mat44* m = PhysBody::GetMatrix(body_);
    *out = Vec4(m->m[3][0], m->m[3][1], m->m[3][2], 1.0f);
}

Quat* DynamicsModelBase::GetOrientation(Quat* out) {
    *out = *PhysBody::GetOrientation(body_);
    return out;
}

float DynamicsModelBase::GetHeading() {
    const Mat44* m = PhysBody::GetMatrix(body_);
    // Only the x and z parts of matrix row 2 count; its y part is ignored.
    return Atan2Approx(m->m[2][0], m->m[2][2]);
}

void DynamicsModelBase::GetVelocity(Vec4* out) {
    PhysBody::GetLinearVelocity(body_, out);
}

void DynamicsModelBase::GetWheelMatrices(Mat44 out[6], uint8_t flags[6]) {
    for (int32_t wheel = 0; wheel < 6; ++wheel) flags[wheel] = GetWheelMatrix(wheel, &out[wheel]) ? 1 : 0;
}

bool DynamicsModelBase::Init(const void*, VehicleBody* body) {
    return InitAt(Vec4(0.0f, 0.0f, 0.0f, 0.0f), Quat::Identity(), body);
}

bool DynamicsModelBase::InitAt(Vec4 position, Quat orientation, VehicleBody* body) {
    // A second call is refused while a body exists, so the owned one is never overwritten and
    // lost.
    if (body == nullptr || body_ != nullptr) return false;
    const PhysShape* shape = body->RootCollisionObject();
    const float* hp = body->HandlingParams();
    if (shape == nullptr || hp == nullptr || g_phys.world == nullptr) return false;
    PhysBody* created = nullptr;
    // 2 is the only result taken as success. body_ is set after this test, so a failed attempt
    // leaves it null and InitAt can be called again.
    if (PhysWorld::CreateBody(g_phys.world, const_cast<PhysShape*>(shape), &position, &orientation, &created) != 2 ||
        created == nullptr)
        return false;
    body_ = created;
    PhysBody::SetCollisionGroup(body_, kBodyGroup);
    const Vec4 zero(0.0f, 0.0f, 0.0f, 0.0f);
    PhysBody::SetLinearVelocity(body_, &zero);
    PhysBody::SetAngularMomentum(body_, &zero);
    PhysBody::SetAngularVelocity(body_, &zero);
    const float m = hp[0];
    PhysBody::SetMass(body_, m);
    // A solid box with half-extents hp[68], hp[67], hp[69] along x, y, z.
    const float a = hp[67], b = hp[68], c = hp[69];
    // Each axis uses the two other half-extents. With m = 1200 and half-extents 1, 0.5, 2 along x,
    // y, z, the moments are 400 * 4.25 = 1700, 400 * 5 = 2000 and 400 * 1.25 = 500.
    const Vec4 moments(m / 3.0f * (a * a + c * c), m / 3.0f * (b * b + c * c), m / 3.0f * (b * b + a * a), 0.0f);
    PhysBody::SetInverseInertia(body_, &moments);
    PhysBody::SetExtraAcceleration(body_, &zero);
    return true;
}

void DynamicsModelBase::SetController(void* vehicle) {
    controller_ = static_cast<CoreVehicle*>(vehicle);
}

void DynamicsModelBase::GetRenderMatrix(Mat44* out, float) {
    GetMatrix(out);
}

void DynamicsModelBase::GetMatrix(Mat44* out) {
    *out = *PhysBody::GetMatrix(body_);
}

void DynamicsModelBase::GetStatus(void* statusRecord) {
    VehicleStatus* s = static_cast<VehicleStatus*>(statusRecord);
    // Clearing first makes every field not set below read as zero.
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    GetPosition(&s->position);
    GetVelocity(&s->velocity);
    s->velocity.w = 0.0f;
    s->engineRevs = GetEngineRevs();
    s->engineLoad = GetEngineLoad();
    s->speed = GetSpeed();
    s->engineRunning = 1;
}

// Without an owner, or with one that has no articulation, consent is given at once. The callers
// ask before touching the body, and with consent they answer true even when there is no body.
bool DynamicsModelBase::OwnerConsents() {
    if (controller_ == nullptr || controller_->GetArticulation() == nullptr) return true;
    return controller_->DropLooseParts(false);
}

bool DynamicsModelBase::Disable() {
    if (!OwnerConsents()) return false;
    if (body_ != nullptr) PhysBody::Disable(body_);
    return true;
}

bool DynamicsModelBase::Activate() {
    if (!OwnerConsents()) return false;
    if (body_ != nullptr) PhysBody::Activate(body_);
    return true;
}

bool DynamicsModelBase::SetDriven() {
    if (!OwnerConsents()) return false;
    if (body_ != nullptr) PhysBody::SetDriven(body_);
    return true;
}

StateSize* DynamicsModelBase::GetStateSize(StateSize* out) {
    *out = StateSize{0, 0};
    return out;
}

int32_t DynamicsModelBase::Snapshot::GetSnapshotSize() {
    StateSize size;
    // GetStateSize is virtual, so a model that overrides it changes this answer too; the base
    // gives 0.
    return static_cast<int32_t>(model_->GetStateSize(&size)->size);
}
