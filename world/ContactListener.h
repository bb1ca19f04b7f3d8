#pragma once
// How a physics contact reaches the game object that owns a body: the body's listener word
// points at an OwnerLink, which answers the object's ContactListener and, for vehicles, the
// vehicle. The contact dispatch hands each listener the contact seen from its own side.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"

struct PhysBody;
struct PhysBodyHead;
struct PhysContactFrame;
class VehicleEntityBase;

// A contact as its listener sees it: its own body first.
struct VehicleContact {
    PhysBody* ownBody;
    PhysBodyHead* otherBody;
    Vec4 worldPoint;  // the own side's contact point; always valid for dispatched contacts
    Vec4 localPoint;  // in the own body's frame
    Vec4 normal;
    Vec4 impulse;
    uint32_t flags;         // bit 0: forced (counts whatever its strength)
    uint32_t surface;       // the own side's surface code
    uint32_t otherSurface;  // the other side's
    // The physics record with the own side as side A while the listener runs; null for contacts
    // that no physics step produced.
    PhysContactFrame* record;
};

class ContactListener : public OneMethodInterface {
public:
    virtual void OnContact(const VehicleContact& contact) = 0;
};

// What a physics body's listener word points at: the owner's contact listener and, for bodies
// owned by a vehicle, the vehicle. Deleting it touches neither.
class OwnerLink {
public:
    virtual ~OwnerLink() = default;
    void GetPointer(ContactListener** out) const { *out = listener_; }
    OwnerLink* Self() { return this; }
    // The vehicle behind the listener; null when none is set or the owner is not a vehicle.
    void GetOwner(VehicleEntityBase** out) const { *out = listener_ ? vehicle_ : nullptr; }
    // An owner that is not a vehicle.
    void Set(ContactListener* listener) {
        listener_ = listener;
        vehicle_ = nullptr;
    }
    // A vehicle and its listener.
    void Set(ContactListener* listener, VehicleEntityBase* vehicle) {
        listener_ = listener;
        vehicle_ = vehicle;
    }

private:
    ContactListener* listener_ = nullptr;
    VehicleEntityBase* vehicle_ = nullptr;
};
