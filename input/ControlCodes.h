#pragma once
// Control codes and axis channels: how the input manager, the control bindings and the player's
// profile name a key, controller button, hat direction, mouse button or analogue axis.
#include <cstdint>

// The high nibble of the low 16 bits selects the device.
constexpr uint32_t kControlDeviceMask = 0xF000;
constexpr uint32_t kKeyboardCodes = 0x0000;    // scan codes 0x00-0xFF (low byte used)
constexpr uint32_t kControllerCodes = 0x1000;  // hats and buttons 0x1000-0x102F
constexpr uint32_t kMouseCodes = 0x2000;       // mouse buttons 0x2000-0x2007
constexpr uint32_t kUnboundCode = 0x4000;      // no control

constexpr int kKeyCount = 256;
constexpr int kControllerCodeCount = 48;
constexpr int kMouseButtonCodeCount = 8;

// Controller codes: hat 1 up, down, left, right; buttons 1-32; hats 2, 3 and 4.
constexpr uint32_t kHat1Up = 0x1000;
constexpr uint32_t kControllerButton1 = 0x1004;
constexpr uint32_t kHat2Up = 0x1024;
constexpr uint32_t kHat3Up = 0x1028;
constexpr uint32_t kHat4Up = 0x102C;

// Axis channels: 0-7 the selected controller's axes, then the mouse, then "none".
constexpr int kControllerAxisChannels = 8;
constexpr int kMouseXChannel = 8;
constexpr int kMouseYChannel = 9;
constexpr int kMouseWheelChannel = 10;
constexpr int kNoAxisChannel = 11;

// The input code knows one player; every query for index 1 or more answers neutral values.
constexpr int kInputPlayerCount = 1;
