#include "platform/Debug.h"

#include <cstdarg>
#include <cstdio>

namespace platform {
namespace {
std::string& HeadlessDebugLog() {
    static std::string log;
    return log;
}
std::string& Stdout() {
    static std::string log;
    return log;
}
std::string& Console() {
    static std::string log;
    return log;
}
bool g_echo = false;

// Keeps test captures bounded when a loop floods the channel.
constexpr std::size_t kMaxCapture = 1u << 20;

void Append(std::string& log, const char* text) {
    if (log.size() < kMaxCapture) log.append(text);
}
}  // namespace

void DebugOutput(const char* text) {
    if (!text) return;
    Append(HeadlessDebugLog(), text);
    if (g_echo) std::fputs(text, stderr);
}

// One formatted line of at most 1023 characters.
struct Formatted {
    char text[1024];
    Formatted(const char* format, va_list args) { std::vsnprintf(text, sizeof text, format, args); }
};

void DebugPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const Formatted line(format, args);
    va_end(args);
    DebugOutput(line.text);
}

void StdoutPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const Formatted line(format, args);
    va_end(args);
    Append(Stdout(), line.text);
    // A program reading the lines through a pipe or a file gets each whole as it is written.
    if (g_echo) {
        std::fputs(line.text, stdout);
        std::fflush(stdout);
    }
}

void ConsolePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const Formatted line(format, args);
    va_end(args);
    Append(Console(), line.text);
}

void SetDebugEcho(bool on) { g_echo = on; }

namespace headless {
const std::string& DebugLog() { return HeadlessDebugLog(); }
const std::string& StdoutLog() { return Stdout(); }
const std::string& ConsoleLog() { return Console(); }
void ClearDebugLog() {
    HeadlessDebugLog().clear();
    Stdout().clear();
    Console().clear();
}
}  // namespace headless

}  // namespace platform
