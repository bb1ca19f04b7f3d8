#include "frontend/LoadingState.h"

#include "core/Factory.h"
#include "core/TaskList.h"
#include "input/InputManager.h"

VELKOR_REGISTER_SERVICE(LoadingState, CreateOnHeap<LoadingState>);

namespace {
// The root's children, in list order: the game-flow proxy and the movie player.
constexpr ServiceId kChildren[] = {ServiceId::FrontEndState168, ServiceId::GameState209};
}  // namespace

LoadingState::~LoadingState() = default;

void LoadingState::Update() {
    if (InputManager* input = ServiceTable::Get<InputManager>(ServiceId::InputManager)) input->Poll();
    TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    if (tasks) tasks->Run();
    // Several switches may happen in one tick, none while deferred work is queued.
    bool stepped;
    do {
        m_taskListIdle = !tasks || tasks->IsEmpty();
        stepped = m_taskListIdle && m_machine.Step();
    } while (stepped);
    if (!m_taskListIdle) return;
    StateHost::Update();
}

void LoadingState::SetInterpolation(float fraction) {
    if (m_taskListIdle) StateHost::SetInterpolation(fraction);
}

void LoadingState::OnEnter() {
    for (ServiceId id : kChildren)
        if (ServiceFactory::Entry(static_cast<int>(id)).create) CreateState(id);
    m_machine.EnterFirst();
    m_taskListIdle = true;
}

void LoadingState::OnLeave() {
    m_machine.Detach();
    for (int i = m_machine.ChildCount() - 1; i >= 0; --i) DestroyState(m_machine.ChildAt(i));
}
