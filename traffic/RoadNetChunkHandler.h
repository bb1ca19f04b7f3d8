#pragma once
// RoadNetChunkHandler (ServiceFactory 53): takes the level container's "GERD" chunk and keeps
// the road network it holds for the whole level. The chunk is a nested container; its "AIEX"
// chunk of version 28 is the block, used where it lies (the level container owns the memory);
// any other version makes the handler read the developer export of the current city, which it
// then owns and frees on Unload. Created with the level's world data, in whose load-class 0 list
// it stands as a provider that hands out its one embedded handler; the traffic manager makes
// GetRoadNet the current network when it is built.
#include <cstdint>

#include "core/ChunkHandler.h"
#include "core/RootObject.h"
#include "traffic/RoadNet.h"

class RoadNetChunkHandler;

// The handler's chunk-handler face.
class RoadNetChunkLoader : public ChunkHandler {
public:
    explicit RoadNetChunkLoader(RoadNetChunkHandler* owner) : owner_(owner) {}
    void Load(ChunkFile& file, int index) override;
    // Frees an owned block, forgets the network (the current one too, when it is this one).
    void Unload() override;
    bool IsReady() override { return true; }
    uint32_t Tag() const override;

private:
    RoadNetChunkHandler* owner_;
};

class RoadNetChunkHandler : public RootObject, public ChunkHandlerProvider {
public:
    RoadNetChunkHandler();
    ~RoadNetChunkHandler() override;

    ChunkHandler* GetChunkHandler() { return &loader_; }
    // Provider: every job gets the embedded handler; giving it back does nothing.
    ChunkHandler* CreateHandler() override { return &loader_; }
    void DestroyHandler(ChunkHandler* handler) override { (void)handler; }
    // The loaded network, or null when there is none.
    const RoadNet* GetRoadNet() const { return net_.IsEmpty() ? nullptr : &net_; }
    // True when the block was read from a developer file and belongs to the handler.
    bool OwnsBlock() const { return owned_ != 0; }
    // The current city as the developer files are chosen: 0 Miami, 1 Nice, anything else
    // Istanbul. (LevelSetup's CityId - 1) / 2 while the level set-up is live; otherwise the
    // value set here (0 at creation).
    void SetCity(int city) { city_ = city; }
    int City() const;

private:
    friend class RoadNetChunkLoader;
    void Release();

    RoadNetChunkLoader loader_;
    RoadNet net_;
    uint8_t owned_ = 0;
    int city_ = 0;
};
