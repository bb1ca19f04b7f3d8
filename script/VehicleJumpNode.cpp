/*
 * Carries a passenger from its own vehicle to a moving target through a state machine that Update
 * advances call by call. Start records the seat offset and takes an input map, states 3 and 6
 * raise and lower the passenger, and state 10 waits for a press. BeginJump then hands over to
 * states 20, 30 and 40, which move an offset held in the target's space. State 99 fires the wires
 * and calls Stop, which gives the map back.
 */
#include "script/VehicleJumpNode.h"

#include "input/ActionTarget.h"
#include "script/PropertyReader.h"
#include "script/VehicleActors.h"
#include "script/VehicleNodePorts.h"
#include "script/Wires.h"

VELKOR_REGISTER_OBJECT(VehicleJumpNode, CreateOnHeap<VehicleJumpNode>);

namespace {
constexpr Vec4 kJumpLandingCorner(1.0f, 0.0f, -1.5f, 1.0f);
constexpr Vec4 kJumpLandingSeat(0.0f, 0.9f, -1.5f, 1.0f);
constexpr Vec4 kJumpCutsceneSeat(0.0f, 0.4f, -1.5f, 1.0f);
}  // namespace

// Covers a node destroyed while running; Stop nulls the pointer, so the map is not released twice.
VehicleJumpNode::~VehicleJumpNode() {
    if (input_) GetVehicleNodePorts()->ReleaseChannelMap(input_);
}

void VehicleJumpNode::LoadProperties(PropertyReader& reader) {
    const bool wires = reader.GetWireCollection("pWireCollection", &wires_);
    reader.GetActor("pPassenger", &passenger_);
    reader.GetActor("pVehicle", &vehicle_);
    reader.GetBool("pCutscene", &cutscene_);
    // The wire collection alone decides this, so a missing actor can leave a null pointer on a
    // node that still starts.
    loaded_ = wires;
}

void VehicleJumpNode::Start() {
    if (!loaded_ || IsRunning()) return;
    ScriptNode::Start();
    if (!IsRunning()) return;  // start refused: none of its effects
    VehicleNodePorts* ports = GetVehicleNodePorts();
    if (!input_) input_ = ports->CreateChannelMap(ObjectId::SwitchActionSet);
    character_ = ports->CharacterOf(passenger_);
    own_ = ActorVehicle(passenger_);
    target_ = ActorMoving(vehicle_);
    rise_ = 0;
    savedVariant_ = ports->GetVariant(character_);
    ports->SetVariant(character_, 16);
    // Kept as the resting offset: raise() adds the whole height to it anew, not to the current
    // offset.
    seatOffset_ = ports->GetSeatOffset(character_);
    fallen_ = false;
}

void VehicleJumpNode::Stop() {
    if (!loaded_ || !IsRunning()) return;
    if (input_) GetVehicleNodePorts()->ReleaseChannelMap(input_);
    input_ = nullptr;
    ScriptNode::Stop();
}

void VehicleJumpNode::ApplyOffset() { GetVehicleNodePorts()->SetSeatOffset(character_, jumpOffset_); }

void VehicleJumpNode::BeginJump(const Vec4& position, const Mat44& target) {
    VehicleNodePorts* ports = GetVehicleNodePorts();
    state_ = 20;
    Mat44 inverse;
    inverse.RigidInverse(target);
    jumpOffset_ = Mat44::TransformPoint(inverse, position);
    Vec4 step;
    step.Sub(kJumpLandingSeat, jumpOffset_);
    // Splits the straight path into 110 parts: from x 1.1 to the seat's x 0 gives -0.01 per
    // update.
    jumpStep_ = step.Scale(1.0f / 110.0f);
    jumpStep_.w = 0.0f;
    ports->StandFree(character_);
    ports->AttachTo(character_, target_, jumpOffset_);
    // Splitting first keeps the passenger's old link group from moving into the target's group
    // with it.
    ports->SplitLinks(ActorEntity(passenger_));
    ports->MergeLinks(ActorEntity(vehicle_), ActorEntity(passenger_));
    ports->StartAction(character_, 163);
    counter_ = 0.0f;
}

int32_t VehicleJumpNode::Update() {
    VehicleNodePorts* ports = GetVehicleNodePorts();
    const bool fire = input_ && input_->IsActive(kFireAction);
    const bool pressed = fire && !held_;
    // Recorded before the state checks, so a button held since an earlier state is no fresh press
    // in state 10.
    held_ = fire;
    if (cutscene_) {
        ports->StandFree(character_);
        ports->AttachTo(character_, target_, kJumpCutsceneSeat);
        ports->StartAction(character_, 166);
        FireOn(wires_);
        Stop();
        return 1;
    }
    if (fallen_) return 1;
    if (state_ <= 10 && own_ && own_->GetCondition() == 3) {
        fallen_ = true;
        ports->StandFree(character_);
        ports->SetVariant(character_, 0);
        return 1;
    }
    Mat44 matrix = Mat44::Identity();
    if (target_) target_->GetMatrix(&matrix);
    const Vec4 corner = Mat44::TransformPoint(matrix, kJumpLandingCorner);
    Vec4 position(0, 0, 0, 1);
    ports->CharacterPosition(character_, &position);
    Vec4 gap;
    gap.SubXyz(position, corner);
    const float d = gap.LengthXyz();
    // Sets an absolute height above the resting offset; all 130 ticks of kRiseStep lift the seat
    // by 0.6.
    auto raise = [&](int32_t ticks) {
        Vec4 offset = seatOffset_;
        offset.y += float(ticks) * kRiseStep;
        ports->SetSeatOffset(character_, offset);
    };
    switch (state_) {
    case 0:
        if (d < kReadyDistance) {
            state_ = 3;
            ports->StartAction(character_, 161);
            rise_ = kRiseTicks;
        }
        break;
    case 3:
        if (rise_ == 0) {
            state_ = 10;
        } else {
            --rise_;
            raise(kRiseTicks - rise_);
        }
        break;
    case 6:
        if (rise_ == 0) {
            state_ = 0;
        } else {
            --rise_;
            raise(rise_);
        }
        break;
    case 10:
        // Sitting down needs a distance above 2.8 but rising one below 2.5, so at 2.6 the
        // passenger keeps its present posture.
        if (d - 0.3f > kReadyDistance) {
            state_ = 6;
            ports->StartAction(character_, 162);
            rise_ = kRiseTicks;
            FireOff(wires_);
        } else if (pressed && d < kJumpDistance) {
            BeginJump(position, matrix);
        }
        break;
    case 20:
        jumpOffset_.AddInPlace(jumpStep_);
        jumpOffset_.y += 0.026666667f;
        // counter_ runs from 0 to 31 in this state, so 32 updates add about 0.853 of height on top
        // of the step.
        if (counter_ > 30.0f) {
            state_ = 30;
            ports->StartAction(character_, 164);
        }
        counter_ += 1.0f;
        ApplyOffset();
        break;
    case 30:
        jumpOffset_.AddInPlace(jumpStep_);
        if (counter_ > 60.0f) {
            state_ = 40;
            ports->StartAction(character_, 165);
        }
        counter_ += 1.0f;
        ApplyOffset();
        break;
    case 40:
        jumpOffset_.AddInPlace(jumpStep_);
        jumpOffset_.y -= 0.016f;
        // The updates with counter_ 62 to 111 take off 0.8 in all, and the last one another 0.3.
        if (counter_ > 110.0f) {
            ports->StartAction(character_, 166);
            jumpOffset_.y -= 0.3f;
            state_ = 99;
        }
        counter_ += 1.0f;
        ApplyOffset();
        break;
    case 99:
        // The wires run before Stop, so one that starts this node again finds it running and has
        // no effect.
        FireOn(wires_);
        Stop();
        break;
    default: break;
    }
    return 1;
}
