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

void DebugPrintf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    DebugOutput(buffer);
}

void StdoutPrintf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Append(Stdout(), buffer);
    // A program reading the lines through a pipe or a file gets each whole as it is written.
    if (g_echo) {
        std::fputs(buffer, stdout);
        std::fflush(stdout);
    }
}

void SetDebugEcho(bool on) { g_echo = on; }

namespace headless {
const std::string& DebugLog() { return HeadlessDebugLog(); }
const std::string& StdoutLog() { return Stdout(); }
void ClearDebugLog() {
    HeadlessDebugLog().clear();
    Stdout().clear();
}
}  // namespace headless

}  // namespace platform
