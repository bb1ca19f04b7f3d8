// Crouching and rolls, ladders, buttons and doors: four small state machines, each advanced when
// the action it started has finished.
#include <cmath>

#include "characters/Character.h"
#include "characters/CharacterEventPorts.h"
#include "core/Factory.h"
#include "session/PointFlagSet.h"
#include "world/AnimatedObjectManager.h"
#include "world/AtrdProvider.h"
#include "world/SectorDrawing.h"
#include "world/SectorTables.h"

namespace {

// Crouch states.
constexpr int32_t kUpright = 0, kGoingDown = 1, kCrouchedDown = 2, kStandingUp = 3, kRollStarting = 4,
                  kRollEnding = 5, kRollContinuing = 6, kRollAborted = 7;
constexpr int32_t kActCrouch = 36, kActCrouchAttached = 174, kActPose = 2, kActStand = 37, kActStandAttached = 173;
constexpr int32_t kActRollContinue = 39;
// Each triple holds the start, end and abort action in that order; CrouchStep copies them by index
// when the roll begins, and RollEnd picks between the last two.
constexpr int32_t kRollsStraight[3] = {38, 40, 41}, kRollsLeft[3] = {42, 43, 44}, kRollsRight[3] = {45, 46, 47};
constexpr float kRollInput = 0.02f, kContinueInput = 0.01f;
// Counted in CrouchStep calls made while upright. The count drops before it is tested, so the 60th
// such step is the first that may roll again.
constexpr int32_t kRollCooldown = 60;
constexpr float kRollLift = 0.25f;

// Ladders: points, actions and offsets.
constexpr int kLadderTop = 8, kLadderBottom = 9, kDoorPoint = 12;
constexpr int32_t kActLadderUp = 150, kActLadderDown = 151, kActLadderOnBottom = 152, kActLadderOffBottom = 153,
                  kActLadderOffTop1 = 154, kActLadderOffTop2 = 155, kActLadderOnTop1 = 156, kActLadderOnTop2 = 157;
constexpr float kLadderBack = 0.498f, kLadderRight = 0.05f, kLadderPlatform = 0.322f;
// The drops are taken off the character's height before the search, and the height match is then
// tested against that lowered height.
constexpr float kLadderSearch = 1.5f, kLadderHeightMatch = 0.3f, kTopDrop = 0.43f, kBottomDrop = 0.92f;

// Buttons and doors.
constexpr int32_t kActDoorOpen = 50, kActDoorLetGo = 51, kActPress = 48, kActRelease = 49, kActShove = 55;
constexpr float kDoorSearch = 2.0f, kDoorDrop = 0.85f, kDoorOpenEnough = 0.7f, kDoorSpeed = 0.75f;
constexpr int32_t kDoorQueryCapacity = 10;

AtrdProvider* Points() { return ServiceTable::Get<AtrdProvider>(ServiceId::WorldChunkHandler74); }

const AtrdPoint* NearestPoint(int kind, const Vec4& at, float limit) {
    const AtrdPoint* found = nullptr;
    if (AtrdProvider* points = Points()) points->FindNearest3D(kind, at, limit, &found);
    return found;
}

}  // namespace

// ---- Crouching and rolls ----

void Character::DiveRoll(float angle) {
    // Turns the right and forward rows about the character's own up row. Both old rows are copied
    // first, since each new row mixes the two. At a quarter turn c = 0 and s = 1, so the new
    // forward is the old right.
    const float c = std::cos(angle), s = std::sin(angle);
    const Vec4 right = transform_.Row(0), forward = transform_.Row(2);
    transform_.SetRow(0, Vec4(c * right.x - s * forward.x, c * right.y - s * forward.y, c * right.z - s * forward.z,
                              c * right.w - s * forward.w));
    transform_.SetRow(2, Vec4(s * right.x + c * forward.x, s * right.y + c * forward.y, s * right.z + c * forward.z,
                              s * right.w + c * forward.w));
    // Well above kRollInput, so a crouch request that CrouchStep meets while upright becomes a
    // roll instead of a plain crouch.
    rawMoveInput_.z = 2.0f;
    ToggleCrouch();
}

bool Character::HeadRoomBlocked() {
    // The standing capsule is the probe's default one.
    CapsuleProbe probe;
    probe.position = transform_.Row(3);
    // Lifts the probe to where the root would be when standing: with a standing root of 1.0 and a
    // present one of 0.6 it goes up by 0.4.
    probe.position.y += standingRootHeight_ - animation_.GetRootHeight();
    ProbeCapsule(&probe);
    return probe.hit != 0;
}

// Called once the start or continue action has finished. Without forward input, or under a low
// ceiling, the roll ends in the crouch; otherwise the abort action brings the character up to
// standing.
void Character::RollEnd() {
    if (rawMoveInput_.z < kRollInput || HeadRoomBlocked()) {
        PlainRequest(rollEndAction_);
        crouchState_ = kRollEnding;
        return;
    }
    PlainRequest(rollAbortAction_);
    crouchState_ = kRollAborted;
    // Set here because CrouchStep leaves its shared tail early for an aborted roll and does not
    // work out the lift itself on this step.
    capsuleLift_ = standingRootHeight_ - animation_.GetRootHeight();
}

// Advances the crouch machine by at most one state a call. Where a transition tests PlainRequest,
// a refused action leaves the state alone and the request is made again on the next step.
void Character::CrouchStep() {
    const Vec4 still(0.0f, 0.0f, 0.0f, 0.0f);
    switch (crouchState_) {
        case kUpright: {
            if (rollCooldown_ > 0) --rollCooldown_;
            if (crouchRequest_ == 0) return;
            const float x = rawMoveInput_.x, z = rawMoveInput_.z;
            if (z > kRollInput) {
                // The crouch request stays set during the cooldown, so it can still start a roll
                // afterwards; it does not turn into a plain crouch while forward input is held.
                if (rollCooldown_ > 0) return;
                // Sideways input of at least half the forward input picks a side roll, positive x
                // being left: with z = 1.0, x = 0.5 rolls left, -0.5 right and 0.3 straight.
                const int32_t* rolls = x >= z * 0.5f ? kRollsLeft : (x <= -z * 0.5f ? kRollsRight : kRollsStraight);
                rollStartAction_ = rolls[0];
                rollEndAction_ = rolls[1];
                rollAbortAction_ = rolls[2];
                if (PlainRequest(rollStartAction_) != kRefusedAction) {
                    SetAnimCondition(kCrouched);
                    crouchState_ = kRollStarting;
                }
                return;
            }
            crouchInAction_ = Attached(kActCrouch, kActCrouchAttached);
            if (PlainRequest(crouchInAction_) != kRefusedAction) {
                SetAnimCondition(kCrouched);
                crouchState_ = kGoingDown;
            }
            return;
        }
        case kGoingDown:
            if (!IsActionIdRunning(crouchInAction_)) {
                crouchPoseAction_ = Attached(kActPose, kActCrouchPose);
                if (PlainRequest(crouchPoseAction_) != kRefusedAction) crouchState_ = kCrouchedDown;
            }
            moveInput_ = still;
            return;
        case kCrouchedDown:
            if (crouchRequest_ == 0) {
                if (HeadRoomBlocked()) {
                    // Puts the request back, so the character stays down until asked again, even
                    // if the space above clears in the meantime.
                    crouchRequest_ = 1;
                } else {
                    standUpAction_ = Attached(kActStand, kActStandAttached);
                    if (PlainRequest(standUpAction_) != kRefusedAction) crouchState_ = kStandingUp;
                }
            }
            // The state is tested again because the block above may just have begun standing up.
            // The input must be read before it is cleared below.
            if (crouchState_ == kCrouchedDown && moveInput_.z > kContinueInput &&
                PlainRequest(kActRollContinue) != kRefusedAction)
                crouchState_ = kRollContinuing;
            moveInput_ = still;
            return;
        case kStandingUp:
            if (!IsActionIdRunning(standUpAction_)) {
                SetAnimCondition(kStanding);
                crouchState_ = kUpright;
                // Drops a crouch request made while the character was standing up.
                crouchRequest_ = 0;
            }
            moveInput_ = still;
            return;
        case kRollAborted:
            if (IsActionIdRunning(rollAbortAction_)) {
                // Recomputed while the action runs, so the lift shrinks to 0 as the root reaches
                // its standing height.
                capsuleLift_ = standingRootHeight_ - animation_.GetRootHeight();
                moveInput_ = still;
            } else {
                SetAnimCondition(kStanding);
                crouchState_ = kUpright;
                rollCooldown_ = kRollCooldown;
            }
            return;
        case kRollStarting:
        case kRollEnding:
        case kRollContinuing:
            break;
        default:
            return;
    }
    if (crouchState_ == kRollStarting) {
        if (!IsActionIdRunning(rollStartAction_)) RollEnd();
    } else if (crouchState_ == kRollContinuing) {
        if (!IsActionIdRunning(kActRollContinue)) RollEnd();
    } else if (!IsActionIdRunning(rollEndAction_)) {
        crouchPoseAction_ = Attached(kActPose, kActCrouchPose);
        if (PlainRequest(crouchPoseAction_) != kRefusedAction) crouchState_ = kCrouchedDown;
    }
    // RollEnd may have changed the state just above and set its own lift, which the lines below
    // would overwrite.
    if (crouchState_ == kRollAborted) return;
    const float root = animation_.GetRootHeight();
    // The fixed lift plus what the root lacks to its minimum: a minimum of 0.5 and a root of 0.4
    // give 0.25 + 0.1 = 0.35.
    capsuleLift_ = kRollLift + (root < minRootHeight_ ? minRootHeight_ - root : 0.0f);
    moveInput_ = still;
}

// ---- Ladders ----

void Character::PlaceOnLadder(const void* ladderPoint, float along) {
    const auto* point = static_cast<const AtrdPoint*>(ladderPoint);
    const Vec4 p = point->Position(), f = point->Direction();
    const Vec4 up(0.0f, 1.0f, 0.0f, 0.0f);
    // Nothing is normalised here, so the rows are orthonormal only if the point's direction is
    // horizontal and of unit length. Direction (0, 0, 1) gives right (1, 0, 0) and a foot 0.05
    // along x and 0.498 back along z.
    const Vec4 right(f.z, 0.0f, -f.x, 0.0f);  // up x forward
    transform_.SetRow(0, right);
    transform_.SetRow(1, up);
    transform_.SetRow(2, Vec4(f.x, f.y, f.z, 0.0f));
    const Vec4 foot(p.x - f.x * kLadderBack + right.x * kLadderRight, p.y - f.y * kLadderBack,
                    p.z - f.z * kLadderBack + right.z * kLadderRight, 1.0f);
    // Kept even when the character is placed on the platform instead, since LadderStep moves it to
    // this line once the mounting actions are over.
    ladderX_ = foot.x;
    ladderZ_ = foot.z;
    transform_.SetRow(3, along == 0.0f ? foot : Vec4(p.x + f.x * along, p.y + f.y * along, p.z + f.z * along, 1.0f));
}

void Character::MountLadderAtBottom(const void* ladderPoint) {
    const int32_t condition = GetAnimCondition();
    if (condition == kOnLadder || condition == kAirborne || ladderPoint == nullptr) return;
    HolsterWeapon();
    ladderState_ = 0;
    SetAnimCondition(kOnLadder);
    PlaceOnLadder(ladderPoint, 0.0f);
    PlainRequest(kActLadderOnBottom);
}

void Character::MountLadderAtTop(const void* ladderPoint) {
    const int32_t condition = GetAnimCondition();
    if (condition == kOnLadder || condition == kAirborne || ladderPoint == nullptr) return;
    HolsterWeapon();
    // State 4 makes LadderStep play the second half of the mount before climbing starts; a mount
    // at the bottom has one action and begins in state 0.
    ladderState_ = 4;
    SetAnimCondition(kOnLadder);
    PlaceOnLadder(ladderPoint, kLadderPlatform);
    PlainRequest(kActLadderOnTop1);
}

void Character::LadderStep() {
    if (GetAnimCondition() != kOnLadder) return;
    // PlainRequest stores each accepted action in lastAction_, so the state moves on only after
    // the last mount, climb or dismount action has finished.
    if (IsActionRunning(0) || IsActionIdRunning(lastAction_)) return;
    switch (ladderState_) {
        case 0: {
            Vec4 at = transform_.Row(3);
            // Pulls the character back onto the ladder's line and keeps the height the climb has
            // reached.
            at.x = ladderX_;
            at.z = ladderZ_;
            transform_.SetRow(3, at);
            const float z = rawMoveInput_.z;
            if (z > 0.01f || z < -0.01f) {
                const bool upwards = z > 0.01f;
                const Vec4 lowered(at.x, at.y - (upwards ? kTopDrop : kBottomDrop), at.z, 1.0f);
                const AtrdPoint* point = NearestPoint(upwards ? kLadderTop : kLadderBottom, lowered, kLadderSearch);
                // Near an end the climb becomes a dismount. Going up from y = 5.0 the search is
                // made at 4.57, and a top point counts if its height is between 4.27 and 4.87.
                const bool leaves = point != nullptr && std::fabs(point->Position().y - lowered.y) < kLadderHeightMatch;
                if (leaves) ladderState_ = upwards ? 2 : 1;
                PlainRequest(upwards ? (leaves ? kActLadderOffTop1 : kActLadderUp)
                                     : (leaves ? kActLadderOffBottom : kActLadderDown));
            }
            return;
        }
        case 1:
            SetAnimCondition(previousCondition_);
            return;
        case 2:
            // Leaving at the top takes two actions, so state 2 starts the second and state 3 ends
            // the climb; the bottom needs only state 1.
            ladderState_ = 3;
            PlainRequest(kActLadderOffTop2);
            return;
        case 3:
            SetAnimCondition(kStanding);
            return;
        case 4:
            ladderState_ = 0;
            PlainRequest(kActLadderOnTop2);
            return;
        default:
            return;
    }
}

// ---- Buttons ----

int32_t Character::PressButton(int32_t kind) {
    // A press already under way answers with its state, not an action handle. A refused action
    // leaves the state at 0, so the caller may try again.
    if (buttonState_ != 0) return buttonState_;
    buttonKind_ = kind;
    const int32_t handle = PlainRequest(kind == 1 ? kActDoorOpen : kActPress);
    if (handle != kRefusedAction) {
        buttonAction_ = handle;
        buttonState_ = 1;
    }
    return handle;
}

void Character::ButtonStep() {
    if (buttonState_ == 1) {
        if (IsActionRunning(buttonAction_)) return;
        buttonState_ = 3;
        const int32_t handle = PlainRequest(buttonKind_ == 1 ? kActDoorLetGo : kActRelease);
        if (handle == kRefusedAction) {
            // Back to 1 with the finished press still in buttonAction_, so the release is asked
            // for again on the next step.
            buttonState_ = 1;
        } else {
            buttonAction_ = handle;
            buttonState_ = 2;
        }
    } else if (buttonState_ == 2) {
        if (!IsActionRunning(buttonAction_)) buttonState_ = 0;
    }
}

// ---- Doors ----

bool Character::FindDoorPoint(int32_t* side) {
    const Vec4 at = transform_.Row(3);
    const Vec4 lowered(at.x, at.y - kDoorDrop, at.z, 1.0f);
    const AtrdPoint* point = NearestPoint(kDoorPoint, lowered, kDoorSearch);
    if (point == nullptr) return false;
    const Vec4 p = point->Position();
    float vx = p.x - lowered.x, vz = p.z - lowered.z;
    if (std::fabs(p.y - lowered.y) >= 0.3f) return false;
    const float planar = std::sqrt(vx * vx + vz * vz);
    // Directly above or below the point there is no heading to compare, and the division would be
    // by zero.
    if (planar <= 0.0f) return false;
    vx /= planar;
    vz /= planar;
    const Vec4 forward = transform_.Row(2);
    // The character must face the point to within about 25 degrees, the angle whose cosine is 0.9.
    if (vx * forward.x + vz * forward.z <= 0.9f) return false;
    const Vec4 d = point->Direction();
    // A point whose direction is upright has no sides, so it counts as side 0 but must be closer
    // than 1.0.
    if (d.y > 0.9f) {
        *side = 0;
        return planar < 1.0f;
    }
    // The horizontal normal of the point's direction.
    float nx = d.z, nz = -d.x;
    const float nl = std::sqrt(nx * nx + nz * nz);
    if (nl <= 0.0f) return false;
    nx /= nl;
    nz /= nl;
    // The sign tells from which side the character comes at the point. For direction (1, 0, 0) the
    // normal is (0, -1) in x and z, so a heading of (0.8, -0.6) gives 0.6 and side 0, while (0.8,
    // 0.6) gives -0.6 and side 1.
    const float c = vx * nx + vz * nz;
    if (std::fabs(c) >= 1.0f) return false;
    if (c >= 0.3f && c <= 0.8f) {
        *side = 0;
        return true;
    }
    if (c >= -0.8f && c <= -0.3f) {
        *side = 1;
        return true;
    }
    return false;
}

void Character::DoorStep() {
    if (category_ != kPlayerCategory || GetAnimCondition() != kStanding) return;
    if (doorState_ == 1 || doorState_ == 2) {
        // Returns even on the step that clears the state, so the next door is looked for one step
        // later.
        if (!IsActionRunning(doorAction_)) doorState_ = 0;
        return;
    }
    if (doorState_ != 0) return;
    int32_t side = 0;
    if (!FindDoorPoint(&side)) return;
    AnimatedObjectManager* doors = AnimatedObjectManager::Live();
    if (doors == nullptr) return;
    const Vec4 at = transform_.Row(3);
    SectorQueryHit hits[kDoorQueryCapacity];
    int32_t count = 0;
    doors->QueryInstances(at, kDoorSearch, hits, &count, kDoorQueryCapacity);
    const uint8_t* door = nullptr;
    float best = 0.0f;
    Vec4 doorAt;
    for (int32_t i = 0; i < count && i < kDoorQueryCapacity; ++i) {
        if (hits[i].instance == nullptr) continue;
        const Vec4 p = InstancePosition(hits[i].instance);
        const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
        const float sq = dx * dx + dy * dy + dz * dz;
        // Picks the instance nearest to the character, not to the door point; squared distances
        // order the same way and save the root.
        if (door == nullptr || sq < best) {
            door = hits[i].instance;
            best = sq;
            doorAt = p;
        }
    }
    if (door == nullptr || doors->Progress(door) > kDoorOpenEnough) return;
    // Locks are looked up by the door's position. Without a flag set the door opens like an
    // unlocked one.
    if (PointFlagSet* locks = PointFlagSet::Instance(); locks != nullptr && locks->IsFlagged(doorAt)) {
        if (CharacterEventPorts* ports = GetCharacterEventPorts()) ports->PlayDoorLocked(doorAt);
        return;
    }
    // The door starts moving before the shove is asked for, so it opens even when that action is
    // refused. Only an accepted shove holds off further searches until it ends.
    doors->StartRecord(door, true, side != 0, kDoorSpeed, -1);
    const int32_t handle = PlainRequest(kActShove);
    if (handle != kRefusedAction) {
        doorAction_ = handle;
        doorState_ = 1;
    }
}
