#pragma once
// Debug output: the one channel that stands in for the debugger output.
// The headless backend captures every line so tests can read what was said;
// echoing to standard error is switched on by the program's entry.
#include <string>

namespace platform {

// Writes text as it stands (callers supply their own line ends).
void DebugOutput(const char* text);
// printf-style convenience over DebugOutput.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Lines the windowed program prints to its standard output (never shown to the player).
void StdoutPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Echo debug output to standard error (desktop runs); off by default.
void SetDebugEcho(bool on);

namespace headless {
// Everything written through DebugOutput since the last clear.
const std::string& DebugLog();
// Everything written through StdoutPrintf since the last clear.
const std::string& StdoutLog();
void ClearDebugLog();
}  // namespace headless

}  // namespace platform
