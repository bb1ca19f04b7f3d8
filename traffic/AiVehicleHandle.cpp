/*
 * Connects AI code to one game vehicle: queries and commands are forwarded to the attached
 * vehicle, and its contacts come back through a listener on its physics body. Attach swaps that
 * listener in and remembers the one it replaced; OnContact records the hit and forwards it there;
 * Detach puts the old one back, and both the destructor and a new Attach run it first. Position,
 * size and control calls need an attached vehicle, while those that go through Model cope without
 * one. SpawnTrafficVehicle stands apart: it builds a vehicle and attaches no handle to it.
 */
#include "traffic/AiVehicleHandle.h"

#include "core/Quat.h"
#include "core/ScalarMath.h"
#include "core/Factory.h"
#include "dynamics/DynamicsModelBase.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"
#include "traffic/TrafficWorldSource.h"

namespace {
// The numbers are not in order (49 follows 76, and 30 comes last), so a lookup has to scan them
// rather than bisect.
constexpr int32_t kSpecialModels[19] = {15, 19, 20, 24, 32, 36, 39, 54, 58, 76, 49, 60, 64, 73, 86, 87, 88, 95, 30};
}  // namespace

bool IsSpecialTrafficModel(int32_t model) {
    for (int32_t m : kSpecialModels)
        if (m == model) return true;
    return false;
}

bool IsBikeModel(int32_t model) {
    VehicleBody* body = TrafficWorldSource::Installed().GetBody(model);
    // A model without a body counts as no bike.
    return body != nullptr && body->DynamicsType() == AiVehicleHandle::kBikeDynamicsType;
}

AiVehicleHandle::AiVehicleHandle(uint32_t seed) {
    random_.Seed(kDefaultSeed);
    random_.Seed(seed);
}

// linkedBody_ stays null in the copy, so the copy's Detach leaves the body's listener alone.
AiVehicleHandle::AiVehicleHandle(const AiVehicleHandle& other)
    : vehicle_(other.vehicle_),
      releaseOnDestroy_(other.releaseOnDestroy_),
      specialModel_(other.specialModel_),
      isBike_(other.isBike_),
      externallyDriven_(other.externallyDriven_),
      wasReleased_(other.wasReleased_),
      wasHit_(other.wasHit_),
      maxImpulseSquared_(other.maxImpulseSquared_),
      held_(other.held_),
      onFullSimulationCurve_(other.onFullSimulationCurve_),
      claim_(other.claim_),
      alarmed_(other.alarmed_),
      panicked_(other.panicked_),
      offRoute_(other.offRoute_),
      previous_(other.previous_),
      random_(other.random_) {}

AiVehicleHandle::~AiVehicleHandle() {
    // Runs while the vehicle still exists, since Detach reads and may write the listener of
    // linkedBody_, which came from that vehicle.
    Detach();
    if (releaseOnDestroy_ && vehicle_ != nullptr) {
        if (auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager)) {
            VehicleEntityBase* vehicle = vehicle_;
            // Cleared before the hand-over, so the handle no longer names the vehicle while
            // RemoveVehicle runs; the manager gets the address of a local instead.
            vehicle_ = nullptr;
            manager->RemoveVehicle(&vehicle);
        }
    }
}

// Puts previous_ back only while this handle's own link is still the installed listener. If
// another listener has taken its place since, that one stays. Calling it again does nothing more,
// because linkedBody_ is then null.
void AiVehicleHandle::Detach() {
    if (linkedBody_ != nullptr && PhysBody::GetListener(linkedBody_) == static_cast<OwnerLink*>(&link_))
        PhysBody::SetListener(linkedBody_, previous_);
    linkedBody_ = nullptr;
    link_.Set(nullptr);
}

// vehicle_ has to be set before the model number and physics body are asked for, as both are read
// through it. With a null vehicle the flags are reset, but specialModel_ and isBike_ keep their
// earlier values. With a vehicle that has no physics body the handle is usable but no listener is
// installed.
void AiVehicleHandle::Attach(VehicleEntityBase* vehicle, bool externallyDriven, bool held, bool releaseOnDestroy) {
    Detach();
    vehicle_ = vehicle;
    externallyDriven_ = externallyDriven ? 1 : 0;
    held_ = held ? 1 : 0;
    releaseOnDestroy_ = releaseOnDestroy ? 1 : 0;
    wasHit_ = 0;
    maxImpulseSquared_ = 0.0f;
    onFullSimulationCurve_ = 0;
    claim_ = nullptr;
    alarmed_ = panicked_ = offRoute_ = 0;
    // Set here but not cleared otherwise: a handle once released keeps wasReleased_ across later
    // attachments.
    if (externallyDriven) wasReleased_ = 1;
    // Forgotten before the early returns, so that no contact is forwarded to the link of the
    // vehicle held before.
    previous_ = nullptr;
    if (vehicle == nullptr) return;
    const int32_t model = GetModelNumber();
    specialModel_ = IsSpecialTrafficModel(model) ? 1 : 0;
    isBike_ = IsBikeModel(model) ? 1 : 0;
    PhysBody* body = GetPhysicsBody();
    if (body == nullptr) return;
    // The attached handle is the owner: impulses reach it, not a copy it was made from.
    previous_ = static_cast<OwnerLink*>(PhysBody::GetListener(body));
    VehicleEntityBase* owner = nullptr;
    ContactOwner* contactOwner = nullptr;
    if (previous_ != nullptr) {
        previous_->GetOwner(&owner);
        contactOwner = previous_->GetContactOwner();
    }
    // Hands the old link's owner and contact owner to the link that takes its place; with no
    // earlier listener both stay null.
    link_.Set(this, owner, contactOwner);
    PhysBody::SetListener(body, static_cast<OwnerLink*>(&link_));
    linkedBody_ = body;
}

// Each contact counts as a hit, however weak. Squared impulses rank in the same order as their
// lengths, so no square root is needed: (3, 0, 4) stores 25, and a later 16 leaves it.
void AiVehicleHandle::OnContact(const VehicleContact& contact) {
    wasHit_ = 1;
    const float squared = contact.impulse.LengthSquaredXyz();
    if (squared > maxImpulseSquared_) maxImpulseSquared_ = squared;
    if (previous_ == nullptr) return;
    ContactListener* receiver = nullptr;
    previous_->GetPointer(&receiver);
    if (receiver != nullptr) receiver->OnContact(contact);
}

AiPositionedObject* AiVehicleHandle::GetPositionedObject() const {
    return vehicle_ ? static_cast<AiPositionedObject*>(vehicle_) : nullptr;
}

void AiVehicleHandle::GetPositionXZ(float* x, float* z) const {
    const Vec4 p = GetPosition();
    *x = p.x;
    *z = p.z;
}

// vehicle_ is used unchecked here and in the plain getters that follow, so a vehicle must be
// attached first.
Vec4 AiVehicleHandle::GetPosition() const {
    Vec4 p(0, 0, 0, 1);
    vehicle_->GetPosition(&p);
    return p;
}

Mat44 AiVehicleHandle::GetMatrix() const {
    Mat44 m;
    vehicle_->GetMatrix(&m);
    return m;
}

float AiVehicleHandle::GetHeading() const { return vehicle_->GetHeading(); }
float AiVehicleHandle::GetSpeed() const { return vehicle_->GetScalarState(); }

Vec4 AiVehicleHandle::GetVelocity() const {
    Vec4 v(0, 0, 0, 0);
    vehicle_->GetVelocity(&v);
    return v;
}

float AiVehicleHandle::GetRadius() const { return vehicle_->GetRadius(); }
float AiVehicleHandle::GetWidth() const { return vehicle_->GetWidth(); }
float AiVehicleHandle::GetLength() const { return vehicle_->GetLength(); }
float AiVehicleHandle::GetHeight() const { return vehicle_->GetHeight(); }

Vec4 AiVehicleHandle::GetFrontPoint() const {
    const float h = GetHeading();
    // Heading 0 points along +z, so a vehicle 4 long at heading 0 gets a point about 1.4 further
    // along z with x unchanged.
    const float reach = 0.35f * GetLength();
    Vec4 p = GetPosition();
    p.x += SinApprox(h) * reach;
    p.z += CosApprox(h) * reach;
    return p;
}

void AiVehicleHandle::SetControl(int32_t channel, int32_t value, int32_t flag) { vehicle_->SetControl(channel, value, flag); }

void AiVehicleHandle::ApplyControls(const AiControls& c) {
    // The handbrake goes out as a flag: a value of 0.2 counts as fully on, and only exactly 0 is
    // off.
    DriveControls drive{{c.pedal, c.steering, c.third, c.horn, c.fifth}, uint8_t(c.handbrake != 0.0f ? 1 : 0)};
    vehicle_->SetDriveControls(drive);
}

void AiVehicleHandle::SetSimulationLevel(int32_t level) { vehicle_->SetOwnerKind(level); }
void AiVehicleHandle::SetSecondaryLevel(int32_t level) { vehicle_->SetRecycleFlag(level); }

Vec4 AiVehicleHandle::WheelPoint(int32_t wheel) const {
    Vec4 p(0, 0, 0, 1);
    vehicle_->GetWheelPoint(&p, wheel);
    return p;
}

bool AiVehicleHandle::HasWheel(int32_t wheel) const {
    VehicleBody* body = nullptr;
    vehicle_->GetBody(&body);
    return body != nullptr && body->HasWheel(wheel);
}

VehicleBody* AiVehicleHandle::GetBody() const {
    VehicleBody* body = nullptr;
    vehicle_->GetBody(&body);
    return body;
}

int32_t AiVehicleHandle::GetModelNumber() const {
    VehicleBody* body = nullptr;
    vehicle_->GetBody(&body);
    // -1 stands for no body and matches none of the special models.
    return body ? body->ModelId() : -1;
}

void AiVehicleHandle::SetStatusSuppressed(uint8_t value) { vehicle_->SetStatusSuppressed(value); }

// The dynamics queries below reach the model through here, which is why they give a fallback
// instead of failing when no vehicle is attached.
DynamicsModelBase* AiVehicleHandle::Model() const {
    if (vehicle_ == nullptr) return nullptr;
    DynamicsModel* model = nullptr;
    vehicle_->GetDynamics(&model);
    // Every dynamics model the vehicle manager makes derives from DynamicsModelBase.
    return static_cast<DynamicsModelBase*>(model);
}

float AiVehicleHandle::SubStepPhase() const {
    DynamicsModelBase* m = Model();
    return m ? m->GetSubStepFraction() : 0.0f;
}

float AiVehicleHandle::SubStepIncrement() const {
    DynamicsModelBase* m = Model();
    return m ? m->GetTickShare() : 0.0f;
}

DynamicsModelBase* AiVehicleHandle::SubStepTickModel() const {
    // Without a model both are 0, and 0 > 1 is no sub-step tick.
    DynamicsModelBase* m = Model();
    // With a tick share of 0.3, a fraction of 0.8 leaves 0.2 and gives the model, while 0.5 leaves
    // 0.5 and gives null. The comparison is strict, so a share that exactly fills the remainder
    // gives null too.
    return m != nullptr && m->GetTickShare() > 1.0f - m->GetSubStepFraction() ? m : nullptr;
}

void AiVehicleHandle::SetWheelHeights(const float heights[6], const Vec4 normals[6], const int32_t flags[6]) {
    if (DynamicsModelBase* m = Model()) m->SetWheelInputs(heights, normals, flags);
}

int32_t AiVehicleHandle::GetRiderMode() const {
    DynamicsModelBase* m = Model();
    return m ? m->GetRiderMode() : 3;
}

PhysBody* AiVehicleHandle::GetPhysicsBody() const {
    DynamicsModelBase* m = Model();
    return m ? m->GetPhysBody() : nullptr;
}

float AiVehicleHandle::GetYawRate() const {
    PhysBody* body = GetPhysicsBody();
    return body ? PhysBody::GetAngularVelocityPtr(body)->y : 0.0f;
}

VehicleEntityBase* SpawnTrafficVehicle(int32_t model, const Vec4& position, const Mat34& rotation, const Vec4& velocity,
                                       bool keepPlacement, uint8_t vehicleSetting) {
    VehicleBody* body = TrafficWorldSource::Installed().GetBody(model);
    Vec4 p(position.x, position.y, position.z, 1.0f);
    // The rise follows the rotation's up row, not world y, so a vehicle on a slope is lifted
    // square to the surface. With up (0, 1, 0) and a ride height of 0.5, y 10 becomes 10.5.
    if (!keepPlacement && body != nullptr) {
        const Vec4 up = rotation.Row(1);
        const float rise = body->RideHeight();
        p.x += up.x * rise;
        p.y += up.y * rise;
        p.z += up.z * rise;
    }
    const Vec4 forward = rotation.Row(2);
    // Same convention as GetFrontPoint: a forward row of (0, 0, 1) gives heading 0, and (1, 0, 0)
    // about a quarter turn.
    const float heading = Atan2Approx(forward.x, forward.z);
    auto* manager = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
    if (manager == nullptr) return nullptr;
    const uint8_t flag = keepPlacement ? 1 : 0;
    VehicleEntityBase* vehicle = manager->CreateVehicleAt(model, p, heading, flag, flag);
    if (vehicle == nullptr) return nullptr;
    DynamicsModel* dynamics = nullptr;
    vehicle->GetDynamics(&dynamics);
    PhysBody* physBody = dynamics ? dynamics->GetPhysBody() : nullptr;
    if (physBody != nullptr) {
        // CreateVehicleAt took only a heading, so the pitch and roll of the rotation reach the
        // body only here. With keepPlacement the manager's own placement stands.
        if (!keepPlacement) {
            // The spawn passes give the kerb side as the first row, which mirrors the frame: a
            // mirrored matrix is no rotation and the body would stand at heading 0, sliding
            // sideways. The right-hand row follows from up and forward.
            Mat34 proper = rotation;
            Vec4 right;
            right.Cross(rotation.Row(1), rotation.Row(2));
            proper.SetRow(0, Vec4(right.x, right.y, right.z, 0.0f));
            Quat q;
            q.SetFromMat34(proper);
            PhysBody::SetPositionOrientation(physBody, &p, &q);
        }
        // Velocity is set in both placement modes, with w forced to 0 whatever the caller passed.
        const Vec4 v(velocity.x, velocity.y, velocity.z, 0.0f);
        PhysBody::SetLinearVelocity(physBody, &v);
    }
    vehicle->SetStatusSuppressed(vehicleSetting);
    return vehicle;
}
