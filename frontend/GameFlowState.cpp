/*
 * Holds the game's main states in one service and forwards the root's tick to them. The
 * constructor creates the children in table order before entering the first, and the destructor
 * leaves the current state before taking them down. The proxy looks the host up on each call, so
 * it does nothing, and reports no transition, while no host is registered.
 */
#include "frontend/GameFlowState.h"

#include "core/Factory.h"
#include "core/TaskList.h"
#include "frontend/FrontEndFaces.h"

VELKOR_REGISTER_SERVICE(GameFlowState, CreateOnHeap<GameFlowState>);
VELKOR_REGISTER_SERVICE(GameFlowProxyState, CreateOnHeap<GameFlowProxyState>);

namespace {
using S = ServiceId;
constexpr ServiceId kFlowStates[] = {S::BootSequencer, S::FrontEndState173, S::FrontEndState172, S::StorySequencer,
                                     S::MissionRootState, S::MovieCueState, S::LanguageSelectState};
constexpr int32_t kNamePageLayer = 7;
}  // namespace

GameFlowState* GameFlowState::Live() { return ServiceTable::Get<GameFlowState>(S::GameFlowState); }

GameFlowState::GameFlowState() {
    // Ids without a registered creator are skipped, so the flow can run with part of its states.
    for (ServiceId id : kFlowStates)
        if (ServiceFactory::Entry(static_cast<int>(id)).create) CreateState(id);
    frontend_faces::Call(S::GuiPageManager, &GuiPagesFace::loadPage, "GUI\\NAME", kNamePageLayer);
    m_machine.EnterFirst();
}

GameFlowState::~GameFlowState() {
    m_machine.Detach();
    frontend_faces::Call(S::GuiPageManager, &GuiPagesFace::unloadPage, kNamePageLayer);
    // Counting down keeps the remaining indices usable as children go.
    for (int i = m_machine.ChildCount() - 1; i >= 0; --i) DestroyState(m_machine.ChildAt(i));
    if (auto* tasks = ServiceTable::Get<TaskList>(S::TaskList))
        while (!tasks->IsEmpty()) tasks->Run();
}

void GameFlowProxyState::Update() {
    if (GameFlowState* flow = GameFlowState::Live()) flow->Update();
}

void GameFlowProxyState::SetInterpolation(float fraction) {
    if (GameFlowState* flow = GameFlowState::Live()) flow->SetInterpolation(fraction);
}

bool GameFlowProxyState::CheckTransition() {
    GameFlowState* flow = GameFlowState::Live();
    return flow && flow->CheckTransition();
}
