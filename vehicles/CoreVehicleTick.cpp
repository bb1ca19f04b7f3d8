// The vehicle's tick, its drive controls, state and listeners, damage level and explosion.
#include <cstring>
#include <initializer_list>

#include "core/Random.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleClassifiers.h"
#include "vehicles/VehicleServices.h"

namespace {

constexpr float kTearAngle = 0.68722343f;
constexpr float kTearTime = 4.0f;
constexpr float kExplosionSpin = 480400.0f;
constexpr int32_t kCoreVehicleTickBoatDynamics = 278;
constexpr int32_t kCoreVehicleTickBikeDynamics = 277;
// An index into the model's handling values, not a damage level; DamageLevel looks the actual
// limit up through it.
constexpr int32_t kWreckThreshold = 36;

// Lands exactly on zero instead of overshooting, and leaves values already at or below zero alone.
void CountDown(float* value) {
    if (*value <= 0.0f) return;
    *value -= CoreVehicle::kTick;
    if (*value < 0.0f) *value = 0.0f;
}

// The cast from void* checks nothing, so the controller and every registered listener must be a
// VehicleOccupant or null.
VehicleCharacter* CharacterOf(void* occupant) {
    return occupant ? static_cast<VehicleOccupant*>(occupant)->GetCharacter() : nullptr;
}

// Models whose end pieces stay on and crumple when the vehicle explodes.
bool KeepsEndPieces(int32_t code) {
    for (int32_t c : {15, 36, 39, 58, 60, 64, 73, 76})
        if (code == c) return true;
    return false;
}

template <class T>
void PutAt(void* record, size_t offset, T value) {
    // Copying bytes lets a value go to any offset without the record being aligned for its type.
    std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(T));
}

}  // namespace

// ---- Tick ----

void CoreVehicle::Tick(int32_t) {
    if (contactCountdown > 0) --contactCountdown;
    // Dropping both marks here makes the part matrices and the damage level be worked out afresh
    // when next asked for in this tick.
    matricesBuilt = 0;
    damageCached = 0;
    // The total starts to run down only after the timer has reached zero. It is the divisor of the
    // fade in SetDriveControls, so it has to stay fixed while the fade lasts.
    if (controlFadeTimer > 0.0f)
        CountDown(&controlFadeTimer);
    else
        CountDown(&controlFadeTotal);
    // From the initial 0.5 the value alternates: 1.0 is not above the limit and stays, then 1.5
    // wraps to 0.5.
    lightPass += 0.5f;
    if (lightPass > 1.0f) lightPass -= 1.0f;
    if (parts) {
        PhysBody* vehicleBody = dynamics ? dynamics->GetPhysBody() : nullptr;
        for (int32_t p = 0; p < model.partCount; ++p) {
            VehiclePart& part = parts[p];
            CountDown(&part.contactCooldown);
            const VehicleNodeRecord* node = model.PartNode(p);
            if (!node || node->type != 4 || !part.body || part.state != VehiclePart::PartHinged) continue;
            // The hinge has to stay open at or beyond the angle without a break; one tick below it
            // starts the wait again.
            if (PhysLink::GetAngle(part.body) < kTearAngle) {
                partTearTimer = 0.0f;
                continue;
            }
            partTearTimer += kTick;
            if (partTearTimer < kTearTime) continue;
            partTearTimer = 0.0f;
            PhysBody* torn = part.body;
            // Scaling the impulse by the part's mass makes its change of speed independent of that
            // mass: -0.375 times the vehicle's velocity. With the vehicle moving at 20 along an
            // axis, the part loses 7.5. Without a vehicle body the velocity stays zero and there
            // is no push.
            const float mass = PhysBody::GetMass(torn);
            Vec4 v(0.0f, 0.0f, 0.0f, 0.0f);
            if (vehicleBody) PhysBody::GetLinearVelocity(vehicleBody, &v);
            const Mat44 partWorld = *PhysBody::GetMatrix(torn);
            // The impulse goes to the body before the debris manager takes it.
            const Vec4 impulse = v.ScaleXyz(-0.375f * mass);
            const Vec4 none(0.0f, 0.0f, 0.0f, 0.0f);
            PhysBody::ApplyImpulse(torn, &impulse, &none);
            SetPartState(p, VehiclePart::PartDetached, partWorld, true);
        }
    }
    for (WheelHit& w : wheelHits) CountDown(&w.cooldown);
    UpdateFire();
    TickAnimations();
    UpdateSteerState();
    UpdateAttachments();
    UpdateLights();
    UpdateDamageSmoke();
    // The dynamics step comes last, so the updates above run on the state before this step.
    if (dynamics) dynamics->Step();
}

// ---- Controls ----

void CoreVehicle::SetDriveControls(const DriveControls& given) {
    if (destroyed) return;
    // A working copy, so that the fade below never alters the stored override. While the override
    // is on, the given controls are ignored altogether.
    DriveControls controls = overrideFlag ? overrideControls : given;
    hornValue = controls.values[3];
    if (controlFadeTimer > 0.0f && controlFadeTotal > 0.0f) {
        // Control returns gradually as the timer runs out: with a total of 2, a timer of 1.5 gives
        // 0.25 and a timer of 0.5 gives 0.75. The test above also keeps the divisor from being
        // zero.
        const float f = 1.0f - controlFadeTimer / controlFadeTotal;
        for (int32_t i : {0, 2}) {
            const float faded = controls.values[i] * f;
            // Only positive values are faded. At a factor of 0.25, 1 becomes 0.25, but -1 would
            // become -0.25, which is larger, so -1 is kept.
            if (faded <= controls.values[i]) controls.values[i] = faded;
        }
    }
    if (!IsInvulnerable()) {
        // Called for its side effect: it brings the wrecked flag up to date before the test below.
        if (!damageCached) DamageLevel();
        VehicleCharacter* driver = CharacterOf(controller);
        // An override keeps a vehicle with a dead driver moving, but not a wrecked one. An
        // invulnerable vehicle skips both checks.
        if (wrecked || (driver && driver->IsDead() && !overrideFlag)) {
            DriveControls zero{};
            if (dynamics) dynamics->SetControls(zero);
            hornValue = 0.0f;
            return;
        }
    }
    // On the special models the horn is the siren switch.
    if (body && body->IsSpecialModel() && controls.values[3] > 0.0f) ToggleChannelGroup();
    if (dynamics) dynamics->SetControls(controls);
}

void CoreVehicle::SetOverrideControls(uint8_t flag, const DriveControls* controls) {
    overrideFlag = flag;
    if (flag && controls) {
        // The copy must precede the call, because SetDriveControls already sees the flag and reads
        // the stored controls. A set flag with null controls keeps the override stored earlier in
        // force.
        overrideControls = *controls;
        SetDriveControls(*controls);
    }
}

void CoreVehicle::SetController(void* newController, uint8_t flag) {
    controller = newController;
    controllerFlag = flag;
    // Clearing the controller leaves light suppression as it was; only a new one lifts it and
    // refreshes the lights at once.
    if (newController) {
        lightsSuppressed = 0;
        UpdateLights();
    }
}

// ---- State and listeners ----

void CoreVehicle::SetState(int32_t value) {
    state = value;
    // States 5 and 6 are not passed to the controller or the listeners, though the dynamics model
    // is told of every state.
    if (value != 5 && value != 6) {
        if (VehicleCharacter* c = CharacterOf(controller)) c->OnVehicleState(value);
        for (int32_t i = 0; i < listenerCount; ++i)
            if (VehicleCharacter* c = CharacterOf(listeners[i].listener)) c->OnVehicleState(value);
    }
    if (dynamics) dynamics->OnVehicleState(value);
}

bool CoreVehicle::AddListener(void* listener, int32_t value) {
    // Null, a full table and a duplicate are all refused; a duplicate keeps the value from its
    // first registration.
    if (!listener || listenerCount >= kMaxListeners) return false;
    for (int32_t i = 0; i < listenerCount; ++i)
        if (listeners[i].listener == listener) return false;
    listeners[listenerCount++] = ListenerPair{listener, value};
    return true;
}

bool CoreVehicle::RemoveListener(void* listener) {
    for (int32_t i = 0; i < listenerCount; ++i) {
        if (listeners[i].listener != listener) continue;
        // The last pair fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
        // Removing the last pair simply clears it.
        listeners[i] = listeners[listenerCount - 1];
        listeners[--listenerCount] = ListenerPair{nullptr, 0};
        return true;
    }
    return false;
}

int32_t CoreVehicle::GetListeners(void** out, int32_t capacity) {
    // Writes no more than the capacity but returns the full count, so a caller can notice a short
    // buffer: 5 listeners with room for 3 write 3 and return 5.
    for (int32_t i = 0; i < listenerCount && i < capacity; ++i) out[i] = listeners[i].listener;
    return listenerCount;
}

// ---- Damage level ----

float CoreVehicle::DamageLevel() {
    // The wrecked flag is refreshed together with the level, so code that changes the damage must
    // clear damageCached or the old result lasts until the next tick.
    if (damageCached) return damageLevel;
    damageCached = 1;
    if (destroyed) {
        damageLevel = 1.0f;
        wrecked = 1;
        return damageLevel;
    }
    // Only the result is limited to 0 to 1, not the stored damage: 0.9 with an offset of 0.3
    // reports 1.0.
    float level = damageOffset + damage;
    damageLevel = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
    // The limit comes from the model's handling, so a vehicle can count as wrecked below full
    // damage; an invulnerable one does not unless it is destroyed.
    wrecked = !IsInvulnerable() && damageLevel >= model.Handling(kWreckThreshold) ? 1 : 0;
    return damageLevel;
}

int32_t CoreVehicle::GetCondition() {
    // The order sets the precedence: destroyed gives 3, then disabled gives 1 even at full damage,
    // then full damage gives 2, and anything else gives 0.
    if (destroyed) return 3;
    if (dynamics && dynamics->GetBodyState() == DynamicsModel::kModeDisabled) return 1;
    return DamageLevel() >= 1.0f ? 2 : 0;
}

bool CoreVehicle::IsWrecked() {
    DamageLevel();
    return destroyed || wrecked;
}

bool CoreVehicle::IsStopped() { return IsWrecked() || (driveSignals && driveSignals->IsStuck()); }

void CoreVehicle::SetFullDamage() {
    damage = 1.0f;
    damageCached = 0;
}

// A wrecked or stuck vehicle reports 1.0 here even if its actual level is lower.
float CoreVehicle::GetDamageOrFull() { return IsStopped() ? 1.0f : DamageLevel(); }

// ---- Status ----

void CoreVehicle::GetStatus(void* out) {
    const bool disabled = dynamics && dynamics->GetBodyState() == DynamicsModel::kModeDisabled;
    // The caller's buffer must hold at least 152 bytes: the destroyed branch clears that many, and
    // the wheel flags reach byte 151.
    auto* bytes = static_cast<uint8_t*>(out);
    if (destroyed) {
        std::memset(out, 0, 152);
        PutAt<float>(out, 4, -500.0f);
        bytes[122] = 1;
        statusPulseA = statusPulseB = 0;
        return;
    }
    bytes[122] = 0;
    for (int32_t w = 0; w < 6; ++w) {
        bytes[140 + 2 * w] = wheelHits[w].flagA;
        bytes[141 + 2 * w] = wheelHits[w].flagB;
    }
    PutAt<float>(out, 80, hornValue);
    // The dynamics model writes into the same record, so the fields set after this call take
    // precedence over anything it put there.
    if (dynamics) dynamics->GetStatus(out);
    bytes[123] = statusPulseA;
    bytes[124] = statusPulseB;
    // The pulses are reported once and then cleared, so a second call sees zeros unless they were
    // raised again in between.
    statusPulseA = statusPulseB = 0;
    bytes[125] = (IsWrecked() && !IsInvulnerable()) || disabled ? 1 : 0;
    bytes[126] = toggleState && !disabled ? 1 : 0;
    PutAt<uint32_t>(out, 108, 0);
    PutAt<uint32_t>(out, 112, 0);
    PutAt<float>(out, 116, variation);
    PutAt<float>(out, 128, fireIntensity);
    if (statusSuppressed) {
        PutAt<uint32_t>(out, 48, 0);
        PutAt<uint32_t>(out, 52, 0);
    }
}

// ---- Explosion ----

void CoreVehicle::Explode() {
    if (destroyed || !body || body->DynamicsType() == kCoreVehicleTickBoatDynamics || appearanceValues[1] == 0.0f || IsInvulnerable())
        return;
    const int32_t mode = dynamics ? dynamics->GetBodyState() : DynamicsModel::kModeActive;
    // All refusals happen before anything is changed, including a failure to create the part
    // records that the loops below depend on.
    if (mode == 1 || mode >= 3 || !EnsureParts()) return;
    // The matrices must be ready before the loop, which uses them to place each detached part in
    // the world.
    BuildPartMatrices();
    Mat44 vehicleMatrix;
    AdjustedMatrix(&vehicleMatrix);
    const bool keepEnds = KeepsEndPieces(model.modelCode);
    const PhysShape* roofShape = nullptr;
    for (int32_t p = 0; p < model.partCount; ++p) {
        const VehicleNodeRecord* node = model.PartNode(p);
        if (!node || IsFixedPart(node->kind, node->type, node->flags)) continue;
        VehiclePart& part = parts[p];
        // The old glass state is tested before it is set to 2 below, so panes already in that
        // state are not shattered again.
        if (part.glassState != 2 && part.HasGlass()) ShatterGlassPanes(p);
        if (part.crackCount < 3) part.crackCount = 3;
        part.glassState = 2;
        if (node->type == 38) {
            part.deformA = part.deformB = 1.0f;
            // The roof stays attached and crumpled, and its shape is remembered to replace the
            // body's shape once the other parts are gone.
            roofShape = model.NodeShapes(*node);
            continue;
        }
        if (keepEnds && (node->type == 37 || node->type == 39)) {
            part.deformA = part.deformB = 1.0f;
            continue;
        }
        const int32_t a = model.AttachmentOf(*node);
        Mat44 partWorld;
        // The part's attachment matrix is carried into the world by the vehicle's matrix; a part
        // without an attachment takes the vehicle's own placement.
        partWorld.Multiply(a >= 0 ? partMatrices[a] : Mat44::Identity(), vehicleMatrix);
        SetPartState(p, VehiclePart::PartDetached, partWorld, true);
    }
    for (int32_t n = 0; n < model.nodeCount; ++n) {
        if (model.nodes[n].kind != 2) continue;
        WheelHit& w = wheelHits[WheelOfType(model.nodes[n].type)];
        // A set flagB marks a wheel already dealt with, which prevents it from being knocked off
        // twice.
        if (w.flagB) continue;
        w.flagA = 1;
        KnockOffWheel(n, vehicleMatrix);
        w.flagB = 1;  // even for a wheel node without a matrix slot
    }
    for (int32_t i = 0; i < kMaxParts; ++i) BreakLight(i, 1, lightSetup[i].type);
    // Set before the occupants are hurt, so a call back into Explode from TakeDamage returns at
    // the first test.
    destroyed = 1;
    PhysBody* physBody = dynamics ? dynamics->GetPhysBody() : nullptr;
    if (roofShape && !keepEnds && physBody) {
        shapeSwapped = 1;
        PhysBody::SetShape(physBody, const_cast<PhysShape*>(roofShape));  // shared, never written
    }
    if (physBody && body->DynamicsType() != kCoreVehicleTickBikeDynamics) {
        const Vec4* moments = PhysBody::GetInverseInertia(physBody);
        float (*random)() = randomFloat ? randomFloat : &FastRandomFloat;
        const float m[3] = {moments->x, moments->y, moments->z};
        float torque[3];
        for (int32_t i = 0; i < 3; ++i) {
            const float r = random();
            // Dividing by the inverse moment multiplies by the inertia, so the spin gained does
            // not depend on how heavy the body is. A random 0.5 with an inverse moment of 0.001
            // gives a torque of 240200000.
            torque[i] = m[i] != 0.0f ? r * kExplosionSpin / m[i] : 0.0f;  // no spin about a zero moment
        }
        const Vec4 t(torque[0], torque[1], torque[2], 0.0f);
        PhysBody::SetTorque(physBody, &t);
    }
    // Walking backwards also tolerates a listener that removes itself while being hurt: the pair
    // moved into its slot has already been handled, so none is skipped.
    for (int32_t i = listenerCount - 1; i >= 0; --i)  // last pair first
        if (listeners[i].value)
            if (VehicleCharacter* c = CharacterOf(listeners[i].listener)) c->TakeDamage(1000.0f, this);
    // The controller takes damage only when its flag was set in SetController, just as listeners
    // need a nonzero value.
    if (controllerFlag)
        if (VehicleCharacter* c = CharacterOf(controller)) c->TakeDamage(1000.0f, this);
}
