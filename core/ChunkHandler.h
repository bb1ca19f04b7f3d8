#pragma once
// The interfaces through which a ChunkLoadJob hands the inner chunks of a loaded package to
// the services that own their tags. A provider (any service given to ChunkLoadJob::Setup)
// hands out one handler per job; the job calls the handler of each inner chunk's tag and
// polls it until it is ready, and gives it back to its provider when the job is destroyed.
#include <cstdint>

class ChunkFile;

class ChunkHandler {
public:
    virtual ~ChunkHandler() = default;
    // Load with the key of ChunkLoadJob::StartKeyed; most handlers need none.
    virtual void LoadKeyed(uint32_t key, ChunkFile& file, int index) {
        (void)key;
        (void)file;
        (void)index;
    }
    // Takes chunk index of the in-memory file. Its bytes stay in the job's buffer until the
    // job has unloaded, but the file itself is gone when Load returns.
    virtual void Load(ChunkFile& file, int index) = 0;
    virtual void Unload() = 0;
    // True once loading or unloading has finished.
    virtual bool IsReady() { return true; }
    // The tag handled, four characters as a little-endian word (MakeTag).
    virtual uint32_t Tag() const = 0;
};

class ChunkHandlerProvider {
public:
    virtual ~ChunkHandlerProvider() = default;
    // Hands out a handler for one job; null when it has none to give.
    virtual ChunkHandler* CreateHandler() = 0;
    // Takes a handler it handed out back.
    virtual void DestroyHandler(ChunkHandler* handler) = 0;
    // Notifications whose meaning is the provider's own (ChunkLoadJob::NotifyAttach and
    // NotifyDetach).
    virtual void Activate(ChunkHandler* handler, int chunkIndex) {
        (void)handler;
        (void)chunkIndex;
    }
    virtual void Deactivate(ChunkHandler* handler) { (void)handler; }
};

// 1, except while the world streaming hands the chunk of a finished streamed read to its
// handler: 0 tells the handler that the chunk memory does not outlive the hand-over.
extern uint8_t ChunkDataResident;
