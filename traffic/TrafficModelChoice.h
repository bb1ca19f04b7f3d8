#pragma once
// The choice of a traffic vehicle's model: a weighted draw that favours models that are loaded,
// few among the live traffic vehicles, not spawned lately, and just rotated in by the vehicle
// manager. Attractor points draw from fixed lists by point type, lane traffic from the city's
// weighted table.
#include <cstdint>

#include "traffic/TrafficManagerHost.h"

class LaggedFibRng;

inline constexpr int32_t kTrafficNoModel = 103;
inline constexpr uint32_t kTrafficModelSlots = 100;

// What the draw weighs a candidate by.
struct TrafficModelState {
    const uint32_t* recent;  // oldest first
    uint32_t recentCount;
    const uint8_t* modelCount;  // kTrafficModelSlots entries
    uint32_t liveTotal;
};

// The weight of a model of base weight `base`; 0 for a model outside the count table.
float WeighTrafficModel(TrafficManagerHost& host, int32_t model, float base, const TrafficModelState& state);
// Draws over (models, weights); false (out untouched) when no weight is positive.
bool DrawWeightedModel(LaggedFibRng& rng, int32_t* out, const int32_t* models, const float* weights, uint32_t n);
bool ChooseWeightedModel(TrafficManagerHost& host, LaggedFibRng& rng, int32_t* out, const int32_t* list, uint32_t n,
                         const TrafficModelState& state);
bool ChooseAttractorModel(TrafficManagerHost& host, LaggedFibRng& rng, int32_t* out, int32_t pointType,
                          const TrafficModelState& state);
bool ChooseLaneModel(TrafficManagerHost& host, LaggedFibRng& rng, int32_t* out, bool excludeSpecial,
                     const TrafficModelState& state);
