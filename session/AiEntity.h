#pragma once
// What the AI driver manager and its planners see of a mission entity (a mission vehicle or a
// mission character): where it is, how it moves, its vehicle when it has one, and listeners for
// the pursuit system's events. AiPlaceable is what an object moved directly along the roads
// (an entry without a vehicle) is placed through.
#include <cstdint>

#include "core/Vec4.h"

class AiEntity;
class Character;
class PositionedObject;
class VehicleEntityBase;

class AiEntityListener {
public:
    virtual ~AiEntityListener() = default;
    virtual void OnAiEntityEvent(int32_t event) = 0;
    // The event with its values (a, the entity that sent it, b); plain listeners see the kind.
    virtual void OnEntityEvent(int32_t kind, int32_t a, AiEntity* entity, int32_t b) {
        (void)a, (void)entity, (void)b;
        OnAiEntityEvent(kind);
    }
};

class AiEntity {
public:
    static constexpr int kListenerCapacity = 4;

    virtual ~AiEntity() = default;
    virtual void GetPosition(Vec4* out) = 0;
    // Unit heading direction, w = 0.
    virtual void GetDirection(Vec4* out) = 0;
    // Signed speed along the direction.
    virtual float GetSpeed() = 0;
    // The vehicle the entity is or drives; null on foot.
    virtual void GetVehicle(VehicleEntityBase** out) = 0;
    virtual Character* GetCharacter() = 0;
    virtual uint32_t GetKey() = 0;
    // The object whose pose the AI reads.
    virtual void GetPositionedObject(PositionedObject** out) = 0;
    // The vehicle whose availability a planner tests; null without one.
    virtual void GetVehicleInterface(VehicleEntityBase** out) { GetVehicle(out); }

    // False when all places are taken or it is already there.
    bool AddListener(AiEntityListener* listener) {
        if (listener == nullptr) return false;
        for (AiEntityListener* l : listeners_)
            if (l == listener) return false;
        for (AiEntityListener*& l : listeners_) {
            if (l != nullptr) continue;
            l = listener;
            return true;
        }
        return false;
    }
    void RemoveListener(AiEntityListener* listener) {
        for (AiEntityListener*& l : listeners_)
            if (l == listener) l = nullptr;
    }
    void Notify(int32_t event) { Notify(event, 0, 0); }
    // Pursuit events: 1 take-over (b 0 or 1), 3 left the vehicle, 4 entered one (b detail), 5 heat cleared.
    void Notify(int32_t event, int32_t a, int32_t b) {
        for (AiEntityListener* l : listeners_)
            if (l != nullptr) l->OnEntityEvent(event, a, this, b);
    }

private:
    AiEntityListener* listeners_[kListenerCapacity] = {};
};

class AiPlaceable {
public:
    virtual ~AiPlaceable() = default;
    virtual void SetPosition(const Vec4& position) = 0;
    virtual void SetVelocity(const Vec4& velocity) = 0;
    virtual void SetHeading(float heading) = 0;
};
