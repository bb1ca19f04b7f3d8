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

// Gives up the rest of the time slice (0) or waits milliseconds.
void Sleep(std::uint32_t milliseconds);

namespace headless {
// The next count CriticalSection::Init calls fail.
void FailLockInit(int count = 1);
// Sleep calls since the last reset, and the reset.
int SleepCount();
void ResetSleepCount();
}  // namespace headless

}  // namespace platform
