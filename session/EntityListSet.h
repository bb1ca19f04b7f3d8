#pragma once
// The three lists of AI-held vehicles as one (ServiceTable slot 157): list 1 the traffic
// manager's vehicles (slot 58), list 2 the mission's vehicle candidates (slot 118), list 3 the
// pursuit system's (slot 60); each slot's service implements VehicleProvider as its RootObject
// base, and a missing one counts as empty. Nothing is kept here: every answer follows the lists.
// The dynamics layer reaches it as EntityListNotifier. Main thread only.
#include <cstdint>

#include "core/Factory.h"
#include "dynamics/BikeServices.h"
#include "session/VehicleProvider.h"

class EntityListSet : public EntityListNotifier, public VehicleSequence {
public:
    static EntityListSet* Instance();
    static EntityListSet* Create();
    // Clears the holder and destroys the service in the slot.
    static void Destroy(EntityListSet** holder);

    uint32_t Count() override;
    // The vehicle at the global index through list 1, then 2, then 3; null beyond the total.
    VehicleEntityBase* Get(uint32_t index) override;
    VehicleEntityBase* FindNearest(AiPositionedObject* character, float reach, float maximumSpeed) {
        return FindNearestVehicle(*this, character, reach, maximumSpeed);
    }
    // The value of the first list holding the vehicle (traffic, candidates, pursuit), or null.
    VehicleHolder* FindValue(VehicleEntityBase* vehicle);
    // Release (NotifyAll) and Remove (NotifyAllB) of the three lists, in list order.
    void NotifyAll(void* word);
    void NotifyAllB(void* entity) override;

private:
    static void Lists(VehicleProvider* out[3]);
};

// The on-foot character as ReactToNearbyVehicle asks it; the characters layer implements it.
class ReactingCharacter {
public:
    virtual ~ReactingCharacter() = default;
    virtual AiPositionedObject* GetPositioned() = 0;
    // The two reaction-block queries: true when the character cannot react now.
    virtual bool IsReactionBlocked() = 0;
    virtual bool IsReactionLocked() = 0;
    // True when the character reacts to a vehicle passing behind it.
    virtual bool WantsRearReaction() = 0;
    // Starts the dodge reaction with that chance; true when it started.
    virtual bool TryReaction(int32_t reaction, float chance) = 0;
};

// Told of the vehicle close by: its holder (null when none or inactive) and the side it comes
// from (0 and 1 the two sides, 2 and 3 the same from behind, 4 a boat).
class VehicleReactionHandler {
public:
    virtual ~VehicleReactionHandler() = default;
    virtual void OnVehicleNear(VehicleEntityBase* vehicle, VehicleHolder* holder, int32_t side) = 0;
};

// The vehicle's answers beyond its positioned object, which the dynamics models give; app/
// installs them. Without them: kind 8, never busy, never yielding.
class VehicleReactionQueries {
public:
    virtual ~VehicleReactionQueries() = default;
    // The dynamics model's GetRiderState: 8 for everything but a motorbike.
    virtual int32_t ControlKind(VehicleEntityBase* vehicle) = 0;
    // The busy query of the control interface (kind 8) or of the vehicle (other kinds).
    virtual bool IsBusy(VehicleEntityBase* vehicle, int32_t kind) = 0;
    // The yield query (0, 0).
    virtual bool IsYielding(VehicleEntityBase* vehicle) = 0;
};
void SetVehicleReactionQueries(VehicleReactionQueries* queries);
VehicleReactionQueries* GetVehicleReactionQueries();

// An on-foot character reacting to the nearest AI-held vehicle within 5 units (EntityListSet
// slot): a dodge for a vehicle passing at its side, else the handler is told.
void ReactToNearbyVehicle(ReactingCharacter* character, VehicleReactionHandler* handler, bool strict);
