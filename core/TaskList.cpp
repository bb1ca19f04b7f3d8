/*
 * Runs deferred tasks in the order they were added, using a fixed set of nodes that move between a
 * free list and a doubly linked queue. Run works from the head and stops at the first unfinished
 * task, which stays there and is called again by the next Run, holding back those behind it. A
 * task may call Cancel while it runs, so m_running marks the node that must stay linked.
 */
#include "core/TaskList.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(TaskList, CreateOnHeap<TaskList>);

TaskList::TaskList() {
    for (int i = 0; i < kCapacity; ++i) {
        m_nodes[i] = {};
        m_nodes[i].next = i + 1 < kCapacity ? &m_nodes[i + 1] : nullptr;
    }
    m_free = &m_nodes[0];
}

TaskList::~TaskList() = default;

// When the queue is full nothing is taken over: the caller still owns a task it passed as owned.
bool TaskList::Enqueue(DeferredTask* task, DeferredTask* argTask, std::uint32_t argument, bool owned) {
    if (!m_free) {
        platform::DebugPrintf("TaskList: queue full (%d tasks), task refused\n", kCapacity);
        return false;
    }
    Node* node = m_free;
    m_free = node->next;
    *node = {task, argTask, argument, owned, m_tail, nullptr};
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_used;
    return true;
}

bool TaskList::AddTaskWithArg(DeferredTask* task, std::uint32_t argument) {
    return Enqueue(nullptr, task, argument, false);
}

bool TaskList::AddTask(DeferredTask* task) { return Enqueue(task, nullptr, 0, false); }

bool TaskList::AddOwnedTask(DeferredTask* task) { return Enqueue(task, nullptr, 0, true); }

bool TaskList::Run() {
    while (m_head) {
        Node* node = m_head;
        bool finished;
        Node* const outer = m_running;
        m_running = node;
        if (node->argTask)
            finished = node->argTask->Run(node->argument);
        else
            finished = node->task ? node->task->Run() : true;
        m_running = outer;
        if (!finished) return false;
        // Read after the run, because a task that cancels itself clears owned and must not be
        // destroyed here.
        if (node->owned) DestroyPooled(node->task);

        // Read only now, as the task may have queued more behind itself; those can run in this
        // same call.
        m_head = node->next;
        if (m_head)
            m_head->prev = nullptr;
        else
            m_tail = nullptr;
        node->next = m_free;
        m_free = node;
        --m_used;
    }
    return true;
}

bool TaskList::IsEmpty() const { return m_head == nullptr; }

// Drops each entry for the task and returns their number. An owned task is not destroyed, so it is
// the caller's again.
int TaskList::Cancel(const DeferredTask* task) {
    if (task == nullptr) return 0;
    int dropped = 0;
    for (Node* node = m_head; node != nullptr;) {
        // Saved first, since freeing the node points its next into the free list.
        Node* const next = node->next;
        if (node->task == task || node->argTask == task) {
            ++dropped;
            if (node == m_running) {
                // Run still holds this entry: leave it linked with nothing to run or destroy.
                node->task = nullptr;
                node->argTask = nullptr;
                node->owned = false;
            } else {
                (node->prev ? node->prev->next : m_head) = node->next;
                (node->next ? node->next->prev : m_tail) = node->prev;
                node->next = m_free;
                m_free = node;
                --m_used;
            }
        }
        node = next;
    }
    return dropped;
}
