/*
 * Defines the renderer's shared state; of its switches, occlusion testing alone starts on.
 */
#include "render/RendererGlobals.h"

DisplayObjects g_displayObjects = {};
std::uint8_t SynchronousLoading = 0;
std::uint8_t SynchronousUnloading = 0;
std::uint8_t OcclusionTestEnabled = 1;
std::uint8_t NightCitySwitch = 0;
