#pragma once
// A circle on the ground around which the city must be in memory (ObjectFactory 318). The
// stream scheduler asks it every tick for the deadlines of the requests near it.
#include "core/RootObject.h"
#include "world/StreamRequest.h"

class StreamScheduler;

class StreamRegion : public RootObject {
public:
    static constexpr float kRadius = 210.0f;
    using RequestCallback = void (*)(StreamRequest& request, float value);

    ~StreamRegion() override {
        if (m_registered) Unregister();
    }

    // Registers with the scheduler in its ServiceTable slot (none: stays unregistered).
    void Register(float x, float z, float speed, bool primary);
    // Registers with the given scheduler.
    void RegisterWith(StreamScheduler* scheduler, float x, float z, float speed, bool primary);
    void Unregister();
    void SetTarget(float x, float z) {
        m_pendingX = x;
        m_pendingZ = z;
    }
    void Position(float* x, float* z) const {
        *x = m_x;
        *z = m_z;
    }
    float AdjustedRadius() const;
    float EffectiveRadius() const { return AdjustedRadius() - m_margin; }
    float Margin() const { return m_margin; }
    bool Registered() const { return m_registered; }

    // Scheduler only: take the pending position.
    void UpdatePosition();
    // Scheduler only: visits the interiors and the cell block; compute = false resets them.
    void ComputeDeadlines(StreamScheduler& scheduler, RequestCallback callback, bool compute);
    // Scheduler only: the requests the compute walk visits, in its order and with its repeats,
    // into out; the margin is left as that walk leaves it, no deadline is computed or given.
    // Answers the count.
    static constexpr int kMaxVisits = 2 * 16 + 2 * 25;
    int CollectRequests(StreamScheduler& scheduler, StreamRequest* out[kMaxVisits]);

    // Distance from a point in cell units to the unit square of cell (i, j), in cell units.
    static float DistanceToCell(float px, float pz, int i, int j);
    static bool PointInConvexPolygon(float px, float pz, const float (*corners)[2], int count);
    // Strictly inside the quadrilateral around Istanbul's bridge (the region pairs' corners).
    static bool InBridgeQuad(float px, float pz);

private:
    // The walk behind both: give(request, value) in visiting order; without values only what
    // the margin needs is computed.
    template <class Give>
    void Walk(StreamScheduler& scheduler, bool compute, bool values, Give give);

    float m_margin = 0.0f;
    float m_x = 0.0f, m_z = 0.0f;
    float m_pendingX = 0.0f, m_pendingZ = 0.0f;
    float m_speed = 0.0f;
    float m_radius = kRadius;
    StreamScheduler* m_scheduler = nullptr;
    bool m_registered = false;
};
