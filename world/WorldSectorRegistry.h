#pragma once
// What the "JNR!" and "GEBI" handlers and their provider need of the world manager (ServiceTable
// slot WorldManager): sections registered by kind, and sector activation with the load job's
// argument. The world manager implements it; an empty slot means no world manager yet.
#include "core/ChunkHandler.h"
#include "core/RootObject.h"

class WorldSectorRegistry : public RootObject {
public:
    static constexpr int kCollisionSection = 2;
    static constexpr int kInstanceSection = 3;

    virtual void RegisterChunk(ChunkHandler* handler, int kind) = 0;
    virtual void UnregisterChunk(ChunkHandler* handler, int kind) = 0;
    virtual void ActivateSector(ChunkHandler* handler, int argument) = 0;
    virtual void DeactivateSector(ChunkHandler* handler) = 0;

    static WorldSectorRegistry* Live();
};
