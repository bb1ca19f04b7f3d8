/*
 * Gives nearby vehicles a limited set of sound slots and keeps each slot's sound state running.
 * Update counts down to a Scan, which decides who holds a slot, then spreads the work: phases 1 to
 * 4 refresh two slots each and phase 0 applies the emitters of all. The event methods look the
 * vehicle up and do nothing when it has no slot.
 */
#include "audio/TrackedSoundSet.h"

#include "core/Factory.h"
#include "vehicles/VehicleManager.h"

VELKOR_REGISTER_SERVICE(LevelSoundManager142, CreateOnHeap<TrackedSoundSet>);

namespace {

VehicleManager* Manager() { return ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager); }

// Whether the vehicle manager still holds the vehicle: one removed without a Release notice
// (or with the manager gone) is never read again.
bool IsManaged(const VehicleEntityBase* vehicle) {
    // Compares addresses only, so the vehicle itself is not read.
    const VehicleManager* manager = Manager();
    if (!manager) return false;
    for (std::int32_t i = 0; i < manager->VehicleCount(); ++i) {
        if (manager->Vehicle(i) == vehicle) return true;
    }
    return false;
}

}  // namespace

TrackedSoundSet::~TrackedSoundSet() { Shutdown(); }

void TrackedSoundSet::Free(Slot& slot) {
    slot.state.Stop();
    slot.vehicle = nullptr;
    slot.keepAlive = 0;
}

void TrackedSoundSet::Shutdown() {
    for (Slot& slot : slots_) Free(slot);
}

void TrackedSoundSet::Scan(const Vec4& listener) {
    VehicleEntityBase* found[kSlots] = {};
    std::int32_t count = 0;
    if (VehicleManager* manager = Manager()) {
        count = manager->FindNearby(listener, found, kSlots, kScanRadius);
    }
    // Vehicles found again keep their slots; missing ones count down.
    for (Slot& slot : slots_) {
        if (!slot.vehicle) continue;
        bool seen = false;
        for (std::int32_t i = 0; i < count && !seen; ++i) {
            if (found[i] != slot.vehicle) continue;
            // Cleared so that the second pass cannot give the same vehicle another slot.
            found[i] = nullptr;
            seen = true;
        }
        // A slot is freed on the kKeepAlive-th scan in a row that misses its vehicle; being found
        // once restarts the count.
        if (seen) {
            slot.keepAlive = kKeepAlive;
        } else if (slot.keepAlive-- <= 1) {
            Free(slot);
        }
    }
    // Free slots take the nearest remaining vehicles that bind; one that does not is skipped.
    std::int32_t next = 0;
    // next carries over between slots, so a vehicle that failed to bind is not tried again in this
    // scan.
    for (Slot& slot : slots_) {
        if (slot.vehicle) continue;
        for (; next < count; ++next) {
            VehicleEntityBase* vehicle = found[next];
            if (!vehicle || !slot.state.Bind(vehicle)) continue;
            slot.vehicle = vehicle;
            slot.keepAlive = kKeepAlive;
            // The break skips the loop's own increment; without this the next slot would be
            // offered the same vehicle.
            ++next;
            break;
        }
    }
    found_ = count;
    countdown_ = kScanInterval;
}

void TrackedSoundSet::Update(const Vec4& listener, std::int32_t phase) {
    // The old value is compared, so after a scan the next one comes on the kScanInterval-th
    // update.
    if (countdown_-- == 1) Scan(listener);
    if (phase == 0) {
        for (Slot& slot : slots_) slot.state.ApplyEmitters();
        return;
    }
    if (phase < 1 || phase > 4) return;
    // Phase 3 handles slots 4 and 5.
    for (int i = 2 * (phase - 1); i <= 2 * (phase - 1) + 1; ++i) {
        Slot& slot = slots_[i];
        if (!slot.vehicle) continue;
        if (!IsManaged(slot.vehicle)) {
            Free(slot);
            continue;
        }
        slot.state.Update(slot.vehicle);
        // An inactive snapshot unbinds the state: the slot is free again.
        if (!slot.state.IsBound()) Free(slot);
    }
}

TrackedSoundSet::Slot* TrackedSoundSet::Find(const VehicleEntityBase* vehicle) {
    // Free slots hold null, so a null query would otherwise match one of them.
    if (!vehicle) return nullptr;
    for (Slot& slot : slots_) {
        if (slot.vehicle == vehicle) return &slot;
    }
    return nullptr;
}

const TrackedSoundSet::Slot* TrackedSoundSet::SlotOf(const VehicleEntityBase* vehicle) const {
    // The cast is harmless because Find changes nothing.
    return const_cast<TrackedSoundSet*>(this)->Find(vehicle);
}

void TrackedSoundSet::Release(VehicleEntityBase* vehicle) {
    if (Slot* slot = Find(vehicle)) Free(*slot);
}

void TrackedSoundSet::TriggerA(VehicleEntityBase* vehicle) {
    if (Slot* slot = Find(vehicle)) slot->state.PlayGetIn();
}

void TrackedSoundSet::TriggerB(VehicleEntityBase* vehicle) {
    if (Slot* slot = Find(vehicle)) slot->state.PlayGetOut();
}

void TrackedSoundSet::PlayDoor(VehicleEntityBase* vehicle, std::int32_t which) {
    if (Slot* slot = Find(vehicle)) slot->state.PlayDoor(which);
}

void TrackedSoundSet::SwitchSound(VehicleEntityBase* vehicle, std::int32_t on) {
    // Any non-zero value counts as on.
    if (Slot* slot = Find(vehicle)) slot->state.SetSwitchedOn(on != 0);
}
