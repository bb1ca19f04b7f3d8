/*
 * Loads a default and a mission personality file and turns them into pooled behaviour states
 * grouped by slot. Load opens both reads and queues a task; Run waits for them to finish, then
 * unpacks the default file before the mission file so that their personalities sit in consecutive
 * slots. Each file is parsed completely before states are built from it, and a missing or refused
 * file does not stop the other. The slots own the states until the loader is destroyed.
 */
#include "ai/PersonalityLoader.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "ai/BehaviourState.h"
#include "ai/PersonalityFile.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "platform/Memory.h"
#include "world/LevelSetup.h"

VELKOR_REGISTER_SERVICE(PersonalityLoader, CreateOnHeap<PersonalityLoader>);

bool Personality::Append(BehaviourState* state) {
    if (count >= kCapacity) return false;
    states[count++] = state;
    return true;
}

namespace {
PersonalityLoader* g_loader = nullptr;
}  // namespace

PersonalityLoader::PersonalityLoader() { g_loader = this; }

// Checks the service table too, so a loader that is not the registered service is not handed out.
PersonalityLoader* PersonalityLoader::Live() {
    return g_loader != nullptr && ServiceTable::Get(ServiceId::PersonalityLoader) == g_loader ? g_loader : nullptr;
}

PersonalityLoader::~PersonalityLoader() {
    if (g_loader == this) g_loader = nullptr;
    // Cancelled before the buffers are released, so Run cannot be called on a loader being torn
    // down.
    if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) tasks->Cancel(this);
    for (Read& r : reads_) Finish(r);
    for (Personality& p : slots_) {
        for (int32_t i = 0; i < p.count; ++i) DestroyPooled(static_cast<RootObject*>(p.states[i]));
        p.count = 0;
    }
}

// On failure the read is left without a buffer, which Run takes as nothing to unpack.
void PersonalityLoader::Start(Read& read, const char* path) {
    std::snprintf(read.path, sizeof read.path, "%s", path);
    read.handle = FileSystem::Open(path, 0);
    if (read.handle < 0) {
        platform::DebugPrintf("PersonalityLoader: %s missing\n", path);
        return;
    }
    read.size = FileSystem::Size(read.handle);
    if (read.size > 0) read.buffer = static_cast<uint8_t*>(platform::AlignedAlloc(size_t(read.size), 16));
    if (read.buffer != nullptr) std::memset(read.buffer, 0, size_t(read.size));
    if (read.buffer == nullptr || !FileSystem::Read(read.handle, read.buffer, uint32_t(read.size))) {
        platform::DebugPrintf("PersonalityLoader: %s not read\n", path);
        Finish(read);
    }
}

// The handle is closed before its buffer is freed, because the read writes into that memory.
// Resetting the fields lets this run again without a double close or free.
void PersonalityLoader::Finish(Read& read) {
    if (read.handle >= 0) FileSystem::Close(read.handle);
    read.handle = -1;
    if (read.buffer != nullptr) platform::AlignedFree(read.buffer);
    read.buffer = nullptr;
    read.size = 0;
}

void PersonalityLoader::Load() {
    count_ = 0;
    int32_t mission = 0;
    if (auto* level = ServiceTable::Get<LevelSetup>(ServiceId::LevelSetup)) mission = level->MissionNumber();
    Start(reads_[0], kDefaultPath);
    missionBase_ = 0;
    char path[64];
    // Pads to two digits, so mission 3 reads Mission03.acp; without a level the number is 0.
    std::snprintf(path, sizeof path, "Missions\\Personalities\\Mission%.2d.acp", int(mission));
    Start(reads_[1], path);
    TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList);
    // A task still queued from an earlier Load is not added twice.
    if (!queued_ && tasks != nullptr && tasks->AddTask(this)) queued_ = true;
    // With no task to poll the reads, block until they are done and unpack here, so the data is
    // ready on return.
    if (!queued_) {
        for (Read& r : reads_)
            if (r.handle >= 0) FileSystem::Wait(r.handle);
        Run();
    }
}

// Returns false while either read is busy, having changed nothing, and true once both files are
// dealt with.
bool PersonalityLoader::Run() {
    for (Read& r : reads_)
        if (r.handle >= 0 && FileSystem::IsBusy(r.handle)) return false;
    queued_ = false;
    for (Read& r : reads_) {
        if (r.handle >= 0) FileSystem::Close(r.handle);
        r.handle = -1;
    }
    if (reads_[0].buffer != nullptr) Unpack(reads_[0].buffer, size_t(reads_[0].size), reads_[0].path);
    // Called between the two unpacks, while count_ covers just the default file's personalities.
    MarkMissionBase();
    if (reads_[1].buffer != nullptr) Unpack(reads_[1].buffer, size_t(reads_[1].size), reads_[1].path);
    for (Read& r : reads_) Finish(r);
    // Set even if a file was missing or refused; it means the attempt is over.
    loaded_ = true;
    return true;
}

bool PersonalityLoader::Unpack(const uint8_t* data, size_t size, const char* name) {
    // The image takes about 27 KB, so it goes on the heap rather than the stack.
    auto image = std::make_unique<AcpImage>();
    if (!ParseAcpImage(data, size, name, image.get())) return false;
    // Tested before any state is created, so a file that does not fit adds nothing.
    if (uint32_t(count_) + image->count > uint32_t(kSlots)) {
        platform::DebugPrintf("PersonalityLoader: %s refused: %u personalities after %d pass 32\n", name,
                              unsigned(image->count), int(count_));
        return false;
    }
    for (uint32_t c = 0; c < image->count; ++c) {
        const AcpPersonality& parsed = image->personalities[c];
        for (uint32_t i = 0; i < parsed.instanceCount; ++i) {
            auto* state = static_cast<BehaviourState*>(ObjectFactory::Create(ObjectId::BehaviourState));
            // Gives up on this personality's remaining instances only; later personalities are
            // still tried.
            if (state == nullptr) break;
            Build(state, parsed);
            slots_[count_ + int32_t(c)].Append(state);
        }
    }
    // Advances by the full count even when states could not be created, so personality c of the
    // file stays at the old count_ + c.
    count_ += int32_t(image->count);
    return true;
}

void PersonalityLoader::Build(BehaviourState* state, const AcpPersonality& parsed) {
    for (uint32_t g = 0; g < parsed.groupCount; ++g) {
        const AcpGroup& group = parsed.groups[g];
        for (uint32_t e = 0; e < group.entryCount; ++e) {
            const AcpEntry& entry = group.entries[e];
            Behaviour* b = state->CreateBehaviour(entry.Type());
            if (b == nullptr) continue;
            // The entry lies in the temporary image that Unpack frees on return, so a behaviour
            // must not keep this pointer.
            b->Init(&entry, state);
            BehaviourSlot slot;
            slot.weight = slot.baseWeight = entry.Weight();
            slot.behaviour = b;
            slot.type = entry.Type();
            slot.ResetTiming();
            state->AddSlot(int32_t(g), slot);
        }
    }
    // Uses the file's count, so group numbers hold even if a group received no behaviours.
    state->SetGroupCount(int32_t(parsed.groupCount));
}
