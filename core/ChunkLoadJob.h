#pragma once
// ChunkLoadJob (ObjectFactory 1): loads one chunk of a streamed container into a buffer,
// opens it as an inner version-3 image and hands each inner chunk to the handler registered
// for its tag, then is polled until every handler is ready; unloading runs the same way in
// reverse. Loaders (level load steps, region loaders, fonts, loading screens) own one each.
#include <cstdint>

#include "core/ChunkFile.h"
#include "core/ChunkHandler.h"
#include "core/RootObject.h"

class ChunkLoadJob : public RootObject {
public:
    enum State : int32_t {
        kIdle = 0,
        kReading = 1,
        kLoading = 2,
        kUnloading = 3,
        // The read failed or the chunk was not a version-3 image: no handler holds anything,
        // Poll answers false until the job is unloaded or started again. Such a job is not
        // sent back to idle, where its next Poll would answer true as if the chunk had loaded;
        // so whoever polls a job until true must also check HasFailed, or it waits for ever.
        kFailed = 4,
    };
    static constexpr int kMaxHandlers = 64;
    static constexpr std::size_t kBufferAlignment = 64;

    ChunkLoadJob() = default;
    // Gives every handler back to its provider and frees an owned buffer.
    ~ChunkLoadJob() override;

    // Asks each provider in [first, end) for its handler and registers it under its tag; a
    // later provider with the same tag replaces the earlier one.
    virtual void Setup(ChunkHandlerProvider* const* first, ChunkHandlerProvider* const* end);
    // As Start, but the handlers receive LoadKeyed with key.
    virtual void StartKeyed(uint32_t key, ChunkFile* file, int index, void* buffer);
    // Starts reading chunk index of a streamed container into buffer, which must hold
    // file->ChunkSize(index) bytes; with none the job allocates (64-aligned) and owns one.
    // Answers the buffer, or null when nothing was started (allocation failure, a job that
    // still holds a load, or a refused read: HasFailed then tells).
    virtual void* Start(ChunkFile* file, int index, void* buffer);
    // Unloads the loaded handlers, the last loaded first; polling then waits for them.
    virtual void Unload();
    // The providers' Activate (handler, chunk index) for every loaded handler.
    virtual void NotifyAttach();
    // The providers' Deactivate (handler) for every loaded handler.
    virtual void NotifyDetach();
    // Advances the job: true when idle (loaded and every handler ready, or unloaded); false
    // while busy and for as long as it has failed (see kFailed: check HasFailed too).
    virtual bool Poll();

    State GetState() const { return state_; }
    bool HasFailed() const { return state_ == kFailed; }
    int GetChunkIndex() const { return chunkIndex_; }
    const uint8_t* GetBuffer() const { return buffer_; }

private:
    struct Registered {
        uint32_t tag;
        ChunkHandlerProvider* provider;
        ChunkHandler* handler;
    };

    void* Begin(ChunkFile* file, int index, void* buffer);
    bool Dispatch();
    void Fail(const char* why);
    void FreeOwnedBuffer();
    void ReleaseHandlers();
    const Registered* Find(uint32_t tag) const;

    State state_ = kIdle;
    // Registered handlers, sorted by tag.
    Registered handlers_[kMaxHandlers] = {};
    int handlerCount_ = 0;
    // Handlers not yet ready; an unload may queue behind a load that is still pending.
    ChunkHandler* pending_[2 * ChunkFile::kMaxChunks] = {};
    int pendingCount_ = 0;
    // One item per chunk handed to a handler, in hand-over order.
    Registered loaded_[ChunkFile::kMaxChunks] = {};
    int loadedCount_ = 0;
    ChunkFile* source_ = nullptr;
    bool hasKey_ = false;
    uint32_t key_ = 0;
    uint8_t* buffer_ = nullptr;
    uint32_t bufferSize_ = 0;
    uint8_t ownsBuffer_ = 0;
    int chunkIndex_ = -1;
};
