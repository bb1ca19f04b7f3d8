// Attachments, part matrices, collision shapes and the body-reading set-up of CoreVehicle.
#include <cstring>

#include "core/MatrixBlend.h"
#include "core/ScalarMath.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleClassifiers.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {

// Link angles are centred on zero: GetAttachmentOpening adds this before scaling and
// UpdateAttachments subtracts it when setting a link, so openings 0 to 1 correspond to angles from
// -pi/4 to +pi/4.
constexpr float kQuarterPi = 0.7853982f;
// UpdateAttachments starts an animation only when its delay compares equal to exactly 0.0f, so
// TickAnimations has to snap anything below this to zero.
constexpr float kDelayResidue = 1e-5f;

// Vectors are rows here, so the left factor acts first: Product(local, parent) applies local and
// then parent. Swapping the arguments changes the result.
Mat44 Product(const Mat44& a, const Mat44& b) {
    Mat44 r;
    r.Multiply(a, b);
    return r;
}

}  // namespace

// Turns the rotation part of a matrix into a unit quaternion. The rows are normalised first, so
// scale along them is dropped; translation is not read.
Quat CoreVehicle::OrientationOf(const Mat44& m) {
    Vec4 r[3];
    for (int i = 0; i < 3; ++i) {
        r[i].NormaliseXyz(m.Row(i));
        // A row that still has zero length after normalising gives no direction, so the whole
        // matrix falls back to the identity rotation.
        if (r[i].LengthSquaredXyz() == 0.0f) return Quat::Identity();
    }
    const float trace = r[0].x + r[1].y + r[2].z;
    Quat q;
    // Each branch divides by s, which is four times one quaternion component, so the branch is
    // picked to keep that component well away from zero. A half turn about x has the diagonal 1,
    // -1, -1 and trace -1, so it takes the x branch: s = 2 * sqrt(4) = 4 and q = (1, 0, 0, 0).
    if (trace > 0.0f) {
        const float s = SqrtF(trace + 1.0f) * 2.0f;
        q = Quat((r[1].z - r[2].y) / s, (r[2].x - r[0].z) / s, (r[0].y - r[1].x) / s, 0.25f * s);
    } else if (r[0].x > r[1].y && r[0].x > r[2].z) {
        const float s = SqrtF(1.0f + r[0].x - r[1].y - r[2].z) * 2.0f;
        q = Quat(0.25f * s, (r[0].y + r[1].x) / s, (r[0].z + r[2].x) / s, (r[1].z - r[2].y) / s);
    } else if (r[1].y > r[2].z) {
        const float s = SqrtF(1.0f + r[1].y - r[0].x - r[2].z) * 2.0f;
        q = Quat((r[0].y + r[1].x) / s, 0.25f * s, (r[1].z + r[2].y) / s, (r[2].x - r[0].z) / s);
    } else {
        const float s = SqrtF(1.0f + r[2].z - r[0].x - r[1].y) * 2.0f;
        q = Quat((r[0].z + r[2].x) / s, (r[1].z + r[2].y) / s, 0.25f * s, (r[0].y - r[1].x) / s);
    }
    Quat n;
    n.Normalise(q);
    return n;
}

// Builds the axis-angle rotation matrix with no translation. The axis must already have unit
// length, which is why callers normalise it first. A quarter turn about z makes row 0 roughly (0,
// 1, 0), so x is carried to y; sine and cosine are approximations.
Mat44 CoreVehicle::AxisRotation(const Vec4& axis, float angle) {
    const float c = CosApprox(angle);
    const float s = SinApprox(angle);
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    // Row-vector convention: row i is the image of axis i.
    const float rows[3][3] = {{t * x * x + c, t * x * y + s * z, t * x * z - s * y},
                              {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
                              {t * x * z + s * y, t * y * z - s * x, t * z * z + c}};
    // The aligned SSE stores below need every row of this matrix on a 16-byte boundary.
    Mat44 m;
#if defined(__SSE2__)
    // Each row goes to memory in one store: the product that reads the matrix next loads
    // whole rows, and would wait for element stores.
    for (int i = 0; i < 3; ++i) _mm_store_ps(m.m[i], _mm_setr_ps(rows[i][0], rows[i][1], rows[i][2], 0.0f));
    _mm_store_ps(m.m[3], _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
#else
    m = Mat44::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = rows[i][j];
#endif
    return m;
}

// Interpolates between two rigid poses: rotation by slerp, translation linearly. At or beyond
// either end the input matrix is returned whole, keeping any scale that the quaternion route in
// between would lose.
Mat44 CoreVehicle::BlendPoses(const Mat44& a, const Mat44& b, float s) {
    if (s <= 0.0f) return a;
    if (s >= 1.0f) return b;
    const Quat q = Quat::Slerp(OrientationOf(a), OrientationOf(b), s);
    const Vec4 ta = a.Row(3), tb = b.Row(3);
    return Mat44::FromQuatTranslation(q, ta.x + (tb.x - ta.x) * s, ta.y + (tb.y - ta.y) * s, ta.z + (tb.z - ta.z) * s);
}

// Binds the model to the body data and keeps what later calls need from it. The roof search runs
// even when binding fails; the caller learns of the failure from the result.
bool CoreVehicle::CacheBody(VehicleBody* source) {
    body = source;
    const bool bound = model.Bind(source);
    sizeRadius = model.radius;
    // Stays -1 when no part matches. The first matching part wins, and AdjustedMatrix and
    // AdjustedPosition use its rest matrix.
    roofPart = -1;
    for (int32_t p = 0; p < model.partCount; ++p) {
        const VehicleNodeRecord* node = model.PartNode(p);
        if (node && node->kind == 1 && node->type == 38) {
            roofPart = p;
            break;
        }
    }
    return bound;
}

// Copies the model's root shape into this vehicle's own set, so that crushing and open attachments
// change the copy and not the model. For crushable models it also picks the one box that
// UpdateDamageZones will shrink, and the axis to shrink it along.
void CoreVehicle::SetUpShapes(PhysBody* physBody) {
    // This value stays in place on the early return below and makes UpdateDamageZones leave the
    // shape alone.
    shapePartIndex = kNoShapePart;
    shapeAxis = 0;
    frontCrush = model.Handling(38);
    rearCrush = model.Handling(39);
    activeShapeSet = &shapeSet;
    shapeSet.CopyFrom(model.rootShape);
    if (physBody) PhysBody::SetShape(physBody, shapeSet.Effective());
    const PhysShape* source = model.rootShape;
    if (!source || !IsCrushableModel(model.modelCode) || source->partCount > 6 || source->partCount < 1) return;
    // Part 0 is a candidate only when it is the sole part; otherwise the search starts at part 1.
    const int32_t first = source->partCount == 1 ? 0 : 1;
    float largest = -1.0f;
    for (int32_t i = first; i < source->partCount; ++i) {
        const PhysPart* part = PhysShape::GetPart(source, i);
        // The squared diagonal is enough to rank the boxes by size, so no square root is taken. On
        // a tie the earlier part is kept, because the test is strictly greater.
        const float extent = part->dim[0] * part->dim[0] + part->dim[1] * part->dim[1] + part->dim[2] * part->dim[2];
        if (extent > largest) {
            largest = extent;
            shapePartIndex = static_cast<uint8_t>(i);
        }
    }
    const PhysPart* chosen = PhysShape::GetPart(source, shapePartIndex);
    // The longest dimension becomes the crush axis. Ties fall to the later axis: equal x and y
    // that both exceed z give axis 1.
    if (chosen->dim[0] > chosen->dim[1] && chosen->dim[0] > chosen->dim[2]) shapeAxis = 0;
    else if (chosen->dim[1] > chosen->dim[2]) shapeAxis = 1;
    else shapeAxis = 2;
}

// Sets a pose from outside. An index out of range is ignored. Clearing matricesBuilt makes the
// next BuildPartMatrices walk the hierarchy again instead of keeping stale results.
void CoreVehicle::SetAttachmentMatrix(int32_t index, const Mat44& matrix, uint8_t atRest, uint8_t driven) {
    if (index < 0 || index >= kMaxAttachments) return;
    attachments[index].matrixA = matrix;
    attachments[index].atRest = atRest;
    attachments[index].driven = driven;
    matricesBuilt = 0;
}

// Appends an animation and returns it, or null when all slots are taken. The pointer should not be
// kept across TickAnimations, which moves entries when one finishes.
AttachmentAnimation* CoreVehicle::StartAnimation(const AttachmentAnimationRequest& request) {
    if (animationCount >= kMaxAnimations) return nullptr;
    AttachmentAnimation& a = animations[animationCount];
    a = AttachmentAnimation();
    a.attachmentId = request.attachmentId;
    a.delay = request.delay;
    // One tick is taken off in advance; GetAttachmentOpening adds it back, so a new animation
    // reads as progress 0.
    a.remaining = request.duration - kTick;
    // A zero duration stores 0 here, which avoids the division and which GetAttachmentOpening
    // reads as already finished.
    a.inverseDuration = request.duration > 0.0f ? 1.0f / request.duration : 0.0f;
    a.startFactor = request.startFactor;
    a.endFactor = request.endFactor;
    a.flags = request.flags;
    if (request.flags & AttachmentAnimation::kSuppliedMatrices) {
        a.matrixA = request.matrixA;
        a.matrixB = request.matrixB;
    } else {
        const VehicleAttachmentRest* rest = nullptr;
        // The first kind 1 node of this type that has an attachment supplies the hinge axis. If
        // none is found, the animation is still added, with the matrices it was
        // default-constructed with.
        for (int32_t n = 0; n < model.nodeCount && !rest; ++n) {
            const VehicleNodeRecord& node = model.nodes[n];
            if (node.kind == 1 && node.type == request.attachmentId && model.AttachmentOf(node) >= 0)
                rest = model.AttachmentRestOf(model.AttachmentOf(node));
        }
        if (rest) {
            Vec4 axis;
            axis.NormaliseXyz(rest->axis);
            a.matrixA = AxisRotation(axis, request.startFactor * kHalfPi);
            a.matrixB = AxisRotation(axis, request.endFactor * kHalfPi);
        }
    }
    ++animationCount;
    return &a;
}

// Advances every animation by one tick. The delay runs out first, and the tick that ends it does
// not also use up running time. Remaining time stops at 0 and the entry goes on the following
// tick, so the final pose can still be read in between.
void CoreVehicle::TickAnimations() {
    for (int32_t i = 0; i < animationCount;) {
        AttachmentAnimation& a = animations[i];
        if (a.delay > 0.0f) {
            a.delay -= kTick;
            // Whole ticks of delay: what float steps leave over is not another tick.
            if (a.delay < kDelayResidue) a.delay = 0.0f;
        } else if (a.remaining <= 0.0f) {
            // The last entry fills the gap and i is not advanced, so the moved entry gets its own
            // tick in this same pass. The order of animations is therefore not kept.
            animations[i] = animations[animationCount - 1];
            --animationCount;
            continue;
        } else {
            a.remaining -= kTick;
            if (a.remaining < 0.0f) a.remaining = 0.0f;
        }
        ++i;
    }
}

// Dispatches on the event kind; unknown kinds and events lacking a needed payload are ignored.
// Payloads are used only during the call or copied, so a sender may keep them on its stack, as
// DropLooseParts does.
void CoreVehicle::HandleEvent(VehicleEvent* event) {
    if (!event) return;
    switch (event->kind) {
        case kEventPartVisibility: {
            if (!event->payload) return;
            PartVisibilityEvent e;
            std::memcpy(&e, event->payload, sizeof e);
            if (!parts || e.partIndex < 0 || e.partIndex >= kMaxParts) return;
            // The sense is inverted: a flag of 0 hides the part and any other value shows it.
            SetPartFlags(&parts[e.partIndex], VehiclePart::kHidden, e.flag == 0 ? 1 : 0);
            return;
        }
        case kEventStartAnimation:
            if (event->payload) StartAnimation(*static_cast<const AttachmentAnimationRequest*>(event->payload));
            return;
        case kEventFlagOn:
            if (dynamics) dynamics->SetEventFlag(1);
            return;
        case kEventFlagOff:
            if (dynamics) dynamics->SetEventFlag(0);
            return;
        case kEventPoseAnimation: {
            if (!event->payload) return;
            AttachmentPoseEvent e;
            std::memcpy(&e, event->payload, sizeof e);
            // The pose event brings its own two matrices, so the factors simply run from 0 to 1
            // and the rest axis is not looked up.
            AttachmentAnimationRequest r{e.attachmentId, e.delay, e.duration, 0.0f, 1.0f,
                                         AttachmentAnimation::kSuppliedMatrices, e.matrixA, e.matrixB};
            StartAnimation(r);
            return;
        }
        case kEventBodyEventOn:
            eventFlag = 1;
            return;
        case kEventBodyEventOff:
            eventFlag = 0;
            return;
        default:
            return;
    }
}

// Returns how far an attachment is open, 0 being closed and 1 a quarter turn. A matching animation
// takes precedence over the hinge angle. The locked pointer must not be null for a valid part; for
// an invalid part it is left unwritten.
float CoreVehicle::GetAttachmentOpening(int32_t part, int32_t attachmentId, uint8_t* locked) {
    if (!parts || part < 0 || part >= kMaxParts) return 0.0f;
    const VehiclePart& p = parts[part];
    if (p.state > VehiclePart::PartHinged) {
        *locked = 1;
        return 0.0f;
    }
    *locked = 0;
    const bool live = p.state == VehiclePart::PartHinged && p.body;
    // Maps the link angle to an opening: -pi/4 gives 0, 0 gives 0.5 and pi/4 gives 1. Without a
    // hinged body the opening counts as 0.
    const float hinge = live ? (PhysLink::GetAngle(p.body) + kQuarterPi) * (2.0f / kPi) : 0.0f;
    for (int32_t i = 0; i < animationCount; ++i) {
        const AttachmentAnimation& a = animations[i];
        if (a.attachmentId != attachmentId) continue;
        const bool bodyOpen = p.body && p.state > VehiclePart::PartLoose;
        // With the matching flag set and a body on the hinge, the live hinge opening replaces the
        // stored factor at that end.
        const float start = (a.flags & AttachmentAnimation::kStartFromHinge) && bodyOpen ? hinge : a.startFactor;
        const float end = (a.flags & AttachmentAnimation::kEndAtHinge) && bodyOpen ? hinge : a.endFactor;
        // With duration D, remaining starts at D - kTick, so d starts at 0. When remaining reaches
        // 0, d is 1 - kTick / D.
        const float d = a.inverseDuration > 0.0f ? 1.0f - (a.remaining + kTick) * a.inverseDuration : 1.0f;
        return start * (1.0f - d) + end * d;
    }
    return hinge;
}

// Casts the attachment's first shape part, swung open by the given fraction of a quarter turn,
// into the world. Despite the name, true means the query returned non-zero; false also covers a
// missing node, shape, rest data or world, and a detached part.
bool CoreVehicle::TestAttachmentClearance(int32_t attachmentId, float fraction) {
    const VehicleNodeRecord* found = nullptr;
    for (int32_t n = 0; n < model.nodeCount && !found; ++n) {
        const VehicleNodeRecord& node = model.nodes[n];
        if (node.kind == 1 && node.type == attachmentId && model.AttachmentOf(node) >= 0) found = &node;
    }
    if (!found || !g_phys.world) return false;
    const int32_t part = model.PartOf(*found);
    if (parts && part >= 0 && parts[part].state == VehiclePart::PartDetached) return false;
    const PhysShape* shapes = model.NodeShapes(*found);
    const VehicleAttachmentRest* rest = model.AttachmentRestOf(model.AttachmentOf(*found));
    if (!shapes || shapes->partCount < 1 || !rest) return false;
    Vec4 axis;
    axis.NormaliseXyz(rest->axis);
    const Vec4 p = rest->pivot;
    // Moves the pivot to the origin, turns, and moves it back, so the shape swings about its hinge
    // and not about the part's origin.
    const Mat44 swing = Product(Product(Mat44::Translation(-p.x, -p.y, -p.z), AxisRotation(axis, fraction * kHalfPi)),
                                Mat44::Translation(p.x, p.y, p.z));
    const Mat44* partRest = model.PartRestMatrix(part);
    Mat44 vehicleMatrix;
    AdjustedMatrix(&vehicleMatrix);
    // Read left to right: swing in part space comes after the part's rest placement, then the
    // vehicle's world matrix.
    const Mat44 placement = Product(Product(partRest ? *partRest : Mat44::Identity(), swing), vehicleMatrix);
    PhysBody* ignored[1 + kMaxParts];
    // The vehicle's own bodies are collected so that the cast can leave them out.
    const int32_t ignoredCount = CollectBodies(nullptr, ignored, 1 + kMaxParts);
    PhysSweepHit hit;
    return PhysWorld::ShapeCastQuery(g_phys.world, &placement, ignored, ignoredCount, PhysShape::GetPart(shapes, 0),
                                     &hit, 1) != 0;
}

// Rebuilds only after something has cleared matricesBuilt, so repeated calls cost nothing. Passing
// no fraction gives the current tick's matrices without blending.
void CoreVehicle::BuildPartMatrices() {
    if (matricesBuilt) return;
    WalkPartMatrices(partMatrices, nullptr);
    matricesBuilt = 1;
}

// Walks the flattened hierarchy depth first and writes one accumulated matrix per attachment. Each
// node is pushed as a level, then the list's count says how many levels to pop. With a fraction,
// driven attachments are blended from the previous tick's matrix.
void CoreVehicle::WalkPartMatrices(Mat44 out[kMaxAttachments], const float* fraction) const {
    const VehicleNodeList& list = model.lists[VehicleModelBinding::kHierarchyList];
    // The stack holds where each level's matrix lives, so that a node that takes its parent's
    // matrix costs a pointer, not a copy. A matrix worked out for a node is kept in its level's
    // own slot (never in out, which a later node of the same attachment may overwrite); a
    // level's slot is only rewritten once the walk is back at that depth, when no deeper entry
    // that points at it is left.
    static const Mat44 kIdentity = Mat44::Identity();
    const Mat44* stack[VehicleModelBinding::kMaxDepth];
    Mat44 levels[VehicleModelBinding::kMaxDepth];
    Mat44 unstacked;
    int32_t depth = 1;
    stack[0] = &kIdentity;
    for (int32_t i = 0; i < list.pairCount; ++i) {
        const VehicleNodeRecord* node = model.Node(list.Node(i));
        const Mat44& parent = *stack[depth - 1];
        const Mat44* m = &parent;
        const int32_t a = node ? model.AttachmentOf(*node) : -1;
        if (a >= 0) {
            const VehicleAttachment& at = attachments[a];
            // Such a node adds no movement of its own, so it takes the parent's matrix, and m goes
            // on pointing at the parent for its children.
            if (at.atRest || node->kind == 2) {
                out[a] = parent;
            } else {
                // At full depth the node is not pushed, so its result can live in a scratch matrix
                // that no stack entry refers to.
                Mat44* own = depth < VehicleModelBinding::kMaxDepth ? &levels[depth] : &unstacked;
                if (at.driven) {
                    Mat44 local = at.matrixA;
                    // Driven and hinged matrices are expressed differently, one relative to the
                    // vehicle and one about a pivot, so blending is allowed only if the attachment
                    // was in the same mode on the previous tick.
                    if (fraction && at.driven == at.previousDriven)
                        BlendCameraMatrix(&local, at.matrixB, at.matrixA, *fraction, 2, 1);
                    *own = Product(local, parent);
                } else {
                    // An attachment that is not driven stores a matrix relative to its pivot, so
                    // the pivot is taken out before it and put back after it.
                    const VehicleAttachmentRest* rest = model.AttachmentRestOf(a);
                    const Vec4 p = rest ? rest->pivot : Vec4(0, 0, 0, 1);
                    *own = Product(Product(Product(Mat44::Translation(-p.x, -p.y, -p.z), at.matrixA),
                                           Mat44::Translation(p.x, p.y, p.z)),
                                   parent);
                }
                out[a] = *own;
                m = own;
            }
        }
        // The list was checked at binding: the stack stays within its bounds.
        if (depth < VehicleModelBinding::kMaxDepth) stack[depth++] = m;
        depth -= list.Count(i);
        if (depth < 1) depth = 1;
    }
}

// Runs one tick of attachment movement: saves the old poses, reads hinged bodies, lets animations
// override them, settles nearly closed attachments, then rebuilds the matrices and the collision
// shape. It returns early when nothing moved and no animation exists.
void CoreVehicle::UpdateAttachments() {
    bool changed = false;
    for (int32_t a = 0; a < model.attachmentCount; ++a) {
        VehicleAttachment& at = attachments[a];
        // An attachment that has just come to rest is still copied once more, so matrixB catches
        // up with the final pose before it is skipped.
        if (!at.atRest || !at.previousAtRest || at.driven != at.previousDriven) {
            at.matrixB = at.matrixA;
            at.previousAtRest = at.atRest;
            at.previousDriven = at.driven;
            changed = true;
        }
    }
    Mat44 vehicleMatrix = Mat44::Identity();
    if (dynamics) dynamics->GetMatrix(&vehicleMatrix);
    if (parts) {
        Mat44 inverse;
        inverse.RigidInverse(vehicleMatrix);
        for (int32_t p = 0; p < model.partCount; ++p) {
            const VehiclePart& part = parts[p];
            const VehicleNodeRecord* node = model.PartNode(p);
            const int32_t a = node ? model.AttachmentOf(*node) : -1;
            if (part.state < VehiclePart::PartHinged || !part.body || a < 0) continue;
            // The body's world matrix times the inverse vehicle matrix gives the pose relative to
            // the vehicle, which is the form driven attachments hold.
            attachments[a].matrixA = Product(*PhysBody::GetMatrix(part.body), inverse);
            attachments[a].atRest = 0;
            attachments[a].driven = 1;
            changed = true;
        }
    }
    if (animationCount > 0) {
        for (int32_t a = 0; a < model.attachmentCount; ++a) {
            const VehicleNodeRecord* node = model.AttachmentNode(a);
            if (!node || node->kind != 1) continue;
            for (int32_t i = 0; i < animationCount; ++i) {
                const AttachmentAnimation& anim = animations[i];
                // Animations still waiting out their delay are passed over. The first one that is
                // running for this attachment type decides the pose, and the loop then stops.
                if (anim.attachmentId != node->type || anim.delay != 0.0f) continue;
                const float s = anim.Progress();
                attachments[a].matrixA = BlendPoses(anim.matrixA, anim.matrixB, s);
                attachments[a].atRest = 0;
                attachments[a].driven = 0;
                const int32_t part = model.PartOf(*node);
                if (part > 0 && parts && parts[part].state == VehiclePart::PartHinged && parts[part].body && articulation) {
                    const float factor = (1.0f - s) * anim.startFactor + s * anim.endFactor;
                    // Keeps the physical link in step with the animation, inverting the mapping in
                    // GetAttachmentOpening: factor 0 sets -pi/4, factor 1 sets pi/4.
                    PhysLink::SetAngle(parts[part].body, factor * kHalfPi - kQuarterPi);
                }
                break;
            }
        }
    } else if (!changed) {
        return;
    }
    for (int32_t a = 0; a < model.attachmentCount; ++a) {
        VehicleAttachment& at = attachments[a];
        if (at.atRest) continue;
        const VehicleNodeRecord* node = model.AttachmentNode(a);
        const int32_t part = node ? node->partIndex : -1;
        const bool partAttached = parts && part >= 0 && part < model.partCount && parts[part].state == 0;
        // Parts from 1 upward may settle only while fully attached; a hinged one must go on
        // following its body even when it passes near its closed position.
        if (part >= 1 && !partAttached) continue;
        const Mat44& m = at.matrixA;
        const Vec4 t = m.Row(3);
        // Close enough to identity counts as rest: for a turn about one main axis, a cosine above
        // 0.99 means less than about 8 degrees, and the offset must be under about 0.001 units.
        if (m.m[0][0] > 0.99f && m.m[1][1] > 0.99f && m.m[2][2] > 0.99f && t.LengthSquaredXyz() < 1.0000001e-6f) at.atRest = 1;
    }
    // The poses changed above, so the cached matrices must be invalidated before the rebuild; the
    // shape code below reads partMatrices.
    matricesBuilt = 0;
    BuildPartMatrices();
    // Starting from the base each time keeps the appended parts of earlier ticks from piling up.
    shapeSet.ResetToBase();
    for (int32_t a = 0; a < model.attachmentCount; ++a) {
        if (attachments[a].atRest) continue;
        const VehicleNodeRecord* node = model.AttachmentNode(a);
        if (!node) continue;
        const int32_t part = model.PartOf(*node);
        if (part < 0 || (node->type >= 58 && node->type <= 60)) continue;
        // A part with its own body already collides through that body, and a detached one is no
        // longer on the vehicle, so neither is added here.
        if (parts && (parts[part].body || parts[part].state == VehiclePart::PartDetached)) continue;
        const PhysShape* shapes = model.NodeShapes(*node);
        if (!shapes || shapes->partCount < 1) continue;
        const Mat44* rest = model.PartRestMatrix(part);
        const Mat44 placed = Product(rest ? *rest : Mat44::Identity(), partMatrices[a]);
        for (int32_t i = PhysShape::FirstRealPart(shapes); i < shapes->partCount; ++i)
            shapeSet.Append(*PhysShape::GetPart(shapes, i), placed);
    }
    // The bounds have to be recomputed after the last append and before the shape is handed to the
    // physics body.
    shapeSet.RecomputeBounds();
    PhysBody* physBody = dynamics ? dynamics->GetPhysBody() : nullptr;
    if (physBody && activeShapeSet) PhysBody::SetShape(physBody, activeShapeSet->Effective());
}

// Samples steering, wheel and velocity values for this tick, then updates the attachments. Without
// dynamics the old values stay, so the previous and current states become equal.
void CoreVehicle::UpdateSteerState() {
    // Must come before the new values are written, or the previous state would be lost.
    previousSteerState = steerState;
    if (dynamics) {
        steerState.values[0] = -dynamics->GetSteeringAngle();
        // Spin accumulates from tick to tick, while the steering angle above is replaced outright.
        steerState.values[1] += dynamics->GetFrontSpin() * 0.018f;
        steerState.values[2] += dynamics->GetRearSpin() * 0.018f;
        dynamics->GetWheelValues(&steerState.values[3]);
        if (PhysBody* physBody = dynamics->GetPhysBody()) {
            PhysBody::GetLinearVelocity(physBody, &velocity);
            PhysBody::GetAngularVelocity(physBody, &angularVelocity);
        }
    }
    UpdateAttachments();
}

// Evens out damage over the front and rear parts, then optionally shortens the chosen collision
// box to match. Without parts both zones read as zero.
void CoreVehicle::UpdateDamageZones(bool updateShape) {
    float front[2] = {0.0f, 0.0f};
    float rear[2] = {0.0f, 0.0f};
    if (parts) {
        // Two passes are needed: the first finds the highest value in each zone, the second writes
        // it to every part of that zone. Front parts with deformA 0.2 and 0.5 both end at 0.5.
        for (int32_t pass = 0; pass < 2; ++pass) {
            for (int32_t p = 0; p < model.partCount; ++p) {
                const VehicleNodeRecord* node = model.PartNode(p);
                if (!node) continue;
                const bool isFront = IsFrontPart(node->kind, node->type, node->flags);
                // A part that passes both tests counts as front only, so it belongs to one zone.
                const bool isRear = !isFront && IsRearPart(node->kind, node->type, node->flags);
                if (!isFront && !isRear) continue;
                float* zone = isFront ? front : rear;
                VehiclePart& part = parts[p];
                if (pass == 0) {
                    if (part.deformA > zone[0]) zone[0] = part.deformA;
                    if (part.deformB > zone[1]) zone[1] = part.deformB;
                } else {
                    part.deformA = zone[0];
                    part.deformB = zone[1];
                }
            }
        }
    }
    zoneDamage[0] = front[0];
    zoneDamage[1] = front[1];
    zoneDamage[2] = rear[0];
    zoneDamage[3] = rear[1];
    if (!updateShape || bodyFlag || shapePartIndex == kNoShapePart || activeShapeSet != &shapeSet || shapeSet.override)
        return;
    const PhysShape* source = model.rootShape;
    if (!source || shapePartIndex >= source->partCount || shapePartIndex >= shapeSet.Count()) return;
    // The crush depth at each end is the mean of the zone's two values times that end's handling
    // factor: 0.4 and 0.6 with a factor of 0.5 give 0.25.
    const float f = (zoneDamage[0] + zoneDamage[1]) / 2.0f * frontCrush;
    const float r = (zoneDamage[2] + zoneDamage[3]) / 2.0f * rearCrush;
    const PhysPart* original = PhysShape::GetPart(source, shapePartIndex);
    PhysPart& crushed = shapeSet.parts[shapePartIndex];
    // dim holds half lengths and is read from the untouched model, so repeated calls do not add
    // up. With a half length of 2, f = 0.4 and r = 0.2, the result is (4 - 0.6) / 2 = 1.7.
    const float half = (2.0f * original->dim[shapeAxis] - (f + r)) / 2.0f;
    // A crush beyond the whole box leaves it flat rather than inside out.
    crushed.dim[shapeAxis] = half > 0.0f ? half : 0.0f;
    crushed.matrix[3][0] = original->matrix[3][0];
    crushed.matrix[3][1] = original->matrix[3][1];
    crushed.matrix[3][2] = original->matrix[3][2] + (r - f) / 2.0f;
    PhysBody* physBody = dynamics ? dynamics->GetPhysBody() : nullptr;
    if (physBody) PhysBody::SetShape(physBody, shapeSet.Effective());
}

// Deals with every part still hanging on a hinge body: tearable ones come off for good unless
// reattach is set, the rest swing shut and become fixed again. Returns true when no body users
// remain.
bool CoreVehicle::DropLooseParts(bool reattach) {
    if (parts) {
        for (int32_t p = 0; p < model.partCount; ++p) {
            VehiclePart& part = parts[p];
            if (!part.body || part.state >= VehiclePart::PartDetached || part.state != VehiclePart::PartHinged) continue;
            const VehicleNodeRecord* node = model.PartNode(p);
            const int32_t type = node ? node->type : -1;
            const bool tearable = node && node->kind == 1 &&
                                  (type == 35 || type == 36 ||
                                   (type == 5 && (model.modelCode == 24 || model.modelCode == 30 || model.modelCode == 53)));
            if (tearable && !reattach) {
                DetachPart(p, VehiclePart::PartDetached);
                continue;
            }
            uint8_t locked = 0;
            // The opening must be read while the part still has its body and is still hinged, so
            // the closing animation starts from where the part really hangs. It runs to 0 over
            // half a second.
            AttachmentAnimationRequest closing{type, 0.0f, 0.5f, GetAttachmentOpening(p, type, &locked), 0.0f, 0,
                                               Mat44::Identity(), Mat44::Identity()};
            VehicleEvent event{kEventStartAnimation, &closing, 0};
            HandleEvent(&event);
            // The link and listener are removed before the body is destroyed, and the pointer is
            // cleared afterwards so that later updates treat the part as having no body.
            PhysBody::DetachLink(part.body);
            PhysBody::SetListener(part.body, nullptr);
            ReleaseUser();
            PhysWorld::DestroyBody(part.body);
            part.body = nullptr;
            part.state = VehiclePart::PartAttached;
        }
    }
    return userCount <= 0;
}

// Gives the vehicle's matrix, or the identity without dynamics. Once the vehicle is destroyed and
// its shape swapped, the roof part's rest matrix is put in front, so the result sits at the roof
// part.
void CoreVehicle::AdjustedMatrix(Mat44* out) {
    Mat44 m = Mat44::Identity();
    if (dynamics) dynamics->GetMatrix(&m);
    const Mat44* roof = model.PartRestMatrix(roofPart);
    if (destroyed && shapeSwapped && roof) {
        *out = Product(*roof, m);
        return;
    }
    *out = m;
}

// Follows the same roof rule as AdjustedMatrix, so position and matrix agree; otherwise it asks
// dynamics directly and skips building a matrix.
void CoreVehicle::AdjustedPosition(Vec4* out) {
    const Mat44* roof = model.PartRestMatrix(roofPart);
    if (destroyed && shapeSwapped && roof) {
        Mat44 m;
        AdjustedMatrix(&m);
        *out = m.Row(3);
        return;
    }
    if (dynamics) dynamics->GetPosition(out);
    else out->Set(0, 0, 0, 1);
}
