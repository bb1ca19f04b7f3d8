#include "app/GameBootstrap.h"

#include "core/Factory.h"
#include "core/FrameScheduler.h"
#include "frontend/LoadingState.h"

VELKOR_REGISTER_SERVICE(GameBootstrap, CreateOnHeap<GameBootstrap>);

GameBootstrap::~GameBootstrap() { Uninstall(); }

void GameBootstrap::Uninstall() {
    if (ModelBodyFactory::Installed() == &m_bodies) ModelBodyFactory::Install(nullptr);
    if (m_cameraModelsInstalled) SetCameraVehicleModels(nullptr);
    m_cameraModelsInstalled = false;
    if (m_waterLevelInstalled) SetDynamicsWaterLevel(nullptr);
    m_waterLevelInstalled = false;
    if (VehicleDebrisSink::Installed() == &m_debrisPort) VehicleDebrisSink::Install(nullptr);
    if (GetVehicleReactionQueries() == &m_reactionPort) SetVehicleReactionQueries(nullptr);
    if (GameplayPorts::Installed().flash == &m_flashPort) {
        GameplayPorts ports = GameplayPorts::Installed();
        ports.flash = nullptr;
        GameplayPorts::Install(ports);
    }
}

void GameBootstrap::Start() {
    ModelBodyFactory::Install(&m_bodies);
    SetCameraVehicleModels(&m_cameraModels);
    m_cameraModelsInstalled = true;
    SetDynamicsWaterLevel(&m_waterLevel);
    m_waterLevelInstalled = true;
    VehicleDebrisSink::Install(&m_debrisPort);
    SetVehicleReactionQueries(&m_reactionPort);
    GameplayPorts ports = GameplayPorts::Installed();
    ports.flash = &m_flashPort;
    GameplayPorts::Install(ports);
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
