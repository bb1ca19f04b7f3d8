#pragma once
// Linear levels 0..1 as output volumes in hundredths of a decibel: 2000 x log10(v), truncated,
// -10000 below 0.00001 (and for NaN), 0 above 1.
#include <cstdint>

constexpr std::int32_t kSilentVolume = -10000;

std::int32_t LinearToSoundVolume(float level);
