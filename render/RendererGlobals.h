#pragma once
// Process-wide renderer state read across the renderer.
#include <cstdint>

#include "platform/Display.h"

// The display objects: set when the display device is created and after every reset,
// cleared when it is destroyed (the surfaces also while the device is released for a reset).
struct DisplayObjects {
    platform::DisplaySystem* direct3D;
    platform::GpuDevice* device;
    platform::GpuSurface* backBuffer;
    platform::GpuSurface* depthSurface;
};
extern DisplayObjects g_displayObjects;

// Set by load mode 2: packages upload all their data within one call.
extern std::uint8_t SynchronousLoading;
// Set by load mode 3: packages unregister and free at once.
extern std::uint8_t SynchronousUnloading;
// Whether culling tests occluders; flipped by the "ToggleOccluders" command.
extern std::uint8_t OcclusionTestEnabled;
// Set by the night city's package: container 7's texture block gets its night materials.
extern std::uint8_t NightCitySwitch;
