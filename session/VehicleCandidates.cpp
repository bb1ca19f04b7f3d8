/*
 * Keeps the offered vehicles in a pooled list and answers lookups by walking it from the head.
 * FindByKey and FindEntity both go through Find and differ only in the field they return. Entries
 * are matched by vehicle pointer alone.
 */
#include "session/VehicleCandidates.h"

#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(VehicleCandidateList, CreateOnHeap<VehicleCandidateList>);

VehicleCandidateList* VehicleCandidateList::Instance() {
    return ServiceTable::Get<VehicleCandidateList>(ServiceId::VehicleCandidateList);
}

VehicleEntityBase* VehicleCandidateList::Get(uint32_t index) {
    return index < list_.Count() ? list_.Nth(index).vehicle : nullptr;
}

const VehicleCandidateList::Entry* VehicleCandidateList::Find(VehicleEntityBase* vehicle) const {
    for (int16_t n = list_.First(); n != list_.kEnd; n = list_.Next(n))
        if (list_.At(n).vehicle == vehicle) return &list_.At(n);
    return nullptr;
}

VehicleHolder* VehicleCandidateList::FindByKey(VehicleEntityBase* vehicle) {
    const Entry* e = Find(vehicle);
    return e ? e->value : nullptr;
}

MissionEntity* VehicleCandidateList::FindEntity(VehicleEntityBase* vehicle) {
    const Entry* e = Find(vehicle);
    return e ? e->entity : nullptr;
}

void VehicleCandidateList::Add(VehicleEntityBase* vehicle, VehicleHolder* value, MissionEntity* entity) {
    // Duplicates are not checked: a vehicle added twice takes two of the 32 places, and lookups
    // answer with the earlier entry until Remove drops both.
    if (!list_.Append(Entry{vehicle, value, entity}))
        platform::DebugOutput("VehicleCandidateList: 32 vehicles offered, one more ignored\n");
}

void VehicleCandidateList::Remove(VehicleEntityBase* vehicle) {
    list_.RemoveIf([vehicle](const Entry& e) { return e.vehicle == vehicle; });
}
