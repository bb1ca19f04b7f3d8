// Detachable parts: the one operation that moves a part between attached, loose, hinged and
// detached, what that does to the part's children, and the vehicle operations built on it.
#include <cmath>
#include <cstring>

#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleAnchors.h"
#include "vehicles/VehicleClassifiers.h"
#include "vehicles/VehicleServices.h"

namespace {

// Moves a vehicle's parts between attached, loose, hinged and detached, and breaks the lights and
// glass that go with them. SetState and DetachPart both lead into SetPartState, which checks the
// change, builds or gives up the part's physics body, stores the new state and then lets
// PropagatePartState treat the nodes below. Hinging draws on the user count and articulation from
// AddUser and ReleaseUser; detaching passes the body to a debris sink. ShatterGlassPanes changes
// no state and only starts bursts at the glass anchors.
constexpr float kHingeLimit = 0.7853982f;
constexpr float kDoorHingeShift = 0.4375f;
constexpr float kHingeSpring = 20.0f;
constexpr int32_t kUnchangingType = 38;

bool IsDoor(const VehicleNodeRecord& node) { return node.kind == 1 && (node.type == 35 || node.type == 36); }

Mat44 CoreVehiclePartsProduct(const Mat44& a, const Mat44& b) {
    Mat44 r;
    r.Multiply(a, b);
    return r;
}

Mat44 RigidInverseOf(const Mat44& m) {
    Mat44 r;
    r.RigidInverse(m);
    return r;
}

// Halves the distance to the reference up to five times while longer than the limit.
Vec4 LimitTowards(Vec4 v, const Vec4& reference, float limit) {
    // Five passes leave 1/32 of the gap to the reference, so a very fast vector can still end
    // above the limit.
    for (int32_t i = 0; i < 5 && v.LengthXyz() > limit; ++i)
        v.Set((v.x + reference.x) * 0.5f, (v.y + reference.y) * 0.5f, (v.z + reference.z) * 0.5f, 0.0f);
    return v;
}

}  // namespace

bool VehiclePart::SetState(int32_t newState, CoreVehicle* vehicle, const Mat44& matrix, bool propagate) {
    // The index comes from the part's address, so the part must be an element of this vehicle's
    // own array; anything else is refused.
    if (!vehicle || !vehicle->parts || this < vehicle->parts || this >= vehicle->parts + CoreVehicle::kMaxParts) return false;
    return vehicle->SetPartState(static_cast<int32_t>(this - vehicle->parts), newState, matrix, propagate);
}

bool CoreVehicle::PlayerInvincible() { return ownerKind == 0 && rules && rules->InvincibilityCheat(); }

void CoreVehicle::AccumulateDamage(float amount) {
    damage += amount;
    damage = damage < 0.0f ? 0.0f : (damage > 1.0f ? 1.0f : damage);
}

// The matrix is the part's world matrix and places any body made here. Returns false when the
// change is refused, in which case the stored state is left as it was.
bool CoreVehicle::SetPartState(int32_t index, int32_t newState, const Mat44& matrix, bool propagate) {
    VehiclePart* part = GetPart(index);
    const VehicleNodeRecord* node = model.PartNode(index);
    if (!part || !node || newState < VehiclePart::PartAttached || newState > VehiclePart::PartDetached) return false;
    // Also keeps a child that is already detached from adding damage a second time when its parent
    // goes.
    if (newState == part->state) return false;
    if (node->type == kUnchangingType) return false;
    const bool toHinge = newState == VehiclePart::PartHinged;
    const int32_t attachment = model.AttachmentOf(*node);
    if (toHinge) {
        if (rules && !rules->FullJointPhysics()) return false;
        const bool doorException = IsDoor(*node) && body && body->IsSpecialModel() && rules && rules->IsMode24();
        if (userCount >= kMaxUsers && !doorException) return false;
        if (bodyFlag || attachment < 0) return false;
        if (rules && rules->IsMode71To76() && node->kind == 1 && (node->type == 1 || (node->type >= 31 && node->type <= 57)))
            return false;
        if (part->IsHidden()) return false;
    }

    // Only a part leaving the hinge gets here, since hinged to hinged was refused above; the hinge
    // case below therefore never meets an old link. Filter word 2 is the one set when a door or a
    // type 4 part was hinged.
    if (part->state == VehiclePart::PartHinged) {
        ReleaseHingeLink(part);
        if (part->body && PhysBody::GetFilterWord(part->body) == 2) PhysBody::SetFilterWord(part->body, 0);
    }

    switch (newState) {
        case VehiclePart::PartAttached:
            // An attached part has no body of its own.
            if (part->body) DestroyPartBody(part);
            break;
        case VehiclePart::PartLoose:
            if (!part->body) MakePartBody(index, matrix);
            break;
        case VehiclePart::PartHinged: {
            // One user per hinged part, body or not; given back on every failure below.
            if (!AddUser()) return false;
            auto fail = [&](bool destroyBody) {
                if (destroyBody && part->body) DestroyPartBody(part);
                ReleaseUser();
                return false;
            };
            if (!articulation) return fail(false);
            // Remembers whether the part was already loose with a body. A failure may destroy only
            // a body made in this call.
            const bool hadBody = part->body != nullptr;
            if (!hadBody) MakePartBody(index, matrix);
            if (!part->body) return fail(false);
            const VehicleAttachmentRest* rest = model.AttachmentRestOf(attachment);
            Vec4 point = rest ? rest->pivot : Vec4(0, 0, 0, 1);
            Vec4 direction = rest ? rest->axis : Vec4(0, 1, 0, 0);
            if (IsDoor(*node)) {
                if (part->deformB < part->deformA) SetPartFlags(part, VehiclePart::kHingeMirrored, 1);
                // The hinge moves to one side of the door, by 0.4375 of size.x: for a size.x of 2
                // that is 0.875, towards plus x when deformA is the larger and towards minus x
                // otherwise. The axis direction flips with it.
                const float s = part->deformA > part->deformB ? 1.0f : -1.0f;
                direction = direction.ScaleXyz(s);
                point.x += s * kDoorHingeShift * size.x;
            }
            // Starts at zero so that a type for which HingeAxisOfType leaves no axis is recognised
            // below and refused.
            Vec4 axis(0.0f, 0.0f, 0.0f, 0.0f);
            HingeAxisOfType(node->type, &axis);
            if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f) return fail(!hadBody);
            PhysBody* vehicleBody = dynamics ? dynamics->GetPhysBody() : nullptr;
            if (!vehicleBody) return fail(!hadBody);
            // The hinge point lies in the model frame, the axis in the part's frame.
            Mat44 vehicleMatrix = Mat44::Identity();
            if (dynamics) dynamics->GetMatrix(&vehicleMatrix);
            const Mat44 toPart = RigidInverseOf(matrix);
            const Mat44 toVehicle = RigidInverseOf(vehicleMatrix);
            const Vec4 worldPoint = Mat44::TransformPoint(vehicleMatrix, point);
            // The same world point is expressed in both frames, so the two anchors coincide when
            // the link is made and it starts without a gap.
            const Vec4 childAnchor = Mat44::TransformPoint(toPart, worldPoint);
            const Vec4 parentAnchor = point;
            Vec4 reference;
            // The reference must stand at right angles to the axis. If the axis runs along the
            // direction the product vanishes, so Z and then X are tried; no axis is parallel to
            // both.
            reference.Cross(axis, direction);
            if (reference.LengthSquaredXyz() < 1e-10f) reference.Cross(axis, Vec4(0, 0, 1, 0));
            if (reference.LengthSquaredXyz() < 1e-10f) reference.Cross(axis, Vec4(1, 0, 0, 0));
            reference.NormaliseXyz(reference);
            // The parent's reference is turned back by the limit, which agrees with the starting
            // angle of -kHingeLimit set below.
            const Mat44 start = AxisRotation(axis, -kHingeLimit);
            const Mat44 partToVehicle = CoreVehiclePartsProduct(matrix, toVehicle);
            const Vec4 parentAxis = Mat44::TransformNormal(partToVehicle, axis);
            const Vec4 parentReference = Mat44::TransformNormal(partToVehicle, Mat44::TransformNormal(start, reference));
            // Any result other than 2 counts as failure, and the user taken above is given back.
            if (PhysBody::AttachLink(part->body, &childAnchor, &axis, &reference, vehicleBody, &parentAnchor, &parentAxis,
                                     &parentReference, 1) != 2)
                return fail(!hadBody);
            // The limits are 45 degrees to either side and the part starts at the lower one, so
            // from its present pose it can swing 90 degrees in one direction.
            PhysLink::SetMinAngle(part->body, -kHingeLimit);
            PhysLink::SetMaxAngle(part->body, kHingeLimit);
            PhysLink::SetAngle(part->body, -kHingeLimit);
            const HingeValues params = HingeValuesOfType(node->type);
            PhysLink::SetStiffness(part->body, params.values[0]);
            PhysLink::SetDamping(part->body, params.values[1]);
            PhysLink::SetLimitRestitution(part->body, params.values[2]);
            PhysLink::SetSpeedDrag(part->body, params.values[3]);
            if (IsDoor(*node) || node->type == 4) {
                PhysLink::SetImpulseBarrier(part->body);
                PhysBody::SetFilterWord(part->body, 2);
            }
            PhysBody::SetListener(part->body, &partLink);
            part->hingeSpring = kHingeSpring;
            // The mean of the two deformation values at the moment of hinging.
            part->hingeRestWeight = (part->deformA + part->deformB) * 0.5f;
            break;
        }
        case VehiclePart::PartDetached: {
            if (!PlayerInvincible() && model.partCount > 0) {
                // A detached part adds what its hitStrength lacks of 1, shared over all parts: a
                // hitStrength of 0.4 on a 12-part vehicle adds 0.6 / 12 = 0.05. A value above 1
                // adds nothing.
                const float share = 1.0f - part->hitStrength;
                AccumulateDamage((share > 0.0f ? share : 0.0f) / static_cast<float>(model.partCount));
            }
            PhysBody* vehicleBody = dynamics ? dynamics->GetPhysBody() : nullptr;
            // Only a body that existed before this call is slowed; one made further down keeps the
            // velocities it is created with.
            if (part->body && vehicleBody) {
                Vec4 bodyV, bodyW, v, w;
                PhysBody::GetLinearVelocity(vehicleBody, &bodyV);
                PhysBody::GetAngularVelocity(vehicleBody, &bodyW);
                const Vec4 refV((velocity.x + bodyV.x) * 0.5f, (velocity.y + bodyV.y) * 0.5f, (velocity.z + bodyV.z) * 0.5f, 0);
                const Vec4 refW((angularVelocity.x + bodyW.x) * 0.5f, (angularVelocity.y + bodyW.y) * 0.5f,
                                (angularVelocity.z + bodyW.z) * 0.5f, 0);
                PhysBody::GetLinearVelocity(part->body, &v);
                PhysBody::GetAngularVelocity(part->body, &w);
                // Pulls the part towards the averaged vehicle velocity when it is more than twice
                // as fast. With a reference of 5 and a part at 30 in the same direction, the speed
                // goes 17.5, 11.25, 8.125 and stops below the limit of 10.
                v = LimitTowards(v, refV, 2.0f * refV.LengthXyz());
                w = LimitTowards(w, refW, 2.0f * refW.LengthXyz());
                PhysBody::SetLinearVelocity(part->body, &v);
                PhysBody::SetAngularVelocity(part->body, &w);
            }
            // A hidden part without a body gets none, so it detaches without leaving debris.
            if (!part->body && !part->IsHidden()) MakePartBody(index, matrix);
            if (part->body) {
                if (node->type == 14 || node->type == 37 || node->type == 39) {
                    PhysBody::SetMass(part->body, model.Handling(0) / 3.0f);
                    const Vec4 inertia(model.Handling(15) / 3.0f, model.Handling(16) / 3.0f, model.Handling(17), 0.0f);
                    PhysBody::SetInverseInertia(part->body, &inertia);
                }
                const bool deformable = IsDeformableNode(node->kind, node->type, node->flags);
                VehiclePieceRecord piece{};
                piece.modelId = node->modelHandle;
                // Parts that cannot deform are handed over with zero deformation, whatever values
                // they hold.
                piece.deformA = deformable ? part->deformA : 0.0f;
                piece.deformB = deformable ? part->deformB : 0.0f;
                for (int32_t c = 0; c < 4; ++c) piece.colour[c] = colour[c];
                piece.glassState = part->glassState;
                const Mat44* rest = model.PartRestMatrix(index);
                if (VehicleDebrisSink* sink = VehicleDebrisSink::For(debris))
                    sink->AdoptVehiclePart(part->body, rest ? *rest : Mat44::Identity(), piece, deformable);
                else
                    PhysWorld::DestroyBody(part->body);  // nobody to take it: it must not stay in the world
                // The body now belongs to the sink or has been destroyed, so the part must forget
                // it either way.
                part->body = nullptr;
            }
            break;
        }
        default:
            break;
    }
    // Stored before propagation, because PropagatePartState reads the new state from the part.
    part->state = static_cast<int16_t>(newState);
    if (propagate) PropagatePartState(index, matrix);
    return true;
}

// Lights below a hinged or detached part break, but child parts follow only when it is detached.
// Attached and loose parts leave their nodes alone.
void CoreVehicle::PropagatePartState(int32_t index, const Mat44& matrix) {
    VehiclePart* part = GetPart(index);
    const int32_t nodeIndex = index >= 0 && index < model.partCount ? model.partNode[index] : -1;
    const VehicleNodeRecord* node = model.Node(nodeIndex);
    if (!part || !node || part->state < VehiclePart::PartHinged) return;
    const VehicleNodeList& lights = model.lists[VehicleModelBinding::kLightList];
    // Relies on a node's descendants following it directly in the array: node 10 with a
    // subtreeSize of 4 covers 11, 12 and 13.
    const int32_t end = nodeIndex + node->subtreeSize;
    for (int32_t n = nodeIndex + 1; n < end && n < model.nodeCount; ++n) {
        const VehicleNodeRecord& child = model.nodes[n];
        if (child.kind == 8) {
            // BreakLight takes a slot in the light list rather than a node number, so the slot is
            // looked up first.
            int32_t entry = -1;
            for (int32_t i = 0; i < lights.pairCount && lights.pairs; ++i)
                if (lights.Node(i) == n) {
                    entry = i;
                    break;
                }
            if (entry >= 0 && entry < kMaxParts) BreakLight(entry, 1, child.type);
        }
        const int32_t childPart = model.PartOf(child);
        // Passes false because this loop already reaches grandchildren; propagating again would
        // walk them twice.
        if (childPart >= 0 && part->state == VehiclePart::PartDetached)
            SetPartState(childPart, VehiclePart::PartDetached, matrix, false);
    }
}

// Sets or clears the broken flag. The pulse and burst come only when an unbroken light breaks
// while contactCountdown is zero or less; during the countdown the light still breaks, but without
// them.
void CoreVehicle::BreakLight(int32_t entry, uint8_t flag, int32_t lightType) {
    if (entry < 0 || entry >= kMaxParts) return;
    VehicleLight& light = lights[entry];
    if (flag && !light.broken && contactCountdown <= 0) {
        statusPulseA = 1;
        const bool silent = lightType == 0 || (lightType >= 80 && lightType <= 83);
        VehiclePartBurst* burst = silent || !bursts ? nullptr : bursts->AcquireLightPartBurst();
        if (burst) {
            Mat44 m;
            GetMatrix(&m);
            const Vec4 local = LightPosition(entry);
            const Vec4 point = Mat44::TransformPoint(m, local);
            Vec4 forward = m.Row(2);
            forward.w = 0.0f;
            // A light behind the vehicle's origin throws its burst backwards, one in front
            // forwards.
            if (local.z < 0.0f) forward = forward.NegateXyz();
            // Half-edges of 0.15 along the vehicle's side and up axes make a square of 0.3.
            const Vec4 side = m.Row(0).ScaleXyz(0.15f);
            const Vec4 up = m.Row(1).ScaleXyz(0.15f);
            Vec4 corners[4];
            const float signs[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
            for (int32_t c = 0; c < 4; ++c)
                corners[c].Set(point.x + signs[c][0] * side.x + signs[c][1] * up.x,
                               point.y + signs[c][0] * side.y + signs[c][1] * up.y,
                               point.z + signs[c][0] * side.z + signs[c][1] * up.z, 1.0f);
            burst->SetStrength(0.6f);
            burst->Start(point, forward, corners);
        }
    }
    light.broken = flag;
}

// Moves the part to whichever state is given, not only detached, after working out its world
// matrix. An index of -1 or one outside the model does nothing.
void CoreVehicle::DetachPart(int32_t partIndex, int32_t newState) {
    if (!parts || partIndex == -1) return;
    const int32_t node = partIndex >= 0 && partIndex < model.partCount ? model.partNode[partIndex] : -1;
    if (node < 0) return;
    Mat44 local, vehicleMatrix, matrix;
    GetNodeMatrix(node, &local);
    AdjustedMatrix(&vehicleMatrix);
    matrix.Multiply(local, vehicleMatrix);  // the part's world matrix
    SetPartState(partIndex, newState, matrix, true);
}

int32_t CoreVehicle::NodeAttachmentSlot(int32_t node) const { return model.AttachmentSlot(node); }

// Nodes without an attachment slot get the identity, so they count as lying in the vehicle's own
// frame. The other matrices are built together on the first request.
void CoreVehicle::GetNodeMatrix(int32_t node, Mat44* out) {
    const int32_t slot = NodeAttachmentSlot(node);
    if (slot < 0) {
        *out = Mat44::Identity();
        return;
    }
    if (!matricesBuilt) BuildPartMatrices();
    *out = partMatrices[slot];
}

// Starts one burst per glass anchor of the part, at the undeformed A position. It does nothing
// while contactCountdown is running or when the part has no anchor group.
void CoreVehicle::ShatterGlassPanes(int32_t partIndex) {
    if (contactCountdown >= 1 || !model.anchors.IsOpen()) return;
    const int32_t group = partIndex >= 0 && partIndex < model.partCount ? model.partAnchorGroup[partIndex] : -1;
    const VehicleNodeRecord* node = model.PartNode(partIndex);
    if (group < 0 || !node) return;
    Mat44 local, vehicleMatrix, world;
    GetNodeMatrix(model.partNode[partIndex], &local);
    AdjustedMatrix(&vehicleMatrix);
    world.Multiply(local, vehicleMatrix);
    PhysBody* vehicleBody = dynamics ? dynamics->GetPhysBody() : nullptr;
    // Without a physics body both velocities stay zero, so the bursts start with no direction and
    // no strength.
    Vec4 v(0.0f, 0.0f, 0.0f, 0.0f), w(0.0f, 0.0f, 0.0f, 0.0f), centre = vehicleMatrix.Row(3);
    if (vehicleBody) {
        PhysBody::GetLinearVelocity(vehicleBody, &v);
        PhysBody::GetAngularVelocity(vehicleBody, &w);
        centre = *PhysBody::GetPosition(vehicleBody);
    }
    const bool roof = node->type == kUnchangingType;
    int32_t perQuadrant[4] = {};
    const uint32_t first = model.anchors.GroupFirst(static_cast<uint32_t>(group));
    const uint32_t n = model.anchors.GroupSize(static_cast<uint32_t>(group));
    for (uint32_t k = first; k < first + n; ++k) {
        const AnchorRecord* anchor = model.anchors.Record(k);
        if (!anchor || !anchor->glass) continue;
        statusPulseA = 1;
        const Vec4 point = DecodePositionA(*anchor);
        Vec4 normal = DecodeNormalA(*anchor);
        normal.w = 0.0f;
        if (roof) {
            // The roof's panes burst four to a quadrant of the vehicle.
            int32_t& count = perQuadrant[(point.x < 0.0f ? 1 : 0) + (point.z < 0.0f ? 2 : 0)];
            if (++count > 4) continue;
        }
        VehiclePartBurst* burst = bursts ? bursts->AcquireLightPartBurst() : nullptr;
        // With no burst to be had the remaining panes are given up as well.
        if (!burst) return;
        Vec4 e1, e2;
        e1.Cross(normal, Vec4(0.0f, 1.0f, 0.0f, 0.0f));
        if (e1.LengthSquaredXyz() < 1e-10f) e1.Cross(normal, Vec4(0.0f, 0.0f, 1.0f, 0.0f));
        if (e1.LengthSquaredXyz() < 1e-10f) return;
        e1.NormaliseXyz(e1);
        e2.Cross(normal, e1);
        e1 = e1.ScaleXyz(0.2f);
        e2 = e2.ScaleXyz(0.2f);
        const float signs[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
        Vec4 corners[4];
        for (int32_t c = 0; c < 4; ++c) {
            const Vec4 corner(point.x + signs[c][0] * e1.x + signs[c][1] * e2.x,
                              point.y + signs[c][0] * e1.y + signs[c][1] * e2.y,
                              point.z + signs[c][0] * e1.z + signs[c][1] * e2.z, 1.0f);
            corners[c] = Mat44::TransformPoint(world, corner);
        }
        const Vec4 at = Mat44::TransformPoint(world, Vec4(point.x, point.y, point.z, 1.0f));
        // The pane flies off with the body's velocity at its place.
        Vec4 offset, spin, launch;
        offset.SubXyz(at, centre);
        // Adds the speed that the vehicle's turning gives this spot, taken about the body's
        // position, to 0.9 of its linear velocity.
        spin.Cross(w, offset);
        launch.Set(0.9f * v.x + spin.x, 0.9f * v.y + spin.y, 0.9f * v.z + spin.z, 0.0f);
        const float length = launch.LengthXyz();
        Vec4 direction(0.0f, 0.0f, 0.0f, 0.0f);
        // A launch of nearly zero length cannot be normalised, so the direction stays zero.
        if (launch.LengthSquaredXyz() >= 1e-10f) direction.NormaliseXyz(launch);
        // Half the launch speed: a vehicle moving at 20 without spin gives 18, and so a strength
        // of 9.
        burst->SetStrength(0.5f * length);
        burst->Start(at, direction, corners);
    }
}
