#pragma once
// First-in first-out queue of deferred work (mostly the completion of asynchronous loads) that
// may take several game ticks. The root game state runs it once per tick and steps the state
// machine only while it is empty; level start drains it before play.
#include "core/RootObject.h"

#include <cstdint>

// A piece of deferred work. Plain and owned tasks run through Run(); argument tasks through
// Run(argument) with the value queued beside them. True when finished.
class DeferredTask : public OneMethodInterface {
public:
    virtual bool Run() { return true; }
    virtual bool Run(std::uint32_t argument) {
        (void)argument;
        return Run();
    }
};

// ServiceFactory TaskList, ServiceTable slot TaskList. Entries live in an embedded node pool,
// so queueing and running allocate nothing.
class TaskList : public RootObject {
public:
    static constexpr int kCapacity = 100;

    TaskList();
    // Neither runs nor destroys the tasks still queued.
    ~TaskList() override;

    // Each Add returns false, with a debug message, when all entries are in use; a refused
    // owned task stays with the caller.
    virtual bool AddTaskWithArg(DeferredTask* task, std::uint32_t argument);
    virtual bool AddTask(DeferredTask* task);
    // The list destroys the task (pool-aware) once it has finished.
    virtual bool AddOwnedTask(DeferredTask* task);
    // Runs tasks from the head until one answers false or the queue is empty. Tasks queued
    // meanwhile go to the tail and run in the same call. The result carries no meaning.
    virtual bool Run();
    virtual bool IsEmpty() const;
    // Drops every queued entry naming the task, unrun: an object that queued itself calls this
    // before it goes away. An entry running now stays until Run is done with it. Answers how
    // many entries were dropped.
    virtual int Cancel(const DeferredTask* task);

    int Count() const { return m_used; }

private:
    struct Node {
        DeferredTask* task;
        DeferredTask* argTask;
        std::uint32_t argument;
        bool owned;
        Node* prev;
        Node* next;
    };

    bool Enqueue(DeferredTask* task, DeferredTask* argTask, std::uint32_t argument, bool owned);

    Node m_nodes[kCapacity];
    Node* m_free = nullptr;
    int m_used = 0;
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    Node* m_running = nullptr;
};
