/*
 * Runs a car on a rigid body and a table of handling values, from creation through driver input to
 * the getters and records that report it. Init and InitSized read a state record and, like InitAt,
 * end in Initialise, which makes the body the rest relies on. SetControls stores demands in
 * chassis_, Step advances the timers each tick, and SubUpdate passes the demands to the tyre
 * forces whenever kSubStep has built up. SaveHistory keeps the preceding state so getters can
 * blend. bodyState_ is 0 active, 1 driven, 2 asleep or 3 disabled, and has to change together with
 * the physics body.
 */
#include "dynamics/CarDynamics.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/Factory.h"
#include "core/MatrixBlend.h"
#include "core/ScalarMath.h"
#include "dynamics/HandlingParams.h"
#include "dynamics/TyreForces.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/VehicleModelCodes.h"
#include "dynamics/CarStateRecord.h"
#include "platform/Debug.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VehiclePart.h"

VELKOR_REGISTER_OBJECT(CarDynamics, CreateOnHeap<CarDynamics>);

namespace {

// Held but not owned. While it is null, SubUpdate skips the check on the rider of a disabled car.
CarRiderHooks* g_riderHooks = nullptr;

constexpr float kStillSpeed = 0.0625f;
// Compared with a squared angular speed, so the limit itself is 0.0625, the same number as
// kStillSpeed.
constexpr float kStillAngularSquared = 0.00390625f;
constexpr float kSleepAfter = 4.0f;
constexpr float kHeldSleepAfter = 15.0f;
// The cosine of 80 degrees: the y part of the body's up axis drops below it once the car is tipped
// further than that.
constexpr float kUprightY = 0.17365f;

bool Finite(float x) { return std::isfinite(x); }

}  // namespace

void SetCarRiderHooks(CarRiderHooks* hooks) { g_riderHooks = hooks; }
CarRiderHooks* GetCarRiderHooks() { return g_riderHooks; }

CarDynamics::CarDynamics() { Construct(); }

CarDynamics::~CarDynamics() = default;

CarDynamics* CarDynamics::Create() { return new CarDynamics(); }
// The memory must be large enough and aligned for a CarDynamics. Its holder ends the object with a
// destructor call, not with delete.
CarDynamics* CarDynamics::ConstructInPlace(void* memory) { return new (memory) CarDynamics(); }

// Gives the state its defaults before a physics body exists. A surface of -1 means none, and the
// unit normals and identity frames keep direction values usable until the first contact.
void CarDynamics::Construct() {
    std::memset(static_cast<void*>(&chassis_.angularImpulse), 0, sizeof chassis_.angularImpulse);
    chassis_.matrix = Mat44::Identity();
    chassis_.angularImpulse = Vec4(0, 0, 0, 0);
    chassis_.linearImpulse = Vec4(0, 0, 0, 0);
    for (CarWheel& w : chassis_.wheels) {
        w.suspension = 0.0f;
        w.flags = 0;
        w.surface = -1;
        w.sideLoadRatio = 0.0f;
        w.contactPoint = Vec4(0, 0, 0, 1);
        w.normal = Vec4(0, 1, 0, 0);
        w.lateral = Vec4(1, 0, 0, 0);
        w.frame = Mat44::Identity();
        w.contactVelocity = Vec4(0, 0, 0, 0);
        w.slip = Vec4(0, 0, 0, 0);
        w.overload = 0.0f;
        w.lateralSlip = 0.0f;
    }
    chassis_.body = nullptr;
    chassis_.rearWheelSpeed = chassis_.frontWheelSpeed = chassis_.planarSpeed = 0.0f;
    chassis_.presentWheels = 0;
    chassis_.steeringAngle = chassis_.driveDemand = chassis_.steeringTarget = chassis_.launch = 0.0f;
    chassis_.hold = 0;
    chassis_.steeringEffort = 0.0f;
    chassis_.reverse = 0;
    chassis_.airborne = 0;
    chassis_.gearboxThrottle = chassis_.rawThrottle = 0.0f;
    chassis_.disabled = 0;
    chassis_.waterPoints = 0;
    chassis_.engineOn = 0;
    chassis_.driveMultiplier = 1.0f;
    chassis_.sideGripMultiplier = 1.0f;
    chassis_.forcedNeutral = 0;
    chassis_.gearboxBypass = 0;
    chassis_.rayMask = 1;
    chassis_.unlimited = 0;
    chassis_.groundedWheels = 0;
    chassis_.ownerCollisionMode = 4;
    previousTick_ = Mat44::Identity();
    // Has to follow the wheel defaults above, because it copies them into previous_.
    SaveHistory();
    for (int32_t i = 0; i < 6; ++i) {
        inputHeights_[i] = 0.0f;
        inputNormals_[i] = Vec4(0, 1, 0, 0);
        inputSurfaces_[i] = -1;
        halfWidths_[i] = 0.0f;
        smoke_[i] = nullptr;
        trails_[i] = nullptr;
        spray_[i] = nullptr;
        sparks_[i] = 0;
        skidding_[i] = 0;
    }
    for (int32_t i = 0; i < 4; ++i) {
        exhausts_[i] = CarExhaust{0, -1, -1, Vec4(0, 0, 0, 1.0f)};
        exhaustEmitters_[i] = nullptr;
    }
}

// Copies the values that the getters blend from. It must run before a sub-update overwrites them,
// or both ends of the blend would be the same.
void CarDynamics::SaveHistory() {
    previousSteeringTarget_ = chassis_.steeringTarget;
    previousRearSpeed_ = chassis_.rearWheelSpeed;
    previousFrontSpeed_ = chassis_.frontWheelSpeed;
    for (int32_t i = 0; i < 6; ++i) {
        const CarWheel& w = chassis_.wheels[i];
        previous_[i] = CarWheelHistory{w.suspension, w.contactPoint, w.normal, w.lateral, w.frame,
                                       w.contactVelocity, w.overload, w.lateralSlip};
    }
}

// Values read through this pointer switch as soon as useGeneric_ changes. Mass and inertia are
// copied into the physics body, so they also need ApplyMassProperties.
const float* CarDynamics::ActiveHandling() const { return useGeneric_ ? DefaultHandlingParams(6) : handling_; }

// ---- Creation ----

bool CarDynamics::Init(const void* container, VehicleBody* body) {
    if (container == nullptr) return false;
    // Bytes 4 and 5 hold the offset, low byte first: 0x10 and 0x01 give 272. The size passed on
    // then reaches to the end of the longest record at that offset.
    const uint8_t* bytes = static_cast<const uint8_t*>(container);
    // The record lies at the offset word; the caller vouches for its bytes.
    const size_t offset = static_cast<size_t>(bytes[4] | bytes[5] << 8);
    return InitSized(container, offset + kCarStateRecordLong, body);
}

bool CarDynamics::InitSized(const void* container, size_t size, VehicleBody* body) {
    // A record shorter than its layout (or not finite) makes no vehicle rather than one at the origin.
    if (const char* fault =
            StateRecordFault(static_cast<const uint8_t*>(container), container ? size : 0, sizeof(CarStateHeader))) {
        platform::DebugPrintf("CarDynamics: state record not whole (%s), no vehicle made\n", fault);
        return false;
    }
    // Tested before the record is read, because the reader is given entry 3 of the handling table.
    if (body == nullptr || body->HandlingParams() == nullptr) return false;
    const CarStateInit state = ReadCarStateRecord(static_cast<const uint8_t*>(container), container ? size : 0,
                                                  body->HandlingParams()[3]);
    return Initialise(state, body);
}

bool CarDynamics::InitAt(Vec4 position, Quat orientation, VehicleBody* body) {
    return Initialise(CarStateInitAt(position, orientation), body);
}

// Works once per object: an existing body_ makes it return false. The handling table is stored
// before CreateBody, which takes mass, inertia and gearbox values from it. If CreateBody fails,
// body_ is still unset and the call can be repeated.
bool CarDynamics::Initialise(const CarStateInit& state, VehicleBody* body) {
    if (body == nullptr || body_ != nullptr || body->HandlingParams() == nullptr) return false;
    vehicleBody_ = vehicleBodyB_ = body;
    handling_ = body->HandlingParams();
    manager_ = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
    effects_ = DynamicsEffects();
    fadedLaunch_ = 0.0f;
    useGeneric_ = inputsPresent_ = reverseHeld_ = wheelMode_ = 0;
    bodyState_ = 0;
    stillTime_ = reverseHeldTime_ = 0.0f;
    if (!CreateBody(state)) return false;

    const float* hp = handling_;
    chassis_.presentWheels = 0;
    chassis_.hold = 1;
    for (int32_t i = 0; i < 6; ++i) {
        CarWheel& w = chassis_.wheels[i];
        if (body->HasWheel(i)) {
            w.flags |= CarWheel::kPresent;
            ++chassis_.presentWheels;
        }
        halfWidths_[i] = body->WheelHalfWidth(i);
        // Zero in the record means no stored value, so the wheel keeps the static compression set
        // by CreateBody. That is why the body is made before this loop.
        if (state.header.wheels[i] != 0.0f) w.suspension = state.header.wheels[i];
        w.flags &= ~(CarWheel::kDetached | CarWheel::kDamaged);
    }
    // Wheel 5 stands in as the reference when wheel 3 is missing; GetRearSpin reads its flags.
    referenceWheel_ = body->HasWheel(3) ? 3 : 5;
    referencePresent_ = body->HasWheel(referenceWheel_) ? 1 : 0;
    for (int32_t i = 0; i < 4; ++i) {
        const VehicleAttachmentPoint& a = body->AttachmentPoint(i);
        // An attachment point counts when it is marked present and its index is also below the
        // body's count; otherwise the exhaust gets part -1.
        const bool present = a.present != 0 && static_cast<uint32_t>(i) < body->AttachmentCount();
        exhausts_[i] = CarExhaust{static_cast<uint8_t>(present ? 1 : 0), present ? a.part : -1, -1,
                                  Vec4(a.point.x, a.point.y, a.point.z, 1.0f)};
    }
    for (int32_t i = 0; i < 4; ++i) chassis_.wheels[i].flags |= CarWheel::kMain;
    chassis_.wheels[0].flags |= CarWheel::kFront;
    chassis_.wheels[2].flags |= CarWheel::kFront;
    chassis_.wheels[1].flags |= CarWheel::kRear | CarWheel::kDriven;
    chassis_.wheels[3].flags |= CarWheel::kRear | CarWheel::kDriven;
    // Wheel 4 becomes a main wheel when 0 or 1 is missing, and wheel 5 when 2 or 3 is. They do not
    // get the driven flag here, so UpdateStuck does not count them as a way to get free.
    if (!PresentWheel(0) || !PresentWheel(1)) chassis_.wheels[4].flags |= CarWheel::kMain;
    if (!PresentWheel(2) || !PresentWheel(3)) chassis_.wheels[5].flags |= CarWheel::kMain;

    // Both matrices start at the body's real pose, so the first blend does not sweep in from the
    // identity at the origin. The history is saved again for the same reason, now with the
    // recorded suspension values.
    previousTick_ = *PhysBody::GetMatrix(body_);
    chassis_.matrix = previousTick_;
    SaveHistory();
    chassis_.engineOn = chassis_.forcedNeutral = chassis_.unlimited = 0;
    chassis_.driveMultiplier = chassis_.sideGripMultiplier = 1.0f;
    chassis_.gearboxBypass = 1;
    splashStarted_ = 0;
    (void)hp;
    return true;
}

// Builds the physics body from the root collision shape and the handling table. Both failure exits
// come before body_ is assigned, so a false result leaves no body attached to this object.
bool CarDynamics::CreateBody(const CarStateInit& state) {
    const PhysShape* shape = vehicleBody_->RootCollisionObject();
    if (shape == nullptr || g_phys.world == nullptr) return false;
    const Vec4 position(state.pose.position[0], state.pose.position[1], state.pose.position[2], 0.0f);
    const Quat orientation(state.pose.orientation[0], state.pose.orientation[1], state.pose.orientation[2],
                           state.pose.orientation[3]);
    PhysBody* created = nullptr;
    // Only a result of 2 is accepted, and even then a null body is refused.
    if (PhysWorld::CreateBody(g_phys.world, const_cast<PhysShape*>(shape), &position, &orientation, &created) != 2 ||
        created == nullptr)
        return false;
    body_ = created;
    chassis_.body = body_;
    PhysWorld::RefreshBroadphaseBounds(g_phys.world);
    PhysBody::SetCollisionGroup(body_, 1);
    const float* hp = handling_;
    const float rest = vehicleBody_->StaticCompression();
    for (CarWheel& w : chassis_.wheels) w.suspension = rest;
    PhysBody::SetMass(body_, hp[0]);
    const Vec4 moments(hp[15] * hp[26], hp[16] * hp[26], hp[17] * hp[26], 0.0f);
    PhysBody::SetInverseInertia(body_, &moments);
    const Vec4 zero(0, 0, 0, 0);
    PhysBody::SetExtraAcceleration(body_, &zero);
    // The pose and velocities last: setting the moments renormalises the orientation.
    ApplyCarState(state, body_);
    const Vec4 v(state.velocity.linear[0], state.velocity.linear[1], state.velocity.linear[2], 0.0f);
    // The gearbox starts from the length of the recorded velocity, so a car created in motion does
    // not begin as if at rest. The length has no sign and is the same for backward motion.
    chassis_.gearbox.Init(CarGearboxDefinition(hp), v.LengthXyz());
    chassis_.water.Init(body_, vehicleBody_);
    return true;
}

// Repeats the mass set-up of CreateBody with the active table, for use after that table has
// changed. Without the owner's consent the body keeps its old values.
void CarDynamics::ApplyMassProperties() {
    if (body_ == nullptr || !OwnerConsents()) return;
    const float* hp = ActiveHandling();
    PhysBody::SetMass(body_, hp[0]);
    const Vec4 moments(hp[15] * hp[26], hp[16] * hp[26], hp[17] * hp[26], 0.0f);
    PhysBody::SetInverseInertia(body_, &moments);
}

// ---- Pose and simple getters ----

Quat* CarDynamics::GetOrientation(Quat* out) {
    *out = *PhysBody::GetOrientation(body_);
    return out;
}

// Taken from the x and z parts of the forward axis: an axis along +z gives 0 and one along +x
// gives a quarter turn.
float CarDynamics::GetHeading() { return Atan2Approx(chassis_.matrix.m[2][0], chassis_.matrix.m[2][2]); }

// Side 0 reads wheel 1 and other sides read wheel 3; a missing or unloaded wheel gives 0. During a
// launch below hp[21] the gearbox throttle replaces the tyre overload.
float CarDynamics::GetSkidAmount(int32_t side) {
    const int32_t i = side == 0 ? 1 : 3;
    const CarWheel& w = chassis_.wheels[i];
    const bool loaded = PresentWheel(i) && w.suspension > 0.0f;
    const float* hp = ActiveHandling();
    float x;
    if (fadedLaunch_ > 0.0f && hp != nullptr && chassis_.planarSpeed < hp[21])
        x = loaded ? chassis_.gearboxThrottle : 0.0f;
    else
        x = loaded ? w.overload : 0.0f;
    const int32_t level = controller_ ? controller_->GetRecycleFlag() : 0;
    float result;
    if (level == 0) {
        // The step of 0.4 makes slight skids count: 0.1 becomes 0.6, and from 0.25 upwards the
        // result sits at the 0.9 cap.
        result = 2.0f * x;
        if (result > 0.0f) result += 0.4f;
    } else {
        // Four times the cube damps small values, so 0.25 becomes 0.0625. At 0.5 both forms give
        // 0.5, which leaves no jump.
        result = x < 0.5f ? x * (2.0f * x) * (2.0f * x) : x;
    }
    return result > 0.9f ? 0.9f : result;
}

// Negative throttle means braking while the car rolls forward. It also does so at other speeds if
// wheel 0 is missing or neither front wheel is loaded, since ReverseHeld then cannot be true.
bool CarDynamics::IsBraking() {
    if (!(chassis_.rawThrottle < 0.0f)) return false;
    return GetSpeed() > 0.0f || !PresentWheel(0) ||
           !(chassis_.wheels[0].suspension > 0.0f || chassis_.wheels[2].suspension > 0.0f);
}

bool CarDynamics::IsEngineRunning() {
    const float* hp = ActiveHandling();
    return (hp != nullptr && chassis_.gearbox.engineSpeed() > hp[40]) || (chassis_.engineOn && !chassis_.disabled);
}

// Negative throttle starts this state. The stored reverseHeld_ keeps it after the throttle is
// released, for as long as the front wheels still turn backwards and one of them is loaded.
bool CarDynamics::ReverseHeld() const {
    return chassis_.frontWheelSpeed < 0.0f && (chassis_.rawThrottle < 0.0f || reverseHeld_) && PresentWheel(0) &&
           (chassis_.wheels[0].suspension > 0.0f || chassis_.wheels[2].suspension > 0.0f);
}

// The state has to last 0.1 s, which keeps a momentary backward roll from being reported.
bool CarDynamics::IsReversing() { return ReverseHeld() && reverseHeldTime_ >= 0.1f; }

int32_t CarDynamics::GetWheelSurface(int32_t wheel) {
    if (wheel < 0 || wheel >= 6 || vehicleBody_ == nullptr || !vehicleBody_->HasWheel(wheel)) return -1;
    const CarWheel& w = chassis_.wheels[wheel];
    return w.suspension > 0.0001f ? w.surface : -1;
}

bool CarDynamics::IsStationary() { return FabsF(GetSpeed()) < 0.1f; }

// A braked or missing reference wheel reports 0; otherwise the speed is blended from the last two
// sub-updates.
float CarDynamics::GetRearSpin() {
    const int32_t r = referenceWheel_;
    if (!PresentWheel(r) || (chassis_.wheels[r].flags & CarWheel::kBraked)) return 0.0f;
    return Blend(previousRearSpeed_, chassis_.rearWheelSpeed);
}

float CarDynamics::GetFrontSpin() {
    if (!PresentWheel(2) || (chassis_.wheels[2].flags & CarWheel::kBraked)) return 0.0f;
    return Blend(previousFrontSpeed_, chassis_.frontWheelSpeed);
}

void CarDynamics::GetWheelValues(float out[6]) {
    for (int32_t i = 0; i < 6; ++i)
        out[i] = PresentWheel(i) ? Blend(previous_[i].suspension, chassis_.wheels[i].suspension) : 0.0f;
}

float CarDynamics::GetSteeringAngleBlended() {
    return Blend(previousSteeringTarget_, chassis_.steeringTarget) * TyreConstants::kAngleScale;
}

void CarDynamics::GetWheelCompressions(float out[6]) {
    for (int32_t i = 0; i < 6; ++i) out[i] = PresentWheel(i) ? chassis_.wheels[i].suspension : 0.0f;
}

bool CarDynamics::GetWheelMatrix(int32_t wheel, Mat44* out) {
    if (wheel < 0 || wheel >= 6 || !PresentWheel(wheel) || chassis_.wheels[wheel].surface == -1) return false;
    *out = chassis_.wheels[wheel].frame;
    return true;
}

// Takes arrays of six, all three or none. The values serve one sub-update, because SubUpdate
// clears inputsPresent_ at its end, so a caller has to supply them again for the next one.
void CarDynamics::SetWheelInputs(const float* heights, const Vec4* normals, const int32_t* surfaces) {
    if (heights == nullptr || normals == nullptr || surfaces == nullptr) return;
    for (int32_t i = 0; i < 6; ++i) {
        inputHeights_[i] = heights[i];
        inputNormals_[i] = normals[i];
        inputSurfaces_[i] = surfaces[i];
    }
    inputsPresent_ = 1;
}

void CarDynamics::Teleport(Vec4 position, Quat orientation, Vec4 velocity) {
    if (body_ == nullptr) return;
    velocity.w = 0.0f;
    PhysBody::SetLinearVelocity(body_, &velocity);
    PhysBody::SetPositionOrientation(body_, &position, &orientation);
}

void CarDynamics::GetRenderMatrix(Mat44* out, float fraction) {
    BlendCameraMatrix(out, previousTick_, *PhysBody::GetMatrix(body_), fraction, 1, 2);
}

// ---- Owner, effects and body state ----

void CarDynamics::ReleaseWheelEffects() {
    if (effects_ == nullptr) return;
    for (int32_t i = 0; i < 6; ++i) {
        if (smoke_[i]) effects_->ReleaseWheelToggleEmitter(&smoke_[i]);
        if (trails_[i]) effects_->ReleaseSkidMarkTrail(&trails_[i]);
        if (spray_[i]) effects_->ReleaseWheelEmitterSet(&spray_[i]);
    }
}

void CarDynamics::DetachController() {
    controller_ = nullptr;
    ReleaseWheelEffects();
    if (effects_ != nullptr)
        for (WheelEmitter*& e : exhaustEmitters_)
            if (e) effects_->ReleaseWheelEmitter(&e);
}

// Stops the exhaust emitters but keeps them held, so they still have to be released later.
void CarDynamics::OnVehicleState(int32_t state) {
    if (state != 2 && state != 4) return;
    for (WheelEmitter* e : exhaustEmitters_)
        if (e) e->SetEmitting(false);
}

// useGeneric_ is set first because ApplyMassProperties picks its table by that flag.
void CarDynamics::SetBodyParam(uint8_t value) {
    if (!OwnerConsents()) return;
    useGeneric_ = value;
    ApplyMassProperties();
}

// mode is kept in unlimited as well as reverse, since SetControls works out reverse anew and would
// otherwise drop it. The mass is the table value times the factor, so repeated calls do not
// compound; inertia is left as it was.
void CarDynamics::ApplyTuning(uint8_t mode, const TuningRecord& record) {
    chassis_.unlimited = mode;
    chassis_.reverse = mode;
    if (record.applyA) chassis_.driveMultiplier = record.valueA;
    if (record.applyB) chassis_.sideGripMultiplier = record.valueB;
    if (record.applyMass && body_ != nullptr && OwnerConsents()) PhysBody::SetMass(body_, ActiveHandling()[0] * record.massFactor);
}

// record must hold a whole TuningRequest. The byte copy lets it lie at an address that is not
// aligned for that type.
void CarDynamics::SetBodyParams(const void* record) {
    if (record == nullptr) return;
    TuningRequest r;
    std::memcpy(&r, record, sizeof r);
    ApplyTuning(uint8_t(r.mode), r.record);
}

bool CarDynamics::IsStuck() { return stuckTime_ > 5.0f || overturnedTime_ > 7.5f || chassis_.disabled != 0; }

// Clears the speeds because SubUpdate skips the wheel work in state 3, so the getters could go on
// reporting old motion. If the owner refuses, nothing changes.
bool CarDynamics::Disable() {
    if (!OwnerConsents()) return false;
    chassis_.frontWheelSpeed = chassis_.rearWheelSpeed = chassis_.planarSpeed = 0.0f;
    if (body_ != nullptr) PhysBody::Disable(body_);
    bodyState_ = 3;
    return true;
}

bool CarDynamics::Activate() {
    if (!OwnerConsents()) return false;
    if (body_ != nullptr) PhysBody::Activate(body_);
    bodyState_ = 0;
    return true;
}

bool CarDynamics::SetDriven() {
    if (!OwnerConsents()) return false;
    if (body_ != nullptr) PhysBody::SetDriven(body_);
    bodyState_ = 1;
    return true;
}

// Acts on a sleeping body alone, so driver input cannot bring back a disabled body or take a
// driven one out of its state.
void CarDynamics::WakeBody() {
    if (bodyState_ != 2) return;
    if (body_ != nullptr) PhysBody::Wake(body_);
    bodyState_ = 0;
}

// True when a wheel that belongs to the car is detached and the speed is at most 0.15, the square
// root of 0.0225. Callers use it to hold such a car in place.
bool CarDynamics::DetachedWheelRests() const {
    bool detached = false;
    for (const CarWheel& w : chassis_.wheels)
        if ((w.flags & CarWheel::kPresent) && (w.flags & CarWheel::kDetached)) detached = true;
    return detached && body_ != nullptr && PhysBody::GetLinearVelocityPtr(body_)->LengthSquaredXyz() <= 0.0225f;
}

// ---- Controls ----

void CarDynamics::SetControls(const DriveControls& controls) {
    const float throttle = controls.values[0], steer = controls.values[1], launch = controls.values[2];
    // One non-finite channel drops the whole update before anything is written, so the previous
    // demands stay in force.
    if (!Finite(launch) || !Finite(controls.values[3]) || !Finite(controls.values[4]) || !Finite(steer) ||
        !Finite(throttle))
        return;
    if (chassis_.disabled) {
        chassis_.driveDemand = chassis_.steeringTarget = 0.0f;
        chassis_.hold = 0;
        fadedLaunch_ = 0.0f;
        return;
    }
    const float* hp = ActiveHandling();
    if (hp == nullptr) return;
    const int32_t code = vehicleBody_ ? vehicleBody_->ModelCode() : 0;
    float L = launch, drive = 0.0f;
    // For these models the launch channel acts as ordinary drive and no launch takes place; a
    // throttle other than zero replaces it further down.
    if (IsModelSetC(code)) {
        drive = launch;
        L = 0.0f;
    }
    bool held = false;
    if (throttle != 0.0f || steer != 0.0f || launch > 0.0f) {
        stillTime_ = 0.0f;
        WakeBody();
    } else if (bodyState_ < 2) {
        held = DetachedWheelRests();
    }
    if (throttle != 0.0f) drive = throttle;
    chassis_.rawThrottle = chassis_.gearboxThrottle = throttle;
    if (L > 0.0f) {
        const float r = 1.0f - L;
        // Rises steeply and then flattens: L = 0.5 gives (1 - 0.125) x 0.7 + 0.3 = 0.9125. Even a
        // slight launch starts from 0.3.
        chassis_.gearboxThrottle = (1.0f - r * r * r) * 0.7f + 0.3f;
    }
    chassis_.reverse = chassis_.unlimited || drive < -hp[166] ? 1 : 0;
    if (drive < 0.0f) {
        const float owner = controller_ ? controller_->GetScalarState() : GetSpeed();
        // Below hp[22] the strength of negative drive falls in a straight line over a span of
        // hp[23]. With the owner's value at or above hp[22], an input of -1 ends as a demand of
        // hp[19]; half a span below, it ends as half of that.
        const float d = hp[22] - owner;
        float factor = SafeQuotient(hp[19], hp[18]);
        if (d > 0.0f) factor *= 1.0f - SafeQuotient(d, hp[23]);
        drive = -(factor * drive);
    }
    chassis_.driveDemand = hp[18] * drive;
    chassis_.steeringTarget = steer * kFullLock;
    chassis_.hold = held || controls.flags ? 1 : 0;
    // A launch replaces the demand worked out above with hp[18], less a share for drive that is
    // still negative.
    if (L > 0.0f) chassis_.driveDemand = hp[18] - (drive < 0.0f ? FabsF(hp[19] * drive * 0.99f) : 0.0f);
    const float v = chassis_.frontWheelSpeed;
    float fade = 1.0f;
    if (v >= kLaunchFadeEnd)
        fade = 0.0f;
    else if (v >= kLaunchFadeStart)
        fade = MaxF(0.0f, 1.0f - (v - kLaunchFadeStart) * 0.074568f);
    fadedLaunch_ = fade * L;
    // Copied before the line below, so models 20 and 88 keep their steering angle while their
    // target becomes zero.
    chassis_.steeringAngle = chassis_.steeringTarget;
    if (IsModel20Or88(code)) chassis_.steeringTarget = 0.0f;
}

// ---- Step ----

void CarDynamics::Step() {
    // Without a body there is nothing to step. The pose is then stored before any work, as the
    // starting point for GetRenderMatrix.
    if (body_ == nullptr) return;
    previousTick_ = *PhysBody::GetMatrix(body_);
    if (controller_) chassis_.ownerCollisionMode = controller_->GetOwnerKind();
    subStepTime_ += kTick;
    if (subStepTime_ > kSubStep) {
        // Subtracting the step instead of clearing the timer carries the remainder over, which
        // keeps the average rate right. At most one sub-update runs per tick.
        subStepTime_ -= kSubStep;
        SubUpdate();
    }
    // ReverseHeld reads reverseHeld_ from the last tick, so its result is stored after the call.
    const bool reverse = ReverseHeld();
    reverseHeld_ = reverse ? 1 : 0;
    reverseHeldTime_ = reverse ? reverseHeldTime_ + kTick : 0.0f;
    UpdateSleep();
    overturnedTime_ = previousTick_.m[1][1] < kUprightY ? overturnedTime_ + kTick : 0.0f;
    UpdateStuck();
    effectTime_ += kTick;
    if (effectTime_ >= kEffectStep) {
        effectTime_ -= kEffectStep;
        WheelEffects();
    }
}

// Saves the history, takes over the faded launch, refreshes the wheel flags from the controller
// and runs the tyre forces. The tyre part is skipped for a sleeping or disabled body, but the
// inputs are cleared at the end either way.
void CarDynamics::SubUpdate() {
    const float* hp = ActiveHandling();
    SaveHistory();
    chassis_.launch = fadedLaunch_;
    chassis_.forcedNeutral = chassis_.launch > 0.0f && chassis_.planarSpeed < hp[21] ? 1 : 0;
    const int32_t mode = chassis_.ownerCollisionMode;
    chassis_.rayMask = mode == 0 || mode == 1 || mode == 3 || mode == 4 ? 1 : mode == 2 ? 0x20 : 0x100;
    void* rider = nullptr;
    if (controller_) controller_->GetController(&rider);
    // Read before the tyre work so that the test further down can see the depth cross 0.5 within
    // this one sub-update.
    const float depthBefore = chassis_.water.MaxDepth();
    if (bodyState_ == 0 || bodyState_ == 1) {
        for (int32_t i = 0; i < 6; ++i) {
            CarWheel& w = chassis_.wheels[i];
            if (controller_ == nullptr) continue;
            w.flags = controller_->GetWheelFlagA(i) ? w.flags | CarWheel::kDamaged : w.flags & ~CarWheel::kDamaged;
            w.flags = controller_->GetWheelFlagB(i) ? w.flags | CarWheel::kDetached : w.flags & ~CarWheel::kDetached;
        }
        if (rider == nullptr && DetachedWheelRests()) chassis_.hold = 1;
        const bool inputs = inputsPresent_ != 0;
        TyreForces(hp, wheelMode_, inputs ? inputHeights_ : nullptr, inputs ? inputNormals_ : nullptr,
                   inputs ? inputSurfaces_ : nullptr);
        bool onBody = false;
        for (const CarWheel& w : chassis_.wheels) onBody = onBody || (w.flags & CarWheel::kOnBody);
        // Contact with another body restarts the sleep timer, so a car resting on something that
        // may move stays awake.
        if (onBody) {
            stillTime_ = 0.0f;
            WakeBody();
        }
    }
    if (chassis_.disabled && rider != nullptr && g_riderHooks != nullptr && !g_riderHooks->RiderPassesCheck(rider)) {
        g_riderHooks->SendRiderEvent(rider, 5, 0);
        g_riderHooks->NotifyAllB(&controller_);
    }
    // Fires on the crossing, not while the car stays deep, so one plunge gives one splash.
    if (depthBefore < 0.5f && chassis_.water.MaxDepth() >= 0.5f) {
        Vec4 n = *PhysBody::GetLinearVelocityPtr(body_);
        n.w = 0.0f;
        // A velocity near zero is not normalised, which avoids dividing by a length close to zero.
        if (n.LengthSquaredXyz() >= 1e-10f) n.NormaliseXyz(n);
        const float radius = controller_ ? controller_->GetRadius() : vehicleBody_->BoundingRadius();
        // Places the burst between half a radius and a full radius ahead of the centre: moving
        // straight along the car's forward axis gives 1.0, and straight sideways gives 0.5.
        const float reach = (0.5f * FabsF(Vec4::DotXyz(previousTick_.Row(2), n)) + 0.5f) * radius;
        Vec4 p = previousTick_.Row(3);
        p.Set(p.x + n.x * reach, p.y + n.y * reach, p.z + n.z * reach, 1.0f);
        if (effects_ != nullptr) {
            OneShotEmitterEffect* burst = nullptr;
            effects_->AcquireGroundBurst(EffectOwner(), &burst);
            if (burst) burst->Start(p);
        }
        splashStarted_ = 1;
    }
    inputsPresent_ = 0;
}

// Adds the tick first and lets movement reset it, so stillTime_ measures unbroken rest. Only an
// active body is put to sleep, after 4 s or, with an articulation, 15 s.
void CarDynamics::UpdateSleep() {
    stillTime_ += kTick;
    Vec4 v, w;
    PhysBody::GetLinearVelocity(body_, &v);
    PhysBody::GetAngularVelocity(body_, &w);
    float speed = v.LengthXyz();
    float angularSquared = w.LengthSquaredXyz();
    if (vehicleBody_ && IsModel20Or88(vehicleBody_->ModelCode())) {
        // Scaling the readings raises the limits for models 20 and 88: they count as still up to a
        // speed of 0.5 and an angular speed of 0.125.
        speed *= 0.125f;
        angularSquared *= 0.25f;
    }
    // While bodyState_ is 2, a physics state other than 120 also counts as moving, which brings
    // bodyState_ back to 0.
    const bool moving = speed > kStillSpeed || angularSquared > kStillAngularSquared ||
                        (bodyState_ == 2 && PhysBody::GetState(body_) != 120);
    if (moving) {
        stillTime_ = 0.0f;
        WakeBody();
    }
    const bool held = controller_ != nullptr && controller_->GetArticulation() != nullptr;
    if (stillTime_ > (held ? kHeldSleepAfter : kSleepAfter) && bodyState_ == 0 && OwnerConsents()) {
        PhysBody::PutToSleep(body_);
        bodyState_ = 2;
    }
}

// The car is free if it moves faster than 1, or if it is grounded and either the owner kind is 5
// or it stands upright on a loaded, attached, driven main wheel.
void CarDynamics::UpdateStuck() {
    bool free = false;
    if (chassis_.groundedWheels >= 1) {
        if (chassis_.ownerCollisionMode == 5) free = true;
        if (previousTick_.m[1][1] >= kUprightY)
            for (const CarWheel& w : chassis_.wheels) {
                const uint32_t need = CarWheel::kPresent | CarWheel::kDriven | CarWheel::kMain;
                if ((w.flags & need) == need && !(w.flags & CarWheel::kDetached) && w.suspension > 0.0f) free = true;
            }
    }
    if (PhysBody::GetLinearVelocityPtr(body_)->LengthXyz() > 1.0f) free = true;
    if (!free) {
        stuckTime_ += kTick;
        recoveryTime_ = 0.0f;
        return;
    }
    // Stuck time is cleared after more than 3 s of unbroken freedom. Shorter breaks leave it
    // standing: 3 s stuck, 2 s free and 2.1 s stuck add up to 5.1, which passes the limit in
    // IsStuck.
    recoveryTime_ += kTick;
    if (recoveryTime_ > 3.0f) stuckTime_ = recoveryTime_ = 0.0f;
}

// ---- Status and records ----

void CarDynamics::GetStatus(void* statusRecord) {
    DynamicsModelBase::GetStatus(statusRecord);
    VehicleStatus* s = static_cast<VehicleStatus*>(statusRecord);
    s->braking = IsBraking() ? 1.0f : 0.0f;
    s->speed = chassis_.frontWheelSpeed;
    s->skid[0] = GetSkidAmount(0);
    s->skid[1] = GetSkidAmount(1);
    GetWheelCompressions(s->wheelCompressions);
    for (int32_t i = 0; i < 6; ++i) s->wheelSurfaces[i] = GetWheelSurface(i);
    s->engineRunning = IsEngineRunning() ? 1 : 0;
    s->reversing = IsReversing() ? 1 : 0;
    Vec4 v;
    GetVelocity(&v);
    // The factor is 1/45, so a speed of 9 in water reports 0.2.
    s->carValues[0] = chassis_.waterPoints > 0 ? v.Length() * 0.022222223f : 0.0f;
    s->carValues[1] = splashStarted_ ? 1.0f : 0.0f;
    splashStarted_ = 0;
}

int32_t CarDynamics::StateRecordSize() { return CarStateRecordSize(body_); }

void CarDynamics::WriteStateRecord(void* out, const void* descriptor) {
    float wheels[6];
    for (int32_t i = 0; i < 6; ++i) wheels[i] = chassis_.wheels[i].suspension;
    WriteCarStateRecord(static_cast<uint8_t*>(out), body_, wheels,
                        const_cast<uint16_t*>(static_cast<const uint16_t*>(descriptor)));
}

StateSize* CarDynamics::GetStateSize(StateSize* out) {
    *out = StateSize{kCarSnapshotSize, kCarSnapshotAlignment};
    return out;
}

// Saves the body and the six suspension values; timers, gearbox and controls are not passed on.
// The buffer must meet the size and alignment given by GetStateSize.
void CarDynamics::SaveState(void* buffer, int32_t) {
    float wheels[6];
    for (int32_t i = 0; i < 6; ++i) wheels[i] = chassis_.wheels[i].suspension;
    SaveCarSnapshot(buffer, body_, wheels);
}

// The body is restored by the call itself, while the suspension values come back in a local array
// and have to be copied into the chassis.
void CarDynamics::RestoreState(const void* a, const void* b, float t) {
    float wheels[6];
    RestoreCarSnapshot(a, b, t, body_, wheels);
    for (int32_t i = 0; i < 6; ++i) chassis_.wheels[i].suspension = wheels[i];
}
