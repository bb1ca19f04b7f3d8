/*
 * Joins a tractor to a trailer through an intermediate hitch body and drives the pair as one. A
 * contact leads through the automatic coupling test to Couple, which takes a user, creates the
 * hitch and attaches two links. While trailer is set, SetDriveControls splits the driver's input
 * between both vehicles. Uncouple, reached from the controls, an event, an explosion or
 * destruction, tells the trailer first and then has AbandonCoupling undo the links, the hitch and
 * the user. The same helper cleans up when coupling fails part-way.
 */
#include "vehicles/TractorUnit.h"

#include <cstring>

#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysWorld.h"
#include "vehicles/SimObjectPool.h"
#include "vehicles/VehicleServices.h"

namespace {

RootObject* CreateTractorUnit() { return new TractorUnit(); }

// For a trailer with this model code, the third control is passed on to the trailer instead of
// uncoupling it.
constexpr int32_t kTrailerOnlyModel = 88;

float AbsF(float v) { return v < 0.0f ? -v : v; }

// Both limits, the angle and the four further parameters as coupling sets them.
void SetHitchJoint(PhysBody* body, float limit) {
    PhysLink::SetStiffness(body, 0.0f);
    PhysLink::SetDamping(body, 0.0f);
    PhysLink::SetMinAngle(body, -limit);
    PhysLink::SetMaxAngle(body, limit);
    PhysLink::SetAngle(body, 0.0f);
    PhysLink::SetLimitRestitution(body, 0.0f);
    PhysLink::SetSpeedDrag(body, 0.0f);
}

}  // namespace

VELKOR_REGISTER_OBJECT(TractorUnit, CreateTractorUnit);
VELKOR_REGISTER_OBJECT(TractorUnit289, CreateTractorUnit);
VELKOR_REGISTER_SIM_OBJECT(TractorUnit, TractorUnit);
VELKOR_REGISTER_SIM_OBJECT(TractorUnit, TractorUnit289);

bool FindTractorCouplingPoint(const VehicleNodeRecord* nodes, int32_t nodeCount, VehicleBodyTable vectors, Vec4* out) {
    if (!nodes || nodeCount <= 0) return false;
    int32_t end = nodes[0].subtreeSize;
    if (end > nodeCount) end = nodeCount;
    for (int32_t n = 0; n < end;) {
        const VehicleNodeRecord& node = nodes[n];
        if (node.kind == 3 && node.type == 34 && node.vectorIndex != -1) {
            // The cast makes negative indices other than -1 large, so they normally fail the size
            // test below. Index 3 reads bytes 48 to 63 and needs a table of at least 64.
            const uint32_t at = 16u * static_cast<uint16_t>(node.vectorIndex);
            if (!vectors.data || at + 16u > vectors.size) return false;
            float v[4];
            std::memcpy(v, vectors.data + at, sizeof v);
            out->Set(v[0], v[1], v[2], v[3]);
            return true;
        }
        // Either low flag bit steps into the node's children; otherwise the whole subtree is
        // skipped. A span of zero or less counts as 1, so the walk always advances.
        const int32_t span = (node.flags & 3u) ? 1 : node.subtreeSize;
        n += span > 0 ? span : 1;
    }
    return false;
}

void TractorUnit::PostSetup() {
    LinkOwner();
    trailer = nullptr;
    hitchBody = nullptr;
    TakeOverListener(CorePhysBody());
    // This default stays in force when the model has no usable coupling node, because the search
    // leaves its output unchanged on failure.
    couplingPoint.Set(0.0f, 0.0f, 0.0f, 1.0f);
    if (core->body) FindTractorCouplingPoint(core->model.nodes, core->model.nodeCount, core->body->VectorTable(), &couplingPoint);
}

void TractorUnit::Couple(VehicleEntityBase* newTrailer) {
    if (!core || !newTrailer || newTrailer == this || trailer || !newTrailer->IsReadyToCouple()) return;
    DynamicsModel* model = nullptr;
    GetDynamics(&model);
    // The user taken here is held for as long as the pair is coupled. Each failure below has to
    // give it back, directly or through AbandonCoupling.
    if (!AddUser()) return;
    if (!GetArticulation()) {
        ReleaseUser();
        return;
    }
    trailer = newTrailer;
    trailer->DropLooseParts(false);
    PhysBody* trailerBody = nullptr;
    if (!trailer->ActivateDynamics()) {
        AbandonCoupling(nullptr);
        return;
    }
    Mat44 m;
    GetMatrix(&m);
    PhysBody* tractorBody = model ? model->GetPhysBody() : nullptr;
    trailerBody = trailer->GetTrailerBody();
    const Vec4 position = m.Row(3);
    const Quat orientation = CoreVehicle::OrientationOf(m);
    // The hitch is created at the tractor's own position and orientation, so couplingPoint means
    // the same place in both bodies and serves for both sides of the first link.
    if (!tractorBody || !trailerBody || !g_phys.world ||
        PhysWorld::CreateBody(g_phys.world, nullptr, &position, &orientation, &hitchBody) != 2 || !hitchBody) {
        hitchBody = nullptr;
        AbandonCoupling(nullptr);
        return;
    }
    const Vec4 up(0.0f, 1.0f, 0.0f, 0.0f), side(1.0f, 0.0f, 0.0f, 0.0f), ahead(0.0f, 0.0f, 1.0f, 0.0f);
    // Two links in series give two separately limited axes: this one lets the hitch turn about the
    // vertical, up to 135 degrees either way, and the next lets the trailer pitch about the side
    // axis, up to 18 degrees.
    if (PhysBody::AttachLink(hitchBody, &couplingPoint, &up, &side, tractorBody, &couplingPoint, &up, &side, 1) != 2) {
        AbandonCoupling(nullptr);
        return;
    }
    SetHitchJoint(hitchBody, kYawLimit);
    const Vec4 trailerPoint = *trailer->GetCouplingPoint();
    // If this link fails, the trailer body has none to detach, so null is passed and only the
    // hitch side is undone.
    if (PhysBody::AttachLink(trailerBody, &trailerPoint, &side, &ahead, hitchBody, &couplingPoint, &side, &ahead, 1) != 2) {
        AbandonCoupling(nullptr);
        return;
    }
    SetHitchJoint(trailerBody, kPitchLimit);
    // The trailer learns of its tractor only once both links stand, so the failure paths above
    // need no ReleaseTractor.
    trailer->AcceptTractor(this);
}

void TractorUnit::AbandonCoupling(PhysBody* trailerBody) {
    // Both links are detached before the hitch body is destroyed, since each of them has the hitch
    // at one end.
    if (trailerBody && trailerBody->link) PhysBody::DetachLink(trailerBody);
    if (hitchBody) {
        if (hitchBody->link) PhysBody::DetachLink(hitchBody);
        PhysWorld::DestroyBody(hitchBody);
        hitchBody = nullptr;
    }
    trailer = nullptr;
    ReleaseUser();
}

void TractorUnit::Uncouple() {
    if (!trailer) return;
    VehicleEntityBase* t = trailer;
    t->ReleaseTractor();
    AbandonCoupling(t->GetTrailerBody());
}

void TractorUnit::SetDriveControls(const DriveControls& given) {
    DriveControls controls = given;
    // The trailer may alter the controls before anything is read from them, so its changes affect
    // both vehicles and the uncouple decision.
    if (trailer) trailer->FilterTractorControls(&controls);
    bool uncoupleControl = !(core && core->rules && core->rules->IsMode14());
    if (trailer) {
        VehicleBody* trailerModel = nullptr;
        trailer->GetBody(&trailerModel);
        if (trailerModel && trailerModel->ModelCode() == kTrailerOnlyModel) uncoupleControl = false;
    }
    bool uncouple = false;
    if (uncoupleControl) {
        uncouple = controls.values[2] > 0.0f;
        // Once taken as the uncouple control, the value is cleared so that it does not act as an
        // ordinary control too.
        controls.values[2] = 0.0f;
    }
    DriveControls own = controls;
    own.values[2] = 0.0f;
    VehicleVariant::SetDriveControls(own);
    if (trailer) {
        DriveControls towed{{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, controls.flags};
        if (controls.values[0] < 0.0f) {
            PhysBody* body = CorePhysBody();
            Vec4 v(0.0f, 0.0f, 0.0f, 0.0f);
            if (body) PhysBody::GetLinearVelocity(body, &v);
            Mat44 tm;
            trailer->GetMatrix(&tm);
            // A negative first control reaches the trailer only while the tractor moves forward
            // along the trailer's third axis. With that axis (0, 0, 1), velocity (0, 0, 5) passes
            // it on, and (0, 0, -5) leaves the trailer's value at 0.
            if (v.x * tm.m[2][0] + v.y * tm.m[2][1] + v.z * tm.m[2][2] > 0.0f) towed.values[0] = controls.values[0];
        }
        if (!uncoupleControl) towed.values[2] = controls.values[2];
        towed.values[1] = controls.values[1];
        trailer->TowedDriveControls(&towed);
    }
    // Uncoupling comes last because the block above still uses the trailer.
    if (uncouple) Uncouple();
}

void TractorUnit::HandleEvent(VehicleEvent* event) {
    if (!event) return;
    switch (event->kind) {
        case kEventTractorQuery:
            event->answer = 1;
            return;
        case kEventUncouple:
            Uncouple();
            return;
        case kEventPartnerQuery:
            // The payload is the address of a pointer that receives the trailer, null when
            // uncoupled. It may be absent when only the answer is wanted.
            if (event->payload) *static_cast<VehicleEntityBase**>(const_cast<void*>(event->payload)) = trailer;
            event->answer = trailer ? 1 : 0;
            return;
        default:
            VehicleVariant::HandleEvent(event);
    }
}

void TractorUnit::Explode() {
    // Uncoupling first clears trailer, so DropLooseParts no longer refuses during the explosion.
    Uncouple();
    VehicleVariant::Explode();
}

bool TractorUnit::DropLooseParts(bool reattach) { return trailer ? false : VehicleVariant::DropLooseParts(reattach); }

void TractorUnit::OnContact(const VehicleContact& contact) {
    TryAutomaticCoupling(contact);
    VehicleVariant::OnContact(contact);
}

void TractorUnit::TryAutomaticCoupling(const VehicleContact& contact) {
    if (trailer || !contact.otherBody || !contact.otherBody->listener) return;
    VehicleEntityBase* owner = nullptr;
    // The cast is unchecked: a listener on a body that can touch the tractor has to be an
    // OwnerLink.
    static_cast<OwnerLink*>(contact.otherBody->listener)->GetOwner(&owner);
    if (!owner || owner == this) return;
    VehicleEvent query{kEventTrailerQuery, nullptr, 0};
    owner->HandleEvent(&query);
    if (query.answer != 1) return;
    // This precedes the remaining tests, so a touching trailer gets the call even when it is
    // coupled, too far away or badly aligned.
    owner->RefreshCouplingCooldown();
    if (owner->IsCoupled()) return;
    Mat44 own, other;
    GetMatrix(&own);
    owner->GetMatrix(&other);
    const Vec4 p = Mat44::TransformPoint(own, couplingPoint);
    const Vec4 q = Mat44::TransformPoint(other, *owner->GetCouplingPoint());
    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    if (dx * dx + dy * dy + dz * dz > kCoupleDistanceSquared) return;
    Vec4 v;
    GetVelocity(&v);
    if (v.x * v.x + v.y * v.y + v.z * v.z > kCoupleSpeedSquared) return;
    for (int32_t r = 0; r < 3; ++r) {
        const float dot = own.m[r][0] * other.m[r][0] + own.m[r][1] * other.m[r][1] + own.m[r][2] * other.m[r][2];
        // The sign is dropped, so an axis pointing the opposite way also passes. A trailer turned
        // 10 degrees about the vertical gives 0.985 on two axes and is refused.
        if (AbsF(dot) < kCoupleAxisDot) return;
    }
    Couple(owner);
}
