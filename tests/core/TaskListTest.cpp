/*
 * These tests queue tasks on a TaskList, call Run by hand and compare what ran with what was
 * expected. The task classes append their names to the shared g_taskJournal, so a test that
 * compares the journal clears it first, and the order of its strings is the order of execution.
 * The cases cover queue order, a task that stays at the head until it answers true, ownership,
 * queueing and cancelling from inside a run, and the capacity limit.
 */
#include <gtest/gtest.h>

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/TaskList.h"
#include "platform/Debug.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_taskJournal;

// Answers false until it has run `runsNeeded` times.
class CountingTask : public DeferredTask {
public:
    CountingTask(std::string name, int runsNeeded = 1) : m_name(std::move(name)), m_runsNeeded(runsNeeded) {}
    bool Run() override {
        ++runs;
        g_taskJournal.push_back(m_name);
        // The hook fires after the run is counted and journalled but before the answer is given,
        // so it can change the list while this task is still the running entry.
        if (onRun) onRun();
        return runs >= m_runsNeeded;
    }
    int runs = 0;
    // A plain function pointer takes only captureless lambdas, so the tests hand their list and
    // tasks to the hook through globals or statics.
    void (*onRun)() = nullptr;

private:
    std::string m_name;
    int m_runsNeeded;
};

class ArgTask : public DeferredTask {
public:
    bool Run(std::uint32_t argument) override {
        g_taskJournal.push_back("arg" + std::to_string(argument));
        return true;
    }
};

// Heap task whose destruction is observable.
class OwnedTask : public DeferredTask {
public:
    explicit OwnedTask(int runsNeeded, int* destroyed) : m_runsNeeded(runsNeeded), m_destroyed(destroyed) {}
    // Counts through the caller's int, which must outlive the task.
    ~OwnedTask() override { ++*m_destroyed; }
    bool Run() override {
        g_taskJournal.push_back("owned");
        // With runsNeeded 2, the first run compares 1 >= 2 and answers false, the second compares
        // 2 >= 2 and answers true.
        return ++m_runs >= m_runsNeeded;
    }

private:
    int m_runsNeeded;
    int* m_destroyed;
    int m_runs = 0;
};

TEST(TaskList, RunsInQueueOrderAndEmptiesWithinTheRun) {
    g_taskJournal.clear();
    TaskList list;
    EXPECT_TRUE(list.IsEmpty());
    CountingTask a("a"), b("b");
    ArgTask c;
    list.AddTask(&a);
    // 0xDEADBEEF is 3735928559 in decimal, above the signed 32-bit range, so a sign change or a
    // narrowing on the way through the list would show in the journal.
    list.AddTaskWithArg(&c, 0xDEADBEEFu);
    list.AddTask(&b);
    EXPECT_FALSE(list.IsEmpty());
    list.Run();
    EXPECT_EQ(g_taskJournal, (std::vector<std::string>{"a", "arg3735928559", "b"}));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Count(), 0);
}

TEST(TaskList, UnfinishedTaskBlocksTheQueueUntilItFinishes) {
    g_taskJournal.clear();
    TaskList list;
    CountingTask slow("slow", 3), after("after");
    list.AddTask(&slow);
    list.AddTask(&after);
    // Each of these two runs gives slow one go, leaving its count at 1 and then 2, below the 3 it
    // needs, so after is not reached.
    list.Run();
    list.Run();
    EXPECT_EQ(g_taskJournal, (std::vector<std::string>{"slow", "slow"}));
    EXPECT_FALSE(list.IsEmpty());
    list.Run();
    EXPECT_EQ(g_taskJournal, (std::vector<std::string>{"slow", "slow", "slow", "after"}));
    EXPECT_TRUE(list.IsEmpty());
}

TEST(TaskList, OwnedTaskDestroyedOnlyWhenFinished) {
    g_taskJournal.clear();
    int destroyed = 0;
    TaskList list;
    list.AddOwnedTask(new OwnedTask(2, &destroyed));
    list.Run();
    EXPECT_EQ(destroyed, 0);
    list.Run();
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(list.IsEmpty());

    // A pooled owned task goes back to its pool.
    ASSERT_TRUE(MemoryPools::DeclareSizeClass(19, sizeof(OwnedTask), alignof(OwnedTask)));
    ASSERT_EQ(MemoryPools::CreatePool(19, 2), 0);
    // The counter is shared with the first task, so it goes from 1 to 2 here, and the block must
    // leave the pool's in-use count as well.
    list.AddOwnedTask(new (MemoryPools::Alloc(19)) OwnedTask(1, &destroyed));
    EXPECT_EQ(MemoryPools::Table().BlocksInUse(19), 1u);
    list.Run();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(MemoryPools::Table().BlocksInUse(19), 0u);
    MemoryPools::ReleasePool(19);
}

// The captureless hook below reaches the test's locals through these two pointers, so both must be
// set before Run.
TaskList* g_list = nullptr;
CountingTask* g_queuedLater = nullptr;

TEST(TaskList, TasksQueuedDuringARunGoToTheTailAndRunInTheSameCall) {
    g_taskJournal.clear();
    TaskList list;
    g_list = &list;
    CountingTask first("first"), second("second"), later("later");
    g_queuedLater = &later;
    first.onRun = [] { g_list->AddTask(g_queuedLater); };
    list.AddTask(&first);
    list.AddTask(&second);
    list.Run();
    EXPECT_EQ(g_taskJournal, (std::vector<std::string>{"first", "second", "later"}));
    EXPECT_TRUE(list.IsEmpty());
}

TEST(TaskList, HundredAndFirstTaskRefused) {
    TaskList list;
    CountingTask task("t");
    // The limit counts entries, not distinct tasks: one task may fill the whole list. Its run
    // count only grows, so it answers true for every entry.
    for (int i = 0; i < TaskList::kCapacity; ++i) ASSERT_TRUE(list.AddTask(&task));
    // Emptied first, so that the text found afterwards can only come from the refused add.
    platform::headless::ClearDebugLog();
    EXPECT_FALSE(list.AddTaskWithArg(&task, 1));
    EXPECT_NE(platform::headless::DebugLog().find("TaskList"), std::string::npos);
    EXPECT_EQ(list.Count(), TaskList::kCapacity);

    // Nodes come back: the list can be filled again after draining.
    g_taskJournal.clear();
    list.Run();
    EXPECT_EQ(static_cast<int>(g_taskJournal.size()), TaskList::kCapacity);
    for (int i = 0; i < TaskList::kCapacity; ++i) ASSERT_TRUE(list.AddTask(&task));
    list.Run();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(TaskList, RegisteredAsService) {
    RootObject* object = ServiceFactory::Create(ServiceId::TaskList);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(static_cast<TaskList*>(object)->IsEmpty());
    DestroyPooled(object);
}

}  // namespace

// A task that goes away while queued takes every entry naming it with it, at the head, in the
// middle and at the tail, and a task cancelling itself while it runs is not run again.
TEST(TaskList, CancelDropsEveryEntryOfATaskUnrun) {
    g_taskJournal.clear();
    TaskList list;
    CountingTask a("a"), b("b");
    ArgTask c;
    list.AddTask(&a);
    list.AddTask(&b);
    list.AddTaskWithArg(&c, 7);
    list.AddTask(&a);
    list.AddTaskWithArg(&c, 8);
    // The queue is a, b, c(7), a, c(8). Cancelling a takes the head and a middle entry, cancelling
    // c then takes the tail too, and only b is left.
    EXPECT_EQ(list.Cancel(&a), 2);
    EXPECT_EQ(list.Cancel(&c), 2);
    EXPECT_EQ(list.Cancel(nullptr), 0);
    EXPECT_EQ(list.Count(), 1);
    list.AddTask(&a);  // freed entries are reused
    list.Run();
    EXPECT_EQ(g_taskJournal, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(list.IsEmpty());

    static TaskList* s_list;
    static CountingTask* s_self;
    s_list = &list;
    // Three runs are needed, so the first answers false; without the cancel the second Run would
    // journal "self" again.
    CountingTask self("self", 3);
    s_self = &self;
    self.onRun = [] { s_list->Cancel(s_self); };
    g_taskJournal.clear();
    list.AddTask(&self);
    list.Run();  // unfinished, but cancelled while running: its entry empties and goes
    list.Run();
    EXPECT_EQ(g_taskJournal, (std::vector<std::string>{"self"}));
    EXPECT_TRUE(list.IsEmpty());
}
