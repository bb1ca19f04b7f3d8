// Headless threads and locks over the C++ standard library.
#include "platform/Thread.h"

#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "platform/Clock.h"

namespace platform {
namespace {
int g_failLockInit = 0;
int g_sleepCount = 0;
}  // namespace

CriticalSection::~CriticalSection() { Delete(); }

bool CriticalSection::Init(std::uint32_t) {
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

void CriticalSection::Enter() {
    if (impl_) static_cast<std::recursive_mutex*>(impl_)->lock();
}

bool CriticalSection::TryEnter() { return impl_ && static_cast<std::recursive_mutex*>(impl_)->try_lock(); }

void CriticalSection::Leave() {
    if (impl_) static_cast<std::recursive_mutex*>(impl_)->unlock();
}

void Sleep(std::uint32_t milliseconds) {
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
}  // namespace headless

}  // namespace platform
