// The vehicle manager as the game makes it (ServiceFactory 139): its vehicles and dynamics
// models come from the simulation-object pools, and the dynamics models are set up through
// their own Init and InitAt; damage-mark rings draw through render buffers; the model rotation
// uses the model services installed at its creation.
#include "app/VehicleModelServices.h"
#include "audio/TrackedSoundSet.h"
#include "core/Factory.h"
#include "dynamics/BikeDynamics.h"
#include "dynamics/BoatDynamics.h"
#include "dynamics/CarDynamics.h"
#include "dynamics/DynamicsModelBase.h"
#include "dynamics/LoopTrackDynamics.h"
#include "vehicles/SimObjectPool.h"
#include "vehicles/RenderBufferRings.h"
#include "vehicles/VehicleManager.h"

// The dynamics models of every vehicle type, made in the dynamics pool by the creation hook.
VELKOR_REGISTER_SIM_OBJECT(LoopTrackDynamics, LoopTrackDynamics);
VELKOR_REGISTER_SIM_OBJECT(PathTrackDynamics, PathTrackDynamics);
VELKOR_REGISTER_SIM_OBJECT(BikeDynamics, BikeDynamics);
VELKOR_REGISTER_SIM_OBJECT(BoatDynamics, BoatDynamics);
VELKOR_REGISTER_SIM_OBJECT(CarDynamics, CarDynamics);

namespace {

// Every dynamics model placed in the pools derives from DynamicsModelBase.
class PooledDynamicsHook : public VehicleCreationHook {
public:
    bool InitDynamics(DynamicsModel* model, const void* configuration, VehicleBody* body) override {
        return static_cast<DynamicsModelBase*>(model)->Init(configuration, body);
    }
    bool InitDynamicsAt(DynamicsModel* model, const Vec4& position, const Quat& orientation, VehicleBody* body) override {
        return static_cast<DynamicsModelBase*>(model)->InitAt(position, orientation, body);
    }
};

PooledDynamicsHook g_hook;

// A vehicle that goes gives up its sound slot in the level's vehicle sounds (slot 142).
class GameWorldPort : public WorldVehiclePort {
public:
    void ReleaseSoundSlot(VehicleEntityBase* vehicle) override {
        if (auto* sounds = ServiceTable::Get<TrackedSoundSet>(ServiceId::LevelSoundManager142)) sounds->Release(vehicle);
    }
};

// The manager with its two ring kinds' render packages, which live as long as it does.
class GameVehicleManager : public VehicleManager {
public:
    GameVehicleManager() {
        SetCreationHook(&g_hook);
        SetWorldPort(&port_);
        SetRingBuffers(&rings_[0], &rings_[1]);
        const VehicleModelServices& models = VehicleModelServices::Installed();
        SetModelServices(models.bank, models.host);
    }
    // The base tears the vehicles down after this class's members are gone.
    ~GameVehicleManager() override { SetWorldPort(nullptr); }

private:
    GameWorldPort port_;
    RenderBufferRingBuffer rings_[kRingKinds] = {{kRingIds[0], kRingCounts[0], kRingFormats[0]},
                                                 {kRingIds[1], kRingCounts[1], kRingFormats[1]}};
};

RootObject* CreateVehicleManager() { return new GameVehicleManager(); }

}  // namespace

VELKOR_REGISTER_SERVICE(VehicleManager, CreateVehicleManager);
