#pragma once
// "GEPM" static collision geometry: a slot number and a collision blob that goes into that
// static-geometry slot of the physics world. ObjectTypeRegistry (ServiceFactory 70) lists up to
// five live handlers and finds one by slot number.
#include <cstdint>

#include "world/FactoryProvider.h"

struct PdlBlob;

// Head of the sub-chunk.
struct GepmHeader {
    int32_t slot;        // static-geometry slot (model container index)
    int32_t blobOffset;  // from the sub-chunk start
};
static_assert(sizeof(GepmHeader) == 8);

class GepmChunkHandler : public RootObject, public ChunkHandler {
public:
    static constexpr ObjectId kObjectId = ObjectId::WorldChunkHandler139;

    // A sub-chunk whose blob does not resolve is skipped (logged).
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override;

    // The loaded slot number, -1 when none is loaded.
    int32_t SlotNumber() const { return loaded_ ? slot_ : -1; }
    const PdlBlob* Blob() const { return blob_; }

private:
    bool loaded_ = false;
    int32_t slot_ = -1;
    PdlBlob* blob_ = nullptr;
};

class ObjectTypeRegistry : public FactoryProvider<GepmChunkHandler> {
public:
    static constexpr int kCapacity = 5;

    // Also lists the handler; null (with a debug message) when five are listed.
    ChunkHandler* CreateHandler() override;
    // Unlists the handler, closing the gap, then destroys it.
    void DestroyHandler(ChunkHandler* handler) override;
    // The first listed handler loaded for that slot (handlers holding nothing never answer);
    // 59 and 30 are looked up as 15.
    GepmChunkHandler* FindByType(int32_t key) const;
    int Count() const { return count_; }

private:
    GepmChunkHandler* handlers_[kCapacity] = {};
    int count_ = 0;
};
