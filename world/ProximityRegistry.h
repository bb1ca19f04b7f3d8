#pragma once
// Tells whether a point is near any streaming region and turns that into enter and leave
// events for tracked objects (ServiceFactory 140); also keeps each region's motion.
#include <cstdint>

#include "core/RootObject.h"

class StreamScheduler;

class ProximityTracked {
public:
    virtual ~ProximityTracked() = default;
    virtual void Position(float* x, float* z) = 0;
    virtual float ExtraRadius() = 0;
};

class ProximityListener {
public:
    virtual ~ProximityListener() = default;
    virtual void OnLeave(ProximityTracked* object) = 0;
    virtual void OnEnter(ProximityTracked* object) = 0;
};

class ProximityClient {
public:
    virtual ~ProximityClient() = default;
    virtual void OnRegionsChanged() = 0;
};

class ProximityRegistry : public RootObject {
public:
    static constexpr int kPlaces = 8;
    static constexpr int kClients = 8;
    static constexpr int kEntries = 128;
    static constexpr int kRefreshPeriod = 6;
    static constexpr int kTestPeriod = 30;

    // Empty and reset; without a scheduler no point is near a region.
    explicit ProximityRegistry(StreamScheduler* scheduler = nullptr);
    // Clears the global reference when it is this registry.
    ~ProximityRegistry() override;
    // Made through the ServiceFactory into its slot (140) for the scheduler, reset and kept as
    // the global registry; null when nothing is registered for the id.
    static ProximityRegistry* Create(StreamScheduler* scheduler);
    // Destroys the registry in the slot (and clears the slot).
    static void Destroy();
    // The registry of the running level, or null.
    static ProximityRegistry* Get();

    void Reset();
    // radius -1: each region's effective radius.
    bool IsNearAnyRegion(float x, float z, float margin, float radius) const;
    void AddClient(ProximityClient* client);
    void RemoveClient(ProximityClient* client);
    void AddEntry(ProximityTracked* object, ProximityListener* listener, int32_t unused, float leaveRange,
                  float enterRange, bool inside);
    void RemoveEntry(ProximityTracked* object, ProximityListener* listener);
    void PrimaryRegionVelocity(float* x, float* z) const;
    float PrimaryRegionSpeed() const;
    void PrimaryRegionDirection(float* x, float* z) const;
    void Refresh(bool force);
    int EntryCount() const { return m_entryCount; }

    struct Entry {
        ProximityTracked* object;
        ProximityListener* listener;
        float leaveRange, enterRange;
        bool inside;
        Entry* prev;
        Entry* next;
    };
    template <class F>
    void ForEachEntry(F f) {
        for (Entry* e = m_head; e; e = e->next) f(*e);
    }

private:
    struct Place {
        float x, z, radius;
        float prevX, prevZ;
        float velX, velZ;
        float speed, invSpeed;
        float dirX, dirZ;
    };
    void Rebuild(bool resetMotion);
    void TestAll();
    void ReleaseAll();
    void TestEntry(Entry& e);
    int PrimaryPlace() const;

    StreamScheduler* m_scheduler;
    int m_refreshCounter = kRefreshPeriod;
    int m_testCounter = kTestPeriod;
    int m_cachedCount = 0;
    Place m_places[kPlaces] = {};
    ProximityClient* m_clients[kClients] = {};
    int m_clientCount = 0;
    Entry m_pool[kEntries] = {};
    Entry* m_free = nullptr;
    Entry* m_head = nullptr;
    Entry* m_tail = nullptr;
    int m_entryCount = 0;
    // The entry a pass visits next; a removal during the pass moves it on.
    Entry* m_passNext = nullptr;
};
