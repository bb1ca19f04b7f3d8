// A member following a group of seven and splitting off again: GroupLink::MergeInto (the group
// grows to 8) then GroupLink::SplitOff (a new group for the member), beside the same two moves
// on a plain doubly linked list (splice after the host into the list of seven, the emptied list
// freed; splice out into a new list), in one run. Each benchmark reports "ns/pair". No
// ProximityRegistry is running, so the groups stay out of play and unregistered: what is
// measured is the membership bookkeeping.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "session/GroupLink.h"
#include "vehicles/VehicleInterfaces.h"

namespace {

constexpr int kHosts = 7;

class Spot : public AiPositionedObject {
public:
    void GetPosition(Vec4* out) override { out->Set(0.0f, 0.0f, 0.0f, 1.0f); }
    void GetMatrix(Mat44* out) override { *out = Mat44::Identity(); }
    float GetHeading() override { return 0.0f; }
};

class Member : public GroupMember {
public:
    void Start() override {}
    void Stop() override {}
    void MakeOrder() override {}
    void ReleaseOrder() override {}
    GroupLink* GetGroupLink() override { return &link; }
    GroupLink link;
};

void Count(benchmark::State& state) {
    state.counters["ns/pair"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GroupMergeSplit(benchmark::State& state) {
    Spot spot;
    std::vector<std::unique_ptr<Member>> hosts;
    for (int n = 0; n < kHosts; ++n) hosts.push_back(std::make_unique<Member>());
    hosts[0]->link.Found(hosts[0].get(), &spot, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    for (int n = 1; n < kHosts; ++n) hosts[n]->link.Join(hosts[n].get(), &spot, hosts[n - 1].get(), nullptr, 1);
    Member follower;
    follower.link.Found(&follower, &spot, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    for (auto _ : state) {
        hosts[3]->link.MergeInto(&follower.link);
        follower.link.SplitOff();
        benchmark::DoNotOptimize(follower.link.Group());
    }
    if (hosts[0]->link.Group()->Count() != kHosts || follower.link.Group()->Count() != 1)
        state.SkipWithError("the groups did not come back");
    follower.link.Leave(0);
    for (auto& h : hosts) h->link.Leave(0);
    Count(state);
}
BENCHMARK(BM_GroupMergeSplit);

struct PlainNode {
    PlainNode* prev;
    PlainNode* next;
    void* member;
    void* data;
};

struct PlainList {
    PlainList() { head.prev = head.next = &head; }
    PlainNode head{};
    int count = 0;
};

// Moves [first, end) of from before position in to, keeping the order.
void Splice(PlainList* to, PlainNode* position, PlainList* from, PlainNode* first, PlainNode* end) {
    int moved = 0;
    for (PlainNode* n = first; n != end; n = n->next) ++moved;
    if (moved == 0) return;
    PlainNode* last = end->prev;
    first->prev->next = end;
    end->prev = first->prev;
    first->prev = position->prev;
    last->next = position;
    position->prev->next = first;
    position->prev = last;
    from->count -= moved;
    to->count += moved;
}

void BM_PlainListMergeSplit(benchmark::State& state) {
    Spot spot;
    PlainNode nodes[kHosts + 1];
    auto* hosts = new PlainList;
    for (int n = 0; n < kHosts; ++n) {
        nodes[n] = PlainNode{hosts->head.prev, &hosts->head, &nodes[n], &spot};
        hosts->head.prev->next = &nodes[n];
        hosts->head.prev = &nodes[n];
        ++hosts->count;
    }
    auto* alone = new PlainList;
    PlainNode* follower = &nodes[kHosts];
    *follower = PlainNode{&alone->head, &alone->head, follower, &spot};
    alone->head.next = alone->head.prev = follower;
    alone->count = 1;
    for (auto _ : state) {
        Splice(hosts, nodes[3].next, alone, alone->head.next, &alone->head);
        delete alone;
        alone = new PlainList;
        Splice(alone, &alone->head, hosts, follower, follower->next);
        benchmark::DoNotOptimize(alone);
    }
    if (hosts->count != kHosts || alone->count != 1) state.SkipWithError("the lists did not come back");
    delete alone;
    delete hosts;
    Count(state);
}
BENCHMARK(BM_PlainListMergeSplit);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("group merge and split against a plain list", "BM_GroupMergeSplit", "BM_PlainListMergeSplit",
                benchratio::AtMost(3.0),
                "GroupLink also keeps each group's head, count and the member's group record, makes the new group "
                "on the split and frees the emptied one");
    });
}
