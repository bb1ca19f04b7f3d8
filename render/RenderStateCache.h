#pragma once
// The cache of the device's render states: a state is sent only when its value changes. The
// state blocks, texture-stage and sampler caches build on it.
#include <cstdint>

#include "platform/Display.h"

class RenderStateCache {
public:
    static RenderStateCache& Instance();

    // Keeps the device (holding a reference); null drops it.
    void SetDevice(platform::GpuDevice* device);
    // Sends the value unless the cache knows the device already holds it.
    void SetRenderState(std::uint32_t state, std::uint32_t value);
    // Forgets every cached value, so the next set of each state is sent.
    void Forget();

private:
    platform::GpuDevice* m_device = nullptr;
    std::uint32_t m_current[platform::kRenderStateCount]{};
    bool m_known[platform::kRenderStateCount]{};
};
