/*
 * Couples trailers to a tractor and releases them, keeping legs, collision shape, inertia and
 * cool-down in step. PostSetup fills the shape table and must run before a state change selects
 * from it. AcceptTractor and ReleaseTractor update the state fields first, then pick the shape
 * from them through ShapeIndex. Events can start an uncoupling or a ramp request, and each tick
 * runs down the cool-down that IsReadyToCouple waits for. Towed input goes straight to the base
 * class, because the trailers' own SetDriveControls ignores its argument.
 */
#include "vehicles/SemiTrailer.h"

#include <cstring>

#include "core/Factory.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "vehicles/SimObjectPool.h"

namespace {

TrailerSoundSwitch* g_trailerSound = nullptr;

RootObject* CreateSemiTrailer() { return new SemiTrailer(); }
RootObject* CreateRampSemiTrailer() { return new RampSemiTrailer(); }

constexpr int32_t kStatusPartWord = 108;
constexpr int32_t kStatusPartPosition = 112;

}  // namespace

VELKOR_REGISTER_OBJECT(SemiTrailer, CreateSemiTrailer);
VELKOR_REGISTER_OBJECT(SemiTrailer290, CreateSemiTrailer);
VELKOR_REGISTER_OBJECT(RampSemiTrailer, CreateRampSemiTrailer);
VELKOR_REGISTER_OBJECT(RampSemiTrailer292, CreateRampSemiTrailer);
VELKOR_REGISTER_SIM_OBJECT(SemiTrailer, SemiTrailer);
VELKOR_REGISTER_SIM_OBJECT(SemiTrailer, SemiTrailer290);
VELKOR_REGISTER_SIM_OBJECT(RampSemiTrailer, RampSemiTrailer);
VELKOR_REGISTER_SIM_OBJECT(RampSemiTrailer, RampSemiTrailer292);

// The switch is not owned here: it must outlive its use or be replaced with null first.
void SetTrailerSoundSwitch(TrailerSoundSwitch* soundSwitch) { g_trailerSound = soundSwitch; }
TrailerSoundSwitch* GetTrailerSoundSwitch() { return g_trailerSound; }

// ---- Shared by both trailers ----

void TrailerVariant::ClearCouplingFields() {
    LinkOwner();
    couplingListener = nullptr;
    tractor = nullptr;
    couplingCooldown = 0.0f;
    shapes.Clear();
}

// The clamp matters because IsReadyToCouple compares with exactly 0. From 2.5 seconds at 1/120 per
// tick the wait is about 300 ticks.
void TrailerVariant::TickCooldown() {
    if (couplingCooldown > 0.0f) {
        couplingCooldown -= kTick;
        if (couplingCooldown < 0.0f) couplingCooldown = 0.0f;
    }
}

void TrailerVariant::Tick(int32_t ignored) {
    TickCooldown();
    VehicleVariant::Tick(ignored);
}

void TrailerVariant::HandleEvent(VehicleEvent* event) {
    if (!event) return;
    switch (event->kind) {
        case kEventTrailerQuery:
            event->answer = 1;
            return;
        case kEventUncouple:
            UncoupleFromTractor();
            return;
        case kEventPartnerQuery:
            // The payload is optional. When given, it must point to a vehicle pointer, which
            // receives null while the trailer is uncoupled.
            if (event->payload) *static_cast<VehicleEntityBase**>(const_cast<void*>(event->payload)) = tractor;
            event->answer = tractor ? 1 : 0;
            return;
        default:
            VehicleVariant::HandleEvent(event);
    }
}

void TrailerVariant::Explode() {
    UncoupleFromTractor();
    VehicleVariant::Explode();
}

bool TrailerVariant::DropLooseParts(bool reattach) { return tractor ? false : VehicleVariant::DropLooseParts(reattach); }

bool TrailerVariant::ContainsVehicle(VehicleEntityBase* vehicle) {
    PhysBody* own = CorePhysBody();
    return own && BoxHoldsVehicle(PhysBody::GetShape(own), vehicle);
}

void TrailerVariant::TowedDriveControls(DriveControls* controls) {
    if (!controls) return;
    controls->values[2] = 0.0f;
    // Calls the base version explicitly, since the virtual one would drop the controls. The zeroed
    // value stays zero in the caller's record too.
    VehicleVariant::SetDriveControls(*controls);
}

// Restarts a cool-down that is still running; one that has reached 0 stays there, so a ready
// trailer is not blocked again.
void TrailerVariant::RefreshCouplingCooldown() {
    if (couplingCooldown > 0.0f) couplingCooldown = kCooldown;
}

// Expects k to carry the handling factors already: [26] alone when uncoupled, [26] * [28] when
// coupled.
void TrailerVariant::SetInertiaScaled(float k) {
    PhysBody* body = CorePhysBody();
    if (!body || !core || !core->model.handling) return;
    const float* h = core->model.handling;
    const Vec4 inertia(k * h[15], k * h[16], k * h[17], 0.0f);
    PhysBody::SetInverseInertia(body, &inertia);
}

void TrailerVariant::AcceptTractor(VehicleEntityBase* newTractor) {
    tractor = newTractor;
    legsDown = 0;
    if (couplingListener) couplingListener->OnTractorChanged(newTractor);
    if (legsPart != -1) SendPartVisibility(legsPart, 0);
    // legsDown must be 0 by now, as the index is built from it. A SemiTrailer with its auxiliary
    // part hidden goes from 1 + 2 * 1 = 3 to 1 + 2 * 0 = 1.
    SelectShape(shapes, ShapeIndex());
    if (core && (InertiaAlways() || !core->GetArticulation()) && core->model.handling)
        SetInertiaScaled(core->model.handling[26] * core->model.handling[28]);
    SwitchSound(1);
}

void TrailerVariant::ReleaseTractor() {
    tractor = nullptr;
    if (couplingListener) couplingListener->OnTractorChanged(nullptr);
    PhysBody* body = CorePhysBody();
    Vec4 v(0.0f, 0.0f, 0.0f, 0.0f);
    if (body) PhysBody::GetLinearVelocity(body, &v);
    // The limit is 200 units per second, squared to spare the root. A faster trailer keeps its
    // legs up and gets no cool-down. Without a body the velocity stays zero and counts as slow.
    if (v.x * v.x + v.y * v.y + v.z * v.z <= kLegsSpeedSquared) {
        if (legsPart != -1 || !LegsNeedPart()) {
            SendPartVisibility(legsPart, 1);
            legsDown = 1;
            SelectShape(shapes, ShapeIndex());
        }
        couplingCooldown = kCooldown;
    }
    if (core && (InertiaAlways() || !core->GetArticulation()) && core->model.handling)
        SetInertiaScaled(core->model.handling[26]);
    SwitchSound(0);
}

// ---- SemiTrailer ----

void SemiTrailer::PostSetup() {
    ClearCouplingFields();
    legsDown = 1;
    auxState = 1;
    PhysBody* body = CorePhysBody();
    TakeOverListener(body);
    shapes.data[3] = body ? PhysBody::GetShape(body) : nullptr;
    couplingPoint.Set(0.0f, 0.0f, 0.0f, 1.0f);
    NodePosition(&couplingPoint, 3, 34);

    legsPart = FindPartIndex(1, 45);
    auxPart = FindPartIndex(1, 86);
    shapes.data[0] = FindNodeShape(1, 68);
    shapes.data[1] = FindNodeShape(1, 66);
    if (FindNodeIndex(1, 66) < 0 && FindNodeIndex(1, 86) < 0) shapes.data[1] = FindNodeShape(1, 45);
    shapes.data[2] = FindNodeShape(1, 67);
    for (int32_t i = 0; i < 3; ++i)
        if (!shapes.data[i]) shapes.data[i] = shapes.data[3];
    shapes.sets[3] = core->GetShapeSet();
    BuildShapeEntry(shapes, 1, 0);
    BuildShapeEntry(shapes, 2, 1);
    BuildShapeEntry(shapes, 0, 2);
    SelectShape(shapes, 3);

    // SetAuxState returns early when nothing changes. Starting from 0 makes the call below go
    // through, so the part is really hidden and auxState ends as 1.
    auxState = 0;
    SetAuxState(0);
    core->SetAttachedObject(this);
}

void SemiTrailer::SetAuxState(uint8_t flag) {
    // The stored state is the inverse of the flag: any non-zero flag gives 0 (shown), zero gives 1
    // (hidden).
    const int32_t v = flag == 0 ? 1 : 0;
    if (auxState == v) return;
    auxState = v;
    if (auxPart != -1) SendPartVisibility(auxPart, flag);
    SelectShape(shapes, ShapeIndex());
}

void SemiTrailer::Render(RenderView* view) {
    if (core && auxState == 0) {
        const int32_t s = core->GetState();
        // States 2, 4 and 5 are left as they are; any other becomes 6 before the base class draws.
        if (s != 2 && s != 4 && s != 5) core->SetState(6);
    }
    VehicleVariant::Render(view);
}

void SemiTrailer::GetAuxMatrix(Mat44* out) {
    Mat44 world;
    GetMatrix(&world);
    // Without a core, an auxiliary part or a rest matrix, the result is the plain world matrix.
    const Mat44* rest = core && auxPart != -1 ? core->model.PartRestMatrix(auxPart) : nullptr;
    *out = rest ? Mul(RigidInverseOf(*rest), world) : world;
}

void SemiTrailer::ResetColourPassThrough(int32_t) {
    if (core) core->ResetColour();
}

void SemiTrailer::SwitchSound(int32_t on) {
    if (g_trailerSound) g_trailerSound->SwitchBoundSound(this, on);
}

// ---- RampSemiTrailer ----

void RampSemiTrailer::PostSetup() {
    ClearCouplingFields();
    towedInputSeen = 0;
    rampState = rampTarget = 0;
    rampProgress = 0.0f;
    legsDown = 0;
    PhysBody* body = CorePhysBody();
    TakeOverListener(body);
    shapes.data[0] = body ? PhysBody::GetShape(body) : nullptr;
    couplingPoint.Set(0.0f, 0.0f, 0.0f, 1.0f);
    NodePosition(&couplingPoint, 3, 34);

    legsPart = FindPartIndex(1, 45);
    rampPart = FindPartIndex(1, 61);
    shapes.data[1] = FindNodeShape(1, 61);
    if (!shapes.data[1]) shapes.data[1] = shapes.data[0];
    shapes.data[2] = FindNodeShape(1, 45);
    if (!shapes.data[2]) shapes.data[2] = shapes.data[0];
    shapes.sets[0] = core->GetShapeSet();
    BuildShapeEntry(shapes, 2, 1);
    BuildShapeEntry(shapes, 3, 2);
    BuildShapeEntry(shapes, 1, 0);
    SelectShape(shapes, 0);
    core->SetAttachedObject(this);
}

void RampSemiTrailer::Tick(int32_t ignored) {
    // The base tick is called directly below, past TrailerVariant::Tick, so the cool-down has to
    // be counted here, and once only.
    TickCooldown();
    if (!towedInputSeen && rampState == 1) {
        DriveControls hold{{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1};
        if (tractor) tractor->SetDriveControls(hold);
        else VehicleVariant::SetDriveControls(hold);
    }
    // Cleared after the hold is sent, so that the next tick sees just the input that arrives in
    // between.
    towedInputSeen = 0;
    VehicleVariant::Tick(ignored);
}

void RampSemiTrailer::HandleEvent(VehicleEvent* event) {
    if (!event) return;
    if (event->kind == kEventPartOut) {
        // A request is taken only when no movement is under way and the state differs. Progress
        // starts at 1, so GetPartPositionA begins at 1 - 1 = 0 on the way out and at 1 on the way
        // in.
        if (rampProgress == 0.0f && rampState != 1) {
            rampTarget = 1;
            rampProgress = 1.0f;
        }
        return;
    }
    if (event->kind == kEventPartIn) {
        if (rampProgress == 0.0f && rampState != 0) {
            rampTarget = 0;
            rampProgress = 1.0f;
        }
        return;
    }
    TrailerVariant::HandleEvent(event);
}

void RampSemiTrailer::GetStatus(void* out) {
    // The base fills the record first, so the two fields written afterwards stand. The caller's
    // record must reach at least 116 bytes.
    VehicleVariant::GetStatus(out);
    const int32_t word = 0;
    const float position = GetPartPositionA();
    std::memcpy(static_cast<uint8_t*>(out) + kStatusPartWord, &word, 4);
    std::memcpy(static_cast<uint8_t*>(out) + kStatusPartPosition, &position, 4);
}

void RampSemiTrailer::TowedDriveControls(DriveControls* controls) {
    // Marked even for null controls, which keeps Tick from sending its hold.
    towedInputSeen = 1;
    TrailerVariant::TowedDriveControls(controls);
}

// Changes the tractor's record in place: the first three values become 0 and flags 1, while values
// 3 and 4 pass unchanged.
void RampSemiTrailer::FilterTractorControls(DriveControls* controls) {
    if (!controls || rampState != 1) return;
    controls->values[0] = controls->values[1] = controls->values[2] = 0.0f;
    controls->flags = 1;
}
