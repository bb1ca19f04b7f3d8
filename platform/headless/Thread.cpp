// Headless threads and locks over the C++ standard library.
#include "platform/Thread.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "platform/Clock.h"

namespace platform {
namespace {
// Counts down the CriticalSection::Init calls still to be failed on purpose. After
// FailLockInit(2), the next two calls that would create a mutex return false and the third goes
// ahead.
int g_failLockInit = 0;
int g_sleepCount = 0;
int g_failThreadStart = 0;

// One lock and condition for every event: a wait may watch several events and a quit request.
// Never destroyed: when something ends the process with exit() while a worker still waits, the
// static destructors run under that worker, and destroying a condition with a waiter blocks
// for ever.
std::mutex& EventLock() {
    static std::mutex* const lock = new std::mutex();
    return *lock;
}
std::condition_variable& EventChanged() {
    static std::condition_variable* const changed = new std::condition_variable();
    return *changed;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Instrumented code needs several times the stack of a plain build.
constexpr std::size_t kStackScale = 16;
#else
constexpr std::size_t kStackScale = 1;
#endif

// Lives on the heap so that its address stays valid for the running thread. Join frees it, or
// Start does when the thread can't be created.
struct ThreadImpl {
    pthread_t id{};
    Thread* owner = nullptr;
    Thread::Function function = nullptr;
    void* argument = nullptr;
    std::uint32_t result = 0;
};

void* ThreadEntry(void* raw) {
    auto* impl = static_cast<ThreadImpl*>(raw);
    // The result needs no lock, because Join reads it only after pthread_join has returned.
    impl->result = impl->function(*impl->owner, impl->argument);
    return nullptr;
}
}  // namespace

void Event::Set() {
    {
        std::lock_guard<std::mutex> hold(EventLock());
        set_ = true;
    }
    // Every event shares one condition, so all waiters must wake and recheck. Waking just one
    // could pick a thread that watches a different event.
    EventChanged().notify_all();
}

void Event::Reset() {
    std::lock_guard<std::mutex> hold(EventLock());
    set_ = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> hold(EventLock());
    return set_;
}

// Blocks until the thread function returns, so a long-running function has to notice the quit
// request.
Thread::~Thread() {
    if (impl_) {
        RequestQuit();
        Join();
    }
}

bool Thread::Start(std::uint32_t stackBytes, Function function, void* argument) {
    // A thread whose function has returned still counts as started until Join clears impl_.
    if (impl_ || !function) return false;
    if (g_failThreadStart > 0) {
        --g_failThreadStart;
        return false;
    }
    auto* impl = new (std::nothrow) ThreadImpl();
    if (!impl) return false;
    impl->owner = this;
    impl->function = function;
    impl->argument = argument;
    {
        std::lock_guard<std::mutex> hold(EventLock());
        // Drops a quit request left from an earlier run. This comes before pthread_create so that
        // the new thread can't see the old request.
        quit_ = false;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    std::size_t stack = static_cast<std::size_t>(stackBytes) * kStackScale;
    // pthread_attr_setstacksize rejects sizes below this minimum, which would leave the default
    // size in force.
    if (stack < static_cast<std::size_t>(PTHREAD_STACK_MIN)) stack = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attributes, stack);
    const int made = pthread_create(&impl->id, &attributes, ThreadEntry, impl);
    pthread_attr_destroy(&attributes);
    if (made != 0) {
        delete impl;
        return false;
    }
    impl_ = impl;
    return true;
}

void Thread::RequestQuit() {
    {
        std::lock_guard<std::mutex> hold(EventLock());
        quit_ = true;
    }
    EventChanged().notify_all();
}

bool Thread::QuitRequested() const {
    std::lock_guard<std::mutex> hold(EventLock());
    return quit_;
}

// Returns 0 if there is no thread to join, which includes a second call.
std::uint32_t Thread::Join() {
    auto* impl = static_cast<ThreadImpl*>(impl_);
    if (!impl) return 0;
    pthread_join(impl->id, nullptr);
    const std::uint32_t result = impl->result;
    delete impl;
    impl_ = nullptr;
    return result;
}

// Returns the lowest set index, and events win over quit: with events 1 and 2 set and quit
// requested, the result is 1. The event stays set until Reset. A count of 0 waits for quit alone.
int WaitForEventOrQuit(Event* const* events, int count, const Thread& self) {
    std::unique_lock<std::mutex> hold(EventLock());
    for (;;) {
        for (int i = 0; i < count; ++i)
            if (events[i]->set_) return i;
        if (self.quit_) return kQuitRequested;
        // Releases the lock while asleep and holds it again on return. The loop then rechecks
        // everything, since the wake may be spurious or meant for another waiter.
        EventChanged().wait(hold);
    }
}

CriticalSection::~CriticalSection() { Delete(); }

bool CriticalSection::Init(std::uint32_t) {
    // A repeated Init keeps the existing mutex and uses up no planned failure.
    if (impl_) return true;
    if (g_failLockInit > 0) {
        --g_failLockInit;
        return false;
    }
    impl_ = new (std::nothrow) std::recursive_mutex();
    return impl_ != nullptr;
}

void CriticalSection::Delete() {
    delete static_cast<std::recursive_mutex*>(impl_);
    impl_ = nullptr;
}

// The owning thread may enter again, but needs one Leave for each Enter. Without a mutex this does
// nothing.
void CriticalSection::Enter() {
    if (impl_) static_cast<std::recursive_mutex*>(impl_)->lock();
}

bool CriticalSection::TryEnter() { return impl_ && static_cast<std::recursive_mutex*>(impl_)->try_lock(); }

void CriticalSection::Leave() {
    if (impl_) static_cast<std::recursive_mutex*>(impl_)->unlock();
}

void Sleep(std::uint32_t milliseconds) {
    // Counted before the branches, so scripted and zero-length sleeps are included.
    ++g_sleepCount;
    if (headless::IsClockScripted()) {
        // Scripted time passes by exactly the time asked for; the thread only yields.
        headless::AdvanceClockMs(milliseconds);
        std::this_thread::yield();
        return;
    }
    if (milliseconds == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

namespace headless {
void FailLockInit(int count) { g_failLockInit = count; }
int SleepCount() { return g_sleepCount; }
void ResetSleepCount() { g_sleepCount = 0; }
void FailThreadStart(int count) { g_failThreadStart = count; }
}  // namespace headless

}  // namespace platform
