#include "render/RenderStateCache.h"

RenderStateCache& RenderStateCache::Instance() {
    static RenderStateCache cache;
    return cache;
}

void RenderStateCache::SetDevice(platform::GpuDevice* device) {
    if (device == device_) return;
    if (device) platform::AddRef(device);
    if (device_) platform::Release(device_);
    device_ = device;
    Forget();
}

void RenderStateCache::SetRenderState(std::uint32_t state, std::uint32_t value) {
    if (state >= platform::kRenderStateCount) return;
    if (known_[state] && current_[state] == value) return;
    known_[state] = true;
    current_[state] = value;
    if (device_) platform::SetRenderState(device_, state, value);
}

void RenderStateCache::Forget() {
    for (std::uint32_t i = 0; i < platform::kRenderStateCount; ++i) known_[i] = false;
}
