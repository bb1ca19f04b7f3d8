/*
 * Searches from one or two starts to one or two goals, keeping candidates in a binary heap ordered
 * by f and expanded nodes in a closed array. Begin takes the end nodes from the pool; Step pops
 * the cheapest candidate, asks the space for successors and feeds them to Consider; Run repeats
 * Step. The search ends by itself in Found, NoRoute or Aborted, or early through FinishWithBest.
 * The route must be read before Reset, which hands the nodes back to the pool.
 */
#pragma once
// The incremental A* search every AI route uses: a bounded number of expansions per call, and the
// best partial route at any time. Space supplies the location type and Equal, Heuristic, Expand
// (which adds successors through AddSuccessor) and ClearLocation; the grid (ai/NavGrid.h) and the
// road graph (ai/RoadSearchSpace.h) are the two spaces. Nodes come from a shared fixed pool.
#include <cstdint>
#include <vector>

template <class Location>
struct SearchNode {
    // Set to the expanded node this one came from. Several nodes may share a parent, so an
    // expanded node must stay out of the pool until the whole search is reset.
    SearchNode* parent = nullptr;
    SearchNode* child = nullptr;  // only along the final route, start to goal
    float g = 0.0f, h = 0.0f, f = 0.0f;
    Location location;
    SearchNode* next = nullptr;  // free-list link
};

// N records made once; taking zeroes the costs and links and clears the location.
template <class Location>
class SearchNodePool {
public:
    using Node = SearchNode<Location>;
    // Threads the free list from the last record to the first, so nodes_[0] is the first one
    // taken. The list holds raw addresses into the vector, so the pool may be built again only
    // when no search holds a node.
    void Build(uint32_t n) {
        nodes_.assign(n, Node{});
        free_ = nullptr;
        for (uint32_t i = n; i > 0; --i) {
            nodes_[i - 1].next = free_;
            free_ = &nodes_[i - 1];
        }
        freeCount_ = n;
    }
    template <class Space>
    Node* Take(const Space& space) {
        Node* n = free_;
        if (n == nullptr) return nullptr;
        free_ = n->next;
        --freeCount_;
        // A recycled node still carries the links and costs of its last use. A stale parent would
        // lead the route walk into nodes of another search, so these are wiped before the node is
        // handed out.
        n->parent = n->child = n->next = nullptr;
        n->g = n->h = n->f = 0.0f;
        space.ClearLocation(&n->location);
        return n;
    }
    void Release(Node* n) {
        // Pushes onto the front, so the node released last is taken next. A node must come back
        // just once per taking, since a second release would put it on the list twice.
        n->next = free_;
        free_ = n;
        ++freeCount_;
    }
    uint32_t Size() const { return uint32_t(nodes_.size()); }
    uint32_t FreeCount() const { return freeCount_; }
    // Takes every free node (tests drain the pool with it).
    Node* TakeRaw() {
        // Hands out one node per call and null once the list is empty. Unlike Take, it leaves the
        // costs, links and location as the last user left them.
        Node* n = free_;
        if (n == nullptr) return nullptr;
        free_ = n->next;
        --freeCount_;
        return n;
    }

private:
    std::vector<Node> nodes_;
    Node* free_ = nullptr;
    uint32_t freeCount_ = 0;
};

enum class SearchState : int32_t { Idle = 1, Searching = 2, Found = 3, NoRoute = 4, Aborted = 5 };

// There is no destructor, so the owner must call Reset before letting a search go, or its nodes
// stay out of the shared pool. Init releases nothing either and belongs on a search that holds no
// nodes.
template <class Space>
class AStarSearch {
public:
    using Location = typename Space::Location;
    using Node = SearchNode<Location>;
    using Pool = SearchNodePool<Location>;
    static constexpr int kOpenCapacity = 600;
    static constexpr int kClosedCapacity = 300;
    static constexpr int kSuccessorCapacity = 10;
    // Compared with the first start's estimate h. At or below this value no duplicate lookups are
    // made, which saves the linear scans per successor but lets one location sit in the heap
    // several times.
    static constexpr float kDuplicateCheckAbove = 500000.0f;

    void Init(const Space* space, Pool* pool) {
        space_ = space;
        pool_ = pool;
        state_ = SearchState::Idle;
    }

    // A pool too empty for the start and goal nodes aborts with nothing held.
    void Begin(const Location& start, const Location& secondStart, const Location& goal, const Location& secondGoal) {
        if (state_ != SearchState::Idle) Reset();
        start_ = Take();
        goal_ = Take();
        if (start_ == nullptr || goal_ == nullptr) return AbortBegin();
        start_->location = start;
        goal_->location = goal;
        goalCount_ = 1;
        // With a single goal both pointers name the same node, so Step can test against both
        // without asking how many goals there are.
        secondGoal_ = goal_;
        if (!space_->Equal(goal, secondGoal)) {
            secondGoal_ = Take();
            if (secondGoal_ == nullptr) return AbortBegin();
            secondGoal_->location = secondGoal;
            goalCount_ = 2;
        }
        // The goal nodes and goalCount_ must be in place before this line, because the estimate is
        // the smaller of the heuristics to the goals.
        start_->h = start_->f = HeuristicToGoals(start);
        duplicateCheck_ = start_->h > kDuplicateCheckAbove;
        Push(start_);
        startCount_ = 1;
        secondStart_ = start_;
        if (!space_->Equal(start, secondStart)) {
            secondStart_ = Take();
            if (secondStart_ == nullptr) return AbortBegin();
            secondStart_->location = secondStart;
            secondStart_->h = secondStart_->f = HeuristicToGoals(secondStart);
            Push(secondStart_);
            startCount_ = 2;
        }
        // On a tie the second start wins. With a single start both names are the same node, so the
        // choice makes no difference.
        best_ = start_->h < secondStart_->h ? start_ : secondStart_;
        expansions_ = 0;
        routeLength_ = 0;
        state_ = SearchState::Searching;
    }

    SearchState Step() {
        if (state_ != SearchState::Searching) return state_;
        if (openCount_ == 0) return state_ = SearchState::NoRoute;
        // The popped node must find room in the closed list.
        if (closedCount_ >= kClosedCapacity) return state_ = SearchState::Aborted;
        ++expansions_;
        Node* n = PopMin();
        // A new best must lower h by more than 0.5: with the best at 10, a node at 9.6 changes
        // nothing and one at 9.4 takes over.
        if (n->h < best_->h - 0.5f) best_ = n;
        if (space_->Equal(n->location, goal_->location) || space_->Equal(n->location, secondGoal_->location)) {
            FoundAt(n);
            return state_;
        }
        successorCount_ = 0;
        // A failed expansion gives back the successors already buffered. The popped node still
        // goes to the closed list, because Reset looks for it there and best_ may point at it.
        if (!space_->Expand(*this, *n)) {
            for (int i = 0; i < successorCount_; ++i) pool_->Release(successors_[i]);
            successorCount_ = 0;
            closed_[closedCount_++] = n;
            return state_ = SearchState::Aborted;
        }
        // Consider may set Aborted when the heap is full. The loop still runs to its end so that
        // each buffered successor is either queued or released, and the changed state is returned
        // below.
        for (int i = 0; i < successorCount_; ++i) Consider(n, successors_[i]);
        successorCount_ = 0;
        closed_[closedCount_++] = n;
        return state_;
    }

    SearchState Run(uint16_t n) {
        SearchState s = state_;
        for (uint32_t i = 0; i < n; ++i) {
            s = Step();
            if (s != SearchState::Searching) break;
        }
        return s;
    }

    // Makes the best node found the route's end; a best start gives the start itself (keepStart)
    // or the goal location alone.
    SearchState FinishWithBest(bool keepStart) {
        if (state_ == SearchState::Idle || state_ == SearchState::Found || goal_ == nullptr || best_ == nullptr)
            return state_;
        // The best node stays in the heap or closed list and only its contents are copied into the
        // separate goal node, so Reset still releases both once. This works from a search that is
        // running, ran dry or aborted midway; after a failed Begin there is no goal node and the
        // state is kept.
        Node* saveNext = goal_->next;
        if (best_ != start_ && best_ != secondStart_) {
            *goal_ = *best_;
            goal_->next = saveNext;
            routeLength_ = 1;
            LinkParents(goal_);
        } else if (keepStart) {
            *goal_ = *best_;
            goal_->next = saveNext;
            goal_->parent = goal_->child = nullptr;
            start_ = goal_;
            routeLength_ = 1;
        } else {
            goal_->parent = goal_->child = nullptr;
            start_ = goal_;
            routeLength_ = 1;
        }
        return state_ = SearchState::Found;
    }

    void Reset() {
        if (state_ != SearchState::Idle) {
            // A found node becomes goal_ without entering the closed list, so nothing is released
            // twice. The starts sit in the heap, the closed list or goal_ and need no release of
            // their own. Buffered successors are only forgotten here, so after a direct Expand
            // ReleaseSuccessors must come first.
            for (int i = 0; i < openCount_; ++i) pool_->Release(open_[i]);
            for (int i = 0; i < closedCount_; ++i) pool_->Release(closed_[i]);
            if (goal_ != nullptr) pool_->Release(goal_);
            if (goalCount_ == 2 && secondGoal_ != nullptr && secondGoal_ != goal_) pool_->Release(secondGoal_);
        }
        openCount_ = closedCount_ = successorCount_ = 0;
        start_ = secondStart_ = goal_ = secondGoal_ = best_ = nullptr;
        goalCount_ = startCount_ = 0;
        routeLength_ = 0;
        state_ = SearchState::Idle;
    }

    // Called by the space's expansion: a successor at location with cost g. False when the pool
    // is empty; a full successor buffer drops the rest quietly.
    bool AddSuccessor(const Location& location, float g) {
        // Returning true keeps a crowded expansion from being treated as a failure; an eleventh
        // successor is simply lost.
        if (successorCount_ >= kSuccessorCapacity) return true;
        Node* s = Take();
        if (s == nullptr) return false;
        s->location = location;
        s->g = g;
        successors_[successorCount_++] = s;
        return true;
    }

    // The successors the last expansion left in the buffer (tests call the space's Expand
    // directly and read them), and their release.
    int32_t SuccessorCount() const { return successorCount_; }
    const Node* Successor(int32_t i) const { return successors_[i]; }
    void ReleaseSuccessors() {
        for (int i = 0; i < successorCount_; ++i) pool_->Release(successors_[i]);
        successorCount_ = 0;
    }

    const Location* GoalLocation() const {
        return state_ == SearchState::Found && goal_ != nullptr ? &goal_->location : nullptr;
    }
    const Node* RouteStart() const { return state_ == SearchState::Found ? start_ : nullptr; }
    int32_t RouteLength() const { return routeLength_; }
    SearchState State() const { return state_; }
    int32_t Expansions() const { return expansions_; }
    int32_t OpenCount() const { return openCount_; }
    int32_t ClosedCount() const { return closedCount_; }
    int32_t GoalCount() const { return goalCount_; }
    int32_t StartCount() const { return startCount_; }
    bool DuplicateCheck() const { return duplicateCheck_; }
    const Node* Best() const { return best_; }
    const Space* GetSpace() const { return space_; }
    Pool* GetPool() const { return pool_; }
    // Route locations from the start, at most capacity; the count written.
    int32_t CopyRoute(Location* out, int32_t capacity) const {
        int32_t n = 0;
        // RouteStart is null unless the state is Found, so the count is then 0. A short buffer
        // keeps the start of the route and loses the goal end.
        for (const Node* p = RouteStart(); p != nullptr && n < capacity && n < routeLength_; p = p->child)
            out[n++] = p->location;
        return n;
    }

private:
    Node* Take() { return pool_ != nullptr ? pool_->Take(*space_) : nullptr; }

    // Gives back what Begin took (a pushed start goes with the open heap) and stays aborted.
    void AbortBegin() {
        // The start is released by hand only while the heap is empty, since once pushed it is
        // found there by Reset. The state must leave Idle before Reset, which otherwise would skip
        // releasing the goal nodes.
        if (start_ != nullptr && openCount_ == 0) pool_->Release(start_);
        state_ = SearchState::Aborted;
        Reset();
        state_ = SearchState::Aborted;
    }

    float HeuristicToGoals(const Location& l) const {
        const float a = space_->Heuristic(l, goal_->location);
        if (goalCount_ < 2) return a;
        const float b = space_->Heuristic(l, secondGoal_->location);
        return b < a ? b : a;
    }

    bool IsStart(const Node* n) const { return n == start_ || n == secondStart_; }

    void LinkParents(Node* end) {
        Node* n = end;
        // Walks back from the end, giving each parent its forward link, and counts on top of the 1
        // set by the caller: an end two steps from a start gives a length of 3.
        while (!IsStart(n) && n->parent != nullptr) {
            n->parent->child = n;
            n = n->parent;
            ++routeLength_;
        }
        if (n == secondStart_) start_ = secondStart_;
    }

    void FoundAt(Node* n) {
        // The popped node takes over as goal, so the original goal node goes back now. With two
        // goals the second node stays held until Reset.
        pool_->Release(goal_);
        if (goalCount_ == 1) secondGoal_ = n;
        goal_ = n;
        n->child = nullptr;
        routeLength_ = 1;
        if (!IsStart(n)) LinkParents(n);
        else if (n == secondStart_) start_ = secondStart_;
        state_ = SearchState::Found;
    }

    void Consider(Node* n, Node* s) {
        if (duplicateCheck_) {
            if (Node* o = FindOpen(s->location)) {
                // Equal cost keeps the queued node. A cheaper s replaces it, and best_ is moved to
                // s because the old node is about to be recycled.
                if (o->g <= s->g) {
                    pool_->Release(s);
                    return;
                }
                RemoveOpen(o);
                if (best_ == o) best_ = s;
                pool_->Release(o);
            } else if (const Node* c = FindClosed(s->location)) {
                // The closed node stays: later nodes may hang from it.
                if (s->g + 0.005f >= c->g) {
                    // The newcomer must be more than 0.005 cheaper than the closed node: against a
                    // g of 10, 9.998 is dropped and 9.99 goes on.
                    pool_->Release(s);
                    return;
                }
            }
        }
        s->parent = n;
        s->h = HeuristicToGoals(s->location);
        s->f = s->h + s->g;
        if (openCount_ < kOpenCapacity) {
            Push(s);
        } else {
            // A full heap ends the search. The node is released at once, so best_ must not be left
            // pointing at it.
            state_ = SearchState::Aborted;
            if (best_ == s) best_ = n;
            pool_->Release(s);
        }
    }

    Node* FindOpen(const Location& l) const {
        for (int i = 0; i < openCount_; ++i)
            if (space_->Equal(open_[i]->location, l)) return open_[i];
        return nullptr;
    }

    // The cheapest closed node at the location.
    const Node* FindClosed(const Location& l) const {
        const Node* found = nullptr;
        for (int i = 0; i < closedCount_; ++i)
            if (space_->Equal(closed_[i]->location, l) && (found == nullptr || closed_[i]->g < found->g))
                found = closed_[i];
        return found;
    }

    void Push(Node* n) {
        int i = openCount_++;
        open_[i] = n;
        SiftUp(i);
    }
    Node* PopMin() {
        Node* top = open_[0];
        // The heap must not be empty here; Step tests that before popping.
        open_[0] = open_[--openCount_];
        if (openCount_ > 0) SiftDown(0);
        return top;
    }
    void RemoveOpen(Node* n) {
        for (int i = 0; i < openCount_; ++i) {
            if (open_[i] != n) continue;
            // The last entry fills the hole. It may come from another branch and so belong higher
            // or lower, which is why both sifts run; at most one of them moves anything.
            open_[i] = open_[--openCount_];
            if (i < openCount_) {
                SiftDown(i);
                SiftUp(i);
            }
            return;
        }
    }
    // Entry i has its parent at (i - 1) / 2 and its children at 2i + 1 and 2i + 2, so entry 5
    // hangs from entry 2. Equal costs are not swapped.
    void SiftUp(int i) {
        while (i > 0) {
            const int p = (i - 1) / 2;
            if (!(open_[i]->f < open_[p]->f)) break;
            Node* t = open_[i];
            open_[i] = open_[p];
            open_[p] = t;
            i = p;
        }
    }
    void SiftDown(int i) {
        for (;;) {
            const int l = 2 * i + 1, r = l + 1;
            int m = i;
            if (l < openCount_ && open_[l]->f < open_[m]->f) m = l;
            if (r < openCount_ && open_[r]->f < open_[m]->f) m = r;
            if (m == i) return;
            Node* t = open_[i];
            open_[i] = open_[m];
            open_[m] = t;
            i = m;
        }
    }

    const Space* space_ = nullptr;
    Pool* pool_ = nullptr;
    Node* open_[kOpenCapacity] = {};
    int32_t openCount_ = 0;
    Node* closed_[kClosedCapacity] = {};
    int32_t closedCount_ = 0;
    Node* successors_[kSuccessorCapacity] = {};
    int32_t successorCount_ = 0;
    int32_t expansions_ = 0;
    Node* start_ = nullptr;
    Node* secondStart_ = nullptr;
    Node* goal_ = nullptr;
    Node* secondGoal_ = nullptr;
    uint8_t startCount_ = 0, goalCount_ = 0;
    SearchState state_ = SearchState::Idle;
    Node* best_ = nullptr;
    bool duplicateCheck_ = false;
    int32_t routeLength_ = 0;
};
