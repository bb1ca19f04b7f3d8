#pragma once
// TrafficDriverPool (ServiceFactory 61): the level's traffic drivers, at most 12, held in place
// in one block in the order they were added (the crossing rule depends on it), with a 12-entry
// slot table that the decision scheduler walks: slot i is decided on tick i of every 30-tick
// cycle. The traffic manager creates it, adds and removes drivers and runs both passes.
#include <cstdint>

#include "core/Factory.h"
#include "traffic/TrafficDriver.h"

class TrafficAreaService;

class TrafficDriverPool : public RootObject {
public:
    static constexpr uint32_t kCapacity = 12;
    static constexpr uint32_t kCycle = 30;
    static constexpr int32_t kEmpty = -1;

    TrafficDriverPool();
    ~TrafficDriverPool() override = default;
    TrafficDriverPool(const TrafficDriverPool&) = delete;
    TrafficDriverPool& operator=(const TrafficDriverPool&) = delete;

    // A driver for the handle on its start lane, at the end of the list and in the first empty
    // slot. Ignored when 12 live.
    void Add(AiVehicleHandle* handle, const RoadLane* lane, bool forward, bool approachCheck, bool hornEnabled);
    // The first driver of the handle goes: its reserved lane released, its slots emptied.
    void Remove(const AiVehicleHandle* handle, TrafficAreaService* service);
    // The per-tick pass of every driver in list order.
    void UpdateAll(bool enabled, const RoadSection* section);
    // Decides the driver of slot `counter` (if any), then advances the counter.
    void Update(float dt, TrafficAreaService* service, bool playerKnown, const Vec4& playerPosition,
                const RoadLane* const* excludedLanes, uint32_t excludedCount, const RoadSection* fastSection);
    void ResetSchedule() { counter_ = 0; }

    uint32_t Count() const { return liveCount_; }
    // The i-th live driver in list order, null past the end.
    TrafficDriver* DriverAt(uint32_t i) const;
    // The driver node index in slot i, kEmpty when empty.
    int32_t SlotNode(uint32_t i) const { return slots_[i]; }
    // The driver held by block node n.
    TrafficDriver* Node(int32_t n) { return &nodes_[n].driver; }
    uint32_t Counter() const { return counter_; }

private:
    struct DriverNode {
        int32_t previous;
        int32_t next;
        TrafficDriver driver;
    };

    DriverNode nodes_[kCapacity];
    int32_t freeHead_ = kEmpty;
    uint32_t freeCount_ = 0;
    uint32_t highWater_ = 0;
    uint32_t liveCount_ = 0;
    int32_t head_ = kEmpty;
    int32_t tail_ = kEmpty;
    int32_t slots_[kCapacity];
    uint32_t counter_ = 0;
};
