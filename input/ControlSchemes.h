#pragma once
// The player's control schemes: which game actions the on-foot character (FootControlScheme),
// the car (CarControlScheme) and the motorbike (BikeControlScheme) listen to, how each bound
// control becomes a value, and with how many bits a channel map records it. Action targets make
// them by ObjectFactory id in their Bind; the scheme keeps its records until it is destroyed
// with its target. Every binding reads player 0.
//
// Recorded bits per sample: on foot 14 actions, 100 bits; car 7 actions, 38 bits; motorbike 8
// actions, 43 bits.
#include "input/ActionTarget.h"

#include <cstdint>

// Whether the vehicle schemes bind action 39 (horn) to its controls (1 at start). A mission
// node that puts a weapon or a passenger into play clears it while it lives; schemes bound in
// between register a record that always reads 0 (the channel still takes its bit).
void SetVehicleAction39Enabled(uint8_t enabled);
bool IsVehicleAction39Enabled();

// The look-invert option of the replay buffer's options snapshot, read when a scheme is bound.
bool IsLookInverted();

// Game actions by their use.
namespace GameAction {
constexpr int kSteer = 30;
constexpr int kBikeControl = 31;  // also the aim pitch of the boat weapon mode
constexpr int kSwitch = 32;       // fire in the boat weapon mode; read by script nodes
constexpr int kScriptButton = 33;
constexpr int kAccelerate = 34;
constexpr int kBrake = 35;
constexpr int kDriveFlag = 36;
constexpr int kReverse = 37;
constexpr int kLeaveVehicle = 38;
constexpr int kHorn = 39;
constexpr int kMoveX = 41, kMoveY = 42;
constexpr int kLookX = 44, kLookY = 45;          // 45 follows the invert option
constexpr int kRawLookX = 46, kRawLookY = 47;    // recorded with 32 bits
// The halves of the vehicle steering composite and of the aim composite (value = second - first).
constexpr int kSteerFirst = 60, kSteerSecond = 61;
constexpr int kAimFirst = 63, kAimSecond = 62;
}  // namespace GameAction

// A scheme or action set that keeps the records it registers until it is destroyed.
class RecordOwningScheme : public ControlScheme {
protected:
    ActionRecordList records_;
};

// On-foot scheme (ObjectFactory FootControlScheme).
class FootControlScheme final : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};

// Car scheme (ObjectFactory CarControlScheme).
class CarControlScheme final : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};

// Motorbike scheme (ObjectFactory BikeControlScheme): the car's actions with the generic
// steering filter, and action 31.
class BikeControlScheme final : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};

// Camera look stick (ObjectFactory LookControlScheme): axes 22 and 23.
class LookControlScheme final : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};

// Free and edited cameras (ObjectFactory FreeCameraControlScheme): axes 26 sideways, 28 yaw,
// 25 forward, 29 pitch, 27 up, then the boost button 24.
class FreeCameraControlScheme final : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};

// Change camera (ObjectFactory CameraChangeControlScheme): button 20.
class CameraChangeControlScheme final : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};

// The player viewports' pressure button (ObjectFactory ThrillCameraControlScheme): button 21.
class ThrillCameraControlScheme final : public RecordOwningScheme {
public:
    void Bind(ActionTarget* target, int player) override;
};

// Shared by the schemes and the action sets: an ActionRecord on the action's binding reader,
// registered as a button.
void BindButtonAction(ActionTarget* target, ActionRecordList& records, int action, int bits);
// Action 31 for the motorbike and the aiming sets: input action 31 combined with the composite of
// the binding readers of 63 (first) and 62 (second), registered as a 5-bit axis.
void BindAimAxis(ActionTarget* target, ActionRecordList& records);
