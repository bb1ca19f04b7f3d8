/*
 * Drives a boat on a physics body: creates it from a position or a state record, advances
 * controls, hull and engine, trails wakes and saves its state. Every creation path goes through
 * CreateBody, which sets the handling parameters and the working fields in f_ that the later calls
 * share. SetControls only stores its inputs; Step smooths them and passes them on, running at most
 * one substep per call. Wakes come from the source in place when the boat was created and go back
 * to it on detach or destruction.
 */
#include "dynamics/BoatDynamics.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/Factory.h"
#include "core/MatrixBlend.h"
#include "core/ScalarMath.h"
#include "dynamics/BoatWake.h"
#include "dynamics/CarStateRecord.h"
#include "dynamics/DynamicsWater.h"
#include "dynamics/PhysBodyState.h"
#include "dynamics/VehicleBody.h"
#include "platform/Debug.h"
#include "physics/PhysBody.h"
#include "world/WaterSurface.h"

VELKOR_REGISTER_OBJECT(BoatDynamics, CreateOnHeap<BoatDynamics>);

namespace {

BoatWakeSource* g_wakeSource = nullptr;

// The car record's test: a squared linear or angular speed of at least 1/64.
bool Moving(const PhysBody* body) { return CarStateRecordSize(body) == kCarStateRecordLong; }

}  // namespace

// CreateBody copies this pointer into the boat, so a new source reaches only boats created
// afterwards.
void SetBoatWakeSource(BoatWakeSource* source) { g_wakeSource = source; }
BoatWakeSource* GetBoatWakeSource() { return g_wakeSource; }

// The query writes the wave height into the point's y in place, so it works on a copy. On false,
// the caller's height is left unwritten.
bool BoatWaterAt(const Vec4& point, float* height) {
    WaterSurface* water = ServiceTable::Get<WaterSurface>(ServiceId::WorldChunkHandler84);
    if (water == nullptr) return false;
    Vec4 p(point.x, point.y, point.z, 0.0f);
    if (!water->WaveHeightAt(&p)) return false;
    *height = p.y;
    return true;
}

// Calls the wake source if any wake is still held, so the source must outlive the boat.
BoatDynamics::~BoatDynamics() { ReleaseWakes(); }

// This is the length of the velocity, never negative; the signed value is f_.forwardSpeed.
float BoatDynamics::GetSpeed() {
    if (body_ == nullptr) return 0.0f;
    Vec4 v;
    PhysBody::GetLinearVelocity(body_, &v);
    return v.LengthXyz();
}

// Either sign is enough: revs above HP[40], or the engineOn flag while revs are still low. Before
// the parameters are set the threshold is 0.
bool BoatDynamics::IsEngineRunning() {
    return GetEngineRevs() > (hp_ ? hp_[40] : 0.0f) || f_.engineOn != 0;
}

void BoatDynamics::GetWheelValues(float out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = 0.0f;
}

void BoatDynamics::GetWheelCompressions(float out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = 0.0f;
}

// The matrices are left unwritten; the zero flags are the only output, so callers must check them
// first.
void BoatDynamics::GetWheelMatrices(Mat44*, uint8_t flags[6]) {
    for (int i = 0; i < 6; ++i) flags[i] = 0;
}

bool BoatDynamics::CreateBody(Vec4 position, Quat orientation, VehicleBody* body) {
    // The default creation makes the body with mass HP[0] and the box moments of HP[67..69].
    if (!DynamicsModelBase::InitAt(position, orientation, body)) return false;
    PhysBody::SetCollisionGroup(body_, kBoatGroup);
    vehicleBody_ = body;
    hp_ = body->HandlingParams();
    const float* hp = hp_;

    // The fields are built aside and assigned in one go, so no value from an earlier life of the
    // object survives.
    BoatFields fresh;
    fresh.waterLow = fresh.waterHigh = DynamicsWaterHeight();
    fresh.power = 1.0f;
    // Starting from the body's own matrix keeps the first rendered blend from sweeping in from
    // somewhere else.
    fresh.previousMatrix = *PhysBody::GetMatrix(body_);
    // HP[44] to HP[47] are scaled by the substep length here, so the engine must be updated once
    // per substep, not once per tick.
    fresh.engine.Init(hp[44] * kSubStep, hp[45] * kSubStep, hp[46] * kSubStep, hp[47] * kSubStep, hp[40], hp[42],
                      8000.0f, 4000.0f, 45.83333f, 15.55556f);
    for (int32_t i = 0; i < 4; ++i) {
        const VehicleAttachmentPoint& a = body->AttachmentPoint(i);
        BoatFields::WakePoint& w = fresh.wakePoints[i];
        w.active = a.present;
        w.part = a.part;
        w.node = a.node;
        w.local = Vec4(a.point.x, a.point.y, a.point.z, 1.0f);
    }
    // Each boat keeps its own probe points.
    const float b = hp[68] / 3.0f;
    const float c = hp[69] / 2.0f;
    // The four probes form a flat rectangle around the body's origin: HP[68] = 3 and HP[69] = 8
    // put them at x = -1 or 1 and z = -4 or 4.
    fresh.probes[0] = Vec4(-b, 0.0f, c, 1.0f);
    fresh.probes[1] = Vec4(-b, 0.0f, -c, 1.0f);
    fresh.probes[2] = Vec4(b, 0.0f, c, 1.0f);
    fresh.probes[3] = Vec4(b, 0.0f, -c, 1.0f);
    f_ = fresh;
    // The source may be null; UpdateWakes then skips any point that has no wake yet.
    effects_ = g_wakeSource;
    return true;
}

bool BoatDynamics::InitAt(Vec4 position, Quat orientation, VehicleBody* body) {
    return CreateBody(position, orientation, body);
}

bool BoatDynamics::Init(const void* configuration, VehicleBody* body) {
    // No record is not a failure here: the boat is made unturned at the origin.
    if (configuration == nullptr) return InitAt(Vec4(0, 0, 0, 1), Quat::Identity(), body);
    const auto* bytes = static_cast<const uint8_t*>(configuration);
    const size_t offset = static_cast<size_t>(bytes[4] | bytes[5] << 8);
    // The interface passes no size, so the longest record is assumed: offset 16 gives 16 +
    // kBoatStateRecordLong.
    return InitSized(bytes, offset + kBoatStateRecordLong, body);
}

bool BoatDynamics::InitSized(const void* container, size_t size, VehicleBody* body) {
    // A record shorter than its layout (or not finite) makes no vehicle rather than one at the origin.
    if (const char* fault =
            StateRecordFault(static_cast<const uint8_t*>(container), container ? size : 0, sizeof(BoatStateHeader))) {
        platform::DebugPrintf("BoatDynamics: state record not whole (%s), no vehicle made\n", fault);
        return false;
    }
    // The boat record is the car record with a 4-byte header: the same reader takes it.
    const CarStateInit state = ReadCarStateRecord(static_cast<const uint8_t*>(container), container ? size : 0, 0.0f);
    const Vec4 position(state.pose.position[0], state.pose.position[1], state.pose.position[2], 1.0f);
    const Quat orientation(state.pose.orientation[0], state.pose.orientation[1], state.pose.orientation[2],
                           state.pose.orientation[3]);
    if (!CreateBody(position, orientation, body)) return false;
    ApplyCarState(state, body_);
    // CreateBody took this matrix before the stored state was applied, so it is taken again.
    f_.previousMatrix = *PhysBody::GetMatrix(body_);
    return true;
}

// Only the body changes; throttle, rudder and engine state carry on as they were.
void BoatDynamics::Teleport(Vec4 position, Quat orientation, Vec4 velocity) {
    if (body_ == nullptr) return;
    PhysBody::SetLinearVelocity(body_, &velocity);
    PhysBody::SetPositionOrientation(body_, &position, &orientation);
}

void BoatDynamics::ReleaseWakes() {
    // The loop goes by reference so that the slots themselves become null, which makes a second
    // call harmless.
    for (BoatWake*& wake : wakes_) {
        if (wake != nullptr && effects_ != nullptr) effects_->ReleaseBoatWake(&wake);
        wake = nullptr;
    }
}

// The wakes were acquired with this controller, so they are given back along with it.
void BoatDynamics::DetachController() {
    controller_ = nullptr;
    ReleaseWakes();
}

// Values outside the range are cut to it, so 1.7 becomes 1. They take effect in the next substep.
void BoatDynamics::SetControls(const DriveControls& controls) {
    // Recordings are untrusted: a non-finite channel keeps the last value.
    if (std::isfinite(controls.values[0])) f_.throttleInput = ClampF(controls.values[0], -1.0f, 1.0f);
    if (std::isfinite(controls.values[1])) f_.steerInput = ClampF(controls.values[1], -1.0f, 1.0f);
}

// Needs a created body; blends from the matrix kept by the last Step towards the current one.
void BoatDynamics::GetRenderMatrix(Mat44* out, float fraction) {
    BlendCameraMatrix(out, f_.previousMatrix, *PhysBody::GetMatrix(body_), fraction, 1, 2);
}

void BoatDynamics::Step() {
    if (body_ == nullptr) return;
    // Must be stored before the substep, so that it holds the pose the tick began with.
    f_.previousMatrix = *PhysBody::GetMatrix(body_);
    f_.accumulator += kTick;
    // The remainder carries over to later ticks. Since one call runs one substep at most, kTick
    // must not exceed kSubStep or the backlog would keep growing.
    if (f_.accumulator > kSubStep) {
        f_.accumulator -= kSubStep;
        // Controls go first so that the engine update below gets this substep's smoothed throttle.
        UpdateControls();
        HullStep();
        f_.engine.Update(f_.forwardSpeed, f_.throttle);
    }
    UpdateWakes();
}

void BoatDynamics::UpdateControls() {
    // Closes a quarter of the gap per substep: full throttle from rest gives 0.25, then 0.4375.
    f_.throttle += (f_.throttleInput - f_.throttle) * 0.25f;
    const float s = f_.steerInput;
    // Multiplying by the absolute value keeps the sign. An input of 0.5 gives square 0.25 and cube
    // 0.125, so a = 0.375 and b = 0.1875; full input still gives 1. This softens small movements
    // around the centre.
    const float square = s * FabsF(s);
    const float cube = s * s * s;
    const float a = (s + square) / 2.0f;
    const float b = (cube + square) / 2.0f;
    // The rate follows the raw input, not the smoothed throttle: HP[62] when it is above zero,
    // HP[63] at zero or in reverse.
    f_.rudder += (a - f_.rudder) * (f_.throttleInput > 0.0f ? hp_[62] : hp_[63]);
    f_.steerShape += (b - f_.steerShape) * 0.2f;
    float k = hp_[173];
    // pi/200 more gain per unit of speed below 40 km/h.
    if (f_.forwardSpeed < 11.111111f) k = hp_[173] + (11.111111f - FabsF(f_.forwardSpeed)) * 0.015707962f;
    f_.rudderAngle = -(f_.steerShape * k);
}

void BoatDynamics::UpdateWakes() {
    if (body_ == nullptr) return;
    const float span = hp_[42] - hp_[40];
    float t;
    if (span != 0.0f) {
        // Maps revs to wake strength: with HP[40] = 1000 and HP[42] = 5000, 2000 revs give 0.25.
        // An empty span would divide by zero, so it becomes a plain on or off.
        t = ClampF((GetEngineRevs() - hp_[40]) / span, 0.0f, 1.0f);
    } else {
        t = GetEngineRevs() > hp_[40] ? 1.0f : 0.0f;
    }
    const Mat44& m = *PhysBody::GetMatrix(body_);
    // The wake points against matrix row 2.
    const Vec4 direction(-m.m[2][0], -m.m[2][1], -m.m[2][2], 0.0f);
    for (int32_t i = 0; i < 4; ++i) {
        const BoatFields::WakePoint& point = f_.wakePoints[i];
        if (!point.active) continue;
        if (!f_.inWater || !f_.engineOn) {
            // The wake is stopped but kept in its slot, ready to restart without a new acquire.
            if (wakes_[i] != nullptr) wakes_[i]->StopAll();
            continue;
        }
        const Vec4 world = Mat44::TransformPoint(m, point.local);
        if (wakes_[i] == nullptr) {
            if (effects_ == nullptr) continue;
            effects_->AcquireBoatWake(controller_, &wakes_[i]);
            // The source may leave the slot null; the next tick then asks again.
            if (wakes_[i] == nullptr) continue;
        }
        // Position and direction are set before the start, so a reused wake does not begin at its
        // old place.
        wakes_[i]->SetPosition(world);
        wakes_[i]->SetDirection(direction, t);
        wakes_[i]->StartAll();
    }
}

int32_t BoatDynamics::StateRecordSize() {
    if (body_ == nullptr) return kBoatStateRecordShort;
    return Moving(body_) ? kBoatStateRecordLong : kBoatStateRecordShort;
}

// Uses the same moving test as StateRecordSize; the body must not change between the two calls, or
// the caller's buffer may not fit.
void BoatDynamics::WriteStateRecord(void* out, const void*) {
    if (body_ == nullptr) return;
    auto* bytes = static_cast<uint8_t*>(out);
    const bool moving = Moving(body_);
    BoatStateHeader header{1, sizeof(BoatStateHeader), static_cast<uint16_t>(moving ? BoatStateHeader::kHasVelocity : 0)};
    std::memcpy(bytes, &header, sizeof header);
    CarPoseSection pose{};
    PhysBodyState::CaptureFull(body_, &pose);
    std::memcpy(bytes + sizeof header, &pose, sizeof pose);
    if (!moving) return;
    CarVelocitySection velocity{};
    PhysBodyState::CaptureFromBody(body_, &velocity);
    std::memcpy(bytes + sizeof header + sizeof pose, &velocity, sizeof velocity);
}

void BoatDynamics::GetStatus(void* statusRecord) {
    auto* s = static_cast<VehicleStatus*>(statusRecord);
    // Cleared first, so a boat without a body reports zeros.
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    if (body_ == nullptr) return;
    const Mat44& m = *PhysBody::GetMatrix(body_);
    s->position = Vec4(m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]);
    PhysBody::GetLinearVelocity(body_, &s->velocity);
    s->velocity.w = 0.0f;
    s->engineRevs = f_.engine.revs;
    s->engineLoad = f_.engine.load;
    s->speed = GetSpeed();
    for (int32_t& surface : s->wheelSurfaces) surface = -1;
    s->engineRunning = IsEngineRunning() ? 1 : 0;
    s->reversing = IsReversing() ? 1 : 0;
    // Full at 45 units per second.
    s->carValues[0] = f_.inWater ? MinF(FabsF(f_.forwardSpeed) * 0.022222223f, 1.0f) : 0.0f;
}

// Works without a body as well; the mode is then recorded alone.
bool BoatDynamics::Disable() {
    f_.forwardSpeed = 0.0f;
    f_.speedChange = 0.0f;
    if (body_ != nullptr) PhysBody::Disable(body_);
    f_.bodyState = kModeDisabled;
    return true;
}

bool BoatDynamics::Activate() {
    if (body_ != nullptr) PhysBody::Activate(body_);
    f_.bodyState = kModeActive;
    return true;
}

// States 2 and 4 silence the wakes without releasing them, so UpdateWakes can start them again.
void BoatDynamics::OnVehicleState(int32_t state) {
    if (state != 2 && state != 4) return;
    for (BoatWake* wake : wakes_)
        if (wake != nullptr) wake->StopAll();
}

StateSize* BoatDynamics::GetStateSize(StateSize* out) {
    *out = StateSize{sizeof(PhysBodyState), alignof(PhysBodyState)};
    return out;
}

// The snapshot holds the body alone; throttle, rudder and engine values in f_ are not part of it.
void BoatDynamics::SaveState(void* out, int32_t) {
    if (body_ == nullptr) return;
    PhysBodyState state;
    state.Capture(body_);
    std::memcpy(out, &state, sizeof state);
}

// With one snapshot it is applied unchanged; with two, the blend at t is applied. Copying into
// locals frees the buffers from any alignment need.
void BoatDynamics::RestoreState(const void* a, const void* b, float t) {
    if (body_ == nullptr || a == nullptr) return;
    PhysBodyState first;
    std::memcpy(static_cast<void*>(&first), a, sizeof first);
    if (b == nullptr) {
        first.Apply(body_);
        return;
    }
    PhysBodyState second;
    std::memcpy(static_cast<void*>(&second), b, sizeof second);
    PhysBodyState::Interpolate(first, second, t).Apply(body_);
}
