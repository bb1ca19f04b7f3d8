/*
 * Keeps a text log by rebuilding the file on each write: what is already there, or the header on
 * the first write of a run, is joined with the new text and written from offset 0. The path and
 * the started flag sit in one static state shared by both public functions, so changing the path
 * also begins a new run.
 */
#include "audio/SoundLog.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/File.h"

namespace {
constexpr const char* kDefaultPath = "DSlog.txt";
constexpr const char* kHeader = "--<< DSound log file >>--\n\n";

struct LogState {
    std::string path = kDefaultPath;
    bool started = false;
};

LogState& Log() {
    static LogState state;
    return state;
}

// The file as it stands; empty when it cannot be read.
std::string ReadWhole(const char* path) {
    std::string bytes;
    platform::FileHandle file = platform::OpenFile(path, platform::FileMode::Read);
    if (file == platform::kInvalidFile) return bytes;
    std::uint64_t size = 0;
    // Files of 16,777,216 bytes or more read as empty, so the next write starts over with only the
    // new text.
    if (platform::GetFileSize(file, &size) && size > 0 && size < (1u << 24)) {
        bytes.resize(size);
        std::uint32_t got = 0;
        platform::ReadAt(file, 0, bytes.data(), static_cast<std::uint32_t>(size), &got);
        bytes.resize(got);
    }
    platform::CloseFile(file);
    return bytes;
}
}  // namespace

void WriteSoundLog(const char* text) {
    LogState& log = Log();
    // The file layer has no append mode: later lines rewrite what is there with the text added.
    std::string bytes = log.started ? ReadWhole(log.path.c_str()) : std::string(kHeader);
    bytes += text;
    platform::FileHandle file = platform::OpenFile(log.path.c_str(), platform::FileMode::Write);
    if (file == platform::kInvalidFile) return;
    log.started = true;
    std::uint32_t written = 0;
    platform::WriteAt(file, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
    platform::CloseFile(file);
}

void SetSoundLogPath(const char* path) {
    Log().path = path ? path : kDefaultPath;
    Log().started = false;
}
