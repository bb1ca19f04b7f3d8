#include "render/RenderStateCache.h"

RenderStateCache& RenderStateCache::Instance() {
    static RenderStateCache cache;
    return cache;
}

void RenderStateCache::SetDevice(platform::GpuDevice* device) {
    if (device == m_device) return;
    if (device) platform::AddRef(device);
    if (m_device) platform::Release(m_device);
    m_device = device;
    Forget();
}

void RenderStateCache::SetRenderState(std::uint32_t state, std::uint32_t value) {
    if (state >= platform::kRenderStateCount) return;
    if (m_known[state] && m_current[state] == value) return;
    m_known[state] = true;
    m_current[state] = value;
    if (m_device) platform::SetRenderState(m_device, state, value);
}

void RenderStateCache::Forget() {
    for (std::uint32_t i = 0; i < platform::kRenderStateCount; ++i) m_known[i] = false;
}
