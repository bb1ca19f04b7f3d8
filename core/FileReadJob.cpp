/*
 * Carries out one seek-then-read as a state machine: Start seeks, then Poll issues the read once
 * the handle is idle and answers 0 when it has ended.
 */
#include "core/FileReadJob.h"

#include "core/FileSystem.h"

void FileReadJob::Reset() {
    state = kIssued;
    handle = -1;
    size = 0;
    buffer = nullptr;
}

int FileReadJob::Start(int fileHandle, std::uint32_t offset, std::uint32_t bytes, void* destination) {
    if (state == kIssued && handle != -1 && !FileSystem::IsBusy(handle)) Reset();
    handle = fileHandle;
    size = bytes;
    buffer = destination;
    failed = false;
    FileSystem::Seek(handle, static_cast<std::int32_t>(offset));
    state = kNotIssued;
    // Reset leaves failed alone, so a read refused at once still shows through Failed() after the
    // handle is -1 again.
    if (Poll() == 0) {
        Reset();
        return 0;
    }
    return 1;
}

int FileReadJob::Poll() {
    if (handle == -1) return 0;
    if (state == kNotIssued && !FileSystem::IsBusy(handle)) {
        // A refused read leaves the file idle: the job ends at once, marked failed.
        if (!FileSystem::Read(handle, buffer, size)) failed = true;
        state = kIssued;
    }
    if (state == kIssued && !FileSystem::IsBusy(handle)) {
        if (FileSystem::HasFailed(handle)) failed = true;
        return 0;
    }
    return 1;
}
