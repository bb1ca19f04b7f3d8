/*
 * Locates two starts and a goal on the grid and hands them to one search; Init must come first,
 * and starts and goal must be set before Begin.
 */
#include "ai/RoutePlanner.h"

#include "core/ScalarMath.h"

void RoutePlanner::Init(const NavGrid* grid, GridNodePool* pool) {
    grid_ = grid;
    search_.Init(grid, pool);
    active_ = false;
}

void RoutePlanner::SetStart(float x, float z, uint8_t kind, float heading, float speed) {
    const float ahead = FabsF(speed) * 0.06125f + 2.55f;
    const float s = SinApprox(heading), c = CosApprox(heading);
    start_ = grid_->Locate(x + ahead * s, z + ahead * c, kind, heading, &startHint_, 0);
    if (FabsF(speed) > 10.0f) {
        secondStart_ = start_;
        return;
    }
    secondStart_ = grid_->Locate(x - ahead * s, z - ahead * c, kind, heading, &startHint_, 0);
    // Nearly at rest, the second start takes the opposite of the six directions, so 4 becomes 1;
    // from 5 to 10 it keeps the one Locate gave.
    if (FabsF(speed) < 5.0f) secondStart_.direction = uint8_t((start_.direction + 3) % 6);
}

void RoutePlanner::SetGoal(float x, float z, uint8_t kind, float heading) {
    goal_ = grid_->Locate(x, z, kind, heading, &goalHint_, 0);
}

void RoutePlanner::Begin() {
    search_.Begin(start_, secondStart_, goal_, goal_);
    lastState_ = search_.State();
    active_ = true;
}

void RoutePlanner::Reset() {
    if (active_) search_.Reset();
    active_ = false;
}
