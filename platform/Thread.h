#pragma once
// Threads and synchronisation. The game runs its simulation on the main thread; locks guard
// the few structures that a worker (music streaming) or an exit handler may also touch.
#include <cstdint>

namespace platform {

// A recursive lock: the thread that holds it may enter it again.
class CriticalSection {
public:
    CriticalSection() = default;
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Prepares the lock; spinCount is how often Enter spins before it blocks. False when the
    // lock cannot be created.
    bool Init(std::uint32_t spinCount);
    // Releases what Init prepared; the lock must not be held.
    void Delete();
    bool IsInitialised() const { return impl_ != nullptr; }
    void Enter();
    // True when the lock was free (or already held by this thread) and is now held.
    bool TryEnter();
    void Leave();

private:
    void* impl_ = nullptr;
};

// Holds a lock for one scope.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& lock) : lock_(lock) { lock_.Enter(); }
    ~ScopedLock() { lock_.Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& lock_;
};

// A manual-reset event: once set it stays set until reset. Any thread may set, reset or test it.
class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

private:
    friend int WaitForEventOrQuit(Event* const* events, int count, const class Thread& self);
    bool set_ = false;  // guarded by the layer's event lock
};

// A thread of the program. The function runs on the new thread with the thread object and
// the argument; its result is kept until Join.
class Thread {
public:
    using Function = std::uint32_t (*)(Thread& self, void* argument);

    Thread() = default;
    // A thread still running is asked to quit and joined.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread with a stack of at least stackBytes bytes. False when it cannot be made
    // or one is already running.
    bool Start(std::uint32_t stackBytes, Function function, void* argument);
    // Asks the thread to end: WaitForEventOrQuit on it answers kQuitRequested from now on.
    void RequestQuit();
    bool QuitRequested() const;
    // Waits without time limit for the thread to end; answers its function's result (0 when
    // none was started).
    std::uint32_t Join();
    bool IsStarted() const { return impl_ != nullptr; }

private:
    friend int WaitForEventOrQuit(Event* const* events, int count, const Thread& self);
    void* impl_ = nullptr;
    bool quit_ = false;  // guarded by the layer's event lock
};

inline constexpr int kQuitRequested = -1;
// Waits without time limit until one of the events is set (answers the lowest such index) or
// the thread's quit is requested (answers kQuitRequested). Events stay set.
int WaitForEventOrQuit(Event* const* events, int count, const Thread& self);

// Gives up the rest of the time slice (0) or waits milliseconds.
void Sleep(std::uint32_t milliseconds);

namespace headless {
// The next count CriticalSection::Init calls fail.
void FailLockInit(int count = 1);
// Sleep calls since the last reset, and the reset.
int SleepCount();
void ResetSleepCount();
// The next count Thread::Start calls fail.
void FailThreadStart(int count = 1);
}  // namespace headless

}  // namespace platform
