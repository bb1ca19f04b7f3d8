#include "app/GameBootstrap.h"

#include "core/Factory.h"
#include "core/FrameScheduler.h"
#include "frontend/LoadingState.h"

VELKOR_REGISTER_SERVICE(GameBootstrap, CreateOnHeap<GameBootstrap>);

GameBootstrap::~GameBootstrap() {
    if (ModelBodyFactory::Installed() == &m_bodies) ModelBodyFactory::Install(nullptr);
}

void GameBootstrap::Start() {
    ModelBodyFactory::Install(&m_bodies);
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
    if (ModelBodyFactory::Installed() == &m_bodies) ModelBodyFactory::Install(nullptr);
}
