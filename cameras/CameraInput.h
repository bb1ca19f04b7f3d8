#pragma once
// The camera input: an action map bound to the free-camera scheme for one player, polled by its
// owner once per tick. Game actions: 20 change camera; 22, 23 look around; 24 boost,
// 25 forward, 26 sideways, 27 up, 28 yaw, 29 pitch.
#include "input/ActionTarget.h"

namespace CameraAction {
constexpr int kChangeCamera = 20;
constexpr int kLookX = 22, kLookY = 23;
constexpr int kBoost = 24;
constexpr int kForward = 25;
constexpr int kSideways = 26;
constexpr int kUp = 27;
constexpr int kYaw = 28;
constexpr int kPitch = 29;
}  // namespace CameraAction

// A new ActionMap bound to the free-camera scheme for the player; the caller owns it.
ActionTarget* MakeCameraInput(int player);
