#pragma once
// Time: a high-resolution counter for the frame clock, millisecond ticks and the local
// calendar time. The headless clock is scripted: it stands still until a test moves it (or
// until the real clock is switched on), so runs repeat exactly.
#include <cstdint>

namespace platform {

// Counts of the high-resolution clock; PerformanceFrequency counts make one second.
std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();
// Milliseconds since an arbitrary start; wraps after about 49.7 days.
std::uint32_t TickCount();

struct LocalTime {
    std::uint16_t year;
    std::uint8_t month;  // 1-12
    std::uint8_t day;    // 1-31
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
    std::uint16_t millisecond;
};
LocalTime GetLocalTime();

namespace headless {
// Scripted clock (the default): the counter starts at 0 and local time at 2005-06-24 12:00:00,
// and both move only through SetClock / AdvanceClock (and Sleep, by the time slept).
void SetClock(std::int64_t counter);
void AdvanceClock(std::int64_t counts);
void AdvanceClockMs(std::uint32_t milliseconds);
// Local time at counter 0 of the scripted clock.
void SetLocalTime(const LocalTime& time);
// true: every reading follows the machine's clocks; false: back to the scripted clock, reset.
void UseRealClock(bool real);
bool IsClockScripted();
}  // namespace headless

}  // namespace platform
