#pragma once
// What a vehicle model's code decides: its dynamics model, its vehicle class, the model sets
// the car and the vehicle object test, and a few per-model constants. Also the body values
// derived from a handling block alone.
#include <cstdint>

#include "core/Vec4.h"

// Factory ids of the dynamics models.
constexpr int32_t kDynamicsCar = 283;
constexpr int32_t kDynamicsMotorbike = 277;
constexpr int32_t kDynamicsBoat = 278;
constexpr int32_t kDynamicsLoopTrack = 129;
constexpr int32_t kDynamicsPathTrack = 130;

int32_t ModelCodeToDynamicsType(int32_t code);
// The factory id of the vehicle object; version is the model record's.
int32_t ModelCodeToVehicleClass(int32_t code, uint32_t version);

bool IsBoat(int32_t code);
bool IsNotBoat(int32_t code);
bool IsMotorbike(int32_t code);
bool IsModelSetA(int32_t code);
bool IsModelSetB(int32_t code);
bool IsModelSetC(int32_t code);
bool IsModelSetD(int32_t code);
bool IsSpecialModel(int32_t code);
bool IsRailModel(int32_t code);
bool IsModel20Or88(int32_t code);
bool IsModel19Or54(int32_t code);
bool IsModel35Or59(int32_t code);
bool IsModel24Or30Or53(int32_t code);
bool IsModel54(int32_t code);

float PointHitScale(int32_t code);
// The bounding radius x 1.2 for the large boats, else 0.
float ExtendedBoatRadius(int32_t code, float boundingRadius);
Vec4 LightColour(int32_t code, int32_t part);

// Suspension sag: -(hp[140] x hp[0]) x 0.01 / hp[1], clamped to [0, 1].
float StaticCompression(const float* handling);
// Cars only: min(drop, hp[188]) - hp[3] x hp[25]; 0 for other dynamics types.
float LimitWheelDrop(const float* handling, int32_t dynamicsType, float drop);
