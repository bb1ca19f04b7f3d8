#pragma once
// The mission's entity-pair contact listeners (ServiceTable slot 123): at most 5 listeners,
// each watching one object; the physics contact dispatch notifies the set of every contact, and
// a listener whose object is one side is told the other side. Created by the game mode; the
// application points the world's pair-listener port at it. Main thread only.
#include <cstdint>

#include "core/Factory.h"
#include "core/Vec4.h"
#include "session/PooledList.h"

struct PhysBody;

// One contact as a listener hears it (seven words).
struct ContactEvent {
    PhysBody* other;
    float velocityX, velocityY, velocityZ;
    uint32_t zero;
    float speed;  // length of the velocity
    int32_t extra;
};

class PairContactListener {
public:
    virtual ~PairContactListener() = default;
    virtual PhysBody* GetWatchedObject() = 0;
    virtual void OnContact(ContactEvent event) = 0;
};

class ContactListenerSet : public RootObject {
public:
    static constexpr int kCapacity = 5;

    static ContactListenerSet* Instance();

    virtual void Init() {}
    virtual void Tick() {}
    // Nothing when both objects or the velocity are null or no listener is registered.
    virtual void Notify(PhysBody* a, PhysBody* b, const Vec4* velocity, int32_t extra);
    // A sixth listener is ignored.
    virtual void AddListener(PairContactListener* listener);
    // Removes every node holding the listener.
    virtual void RemoveListener(PairContactListener* listener);

    uint32_t Count() const { return list_.Count(); }

private:
    PooledList<PairContactListener*, kCapacity> list_;
};
