/*
 * Passes one physics contact to the game systems that react to it, in a fixed order: the bodies'
 * listeners, pursuit, the pair listeners, sound, rumble and last the dust puff. They share one
 * frame, which is exchanged in place for side B's listener and must be exchanged back before later
 * steps read it. A missing port skips its own step and leaves the others running. Steepness and
 * the contact point are worked out once, after the listeners, and serve both the sound and the
 * dust.
 */
#include "world/ContactDispatch.h"

#include <cmath>
#include <utility>

#include "physics/PhysBody.h"
#include "physics/PhysContact.h"
#include "world/ContactListener.h"
#include "world/GameplayPorts.h"
#include "world/ImpactSoundSink.h"
#include "world/WorldEffectPort.h"
#include "world/WorldManager.h"

namespace contact_dispatch {

namespace {

constexpr float kContactDispatchNearZero = 1e-10f;
constexpr float kDustSteepness = 0.259f;
constexpr float kDustSpeedSquared = 25.0f;
constexpr float kStep = 1.0f / 120.0f;

Vec4 Xyz(const Vec4& v) { return Vec4(v.x, v.y, v.z, 0.0f); }

Vec4 UnitOrZero(const Vec4& v) {
    Vec4 u = Xyz(v);
    // The test is on the squared length, so vectors shorter than 0.00001 count as having no
    // direction and are not normalised.
    if (u.LengthSquaredXyz() < kContactDispatchNearZero) return Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    u.NormaliseXyz(u);
    return u;
}

ContactListener* ListenerOf(const PhysBody* body) {
    if (body == nullptr || body->listener == nullptr) return nullptr;
    ContactListener* listener = nullptr;
    static_cast<const OwnerLink*>(body->listener)->GetPointer(&listener);
    return listener;
}

// Null covers both a body without a link and a link without a vehicle; the pursuit step tells them
// apart by looking at body->listener itself.
VehicleEntityBase* VehicleOf(const PhysBody* body) {
    if (body == nullptr || body->listener == nullptr) return nullptr;
    VehicleEntityBase* vehicle = nullptr;
    static_cast<const OwnerLink*>(body->listener)->GetOwner(&vehicle);
    return vehicle;
}

// The contact as the listener of side A sees it.
VehicleContact SideAContact(PhysBody* own, PhysBody* other, PhysContactFrame* frame, const Vec4& impact) {
    // The own body must not be null, since its matrix is read below. The dispatch calls this only
    // after ListenerOf found a listener on it, which rules null out.
    VehicleContact contact{};
    contact.ownBody = own;
    contact.otherBody = other;
    contact.worldPoint = ContactPoint(*frame, own, nullptr);
    Mat44 inverse;
    inverse.RigidInverse(*PhysBody::GetMatrix(own));
    // ContactPoint answers with w = 0, so the point is rebuilt with w = 1 to be transformed as a
    // position.
    contact.localPoint = Mat44::TransformPoint(inverse, Vec4(contact.worldPoint.x, contact.worldPoint.y,
                                                              contact.worldPoint.z, 1.0f));
    // Normal and impulse are the same for both listeners: SwapSides leaves the contact axes alone,
    // and neither vector is negated for side B.
    contact.normal = Xyz(frame->contactToWorld[2]);
    contact.impulse = impact;
    contact.flags = 0;
    contact.surface = static_cast<uint32_t>(frame->surfaceA);
    contact.otherSurface = static_cast<uint32_t>(frame->surfaceB);
    contact.record = frame;
    return contact;
}

void StartDust(OneShotEmitterEffect* puff, const Vec4& point, PhysBody* a, PhysBody* b) {
    Vec4 offsets[2] = {Vec4(0.0f, 0.0f, 0.0f, 0.0f), Vec4(0.0f, 0.0f, 0.0f, 0.0f)};
    Vec4 v(0.0f, 0.0f, 0.0f, 0.0f);
    PhysBody* bodies[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        if (bodies[i] == nullptr || !PhysBody::IsDynamic(bodies[i])) continue;
        Vec4 offset;
        offset.SubXyz(point, *PhysBody::GetPosition(bodies[i]));
        offsets[i] = UnitOrZero(offset);
        Vec4 velocity;
        PhysBody::GetLinearVelocity(bodies[i], &velocity);
        v.AddXyz(v, velocity);
    }
    // Offsets of two bodies on opposite sides of the point cancel out; the direction is then zero
    // and the velocity alone aims the puff.
    const Vec4 dir = UnitOrZero(Vec4(0.5f * offsets[0].x + 0.5f * offsets[1].x, 0.5f * offsets[0].y + 0.5f * offsets[1].y,
                                     0.5f * offsets[0].z + 0.5f * offsets[1].z, 0.0f));
    // The puff leans against the summed velocity by a sixteenth of it. With dir (0, -1, 0) and v
    // (16, 0, 0), d is (-1, -1, 0), normalised to (-0.707, -0.707, 0); the fabs below turns y to
    // 0.707, so the puff never points down.
    Vec4 d(dir.x - 0.0625f * v.x, dir.y - 0.0625f * v.y, dir.z - 0.0625f * v.z, 0.0f);
    if (d.LengthSquaredXyz() < kContactDispatchNearZero) d.Set(0.0f, 1.0f, 0.0f, 0.0f);
    else d.NormaliseXyz(d);
    Vec4 position = point;
    if (v.LengthSquaredXyz() > kDustSpeedSquared) {
        // Above speed 5 the puff starts half a step ahead along the motion: a velocity of 24 moves
        // it 24 / 240 = 0.1.
        const float k = 0.5f * kStep;
        position.Set(position.x + v.x * k, position.y + v.y * k, position.z + v.z * k, 0.0f);
    }
    puff->StartWithDirection(position, Vec4(d.x, std::fabs(d.y), d.z, 0.0f), 1.0f);
}

}  // namespace

float Steepness(const PhysContactFrame& frame) {
    // The added 1 keeps the root at 1 or more, so a contact at rest gives 0 instead of dividing by
    // zero. (6, 0, 1) gives 1 / sqrt(37) = 0.164, while (0, 0, 6) gives 6.
    const Vec4& c = frame.relativeVelocity;
    return std::fabs(c.z) / std::sqrt(c.x * c.x + 1.0f + c.y * c.y);
}

Vec4 ContactPoint(const PhysContactFrame& frame, const PhysBody* a, const PhysBody* b) {
    const PhysBody* body = a != nullptr ? a : b;
    if (body == nullptr) return Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    const Vec4 lever = PhysContactFrame::ToWorld(&frame, Xyz(a != nullptr ? frame.leverA : frame.leverB));
    const Vec4& position = *PhysBody::GetPosition(body);
    return Vec4(lever.x + position.x, lever.y + position.y, lever.z + position.z, 0.0f);
}

// The contact axes and relativeVelocity are not touched, so a second call restores the frame
// except for the cleared w values.
void SwapSides(PhysContactFrame* frame) {
    const Vec4 velocity = Xyz(frame->velocityA), angular = Xyz(frame->angularVelocityA), lever = frame->leverA;
    const int32_t surface = frame->surfaceA;
    frame->velocityA = Xyz(frame->velocityB);
    frame->angularVelocityA = Xyz(frame->angularVelocityB);
    frame->leverA = frame->leverB;
    frame->surfaceA = frame->surfaceB;
    frame->velocityB = velocity;
    frame->angularVelocityB = angular;
    frame->leverB = lever;
    frame->surfaceB = surface;
    std::swap(frame->partA, frame->partB);
}

// A code in neither list does not block the dust: 11 with 1 passes, 11 with 2 fails because 2 is
// hard, and 1 with 6 fails because neither is dusty.
bool DustySurfaces(int32_t a, int32_t b) {
    auto dusty = [](int32_t s) { return s == 11 || s == 13 || s == 16 || s == 24 || s == 25; };
    auto hard = [](int32_t s) {
        switch (s) {
            case 2: case 3: case 4: case 5: case 7: case 10: case 12: case 14: case 17: case 19: case 20:
                return true;
            default:
                return false;
        }
    };
    return (dusty(a) || dusty(b)) && !hard(a) && !hard(b);
}

}  // namespace contact_dispatch

void HandlePhysicsContact(PhysBody* first, PhysBodyHead* second, PhysContactFrame* frame, const Vec4* impact) {
    using namespace contact_dispatch;
    if (frame == nullptr) return;
    PhysBody* a = first;
    // The kind test must come before the cast, as only a dynamic second side is a PhysBody. For
    // other kinds b stays null, and the steps below treat the contact as one-sided.
    PhysBody* b = second != nullptr && second->kind == kPhysKindDynamic ? static_cast<PhysBody*>(second) : nullptr;
    const Vec4 j = impact != nullptr ? Xyz(*impact) : Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    const GameplayPorts& ports = GameplayPorts::Installed();

    // Each listener sees its own side as side A.
    if (ContactListener* listener = ListenerOf(a)) listener->OnContact(SideAContact(a, b, frame, j));
    if (ContactListener* listener = ListenerOf(b)) {
        SwapSides(frame);
        listener->OnContact(SideAContact(b, a, frame, j));
        // Without this second exchange, the later steps would pair body a with side B's lever and
        // surface.
        SwapSides(frame);
    }

    // Two vehicles are each reported once as the first party. A single vehicle is reported only
    // when the other body has no listener at all; a listener that is not a vehicle's yields no
    // report.
    if (a != nullptr && b != nullptr && ports.pursuit != nullptr) {
        VehicleEntityBase* va = VehicleOf(a);
        VehicleEntityBase* vb = VehicleOf(b);
        if (va != nullptr && vb != nullptr) {
            ports.pursuit->OnVehicleContact(va, vb, j);
            ports.pursuit->OnVehicleContact(vb, va, j);
        } else if (va != nullptr && b->listener == nullptr) {
            ports.pursuit->OnWorldContact(va, j);
        } else if (vb != nullptr && a->listener == nullptr) {
            ports.pursuit->OnWorldContact(vb, j);
        }
    }

    if (ports.pairListeners != nullptr) ports.pairListeners->OnPairContact(a, b, j, 0);

    const float s = Steepness(*frame);
    const Vec4 point = ContactPoint(*frame, a, b);

    if (ImpactSoundSink* sounds = WorldManager::ImpactSink()) {
        ImpactRecord record;
        record.surfaceA = frame->surfaceA;
        record.surfaceB = frame->surfaceB;
        record.point = point;
        record.impact = j;
        record.reserved = 0;
        record.steepness = s;
        sounds->OnImpact(record);
    }

    if (ports.player != nullptr && ports.rumble != nullptr) {
        PhysBody* player = ports.player->PlayerBody();
        if (player != nullptr && (player == a || player == b)) ports.rumble->Rumble(0, j.LengthXyz());
    }

    const Vec4& c = frame->relativeVelocity;
    // The comparisons are negated so that a NaN also ends here. Dust needs a speed of at least 5
    // and little of it on the third axis: (6, 0, 1) passes, (0, 0, 6) does not.
    if (!DustySurfaces(frame->surfaceA, frame->surfaceB) || !(s < kDustSteepness) ||
        !(c.x * c.x + c.y * c.y + c.z * c.z >= kDustSpeedSquared) || ports.effects == nullptr)
        return;
    if (OneShotEmitterEffect* puff = ports.effects->AcquireDustPuff()) StartDust(puff, point, a, b);
}
