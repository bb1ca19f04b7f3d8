#pragma once
// The mission vehicles currently offered to characters (ServiceTable slot 118), each with the
// value and the mission entity that registered it; list 2 of the EntityListSet. Created first
// by the GameMode. At most 32 entries; registration order. Main thread only.
#include "core/Factory.h"
#include "session/PooledList.h"
#include "session/VehicleProvider.h"

class MissionEntity;

class VehicleCandidateList : public VehicleProvider {
public:
    static constexpr int kCapacity = 32;

    static VehicleCandidateList* Instance();

    uint32_t Count() override { return list_.Count(); }
    VehicleEntityBase* Get(uint32_t index) override;
    // The value of the first entry of the vehicle, null when none.
    VehicleHolder* FindByKey(VehicleEntityBase* vehicle) override;
    void Release(void*) override {}
    void Remove(void*) override {}
    // The entity of the first entry of the vehicle, null when none.
    MissionEntity* FindEntity(VehicleEntityBase* vehicle);
    // Appends at the tail; a 33rd entry is ignored.
    void Add(VehicleEntityBase* vehicle, VehicleHolder* value, MissionEntity* entity);
    // Removes every entry of the vehicle.
    void Remove(VehicleEntityBase* vehicle);

private:
    struct Entry {
        VehicleEntityBase* vehicle;
        VehicleHolder* value;
        MissionEntity* entity;
    };
    const Entry* Find(VehicleEntityBase* vehicle) const;
    PooledList<Entry, kCapacity> list_;
};
