// The vehicle manager as the game makes it (ServiceFactory 139): its vehicles and dynamics
// models come from the simulation-object pools, and the dynamics models are set up through
// their own Init and InitAt.
#include "core/Factory.h"
#include "dynamics/DynamicsModelBase.h"
#include "vehicles/VehicleManager.h"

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

RootObject* CreateVehicleManager() {
    auto* manager = new VehicleManager();
    manager->SetCreationHook(&g_hook);
    return manager;
}

}  // namespace

VELKOR_REGISTER_SERVICE(VehicleManager, CreateVehicleManager);
