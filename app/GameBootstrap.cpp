#include "app/GameBootstrap.h"

#include "core/Factory.h"
#include "core/FrameScheduler.h"
#include "effects/EffectPorts.h"
#include "frontend/LoadingState.h"
#include "app/VehicleRulesWiring.h"
#include "vehicles/CoreVehicle.h"

VELKOR_REGISTER_SERVICE(GameBootstrap, CreateOnHeap<GameBootstrap>);

namespace {
// The effect ports of the layers below, answered by the level's effect manager.
effects::EffectPortSet& EffectPorts() {
    static effects::EffectPortSet ports;
    return ports;
}
}  // namespace

// A bootstrap going away ends the state tree it started, not only its ports.
GameBootstrap::~GameBootstrap() { Stop(); }

void GameBootstrap::Uninstall() {
    EffectPorts().Uninstall();
    if (ModelBodyFactory::Installed() == &m_bodies) ModelBodyFactory::Install(nullptr);
    if (m_cameraModelsInstalled) SetCameraVehicleModels(nullptr);
    m_cameraModelsInstalled = false;
    if (m_waterLevelInstalled) SetDynamicsWaterLevel(nullptr);
    m_waterLevelInstalled = false;
    if (VehicleDebrisSink::Installed() == &m_debrisPort) VehicleDebrisSink::Install(nullptr);
    if (GetVehicleReactionQueries() == &m_reactionPort) SetVehicleReactionQueries(nullptr);
    GameplayPorts ports = GameplayPorts::Installed();
    if (ports.flash == &m_flashPort) ports.flash = nullptr;
    if (ports.rumble == &m_rumblePort) ports.rumble = nullptr;
    if (ports.explosions == &ImpactResolverPort::Shared()) ports.explosions = nullptr;
    if (ports.pairListeners == &m_pairPort) ports.pairListeners = nullptr;
    if (CoreVehicle::s_defaultBlasts == &ImpactResolverPort::Shared()) CoreVehicle::s_defaultBlasts = nullptr;
    GameVehicleRules::Uninstall();
    GameplayPorts::Install(ports);
    SessionFaces::Uninstall();
    if (VehicleModelServices::Installed().bank == &m_modelBank) VehicleModelServices::Install({});
    m_sessionViews.Uninstall();
    m_characterEvents.Uninstall();
    m_vehicleRemoval.Uninstall();
    m_vehicleUse.Uninstall();
    m_population.Uninstall();
    m_scriptNodes.Uninstall();
    m_trafficAi.Uninstall();
    m_aiDrivers.Uninstall();
    m_vehicleNodes.Uninstall();
    m_behaviours.Uninstall();
    m_padRecording.Uninstall();
    m_pursuit.Uninstall();
    m_sounds.Uninstall();
}

void GameBootstrap::Start() {
    EffectPorts().Install();
    ModelBodyFactory::Install(&m_bodies);
    SetCameraVehicleModels(&m_cameraModels);
    m_cameraModelsInstalled = true;
    SetDynamicsWaterLevel(&m_waterLevel);
    m_waterLevelInstalled = true;
    VehicleDebrisSink::Install(&m_debrisPort);
    SetVehicleReactionQueries(&m_reactionPort);
    GameplayPorts ports = GameplayPorts::Installed();
    ports.flash = &m_flashPort;
    ports.rumble = &m_rumblePort;
    ports.explosions = &ImpactResolverPort::Shared();
    ports.pairListeners = &m_pairPort;
    GameplayPorts::Install(ports);
    SessionFaces::Install();
    VehicleModelServices::Install({&m_modelBank, &m_rotationHost});
    // Every vehicle's fuel explosion goes to the impact resolver through the same port.
    CoreVehicle::s_defaultBlasts = &ImpactResolverPort::Shared();
    // Every vehicle's cheats, hinges and mode rules follow the run's options and level.
    GameVehicleRules::Install();
    m_sessionViews.Install();
    m_characterEvents.Install();
    m_vehicleUse.Install();
    // After the machines' own let-go, so the cameras are made for the player on foot.
    m_vehicleRemoval.Install();
    m_population.Install();
    m_scriptNodes.Install();
    m_trafficAi.Install();
    m_aiDrivers.Install();
    m_behaviours.Install();
    m_padRecording.Install();
    InstallHudFaces();
    m_vehicleNodes.Install();
    m_pursuit.Install();
    m_sounds.Install();
    LoadingState* root = CreateService<LoadingState>(ServiceId::LoadingState);
    if (!root) return;
    root->OnEnter();
    if (FrameScheduler* scheduler = ServiceTable::Get<FrameScheduler>(ServiceId::FrameScheduler))
        scheduler->AddTimer(root, kGameTickRate);
}

void GameBootstrap::Stop() {
    LoadingState* root = ServiceTable::Get<LoadingState>(ServiceId::LoadingState);
    if (root) {
        root->OnLeave();
        if (FrameScheduler* scheduler = ServiceTable::Get<FrameScheduler>(ServiceId::FrameScheduler))
            scheduler->RemoveTimer(root);
        ServiceTable::Destroy(ServiceId::LoadingState);
    }
    // After the state tree, whose banks give their bodies back through it.
    Uninstall();
}
