#pragma once
// The effect ports the layers below declare, answered by the live effect manager of slot 156
// (none between levels: every acquire then leaves its handle null). The application installs
// one set for the whole run; the manager registers its session and impact faces itself.
#include "animation/ShotEffectPort.h"
#include "dynamics/BoatWake.h"
#include "dynamics/DynamicsEffects.h"
#include "effects/VehicleLightPort.h"
#include "vehicles/VehicleEffectPort.h"
#include "vehicles/VehicleMarkEffects.h"
#include "vehicles/VehicleServices.h"
#include "world/NightLightingSource.h"
#include "world/WorldEffectPort.h"

namespace effects {

// What a vehicle takes at set-up: its contact, smoke, dust and burst effects.
class VehicleEffects final : public VehicleEffectPort, public VehicleDustPuffs, public VehicleBursts {
public:
    // VehicleEffectPort
    ::DebrisRing* GetDebrisRing() override;
    VehicleDustPuffs* DustPuffs() override { return this; }
    VehicleBursts* Bursts() override { return this; }
    // The live manager forgets the vehicle manager.
    void ClearVehicleManager() override;
    void ReleaseVehicleSmokeSet(::VehicleSmokeSet** slot) override;
    ::VehicleContactEffect* AcquireContactEffect() override;
    ::VehicleOneShotEffect* AcquireDustPuff() override;
    ::VehicleContactBurst* AcquireContactBurst() override;
    // The vehicle's own cell is the pool's holder slot.
    void AcquireVehicleSmokeSet(void* owner, ::VehicleSmokeSet** slot) override;

    // VehicleDustPuffs
    bool StartWhenIdle(const Vec4& point, const Vec4& direction, float scale) override;
    ::VehicleImpactEffect* AcquireImpactPuff() override;

    // VehicleBursts
    ::VehiclePartBurst* AcquireLightPartBurst() override;
    ::VehiclePartBurst* AcquireVehicleBurst() override;
};

class EffectPortSet final : public DynamicsEffectPort,
                            public WorldEffectPort,
                            public BoatWakeSource,
                            public ShotEffectPort,
                            public NightLightingSource {
public:
    ~EffectPortSet() override { Uninstall(); }
    // Installs the dynamics, vehicle, world (GameplayPorts::effects), boat-wake, shot,
    // night-lighting and vehicle-light ports.
    void Install();
    // Removes whichever of them are still these.
    void Uninstall();

    // DynamicsEffectPort
    void AcquireWheelToggleEmitter(void* owner, ::WheelEmitter** slot) override;
    void AcquireWheelEmitterSet(void* owner, ::WheelEmitterSet** slot) override;
    void AcquireSkidMarkTrail(void* owner, ::SkidMarkTrail** slot) override;
    void AcquireWheelEmitter(void* owner, ::WheelEmitter** slot) override;
    void AcquireDustPuff(void* owner, ::OneShotEmitterEffect** slot) override;
    void AcquireGroundBurst(void* owner, ::OneShotEmitterEffect** slot) override;
    void ReleaseWheelToggleEmitter(::WheelEmitter** slot) override;
    void ReleaseWheelEmitterSet(::WheelEmitterSet** slot) override;
    void ReleaseSkidMarkTrail(::SkidMarkTrail** slot) override;
    void ReleaseWheelEmitter(::WheelEmitter** slot) override;

    // WorldEffectPort (and VehicleEffectPort's dust puff)
    ::OneShotEmitterEffect* AcquireDustPuff() override;
    void AcquireDebrisTrail(::DebrisTrail** out) override;
    void ReleaseDebrisTrail(::DebrisTrail** trail) override;

    // BoatWakeSource: the boat's own cell is the pool's holder slot.
    void AcquireBoatWake(CoreVehicle* owner, ::BoatWake** slot) override;
    void ReleaseBoatWake(::BoatWake** slot) override;

    // ShotEffectPort: nothing answers the shell yet.
    ::MuzzleBurst* AcquireMuzzleBurst() override;
    ::MuzzlePuff* AcquireMuzzlePuff() override;
    void EjectShell(int32_t, const Mat34&, uint8_t) override {}

    // NightLightingSource: the manager's QueryLighting (its defaults between levels).
    void QueryLighting(const Vec4& position, NightLighting* out) override;

    VehicleEffects vehicles;
    VehicleLightPort lights;
};

}  // namespace effects
