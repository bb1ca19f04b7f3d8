#pragma once
// How a physics contact reaches the game object that owns a body: the body's listener word
// points at an OwnerLink, which answers the object's ContactListener, the owner the world's pair
// filter asks and, for vehicles, the vehicle. The contact dispatch hands each listener the
// contact seen from its own side.
#include <cstdint>

#include "core/Matrix.h"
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

// The game object behind a body as the world's pair filter asks it: whether it may be turned
// back where the city ends, and where its footing lies for the parts it stands on.
class ContactOwner {
public:
    virtual ~ContactOwner() = default;
    // 0 when the owner may be turned back at a turn-back surface.
    virtual int32_t OwnerState() = 0;
    // Height in the owner's frame from which a contact lies above its footing.
    virtual float OwnerHeight() = 0;
    // The owner's frame: rotation rows and translation row (w = 1).
    virtual void OwnerFrame(Mat44* out) = 0;
    // A line of sight passes through the owner's bodies (1) or is blocked by them (0).
    virtual uint8_t PassesThrough() { return 0; }
};

// What a physics body's listener word points at: the owner's contact listener and, for bodies
// owned by a vehicle, the vehicle. Deleting it touches none of them.
class OwnerLink {
public:
    virtual ~OwnerLink() = default;
    void GetPointer(ContactListener** out) const { *out = listener_; }
    OwnerLink* Self() { return this; }
    // The vehicle behind the listener; null when none is set or the owner is not a vehicle.
    void GetOwner(VehicleEntityBase** out) const { *out = listener_ ? vehicle_ : nullptr; }
    // The owner object the listener names; null when none is set.
    ContactOwner* GetContactOwner() const { return listener_ ? owner_ : nullptr; }
    // An owner that is neither a vehicle nor asked by the pair filter.
    void Set(ContactListener* listener) {
        listener_ = listener;
        vehicle_ = nullptr;
        owner_ = nullptr;
    }
    // An owner object that is not a vehicle.
    void SetOwner(ContactListener* listener, ContactOwner* owner) {
        listener_ = listener;
        vehicle_ = nullptr;
        owner_ = owner;
    }
    // A vehicle, its listener and the owner object the pair filter asks: the vehicle itself for
    // every vehicle class (a stand-in that only poses as a vehicle passes null).
    void Set(ContactListener* listener, VehicleEntityBase* vehicle, ContactOwner* owner) {
        listener_ = listener;
        vehicle_ = vehicle;
        owner_ = owner;
    }

private:
    ContactListener* listener_ = nullptr;
    VehicleEntityBase* vehicle_ = nullptr;
    ContactOwner* owner_ = nullptr;
};
