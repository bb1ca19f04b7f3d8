/*
 * Reads a city's developer road network export into memory and gives it back. The city number
 * picks a "Dev:" name, the name is turned into a path inside the DEV folder, and the whole file
 * goes into one aligned block that RoadNet::Open must accept before it becomes the current
 * network. The block then belongs to the caller's RoadNet, and RoadNet_Free is the matching
 * release.
 */
#include "traffic/RoadNetLoader.h"

#include <cstring>

#include "core/FileSystem.h"
#include "platform/Debug.h"
#include "platform/Memory.h"

namespace {
constexpr char kDevPrefix[] = "Dev:";
constexpr char kDevFolder[] = "DEV\\";

// Compares the four prefix characters without regard to ASCII case. A name shorter than the prefix
// fails at its terminating zero, so nothing past its end is read.
bool HasDevPrefix(const char* name) {
    for (size_t i = 0; i + 1 < sizeof(kDevPrefix); ++i) {
        const char c = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 'a' + 'A') : name[i];
        const char p = kDevPrefix[i] >= 'a' && kDevPrefix[i] <= 'z' ? char(kDevPrefix[i] - 'a' + 'A') : kDevPrefix[i];
        if (c != p) return false;
    }
    return true;
}
}  // namespace

const char* RoadNet_DevFileName(int city) {
    switch (city) {
        case 0:
            return "Dev:AIExportMiami";
        case 1:
            return "Dev:AIExportNice";
        default:
            return "Dev:AIExportIstanbul";
    }
}

// "Dev:AIExportNice" becomes "DEV\AIExportNice". With a positive capacity, out holds an empty
// string after each refusal.
bool RoadNet_DevPath(const char* devName, char* out, int capacity) {
    if (capacity > 0) out[0] = '\0';
    const size_t prefix = sizeof(kDevPrefix) - 1;
    if (devName == nullptr || !HasDevPrefix(devName)) return false;
    const char* name = devName + prefix;
    // One plain file name: nothing that could climb out of DEV or name another folder.
    if (*name == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* c = name; *c; ++c)
        if (*c == '\\' || *c == '/' || *c == ':') return false;
    const size_t length = std::strlen(kDevFolder) + std::strlen(name);
    // That result is 4 + 12 = 16 characters, so it needs a capacity of 17; equality is refused to
    // leave room for the terminator.
    if (capacity <= 0 || length >= size_t(capacity)) return false;
    std::strcpy(out, kDevFolder);
    std::strcat(out, name);
    return true;
}

bool RoadNet_Load(int city, RoadNet* out) {
    *out = RoadNet();
    const char* name = RoadNet_DevFileName(city);
    char path[FileSystem::kPathCapacity];
    if (!RoadNet_DevPath(name, path, sizeof path)) return false;
    const int handle = FileSystem::Open(path, 0);
    if (handle < 0) {
        platform::DebugPrintf("RoadNet: cannot open %s\n", name);
        return false;
    }
    FileSystem::Wait(handle);
    const int32_t size = FileSystem::Size(handle);
    FileSystem::Wait(handle);
    if (size <= 0) {
        platform::DebugPrintf("RoadNet: %s is empty\n", name);
        FileSystem::Close(handle);
        return false;
    }
    void* block = platform::AlignedAlloc(uint32_t(size), 32);
    if (block == nullptr) {
        platform::DebugPrintf("RoadNet: no memory for %d bytes of %s\n", size, name);
        FileSystem::Close(handle);
        return false;
    }
    // The read stops at the end of the file; the rest of the last sector must not be garbage.
    std::memset(block, 0, uint32_t(size));
    const bool queued = FileSystem::Read(handle, block, uint32_t(size));
    FileSystem::Wait(handle);
    // Queuing the read says nothing about its outcome, so the failure state is asked after the
    // wait and before the handle is closed.
    const bool failed = !queued || FileSystem::HasFailed(handle);
    FileSystem::Close(handle);
    if (failed) {
        platform::DebugPrintf("RoadNet: reading %s failed\n", name);
        platform::AlignedFree(block);
        return false;
    }
    RoadNet net;
    if (!RoadNet::Open(block, uint32_t(size), &net, name)) {
        platform::AlignedFree(block);
        return false;
    }
    RoadNet_SetCurrent(&net);
    *out = net;
    return true;
}

void RoadNet_Free(RoadNet* net) {
    if (net == nullptr || net->IsEmpty()) return;
    uint8_t* block = net->Block().Data();
    // Must come before the free, or the current network could still view released memory.
    RoadNet_ForgetBlock(block);
    platform::AlignedFree(block);
    *net = RoadNet();
}
