#pragma once
// What the stream scheduler uses of the streaming regions service (ServiceFactory 94): the
// open container, its reads and the per-slot loaders.
#include <cstdint>

#include "core/RootObject.h"
#include "world/StreamRequest.h"

class RegionLoader;

// The container header as OpenCity hands it over.
struct CityHeader {
    const uint8_t* cellMap = nullptr;  // a super-region number per container cell
    int32_t cellMapSize = 0;
    int32_t interiorListKind = 0;      // the interior list is used only when 2
    int32_t interiorCount = 0;
    InteriorRecord* interiors = nullptr;
};

class CityStreamSource : public RootObject {
public:
    // Nonzero when the container is open; fills the header.
    virtual int OpenCity(const char* name, CityHeader* header) = 0;
    virtual void Close(CityHeader* header) = 0;
    // True when every queued read has completed.
    virtual bool PollReads() = 0;
    virtual RegionLoader* RequestLoad(int loadClass, int32_t bufferSize) = 0;
    virtual void ReleaseLoad(RegionLoader* loader) = 0;
    virtual int32_t CellCount() = 0;
    virtual int32_t LargestCellChunk() = 0;
    virtual int32_t LargestSuperRegionChunk() = 0;
    virtual int32_t LargestInteriorChunk() = 0;
    virtual int32_t FirstSuperRegionSize() = 0;
    virtual int32_t LargestModelChunk() = 0;
};
