/*
 * Runs one chunk load as a state machine that Poll drives. Begin gets a buffer and starts the
 * read; once the read is done, Poll has Dispatch open the bytes as an inner image and pass its
 * chunks to the handlers registered by Setup. The handlers may point into the buffer, so it stays
 * until an Unload has been polled to its end. Setup and Begin refuse to run while anything is
 * loaded or in progress, so a new load needs Unload and polling first.
 */
#include "core/ChunkLoadJob.h"

#include "core/Factory.h"
#include "platform/Debug.h"
#include "platform/Memory.h"

uint8_t ChunkDataResident = 1;

VELKOR_REGISTER_OBJECT(ChunkLoadJob, CreateOnHeap<ChunkLoadJob>);

ChunkLoadJob::~ChunkLoadJob() {
    // A read still in flight writes into the buffer: let it land before the buffer goes.
    if (state_ == kReading && source_ != nullptr) source_->WaitLoad();
    // Handlers go before the buffer because they may still hold pointers into it.
    ReleaseHandlers();
    FreeOwnedBuffer();
}

void ChunkLoadJob::ReleaseHandlers() {
    for (int i = 0; i < handlerCount_; ++i) handlers_[i].provider->DestroyHandler(handlers_[i].handler);
    handlerCount_ = 0;
    pendingCount_ = 0;
    loadedCount_ = 0;
}

// A caller's buffer is never freed here, and buffer_ goes on pointing at it; only an owned one is
// freed and its pointer cleared.
void ChunkLoadJob::FreeOwnedBuffer() {
    if (ownsBuffer_ && buffer_ != nullptr) platform::AlignedFree(buffer_);
    if (ownsBuffer_) buffer_ = nullptr;
    ownsBuffer_ = 0;
}

// Reached only before any inner chunk was handed over, so loadedCount_ is 0 and no handler can
// point into the buffer freed here.
void ChunkLoadJob::Fail(const char* why) {
    if (source_ != nullptr)
        platform::DebugPrintf("ChunkLoadJob: %s, chunk %d: %s\n", source_->Name(), chunkIndex_, why);
    else
        platform::DebugPrintf("ChunkLoadJob: %s\n", why);
    FreeOwnedBuffer();
    pendingCount_ = 0;
    state_ = kFailed;
}

// Lower-bound binary search, which relies on Setup keeping handlers_ sorted by tag. With tags 10,
// 20, 30 and a search for 20, high drops to 1, low rises to 1 and slot 1 matches.
const ChunkLoadJob::Registered* ChunkLoadJob::Find(uint32_t tag) const {
    int low = 0, high = handlerCount_;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (handlers_[mid].tag < tag)
            low = mid + 1;
        else
            high = mid;
    }
    return low < handlerCount_ && handlers_[low].tag == tag ? &handlers_[low] : nullptr;
}

void ChunkLoadJob::Setup(ChunkHandlerProvider* const* first, ChunkHandlerProvider* const* end) {
    // An idle job can still hold loaded chunks, so the state alone is not enough: loadedCount_
    // must be 0 as well. A failed job passes.
    if (loadedCount_ > 0 || state_ == kReading || state_ == kLoading || state_ == kUnloading) {
        platform::DebugOutput("ChunkLoadJob: set up refused while a load is held\n");
        return;
    }
    ReleaseHandlers();
    FreeOwnedBuffer();
    state_ = kIdle;
    for (ChunkHandlerProvider* const* p = first; p != end; ++p) {
        ChunkHandlerProvider* provider = *p;
        if (provider == nullptr) continue;
        ChunkHandler* handler = provider->CreateHandler();
        if (handler == nullptr) continue;
        const uint32_t tag = handler->Tag();
        int at = 0;
        while (at < handlerCount_ && handlers_[at].tag < tag) ++at;
        if (at < handlerCount_ && handlers_[at].tag == tag) {
            // The later provider takes the tag; the earlier handler goes back at once.
            handlers_[at].provider->DestroyHandler(handlers_[at].handler);
            handlers_[at] = Registered{tag, provider, handler};
            continue;
        }
        // Tested after the duplicate case, so a provider can still replace a tag when all 64 slots
        // are taken.
        if (handlerCount_ == kMaxHandlers) {
            platform::DebugPrintf("ChunkLoadJob: more than %d handlers, one refused\n", kMaxHandlers);
            provider->DestroyHandler(handler);
            continue;
        }
        // Moves from the top down so no item is overwritten. Inserting 20 into 10, 30 gives at =
        // 1: 30 moves to slot 2 and 20 takes slot 1.
        for (int i = handlerCount_; i > at; --i) handlers_[i] = handlers_[i - 1];
        handlers_[at] = Registered{tag, provider, handler};
        ++handlerCount_;
    }
}

void* ChunkLoadJob::Begin(ChunkFile* file, int index, void* buffer) {
    if (loadedCount_ > 0 || state_ == kReading || state_ == kLoading || state_ == kUnloading) {
        platform::DebugOutput("ChunkLoadJob: start refused while a load is held\n");
        return nullptr;
    }
    if (file == nullptr) {
        source_ = nullptr;
        Fail("no chunk file");
        return nullptr;
    }
    const uint32_t size = file->ChunkSize(index);
    if (buffer == nullptr) {
        // The new buffer is allocated before the old one is freed, so a failed allocation leaves
        // the job's buffer and state as they were. A size of 0 asks for one byte.
        buffer = platform::AlignedAlloc(size ? size : 1, kBufferAlignment);
        if (buffer == nullptr) return nullptr;
        FreeOwnedBuffer();
        ownsBuffer_ = 1;
    } else {
        FreeOwnedBuffer();
    }
    buffer_ = static_cast<uint8_t*>(buffer);
    bufferSize_ = size;
    source_ = file;
    chunkIndex_ = index;
    pendingCount_ = 0;
    if (file->LoadChunk(index, buffer, false) == nullptr) {
        Fail("the chunk could not be read");
        return nullptr;
    }
    // A compressed chunk is already decoded here, but it takes the same path: the handlers are
    // called from Poll, not from Start.
    state_ = kReading;
    return buffer;
}

void ChunkLoadJob::StartKeyed(uint32_t key, ChunkFile* file, int index, void* buffer) {
    hasKey_ = true;
    key_ = key;
    Begin(file, index, buffer);
}

void* ChunkLoadJob::Start(ChunkFile* file, int index, void* buffer) {
    hasKey_ = false;
    return Begin(file, index, buffer);
}

bool ChunkLoadJob::Dispatch() {
    ChunkFile inner;
    // Its handlers' lines name the container and the chunk they came from.
    inner.SetChunkName(source_->Name(), chunkIndex_);
    // Handlers keep references into the buffer, so only an image kept in place will do. The
    // image is the chunk's data: the rest of the buffer is padding, not part of the file's chunk.
    const uint32_t stored = source_->GetChunkSize(chunkIndex_);
    // A plain chunk of 5000 data bytes without a name can have a 6144-byte buffer (three sectors);
    // the image is then opened with 5000. The minimum keeps the length inside the buffer.
    const uint32_t length = stored < bufferSize_ ? stored : bufferSize_;
    if (!inner.OpenFromMemory(buffer_, length, true) || inner.GetVersion() != 3) {
        Fail("the chunk is not a version-3 image");
        return false;
    }
    // Inner chunks whose tag has no handler are skipped. A tag that occurs twice calls the same
    // handler twice and records it twice, so Unload will also call it twice.
    for (int i = 0; i < inner.GetChunkCount(); ++i) {
        const Registered* registered = Find(inner.GetChunkId(i));
        if (registered == nullptr) continue;
        if (hasKey_)
            registered->handler->LoadKeyed(key_, inner, i);
        else
            registered->handler->Load(inner, i);
        pending_[pendingCount_++] = registered->handler;
        loaded_[loadedCount_++] = *registered;
    }
    // Closes only the reader. The chunk bytes were kept in place and remain in buffer_ for the
    // handlers.
    inner.Reset();
    return true;
}

bool ChunkLoadJob::Poll() {
    switch (state_) {
        case kIdle:
            return true;
        case kFailed:
            return false;
        case kReading:
            if (source_->PollLoad() != 0) return false;
            if (source_->LoadFailed()) {
                Fail("the chunk could not be read");
                return false;
            }
            // Set before Dispatch so that a failure inside it can overwrite the state with
            // kFailed. On success the handlers are asked in this same call, so a load can finish
            // in one Poll.
            state_ = kLoading;
            if (!Dispatch()) return false;
            break;
        case kLoading:
        case kUnloading:
            break;
    }
    // Compacts pending_ in place; kept never passes i. If the middle one of three is ready, the
    // first and third remain and kept is 2. A handler that has answered ready is not asked again
    // for that item.
    int kept = 0;
    for (int i = 0; i < pendingCount_; ++i)
        if (!pending_[i]->IsReady()) pending_[kept++] = pending_[i];
    pendingCount_ = kept;
    if (pendingCount_ > 0) return false;
    // After a load the buffer stays, since the handlers use it; only a finished unload frees it.
    if (state_ == kUnloading) FreeOwnedBuffer();
    state_ = kIdle;
    return true;
}

void ChunkLoadJob::Unload() {
    if (state_ == kReading && source_ != nullptr) {
        // Nothing was handed out yet; the read must land before the buffer can go.
        source_->WaitLoad();
    }
    // Adds to pending_ without clearing it, so handlers still busy loading are waited for too.
    // With up to 272 loads and 272 unloads queued, this is why the array has twice kMaxChunks
    // slots. A failed job has nothing loaded and simply becomes idle at the next Poll.
    for (int i = loadedCount_ - 1; i >= 0; --i) {
        loaded_[i].handler->Unload();
        pending_[pendingCount_++] = loaded_[i].handler;
    }
    loadedCount_ = 0;
    state_ = kUnloading;
}

void ChunkLoadJob::NotifyAttach() {
    // Passes the index of the outer chunk in the container, not that of the inner chunk.
    for (int i = 0; i < loadedCount_; ++i) loaded_[i].provider->Activate(loaded_[i].handler, chunkIndex_);
}

void ChunkLoadJob::NotifyDetach() {
    for (int i = 0; i < loadedCount_; ++i) loaded_[i].provider->Deactivate(loaded_[i].handler);
}
