#pragma once
// Takes dead non-player mission characters out of play a fixed time after they die
// (ServiceTable slot 119). Every non-player mission character registers while in play; once a
// second each one dead on foot is counted, stamped after 11 counts and stopped after 12, at
// most 8 per pass. Created, ticked and destroyed by the game mode. Main thread only.
#include <cstdint>

#include "core/Factory.h"

// A mission character as this service asks it.
class PeriodicEntity {
public:
    virtual ~PeriodicEntity() = default;
    // The control context's state: 1 on foot, 4 in a vehicle.
    virtual int32_t ControlState() = 0;
    // The real character's IsDead; false without one.
    virtual bool IsCharacterDead() = 0;
    // The real character's time stamp (the current game time); nothing without one.
    virtual void StampCharacterTime() = 0;
    // Takes the entity out of play (it unregisters itself).
    virtual void Stop() = 0;
};

class PeriodicEntityStates : public RootObject {
public:
    static constexpr uint32_t kCapacity = 32;
    static constexpr uint32_t kStopsPerPass = 8;
    static constexpr int32_t kStampCount = 11;
    static constexpr int32_t kStopCount = 12;
    static constexpr int32_t kOnFootState = 1;
    static constexpr float kTick = 1.0f / 120.0f;

    static PeriodicEntityStates* Instance() {
        return ServiceTable::Get<PeriodicEntityStates>(ServiceId::PeriodicEntityStates);
    }

    // interval 1 s, accumulator 0.
    virtual void Init();
    // Appends {entity, -1}; a 33rd is refused (false).
    virtual bool AddEntity(PeriodicEntity* entity);
    // Removes the first entry of the entity, later ones move down; unknown: nothing.
    virtual void RemoveEntity(PeriodicEntity* entity);
    // Once per game tick; a pass once the accumulated time exceeds the interval.
    virtual void Update();

    uint32_t Count() const { return count_; }
    int32_t CountOf(const PeriodicEntity* entity) const;

private:
    struct Entry {
        PeriodicEntity* entity;
        int32_t count;
    };
    Entry entries_[kCapacity] = {};
    uint32_t count_ = 0;
    float interval_ = 1.0f;
    float accumulator_ = 0.0f;
};
