#pragma once
// "GEBI" instance sections of the city's sectors: the section and, 64 bytes on, its second part.
// The handler registers with the world manager as an instance section; GebiProvider
// (ServiceFactory 68) forwards job activation to the world manager's sector activation.
#include <cstdint>

#include "world/FactoryProvider.h"
#include "world/SectionHandler.h"

class GebiChunkHandler : public TwoSectionHandler {
public:
    static constexpr ObjectId kObjectId = ObjectId::WorldChunkHandler137;
    static constexpr uint32_t kSecondSectionOffset = 64;

    // A section shorter than 64 bytes is skipped (logged).
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override;

private:
    bool registered_ = false;
};

// Job activation of an instance section switches its sector on and off in the world manager.
void ActivateInstanceSector(ChunkHandler* handler, int argument);
void DeactivateInstanceSector(ChunkHandler* handler);

class GebiProvider : public FactoryProvider<GebiChunkHandler> {
public:
    void Activate(ChunkHandler* handler, int argument) override { ActivateInstanceSector(handler, argument); }
    void Deactivate(ChunkHandler* handler) override { DeactivateInstanceSector(handler); }
};
