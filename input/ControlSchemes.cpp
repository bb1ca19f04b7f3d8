/*
 * Decides which actions each control mode listens to, and turns each into a record registered with
 * the target under its action number and a bit count. A target's Bind creates a scheme by id and
 * calls the scheme's Bind, which goes through the helpers here. They store the new record in the
 * scheme's list and hand the target a bare pointer, so the scheme must outlive the target's use of
 * it. The invert option and the action 39 switch are sampled during Bind, so changing them later
 * leaves existing records as they are.
 */
#include "input/ControlSchemes.h"

#include "core/Factory.h"
#include "input/InputAction.h"
#include "input/ReplayBuffer.h"

#include <initializer_list>

VELKOR_REGISTER_OBJECT(FootControlScheme, CreateOnHeap<FootControlScheme>);
VELKOR_REGISTER_OBJECT(CarControlScheme, CreateOnHeap<CarControlScheme>);
VELKOR_REGISTER_OBJECT(BikeControlScheme, CreateOnHeap<BikeControlScheme>);
VELKOR_REGISTER_OBJECT(LookControlScheme, CreateOnHeap<LookControlScheme>);
VELKOR_REGISTER_OBJECT(FreeCameraControlScheme, CreateOnHeap<FreeCameraControlScheme>);
VELKOR_REGISTER_OBJECT(CameraChangeControlScheme, CreateOnHeap<CameraChangeControlScheme>);
VELKOR_REGISTER_OBJECT(ThrillCameraControlScheme, CreateOnHeap<ThrillCameraControlScheme>);

namespace {

uint8_t g_vehicleAction39Enabled = 1;

InputAction ActionOf(int action) {
    InputAction a;
    InputAction::CreateFromBinding(&a, action);
    return a;
}

BindingReader ReaderOf(int action) {
    BindingReader r;
    BindingReader::Build(&r, action);
    return r;
}

// The fall rate and the width are the same for every caller. If the list is full, Adopt answers
// null, which ActionMap::AddAxis ignores, leaving the slot as it was.
void BindSmoothedAxis(ActionTarget* target, ActionRecordList& records, int action, float rise, bool negated) {
    constexpr float kFall = 1.0f;
    constexpr int kBits = 7;
    target->AddAxis(records.Adopt(new SmoothedAxisAction(ActionOf(action), rise, kFall, negated)), action, kBits);
}

void BindRawAxis(ActionTarget* target, ActionRecordList& records, int action, bool negated) {
    constexpr int kBits = 32;
    target->AddAxis(records.Adopt(new AnalogActionRecord(ActionOf(action), negated)), action, kBits);
}

// Steering (action 30) of both vehicle schemes: the squared response of input action 30 with the
// 60/61 composite under the scheme's filter.
void BindVehicleSteering(ActionTarget* target, ActionRecordList& records, CompositeAction::Filter filter) {
    constexpr int kBits = 16;
    using namespace GameAction;
    target->AddAxis(records.Adopt(new SquaredSteeringRecord(ActionOf(kSteer), ReaderOf(kSteerFirst),
                                                            ReaderOf(kSteerSecond), filter)),
                    kSteer, kBits);
}

// The vehicle buttons, after the steering, as both vehicle schemes register them.
void BindVehicleButtons(ActionTarget* target, ActionRecordList& records) {
    using namespace GameAction;
    BindButtonAction(target, records, kReverse, 8);
    BindButtonAction(target, records, kAccelerate, 8);
    BindButtonAction(target, records, kBrake, 3);
    BindButtonAction(target, records, kDriveFlag, 1);
    BindButtonAction(target, records, kLeaveVehicle, 1);
    // Action 39 is registered on both paths, so the car's total holds either way: 16 bits of
    // steering, then 8 + 8 + 3 + 1 + 1 + 1, makes 38.
    if (IsVehicleAction39Enabled())
        BindButtonAction(target, records, kHorn, 1);
    else
        target->AddButton(NullActionRecord::Create(records), kHorn, 1);
}

}  // namespace

void SetVehicleAction39Enabled(uint8_t enabled) { g_vehicleAction39Enabled = enabled; }
bool IsVehicleAction39Enabled() { return g_vehicleAction39Enabled != 0; }

bool IsLookInverted() {
    auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer);
    const GameplayOptions* options = replay ? replay->GetOptions() : nullptr;
    // Without a replay buffer or its options the look is not inverted, and only the exact value 1
    // inverts it.
    return options && options->invertLook == 1;
}

void BindButtonAction(ActionTarget* target, ActionRecordList& records, int action, int bits) {
    // The list copies the temporary reader into a record of its own, so the target's pointer stays
    // valid after this call.
    target->AddButton(records.Add(ReaderOf(action)), action, bits);
}

void BindAimAxis(ActionTarget* target, ActionRecordList& records) {
    constexpr int kBits = 5;
    using namespace GameAction;
    // 63 goes in as the first half and 62 as the second. The composite is second minus first, so
    // swapping them would reverse its sign.
    target->AddAxis(records.Adopt(new SteeringActionRecord(ActionOf(kBikeControl), ReaderOf(kAimFirst),
                                                           ReaderOf(kAimSecond))),
                    kBikeControl, kBits);
}

// The widths add up as four smoothed axes at 7 bits (28), two raw axes at 32 (64) and eight
// buttons at 1 (8), which makes 100.
void FootControlScheme::Bind(ActionTarget* target, int) {
    using namespace GameAction;
    BindSmoothedAxis(target, records_, kMoveX, 0.05f, false);
    BindSmoothedAxis(target, records_, kMoveY, 0.1f, false);
    BindSmoothedAxis(target, records_, kLookX, 0.1f, false);
    BindRawAxis(target, records_, kRawLookX, false);
    for (int action : {52, 54, 43, 48, 49, 50, 51, 53}) BindButtonAction(target, records_, action, 1);
    // Read once, so that the smoothed and the raw vertical look get the same setting.
    bool inverted = IsLookInverted();
    BindSmoothedAxis(target, records_, kLookY, 0.1f, inverted);
    BindRawAxis(target, records_, kRawLookY, inverted);
}

void CarControlScheme::Bind(ActionTarget* target, int) {
    BindVehicleSteering(target, records_, CompositeAction::Filter::CarSteering);
    BindVehicleButtons(target, records_);
}

void BikeControlScheme::Bind(ActionTarget* target, int) {
    BindVehicleSteering(target, records_, CompositeAction::Filter::Steering);
    // Adds 5 bits to the car's 38, which makes 43.
    BindAimAxis(target, records_);
    BindVehicleButtons(target, records_);
}

void LookControlScheme::Bind(ActionTarget* target, int) {
    for (int action : {22, 23}) BindRawAxis(target, records_, action, false);
}

void FreeCameraControlScheme::Bind(ActionTarget* target, int) {
    constexpr int kBoostBits = 32;
    for (int action : {26, 28, 25, 29, 27}) BindRawAxis(target, records_, action, false);
    BindButtonAction(target, records_, 24, kBoostBits);
}

void CameraChangeControlScheme::Bind(ActionTarget* target, int) { BindButtonAction(target, records_, 20, 1); }

void ThrillCameraControlScheme::Bind(ActionTarget* target, int) {
    constexpr int kPressureBits = 32;
    BindButtonAction(target, records_, 21, kPressureBits);
}
