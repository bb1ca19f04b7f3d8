// Headless clock: scripted by default so that every run reads the same times; the real
// machine clock on request.
#include "platform/Clock.h"

#include <ctime>

namespace platform {
namespace {

constexpr std::int64_t kFrequency = 10000000;  // 100 ns counts

bool g_real = false;
std::int64_t g_counter = 0;
constexpr LocalTime kDefaultBase{2005, 6, 24, 12, 0, 0, 0};
LocalTime g_base = kDefaultBase;

std::int64_t RealCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kFrequency + ts.tv_nsec / 100;
}

}  // namespace

std::int64_t PerformanceCounter() { return g_real ? RealCounter() : g_counter; }

std::int64_t PerformanceFrequency() { return kFrequency; }

std::uint32_t TickCount() {
    return static_cast<std::uint32_t>(PerformanceCounter() / (kFrequency / 1000));
}

LocalTime GetLocalTime() {
    std::tm tm{};
    long millisecond = 0;
    if (g_real) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        localtime_r(&ts.tv_sec, &tm);
        millisecond = ts.tv_nsec / 1000000;
    } else {
        // The base is a calendar reading without a zone; UTC arithmetic moves it exactly.
        std::tm base{};
        base.tm_year = g_base.year - 1900;
        base.tm_mon = g_base.month - 1;
        base.tm_mday = g_base.day;
        base.tm_hour = g_base.hour;
        base.tm_min = g_base.minute;
        base.tm_sec = g_base.second;
        std::int64_t elapsedMs = g_counter / (kFrequency / 1000) + g_base.millisecond;
        if (elapsedMs < 0) elapsedMs = 0;
        std::time_t t = timegm(&base) + static_cast<std::time_t>(elapsedMs / 1000);
        gmtime_r(&t, &tm);
        millisecond = static_cast<long>(elapsedMs % 1000);
    }
    LocalTime result;
    result.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
    result.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    result.day = static_cast<std::uint8_t>(tm.tm_mday);
    result.hour = static_cast<std::uint8_t>(tm.tm_hour);
    result.minute = static_cast<std::uint8_t>(tm.tm_min);
    result.second = static_cast<std::uint8_t>(tm.tm_sec);
    result.millisecond = static_cast<std::uint16_t>(millisecond);
    return result;
}

namespace headless {

void SetClock(std::int64_t counter) { g_counter = counter; }

void AdvanceClock(std::int64_t counts) { g_counter += counts; }

void AdvanceClockMs(std::uint32_t milliseconds) {
    g_counter += static_cast<std::int64_t>(milliseconds) * (kFrequency / 1000);
}

void SetLocalTime(const LocalTime& time) { g_base = time; }

void UseRealClock(bool real) {
    g_real = real;
    if (!real) {
        g_counter = 0;
        g_base = kDefaultBase;
    }
}

bool IsClockScripted() { return !g_real; }

}  // namespace headless

}  // namespace platform
