/*
 * Keeps a host's child states in a circular list and carries out the switches between them. List
 * nodes come from a fixed pool and hold only an id; the state itself is looked up in ServiceTable.
 * The selecting calls only move the next position, and the following Step leaves the old child and
 * enters the new one. StateHost passes its updates on to the current child, so work travels down
 * the tree of hosts.
 */
#include "core/GameStateMachine.h"

#include "core/Factory.h"
#include "platform/Debug.h"

GameState::~GameState() = default;

GameStateMachine::GameStateMachine() {
    for (int i = 0; i < kMaxChildren; ++i) m_nodes[i] = {nullptr, i + 1 < kMaxChildren ? &m_nodes[i + 1] : nullptr, kNoChild};
    m_free = &m_nodes[0];
    // A head linked to itself is the empty list, so linking and unlinking need no null checks.
    m_head = {&m_head, &m_head, kNoChild};
    m_previous = m_current = m_next = m_return = &m_head;
}

GameStateMachine::~GameStateMachine() {
    m_currentState = nullptr;
    while (m_head.prev != &m_head) DestroyState(m_head.prev->id);
}

GameStateMachine::Node* GameStateMachine::Find(ServiceId id) {
    for (Node* n = m_head.next; n != &m_head; n = n->next)
        if (n->id == id) return n;
    return nullptr;
}

GameState* GameStateMachine::StateAt(const Node* node) const {
    return node == &m_head ? nullptr : ServiceTable::Get<GameState>(node->id);
}

GameState* GameStateMachine::CreateState(ServiceId id, StateHost* host) {
    // Checked before the factory runs, so a refusal leaves no state to destroy.
    if (!m_free) {
        platform::DebugPrintf("GameStateMachine: %d child states in use, state %d refused\n", kMaxChildren,
                              static_cast<int>(id));
        return nullptr;
    }
    GameState* state = static_cast<GameState*>(ServiceFactory::Create(id));
    if (!state) {
        platform::DebugPrintf("GameStateMachine: state %d could not be created\n", static_cast<int>(id));
        return nullptr;
    }
    // StateAt finds states through this slot, so it must be filled before the child can be
    // entered.
    ServiceTable::Set(id, state);
    state->SetOwner(host);

    Node* node = m_free;
    m_free = node->next;
    --m_freeCount;
    node->id = id;
    node->prev = m_head.prev;
    node->next = &m_head;
    m_head.prev->next = node;
    m_head.prev = node;
    if (++m_used == 1) m_next = m_previous = node;
    return state;
}

void GameStateMachine::DestroyState(ServiceId id) {
    Node* node = Find(id);
    if (!node) {
        platform::DebugPrintf("GameStateMachine: DestroyState of state %d, which is no child\n", static_cast<int>(id));
        return;
    }
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // OnLeave is not called for a current child that is destroyed here.
    if (m_current == node) {
        m_current = &m_head;
        m_currentState = nullptr;
    }
    if (m_previous == node) m_previous = &m_head;
    if (m_next == node) m_next = &m_head;
    if (m_return == node) m_return = &m_head;
    *node = {nullptr, m_free, kNoChild};
    m_free = node;
    ++m_freeCount;
    --m_used;
    // Destroyed last, once neither the list nor a position refers to it.
    ServiceTable::Destroy(id);
}

void GameStateMachine::EnterFirst() {
    m_current = m_next;
    m_currentState = StateAt(m_current);
    if (m_currentState) m_currentState->OnEnter();
}

bool GameStateMachine::Step() {
    // With no switch pending the question goes to the child, and a child host steps its own
    // machine in turn.
    if (m_next == m_current) return m_currentState ? m_currentState->CheckTransition() : false;
    if (m_currentState) m_currentState->OnLeave();
    m_previous = m_current;
    // Read after OnLeave, so a next child chosen there still counts; one chosen in OnEnter waits
    // for the following Step.
    m_current = m_next;
    m_currentState = StateAt(m_current);
    if (m_currentState) m_currentState->OnEnter();
    return true;
}

void GameStateMachine::Detach() {
    if (m_currentState) m_currentState->OnLeave();
    // m_current stays, so CurrentId still answers while Current gives null.
    m_currentState = nullptr;
}

ServiceId GameStateMachine::CurrentId() const { return IdAt(m_current); }

void GameStateMachine::NextInList() {
    // From no child the list starts again at the first child.
    Node* after = m_next->next;
    // With three children and no return set, going on from the third selects no child; Step then
    // leaves the third and enters nothing.
    m_next = after == &m_head ? m_return : after;
}

void GameStateMachine::ResetNext() { m_next = m_previous; }

void GameStateMachine::SetNext(ServiceId id) {
    Node* node = Find(id);
    if (!node) {
        platform::DebugPrintf("GameStateMachine: SetNext to state %d, which is no child\n", static_cast<int>(id));
        return;
    }
    m_next = node;
}

void GameStateMachine::SetReturn(ServiceId id) {
    Node* node = Find(id);
    if (!node) {
        platform::DebugPrintf("GameStateMachine: SetReturn to state %d, which is no child\n", static_cast<int>(id));
        return;
    }
    m_return = node;
}

ServiceId GameStateMachine::ChildAt(int index) const {
    const Node* n = m_head.next;
    for (int i = 0; n != &m_head; n = n->next, ++i)
        if (i == index) return n->id;
    return kNoChild;
}

StateHost::~StateHost() = default;

void StateHost::Update() {
    if (GameState* child = m_machine.Current()) child->Update();
}

void StateHost::SetInterpolation(float fraction) {
    if (GameState* child = m_machine.Current()) child->SetInterpolation(fraction);
}
