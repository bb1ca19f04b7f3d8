// The vehicle manager as the game makes it (ServiceFactory 139): its vehicles and dynamics
// models come from the simulation-object pools, and the dynamics models are set up through
// their own Init and InitAt, and each core vehicle reads its drive signals from its own model;
// damage-mark rings draw through render buffers; the model rotation uses the model services
// installed at its creation.
#include "app/VehicleDriveSignals.h"
#include "app/VehicleModelServices.h"
#include "audio/TrackedSoundSet.h"
#include "core/Factory.h"
#include "dynamics/BikeDynamics.h"
#include "dynamics/BoatDynamics.h"
#include "dynamics/CarDynamics.h"
#include "dynamics/DynamicsModelBase.h"
#include "dynamics/LoopTrackDynamics.h"
#include "vehicles/SimObjectPool.h"
#include "vehicles/CoreVehicle.h"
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
    VehicleEntityBase* CreateVehicle(int32_t typeId) override {
        VehicleEntityBase* vehicle = VehicleCreationHook::CreateVehicle(typeId);
        // Pool types 280 and 281 are core vehicles.
        if (vehicle != nullptr && (typeId == int32_t(ObjectId::CoreVehicle) || typeId == int32_t(ObjectId::CoreVehicle281)))
            signals_.Attach(static_cast<CoreVehicle*>(vehicle));
        return vehicle;
    }
    void DestroyVehicle(VehicleEntityBase* vehicle) override {
        signals_.Detach(vehicle);
        VehicleCreationHook::DestroyVehicle(vehicle);
    }
    bool InitDynamics(DynamicsModel* model, const void* configuration, VehicleBody* body) override {
        return static_cast<DynamicsModelBase*>(model)->Init(configuration, body);
    }
    bool InitDynamicsSized(DynamicsModel* model, const void* configuration, uint32_t size, VehicleBody* body) override {
        return static_cast<DynamicsModelBase*>(model)->InitSized(configuration, size, body);
    }
    bool InitDynamicsAt(DynamicsModel* model, const Vec4& position, const Quat& orientation, VehicleBody* body) override {
        return static_cast<DynamicsModelBase*>(model)->InitAt(position, orientation, body);
    }

private:
    PooledDriveSignals signals_;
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

DynamicsModelBase* ModelOf(CoreVehicle* vehicle) {
    DynamicsModel* model = nullptr;
    if (vehicle != nullptr) vehicle->GetDynamics(&model);
    return static_cast<DynamicsModelBase*>(model);
}

}  // namespace

bool ModelDriveSignals::IsBraking() {
    DynamicsModelBase* model = ModelOf(vehicle);
    return model != nullptr && model->IsBraking();
}

bool ModelDriveSignals::IsReversing() {
    DynamicsModelBase* model = ModelOf(vehicle);
    return model != nullptr && model->IsReversing();
}

bool ModelDriveSignals::IsStuck() {
    DynamicsModelBase* model = ModelOf(vehicle);
    return model != nullptr && model->IsStuck();
}

bool PooledDriveSignals::Attach(CoreVehicle* vehicle) {
    for (ModelDriveSignals& entry : entries_) {
        if (entry.vehicle != nullptr) continue;
        entry.vehicle = vehicle;
        vehicle->driveSignals = &entry;
        return true;
    }
    return false;
}

void PooledDriveSignals::Detach(const VehicleEntityBase* vehicle) {
    for (ModelDriveSignals& entry : entries_) {
        if (entry.vehicle == nullptr || static_cast<const VehicleEntityBase*>(entry.vehicle) != vehicle) continue;
        entry.vehicle->driveSignals = nullptr;
        entry.vehicle = nullptr;
    }
}

int32_t PooledDriveSignals::InUse() const {
    int32_t n = 0;
    for (const ModelDriveSignals& entry : entries_) n += entry.vehicle != nullptr ? 1 : 0;
    return n;
}

VELKOR_REGISTER_SERVICE(VehicleManager, CreateVehicleManager);
