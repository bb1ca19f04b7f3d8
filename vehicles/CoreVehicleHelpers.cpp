// Part records, glass, contact evaluation, effects, physics and drawing helpers of CoreVehicle.
#include "core/Random.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/DeformDataBlock.h"
#include "vehicles/VehicleClassifiers.h"
#include "vehicles/VehicleEffectPort.h"
#include "vehicles/VertexRing.h"

namespace {

Mat44 CoreVehicleHelpersProduct(const Mat44& a, const Mat44& b) {
    Mat44 r;
    r.Multiply(a, b);
    return r;
}

}  // namespace

// Resets all kMaxParts records, not just the model's, so no slot keeps old state. Body pointers
// are dropped without destroying the bodies, so those have to be released first, as TeardownParts
// does.
void CoreVehicle::InitPartRecords() {
    EnsureParts();
    for (int32_t i = 0; i < kMaxParts; ++i) {
        VehiclePart& p = parts[i];
        p.deformA = p.deformB = 0.0f;
        p.state = VehiclePart::PartAttached;
        p.partFlags = 0;
        p.body = nullptr;
        p.hingeSpring = p.contactCooldown = p.hitStrength = p.bulletDamage = 0.0f;
        p.hingeRestWeight = p.deformTotal = 0.0f;
        p.glassState = 0;
        p.crackCount = 0;
        SetPartFlags(&p, VehiclePart::kHasGlass, i < model.partCount && model.partGlass[i] != 0);
    }
}

void CoreVehicle::SetPartFlags(VehiclePart* part, uint16_t bits, uint8_t on) {
    if (on) part->partFlags |= bits;
    else part->partFlags &= static_cast<uint16_t>(~bits);
}

void CoreVehicle::DestroyPartBody(VehiclePart* part) {
    PhysWorld::DestroyBody(part->body);
    part->body = nullptr;
}

// Cuts the link but keeps the body, and clears its listener so that it no longer points back.
// ReleaseUser runs even without a body, so call this once for each hinged part.
void CoreVehicle::ReleaseHingeLink(VehiclePart* part) {
    if (part->body) {
        PhysBody::DetachLink(part->body);
        PhysBody::SetListener(part->body, nullptr);
    }
    ReleaseUser();
}

void CoreVehicle::TeardownParts() {
    if (!parts) return;
    for (int32_t i = 0; i < kMaxParts; ++i) {
        VehiclePart& p = parts[i];
        // The link goes first, while there is still a body to detach from. Parts in other states
        // can hold a body too, so the destroy step does not look at the state.
        if (p.state == VehiclePart::PartHinged) ReleaseHingeLink(&p);
        if (p.body) DestroyPartBody(&p);
        p.state = VehiclePart::PartAttached;
    }
}

// From intact glass the first hit is only counted, the second cracks it (glassState 1) and the
// third shatters it (2). Special models stop at cracked. The states advance on parts without glass
// as well; HasGlass decides only the pulse and the panes.
void CoreVehicle::CrackGlassByHit(int32_t partIndex) {
    VehiclePart* part = GetPart(partIndex);
    if (!part) return;
    if (part->crackCount < 3) ++part->crackCount;
    if (part->crackCount > 1 && part->glassState == 0) {
        if (part->HasGlass()) statusPulseB = 1;
        if (part->crackCount < 2) part->crackCount = 2;
        part->glassState = 1;
    }
    const bool special = IsSpecialModelCode(model.modelCode);
    if (part->crackCount == 3 && part->glassState <= 1 && !special) {
        if (part->glassState != 2 && part->HasGlass()) ShatterGlassPanes(partIndex);
        part->crackCount = 3;
        part->glassState = 2;
    }
}

void CoreVehicle::CrackGlassByDeformation(int32_t partIndex) {
    VehiclePart* part = GetPart(partIndex);
    if (!part) return;
    const float sum = part->deformA + part->deformB;
    if (sum > 0.75f && part->glassState == 0) {
        if (part->HasGlass()) statusPulseB = 1;
        if (part->crackCount < 2) part->crackCount = 2;
        part->glassState = 1;
    }
    if (sum > 1.0f && part->glassState == 1 && !IsSpecialModelCode(model.modelCode)) {
        if (part->HasGlass()) ShatterGlassPanes(partIndex);
        if (part->crackCount < 3) part->crackCount = 3;
        part->glassState = 2;
    }
}

// Gives a part its own body at partWorld. All checks come before the part is touched, so a false
// return leaves it as it was. The new body overwrites part->body, so call this for a part that
// holds none.
bool CoreVehicle::MakePartBody(int32_t partIndex, const Mat44& partWorld) {
    VehiclePart* part = GetPart(partIndex);
    const VehicleNodeRecord* node = model.PartNode(partIndex);
    PhysBody* vehicleBody = dynamics ? dynamics->GetPhysBody() : nullptr;
    if (!part || !node || !vehicleBody || !g_phys.world) return false;
    const PhysShape* shapes = model.NodeShapes(*node);
    if (!shapes || shapes->partCount < 1) return false;
    // The part's body uses its node's first shape: a one-part view of that shape entry.
    PhysShape* shape = const_cast<PhysShape*>(shapes);
    const Quat orientation = OrientationOf(partWorld);
    const Vec4 position = partWorld.Row(3);
    PhysBody* created = nullptr;
    if (PhysWorld::CreateBody(g_phys.world, shape, &position, &orientation, &created) != 2 || !created) return false;
    PhysBody::SetPositionOrientation(created, &position, &orientation);
    if (model.partRest) {
        const VehiclePartRest& rest = model.partRest[partIndex];
        PhysBody::SetMass(created, rest.mass);
        const Vec4 inertia(rest.inverseInertia[0], rest.inverseInertia[1], rest.inverseInertia[2], 0.0f);
        PhysBody::SetInverseInertia(created, &inertia);
    }
    const int32_t group = PhysBody::GetCollisionGroup(vehicleBody);
    PhysBody::SetCollisionGroup(created, group == 4 ? 5 : group);
    PhysBody::SetFlags(created, PhysBody::GetFlags(vehicleBody) & ~0x02u);
    Vec4 v, w;
    PhysBody::GetLinearVelocity(vehicleBody, &v);
    PhysBody::GetAngularVelocity(vehicleBody, &w);
    Vec4 r;
    // Adds the speed the vehicle's turning gives at the part's place: a spin of (0, 2, 0) with an
    // offset of (0, 0, 1.5) adds 3 along x. Without it a part coming loose in a turn would lag
    // behind.
    r.SubXyz(position, *PhysBody::GetPosition(vehicleBody));
    Vec4 spin;
    spin.Cross(w, r);
    Vec4 pointVelocity;
    pointVelocity.AddXyz(v, spin);
    PhysBody::SetLinearVelocity(created, &pointVelocity);
    PhysBody::SetAngularVelocity(created, &w);
    part->body = created;
    const int32_t a = model.AttachmentOf(*node);
    if (a >= 0) {
        Mat44 vehicleMatrix, inverse;
        dynamics->GetMatrix(&vehicleMatrix);
        inverse.RigidInverse(vehicleMatrix);
        // The world pose times the vehicle's inverse is the pose in the vehicle's frame. dynamics
        // is known to be set here, since vehicleBody came from it.
        const Mat44 relative = CoreVehicleHelpersProduct(partWorld, inverse);
        attachments[a].matrixA = relative;
        attachments[a].matrixB = relative;
        attachments[a].atRest = 0;
        attachments[a].driven = 1;
    }
    return true;
}

// The vehicle's own body comes first, then the parts' bodies in order; what exceeds the capacity
// is left out. SweepTest passes 1 + kMaxParts, which has room for all of them.
int32_t CoreVehicle::CollectBodies(PhysBody* first, PhysBody** out, int32_t capacity) {
    (void)first;
    int32_t count = 0;
    PhysBody* own = dynamics ? dynamics->GetPhysBody() : nullptr;
    if (own && count < capacity) out[count++] = own;
    if (parts)
        for (int32_t i = 0; i < kMaxParts && count < capacity; ++i)
            if (parts[i].body) out[count++] = parts[i].body;
    return count;
}

void CoreVehicle::SweepTest(float scale, VehicleSweepResult* result, int32_t flags) {
    (void)flags;
    // Cleared first, so a missing world reads as no hit. point and normal are written only when
    // something is hit.
    result->hitCount = 0;
    result->body = nullptr;
    if (!g_phys.world) return;
    Mat44 matrix;
    AdjustedMatrix(&matrix);
    const Vec4 half(size.x * scale * 0.5f, size.y * scale * 0.5f, size.z * scale * 0.5f, 0.0f);
    PhysBody* ignored[1 + kMaxParts];
    // The box sits around the vehicle's own bodies, so without this list it would strike them.
    const int32_t ignoredCount = CollectBodies(nullptr, ignored, 1 + kMaxParts);
    PhysSweepHit hit{};
    result->hitCount = PhysWorld::BoxCastQuery(g_phys.world, &matrix, ignored, ignoredCount, &half, &hit, 1);
    if (result->hitCount > 0) {
        result->point = hit.point;
        result->normal = hit.normal;
        result->body = hit.body;
    }
}

void CoreVehicle::GetMatrixAndInverse(Mat44* matrix, Mat44* inverse) {
    AdjustedMatrix(matrix);
    inverse->RigidInverse(*matrix);
}

// The speed is the impulse over the vehicle's mass, but for a part's body the 5.75 test uses the
// part's own mass: an impulse of 1000 on a part of mass 20, on a vehicle of mass 1000, gives speed
// 1 yet is tested as 50. speed and direction are written before that test and point only after it;
// a missing body or a zero mass leaves all three alone.
bool CoreVehicle::ImpactSpeed(PhysBody* ownBody, const VehicleContact& contact, const Vec4& impulse, float* speed,
                              Vec4* direction, Vec4* point, uint8_t* mainBody) {
    if (!ownBody) return false;
    PhysBody* vehicleBody = dynamics ? dynamics->GetPhysBody() : nullptr;
    if (ownBody != vehicleBody) *mainBody = 0;
    const float ownMass = PhysBody::GetMass(ownBody);
    const float vehicleMass = vehicleBody ? PhysBody::GetMass(vehicleBody) : 0.0f;
    if (ownMass == 0.0f || vehicleMass == 0.0f) return false;
    const float lengthSquared = impulse.LengthSquaredXyz();
    const float s = lengthSquared < 1e-10f ? 0.0f : SqrtF(lengthSquared) / vehicleMass;
    *speed = s;
    if (s == 0.0f) direction->Set(0, 0, 0, 0);
    else direction->NormaliseXyz(impulse);
    const float deciding = *mainBody ? s : s * (vehicleMass / ownMass);
    if (deciding < 5.75f) return false;
    if (contact.flags & 1u) *point = contact.worldPoint;
    else *point = Mat44::TransformPoint(*PhysBody::GetMatrix(ownBody), contact.localPoint);
    return true;
}

void CoreVehicle::SpawnGlassDebris(const Vec4& point, const Vec4& direction, float amount) {
    DebrisRing* ring = effects ? effects->GetDebrisRing() : nullptr;
    if (!ring) return;
    if (amount < 0.0f) amount = 0.0f;
    if (amount > 1.0f) amount = 1.0f;
    // Gives 5 to 25 pieces; an amount of 0.5 gives 15.
    ring->Spawn(point, direction, 0.014f * amount, 5 + WholePartOr<int32_t>(20.0f * amount, 0), 1);
}

void CoreVehicle::SpawnDebris(const Vec4& point, const Vec4& direction, int32_t count) {
    if (DebrisRing* ring = effects ? effects->GetDebrisRing() : nullptr) ring->Spawn(point, direction, 0.015f, count, 1);
}

void CoreVehicle::SetScaledColour(float r, float g, float b) {
    if (DebrisRing* ring = effects ? effects->GetDebrisRing() : nullptr) ring->SetTint(r * 0.75f, g * 0.75f, b * 0.75f);
}

void CoreVehicle::EnableFourEffects() {
    for (uint8_t& a : fourEffectsActive) a = 1;
}
void CoreVehicle::DisableFourEffects() {
    for (uint8_t& a : fourEffectsActive) a = 0;
}

void CoreVehicle::AirborneDust() {
    DebrisRing* ring = effects ? effects->GetDebrisRing() : nullptr;
    if (!ring) {
        effectCountdown = 0;
        return;
    }
    // Lets one call in twelve through. The counter restarts before the checks below, so a failed
    // check also waits twelve calls, while a missing ring resets it to 0 and the next call with a
    // ring goes straight on.
    if (effectCountdown > 0) --effectCountdown;
    if (effectCountdown > 0) return;
    effectCountdown = 12;
    if (!dynamics) return;
    float contacts[6];
    dynamics->GetWheelCompressions(contacts);
    for (float c : contacts)
        if (c > 0.0f) return;
    PhysBody* physBody = dynamics->GetPhysBody();
    if (!physBody) return;
    Vec4 v;
    PhysBody::GetLinearVelocity(physBody, &v);
    if (v.LengthSquaredXyz() <= 4.0f) return;
    Vec4 random(FastRandomFloat() * 2.0f - 1.0f, FastRandomFloat() * 2.0f - 1.0f, FastRandomFloat() * 2.0f - 1.0f, 0.0f);
    Vec4 unit;
    unit.NormaliseXyz(random);
    // A random push of length 10 on top of the velocity, all cut to 0.03: at a speed of 20 the
    // travel gives 0.6 and the random part 0.3.
    Vec4 dir = unit.ScaleXyz(10.0f);
    dir.AddXyzInPlace(v);
    dir = dir.ScaleXyz(0.03f);
    ring->Spawn(*PhysBody::GetPosition(physBody), dir, 0.1f, 1, 0);
}

// values[0] is the steering angle, 1 and 2 are the spins of the two wheel sets and 3 to 8 the six
// suspension offsets, as WheelTurns::Of and WheelMatrix read them. A fraction of 0 gives previous
// and 1 gives current.
void CoreVehicle::LerpSteerState(SteerState* out, const SteerState& previous, const SteerState& current, float fraction) {
    for (int i = 0; i < 9; ++i)
        out->values[i] = previous.values[i] + (current.values[i] - previous.values[i]) * fraction;
}

void CoreVehicle::LerpMatrixRows(Mat44* out, const Mat44& a, const Mat44& b, float fraction) {
    // Into a local first: out may be a or b, and the 16 lanes then go four at a time.
    Mat44 r;
    // Blends the elements, not the rotation, so the rows stay near unit length only while a and b
    // are close to each other.
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) r.m[i][c] = a.m[i][c] + (b.m[i][c] - a.m[i][c]) * fraction;
    *out = r;
}

bool CoreVehicle::BodyFrameFromWheels(DynamicsModel* source, Mat44* inOut) {
    if (!source) return false;
    Mat44 wheels[6];
    for (Mat44& w : wheels) w = Mat44::Identity();
    uint8_t flags[6] = {};
    source->GetWheelMatrices(wheels, flags);
    return BodyFrameFromWheelMatrices(wheels, flags, inOut);
}

bool CoreVehicle::BodyFrameFromWheelMatrices(const Mat44 wheels[6], const uint8_t flags[6], Mat44* inOut) {
    // The sum starts from the position already in inOut, so a plain mean of the wheels needs a
    // zero position coming in. Row 3 is written before the test below and so changes even when the
    // result is false.
    Vec4 sum = inOut->Row(3);
    int32_t flagged = 0;
    for (int i = 0; i < 6; ++i) {
        if (!flags[i]) continue;
        const Vec4 p = wheels[i].Row(3);
        sum.Set(sum.x + p.x, sum.y + p.y, sum.z + p.z, sum.w);
        ++flagged;
    }
    inOut->SetRow(3, sum);
    // The axes come from wheels 0, 2 and 3, while 4 and 5 only shift the mean. Passing this test
    // also means flagged is at least 4, so the division is sound.
    if (!(flags[0] && flags[1] && flags[2] && flags[3])) return false;
    const float inv = 1.0f / static_cast<float>(flagged);
    inOut->SetRow(3, Vec4(sum.x * inv, sum.y * inv, sum.z * inv, 1.0f));
    Vec4 x, z, y;
    x.SubXyz(wheels[0].Row(3), wheels[2].Row(3));
    z.SubXyz(wheels[2].Row(3), wheels[3].Row(3));
    Vec4 xn, zn;
    xn.NormaliseXyz(x);
    zn.NormaliseXyz(z);
    y.Cross(xn, zn);
    inOut->SetRow(0, xn);
    inOut->SetRow(1, y);
    inOut->SetRow(2, zn);
    return true;
}

// Wheels 0 and 2 spin by values[1] and the others by values[2]; wheels 0 and 1 are steered as
// well. That makes four kinds of turn, each built once and kept, so steer must not change after
// the first call. The returned reference points into this object and lives no longer than it.
const Mat44& WheelTurns::Of(int32_t wheel) {
    // Spin about the axle (x), then steering about y for the front wheels.
    const int32_t set = (wheel == 0 || wheel == 2) ? 0 : 1;
    const bool front = wheel < 2;
    const int32_t kind = set + (front ? 2 : 0);
    if (!turnMade[kind]) {
        if (!spinMade[set]) {
            spin[set] = CoreVehicle::AxisRotation(Vec4(1, 0, 0, 0), steer.values[1 + set]);
            spinMade[set] = true;
        }
        // The spin comes first: the other way round, a steered wheel would spin about the
        // vehicle's x axis instead of its own axle.
        turn[kind] = front ? CoreVehicleHelpersProduct(spin[set], CoreVehicle::AxisRotation(Vec4(0, 1, 0, 0), steer.values[0])) : spin[set];
        turnMade[kind] = true;
    }
    return turn[kind];
}

void CoreVehicle::WheelMatrix(int32_t wheel, WheelTurns* turns, const VehicleNodeRecord& node, Mat44* out) {
    const int32_t part = model.PartOf(node);
    const Mat44* rest = model.PartRestMatrix(part);
    const Mat44 base = rest ? *rest : Mat44::Identity();
    // The turn, then the rest place, then the suspension.
    Mat44 m = CoreVehicleHelpersProduct(turns->Of(wheel), base);
    const float offset = wheel >= 0 && wheel < 6 ? turns->steer.values[3 + wheel] : 0.0f;
    // Added after the product, so the offset runs straight along the vehicle's y axis whatever the
    // wheel's turn.
    m.m[3][1] += offset;
    *out = m;
}

// Pushes the node's matrix and takes it off again when the node is rejected, so a false return
// leaves the walk balanced; after true the matrix is still there for the caller to pop. Rejected
// are hidden parts and parts no longer attached that have no body.
bool CoreVehicle::NodeFilter(NodeWalk* walk, const VehicleNodeRecord& node, const Mat44* matrices) {
    const int32_t a = model.AttachmentOf(node);
    if (a >= 0) walk->Push(matrices[a]);
    const int32_t p = model.PartOf(node);
    const VehiclePart* part = parts && p >= 0 ? &parts[p] : nullptr;
    if (part && ((part->state > VehiclePart::PartAttached && !part->body) || part->IsHidden())) {
        if (a >= 0) walk->Pop();
        return false;
    }
    return true;
}

int32_t CoreVehicle::DrawDeformRings(int32_t partIndex, RingDrawView* view, const Mat44& partMatrix, bool withGlass) {
    if (!deformData || partIndex < 0 || partIndex >= DeformDataBlock::kParts) return 0;
    int32_t drawn = 0;
    // Kind 0 is drawn in every case and kind 1 only with glass; a null slot holds no ring.
    for (int32_t kind = 0; kind < (withGlass ? 2 : 1); ++kind)
        for (int32_t slot = 0; slot < DeformDataBlock::kSlots; ++slot)
            if (VertexRing* ring = deformData->rings[partIndex][kind][slot]) drawn += ring->Draw(view, partMatrix, nullptr, 0);
    return drawn;
}

// Stores a * b as the newest entry of a ring buffer, over the oldest once it is full. steps is the
// number of extra poses Expand puts between this entry and the one before, based on travel in
// units of scale / 64: with scale 64, a move of 3.5 gives n = 3 and 2 steps.
void TrailHistory::Push(const Mat44& a, const Mat44& b) {
    head = (head + 1) % kDepth;
    entries[head].Multiply(a, b);
    if (count < kDepth) ++count;
    steps[head] = 0;
    if (count >= 2) {
        const Vec4 t0 = Newest(0).Row(3), t1 = Newest(1).Row(3);
        Vec4 d;
        d.SubXyz(t0, t1);
        const int32_t n = WholePartOr<int32_t>(d.LengthXyz() / (scale / 64.0f), 0);
        steps[head] = n != 0 ? n - 1 : 0;
    }
}

// Goes from newest to oldest. A pair with 2 steps gives three poses, at 0, 1/3 and 2/3 of the way,
// and only the first is flagged as a stored one. The oldest entry is blended towards but not
// written itself, so fewer than two entries give 0. Both output arrays need room for max items.
int32_t TrailHistory::Expand(Mat44* out, uint8_t* firstFlags, int32_t max) const {
    int32_t written = 0;
    for (int32_t i = 0; i + 1 < count && written < max; ++i) {
        const Mat44& newer = Newest(i);
        const Mat44& older = Newest(i + 1);
        // The added kDepth * 2 keeps the index from going negative before the modulo.
        const int32_t stepCount = steps[(head - i + kDepth * 2) % kDepth] + 1;
        for (int32_t s = 0; s < stepCount && written < max; ++s) {
            CoreVehicle::LerpMatrixRows(&out[written], newer, older, static_cast<float>(s) / static_cast<float>(stepCount));
            firstFlags[written] = s == 0 ? 1 : 0;
            ++written;
        }
    }
    return written;
}
