#pragma once
// The road graph as a search space: nodes are stretches of road sections, travelled towards
// parameter 1 or 0; a section's successors are the neighbours listed at the end it reaches.
// AI drivers search it for their road route with the shared AStarSearch.
#include <cstdint>

#include "ai/AStarSearch.h"

class RoadNet;
struct RoadSection;

struct RoadStretch {
    const RoadSection* section = nullptr;
    uint8_t reverse = 0;  // 0 travelling towards parameter 1, 1 towards 0
    float t0 = 0.0f, t1 = 0.0f;

    static RoadStretch Whole(const RoadSection* s, bool reverse) {
        return RoadStretch{s, uint8_t(reverse ? 1 : 0), reverse ? 1.0f : 0.0f, reverse ? 0.0f : 1.0f};
    }
    // From parameter a to b; reversed exactly when a >= b.
    static RoadStretch Partial(const RoadSection* s, float a, float b) {
        return RoadStretch{s, uint8_t(a >= b ? 1 : 0), a, b};
    }
};

class RoadSearchSpace {
public:
    using Location = RoadStretch;
    static constexpr float kNoLink = 999999.875f;

    void SetNet(const RoadNet* net) { net_ = net; }
    const RoadNet* Net() const { return net_; }

    bool Equal(const RoadStretch& a, const RoadStretch& b) const {
        return a.section == b.section && a.reverse == b.reverse;
    }
    float Heuristic(const RoadStretch& a, const RoadStretch& b) const;
    bool Expand(AStarSearch<RoadSearchSpace>& search, const SearchNode<RoadStretch>& node) const;
    static void ClearLocation(RoadStretch* l) { *l = RoadStretch{}; }

    float StepCost(const RoadStretch& from, const RoadStretch& to) const;
    // The step cost when to is listed at the end from reaches, else kNoLink.
    float LinkCost(const RoadStretch& from, const RoadStretch& to) const;

private:
    const RoadNet* net_ = nullptr;
};

using RoadSearch = AStarSearch<RoadSearchSpace>;
