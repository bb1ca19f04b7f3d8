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
// The program's standard output: only the lines it documents (the player report, the headless
// run's frame count), each flushed whole.
void StdoutPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf-style diagnostics the windowed program does not show ("physics size: ..."): kept for
// tests, written to neither standard stream.
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Echo debug output to standard error (desktop runs); off by default.
void SetDebugEcho(bool on);

namespace headless {
// Everything written through DebugOutput since the last clear.
const std::string& DebugLog();
// Everything written through StdoutPrintf since the last clear.
const std::string& StdoutLog();
// Everything written through ConsolePrintf since the last clear.
const std::string& ConsoleLog();
void ClearDebugLog();
}  // namespace headless

}  // namespace platform
