/*
 * Tests the platform's events and threads with real threads, then the headless stream buffer that
 * sets such events. The usual worker is WaitLoop, which waits until it is asked to quit and
 * reports its progress through the atomics of a Waiter, so the test thread can follow it without a
 * lock. The exit test runs in a forked child, so that a hang can be noticed and ended from
 * outside.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/Sound.h"
#include "platform/Thread.h"

namespace {
using platform::Event;
using platform::Thread;

// Shared between a test and its worker. It holds only pointers to the events, so the events and
// the Waiter must outlive the thread. The start value -2 is not an event index, which shows
// whether a wait has returned yet.
struct Waiter {
    Event* events[3];
    std::atomic<int> woken{0};
    std::atomic<int> last{-2};
};

std::uint32_t WaitLoop(Thread& self, void* argument) {
    auto* w = static_cast<Waiter*>(argument);
    for (;;) {
        const int i = platform::WaitForEventOrQuit(w->events, 3, self);
        w->last = i;
        if (i == platform::kQuitRequested) return 7;
        // The wait leaves the event set, so without this reset the next wait would return at once
        // for the same event.
        w->events[i]->Reset();
        // Counted last: a test that sees the count rise can rely on the index being stored and the
        // event being reset.
        ++w->woken;
    }
}

TEST(Thread, WaitsForAnyEventUntilQuitAndJoinAnswersTheResult) {
    Event a, b, c;
    Waiter w{{&a, &b, &c}};
    Thread thread;
    ASSERT_TRUE(thread.Start(0x10000, &WaitLoop, &w));
    EXPECT_FALSE(thread.Start(0x10000, &WaitLoop, &w));  // one at a time
    c.Set();
    while (w.woken < 1) std::this_thread::yield();
    EXPECT_EQ(w.last, 2);
    EXPECT_FALSE(c.IsSet());
    // No event is set any more, so the quit request is what ends the wait. Join then hands on the
    // worker's return value of 7, and a second Join answers 0.
    thread.RequestQuit();
    EXPECT_EQ(thread.Join(), 7u);
    EXPECT_EQ(w.last, platform::kQuitRequested);
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_EQ(thread.Join(), 0u);
}

TEST(Thread, LowestSetEventComesFirstAndEventsStaySet) {
    Event a, b;
    Event* events[2] = {&a, &b};
    Thread self;  // never started: only its quit flag is read
    // The second event is set first, yet index 0 is answered: the place in the array decides, not
    // the order of setting.
    b.Set();
    a.Set();
    EXPECT_EQ(platform::WaitForEventOrQuit(events, 2, self), 0);
    EXPECT_TRUE(a.IsSet());
    a.Reset();
    EXPECT_EQ(platform::WaitForEventOrQuit(events, 2, self), 1);
    b.Reset();
    // Both events are clear by now, so only the quit flag lets this wait return.
    self.RequestQuit();
    EXPECT_EQ(platform::WaitForEventOrQuit(events, 2, self), platform::kQuitRequested);
}

TEST(Thread, StartCanBeMadeToFailAndDestructionJoins) {
    // Fails a single start: the later thread in this test starts without anything being switched
    // back.
    platform::headless::FailThreadStart();
    Thread failed;
    Waiter w{};
    EXPECT_FALSE(failed.Start(0x10000, &WaitLoop, &w));
    EXPECT_FALSE(failed.IsStarted());
    // Declared outside the block, so they are still alive while the thread's destructor waits for
    // the worker.
    Event a, b, c;
    Waiter live{{&a, &b, &c}};
    {
        Thread thread;
        ASSERT_TRUE(thread.Start(0x10000, &WaitLoop, &live));
    }  // asks it to quit and waits
    EXPECT_EQ(live.last, platform::kQuitRequested);
}

std::atomic<long> g_waiterTid{0};

std::uint32_t RecordTidThenWait(Thread& self, void* argument) {
    // The kernel's thread id is the name of the thread's directory under /proc/self/task, which
    // ThreadState reads.
    g_waiterTid = syscall(SYS_gettid);
    return WaitLoop(self, argument);
}

// The state letter of one of this process's threads ('S' while it sleeps in a wait).
char ThreadState(long tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The thread name stands in parentheses and may itself contain a closing one, so the last is
    // taken. In "12 (a) b) S 1" the state letter S stands two characters after it.
    const auto paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : '?';
}

// A library may end the process with exit() (Xlib does when its display goes) while a worker still
// waits for its events: the static destructors then run under the waiting worker, and the
// process must still end.
TEST(Thread, ExitWhileAWorkerWaitsEndsTheProcess) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Event a, b, c;
        Waiter w{{&a, &b, &c}};
        Thread thread;
        if (!thread.Start(0x10000, &RecordTidThenWait, &w)) _exit(3);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits until the worker has published its id and is asleep, for ten seconds at most;
        // leaving earlier would not test an exit under a waiting thread.
        while ((g_waiterTid == 0 || ThreadState(g_waiterTid) != 'S') && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        if (g_waiterTid == 0 || ThreadState(g_waiterTid) != 'S') _exit(4);
        // exit() does not unwind the stack, so the local thread is neither asked to quit nor
        // joined; only the static destructors run.
        std::exit(0);
    }
    int status = 0;
    pid_t ended = 0;
    // WNOHANG makes waitpid answer 0 while the child runs, so the parent keeps its own time limit,
    // longer than the child's ten seconds.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         (ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
        kill(child, SIGKILL);
        // Collects the killed child, which would otherwise remain as a zombie.
        waitpid(child, &status, 0);
        FAIL() << "exit() did not end the process within 20 s while a worker waited";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no thread, 4: the worker never waited";
}

// The headless stream buffer: the cursor sets the events of the offsets it plays.
TEST(SoundStream, CursorSetsEventsAndLocksStayInside) {
    namespace hl = platform::headless;
    hl::ResetSound({hl::StandardSoundDevice()});
    platform::SoundDevice* device = nullptr;
    ASSERT_EQ(platform::CurrentSoundSystem().CreateDevice(nullptr, platform::SoundDeviceKind::Standard, &device),
              platform::kSoundOk);
    platform::SoundStream* stream = nullptr;
    EXPECT_NE(device->CreateStream(1000, 6, &stream), platform::kSoundOk);  // not whole frames
    ASSERT_EQ(device->CreateStream(1000, 400, &stream), platform::kSoundOk);
    Event e0, e1;
    Event* events[2] = {&e0, &e1};
    // The last byte of each 200-byte half. After 199 bytes the cursor stands at 199 without having
    // played that byte; one more byte sets the first event.
    const std::uint32_t offsets[2] = {199, 399};
    ASSERT_EQ(stream->SetNotifications(offsets, events, 2), platform::kSoundOk);
    hl::AdvanceSoundStreams(400);  // stopped: nothing moves
    EXPECT_FALSE(e0.IsSet());
    ASSERT_EQ(stream->Play(), platform::kSoundOk);
    hl::AdvanceSoundStreams(199);
    EXPECT_FALSE(e0.IsSet());
    hl::AdvanceSoundStreams(1);
    EXPECT_TRUE(e0.IsSet());
    EXPECT_FALSE(e1.IsSet());
    hl::AdvanceSoundClock(100);  // 100 frames at 1000 Hz: 400 bytes, round to the same place
    EXPECT_TRUE(e1.IsSet());
    EXPECT_EQ(hl::GetSoundStreamState(1).position, 200u);
    void* memory = nullptr;
    // 300 + 101 ends one byte past the 400, so the lock is refused and the pointer stays null.
    EXPECT_NE(stream->Lock(300, 101, &memory), platform::kSoundOk);
    EXPECT_EQ(memory, nullptr);
    ASSERT_EQ(stream->Lock(0, 200, &memory), platform::kSoundOk);
    void* second = nullptr;
    EXPECT_NE(stream->Lock(200, 4, &second), platform::kSoundOk);  // one lock at a time
    static_cast<std::uint8_t*>(memory)[5] = 0x5A;
    EXPECT_EQ(stream->Unlock(memory), platform::kSoundOk);
    EXPECT_EQ(hl::SoundStreamBytes(1)[5], 0x5A);
    hl::FailStreamLock();
    EXPECT_NE(stream->Lock(0, 4, &memory), platform::kSoundOk);
    // The range error, the second lock while one was held, and the scripted failure.
    EXPECT_EQ(hl::GetSoundStreamState(1).failedLocks, 3u);
    stream->Release();
    EXPECT_FALSE(hl::GetSoundStreamState(1).live);
    device->Release();
}

}  // namespace
