/*
 * Runs the deck and the second group of moving parts, and fits driving, collision shape and
 * reported size to them. An event either requests a change, by setting a target and a progress of
 * 1, or sets a state at once. Tick counts the progress down and poses the parts; the state takes
 * over the target when progress reaches 0, and the collision shape is then picked from both
 * states. PostSetup has to come first, since it finds the attachments and fills the shape table.
 */
#include "vehicles/DeckTruck.h"

#include <cstring>
#include <initializer_list>

#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "physics/PhysBody.h"
#include "physics/PhysShape.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"
#include "vehicles/SimObjectPool.h"

namespace {

RootObject* CreateDeckTruck() { return new DeckTruck(); }

constexpr int32_t kStatusSlidePosition = 108;
constexpr int32_t kStatusDeckPosition = 112;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// An S-shaped ease from 0 to 1 over x in [0, 1].
float Ease(float x) { return (SinApprox((x - 0.5f) * 2.0f * DeckTruck::kHalfPi) + 1.0f) * 0.5f; }

// Exact comparison works because requests store exactly 1 and StepProgress ends on exactly 0. A
// progress of 1 is a change not yet stepped, so both groups can start on the same tick.
bool AtEnd(float progress) { return progress == 0.0f || progress == 1.0f; }

// One step of a change's progress; what float steps leave over is not another tick.
void StepProgress(float* progress, float step) {
    *progress -= step;
    // Repeated float subtraction need not land on 0. A small rest would cost another tick, and a
    // negative one would never equal 0, so the change would not end.
    if (*progress < DeckTruck::kProgressResidue) *progress = 0.0f;
}

}  // namespace

VELKOR_REGISTER_OBJECT(DeckTruck, CreateDeckTruck);
VELKOR_REGISTER_OBJECT(DeckTruck296, CreateDeckTruck);
VELKOR_REGISTER_SIM_OBJECT(DeckTruck, DeckTruck);
VELKOR_REGISTER_SIM_OBJECT(DeckTruck, DeckTruck296);

void DeckTruck::PostSetup() {
    LinkOwner();
    deckState = deckTarget = slideState = slideTarget = 0;
    deckProgress = slideProgress = 0.0f;
    deckInputSeen = scriptSet = 0;
    shapes.Clear();
    PhysBody* body = CorePhysBody();
    shapes.data[0] = body ? PhysBody::GetShape(body) : nullptr;
    slideAttachment = FindAttachmentIndex(1, 61);
    armAttachment = FindAttachmentIndex(1, 62);
    carriedAttachment = FindAttachmentIndex(1, 63);
    groupBAttachments[0] = FindAttachmentIndex(1, 64);
    groupBAttachments[1] = FindAttachmentIndex(1, 65);
    const PhysShape* s66 = FindNodeShape(1, 66);
    const PhysShape* s67 = FindNodeShape(1, 67);
    const PhysShape* s68 = FindNodeShape(1, 68);
    // Entries are indexed by deckState + 2 * slideState: 1 is deck out, 2 group B out, 3 both. A
    // missing node shape falls back on entry 0, the body's own shape; entry 3 tries nodes 67 and
    // 66 before that.
    shapes.data[1] = s66 ? s66 : shapes.data[0];
    shapes.data[2] = s67 ? s67 : shapes.data[0];
    shapes.data[3] = s68 ? s68 : (s67 ? s67 : (s66 ? s66 : shapes.data[0]));
    shapes.sets[0] = core->GetShapeSet();
    BuildShapeEntry(shapes, 2, 0);
    BuildShapeEntry(shapes, 3, 1);
    BuildShapeEntry(shapes, 1, 2);
    SelectShape(shapes, 0);
    core->SetAttachedObject(this);
}

void DeckTruck::SetDriveControls(const DriveControls& given) {
    deckInputSeen = 1;
    DriveControls controls = given;
    // In a timed change deckState switches at the end, so controls still pass while the deck goes
    // out and are held until it is fully in. A script-set state lifts the hold.
    if (deckState != 0 && !scriptSet) {
        controls.values[0] = 0.0f;
        controls.flags = 1;
    }
    VehicleVariant::SetDriveControls(controls);
}

Mat44 DeckTruck::ArmMatrix(float angle) const {
    const VehicleAttachmentRest* rest = core ? core->model.AttachmentRestOf(armAttachment) : nullptr;
    Vec4 axis(0.0f, 0.0f, 1.0f, 0.0f);
    if (rest) axis.NormaliseXyz(rest->axis);
    return CoreVehicle::AxisRotation(axis, angle);
}

void DeckTruck::AnimateDeck() {
    StepProgress(&deckProgress, kDeckStep);
    // b is the deck's position, 0 in and 1 out, whichever way it moves. The arm uses 0 to 0.4, the
    // slide 0.4 to 0.8, the tilt 0.8 to 1. At b = 0.6 the arm is fully up and the slide halfway,
    // at -2.18; at b = 0.9 the slide is complete and e = 0.5 gives a quarter of the tilt, 3.5
    // degrees.
    const float b = deckTarget == 1 ? 1.0f - deckProgress : deckProgress;
    if (armAttachment >= 0 && carriedAttachment >= 0) {
        const float s = b < 0.4f ? b : 0.4f;
        const Mat44 arm = ArmMatrix(Ease(s * 2.5f) * kArmAngle);
        core->SetAttachmentMatrix(armAttachment, arm, 0, 0);
        core->SetAttachmentMatrix(carriedAttachment, RigidInverseOf(arm), 0, 0);
    }
    if (const VehicleAttachmentRest* rest = core->model.AttachmentRestOf(slideAttachment)) {
        const float c = b - 0.4f;
        const float d = Clamp(c, 0.0f, 0.4f);
        const float e = Clamp(c - 0.4f, 0.0f, 0.2f) * 5.0f;
        Vec4 axis(0.0f, 0.0f, 1.0f, 0.0f);
        axis.NormaliseXyz(rest->axis);
        Mat44 m = CoreVehicle::AxisRotation(axis, e * e * kTiltAngle);
        // Row 3 is the translation, so it is set after the rotation has been built; the part tilts
        // first, then shifts along z.
        m.SetRow(3, Vec4(0.0f, 0.0f, d * 2.5f * kSlideDistance, 1.0f));
        core->SetAttachmentMatrix(slideAttachment, m, 0, 0);
    }
    if (deckProgress == 0.0f) {
        // SelectCurrentShape reads deckState, so the state must be stored before the call.
        deckState = deckTarget;
        SelectCurrentShape();
        if (deckTarget == 1) {
            DisableDynamics();
        } else {
            for (int32_t a : {armAttachment, carriedAttachment, slideAttachment})
                if (a >= 0) core->SetAttachmentMatrix(a, Mat44::Identity(), 0, 1);
        }
    } else if (deckState == 1) {
        // Reached while the deck goes in, on each tick before the last, because deckState stays 1
        // until the change ends.
        ActivateDynamics();
    }
}

void DeckTruck::AnimateSlide() {
    StepProgress(&slideProgress, kSlideStep);
    const float c = slideTarget == 1 ? 1.0f - slideProgress : slideProgress;
    if (groupBAttachments[0] >= 0 && groupBAttachments[1] >= 0) {
        const Mat44 m = Mat44::Translation(0.0f, 0.0f, Ease(c) * kGroupBTravel);
        for (int32_t a : groupBAttachments) core->SetAttachmentMatrix(a, m, 0, 0);
    }
    if (slideProgress == 0.0f) {
        slideState = slideTarget;
        SelectCurrentShape();
        if (slideTarget == 0)
            for (int32_t a : groupBAttachments)
                if (a >= 0) core->SetAttachmentMatrix(a, Mat44::Identity(), 0, 1);
    }
}

void DeckTruck::Tick(int32_t ignored) {
    if (!core) return;
    // With no input since the last tick, a deck that is out still gets a hold command. It goes
    // straight to the base class, so it does not count as input, and the flag is cleared only
    // after this test.
    if (!deckInputSeen && !scriptSet && deckState == 1) {
        const DriveControls hold{{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1};
        VehicleVariant::SetDriveControls(hold);
    }
    deckInputSeen = 0;
    if (core->model.attachmentRest) {
        if (deckTarget != deckState) AnimateDeck();
        if (slideTarget != slideState) AnimateSlide();
    }
    VehicleVariant::Tick(ignored);
}

void DeckTruck::SetInstantly(int32_t deck, int32_t slide, uint8_t script) {
    // A negative argument leaves that group as it is. Event 18 passes 1, -1, 1: deck out at once,
    // group B untouched, driving hold lifted.
    if (deck >= 0) {
        deckTarget = deckState = deck;
        deckProgress = 0.0f;
    }
    if (slide >= 0) {
        slideTarget = slideState = slide;
        slideProgress = 0.0f;
    }
    scriptSet = script;
    SelectCurrentShape();
}

void DeckTruck::HandleEvent(VehicleEvent* event) {
    if (!event) return;
    switch (event->kind) {
        case 7:
            // A request made while the deck is moving is dropped, not queued. The clearance test
            // stands last, so its shape casts run only when the other conditions hold; going in,
            // under event 8, needs no clearance.
            if (deckProgress == 0.0f && AtEnd(slideProgress) && deckState != 1 && CanRaiseDeck()) {
                deckProgress = 1.0f;
                deckTarget = 1;
            }
            return;
        case 8:
            if (deckProgress == 0.0f && AtEnd(slideProgress) && deckState != 0) {
                deckProgress = 1.0f;
                deckTarget = 0;
            }
            return;
        case 9:
            if (AtEnd(deckProgress) && slideProgress == 0.0f && slideState != 1) {
                slideProgress = 1.0f;
                slideTarget = 1;
            }
            return;
        case 10:
            if (AtEnd(deckProgress) && slideProgress == 0.0f && slideState != 0) {
                slideProgress = 1.0f;
                slideTarget = 0;
            }
            return;
        case 11:
        case 12:
            SetBodyParam(event->kind == 11 ? 1 : 0);
            return;
        case 16: SetInstantly(-1, 1, 1); return;
        case 17: SetInstantly(-1, 0, 0); return;
        case 18: SetInstantly(1, -1, 1); return;
        case 19: SetInstantly(0, -1, 0); return;
        case 20: SetInstantly(1, 1, 1); return;
        case 21: SetInstantly(0, 0, 0); return;
        default:
            VehicleVariant::HandleEvent(event);
    }
}

void DeckTruck::GetStatus(void* out) {
    VehicleVariant::GetStatus(out);
    const float deck = GetPartPositionA();
    const float slide = GetPartPositionB();
    // Written after the base class has filled the block, so these values stand. The buffer must
    // hold at least 116 bytes.
    std::memcpy(static_cast<uint8_t*>(out) + kStatusDeckPosition, &deck, 4);
    std::memcpy(static_cast<uint8_t*>(out) + kStatusSlidePosition, &slide, 4);
}

bool DeckTruck::GetBoundsExtension(Vec4* out) {
    // DeckOut is true from the accepted request until the deck is fully in, so the larger size
    // covers the whole movement.
    if (DeckOut()) {
        out->Set(0.0f, 0.0f, kBoundsExtension, 0.0f);
        return true;
    }
    out->Set(0.0f, 0.0f, 0.0f, 0.0f);
    return false;
}

float DeckTruck::GetRadius() {
    const float r = VehicleVariant::GetRadius();
    return DeckOut() ? 2.0f * r : r;
}

bool DeckTruck::ContainsVehicle(VehicleEntityBase* vehicle) { return BoxHoldsVehicle(shapes.data[0], vehicle); }

// Checks end poses, not the path to them: the arm at its full angle, the carried part with the
// inverse turn, the slid part at full distance without its tilt. Attachments that were not found
// are skipped.
bool DeckTruck::CanRaiseDeck() {
    if (!core) return false;
    if (armAttachment >= 0 && carriedAttachment >= 0) {
        const Mat44 arm = ArmMatrix(kArmAngle);
        if (!TestPartClearance(armAttachment, arm)) return false;
        if (!TestPartClearance(carriedAttachment, RigidInverseOf(arm))) return false;
    }
    if (slideAttachment >= 0 && !TestPartClearance(slideAttachment, Mat44::Translation(0.0f, 0.0f, kSlideDistance)))
        return false;
    return true;
}

bool DeckTruck::TestPartClearance(int32_t attachment, const Mat44& a) {
    const VehicleNodeRecord* node = core->model.AttachmentNode(attachment);
    if (!node) return true;
    const int32_t part = core->model.PartOf(*node);
    const PhysShape* shape = core->model.NodeShapes(*node);
    const VehicleAttachmentRest* rest = core->model.AttachmentRestOf(attachment);
    if (part < 0 || !shape || shape->partCount < 1 || !rest || !g_phys.world) return true;
    const Mat44* partRest = core->model.PartRestMatrix(part);
    const Vec4 p = rest->pivot;
    Mat44 m;
    GetMatrix(&m);
    // Factors apply from left to right: undo the part's rest, bring the pivot to the origin, turn,
    // move the pivot back, then place by the truck's matrix. With an identity turn the two shifts
    // cancel.
    const Mat44 placement = Mul(Mul(Mul(Mul(partRest ? RigidInverseOf(*partRest) : Mat44::Identity(),
                                            Mat44::Translation(-p.x, -p.y, -p.z)),
                                        a),
                                    Mat44::Translation(p.x, p.y, p.z)),
                                m);
    PhysBody* ignored[kIgnoredCapacity];
    const int32_t ignoredCount = CollectBodies(nullptr, ignored, kIgnoredCapacity);
    for (int32_t i = PhysShape::FirstRealPart(shape); i < shape->partCount; ++i) {
        PhysSweepHit hit;
        if (PhysWorld::ShapeCastQuery(g_phys.world, &placement, ignored, ignoredCount, PhysShape::GetPart(shape, i), &hit,
                                      1) != 0)
            return false;
    }
    return true;
}
