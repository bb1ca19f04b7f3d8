/*
 * Turns the movement of streaming regions into enter and leave calls. Refresh drives it: on every
 * sixth or a forced call it samples the regions' motion and compares them with the snapshot taken
 * by the last Rebuild. A changed region count or a large enough shift leads to a new Rebuild,
 * which also tests the entries; otherwise they are tested every thirtieth call. Entries come from
 * a fixed pool and sit either in the live list or in the free list.
 */
#include "world/ProximityRegistry.h"

#include <cmath>

#include "core/Factory.h"

#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"

namespace {
ProximityRegistry* g_registry = nullptr;
}  // namespace

ProximityRegistry::ProximityRegistry(StreamScheduler* scheduler) : m_scheduler(scheduler) {
    // Linking from the back makes m_pool[0] the first entry handed out.
    for (int n = kEntries - 1; n >= 0; --n) {
        m_pool[n].next = m_free;
        m_free = &m_pool[n];
    }
    Reset();
    g_registry = this;
}

ProximityRegistry::~ProximityRegistry() {
    if (g_registry == this) g_registry = nullptr;
}

VELKOR_REGISTER_SERVICE(ProximityRegistry, CreateOnHeap<ProximityRegistry>);

ProximityRegistry* ProximityRegistry::Create(StreamScheduler* scheduler) {
    ProximityRegistry* registry = CreateService<ProximityRegistry>(ServiceId::ProximityRegistry);
    if (registry == nullptr) return nullptr;
    // CreateService takes only the id, so the scheduler is set here, before the registry becomes
    // global.
    registry->m_scheduler = scheduler;
    registry->Reset();
    g_registry = registry;
    return registry;
}

void ProximityRegistry::Destroy() { ServiceTable::Destroy(ServiceId::ProximityRegistry); }

ProximityRegistry* ProximityRegistry::Get() { return g_registry; }

void ProximityRegistry::Reset() {
    // Both counters start at their limit, so the next Refresh samples and tests at once. The
    // cached count of 0 makes whatever regions exist count as a change.
    m_refreshCounter = kRefreshPeriod;
    m_cachedCount = 0;
    m_testCounter = kTestPeriod;
    for (Place& p : m_places) {
        p.prevX = p.prevZ = p.velX = p.velZ = p.speed = p.invSpeed = p.dirX = p.dirZ = 0.0f;
    }
}

bool ProximityRegistry::IsNearAnyRegion(float x, float z, float margin, float radius) const {
    if (!m_scheduler) return false;
    bool interiorActive = false, companionLoaded = false;
    m_scheduler->InteriorFlags(&interiorActive, &companionLoaded);
    if (companionLoaded && m_scheduler->ActiveInteriorType() == 29 && StreamRegion::InBridgeQuad(x, z))
        return true;
    for (int i = 0; i < m_scheduler->RegionCount(); ++i) {
        const StreamRegion* region = m_scheduler->Region(i);
        // The margin shrinks the reach: radius 100 and margin 10 accept points closer than 90. The
        // r > 0 test below is needed because squaring a negative reach would make it positive.
        float r = (radius == -1.0f ? region->EffectiveRadius() : radius) - margin;
        float rx, rz;
        region->Position(&rx, &rz);
        float dx = x - rx, dz = z - rz;
        if (r > 0.0f && r * r > dx * dx + dz * dz) return true;
    }
    return false;
}

void ProximityRegistry::AddClient(ProximityClient* client) {
    if (m_clientCount < kClients) m_clients[m_clientCount++] = client;
}

void ProximityRegistry::RemoveClient(ProximityClient* client) {
    // Compacts in place, keeping the order and dropping duplicates of the client as well.
    int kept = 0;
    for (int n = 0; n < m_clientCount; ++n)
        if (m_clients[n] != client) m_clients[kept++] = m_clients[n];
    for (int n = kept; n < m_clientCount; ++n) m_clients[n] = nullptr;
    m_clientCount = kept;
}

void ProximityRegistry::AddEntry(ProximityTracked* object, ProximityListener* listener, int32_t, float leaveRange,
                                 float enterRange, bool inside) {
    // With all 128 entries in use the request is dropped without a call to the listener.
    if (!m_free) return;
    Entry* e = m_free;
    m_free = e->next;
    *e = Entry{object, listener, leaveRange, enterRange, inside, m_tail, nullptr};
    if (m_tail)
        m_tail->next = e;
    else
        m_head = e;
    m_tail = e;
    ++m_entryCount;
}

void ProximityRegistry::RemoveEntry(ProximityTracked* object, ProximityListener* listener) {
    Entry* e = m_head;
    while (e && !(e->object == object && e->listener == listener)) e = e->next;
    if (!e) return;
    // A pass may be running, with this entry as its next stop. Moving m_passNext on before the
    // entry is cleared keeps the pass in the live list rather than the free list. No OnLeave is
    // sent, even if the object was inside.
    if (m_passNext == e) m_passNext = e->next;
    (e->prev ? e->prev->next : m_head) = e->next;
    (e->next ? e->next->prev : m_tail) = e->prev;
    *e = Entry{};
    e->next = m_free;
    m_free = e;
    --m_entryCount;
}

// Falls back to place 0 when there is no scheduler or the primary region is not among the first
// eight.
int ProximityRegistry::PrimaryPlace() const {
    if (!m_scheduler) return 0;
    for (int i = 0; i < m_scheduler->RegionCount() && i < kPlaces; ++i)
        if (m_scheduler->Region(i) == m_scheduler->PrimaryRegion()) return i;
    return 0;
}

void ProximityRegistry::PrimaryRegionVelocity(float* x, float* z) const {
    const Place& p = m_places[PrimaryPlace()];
    *x = p.velX;
    *z = p.velZ;
}

float ProximityRegistry::PrimaryRegionSpeed() const { return m_places[PrimaryPlace()].speed; }

void ProximityRegistry::PrimaryRegionDirection(float* x, float* z) const {
    const Place& p = m_places[PrimaryPlace()];
    *x = p.dirX;
    *z = p.dirZ;
}

void ProximityRegistry::TestEntry(Entry& e) {
    float x, z;
    e.object->Position(&x, &z);
    // The range depends on the current state. With no extra radius, enterRange 100 and leaveRange
    // 120, an object 110 away stays in whichever state it had, so it does not flicker at the edge.
    bool near = IsNearAnyRegion(x, z, e.object->ExtraRadius(), e.inside ? e.leaveRange : e.enterRange);
    bool was = e.inside;
    e.inside = near;
    // The listener may remove this entry: nothing touches it after the call.
    if (near && !was)
        e.listener->OnEnter(e.object);
    else if (!near && was)
        e.listener->OnLeave(e.object);
}

void ProximityRegistry::TestAll() {
    for (Entry* e = m_head; e; e = m_passNext) {
        m_passNext = e->next;
        TestEntry(*e);
    }
    m_passNext = nullptr;
}

void ProximityRegistry::ReleaseAll() {
    for (Entry* e = m_head; e; e = m_passNext) {
        m_passNext = e->next;
        if (e->inside) {
            // Cleared before the call, since the listener may remove the entry, and so that a
            // later pass does not send OnLeave again.
            e->inside = false;
            e->listener->OnLeave(e->object);
        }
    }
    m_passNext = nullptr;
}

void ProximityRegistry::Rebuild(bool resetMotion) {
    // Clients hear of the change before the snapshot is renewed and before listeners get their
    // events.
    for (int n = 0; n < m_clientCount; ++n) m_clients[n]->OnRegionsChanged();
    int count = m_scheduler ? m_scheduler->RegionCount() : 0;
    m_cachedCount = count;
    for (int i = 0; i < count && i < kPlaces; ++i) {
        Place& p = m_places[i];
        m_scheduler->Region(i)->Position(&p.x, &p.z);
        p.radius = m_scheduler->Region(i)->EffectiveRadius();
        if (resetMotion) p.prevX = p.prevZ = p.velX = p.velZ = p.speed = p.invSpeed = p.dirX = p.dirZ = 0.0f;
    }
    if (count > 0)
        TestAll();
    else
        ReleaseAll();
}

void ProximityRegistry::Refresh(bool force) {
    bool rebuilt = false;
    // A forced call samples the regions, but tests entries only if that leads to a Rebuild or the
    // test period is up.
    if (++m_refreshCounter >= kRefreshPeriod || force) {
        int count = m_scheduler ? m_scheduler->RegionCount() : 0;
        if (count != m_cachedCount) {
            Rebuild(true);
            rebuilt = true;
        } else {
            bool moved = false;
            for (int i = 0; i < count && i < kPlaces; ++i) {
                Place& p = m_places[i];
                const StreamRegion* region = m_scheduler->Region(i);
                float x, z;
                region->Position(&x, &z);
                // Velocity is the shift since the previous sample times 20: 0.5 along x gives 10.
                // Below the threshold speed and invSpeed become 0, while the direction keeps its
                // last value.
                p.velX = (x - p.prevX) * 20.0f;
                p.velZ = (z - p.prevZ) * 20.0f;
                p.speed = p.invSpeed = 0.0f;
                float sq = p.velX * p.velX + p.velZ * p.velZ;
                if (sq >= 0.00001f) {
                    p.speed = std::sqrt(sq);
                    if (p.speed >= 0.00001f) {
                        p.invSpeed = 1.0f / p.speed;
                        p.dirX = p.velX * p.invSpeed;
                        p.dirZ = p.velZ * p.invSpeed;
                    }
                }
                // Measured from the last Rebuild, not the last sample, so slow drift adds up until
                // it passes 8 units (64 squared).
                float dx = x - p.x, dz = z - p.z;
                if (dx * dx + dz * dz > 64.0f || std::fabs(region->EffectiveRadius() - p.radius) > 8.0f) moved = true;
                p.prevX = x;
                p.prevZ = z;
            }
            if (moved) {
                // Passing false keeps the motion just computed.
                Rebuild(false);
                rebuilt = true;
            }
        }
        m_refreshCounter = 0;
    }
    if (++m_testCounter >= kTestPeriod) {
        // Rebuild has already tested or released the entries, so a second pass is skipped and the
        // period starts again.
        if (!rebuilt) {
            if (m_scheduler && m_scheduler->RegionCount() > 0)
                TestAll();
            else
                ReleaseAll();
        }
        m_testCounter = 0;
    } else if (rebuilt) {
        m_testCounter = 0;
    }
}
