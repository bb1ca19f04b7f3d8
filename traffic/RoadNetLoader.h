#pragma once
// Loading the road network. The level container's "GERD" chunk holds a nested container whose
// "AIEX" chunk of version 28 is the road network block, used where it lies; any other version
// reads the developer export of the current city instead ("Dev:AIExport<City>", owned by the
// caller and released with RoadNet_Free). Either way the block is checked whole (RoadNet::Open)
// before it becomes the current network.
#include <cstdint>

#include "traffic/RoadNet.h"

// The chunk version whose "AIEX" data is used in place.
inline constexpr uint8_t kRoadNetInPlaceVersion = 28;

// "Dev:AIExportMiami" (city 0), "Dev:AIExportNice" (1), "Dev:AIExportIstanbul" (anything else).
const char* RoadNet_DevFileName(int city);
// The data-tree path of a "Dev:" name: the folder DEV beside the other data folders. False for
// a name without the prefix or one that would name anything but a file directly inside DEV.
bool RoadNet_DevPath(const char* devName, char* out, int capacity);

// Reads the developer export of city into a new 32-byte aligned block (the file size rounded
// up to 2048, the bytes past the end of the file zeroed) and checks it. On success *out views
// the block, which becomes the current network; the caller owns it. A missing or empty file,
// a failed allocation or read, or a refused block answers false with *out empty.
bool RoadNet_Load(int city, RoadNet* out);
// Frees a block made by RoadNet_Load, clears the current network when it was this one, and
// leaves *net empty.
void RoadNet_Free(RoadNet* net);
