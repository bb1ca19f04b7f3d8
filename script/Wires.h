#pragma once
// Firing a node's wires: each wire whose kind answers the operation starts or stops its target
// (the NodeTable entry of its id), synchronously and in block order. Wire kinds:
//   1 FireOn start, 2 FireOn stop, 3 FireOff start, 4 FireOff stop, 5 both start, 6 both stop,
//   11 FireTrue start / FireFalse stop, 12 FireTrue stop / FireFalse start;
//   the random operations pick one candidate (n mod their count) and apply it alone.
// Targets that act inside Start fire on within the call; firing nested over 64 deep, or past
// 4096 wires within one outer firing, is dropped with a debug line, so a wired cycle ends.
#include <cstdint>

#include "script/MissionSections.h"

inline constexpr int kMaxFiringDepth = 64;
inline constexpr uint32_t kMaxWiresPerFiring = 4096;

void FireOn(const WireCollection& wires);
void FireOff(const WireCollection& wires);
void FireTrue(const WireCollection& wires);
void FireFalse(const WireCollection& wires);
void FireRandomOn(const WireCollection& wires, uint32_t n);
void FireRandomOff(const WireCollection& wires, uint32_t n);
