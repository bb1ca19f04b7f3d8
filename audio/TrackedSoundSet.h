#pragma once
// TrackedSoundSet (ServiceFactory LevelSoundManager142, slot 142): the sounds of the vehicles
// near the listener. It follows at most 8 vehicles: every 20 updates it asks the vehicle
// manager for the nearest within 150 units, keeps the slots of those it finds, binds new ones
// to free slots, and frees a slot whose vehicle has been missing for 20 scans (400 ticks).
// Phase 0 applies every slot's loops; phases 1-4 recompute two slots each, so each vehicle is
// recomputed 24 times a second. A vehicle the manager no longer holds is forgotten unread.
#include <cstdint>

#include "audio/LevelSoundService.h"
#include "audio/VehicleSoundState.h"

class VehicleEntityBase;

class TrackedSoundSet : public LevelSoundService {
public:
    static constexpr int kSlots = 8;
    static constexpr float kScanRadius = 150.0f;
    static constexpr std::int32_t kScanInterval = 20;  // updates between scans
    static constexpr std::int32_t kKeepAlive = 20;     // scans a missing vehicle keeps its slot

    struct Slot {
        VehicleEntityBase* vehicle = nullptr;  // null: free
        VehicleSoundState state;
        std::int32_t keepAlive = 0;
    };

    ~TrackedSoundSet() override;

    void Update(const Vec4& listener, std::int32_t phase) override;
    // Frees every slot.
    void Shutdown() override;

    // The vehicle is going: its slot (if any) stops its sounds and becomes free.
    virtual void Release(VehicleEntityBase* vehicle);
    // The get-in (A) and get-out (B) one-shots of the vehicle's slot.
    virtual void TriggerA(VehicleEntityBase* vehicle);
    virtual void TriggerB(VehicleEntityBase* vehicle);
    // The door one-shot with the sample for which (1 or 0).
    virtual void PlayDoor(VehicleEntityBase* vehicle, std::int32_t which);
    // The sound switch: the vehicle's slot sounds (1) or keeps its loops silent (0); an unbound
    // or null vehicle is ignored.
    virtual void SwitchSound(VehicleEntityBase* vehicle, std::int32_t on);

    const Slot& SlotAt(int i) const { return slots_[i]; }
    // The slot bound to the vehicle, or null.
    const Slot* SlotOf(const VehicleEntityBase* vehicle) const;
    std::int32_t FoundCount() const { return found_; }
    std::int32_t ScanCountdown() const { return countdown_; }

private:
    void Scan(const Vec4& listener);
    Slot* Find(const VehicleEntityBase* vehicle);
    static void Free(Slot& slot);

    Slot slots_[kSlots];
    std::int32_t found_ = 0;
    std::int32_t countdown_ = 1;
};
