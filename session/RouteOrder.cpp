/*
 * Moves a character along a list of points, through an AI path drive or the behaviour walk port,
 * whichever the control state calls for. Init stores the route and starts the matching travel. The
 * Leave hooks save how far it got in finished_ and progress_ before they end that travel, and the
 * hooks for the opposite change hand the same stored route to the other kind. Queries ask the
 * running travel and fall back to the saved pair.
 */
#include "session/RouteOrder.h"

#include "core/Factory.h"
#include "session/AiPathDrive.h"
#include "session/BehaviourWalkPort.h"

VELKOR_REGISTER_OBJECT(RouteOrder, CreateOnHeap<RouteOrder>);

namespace {
constexpr uint32_t kPathFlagBit = 16;
}  // namespace

RouteOrder::~RouteOrder() {
    ReleaseDrive();
    if (State() == ControlStateMachine::kOnFoot)
        if (BehaviourWalkPort* behaviour = BehaviourWalkPort::Current()) behaviour->ClearWaypoints(character_, 1);
}

void RouteOrder::Init(ControlSubject* character, const Vec4* points, int32_t count, float speed, uint32_t flags,
                      float burnoutTime) {
    Bind(character ? character->GetControlContext() : nullptr);
    if (character) character_ = character->GetCharacter();
    // Only the pointer is kept, and every later switch reads it again, so the array must outlive
    // this order.
    points_ = points;
    count_ = count;
    speed_ = speed;
    flags_ = flags;
    burnoutTime_ = burnoutTime;
    switch (State()) {
        case ControlStateMachine::kInVehicle:
            StartDrive();
            TellCandidateEntity();
            break;
        case ControlStateMachine::kOnFoot:
            SetPath();
            break;
        default:
            finished_ = 0;
            progress_ = 0.0f;
            break;
    }
    Listen();
}

void RouteOrder::StartDrive() {
    // A drive still held goes back to the maker first, or the assignment below would lose it.
    ReleaseDrive();
    AiPathDriveMaker* maker = AiPathDriveMaker::Current();
    if (!maker || !context_) return;
    drive_ = maker->Start(context_->GetVehicle(), points_, count_, speed_, AiPathDriveOptions::FromFlags(flags_),
                          burnoutTime_);
}

void RouteOrder::ReleaseDrive() {
    if (!drive_) return;
    if (AiPathDriveMaker* maker = AiPathDriveMaker::Current()) maker->Release(drive_);
    drive_ = nullptr;
}

void RouteOrder::SetPath() {
    // Flag word 0x10000 gives 1 here, 0x20000 gives 0.
    if (BehaviourWalkPort* behaviour = BehaviourWalkPort::Current())
        behaviour->SetPath(character_, points_, count_, speed_, uint8_t((flags_ >> kPathFlagBit) & 1u));
}

float RouteOrder::PathValue() {
    BehaviourWalkPort* behaviour = BehaviourWalkPort::Current();
    return behaviour ? behaviour->GetPathValue(character_) : progress_;
}

void RouteOrder::LeaveFoot() {
    // Read before ClearWaypoints, which ends the walk being measured.
    const float value = PathValue();
    finished_ = value >= 1.0f;
    progress_ = value;
    if (BehaviourWalkPort* behaviour = BehaviourWalkPort::Current()) behaviour->ClearWaypoints(character_, 1);
}

void RouteOrder::LeaveVehicle() {
    // Without a drive the saved pair keeps its earlier values.
    if (!drive_) return;
    finished_ = drive_->IsFinished();
    progress_ = drive_->GetProgress();
    ReleaseDrive();
}

float RouteOrder::GetProgress() {
    switch (State()) {
        case ControlStateMachine::kInVehicle:
            return drive_ ? drive_->GetProgress() : progress_;
        case ControlStateMachine::kOnFoot:
            return PathValue();
        default:
            return progress_;
    }
}

bool RouteOrder::IsFinished() {
    switch (State()) {
        case ControlStateMachine::kInVehicle:
            return drive_ ? drive_->IsFinished() : finished_ != 0;
        case ControlStateMachine::kOnFoot:
            return PathValue() >= 1.0f;
        default:
            return finished_ != 0;
    }
}
