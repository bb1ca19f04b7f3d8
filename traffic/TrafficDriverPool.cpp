/*
 * Keeps the drivers in a fixed array of nodes joined by index links, so a driver stays at the same
 * address while others come and go. Adding takes a recycled or fresh node, links it at the tail
 * and books a decision slot; removing undoes all of that. UpdateAll runs the cheap pass on the
 * whole list, while Update lets at most one driver decide per call and hands it the full list,
 * since a decision looks at the other cars.
 */
#include "traffic/TrafficDriverPool.h"

#include "traffic/TrafficAreaService.h"

TrafficDriverPool::TrafficDriverPool() {
    for (uint32_t i = 0; i < kCapacity; ++i) {
        slots_[i] = kEmpty;
        nodes_[i].previous = nodes_[i].next = kEmpty;
    }
}

void TrafficDriverPool::Add(AiVehicleHandle* handle, const RoadLane* lane, bool forward, bool approachCheck,
                            bool hornEnabled) {
    if (liveCount_ >= kCapacity || handle == nullptr) return;
    int32_t node;
    if (freeCount_ > 0) {
        // Free nodes reuse the next link, so the node must leave the free list before next is
        // overwritten below. Fresh nodes are taken only when no freed one is left, so highWater_
        // equals live plus free and cannot pass kCapacity.
        node = freeHead_;
        freeHead_ = nodes_[node].next;
        --freeCount_;
    } else {
        node = int32_t(highWater_++);
    }
    nodes_[node].driver = TrafficDriver(handle, lane, forward, approachCheck, hornEnabled);
    nodes_[node].previous = tail_;
    nodes_[node].next = kEmpty;
    if (tail_ != kEmpty)
        nodes_[tail_].next = node;
    else
        head_ = node;
    tail_ = node;
    ++liveCount_;
    // Slot and list place are independent: after adding A, B and C, removing A and adding D, the
    // list reads B, C, D but D sits in slot 0.
    for (uint32_t i = 0; i < kCapacity; ++i) {
        if (slots_[i] == kEmpty) {
            slots_[i] = node;
            break;
        }
    }
}

void TrafficDriverPool::Remove(const AiVehicleHandle* handle, TrafficAreaService* service) {
    int32_t node = head_;
    while (node != kEmpty && nodes_[node].driver.GetHandle() != handle) node = nodes_[node].next;
    if (node == kEmpty) return;
    TrafficDriver& driver = nodes_[node].driver;
    if (driver.GetReservedLane() != nullptr && service != nullptr) service->ReleaseLane(driver.GetReservedLane());
    driver.ClearReservedLane();
    for (uint32_t i = 0; i < kCapacity; ++i)
        if (slots_[i] == node) slots_[i] = kEmpty;
    // Both links are saved and the neighbours joined before the node's own links are reused for
    // the free list.
    const int32_t previous = nodes_[node].previous, next = nodes_[node].next;
    if (previous != kEmpty)
        nodes_[previous].next = next;
    else
        head_ = next;
    if (next != kEmpty)
        nodes_[next].previous = previous;
    else
        tail_ = previous;
    driver = TrafficDriver();
    nodes_[node].previous = kEmpty;
    nodes_[node].next = freeHead_;
    freeHead_ = node;
    ++freeCount_;
    --liveCount_;
}

TrafficDriver* TrafficDriverPool::DriverAt(uint32_t i) const {
    int32_t node = head_;
    while (node != kEmpty && i > 0) {
        node = nodes_[node].next;
        --i;
    }
    return node == kEmpty ? nullptr : const_cast<TrafficDriver*>(&nodes_[node].driver);
}

void TrafficDriverPool::UpdateAll(bool enabled, const RoadSection* section) {
    for (int32_t node = head_; node != kEmpty; node = nodes_[node].next) nodes_[node].driver.Update(enabled, section);
}

void TrafficDriverPool::Update(float dt, TrafficAreaService* service, bool playerKnown, const Vec4& playerPosition,
                               const RoadLane* const* excludedLanes, uint32_t excludedCount,
                               const RoadSection* fastSection) {
    if (counter_ < kCapacity && slots_[counter_] != kEmpty) {
        TrafficDriver* list[kCapacity];
        uint32_t count = 0;
        for (int32_t node = head_; node != kEmpty; node = nodes_[node].next) list[count++] = &nodes_[node].driver;
        TrafficDecisionInput in;
        in.dt30 = dt * 30.0f;
        in.service = service;
        in.playerKnown = playerKnown;
        in.playerPosition = playerPosition;
        in.excludedLanes = excludedLanes;
        in.excludedCount = excludedCount;
        in.fastSection = fastSection;
        in.others = TrafficDriverList{list, count};
        nodes_[slots_[counter_]].driver.Decide(in);
    }
    // Slots exist only for counts 0 to 11, so ticks 12 to 29 of a cycle decide nobody.
    counter_ = counter_ + 1 >= kCycle ? 0 : counter_ + 1;
}

namespace {
RootObject* CreateTrafficDriverPool() { return new TrafficDriverPool(); }
}  // namespace

VELKOR_REGISTER_SERVICE(TrafficDriverPool, CreateTrafficDriverPool);
