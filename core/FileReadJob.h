#pragma once
// FileReadJob: turns seek-then-read on a file handle into a job that is polled. Chunk
// containers use one per streamed read. Idle: state 2, handle -1, size 0, no buffer.
#include <cstdint>

struct FileReadJob {
    static constexpr std::int32_t kNotIssued = 1;
    static constexpr std::int32_t kIssued = 2;

    std::int32_t state = kIssued;
    std::int32_t handle = -1;
    std::uint32_t size = 0;
    void* buffer = nullptr;
    // The last read was refused or given up; the buffer does not hold the data.
    bool failed = false;

    // Resets a finished job, seeks the file to offset, and polls once. 1 while busy, 0 when
    // already done.
    int Start(int fileHandle, std::uint32_t offset, std::uint32_t bytes, void* destination);
    // 1 while busy, 0 when done (or idle). Issues the read once the file is idle.
    int Poll();
    void Reset();
    bool Failed() const { return failed; }
};
