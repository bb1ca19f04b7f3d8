#pragma once
// A grid route search with its start, second start and goal located on a NavGrid; drivers and
// target planners each hold some. The second start lies behind the vehicle (reversing out) while
// it is slow and is the start itself once it is fast.
#include "ai/AStarSearch.h"
#include "ai/NavGrid.h"

using GridSearch = AStarSearch<NavGrid>;
using GridNodePool = SearchNodePool<GridLocation>;

class RoutePlanner {
public:
    void Init(const NavGrid* grid, GridNodePool* pool);
    void SetStart(float x, float z, uint8_t kind, float heading, float speed);
    void SetGoal(float x, float z, uint8_t kind, float heading);
    // Starts and goal given as located cells.
    void SetStarts(const GridLocation& start, const GridLocation& secondStart) {
        start_ = start;
        secondStart_ = secondStart;
    }
    void SetGoalLocation(const GridLocation& goal) { goal_ = goal; }
    const NavGrid* Grid() const { return grid_; }
    void Begin();
    void Reset();
    SearchState Run(uint16_t steps) { return lastState_ = search_.Run(steps); }

    GridSearch& Search() { return search_; }
    const GridSearch& Search() const { return search_; }
    const GridLocation& Start() const { return start_; }
    const GridLocation& SecondStart() const { return secondStart_; }
    const GridLocation& Goal() const { return goal_; }
    bool Active() const { return active_; }

private:
    const NavGrid* grid_ = nullptr;
    GridSearch search_;
    GridLocation start_, secondStart_, goal_;
    bool active_ = false;
    SearchState lastState_ = SearchState::Idle;
    uint8_t startHint_ = 9, goalHint_ = 9;
};
