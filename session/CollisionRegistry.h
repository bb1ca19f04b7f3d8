#pragma once
// The level's dynamic colliders (ServiceTable slot 158): everything that moves under its own
// power and that other movers steer around registers here while it exists. Traffic and AI ask
// SegmentQuery whether a body moving along a straight path would touch one within a short
// horizon; the traffic driver pool and the behaviour manager walk the list by index. The
// registry neither owns nor copies colliders; it keeps them in registration order in one array,
// so the walks and removals read it straight through. Main thread only.
#include <cstdint>

#include "core/Factory.h"
#include "core/Vec4.h"

class PositionedObject;

class CollisionRegistry : public RootObject {
public:
    static constexpr int kCapacity = 256;

    // The registry in its slot, or null.
    static CollisionRegistry* Instance() {
        return ServiceTable::Get<CollisionRegistry>(ServiceId::CollisionRegistry);
    }
    // Creates the service into its slot (empty).
    static CollisionRegistry* Create();
    // Clears the caller's reference and destroys the registry held in the slot.
    static void Destroy(CollisionRegistry** holder);

    bool HasRoom() const { return count_ < static_cast<uint32_t>(kCapacity); }
    uint32_t Count() const { return count_; }
    // The collider i steps from the head; null at or beyond Count.
    PositionedObject* GetAt(uint32_t i) const { return i < count_ ? entries_[i] : nullptr; }
    // Appends at the tail; a collider already held (or null) changes nothing. Refused when full.
    void Add(PositionedObject* collider);
    // Unlinks the collider's entry; an unknown one changes nothing.
    void Remove(PositionedObject* collider);

    // True when an upright cylinder (radius, height) starting at start and moving along the
    // unit direction at speed (units per second) touches a registered collider within horizon
    // seconds. excludePlayer leaves out the first control hook, its vehicle and its character.
    bool SegmentQuery(const Vec4& start, const Vec4& direction, float speed, float radius, float height,
                      float horizon, uint8_t excludePlayer) const;

private:
    // Entries below count_ in registration order (those above are stale).
    PositionedObject* entries_[kCapacity] = {};
    uint32_t count_ = 0;
};

// The moving body of one SegmentQuery, tested against colliders one by one (the benchmark
// runs the same test over a flat array).
struct MotionQuery {
    MotionQuery(const Vec4& start, const Vec4& direction, float speed, float radius, float height, float horizon);

    // The separation test of one collider given its position, velocity, radius and height;
    // velocity and height are asked only past the coarse distance test.
    template <class Collider>
    bool Hits(Collider& collider) const;

    bool Touches(const Vec4& position, float radius) const;  // coarse test
    bool TouchesMoving(const Vec4& position, const Vec4& velocity, float radiusSum, float colliderHeight) const;

    Vec4 start, direction;
    float speed, radius, height, horizon;
    float d0;            // direction . start
    float length;        // speed x horizon
    float lengthSquared;
    Vec4 travel;         // direction x length
    Vec4 end;            // start + travel
    const PositionedObject* excluded[3] = {nullptr, nullptr, nullptr};
};

template <class Collider>
inline bool MotionQuery::Hits(Collider& collider) const {
    Vec4 position;
    collider.GetPosition(&position);
    const float colliderRadius = collider.GetRadius();
    if (!Touches(position, colliderRadius)) return false;
    Vec4 velocity;
    collider.GetVelocity(&velocity);
    return TouchesMoving(position, velocity, colliderRadius + radius, collider.GetHeight());
}
