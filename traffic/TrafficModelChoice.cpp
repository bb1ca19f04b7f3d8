/*
 * Picks a vehicle model by a weighted random draw. Attractor points bring a fixed list chosen by
 * point type, lane traffic brings the city's weighted table, and both turn their candidates into
 * weights through WeighTrafficModel before DrawWeightedModel settles on one. The live counts and
 * recent spawns come from the caller and are only read here. When no candidate has a positive
 * weight the answer is false and the output keeps its old value.
 */
#include "traffic/TrafficModelChoice.h"

#include "core/Random.h"
#include "traffic/AiVehicleHandle.h"

namespace {

constexpr int32_t kGeneral[] = {6,  10, 22, 32, 33, 34, 35, 38, 40, 13, 16, 17, 25, 12,
                                50, 51, 55, 56, 62, 92, 93, 94, 28, 29, 72, 74, 75, 77};
constexpr int32_t kType23[] = {39, 58, 73};
constexpr int32_t kType24[] = {45, 46, 47, 48, 69, 70, 71, 83, 84, 85};
constexpr int32_t kType25[] = {31, 44, 67, 68, 81, 82};
constexpr int32_t kType26[] = {23, 24, 36, 52, 53, 59, 60, 15, 30, 76};
constexpr int32_t kType27[] = {2, 61, 21};
constexpr int32_t kType31[] = {43};
// Size of the stack arrays below; the longest fixed list has 28 entries, and input past 32 is
// ignored.
constexpr uint32_t kLongestList = 32;

template <size_t N>
bool DrawList(TrafficManagerHost& host, LaggedFibRng& rng, int32_t* out, const int32_t (&list)[N],
              const TrafficModelState& state) {
    return ChooseWeightedModel(host, rng, out, list, N, state);
}

}  // namespace

float WeighTrafficModel(TrafficManagerHost& host, int32_t model, float base, const TrafficModelState& state) {
    if (model < 0 || static_cast<uint32_t>(model) >= kTrafficModelSlots) return 0.0f;
    const float invTotal = state.liveTotal != 0 ? 1.0f / static_cast<float>(state.liveTotal) : 0.0f;
    if (!host.IsModelAvailable(model) || host.IsModelBarred(model)) return 0.0f;
    const uint8_t live = state.modelCount[model];
    // A model's share of live traffic cuts its weight: base 2 with 3 of 12 live gives 2 * (1 -
    // 0.25) = 1.5.
    float w = (base < 0.0f ? 0.0f : base) * (1.0f - static_cast<float>(live) * invTotal);
    if (w < 0.0f) w = 0.0f;
    float k = 0.0f;
    // Walks back from the newest spawn with k growing by 1/11 a step, so a match there leaves
    // about 0.09 of the weight and the tenth newest about 0.91. A model listed twice takes both
    // factors.
    for (uint32_t i = state.recentCount; i-- > 0;) {
        k += 0.09090909f;
        if (state.recent[i] == static_cast<uint32_t>(model)) {
            w *= k;
            if (w < 0.0f) w = 0.0f;
        }
    }
    if (live == 0 && host.IsRecentUnusedModel(model)) w *= 2.0f;
    return w;
}

bool DrawWeightedModel(LaggedFibRng& rng, int32_t* out, const int32_t* models, const float* weights, uint32_t n) {
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i) sum += weights[i];
    // Negated so that a NaN sum fails too; failing here uses up no random number.
    if (!(sum > 0.0f)) return false;
    float r = static_cast<float>(rng.Next()) * 2.3283064e-10f * sum;
    // Rounding can leave r above 0 after the last weight: the last positive weight's model.
    int32_t lastPositive = kTrafficNoModel;
    for (uint32_t i = 0; i < n; ++i) {
        if (weights[i] > 0.0f) lastPositive = models[i];
        r -= weights[i];
        // The positive test stops a zero weight from winning when r is already 0. With weights 1,
        // 0, 3 and r = 2, r runs 1, 1, -2 and the third model is drawn.
        if (weights[i] > 0.0f && r <= 0.0f) {
            *out = models[i];
            return true;
        }
    }
    *out = lastPositive;
    return true;
}

bool ChooseWeightedModel(TrafficManagerHost& host, LaggedFibRng& rng, int32_t* out, const int32_t* list, uint32_t n,
                         const TrafficModelState& state) {
    float weights[kLongestList];
    if (n > kLongestList) n = kLongestList;
    for (uint32_t i = 0; i < n; ++i) weights[i] = WeighTrafficModel(host, list[i], 1.0f, state);
    return DrawWeightedModel(rng, out, list, weights, n);
}

bool ChooseAttractorModel(TrafficManagerHost& host, LaggedFibRng& rng, int32_t* out, int32_t pointType,
                          const TrafficModelState& state) {
    // Types 23, 26, 27 and 31 retry with the general list when their own yields nothing; 24 and 25
    // just fail.
    bool fallback = true;
    bool drawn = false;
    switch (pointType) {
        case 3: return DrawList(host, rng, out, kGeneral, state);
        case 23: drawn = DrawList(host, rng, out, kType23, state); break;
        case 24: return DrawList(host, rng, out, kType24, state);
        case 25: return DrawList(host, rng, out, kType25, state);
        case 26: drawn = DrawList(host, rng, out, kType26, state); break;
        case 27: drawn = DrawList(host, rng, out, kType27, state); break;
        case 31: drawn = DrawList(host, rng, out, kType31, state); break;
        default: fallback = false; break;
    }
    if (drawn) return true;
    return fallback && DrawList(host, rng, out, kGeneral, state);
}

bool ChooseLaneModel(TrafficManagerHost& host, LaggedFibRng& rng, int32_t* out, bool excludeSpecial,
                     const TrafficModelState& state) {
    const TrafficModelWeight* table = host.CityTrafficTable();
    if (table == nullptr) return false;
    int32_t models[kLongestList];
    float weights[kLongestList];
    uint32_t n = 0;
    for (; n < kLongestList && table[n].model != kTrafficNoModel; ++n) {
        const int32_t m = table[n].model;
        models[n] = m;
        const bool barred = (excludeSpecial && IsSpecialTrafficModel(m)) || !host.HasModelEntry(m);
        // A barred model keeps its slot at weight 0, so models and weights stay parallel.
        weights[n] = barred ? 0.0f : WeighTrafficModel(host, m, table[n].weight, state);
    }
    return DrawWeightedModel(rng, out, models, weights, n);
}
