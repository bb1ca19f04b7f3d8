#pragma once
// Game flow is a tree of game states. Every state is a ServiceFactory type living in its
// ServiceTable slot while it exists. A state host embeds a GameStateMachine: the child states it
// created, in creation order, with a previous, current, next and return position. A child asks
// its owner to select the next child; the owner's step leaves the current child and enters it.
#include "core/RegistrationTable.h"
#include "core/RootObject.h"

class StateHost;

class GameState : public RootObject {
public:
    ~GameState() override;
    // The state's work for one game tick.
    virtual void Update() {}
    // Timer interpolation fraction; only states that draw between ticks use it.
    virtual void SetInterpolation(float fraction) { (void)fraction; }
    virtual StateHost* GetOwner() const { return m_owner; }
    virtual void SetOwner(StateHost* host) { m_owner = host; }
    virtual void OnEnter() {}
    virtual void OnLeave() {}
    // Asked by the owner's machine when no change is pending: true = step the machine again.
    virtual bool CheckTransition() { return false; }

protected:
    StateHost* m_owner = nullptr;
};

// The child list and positions of one state host. Positions are list nodes; the list head
// stands for "no child".
class GameStateMachine {
public:
    static constexpr int kMaxChildren = 12;
    // CurrentId of a machine positioned on no child.
    static constexpr ServiceId kNoChild = static_cast<ServiceId>(0xffff);

    GameStateMachine();
    // Destroys the children still listed, last created first (hosts normally did on leaving).
    ~GameStateMachine();
    GameStateMachine(const GameStateMachine&) = delete;
    GameStateMachine& operator=(const GameStateMachine&) = delete;

    // Creates state id into its ServiceTable slot, makes host its owner and appends it. The
    // first child becomes the next and previous position. Null, with a debug message, when all
    // twelve children are in use or nothing is registered under id.
    GameState* CreateState(ServiceId id, StateHost* host);
    // Unlinks the first child with id and destroys it pool-aware (its slot is cleared). A
    // position that referred to it falls back to no child, so none dangles.
    void DestroyState(ServiceId id);
    // current = next; enters it.
    void EnterFirst();
    // With nothing pending, the current state's CheckTransition; otherwise leaves the current
    // state, enters the next and answers true.
    bool Step();
    // Leaves the current state and forgets it (every host's OnLeave begins with it).
    void Detach();

    ServiceId CurrentId() const;
    GameState* Current() const { return m_currentState; }
    // next = the child after next; past the last child the return position.
    void NextInList();
    // next = previous (back to the state current before the last switch).
    void ResetNext();
    // next = the first child with id (unchanged, with a debug message, when there is none).
    void SetNext(ServiceId id);
    void SetReturn(ServiceId id);

    int ChildCount() const { return m_used; }
    ServiceId ChildAt(int index) const;
    ServiceId NextId() const { return IdAt(m_next); }
    ServiceId PreviousId() const { return IdAt(m_previous); }
    ServiceId ReturnId() const { return IdAt(m_return); }

private:
    struct Node {
        Node* prev;
        Node* next;
        ServiceId id;
    };

    Node* Find(ServiceId id);
    ServiceId IdAt(const Node* node) const { return node == &m_head ? kNoChild : node->id; }
    GameState* StateAt(const Node* node) const;

    GameState* m_currentState = nullptr;
    Node m_nodes[kMaxChildren];
    Node* m_free = nullptr;
    int m_freeCount = kMaxChildren;
    int m_used = 0;
    Node m_head;  // sentinel of the child list
    Node* m_previous;
    Node* m_current;
    Node* m_next;
    Node* m_return;
};

// Base of every state that has child states: updates and interpolates its current child and
// steps its machine when asked for a transition.
class StateHost : public GameState {
public:
    ~StateHost() override;
    void Update() override;
    void SetInterpolation(float fraction) override;
    bool CheckTransition() override { return m_machine.Step(); }

    virtual ServiceId CurrentId() const { return m_machine.CurrentId(); }
    virtual void NextInList() { m_machine.NextInList(); }
    virtual void ResetNext() { m_machine.ResetNext(); }
    virtual void SetNext(ServiceId id) { m_machine.SetNext(id); }
    virtual void SetReturn(ServiceId id) { m_machine.SetReturn(id); }
    virtual GameState* CreateState(ServiceId id) { return m_machine.CreateState(id, this); }
    virtual void DestroyState(ServiceId id) { m_machine.DestroyState(id); }

    GameStateMachine& Machine() { return m_machine; }
    const GameStateMachine& Machine() const { return m_machine; }

protected:
    GameStateMachine m_machine;
};
